#pragma once

#include <cstdint>

#include "model/model.hpp"

namespace tandrel {

// Offset-ordered views for the listings, which walk a section once from its
// start: one entry per distinct key, in ascending key order, each naming the
// first symbol or patch in list order with that key.
struct IndexEntry {
    uint32_t key;
    uint32_t index;  // into Section::symbols or Section::patches
};
using IndexEntries = BigVector<IndexEntry>;
IndexEntries symbols_by_offset(const Section& section);
// Finds keys in offset-ordered entries in about constant time: the keys are
// cut into buckets of 2^shift (about two buckets per entry at most, however
// far the keys spread), and each bucket knows where its entries start.
struct KeyDirectory {
    const IndexEntries& entries;
    uint32_t shift = 0;
    BigVector<uint32_t> starts;  // bucket b: entries[starts[b], starts[b + 1])

    explicit KeyDirectory(const IndexEntries& sorted);
    // The entry with exactly this key, or null.
    const IndexEntry* find(uint32_t key) const {
        if (entries.empty() || key > entries.back().key) return nullptr;
        const uint32_t bucket = key >> shift;
        const IndexEntry* first = entries.data() + starts[bucket];
        const IndexEntry* last = entries.data() + starts[bucket + 1];
        while (last - first > 8) {  // a crowded bucket: halve it
            const IndexEntry* middle = first + (last - first) / 2;
            if (middle->key < key) {
                first = middle + 1;
            } else {
                last = middle + 1;
            }
        }
        for (; first != last; ++first)
            if (first->key == key) return first;
        return nullptr;
    }
};

// Patches keyed by `offset & mask`: ~3u gives the word each patch lies in,
// ~0u its exact offset.
IndexEntries patches_by_offset(const Section& section, uint32_t mask);

}  // namespace tandrel
