/*
 * Picks rare pieces of kit code as anchors and finds where they stand in a program. The kit is
 * first counted into sorted lists of words and window keys. Those counts let a byte range be
 * reduced to its rarest piece, returned with object and section left at 0 for the caller to set.
 * The search then indexes the completed anchors by content and walks each segment once. Kit
 * offsets and program addresses are both taken in steps of four, so code is found only where the
 * two agree in alignment.
 */
#include "match/anchors.hpp"

#include <algorithm>
#include <cstring>
#include <thread>

#include "support/radix_sort.hpp"

namespace tandrel {

namespace {

uint32_t word_at(const uint8_t* bytes) {
    uint32_t w = 0;
    std::memcpy(&w, bytes, 4);
    return w;
}

// Reads 16 bytes, so the caller must have a full window there. Equal hashes do not prove equal
// bytes, which is why find_candidates compares the bytes before it accepts a hit.
uint64_t window_hash(const uint8_t* bytes) {
    uint64_t a = 0;
    uint64_t b = 0;
    std::memcpy(&a, bytes, 8);
    std::memcpy(&b, bytes + 8, 8);
    uint64_t h = a * 0x9E3779B97F4A7C15ull;
    h ^= (b + 0x632BE59BD9B4E019ull) * 0xC2B2AE3D27D4EB4Full;
    return h ^ (h >> 29);
}

// Makes no bounds check: at + count must not pass the end of section.fixed. One patched bit in a
// byte is enough to fail it.
bool fixed(const KitSection& section, uint32_t at, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i)
        if (section.fixed[at + i] != 0xFF) return false;
    return true;
}

uint32_t window_key(const uint8_t* bytes) { return static_cast<uint32_t>(window_hash(bytes) >> 32); }

// Finds the start of the value's run by binary search and walks it: in {3, 7, 7, 9}, 7 gives 2 and
// 8 gives 0.
uint32_t count_of(const std::vector<uint32_t>& sorted, uint32_t value) {
    auto at = std::lower_bound(sorted.begin(), sorted.end(), value);
    uint32_t count = 0;
    for (; at != sorted.end() && *at == value; ++at) ++count;
    return count;
}

}  // namespace

WindowCounts count_windows(const Kit& kit) {
    WindowCounts counts;
    for (const KitObject& object : kit.objects) {
        for (const KitSection& section : object.sections) {
            if (!section.code || !section.stored) continue;
            const uint32_t end = section.stored_end();
            // Windows start at every word and overlap: 24 fixed bytes give six words and three
            // windows, at 0, 4 and 8.
            for (uint32_t at = 0; at + 4 <= end; at += 4) {
                if (!fixed(section, at, 4)) continue;
                counts.words.push_back(word_at(section.bytes.data() + at));
                if (at + window_bytes <= end && fixed(section, at, window_bytes))
                    counts.windows.push_back(window_key(section.bytes.data() + at));
            }
        }
    }
    const auto itself = [](uint32_t v) { return v; };
    {
        // The two sorts touch different vectors. The thread joins at the closing brace, so both
        // lists are in order before counts is returned.
        std::jthread words([&] { stable_sort_by_key(counts.words, itself); });
        stable_sort_by_key(counts.windows, itself);
    }
    return counts;
}

std::optional<Anchor> best_window(const KitSection& section, uint32_t from, uint32_t to, const WindowCounts& counts) {
    std::optional<Anchor> window;
    std::optional<Anchor> word;
    uint32_t window_count = UINT32_MAX;
    uint32_t word_count = UINT32_MAX;
    to = std::min(to, section.stored_end());
    // Rounds up to a whole word, so 6 becomes 8.
    const uint32_t first = (from + 3) & ~3u;
    for (uint32_t at = first; at + 4 <= to; at += 4) {
        if (!fixed(section, at, 4)) continue;
        // Windows a whole window apart are enough to choose from: the
        // counts are the costly part.
        if ((at - first) % window_bytes == 0 && at + window_bytes <= to && fixed(section, at, window_bytes)) {
            const uint32_t count = count_of(counts.windows, window_key(section.bytes.data() + at));
            if (count < window_count) {
                window = Anchor{0, 0, at, -1, false};
                window_count = count;
                if (count <= 1) break;  // its own alone: none is rarer
            }
        }
        // A window is preferred to any word, so words need no counting once one is found.
        if (window) continue;
        const uint32_t count = count_of(counts.words, word_at(section.bytes.data() + at));
        // With no usable window, a range whose fixed words are all too common yields no anchor.
        if (count < word_count && count <= most_word_uses) {
            word = Anchor{0, 0, at, -1, true};
            word_count = count;
        }
    }
    return window ? window : word;
}

std::vector<Candidate> find_candidates(const ProgramImage& program, const std::vector<Anchor>& anchors, const Kit& kit) {
    std::unordered_map<uint64_t, std::vector<uint32_t>> windows;
    std::unordered_map<uint32_t, std::vector<uint32_t>> words;
    for (uint32_t i = 0; i < anchors.size(); ++i) {
        const Anchor& a = anchors[i];
        const uint8_t* bytes = kit.objects[a.object].sections[a.section].bytes.data() + a.offset;
        if (a.word) {
            words[word_at(bytes)].push_back(i);
        } else {
            windows[window_hash(bytes)].push_back(i);
        }
    }
    std::vector<Candidate> candidates;
    const auto add = [&](uint32_t i, uint32_t address, const uint8_t* at, size_t length) {
        const Anchor& a = anchors[i];
        const KitSection& section = kit.objects[a.object].sections[a.section];
        if (std::memcmp(section.bytes.data() + a.offset, at, length) != 0) return;
        // A section that would start below address 0 or end past 4 GB stands nowhere.
        if (address < a.offset || uint64_t{address - a.offset} + section.size > uint64_t{1} << 32) return;
        candidates.push_back({a.object, a.section, a.function, address - a.offset});
    };
    for (const Segment& segment : program.segments) {
        // Bytes to skip to reach an address divisible by four: 2 for 0x1002, and 0 for 0x1000
        // thanks to the outer remainder.
        const size_t first = (4 - segment.address % 4) % 4;
        for (size_t at = first; at + 4 <= segment.bytes.size(); at += 4) {
            const uint8_t* here = segment.bytes.data() + at;
            const auto address = static_cast<uint32_t>(segment.address + at);
            if (!words.empty()) {
                const auto found = words.find(word_at(here));
                if (found != words.end())
                    for (uint32_t i : found->second) add(i, address, here, 4);
            }
            // The last words of a segment are still looked up singly above, but a window must lie
            // within one segment.
            if (at + window_bytes > segment.bytes.size()) continue;
            const auto found = windows.find(window_hash(here));
            if (found != windows.end())
                for (uint32_t i : found->second) add(i, address, here, window_bytes);
        }
    }
    // Several anchors of one function can point to the same start; sorting brings these equal
    // candidates together for unique to drop.
    std::sort(candidates.begin(), candidates.end());
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
    return candidates;
}

}  // namespace tandrel
