#include <algorithm>
#include <memory>
#include <vector>

#include "labels/labels.hpp"
#include "model/offset_index.hpp"
#include "support/radix_sort.hpp"

namespace tandrel {

namespace {

// Section numbers are 16-bit, so every sum of a section base and a constant
// is kept in its patch, with the section number in `narrow` and the
// constant in `value`.
bool is_section_reference(const Patch& patch) {
    return patch.shape == sum_shape(ExprKind::SectBase, ExprKind::Const) ||
           patch.shape == sum_shape(ExprKind::Const, ExprKind::SectBase);
}

// A reference whose place is looked up after the walk, in offset order (see
// below). Only this pass sees the shape; every such patch leaves it named.
constexpr uint8_t queued_shape = 0xFD;

// Looking a place up costs a cache miss or two once the section's symbols
// and their directory outgrow what a core keeps close: then the references
// into it are queued, sorted by offset and merged with the sorted symbols in
// one sequential walk. Below this many bytes of index and directory (about
// as large as each other), each is looked up as it comes.
constexpr size_t largest_looked_up_index = 256 * 1024;

// One queued reference: the offset it names, and its number in the order
// of the walk.
struct QueuedReference {
    uint32_t offset;
    uint32_t number;
};

// The places of one section that references may name: its symbols by
// offset (each the first in list order there), and the labels made where
// none stands.
struct Places {
    const Section& section;
    std::unique_ptr<IndexEntries> by_offset;
    bool queue = false;  // references wait for the merge, else are looked up
    std::unique_ptr<KeyDirectory> directory;
    PodVector<QueuedReference> queued;
    MadeLabelsBuilder made;

    Places(const Section& section_, uint64_t* space_budget)
        : section(section_),
          by_offset(std::make_unique<IndexEntries>(symbols_by_offset(section_))),
          made(section_, space_budget) {
        queue = by_offset->size() * sizeof(IndexEntry) > largest_looked_up_index / 2;
    }

    // The id of the first symbol at this offset, or no_symbol.
    uint32_t look_up(uint32_t offset) {
        if (directory == nullptr) directory = std::make_unique<KeyDirectory>(*by_offset);
        const IndexEntry* entry = directory->find(offset);
        return entry != nullptr ? section.symbols[entry->index].id : no_symbol;
    }

    // Settles the queued references: the id each one names, or no_symbol
    // where a label is made, in `found` by walk number.
    void merge(PodVector<uint32_t>& found) {
        stable_sort_by_key(queued, [](const QueuedReference& r) { return r.offset; });
        const IndexEntries& symbols = *by_offset;
        size_t next = 0;
        for (const QueuedReference& reference : queued) {
            while (next < symbols.size() && symbols[next].key < reference.offset) ++next;
            if (next < symbols.size() && symbols[next].key == reference.offset) {
                found[reference.number] = section.symbols[symbols[next].index].id;
            } else {
                found[reference.number] = no_symbol;
                made.add(reference.offset);
            }
        }
        queued = {};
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
    uint32_t queued = 0;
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
            // (Walk numbers are 32-bit: past them, references are looked up.)
            if (last_places->queue && queued < UINT32_MAX) {
                last_places->queued.push_back({constant, queued++});
                patch.shape = queued_shape;
            } else if (const uint32_t id = last_places->look_up(constant); id != Places::no_symbol) {
                patch.shape = leaf_shape(ExprKind::SymRef);
                patch.value = id;
            } else {
                last_places->made.add(constant);
                patch.shape = made_label_shape;
            }
        }
    }

    if (queued > 0) {
        PodVector<uint32_t> found(queued);
        for (const auto& known : places)
            if (known != nullptr && known->queue) known->merge(found);
        // The queued references in the walk's order again.
        uint32_t number = 0;
        for (size_t s = 0; s < program.section_list.size() && number < queued; ++s) {
            PodVector<Patch>& patches = program.section_list[s]->patches;
            for (size_t i = patches.size(); i-- > 0;) {
                Patch& patch = patches[i];
                if (patch.shape != queued_shape) continue;
                const uint32_t id = found[number++];
                if (id == Places::no_symbol) {
                    patch.shape = made_label_shape;
                } else {
                    patch.shape = leaf_shape(ExprKind::SymRef);
                    patch.value = id;
                }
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
