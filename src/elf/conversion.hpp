#pragma once

// What the steps of one conversion share: the object read, the ELF file
// being built, and how the object's symbols and sections map onto it.

#include <cstdint>
#include <vector>

#include "elf/convert.hpp"
#include "elf/elf_writer.hpp"
#include "model/link_object.hpp"
#include "patches/link_values.hpp"

namespace tandrel {

// A symbol of the ELF file before the final numbering: locals come first,
// globals after them.
struct SymbolRef {
    bool global = false;
    uint32_t index = 0;  // in Conversion::locals or Conversion::globals
};

// One section of the object as it goes into the ELF file.
struct ConvertedSection {
    ElfSection elf;
    bool executable = false;
    uint32_t symbol = 0;  // its section symbol, by index in Conversion::locals
};

struct Conversion {
    const LinkObject& object;
    ElfOptions options;
    SymbolTable table;  // for working out values

    std::vector<ConvertedSection> sections;   // one per LinkSection, at the same index
    std::vector<ElfSymbol> locals;
    std::vector<ElfSymbol> globals;
    std::vector<SymbolRef> symbol_ref;        // one per LinkSymbol: its ELF symbol (locals: unused)
    std::vector<ElfRelocations> relocations;  // per section that has patches; `section` is its index
    std::vector<LinkValue> stack;             // for working out values
};

// Turns every patch into bytes or a relocation (adding local symbols where
// a gp-relative place needs one), and orders each section's relocations.
void convert_patches(Conversion& conversion);

uint32_t final_index(const Conversion& conversion, SymbolRef ref);

}  // namespace tandrel
