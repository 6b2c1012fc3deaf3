/*
 * Compares a section's fixed bytes with the program and works out addresses from its patched
 * fields. For the patches, read_patches collects each field's bits and hands them to apply, which
 * either checks the field against known addresses or inverts it into a fact about the one address
 * still open. These facts gather in the shared bindings, where each may unlock further patches, so
 * the passes repeat until none teaches anything. Knowledge refuses a fact that contradicts what it
 * holds and stays unchanged.
 */
#include "match/solve.hpp"

#include <algorithm>
#include <cstring>

namespace tandrel {

namespace {

constexpr uint32_t arc = 0x10000;  // what a half leaves open

// Assembles the word in little-endian order whatever the host's order. The caller must make sure
// that four bytes are there.
uint32_t read_word(std::span<const uint8_t> bytes, size_t at) {
    return bytes[at] | uint32_t{bytes[at + 1]} << 8 | uint32_t{bytes[at + 2]} << 16 | uint32_t{bytes[at + 3]} << 24;
}

// The addend joins after the half is cut out: a sum of 0x80123456 with 4 added gives 0x345A for
// the low shape and 0x8016 for the high one.
uint32_t shaped(const PreparedPatch& patch, uint32_t sum) {
    switch (patch.shape) {
        case ValueShape::Sum: return sum;
        case ValueShape::Low: return (sum & 0xFFFF) + patch.added;
        case ValueShape::High: return (sum >> 16) + patch.added;
    }
    return sum;
}

// Agrees is final, since it needs every address in full. Learned may rest on half an address and
// is checked again later; Unknown is worth another try once more is known.
enum class Outcome { Agrees, Learned, Unknown, Contradicts };

// What the patch's field, holding `bits` at `place`, says.
Outcome apply(const PreparedPatch& patch, uint32_t place, uint32_t bits, std::optional<uint32_t> gp,
              Bindings& bindings) {
    if (!patch.usable) return Outcome::Unknown;
    if (patch.field == PatchField::GpLow && !gp) return Outcome::Unknown;
    const uint32_t mask = field_rule(patch.field).mask;
    // Known terms are summed modulo 2^32, and one unknown term may remain. Subtracting the sum
    // from the field's meaning then leaves the address of that term.
    uint32_t sum = patch.constant;
    const ScaledTerm* open = nullptr;
    for (uint8_t t = 0; t < patch.term_count; ++t) {
        const ScaledTerm& term = patch.terms[t];
        const Knowledge& k = bindings.of(term.term);
        if (k.full) {
            sum += term.factor * k.value;
        } else if (open == nullptr) {
            open = &term;
        } else {
            return Outcome::Unknown;  // two addresses not known yet
        }
    }
    if (open == nullptr) {
        const uint32_t value = shaped(patch, sum);
        return (field_bits(patch.field, value, gp.value_or(0)) & mask) == bits ? Outcome::Agrees : Outcome::Contradicts;
    }
    // A term that is scaled or subtracted is not solved for. The patch can still be checked when
    // other patches have given the address.
    if (open->factor != 1) return Outcome::Unknown;

    Knowledge& k = bindings.of(open->term);
    const Knowledge before = k;
    bool ok = true;
    switch (patch.shape) {
        case ValueShape::Sum:
            switch (patch.field) {
                case PatchField::Word: ok = k.learn_full(bits - sum); break;
                // A jump keeps the top four bits of the address after it: bits of 0x400 at
                // 0x80002000 lead to 0x80001000.
                case PatchField::Jump: ok = k.learn_full((((place + 4) & 0xF0000000) | (bits << 2)) - sum); break;
                // The paired low half is signed, so the high half was rounded up from 0x8000 on. A
                // field of 0x8001 therefore stands for 0x80008000 up to 0x80017FFF.
                case PatchField::HighCarry: ok = k.learn_arc((bits << 16) - 0x8000 - sum, arc); break;
                case PatchField::Low: ok = k.learn_low(static_cast<uint16_t>(bits - sum)); break;
                case PatchField::GpLow: {
                    // The offset is signed: 0xFFF0 means 16 below gp, so a gp of 0x80010000 gives
                    // 0x8000FFF0.
                    const auto offset = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(bits)));
                    ok = k.learn_full(*gp + offset - sum);
                    break;
                }
                case PatchField::High: return Outcome::Unknown;
            }
            break;
        case ValueShape::Low:
            if (patch.field == PatchField::Low) {
                ok = k.learn_low(static_cast<uint16_t>(bits - patch.added - sum));
            } else if (patch.field == PatchField::Word) {
                const uint32_t low = bits - patch.added;
                // The word holds nothing but a 16-bit half plus the addend, so a larger remainder
                // is a contradiction.
                ok = low <= 0xFFFF && k.learn_low(static_cast<uint16_t>(low - sum));
            } else {
                return Outcome::Unknown;
            }
            break;
        case ValueShape::High:
            if (patch.field == PatchField::Low) {
                // No 0x8000 is taken off here, unlike the carrying half above: this shape is a
                // plain shift, so the arc starts where the low half is zero.
                ok = k.learn_arc((((bits - patch.added) & 0xFFFF) << 16) - sum, arc);
            } else if (patch.field == PatchField::Word) {
                const uint32_t high = bits - patch.added;
                ok = high <= 0xFFFF && k.learn_arc((high << 16) - sum, arc);
            } else {
                return Outcome::Unknown;
            }
            break;
    }
    if (!ok) {
        k = before;
        return Outcome::Contradicts;
    }
    return Outcome::Learned;
}

}  // namespace

bool Knowledge::learn_full(uint32_t v) {
    if (full) return value == v;
    if (low_known && (v & 0xFFFF) != low) return false;
    // Unsigned subtraction measures the distance from the arc's start, which also holds for an arc
    // that wraps past the top of the addresses.
    if (arc_known && v - arc_start >= arc_length) return false;
    full = true;
    value = v;
    return true;
}

namespace {

// With the low half and an arc of at most 64 KB known, one address is left.
bool complete(Knowledge& k) {
    if (k.full || !k.arc_known) return true;
    if (k.low_known) {
        // Steps from the arc's start to the first address with the wanted low half. For a start of
        // 0x80008000 and a low half of 0x1234 the step is 0x9234, which gives 0x80011234.
        const uint32_t v = k.arc_start + ((uint32_t{k.low} - k.arc_start) & 0xFFFF);
        // An arc cut shorter than 64 KB may hold no address with that low half.
        if (v - k.arc_start >= k.arc_length) return false;
        k.full = true;
        k.value = v;
    } else if (k.arc_length == 1) {
        k.full = true;
        k.value = k.arc_start;
    }
    return true;
}

}  // namespace

bool Knowledge::learn_low(uint16_t l) {
    if (full) return (value & 0xFFFF) == l;
    if (low_known) return low == l;
    // Works on a copy, so that a failure in complete leaves the present knowledge as it was.
    Knowledge next = *this;
    next.low_known = true;
    next.low = l;
    if (!complete(next)) return false;
    *this = next;
    return true;
}

bool Knowledge::learn_arc(uint32_t start, uint32_t length) {
    if (full) return value - start < length;
    Knowledge next = *this;
    if (!next.arc_known) {
        next.arc_known = true;
        next.arc_start = start;
        next.arc_length = length;
    } else {
        // Two arcs of at most 64 KB meet in one arc or not at all.
        const uint32_t d = start - arc_start;
        const uint32_t e = arc_start - start;
        // The new start lies inside the old arc, so the overlap runs from there to whichever end
        // comes first. An arc of 64 KB from 0x80008000 met by one from 0x80010000 leaves 0x8000
        // addresses from 0x80010000.
        if (d < arc_length) {
            next.arc_length = std::min(arc_length - d, length);
            next.arc_start = start;
        } else if (e < length) {
            // The old start lies inside the new arc, so it stays and only the length may shrink.
            next.arc_length = std::min(length - e, arc_length);
        } else {
            return false;
        }
    }
    if (!complete(next)) return false;
    *this = next;
    return true;
}

Knowledge& Bindings::of(const Term& term) {
    switch (term.kind) {
        case TermKind::Symbol: return symbols[term.index];
        case TermKind::SectBase: return bases[term.index];
        case TermKind::SectStart: return starts[term.index];
        case TermKind::SectEnd: return ends[term.index];
    }
    return bases[term.index];
}

// Lets one switch serve both forms; the other overload only picks an element and changes nothing.
const Knowledge& Bindings::of(const Term& term) const { return const_cast<Bindings*>(this)->of(term); }

bool fixed_bits_agree(const KitSection& section, uint32_t from, uint32_t to, const ProgramImage& program,
                      uint32_t address) {
    // Bytes past the stored end have nothing to compare, so a range wholly beyond it agrees.
    to = std::min(to, section.stored_end());
    if (from >= to) return true;
    const Segment* segment = program.holding(address + from, to - from);
    if (segment == nullptr) return false;
    const uint8_t* p = segment->bytes.data() + (address + from - segment->address);
    const uint8_t* o = section.bytes.data() + from;
    const uint8_t* f = section.fixed.data() + from;
    size_t n = to - from;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        // Copying avoids unaligned reads, and byte order does not matter because the result is
        // only tested for zero.
        uint64_t a, b, m;
        std::memcpy(&a, p + i, 8);
        std::memcpy(&b, o + i, 8);
        std::memcpy(&m, f + i, 8);
        if (((a ^ b) & m) != 0) return false;
    }
    for (; i < n; ++i)
        if (((p[i] ^ o[i]) & f[i]) != 0) return false;
    return true;
}

WordCount count_differing_words(const KitSection& section, uint32_t from, uint32_t to, const ProgramImage& program,
                                uint32_t address) {
    WordCount count;
    to = std::min(to, section.stored_end());
    for (uint32_t at = from; at < to; at += 4) {
        const uint32_t end = std::min(to, at + 4);
        bool any = false;
        for (uint32_t i = at; i < end; ++i) any = any || section.fixed[i] != 0;
        // Words made up of patched bits alone count in neither total. A word that the program does
        // not hold counts as differing.
        if (!any) continue;
        ++count.compared;
        if (!fixed_bits_agree(section, at, end, program, address)) ++count.differing;
    }
    return count;
}

std::optional<uint32_t> patch_value(const PreparedPatch& patch, const Bindings& bindings) {
    if (!patch.usable) return std::nullopt;
    uint32_t sum = patch.constant;
    for (uint8_t t = 0; t < patch.term_count; ++t) {
        const Knowledge& k = bindings.of(patch.terms[t].term);
        if (!k.full) return std::nullopt;
        sum += patch.terms[t].factor * k.value;
    }
    return shaped(patch, sum);
}

// When this returns false, the bindings keep whatever was learned before the contradiction, so a
// caller should not go on using them as a result.
bool read_patches(const KitObject& object, uint32_t section, uint32_t from, uint32_t to, uint32_t address,
                  const ProgramImage& program, std::optional<uint32_t> gp, Bindings& bindings, uint32_t* contradicted) {
    const std::vector<PreparedPatch>& all = object.sections[section].patches;
    // The binary search relies on the patches being sorted by offset.
    const auto first = std::lower_bound(all.begin(), all.end(), from,
                                        [](const PreparedPatch& p, uint32_t at) { return p.offset < at; });
    const auto last = std::lower_bound(first, all.end(), to,
                                       [](const PreparedPatch& p, uint32_t at) { return p.offset < at; });
    const auto count = static_cast<size_t>(last - first);
    // 0 means still waiting, 1 finished, and 2 learned from and due for a second check.
    std::vector<uint8_t> done(count, 0);
    std::vector<uint32_t> bits(count, 0);
    for (size_t i = 0; i < count; ++i) {
        const PreparedPatch& p = first[static_cast<std::ptrdiff_t>(i)];
        // A patch whose four bytes cross the end of the range is passed over like one outside the
        // program.
        const Segment* segment = p.offset + 4 <= to ? program.holding(address + p.offset, 4) : nullptr;
        if (segment == nullptr) {
            done[i] = 1;  // its word is not in the program: nothing to read
            continue;
        }
        bits[i] = read_word(segment->bytes, address + p.offset - segment->address) & field_rule(p.field).mask;
    }
    const auto contradiction = [&](size_t i) {
        done[i] = 1;
        if (contradicted == nullptr) return false;
        ++*contradicted;
        return true;
    };
    // Patches whose addresses are not known yet wait for those that teach them.
    for (bool progress = true; progress;) {
        progress = false;
        for (size_t i = 0; i < count; ++i) {
            if (done[i] != 0) continue;
            const PreparedPatch& p = first[static_cast<std::ptrdiff_t>(i)];
            switch (apply(p, address + p.offset, bits[i], gp, bindings)) {
                case Outcome::Agrees: done[i] = 1; break;
                case Outcome::Learned:
                    done[i] = 2;
                    progress = true;
                    break;
                case Outcome::Unknown: break;
                case Outcome::Contradicts:
                    if (!contradiction(i)) return false;
                    break;
            }
        }
    }
    // What was learned in part is checked again now that more is known.
    for (size_t i = 0; i < count; ++i) {
        if (done[i] != 2) continue;
        const PreparedPatch& p = first[static_cast<std::ptrdiff_t>(i)];
        const std::optional<uint32_t> value = patch_value(p, bindings);
        // An address still known only in part gives no value to compare, so the patch is let
        // through.
        if (!value || (p.field == PatchField::GpLow && !gp)) continue;
        if ((field_bits(p.field, *value, gp.value_or(0)) & field_rule(p.field).mask) != bits[i] && !contradiction(i))
            return false;
    }
    return true;
}

}  // namespace tandrel
