// The matcher on small objects made by the project's object builder and
// programs laid out here as a linker would: each patch's field filled from
// addresses the test chooses, and the report read back.

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "archive_builder.hpp"
#include "match/kit.hpp"
#include "match/match.hpp"
#include "match/program.hpp"
#include "match/solve.hpp"
#include "matcher/reports.hpp"
#include "object_builder.hpp"
#include "support/error.hpp"

namespace tandrel {
namespace {

using test::Bytes;
namespace ex = test::ex;

constexpr uint32_t base = 0x80010000;  // where the raw image is loaded
constexpr uint32_t gp = 0x80018000;

// Instructions whose fields patches fill.
constexpr uint32_t lui_v0 = 0x3C020000, addiu_v0 = 0x24420000, lw_v0 = 0x8C420000, jal = 0x0C000000,
                   lw_gp = 0x8F820000;
uint32_t hi(uint32_t v) { return (v + 0x8000) >> 16; }
uint32_t lo(uint32_t v) { return v & 0xFFFF; }
uint32_t target(uint32_t v) { return (v >> 2) & 0x03FFFFFF; }

// Filler instructions that no object holds: every word distinct.
uint32_t filler(uint32_t i) { return 0x00000025u | (((i * 2654435761u) >> 8) & 0x03FFF800u); }

// A memory image at `base`, filled with filler words.
struct Image {
    std::vector<uint8_t> bytes;
    explicit Image(uint32_t size) : bytes(size) {
        for (uint32_t i = 0; i < size / 4; ++i) put(base + 4 * i, filler(i));
    }
    void put(uint32_t address, uint32_t word) {
        const uint32_t at = address - base;
        for (int i = 0; i < 4; ++i) bytes[at + i] = uint8_t(word >> (8 * i));
    }
    void put(uint32_t address, const std::vector<uint32_t>& words) {
        for (size_t i = 0; i < words.size(); ++i) put(address + uint32_t(4 * i), words[i]);
    }
};

// Plain instructions of a function body, distinct per seed.
std::vector<uint32_t> body(uint32_t seed, size_t count) {
    std::vector<uint32_t> words;
    for (size_t i = 0; i < count; ++i) words.push_back(0x24840000u | ((seed * 97 + uint32_t(i) * 13) & 0xFFFF));
    return words;
}

// The object the tests place most: `update` reads frame_count through a
// high and a low half, calls draw twice, reads small_var from gp, and
// points at its data; `helper` follows it; .data holds a pointer to
// helper and a word of its own.
struct Player {
    uint32_t text = base + 0x100;
    uint32_t data = base + 0x2000;
    uint32_t frame_count = 0x8003C560;  // a low half at or over 0x8000: the high half carries
    uint32_t draw = base + 0x800;
    uint32_t small_var = gp + 0x10;
    uint32_t second_draw = 0;          // 0: the same as draw

    static Bytes object() {
        test::ObjectBuilder b;
        b.section_def(1, ".text", 0, 4).section_def(2, ".data", 0, 4);
        b.external(1, "frame_count").external(2, "draw").external(3, "small_var");
        std::vector<uint32_t> code = {lui_v0, lw_v0, jal, 0, lw_gp, jal, 0, lui_v0, addiu_v0};
        const std::vector<uint32_t> tail = body(1, 7);
        code.insert(code.end(), tail.begin(), tail.end());
        b.section(1).words(code);
        b.patch(82, 0x00, ex::symbol(1)).patch(84, 0x04, ex::symbol(1)).patch(74, 0x08, ex::symbol(2));
        b.patch(100, 0x10, ex::symbol(3)).patch(74, 0x14, ex::symbol(2));
        b.patch(82, 0x1C, ex::sectbase(2)).patch(84, 0x20, ex::sectbase(2));
        b.section(2).words({0, 0x11223344}).patch(16, 0, ex::add(ex::sectbase(1), ex::constant(0x24)));
        b.exported(10, 1, 0, "update").exported(11, 1, 0x24, "helper").exported(12, 2, 4, "player_data");
        return b.end().build();
    }

    void place(Image& image) const {
        std::vector<uint32_t> code = {lui_v0 | hi(frame_count), lw_v0 | lo(frame_count), jal | target(draw), 0,
                                      lw_gp | lo(small_var - gp), jal | target(second_draw ? second_draw : draw), 0,
                                      lui_v0 | hi(data), addiu_v0 | lo(data)};
        const std::vector<uint32_t> tail = body(1, 7);
        code.insert(code.end(), tail.begin(), tail.end());
        image.put(text, code);
        image.put(data, {text + 0x24, 0x11223344});
    }
};

struct Outcome {
    std::string text;
    std::string ld;
    std::string json;
    MatchResult result;
};

struct Library {
    std::string name;
    Bytes bytes;
};

Outcome run(const std::vector<uint8_t>& program_bytes, const std::vector<Library>& libraries, MatchOptions options = {},
        std::optional<uint32_t> program_base = base) {
    const ProgramImage program = read_program(program_bytes, program_base);
    Kit kit;
    for (const Library& library : libraries)
        add_library_bytes(kit, library.name, library.bytes, [](std::string_view, std::string_view) {});
    Outcome r;
    r.result = match_program(program, kit, options);
    const Report report{program, kit, r.result};
    for (auto [target, write] : {std::pair{&r.text, &write_text}, {&r.ld, &write_ld}, {&r.json, &write_json}}) {
        Writer out = Writer::to_string(*target);
        write(report, out);
        out.flush();
    }
    return r;
}

std::map<std::string, std::string> assignments(const std::string& ld) {
    std::map<std::string, std::string> out;
    size_t at = 0;
    while (at < ld.size()) {
        const size_t end = ld.find('\n', at);
        const std::string line = ld.substr(at, end - at);
        const size_t eq = line.find(" = ");
        out[line.substr(0, eq)] = line.substr(eq + 3, line.size() - eq - 4);
        at = end + 1;
    }
    return out;
}

std::string hex(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", v);
    return text;
}

// Knowing an address: a high half leaves 64 KB open, the low half closes
// it; facts that disagree are refused and leave what was known.
TEST(MatchKnowledge, HalvesMeetInOneAddressAndDisagreementsAreRefused) {
    Knowledge k;
    EXPECT_TRUE(k.learn_arc((0x8004u << 16) - 0x8000, 0x10000));  // high half 0x8004 with carry
    EXPECT_FALSE(k.full);
    EXPECT_TRUE(k.learn_low(0xC560));
    ASSERT_TRUE(k.full);
    EXPECT_EQ(k.value, 0x8003C560u);
    EXPECT_FALSE(k.learn_full(0x8003C564));
    EXPECT_FALSE(k.learn_low(0x1234));
    EXPECT_TRUE(k.learn_arc(0x80030000, 0x10000));

    Knowledge arcs;
    EXPECT_TRUE(arcs.learn_arc(0x8000F000, 0x10000));
    EXPECT_TRUE(arcs.learn_arc(0x80010000, 0x10000));  // they meet in 0x80010000..0x8001EFFF
    EXPECT_FALSE(arcs.learn_low(0xF800));               // not in the meeting
    EXPECT_TRUE(arcs.learn_low(0x0040));
    EXPECT_EQ(arcs.value, 0x80010040u);
    Knowledge apart;
    EXPECT_TRUE(apart.learn_arc(0x80000000, 0x10000));
    EXPECT_FALSE(apart.learn_arc(0x80020000, 0x10000));
    EXPECT_FALSE(apart.arc_known && apart.arc_start != 0x80000000);
}

// A placed object names what it defines, where, and what its patches pin:
// a high half with its low half, a jump inside its region, a gp-relative
// offset once gp is known; its data is placed by the pointer to it and
// compared. Without gp the gp-relative patch says nothing.
TEST(MatchPlacing, NamesDefinitionsAndEveryPinnedAddress) {
    const Player player;
    Image image(0x4000);
    player.place(image);
    const std::vector<Library> kit = {{"KIT.LIB", test::ArchiveBuilder().member("PLAYER", 0, {"update"}, Player::object()).build()}};
    MatchOptions options;
    options.gp = gp;
    const Outcome r = run(image.bytes, kit, options);
    EXPECT_EQ(r.text, hex(player.text) + " 0x40 KIT.LIB(PLAYER) .text whole\n");
    const auto names = assignments(r.ld);
    const std::map<std::string, uint32_t> expected = {
        {"update", player.text},       {"helper", player.text + 0x24}, {"player_data", player.data + 4},
        {"frame_count", player.frame_count}, {"draw", player.draw},   {"small_var", player.small_var}};
    for (const auto& [name, address] : expected) EXPECT_EQ(names.count(name) ? names.at(name) : "none", hex(address)) << name;
    EXPECT_EQ(names.size(), expected.size());
    EXPECT_NE(r.json.find("\"name\": \".data\", \"state\": \"matches\", \"address\": " + std::to_string(player.data)),
              std::string::npos)
        << r.json;

    const Outcome without_gp = run(image.bytes, kit);
    EXPECT_EQ(without_gp.text, r.text);
    EXPECT_EQ(assignments(without_gp.ld).count("small_var"), 0u);
}

// Equal bytes are not enough: patches that cannot all agree (one symbol,
// two jump targets) make no match; data that differs is reported as
// differing, the code still matched.
TEST(MatchPlacing, DisagreeingPatchesMakeNoMatchAndChangedDataIsReported) {
    Player twice;
    twice.second_draw = base + 0x900;
    Image image(0x4000);
    twice.place(image);
    const std::vector<Library> kit = {{"PLAYER.OBJ", Player::object()}};
    EXPECT_EQ(run(image.bytes, kit).text,
              hex(twice.text) + " 0x40 PLAYER.OBJ .text partial (found: helper; not found: update)\n")
        << "not whole; the function without those patches still stands";

    const Player player;
    Image changed(0x4000);
    player.place(changed);
    changed.put(player.data + 4, 0x11223345);
    const Outcome r = run(changed.bytes, kit);
    EXPECT_EQ(r.text, hex(player.text) + " 0x40 PLAYER.OBJ .text whole\n");
    EXPECT_NE(r.json.find("\"state\": \"differs\", \"address\": " + std::to_string(player.data) +
                          ", \"size\": 8, \"offset\": 8192, \"differing_words\": 1"),
              std::string::npos)
        << r.json;
}

// Two objects of the same code that differ only in what they reference
// match one place equally: candidates, unless a name one of them pins
// stands elsewhere by the rest of the program's evidence.
TEST(MatchCandidates, SettledByANamePinnedElsewhere) {
    const auto reader = [](const char* variable) {
        test::ObjectBuilder b;
        b.section_def(1, ".text", 0, 4).external(1, variable);
        std::vector<uint32_t> code = {lui_v0, lw_v0};
        const std::vector<uint32_t> tail = body(7, 8);
        code.insert(code.end(), tail.begin(), tail.end());
        b.section(1).words(code).patch(82, 0, ex::symbol(1)).patch(84, 4, ex::symbol(1));
        return b.exported(2, 1, 0, std::string("read_") + variable).end().build();
    };
    // The program's other object uses var_b, at its own address.
    const auto user = [] {
        test::ObjectBuilder b;
        b.section_def(1, ".text", 0, 4).external(1, "var_b");
        std::vector<uint32_t> code = {lui_v0, addiu_v0};
        const std::vector<uint32_t> tail = body(9, 8);
        code.insert(code.end(), tail.begin(), tail.end());
        b.section(1).words(code).patch(82, 0, ex::symbol(1)).patch(84, 4, ex::symbol(1));
        return b.exported(2, 1, 0, "use_b").end().build();
    };
    const uint32_t var_a = 0x80030010, var_b = 0x80030020, at = base + 0x200, user_at = base + 0x400;
    const auto image_with = [&](bool with_user) {
        Image image(0x1000);
        std::vector<uint32_t> code = {lui_v0 | hi(var_a), lw_v0 | lo(var_a)};
        const std::vector<uint32_t> tail = body(7, 8);
        code.insert(code.end(), tail.begin(), tail.end());
        image.put(at, code);
        if (with_user) {
            std::vector<uint32_t> other = {lui_v0 | hi(var_b), addiu_v0 | lo(var_b)};
            const std::vector<uint32_t> rest = body(9, 8);
            other.insert(other.end(), rest.begin(), rest.end());
            image.put(user_at, other);
        }
        return image.bytes;
    };
    const Bytes kit = test::ArchiveBuilder()
                          .member("READ_A", 0, {"read_var_a"}, reader("var_a"))
                          .member("READ_B", 0, {"read_var_b"}, reader("var_b"))
                          .member("USER", 0, {"use_b"}, user())
                          .build();
    const Outcome open = run(image_with(false), {{"KIT.LIB", kit}});
    EXPECT_EQ(open.text, hex(at) + " 0x28 KIT.LIB(READ_A) .text candidate\n" + hex(at) +
                             " 0x28 KIT.LIB(READ_B) .text candidate\n");
    EXPECT_EQ(open.ld, "") << "the candidates agree on no name";

    const Outcome settled = run(image_with(true), {{"KIT.LIB", kit}});
    EXPECT_EQ(settled.text, hex(at) + " 0x28 KIT.LIB(READ_A) .text whole\n" + hex(user_at) + " 0x28 KIT.LIB(USER) .text whole\n");
    const auto names = assignments(settled.ld);
    EXPECT_EQ(names.at("read_var_a"), hex(at));
    EXPECT_EQ(names.at("var_a"), hex(var_a));
    EXPECT_EQ(names.at("var_b"), hex(var_b));
    EXPECT_EQ(names.count("read_var_b"), 0u);
}

// An object of two instructions says too little alone; it is reported when
// it fills exactly the gap between two objects of its archive, or with a
// lower threshold.
TEST(MatchThreshold, SmallObjectsAloneOnlyByTheirPlaceOrALowerThreshold) {
    const auto function = [](const char* name, std::vector<uint32_t> code) {
        test::ObjectBuilder b;
        b.section_def(1, ".text", 0, 4).section(1).words(code);
        return b.exported(1, 1, 0, name).end().build();
    };
    const std::vector<uint32_t> first = body(3, 12), small = {0x03E00008, 0x24020001}, last = body(4, 12);
    const Bytes kit = test::ArchiveBuilder()
                          .member("FIRST", 0, {"first"}, function("first", first))
                          .member("SMALL", 0, {"small"}, function("small", small))
                          .member("LAST", 0, {"last"}, function("last", last))
                          .build();
    Image side_by_side(0x1000);
    side_by_side.put(base + 0x100, first);
    side_by_side.put(base + 0x130, small);
    side_by_side.put(base + 0x138, last);
    const Outcome lifted = run(side_by_side.bytes, {{"KIT.LIB", kit}});
    EXPECT_EQ(lifted.text, hex(base + 0x100) + " 0x30 KIT.LIB(FIRST) .text whole\n" + hex(base + 0x130) +
                               " 0x8 KIT.LIB(SMALL) .text whole (by the gap it fills)\n" + hex(base + 0x138) +
                               " 0x30 KIT.LIB(LAST) .text whole\n");

    Image alone(0x1000);
    alone.put(base + 0x130, small);
    EXPECT_EQ(run(alone.bytes, {{"KIT.LIB", kit}}).text, "");
    MatchOptions low;
    low.min_bits = 64;
    EXPECT_EQ(run(alone.bytes, {{"KIT.LIB", kit}}, low).text, hex(base + 0x130) + " 0x8 KIT.LIB(SMALL) .text whole\n");
}

// Two matches that give one name two addresses: a conflict, and the name
// is left out of the symbol list. The same libraries in another order give
// the same report.
TEST(MatchConflicts, OneNameTwoAddressesIsReportedNotSettled) {
    const auto definer = [](uint32_t seed) {
        test::ObjectBuilder b;
        b.section_def(1, ".text", 0, 4).section(1).words(body(seed, 10));
        return b.exported(1, 1, 0, "init").exported(2, 1, 0x10, seed == 5 ? "five" : "six").end().build();
    };
    Image image(0x1000);
    image.put(base + 0x100, body(5, 10));
    image.put(base + 0x300, body(6, 10));
    const std::vector<Library> in_order = {{"FIVE.OBJ", definer(5)}, {"SIX.OBJ", definer(6)}};
    const Outcome r = run(image.bytes, in_order);
    EXPECT_NE(r.text.find("conflict init " + hex(base + 0x100) + " (FIVE.OBJ) " + hex(base + 0x300) +
                          " (SIX.OBJ): two matches give it two addresses\n"),
              std::string::npos)
        << r.text;
    const auto names = assignments(r.ld);
    EXPECT_EQ(names.count("init"), 0u);
    EXPECT_EQ(names.at("five"), hex(base + 0x110));
    const Outcome reversed = run(image.bytes, {in_order[1], in_order[0]});
    EXPECT_EQ(reversed.text, r.text);
    EXPECT_EQ(reversed.ld, r.ld);
}

// An object whose second function was changed: the first is found, as a
// partial match; with near misses asked for, the second is reported with
// the share of its words that agree and where it differs.
TEST(MatchPartial, FunctionsFoundAndANearMiss) {
    test::ObjectBuilder b;
    std::vector<uint32_t> code = body(11, 10);
    const std::vector<uint32_t> second = body(12, 10);
    code.insert(code.end(), second.begin(), second.end());
    b.section_def(1, ".text", 0, 4).section(1).words(code);
    const Bytes object = b.exported(1, 1, 0, "kept").exported(2, 1, 40, "changed").end().build();
    Image image(0x1000);
    std::vector<uint32_t> placed = code;
    placed[13] ^= 0x10;
    placed[16] ^= 0x10;
    image.put(base + 0x200, placed);
    MatchOptions near;
    near.near_percent = 50;
    const Outcome r = run(image.bytes, {{"MOD.OBJ", object}}, near);
    EXPECT_EQ(r.text, hex(base + 0x200) + " 0x50 MOD.OBJ .text partial (found: kept; not found: changed)\n" +
                          "near " + hex(base + 0x200) + " MOD.OBJ .text whole 90% differs at 0x34 0x40\n" + "near " +
                          hex(base + 0x200) + " MOD.OBJ .text function changed 80% differs at 0x34 0x40\n");
    EXPECT_EQ(assignments(r.ld), (std::map<std::string, std::string>{{"kept", hex(base + 0x200)}}));
}

// An object the reader refuses, given alone or as a member, is left out
// with a warning that names it and says why; the rest is read.
TEST(MatchKit, RefusedObjectsAreLeftOutWithAWarning) {
    test::ObjectBuilder damaged;
    damaged.section_def(1, ".text", 0, 4).section(1).words({0x03E00008, 0}).raw({4, 0});  // chunk 4: not read
    test::ObjectBuilder far;  // space between its bytes past what the kit holds
    far.section_def(1, ".text", 0, 4).section(1).words({1}).space(0x7FFFFFF0).words({2}).end();
    const Bytes good = Player::object();
    const Bytes archive = test::ArchiveBuilder().member("BAD", 0, {}, damaged.end().build()).member("GOOD", 0, {"update"}, good).build();
    Kit kit;
    std::vector<std::string> warnings;
    const auto warn = [&](std::string_view where, std::string_view message) {
        warnings.push_back(std::string(where) + ": " + std::string(message));
    };
    add_library_bytes(kit, "KIT.LIB", archive, warn);
    add_library_bytes(kit, "FAR.OBJ", far.build(), warn);
    EXPECT_EQ(warnings, (std::vector<std::string>{"KIT.LIB(BAD): chunk type 4 at offset 0x1E is not supported",
                                                  "FAR.OBJ: the space between its stored bytes passes 64 MB"}));
    EXPECT_EQ(kit.skipped, 2u);
    ASSERT_EQ(kit.objects.size(), 1u);
    EXPECT_EQ(kit.objects[0].label, "KIT.LIB(GOOD)");
    EXPECT_THROW(add_library_bytes(kit, "NOTES.TXT", Bytes{'h', 'i'}, warn), InputError);
}

// The three kinds of program, and what is refused with why.
TEST(MatchPrograms, KindsAndRefusals) {
    Image image(0x100);
    std::vector<uint8_t> exe(2048, 0);
    const std::string magic = "PS-X EXE";
    std::copy(magic.begin(), magic.end(), exe.begin());
    const auto u32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) exe[at + i] = uint8_t(v >> (8 * i));
    };
    u32(0x10, base);
    u32(0x14, gp);
    u32(0x18, base);
    u32(0x1C, 0x100);
    exe.insert(exe.end(), image.bytes.begin(), image.bytes.end());
    const ProgramImage program = read_program(exe, std::nullopt);
    EXPECT_EQ(program.kind, ProgramKind::ConsoleExe);
    EXPECT_EQ(program.gp, gp);
    ASSERT_EQ(program.segments.size(), 1u);
    EXPECT_EQ(program.segments[0].address, base);
    EXPECT_EQ(program.segments[0].file_offset, 2048u);

    const auto refused = [](const std::vector<uint8_t>& bytes, std::optional<uint32_t> at = std::nullopt) {
        try {
            read_program(bytes, at);
        } catch (const InputError& e) {
            return e.message;
        }
        return std::string("read");
    };
    std::vector<uint8_t> claims_more = exe;
    claims_more.resize(2048 + 0xFF);
    EXPECT_EQ(refused(claims_more), "the header claims 0x100 bytes after it, and the file holds 0xFF");
    EXPECT_EQ(refused(std::vector<uint8_t>(exe.begin(), exe.begin() + 100)),
              "the file ends at 0x64 inside the executable's 2,048-byte header");
    EXPECT_EQ(refused({'\x7F', 'E', 'L', 'F', 2, 1}), "the file ends at 0x6 inside the ELF header");
    EXPECT_EQ(refused({'n', 'o', 'p', 'e'}),
              "not a program: neither the console's executable (\"PS-X EXE\") nor an ELF file; a raw memory image "
              "needs --base ADDRESS");
    EXPECT_EQ(refused(std::vector<uint8_t>(16), 0xFFFFFFF8u),
              "bytes loaded at 0xFFFFFFF8 run past the end of the address space");
}

}  // namespace
}  // namespace tandrel
