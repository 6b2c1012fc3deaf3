/*
 * Turns a loose list of placements into matches, conflicts, overlaps and one list of named
 * symbols. Lifting runs on the placements before resolve does, because it appends to the vector
 * that resolve sorts, and from that sort on every index in the result refers to the sorted order.
 * Resolve then narrows in stages: unambiguous whole placements supply claims about names, partial
 * ones are tested against those, and ambiguous ones are settled by both. Contested bytes go to the
 * stronger evidence, and the symbol list is built last, from what still stands.
 */
#include "match/resolve.hpp"

#include <algorithm>
#include <map>
#include <set>

#include "match/placing.hpp"
#include "support/console.hpp"

namespace tandrel {

namespace {

// The end is exclusive: a placement at 0x1000 of size 0x20 ends at 0x1020, and another that starts
// at 0x1020 does not overlap it.
uint32_t end_of(const Placement& p) { return p.address + p.size; }

// A name's address as one placement claims it.
struct Claim {
    uint32_t address = 0;
    // An index into the sorted placements, so a claim must not be made before resolve has sorted
    // them.
    uint32_t placement = 0;
    // False for a name that the placement only pins, that is, whose address follows from its
    // patches while the body lies elsewhere.
    bool defined = false;
    FoundKind kind = FoundKind::Referenced;
    uint32_t size = 0;
};

using Claims = std::map<std::string, std::vector<Claim>, std::less<>>;

// Local names are left out because two objects may use the same local name for different addresses
// without disagreeing. A pinned name goes in whatever it is, marked as not defined.
void add_claims(const Placement& p, uint32_t index, Claims& claims) {
    for (const FoundSymbol& s : p.defined)
        if (s.global) claims[s.name].push_back({s.address, index, true, s.kind, s.size});
    for (const FoundSymbol& s : p.pinned) claims[s.name].push_back({s.address, index, false, s.kind, s.size});
}

// Where a placement disagrees with what the unambiguous matches say: a
// name it defines or pins that they put elsewhere, or a function of its own
// where they put a function of another name.
struct Disagreement {
    std::string name;  // the placement's own
    uint32_t address = 0;
    std::string other_name;
    uint32_t other_address = 0;
    uint32_t other_placement = 0;
};

// Gives the first disagreement found, looking through the defined symbols before the pinned ones.
// A name or address that the claims say nothing about is no disagreement, so a placement with no
// known names passes.
std::optional<Disagreement> contradiction(const Placement& p, const Claims& claims,
                                          const std::map<uint32_t, std::set<std::string>>& at) {
    // One claim at another address is enough to disagree, even when a second claim for the same
    // name agrees.
    const auto elsewhere = [&](const FoundSymbol& s) -> std::optional<Disagreement> {
        const auto found = claims.find(s.name);
        if (found == claims.end()) return std::nullopt;
        for (const Claim& c : found->second)
            if (c.address != s.address) return Disagreement{s.name, s.address, s.name, c.address, c.placement};
        return std::nullopt;
    };
    // Local names count here too, so a second name that the placement itself gives to the same
    // address is not taken for a stranger's.
    std::set<std::string> own;
    for (const FoundSymbol& s : p.defined) own.insert(s.name);
    for (const FoundSymbol& s : p.defined) {
        if (s.global)
            if (std::optional<Disagreement> d = elsewhere(s)) return d;
        // Data may share an address with another name without harm to the match; only functions
        // are compared by place.
        if (s.kind != FoundKind::Function) continue;
        const auto names = at.find(s.address);
        if (names == at.end()) continue;
        for (const std::string& name : names->second) {
            if (own.count(name) != 0) continue;
            // Names enter the address index and the claims together in add_claim, so at() finds
            // this one and its list is not empty.
            const Claim& c = claims.at(name).front();
            return Disagreement{s.name, s.address, name, c.address, c.placement};
        }
    }
    for (const FoundSymbol& s : p.pinned)
        if (std::optional<Disagreement> d = elsewhere(s)) return d;
    return std::nullopt;
}

}  // namespace

void lift_small_objects(const ProgramImage& program, const Kit& kit, std::optional<uint32_t> gp,
                        const MatchOptions& options, std::vector<Placement>& placements) {
    // These pointers reach into the caller's vector. Growing that vector would leave them
    // dangling, which is why new placements gather in a separate list until the loop is over.
    std::vector<const Placement*> whole;
    std::set<uint32_t> placed;
    for (const Placement& p : placements) {
        // Partial placements count as placed, so an object found in part is not offered for a gap
        // as well.
        placed.insert(p.object);
        if (!p.partial) whole.push_back(&p);
    }
    std::sort(whole.begin(), whole.end(), [](const Placement* a, const Placement* b) { return a->address < b->address; });
    std::map<std::string, std::vector<uint32_t>> by_archive;
    // The order is stored here and used below as an index into the kit's objects, so the two must
    // stay equal.
    for (const KitObject& object : kit.objects)
        if (!object.archive.empty() && object.has_code() && placed.count(object.order) == 0)
            by_archive[object.archive].push_back(object.order);
    std::vector<Placement> lifted;
    for (size_t i = 1; i < whole.size(); ++i) {
        const Placement& before = *whole[i - 1];
        const Placement& after = *whole[i];
        const std::string& archive = kit.objects[before.object].archive;
        if (archive.empty() || kit.objects[after.object].archive != archive) continue;
        const uint32_t gap_start = end_of(before);
        // Neighbours that touch, overlap or share an address leave no gap.
        if (after.address <= gap_start) continue;
        const auto small = by_archive.find(archive);
        if (small == by_archive.end()) continue;
        for (uint32_t o : small->second) {
            const KitObject& object = kit.objects[o];
            const KitSection& code = object.sections[object.primary];
            const uint32_t align = std::max<uint32_t>(code.alignment, 4);
            // Rounds up to the alignment, which must be a power of two for the mask to work: with
            // 16, a gap from 0x1024 gives a start of 0x1030.
            const uint32_t start = (gap_start + align - 1) & ~(align - 1);
            // A start below the gap's own start means the rounding wrapped past the top of the
            // 32-bit addresses.
            if (start < gap_start || after.address - start < code.size) continue;
            const uint32_t end = start + code.size;
            const uint32_t next_align = std::max<uint32_t>(kit.objects[after.object].sections[after.section].alignment, 4);
            // The object must reach the next one exactly, or leave only the padding that the next
            // one's alignment asks for. With an end of 0x1034 and an alignment of 16, a neighbour
            // at 0x1040 fits and one at 0x1050 does not. A gap that takes two objects to fill is
            // therefore not filled.
            if (end != after.address && ((end + next_align - 1) & ~(next_align - 1)) != after.address) continue;
            std::optional<Placement> p = place_whole(object, program, Candidate{o, object.primary, -1, start}, gp);
            if (!p) continue;
            // An object with enough evidence to stand by itself is added without the mark.
            p->lifted = p->evidence < options.min_bits;
            // The search goes on after a fit, since several objects may fill the same gap. Those
            // of equal address and size become candidates of one match in resolve.
            lifted.push_back(std::move(*p));
        }
    }
    for (Placement& p : lifted) placements.push_back(std::move(p));
}

void resolve(const Kit& kit, MatchResult& result) {
    std::vector<Placement>& placements = result.placements;
    // Puts whole placements of one address and size next to each other, so that grouping need only
    // look at the last match. Kit order breaks the remaining ties and so decides which candidate
    // comes first.
    std::sort(placements.begin(), placements.end(), [&](const Placement& a, const Placement& b) {
        if (a.address != b.address) return a.address < b.address;
        if (a.partial != b.partial) return !a.partial;
        if (a.size != b.size) return a.size > b.size;
        return kit.objects[a.object].order < kit.objects[b.object].order;
    });

    // One match per place: whole placements of one address and size together.
    for (uint32_t i = 0; i < placements.size(); ++i) {
        const Placement& p = placements[i];
        if (!p.partial && !result.matches.empty()) {
            Match& last = result.matches.back();
            const Placement& q = placements[last.candidates.front()];
            if (!q.partial && q.address == p.address && q.size == p.size) {
                last.candidates.push_back(i);
                continue;
            }
        }
        // A partial placement gets a match of its own, even where another has the same address and
        // size.
        result.matches.push_back(Match{{i}, std::nullopt});
    }

    // What the unambiguous whole matches say. A partial match that
    // disagrees with them is set aside, and the conflict reported; then
    // each ambiguous match is settled where a single candidate agrees with
    // what all the others say.
    Claims claims;
    std::map<uint32_t, std::set<std::string>> functions_at;  // functions the claims name, by address
    const auto add_claim = [&](uint32_t index) {
        Claims added;
        add_claims(placements[index], index, added);
        for (auto& [name, list] : added) {
            for (const Claim& c : list) {
                // A pin is entered whatever its kind, a definition only when it is a function. A
                // placement that has its own function at a pinned address under another name is
                // then seen to disagree.
                if (!c.defined || c.kind == FoundKind::Function) functions_at[c.address].insert(name);
                claims[name].push_back(c);
            }
        }
    };
    // These go in without being tested against each other. Where two of them disagree on a name,
    // the symbol list below reports it.
    for (const Match& m : result.matches)
        if (m.candidates.size() == 1 && !placements[m.candidates.front()].partial) add_claim(m.candidates.front());
    // Partial matches are judged against whole ones alone. Their own claims wait until the loop is
    // done, so the order in which they are visited cannot change the outcome.
    std::set<uint32_t> set_aside;
    for (const Match& m : result.matches) {
        if (m.candidates.size() != 1 || !placements[m.candidates.front()].partial) continue;
        const Placement& p = placements[m.candidates.front()];
        const std::optional<Disagreement> d = contradiction(p, claims, functions_at);
        if (!d) continue;
        set_aside.insert(m.candidates.front());
        result.set_aside.push_back(m.candidates.front());
        result.conflicts.push_back({d->name, d->address, m.candidates.front(), d->other_address, d->other_placement,
                                    "a partial match that a whole one contradicts (" + shown(d->other_name) +
                                        " there) is set aside"});
    }
    // Only the match goes away. The placement stays in its vector, so the indexes held by claims,
    // conflicts and other matches remain valid.
    std::erase_if(result.matches, [&](const Match& m) {
        return m.candidates.size() == 1 && set_aside.count(m.candidates.front()) != 0;
    });
    for (const Match& m : result.matches)
        if (m.candidates.size() == 1 && placements[m.candidates.front()].partial) add_claim(m.candidates.front());
    // A single pass in address order: what a settled match claims helps those after it, but an
    // earlier match left open is not tried again.
    for (Match& m : result.matches) {
        if (m.candidates.size() < 2) continue;
        std::vector<uint32_t> standing;
        for (uint32_t c : m.candidates)
            if (!contradiction(placements[c], claims, functions_at)) standing.push_back(c);
        // With no candidate standing, or with two or more, the match stays open.
        if (standing.size() == 1) {
            m.settled = standing.front();
            add_claim(standing.front());
        }
    }

    // Bytes that two matches claim: the one with more evidence keeps them,
    // taken greedily from the most evidence down; the other is reported as
    // covered and left out of the matches and the symbol list.
    std::vector<uint32_t> chosen;
    // A match without a chosen placement takes no part in the contest for bytes: it can neither
    // cover another nor be dropped.
    for (const Match& m : result.matches)
        if (m.chosen()) chosen.push_back(*m.chosen());
    std::vector<uint32_t> by_evidence = chosen;
    std::stable_sort(by_evidence.begin(), by_evidence.end(), [&](uint32_t a, uint32_t b) {
        // Equal evidence goes to the lower index, which is the lower address, so the same input
        // gives the same result.
        if (placements[a].evidence != placements[b].evidence) return placements[a].evidence > placements[b].evidence;
        return a < b;
    });
    std::map<uint32_t, uint32_t> kept_ranges;  // start -> placement, none overlapping
    std::set<uint32_t> dropped;
    for (uint32_t c : by_evidence) {
        const Placement& p = placements[c];
        // Since the kept ranges do not overlap, only the two neighbours of the address need a
        // look: the first range that starts at or after it, and the one before, which may reach
        // into it. With 0x1000 to 0x1040 kept, a placement at 0x1020 finds no next range, but the
        // previous end lies above 0x1020, so it is covered.
        auto next = kept_ranges.lower_bound(p.address);
        std::optional<uint32_t> cover;
        if (next != kept_ranges.end() && next->first < end_of(p)) cover = next->second;
        if (!cover && next != kept_ranges.begin() && end_of(placements[std::prev(next)->second]) > p.address)
            cover = std::prev(next)->second;
        // An empty placement holds no bytes, so it is neither dropped nor entered as a range.
        if (p.size > 0 && cover) {
            result.overlaps.push_back({*cover, c});
            dropped.insert(c);
            continue;
        }
        if (p.size > 0) kept_ranges.emplace(p.address, c);
    }
    std::sort(result.overlaps.begin(), result.overlaps.end(), [&](const Overlap& a, const Overlap& b) {
        return placements[a.dropped].address < placements[b.dropped].address ||
               (placements[a.dropped].address == placements[b.dropped].address && a.dropped < b.dropped);
    });
    std::erase_if(result.matches, [&](const Match& m) { return m.chosen() && dropped.count(*m.chosen()) != 0; });

    // The symbol list: every claim of the matches that stand, and of an
    // open match what all its candidates agree on.
    Claims all;
    std::map<std::string, std::vector<std::pair<uint32_t, uint32_t>>> locals;  // name -> (address, placement)
    // The list is gathered afresh because the earlier claims still include those of placements
    // dropped for their overlap.
    for (uint32_t c : chosen) {
        if (dropped.count(c) != 0) continue;
        add_claims(placements[c], c, all);
        for (const FoundSymbol& s : placements[c].defined)
            if (!s.global) locals[s.name].push_back({s.address, c});
    }
    for (const Match& m : result.matches) {
        if (!m.ambiguous()) continue;
        Claims first;
        // The first candidate's claims are enough to start from, since a name that all candidates
        // share must be among them.
        add_claims(placements[m.candidates.front()], m.candidates.front(), first);
        for (const auto& [claimed, list] : first) {
            const std::string& name = claimed;  // clang 14 cannot capture a structured binding
            for (const Claim& claim : list) {
                // Name and address must both be the same, but one candidate may define what
                // another pins. If two candidates define different functions and both pin one name
                // at the same address, only that pin enters the list.
                const bool everywhere = std::all_of(m.candidates.begin() + 1, m.candidates.end(), [&](uint32_t c) {
                    const Placement& p = placements[c];
                    const auto same = [&](const FoundSymbol& s) { return s.name == name && s.address == claim.address; };
                    return std::any_of(p.defined.begin(), p.defined.end(), same) ||
                           std::any_of(p.pinned.begin(), p.pinned.end(), same);
                });
                if (everywhere) all[name].push_back(claim);
            }
        }
    }
    std::map<uint32_t, std::string> defined_functions;  // address -> a function defined there
    // Where several functions are defined at one address, the alphabetically first name is kept,
    // as the map is walked in name order.
    for (const auto& [name, list] : all)
        for (const Claim& c : list)
            if (c.defined && c.kind == FoundKind::Function) defined_functions.try_emplace(c.address, name);
    for (const auto& [name, list] : all) {
        const Claim& first = list.front();
        bool agree = true;
        // One conflict is reported per name, at the first claim that differs, and the name then
        // stays out of the symbols.
        for (const Claim& c : list) {
            if (c.address == first.address) continue;
            result.conflicts.push_back({name, first.address, first.placement, c.address, c.placement,
                                        "two matches give it two addresses"});
            agree = false;
            break;
        }
        if (!agree) continue;
        const auto has_definition = std::find_if(list.begin(), list.end(), [](const Claim& c) { return c.defined; });
        if (has_definition == list.end()) {
            const auto other = defined_functions.find(first.address);
            if (other != defined_functions.end() && other->second != name) {
                // The match that defines it there (the name's first claim may be a pin).
                const std::vector<Claim>& theirs = all.at(other->second);
                // The search always finds a claim, because the address index was filled from a
                // defined claim of that name at that address.
                const uint32_t where = std::find_if(theirs.begin(), theirs.end(), [&](const Claim& c) {
                                           return c.defined && c.address == first.address;
                                       })->placement;
                result.conflicts.push_back({name, first.address, first.placement, first.address, where,
                                            "it is pinned where a match defines " + shown(other->second)});
                continue;
            }
        }
        MergedSymbol symbol;
        symbol.name = name;
        symbol.address = first.address;
        // A definition is preferred to a pin because it supplies the kind and size of the body
        // itself.
        const Claim& best = has_definition != list.end() ? *has_definition : first;
        symbol.kind = best.kind;
        symbol.size = best.size;
        symbol.placement = best.placement;
        result.symbols.push_back(std::move(symbol));
    }
    // A local name joins the list when no other symbol has it.
    for (const auto& [name, list] : locals) {
        // The test covers names left out for a conflict as well, so a local cannot slip in under a
        // disputed global name.
        if (list.size() != 1 || all.count(name) != 0) continue;
        const Placement& p = placements[list.front().second];
        for (const FoundSymbol& s : p.defined) {
            if (s.global || s.name != name) continue;
            result.symbols.push_back({name, s.address, s.size, s.kind, list.front().second});
            break;
        }
    }
    // Each name appears once in the list, so address and name together fix the order fully.
    std::sort(result.symbols.begin(), result.symbols.end(), [](const MergedSymbol& a, const MergedSymbol& b) {
        if (a.address != b.address) return a.address < b.address;
        return a.name < b.name;
    });
}

}  // namespace tandrel
