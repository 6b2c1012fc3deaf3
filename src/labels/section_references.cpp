#include <memory>
#include <vector>

#include "support/flat_map.hpp"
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

// The places of one section that references may name: the symbols it held
// before labels were made, by offset (each the first in list order there),
// found through a directory, and the labels made since.
struct Places {
    IndexEntries symbols;     // each entry's `index` holds the symbol's id
    KeyDirectory directory{symbols};
    FlatMap made;             // offset -> id of the label made there

    explicit Places(const Section& section) : symbols(with_ids(section)) {}

    static IndexEntries with_ids(const Section& section) {
        IndexEntries entries = symbols_by_offset(section);
        for (IndexEntry& entry : entries) entry.index = section.symbols[entry.index].id;
        return entries;
    }
};

}  // namespace

void name_section_references(Program& program) {
    // The patches are walked in list order; a place with no symbol gets one
    // made label, which every later reference to it names too. A section a
    // reference names and the file lacks is made when first met. (Sections
    // made here hold no patches.)
    std::vector<std::unique_ptr<Places>> places;
    uint32_t last_number = UINT32_MAX;
    Places* last_places = nullptr;
    Section* last_target = nullptr;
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
                last_target = &target;
            }

            const uint32_t constant = patch.value;
            uint32_t id = 0;
            if (const IndexEntry* symbol = last_places->directory.find(constant)) {
                id = symbol->index;
            } else {
                const auto [made, added] = last_places->made.find_or_insert(constant, 0);
                if (added) *made = add_made_label(program, *last_target, constant);
                id = *made;
            }
            patch.shape = leaf_shape(ExprKind::SymRef);
            patch.value = id;
        }
    }
}

}  // namespace tandrel
