#pragma once

// Finding where an object may stand without trying every place: each
// object (or function) is known by a few windows of 16 bytes that no patch
// writes, at known offsets; one pass over the program looks every window
// of it up, and only a hit is compared in full. Each window chosen is the
// one that the fewest code sections of the kit share, so that common
// instruction sequences (a function's prologue) do not make every place a
// candidate. The cost grows with the program plus the kit.

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "match/kit.hpp"
#include "match/program.hpp"

namespace tandrel {

inline constexpr uint32_t window_bytes = 16;

struct Anchor {
    uint32_t object = 0;
    uint32_t section = 0;
    uint32_t offset = 0;  // of the window in the section
    int32_t function = -1;  // the function it stands for, or -1 for the whole section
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

// How often each window occurs in the kit's code sections.
using WindowCounts = std::unordered_map<uint64_t, uint32_t>;

WindowCounts count_windows(const Kit& kit);

// The rarest window in section bytes [from, to), or none.
std::optional<uint32_t> rarest_window(const KitSection& section, uint32_t from, uint32_t to,
                                      const WindowCounts& counts);

// Every place of the program where one of the anchors' windows stands,
// each once, in order.
std::vector<Candidate> find_candidates(const Program& program, const std::vector<Anchor>& anchors, const Kit& kit);

}  // namespace tandrel
