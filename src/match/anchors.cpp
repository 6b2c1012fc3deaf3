#include "match/anchors.hpp"

#include <algorithm>
#include <cstring>

namespace tandrel {

namespace {

uint64_t window_hash(const uint8_t* bytes) {
    uint64_t a = 0;
    uint64_t b = 0;
    std::memcpy(&a, bytes, 8);
    std::memcpy(&b, bytes + 8, 8);
    uint64_t h = a * 0x9E3779B97F4A7C15ull;
    h ^= (b + 0x632BE59BD9B4E019ull) * 0xC2B2AE3D27D4EB4Full;
    return h ^ (h >> 29);
}

bool window_fixed(const KitSection& section, uint32_t at) {
    for (uint32_t i = 0; i < window_bytes; ++i)
        if (section.fixed[at + i] != 0xFF) return false;
    return true;
}

}  // namespace

WindowCounts count_windows(const Kit& kit) {
    WindowCounts counts;
    for (const KitObject& object : kit.objects) {
        for (const KitSection& section : object.sections) {
            if (!section.code || !section.stored || section.size < window_bytes) continue;
            for (uint32_t at = 0; at + window_bytes <= section.size; at += 4)
                if (window_fixed(section, at)) ++counts[window_hash(section.bytes.data() + at)];
        }
    }
    return counts;
}

std::optional<uint32_t> rarest_window(const KitSection& section, uint32_t from, uint32_t to,
                                      const WindowCounts& counts) {
    std::optional<uint32_t> best;
    uint32_t best_count = UINT32_MAX;
    for (uint32_t at = (from + 3) & ~3u; at + window_bytes <= to; at += 4) {
        if (!window_fixed(section, at)) continue;
        const auto found = counts.find(window_hash(section.bytes.data() + at));
        const uint32_t count = found == counts.end() ? 0 : found->second;
        if (count < best_count) {
            best = at;
            best_count = count;
        }
    }
    return best;
}

std::vector<Candidate> find_candidates(const Program& program, const std::vector<Anchor>& anchors, const Kit& kit) {
    std::unordered_map<uint64_t, std::vector<uint32_t>> index;
    index.reserve(anchors.size());
    for (uint32_t i = 0; i < anchors.size(); ++i) {
        const Anchor& a = anchors[i];
        index[window_hash(kit.objects[a.object].sections[a.section].bytes.data() + a.offset)].push_back(i);
    }
    std::vector<Candidate> candidates;
    for (const Segment& segment : program.segments) {
        if (segment.bytes.size() < window_bytes) continue;
        const size_t first = (4 - segment.address % 4) % 4;
        for (size_t at = first; at + window_bytes <= segment.bytes.size(); at += 4) {
            const auto found = index.find(window_hash(segment.bytes.data() + at));
            if (found == index.end()) continue;
            const auto address = static_cast<uint32_t>(segment.address + at);
            for (uint32_t i : found->second) {
                const Anchor& a = anchors[i];
                const KitSection& section = kit.objects[a.object].sections[a.section];
                if (std::memcmp(section.bytes.data() + a.offset, segment.bytes.data() + at, window_bytes) != 0) continue;
                // A section that would start below address 0 or end past 4 GB stands nowhere.
                if (address < a.offset || uint64_t{address - a.offset} + section.size > uint64_t{1} << 32) continue;
                candidates.push_back({a.object, a.section, a.function, address - a.offset});
            }
        }
    }
    std::sort(candidates.begin(), candidates.end());
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
    return candidates;
}

}  // namespace tandrel
