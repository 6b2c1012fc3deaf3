/*
 * Gives a symbol's name as a string or straight to a writer, building a made label's name from its
 * section and offset.
 */
#include "input/writer.hpp"
#include "labels/labels.hpp"

namespace tandrel {

std::string make_label_name(std::string_view section_name, uint32_t offset) {
    // Drops the first character, so ".text" at 0x1A4 gives "text_1A4"; substr(1) would throw on an
    // empty name.
    std::string name(section_name.empty() ? section_name : section_name.substr(1));
    name.push_back('_');
    // Eight hex digits fit any 32-bit offset.
    char digits[8];
    const size_t count = Writer::format_hex(digits, offset, 1, Writer::upper_digits);
    name.append(digits, count);
    return name;
}

std::string name_of(const Program& program, const Symbol& symbol) {
    if (symbol.name_length != made_label_name) return std::string(stored_name(program, symbol));
    // For a made label, name_at indexes section_list.
    return make_label_name(program.section_list[symbol.name_at]->name, symbol.offset);
}

void put_name(Writer& out, const Program& program, const Symbol& symbol) {
    if (symbol.name_length != made_label_name) {
        out.put(stored_name(program, symbol));
        return;
    }
    // Must spell the label as make_label_name does, here without a temporary string.
    const std::string_view section_name = program.section_list[symbol.name_at]->name;
    if (!section_name.empty()) out.put(section_name.substr(1));
    out.put('_');
    out.put_hex(symbol.offset, 1);
}

}  // namespace tandrel
