/*
 * Takes one byte string through reading, matching and reporting, and stops at the first broken
 * rule with a text that describes it. check_match_input drives the steps: split_input cuts the
 * input into views, check_program tests the loaded segments, check_result tests the match result
 * through check_placement, and check_reports writes each report and tests its text. The order
 * matters, since later steps index and dereference what earlier ones have proved to be in range or
 * present. An InputError that carries a message is an accepted outcome, while other exceptions are
 * not caught here. The views point into the caller's input, which has to outlive the whole call.
 */
#pragma once

// One fuzz iteration of tandrel-match: a program and its libraries taken
// from one input, the kit read from memory, the program matched against it
// and every report written into memory. Returns what went wrong, or an empty
// string when everything that must hold for any input held: the program's
// segments inside the file, the kit's warnings one per member left out, each
// placement standing on the program's bytes (its fixed bits compared again
// here), the matches, symbols, conflicts, overlaps and near misses
// consistent with each other, and every report of the shape its format has.
//
// The framing of an input (any input reads as one; what is missing is 0):
//   byte 0       flags: 1 the program as is (the console's executable or an
//                ELF file, by its first bytes), else a raw image at BASE;
//                2 near misses on; 4 gp given (GP); 8 two threads
//   byte 1       min_bits / 4
//   byte 2       near percent (modulo 101)
//   byte 3       unused
//   bytes 4-7    BASE (u32, little-endian)
//   bytes 8-11   GP
//   bytes 12-15  the program's length (cut to what follows)
//   then the program, then each library as a u32 length (cut to what
//   follows) and its bytes, up to 8 libraries; nothing left: no library.

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "archive/archive.hpp"
#include "match/kit.hpp"
#include "match/match.hpp"
#include "match/program.hpp"
#include "match/solve.hpp"
#include "matcher/reports.hpp"
#include "model/link_object.hpp"
#include "object/link_reader.hpp"
#include "support/console.hpp"
#include "support/error.hpp"
#include "support/writer.hpp"

namespace tandrel::fuzz::match_check {

// Covers bytes 0 to 15 of the framing, so split_input can read each fixed field at its offset
// without testing the input's length again.
inline constexpr size_t header_size = 16;
// Caps the loop in split_input; bytes after the eighth library are ignored.
inline constexpr size_t most_libraries = 8;
// 32 MiB. Passing it is not a failure: write_report marks the report incomplete and check_reports
// skips the tests on its text.
inline constexpr uint64_t report_limit = uint64_t{32} << 20;  // bytes of one report
// The kit holds each section with bytes whole, twice (its bytes and its fixed
// bits), and looks at every word of a code section: a small object may
// rightly declare gigabytes of them. The harness leaves out a kit whose
// sections with bytes come to more than this.
inline constexpr uint64_t kit_limit = uint64_t{8} << 20;

// The parts of one input after framing. The spans own nothing and stay valid only as long as the
// input bytes do.
struct Framed {
    bool as_is = false;
    // Used only when as_is is false; it is then the address at which the raw image must load.
    uint32_t base = 0;
    MatchOptions options;
    std::span<const uint8_t> program;
    std::vector<std::span<const uint8_t>> libraries;
};

// Needs four readable bytes from at on and does no bounds check, so callers pass padded buffers.
// The casts to uint32_t come before the shifts, because a byte promoted to int and shifted by 24
// could reach the sign bit.
inline uint32_t le32(std::span<const uint8_t> b, size_t at) {
    return b[at] | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24;
}

// Accepts input of any length: the header is copied into a zeroed buffer, so a short input reads
// as if padded with zeros, and each later length is cut to what remains. An empty input therefore
// gives a raw, empty program at base 0 with no libraries.
inline Framed split_input(std::span<const uint8_t> input) {
    uint8_t header[header_size] = {};
    std::copy_n(input.begin(), std::min(input.size(), header_size), header);
    const std::span<const uint8_t> h(header, header_size);
    Framed f;
    f.as_is = (h[0] & 1) != 0;
    // The modulo keeps the value within 0 to 100: a byte of 180 gives 79. Without the flag the
    // option stays unset, and check_result then insists that no near misses are reported.
    if ((h[0] & 2) != 0) f.options.near_percent = h[2] % 101u;
    if ((h[0] & 4) != 0) f.options.gp = le32(h, 8);
    f.options.threads = (h[0] & 8) != 0 ? 2 : 1;
    // Gives thresholds from 0 to 1020 bits in steps of 4; a byte of 16 asks for 64 bits of
    // evidence.
    f.options.min_bits = uint64_t{h[1]} * 4;
    f.base = le32(h, 4);
    std::span<const uint8_t> rest = input.subspan(std::min(input.size(), header_size));
    // Cuts the next part off the front of rest and moves rest past it. Clamping before first() and
    // subspan() keeps both within range for any declared length, up to 0xFFFFFFFF.
    const auto take = [&](uint64_t length) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(length, rest.size()));
        const std::span<const uint8_t> part = rest.first(n);
        rest = rest.subspan(n);
        return part;
    };
    f.program = take(le32(h, 12));
    // Each round consumes at least one byte of the length field, so the loop ends even when every
    // declared length is 0. A cut length is padded with zeros: if only the bytes 05 00 are left,
    // the length reads as 5, nothing follows, and an empty library is added.
    while (!rest.empty() && f.libraries.size() < most_libraries) {
        uint8_t length[4] = {};
        const size_t n = std::min<size_t>(rest.size(), 4);
        std::copy_n(rest.begin(), n, length);
        rest = rest.subspan(n);
        f.libraries.push_back(take(le32(length, 0)));
    }
    return f;
}

// The bytes of sections with bytes that the objects of one library declare
// (0 for what does not read: the kit says so itself).
inline uint64_t declared_section_bytes(std::span<const uint8_t> library) {
    // Catches InputError per object, so one unreadable member of an archive adds 0 and the members
    // after it are still counted.
    const auto of_object = [](std::span<const uint8_t> bytes) {
        uint64_t total = 0;
        try {
            // Sums the declared content_end and not the stored bytes actually present, because a
            // few stored bytes can come with a very large declared size.
            for (const LinkSection& section : read_link_object(bytes).sections)
                if (!section.stored.empty()) total += section.content_end;
        } catch (const InputError&) {
        }
        return total;
    };
    // An input starting with LIB is taken as an archive, and anything else as a single object. If
    // the archive itself does not read, the total stays 0 and the library still goes on to
    // add_library_bytes, whose refusal is then checked.
    if (library.size() >= 3 && library[0] == 'L' && library[1] == 'I' && library[2] == 'B') {
        uint64_t total = 0;
        try {
            for (const ArchiveMember& member : read_archive(library).members) total += of_object(member.object);
        } catch (const InputError&) {
        }
        return total;
    }
    return of_object(library);
}

inline std::string hex(uint64_t v) {
    // Room for 0x, sixteen digits and the terminating zero, 19 characters in all.
    char text[24];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(v));
    return text;
}

// The segments are views into the file at their offsets, in ascending
// address, apart, and end inside the 4 GB.
inline std::string check_program(const ProgramImage& program, std::span<const uint8_t> file, const Framed& f) {
    for (size_t i = 0; i < program.segments.size(); ++i) {
        const Segment& s = program.segments[i];
        if (s.bytes.empty()) return "segment " + std::to_string(i) + " loads no bytes";
        // The offset is compared with the file size first, so that the subtraction cannot wrap.
        // Comparing the data pointers shows that the segment is a view of the file itself and not
        // a copy with equal content.
        if (s.file_offset > file.size() || s.bytes.size() > file.size() - s.file_offset ||
            s.bytes.data() != file.data() + s.file_offset)
            return "segment " + std::to_string(i) + " is not the file's bytes at its offset";
        // Added in 64 bits, since a 32-bit sum would wrap. Ending exactly at 4 GB is allowed: 16
        // bytes at 0xFFFFFFF0 pass, 17 do not.
        if (uint64_t{s.address} + s.bytes.size() > uint64_t{1} << 32)
            return "segment " + std::to_string(i) + " runs past the 4 GB";
        // Segments may touch: one that ends at 0x80011000 may be followed by one that starts
        // there. A lower start or a shared byte fails.
        if (i > 0 && uint64_t{program.segments[i - 1].address} + program.segments[i - 1].bytes.size() > s.address)
            return "segments out of order or overlapping at " + hex(s.address);
    }
    if (!f.as_is) {
        // An empty raw image has to give no segment at all, because empty segments are refused
        // above. Otherwise the single segment has the file's full size, and with the bounds check
        // above that leaves only offset 0.
        if (program.kind != ProgramKind::Raw) return "a raw image read as another kind";
        if (program.segments.size() != (file.empty() ? 0u : 1u) ||
            (!file.empty() && (program.segments[0].address != f.base || program.segments[0].bytes.size() != file.size())))
            return "a raw image is not one segment of the whole file at its base";
    } else if (program.kind == ProgramKind::Raw) {
        return "a program read as is came out as a raw image";
    }
    return {};
}

// True when the placement gives the name exactly this address, either as a symbol it defines or as
// one it pins. Symbols and conflicts are both held to this test.
inline bool claims(const Placement& p, std::string_view name, uint32_t address) {
    const auto same = [&](const FoundSymbol& s) { return s.name == name && s.address == address; };
    return std::any_of(p.defined.begin(), p.defined.end(), same) || std::any_of(p.pinned.begin(), p.pinned.end(), same);
}

// Counts the fixed bits in the bytes from from up to, but not including, to. Bytes at or past
// stored_end() count as none, which also keeps the index within the stored part.
inline uint64_t popcount_range(const KitSection& s, uint32_t from, uint32_t to) {
    uint64_t bits = 0;
    for (uint32_t b = from; b < std::min(to, s.stored_end()); ++b) bits += static_cast<uint64_t>(std::popcount(s.fixed[b]));
    return bits;
}

// One placement stands on the program's bytes as it says.
inline std::string check_placement(const ProgramImage& program, const Kit& kit, const MatchOptions& options,
                                   const Placement& p) {
    // Checked before anything is indexed. The later messages all need the object's label, so this
    // one stands without it.
    if (p.object >= kit.objects.size()) return "a placement of an object not in the kit";
    const KitObject& object = kit.objects[p.object];
    const std::string who = object.label + " at " + hex(p.address);
    if (!object.has_code() || p.section != object.primary) return who + ": placed by a section other than its code";
    const KitSection& code = object.sections[p.section];
    if (p.size != code.size) return who + ": the placement's size is not its code section's";
    // Together with the next line this makes lifted hold exactly when the evidence is below
    // min_bits, and only for whole placements. With min_bits 64, a whole placement of 40 bits must
    // be lifted, a partial one of 40 bits fails either way, and one of 64 bits must not be lifted.
    if (p.evidence < options.min_bits && !p.lifted) return who + ": too little evidence, yet kept";
    if (p.lifted && (p.partial || p.evidence >= options.min_bits)) return who + ": lifted, yet partial or large enough";
    // A whole placement answers for all of its code section, while a partial one answers only for
    // the functions it lists. The rest of a partial placement's code may differ from the program
    // or lie outside it.
    if (!p.partial) {
        if (!p.functions_found.empty()) return who + ": whole, with functions found";
        if (program.holding(p.address, p.size) == nullptr) return who + ": whole, its code not inside the program";
        if (!fixed_bits_agree(code, 0, code.size, program, p.address))
            return who + ": whole, but its fixed bits differ from the program's";
        if (p.evidence != code.fixed_bits) return who + ": whole, its evidence is not its fixed bits";
    } else {
        if (p.functions_found.empty()) return who + ": partial, with no function found";
        uint64_t evidence = 0;
        for (size_t i = 0; i < p.functions_found.size(); ++i) {
            const uint32_t f = p.functions_found[i];
            // Indices must rise strictly, so no function is listed twice and its bits are not
            // added to the evidence twice.
            if (f >= code.functions.size() || (i > 0 && f <= p.functions_found[i - 1]))
                return who + ": functions found out of range or order";
            const KitFunction& function = code.functions[f];
            // Tested in 64 bits before the 32-bit sum below is used; otherwise a function past the
            // end would wrap round to a low address and might be found there.
            if (uint64_t{p.address} + function.end > uint64_t{1} << 32)
                return who + ": function " + function.name + " found past the end of the address space";
            if (program.holding(p.address + function.start, function.end - function.start) == nullptr)
                return who + ": function " + function.name + " found outside the program";
            if (!fixed_bits_agree(code, function.start, function.end, program, p.address))
                return who + ": function " + function.name + " found, but its fixed bits differ";
            // The evidence is counted again from the kit's fixed bits instead of being taken from
            // the placement, then compared with the placement's own figure after the loop.
            evidence += popcount_range(code, function.start, function.end);
        }
        if (p.evidence != evidence) return who + ": partial, its evidence is not its functions' fixed bits";
    }
    if (p.sections.size() != object.sections.size()) return who + ": not one placed section per section";
    // Placed sections run parallel to the object's sections, entry s describing section s.
    // check_reports relies on this when it looks up a kit section by the placed section's index.
    for (uint32_t s = 0; s < p.sections.size(); ++s) {
        const PlacedSection& placed = p.sections[s];
        const KitSection& section = object.sections[s];
        const std::string where = who + ", section " + section.name;
        if (placed.section != s || placed.size != section.size) return where + ": index or size wrong";
        // The code section appears in this list too, so its entry must agree with the placement
        // itself. For a whole placement it must also be in the Matches state, as its bits have
        // been compared above.
        if (s == p.section && (placed.address != p.address || (!p.partial && placed.state != SectionState::Matches)))
            return where + ": the code section is not where the placement is";
        // An empty section counts as not inside, so it may not carry a file offset and cannot be
        // reported as differing. It can still match, because the Matches case skips its byte tests
        // at size 0.
        const Segment* segment = placed.size == 0 ? nullptr : program.holding(placed.address, placed.size);
        const bool inside = segment != nullptr;
        // The offset must follow from the address: in a segment at 0x80010000 with file offset
        // 0x800, a section at 0x80010040 has file offset 0x840.
        if (placed.file_offset && (!inside || *placed.file_offset != segment->file_offset + (placed.address - segment->address)))
            return where + ": a file offset that is not its address's";
        switch (placed.state) {
            case SectionState::Matches:
                if (!section.stored) return where + ": matches without bytes";
                if (placed.size > 0 && (!inside || !placed.file_offset)) return where + ": matches outside the program";
                if (placed.size > 0 && !fixed_bits_agree(section, 0, section.size, program, placed.address))
                    return where + ": matches, but its fixed bits differ";
                break;
            case SectionState::Differs:
                if (!section.stored || !inside || placed.differing_words == 0) return where + ": differs, but not so";
                break;
            case SectionState::Space:
                // Only the absence of stored bytes is required. Such a section may still lie
                // inside a segment and have a file offset, which is why check_reports tests stored
                // before it expects a segments line.
                if (section.stored) return where + ": space, but it holds bytes";
                break;
            case SectionState::Outside:
                if (!section.stored || inside) return where + ": outside, but not so";
                break;
            case SectionState::NotPlaced:
                if (placed.file_offset) return where + ": not placed, with a file offset";
                break;
        }
    }
    return {};
}

// Everything the result says, against the program, the kit and itself.
inline std::string check_result(const ProgramImage& program, const Kit& kit, const MatchOptions& options,
                                const MatchResult& r) {
    const std::vector<Placement>& placements = r.placements;
    // Runs before the cross-checks, which trust the size, evidence and partial flag of each
    // placement.
    for (const Placement& p : placements)
        if (std::string problem = check_placement(program, kit, options, p); !problem.empty()) return problem;

    // Each placement in one match, or dropped by one overlap.
    std::vector<int> in_match(placements.size(), 0);
    // Filled from the overlaps before the matches are read, so that a match holding a dropped
    // placement is noticed in the loop below.
    std::set<uint32_t> dropped;
    for (const Overlap& o : r.overlaps) {
        if (o.kept >= placements.size() || o.dropped >= placements.size() || o.kept == o.dropped)
            return "an overlap of placements that are not two";
        if (!dropped.insert(o.dropped).second) return "a placement dropped twice";
        const Placement& k = placements[o.kept];
        const Placement& d = placements[o.dropped];
        // Two ranges share a byte only if each starts before the other ends. Code of 0x10 bytes at
        // 0x100 and code at 0x110 merely touch, so an overlap between them is reported as a
        // problem. Empty code shares nothing.
        if (k.size == 0 || d.size == 0 || uint64_t{k.address} + k.size <= d.address ||
            uint64_t{d.address} + d.size <= k.address)
            return "an overlap of " + hex(k.address) + " and " + hex(d.address) + ", which do not share a byte";
        // Equal evidence is accepted, with either placement kept.
        if (k.evidence < d.evidence) return "an overlap keeps the placement of less evidence";
    }
    std::optional<uint32_t> last_address;
    std::vector<std::pair<uint32_t, uint32_t>> chosen_ranges;  // (address, end) of unambiguous matches
    for (const Match& m : r.matches) {
        if (m.candidates.empty()) return "a match without candidates";
        for (uint32_t c : m.candidates) {
            if (c >= placements.size()) return "a match of a placement that does not exist";
            // The counter is tested before it is raised, so this catches a placement in two
            // matches as well as one listed twice within the same match.
            if (in_match[c]++ != 0) return "a placement in two matches";
            if (dropped.count(c) != 0) return "a dropped placement still matched";
        }
        const Placement& front = placements[m.candidates.front()];
        if (m.settled && std::find(m.candidates.begin(), m.candidates.end(), *m.settled) == m.candidates.end())
            return "a match settled on a placement that is not its candidate";
        // Several candidates mean several whole placements over the same bytes. check_reports
        // depends on this when it lets the first candidate stand for an undecided match.
        if (m.candidates.size() > 1)
            for (uint32_t c : m.candidates)
                if (placements[c].partial || placements[c].address != front.address || placements[c].size != front.size)
                    return "candidates of one match at different places";
        if (last_address && front.address < *last_address) return "matches out of address order";
        last_address = front.address;
        // A match that has not come down to one placement, or whose code is empty, claims no bytes
        // and stays out of the overlap test below.
        if (const std::optional<uint32_t> c = m.chosen(); c && placements[*c].size > 0)
            chosen_ranges.emplace_back(placements[*c].address, placements[*c].address + placements[*c].size);
    }
    const std::set<uint32_t> set_aside(r.set_aside.begin(), r.set_aside.end());
    // A set-aside placement must be partial, absent from matches and overlaps, and the first
    // placement of some conflict, so that the reader of a report learns why it is gone.
    for (uint32_t s : set_aside) {
        if (s >= placements.size() || !placements[s].partial) return "a set-aside placement that is not partial";
        if (in_match[s] != 0 || dropped.count(s) != 0) return "a set-aside placement still matched or dropped";
        const bool named = std::any_of(r.conflicts.begin(), r.conflicts.end(),
                                       [&](const Conflict& c) { return c.first_placement == s; });
        if (!named) return "a placement set aside without a conflict that names it";
    }
    // With the exclusions above, this leaves each placement in exactly one group: matched, dropped
    // or set aside. None can disappear without a trace in the result.
    for (uint32_t i = 0; i < placements.size(); ++i)
        if (in_match[i] == 0 && dropped.count(i) == 0 && set_aside.count(i) == 0)
            return "a placement neither matched, dropped nor set aside";
    for (const Overlap& o : r.overlaps) {
        const bool kept_chosen = std::any_of(r.matches.begin(), r.matches.end(), [&](const Match& m) {
            return m.chosen() == std::optional<uint32_t>(o.kept);
        });
        if (!kept_chosen) return "an overlap keeps a placement that no match stands for";
    }
    // After sorting by start, one running end is enough to find any shared byte. Two ranges with
    // the same start also fail, because empty ones were left out.
    std::sort(chosen_ranges.begin(), chosen_ranges.end());
    uint64_t reach = 0;
    for (const auto& [start, end] : chosen_ranges) {
        if (start < reach) return "two matches claim the bytes at " + hex(start);
        // The stored end is a 32-bit sum and becomes 0 for code that ends exactly at 4 GB. The
        // 32-bit difference still gives the size: start 0xFFFFFFF0 and end 0 give 0x10, and the
        // 64-bit sum then reaches 0x100000000.
        reach = std::max<uint64_t>(reach, uint64_t{start} + (end - start));
    }

    // The symbol list: each name once, in address order, claimed by its placement.
    std::set<std::string_view> names;
    for (size_t i = 0; i < r.symbols.size(); ++i) {
        const MergedSymbol& s = r.symbols[i];
        if (!names.insert(s.name).second) return "symbol " + s.name + " listed twice";
        if (i > 0) {
            const MergedSymbol& b = r.symbols[i - 1];
            // Symbols at one address are ordered by name, which makes the order unique, since
            // equal names have already been refused.
            if (b.address > s.address || (b.address == s.address && b.name > s.name))
                return "symbols out of address order at " + s.name;
        }
        if (s.placement >= placements.size() || dropped.count(s.placement) != 0)
            return "symbol " + s.name + " from a placement that does not stand";
        if (!claims(placements[s.placement], s.name, s.address))
            return "symbol " + s.name + " at an address its placement does not give it";
    }
    std::set<std::string_view> conflicted;
    for (const Conflict& c : r.conflicts) {
        if (c.first_placement >= placements.size() || c.second_placement >= placements.size())
            return "a conflict of a placement that does not exist";
        // A partial placement set aside: the whole match it disagrees with
        // keeps its names, which the list may hold.
        if (std::find(r.set_aside.begin(), r.set_aside.end(), c.first_placement) != r.set_aside.end()) {
            if (!c.why.starts_with("a partial match that a whole one contradicts"))
                return "a set-aside placement's conflict over " + c.name + " without its reason";
            if (!claims(placements[c.first_placement], c.name, c.first_address))
                return "a set-aside conflict over " + c.name + " at an address its placement does not give it";
            if (placements[c.second_placement].partial) return "a partial placement set aside by another partial one";
            continue;
        }
        // An ordinary conflict means that the name is left undecided: it gets one entry, and the
        // symbol list must not contain it.
        if (!conflicted.insert(c.name).second) return "two conflicts over " + c.name;
        if (names.count(c.name) != 0) return c.name + " both in conflict and in the symbol list";
        if (c.why.empty()) return "a conflict without a reason";
        // At a single address the dispute is between two names, not two addresses. The first
        // placement pins this name where the second defines a different global symbol, and the
        // reason text has to name that symbol.
        if (c.first_address == c.second_address) {
            if (!c.why.starts_with("it is pinned where a match defines "))
                return "a conflict over " + c.name + " at one address that is not a pin against a definition";
            // 35 is the length of the prefix tested above, so the two must change together. What
            // follows is the other name as shown() writes it, which is why it is compared with
            // shown() forms and not with raw names.
            const std::string other = c.why.substr(35);
            if (other == shown(c.name)) return "a conflict of " + c.name + " with itself";
            if (!claims(placements[c.first_placement], c.name, c.first_address))
                return "a conflict over " + c.name + " at an address its placement does not pin";
            const std::vector<FoundSymbol>& defined = placements[c.second_placement].defined;
            if (std::none_of(defined.begin(), defined.end(), [&](const FoundSymbol& s) {
                    return s.global && shown(s.name) == other && s.address == c.first_address;
                }))
                return "a conflict over " + c.name + " names a match that does not define " + other + " there";
        } else if (!claims(placements[c.first_placement], c.name, c.first_address) ||
                   !claims(placements[c.second_placement], c.name, c.second_address)) {
            return "a conflict over " + c.name + " at addresses its placements do not give it";
        }
    }

    // Near misses: only when asked, of objects not found whole, in order.
    if (!options.near_percent && !r.near.empty()) return "near misses that were not asked for";
    for (size_t i = 0; i < r.near.size(); ++i) {
        const NearMiss& miss = r.near[i];
        if (miss.object >= kit.objects.size() || !kit.objects[miss.object].has_code())
            return "a near miss of an object without code";
        const KitObject& object = kit.objects[miss.object];
        const KitSection& code = object.sections[object.primary];
        // With near_percent at 80, scores from 80 to 99 are accepted. At 100 no score passes, so
        // any near miss is then a problem.
        if (miss.percent >= 100 || miss.percent < *options.near_percent)
            return "a near miss of " + std::to_string(miss.percent) + "%";
        // The range starts as the whole code section and narrows to one function when the miss
        // names one. The address still refers to the start of the section, so both ends are added
        // to it.
        uint32_t from = 0;
        uint32_t to = code.size;
        if (miss.function) {
            if (*miss.function >= code.functions.size()) return "a near miss of a function that does not exist";
            from = code.functions[*miss.function].start;
            to = code.functions[*miss.function].end;
        }
        if (uint64_t{miss.address} + to > uint64_t{1} << 32 || program.holding(miss.address + from, to - from) == nullptr)
            return "a near miss outside the program";
        for (size_t d = 0; d < miss.differing.size(); ++d)
            if (miss.differing[d] < from || miss.differing[d] >= to || (d > 0 && miss.differing[d] <= miss.differing[d - 1]))
                return "a near miss's differing words out of range or order";
        // Searches every placement, including dropped and set-aside ones. A whole placement rules
        // out any near miss of its object; a partial one rules out only misses of the functions it
        // found.
        for (const Placement& p : placements) {
            if (p.object != miss.object) continue;
            if (!p.partial) return "a near miss of " + object.label + ", which is found whole";
            if (miss.function &&
                std::find(p.functions_found.begin(), p.functions_found.end(), *miss.function) != p.functions_found.end())
                return "a near miss of a function that is found";
        }
        if (i > 0 && r.near[i - 1].address > miss.address) return "near misses out of address order";
    }
    return {};
}

struct Written {
    bool complete = false;  // false: the report passed the harness's limit
    std::string text;
};

// Runs one report writer into memory. complete is set only after both the writer and the flush
// return, so text cut off by the limit is never taken for a full report. Exceptions other than
// OutputLimitReached pass through.
template <typename Write>
Written write_report(const Report& report, Write write) {
    Written w;
    Writer out = Writer::to_string(w.text, 64 << 10);
    out.set_limit(report_limit);
    try {
        write(report, out);
        out.flush();
        w.complete = true;
    } catch (const OutputLimitReached&) {
    }
    return w;
}

// The views point into text, which must outlive them. A final line end adds no empty line, while
// empty lines inside are kept: a, an empty line and b come back as three entries, and empty text
// as none.
inline std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        if (end == std::string_view::npos) {
            lines.push_back(text);  // a last line without its end, seen by the callers
            break;
        }
        lines.push_back(text.substr(0, end));
        text.remove_prefix(end + 1);
    }
    return lines;
}

// Lines of printable ASCII, each ended.
inline std::string check_lines(const std::string& what, std::string_view text, size_t expected) {
    if (!text.empty() && text.back() != '\n') return what + std::string(" report: its last line has no end");
    // Works whether char is signed or not: a byte of 0x80 or more is either negative, and so below
    // 0x20, or above 0x7E. Tabs and carriage returns are refused as well.
    for (const char c : text)
        if (c != '\n' && (c < 0x20 || c > 0x7E)) return what + std::string(" report: a byte that is not printable");
    const size_t count = lines_of(text).size();
    if (count != expected)
        return what + std::string(" report: ") + std::to_string(count) + " lines for " + std::to_string(expected);
    return {};
}

// Brackets and braces balanced outside strings, strings closed, no raw
// control byte or byte past ASCII anywhere.
inline std::string check_json(std::string_view text) {
    // Holds the brackets still open, innermost last, so a closing one must pair with the last
    // entry. This checks structure only and does not parse values or the placing of commas.
    std::vector<char> open;
    bool in_string = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // The cast makes bytes from 0x80 up compare as large values, so in the lines below c lies
        // between 0 and 0x7E whatever the sign of char.
        if (static_cast<unsigned char>(c) > 0x7E) return "JSON report: a byte past ASCII";
        if (in_string) {
            if (c < 0x20) return "JSON report: a control byte inside a string";
            // Steps over the escaped byte, so that an escaped quote does not end the string and an
            // escaped backslash does not escape the quote after it.
            if (c == '\\') {
                if (++i == text.size()) return "JSON report: an escape at the end";
            } else if (c == '"') {
                in_string = false;
            }
            continue;
        }
        if (c == '"') {
            in_string = true;
        } else if (c == '{' || c == '[') {
            open.push_back(c);
        } else if (c == '}' || c == ']') {
            if (open.empty() || open.back() != (c == '}' ? '{' : '[')) return "JSON report: brackets do not balance";
            open.pop_back();
            // Once the outermost bracket closes, exactly one line end must remain, so a second
            // document or trailing spaces fail.
            if (open.empty() && text.substr(i + 1) != "\n") return "JSON report: more after the document";
        } else if (c != '\n' && c != ' ' && c != ',' && c != ':' && c != '-' && !(c >= '0' && c <= '9') &&
                   !(c >= 'a' && c <= 'z')) {
            return "JSON report: a byte outside any string that JSON does not have there";
        }
    }
    if (in_string || !open.empty() || text.empty() || text.front() != '{') return "JSON report: not one whole document";
    return {};
}

// Expects a result that check_result has accepted, since it indexes placements and candidates
// without testing them. Each report is checked only if it was written completely.
inline std::string check_reports(const Report& report) {
    const MatchResult& r = report.result;
    const Written text = write_report(report, write_text);
    if (text.complete) {
        size_t expected = r.near.size() + r.conflicts.size() + r.overlaps.size();
        // A decided match takes one line and an undecided one a line per candidate. Two decided
        // matches, one with four candidates and one conflict make 2 + 4 + 1 = 7 lines.
        for (const Match& m : r.matches) expected += m.chosen() ? 1 : m.candidates.size();
        if (std::string problem = check_lines("text", text.text, expected); !problem.empty()) return problem;
    }
    const Written json = write_report(report, write_json);
    if (json.complete)
        if (std::string problem = check_json(json.text); !problem.empty()) return problem;

    const Written ld = write_report(report, write_ld);
    const Written splat = write_report(report, write_splat);
    if (ld.complete && splat.complete) {
        // The line counts are settled before the loop below indexes both lists by symbol number.
        if (std::string problem = check_lines("ld", ld.text, r.symbols.size()); !problem.empty()) return problem;
        if (std::string problem = check_lines("splat", splat.text, r.symbols.size()); !problem.empty()) return problem;
        const std::vector<std::string_view> ld_lines = lines_of(ld.text);
        const std::vector<std::string_view> splat_lines = lines_of(splat.text);
        for (size_t i = 0; i < r.symbols.size(); ++i) {
            char address[24];
            // Eight digits with leading zeros: a symbol foo at 0x1000 has to read foo =
            // 0x00001000; in the ld report. The splat line must start the same way but may carry
            // more after it.
            std::snprintf(address, sizeof address, " = 0x%08X;", r.symbols[i].address);
            const std::string line = shown(r.symbols[i].name) + address;
            if (ld_lines[i] != line) return "ld report: line " + std::to_string(i) + " is not " + line;
            if (!splat_lines[i].starts_with(line)) return "splat report: line " + std::to_string(i) + " does not start " + line;
        }
    }

    const Written segments = write_report(report, write_segments);
    if (segments.complete) {
        size_t expected = 0;
        for (const Match& m : r.matches) {
            // front() is evaluated even when a placement is chosen, so it needs the non-empty
            // candidate list that check_result has established.
            const Placement& p = r.placements[m.chosen().value_or(m.candidates.front())];
            if (p.partial) continue;
            for (const PlacedSection& s : p.sections)
                if (s.file_offset && report.kit.objects[p.object].sections[s.section].stored) ++expected;
        }
        if (std::string problem = check_lines("segments", segments.text, expected); !problem.empty()) return problem;
        unsigned long long last = 0;
        for (const std::string_view line : lines_of(segments.text)) {
            unsigned long long offset = 0;
            // The view is copied into a string because sscanf needs a terminating zero. Offsets
            // may repeat from line to line but must not fall.
            if (!line.starts_with("- [0x") || std::sscanf(std::string(line).c_str(), "- [0x%llX,", &offset) != 1)
                return "segments report: a line that is not a segment";
            if (offset < last) return "segments report: out of file order";
            last = offset;
        }
    }
    return {};
}

}  // namespace tandrel::fuzz::match_check

namespace tandrel::fuzz {

// The whole iteration.
inline std::string check_match_input(std::span<const uint8_t> input) {
    namespace check = match_check;
    // Holds views of input, and the program's segments are in turn views of f.program, so neither
    // may go away before the reports are checked.
    const check::Framed f = check::split_input(input);
    ProgramImage program;
    try {
        // An empty optional asks for detection by content; a base address asks for a raw image.
        program = read_program(f.program, f.as_is ? std::nullopt : std::optional<uint32_t>(f.base));
    } catch (const InputError& error) {
        return error.message.empty() ? "a program refused without a message" : std::string();
    }
    if (std::string problem = check::check_program(program, f.program, f); !problem.empty()) return problem;

    // Measured before any library is added, because building the kit is the step that would use
    // the memory. Too large a total ends the iteration as a pass, without matching.
    uint64_t declared = 0;
    for (const std::span<const uint8_t> library : f.libraries) declared += check::declared_section_bytes(library);
    if (declared > check::kit_limit) return {};

    Kit kit;
    size_t warnings = 0;
    std::string warning_problem;
    for (size_t i = 0; i < f.libraries.size(); ++i) {
        // Counts taken before each library let the handler below prove that a refusal is all or
        // nothing: no object, skipped member or warning of the refused library may remain.
        const size_t objects_before = kit.objects.size();
        const size_t skipped_before = kit.skipped;
        const size_t warnings_before = warnings;
        try {
            add_library_bytes(kit, "LIB" + std::to_string(i), f.libraries[i],
                              [&](std::string_view place, std::string_view message) {
                                  ++warnings;
                                  // The callback cannot end the iteration itself, so it records
                                  // the problem for the test after the loop.
                                  if (place.empty() || message.empty()) warning_problem = "a warning without a place or a message";
                              });
        } catch (const InputError& error) {
            if (error.message.empty()) return "a library refused without a message";
            if (kit.objects.size() != objects_before || kit.skipped != skipped_before || warnings != warnings_before)
                return "a library refused after objects of it were read";
            return {};  // as tandrel-match stops at the first library it cannot read
        }
    }
    if (!warning_problem.empty()) return warning_problem;
    if (warnings != kit.skipped) return "not one warning per member left out";
    // Numbering runs on across libraries, so order equals the object's index in the whole kit, not
    // within its library.
    for (uint32_t i = 0; i < kit.objects.size(); ++i)
        if (kit.objects[i].order != i) return "kit objects not numbered in order";

    const MatchResult result = match_program(program, kit, f.options);
    if (std::string problem = check::check_result(program, kit, f.options, result); !problem.empty()) return problem;
    return check::check_reports(Report{program, kit, result});
}

}  // namespace tandrel::fuzz
