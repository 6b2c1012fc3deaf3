#pragma once

#include <cstdint>

#include "format/code_context.hpp"

namespace tandrel {

// How an unrelocated field is written: "%d", "$%04X" or "$%07X".
enum class OperandFormat : uint8_t { Dec, Hex4, Hex7 };

// Room reserved at once for the fixed-length part of an operand list:
// registers, punctuation and unrelocated numbers. Decoders write those
// through a cursor into it, and anything of unknown length (a patch's
// expression, a label) through the writer between two reservations.
inline constexpr size_t operand_room = 96;

// An unrelocated field in its format at `at`; returns the end of the text.
// (Writes up to 11 bytes past the text's end.)
inline char* put_unrelocated(char* at, OperandFormat format, uint32_t value) {
    switch (format) {
        case OperandFormat::Dec: return at + Writer::format_dec(at, static_cast<int32_t>(value));
        case OperandFormat::Hex4:
            *at = '$';
            return at + 1 + Writer::format_hex(at + 1, value, 4, Writer::upper_digits);
        case OperandFormat::Hex7:
            *at = '$';
            return at + 1 + Writer::format_hex(at + 1, value, 7, Writer::upper_digits);
    }
    return at;
}

// Writes a field the object file may relocate. Without a patch, the value in
// the given format; with one, the patch's expression in the patch's form:
// _lo(E), _hi(E), E followed by "\t;" (gp-relative), or E alone.
void format_operand(CodeContext& ctx, const Patch* patch, OperandFormat format, uint32_t value);

// Writes a patch's expression: constants as "$%X", symbols by name ("(null)"
// for an unknown id), section bases as sectbase(name), sums left first with "+".
void format_expr(Program& program, Writer& out, const Patch& patch);

// Writes a relative branch's target: the first symbol standing at it in the
// listed section, or "*%+d" with the displacement from the following word.
void format_branch_target(CodeContext& ctx, uint32_t next_offset, int32_t displacement);

// Writes a word no decoder accepts: "DW\t$%08X".
void print_raw_word(Writer& out, uint32_t word);

}  // namespace tandrel
