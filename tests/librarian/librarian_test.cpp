// The commands of tandrel-lib, run in this process on archives and objects
// made by the project's builders.

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <ctime>

#include "archive_builder.hpp"
#include "damaged_archives.hpp"
#include "example_archive.hpp"
#include "lib_run.hpp"
#include "object/object_reader.hpp"
#include "run.hpp"

namespace tandrel::test {
namespace {

// Runs tandrel-lib commands through run_lib and compares standard output, error text and exit
// status with exact expected values. The fixture supplies a scratch folder and a known time zone.
// Builders make the archives and objects written there, and the commands get their paths. Expected
// listings for disasm come from run_object on the same object bytes, so the two programs are held
// to the same text. Tests of refused input also compare the scratch folder before and after, to
// show that nothing was left behind.
constexpr uint32_t may_1996 = 0x813320AF;  // 1996-05-15 16:09:38

// A small object that can be listed without error: one external, one code section whose first word
// is patched with that external, and one export named "small". Several tests store it under a
// different export list such as {"f"}, which shows that list prints the names held by the archive
// and not those inside the object.
const Bytes small_object = ObjectBuilder{}
                               .external(1, "ext")
                               .open_section(1, ".text")
                               .words({0x0C000000, 0})
                               .patch(patch_plain, 0, ex::symbol(1))
                               .exported(2, 1, 0, "small")
                               .end()
                               .build();
// Depends on the last entry of all_examples() being the refused one. Tests that use it first
// assert that run_object gives status 1, so adding an example after it fails there and not in a
// confusing comparison.
const Bytes refused_object = examples::all_examples().back().object;  // cut short in its code

// Dates are read and written as local time: each case states its zone.
struct LibrarianTest : ::testing::Test {
    // The commands run in this process and so see its environment. A SOURCE_DATE_EPOCH inherited
    // from the caller would change the dates that create writes, and a zone left by an earlier
    // test would shift file times.
    void SetUp() override { use_zone("UTC"); ::unsetenv("SOURCE_DATE_EPOCH"); }
    void TearDown() override { ::unsetenv("SOURCE_DATE_EPOCH"); }
    // The tzset call makes the C library take up the new TZ at once. Without it, some local time
    // functions may go on using the zone they read before.
    static void use_zone(const char* zone) {
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    Scratch scratch;
};

// Also requires standard output to be empty, so a command that printed part of its result before
// failing does not pass. Status 1 is for a command that failed or found nothing; usage errors pass
// 2. An empty line means that the command must fail silently.
void expect_error(const RunResult& r, const std::string& line, int status = 1) {
    EXPECT_EQ(r.err, line);
    EXPECT_EQ(r.status, status);
    EXPECT_EQ(r.out, "");
}

// ---------------------------------------------------------------------------
// The command line

TEST_F(LibrarianTest, UsageErrorsGiveAUsageLineAndStatus2) {
    const std::string usage = "Usage: tandrel-lib COMMAND [OPTIONS] ARGUMENTS (see tandrel-lib --help)\n";
    // The message holds only the part that differs; the loop adds the program name before it and
    // the usage line after it.
    struct Case {
        std::vector<std::string> words;
        std::string message;
    };
    // The cases include options placed after an operand, an option that belongs to another
    // command, and a folder missing in both spellings: "-C" as the last word, and "--directory="
    // with nothing after the sign.
    const std::vector<Case> cases = {
        {{}, "no command given"},
        {{"--json"}, "no command given"},
        {{"lsit", "a.lib"}, "unknown command lsit"},
        {{"list", "--long", "a.lib"}, "unknown option --long"},
        {{"list", "a.lib", "-x"}, "unknown option -x"},
        {{"list"}, "missing argument: list needs an ARCHIVE"},
        {{"extract", "-C", "dir"}, "missing argument: extract needs an ARCHIVE"},
        {{"disasm"}, "missing argument: disasm needs an ARCHIVE"},
        {{"find", "a.lib"}, "missing argument: find needs an ARCHIVE and a SYMBOL"},
        {{"create", "a.lib"}, "missing argument: create needs an ARCHIVE and at least one OBJECT"},
        {{"find", "--json", "a.lib", "f"}, "option --json is only for list"},
        {{"list", "-C", "dir", "a.lib"}, "option -C is only for extract"},
        {{"extract", "a.lib", "-C"}, "option -C needs a folder"},
        {{"extract", "a.lib", "--directory="}, "option --directory needs a folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        expect_error(run_lib(c.words), "tandrel-lib: " + c.message + "\n" + usage, 2);
    }
}

// Help wins over whatever else is on the line: "-h nonsense" succeeds although "nonsense" is no
// command.
TEST_F(LibrarianTest, HelpAndVersionGoToStandardOutput) {
    for (const std::vector<std::string>& words :
         {std::vector<std::string>{"--help"}, {"list", "--help"}, {"-h", "nonsense"}}) {
        const RunResult r = run_lib(words);
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(r.out.starts_with("Usage: tandrel-lib COMMAND [OPTIONS] ARGUMENTS\n")) << r.out;
        // The line break and two spaces before each name, and the space after it, make this match
        // an entry in the command table and not a mention of the word in running text.
        for (const char* command : {"\n  list ", "\n  extract ", "\n  disasm ", "\n  find ", "\n  create "})
            EXPECT_NE(r.out.find(command), std::string::npos) << command;
        EXPECT_EQ(r.err, "");
    }
    const RunResult version = run_lib({"--version"});
    EXPECT_EQ(version.out, "tandrel-lib (Tandrel) " TANDREL_VERSION "\n");
    EXPECT_EQ(version.status, 0);
}

TEST_F(LibrarianTest, OptionsMayStandAnywhereAndDoubleDashEndsThem) {
    const std::string lib = scratch.write("a.lib", ArchiveBuilder{}.member("A", may_1996, {"f"}, small_object).build());
    // The option stands before the command word here and after the archive below; both must give
    // the same output.
    const RunResult first = run_lib({"--json", "list", lib});
    EXPECT_EQ(first.status, 0);
    EXPECT_TRUE(first.out.starts_with("{\"archive\""));
    EXPECT_EQ(run_lib({"list", lib, "--json"}).out, first.out);
    // After "--", "-C" is an archive's name.
    expect_error(run_lib({"list", "--", "-C"}), "tandrel-lib: -C: cannot open: No such file or directory\n");
}

// ---------------------------------------------------------------------------
// list and find

const Bytes listed_archive = ArchiveBuilder{}
                                 .member("A56", may_1996, {"exit"}, Bytes(116, 0))
                                 .member("NOEXP", 0x00000021, {}, {})
                                 .member("A B\x01", 0xFFFFFFFF, {"odd name", "\\\"\xE9"}, {1, 2, 3})
                                 .build();

TEST_F(LibrarianTest, ListShowsEachMemberOnOneLineWithUnprintableBytesEscaped) {
    const std::string lib = scratch.write("x.lib", listed_archive);
    const RunResult r = run_lib({"list", lib});
    // The low half of a timestamp is the date and the high half the time, in two-second units. For
    // 0x813320AF, 0x20AF is year 1980+16, month 5, day 15, and 0x8133 is 16 hours, 9 minutes and
    // 19*2 = 38 seconds. 0xFFFFFFFF would need month 15, so it is shown raw. Names are padded to 8
    // and followed by two spaces; the escaped third name takes 10 characters and pushes its row
    // two columns right. A backslash is itself escaped, so a printed escape can't be mistaken for
    // literal text.
    EXPECT_EQ(r.out,
              "A56       1996-05-15 16:09:38       116  exit\n"
              "NOEXP     1980-01-01 00:00:00         0\n"
              "A\\x20B\\x01  raw 0xFFFFFFFF              3  odd\\x20name \\x5C\"\\xE9\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

TEST_F(LibrarianTest, ListJsonIsOneDocumentPerArchivePerLine) {
    const std::string lib = scratch.write("x.lib", listed_archive);
    const std::string empty = scratch.write("empty.lib", ArchiveBuilder{}.build());
    const RunResult r = run_lib({"list", "--json", lib, empty});
    // Offsets count from the start of the archive, whose header takes 4 bytes. A56 has a 26-byte
    // member header (20 fixed, 5 for "exit" with its length, 1 to end the list) and 116 bytes of
    // object, so NOEXP starts at 4+26+116 = 146. Its header is 21 bytes and its object empty, so
    // the third member starts at 167. The archive paths are inserted as they are, so the scratch
    // path must hold no character that JSON escapes.
    EXPECT_EQ(r.out,
              "{\"archive\": \"" + lib + "\", \"version\": 1, \"members\": ["
              "{\"name\": \"A56\", \"date\": \"1996-05-15T16:09:38\", \"timestamp\": 2167611567, \"offset\": 4, "
              "\"size\": 116, \"exports\": [\"exit\"]}, "
              "{\"name\": \"NOEXP\", \"date\": \"1980-01-01T00:00:00\", \"timestamp\": 33, \"offset\": 146, "
              "\"size\": 0, \"exports\": []}, "
              "{\"name\": \"A B\\u0001\", \"date\": null, \"timestamp\": 4294967295, \"offset\": 167, "
              "\"size\": 3, \"exports\": [\"odd name\", \"\\\\\\\"\\u00E9\"]}]}\n"
              "{\"archive\": \"" + empty + "\", \"version\": 1, \"members\": []}\n");
    EXPECT_EQ(r.status, 0);
}

TEST_F(LibrarianTest, ListOfSeveralArchivesNamesEachAndGoesOnPastADamagedOne) {
    const std::string a = scratch.write("a.lib", ArchiveBuilder{}.member("A", may_1996, {"f"}, small_object).build());
    // Header length 21 is right for a member without exports, but a total length of 0 can't even
    // cover that header.
    const std::string bad = scratch.write("bad.lib", ArchiveBuilder{}.member_stating("Z", 21, 0, {0}).build());
    const std::string b = scratch.write("b.lib", ArchiveBuilder{}.build());
    const RunResult r = run_lib({"list", a, bad, b});
    // The blank line separates two printed listings; the damaged archive between them adds neither
    // a heading nor a second blank line. Sizes are right-aligned in 8 columns, and the spaces
    // written here fit only a two-digit size, so small_object must stay between 10 and 99 bytes.
    EXPECT_EQ(r.out, a + ":\nA         1996-05-15 16:09:38        " + std::to_string(small_object.size()) + "  f\n\n" +
                         b + ":\n");
    EXPECT_EQ(r.err, "tandrel-lib: " + bad + ": member at offset 0x4: member length 0 is less than its header length 21\n");
    EXPECT_EQ(r.status, 1);
}

TEST_F(LibrarianTest, FindNamesEveryMemberThatExportsTheSymbol) {
    // The members hold no object bytes at all: find answers from the archive's export lists alone.
    const std::string a = scratch.write(
        "a.lib", ArchiveBuilder{}.member("ONE", 0, {"f", "g"}, {}).member("TWO", 0, {"g"}, {}).build());
    const std::string b = scratch.write("b.lib", ArchiveBuilder{}.member("T\x01", 0, {"h", "g"}, {}).build());
    // The last word is the symbol and the words before it are archives. Matches come out in
    // archive order, then member order, and a member name is escaped just as list does it.
    const RunResult found = run_lib({"find", a, b, "g"});
    EXPECT_EQ(found.out, a + "(ONE)\n" + a + "(TWO)\n" + b + "(T\\x01)\n");
    EXPECT_EQ(found.status, 0);
    EXPECT_EQ(run_lib({"find", a, "f"}).out, a + "(ONE)\n");
    // Symbols are matched exactly.
    expect_error(run_lib({"find", a, b, "G"}), "");
    const std::string bad = scratch.write("bad.lib", Bytes{'L', 'I', 'B', 3});
    // A match in the second archive is still printed, but the unreadable first one keeps the
    // status at 1.
    const RunResult damaged = run_lib({"find", bad, a, "f"});
    EXPECT_EQ(damaged.out, a + "(ONE)\n");
    EXPECT_EQ(damaged.err,
              "tandrel-lib: " + bad + ": archive version 3 is not supported (only versions 1 and 2 can be read)\n");
    EXPECT_EQ(damaged.status, 1);
}

TEST_F(LibrarianTest, EveryCommandReadsAVersion2ArchiveAsTheSameMembersInVersion1) {
    const Bytes empty_object = ObjectBuilder{}.end().build();
    // The parameter is auto because the two builders are unrelated types here that share only the
    // member and build calls. Using one lambda for both keeps the contents of the two archives
    // identical.
    const auto same_members = [&](auto builder) {
        return builder.member("SMALL", may_1996, {"small", "g"}, small_object)
            .member("EMPTY", 0x00000021, {"g"}, empty_object)
            .build();
    };
    const std::string v1 = scratch.write("v1.lib", same_members(ArchiveBuilder{}));
    const std::string v2 = scratch.write("v2.lib", same_members(ArchiveV2Builder{}));

    const RunResult listed = run_lib({"list", v2});
    EXPECT_EQ(listed.out, run_lib({"list", v1}).out);
    EXPECT_EQ(listed.status, 0);
    // The version as stated, and each member's offset that of its directory
    // entry: after the header and both objects, the first entry takes 12 +
    // 7 (name) + 1 (count) + 10 + 6 (items) bytes.
    const size_t directory = 12 + small_object.size() + empty_object.size();
    // The size is that of the object alone, as in version 1, while the offset points into the
    // directory. The second entry therefore starts 36 bytes after the first, the sum worked out
    // above.
    EXPECT_EQ(run_lib({"list", "--json", v2}).out,
              "{\"archive\": \"" + v2 + "\", \"version\": 2, \"members\": ["
              "{\"name\": \"SMALL\", \"date\": \"1996-05-15T16:09:38\", \"timestamp\": 2167611567, \"offset\": " +
                  std::to_string(directory) + ", \"size\": " + std::to_string(small_object.size()) +
                  ", \"exports\": [\"small\", \"g\"]}, "
                  "{\"name\": \"EMPTY\", \"date\": \"1980-01-01T00:00:00\", \"timestamp\": 33, \"offset\": " +
                  std::to_string(directory + 36) + ", \"size\": " + std::to_string(empty_object.size()) +
                  ", \"exports\": [\"g\"]}]}\n");
    EXPECT_EQ(run_lib({"find", v1, v2, "g"}).out,
              v1 + "(SMALL)\n" + v1 + "(EMPTY)\n" + v2 + "(SMALL)\n" + v2 + "(EMPTY)\n");

    const RunResult listing = run_lib({"disasm", v2});
    // Each member is a heading followed by exactly what run_object prints for the same bytes, with
    // nothing between one listing and the next heading.
    EXPECT_EQ(listing.out, "; member SMALL\n" + run_object(small_object).out + "; member EMPTY\n" +
                               run_object(empty_object).out);
    EXPECT_EQ(listing.out, run_lib({"disasm", v1}).out);
    EXPECT_EQ(listing.err, "");
    EXPECT_EQ(listing.status, 0);

    fs::create_directory(scratch.dir / "out");
    const RunResult extracted = run_lib({"extract", v2, "-C", scratch.path("out")});
    EXPECT_EQ(extracted.err, "");
    EXPECT_EQ(extracted.status, 0);
    EXPECT_EQ(as_bytes(scratch.read("out/SMALL.OBJ")), small_object);
    EXPECT_EQ(as_bytes(scratch.read("out/EMPTY.OBJ")), empty_object);
    // 832176578 is 1996-05-15 16:09:38 UTC, the date in may_1996. It holds only because the
    // fixture set the zone to UTC.
    EXPECT_EQ(Scratch::modified(scratch.path("out/SMALL.OBJ")), 832176578);
}

TEST_F(LibrarianTest, EachDamagedArchiveGivesOneErrorLineAndNoOutput) {
    // The same file name is written again for each case, so each run must read the file afresh.
    // The messages in the table leave out the program name, the path and the line end.
    for (const DamagedArchive& damaged : damaged_archives()) {
        SCOPED_TRACE(damaged.what);
        const std::string lib = scratch.write("damaged.lib", damaged.file);
        expect_error(run_lib({"list", lib}), "tandrel-lib: " + lib + ": " + damaged.message + "\n");
    }
}

TEST_F(LibrarianTest, EveryCommandRefusesADamagedArchiveWithOneLineAndNoOutput) {
    // A sound member comes first, so a command that worked through the archive member by member
    // would print or extract GOOD before it met the damage. The cases below require the whole
    // archive to be checked first, even when only GOOD is asked for.
    const std::string bad = scratch.write(
        "bad.lib", ArchiveBuilder{}.member("GOOD", may_1996, {"f"}, small_object).member_stating("HUGE", 26, 0xFFFFFFFF,
                                                                                                 {4, 'e', 'x', 'i', 't', 0}).build());
    const std::string offset = "0x" + [&] {
        char text[16];
        // The 4 bytes of the archive header, then GOOD's 23 header bytes (20 fixed, 2 for "f" with
        // its length, 1 to end the list) and its object. The 26 bytes that remain after this
        // offset are HUGE's own header: 20 fixed and the 6 given here.
        std::snprintf(text, sizeof text, "%zX", 4 + 23 + small_object.size());
        return std::string(text);
    }();
    const std::string line =
        "tandrel-lib: " + bad + ": member at offset " + offset + ": member length 4294967295 runs past the end of the "
        "file (26 bytes remain)\n";
    // Taken after bad.lib is written, so that the comparison below shows whether either extract
    // left a file.
    const auto before = scratch.contents();
    for (const std::vector<std::string>& words :
         {std::vector<std::string>{"list", bad}, {"list", "--json", bad}, {"find", bad, "f"}, {"disasm", bad},
          {"extract", "-C", scratch.dir.string(), bad}, {"extract", "-C", scratch.dir.string(), bad, "GOOD"}}) {
        SCOPED_TRACE(words[0]);
        expect_error(run_lib(words), line);
    }
    EXPECT_EQ(scratch.contents(), before);
    const std::string missing = scratch.path("missing.lib");
    expect_error(run_lib({"list", missing}), "tandrel-lib: " + missing + ": cannot open: No such file or directory\n");
    expect_error(run_lib({"list", scratch.dir.string()}),
                 "tandrel-lib: " + scratch.dir.string() + ": cannot read: Is a directory\n");
}

// ---------------------------------------------------------------------------
// create, then list and extract

struct Objects {
    // paths and bytes run in parallel: entry i of one belongs to entry i of the other, in the
    // order of archived_examples().
    std::vector<std::string> paths;
    std::vector<Bytes> bytes;
};

// The order matters: create stores members in the order of its arguments, and one test compares
// the result byte for byte with the bundled archive.
Objects write_example_objects(const Scratch& scratch) {
    Objects objects;
    for (const examples::Example& example : examples::archived_examples()) {
        objects.paths.push_back(scratch.write("in/" + example.name + ".obj", example.object));
        objects.bytes.push_back(example.object);
    }
    return objects;
}

std::string upper(std::string text) {
    // std::toupper takes an int that must fit an unsigned char, so a negative char has to be
    // converted first.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

TEST_F(LibrarianTest, CreateThenListAndExtractGiveBackNamesExportsBytesAndDates) {
    const Objects objects = write_example_objects(scratch);
    ::setenv("SOURCE_DATE_EPOCH", "832176579", 1);  // 1996-05-15 16:09:39 UTC, an odd second
    use_zone("JST-9");                              // SOURCE_DATE_EPOCH is read as UTC all the same
    std::vector<std::string> words = {"create", scratch.path("made.lib")};
    words.insert(words.end(), objects.paths.begin(), objects.paths.end());
    const RunResult created = run_lib(words);
    EXPECT_EQ(created.err, "");
    // The status alone would not show that the dates are right; the byte comparison that follows
    // does. The odd second 39 can't be stored in two-second units and becomes 19*2 = 38.
    EXPECT_EQ(created.status, 0);
    // Exactly the bundled example archive, which the project's archive writer made.
    EXPECT_EQ(as_bytes(scratch.read("made.lib")), examples::example_archive());

    std::string expected;
    for (size_t i = 0; i < objects.paths.size(); ++i) {
        const std::string name = upper(fs::path(objects.paths[i]).stem().string());
        // Rebuilds the row that list prints. A name longer than 10 characters would make this
        // subtraction wrap around, so the example names must stay short.
        std::string line = name + std::string(10 - name.size(), ' ') + "1996-05-15 16:09:38  ";
        const std::string size = std::to_string(objects.bytes[i].size());
        // The size is right-aligned in 8 columns. One space follows here and each export brings
        // its own, which gives the two spaces before the first name. An object without exports
        // would leave a trailing space that list does not print, so each example needs at least
        // one.
        line += std::string(8 - size.size(), ' ') + size + " ";
        for (const std::string& exported : read_exported_names(objects.bytes[i])) line += " " + exported;
        expected += line + "\n";
    }
    // The zone is still JST-9, yet the stored 16:09:38 is expected unchanged: list prints the date
    // fields as they stand.
    EXPECT_EQ(run_lib({"list", scratch.path("made.lib")}).out, expected);

    // Extract reads the stored date as local time. Under JST-9 the files would be dated nine hours
    // earlier than the value checked below.
    use_zone("UTC");
    // Extracts into the folder that holds the sources. The upper-case names keep the two sets
    // apart only on a file system that distinguishes case.
    const RunResult extracted = run_lib({"extract", scratch.path("made.lib"), "-C", scratch.path("in")});
    EXPECT_EQ(extracted.err, "");
    EXPECT_EQ(extracted.status, 0);
    for (size_t i = 0; i < objects.paths.size(); ++i) {
        const fs::path file = fs::path(objects.paths[i]).parent_path() /
                              (upper(fs::path(objects.paths[i]).stem().string()) + ".OBJ");
        EXPECT_EQ(as_bytes(Scratch::read_file(file)), objects.bytes[i]) << file;
        EXPECT_EQ(Scratch::modified(file.string()), 832176578) << file;
    }
}

TEST_F(LibrarianTest, WithoutSourceDateEpochDatesAreTheFilesTimesInLocalTime) {
    use_zone("JST-9");
    const std::string object = scratch.write("obj/small.o", small_object);
    // UTIME_OMIT leaves the access time alone; only the modification time, from which create takes
    // the date, is set.
    const struct timespec times[2] = {{0, UTIME_OMIT}, {832176578, 0}};  // 1996-05-16 01:09:38 in Japan
    ASSERT_EQ(::utimensat(AT_FDCWD, object.c_str(), times, 0), 0);
    ASSERT_EQ(run_lib({"create", scratch.path("t.lib"), object}).status, 0);
    // The member name is the file name without its extension and in upper case, and the date has
    // moved to the next day because the zone is nine hours ahead of UTC.
    EXPECT_TRUE(run_lib({"list", scratch.path("t.lib")}).out.starts_with("SMALL     1996-05-16 01:09:38  "));
    ASSERT_EQ(run_lib({"extract", scratch.path("t.lib"), "-C", scratch.dir.string()}).status, 0);
    // Writing and reading use the same zone, so the file gets back the exact time it had. An odd
    // second would have lost one.
    EXPECT_EQ(Scratch::modified(scratch.path("SMALL.OBJ")), 832176578);
}

TEST_F(LibrarianTest, CreateRefusesBadInputLeavingNoArchiveAndAnOldOneUntouched) {
    const std::string good = scratch.write("good.obj", small_object);
    const std::string old = scratch.write("old.lib", as_bytes("the old archive"));
    const std::string refused = scratch.write("refused.obj", refused_object);
    // The object itself is well formed; only the empty export name stands in the way of archiving
    // it.
    const std::string empty_export =
        scratch.write("noname.obj", ObjectBuilder{}.open_section(1, ".text").words({0}).exported(1, 1, 0, "").end().build());
    // Gives the same member name as good.obj, since folder, extension and case don't count.
    const std::string again = scratch.write("sub/GOOD.o", small_object);
    const std::string hidden = scratch.write(".obj", small_object);
    const std::string missing = scratch.path("missing.obj");
    const RunResult tandrel = run_object(refused_object);
    ASSERT_EQ(tandrel.status, 1);
    // Drops run_object's 10-character prefix but keeps the line end, which is why the cases below
    // add none after this text. The assertion before it matters: without an error message there
    // would be no prefix to drop.
    const std::string tandrel_message = tandrel.err.substr(std::string("*ERROR* : ").size());
    struct Case {
        std::vector<std::string> objects;
        std::string err;
    };
    // The last case has two bad objects and expects both lines in argument order: create goes on
    // checking after the first refusal, so that one run reports all of them.
    const std::vector<Case> cases = {
        {{good, refused}, "tandrel-lib: " + refused + ": " + tandrel_message},
        {{good, missing}, "tandrel-lib: " + missing + ": cannot open: No such file or directory\n"},
        {{good, scratch.path("sub")}, "tandrel-lib: " + scratch.path("sub") + ": cannot read: Is a directory\n"},
        {{good, again}, "tandrel-lib: " + again + ": its member name GOOD is already that of " + good + "\n"},
        {{hidden}, "tandrel-lib: " + hidden + ": the file's name gives no member name\n"},
        {{empty_export},
         "tandrel-lib: " + empty_export + ": an exported symbol with an empty name cannot be listed in an archive\n"},
        {{refused, missing},
         "tandrel-lib: " + refused + ": " + tandrel_message + "tandrel-lib: " + missing +
             ": cannot open: No such file or directory\n"},
    };
    const auto before = scratch.contents();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.err);
        // Each case runs twice, once over an existing archive and once for a new one, since a
        // failed create must neither damage the first nor leave the second.
        for (const std::string& archive : {old, scratch.path("new.lib")}) {
            std::vector<std::string> words = {"create", archive};
            words.insert(words.end(), c.objects.begin(), c.objects.end());
            expect_error(run_lib(words), c.err);
        }
    }
    ::setenv("SOURCE_DATE_EPOCH", "12abc", 1);
    expect_error(run_lib({"create", old, good}),
                 "tandrel-lib: SOURCE_DATE_EPOCH: not a whole number of seconds: \"12abc\"\n");
    ::unsetenv("SOURCE_DATE_EPOCH");
    // A missing folder is an error; create does not make it.
    expect_error(run_lib({"create", scratch.path("none/x.lib"), good}),
                 "tandrel-lib: " + scratch.path("none/x.lib") + ": cannot write: No such file or directory\n");
    // The dash that means standard input for reading commands is not accepted as a place to write.
    expect_error(run_lib({"create", "-", good}), "tandrel-lib: -: create writes a file; name one\n");
    EXPECT_EQ(scratch.contents(), before);
    // contents() gives only names, so an overwritten old.lib would pass the comparison above; its
    // text has to be checked separately.
    EXPECT_EQ(scratch.read("old.lib"), "the old archive");
}

// ---------------------------------------------------------------------------
// extract

TEST_F(LibrarianTest, ExtractNeverWritesOutsideTheFolderAndLosesNoMember) {
    // One distinct byte per member, so that the checks below can tell which member ended up in
    // which file.
    const Bytes a = {1}, b = {2}, c = {3}, d = {4};
    const std::string lib = scratch.write("x.lib", ArchiveBuilder{}
                                                       .member("../EVIL", may_1996, {}, a)
                                                       .member("DUP", may_1996, {}, b)
                                                       .member("DUP", may_1996, {}, c)
                                                       .member("DUP-2", 0xFFFFFFFF, {}, d)
                                                       .build());
    // A link where a member's file goes is replaced, not followed.
    fs::create_directory(scratch.dir / "out");
    scratch.write("target.txt", as_bytes("outside"));
    fs::create_symlink(scratch.dir / "target.txt", scratch.dir / "out" / "DUP.OBJ");
    const std::string out = scratch.path("out");
    const RunResult r = run_lib({"extract", lib, "-C", out});
    // Slashes become underscores while dots stay, giving ".._EVIL". The second DUP starts at
    // 4+22+22 = 48 = 0x30. It can't become DUP-2, since a later member has that name of its own,
    // so it takes DUP-3. These are warnings: the status stays 0 and all four members are written.
    EXPECT_EQ(r.err,
              "tandrel-lib: " + lib + "(../EVIL): warning: the stored name is not a plain file name; its unsafe bytes "
              "are written as \"_\"\n"
              "tandrel-lib: " + lib + "(DUP): warning: another member has this file name; the one at offset 0x30 is "
              "written as DUP-3.OBJ\n"
              "tandrel-lib: " + lib + "(DUP-2): warning: timestamp 0xFFFFFFFF holds no date; the file is dated now\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(scratch.contents(), (std::set<std::string>{"x.lib", "target.txt", "out", "out/.._EVIL.OBJ", "out/DUP.OBJ",
                                                         "out/DUP-2.OBJ", "out/DUP-3.OBJ"}));
    EXPECT_EQ(scratch.read("target.txt"), "outside");
    // Together with the unchanged target.txt, this shows that the link itself was replaced by a
    // regular file.
    EXPECT_FALSE(fs::is_symlink(scratch.dir / "out" / "DUP.OBJ"));
    EXPECT_EQ(as_bytes(scratch.read("out/.._EVIL.OBJ")), a);
    EXPECT_EQ(as_bytes(scratch.read("out/DUP.OBJ")), b);
    EXPECT_EQ(as_bytes(scratch.read("out/DUP-3.OBJ")), c);
    EXPECT_EQ(as_bytes(scratch.read("out/DUP-2.OBJ")), d);
    EXPECT_EQ(Scratch::modified(scratch.path("out/DUP.OBJ")), 832176578);
}

TEST_F(LibrarianTest, ExtractWritesOnlyTheNamedMembersAndRefusesANameItLacks) {
    const std::string lib = scratch.write(
        "x.lib", ArchiveBuilder{}.member("ONE", 0, {}, {1}).member("TWO", 0, {}, {2}).member("SIX", 0, {}, {6}).build());
    const std::string out = scratch.path("out");
    fs::create_directory(out);
    // Member names match without regard to case, unlike symbols in find, and naming one twice
    // writes it once. The folder may be joined directly to "-C".
    EXPECT_EQ(run_lib({"extract", lib, "-C" + out, "two", "SIX", "two"}).status, 0);
    EXPECT_EQ(scratch.contents(), (std::set<std::string>{"x.lib", "out", "out/TWO.OBJ", "out/SIX.OBJ"}));
    fs::remove_all(out);
    fs::create_directory(out);
    // ONE exists, but one unknown name stops the command before it writes anything, so the fresh
    // folder must still be empty.
    expect_error(run_lib({"extract", lib, "--directory", out, "ONE", "TEN"}), "tandrel-lib: " + lib + ": no member named TEN\n");
    EXPECT_EQ(scratch.contents(), (std::set<std::string>{"x.lib", "out"}));
    const std::string nowhere = scratch.path("nowhere");
    expect_error(run_lib({"extract", lib, "-C", nowhere}),
                 "tandrel-lib: " + nowhere + ": cannot write there: No such file or directory\n");
    expect_error(run_lib({"extract", lib, "-C", lib}), "tandrel-lib: " + lib + ": cannot write there: not a folder\n");
}

// ---------------------------------------------------------------------------
// disasm

TEST_F(LibrarianTest, DisasmListsEachMemberAsTandrelAndReportsARefusedOne) {
    const std::string lib = scratch.write("x.lib", ArchiveBuilder{}
                                                       .member("SMALL", 0, {}, small_object)
                                                       .member("CUT", 0, {}, refused_object)
                                                       .member("S\x01", 0, {}, small_object)
                                                       .build());
    const RunResult small = run_object(small_object);
    const RunResult cut = run_object(refused_object);
    ASSERT_EQ(small.status, 0);
    ASSERT_EQ(cut.status, 1);
    const std::string cut_line = "tandrel-lib: " + lib + "(CUT): " + cut.err.substr(std::string("*ERROR* : ").size());

    const RunResult all = run_lib({"disasm", lib});
    // The refused member leaves no trace in the output, not even its heading, and the members
    // after it are still listed. The unprintable byte in the last name is escaped in the heading.
    EXPECT_EQ(all.out, "; member SMALL\n" + small.out + "; member S\\x01\n" + small.out);
    EXPECT_EQ(all.err, cut_line);
    EXPECT_EQ(all.status, 1);

    // One member named: its listing alone, ready to assemble.
    const RunResult one = run_lib({"disasm", lib, "small"});
    EXPECT_EQ(one.out, small.out);
    EXPECT_EQ(one.err, "");
    EXPECT_EQ(one.status, 0);
    // Naming two members brings the headings back. The result equals the full run because CUT, the
    // only other member, contributed nothing to it.
    EXPECT_EQ(run_lib({"disasm", lib, "SMALL", "S\x01"}).out, all.out);
    expect_error(run_lib({"disasm", lib, "CUT"}), cut_line);
    // Names are checked before listing starts, so SMALL isn't printed either.
    expect_error(run_lib({"disasm", lib, "SMALL", "NONE"}), "tandrel-lib: " + lib + ": no member named NONE\n");
}

TEST_F(LibrarianTest, DisasmKeepsArchiveOrderAcrossLongAndRefusedMembers) {
    // Members are listed two at a time into memory; a listing of more than
    // a few megabytes goes straight out when its turn comes instead. The
    // output is the same either way: every member in archive order.
    const Bytes long_object = ObjectBuilder{}.open_section(1, ".text").space(0x900000).bytes({1}).end().build();
    ArchiveBuilder archive;
    std::string expected;
    std::string errors;
    const RunResult small = run_object(small_object);
    const RunResult long_listing = run_object(long_object);
    const RunResult cut = run_object(refused_object);
    // Guards the premise of the test: a listing under 8 MiB might still be held in memory, and the
    // direct path would then go untried.
    ASSERT_GT(long_listing.out.size(), size_t{8} << 20);
    for (int i = 0; i < 40; ++i) {
        const std::string name = "M" + std::to_string(i);
        // Two long members in a row, 3 and 4, so that one has to wait for its turn behind another.
        const bool is_long = i == 3 || i == 4;
        // Picks 5, 14, 23 and 32: the first comes right after the long members, the rest among
        // short ones. None coincides with 3 or 4.
        const bool is_cut = i % 9 == 5;
        archive.member(name, 0, {}, is_long ? long_object : is_cut ? refused_object : small_object);
        if (is_cut) {
            errors += "tandrel-lib: " + scratch.path("x.lib") + "(" + name + "): " +
                      cut.err.substr(std::string("*ERROR* : ").size());
        } else {
            expected += "; member " + name + "\n" + (is_long ? long_listing.out : small.out);
        }
    }
    const std::string lib = scratch.write("x.lib", archive.build());
    const RunResult all = run_lib({"disasm", lib});
    // Compared as a bool because EXPECT_EQ would print both strings, many megabytes each, when
    // they differ.
    EXPECT_TRUE(all.out == expected) << "the listings differ";
    EXPECT_EQ(all.err, errors);
    EXPECT_EQ(all.status, 1);
}

}  // namespace
}  // namespace tandrel::test
