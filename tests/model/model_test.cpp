// The model's offset indexes and its reading of section bytes.

#include <gtest/gtest.h>

#include <algorithm>

#include "model/offset_index.hpp"
#include "model/section_bytes.hpp"
#include "run.hpp"
#include "support/radix_sort.hpp"

namespace tandrel::test {
namespace {

// ---------------------------------------------------------------------------
// The sort behind the offset indexes.

TEST(OffsetIndexes, LargeSortsAreStableForEveryKeySpread) {
    // Keys in a few values (many ties), small offsets, any 32-bit value, and
    // one high digit shared by all: each sorted like std::stable_sort.
    struct Spread {
        const char* what;
        uint32_t mask;
        uint32_t high;
    };
    const Spread spreads[] = {{"ties", 0x7, 0}, {"offsets", 0xFFFFC, 0}, {"any", 0xFFFFFFFF, 0},
                              {"shared high digit", 0x3FFFFF, 0xFFC00000}};
    for (const Spread& spread : spreads) {
        SCOPED_TRACE(spread.what);
        std::vector<IndexEntry> entries(20000);
        uint32_t state = 12345;
        for (uint32_t i = 0; i < entries.size(); ++i) {
            state = state * 1664525u + 1013904223u;
            entries[i] = {(state & spread.mask) | spread.high, i};
        }
        std::vector<IndexEntry> expected = entries;
        std::stable_sort(expected.begin(), expected.end(),
                         [](const IndexEntry& a, const IndexEntry& b) { return a.key < b.key; });
        stable_sort_by_key(entries, [](const IndexEntry& e) { return e.key; });
        ASSERT_EQ(entries.size(), expected.size());
        for (size_t i = 0; i < entries.size(); ++i) {
            ASSERT_EQ(entries[i].key, expected[i].key) << i;
            ASSERT_EQ(entries[i].index, expected[i].index) << i;
        }
    }
}

TEST(OffsetIndexes, DirectoryFindsExactlyTheKeysThereAre) {
    // Evenly spread keys, a dense cluster beside one far key (crowded
    // buckets), a single key and none: every key and its neighbours looked up.
    const std::vector<std::vector<uint32_t>> key_sets = {
        [] {
            std::vector<uint32_t> keys;
            for (uint32_t k = 0; k < 40000; k += 12) keys.push_back(k);
            return keys;
        }(),
        [] {
            std::vector<uint32_t> keys;
            for (uint32_t k = 100; k < 700; k += 4) keys.push_back(k);
            keys.push_back(0xFFFFFFF0);
            return keys;
        }(),
        {0xFFFFFFFF},
        {},
    };
    for (const std::vector<uint32_t>& keys : key_sets) {
        IndexEntries entries;
        for (uint32_t i = 0; i < keys.size(); ++i) entries.push_back({keys[i], i});
        const KeyDirectory directory{entries};
        std::vector<uint32_t> probes = {0, 1, 3, 0x7FFFFFFF, 0xFFFFFFFE, 0xFFFFFFFF};
        for (const uint32_t k : keys) probes.insert(probes.end(), {k - 1, k, k + 1});
        for (const uint32_t probe : probes) {
            const auto it = std::find(keys.begin(), keys.end(), probe);
            const IndexEntry* found = directory.find(probe);
            if (it == keys.end()) {
                EXPECT_EQ(found, nullptr) << probe;
            } else {
                ASSERT_NE(found, nullptr) << probe;
                EXPECT_EQ(found->index, static_cast<uint32_t>(it - keys.begin())) << probe;
            }
        }
    }
}

TEST(ReaderModel, WordsReadAcrossStoredBytesAndGapsInAnyOrder) {
    // Stored bytes, space, bytes, a long gap, bytes: every word read forwards,
    // backwards and forwards again equals the bytes laid out with zero gaps.
    const Bytes file = ObjectBuilder{}
                           .section(1)
                           .bytes({1, 2, 3, 4, 5, 6})
                           .space(10)
                           .bytes({7, 8, 9, 10, 11})
                           .space(37)
                           .bytes({12, 13, 14, 15, 16, 17, 18, 19})
                           .end()
                           .build();
    const LoadedProgram loaded = read_program(file);
    const Section& section = *loaded.program.section_list[0];
    std::vector<uint8_t> flat(section.stored_end, 0);
    for (const ByteRun& run : section.runs)
        std::copy_n(loaded.file.begin() + long(run.start), run.length, flat.begin() + run.offset);
    const auto expected = [&](uint32_t o) {
        return uint32_t{flat[o]} | uint32_t{flat[o + 1]} << 8 | uint32_t{flat[o + 2]} << 16 | uint32_t{flat[o + 3]} << 24;
    };
    ByteCursor bytes{&section, loaded.program};
    std::vector<uint32_t> order;
    for (uint32_t o = 0; o + 4 <= section.stored_end; ++o) order.push_back(o);
    for (uint32_t o = section.stored_end - 4; o + 1 > 0; --o) order.push_back(o);
    for (uint32_t o = 0; o + 4 <= section.stored_end; o += 3) order.push_back(o);
    for (const uint32_t o : order) ASSERT_EQ(bytes.word_at(o), expected(o)) << o;
}

}  // namespace
}  // namespace tandrel::test
