#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "labels/labels.hpp"
#include "model/model.hpp"
#include "support/writer.hpp"

namespace tandrel {

// What writing one document keeps track of beyond the program itself.
struct DocumentState {
    // Code sections with more words than this are listed by two threads, a
    // chunk of this many words at a time; 0 lists them on one thread.
    uint32_t chunk_words = 0;
    std::vector<bool> emitted;  // by section position: written already
    // by section position: the labels made in the section, or null
    MadeLabelsBySection made_labels;
    // by section position: the section's symbols by offset, where the label
    // passes made them, or null
    SymbolIndexes symbol_indexes;
};

// Writes one section once: the XREF list for section 0, otherwise the
// SECTION header and the listing its name selects.
void emit_section(Program& program, Section& section, Writer& out, DocumentState& state);

// The bodies of code, initialised-data and reserved-space sections, with the
// labels made in the section where no symbol stands (`made_labels` may be null).
// Code and data listings make the section's symbols by offset unless given.
void list_code(Program& program, const Section& section, Writer& out, uint32_t chunk_words,
               const MadeLabels* made_labels, const IndexEntries* symbols_by_offset = nullptr);
void list_data(Program& program, const Section& section, Writer& out, const MadeLabels* made_labels,
               const IndexEntries* symbols_by_offset = nullptr);
void list_reserved(Program& program, Section& section, Writer& out, const MadeLabels* made_labels);

}  // namespace tandrel
