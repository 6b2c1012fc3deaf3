/*
 * Converts in passes that share the state of one Converter. The allocated ELF sections are copied
 * first, then the global symbols get ids, commons are given a home section, relocations become
 * patches with their bits cleared from the copied bytes, and last the records are written through
 * ObjectBuilder. The order matters: placing commons looks for sections already taken, building
 * patch expressions needs the symbol ids, and writing needs all of these results. Input that a
 * pass does not convert ends the whole conversion with an exception from fail, so no partial
 * object is returned.
 */
#include "elf_to_lnk.hpp"

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <stdexcept>

#include "elf_file.hpp"

namespace tandrel::test {

namespace {

std::string hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

[[noreturn]] void fail(const std::string& message) { throw std::runtime_error("elf_to_lnk: " + message); }

// Flips the field's sign bit, then subtracts its weight, all in unsigned arithmetic. For 16 bits,
// 0xFFFC becomes 0x7FFC and then 0xFFFFFFFC, which is -4. Bits above the field are masked off
// first, so a whole instruction word can be passed; `bits` must lie in 1..32.
int32_t sign_extend(uint32_t value, int bits) {
    const uint32_t sign = uint32_t{1} << (bits - 1);
    const uint32_t field = value & ((sign << 1) - 1);
    return static_cast<int32_t>((field ^ sign) - sign);
}

// Reads a little-endian word at any byte offset, aligned or not. There is no bounds check: offset
// + 4 must not exceed bytes.size().
uint32_t word_at(std::span<const uint8_t> bytes, uint32_t offset) {
    return bytes[offset] | (uint32_t{bytes[offset + 1]} << 8) | (uint32_t{bytes[offset + 2]} << 16) |
           (uint32_t{bytes[offset + 3]} << 24);
}

struct Patch {
    // Counts from the start of the section; write_bytes turns it into an offset in the chunk.
    uint32_t offset = 0;
    uint8_t type = 0;
    Bytes expr;
};

// One LNK section: the ELF section it comes from (none for a section made
// for commons), its bytes with the relocated bits cleared, and its patches.
struct LnkSection {
    // Always the position in Converter::sections plus one.
    uint16_t number = 0;
    std::string name;
    uint8_t alignment = 1;
    // Empty marks a section made by place_common, for which write emits neither bytes nor space.
    std::optional<size_t> elf_index;
    bool nobits = false;
    uint32_t size = 0;
    Bytes bytes;
    std::vector<Patch> patches;
};

struct Relocation {
    uint8_t patch_type;
    uint32_t clear_mask;  // the bits of the word that the patch writes
};

// Also serves as the list of supported types: any other type throws here. The mask keeps the bits
// that are not relocated, so a `jal` word 0x0C000004 is left as 0x0C000000 and its opcode
// survives.
Relocation relocation_of(uint32_t type, uint32_t offset, const std::string& section) {
    switch (type) {
        case elf::r_mips_32: return {patch_plain, 0xFFFFFFFF};
        case elf::r_mips_26: return {patch_plain_alt, 0x03FFFFFF};
        case elf::r_mips_hi16: return {patch_hi, 0xFFFF};
        case elf::r_mips_lo16: return {patch_lo, 0xFFFF};
        case elf::r_mips_gprel16: return {patch_gprel, 0xFFFF};
        default: break;
    }
    fail("relocation type " + std::to_string(type) + " at " + section + "+" + hex(offset) + " is not converted");
}

// 0 and 1 both mean no constraint and give 1. The power-of-two test comes before the clamp, so 200
// throws (200 & 199 is 192), while 256 is accepted, written as 128 and noted.
uint8_t clamped_alignment(uint32_t align, const std::string& name, std::vector<std::string>& notes) {
    if (align <= 1) return 1;
    if ((align & (align - 1)) != 0) fail("section " + name + " has alignment " + std::to_string(align));
    if (align > 128) {
        notes.push_back("section " + name + ": alignment " + std::to_string(align) +
                        " does not fit chunk 16's byte; written as 128");
        return 128;
    }
    return static_cast<uint8_t>(align);
}

struct Converter {
    // Held by reference, as are the options, so both must outlive the converter.
    const elf::File& file;
    const ElfToLnkOptions& options;
    LnkFromElf result;

    std::vector<LnkSection> sections;
    // Holds indexes rather than pointers because `sections` may reallocate while it grows.
    std::map<size_t, size_t> section_of_elf;  // ELF section index -> index into `sections`
    // Local symbols have no entry, so ids.at may be used only for the others.
    std::map<uint32_t, uint16_t> ids;          // ELF symbol index -> LNK symbol id
    std::map<uint32_t, uint16_t> common_home;  // ELF symbol index of a common -> LNK section number

    // Reserved indexes such as SHN_ABS are not in the map and throw here too. The reference is
    // good only until a section is added to `sections`.
    LnkSection& section_for(uint16_t shndx, const std::string& what) {
        const auto found = section_of_elf.find(shndx);
        if (found == section_of_elf.end())
            fail(what + " lies in ELF section " + std::to_string(shndx) + ", which has no LNK section");
        return sections[found->second];
    }

    void take_sections() {
        // Entry 0 of an ELF section table is the null section.
        for (size_t i = 1; i < file.sections.size(); ++i) {
            const elf::Section& s = file.sections[i];
            // Tested before the allocated check, because relocation sections are normally not
            // allocated and would otherwise be skipped silently.
            if (s.type == elf::sht_rela) fail("RELA section " + s.name + " is not converted");
            if (!s.allocated()) continue;
            if (s.type == elf::sht_mips_reginfo) {
                // ri_gp_value: ld adds it to gp-relative local references.
                if (s.size < 24 || word_at(s.bytes, 20) != 0) fail(".reginfo holds a gp value other than 0");
                continue;
            }
            if (s.type == elf::sht_mips_abiflags) continue;
            if (s.type != elf::sht_progbits && s.type != elf::sht_nobits)
                fail("allocated section " + s.name + " of type " + hex(s.type) + " is not converted");
            // An empty section gets no number, so a later lookup of a symbol that lies in one
            // throws in section_for.
            if (s.size == 0) continue;
            LnkSection out;
            out.number = static_cast<uint16_t>(sections.size() + 1);
            out.name = s.name;
            out.alignment = clamped_alignment(s.align, s.name, result.notes);
            out.elf_index = i;
            out.nobits = s.type == elf::sht_nobits;
            out.size = s.size;
            if (!out.nobits) out.bytes.assign(s.bytes.begin(), s.bytes.end());
            section_of_elf[i] = sections.size();
            sections.push_back(std::move(out));
        }
        // Stays below the 16-bit limit with room to spare, since place_common can still add two
        // sections, .sbss and .bss.
        if (sections.size() > 0xFFF0) fail("too many sections");
    }

    // Puts common symbol `index` in .sbss or .bss, making the section when
    // the object has none.
    void place_common(uint32_t index) {
        const elf::Symbol& sym = file.symbols[index];
        // SHN_MIPS_SCOMMON wins whatever the size; an ordinary common is small up to and including
        // gp_size.
        const bool small = sym.shndx == elf::shn_mips_scommon || sym.size <= options.gp_size;
        const std::string name = small ? ".sbss" : ".bss";
        // For a common, st_value holds the required alignment, not an address. It is raised to at
        // least 4, so 1 becomes 4 and 16 stays 16.
        const uint8_t alignment = clamped_alignment(std::max<uint32_t>(sym.value, 4), sym.name, result.notes);
        for (LnkSection& s : sections) {
            if (s.name != name) continue;
            if (!s.elf_index) s.alignment = std::max(s.alignment, alignment);
            common_home[index] = s.number;
            return;
        }
        // The size stays 0: the reserved records that write emits carry the size of each common.
        // Later commons of the same kind find this section by its name.
        LnkSection made;
        made.number = static_cast<uint16_t>(sections.size() + 1);
        made.name = name;
        made.alignment = alignment;
        made.nobits = true;
        common_home[index] = made.number;
        sections.push_back(std::move(made));
    }

    bool is_common(const elf::Symbol& sym) const {
        return sym.shndx == elf::shn_common || sym.shndx == elf::shn_mips_scommon;
    }

    // Ids run from 1 in symbol table order with locals left out, so a table of local, global,
    // local, global gives ids 1 and 2. Undefined symbols and commons get ids as well as
    // definitions.
    void number_symbols() {
        uint16_t next = 1;
        for (uint32_t i = 1; i < file.symbols.size(); ++i) {
            const elf::Symbol& sym = file.symbols[i];
            if (sym.binding == elf::stb_local) continue;
            if (sym.binding != elf::stb_global)
                fail("symbol " + sym.name + " has binding " + std::to_string(sym.binding) + " (only global is converted)");
            if (sym.name.empty() || sym.name.size() > 255) fail("global symbol " + std::to_string(i) + " has no usable name");
            if (sym.shndx == elf::shn_abs) fail("absolute symbol " + sym.name + " is not converted");
            // Stops before 0xFFFF is handed out, so the 16-bit counter cannot wrap and repeat an
            // id.
            if (next == 0xFFFF) fail("too many symbols");
            ids[i] = next++;
        }
    }

    // The expression for symbol `index` plus `addend`.
    Bytes target(uint32_t index, int64_t addend, const std::string& where) {
        if (index >= file.symbols.size()) fail(where + " refers to symbol " + std::to_string(index) + ", which is missing");
        const elf::Symbol& sym = file.symbols[index];
        const auto wrapped = static_cast<uint32_t>(addend);
        // The final address of these is not known from this object, so the expression must name
        // the id. A global defined in the object goes on below and is expressed by its section,
        // like a local.
        if (sym.binding != elf::stb_local && (sym.shndx == elf::shn_undef || is_common(sym))) {
            const Bytes ref = ex::symbol(ids.at(index));
            if (addend == 0) return ref;
            // For an addend of -4 this gives `sub(ref, 4)`; the line below would give `add(ref,
            // 0xFFFFFFFC)`, the same value modulo 2^32.
            if (addend < 0 && options.negative_as_sub) return ex::sub(ref, ex::constant(static_cast<uint32_t>(-addend)));
            return ex::add(ref, ex::constant(wrapped));
        }
        // Symbol 0, the null entry of the table, is local and undefined, so a relocation against
        // it ends here.
        if (sym.shndx == elf::shn_undef) fail(where + " refers to an undefined local symbol");
        const LnkSection& section = section_for(sym.shndx, where + " (symbol " + sym.name + ")");
        // Unsigned wrapping handles negative addends: value 0x10 with addend -4 gives 0xC.
        const uint32_t offset = sym.value + wrapped;
        if (offset == 0) return ex::sectbase(section.number);
        return ex::add(ex::sectbase(section.number), ex::constant(offset));
    }

    // Works in two loops for each REL section, because the addends sit in the very bits that the
    // second loop clears. The first loop reads all addends, and the second builds the patches and
    // clears the fields.
    void take_relocations() {
        for (const elf::Section& rel_section : file.sections) {
            if (rel_section.type != elf::sht_rel) continue;
            const auto target_section = section_of_elf.find(rel_section.info);
            if (target_section == section_of_elf.end()) {
                // Relocations of a section that is not converted (.pdr).
                if (rel_section.info < file.sections.size() && !file.sections[rel_section.info].allocated()) continue;
                fail(rel_section.name + " relocates a section that is not converted");
            }
            LnkSection& out = sections[target_section->second];
            const std::vector<elf::Rel> rels = elf::read_rels(rel_section, "object");
            // The LO16 that completes each HI16, as ld finds it: the next LO16
            // of the same symbol in the same relocation section.
            std::map<size_t, int64_t> pair_addend_of_lo;
            std::vector<int64_t> addends(rels.size());
            for (size_t i = 0; i < rels.size(); ++i) {
                const elf::Rel& rel = rels[i];
                const std::string where = out.name + "+" + hex(rel.offset);
                // Testing the size first keeps `out.size - 4` from wrapping below zero. A section
                // of 8 bytes accepts offsets up to 4.
                if (out.size < 4 || rel.offset > out.size - 4) fail(where + ": relocation beyond the section");
                const uint32_t word = word_at(out.bytes, rel.offset);
                // A symbol index out of range counts as not local here; target rejects it in the
                // second loop.
                const bool local = rel.symbol < file.symbols.size() && file.symbols[rel.symbol].binding == elf::stb_local;
                switch (rel.type) {
                    // The signed cast turns 0xFFFFFFFC into -4, which lets target write a
                    // subtraction.
                    case elf::r_mips_32: addends[i] = static_cast<int32_t>(word); break;
                    case elf::r_mips_26: {
                        // The field counts words. With all 26 bits set it gives 0x0FFFFFFC, which
                        // stays positive for a local symbol but is -4 for a global one.
                        const uint32_t field = (word & 0x03FFFFFF) << 2;
                        addends[i] = local ? int64_t{field} : int64_t{sign_extend(field, 28)};
                        break;
                    }
                    case elf::r_mips_hi16: {
                        // The search starts afresh for each HI16, so several of them may share one
                        // LO16.
                        size_t j = i + 1;
                        while (j < rels.size() && !(rels[j].type == elf::r_mips_lo16 && rels[j].symbol == rel.symbol)) ++j;
                        if (j == rels.size()) fail(where + ": R_MIPS_HI16 without a later R_MIPS_LO16 of its symbol");
                        // The LO16 comes later in the list, so its own bounds check has not run
                        // yet.
                        if (rels[j].offset > out.size - 4) fail(where + ": its LO16 lies beyond the section");
                        const int32_t low = sign_extend(word_at(out.bytes, rels[j].offset), 16);
                        // The low half is signed, so the sum may borrow from the high half: a HI16
                        // field of 1 with a LO16 field of 0x8000 gives 0x10000 - 0x8000 = 0x8000.
                        addends[i] = static_cast<int32_t>((word << 16) + static_cast<uint32_t>(low));
                        // When several HI16 share this LO16, emplace keeps the addend of the
                        // first.
                        pair_addend_of_lo.emplace(j, addends[i]);
                        break;
                    }
                    case elf::r_mips_lo16:
                    case elf::r_mips_gprel16: addends[i] = sign_extend(word, 16); break;
                    default: relocation_of(rel.type, rel.offset, out.name);  // throws
                }
            }
            for (size_t i = 0; i < rels.size(); ++i) {
                const elf::Rel& rel = rels[i];
                const std::string where = out.name + "+" + hex(rel.offset);
                const Relocation kind = relocation_of(rel.type, rel.offset, out.name);
                int64_t addend = addends[i];
                // With a HI16 field of 1 and a LO16 field of 0x2344, the LO16 takes 0x12344
                // instead of 0x2344. One that completes no HI16 keeps its own addend.
                if (options.lo_takes_pair_addend && rel.type == elf::r_mips_lo16) {
                    const auto pair = pair_addend_of_lo.find(i);
                    if (pair != pair_addend_of_lo.end()) addend = pair->second;
                }
                out.patches.push_back(Patch{rel.offset, kind.patch_type, target(rel.symbol, addend, where)});
                // Only the relocated bits go: 0x24420010 under a 0xFFFF mask becomes 0x24420000,
                // with opcode and registers kept.
                const uint32_t cleared = word_at(out.bytes, rel.offset) & ~kind.clear_mask;
                for (uint32_t b = 0; b < 4; ++b) out.bytes[rel.offset + b] = static_cast<uint8_t>(cleared >> (8 * b));
            }
        }
        for (LnkSection& s : sections) {
            if (s.nobits && !s.patches.empty()) fail("NOBITS section " + s.name + " has relocations");
            // Relocations need not be listed by offset, and write_bytes walks the patches with a
            // single forward cursor. Sorting also brings equal offsets side by side for the check
            // below.
            std::stable_sort(s.patches.begin(), s.patches.end(),
                             [](const Patch& a, const Patch& b) { return a.offset < b.offset; });
            for (size_t i = 1; i < s.patches.size(); ++i)
                if (s.patches[i].offset == s.patches[i - 1].offset)
                    fail(s.name + "+" + hex(s.patches[i].offset) + ": two relocations of one field");
        }
    }

    // Chunks 2 of at most max_chunk bytes, each followed by its patches.
    void write_bytes(ObjectBuilder& out, const LnkSection& s) const {
        // The first patch not yet written; it carries over from chunk to chunk.
        size_t next_patch = 0;
        uint32_t start = 0;
        while (start < s.size) {
            // With max_chunk 8, a section of 12 bytes and a field at offset 6, `end` starts at 8.
            // The field would reach 10, so the chunk is cut to 6 bytes and the next one starts
            // with the field.
            uint32_t end = start + std::min(options.max_chunk, s.size - start);
            // A relocated field stays whole in one chunk.
            for (size_t p = next_patch; p < s.patches.size() && s.patches[p].offset < end; ++p)
                if (s.patches[p].offset + 4 > end) end = s.patches[p].offset;
            // An empty chunk would leave `start` where it is and the loop would never finish.
            if (end == start) fail(s.name + ": a chunk of " + std::to_string(options.max_chunk) + " bytes cannot hold a field");
            out.bytes(Bytes(s.bytes.begin() + start, s.bytes.begin() + end));
            for (; next_patch < s.patches.size() && s.patches[next_patch].offset < end; ++next_patch) {
                const Patch& p = s.patches[next_patch];
                // The cast loses nothing, as the offset lies inside a chunk of at most 0xFFFF
                // bytes. A field at 0x8004 in a chunk that starts at 0x8000 is written as 4.
                out.patch(p.type, static_cast<uint16_t>(p.offset - start), p.expr);
            }
            start = end;
        }
    }

    void write(const std::string& file_name) {
        ObjectBuilder out;
        out.cpu(7);
        if (!file_name.empty()) out.file_name(1, file_name);
        // Defines all sections, those made for commons included, before any record refers to them
        // by number.
        for (const LnkSection& s : sections) {
            if (s.name.size() > 255) fail("section name " + s.name + " is too long");
            out.section_def(s.number, s.name, 0, s.alignment);
        }
        for (uint32_t i = 1; i < file.symbols.size(); ++i) {
            const elf::Symbol& sym = file.symbols[i];
            if (sym.binding != elf::stb_local && sym.shndx == elf::shn_undef) out.external(ids.at(i), sym.name);
        }
        for (const LnkSection& s : sections) {
            // Commons get their space from the reserved records at the end.
            if (!s.elf_index) continue;
            out.section(s.number);
            if (s.nobits)
                out.space(s.size);
            else
                write_bytes(out, s);
        }
        for (uint32_t i = 1; i < file.symbols.size(); ++i) {
            const elf::Symbol& sym = file.symbols[i];
            // Undefined symbols are already written as externals, and commons follow in the last
            // loop.
            if (sym.shndx == elf::shn_undef || is_common(sym)) continue;
            if (sym.binding != elf::stb_local) {
                // In a relocatable object the symbol value is already the offset in its section.
                out.exported(ids.at(i), section_for(sym.shndx, "symbol " + sym.name).number, sym.value, sym.name);
            } else if ((sym.type == elf::stt_func || sym.type == elf::stt_object) && !sym.name.empty()) {
                if (sym.name.size() > 255) fail("local symbol " + sym.name + " is too long");
                out.local(section_for(sym.shndx, "local symbol " + sym.name).number, sym.value, sym.name);
            }
        }
        // Comes after the space of the ELF sections. The reader in lnk_records.hpp places a common
        // at the size its section has so far, so behind a .bss of 0x10 bytes the first common
        // lands at 0x10.
        for (uint32_t i = 1; i < file.symbols.size(); ++i) {
            const elf::Symbol& sym = file.symbols[i];
            if (sym.binding == elf::stb_local || !is_common(sym)) continue;
            out.reserved(ids.at(i), common_home.at(i), sym.size, sym.name);
        }
        out.end();
        result.object = out.build();
    }
};

}  // namespace

LnkFromElf elf_to_lnk(std::span<const uint8_t> bytes, const ElfToLnkOptions& options) {
    // The lower bound lets a whole 4-byte field fit in a chunk; the upper one keeps chunk offsets
    // within 16 bits.
    if (options.max_chunk < 4 || options.max_chunk > 0xFFFF) fail("max_chunk must lie in 4..0xFFFF");
    const elf::File file = elf::read_file(bytes, "object");
    if (file.type != elf::et_rel) fail("not a relocatable object");
    Converter converter{file, options, {}, {}, {}, {}, {}};
    converter.take_sections();
    converter.number_symbols();
    std::string file_name;
    // Must run after take_sections, so that commons join a .bss or .sbss the object already has.
    // Of several file symbols, the first with a name wins.
    for (uint32_t i = 1; i < file.symbols.size(); ++i) {
        const elf::Symbol& sym = file.symbols[i];
        if (sym.type == elf::stt_file && file_name.empty()) file_name = sym.name;
        if (sym.binding != elf::stb_local && converter.is_common(sym)) converter.place_common(i);
    }
    if (file_name.size() > 255) fail("file name " + file_name + " is too long");
    converter.take_relocations();
    converter.write(file_name);
    // The result is a member of a local object, so without std::move it would be copied.
    return std::move(converter.result);
}

}  // namespace tandrel::test
