#include <array>
#include <string_view>

#include "format/names.hpp"
#include "labels/labels.hpp"
#include "listing/sections.hpp"

namespace tandrel {

namespace {

using Listing = void (*)(Program&, Section&, Writer&);

struct ListingRow {
    std::string_view name;
    Listing listing;
};

// clang-format off
constexpr std::array<ListingRow, 8> listings{{
    {".text",  list_code},
    {".ctors", list_code},
    {".dtors", list_code},
    {".data",  list_data},
    {".rdata", list_data},
    {".sdata", list_data},
    {".sbss",  list_reserved},
    {".bss",   list_reserved},
}};
// clang-format on

}  // namespace

void emit_section(Program& program, Section& section, Writer& out) {
    if (section.emitted) return;
    if (section.number == 0) {
        for (const Symbol& symbol : symbol_list(section)) {
            out.put("\tXREF\t");
            put_name(out, program, symbol);
            out.put('\n');
        }
        out.put('\n');
        return;
    }
    out.put("\tSECTION\t");
    out.put(section.name);
    out.put("\n\n");
    for (const ListingRow& row : listings) {
        if (section.name == row.name) {
            row.listing(program, section, out);
            section.emitted = true;
            out.put("\n\n\n\n");
            return;
        }
    }
    out.put("; NOT IMPLEMENTED\n\n\n\n");
}

}  // namespace tandrel
