#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "input/model.hpp"
#include "input/writer.hpp"

namespace tandrel {

// The name of a generated label: the section's name less its first
// character, "_", and the offset in upper-case hexadecimal (text_1A0).
std::string make_label_name(std::string_view section_name, uint32_t offset);

// A symbol's name: the one the file gave it, or a made label's generated one.
std::string name_of(const Program& program, const Symbol& symbol);
void put_made_name_slowly(Writer& out, const Program& program, const Symbol& symbol);
// Writes a symbol's name (the listing's most frequent text).
inline void put_name(Writer& out, const Program& program, const Symbol& symbol) {
    if (symbol.name_length != made_label_name) {
        out.put(stored_name(program, symbol));
        return;
    }
    if (symbol.name_at < program.label_prefixes.size()) {
        const LabelPrefix& prefix = program.label_prefixes[symbol.name_at];
        if (prefix.length != LabelPrefix::too_long) {
            char* at = out.room(prefix.bytes.size() + 8);
            std::memcpy(at, prefix.bytes.data(), prefix.bytes.size());
            out.used += prefix.length + Writer::format_hex(at + prefix.length, symbol.offset, 1, Writer::upper_digits);
            return;
        }
    }
    put_made_name_slowly(out, program, symbol);
}
// Notes the start of made labels' names for every section, for put_name to
// write in one move; called once section names are final (and before
// listing threads start).
void note_label_prefixes(Program& program);

// Turns every patch expression that adds one section base and one constant
// into a reference to the first symbol at that place, making a Local label
// there when there is none.
void name_section_references(Program& program);

// Gives every relative branch target of the section a Local label, unless a
// symbol already stands there.
void label_branch_targets(Program& program, Section& section);

// The same in two steps. The first reads only the section's bytes (so it
// may run while other passes add symbols and labels): every target of a
// relative branch, each once, in the order the words first name them. The
// second labels those where no symbol stands, in that order.
using BranchTargets = BigVector<uint32_t>;
BranchTargets find_branch_targets(std::span<const uint8_t> file, const Section& section);
void label_branch_targets(Program& program, Section& section, const BranchTargets& targets);

}  // namespace tandrel
