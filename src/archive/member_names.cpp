#include "archive/member_names.hpp"

#include "archive/archive.hpp"

namespace tandrel {

std::string member_name_from_path(std::string_view path) {
    const size_t slash = path.rfind('/');
    std::string_view file = slash == std::string_view::npos ? path : path.substr(slash + 1);
    file = file.substr(0, file.find('.'));
    std::string name(file.substr(0, member_name_size));
    // Trailing blanks would be taken for padding when the name is read back.
    while (!name.empty() && name.back() == ' ') name.pop_back();
    for (char& c : name)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return name;
}

std::string safe_file_stem(std::string_view stored_name) {
    if (stored_name.empty()) return "_";
    std::string stem(stored_name);
    for (char& c : stem) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte >= 0x7F || c == '/' || c == '\\') c = '_';
    }
    return stem;
}

}  // namespace tandrel
