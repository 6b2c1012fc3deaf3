#pragma once

// The texts of the parts of an instruction or data item that the object
// file's relocations and labels decide.

#include <cstdint>
#include <span>

#include "isa/instructions.hpp"
#include "model/model.hpp"
#include "support/writer.hpp"

namespace tandrel {

// Writes a patch's expression: constants as "$%X", symbols by name ("(null)"
// for an unknown id), section bases as sectbase(name), sums left first with
// "+", a reference to a made label by that label's name. Naming a section
// the program lacks makes it.
void format_expr(Program& program, Writer& out, const Patch& patch);

// Writes the field O of an instruction that a patch covers: the patch's
// expression in the patch's form: _lo(E), _hi(E), E followed by "\t;"
// (gp-relative), or E alone. `made_prefixes`: by section position, the
// prefixes of made names (made_name_prefix) where the caller keeps them.
void format_operand(Program& program, Writer& out, const Patch& patch,
                    std::span<const PackedText> made_prefixes = {});

// The field O of an instruction without a patch, as the field's own format
// gives it, written at `at` (at most 20 bytes there); returns its end.
char* put_field_value(char* at, Field field, uint32_t word);
// A branch target without a label: "*%+d", the distance from the following
// word, written at `at` (at most 22 bytes there); returns its end.
char* put_displacement(char* at, int32_t displacement);

// Writes a word no table decodes: "DW\t$%08X".
void print_raw_word(Writer& out, uint32_t word);

}  // namespace tandrel
