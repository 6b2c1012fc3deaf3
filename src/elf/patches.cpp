// What each patch becomes, in steps: its expression is worked out
// (patches/link_values.hpp); a value the object itself knows is folded into
// the bytes; any other gets the one relocation that makes GNU ld write
// exactly the bytes the patch writes, or a refusal that says why none does.
// Then each section decides between REL and RELA: REL (addends in the
// bytes, as GNU as writes them) when every addend fits what ld reads back
// from its field and every high half has a low half of the same symbol and
// the same low 16 bits of addend to stand before; otherwise RELA, whose
// addends ld takes whole.

#include <algorithm>
#include <cinttypes>
#include <map>
#include <string>

#include "elf/conversion.hpp"
#include "elf/elf_format.hpp"
#include "elf/relocation_types.hpp"
#include "patches/patch_rules.hpp"
#include "support/console.hpp"
#include "support/error.hpp"

namespace tandrel {

namespace {

constexpr uint32_t none = UINT32_MAX;

// A relocation with its addend, before the section's relocations are
// numbered and ordered.
struct Pending {
    uint32_t offset = 0;
    RelocationType type = RelocationType::Word32;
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

std::string section_name(const LinkSection& section) {
    return section.named && !section.name.empty() ? shown(section.name) : "number " + std::to_string(section.number);
}

[[noreturn]] void refuse(const Conversion& conversion, const LinkSection& section, const LinkPatch& patch,
                         const std::string& why) {
    report_error("section %s, offset 0x%X: patch type %u of %s cannot be converted: %s", section_name(section).c_str(),
                 patch.offset, patch_number(patch.type), expression_text(conversion.object, patch).c_str(),
                 why.c_str());
}

uint32_t read_word(const ElfSection& section, uint32_t offset) {
    const uint8_t* p = section.bytes.data() + offset;
    return p[0] | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

void write_word(ElfSection& section, uint32_t offset, uint32_t word) {
    uint8_t* p = section.bytes.data() + offset;
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(word >> (8 * i));
}

void write_bits(ElfSection& section, uint32_t offset, uint32_t mask, uint32_t bits) {
    write_word(section, offset, (read_word(section, offset) & ~mask) | (bits & mask));
}

// Step: two patches that write the same bytes would leave ld to decide
// which wins. Patches of 16-bit fields two bytes apart (a table of half
// words) write bytes of their own.
void refuse_overlaps(const LinkSection& section) {
    struct Written {
        uint64_t first;
        uint64_t end;
        uint32_t offset;
    };
    std::vector<Written> written;
    written.reserve(section.patches.size());
    for (const LinkPatch& patch : section.patches) {
        const FieldRule& rule = field_rule(patch_field(patch.type));
        const uint64_t first = uint64_t{patch.offset} + rule.first_byte;
        written.push_back({first, first + rule.bytes, patch.offset});
    }
    std::sort(written.begin(), written.end(), [](const Written& a, const Written& b) { return a.first < b.first; });
    for (size_t i = 1; i < written.size(); ++i)
        if (written[i].first < written[i - 1].end)
            report_error("section %s: two patches write the word at offset 0x%X", section_name(section).c_str(),
                         written[i - 1].offset);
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
    } else if (conversion.table.places[target.term.index].placed()) {
        target.section = conversion.table.places[target.term.index].section;
        target.offset = conversion.table.places[target.term.index].offset;
    }
    return true;
}

SymbolRef symbol_of(const Conversion& conversion, const Term& term) {
    if (term.kind == TermKind::SectBase) return {false, conversion.sections[term.index].symbol};
    return conversion.symbol_ref[term.index];
}

// A local symbol at a place of a section, for a gp-relative patch whose
// addend is too far for the 16 bits ld reads.
SymbolRef local_at(Conversion& conversion, uint32_t section, uint32_t offset) {
    const ElfSection& elf_section = conversion.sections[section].elf;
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

// Step: a value that is a constant once the object's own placements are
// used goes straight into the bytes. Returns false for any other value.
bool fold_constant(Conversion& conversion, uint32_t section_index, const LinkPatch& patch, const LinkValue& value) {
    if (value.shape != ValueShape::Sum) return false;
    Sum placed = value.sum;
    place_terms(conversion.table, placed);
    if (!placed.terms.empty()) return false;
    const PatchField field = patch_field(patch.type);
    if (field == PatchField::GpLow)
        refuse(conversion, conversion.object.sections[section_index], patch, "a gp-relative patch needs an address");
    write_bits(conversion.sections[section_index].elf, patch.offset, field_rule(field).mask,
               field_bits(field, placed.constant));
    return true;
}

// Step: the relocation type that writes the patch's field for a value of
// this shape, and what it adds to the target's addend; or why none does.
struct Choice {
    bool ok = false;
    RelocationType type = RelocationType::Word32;
    uint32_t added = 0;
    bool clears_upper_half = false;  // the patch writes zeros over the word's upper half
    const char* why = "";
};

Choice choose_type(PatchField field, const LinkValue& value) {
    Choice c;
    c.ok = true;
    switch (value.shape) {
        case ValueShape::Sum:
            switch (field) {
                case PatchField::Word: c.type = RelocationType::Word32; break;
                case PatchField::Jump: c.type = RelocationType::Jump26; break;
                case PatchField::HighCarry: c.type = RelocationType::High16; break;
                case PatchField::Low: c.type = RelocationType::Low16; break;
                case PatchField::GpLow: c.type = RelocationType::GpRel16; break;
                case PatchField::High: c.ok = false; c.why = "no patch writes a high half without carry of a sum"; break;
            }
            return c;
        case ValueShape::Low:
            // (sum & 0xFFFF) + k in 16 bits is the low half of sum + k; in a
            // whole word only with nothing added, its upper half then zero.
            c.type = RelocationType::Low16;
            c.added = value.added;
            if (field == PatchField::Word && value.added == 0) {
                c.clears_upper_half = true;
            } else if (field != PatchField::Low) {
                c.ok = false;
                c.why = field == PatchField::Word ? "a whole word can hold the low half of an address only with nothing added"
                                             : "only a low-half patch can take the low half of an address";
            }
            return c;
        case ValueShape::High:
            // (sum >> 16) + k in 16 bits is the high half of sum + (k << 16)
            // without the carry that R_MIPS_HI16 adds for the low half.
            c.type = RelocationType::High16;
            c.added = (value.added << 16) - 0x8000;
            if (field == PatchField::Word && value.added == 0) {
                c.clears_upper_half = true;
            } else if (field != PatchField::Low) {
                c.ok = false;
                c.why = field == PatchField::Word ? "a whole word can hold a shifted address only with nothing added"
                                             : "only a low-half patch can take a shifted address";
            }
            return c;
    }
    return c;
}

// The relocation one patch needs, or its bytes written when it needs none.
void convert_patch(Conversion& conversion, uint32_t section_index, const LinkPatch& patch,
                   std::vector<Pending>& pending) {
    const LinkSection& section = conversion.object.sections[section_index];
    ElfSection& elf_section = conversion.sections[section_index].elf;
    if (elf_section.type == elf::sht_nobits) refuse(conversion, section, patch, "the section holds no bytes");
    if (elf_section.size < 4 || patch.offset > elf_section.size - 4)
        refuse(conversion, section, patch, "its word lies past the end of the section");

    const Evaluation evaluation = evaluate(conversion.object, conversion.table, patch, conversion.stack);
    if (!evaluation.ok) refuse(conversion, section, patch, evaluation.why);
    const LinkValue& value = evaluation.value;
    if (fold_constant(conversion, section_index, patch, value)) return;

    const Choice choice = choose_type(patch_field(patch.type), value);
    if (!choice.ok) refuse(conversion, section, patch, choice.why);
    Target target;
    std::string why;
    if (!single_target(conversion, value.sum, target, why)) refuse(conversion, section, patch, why);
    if (choice.clears_upper_half) write_bits(elf_section, patch.offset, 0xFFFF0000, 0);

    Pending r;
    r.offset = patch.offset;
    r.type = choice.type;
    r.symbol = symbol_of(conversion, target.term);
    r.addend = target.addend + choice.added;

    const RelocationRule& rule = relocation_rule(r.type);
    if (r.type == RelocationType::Jump26) {
        if (target.section != none) {
            // A jump field drops the low 2 bits of the place, and ld refuses
            // a jump to a place that is not a multiple of 4: an addend or a
            // place off the word aims at the word below from the section's
            // base (which must then be on a word itself). So does a jump
            // farther from a global symbol than ld reads.
            const uint32_t place = target.offset + target.addend;
            const bool far = r.symbol.global && !within(rule.rela_global, r.addend);
            if (r.addend % 4 != 0 || place % 4 != 0 || far) {
                if (place % 4 != 0 && conversion.sections[target.section].elf.alignment < 4)
                    refuse(conversion, section, patch, "it jumps into a section aligned to less than a word");
                r.symbol = {false, conversion.sections[target.section].symbol};
                r.addend = place & ~3u;
            }
        } else if (target.addend % 4 != 0) {
            refuse(conversion, section, patch, "it jumps to an address that is not a multiple of 4");
        } else if (!within(rule.rela_global, r.addend)) {
            refuse(conversion, section, patch, "a jump's addend beyond 128 MB of a symbol that only the link places");
        }
    } else if (r.type == RelocationType::GpRel16 && !within(rule.range(true, r.symbol.global), r.addend)) {
        // ld reads a gp-relative addend as 16 signed bits whatever the
        // entry: a farther place gets a symbol of its own.
        if (target.section == none)
            refuse(conversion, section, patch, "a gp-relative addend beyond 32 KB of a symbol that only the link places");
        r.symbol = local_at(conversion, target.section, target.offset + target.addend);
        r.addend = 0;
    }
    pending.push_back(r);
}

// Step, for REL: orders the relocations by offset, each high half moved to
// stand right before a low half of the same symbol whose addend has the
// same low 16 bits (the first such at or after it, else the last before
// it), which is the one ld takes to complete it. Returns false when some
// high half has no such partner.
bool order_for_rel(std::vector<Pending>& relocations) {
    std::map<std::pair<uint64_t, uint32_t>, std::vector<uint32_t>> lows;  // (symbol, low 16 bits) -> offsets
    const auto key = [](const Pending& r) {
        return std::pair<uint64_t, uint32_t>{uint64_t{r.symbol.global} << 32 | r.symbol.index, r.addend & 0xFFFF};
    };
    for (const Pending& r : relocations)
        if (r.type == RelocationType::Low16) lows[key(r)].push_back(r.offset);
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
        if (r.type != RelocationType::High16) {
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

// Step: whether ld reads every addend back from its field as it is.
bool addends_fit_rel(const std::vector<Pending>& relocations) {
    return std::all_of(relocations.begin(), relocations.end(), [](const Pending& r) {
        return within(relocation_rule(r.type).range(false, r.symbol.global), r.addend);
    });
}

}  // namespace

uint32_t final_index(const Conversion& conversion, SymbolRef ref) {
    return 1 + ref.index + (ref.global ? static_cast<uint32_t>(conversion.locals.size()) : 0);
}

void convert_patches(Conversion& conversion) {
    std::vector<std::vector<Pending>> per_section(conversion.sections.size());
    for (uint32_t s = 0; s < conversion.object.sections.size(); ++s) {
        const LinkSection& section = conversion.object.sections[s];
        refuse_overlaps(section);
        for (const LinkPatch& patch : section.patches) convert_patch(conversion, s, patch, per_section[s]);
    }
    // Numbering waits until every local symbol is known.
    for (uint32_t s = 0; s < per_section.size(); ++s) {
        std::vector<Pending>& pending = per_section[s];
        if (pending.empty()) continue;
        std::stable_sort(pending.begin(), pending.end(),
                         [](const Pending& a, const Pending& b) { return a.offset < b.offset; });
        ElfRelocations table;
        table.section = s;
        table.explicit_addends = !addends_fit_rel(pending) || !order_for_rel(pending);
        ElfSection& elf_section = conversion.sections[s].elf;
        for (const Pending& r : pending) {
            const uint32_t mask = field_rule(relocation_rule(r.type).field).mask;
            write_bits(elf_section, r.offset, mask, table.explicit_addends ? 0 : rel_field_bits(r.type, r.addend));
            table.entries.push_back(
                {r.offset, final_index(conversion, r.symbol), elf_number(r.type), static_cast<int32_t>(r.addend)});
        }
        conversion.relocations.push_back(std::move(table));
    }
}

}  // namespace tandrel
