#pragma once

// The bundled example program: the console's executable that a linker of
// the format would make from the example archive, laid out here: every
// member's code one after the other from 0x80010000, then their data, then
// their reserved space and common blocks; the symbols they use and none
// defines (the console's system calls and the game's own) at fixed
// addresses below the code; gp 0x7FF0 past the start of the data; every
// patch's field filled from those addresses by the rules in
// patches/patch_rules.hpp. `make_example_program`
// writes it to examples/example.exe with what tandrel-match reports for it
// against the archive; a test keeps both current.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "archive/archive.hpp"
#include "example_archive.hpp"
#include "object/link_reader.hpp"
#include "patches/link_values.hpp"
#include "patches/patch_rules.hpp"

namespace tandrel::examples {

inline constexpr uint32_t example_load_address = 0x80010000;
inline constexpr uint32_t example_outside_symbols = 0x80008000;  // where the symbols no member defines stand

inline Bytes example_program() {
    const Bytes archive_bytes = example_archive();
    const Archive archive = read_archive(archive_bytes);
    std::vector<LinkObject> objects;
    for (const ArchiveMember& member : archive.members) objects.push_back(read_link_object(member.object));

    // Sections in three passes: code, data with bytes, then space.
    std::vector<std::vector<uint32_t>> base(objects.size());
    uint32_t next = example_load_address;
    const auto is_code = [](const LinkSection& s) { return s.name == ".text"; };
    for (int pass = 0; pass < 3; ++pass) {
        for (size_t o = 0; o < objects.size(); ++o) {
            base[o].resize(objects[o].sections.size());
            for (size_t s = 0; s < objects[o].sections.size(); ++s) {
                const LinkSection& section = objects[o].sections[s];
                const int kind = is_code(section) ? 0 : section.stored.empty() ? 2 : 1;
                if (kind != pass) continue;
                next = (next + 3) & ~3u;
                base[o][s] = next;
                next += section.size;
            }
        }
        if (pass == 1) next = (next + 3) & ~3u;
    }
    const uint32_t loaded_end = [&] {
        uint32_t end = example_load_address;
        for (size_t o = 0; o < objects.size(); ++o)
            for (size_t s = 0; s < objects[o].sections.size(); ++s)
                if (!objects[o].sections[s].stored.empty()) end = std::max(end, base[o][s] + objects[o].sections[s].size);
        return (end + 3) & ~3u;
    }();

    // Every name's address: definitions first, then the rest below the code.
    std::map<std::string, uint32_t> address_of;
    for (size_t o = 0; o < objects.size(); ++o)
        for (const LinkSymbol& symbol : objects[o].symbols)
            if (symbol.kind == LinkSymbolKind::Exported)
                for (size_t s = 0; s < objects[o].sections.size(); ++s)
                    if (objects[o].sections[s].number == symbol.section)
                        address_of.emplace(symbol.name, base[o][s] + symbol.offset);
    uint32_t outside = example_outside_symbols;
    for (const LinkObject& object : objects)
        for (const LinkSymbol& symbol : object.symbols)
            if (symbol.kind != LinkSymbolKind::Local && address_of.emplace(symbol.name, outside).second) outside += 16;

    // gp within reach of all the data, as a link script sets it.
    uint32_t data_start = loaded_end;
    for (size_t o = 0; o < objects.size(); ++o)
        for (size_t s = 0; s < objects[o].sections.size(); ++s)
            if (!is_code(objects[o].sections[s])) data_start = std::min(data_start, base[o][s]);
    const uint32_t gp = data_start + 0x7FF0;

    std::vector<uint8_t> image(loaded_end - example_load_address, 0);
    std::vector<LinkValue> stack;
    for (size_t o = 0; o < objects.size(); ++o) {
        const LinkObject& object = objects[o];
        SymbolTable table;
        uint32_t highest = 0;
        for (const LinkSymbol& symbol : object.symbols) highest = std::max<uint32_t>(highest, symbol.id);
        table.by_id.assign(highest + 1, UINT32_MAX);
        table.places.assign(object.symbols.size(), SymbolSite{});
        for (uint32_t i = 0; i < object.symbols.size(); ++i)
            if (object.symbols[i].kind != LinkSymbolKind::Local) table.by_id[object.symbols[i].id] = i;
        uint32_t highest_number = 0;
        for (const LinkSection& section : object.sections) highest_number = std::max<uint32_t>(highest_number, section.number);
        table.section_by_number.assign(highest_number + 1, UINT32_MAX);
        for (uint32_t s = 0; s < object.sections.size(); ++s) table.section_by_number[object.sections[s].number] = s;
        for (size_t s = 0; s < object.sections.size(); ++s) {
            const LinkSection& section = object.sections[s];
            for (const StoredBytes& run : section.stored)
                std::copy(run.bytes.begin(), run.bytes.end(), image.begin() + (base[o][s] + run.offset - example_load_address));
            for (const LinkPatch& patch : section.patches) {
                const Evaluation evaluation = evaluate(object, table, patch, stack);
                if (!evaluation.ok) throw InputError{"example program: " + evaluation.why};
                const LinkValue& value = evaluation.value;
                uint32_t sum = value.sum.constant;
                for (const ScaledTerm& t : value.sum.terms) {
                    const uint32_t address = t.term.kind == TermKind::Symbol
                                                 ? address_of.at(object.symbols[t.term.index].name)
                                                 : base[o][t.term.index];
                    sum += t.factor * address;
                }
                const uint32_t v = value.shape == ValueShape::Sum   ? sum
                                   : value.shape == ValueShape::Low ? (sum & 0xFFFF) + value.added
                                                                    : (sum >> 16) + value.added;
                uint8_t* at = image.data() + (base[o][s] + patch.offset - example_load_address);
                uint32_t word = at[0] | uint32_t{at[1]} << 8 | uint32_t{at[2]} << 16 | uint32_t{at[3]} << 24;
                word = with_field(patch_field(patch.type), word, v, gp);
                for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(word >> (8 * i));
            }
        }
    }

    Bytes exe(2048, 0);
    const std::string magic = "PS-X EXE";
    std::copy(magic.begin(), magic.end(), exe.begin());
    const auto u32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) exe[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    u32(0x10, address_of.at("main"));
    u32(0x14, gp);
    u32(0x18, example_load_address);
    u32(0x1C, static_cast<uint32_t>(image.size()));
    exe.insert(exe.end(), image.begin(), image.end());
    return exe;
}

}  // namespace tandrel::examples
