/*
 * Turns the bytes of an ELF file into plain structures that tests can search and compare. One pass
 * loads the section headers, a second gives them names, and a third decodes the symbol table,
 * since names and symbols both need sections that may come later in the file. Relocations are
 * decoded separately, on request, from a section found in the result. Names are copied, but
 * section contents are views into the caller's bytes, which must outlive the result.
 */
#pragma once

// Reads ELF32 little-endian files for tests: the section headers, the symbol
// table and REL relocations of a relocatable object, or the loaded sections
// and symbols of a linked program. Every field is read through a check
// written `limit - offset < size`; anything out of bounds or of another
// class throws std::runtime_error naming what is wrong.

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tandrel::test::elf {

// Section types and flags, symbol bindings and types, special section
// indexes, and the MIPS relocation types the tests meet.
inline constexpr uint32_t sht_progbits = 1;
inline constexpr uint32_t sht_symtab = 2;
inline constexpr uint32_t sht_strtab = 3;
inline constexpr uint32_t sht_rela = 4;
inline constexpr uint32_t sht_nobits = 8;
inline constexpr uint32_t sht_rel = 9;
// Types from 0x70000000 up are specific to the processor, so this and the next value have their
// meaning only for MIPS, which read_file makes sure of.
inline constexpr uint32_t sht_mips_reginfo = 0x70000006;
inline constexpr uint32_t sht_mips_abiflags = 0x7000002A;
inline constexpr uint32_t shf_alloc = 2;

inline constexpr uint8_t stb_local = 0;
inline constexpr uint8_t stb_global = 1;
inline constexpr uint8_t stb_weak = 2;
inline constexpr uint8_t stt_notype = 0;
inline constexpr uint8_t stt_object = 1;
inline constexpr uint8_t stt_func = 2;
inline constexpr uint8_t stt_section = 3;
inline constexpr uint8_t stt_file = 4;

inline constexpr uint16_t shn_undef = 0;
// Common data small enough to be reached from the gp register, kept apart from ordinary common
// symbols.
inline constexpr uint16_t shn_mips_scommon = 0xFF03;
inline constexpr uint16_t shn_abs = 0xFFF1;
inline constexpr uint16_t shn_common = 0xFFF2;

inline constexpr uint32_t r_mips_32 = 2;
inline constexpr uint32_t r_mips_26 = 4;
// Pairs with lo16, whose half is sign-extended when added. For 0x80018000 the low half counts as
// -0x8000, so the high half must be 0x8002, not 0x8001.
inline constexpr uint32_t r_mips_hi16 = 5;
inline constexpr uint32_t r_mips_lo16 = 6;
inline constexpr uint32_t r_mips_gprel16 = 7;

inline constexpr uint16_t et_rel = 1;
inline constexpr uint16_t et_exec = 2;
inline constexpr uint16_t em_mips = 8;

// Bounds-checked little-endian reads from a span.
struct Bounded {
    std::span<const uint8_t> bytes;
    std::string what;  // named in errors

    void need(uint64_t offset, uint64_t size) const {
        // The first test keeps the subtraction from wrapping, and no sum is formed that could
        // overflow. With 10 bytes, offset 8 and size 4, 10 - 8 = 2 is less than 4 and it throws.
        // Offset 10 with size 0 passes.
        if (offset > bytes.size() || bytes.size() - offset < size)
            throw std::runtime_error(what + ": " + std::to_string(size) + " bytes at offset " +
                                     std::to_string(offset) + " lie beyond its " +
                                     std::to_string(bytes.size()) + " bytes");
    }
    uint8_t u8(uint64_t offset) const {
        need(offset, 1);
        return bytes[offset];
    }
    uint16_t u16(uint64_t offset) const {
        need(offset, 2);
        return static_cast<uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
    }
    uint32_t u32(uint64_t offset) const {
        need(offset, 4);
        // The bytes are widened to unsigned before shifting, as a top byte of 0x80 or more would
        // otherwise reach the sign bit of an int.
        return bytes[offset] | (uint32_t{bytes[offset + 1]} << 8) | (uint32_t{bytes[offset + 2]} << 16) |
               (uint32_t{bytes[offset + 3]} << 24);
    }
    std::span<const uint8_t> block(uint64_t offset, uint64_t size) const {
        need(offset, size);
        return bytes.subspan(static_cast<size_t>(offset), static_cast<size_t>(size));
    }
    // A terminated string starting at `offset`.
    std::string_view text(uint64_t offset) const {
        need(offset, 1);
        // The search stops at the end of the span, so a string without a zero byte is an error and
        // never reads into what follows.
        size_t end = static_cast<size_t>(offset);
        while (end < bytes.size() && bytes[end] != 0) ++end;
        if (end == bytes.size()) throw std::runtime_error(what + ": string at " + std::to_string(offset) + " has no end");
        return {reinterpret_cast<const char*>(bytes.data() + offset), end - static_cast<size_t>(offset)};
    }
};

struct Section {
    std::string name;
    uint32_t type = 0;
    uint32_t flags = 0;
    uint32_t addr = 0;
    uint32_t offset = 0;
    uint32_t size = 0;
    uint32_t link = 0;
    uint32_t info = 0;
    uint32_t align = 0;
    uint32_t entsize = 0;
    // A view into the file given to read_file, not a copy.
    std::span<const uint8_t> bytes;  // empty for NOBITS

    bool allocated() const { return (flags & shf_alloc) != 0; }
};

struct Symbol {
    std::string name;
    uint32_t value = 0;
    uint32_t size = 0;
    uint8_t binding = 0;
    uint8_t type = 0;
    uint16_t shndx = 0;
};

struct Rel {
    uint32_t offset = 0;
    // Entry 0 of the table is kept in File::symbols, so this index applies there unchanged.
    uint32_t symbol = 0;  // index into the symbol table
    uint32_t type = 0;
};

struct File {
    uint16_t type = 0;  // et_rel, et_exec
    uint32_t flags = 0;
    std::vector<Section> sections;
    std::vector<Symbol> symbols;  // empty without a symbol table

    // Gives the first match when several sections share a name, and null when none has it. The
    // pointer holds only while the sections vector is left unchanged.
    const Section* find(std::string_view name) const {
        for (const Section& s : sections)
            if (s.name == name) return &s;
        return nullptr;
    }
};

inline File read_file(std::span<const uint8_t> bytes, const std::string& what) {
    const Bounded in{bytes, what};
    // An ELF32 header is 52 bytes, so after this check no read of a header field below can fail.
    in.need(0, 52);
    if (!(in.u8(0) == 0x7F && in.u8(1) == 'E' && in.u8(2) == 'L' && in.u8(3) == 'F'))
        throw std::runtime_error(what + ": not an ELF file");
    if (in.u8(4) != 1 || in.u8(5) != 1) throw std::runtime_error(what + ": not ELF32 little-endian");
    File file;
    file.type = in.u16(16);
    if (in.u16(18) != em_mips) throw std::runtime_error(what + ": not a MIPS file");
    file.flags = in.u32(36);
    const uint32_t shoff = in.u32(32);
    const uint16_t shentsize = in.u16(46);
    const uint16_t shnum = in.u16(48);
    const uint16_t shstrndx = in.u16(50);
    // A file without sections is accepted and returned with its type and flags alone. The header
    // size and name table are not looked at, as they mean nothing then.
    if (shnum == 0) return file;
    if (shentsize != 40) throw std::runtime_error(what + ": section headers of " + std::to_string(shentsize) + " bytes");
    // Multiplied in 64 bits and checked for the whole table at once, before any header is read.
    in.need(shoff, uint64_t{shnum} * 40);
    std::vector<uint32_t> name_offsets;
    for (uint32_t i = 0; i < shnum; ++i) {
        const uint64_t at = shoff + uint64_t{i} * 40;
        Section s;
        // Kept aside because the section holding the names may not have been loaded yet.
        name_offsets.push_back(in.u32(at));
        s.type = in.u32(at + 4);
        s.flags = in.u32(at + 8);
        s.addr = in.u32(at + 12);
        s.offset = in.u32(at + 16);
        s.size = in.u32(at + 20);
        s.link = in.u32(at + 24);
        s.info = in.u32(at + 28);
        s.align = in.u32(at + 32);
        s.entsize = in.u32(at + 36);
        // NOBITS sections such as .bss state a size in memory that takes no room in the file, so
        // checking it against the file would refuse good input. Type 0 marks an unused header.
        if (s.type != sht_nobits && s.type != 0) s.bytes = in.block(s.offset, s.size);
        file.sections.push_back(s);
    }
    if (shstrndx >= shnum) throw std::runtime_error(what + ": no section-name table");
    const Bounded names{file.sections[shstrndx].bytes, what + " section names"};
    // Starts at 1, since section 0 is the reserved null entry and keeps its empty name.
    for (uint32_t i = 1; i < shnum; ++i) file.sections[i].name = names.text(name_offsets[i]);

    for (const Section& s : file.sections) {
        if (s.type != sht_symtab) continue;
        if (!file.symbols.empty()) throw std::runtime_error(what + ": two symbol tables");
        if (s.link >= shnum) throw std::runtime_error(what + ": symbol table without its string table");
        const Bounded table{s.bytes, what + " " + s.name};
        // The link field of a symbol table is the index of its string table, checked just above.
        const Bounded strings{file.sections[s.link].bytes, what + " symbol names"};
        if (s.size % 16 != 0) throw std::runtime_error(what + ": symbol table size not a multiple of 16");
        for (uint32_t at = 0; at < s.size; at += 16) {
            Symbol sym;
            sym.name = strings.text(table.u32(at));
            sym.value = table.u32(at + 4);
            sym.size = table.u32(at + 8);
            const uint8_t info = table.u8(at + 12);
            // Binding and type share one byte: 0x12 splits into 1 and 2, a global function.
            sym.binding = static_cast<uint8_t>(info >> 4);
            sym.type = static_cast<uint8_t>(info & 15);
            sym.shndx = table.u16(at + 14);
            file.symbols.push_back(sym);
        }
    }
    return file;
}

// The entries of a REL section.
inline std::vector<Rel> read_rels(const Section& section, const std::string& what) {
    if (section.type != sht_rel) throw std::runtime_error(what + ": " + section.name + " is not a REL section");
    if (section.size % 8 != 0) throw std::runtime_error(what + ": " + section.name + " size not a multiple of 8");
    const Bounded in{section.bytes, what + " " + section.name};
    std::vector<Rel> rels;
    for (uint32_t at = 0; at < section.size; at += 8) {
        const uint32_t info = in.u32(at + 4);
        // The low byte is the type and the upper 24 bits the symbol: 0x305 is symbol 3 with type
        // 5, r_mips_hi16. REL entries carry no addend; it lies in the bytes being relocated.
        rels.push_back(Rel{in.u32(at), info >> 8, info & 0xFF});
    }
    return rels;
}

}  // namespace tandrel::test::elf
