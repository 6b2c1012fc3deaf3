#include "match/anchors.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <map>

namespace tandrel {

namespace {

constexpr WindowMasks all_fixed{0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};

uint32_t word_at(const uint8_t* bytes) {
    uint32_t w = 0;
    std::memcpy(&w, bytes, 4);
    return w;
}

uint64_t masked_hash(const uint8_t* bytes, const WindowMasks& masks) {
    uint64_t h = 0x84222325CBF29CE4ull;
    for (int i = 0; i < 4; ++i) {
        h ^= word_at(bytes + 4 * i) & masks[static_cast<size_t>(i)];
        h *= 0x9E3779B97F4A7C15ull;
        h ^= h >> 29;
    }
    return h;
}

// The fixed bits of the word at `at` of the section, none past `to`.
uint32_t word_mask(const KitSection& section, uint32_t at, uint32_t to) {
    uint32_t mask = 0;
    for (uint32_t b = 0; b < 4; ++b)
        if (at + b < to && at + b < section.size) mask |= uint32_t{section.fixed[at + b]} << (8 * b);
    return mask;
}

WindowMasks window_masks(const KitSection& section, uint32_t at, uint32_t to) {
    WindowMasks masks{};
    for (uint32_t i = 0; i < 4; ++i) masks[i] = word_mask(section, at + 4 * i, to);
    return masks;
}

uint32_t fixed_bits(const WindowMasks& masks) {
    uint32_t bits = 0;
    for (uint32_t m : masks) bits += static_cast<uint32_t>(std::popcount(m));
    return bits;
}

// The section's bytes of a window, zero past its end.
std::array<uint8_t, window_bytes> window_bytes_at(const KitSection& section, uint32_t at) {
    std::array<uint8_t, window_bytes> bytes{};
    for (uint32_t i = 0; i < window_bytes && at + i < section.size; ++i) bytes[i] = section.bytes[at + i];
    return bytes;
}

bool masked_equal(const uint8_t* a, const uint8_t* b, const WindowMasks& masks) {
    for (int i = 0; i < 4; ++i)
        if (((word_at(a + 4 * i) ^ word_at(b + 4 * i)) & masks[static_cast<size_t>(i)]) != 0) return false;
    return true;
}

}  // namespace

WindowCounts count_windows(const Kit& kit) {
    WindowCounts counts;
    for (const KitObject& object : kit.objects) {
        for (const KitSection& section : object.sections) {
            if (!section.code || !section.stored || section.size < window_bytes) continue;
            for (uint32_t at = 0; at + window_bytes <= section.size; at += 4)
                if (window_masks(section, at, section.size) == all_fixed)
                    ++counts[masked_hash(section.bytes.data() + at, all_fixed)];
        }
    }
    return counts;
}

std::optional<Anchor> best_window(const KitSection& section, uint32_t from, uint32_t to, const WindowCounts& counts) {
    std::optional<Anchor> rarest;
    uint32_t rarest_count = UINT32_MAX;
    std::optional<Anchor> fullest;
    uint32_t fullest_bits = least_window_bits - 1;
    for (uint32_t at = (from + 3) & ~3u; at < to; at += 4) {
        const WindowMasks masks = window_masks(section, at, to);
        if (masks == all_fixed) {
            const auto found = counts.find(masked_hash(section.bytes.data() + at, all_fixed));
            const uint32_t count = found == counts.end() ? 0 : found->second;
            if (count < rarest_count) {
                rarest = Anchor{0, 0, at, -1, masks};
                rarest_count = count;
            }
        } else if (!rarest) {
            const uint32_t bits = fixed_bits(masks);
            if (bits > fullest_bits) {
                fullest = Anchor{0, 0, at, -1, masks};
                fullest_bits = bits;
            }
        }
    }
    return rarest ? rarest : fullest;
}

std::vector<Candidate> find_candidates(const Program& program, const std::vector<Anchor>& anchors, const Kit& kit) {
    // One index per mask pattern: hash of the masked words -> anchors.
    std::map<WindowMasks, std::unordered_map<uint64_t, std::vector<uint32_t>>> indexes;
    std::vector<std::array<uint8_t, window_bytes>> windows(anchors.size());
    for (uint32_t i = 0; i < anchors.size(); ++i) {
        const Anchor& a = anchors[i];
        windows[i] = window_bytes_at(kit.objects[a.object].sections[a.section], a.offset);
        indexes[a.masks][masked_hash(windows[i].data(), a.masks)].push_back(i);
    }
    std::vector<Candidate> candidates;
    for (const Segment& segment : program.segments) {
        if (segment.bytes.size() < window_bytes) continue;
        const size_t first = (4 - segment.address % 4) % 4;
        for (const auto& [masks, index] : indexes) {
            for (size_t at = first; at + window_bytes <= segment.bytes.size(); at += 4) {
                const auto found = index.find(masked_hash(segment.bytes.data() + at, masks));
                if (found == index.end()) continue;
                const auto address = static_cast<uint32_t>(segment.address + at);
                for (uint32_t i : found->second) {
                    const Anchor& a = anchors[i];
                    if (!masked_equal(windows[i].data(), segment.bytes.data() + at, masks)) continue;
                    candidates.push_back({a.object, a.section, a.function, address - a.offset});
                }
            }
        }
    }
    std::sort(candidates.begin(), candidates.end());
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
    return candidates;
}

}  // namespace tandrel
