// tandrel-elf: the command line, errors with nothing written, standard input
// and output, --split and its file names, the same bytes on every run, and
// archives that GNU ar would make and from which GNU ld pulls the member
// that defines a symbol.
// Expected output is what convert_object and write_gnu_ar make of the same
// objects: this program's part is choosing, naming, and writing it whole.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <regex>
#include <sstream>

#include "archive_builder.hpp"
#include "converter_run.hpp"
#include "damaged_archives.hpp"
#include "damaged_objects.hpp"
#include "elf/ar_writer.hpp"
#include "special_files.hpp"

namespace tandrel::test {
namespace {

const std::string elf_bin = TANDREL_ELF_BIN;
const std::string usage_line = "Usage: tandrel-elf [OPTIONS] INPUT -o OUTPUT (see tandrel-elf --help)\n";

// An object whose .text holds one word and exports `symbol` at its start.
Bytes object_defining(std::string_view symbol, uint32_t word) {
    return ObjectBuilder{}.open_section(1, ".text").words({word}).exported(1, 1, 0, symbol).end().build();
}

// An object with an external reference and a reserved-space symbol, so that
// --commons and --weak-externals each change what it becomes.
const Bytes options_object = ObjectBuilder{}
                                 .external(1, "ext")
                                 .open_section(1, ".text")
                                 .words({0})
                                 .patch(patch_plain, 0, ex::symbol(1))
                                 .exported(2, 1, 0, "entry")
                                 .section_name(2, ".bss")
                                 .reserved(3, 2, 16, "buffer")
                                 .end()
                                 .build();

// Objects every reader refuses: a chunk type that does not exist, and code
// for another processor.
const Bytes refused_object = ObjectBuilder{}.u8(99).build();
const Bytes other_cpu_object = ObjectBuilder{}.cpu(3).end().build();

const Bytes empty_archive = {'L', 'I', 'B', 1};

void expect_error(const RunResult& r, const std::string& line, int status = 1) {
    EXPECT_EQ(r.err, line);
    EXPECT_EQ(r.status, status);
    EXPECT_EQ(r.out, "");
}

// The archive write_gnu_ar makes of the members converted, under the names given.
std::string expected_ar(const std::vector<std::pair<std::string, Bytes>>& members) {
    std::vector<ElfObject> converted;
    for (const auto& member : members) {
        Conversion c = convert(member.second);
        EXPECT_TRUE(c.elf) << member.first << ": " << c.message;
        converted.push_back(c.elf ? *c.elf : ElfObject{});
    }
    std::vector<ArMember> ar;
    for (size_t i = 0; i < members.size(); ++i)
        ar.push_back({members[i].first, converted[i].bytes, converted[i].defined_globals});
    std::string text;
    Writer out = Writer::to_string(text);
    write_gnu_ar(ar, out);
    out.flush();
    return text;
}

std::string converted_text(const Bytes& object, const ElfOptions& options = {}) {
    Conversion c = convert(object, options);
    EXPECT_TRUE(c.elf) << c.message;
    return c.elf ? as_text(c.elf->bytes) : "";
}

// ---------------------------------------------------------------------------
// The command line

TEST(ConverterCommandLine, HelpAndVersionGoToStandardOutputWhereverTheyStand) {
    for (const std::vector<std::string>& words : std::vector<std::vector<std::string>>{
             {"--help"}, {"-h"}, {"x.lib", "--help", "-o", "y.a"}, {"--version", "--help"}}) {
        const RunResult help = run_elf(words);
        EXPECT_TRUE(help.out.starts_with("Usage: tandrel-elf [OPTIONS] INPUT -o OUTPUT\n")) << help.out;
        for (const char* option : {"\n  -o, --output ", "\n  --split ", "\n  --commons=common|bss ",
                                   "\n  --weak-externals ", "\n  --help ", "\n  --version "})
            EXPECT_NE(help.out.find(option), std::string::npos) << option;
        EXPECT_EQ(help.err, "");
        EXPECT_EQ(help.status, 0);
    }
    const RunResult version = run_elf({"in.obj", "--version"});
    EXPECT_EQ(version.out, "tandrel-elf (Tandrel) " TANDREL_VERSION "\n");
    EXPECT_EQ(version.err, "");
    EXPECT_EQ(version.status, 0);
}

TEST(ConverterCommandLine, UsageErrorsGiveOneLineTheUsageLineAndStatus2) {
    struct Case {
        std::vector<std::string> words;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{}, "no INPUT given"},
        {{"-o", "out.o"}, "no INPUT given"},
        {{"in.lib"}, "no OUTPUT given (-o OUTPUT)"},
        {{"a.lib", "b.lib", "-o", "out.a"}, "more than one INPUT given: b.lib"},
        {{"--", "-o", "out.a"}, "more than one INPUT given: out.a"},  // "--" makes "-o" an INPUT
        {{"in.lib", "-o", "out.a", "--bogus"}, "unknown option --bogus"},
        {{"in.lib", "-o", "out.a", "-x\x01"}, "unknown option -x\\x01"},
        {{"in.lib", "-o"}, "option -o needs a file name"},
        {{"in.lib", "--output"}, "option --output needs a file name"},
        {{"in.lib", "--output="}, "option --output needs a file name"},
        {{"in.lib", "-o", ""}, "option -o needs a file name"},
        {{"in.lib", "-o", "a.a", "-ob.a"}, "option -o given twice"},
        {{"in.lib", "--output=a.a", "-o", "b.a"}, "option -o given twice"},
        {{"in.lib", "-o", "out.a", "--commons=huge"}, "option --commons takes common or bss, not huge"},
        {{"in.lib", "-o", "out.a", "--commons="}, "option --commons takes common or bss, not "},
        {{"in.lib", "-o", "out.a", "--commons"}, "option --commons needs common or bss"},
        {{"--split", "in.lib", "-o", "-"}, "option --split writes files into a folder, and -o - is standard output"},
    };
    for (const Case& c : cases) {
        std::string shown_words;
        for (const std::string& word : c.words) shown_words += " [" + word + "]";
        SCOPED_TRACE(shown_words);
        expect_error(run_elf(c.words), "tandrel-elf: " + c.message + "\n" + usage_line, 2);
    }
}

// Each spelling of each option, before or after the others, reaches the
// conversion; "--" lets an INPUT start with "-".
TEST(ConverterCommandLine, OptionsMayStandAnywhereAndReachTheConversion) {
    Scratch scratch;
    scratch.write("in.obj", options_object);
    scratch.write("-lead.obj", options_object);
    ElfOptions bss;
    bss.commons = CommonsAs::Bss;
    ElfOptions weak;
    weak.weak_externals = true;
    ElfOptions both = bss;
    both.weak_externals = true;
    struct Case {
        std::vector<std::string> words;  // run in the scratch folder's terms
        ElfOptions options;
    };
    const std::string in = scratch.path("in.obj");
    const std::string out = scratch.path("out.o");
    const std::vector<Case> cases = {
        {{in, "-o", out}, {}},
        {{"-o", out, in}, {}},
        {{"-o" + out, in}, {}},
        {{"--output", out, in}, {}},
        {{in, "--output=" + out}, {}},
        {{in, "-o", out, "--commons=common"}, {}},
        {{"--commons=bss", in, "-o", out}, bss},
        {{in, "--commons", "bss", "-o", out}, bss},
        {{in, "-o", out, "--weak-externals"}, weak},
        {{"--weak-externals", "--commons=bss", in, "-o", out}, both},
        {{"-o", out, "--commons=bss", "--", scratch.path("-lead.obj")}, bss},
    };
    for (const Case& c : cases) {
        std::string shown_words;
        for (const std::string& word : c.words) shown_words += " " + word;
        SCOPED_TRACE(shown_words);
        const RunResult r = run_elf(c.words);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(scratch.read("out.o"), converted_text(options_object, c.options));
        fs::remove(out);
    }
    // The options change what the object becomes, so the cases above tell them apart.
    EXPECT_NE(converted_text(options_object), converted_text(options_object, bss));
    EXPECT_NE(converted_text(options_object), converted_text(options_object, weak));
}

// ---------------------------------------------------------------------------
// Errors: one line, status 1, and no output written or changed

struct ErrorTest : ::testing::Test {
    Scratch scratch;
    // Runs `words` + "-o OUTPUT" with an output that does not exist and with
    // one that does: both give `line`, the first is not created and the
    // second is left as it was.
    void expect_refused(std::vector<std::string> words, const std::string& line) {
        const std::string old_text = "the old output";
        scratch.write("old.out", old_text);
        const std::set<std::string> before = scratch.contents();
        for (const char* output : {"new.out", "old.out"}) {
            SCOPED_TRACE(output);
            std::vector<std::string> all = words;
            all.insert(all.end(), {"-o", scratch.path(output)});
            expect_error(run_elf(all), line);
            EXPECT_EQ(scratch.contents(), before);
            EXPECT_EQ(scratch.read("old.out"), old_text);
        }
    }
};

TEST_F(ErrorTest, InputThatIsNeitherAnObjectNorAnArchive) {
    struct Case {
        const char* what;
        Bytes file;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"an empty file", {}, "not an LNK object or a library archive"},
        {"text", {'h', 'e', 'l', 'l', 'o', '\n'}, "not an LNK object or a library archive"},
        {"shorter than either magic", {'L', 'N'}, "not an LNK object or a library archive"},
        {"an ELF object", {0x7F, 'E', 'L', 'F', 1, 1, 1, 0}, "not an LNK object or a library archive"},
        {"an LNK object of another version", {'L', 'N', 'K', 1, 0},
         "LNK object version 1 is not supported (only version 2 can be read)"},
        {"\"LNK\" and no version", {'L', 'N', 'K'}, "not an LNK object or a library archive"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string input = scratch.write("input", c.file);
        expect_refused({input}, "tandrel-elf: " + input + ": " + c.message + "\n");
    }
}

// Every archive of the reader's damage table that starts as an archive
// ("LIB") is refused with the reader's message, also with --split; the
// entries that do not are inputs of the case above.
TEST_F(ErrorTest, DamagedArchivesGiveTheReadersMessage) {
    fs::create_directory(scratch.dir / "split");
    size_t checked = 0;
    for (const DamagedArchive& damaged : damaged_archives()) {
        if (damaged.file.size() < 3 || !std::equal(damaged.file.begin(), damaged.file.begin() + 3, "LIB")) continue;
        SCOPED_TRACE(damaged.what);
        const std::string input = scratch.write("damaged.lib", damaged.file);
        const std::string line = "tandrel-elf: " + input + ": " + damaged.message + "\n";
        expect_refused({input}, line);
        expect_error(run_elf({"--split", input, "-o", scratch.path("split")}), line);
        EXPECT_TRUE(fs::is_empty(scratch.dir / "split"));
        ++checked;
    }
    EXPECT_GE(checked, 10u);
}

// Every damaged object of the readers' table: one line, status 1, nothing
// written or changed.
TEST_F(ErrorTest, DamagedObjectsGiveOneLineAndNoOutput) {
    for (const DamagedObject& damaged : damaged_objects()) {
        SCOPED_TRACE(damaged.what);
        const std::string input = scratch.write("damaged.obj", damaged.file);
        const bool object = damaged.file.size() >= 4 && damaged.file[3] == 2;
        const std::string message =
            object ? damaged.conversion_message
                   : damaged.file.size() >= 4 ? "LNK object version 1 is not supported (only version 2 can be read)"
                                              : "not an LNK object or a library archive";
        expect_refused({input}, "tandrel-elf: " + input + ": " + message + "\n");
    }
}

// Space between stored bytes becomes zeros: at most 64 MB for a whole
// archive, as for one object, so that a small archive cannot ask for
// gigabytes.
TEST_F(ErrorTest, SpaceBetweenBytesIsBoundedForTheWholeArchive) {
    const Bytes spacious = ObjectBuilder{}.section_def(1, ".data", 0, 4).section(1).bytes({1}).space(40u << 20).bytes({2}).end().build();
    const std::string input =
        scratch.write("spacious.lib", ArchiveBuilder{}.member("ONE", 0, {}, spacious).member("TWO", 0, {}, spacious).build());
    expect_refused({input}, "tandrel-elf: " + input +
                                "(TWO): with the members before it, the space between stored bytes passes 64 MB\n");
}

TEST_F(ErrorTest, InputThatCannotBeRead) {
    const std::string missing = scratch.path("missing.lib");
    expect_refused({missing}, "tandrel-elf: " + missing + ": cannot open: No such file or directory\n");
    fs::create_directory(scratch.dir / "folder");
    const std::string folder = scratch.path("folder");
    expect_refused({folder}, "tandrel-elf: " + folder + ": cannot read: Is a directory\n");
}

// Each member that does not convert gives its own line, named
// ARCHIVE(NAME), and nothing is written, with or without --split.
TEST_F(ErrorTest, MembersThatDoNotConvertAreEachNamedAndNothingIsWritten) {
    const Conversion good = convert(object_defining("good", 1));
    ASSERT_TRUE(good.elf) << good.message;
    const Conversion refused = convert(refused_object);
    const Conversion other_cpu = convert(other_cpu_object);
    ASSERT_FALSE(refused.elf);
    ASSERT_FALSE(other_cpu.elf);
    const std::string input = scratch.write("mixed.lib", ArchiveBuilder{}
                                                             .member("REFUSED", 0, {}, refused_object)
                                                             .member("GOOD", 0, {"good"}, object_defining("good", 1))
                                                             .member("CPU", 0, {}, other_cpu_object)
                                                             .build());
    const std::string lines = "tandrel-elf: " + input + "(REFUSED): " + refused.message + "\n" +
                              "tandrel-elf: " + input + "(CPU): " + other_cpu.message + "\n";
    expect_refused({input}, lines);
    fs::create_directory(scratch.dir / "split");
    expect_error(run_elf({"--split", input, "-o", scratch.path("split")}), lines);
    EXPECT_TRUE(fs::is_empty(scratch.dir / "split"));
}

TEST_F(ErrorTest, SplitTakesAnArchiveAndAFolderThatExists) {
    fs::create_directory(scratch.dir / "split");
    const std::string object = scratch.write("one.obj", object_defining("one", 1));
    expect_error(run_elf({"--split", object, "-o", scratch.path("split")}),
                 "tandrel-elf: " + object +
                     ": --split takes a library archive, and this is an LNK object (convert it without --split)\n");
    const std::string archive =
        scratch.write("x.lib", ArchiveBuilder{}.member("ONE", 0, {"one"}, object_defining("one", 1)).build());
    const std::string nowhere = scratch.path("nowhere");
    expect_error(run_elf({"--split", archive, "-o", nowhere}),
                 "tandrel-elf: " + nowhere + ": cannot write there: No such file or directory\n");
    expect_error(run_elf({"--split", archive, "-o", object}),
                 "tandrel-elf: " + object + ": cannot write there: not a folder\n");
    EXPECT_EQ(scratch.contents(), (std::set<std::string>{"split", "one.obj", "x.lib"}));
}

// The output's folder is missing: the write fails and leaves nothing.
TEST_F(ErrorTest, OutputThatCannotBeWritten) {
    const std::string input = scratch.write("empty.lib", empty_archive);
    const std::string output = scratch.path("missing/out.a");
    expect_error(run_elf({input, "-o", output}),
                 "tandrel-elf: " + output + ": cannot write: No such file or directory\n");
    EXPECT_EQ(scratch.contents(), (std::set<std::string>{"empty.lib"}));
}

// ---------------------------------------------------------------------------
// Standard input and output

// An archive without members becomes the bare ar magic, which ld accepts
// as an archive with nothing in it.
TEST(ConverterOutput, ArchiveWithoutMembersBecomesAnEmptyArArchive) {
    Scratch scratch;
    const std::string input = scratch.write("empty.lib", empty_archive);
    const RunResult r = run_elf({input, "-o", "-"});
    EXPECT_EQ(r.out, "!<arch>\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

TEST(ConverterOutput, DashReadsStandardInputAndWritesStandardOutput) {
    Scratch scratch;
    scratch.write("ab.lib", ArchiveBuilder{}
                                .member("A", 0, {"alpha"}, object_defining("alpha", 0x11111111))
                                .member("B", 0, {"beta"}, object_defining("beta", 0x22222222))
                                .build());
    const std::string expected =
        expected_ar({{"A.o", object_defining("alpha", 0x11111111)}, {"B.o", object_defining("beta", 0x22222222)}});
    for (const char* command : {"cat ab.lib | '%s' - -o -", "'%s' -o - - <ab.lib", "'%s' ab.lib -o -"}) {
        SCOPED_TRACE(command);
        const std::string line = std::regex_replace(std::string(command), std::regex("%s"), elf_bin);
        const RunResult r = run_shell(scratch, line);
        EXPECT_EQ(r.out, expected);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
    }
    const RunResult to_file = run_shell(scratch, "'" + elf_bin + "' - -o made.a <ab.lib");
    EXPECT_EQ(to_file.status, 0);
    EXPECT_EQ(scratch.read("made.a"), expected);
}

// Standard input is named "-" in messages, and nothing reaches standard output.
TEST(ConverterOutput, ErrorsOnStandardInputNameIt) {
    Scratch scratch;
    const RunResult r = run_shell(scratch, "printf 'hello' | '" + elf_bin + "' - -o -");
    expect_error(r, "tandrel-elf: -: not an LNK object or a library archive\n");
    scratch.write("mixed.lib", ArchiveBuilder{}.member("BAD", 0, {}, refused_object).build());
    const RunResult member = run_shell(scratch, "'" + elf_bin + "' -o - - <mixed.lib");
    expect_error(member, "tandrel-elf: -(BAD): " + convert(refused_object).message + "\n");
}

TEST(ConverterOutput, StandardOutputThatCannotBeWrittenIsAnError) {
    Scratch scratch;
    scratch.write("empty.lib", empty_archive);
    const std::string command = "'" + elf_bin + "' empty.lib -o -";
    const RunResult full = run_shell(scratch, command, ">/dev/full");
    EXPECT_EQ(full.err, "tandrel-elf: standard output: cannot write: No space left on device\n");
    EXPECT_EQ(full.status, 1);
    const RunResult closed = run_shell(scratch, command, ">&-");
    EXPECT_EQ(closed.err, "tandrel-elf: standard output: cannot write: Bad file descriptor\n");
    EXPECT_EQ(closed.status, 1);
}

// An OUTPUT that is a device, a FIFO or a link to one is written where it
// stands, and gets exactly what -o - gives.
TEST(ConverterOutput, DevicesAndFifosAreWrittenInPlace) {
    Scratch scratch;
    scratch.write("ab.lib", ArchiveBuilder{}
                                .member("A", 0, {"alpha"}, object_defining("alpha", 0x11111111))
                                .member("B", 0, {"beta"}, object_defining("beta", 0x22222222))
                                .build());
    const RunResult piped = run_shell(scratch, "'" + elf_bin + "' ab.lib -o -");
    ASSERT_EQ(piped.status, 0);
    expect_written_in_place(
        scratch, "tandrel-elf", [&](const std::string& output) {
            return run_shell(scratch, "'" + elf_bin + "' ab.lib -o '" + output + "'");
        },
        piped.out);
}

// A pipe whose reader has gone (as with | head): status 1 and no message.
TEST(ConverterOutput, ClosedPipeEndsQuietly) {
    Scratch scratch;
    const std::string input = scratch.write("empty.lib", empty_archive);
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ::close(ends[0]);
    const auto previous = std::signal(SIGPIPE, SIG_IGN);  // the write then fails with EPIPE
    std::string err_text;
    Writer out = Writer::to_fd(ends[1]);
    Writer err = Writer::to_string(err_text);
    const std::vector<std::string> words = {input, "-o", "-"};
    const int status = run_converter(words, out, err);
    err.flush();
    std::signal(SIGPIPE, previous);
    ::close(ends[1]);
    EXPECT_EQ(err_text, "");
    EXPECT_EQ(status, 1);
}

// ---------------------------------------------------------------------------
// Archives: member names, --split, the same bytes every run

// Stored names that are not plain file names, and names that clash without
// regard to case: the rule and the warnings of `tandrel-lib extract`, with
// ".o"; the ar archive holds the same names.
TEST(ConverterArchive, MembersAreNamedAsExtractNamesThemInTheArchiveAndWithSplit) {
    Scratch scratch;
    const Bytes evil = object_defining("evil", 1), dup = object_defining("dup", 2), lower = object_defining("low", 3),
                dup2 = object_defining("dup2", 4);
    ArchiveBuilder builder;
    builder.member("../EVIL", 0, {"evil"}, evil).member("DUP", 0, {"dup"}, dup);
    std::ostringstream third;  // where the third member starts
    third << "0x" << std::uppercase << std::hex << builder.out.size();
    const std::string input =
        scratch.write("x.lib", builder.member("dup", 0, {"low"}, lower).member("DUP-2", 0, {"dup2"}, dup2).build());
    const std::string warnings =
        "tandrel-elf: " + input + "(../EVIL): warning: the stored name is not a plain file name; its unsafe bytes are "
        "written as \"_\"\n"
        "tandrel-elf: " + input + "(dup): warning: another member has this file name; the one at offset " +
        third.str() + " is written as dup-3.o\n";

    const RunResult archived = run_elf({input, "-o", scratch.path("x.a")});
    EXPECT_EQ(archived.err, warnings);
    EXPECT_EQ(archived.status, 0);
    EXPECT_EQ(scratch.read("x.a"),
              expected_ar({{".._EVIL.o", evil}, {"DUP.o", dup}, {"dup-3.o", lower}, {"DUP-2.o", dup2}}));

    // A file of a member's name is replaced; other files stay.
    fs::create_directory(scratch.dir / "split");
    scratch.write("split/DUP.o", std::string("stale"));
    scratch.write("split/keep.txt", std::string("kept"));
    const RunResult split = run_elf({"--split", input, "-o", scratch.path("split")});
    EXPECT_EQ(split.err, warnings);
    EXPECT_EQ(split.status, 0);
    EXPECT_EQ(scratch.contents(), (std::set<std::string>{"x.lib", "x.a", "split", "split/keep.txt", "split/.._EVIL.o",
                                                         "split/DUP.o", "split/dup-3.o", "split/DUP-2.o"}));
    EXPECT_EQ(scratch.read("split/.._EVIL.o"), converted_text(evil));
    EXPECT_EQ(scratch.read("split/DUP.o"), converted_text(dup));
    EXPECT_EQ(scratch.read("split/dup-3.o"), converted_text(lower));
    EXPECT_EQ(scratch.read("split/DUP-2.o"), converted_text(dup2));
    EXPECT_EQ(scratch.read("split/keep.txt"), "kept");
}

// Two runs as separate processes, to a file and to standard output, give
// one sequence of bytes, for an object and for archives of both versions.
TEST(ConverterArchive, SameBytesOnEveryRun) {
    Scratch scratch;
    scratch.write("in.obj", options_object);
    scratch.write("v1.lib", ArchiveBuilder{}
                                .member("A", 0x813320AF, {"alpha"}, object_defining("alpha", 1))
                                .member("OPTS", 0x813320AF, {"entry"}, options_object)
                                .build());
    scratch.write("v2.lib", ArchiveV2Builder{}
                                .member("A", 0x813320AF, {"alpha"}, object_defining("alpha", 1))
                                .member("OPTS", 0x813320AF, {"entry"}, options_object)
                                .build());
    for (const char* input : {"in.obj", "v1.lib", "v2.lib"}) {
        SCOPED_TRACE(input);
        const std::string run = "'" + elf_bin + "' " + input + " -o ";
        ASSERT_EQ(run_shell(scratch, run + "first").status, 0);
        ASSERT_EQ(run_shell(scratch, "sleep 1; " + run + "second").status, 0);  // another second on the clock
        const RunResult piped = run_shell(scratch, run + "-");
        EXPECT_EQ(scratch.read("first"), scratch.read("second"));
        EXPECT_EQ(piped.out, scratch.read("first"));
        EXPECT_FALSE(piped.out.empty());
    }
}

// ---------------------------------------------------------------------------
// GNU ar, GNU ld and the converted archive

// The archive is byte for byte what `ar rcsD` makes of the files of
// --split: its index lists what GNU ar finds defined in each member, with
// each set of options; a version 2 name longer than 15 bytes goes into the
// name table as ar puts it there.
TEST(ConverterArchive, ArchiveIsWhatGnuArMakesOfTheSplitFiles) {
    REQUIRE_GNU_TOOLS(tools, "ar");
    Scratch scratch;
    const std::string input = scratch.write("v2.lib", ArchiveV2Builder{}
                                                          .member("OPTS", 0, {"entry"}, options_object)
                                                          .member("A_NAME_OF_TWENTY_BYTES", 0, {"alpha"},
                                                                  object_defining("alpha", 1))
                                                          .member("NONE", 0, {}, ObjectBuilder{}.end().build())
                                                          .build());
    const std::vector<std::string> files = {"OPTS.o", "A_NAME_OF_TWENTY_BYTES.o", "NONE.o"};
    for (const std::vector<std::string>& options :
         std::vector<std::vector<std::string>>{{}, {"--commons=bss"}, {"--weak-externals"}}) {
        SCOPED_TRACE(options.empty() ? "no options" : options[0]);
        fs::remove_all(scratch.dir / "split");
        fs::create_directory(scratch.dir / "split");
        std::vector<std::string> to_archive = options, to_split = options;
        to_archive.insert(to_archive.end(), {input, "-o", scratch.path("ours.a")});
        to_split.insert(to_split.end(), {"--split", input, "-o", scratch.path("split")});
        ASSERT_EQ(run_elf(to_archive).status, 0);
        ASSERT_EQ(run_elf(to_split).status, 0);
        std::string command = "cd split && rm -f ../gnu.a && '" + tools.paths[0] + "' rcsD ../gnu.a";
        for (const std::string& file : files) command += " " + file;
        ASSERT_EQ(run_shell(scratch, command).status, 0);
        EXPECT_EQ(scratch.read("ours.a"), scratch.read("gnu.a"));
    }
}

// Member A defines alpha, member B beta; a program that refers to beta
// links with B alone, from an archive of either version.
TEST(ConverterArchive, LdPullsOnlyTheMemberThatDefinesTheSymbol) {
    REQUIRE_GNU_TOOLS(tools, "as", "ld", "nm");
    Scratch scratch;
    const Bytes a = object_defining("alpha", 0x11111111), b = object_defining("beta", 0x22222222);
    scratch.write("v1.lib", ArchiveBuilder{}.member("A", 0, {"alpha"}, a).member("B", 0, {"beta"}, b).build());
    scratch.write("v2.lib", ArchiveV2Builder{}.member("A", 0, {"alpha"}, a).member("B", 0, {"beta"}, b).build());
    scratch.write("main.s", std::string(".globl __start\n.text\n__start: nop\n.data\n.word beta\n"));
    const CommandResult assembled = run_command(
        {tools.paths[0], "-march=r3000", "-mno-shared", "-o", scratch.path("main.o"), scratch.path("main.s")});
    ASSERT_EQ(assembled.status, 0) << assembled.err;

    for (const char* lib : {"v1", "v2"}) {
        SCOPED_TRACE(lib);
        const std::string archive = scratch.path(std::string(lib) + ".a");
        const RunResult converted = run_elf({scratch.path(std::string(lib) + ".lib"), "-o", archive});
        ASSERT_EQ(converted.status, 0) << converted.err;

        const CommandResult index = run_command({tools.paths[2], "-s", archive});
        EXPECT_TRUE(index.out.starts_with("\nArchive index:\nalpha in A.o\nbeta in B.o\n\n")) << index.out;

        // Run in the scratch folder, so that the map names the files as given here.
        const RunResult linked = run_shell(scratch, "'" + tools.paths[1] + "' -e __start -Map=map -o program main.o " +
                                                     lib + ".a");
        ASSERT_EQ(linked.status, 0) << linked.err;
        EXPECT_EQ(linked.err, "");
        // The map's first block names each member taken and the reference that took it.
        std::istringstream map(scratch.read("map"));
        std::string line, pulled;
        std::getline(map, line);
        EXPECT_EQ(line, "Archive member included to satisfy reference by file (symbol)");
        std::getline(map, line);
        while (std::getline(map, line) && !line.empty()) pulled += line + " ";
        EXPECT_EQ(std::regex_replace(pulled, std::regex(" +"), " "), std::string(lib) + ".a(B.o) main.o (beta) ");

        std::set<std::string> defined;
        std::istringstream symbols(run_command({tools.paths[2], "-P", "--defined-only", scratch.path("program")}).out);
        while (std::getline(symbols, line)) defined.insert(line.substr(0, line.find(' ')));
        EXPECT_TRUE(defined.contains("beta"));
        EXPECT_FALSE(defined.contains("alpha"));
    }
}

}  // namespace
}  // namespace tandrel::test
