#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "model/model.hpp"

namespace tandrel {

// Turns every patch expression that adds one section base and one constant
// into a reference to the first symbol at that place, making a Local label
// there when there is none.
void name_section_references(Program& program);

// Gives every relative branch target of the section a Local label, unless a
// symbol already stands there.
void label_branch_targets(Program& program, Section& section);

// The same in two steps. The first reads only the section's bytes (so it
// may run while other passes add symbols and labels): every target of a
// relative branch, each once, in the order the words first name them. The
// second labels those where no symbol stands, in that order.
using BranchTargets = BigVector<uint32_t>;
BranchTargets find_branch_targets(std::span<const uint8_t> file, const Section& section);
void label_branch_targets(Program& program, Section& section, const BranchTargets& targets);

}  // namespace tandrel
