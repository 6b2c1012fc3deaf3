#pragma once

// One fuzz iteration of the ELF converter, as tandrel-elf runs on one input:
// an LNK object becomes one ELF object; a library archive has every member
// converted and, when all of them convert, becomes a GNU ar archive. Returns
// what went wrong, or an empty string when everything that must hold for any
// input held. Besides the shape of the ELF file (every offset, index and
// string inside what it points into), each converted object is linked here,
// in memory, the way GNU ld applies REL and RELA relocations, at addresses
// chosen for the purpose, and must come to the bytes the object's own patches
// write at the same addresses.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "archive/archive.hpp"
#include "archive/member_names.hpp"
#include "elf/ar_writer.hpp"
#include "elf/convert.hpp"
#include "model/link_object.hpp"
#include "object/link_reader.hpp"
#include "support/error.hpp"
#include "support/writer.hpp"

namespace tandrel::fuzz::elf_check {

inline uint32_t fnv(std::span<const uint8_t> bytes, uint32_t hash = 2166136261u) {
    for (const uint8_t b : bytes) hash = (hash ^ b) * 16777619u;
    return hash;
}
inline uint32_t fnv(std::string_view text, uint32_t hash = 2166136261u) {
    return fnv({reinterpret_cast<const uint8_t*>(text.data()), text.size()}, hash);
}

// The options come from a hash of the whole input (as the listing's harness
// chooses its chunk size), not from a byte taken off it, so the converter sees
// every byte the fuzzer made and a run can be repeated. Every input is also
// converted with the other choice of weak externals (check_weak_twin): only
// the treatment of commons rests on the hash alone.
inline ElfOptions options_for(std::span<const uint8_t> input) {
    const uint32_t hash = fnv(input);
    ElfOptions options;
    options.commons = (hash >> 24 & 1) != 0 ? CommonsAs::Bss : CommonsAs::Common;
    options.weak_externals = (hash >> 25 & 1) != 0;
    return options;
}

// ELF32 numbers the checks use, written out here so that the checks do not
// lean on the converter's own table of them.
inline constexpr uint32_t sht_null = 0, sht_progbits = 1, sht_symtab = 2, sht_strtab = 3, sht_rela = 4,
                          sht_nobits = 8, sht_rel = 9, sht_mips_reginfo = 0x70000006;
inline constexpr uint32_t shf_info_link = 0x40;
inline constexpr uint16_t shn_undef = 0, shn_mips_scommon = 0xFF03, shn_abs = 0xFFF1, shn_common = 0xFFF2;
inline constexpr uint8_t stb_local = 0, stb_global = 1, stb_weak = 2;
inline constexpr uint8_t stt_section = 3, stt_file = 4;
inline constexpr uint8_t r_mips_32 = 2, r_mips_26 = 4, r_mips_hi16 = 5, r_mips_lo16 = 6, r_mips_gprel16 = 7;

// `size` bytes at `offset` lie inside `bytes`.
inline bool fits(std::span<const uint8_t> bytes, uint64_t offset, uint64_t size) {
    return offset <= bytes.size() && !(bytes.size() - offset < size);
}
// Reads after a fits() check.
inline uint16_t le16(std::span<const uint8_t> b, uint64_t at) {
    return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}
inline uint32_t le32(std::span<const uint8_t> b, uint64_t at) {
    return b[at] | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24;
}

// The NUL-terminated text at `offset` of a string table; false when the
// offset lies outside it or the text has no end inside it.
inline bool table_text(std::span<const uint8_t> table, uint32_t offset, std::string_view& text) {
    if (offset >= table.size()) return false;
    for (size_t end = offset; end < table.size(); ++end) {
        if (table[end] == 0) {
            text = std::string_view(reinterpret_cast<const char*>(table.data() + offset), end - offset);
            return true;
        }
    }
    return false;
}

struct SectionView {
    std::string_view name;
    uint32_t type = 0, flags = 0, address = 0, offset = 0, size = 0, link = 0, info = 0, alignment = 0,
             entry_size = 0;
    std::span<const uint8_t> bytes;  // empty for NOBITS
};

struct SymbolView {
    std::string_view name;
    uint32_t value = 0, size = 0;
    uint8_t info = 0, other = 0;
    uint16_t section = 0;
    uint8_t binding() const { return static_cast<uint8_t>(info >> 4); }
    uint8_t type() const { return static_cast<uint8_t>(info & 15); }
};

struct RelocationView {
    uint32_t offset = 0, symbol = 0;
    uint8_t type = 0;
    uint32_t addend = 0;  // RELA only
};

struct RelocationTable {
    uint32_t target = 0;  // the section index it patches
    bool explicit_addends = false;
    std::vector<RelocationView> entries;
};

struct ElfView {
    std::vector<SectionView> sections;  // [0] is the null section
    uint32_t symbol_table = 0;          // its section index
    std::vector<SymbolView> symbols;    // [0] is the null symbol
    uint32_t first_global = 0;
    std::vector<RelocationTable> relocations;
    uint32_t gp0 = 0;  // the gp value of the register-usage record, if there is one
};

inline bool is_power_of_two(uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

// A section that holds the object's own bytes or space (not a table).
inline bool is_content(const SectionView& s) { return s.type == sht_progbits || s.type == sht_nobits; }

// The header and the section headers: every field this kind of file must
// have, every section's bytes inside the file and apart from each other and
// from the headers, names inside the section-name table.
inline std::string read_headers(std::span<const uint8_t> file, ElfView& view) {
    if (!fits(file, 0, 52)) return "the ELF file is shorter than its header";
    static constexpr uint8_t ident[16] = {0x7F, 'E', 'L', 'F', 1, 1, 1};
    if (!std::equal(std::begin(ident), std::end(ident), file.begin()))
        return "the ELF identification is not that of a 32-bit little-endian file";
    if (le16(file, 16) != 1 || le16(file, 18) != 8 || le32(file, 20) != 1)
        return "not a relocatable MIPS object of ELF version 1";
    if (le32(file, 24) != 0 || le32(file, 28) != 0 || le16(file, 42) != 0 || le16(file, 44) != 0)
        return "a relocatable object with an entry point or program headers";
    if (le32(file, 36) != 0x1001) return "header flags other than 0x1001";
    if (le16(file, 40) != 52 || le16(file, 46) != 40) return "header sizes other than 52 and 40";
    const uint32_t table_at = le32(file, 32);
    const uint16_t count = le16(file, 48);
    const uint16_t names_index = le16(file, 50);
    if (count < 2) return "fewer than two section headers";
    if (table_at < 52 || !fits(file, table_at, uint64_t{count} * 40)) return "the section header table lies outside the file";
    if (names_index == 0 || names_index >= count) return "the section-name table index is out of range";

    std::vector<uint32_t> name_offsets;
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t at = table_at + uint64_t{i} * 40;
        SectionView s;
        name_offsets.push_back(le32(file, at));
        s.type = le32(file, at + 4);
        s.flags = le32(file, at + 8);
        s.address = le32(file, at + 12);
        s.offset = le32(file, at + 16);
        s.size = le32(file, at + 20);
        s.link = le32(file, at + 24);
        s.info = le32(file, at + 28);
        s.alignment = le32(file, at + 32);
        s.entry_size = le32(file, at + 36);
        const auto which = [i] { return "section " + std::to_string(i); };
        if (i == 0) {
            if (name_offsets[0] != 0 || s.type != 0 || s.flags != 0 || s.offset != 0 || s.size != 0 || s.link != 0 ||
                s.info != 0 || s.alignment != 0 || s.entry_size != 0)
                return "the null section header is not all zero";
        } else {
            if (s.type != sht_progbits && s.type != sht_symtab && s.type != sht_strtab && s.type != sht_rela &&
                s.type != sht_nobits && s.type != sht_rel && s.type != sht_mips_reginfo)
                return which() + " has type " + std::to_string(s.type);
            if (s.address != 0) return which() + " has an address";
            if (s.alignment > 1 && !is_power_of_two(s.alignment)) return which() + ": alignment not a power of two";
            if (s.type != sht_nobits) {
                if (!fits(file, s.offset, s.size)) return which() + ": its bytes lie outside the file";
                s.bytes = file.subspan(s.offset, s.size);
            }
        }
        view.sections.push_back(s);
    }

    // No section's bytes overlap another's or the headers.
    std::vector<std::pair<uint64_t, uint64_t>> ranges{{0, 52}, {table_at, table_at + uint64_t{count} * 40}};
    for (uint32_t i = 1; i < count; ++i)
        if (view.sections[i].type != sht_nobits && view.sections[i].size > 0)
            ranges.emplace_back(view.sections[i].offset, uint64_t{view.sections[i].offset} + view.sections[i].size);
    std::sort(ranges.begin(), ranges.end());
    for (size_t i = 1; i < ranges.size(); ++i)
        if (ranges[i].first < ranges[i - 1].second) return "two parts of the ELF file share bytes";

    const SectionView& names = view.sections[names_index];
    if (names.type != sht_strtab) return "the section-name table is not a string table";
    if (names.bytes.empty() || names.bytes.front() != 0 || names.bytes.back() != 0)
        return "a string table that does not start and end with NUL";
    for (uint32_t i = 1; i < count; ++i)
        if (!table_text(names.bytes, name_offsets[i], view.sections[i].name) || view.sections[i].name.empty())
            return "section " + std::to_string(i) + ": its name lies outside the section-name table";
    return {};
}

// Links and infos of every section, the symbol table and the relocations:
// every index in range and pointing at what it must.
inline std::string read_tables(ElfView& view) {
    const auto count = static_cast<uint32_t>(view.sections.size());
    for (uint32_t i = 1; i < count; ++i) {
        const SectionView& s = view.sections[i];
        const auto which = [&] { return "section " + std::to_string(i) + " (" + std::string(s.name) + ")"; };
        if (s.type == sht_symtab) {
            if (view.symbol_table != 0) return "two symbol tables";
            view.symbol_table = i;
            if (s.link == 0 || s.link >= count || view.sections[s.link].type != sht_strtab)
                return which() + ": its link is not a string table";
            if (s.entry_size != 16 || s.size % 16 != 0 || s.size < 16) return which() + ": not whole 16-byte entries";
        } else if (s.type == sht_rel || s.type == sht_rela) {
            const bool rela = s.type == sht_rela;
            if (s.entry_size != (rela ? 12u : 8u) || s.size % s.entry_size != 0)
                return which() + ": not whole entries of its type";
            if (s.info == 0 || s.info >= count || !is_content(view.sections[s.info]))
                return which() + ": its info is not a section of the object's own";
            if ((s.flags & shf_info_link) == 0) return which() + ": SHF_INFO_LINK missing";
        } else if (s.link != 0 || s.info != 0) {
            return which() + ": a link or info where its type has none";
        }
        if (s.type == sht_strtab && (s.bytes.empty() || s.bytes.front() != 0 || s.bytes.back() != 0))
            return which() + ": a string table that does not start and end with NUL";
        if (s.type == sht_mips_reginfo) {
            if (s.size != 24 || s.entry_size != 24) return which() + ": a register-usage record not of 24 bytes";
            view.gp0 = le32(s.bytes, 20);
        }
    }
    if (view.symbol_table == 0) return "no symbol table";

    const SectionView& table = view.sections[view.symbol_table];
    const std::span<const uint8_t> strings = view.sections[table.link].bytes;
    const uint32_t symbol_count = table.size / 16;
    view.first_global = table.info;
    if (view.first_global == 0 || view.first_global > symbol_count) return "the symbol table's first global is out of range";
    for (uint32_t i = 0; i < symbol_count; ++i) {
        const uint64_t at = uint64_t{i} * 16;
        SymbolView sym;
        const uint32_t name = le32(table.bytes, at);
        sym.value = le32(table.bytes, at + 4);
        sym.size = le32(table.bytes, at + 8);
        sym.info = table.bytes[at + 12];
        sym.other = table.bytes[at + 13];
        sym.section = le16(table.bytes, at + 14);
        const auto which = [i] { return "symbol " + std::to_string(i); };
        if (!table_text(strings, name, sym.name)) return which() + ": its name lies outside the string table";
        if (i == 0) {
            if (name != 0 || sym.value != 0 || sym.size != 0 || sym.info != 0 || sym.other != 0 || sym.section != 0)
                return "the null symbol is not all zero";
            view.symbols.push_back(sym);
            continue;
        }
        if (sym.other != 0) return which() + ": st_other is not 0";
        const bool special = sym.section == shn_undef || sym.section == shn_abs || sym.section == shn_common ||
                             sym.section == shn_mips_scommon;
        if (!special && (sym.section >= count || !is_content(view.sections[sym.section])))
            return which() + " (" + std::string(sym.name) + "): section index " + std::to_string(sym.section) +
                   " is neither a section of the object's own nor a special index";
        if (i < view.first_global) {
            if (sym.binding() != stb_local) return which() + ": a global among the locals";
            if (sym.section == shn_undef || sym.section == shn_common || sym.section == shn_mips_scommon)
                return which() + ": a local symbol that is undefined or common";
        } else if (sym.binding() != stb_global && sym.binding() != stb_weak) {
            return which() + ": a local among the globals";
        }
        if (sym.type() == stt_section && (special || sym.value != 0 || !sym.name.empty()))
            return which() + ": a section symbol with a name, a value or no section";
        if (sym.type() == stt_file && sym.section != shn_abs) return which() + ": a file symbol not absolute";
        if ((sym.section == shn_common || sym.section == shn_mips_scommon) && !is_power_of_two(sym.value))
            return which() + ": a common block whose alignment is not a power of two";
        if (sym.section == shn_undef && sym.value != 0) return which() + ": an undefined symbol with a value";
        view.symbols.push_back(sym);
    }
    // One name, one global.
    std::vector<std::string_view> globals;
    for (uint32_t i = view.first_global; i < symbol_count; ++i) globals.push_back(view.symbols[i].name);
    std::sort(globals.begin(), globals.end());
    if (std::adjacent_find(globals.begin(), globals.end()) != globals.end()) return "two globals share a name";

    std::vector<bool> has_table(count, false);
    for (uint32_t i = 1; i < count; ++i) {
        const SectionView& s = view.sections[i];
        if (s.type != sht_rel && s.type != sht_rela) continue;
        const auto which = [&] { return "section " + std::to_string(i) + " (" + std::string(s.name) + ")"; };
        if (s.link != view.symbol_table) return which() + ": its link is not the symbol table";
        if (has_table[s.info]) return "two relocation sections for section " + std::to_string(s.info);
        has_table[s.info] = true;
        const SectionView& target = view.sections[s.info];
        if (target.type == sht_nobits) return which() + ": relocations in a section without bytes";
        RelocationTable relocations;
        relocations.target = s.info;
        relocations.explicit_addends = s.type == sht_rela;
        for (uint64_t at = 0; at < s.size; at += s.entry_size) {
            RelocationView r;
            r.offset = le32(s.bytes, at);
            const uint32_t info = le32(s.bytes, at + 4);
            r.symbol = info >> 8;
            r.type = static_cast<uint8_t>(info);
            if (relocations.explicit_addends) r.addend = le32(s.bytes, at + 8);
            const auto entry = [&] { return which() + " entry " + std::to_string(at / s.entry_size); };
            if (r.symbol == 0 || r.symbol >= symbol_count) return entry() + ": symbol index out of range";
            if (r.type != r_mips_32 && r.type != r_mips_26 && r.type != r_mips_hi16 && r.type != r_mips_lo16 &&
                r.type != r_mips_gprel16)
                return entry() + ": relocation type " + std::to_string(r.type);
            if (target.size < 4 || r.offset > target.size - 4) return entry() + ": its word lies past its section";
            relocations.entries.push_back(r);
        }
        view.relocations.push_back(std::move(relocations));
    }
    return {};
}

// Where the in-memory link puts things. Each section of the object starts at
// an odd multiple of its alignment, so that a conversion that counts on more
// alignment than the section has comes out wrong; symbols that only the link
// places (undefined ones, commons left to it) get values made from their
// names, and so do the starts and ends of whole linked sections. (A seed
// linked by GNU ld at these addresses comes to the same bytes.)
struct Placement {
    std::vector<uint32_t> address;  // per ELF section index
    uint32_t gp = 0x80017FF4;

    // Word-aligned, as GNU ld wants the targets of jumps.
    static uint32_t by_name(std::string_view name) { return fnv(name, 0x9E3779B9u) & ~3u; }
    static uint32_t section_start(uint32_t number) { return 0xA0000000u ^ (number * 0x01000193u); }
    static uint32_t section_end(uint32_t number) { return 0xB7000000u ^ (number * 0x2545F491u); }

    explicit Placement(const ElfView& view) {
        uint64_t next = 0x80010000;
        for (const SectionView& s : view.sections) {
            const uint64_t alignment = s.alignment > 1 ? s.alignment : 1;
            next = (next + 2 * alignment - 1) / (2 * alignment) * (2 * alignment) + alignment;
            address.push_back(is_content(s) ? static_cast<uint32_t>(next) : 0);
            if (is_content(s)) next += uint64_t{s.size} + 0x40;
        }
    }
    uint32_t symbol(const ElfView& view, uint32_t index) const {
        const SymbolView& s = view.symbols[index];
        if (s.section == shn_undef || s.section == shn_common || s.section == shn_mips_scommon) return by_name(s.name);
        if (s.section == shn_abs) return s.value;
        return address[s.section] + s.value;
    }
};

inline uint32_t sign_extend_16(uint32_t v) { return static_cast<uint32_t>(static_cast<int32_t>(v << 16) >> 16); }

inline void write_field(std::vector<uint8_t>& bytes, uint32_t offset, uint32_t mask, uint32_t value) {
    uint32_t word = bytes[offset] | uint32_t{bytes[offset + 1]} << 8 | uint32_t{bytes[offset + 2]} << 16 |
                    uint32_t{bytes[offset + 3]} << 24;
    word = (word & ~mask) | (value & mask);
    for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<uint8_t>(word >> (8 * i));
}

// The section's bytes as GNU ld writes them: REL addends read from the
// section's own bytes (a HI16 completed by the next LO16 of the same symbol
// after it in the table, which ld refuses to do without), a GPREL16 addend
// taken as 16 signed bits even from a RELA entry and, for a local symbol,
// counted from the gp of the object's register-usage record.
inline std::string link_elf_section(const ElfView& view, const Placement& at, uint32_t index,
                                    std::vector<uint8_t>& linked) {
    const SectionView& section = view.sections[index];
    linked.assign(section.bytes.begin(), section.bytes.end());
    for (const RelocationTable& table : view.relocations) {
        if (table.target != index) continue;
        for (size_t k = 0; k < table.entries.size(); ++k) {
            const RelocationView& r = table.entries[k];
            const uint32_t word = le32(section.bytes, r.offset);
            uint32_t addend = r.addend;
            if (!table.explicit_addends) {
                switch (r.type) {
                    case r_mips_32: addend = word; break;
                    case r_mips_26: addend = (word & 0x03FFFFFF) << 2; break;
                    case r_mips_hi16: {
                        size_t lo = k + 1;
                        while (lo < table.entries.size() &&
                               !(table.entries[lo].type == r_mips_lo16 && table.entries[lo].symbol == r.symbol))
                            ++lo;
                        if (lo == table.entries.size())
                            return "a REL HI16 at offset " + std::to_string(r.offset) + " of " +
                                   std::string(section.name) + " without a later LO16 of its symbol";
                        addend = (word << 16) + sign_extend_16(le32(section.bytes, table.entries[lo].offset));
                        break;
                    }
                    default: addend = sign_extend_16(word); break;
                }
            } else if (r.type == r_mips_gprel16) {
                addend = sign_extend_16(addend);
            }
            const uint32_t s = at.symbol(view, r.symbol);
            switch (r.type) {
                case r_mips_32: write_field(linked, r.offset, 0xFFFFFFFF, s + addend); break;
                case r_mips_26: write_field(linked, r.offset, 0x03FFFFFF, (s + addend) >> 2); break;
                case r_mips_hi16: write_field(linked, r.offset, 0xFFFF, (s + addend + 0x8000) >> 16); break;
                case r_mips_lo16: write_field(linked, r.offset, 0xFFFF, s + addend); break;
                default: {
                    const bool local = view.symbols[r.symbol].binding() == stb_local;
                    write_field(linked, r.offset, 0xFFFF, s + addend + (local ? view.gp0 : 0) - at.gp);
                }
            }
        }
    }
    return {};
}

// The addresses of an object's symbols by id and of its sections by number
// in the in-memory link. A symbol is found through the ELF global of its
// name, so that a definition, a common block and a use of one name come to
// one address, as they do in a link.
struct Addresses {
    std::map<uint32_t, uint32_t> symbol_by_id;
    std::map<uint32_t, uint32_t> section_by_number;
};

inline std::string object_addresses(const LinkObject& object, const ElfView& view, const Placement& at,
                                    Addresses& addresses) {
    std::map<std::string_view, uint32_t> global_by_name;
    for (uint32_t i = view.first_global; i < view.symbols.size(); ++i) global_by_name.emplace(view.symbols[i].name, i);
    for (const LinkSymbol& s : object.symbols) {
        if (s.kind == LinkSymbolKind::Local || addresses.symbol_by_id.count(s.id) != 0) continue;
        const auto found = global_by_name.find(s.name);
        if (found == global_by_name.end()) return "symbol " + s.name + " is not among the ELF globals";
        addresses.symbol_by_id[s.id] = at.symbol(view, found->second);
    }
    for (uint32_t s = 0; s < object.sections.size(); ++s)
        addresses.section_by_number[object.sections[s].number] = at.address[s + 1];
    return {};
}

// The value of a patch's expression at the same addresses, as the format's
// linker works it out (modulo 2^32; a shift by 32 or more gives 0, as the
// converter takes it; the starts and ends of whole linked sections as
// Placement makes them up).
inline std::string patch_value(const LinkObject& object, const LinkPatch& patch, const Addresses& addresses,
                               uint32_t& value) {
    // From the last node back: a binary node finds its left operand's value
    // below its right operand's on the stack.
    std::vector<uint32_t> values;
    for (uint32_t node = patch.end; node-- > patch.root;) {
        const LinkExpr& e = object.exprs[node];
        uint32_t v = 0;
        switch (e.op) {
            case LinkOp::Const: v = e.value; break;
            case LinkOp::Symbol: {
                const auto found = addresses.symbol_by_id.find(e.value);
                if (found == addresses.symbol_by_id.end()) return "a patch of an unknown symbol id converted";
                v = found->second;
                break;
            }
            case LinkOp::SectBase: {
                const auto found = addresses.section_by_number.find(e.value);
                if (found == addresses.section_by_number.end()) return "a patch of an unknown section converted";
                v = found->second;
                break;
            }
            case LinkOp::SectStart: v = Placement::section_start(e.value); break;
            case LinkOp::SectEnd: v = Placement::section_end(e.value); break;
            default: {
                if (values.size() < 2) return "an expression short of an operand converted";
                const uint32_t b = values.back();
                values.pop_back();
                const uint32_t a = values.back();
                values.pop_back();
                switch (e.op) {
                    case LinkOp::Add: v = a + b; break;
                    case LinkOp::Sub: v = a - b; break;
                    case LinkOp::Div:
                        if (b == 0) return "a patch that divides by zero converted";
                        v = a / b;
                        break;
                    case LinkOp::And: v = a & b; break;
                    case LinkOp::Shr: v = b >= 32 ? 0 : a >> b; break;
                    default: return "a patch with operator " + std::to_string(unsigned(e.op)) + " converted";
                }
            }
        }
        values.push_back(v);
    }
    if (values.size() != 1) return "an expression that is not whole converted";
    value = values[0];
    return {};
}

// What a patch of each type writes into the word at its offset.
inline uint32_t patch_mask(uint8_t type) {
    return type == 16 ? 0xFFFFFFFF : type == 74 ? 0x03FFFFFF : 0xFFFF;
}
inline uint32_t patch_field(uint8_t type, uint32_t value, uint32_t gp) {
    switch (type) {
        case 74: return value >> 2;
        case 82: return (value + 0x8000) >> 16;
        case 100: return value - gp;
        default: return value;  // 16, 84, 30, 26
    }
}

inline std::string section_label(const LinkSection& s) {
    return s.named && !s.name.empty() ? s.name : ".lnk." + std::to_string(s.number);
}

// The ELF object against the object it came from: one section of the same
// name per section (in order, as the converter lays them out), of the size
// the commons option gives, no stored byte dropped; one global per name, of
// the kind the strongest record of that name gives; every definition and
// every local where the object puts it; the archive index's names; and,
// linked, the bytes the patches write.
inline std::string check_against_object(const LinkObject& object, const ElfView& view, const ElfOptions& options,
                                        const std::vector<std::string>& defined_globals) {
    const auto own = static_cast<uint32_t>(object.sections.size());
    if (view.sections.size() <= own) return "fewer ELF sections than the object has";
    for (uint32_t s = 0; s < own; ++s) {
        const LinkSection& from = object.sections[s];
        const SectionView& to = view.sections[s + 1];
        const auto which = [&] { return "section " + section_label(from); };
        // A name that ELF tools read as one of their own is kept with ".lnk" before it.
        if (to.name != section_label(from) && to.name != ".lnk" + section_label(from))
            return which() + " became " + std::string(to.name);
        if (!is_content(to)) return which() + " became a table";
        if (options.commons == CommonsAs::Bss) {
            // Blocks in whole words: each may move to the next word, or
            // from a hole among the bytes to the end.
            uint64_t most = from.size;
            for (const LinkSymbol& c : object.symbols)
                if (c.kind == LinkSymbolKind::Common && c.section == from.number) most += uint64_t{c.size} + 3;
            if (to.size < from.content_end || to.size > most)
                return which() + ": ELF size " + std::to_string(to.size) + " with the blocks defined in it";
        } else if (to.size != from.content_end) {
            return which() + ": ELF size " + std::to_string(to.size) + ", expected " + std::to_string(from.content_end);
        }
        if (to.type == sht_nobits && !from.stored.empty()) return which() + ": stored bytes dropped";
    }
    for (uint32_t i = own + 1; i < view.sections.size(); ++i)
        if (is_content(view.sections[i]) && view.sections[i].name != ".note.GNU-stack")
            return "an ELF section " + std::string(view.sections[i].name) + " the object does not have";
    for (uint32_t s = 1; s <= own; ++s) {
        const std::string_view name = view.sections[s].name;
        const auto is_or_continues = [&](std::string_view elf_name) {
            return name == elf_name || (name.starts_with(elf_name) && name[elf_name.size()] == '.');
        };
        if (is_or_continues(".reginfo") || name.starts_with(".MIPS.") || is_or_continues(".note") ||
            is_or_continues(".rel") || is_or_continues(".rela") || name.starts_with(".gnu.") || name == ".symtab" ||
            name == ".strtab" || name == ".shstrtab")
            return "a section of the object under ELF's own name " + std::string(name);
    }
    for (const RelocationTable& table : view.relocations)
        if (table.target > own) return "relocations for a section the object does not have";

    // Globals by name: Exported beats Common beats External.
    struct Expected {
        int rank = 0;
        uint32_t largest = 0;
        const LinkSymbol* definition = nullptr;
    };
    std::map<std::string_view, Expected> expected;
    for (const LinkSymbol& s : object.symbols) {
        if (s.kind == LinkSymbolKind::Local) continue;
        Expected& e = expected[s.name];
        const int rank = s.kind == LinkSymbolKind::Exported ? 3 : s.kind == LinkSymbolKind::Common ? 2 : 1;
        if (s.kind == LinkSymbolKind::Common) e.largest = std::max(e.largest, s.size);
        if (rank > e.rank) e.rank = rank;
        if (s.kind == LinkSymbolKind::Exported && e.definition == nullptr) e.definition = &s;
    }
    if (view.symbols.size() - view.first_global != expected.size())
        return std::to_string(view.symbols.size() - view.first_global) + " ELF globals for " +
               std::to_string(expected.size()) + " names";
    std::vector<std::string> defined;
    for (uint32_t i = view.first_global; i < view.symbols.size(); ++i) {
        const SymbolView& sym = view.symbols[i];
        const auto found = expected.find(sym.name);
        if (found == expected.end()) return "ELF global " + std::string(sym.name) + " the object does not have";
        const Expected& e = found->second;
        const auto which = [&] { return "global " + std::string(sym.name); };
        const bool undefined = sym.section == shn_undef;
        const bool common = sym.section == shn_common || sym.section == shn_mips_scommon;
        if (e.rank == 1 && !undefined) return which() + ": only used, yet defined";
        if (e.rank > 1 && undefined) return which() + ": defined, yet undefined";
        if (e.rank == 2 && common != (options.commons == CommonsAs::Common))
            return which() + ": a common block treated against the option";
        if (e.rank == 2 && sym.size != e.largest) return which() + ": a common block not of the largest size";
        if (e.rank == 2 && !common) {
            if (sym.value % 4 != 0) return which() + ": a common block defined off a word";
            if (sym.section == 0 || sym.section > own || sym.value > view.sections[sym.section].size ||
                view.sections[sym.section].size - sym.value < sym.size)
                return which() + ": a common block defined past its section's end";
        }
        if (e.rank == 3) {
            uint32_t s = 0;
            while (object.sections[s].number != e.definition->section) ++s;
            if (sym.section != s + 1 || sym.value != e.definition->offset)
                return which() + ": not where the object defines it";
        }
        if (!undefined) defined.emplace_back(sym.name);
    }
    if (defined != defined_globals) return "the names for the archive index are not the defined globals";

    // Every local of the object is an ELF local at its place.
    std::multiset<std::tuple<std::string_view, uint16_t, uint32_t>> locals;
    for (uint32_t i = 1; i < view.first_global; ++i)
        locals.emplace(view.symbols[i].name, view.symbols[i].section, view.symbols[i].value);
    for (const LinkSymbol& s : object.symbols) {
        if (s.kind != LinkSymbolKind::Local) continue;
        uint32_t index = 0;
        while (object.sections[index].number != s.section) ++index;
        const auto found = locals.find({s.name, static_cast<uint16_t>(index + 1), s.offset});
        if (found == locals.end()) return "local " + s.name + " is not an ELF local at its place";
        locals.erase(found);
    }

    // Linked both ways, the sections' bytes agree.
    const Placement at(view);
    Addresses addresses;
    if (std::string problem = object_addresses(object, view, at, addresses); !problem.empty()) return problem;
    std::vector<uint8_t> linked;
    std::vector<uint8_t> image;
    for (uint32_t s = 0; s < own; ++s) {
        const LinkSection& from = object.sections[s];
        const SectionView& to = view.sections[s + 1];
        if (to.type == sht_nobits) {
            if (!from.patches.empty()) return "section " + section_label(from) + ": patches of a section without bytes converted";
            continue;
        }
        if (std::string problem = link_elf_section(view, at, s + 1, linked); !problem.empty()) return problem;
        image.assign(to.size, 0);
        for (const StoredBytes& run : from.stored) {
            if (run.offset > image.size() || image.size() - run.offset < run.bytes.size())
                return "section " + section_label(from) + ": stored bytes past the ELF section's end";
            std::copy(run.bytes.begin(), run.bytes.end(), image.begin() + run.offset);
        }
        for (const LinkPatch& patch : from.patches) {
            if (image.size() < 4 || patch.offset > image.size() - 4)
                return "section " + section_label(from) + ": a patch past the end converted";
            uint32_t value = 0;
            if (std::string problem = patch_value(object, patch, addresses, value); !problem.empty()) return problem;
            write_field(image, patch.offset, patch_mask(static_cast<uint8_t>(patch.type)),
                        patch_field(static_cast<uint8_t>(patch.type), value, at.gp));
        }
        if (linked != image) {
            size_t first = 0;
            while (linked[first] == image[first]) ++first;
            char text[160];
            std::snprintf(text, sizeof text, "section %s linked: byte 0x%zX is 0x%02X, the patches write 0x%02X",
                          section_label(from).c_str(), first, linked[first], image[first]);
            return text;
        }
    }
    return {};
}

// The same object converted with the other weak-externals setting differs
// only in the binding of undefined globals: weak with the option, global
// without.
inline std::string check_weak_twin(const ElfView& view, std::span<const uint8_t> bytes,
                                   std::span<const uint8_t> twin, bool weak) {
    if (bytes.size() != twin.size()) return "weak externals change the size of the ELF file";
    const SectionView& table = view.sections[view.symbol_table];
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == twin[i]) continue;
        if (i < table.offset || (i - table.offset) / 16 >= view.symbols.size() || (i - table.offset) % 16 != 12 ||
            view.symbols[(i - table.offset) / 16].section != shn_undef)
            return "weak externals change a byte other than an undefined symbol's binding";
    }
    for (uint32_t i = view.first_global; i < view.symbols.size(); ++i) {
        const SymbolView& s = view.symbols[i];
        if (s.section == shn_undef && s.binding() != (weak ? stb_weak : stb_global))
            return "undefined global " + std::string(s.name) + " of the wrong binding";
        if (s.section != shn_undef && s.binding() != stb_global) return "defined global " + std::string(s.name) + " not global";
        const uint64_t at = table.offset + uint64_t{i} * 16 + 12;
        if (s.section == shn_undef && (twin[at] >> 4) != (weak ? stb_global : stb_weak))
            return "with the other setting, undefined global " + std::string(s.name) + " keeps its binding";
    }
    return {};
}

struct Conversion {
    bool converted = false;
    ElfObject elf;
    std::string error;
};

inline Conversion convert_caught(std::span<const uint8_t> object, const ElfOptions& options) {
    Conversion c;
    try {
        c.elf = convert_object(object, options);
        c.converted = true;
    } catch (const InputError& error) {
        c.error = error.message;
    }
    return c;
}

// Everything one ELF object must be, given the LNK object it came from.
inline std::string check_elf_object(std::span<const uint8_t> elf, std::span<const uint8_t> lnk,
                                    const ElfOptions& options, const std::vector<std::string>& defined_globals,
                                    ElfView& view) {
    if (std::string problem = read_headers(elf, view); !problem.empty()) return problem;
    if (std::string problem = read_tables(view); !problem.empty()) return problem;
    const LinkObject object = read_link_object(lnk);  // it converted: it reads
    return check_against_object(object, view, options, defined_globals);
}

// One object converted three times: twice as the options say, which must
// give the same bytes, and once with the other weak setting. `kept` receives
// the first conversion.
inline std::string check_object(std::span<const uint8_t> lnk, const ElfOptions& options, Conversion& kept) {
    kept = convert_caught(lnk, options);
    const Conversion again = convert_caught(lnk, options);
    ElfOptions other = options;
    other.weak_externals = !options.weak_externals;
    const Conversion twin = convert_caught(lnk, other);
    if (!kept.converted) {
        if (kept.error.empty()) return "an error without a message";
        if (again.converted || again.error != kept.error) return "converted again, it does not fail the same way";
        if (twin.converted || twin.error != kept.error) return "weak externals change how it fails";
        return {};
    }
    if (!again.converted || again.elf.bytes != kept.elf.bytes || again.elf.defined_globals != kept.elf.defined_globals)
        return "converting the same input twice gives different results";
    if (!twin.converted) return "with the other weak setting it fails: " + twin.error;
    if (twin.elf.defined_globals != kept.elf.defined_globals) return "weak externals change the defined globals";
    ElfView view;
    if (std::string problem = check_elf_object(kept.elf.bytes, lnk, options, kept.elf.defined_globals, view);
        !problem.empty())
        return problem;
    return check_weak_twin(view, kept.elf.bytes, twin.elf.bytes, options.weak_externals);
}

// A decimal or octal field of an ar header: the digits, then blanks.
inline bool ar_number(std::string_view field, int base, uint64_t& value) {
    value = 0;
    size_t i = 0;
    for (; i < field.size() && field[i] >= '0' && field[i] < '0' + base; ++i)
        value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(field[i] - '0');
    if (i == 0) return false;
    for (; i < field.size(); ++i)
        if (field[i] != ' ') return false;
    return true;
}

// The GNU ar archive holds the members in order, each named and sized right,
// dated 0, owned by 0:0, mode 644, its bytes whole; the symbol index first,
// listing each member's names at its header's offset; nothing after.
inline std::string check_gnu_ar(std::string_view ar, std::span<const ArMember> members) {
    if (!ar.starts_with("!<arch>\n")) return "the GNU ar archive does not start with its magic";
    if (members.empty()) return ar.size() == 8 ? std::string() : "an archive of no members holds more than its magic";
    size_t pos = 8;
    const auto header = [&](std::string_view& name, uint64_t& size, std::string_view& rest) -> std::string {
        if (ar.size() - pos < 60) return "an ar header past the end";
        const std::string_view h = ar.substr(pos, 60);
        if (h.substr(58) != "`\n") return "an ar header without its end";
        name = h.substr(0, 16);
        rest = h.substr(16, 32);
        if (!ar_number(h.substr(48, 10), 10, size)) return "an ar header's size is not a number";
        if (ar.size() - pos - 60 < size) return "an ar member past the end";
        return {};
    };
    std::string_view name, rest;
    uint64_t size = 0;
    if (std::string problem = header(name, size, rest); !problem.empty()) return problem;
    if (name != "/               ") return "the symbol index does not come first";
    const std::string_view index = ar.substr(pos + 60, size);
    pos += 60 + size + (size & 1);

    std::string_view long_names;
    bool any_long = false;
    for (const ArMember& m : members) any_long = any_long || m.name.size() > 15;
    if (any_long) {
        if (std::string problem = header(name, size, rest); !problem.empty()) return problem;
        if (name != "//              ") return "no table of long names";
        long_names = ar.substr(pos + 60, size);
        pos += 60 + size + (size & 1);
    }
    std::vector<uint64_t> starts;
    for (const ArMember& m : members) {
        starts.push_back(pos);
        if (std::string problem = header(name, size, rest); !problem.empty()) return problem;
        std::string_view stored;
        uint64_t long_at = 0;
        if (name.starts_with('/') && ar_number(name.substr(1), 10, long_at)) {
            if (long_at >= long_names.size()) return "a long name outside its table";
            const size_t end = long_names.find("/\n", long_at);
            if (end == std::string_view::npos) return "a long name without its end";
            stored = long_names.substr(long_at, end - long_at);
        } else {
            const size_t end = name.find('/');
            if (end == std::string_view::npos || name.find_first_not_of(' ', end + 1) != std::string_view::npos)
                return "a member name without its slash";
            stored = name.substr(0, end);
        }
        if (stored != m.name) return "member " + m.name + " stored as " + std::string(stored);
        uint64_t date = 1, owner = 1, group = 1, mode = 0;
        if (!ar_number(rest.substr(0, 12), 10, date) || !ar_number(rest.substr(12, 6), 10, owner) ||
            !ar_number(rest.substr(18, 6), 10, group) || !ar_number(rest.substr(24, 8), 8, mode) || date != 0 ||
            owner != 0 || group != 0 || mode != 0644)
            return "member " + m.name + ": a date, owner, group or mode other than 0, 0, 0, 644";
        if (size != m.bytes.size() ||
            ar.substr(pos + 60, size) !=
                std::string_view(reinterpret_cast<const char*>(m.bytes.data()), m.bytes.size()))
            return "member " + m.name + ": its bytes are not the converted object";
        pos += 60 + size;
        if ((size & 1) != 0) {
            if (pos >= ar.size() || ar[pos] != '\n') return "an odd member not padded with a line end";
            ++pos;
        }
    }
    if (pos != ar.size()) return "bytes after the last member";

    // The index: a count, an offset per name, the names.
    const auto index_bytes = std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(index.data()), index.size());
    if (!fits(index_bytes, 0, 4)) return "a symbol index without its count";
    const uint32_t count = uint32_t{index_bytes[0]} << 24 | uint32_t{index_bytes[1]} << 16 |
                           uint32_t{index_bytes[2]} << 8 | index_bytes[3];
    size_t expected_count = 0;
    for (const ArMember& m : members) expected_count += m.symbols.size();
    if (count != expected_count) return "the symbol index counts " + std::to_string(count) + " names";
    if (!fits(index_bytes, 4, uint64_t{count} * 4)) return "the symbol index's offsets lie past it";
    size_t text = 4 + size_t{count} * 4;
    size_t k = 0;
    for (size_t i = 0; i < members.size(); ++i) {
        for (const std::string& symbol : members[i].symbols) {
            const uint64_t o = 4 + uint64_t{k} * 4;
            const uint32_t offset = uint32_t{index_bytes[o]} << 24 | uint32_t{index_bytes[o + 1]} << 16 |
                                    uint32_t{index_bytes[o + 2]} << 8 | index_bytes[o + 3];
            if (offset != starts[i]) return "the symbol index points " + symbol + " elsewhere than its member";
            const size_t end = index.find('\0', text);
            if (end == std::string_view::npos || index.substr(text, end - text) != symbol)
                return "the symbol index does not name " + symbol + " in its place";
            text = end + 1;
            ++k;
        }
    }
    if (index.size() - text > 1 || (index.size() > text && index[text] != '\0')) return "the symbol index has bytes left";
    return {};
}

// An archive: every member converted (all of them, as tandrel-elf does to
// report each that fails), each checked as an object; when all convert, the
// GNU ar archive written into memory and checked.
inline std::string check_archive(std::span<const uint8_t> input, const ElfOptions& options) {
    Archive archive;
    try {
        archive = read_archive(input);
    } catch (const InputError& error) {
        return error.message.empty() ? "an archive error without a message" : std::string();
    }
    std::vector<std::string_view> names;
    for (const ArchiveMember& member : archive.members) names.push_back(member.name);
    const std::vector<MemberFile> files = member_files(names, ".o");
    if (files.size() != archive.members.size()) return "not one file name per member";
    std::vector<Conversion> converted(archive.members.size());
    bool all = true;
    for (size_t i = 0; i < archive.members.size(); ++i) {
        if (std::string problem = check_object(archive.members[i].object, options, converted[i]); !problem.empty())
            return "member " + std::to_string(i) + ": " + problem;
        all = all && converted[i].converted;
    }
    if (!all) return {};
    std::vector<ArMember> members;
    for (size_t i = 0; i < files.size(); ++i)
        members.push_back(ArMember{files[i].name, converted[i].elf.bytes, converted[i].elf.defined_globals});
    std::string text;
    Writer out = Writer::to_string(text, 16 << 10);
    try {
        write_gnu_ar(members, out);
        out.flush();
    } catch (const InputError& error) {
        if (out.written() != 0) return "a GNU ar error after output was written: " + error.message;
        if (error.message.empty()) return "a GNU ar error without a message";
        return {};
    }
    return check_gnu_ar(text, members);
}

}  // namespace tandrel::fuzz::elf_check

namespace tandrel::fuzz {

// The whole iteration: an archive when the input starts with "LIB", else an
// object (a file that is neither is refused by the object reader).
inline std::string check_elf_input(std::span<const uint8_t> input) {
    const ElfOptions options = elf_check::options_for(input);
    if (input.size() >= 3 && input[0] == 'L' && input[1] == 'I' && input[2] == 'B')
        return elf_check::check_archive(input, options);
    elf_check::Conversion kept;
    return elf_check::check_object(input, options, kept);
}

}  // namespace tandrel::fuzz
