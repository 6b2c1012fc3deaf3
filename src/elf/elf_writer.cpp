/*
 * Serializes an ElfFile into the bytes of a relocatable object in one forward walk. Each part is
 * appended to a single buffer, and its header takes its offset from the buffer's length at that
 * moment, so offsets count from the start of the file. The string tables fill up as sections and
 * symbols are written, which is why they follow everything that adds names to them. Section
 * headers come next, and the ELF header is copied last over space held free at the front, once the
 * place of the section headers is known.
 */
#include "elf/elf_writer.hpp"

#include <map>
#include <string_view>
#include <unordered_map>

#include "elf/elf_format.hpp"

namespace tandrel {

namespace {

// A string table that keeps each name once, in the order of first use.
struct StringTable {
    // The leading zero byte makes offset 0 the empty name. In a fresh table ".text" gets offset 1
    // and the next new name offset 7.
    std::string bytes{'\0'};
    std::map<std::string, uint32_t, std::less<>> offsets;

    uint32_t add(std::string_view name) {
        if (name.empty()) return 0;
        const auto found = offsets.find(name);
        if (found != offsets.end()) return found->second;
        const auto offset = static_cast<uint32_t>(bytes.size());
        bytes.append(name);
        bytes.push_back('\0');
        offsets.emplace(std::string(name), offset);
        return offset;
    }
};

// The same for the symbols' names, of which there are many: keyed by views
// of the names in the ElfFile, which outlives the table.
struct SymbolNames {
    std::string bytes{'\0'};
    std::unordered_map<std::string_view, uint32_t> offsets;

    explicit SymbolNames(const std::vector<ElfSymbol>& symbols) {
        // Starts at 1 for the leading zero byte; repeated names are counted each time, so this is
        // an upper bound.
        size_t most = 1;
        for (const ElfSymbol& symbol : symbols) most += symbol.name.size() + 1;
        bytes.reserve(most);
        offsets.reserve(symbols.size());
    }
    // The map keeps a view of the argument, so the caller must pass a string that outlives the
    // table, not a temporary.
    uint32_t add(const std::string& name) {
        if (name.empty()) return 0;
        // The size is read before the name is appended, so for a new name it is the offset where
        // the name will start; for a known one it is ignored.
        const auto [place, added] = offsets.try_emplace(name, static_cast<uint32_t>(bytes.size()));
        if (added) {
            bytes.append(name);
            bytes.push_back('\0');
        }
        return place->second;
    }
};

// At least the size of the file write_elf makes, so that its bytes are
// made once, never moved as they grow.
size_t size_bound(const ElfFile& file, size_t header_count) {
    // The 64 covers the names of the three closing tables, the two leading zero bytes and the
    // padding around them. The 32 per section covers alignment of up to 15 bytes, the ".rela"
    // prefix and the terminators.
    size_t bound = elf::header_size + header_count * elf::section_header_size + 64;
    for (const ElfSection& section : file.sections) bound += section.bytes.size() + 2 * section.name.size() + 32;
    for (const ElfRelocations& table : file.relocations) bound += table.entries.size() * elf::rela_size + 4;
    for (const ElfSymbol& symbol : file.symbols) bound += elf::symbol_size + symbol.name.size() + 1;
    return bound + elf::symbol_size;
}

struct Bytes {
    std::vector<uint8_t> out;
    void u8(uint8_t v) { out.push_back(v); }
    void u16(uint16_t v) {
        u8(static_cast<uint8_t>(v));
        u8(static_cast<uint8_t>(v >> 8));
    }
    void u32(uint32_t v) {
        u16(static_cast<uint16_t>(v));
        u16(static_cast<uint16_t>(v >> 16));
    }
    void append(const void* data, size_t length) {
        const auto* p = static_cast<const uint8_t*>(data);
        out.insert(out.end(), p, p + length);
    }
    // Pads relative to the start of the file; the alignment is a divisor and must not be 0.
    void pad_to(uint32_t alignment) {
        while (out.size() % alignment != 0) out.push_back(0);
    }
};

struct Header {
    uint32_t name = 0;
    uint32_t type = 0;
    uint32_t flags = 0;
    uint32_t offset = 0;
    uint32_t size = 0;
    uint32_t link = 0;
    uint32_t info = 0;
    uint32_t alignment = 1;
    uint32_t entry_size = 0;
};

}  // namespace

std::vector<uint8_t> write_elf(const ElfFile& file) {
    StringTable section_names;
    SymbolNames names(file.symbols);
    const auto own_count = static_cast<uint32_t>(file.sections.size());
    const auto relocation_count = static_cast<uint32_t>(file.relocations.size());
    // Index 0 is the null header. With 3 sections and 2 relocation tables, the symbol table is 6,
    // its strings 7, the section names 8, and there are 9 headers.
    const uint32_t symtab_index = 1 + own_count + relocation_count;
    const uint32_t strtab_index = symtab_index + 1;
    const uint32_t shstrtab_index = strtab_index + 1;

    Bytes body;
    // Sized once up front, so references into it stay valid throughout.
    std::vector<Header> headers(shstrtab_index + 1);
    body.out.reserve(size_bound(file, headers.size()));
    body.out.resize(elf::header_size);

    for (uint32_t i = 0; i < own_count; ++i) {
        const ElfSection& section = file.sections[i];
        Header& header = headers[1 + i];
        header.name = section_names.add(section.name);
        header.type = section.type;
        header.flags = section.flags;
        header.alignment = section.alignment;
        header.size = section.size;
        header.entry_size = section.entry_size;
        // File padding stops at 16 even for a larger alignment, which the header still records in
        // full for the linker to apply in the output.
        body.pad_to(section.alignment > 16 ? 16 : section.alignment);
        header.offset = static_cast<uint32_t>(body.out.size());
        // A NOBITS section keeps its size in the header but adds nothing here.
        if (section.type != elf::sht_nobits) body.append(section.bytes.data(), section.bytes.size());
    }
    for (uint32_t i = 0; i < relocation_count; ++i) {
        const ElfRelocations& table = file.relocations[i];
        const ElfSection& target = file.sections[table.section];
        Header& header = headers[1 + own_count + i];
        header.name = section_names.add((table.explicit_addends ? ".rela" : ".rel") + target.name);
        header.type = table.explicit_addends ? elf::sht_rela : elf::sht_rel;
        header.flags = elf::shf_info_link;
        // The symbol table is written later, but its index is already fixed.
        header.link = symtab_index;
        header.info = 1 + table.section;
        header.alignment = 4;
        header.entry_size = table.explicit_addends ? elf::rela_size : elf::rel_size;
        body.pad_to(4);
        header.offset = static_cast<uint32_t>(body.out.size());
        for (const ElfRelocation& entry : table.entries) {
            body.u32(entry.offset);
            // The symbol index fills the upper 24 bits: symbol 5 with type 4 gives 0x504.
            body.u32(entry.symbol << 8 | entry.type);
            // A REL entry drops the addend, so the section's bytes must already hold it.
            if (table.explicit_addends) body.u32(static_cast<uint32_t>(entry.addend));
        }
        header.size = static_cast<uint32_t>(body.out.size()) - header.offset;
    }

    Header& symtab = headers[symtab_index];
    symtab.name = section_names.add(".symtab");
    symtab.type = elf::sht_symtab;
    symtab.link = strtab_index;
    symtab.info = file.first_global;
    symtab.alignment = 4;
    symtab.entry_size = elf::symbol_size;
    body.pad_to(4);
    symtab.offset = static_cast<uint32_t>(body.out.size());
    // Its 16 zero bytes shift the rest by one: file.symbols[0] is symbol 1, as first_global and
    // the relocations count it.
    body.out.resize(body.out.size() + elf::symbol_size);  // the null symbol
    for (const ElfSymbol& symbol : file.symbols) {
        body.u32(names.add(symbol.name));
        body.u32(symbol.value);
        body.u32(symbol.size);
        body.u8(symbol.info);
        body.u8(0);
        body.u16(symbol.section);
    }
    symtab.size = static_cast<uint32_t>(body.out.size()) - symtab.offset;

    Header& strtab = headers[strtab_index];
    strtab.name = section_names.add(".strtab");
    strtab.type = elf::sht_strtab;
    strtab.offset = static_cast<uint32_t>(body.out.size());
    strtab.size = static_cast<uint32_t>(names.bytes.size());
    body.append(names.bytes.data(), names.bytes.size());

    Header& shstrtab = headers[shstrtab_index];
    // The table's own name has to go in before its size is taken and its bytes are copied.
    shstrtab.name = section_names.add(".shstrtab");
    shstrtab.type = elf::sht_strtab;
    shstrtab.offset = static_cast<uint32_t>(body.out.size());
    shstrtab.size = static_cast<uint32_t>(section_names.bytes.size());
    body.append(section_names.bytes.data(), section_names.bytes.size());

    body.pad_to(4);
    const auto section_headers_at = static_cast<uint32_t>(body.out.size());
    // The null header must be all zeros, and Header defaults its alignment to 1.
    headers[0].alignment = 0;
    for (const Header& header : headers) {
        body.u32(header.name);
        body.u32(header.type);
        body.u32(header.flags);
        body.u32(0);  // address
        body.u32(header.offset);
        body.u32(header.size);
        body.u32(header.link);
        body.u32(header.info);
        body.u32(header.alignment);
        body.u32(header.entry_size);
    }

    Bytes head;
    // The nine bytes not listed are zero.
    const uint8_t ident[16] = {0x7F, 'E', 'L', 'F', 1 /* 32-bit */, 1 /* little-endian */, 1 /* version */};
    head.append(ident, sizeof ident);
    head.u16(elf::et_rel);
    head.u16(elf::em_mips);
    head.u32(1);  // version
    head.u32(0);  // entry
    head.u32(0);  // program headers
    head.u32(section_headers_at);
    head.u32(elf::header_flags);
    head.u16(elf::header_size);
    head.u16(0);  // program header size
    head.u16(0);  // program headers
    head.u16(elf::section_header_size);
    head.u16(static_cast<uint16_t>(headers.size()));
    head.u16(static_cast<uint16_t>(shstrtab_index));
    // The fields above add up to exactly the 52 bytes held free at the front, so no section data
    // is overwritten.
    std::copy(head.out.begin(), head.out.end(), body.out.begin());
    return std::move(body.out);
}

}  // namespace tandrel
