// What each patch becomes: the bytes it writes, when its value is known
// within the object, or a relocation that makes GNU ld write exactly those
// bytes. Each relocation section is REL (addends in the bytes, as GNU as
// writes them) when every high half in it has a low half of the same symbol
// and the same low 16 bits of addend to stand before; otherwise RELA, whose
// addends ld takes whole.

#include <algorithm>
#include <cinttypes>
#include <map>
#include <string>

#include "elf/conversion.hpp"
#include "elf/elf_format.hpp"
#include "support/console.hpp"
#include "support/error.hpp"

namespace tandrel {

namespace {

constexpr uint32_t none = UINT32_MAX;

// The field of the word at the patch's offset that a patch type writes.
uint32_t field_mask(uint8_t patch_type) {
    switch (patch_type) {
        case 16: return 0xFFFFFFFF;
        case 74: return 0x03FFFFFF;
        default: return 0xFFFF;
    }
}

// The field's contents for a value known in the object.
uint32_t constant_field(uint8_t patch_type, uint32_t value) {
    switch (patch_type) {
        case 74: return value >> 2;
        case 82: return (value + 0x8000) >> 16;
        default: return value;
    }
}

// A relocation with its addend, before the section's relocations are
// numbered and ordered.
struct Pending {
    uint32_t offset = 0;
    uint8_t type = 0;
    SymbolRef symbol;
    uint32_t addend = 0;
};

// The one link-time term of a value and where the object places it, if it does.
struct Target {
    Term term;
    uint32_t addend = 0;
    uint32_t section = none;  // index of the section the term stands in, when the object places it
    uint32_t offset = 0;      // its offset there
};

[[noreturn]] void refuse(const Conversion& conversion, const LinkSection& section, const LinkPatch& patch,
                         const std::string& why) {
    const std::string name =
        section.named && !section.name.empty() ? shown(section.name) : "number " + std::to_string(section.number);
    report_error("section %s, offset 0x%X: patch type %u of %s cannot be converted: %s", name.c_str(), patch.offset,
                 unsigned{patch.type}, expression_text(conversion.object, patch).c_str(), why.c_str());
}

// Reduces a sum to one term with factor 1 and an addend, or says why not.
bool single_target(const Conversion& conversion, Sum sum, Target& target, std::string& why) {
    const auto is_single = [](const Sum& s) {
        return s.terms.size() == 1 && s.terms[0].factor == 1 &&
               (s.terms[0].term.kind == TermKind::Symbol || s.terms[0].term.kind == TermKind::SectBase);
    };
    if (!is_single(sum)) place_terms(conversion.table, sum);
    if (!is_single(sum)) {
        for (const ScaledTerm& t : sum.terms) {
            if (t.term.kind == TermKind::SectStart || t.term.kind == TermKind::SectEnd) {
                why = "it needs where a whole linked section starts or ends, which only the final link knows";
                return false;
            }
        }
        why = sum.terms.size() == 1 ? "it needs a multiple of an address"
                                    : "it needs a sum or difference of addresses that only the link knows";
        return false;
    }
    target.term = sum.terms[0].term;
    target.addend = sum.constant;
    if (target.term.kind == TermKind::SectBase) {
        target.section = target.term.index;
    } else if (conversion.table.section_of[target.term.index] != none) {
        target.section = conversion.table.section_of[target.term.index];
        target.offset = conversion.table.offset_of[target.term.index];
    }
    return true;
}

SymbolRef symbol_of(const Conversion& conversion, const Term& term) {
    if (term.kind == TermKind::SectBase) return {false, conversion.section_symbol[term.index]};
    return conversion.symbol_ref[term.index];
}

// A local symbol at a place of a section, for a gp-relative patch whose
// addend is too far for the 16 bits ld reads.
SymbolRef local_at(Conversion& conversion, uint32_t section, uint32_t offset) {
    const ElfSection& elf_section = conversion.sections[section];
    char name[32];
    std::snprintf(name, sizeof name, "_%X", offset);
    ElfSymbol symbol;
    symbol.name = (elf_section.name.size() > 1 ? elf_section.name.substr(1) : elf_section.name) + name;
    symbol.value = offset;
    symbol.info = elf::symbol_info(elf::stb_local, elf::stt_notype);
    symbol.section = static_cast<uint16_t>(section + 1);
    conversion.locals.push_back(symbol);
    return {false, static_cast<uint32_t>(conversion.locals.size() - 1)};
}

bool fits_16_signed(uint32_t value) { return value + 0x8000 <= 0xFFFF; }

uint32_t read_word(const ElfSection& section, uint32_t offset) {
    const uint8_t* p = section.bytes.data() + offset;
    return p[0] | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

void write_field(ElfSection& section, uint32_t offset, uint32_t mask, uint32_t value) {
    const uint32_t word = (read_word(section, offset) & ~mask) | (value & mask);
    uint8_t* p = section.bytes.data() + offset;
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(word >> (8 * i));
}

uint32_t rel_field(const Pending& r) {
    switch (r.type) {
        case elf::r_mips_26: return r.addend >> 2;
        case elf::r_mips_hi16: return (r.addend + 0x8000) >> 16;
        default: return r.addend;
    }
}

uint32_t relocation_mask(uint8_t type) {
    switch (type) {
        case elf::r_mips_32: return 0xFFFFFFFF;
        case elf::r_mips_26: return 0x03FFFFFF;
        default: return 0xFFFF;
    }
}

// The relocation one patch needs, or its bytes written when it needs none.
void convert_patch(Conversion& conversion, uint32_t section_index, const LinkPatch& patch,
                   std::vector<Pending>& pending) {
    const LinkSection& section = conversion.object.sections[section_index];
    ElfSection& elf_section = conversion.sections[section_index];
    if (elf_section.type == elf::sht_nobits) refuse(conversion, section, patch, "the section holds no bytes");
    if (elf_section.size < 4 || patch.offset > elf_section.size - 4)
        refuse(conversion, section, patch, "its word lies past the end of the section");

    Evaluation evaluation = evaluate(conversion.object, conversion.table, patch, conversion.scratch);
    if (!evaluation.ok) refuse(conversion, section, patch, evaluation.why);
    LinkValue& value = evaluation.value;
    const uint32_t mask = field_mask(patch.type);

    // A value the object itself knows goes straight into the bytes.
    if (value.shape == ValueShape::Sum) {
        Sum placed = value.sum;
        place_terms(conversion.table, placed);
        if (placed.terms.empty()) {
            if (patch.type == 100) refuse(conversion, section, patch, "a gp-relative patch needs an address");
            write_field(elf_section, patch.offset, mask, constant_field(patch.type, placed.constant));
            return;
        }
    }

    Target target;
    std::string why;
    if (!single_target(conversion, value.sum, target, why)) refuse(conversion, section, patch, why);
    Pending r;
    r.offset = patch.offset;
    r.symbol = symbol_of(conversion, target.term);
    r.addend = target.addend;
    const bool low_field = patch.type == 84 || patch.type == 30 || patch.type == 26;

    if (value.shape == ValueShape::Low) {
        if (!low_field) refuse(conversion, section, patch, "only a low-half patch can take the low half of an address");
        r.type = elf::r_mips_lo16;
        r.addend += value.added;
    } else if (value.shape == ValueShape::High) {
        if (!low_field) refuse(conversion, section, patch, "only a low-half patch can take a shifted address");
        // The high half without the carry that R_MIPS_HI16 adds.
        r.type = elf::r_mips_hi16;
        r.addend += (value.added << 16) - 0x8000;
    } else if (low_field || patch.type == 84) {
        r.type = elf::r_mips_lo16;
    } else if (patch.type == 16) {
        r.type = elf::r_mips_32;
    } else if (patch.type == 82) {
        r.type = elf::r_mips_hi16;
    } else if (patch.type == 74) {
        r.type = elf::r_mips_26;
        if (target.section != none) {
            // A REL field keeps the addend without its low 2 bits, and ld
            // refuses a jump to a place that is not a multiple of 4; the
            // field drops those bits of the place anyway. So an addend or a
            // place off the word aims at the word below from the section's
            // base (which must then be on a word itself).
            const uint32_t place = target.offset + target.addend;
            if (r.addend % 4 != 0 || place % 4 != 0) {
                if (place % 4 != 0 && conversion.sections[target.section].alignment < 4)
                    refuse(conversion, section, patch, "it jumps into a section aligned to less than a word");
                r.symbol = {false, conversion.section_symbol[target.section]};
                r.addend = place & ~3u;
            }
        } else if (target.addend % 4 != 0) {
            refuse(conversion, section, patch, "it jumps to an address that is not a multiple of 4");
        }
    } else {  // 100: gp-relative
        r.type = elf::r_mips_gprel16;
        if (!fits_16_signed(r.addend)) {
            if (target.section == none)
                refuse(conversion, section, patch,
                       "a gp-relative addend beyond 32 KB of a symbol that only the link places");
            r.symbol = local_at(conversion, target.section, target.offset + target.addend);
            r.addend = 0;
        }
    }
    pending.push_back(r);
}

// Orders the relocations for REL: by offset, each high half moved to stand
// right before a low half of the same symbol whose addend has the same low
// 16 bits (the first such at or after it, else the last before it), which
// is the one ld takes to complete it. Returns false when some high half has
// no such partner.
bool order_for_rel(std::vector<Pending>& relocations) {
    std::map<std::pair<uint64_t, uint32_t>, std::vector<uint32_t>> lows;  // (symbol, low 16 bits) -> offsets
    const auto key = [](const Pending& r) {
        return std::pair<uint64_t, uint32_t>{uint64_t{r.symbol.global} << 32 | r.symbol.index, r.addend & 0xFFFF};
    };
    for (const Pending& r : relocations)
        if (r.type == elf::r_mips_lo16) lows[key(r)].push_back(r.offset);
    for (auto& [_, offsets] : lows) std::sort(offsets.begin(), offsets.end());
    struct Keyed {
        uint32_t at;       // the offset of the relocation it stands before, or its own
        uint32_t high;     // 0 for a high half, so that it comes first
        uint32_t offset;
        size_t index;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(relocations.size());
    for (size_t i = 0; i < relocations.size(); ++i) {
        const Pending& r = relocations[i];
        if (r.type != elf::r_mips_hi16) {
            keyed.push_back({r.offset, 1, r.offset, i});
            continue;
        }
        const auto found = lows.find(key(r));
        if (found == lows.end()) return false;
        const std::vector<uint32_t>& offsets = found->second;
        const auto after = std::lower_bound(offsets.begin(), offsets.end(), r.offset);
        const uint32_t partner = after != offsets.end() ? *after : offsets.back();
        keyed.push_back({partner, 0, r.offset, i});
    }
    std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        if (a.at != b.at) return a.at < b.at;
        if (a.high != b.high) return a.high < b.high;
        return a.offset < b.offset;
    });
    std::vector<Pending> ordered;
    ordered.reserve(relocations.size());
    for (const Keyed& k : keyed) ordered.push_back(relocations[k.index]);
    relocations = std::move(ordered);
    return true;
}

}  // namespace

uint32_t final_index(const Conversion& conversion, SymbolRef ref) {
    return 1 + ref.index + (ref.global ? static_cast<uint32_t>(conversion.locals.size()) : 0);
}

void convert_patches(Conversion& conversion) {
    std::vector<std::vector<Pending>> per_section(conversion.sections.size());
    for (uint32_t s = 0; s < conversion.object.sections.size(); ++s) {
        const LinkSection& section = conversion.object.sections[s];
        std::vector<Pending>& pending = per_section[s];
        // Two patches of one word would leave ld to decide which wins.
        std::vector<uint32_t> offsets;
        offsets.reserve(section.patches.size());
        for (const LinkPatch& patch : section.patches) offsets.push_back(patch.offset);
        std::sort(offsets.begin(), offsets.end());
        for (size_t i = 1; i < offsets.size(); ++i) {
            if (offsets[i] - offsets[i - 1] < 4) {
                const std::string name = section.named && !section.name.empty()
                                              ? shown(section.name)
                                              : "number " + std::to_string(section.number);
                report_error("section %s: two patches write the word at offset 0x%X", name.c_str(), offsets[i - 1]);
            }
        }
        for (const LinkPatch& patch : section.patches) convert_patch(conversion, s, patch, pending);
    }
    // Numbering waits until every local symbol is known.
    for (uint32_t s = 0; s < per_section.size(); ++s) {
        std::vector<Pending>& pending = per_section[s];
        if (pending.empty()) continue;
        std::stable_sort(pending.begin(), pending.end(),
                         [](const Pending& a, const Pending& b) { return a.offset < b.offset; });
        ElfRelocations table;
        table.section = s;
        table.explicit_addends = !order_for_rel(pending);
        ElfSection& elf_section = conversion.sections[s];
        for (const Pending& r : pending) {
            const uint32_t mask = relocation_mask(r.type);
            write_field(elf_section, r.offset, mask, table.explicit_addends ? 0 : rel_field(r));
            table.entries.push_back(
                {r.offset, final_index(conversion, r.symbol), r.type, static_cast<int32_t>(r.addend)});
        }
        conversion.relocations.push_back(std::move(table));
    }
}

}  // namespace tandrel
