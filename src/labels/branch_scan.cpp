#include <algorithm>
#include <cstring>

#include "isa/instructions.hpp"
#include "labels/labels.hpp"
#include "model/section_bytes.hpp"

namespace tandrel {

namespace {

// Whether a section's labels take a bit per byte up to the end of its stored
// bytes: the rule of MadeLabelsBuilder without a budget.
bool dense(uint64_t stored_end, uint64_t stored) { return stored_end / 8 <= stored + 64; }

}  // namespace

void BranchScan::see(const Section& section, uint32_t offset, std::span<const uint8_t> bytes) {
    if (section.position >= by_position.size()) by_position.resize(section.position + 1);
    Scanned& scanned = by_position[section.position];
    if (!scanned.usable) return;
    ++scanned.stretches;
    scanned.stored += bytes.size();
    const uint64_t end = uint64_t{offset} + bytes.size();
    // A section named otherwise now, or whose bytes lie far apart, is left
    // to find_branch_labels, should it be listed as code.
    if (section.name != ".text" || !dense(end, scanned.stored)) {
        scanned = Scanned{};
        scanned.usable = false;
        return;
    }
    scanned.bits.resize((end + 63) / 64);
    uint64_t* const bits = scanned.bits.data();
    for (uint64_t at = (uint64_t{offset} + 3) & ~uint64_t{3}; at + 4 <= end; at += 4) {
        uint32_t word;
        std::memcpy(&word, bytes.data() + (at - offset), 4);  // little-endian, as the host
        if (!is_relative_branch(word)) continue;
        const uint32_t target = branch_target(static_cast<uint32_t>(at), split_word(word));
        if (target < end) {
            bits[target / 64] |= uint64_t{1} << (target % 64);
        } else {
            scanned.later.push_back(target);  // past the bytes so far: placed once they have all come
        }
    }
}

bool BranchScan::saw_whole(const Section& section) const {
    if (section.position >= by_position.size() || section.name != ".text") return false;
    const Scanned& scanned = by_position[section.position];
    return scanned.usable && scanned.stretches > 0 && scanned.stretches == section.runs.size() &&
           dense(section.stored_end, scanned.stored);
}

MadeLabelsBySection BranchScan::finish(const Program& program) {
    MadeLabelsBySection found(by_position.size());
    for (const auto& section : program.section_list) {
        if (!saw_whole(*section)) continue;
        Scanned& scanned = by_position[section->position];
        auto labels = std::make_unique<MadeLabels>();
        labels->bytes = section->stored_end;
        scanned.bits.resize((uint64_t{labels->bytes} + 63) / 64);
        labels->bits = std::move(scanned.bits);
        for (const uint32_t target : scanned.later) {
            if (target < labels->bytes) {
                labels->bits[target / 64] |= uint64_t{1} << (target % 64);
            } else {
                labels->beyond.push_back(target);
            }
        }
        std::sort(labels->beyond.begin(), labels->beyond.end());
        labels->beyond.erase(std::unique(labels->beyond.begin(), labels->beyond.end()), labels->beyond.end());
        found[section->position] = std::move(labels);
    }
    std::vector<Scanned>().swap(by_position);
    return found;
}

MadeLabels add_branch_labels_at_stretch_ends(const Program& program, const Section& section,
                                             std::unique_ptr<MadeLabels> labels) {
    MadeLabelsBuilder builder = labels != nullptr ? MadeLabelsBuilder(std::move(*labels)) : MadeLabelsBuilder(section);
    if (section.stored_end < 4) return builder.finish();
    // A word that starts or ends inside a stretch but not with it: space
    // beside it reads as zero, another stretch's bytes as themselves.
    const uint32_t last_word = (section.stored_end - 4) & ~3u;
    ByteCursor bytes{&section, program};
    uint64_t next_word = 0;  // words below this one have been looked at
    for (const ByteRun& run : section.runs) {
        for (const uint64_t edge : {uint64_t{run.offset}, uint64_t{run.offset} + run.length}) {
            const uint64_t at = edge & ~uint64_t{3};
            if (edge % 4 == 0 || at < next_word || at > last_word) continue;
            const uint32_t word = bytes.word_at(static_cast<uint32_t>(at));
            if (is_relative_branch(word)) builder.add(branch_target(static_cast<uint32_t>(at), split_word(word)));
            next_word = at + 4;
        }
    }
    return builder.finish();
}

}  // namespace tandrel
