#pragma once

// What the placements say together: places that several objects match
// equally, settled where the rest of the program tells them apart; bytes
// that two placements claim; one address per global name, and every name
// whose evidence disagrees reported as a conflict and left out.

#include <optional>
#include <vector>

#include "match/match.hpp"

namespace tandrel {

// Small objects of an archive that fill exactly the gap between two placed
// objects of the same archive (the linker lays one archive's code side by
// side) are placed there, marked as lifted.
void lift_small_objects(const ProgramImage& program, const Kit& kit, std::optional<uint32_t> gp,
                        const MatchOptions& options, std::vector<Placement>& placements);

// Orders the placements, groups them into matches and fills the symbol
// list, the conflicts and the overlaps.
void resolve(const Kit& kit, MatchResult& result);

}  // namespace tandrel
