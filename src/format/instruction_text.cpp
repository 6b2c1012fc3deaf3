/*
 * Writes one decoded instruction as a complete listing line, from the leading tab to the newline.
 * The instruction supplies its mnemonic, layout and fields, while the context supplies what
 * surrounds the word: a patch on it and the label its branch may reach. Fixed parts go through a
 * raw cursor into reserved room; operands that need the writer's own calls first commit the cursor
 * with advance_to and then take fresh room. The last advance_to commits the rest of the line.
 */
#include "format/instruction_text.hpp"

#include "format/names.hpp"
#include "format/operands.hpp"
#include "isa/register_names.hpp"

namespace tandrel {

namespace {

// The fixed parts of a line (tab, mnemonic, registers, numbers, commas) go
// straight into the writer's buffer after one check for room: the longest
// is a tab, a mnemonic, three registers and two commas, or two registers and
// a number, each register and mnemonic written as an 8-byte move.
constexpr size_t fixed_room = 64;

// Each bank is a run of names in one shared table, so the bank's start plus the register number
// finds the name.
char* put_register(char* at, uint32_t bank, uint32_t number) {
    return Writer::put_packed_at(at, packed_register_names[bank + number]);
}
char* put_cpu(char* at, uint32_t number) { return put_register(at, cpu_bank, number); }
// Writes a single character, so the value must be 0 to 9; the callers mask theirs to one or two
// bits.
char* put_digit(char* at, uint32_t value) {
    *at = static_cast<char>('0' + value);
    return at + 1;
}
// Returns the next position, as the other helpers do, so that calls can be nested: the innermost
// one writes first.
char* put_char(char* at, char c) {
    *at = c;
    return at + 1;
}

}  // namespace

void write_instruction_line(Writer& out, const Instruction& ins, const WordContext& context) {
    const InstrFields f = ins.fields();
    // Handled before any room is taken, because this path goes through the writer alone.
    if (ins.is_raw()) {
        out.put('\t');
        print_raw_word(out, f.word);
        out.put('\n');
        return;
    }
    char* at = out.room(fixed_room);
    at = put_char(at, '\t');
    at = Writer::put_packed_at(at, ins.mnemonic());
    const Layout layout = ins.layout();
    // No tab follows a mnemonic that has no operands.
    if (layout == Layout::None) {
        out.advance_to(put_char(at, '\n'));
        return;
    }
    at = put_char(at, '\t');
    // The operand a patch may replace, and a branch target that may be a
    // label: these leave the buffer to the writer's own calls, and come back
    // with room for the rest of the line.
    const auto operand = [&] {
        // An unpatched value has a bounded length and stays in the reserved room.
        if (context.patch == nullptr) {
            at = put_field_value(at, ins.field(), ins.word);
            return;
        }
        // Commits the text so far, since format_operand appends at the writer's end and would
        // otherwise overwrite it.
        out.advance_to(at);
        format_operand(context.program, out, *context.patch, context.made_prefixes);
        at = out.room(fixed_room);
    };
    const auto target = [&] {
        // With no label to name, the branch is written as its distance in bytes: an immediate of
        // -2 gives -8.
        if (context.target_label == nullptr && context.made_label_section == nullptr) {
            at = put_displacement(at, f.imm() * 4);
            return;
        }
        // A made label whose prefix is kept is written straight into the buffer, and this comes
        // before target_label is looked at. The section is tested first because its position is
        // read for the lookup.
        if (const PackedText* prefix = context.made_label_section != nullptr
                                           ? kept_made_prefix(context.made_prefixes, context.made_label_section->position)
                                           : nullptr) {
            at = put_made_name_at(at, *prefix, context.made_label_offset);
            return;
        }
        out.advance_to(at);
        if (context.target_label != nullptr) {
            put_name(out, context.program, *context.target_label);
        } else {
            // The section is not null here: the first test returned when both it and target_label
            // were null.
            put_made_name(out, context.made_label_section->name, context.made_label_offset);
        }
        at = out.room(fixed_room);
    };
    switch (layout) {
        // Already returned above; listed so that the switch names this layout too.
        case Layout::None: break;
        case Layout::RdRtSa:
            at = put_char(put_cpu(at, f.rd()), ',');
            at = put_char(put_cpu(at, f.rt()), ',');
            at += Writer::format_dec(at, f.sa());
            break;
        case Layout::RdRtRs:
            at = put_char(put_cpu(at, f.rd()), ',');
            at = put_char(put_cpu(at, f.rt()), ',');
            at = put_cpu(at, f.rs());
            break;
        case Layout::Rs: at = put_cpu(at, f.rs()); break;
        case Layout::Rd: at = put_cpu(at, f.rd()); break;
        case Layout::RdRs:
            at = put_char(put_cpu(at, f.rd()), ',');
            at = put_cpu(at, f.rs());
            break;
        case Layout::RsRt:
            at = put_char(put_cpu(at, f.rs()), ',');
            at = put_cpu(at, f.rt());
            break;
        case Layout::RdRsRt:
            at = put_char(put_cpu(at, f.rd()), ',');
            at = put_char(put_cpu(at, f.rs()), ',');
            at = put_cpu(at, f.rt());
            break;
        case Layout::Code:
            at = put_char(at, '$');
            at += Writer::format_hex(at, f.code(), 1);
            break;
        case Layout::RsT:
            at = put_char(put_cpu(at, f.rs()), ',');
            target();
            break;
        case Layout::RsRtT:
            at = put_char(put_cpu(at, f.rs()), ',');
            at = put_char(put_cpu(at, f.rt()), ',');
            target();
            break;
        // The instruction's own field() tells how an unpatched operand is written, so one layout
        // serves jumps, signed and unsigned immediates alike.
        case Layout::O: operand(); break;
        case Layout::RtO:
            at = put_char(put_cpu(at, f.rt()), ',');
            operand();
            break;
        case Layout::RtRsO:
            at = put_char(put_cpu(at, f.rt()), ',');
            at = put_char(put_cpu(at, f.rs()), ',');
            operand();
            break;
        case Layout::RtOBase:
        case Layout::GdOBase:
            // Only the bank of rt differs between the two layouts; the base register rs is a CPU
            // register in both.
            at = put_register(at, layout == Layout::GdOBase ? gte_data_bank : cpu_bank, f.rt());
            at = put_char(at, ',');
            operand();
            at = put_char(put_cpu(put_char(at, '('), f.rs()), ')');
            break;
        case Layout::RtC0:
        case Layout::RtGd:
        case Layout::RtGc:
            // The CPU register comes first whichever way the move goes, and the layout chooses the
            // bank that rd is named from.
            at = put_char(put_cpu(at, f.rt()), ',');
            at = put_register(at,
                              layout == Layout::RtC0   ? cop0_bank
                              : layout == Layout::RtGd ? gte_data_bank
                                                       : gte_control_bank,
                              f.rd());
            break;
        case Layout::Sf: at = put_digit(at, (f.word >> 19) & 1); break;
        // For example, low 20 bits of 0x86012 have bits 19, 14 and 13 set among these fields, and
        // give 1,0,0,3,0.
        case Layout::SfMxVCvLm:
            at = put_char(put_digit(at, (f.word >> 19) & 1), ',');  // sf
            at = put_char(put_digit(at, (f.word >> 17) & 3), ',');  // mx
            at = put_char(put_digit(at, (f.word >> 15) & 3), ',');  // v
            at = put_char(put_digit(at, (f.word >> 13) & 3), ',');  // cv
            at = put_digit(at, (f.word >> 10) & 1);                 // lm
            break;
        case Layout::Command:
            at = put_char(at, '$');
            // At least one digit is written, without leading zeros, and in lower case.
            at += Writer::format_hex(at, gte_command(f), 1, Writer::Case::Lower);
            break;
    }
    // Commits everything since the last advance_to; without it the end of the line would be lost.
    out.advance_to(put_char(at, '\n'));
}

}  // namespace tandrel
