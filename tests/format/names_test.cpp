// Symbol names as the listing writes them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run.hpp"

namespace tandrel::test {
namespace {

TEST(Names, MadeLabelsAreTheSectionNameLessItsFirstCharacterAndTheOffsetInUpperHex) {
    struct Case {
        std::string section;
        uint32_t offset;
        std::string name;
    };
    std::vector<Case> cases = {
        {".text", 0x1A0, "text_1A0"},
        {".sdata", 0, "sdata_0"},
        {".bss", 0xFFFFFFFC, "bss_FFFFFFFC"},
        {"xyz", 0x10, "yz_10"},       // the first character goes whatever it is
        {"", 0x20, "_20"},            // a section no name chunk named
        {"." + std::string(254, 's'), 0xFFFFFFFF, std::string(254, 's') + "_FFFFFFFF"},  // kept whole
    };
    // Names are copied in moves of a fixed size up to 32 bytes: every length around them.
    for (const size_t length : {1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 32, 33}) {
        std::string rest;
        for (size_t i = 0; i < length; ++i) rest += static_cast<char>('a' + i % 26);
        cases.push_back({"." + rest, 0xABC, rest + "_ABC"});
    }
    for (const Case& c : cases) {
        std::string text;
        Writer out = Writer::to_string(text);
        put_made_name(out, c.section, c.offset);
        out.flush();
        EXPECT_EQ(text, c.name) << c.section;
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
