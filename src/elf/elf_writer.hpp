#pragma once

// An ELF relocatable object described as data, and its bytes. The writer
// adds the null section and symbol, the section-name, symbol and string
// tables, and lays everything out in one walk: the object's sections, their
// relocations, the symbol table and the two string tables in that order,
// each at the offset where the bytes before it end (padded to its
// alignment), then the section headers; the ELF header, which points at
// them, is filled in last.

#include <cstdint>
#include <string>
#include <vector>

namespace tandrel {

struct ElfSection {
    std::string name;
    uint32_t type = 0;
    uint32_t flags = 0;
    uint32_t alignment = 1;
    uint32_t size = 0;           // NOBITS sections hold no bytes
    std::vector<uint8_t> bytes;  // the contents of the others: `size` bytes
    uint32_t entry_size = 0;     // for a table of fixed-size entries
};

struct ElfSymbol {
    std::string name;
    uint32_t value = 0;
    uint32_t size = 0;
    uint8_t info = 0;
    uint16_t section = 0;  // an index of ElfFile::sections plus one, or a special index
};

struct ElfRelocation {
    uint32_t offset = 0;
    uint32_t symbol = 0;  // index in the symbol table, the null symbol being 0
    uint8_t type = 0;
    int32_t addend = 0;   // RELA only; REL addends stand in the section's bytes
};

struct ElfRelocations {
    uint32_t section = 0;  // index of ElfFile::sections that they patch
    bool explicit_addends = false;  // RELA
    std::vector<ElfRelocation> entries;
};

struct ElfFile {
    std::vector<ElfSection> sections;  // the object's own sections, from index 1 on
    std::vector<ElfSymbol> symbols;    // from index 1 on: the locals, then the globals
    uint32_t first_global = 1;         // symbol-table index of the first global
    std::vector<ElfRelocations> relocations;
};

std::vector<uint8_t> write_elf(const ElfFile& file);

}  // namespace tandrel
