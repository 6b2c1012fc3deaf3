// The search, in passes: each object's code by its rarest window; then,
// for objects found nowhere whole, each function by windows of its own,
// every function of the object tried where one stands; then small objects
// in the gaps that one archive's placed objects leave between them. What
// the matches say together is settled in resolve.cpp.

#include "match/match.hpp"

#include <algorithm>
#include <bit>
#include <map>
#include <set>
#include <thread>

#include "match/anchors.hpp"
#include "match/placing.hpp"
#include "match/resolve.hpp"
#include "match/solve.hpp"

namespace tandrel {

namespace {

// Runs `work(i)` for i in [0, count) on up to `threads` threads; each i
// writes only its own result.
template <typename Work>
void in_parallel(size_t count, unsigned threads, const Work& work) {
    const size_t helpers = std::min<size_t>(threads > 0 ? threads - 1 : 0, count / 64);
    if (helpers == 0) {
        for (size_t i = 0; i < count; ++i) work(i);
        return;
    }
    // Declared before the threads, so that it outlives them.
    const size_t parts = helpers + 1;
    std::vector<std::jthread> pool;
    for (size_t part = 1; part < parts; ++part)
        pool.emplace_back([&, part] {
            for (size_t i = part; i < count; i += parts) work(i);
        });
    for (size_t i = 0; i < count; i += parts) work(i);
}

// The windows of one function: the rarest of each third, so that a
// function changed in one place still has a window elsewhere.
void function_anchors(const KitObject& object, uint32_t section, const WindowCounts& counts,
                      std::vector<Anchor>& anchors) {
    const KitSection& s = object.sections[section];
    for (uint32_t f = 0; f < s.functions.size(); ++f) {
        const KitFunction& function = s.functions[f];
        const uint32_t length = function.end - function.start;
        std::vector<uint32_t> taken;
        for (uint32_t third = 0; third < 3; ++third) {
            const uint32_t from = function.start + length / 3 * third;
            const uint32_t to = third == 2 ? function.end : std::min(function.end, from + length / 3 + window_bytes);
            std::optional<Anchor> window = best_window(s, from, to, counts);
            if (!window || std::find(taken.begin(), taken.end(), window->offset) != taken.end()) continue;
            taken.push_back(window->offset);
            window->object = object.order;
            window->section = section;
            window->function = static_cast<int32_t>(f);
            anchors.push_back(*window);
        }
    }
}

struct Tried {
    uint32_t object;
    uint32_t address;
};

std::vector<uint32_t> differing_offsets(const KitSection& section, uint32_t from, uint32_t to, const ProgramImage& program,
                                        uint32_t address) {
    std::vector<uint32_t> out;
    to = std::min(to, section.stored_end());
    for (uint32_t at = from; at < to; at += 4) {
        const uint32_t end = std::min(to, at + 4);
        if (!fixed_bits_agree(section, at, end, program, address)) out.push_back(at);
    }
    return out;
}

// The share of compared words of [from, to) that agree at `address`, with
// the patches read where the words agree.
std::optional<NearMiss> near_miss(const KitObject& object, uint32_t section, uint32_t from, uint32_t to,
                                  uint32_t address, const ProgramImage& program, std::optional<uint32_t> gp) {
    const KitSection& s = object.sections[section];
    if (program.holding(address + from, to - from) == nullptr) return std::nullopt;
    const WordCount words = count_differing_words(s, from, to, program, address);
    if (words.compared == 0) return std::nullopt;
    Bindings bindings(object);
    bindings.bases[section].learn_full(address);
    uint32_t contradicted = 0;
    read_patches(object, section, from, to, address, program, gp, bindings, &contradicted);
    const uint32_t differing = std::min(words.compared, words.differing + contradicted);
    NearMiss miss;
    miss.object = object.order;
    miss.address = address;
    miss.percent = (words.compared - differing) * 100 / words.compared;
    miss.differing = differing_offsets(s, from, to, program, address);
    return miss;
}

void keep_best(std::optional<NearMiss>& best, std::optional<NearMiss> miss) {
    if (!miss) return;
    if (!best || miss->percent > best->percent || (miss->percent == best->percent && miss->address < best->address))
        best = std::move(miss);
}

}  // namespace

MatchResult match_program(const ProgramImage& program, const Kit& kit, const MatchOptions& options) {
    const std::optional<uint32_t> gp = options.gp ? options.gp : program.gp;
    const WindowCounts counts = count_windows(kit);
    MatchResult result;

    // Whole objects.
    std::vector<Anchor> anchors;
    for (const KitObject& object : kit.objects) {
        if (!object.has_code()) continue;
        const KitSection& code = object.sections[object.primary];
        if (std::optional<Anchor> window = best_window(code, 0, code.size, counts)) {
            window->object = object.order;
            window->section = object.primary;
            anchors.push_back(*window);
        }
    }
    const std::vector<Candidate> candidates = find_candidates(program, anchors, kit);
    std::vector<std::optional<Placement>> tried(candidates.size());
    in_parallel(candidates.size(), options.threads, [&](size_t i) {
        tried[i] = place_whole(kit.objects[candidates[i].object], program, candidates[i], gp);
    });
    std::vector<bool> found_whole(kit.objects.size(), false);
    std::vector<Tried> failed;
    for (size_t i = 0; i < candidates.size(); ++i) {
        if (tried[i]) {
            found_whole[candidates[i].object] = true;
            result.placements.push_back(std::move(*tried[i]));
        } else {
            failed.push_back({candidates[i].object, candidates[i].address});
        }
    }

    // Functions of the objects found nowhere whole: every function is tried
    // where a window of one of them puts the section.
    std::vector<Anchor> function_windows;
    for (const KitObject& object : kit.objects)
        if (object.has_code() && !found_whole[object.order])
            function_anchors(object, object.primary, counts, function_windows);
    // (object, section address) -> the functions whose windows stand there.
    std::map<std::pair<uint32_t, uint32_t>, std::vector<uint32_t>> places;
    for (const Candidate& c : find_candidates(program, function_windows, kit))
        places[{c.object, c.address}].push_back(static_cast<uint32_t>(c.function));
    std::vector<std::pair<uint32_t, uint32_t>> place_list;
    std::vector<const std::vector<uint32_t>*> anchored;
    for (const auto& [place, functions] : places) {
        place_list.push_back(place);
        anchored.push_back(&functions);
    }
    std::vector<std::optional<Placement>> partials(place_list.size());
    in_parallel(place_list.size(), options.threads, [&](size_t i) {
        const uint32_t o = place_list[i].first;
        const uint32_t address = place_list[i].second;
        const KitObject& object = kit.objects[o];
        const KitSection& code = object.sections[object.primary];
        Bindings bindings(object);
        Placement placement;
        placement.object = o;
        placement.section = object.primary;
        placement.address = address;
        placement.size = code.size;
        placement.partial = true;
        // The functions whose windows stand there first: when none of them
        // stands whole, the place is no place for the others either.
        const auto anchors_stand = [&] {
            for (uint32_t f : *anchored[i]) {
                Bindings trial(object);
                if (place_function(object, object.primary, code.functions[f], address, program, gp, trial)) return true;
            }
            return false;
        };
        if (!anchors_stand()) return;
        for (uint32_t f = 0; f < code.functions.size(); ++f) {
            if (!place_function(object, object.primary, code.functions[f], address, program, gp, bindings)) continue;
            placement.functions_found.push_back(f);
            const KitFunction& function = code.functions[f];
            for (uint32_t b = function.start; b < std::min(function.end, code.stored_end()); ++b)
                placement.evidence += static_cast<uint64_t>(std::popcount(code.fixed[b]));
        }
        if (placement.functions_found.empty()) return;
        finish_placement(object, program, gp, bindings, placement);
        partials[i] = std::move(placement);
    });
    for (std::optional<Placement>& p : partials)
        if (p) result.placements.push_back(std::move(*p));

    // Too small to mean anything alone, unless the place lifts it.
    std::vector<Placement> small;
    {
        std::vector<Placement> kept;
        for (Placement& p : result.placements) (p.evidence >= options.min_bits ? kept : small).push_back(std::move(p));
        result.placements = std::move(kept);
    }
    lift_small_objects(program, kit, gp, options, result.placements);
    result.below_threshold = small.size();

    // Near misses: the best place of each object found nowhere whole, and of
    // each function found nowhere.
    if (options.near_percent) {
        std::vector<std::optional<NearMiss>> best_object(kit.objects.size());
        std::map<std::pair<uint32_t, uint32_t>, std::optional<NearMiss>> best_function;
        std::vector<std::set<uint32_t>> functions_found(kit.objects.size());
        for (const Placement& p : result.placements) {
            if (!p.partial) found_whole[p.object] = true;
            for (uint32_t f : p.functions_found) functions_found[p.object].insert(f);
        }
        for (const auto& [o, address] : place_list) failed.push_back({o, address});
        for (const Tried& t : failed) {
            if (found_whole[t.object]) continue;
            const KitObject& object = kit.objects[t.object];
            const KitSection& code = object.sections[object.primary];
            keep_best(best_object[t.object], near_miss(object, object.primary, 0, code.size, t.address, program, gp));
            for (uint32_t f = 0; f < code.functions.size(); ++f) {
                if (functions_found[t.object].count(f) != 0) continue;
                std::optional<NearMiss> miss = near_miss(object, object.primary, code.functions[f].start,
                                                         code.functions[f].end, t.address, program, gp);
                if (miss) miss->function = f;
                keep_best(best_function[{t.object, f}], std::move(miss));
            }
        }
        for (std::optional<NearMiss>& miss : best_object)
            if (miss && miss->percent >= *options.near_percent && miss->percent < 100) result.near.push_back(*miss);
        for (auto& [_, miss] : best_function)
            if (miss && miss->percent >= *options.near_percent && miss->percent < 100) result.near.push_back(*miss);
        std::sort(result.near.begin(), result.near.end(), [&](const NearMiss& a, const NearMiss& b) {
            if (a.address != b.address) return a.address < b.address;
            if (kit.objects[a.object].label != kit.objects[b.object].label)
                return kit.objects[a.object].label < kit.objects[b.object].label;
            return a.function < b.function;
        });
    }

    resolve(kit, result);
    return result;
}

}  // namespace tandrel
