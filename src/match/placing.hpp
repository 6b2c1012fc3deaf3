#pragma once

// One object tried at one place: its code section whole, or one function
// of it; then, from what the patches taught, its other sections placed and
// compared, and the addresses of its symbols and of those it uses.

#include <optional>

#include "match/anchors.hpp"
#include "match/match.hpp"
#include "match/solve.hpp"

namespace tandrel {

// The object's code section at the candidate's address: every fixed bit
// equal and every patch agreeing, or nothing.
std::optional<Placement> place_whole(const KitObject& object, const ProgramImage& program, const Candidate& candidate,
                                     std::optional<uint32_t> gp);

// One function of the code section standing at `address`: its fixed bits
// and its patches read into `bindings` (which may hold what other
// functions of the same place taught). False when it does not stand there;
// `bindings` is then as it was.
bool place_function(const KitObject& object, uint32_t section, const KitFunction& function, uint32_t address,
                    const ProgramImage& program, std::optional<uint32_t> gp, Bindings& bindings);

// Places the sections the patches located, compares them, and lists the
// symbols: for a partial placement only those of the functions found and
// of the data placed.
void finish_placement(const KitObject& object, const ProgramImage& program, std::optional<uint32_t> gp,
                      Bindings& bindings, Placement& placement);

}  // namespace tandrel
