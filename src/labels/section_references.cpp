#include <algorithm>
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
// offset (each the first in list order there), and the labels made where
// none stands.
struct Places {
    const Section& section;
    std::unique_ptr<IndexEntries> by_offset;
    std::unique_ptr<KeyDirectory> directory;
    MadeLabelsBuilder made;

    Places(const Section& section_, uint64_t* space_budget)
        : section(section_),
          by_offset(std::make_unique<IndexEntries>(symbols_by_offset(section_))),
          made(section_, space_budget) {}

    // The id of the first symbol at this offset, or no_symbol.
    uint32_t look_up(uint32_t offset) {
        if (directory == nullptr) directory = std::make_unique<KeyDirectory>(*by_offset);
        const IndexEntry* entry = directory->find(offset);
        return entry != nullptr ? section.symbols[entry->index].id : no_symbol;
    }

    // No symbol has this id: Local ids count up from first_local_id, one a
    // symbol, and a program cannot hold four billion symbols.
    static constexpr uint32_t no_symbol = UINT32_MAX;
};

}  // namespace

MadeLabelsBySection name_section_references(Program& program, SymbolIndexes* indexes) {
    // The patches are walked in list order. A section a reference names and
    // the file lacks is made when first met. (Sections made here hold no
    // patches.)
    std::vector<std::unique_ptr<Places>> places;
    // Labels in space without stored bytes (.bss and the like) are bits
    // while they take no more memory than the patches themselves do.
    uint64_t space_budget = 0;
    for (const auto& section : program.section_list) space_budget += section->patches.size() * sizeof(Patch);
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
                if (known == nullptr) known = std::make_unique<Places>(target, &space_budget);
                last_number = target.number;
                last_places = known.get();
                last_position = target.position;
            }

            const uint32_t constant = patch.value;
            patch.narrow = static_cast<uint16_t>(last_position);
            if (const uint32_t id = last_places->look_up(constant); id != Places::no_symbol) {
                patch.shape = leaf_shape(ExprKind::SymRef);
                patch.value = id;
            } else {
                last_places->made.add(constant);
                patch.shape = made_label_shape;
            }
        }
    }

    MadeLabelsBySection made(places.size());
    if (indexes != nullptr) indexes->resize(std::max(indexes->size(), places.size()));
    for (size_t i = 0; i < places.size(); ++i) {
        if (places[i] == nullptr) continue;
        made[i] = std::make_unique<MadeLabels>(places[i]->made.finish());
        if (indexes != nullptr) (*indexes)[i] = std::move(places[i]->by_offset);
    }
    return made;
}

}  // namespace tandrel
