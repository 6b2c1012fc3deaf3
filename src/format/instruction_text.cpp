#include "format/instruction_text.hpp"

#include "format/operands.hpp"
#include "isa/register_names.hpp"

namespace tandrel {

namespace {

void put_register(Writer& out, uint32_t bank, uint32_t number) { out.put_packed(packed_register_names[bank + number]); }
void put_cpu(Writer& out, uint32_t number) { put_register(out, cpu_bank, number); }

void put_digit(Writer& out, uint32_t value) { out.put(static_cast<char>('0' + value)); }

}  // namespace

void print_instruction(Writer& out, const Instruction& ins, const WordContext& context) {
    const InstrFields f = ins.fields();
    if (ins.is_raw()) {
        print_raw_word(out, f.word);
        return;
    }
    out.put_packed(ins.mnemonic());
    const Layout layout = ins.layout();
    if (layout == Layout::None) return;
    out.put('\t');
    const auto operand = [&] { format_operand(context.program, out, context.patch, ins.field(), ins.word); };
    const auto target = [&] { format_branch_target(context.program, out, context.target_label, f.imm * 4); };
    switch (layout) {
        case Layout::None: return;
        case Layout::RdRtSa:
            put_cpu(out, f.rd);
            out.put(',');
            put_cpu(out, f.rt);
            out.put(',');
            out.put_dec(f.sa);
            return;
        case Layout::RdRtRs:
            put_cpu(out, f.rd);
            out.put(',');
            put_cpu(out, f.rt);
            out.put(',');
            put_cpu(out, f.rs);
            return;
        case Layout::Rs: put_cpu(out, f.rs); return;
        case Layout::Rd: put_cpu(out, f.rd); return;
        case Layout::RdRs:
            put_cpu(out, f.rd);
            out.put(',');
            put_cpu(out, f.rs);
            return;
        case Layout::RsRt:
            put_cpu(out, f.rs);
            out.put(',');
            put_cpu(out, f.rt);
            return;
        case Layout::RdRsRt:
            put_cpu(out, f.rd);
            out.put(',');
            put_cpu(out, f.rs);
            out.put(',');
            put_cpu(out, f.rt);
            return;
        case Layout::Code:
            out.put('$');
            out.put_hex(f.code, 1);
            return;
        case Layout::RsT:
            put_cpu(out, f.rs);
            out.put(',');
            target();
            return;
        case Layout::RsRtT:
            put_cpu(out, f.rs);
            out.put(',');
            put_cpu(out, f.rt);
            out.put(',');
            target();
            return;
        case Layout::O: operand(); return;
        case Layout::RtO:
            put_cpu(out, f.rt);
            out.put(',');
            operand();
            return;
        case Layout::RtRsO:
            put_cpu(out, f.rt);
            out.put(',');
            put_cpu(out, f.rs);
            out.put(',');
            operand();
            return;
        case Layout::RtOBase:
        case Layout::GdOBase:
            put_register(out, layout == Layout::GdOBase ? gte_data_bank : cpu_bank, f.rt);
            out.put(',');
            operand();
            out.put('(');
            put_cpu(out, f.rs);
            out.put(')');
            return;
        case Layout::RtC0:
        case Layout::RtGd:
        case Layout::RtGc:
            put_cpu(out, f.rt);
            out.put(',');
            put_register(out,
                         layout == Layout::RtC0   ? cop0_bank
                         : layout == Layout::RtGd ? gte_data_bank
                                                      : gte_control_bank,
                         f.rd);
            return;
        case Layout::Sf: put_digit(out, (f.word >> 19) & 1); return;
        case Layout::SfMxVCvLm:
            put_digit(out, (f.word >> 19) & 1);  // sf
            out.put(',');
            put_digit(out, (f.word >> 17) & 3);  // mx
            out.put(',');
            put_digit(out, (f.word >> 15) & 3);  // v
            out.put(',');
            put_digit(out, (f.word >> 13) & 3);  // cv
            out.put(',');
            put_digit(out, (f.word >> 10) & 1);  // lm
            return;
        case Layout::Command:
            out.put('$');
            out.put_lower_hex(gte_command(f));
            return;
    }
}

}  // namespace tandrel
