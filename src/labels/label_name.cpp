#include "input/writer.hpp"
#include "labels/labels.hpp"

namespace tandrel {

std::string make_label_name(std::string_view section_name, uint32_t offset) {
    std::string name(section_name.empty() ? section_name : section_name.substr(1));
    name.push_back('_');
    char digits[8];
    const size_t count = Writer::format_hex(digits, offset, 1, Writer::upper_digits);
    name.append(digits, count);
    return name;
}

}  // namespace tandrel
