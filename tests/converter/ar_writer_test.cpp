// The GNU ar writer: its layout stated field by field, its refusals, and
// byte-for-byte agreement with `mipsel-linux-gnu-ar rcsD` on objects that
// the GNU assembler made, which the GNU tools then list and take apart.

#include <gtest/gtest.h>

#include <map>

#include "converter_run.hpp"
#include "elf/ar_writer.hpp"

namespace tandrel::test {
namespace {

std::string write_ar(const std::vector<ArMember>& members) {
    std::string text;
    Writer out = Writer::to_string(text);
    write_gnu_ar(members, out);
    out.flush();
    return text;
}

std::span<const uint8_t> bytes_of(const std::string& text) {
    return std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// One 60-byte member header: each field left-aligned in its width, padded
// with blanks.
std::string header(const std::string& name, const std::string& date, const std::string& owner,
                   const std::string& group, const std::string& mode, size_t size) {
    const auto field = [](std::string text, size_t width) {
        text.resize(width, ' ');
        return text;
    };
    return field(name, 16) + field(date, 12) + field(owner, 6) + field(group, 6) + field(mode, 8) +
           field(std::to_string(size), 10) + "`\n";
}

std::string big_endian(uint32_t value) {
    return {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
}

// A member of 3 bytes with one symbol and a member with a 16-byte name and
// no bytes: the index with one entry pointing at the first member's header,
// the name table holding the long name, and the odd member padded with "\n".
TEST(ArWriter, LaysOutIndexNameTableAndMembersAsGnuArDoes) {
    const std::string xyz = "xyz";
    const std::vector<ArMember> members = {{"a.o", bytes_of(xyz), {"f"}}, {"sixteen_chars.oo", {}, {}}};
    const uint32_t first_member = 8 + 60 + 10 + 60 + 18;
    const std::string expected = std::string("!<arch>\n") +
                                 header("/", "0", "0", "0", "0", 10) + big_endian(1) + big_endian(first_member) +
                                 std::string("f\0", 2) +
                                 header("//", "", "", "", "", 18) + "sixteen_chars.oo/\n" +
                                 header("a.o/", "0", "0", "0", "644", 3) + "xyz\n" +
                                 header("/0", "0", "0", "0", "644", 0);
    EXPECT_EQ(write_ar(members), expected);
}

// Nothing is written for a member list the format cannot hold, whatever
// member is at fault.
TEST(ArWriter, RefusesNamesAndSymbolsTheFormatCannotHold) {
    struct Case {
        const char* what;
        ArMember bad;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"an empty name", {"", {}, {}}, "a member of a GNU ar archive needs a name"},
        {"a name with a folder in it", {"dir/a.o", {}, {}},
         "member name dir/a.o holds a byte a GNU ar archive cannot store (\"/\", a line end or NUL)"},
        {"a name with a line end, which ends entries of the name table", {"long_name\nwith_a_break.o", {}, {}},
         "member name long_name\\x0Awith_a_break.o holds a byte a GNU ar archive cannot store (\"/\", a line end or "
         "NUL)"},
        {"an empty symbol name", {"b.o", {}, {""}},
         "member b.o: symbol names in the index must be non-empty and hold no NUL byte"},
        {"a symbol name with NUL, which ends names in the index", {"b.o", {}, {std::string("x\0y", 3)}},
         "member b.o: symbol names in the index must be non-empty and hold no NUL byte"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<ArMember> members = {{"good.o", {}, {"good"}}, c.bad};
        std::string text;
        Writer out = Writer::to_string(text);
        try {
            write_gnu_ar(members, out);
            ADD_FAILURE() << "accepted";
        } catch (const InputError& error) {
            EXPECT_EQ(error.message, c.message);
        }
        out.flush();
        EXPECT_EQ(text, "");
    }
}

// Objects the GNU assembler makes, each with the global symbols it defines
// (commons too), in the order of its symbol table.
struct Source {
    const char* file;
    const char* assembly;
    std::vector<std::string> symbols;
};
const std::vector<Source> sources = {
    {"a.o", ".globl alpha\nalpha: .word 1\n", {"alpha"}},
    {"b.o", ".globl beta\n.globl gamma_long_name\nbeta: .word 2\ngamma_long_name: .word 3\n.comm cmn,4\n",
     {"beta", "gamma_long_name", "cmn"}},
    {"c.o", ".word 5\n", {}},
};

struct Member {
    std::string name;
    std::string source;  // a file of `sources`, or text for a member that is no object
};

struct AgreementCase {
    const char* what;
    std::vector<Member> members;
};

const std::vector<AgreementCase> agreement_cases = {
    {"names of 3, 15, 16 and 23 bytes; a name table of odd length; a text member of odd size; symbols of "
     "several members, a common among them, and a symbol defined twice",
     {{"a.o", "a.o"},
      {"b.o", "b.o"},
      {"fifteen_chars.o", "c.o"},
      {"sixteen_chars.oo", "c.o"},
      {"averyveryverylongname.o", "a.o"},
      {"notes.txt", "odd!\n"}}},
    {"one member whose symbol text needs no padding", {{"a.o", "a.o"}}},
    {"members of which none defines a symbol: an empty index", {{"c.o", "c.o"}, {"cc.o", "c.o"}}},
    {"no members: the magic alone", {}},
};

struct Assembled {
    std::string bytes;
    std::vector<std::string> symbols;
};

// Assembles every source in the scratch folder; fails the case when one does not assemble.
std::map<std::string, Assembled> assemble_sources(const std::string& as, const Scratch& scratch) {
    std::map<std::string, Assembled> assembled;
    for (const Source& source : sources) {
        const std::string assembly = scratch.write(std::string(source.file) + ".s", std::string(source.assembly));
        const CommandResult made = run_command({as, "-march=r3000", "-o", scratch.path(source.file), assembly});
        EXPECT_EQ(made.status, 0) << made.err;
        assembled[source.file] = {scratch.read(source.file), source.symbols};
    }
    return assembled;
}

TEST(ArWriter, SameBytesAsGnuArInDeterministicMode) {
    REQUIRE_GNU_TOOLS(tools, "as", "ar");
    Scratch scratch;
    const auto assembled = assemble_sources(tools.paths[0], scratch);
    for (const AgreementCase& c : agreement_cases) {
        SCOPED_TRACE(c.what);
        fs::create_directory(scratch.dir / "members");
        std::vector<std::string> contents;  // kept alive for the spans
        contents.reserve(c.members.size());
        std::vector<ArMember> members;
        std::vector<std::string> ar_command = {tools.paths[1], "rcsD", scratch.path("gnu.a")};
        for (const Member& member : c.members) {
            const auto object = assembled.find(member.source);
            contents.push_back(object == assembled.end() ? member.source : object->second.bytes);
            members.push_back({member.name, bytes_of(contents.back()),
                               object == assembled.end() ? std::vector<std::string>{} : object->second.symbols});
            ar_command.push_back(scratch.write("members/" + member.name, contents.back()));
        }
        const CommandResult made = run_command(ar_command);
        ASSERT_EQ(made.status, 0) << made.err;
        EXPECT_EQ(write_ar(members), scratch.read("gnu.a"));
        fs::remove_all(scratch.dir / "members");
        fs::remove(scratch.dir / "gnu.a");
    }
}

// What ar lists and takes out, and the index nm reads, are the members and
// symbols written.
TEST(ArWriter, GnuToolsListIndexAndExtractWhatWasWritten) {
    REQUIRE_GNU_TOOLS(tools, "as", "ar", "nm");
    Scratch scratch;
    const auto assembled = assemble_sources(tools.paths[0], scratch);
    const std::vector<std::pair<std::string, std::string>> chosen = {
        {"a.o", "a.o"}, {"with_a_long_name_b.o", "b.o"}, {"c.o", "c.o"}};
    std::vector<ArMember> members;
    for (const auto& [name, source] : chosen)
        members.push_back({name, bytes_of(assembled.at(source).bytes), assembled.at(source).symbols});
    scratch.write("ours.a", write_ar(members));

    const CommandResult listed = run_command({tools.paths[1], "t", scratch.path("ours.a")});
    EXPECT_EQ(listed.out, "a.o\nwith_a_long_name_b.o\nc.o\n");
    EXPECT_EQ(listed.status, 0);

    const CommandResult index = run_command({tools.paths[2], "-s", scratch.path("ours.a")});
    EXPECT_EQ(index.out.substr(0, index.out.find("\n\n") + 2),
              "\nArchive index:\nalpha in a.o\nbeta in with_a_long_name_b.o\ngamma_long_name in with_a_long_name_b.o\n"
              "cmn in with_a_long_name_b.o\n\n");
    EXPECT_EQ(index.status, 0);

    fs::create_directory(scratch.dir / "out");
    const std::string command = "cd '" + scratch.path("out") + "' && '" + tools.paths[1] + "' x ../ours.a";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(scratch.read("out/a.o"), assembled.at("a.o").bytes);
    EXPECT_EQ(scratch.read("out/with_a_long_name_b.o"), assembled.at("b.o").bytes);
    EXPECT_EQ(scratch.read("out/c.o"), assembled.at("c.o").bytes);
}

}  // namespace
}  // namespace tandrel::test
