#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tandrel {

// Sorts records by a 32-bit key, stably: records with one key keep their
// order. Large arrays go through two counting passes of 16 bits each.
template <typename Record, typename Key>
void stable_sort_by_key(std::vector<Record>& records, Key key) {
    const auto by_key = [&key](const Record& a, const Record& b) { return key(a) < key(b); };
    if (std::is_sorted(records.begin(), records.end(), by_key)) return;
    if (records.size() < 4096) {
        std::stable_sort(records.begin(), records.end(), by_key);
        return;
    }
    std::vector<Record> sorted(records.size());
    std::vector<size_t> starts(65537);
    for (const int shift : {0, 16}) {
        std::fill(starts.begin(), starts.end(), 0);
        for (const Record& r : records) ++starts[((key(r) >> shift) & 0xFFFF) + 1];
        for (size_t d = 1; d < starts.size(); ++d) starts[d] += starts[d - 1];
        for (const Record& r : records) sorted[starts[(key(r) >> shift) & 0xFFFF]++] = r;
        records.swap(sorted);
    }
}

}  // namespace tandrel
