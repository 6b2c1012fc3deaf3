#include <cstring>

#include "support/writer.hpp"
#include "format/names.hpp"

namespace tandrel {

std::string make_label_name(std::string_view section_name, uint32_t offset) {
    std::string name(section_name.empty() ? section_name : section_name.substr(1));
    name.push_back('_');
    char digits[8];
    const size_t count = Writer::format_hex(digits, offset, 1, Writer::upper_digits);
    name.append(digits, count);
    return name;
}

std::string name_of(const Program& program, const Symbol& symbol) {
    if (symbol.name_length != made_label_name) return std::string(stored_name(program, symbol));
    return make_label_name(program.section_list[symbol.name_at]->name, symbol.offset);
}

void note_label_prefixes(Program& program) {
    program.label_prefixes.assign(program.section_list.size(), LabelPrefix{});
    for (size_t i = 0; i < program.section_list.size(); ++i) {
        const std::string& name = program.section_list[i]->name;
        const size_t kept = name.empty() ? 0 : name.size() - 1;
        LabelPrefix& prefix = program.label_prefixes[i];
        if (kept + 1 > prefix.bytes.size()) continue;
        if (kept > 0) std::memcpy(prefix.bytes.data(), name.data() + 1, kept);
        prefix.bytes[kept] = '_';
        prefix.length = static_cast<uint8_t>(kept + 1);
    }
}

void put_made_name_slowly(Writer& out, const Program& program, const Symbol& symbol) {
    const std::string_view section_name = program.section_list[symbol.name_at]->name;
    if (!section_name.empty()) out.put(section_name.substr(1));
    out.put('_');
    out.put_hex(symbol.offset, 1);
}

}  // namespace tandrel
