#pragma once

// Finding where an object may stand without trying every place: each
// object (or function) is known by a few windows of four words at known
// offsets, each word with the mask of its bits that no patch writes; one
// pass over the program for each mask pattern in use looks every window of
// it up, and only a hit is compared in full. A window whose words are all
// fixed is taken where there is one, the one that the fewest code sections
// of the kit share, so that common instruction sequences (a function's
// prologue) do not make every place a candidate; code patched every few
// words, and sections shorter than a window, get the window with the most
// fixed bits. The cost grows with the program plus the kit.

#include <array>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "match/kit.hpp"
#include "match/program.hpp"

namespace tandrel {

inline constexpr uint32_t window_bytes = 16;
// A window with fewer fixed bits than this is no anchor.
inline constexpr uint32_t least_window_bits = 32;

using WindowMasks = std::array<uint32_t, 4>;

struct Anchor {
    uint32_t object = 0;
    uint32_t section = 0;
    uint32_t offset = 0;    // of the window in the section
    int32_t function = -1;  // the function it stands for, or -1 for the whole section
    WindowMasks masks{};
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

// How often each window of four fixed words occurs in the kit's code sections.
using WindowCounts = std::unordered_map<uint64_t, uint32_t>;

WindowCounts count_windows(const Kit& kit);

// The window for section bytes [from, to) (bytes past `to` do not count),
// or none.
std::optional<Anchor> best_window(const KitSection& section, uint32_t from, uint32_t to, const WindowCounts& counts);

// Every place of the program where one of the anchors' windows stands,
// each once, in order.
std::vector<Candidate> find_candidates(const Program& program, const std::vector<Anchor>& anchors, const Kit& kit);

}  // namespace tandrel
