// The test builder that turns the cross compiler's objects into LNK objects,
// checked on its own, apart from the converter: the patches, symbols and
// sections of a small compiled function read back byte by byte, the chunking
// of long sections, and the refusals of what it does not mirror.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "cross_tools.hpp"
#include "elf_file.hpp"
#include "elf_to_lnk.hpp"
#include "lnk_records.hpp"

namespace tandrel::test {
namespace {

namespace fs = std::filesystem;

// One function with a reference of each kind: an undefined array reached
// with a negative offset, calls to an undefined and to a local function, a
// global array reached past 32 KB (GCC 12 writes %hi(table+0x10000) beside
// %lo(table) and keeps -29536 in the load), a static array in .data, and
// gp-relative access to an undefined short and a static word in .sbss.
constexpr const char* probe_source = R"(
extern int ext_words[];
extern short ext_small;
extern void sink(int);
int table[20000];
static int local_words[4] = {1, 2, 3, 4};
static int hits;
static __attribute__((noinline)) void count(void) { hits++; }
int probe(int i) {
    sink(ext_words[-3]);
    local_words[1] = i;
    count();
    return table[9000] + ext_small + hits;
}
int *words(void) { return local_words; }
)";

class ElfToLnk : public ::testing::Test {
protected:
    void SetUp() override {
        tools = find_cross_tools();
        if (!tools.found()) GTEST_SKIP() << tools.missing << " not on PATH: the builder's tests are skipped";
    }

    // The object the cross compiler makes of `source` (C, or assembler when
    // `extension` is ".s").
    Bytes compiled(const std::string& source, const std::string& extension = ".c") const {
        const fs::path path = dir / ("probe" + extension);
        write_file(path, std::string_view(source));
        const CommandResult result = compile_c(tools, path, dir / "probe.o");
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.err, "");
        return read_file(dir / "probe.o");
    }

    CrossTools tools;
    TempDir dir;
};

uint32_t word_at(const Bytes& bytes, uint32_t at) {
    return bytes[at] | (uint32_t{bytes[at + 1]} << 8) | (uint32_t{bytes[at + 2]} << 16) | (uint32_t{bytes[at + 3]} << 24);
}

uint16_t number_of(const lnk::Object& object, const std::string& name) {
    const lnk::Section* s = object.find(name);
    EXPECT_NE(s, nullptr) << name;
    return s == nullptr ? 0 : s->number;
}

uint16_t id_of(const lnk::Object& object, const std::string& name) {
    const lnk::Symbol* s = object.symbol(name);
    EXPECT_NE(s, nullptr) << name;
    return s == nullptr ? 0 : s->id;
}

struct ExpectedPatch {
    uint8_t type;
    Bytes expr;
    uint32_t opcode;  // the major opcode of the instruction the patch lands in
};

// The patches of `probe`, each found by its expression and checked against
// the instruction it patches; the relocated bits hold 0.
void expect_probe_patches(const lnk::Object& object, const std::vector<ExpectedPatch>& expected, uint32_t start,
                          uint32_t end) {
    const lnk::Section& text = object.sections.at(number_of(object, ".text"));
    std::vector<lnk::Patch> found;
    for (const lnk::Patch& p : object.patches)
        if (p.section == text.number && p.offset >= start && p.offset < end) found.push_back(p);
    EXPECT_EQ(found.size(), expected.size());
    for (const ExpectedPatch& e : expected) {
        const auto hit = std::find_if(found.begin(), found.end(), [&](const lnk::Patch& p) {
            return p.type == e.type && p.expr == e.expr && (word_at(text.bytes, p.offset) >> 26) == e.opcode;
        });
        ASSERT_NE(hit, found.end()) << "no patch of type " << int(e.type) << " with opcode " << e.opcode;
        const uint32_t mask = e.type == patch_plain_alt ? 0x03FFFFFF : 0xFFFF;
        EXPECT_EQ(word_at(text.bytes, hit->offset) & mask, 0u) << "bits under a patch at " << hit->offset;
        found.erase(hit);
    }
}

constexpr uint32_t op_jal = 0x03, op_addiu = 0x09, op_lui = 0x0F, op_lh = 0x21, op_lw = 0x23, op_sw = 0x2B;

// Each reference of the function becomes the patch the assembler would
// write: undefined symbols by id (minus a constant as op 46), everything
// defined here as its section's base plus the offset, the high half's
// carry in its addend, the low half sign-extended.
TEST_F(ElfToLnk, PatchesOfACompiledFunction) {
    const lnk::Object object = lnk::read(elf_to_lnk(compiled(probe_source)).object);
    const uint16_t text = number_of(object, ".text");
    const uint16_t data = number_of(object, ".data");
    const uint16_t bss = number_of(object, ".bss");
    const uint16_t sbss = number_of(object, ".sbss");
    const Bytes ext_words = ex::symbol(id_of(object, "ext_words"));
    const lnk::Symbol* probe = object.symbol("probe");
    ASSERT_NE(probe, nullptr);
    expect_probe_patches(object,
                         {
                             {patch_hi, ex::sub(ext_words, ex::constant(12)), op_lui},
                             {patch_lo, ex::sub(ext_words, ex::constant(12)), op_lw},
                             {patch_plain_alt, ex::symbol(id_of(object, "sink")), op_jal},
                             {patch_plain_alt, ex::sectbase(text), op_jal},  // count, at .text+0
                             {patch_hi, ex::add(ex::sectbase(bss), ex::constant(0x10000)), op_lui},
                             {patch_lo, ex::sectbase(bss), op_addiu},
                             {patch_hi, ex::add(ex::sectbase(data), ex::constant(4)), op_lui},
                             {patch_lo, ex::add(ex::sectbase(data), ex::constant(4)), op_sw},
                             {patch_gprel, ex::symbol(id_of(object, "ext_small")), op_lh},
                             {patch_gprel, ex::sectbase(sbss), op_lw},
                         },
                         probe->value, probe->value + 0x58);
}

// With lo_takes_pair_addend the low half of table+0x10000 is written with
// the pair's whole addend, as `%lo(table+0x10000)`.
TEST_F(ElfToLnk, LowHalfWithThePairsAddend) {
    ElfToLnkOptions options;
    options.lo_takes_pair_addend = true;
    const lnk::Object object = lnk::read(elf_to_lnk(compiled(probe_source), options).object);
    const Bytes table = ex::add(ex::sectbase(number_of(object, ".bss")), ex::constant(0x10000));
    const auto lows = std::count_if(object.patches.begin(), object.patches.end(),
                                    [&](const lnk::Patch& p) { return p.type == patch_lo && p.expr == table; });
    EXPECT_EQ(lows, 1);
}

// Sections keep their ELF names and alignments, numbered in ELF order; the
// symbols land in the chunks of their kind; the file is named by chunk 28.
TEST_F(ElfToLnk, SectionsAndSymbolsOfACompiledObject) {
    const Bytes elf_bytes = compiled(probe_source);
    const lnk::Object object = lnk::read(elf_to_lnk(elf_bytes).object);
    EXPECT_EQ(object.cpu, 7);
    EXPECT_EQ(object.files, std::vector<std::string>{"probe.c"});

    const elf::File elf_file = elf::read_file(elf_bytes, "probe.o");
    std::vector<std::string> elf_order;
    for (const elf::Section& s : elf_file.sections)
        if (s.allocated() && s.size > 0 && (s.type == elf::sht_progbits || s.type == elf::sht_nobits))
            elf_order.push_back(s.name + "/" + std::to_string(s.align));
    std::vector<std::string> lnk_order;
    for (const auto& [number, s] : object.sections) {
        EXPECT_EQ(number, lnk_order.size() + 1);
        lnk_order.push_back(s.name + "/" + std::to_string(s.alignment));
    }
    EXPECT_EQ(lnk_order, elf_order);
    EXPECT_EQ(object.find(".bss")->space, 80000u);
    EXPECT_TRUE(object.find(".bss")->chunk_sizes.empty());

    std::map<std::string, std::string> chunks;
    for (const lnk::Symbol& s : object.symbols) {
        const std::string where = s.chunk == 14 ? "" : " " + object.sections.at(s.section).name + "+" + std::to_string(s.value);
        chunks[s.name] = std::to_string(s.chunk) + where;
    }
    const std::map<std::string, std::string> expected = {
        {"ext_words", "14"},           {"ext_small", "14"},         {"sink", "14"},
        {"table", "12 .bss+0"},        {"probe", "12 .text+20"},    {"words", "12 .text+108"},
        {"count", "18 .text+0"},       {"local_words", "18 .data+0"}, {"hits", "18 .sbss+0"},
    };
    EXPECT_EQ(chunks, expected);
}

// A common goes to .sbss when it is small enough for gp (as ld -G 8 places
// it), to .bss otherwise, after the section's own space; an object without
// such a section gets one, aligned for its commons.
TEST_F(ElfToLnk, CommonsAsReservedSymbols) {
    const char* source = R"(
__attribute__((common)) int small_common;
__attribute__((common)) int big_common[100];
static int own[3];
int *both(int i) { own[i] = small_common; return &big_common[i]; }
int *own_at(int i) { return &own[i]; }
)";
    const Bytes elf_bytes = compiled(source);
    const lnk::Object object = lnk::read(elf_to_lnk(elf_bytes).object);
    const lnk::Symbol* small = object.symbol("small_common");
    const lnk::Symbol* big = object.symbol("big_common");
    ASSERT_NE(small, nullptr);
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(small->chunk, 48);
    EXPECT_EQ(object.sections.at(small->section).name, ".sbss");
    EXPECT_EQ(small->size, 4u);
    EXPECT_EQ(object.sections.at(small->section).alignment, 4);
    EXPECT_EQ(object.sections.at(small->section).space, 0u) << "made for the common";
    EXPECT_EQ(big->chunk, 48);
    EXPECT_EQ(object.sections.at(big->section).name, ".bss");
    EXPECT_EQ(big->size, 400u);
    EXPECT_EQ(big->value, elf::read_file(elf_bytes, "probe.o").find(".bss")->size) << "after the object's own .bss";
    EXPECT_GT(big->value, 0u);
}

// Chunks never pass the bound, never cut a relocated word, and their
// patches count from their own start; the chunks put together are the
// section's bytes with the relocated bits cleared.
TEST_F(ElfToLnk, LongSectionsInChunks) {
    const Bytes elf_bytes = compiled(R"(
extern int far[];
int *pointers[3000];
int table[3000] = {1};
void fill(void) { int i; for (i = 0; i < 3000; i++) pointers[i] = &far[i]; }
int *const fixed[] = {&far[1], &far[-1], table, &table[2999], &far[70000], 0, &table[1]};
)");
    const elf::File elf_file = elf::read_file(elf_bytes, "probe.o");
    for (const uint32_t bound : {62u, 0x40u, 0x8000u}) {
        SCOPED_TRACE("chunks of at most " + std::to_string(bound));
        ElfToLnkOptions options;
        options.max_chunk = bound;
        const lnk::Object object = lnk::read(elf_to_lnk(elf_bytes, options).object);
        for (const char* name : {".text", ".rodata", ".data"}) {
            const lnk::Section* s = object.find(name);
            ASSERT_NE(s, nullptr) << name;
            const elf::Section* from = elf_file.find(name);
            ASSERT_EQ(s->size, from->size) << name;
            EXPECT_EQ(*std::max_element(s->chunk_sizes.begin(), s->chunk_sizes.end()), std::min(bound, from->size));
            Bytes expected(from->bytes.begin(), from->bytes.end());
            size_t count = 0;
            for (const lnk::Patch& p : object.patches) {
                if (p.section != s->number) continue;
                ++count;
                EXPECT_LE(p.raw_offset + 4u, s->chunk_sizes.size() == 1 ? s->size : bound) << name << " " << p.offset;
                const uint32_t mask = p.type == patch_plain ? 0xFFFFFFFF : p.type == patch_plain_alt ? 0x03FFFFFF : 0xFFFF;
                const uint32_t cleared = word_at(expected, p.offset) & ~mask;
                for (uint32_t b = 0; b < 4; ++b) expected[p.offset + b] = static_cast<uint8_t>(cleared >> (8 * b));
            }
            EXPECT_EQ(s->bytes, expected) << name;
            const std::string rel_name = std::string(".rel") + name;
            const elf::Section* rels = elf_file.find(rel_name);
            EXPECT_EQ(count, rels == nullptr ? 0 : elf::read_rels(*rels, "probe.o").size()) << name;
        }
        if (bound == 62) {
            EXPECT_GT(object.find(".data")->chunk_sizes.size(), 190u);
        }
    }
}

// Data words take the whole 32-bit addend: an undefined symbol minus a
// constant as op 46 (or as a wrapped sum when asked), an offset before the
// section's start as the section base plus the wrapped offset.
TEST_F(ElfToLnk, DataWordsWithNegativeAddends) {
    const Bytes elf_bytes = compiled(R"(
extern int far[];
int table[4] = {1};
int *const fixed[] = {&far[-1], &table[0] - 2, &far[70000]};
)");
    for (const bool as_sub : {true, false}) {
        ElfToLnkOptions options;
        options.negative_as_sub = as_sub;
        const lnk::Object object = lnk::read(elf_to_lnk(elf_bytes, options).object);
        const Bytes far = ex::symbol(id_of(object, "far"));
        const uint16_t rodata = number_of(object, ".rodata");
        const Bytes table_minus_8 = ex::add(ex::sectbase(number_of(object, ".data")), ex::constant(0xFFFFFFF8));
        std::map<uint32_t, Bytes> by_offset;
        for (const lnk::Patch& p : object.patches) {
            EXPECT_EQ(p.type, patch_plain);
            if (p.section == rodata) by_offset[p.offset] = p.expr;
        }
        const std::map<uint32_t, Bytes> expected = {
            {0, as_sub ? ex::sub(far, ex::constant(4)) : ex::add(far, ex::constant(0xFFFFFFFC))},
            {4, table_minus_8},
            {8, ex::add(far, ex::constant(280000))},
        };
        EXPECT_EQ(by_offset, expected) << (as_sub ? "as op 46" : "as wrapped sums");
    }
}

// What the builder does not mirror stops it with a message that names it.
TEST_F(ElfToLnk, RefusesWhatItDoesNotMirror) {
    struct Refusal {
        const char* what;
        const char* assembly;
        const char* message;
    };
    const Refusal refusals[] = {
        {"a relocation type without a patch type",
         "\t.text\n\t.reloc 4, R_MIPS_PC16, target\n\tnop\n\tnop\n",
         "elf_to_lnk: relocation type 10 at .text+0x4 is not converted"},
        {"a high half that no low half completes",
         "\t.text\n\t.reloc 0, R_MIPS_HI16, target\n\tnop\n",
         "elf_to_lnk: .text+0x0: R_MIPS_HI16 without a later R_MIPS_LO16 of its symbol"},
        {"a weak reference", "\t.weak target\n\t.data\n\t.word target\n",
         "elf_to_lnk: symbol target has binding 2 (only global is converted)"},
    };
    for (const Refusal& r : refusals) {
        std::string message = "(converted without an error)";
        try {
            elf_to_lnk(compiled(r.assembly, ".s"));
        } catch (const std::runtime_error& error) {
            message = error.what();
        }
        EXPECT_EQ(message, r.message) << r.what;
    }
}

}  // namespace
}  // namespace tandrel::test
