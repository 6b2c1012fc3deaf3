#include "model/offset_index.hpp"

#include "support/radix_sort.hpp"

namespace tandrel {

namespace {

// Records in creation order, keyed: one entry per key in ascending order,
// naming the newest record with that key (the first in list order).
template <typename Record, typename Key>
IndexEntries index_by_key(const PodVector<Record>& records, Key key) {
    IndexEntries entries(records.size());
    for (size_t i = 0; i < records.size(); ++i) entries[i] = {key(records[i]), static_cast<uint32_t>(i)};
    stable_sort_by_key(entries, [](const IndexEntry& e) { return e.key; });
    // Keep the newest of each key: the last one of its group.
    size_t kept = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (kept > 0 && entries[kept - 1].key == entries[i].key) {
            entries[kept - 1] = entries[i];
        } else {
            entries[kept++] = entries[i];
        }
    }
    entries.resize(kept);
    return entries;
}

}  // namespace

IndexEntries symbols_by_offset(const Section& section) {
    return index_by_key(section.symbols, [](const Symbol& symbol) { return symbol.offset; });
}

IndexEntries patches_by_offset(const Section& section, uint32_t mask) {
    return index_by_key(section.patches, [mask](const Patch& patch) { return patch.offset & mask; });
}

KeyDirectory::KeyDirectory(const IndexEntries& sorted) : entries(sorted) {
    if (entries.empty()) return;
    const uint32_t last = entries.back().key;
    while ((last >> shift) / 2 > entries.size()) ++shift;
    starts.assign(static_cast<size_t>(last >> shift) + 2, 0);
    for (const IndexEntry& entry : entries) ++starts[(entry.key >> shift) + 1];
    for (size_t b = 1; b < starts.size(); ++b) starts[b] += starts[b - 1];
}

}  // namespace tandrel
