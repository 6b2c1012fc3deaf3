#pragma once

// Finding where an object may stand without trying every place: each
// object (or function) is known by a window of four words that no patch
// writes, at a known offset; one pass over the program looks every window
// of it up, and only a hit is compared in full. The window taken is the one
// that the fewest code sections of the kit share, so that common
// instruction sequences (a function's prologue) do not make every place a
// candidate. Code patched every few words, and sections shorter than a
// window, are known by their rarest single word that no patch writes,
// looked up in the same pass. The cost grows with the program plus the kit.

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "match/kit.hpp"
#include "match/program.hpp"

namespace tandrel {

inline constexpr uint32_t window_bytes = 16;
// A single word anchors only when the kit's code holds it at most this
// often: a common one (a prologue's stack adjustment) would make a
// candidate of nearly every function of the program.
inline constexpr uint32_t most_word_uses = 4;

struct Anchor {
    uint32_t object = 0;
    uint32_t section = 0;
    uint32_t offset = 0;    // of the window in the section
    int32_t function = -1;  // the function it stands for, or -1 for the whole section
    bool word = false;      // a single word rather than a window of four
};

// Where a section (or one of its functions) may start.
struct Candidate {
    uint32_t object = 0;
    uint32_t section = 0;
    int32_t function = -1;
    uint32_t address = 0;  // of the section's start
    friend bool operator==(const Candidate&, const Candidate&) = default;
    friend auto operator<=>(const Candidate&, const Candidate&) = default;
};

// How often each window of four fixed words, and each fixed word, occurs in
// the kit's code sections.
// Each list is sorted, a value once per occurrence: a count is the length
// of its run (a hash map of this many entries costs more to build than the
// whole search that uses it). Windows are counted by 32 bits of their hash:
// two that share them only look less rare than they are.
struct WindowCounts {
    std::vector<uint32_t> windows;
    std::vector<uint32_t> words;
};

WindowCounts count_windows(const Kit& kit);

// The anchor for section bytes [from, to), or none when no word of them is
// fixed whole.
std::optional<Anchor> best_window(const KitSection& section, uint32_t from, uint32_t to, const WindowCounts& counts);

// Every place of the program where one of the anchors' windows stands,
// each once, in order.
std::vector<Candidate> find_candidates(const ProgramImage& program, const std::vector<Anchor>& anchors, const Kit& kit);

}  // namespace tandrel
