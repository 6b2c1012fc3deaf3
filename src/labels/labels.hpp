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

}  // namespace tandrel
