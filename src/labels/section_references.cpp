#include "labels/labels.hpp"

namespace tandrel {

void name_section_references(Program& program) {
    // Sections appended by find_or_add_section are visited too (they hold no patches).
    for (size_t s = 0; s < program.section_list.size(); ++s) {
        Section& section = *program.section_list[s];
        for (Patch& patch : patch_list(section)) {
            const Expr& sum = program.exprs[patch.expr];
            if (sum.kind != ExprKind::Add) continue;
            const Expr& left = program.exprs[sum.left];
            const Expr& right = program.exprs[sum.right];
            uint32_t base = 0;
            uint32_t constant = 0;
            if (left.kind == ExprKind::SectBase && right.kind == ExprKind::Const) {
                base = left.value;
                constant = right.value;
            } else if (left.kind == ExprKind::Const && right.kind == ExprKind::SectBase) {
                base = right.value;
                constant = left.value;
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
            free_expr(program, patch.expr);
            patch.expr = new_symref_expr(program, id);
        }
    }
}

}  // namespace tandrel
