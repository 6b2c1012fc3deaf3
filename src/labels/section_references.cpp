#include <memory>
#include <vector>

#include "labels/labels.hpp"
#include "model/offset_index.hpp"

namespace tandrel {

namespace {

// Section numbers are 16-bit, so every sum of a section base and a constant
// is kept in its patch, with the section number in `narrow` and the
// constant in `value`.
bool is_section_reference(const Patch& patch) {
    return patch.shape == sum_shape(ExprKind::SectBase, ExprKind::Const) ||
           patch.shape == sum_shape(ExprKind::Const, ExprKind::SectBase);
}

// The places of one section that references may name: its symbols by
// offset (each the first in list order there), found through a directory,
// and the labels made where none stands.
struct Places {
    IndexEntries symbols;  // each entry's `index` holds the symbol's id
    KeyDirectory directory{symbols};
    MadeLabelsBuilder made;

    explicit Places(const Section& section) : symbols(with_ids(section)), made(section) {}

    static IndexEntries with_ids(const Section& section) {
        IndexEntries entries = symbols_by_offset(section);
        for (IndexEntry& entry : entries) entry.index = section.symbols[entry.index].id;
        return entries;
    }
};

}  // namespace

MadeLabelsBySection name_section_references(Program& program) {
    // The patches are walked in list order. A section a reference names and
    // the file lacks is made when first met. (Sections made here hold no
    // patches.)
    std::vector<std::unique_ptr<Places>> places;
    uint32_t last_number = UINT32_MAX;
    Places* last_places = nullptr;
    uint32_t last_position = 0;
    for (size_t s = 0; s < program.section_list.size(); ++s) {
        PodVector<Patch>& patches = program.section_list[s]->patches;
        for (size_t i = patches.size(); i-- > 0;) {
            Patch& patch = patches[i];
            // Section 0 holds the external symbols, which stand at no offset:
            // a label there would be listed as an external reference.
            if (!is_section_reference(patch) || patch.narrow == 0) continue;
            if (patch.narrow != last_number) {
                Section& target = find_or_add_section(program, patch.narrow);
                if (target.position >= places.size()) places.resize(program.section_list.size());
                std::unique_ptr<Places>& known = places[target.position];
                if (known == nullptr) known = std::make_unique<Places>(target);
                last_number = target.number;
                last_places = known.get();
                last_position = target.position;
            }

            const uint32_t constant = patch.value;
            if (const IndexEntry* symbol = last_places->directory.find(constant)) {
                patch.shape = leaf_shape(ExprKind::SymRef);
                patch.value = symbol->index;
            } else {
                last_places->made.add(constant);
                patch.shape = made_label_shape;
                patch.narrow = static_cast<uint16_t>(last_position);
                patch.value = constant;
            }
        }
    }

    MadeLabelsBySection made(places.size());
    for (size_t i = 0; i < places.size(); ++i)
        if (places[i] != nullptr) made[i] = std::make_unique<MadeLabels>(places[i]->made.finish());
    return made;
}

}  // namespace tandrel
