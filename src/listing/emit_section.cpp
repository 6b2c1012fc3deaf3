/*
 * Writes one section: a heading, then a body from the listing function that the section's name
 * selects in a small table. Section number 0 gets neither; its symbols become XREF lines. Callers
 * may offer a section twice, as when .sbss and .sdata go out ahead of the rest, and the flags in
 * DocumentState, indexed by section position, make the second call write nothing.
 */
#include <array>
#include <string_view>

#include "format/names.hpp"
#include "listing/sections.hpp"

namespace tandrel {

namespace {

enum class Listing : uint8_t { Code, Data, Reserved };

struct ListingRow {
    std::string_view name;
    Listing listing;
};

// clang-format off
constexpr std::array<ListingRow, 8> listings{{
    {".text",  Listing::Code},
    {".ctors", Listing::Code},
    {".dtors", Listing::Code},
    {".data",  Listing::Data},
    {".rdata", Listing::Data},
    {".sdata", Listing::Data},
    {".sbss",  Listing::Reserved},
    {".bss",   Listing::Reserved},
}};
// clang-format on

}  // namespace

void emit_section(Program& program, Section& section, Writer& out, DocumentState& state) {
    // Listing a section may add sections (an expression naming one the file lacks).
    if (state.emitted.size() < program.section_list.size()) state.emitted.resize(program.section_list.size());
    if (state.emitted[section.position]) return;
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
    // A section appended after the label passes has a position past the end of these vectors; it
    // is listed with null, meaning no made labels and no ready symbol index.
    const MadeLabels* made_labels =
        section.position < state.made_labels.size() ? state.made_labels[section.position].get() : nullptr;
    // The label passes' symbols by offset, for the listings that leave the
    // symbols as they are.
    const IndexEntries* symbols =
        section.position < state.symbol_indexes.size() ? state.symbol_indexes[section.position].get() : nullptr;
    // The whole name must match, case included: ".text2" finds no row and falls through to the
    // note at the end.
    for (const ListingRow& row : listings) {
        if (section.name != row.name) continue;
        switch (row.listing) {
            case Listing::Code: list_code(program, section, out, state.chunk_words, made_labels, symbols); break;
            case Listing::Data: list_data(program, section, out, made_labels, symbols); break;
            case Listing::Reserved: list_reserved(program, section, out, made_labels); break;
        }
        // Set only for sections with a row in the table; number 0 and unlisted names stay unmarked
        // and would be written again by another call.
        state.emitted[section.position] = true;
        out.put("\n\n\n\n");
        return;
    }
    out.put("; NOT IMPLEMENTED\n\n\n\n");
}

}  // namespace tandrel
