// Writes large objects of realistic density for benchmarks:
//   make_bench_objects DIR MEGABYTES...
// For each size N it writes
//   code_N.obj  .text of N MB: mixed instructions of every group (GTE too),
//               a symbol about every 64 bytes, a relocation about every
//               12 bytes (Hi/Lo pairs, gp-relative, jumps, section base plus
//               constant), a branch about every 8 words;
//   code_N.bin  the same .text bytes alone, for other disassemblers;
//   data_N.obj  .data, .rdata and .bss of N MB together, with labels and
//               pointer tables.

#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "object_builder.hpp"

namespace {

using tandrel::test::Bytes;
using tandrel::test::ObjectBuilder;
namespace ex = tandrel::test::ex;
using namespace tandrel::test;

// Section numbers shared by both objects; each object names only the sections it uses.
enum : uint16_t { text = 1, data = 2, rdata = 3, bss = 4, sbss = 5 };
// The externals take ids 100 to 163, and id 164 (first_external + externals) goes to the symbol in
// .sbss, so changing either constant moves that id too.
constexpr uint16_t first_external = 100;
constexpr int externals = 64;
// Patch offsets count from the start of a chunk and are held in 16 bits. With 8192 words the last
// one is 32764, which fits.
constexpr uint32_t chunk_words = 8192;  // 32 KB of bytes per chunk

struct Generator {
    // The seed is fixed and each object makes its own Generator, so what is written for one size
    // does not depend on the other sizes on the command line. Adding or removing a draw changes
    // everything after it.
    std::mt19937 random{12345};

    // Gives 0 to n - 1. n must be at least 1, since n - 1 wraps for 0 and the range becomes all
    // 32-bit values.
    uint32_t pick(uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n - 1)(random); }
    uint32_t reg() { return pick(32); }
    // Only imm is masked, so a negative displacement cannot spill into rt; op, rs and rt must
    // already fit their 6, 5 and 5 bits.
    uint32_t i_type(uint32_t op, uint32_t rs, uint32_t rt, uint32_t imm) {
        return (op << 26) | (rs << 21) | (rt << 16) | (imm & 0xFFFF);
    }
    uint32_t r_type(uint32_t rs, uint32_t rt, uint32_t rd, uint32_t sa, uint32_t funct) {
        return (rs << 21) | (rt << 16) | (rd << 11) | (sa << 6) | funct;
    }

    // An unrelocated instruction from every group.
    uint32_t plain_instruction() {
        static constexpr uint32_t special[] = {0x00, 0x02, 0x03, 0x04, 0x06, 0x08, 0x09, 0x10, 0x12, 0x18, 0x1A,
                                               0x20, 0x21, 0x23, 0x24, 0x25, 0x26, 0x27, 0x2A, 0x2B};
        static constexpr uint32_t immediate[] = {0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F};
        static constexpr uint32_t memory[] = {0x20, 0x21, 0x23, 0x24, 0x25, 0x28, 0x29, 0x2B, 0x22, 0x26};
        // Complete instruction words, used as they stand, with no random fields.
        static constexpr uint32_t gte_commands[] = {0x4A180001, 0x4A280030, 0x4B400006, 0x4B58002D, 0x4B68002E,
                                                    0x4A486012, 0x4AA80428, 0x4B70000C, 0x4A680029, 0x4B28041C};
        // Ten equal shares: a pair of cases gets 20 percent, a single one 10. The default splits
        // its share again, a quarter mfc0 and the rest nop.
        switch (pick(10)) {
            case 0:
            case 1: return r_type(reg(), reg(), reg(), pick(32), special[pick(std::size(special))]);
            case 2:
            case 3: return i_type(immediate[pick(std::size(immediate))], reg(), reg(), pick(0x10000));
            case 4:
            // Base register 29 is sp, and the offset is a multiple of 4 from 0 to 252.
            case 5: return i_type(memory[pick(std::size(memory))], 29, reg(), pick(64) * 4);
            case 6: return gte_commands[pick(std::size(gte_commands))];
            // The rs field selects the move: pick(4) * 2 gives 0, 2, 4 or 6, in the order named
            // here.
            case 7: return (0x12u << 26) | (pick(4) * 2 << 21) | (reg() << 16) | (reg() << 11);  // mfc2/cfc2/mtc2/ctc2
            case 8: return i_type(pick(2) != 0 ? 0x32 : 0x3A, reg(), reg(), pick(32) * 4);     // lwc2/swc2
            default: return pick(4) == 0 ? (0x10u << 26) | (reg() << 16) | (12u << 11) : 0;     // mfc0 or nop
        }
    }

    // A branch to within 64 words either way.
    uint32_t branch() {
        // Runs from -64 to 63. A draw of 0 gives -64, or 0xFFFFFFC0 unsigned, which i_type cuts to
        // 0xFFC0.
        const auto displacement = static_cast<uint32_t>(static_cast<int32_t>(pick(128)) - 64);
        switch (pick(4)) {
            case 0: return i_type(0x04, reg(), reg(), displacement);
            case 1: return i_type(0x05, reg(), 0, displacement);
            // Opcode 1 keeps its condition in the rt field, so the third argument is not a
            // register here.
            case 2: return i_type(0x01, reg(), pick(4), displacement);
            default: return i_type(0x06 + pick(2), reg(), 0, displacement);
        }
    }
};

void write_file(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A failed open leaves the stream failed as well, so this one test covers opening and writing.
    // Callers get no result to check, because the program ends here.
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(1);
    }
}

// Gives the same words to the object and to raw, low byte first, so that the .bin file matches
// .text before relocation: 0x0C000000 becomes 00 00 00 0C.
void add_words_as_chunk(ObjectBuilder& b, Bytes& raw, const std::vector<uint32_t>& words) {
    b.words(words);
    for (uint32_t w : words) raw.insert(raw.end(), {uint8_t(w), uint8_t(w >> 8), uint8_t(w >> 16), uint8_t(w >> 24)});
}

void make_code_object(const std::string& dir, uint32_t megabytes) {
    Generator g;
    // One megabyte is 2^18 words. Byte offsets are computed as total_words * 4 in 32 bits, so
    // megabytes must stay below 4096.
    const uint32_t total_words = megabytes << 18;
    ObjectBuilder b;
    b.cpu().section_name(text, ".text").section_name(data, ".data").section_name(sbss, ".sbss");
    for (int i = 0; i < externals; ++i) b.external(uint16_t(first_external + i), "extern_" + std::to_string(i));
    b.reserved(uint16_t(first_external + externals), sbss, 4096, "small_vars");
    b.section(text);

    Bytes raw;
    uint16_t next_id = 1;
    for (uint32_t base = 0; base < total_words; base += chunk_words) {
        std::vector<uint32_t> words;
        // A relocation kept back until the words of its chunk have been added.
        struct Pending {
            uint8_t type;
            uint16_t offset;
            Bytes expr;
        };
        std::vector<Pending> patches;
        for (uint32_t i = 0; i < chunk_words && base + i < total_words; ++i) {
            const auto offset = uint16_t(i * 4);
            // The pattern repeats every 24 words and runs on across chunks: 3 branches, 9
            // relocated words and 12 plain ones, so a relocation comes about every 10.7 bytes.
            const uint32_t kind = (base + i) % 24;
            if (kind % 8 == 7) {
                words.push_back(g.branch());
            } else if (kind == 0 || kind == 12) {  // lui/addiu pair on a place in .data
                // Both halves of the pair must share this one draw. The offset is at most 0xFFFC,
                // inside the 0x10000 bytes given to .data below.
                const Bytes place = ex::add(ex::sectbase(data), ex::constant(g.pick(0x4000) * 4));
                words.push_back(g.i_type(0x0F, 0, 2, 0));
                patches.push_back({patch_hi, offset, place});
                // The addiu takes the next slot, so kinds 1 and 13 never reach the tests above. A
                // chunk of 8192 words ends on kind 7, 15 or 23, so no pair is split; another
                // chunk_words could end on a lui, which would then stand alone.
                if (++i < chunk_words && base + i < total_words) {
                    words.push_back(g.i_type(0x09, 2, 2, 0));
                    patches.push_back({patch_lo, uint16_t(i * 4), place});
                }
            } else if (kind == 3) {  // call an external
                words.push_back(0x0C000000);
                patches.push_back({patch_plain, offset, ex::symbol(uint16_t(first_external + g.pick(externals)))});
            } else if (kind == 6 || kind == 18) {  // gp-relative load
                words.push_back(g.i_type(0x23, 28, g.reg(), 0));
                // At most 4092 bytes into small_vars, which has 4096.
                patches.push_back({patch_gprel, offset, ex::add(ex::symbol(uint16_t(first_external + externals)),
                                                                ex::constant(g.pick(1024) * 4))});
            } else if (kind == 9) {  // jump to a place in .text
                words.push_back(0x08000000);
                // The constant comes first here, the other way round from the other sums.
                patches.push_back({patch_plain, offset, ex::add(ex::constant(g.pick(total_words) * 4), ex::sectbase(text))});
            } else if (kind == 21) {  // lwc2 of a vertex relocated against .data
                words.push_back(g.i_type(0x32, 2, g.reg(), 0));
                // A low half with no high half of its own.
                patches.push_back({patch_lo, offset, ex::add(ex::sectbase(data), ex::constant(g.pick(0x4000) * 4))});
            } else {
                words.push_back(g.plain_instruction());
            }
        }
        add_words_as_chunk(b, raw, words);
        // Offsets start again at 0 in each chunk, so these must go in before the next chunk's
        // words.
        for (const Pending& p : patches) b.patch(p.type, p.offset, p.expr);
    }
    // A symbol about every 64 bytes: every fourth one exported.
    for (uint32_t offset = 0; offset < total_words * 4; offset += 64) {
        // One megabyte has 16384 symbols, 4096 of them exported.
        if ((offset / 64) % 4 == 0) {
            b.exported(next_id, text, offset, "func_" + std::to_string(offset / 64));
            next_id = uint16_t(next_id % 60000 + 1);
        } else {
            b.local(text, offset, "loc_" + std::to_string(offset / 64));
        }
    }
    b.section(data).space(0x10000).end();
    const std::string name = dir + "/code_" + std::to_string(megabytes);
    write_file(name + ".obj", b.build());
    write_file(name + ".bin", raw);
}

void make_data_object(const std::string& dir, uint32_t megabytes) {
    Generator g;
    const uint32_t total = megabytes << 20;
    ObjectBuilder b;
    b.section_name(text, ".text").section_name(data, ".data").section_name(rdata, ".rdata").section_name(bss, ".bss");
    // Two words, jr ra and nop; the pointers in .rdata aim at offset 0 or 4 here.
    b.section(text).words({0x03E00008, 0});
    // .data and .rdata share the size; .rdata holds pointer tables.
    for (const uint16_t section : {data, rdata}) {
        const uint32_t size = total / 2;
        b.section(section);
        for (uint32_t base = 0; base < size; base += chunk_words * 4) {
            std::vector<uint32_t> words;
            for (uint32_t i = 0; i < chunk_words && base + i * 4 < size; ++i) words.push_back(g.pick(0xFFFFFFFF));
            b.words(words);
            if (section == rdata) {
                // Every third word, counted anew in each chunk, becomes a pointer. The word
                // beneath keeps its random value, whereas relocated fields in the code object are
                // zero.
                for (uint32_t i = 0; i < words.size(); i += 3)
                    b.patch(patch_plain, uint16_t(i * 4), ex::add(ex::sectbase(text), ex::constant(g.pick(2) * 4)));
            }
        }
        // Steps of 64, 66 or 68 bytes, so labels also fall on halfwords between words.
        for (uint32_t offset = 0; offset < size; offset += 64 + g.pick(3) * 2)
            b.local(section, offset, "d" + std::to_string(section) + "_" + std::to_string(offset));
    }
    // One megabyte gives 4096 buffers of 16 to 44 bytes each.
    for (uint32_t i = 0; i < total / 256; ++i) b.reserved(uint16_t(i % 60000 + 1), bss, 16 + g.pick(8) * 4, "buf_" + std::to_string(i));
    b.end();
    write_file(dir + "/data_" + std::to_string(megabytes) + ".obj", b.build());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: make_bench_objects DIR MEGABYTES...\n");
        return 2;
    }
    for (int i = 2; i < argc; ++i) {
        const auto megabytes = static_cast<uint32_t>(std::stoul(argv[i]));
        make_code_object(argv[1], megabytes);
        make_data_object(argv[1], megabytes);
    }
    return 0;
}
