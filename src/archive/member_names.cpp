/*
 * Derives member names from paths, and distinct file names from stored member names. For the
 * latter, each name is first made safe, then given the extension, then checked against the names
 * already taken; clashes wait until all names have been seen once. Letter case is folded by ASCII
 * range tests, so the locale has no influence.
 */
#include "archive/member_names.hpp"

#include <cstdio>
#include <set>

#include "archive/archive.hpp"

namespace tandrel {

namespace {

std::string upper_case(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

}  // namespace

std::string member_name_from_path(std::string_view path) {
    const size_t slash = path.rfind('/');
    std::string_view file = slash == std::string_view::npos ? path : path.substr(slash + 1);
    // Without a "." find gives npos, and substr then keeps the whole name.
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

std::vector<MemberFile> member_files(std::span<const std::string_view> stored_names, std::string_view extension) {
    std::vector<MemberFile> files;
    files.reserve(stored_names.size());
    std::set<std::string> taken;  // in upper case
    std::vector<size_t> clashing;
    for (const std::string_view stored : stored_names) {
        MemberFile file;
        const std::string stem = safe_file_stem(stored);
        // An empty stored name counts as unsafe too, since its stem is "_".
        file.unsafe = stem != stored;
        file.name = stem + std::string(extension);
        if (!taken.insert(upper_case(file.name)).second) clashing.push_back(files.size());
        files.push_back(std::move(file));
    }
    // A second pass, so that a suffix never takes a name some later member holds by itself. With
    // "A", "A", "A-2" and ".o", the first pass gives out A.o and A-2.o; the second "A" then finds
    // A-2.o taken and becomes A-3.o.
    for (const size_t index : clashing) {
        // Built again from the stored name because files[index].name already ends in the
        // extension.
        const std::string stem = safe_file_stem(stored_names[index]);
        for (int suffix = 2;; ++suffix) {
            std::string candidate = stem + "-" + std::to_string(suffix) + std::string(extension);
            if (taken.insert(upper_case(candidate)).second) {
                files[index].name = std::move(candidate);
                files[index].renamed = true;
                break;
            }
        }
    }
    return files;
}

std::string_view unsafe_name_warning() {
    return "the stored name is not a plain file name; its unsafe bytes are written as \"_\"";
}

std::string renamed_member_warning(uint64_t member_offset, std::string_view file_name) {
    // Room for "0x", 16 hex digits and the closing null.
    char offset[24];
    std::snprintf(offset, sizeof offset, "0x%llX", static_cast<unsigned long long>(member_offset));
    return "another member has this file name; the one at offset " + std::string(offset) + " is written as " +
           std::string(file_name);
}

}  // namespace tandrel
