// Symbol names as the listing writes them.

#include <gtest/gtest.h>

#include "run.hpp"

namespace tandrel::test {
namespace {

TEST(Names, MadeLabelsAreTheSectionNameLessItsFirstCharacterAndTheOffsetInUpperHex) {
    struct Case {
        std::string section;
        uint32_t offset;
        std::string name;
    };
    const Case cases[] = {
        {".text", 0x1A0, "text_1A0"},
        {".sdata", 0, "sdata_0"},
        {".bss", 0xFFFFFFFC, "bss_FFFFFFFC"},
        {"xyz", 0x10, "yz_10"},       // the first character goes whatever it is
        {"", 0x20, "_20"},            // a section no name chunk named
        {"." + std::string(254, 's'), 0xFFFFFFFF, std::string(254, 's') + "_FFFFFFFF"},  // kept whole
    };
    Program program;
    for (const Case& c : cases) {
        Section& section = find_or_add_section(program, static_cast<uint32_t>(program.section_list.size() + 1));
        section.name = c.section;
        const uint32_t id = add_made_label(program, section, c.offset);
        EXPECT_EQ(name_text(program, *find_symbol_by_id(program, id)), c.name) << c.section;
    }
}

TEST(Names, StoredNamesAreWrittenAsTheFileGaveThem) {
    Program program;
    Section& section = find_or_add_section(program, 1);
    section.name = ".text";
    const std::string long_name(255, 'n');
    for (const std::string& name : {std::string("main"), std::string("text_10"), long_name}) {
        add_symbol(program, section, SymbolKind::Exported, 5, 0x10, name);
        EXPECT_EQ(name_text(program, *find_symbol_by_id(program, 5)), name);
    }
}

}  // namespace
}  // namespace tandrel::test
