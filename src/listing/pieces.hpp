#pragma once

// The pieces of a section's listing that code and data sections share:
// XDEF lines, label lines, DSB lines for space without bytes, and a cursor
// over an offset index.

#include <algorithm>
#include <cstdint>
#include <span>

#include "format/names.hpp"
#include "labels/labels.hpp"
#include "model/offset_index.hpp"
#include "support/writer.hpp"

namespace tandrel {

// Code lines end with their newline; data lines begin with one, so that a
// directive line can be extended with more items before the next line starts.
enum class Lines : uint8_t { EndWithNewline, StartWithNewline };

// One "\tXDEF\tname" line for each exported symbol, in list order.
void write_xdefs(Writer& out, const Program& program, const Section& section);

// "name:" alone on its line; an exported symbol's has an empty line before it.
void write_label_line(Writer& out, const Program& program, const Symbol& symbol, Lines lines);

// The label line of a label the listing made at `offset` of the section.
void write_made_label_line(Writer& out, const Section& section, uint32_t offset, Lines lines);

// The same line ending with its newline, for a section whose made names
// have a packed prefix (made_name_prefix): written in fixed moves, as code
// listings write one line in four or so.
inline void write_made_label_line(Writer& out, const PackedText& prefix, uint32_t offset) {
    char* at = put_made_name_at(out.room(24), prefix, offset);
    at[0] = ':';
    at[1] = '\n';
    out.advance_to(at + 2);
}

// "\tDSB\tcount".
void write_space_line(Writer& out, int64_t count, Lines lines);

// The section's symbols by offset: `given` where the label passes made them,
// else made here into `made`.
inline const IndexEntries& symbols_by_offset_or(const Section& section, const IndexEntries* given,
                                                IndexEntries& made) {
    if (given != nullptr) return *given;
    made = symbols_by_offset(section);
    return made;
}

// Walks an offset index (one entry per key, ascending); keys must be asked
// in ascending order (after a seek, from there on).
struct OffsetCursor {
    const IndexEntries& entries;
    size_t next = 0;

    void seek(uint32_t key) {
        next = static_cast<size_t>(std::lower_bound(entries.begin(), entries.end(), key,
                                                    [](const IndexEntry& e, uint32_t k) { return e.key < k; }) -
                                   entries.begin());
    }
    // The entry with exactly this key, or null.
    const IndexEntry* at(uint32_t key) {
        while (next < entries.size() && entries[next].key < key) ++next;
        return next < entries.size() && entries[next].key == key ? &entries[next] : nullptr;
    }
    // The first entry with a key in [from, to), or null.
    const IndexEntry* first_in(uint32_t from, uint32_t to) {
        while (next < entries.size() && entries[next].key < from) ++next;
        return next < entries.size() && entries[next].key < to ? &entries[next] : nullptr;
    }
};

// Finds the labels made in a section, offsets asked in ascending order
// (after a seek, from there on).
struct MadeLabelCursor {
    const MadeLabels* labels;  // null: the section has none
    size_t next_beyond = 0;

    void seek(uint32_t offset) {
        if (labels == nullptr) return;
        next_beyond = static_cast<size_t>(std::lower_bound(labels->beyond.begin(), labels->beyond.end(), offset) -
                                          labels->beyond.begin());
    }
    // Whether a label was made at this offset.
    bool at(uint32_t offset) {
        if (labels == nullptr) return false;
        if (offset < labels->bytes) return labels->at_byte(offset);
        const BigVector<uint32_t>& beyond = labels->beyond;
        while (next_beyond < beyond.size() && beyond[next_beyond] < offset) ++next_beyond;
        return next_beyond < beyond.size() && beyond[next_beyond] == offset;
    }
};

// The space from `from`, the end of the stored bytes, to the end of the
// section, which holds no bytes: DSB lines, split where symbols stand so
// that their labels are kept, and where the section's made labels stand
// (`made_labels` may be null; a symbol at the same offset comes first).
void list_space(Writer& out, const Program& program, const Section& section, OffsetCursor& labels, uint32_t from,
                Lines lines, const MadeLabels* made_labels);

}  // namespace tandrel
