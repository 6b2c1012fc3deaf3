/*
 * Tries one object at one place in the program and works out what follows if it stands there. A
 * try passes only when its range is loaded, its fixed bits agree and its patches can be read
 * without contradiction; what those patches teach collects in a Bindings, the state handed from
 * step to step. The finishing step follows the bases in it from section to section, then uses them
 * to turn symbol offsets into addresses. A whole try finishes itself, while functions tried singly
 * can share one Bindings, and the placement's section, address and list of functions must be
 * filled in before finishing.
 */
#include "match/placing.hpp"

#include <algorithm>

namespace tandrel {

namespace {

// An empty range counts as inside wherever it stands, so a section of no bytes is never called
// outside the program.
bool in_program(const ProgramImage& program, uint32_t address, uint32_t size) {
    return size == 0 || program.holding(address, size) != nullptr;
}

// With a segment at 0x80010000 whose bytes start at file offset 2048, address 0x80010010 gives
// 2064.
std::optional<uint64_t> file_offset(const ProgramImage& program, uint32_t address, uint32_t size) {
    const Segment* segment = program.holding(address, size);
    if (segment == nullptr) return std::nullopt;
    return segment->file_offset + (address - segment->address);
}

// Symbol sizes: up to the next symbol of the section or its end, or a
// function's extent.
uint32_t size_of(const KitObject& object, uint32_t section, uint32_t offset) {
    const KitSection& s = object.sections[section];
    for (const KitFunction& f : s.functions)
        if (f.start == offset) return f.end - f.start;
    // Only a symbol strictly beyond the offset can end the range, so two names at one offset get
    // the same size. In a section of 0x40 bytes with symbols at 0x10, 0x10 and 0x28 and no
    // function starting there, each has 0x18 bytes. An offset at or past the section's end gives
    // 0, which stands for an unknown size.
    uint32_t end = s.size;
    for (const LinkSymbol& symbol : object.object.symbols) {
        if (symbol.kind != LinkSymbolKind::Exported && symbol.kind != LinkSymbolKind::Local) continue;
        if (object.table.section_numbered(symbol.section) != section) continue;
        if (symbol.offset > offset && symbol.offset < end) end = symbol.offset;
    }
    return end > offset ? end - offset : 0;
}

bool in_found_function(const KitObject& object, const Placement& placement, uint32_t offset) {
    const std::vector<KitFunction>& functions = object.sections[placement.section].functions;
    for (uint32_t f : placement.functions_found)
        if (offset >= functions[f].start && offset < functions[f].end) return true;
    return false;
}

}  // namespace

std::optional<Placement> place_whole(const KitObject& object, const ProgramImage& program, const Candidate& candidate,
                                     std::optional<uint32_t> gp) {
    const KitSection& section = object.sections[candidate.section];
    if (!in_program(program, candidate.address, section.size)) return std::nullopt;
    if (!fixed_bits_agree(section, 0, section.size, program, candidate.address)) return std::nullopt;
    Bindings bindings(object);
    // The base of the code section is known from the candidate, so it goes in before the patches
    // are read against it.
    bindings.bases[candidate.section].learn_full(candidate.address);
    if (!read_patches(object, candidate.section, 0, section.size, candidate.address, program, gp, bindings))
        return std::nullopt;
    Placement placement;
    placement.object = object.order;
    placement.section = candidate.section;
    placement.address = candidate.address;
    placement.size = section.size;
    placement.evidence = section.fixed_bits;
    finish_placement(object, program, gp, bindings, placement);
    return placement;
}

// The address is where the whole section would start, not the function: a function starting at
// 0x20 is looked for at address + 0x20. That keeps one base for all functions tried at the same
// place.
bool place_function(const KitObject& object, uint32_t section, const KitFunction& function, uint32_t address,
                    const ProgramImage& program, std::optional<uint32_t> gp, Bindings& bindings) {
    const KitSection& s = object.sections[section];
    if (!in_program(program, address + function.start, function.end - function.start)) return false;
    if (!fixed_bits_agree(s, function.start, function.end, program, address)) return false;
    // Work on a copy, since reading the patches may already have taught it something by the time
    // one of them disagrees. The caller's bindings are replaced only after every check has passed.
    Bindings trial = bindings;
    if (!trial.bases[section].learn_full(address)) return false;
    if (!read_patches(object, section, function.start, function.end, address, program, gp, trial)) return false;
    bindings = std::move(trial);
    return true;
}

void finish_placement(const KitObject& object, const ProgramImage& program, std::optional<uint32_t> gp,
                      Bindings& bindings, Placement& placement) {
    const size_t count = object.sections.size();
    placement.sections.assign(count, PlacedSection{});
    for (uint32_t s = 0; s < count; ++s) {
        placement.sections[s].section = s;
        placement.sections[s].size = object.sections[s].size;
    }
    PlacedSection& code = placement.sections[placement.section];
    code.address = placement.address;
    // For a whole placement this needs no second comparison, as place_whole has compared every
    // fixed bit already. A partial one is compared again below.
    code.state = SectionState::Matches;
    code.file_offset = file_offset(program, placement.address, code.size);
    if (placement.partial) {
        // Only some of its functions stand: the section as a whole may not.
        if (!code.file_offset) {
            code.state = SectionState::Outside;
        } else {
            code.differing_words =
                count_differing_words(object.sections[placement.section], 0, code.size, program, placement.address)
                    .differing;
            if (code.differing_words != 0) code.state = SectionState::Differs;
        }
    }

    // A placed section's own patches may place more: until none does.
    std::vector<bool> done(count, false);
    // The code section's patches were read when it was placed, so the loop starts from what they
    // taught.
    done[placement.section] = true;
    // A section may place one with a lower index, which this pass has already gone by, hence the
    // repeated passes. If section 2 places section 0, the first pass handles 2, the second 0, and
    // the third finds nothing and ends the loop. Each section is handled at most once, so it
    // terminates.
    for (bool progress = true; progress;) {
        progress = false;
        for (uint32_t s = 0; s < count; ++s) {
            if (done[s] || !bindings.bases[s].full) continue;
            done[s] = true;
            progress = true;
            const KitSection& section = object.sections[s];
            PlacedSection& placed = placement.sections[s];
            placed.address = bindings.bases[s].value;
            // The address is kept although there is nothing to compare, and the symbols of such a
            // section are still listed below.
            if (!section.stored) {
                placed.state = SectionState::Space;
                continue;
            }
            if (!in_program(program, placed.address, section.size)) {
                placed.state = SectionState::Outside;
                continue;
            }
            placed.file_offset = file_offset(program, placed.address, section.size);
            const WordCount words = count_differing_words(section, 0, section.size, program, placed.address);
            // Here a patch that disagrees does not reject the placement; it is counted with the
            // differing words. Two differing words and one contradicted patch give 3, and the
            // section is marked as differing.
            uint32_t contradicted = 0;
            read_patches(object, s, 0, section.size, placed.address, program, gp, bindings, &contradicted);
            placed.differing_words = words.differing + contradicted;
            placed.state = placed.differing_words == 0 ? SectionState::Matches : SectionState::Differs;
        }
    }

    // The symbols it defines, where their sections stand; those its
    // patches pinned that only the link places.
    for (uint32_t i = 0; i < object.object.symbols.size(); ++i) {
        const LinkSymbol& symbol = object.object.symbols[i];
        if (symbol.kind == LinkSymbolKind::Exported || symbol.kind == LinkSymbolKind::Local) {
            const uint32_t s = object.table.section_numbered(symbol.section);
            // The test for no section must come first, because the value would otherwise index
            // past the end of the bases.
            if (s == UINT32_MAX || !bindings.bases[s].full) continue;
            const bool code_section = object.sections[s].code;
            // Offsets in functions that were not found say nothing about this program. Symbols of
            // other placed sections are kept.
            if (placement.partial && s == placement.section && !in_found_function(object, placement, symbol.offset))
                continue;
            FoundSymbol found;
            found.name = symbol.name;
            found.address = bindings.bases[s].value + symbol.offset;
            found.size = size_of(object, s, symbol.offset);
            found.kind = code_section ? FoundKind::Function : FoundKind::Data;
            found.global = symbol.kind == LinkSymbolKind::Exported;
            placement.defined.push_back(std::move(found));
        } else if (!object.table.places[i].placed() && bindings.symbols[i].full) {
            // The index i is shared by the object's symbols, the table's places and the bindings.
            // Size stays 0, not known, except for a common symbol, which carries its own.
            FoundSymbol found;
            found.name = symbol.name;
            found.address = bindings.symbols[i].value;
            if (symbol.kind == LinkSymbolKind::Common) {
                found.kind = FoundKind::Data;
                found.size = symbol.size;
            }
            placement.pinned.push_back(std::move(found));
        }
    }
}

}  // namespace tandrel
