#pragma once

// Finding a kit's objects in a program: where each object's code stands
// whole, or where some of its functions do; what each match teaches of
// the addresses of the symbols it defines and of those its patches pin;
// and one address per global name across the program, with every place
// where the evidence disagrees reported rather than settled.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "match/kit.hpp"
#include "match/program.hpp"

namespace tandrel {

struct MatchOptions {
    // A match whose code has fewer fixed bits (bits compared that no patch
    // writes) than this says too little to be reported on its own: 128
    // bits is four whole instructions.
    uint64_t min_bits = 128;
    std::optional<unsigned> near_percent;  // report near misses of at least this share of words
    std::optional<uint32_t> gp;             // gp, when the command line gives it
    unsigned threads = 2;
};

enum class SectionState : uint8_t {
    Matches,    // every fixed bit of its bytes equals the program's
    Differs,    // some do not (`differing_words`)
    Space,      // placed, but it holds no bytes to compare
    Outside,    // placed at addresses the program does not load
    NotPlaced,  // no patch says where it stands
};

struct PlacedSection {
    uint32_t section = 0;  // index in the object
    uint32_t address = 0;
    uint32_t size = 0;
    SectionState state = SectionState::NotPlaced;
    uint32_t differing_words = 0;
    std::optional<uint64_t> file_offset;  // in the PROGRAM file, when its bytes are there
};

enum class FoundKind : uint8_t { Function, Data, Referenced };

struct FoundSymbol {
    std::string name;
    uint32_t address = 0;
    uint32_t size = 0;  // 0: not known
    FoundKind kind = FoundKind::Referenced;
    bool global = true;
};

// One object found at one place.
struct Placement {
    uint32_t object = 0;   // index in Kit::objects
    uint32_t section = 0;  // its code section that was placed
    uint32_t address = 0;  // where that section starts
    uint32_t size = 0;     // its size
    bool partial = false;
    bool lifted = false;   // too small alone; found by the gap it fills
    std::vector<uint32_t> functions_found;  // partial: indexes of the section's functions
    uint64_t evidence = 0;                  // fixed bits compared
    std::vector<PlacedSection> sections;    // every section of the object
    std::vector<FoundSymbol> defined;       // what it defines, where
    std::vector<FoundSymbol> pinned;        // what its patches pin, defined elsewhere
};

// What is reported at one place: one placement, or several candidates that
// match it equally, which the rest of the program may have settled.
struct Match {
    std::vector<uint32_t> candidates;  // indexes in MatchResult::placements; one when not ambiguous
    // The candidate that the rest of the program leaves standing alone.
    std::optional<uint32_t> settled;
    bool ambiguous() const { return candidates.size() > 1 && !settled; }
    // The placement it stands for, when there is one.
    std::optional<uint32_t> chosen() const {
        if (settled) return settled;
        if (candidates.size() == 1) return candidates.front();
        return std::nullopt;
    }
};

struct MergedSymbol {
    std::string name;
    uint32_t address = 0;
    uint32_t size = 0;
    FoundKind kind = FoundKind::Referenced;
    uint32_t placement = 0;  // where it comes from
};

struct Conflict {
    std::string name;
    uint32_t first_address = 0;
    uint32_t first_placement = 0;
    uint32_t second_address = 0;
    uint32_t second_placement = 0;
    std::string why;
};

struct Overlap {
    uint32_t kept = 0;     // the placement whose evidence covers the other's
    uint32_t dropped = 0;
};

struct NearMiss {
    uint32_t object = 0;
    std::optional<uint32_t> function;  // none: the whole object
    uint32_t address = 0;              // where the object's code section would start
    uint32_t percent = 0;
    std::vector<uint32_t> differing;   // offsets in the section of the words that differ
};

struct MatchResult {
    std::vector<Placement> placements;
    std::vector<Match> matches;  // in address order
    std::vector<MergedSymbol> symbols;  // in address order, each name once
    std::vector<Conflict> conflicts;
    std::vector<Overlap> overlaps;
    // Partial placements that a whole match contradicts: each named by a
    // conflict, in no match.
    std::vector<uint32_t> set_aside;
    std::vector<NearMiss> near;
    size_t below_threshold = 0;  // placements left out as too small
};

MatchResult match_program(const ProgramImage& program, const Kit& kit, const MatchOptions& options);

}  // namespace tandrel
