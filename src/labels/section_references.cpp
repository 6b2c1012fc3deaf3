#include "labels/labels.hpp"

namespace tandrel {

void name_section_references(Program& program) {
    // Sections appended by find_or_add_section are visited too (they hold no patches).
    for (size_t s = 0; s < program.section_list.size(); ++s) {
        Section& section = *program.section_list[s];
        for (Patch& patch : patch_list(section)) {
            // Section numbers are 16-bit, so every such sum is kept in its
            // patch, the constant in `value`.
            if (patch.shape != sum_shape(ExprKind::SectBase, ExprKind::Const) &&
                patch.shape != sum_shape(ExprKind::Const, ExprKind::SectBase))
                continue;
            const uint32_t base = patch.narrow;
            const uint32_t constant = patch.value;
            // Section 0 holds the external symbols, which stand at no offset:
            // a label there would be listed as an external reference.
            if (base == 0) continue;

            Section& target = find_or_add_section(program, base);
            const Symbol* found = first_symbol_at(target, constant);
            const uint32_t id = found != nullptr ? found->id : add_made_label(program, target, constant);
            patch.shape = leaf_shape(ExprKind::SymRef);
            patch.value = id;
        }
    }
}

}  // namespace tandrel
