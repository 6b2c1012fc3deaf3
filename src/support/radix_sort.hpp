#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tandrel {

// Sorts records by a 32-bit key, stably: records with one key keep their
// order. Large arrays go through counting passes of 11 bits each, skipping
// a digit that all keys share.
template <typename Records, typename Key>
void stable_sort_by_key(Records& records, Key key) {
    using Record = typename Records::value_type;
    const auto by_key = [&key](const Record& a, const Record& b) { return key(a) < key(b); };
    if (std::is_sorted(records.begin(), records.end(), by_key)) return;
    if (records.size() < 4096) {
        std::stable_sort(records.begin(), records.end(), by_key);
        return;
    }
    constexpr int digit_bits = 11;
    constexpr uint32_t digit_mask = (1u << digit_bits) - 1;
    Records sorted(records.size());
    std::vector<size_t> starts(digit_mask + 2);
    for (int shift = 0; shift < 32; shift += digit_bits) {
        std::fill(starts.begin(), starts.end(), 0);
        for (const Record& r : records) ++starts[((key(r) >> shift) & digit_mask) + 1];
        if (std::find(starts.begin(), starts.end(), records.size()) != starts.end()) continue;
        for (size_t d = 1; d < starts.size(); ++d) starts[d] += starts[d - 1];
        for (const Record& r : records) sorted[starts[(key(r) >> shift) & digit_mask]++] = r;
        records.swap(sorted);
    }
}

}  // namespace tandrel
