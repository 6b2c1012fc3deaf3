#pragma once

// What the steps of one conversion share: the object read, the ELF file
// being built, and how the object's symbols and sections map onto it.

#include <cstdint>
#include <vector>

#include "elf/convert.hpp"
#include "elf/elf_writer.hpp"
#include "elf/link_values.hpp"
#include "model/link_object.hpp"

namespace tandrel {

// A symbol of the ELF file before the final numbering: locals come first,
// globals after them.
struct SymbolRef {
    bool global = false;
    uint32_t index = 0;  // in Conversion::locals or Conversion::globals
};

struct Conversion {
    const LinkObject& object;
    ElfOptions options;
    SymbolTable table;  // for working out values

    std::vector<ElfSection> sections;        // one per LinkSection, same index
    std::vector<bool> executable;            // per section
    std::vector<ElfSymbol> locals;
    std::vector<ElfSymbol> globals;
    std::vector<uint32_t> section_symbol;    // per section: index in locals
    std::vector<SymbolRef> symbol_ref;       // per LinkSymbol with an id: its ELF symbol
    std::vector<ElfRelocations> relocations;  // per section that has patches; `section` is its index
    std::vector<LinkValue> scratch;           // for working out values
};

// Turns every patch into bytes or a relocation (adding local symbols where
// a gp-relative place needs one), and orders each section's relocations.
void convert_patches(Conversion& conversion);

uint32_t final_index(const Conversion& conversion, SymbolRef ref);

}  // namespace tandrel
