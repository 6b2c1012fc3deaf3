#pragma once

#include <algorithm>
#include <string>
#include <string_view>

namespace tandrel::test {

// What a whole listing holds between the header of the section called
// `name` and that section's "\n\n\n\n" trailer. A missing header or trailer
// gives a text that no expected body equals.
inline std::string section_body(const std::string& listing, std::string_view name) {
    const std::string header = "\tSECTION\t" + std::string(name) + "\n\n";
    const size_t start = listing.find(header);
    if (start == std::string::npos) return "<no section " + std::string(name) + ">";
    const size_t begin = start + header.size();
    const size_t end = std::min({listing.find("\tSECTION\t", begin), listing.find("\tASSUME\t", begin), listing.size()});
    std::string body = listing.substr(begin, end - begin);
    constexpr std::string_view trailer = "\n\n\n\n";
    if (body.size() < trailer.size() || body.compare(body.size() - trailer.size(), trailer.size(), trailer) != 0)
        return "<no trailer> " + body;
    body.resize(body.size() - trailer.size());
    return body;
}

}  // namespace tandrel::test
