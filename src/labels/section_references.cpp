#include "labels/labels.hpp"

namespace tandrel {

void name_section_references(Program& program) {
    // Sections appended by find_or_add_section are visited too (they hold no patches).
    for (size_t s = 0; s < program.section_list.size(); ++s) {
        Section& section = *program.section_list[s];
        for (Patch& patch : patch_list(section)) {
            if (expr_kind(program, patch.expr) != ExprKind::Add) continue;
            const ExprRef left = expr_left(program, patch.expr);
            const ExprRef right = expr_right(program, patch.expr);
            const ExprKind left_kind = expr_kind(program, left);
            const ExprKind right_kind = expr_kind(program, right);
            uint32_t base = 0;
            uint32_t constant = 0;
            if (left_kind == ExprKind::SectBase && right_kind == ExprKind::Const) {
                base = expr_value(program, left);
                constant = expr_value(program, right);
            } else if (left_kind == ExprKind::Const && right_kind == ExprKind::SectBase) {
                base = expr_value(program, right);
                constant = expr_value(program, left);
            } else {
                continue;
            }
            // Section 0 holds the external symbols, which stand at no offset:
            // a label there would be listed as an external reference.
            if (base == 0) continue;

            Section& target = find_or_add_section(program, base);
            const Symbol* found = first_symbol_at(target, constant);
            const uint32_t id = found != nullptr
                                    ? found->id
                                    : add_local_symbol(program, target, constant,
                                                       make_label_name(target.name, constant));
            replace_with_symref(program, patch.expr, id);
        }
    }
}

}  // namespace tandrel
