#include <algorithm>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "format/instruction_text.hpp"
#include "format/names.hpp"
#include "isa/instructions.hpp"
#include "listing/pieces.hpp"
#include "listing/sections.hpp"
#include "model/section_bytes.hpp"
#include "support/in_order.hpp"

namespace tandrel {

namespace {

// The patches of a section in the order the listing asks for them: an
// assembler writes them in offset order, and then they are walked where
// they stand; others go through an index by word.
struct PatchOrder {
    bool in_order = true;
    IndexEntries entries;

    explicit PatchOrder(const Section& s) {
        for (size_t i = 1; i < s.patches.size() && in_order; ++i)
            in_order = (s.patches[i - 1].offset & ~3u) <= (s.patches[i].offset & ~3u);
        if (!in_order) entries = patches_by_offset(s, ~3u);
    }
};

// Finds the patch covering each word, words asked in ascending order: the
// first patch in list order (the newest) whose offset lies in the word. The
// word of the next patch is kept at hand, so a word below it costs one
// comparison.
struct PatchCursor {
    const Section& section;
    const PatchOrder& order;
    size_t next = 0;
    uint32_t next_word = UINT32_MAX;  // the word of patch `next` (none: UINT32_MAX)

    uint32_t word_of(size_t i) const {
        if (order.in_order) return i < section.patches.size() ? section.patches[i].offset & ~3u : UINT32_MAX;
        return i < order.entries.size() ? order.entries[i].key : UINT32_MAX;
    }

    void seek(uint32_t word) {
        if (order.in_order) {
            const PodVector<Patch>& patches = section.patches;
            next = static_cast<size_t>(
                std::lower_bound(patches.begin(), patches.end(), word,
                                 [](const Patch& p, uint32_t key) { return (p.offset & ~3u) < key; }) -
                patches.begin());
        } else {
            next = static_cast<size_t>(
                std::lower_bound(order.entries.begin(), order.entries.end(), word,
                                 [](const IndexEntry& e, uint32_t key) { return e.key < key; }) -
                order.entries.begin());
        }
        next_word = word_of(next);
    }

    const Patch* covering(uint32_t word) {
        if (next_word > word) return nullptr;
        while (next_word < word) next_word = word_of(++next);
        if (next_word != word) return nullptr;
        // The patches at this word: in an index, one entry names the newest;
        // in offset order, the last of them is.
        const Patch* newest = nullptr;
        if (!order.in_order) {
            newest = &section.patches[order.entries[next].index];
            next_word = word_of(++next);
        } else {
            while (next_word == word) {
                newest = &section.patches[next];
                next_word = word_of(++next);
            }
        }
        return newest;
    }
};

// What a listing of words reads; each chunk's listing has its own cursors.
struct Words {
    Program& program;
    const Section& section;
    const KeyDirectory& label_directory;
    const MadeLabels* made_labels;
    const PatchOrder& patch_order;
    std::span<const PackedText> made_prefixes;  // by section position
};

// One instruction line per word at offsets [from, to), multiples of 4, each
// after the label standing at it. What the loop asks of every word lives in
// locals, which stay in registers across the calls that write the lines.
void list_words(const Words& words, Writer& out, uint32_t from, uint32_t to) {
    Program& program = words.program;
    const Section& section = words.section;

    // Symbols by offset, and the offset of the next (none: UINT32_MAX, no word's).
    const IndexEntry* const labels = words.label_directory.entries.data();
    const size_t label_count = words.label_directory.entries.size();
    size_t next_label = static_cast<size_t>(
        std::lower_bound(labels, labels + label_count, from,
                         [](const IndexEntry& e, uint32_t key) { return e.key < key; }) -
        labels);
    const auto key_of = [&](size_t i) { return i < label_count ? labels[i].key : UINT32_MAX; };
    uint32_t next_label_at = key_of(next_label);

    // Made labels: bits below `made_bits_end`, a sorted list beyond.
    MadeLabelCursor made_labels{words.made_labels};
    made_labels.seek(from);
    const uint64_t* const made_bits = words.made_labels != nullptr ? words.made_labels->bits.data() : nullptr;
    const uint32_t made_bits_end = words.made_labels != nullptr ? words.made_labels->bytes : 0;

    PatchCursor patches{section, words.patch_order};
    patches.seek(from);
    const PackedText* const made_prefix = kept_made_prefix(words.made_prefixes, section.position);

    // The stored run the words come from: [run_first, run_last] at run_words.
    ByteCursor bytes{&section, program};
    const uint8_t* run_words = nullptr;
    uint32_t run_first = 1;
    uint32_t run_last = 0;

    for (uint32_t offset = from; offset < to; offset += 4) {
        bool labelled = false;
        if (offset >= next_label_at) {
            while (next_label < label_count && labels[next_label].key < offset) ++next_label;
            if (next_label < label_count && labels[next_label].key == offset) {
                write_label_line(out, program, section.symbols[labels[next_label].index], Lines::EndWithNewline);
                labelled = true;
            }
            next_label_at = key_of(next_label);
        }
        if (!labelled &&
            (offset < made_bits_end ? ((made_bits[offset / 64] >> (offset % 64)) & 1) != 0 : made_labels.at(offset))) {
            if (made_prefix != nullptr) {
                write_made_label_line(out, *made_prefix, offset);
            } else {
                write_made_label_line(out, section, offset, Lines::EndWithNewline);
            }
        }

        uint32_t word;
        if (offset >= run_first && offset <= run_last) {
            std::memcpy(&word, run_words + (offset - run_first), 4);  // little-endian, as the host
        } else {
            word = bytes.word_at(offset);
            run_words = bytes.words;
            run_first = bytes.first_word;
            run_last = bytes.last_word;
        }
        const Instruction ins = decode(word);
        WordContext context{.program = program, .made_prefixes = words.made_prefixes};
        if (has_operand(ins.layout())) {
            context.patch = patches.covering(offset);
        } else if (ins.kind() == Kind::Branch) {
            const uint32_t target = branch_target(offset, ins.fields());
            if (const IndexEntry* symbol = words.label_directory.find(target)) {
                context.target_label = &section.symbols[symbol->index];
            } else if (words.made_labels != nullptr && words.made_labels->has(target)) {
                context.made_label_section = &section;
                context.made_label_offset = target;
            }
        }
        write_instruction_line(out, ins, context);
    }
}

// Listing words reads the model and changes nothing in it, except that an
// expression naming the base of a section the program lacks makes that
// section. Sections whose patches all name known sections can be listed by
// two threads at once.
bool names_known_sections_only(const Program& program, const Section& section) {
    const auto known = [&program](uint32_t number) { return program.section_by_number.contains(number); };
    for (const Patch& patch : section.patches) {
        if (patch.shape == leaf_shape(ExprKind::SymRef) || patch.shape == leaf_shape(ExprKind::Const) ||
            patch.shape == made_label_shape)
            continue;
        if (patch.shape != tree_in_arena && !is_leaf_shape(patch.shape) &&
            sum_left(patch.shape) != ExprKind::SectBase && sum_right(patch.shape) != ExprKind::SectBase)
            continue;  // a sum kept in the patch, naming no section
        const PatchTree tree = tree_of(program, patch);
        // The tree's words in prefix order: every leaf ends one pending operand, every Add adds one.
        size_t pending = 1;
        for (ExprRef e = tree.root; pending > 0;) {
            if (expr_kind(tree, e) == ExprKind::Add) {
                ++pending;
                ++e;
                continue;
            }
            if (expr_kind(tree, e) == ExprKind::SectBase && !known(expr_value(tree, e))) return false;
            --pending;
            e += 2;
        }
    }
    return true;
}

// Lists words [0, end) in chunks, which this thread and a helper take as
// each finishes its last, so that a core slowed by others' work (as a
// shared machine's often is) takes fewer; each chunk is written out in its
// turn: the output is the same as from one thread.
void list_words_on_two_threads(const Words& words, Writer& out, uint32_t end, uint32_t chunk_bytes) {
    const uint32_t chunks = (end - 1) / chunk_bytes + 1;
    // A chunk's text stays in its own buffer unless it outgrows it; it goes
    // out from there without a copy.
    struct ChunkText {
        std::string overflow;
        Writer out;
        // Room for a chunk of typical lines, about 22 bytes a word (512 KB
        // for the usual chunk).
        explicit ChunkText(uint32_t chunk_bytes) : out(Writer::to_string(overflow, size_t{8} * chunk_bytes)) {}
        ChunkText(const ChunkText&) = delete;  // `out` writes into this chunk's own `overflow`
    };
    // Chunks listed ahead of the one going out: enough that neither thread
    // waits for the other while their speeds differ.
    constexpr size_t chunks_ahead = 4;
    make_and_take_in_order<std::unique_ptr<ChunkText>>(
        chunks, chunks_ahead,
        [&](size_t chunk) {
            auto text = std::make_unique<ChunkText>(chunk_bytes);
            const auto from = static_cast<uint32_t>(chunk * chunk_bytes);
            const auto to = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{from} + chunk_bytes, end));
            list_words(words, text->out, from, to);
            return text;
        },
        [&](size_t, std::unique_ptr<ChunkText>& text) { text->out.hand_to(out); });
}

}  // namespace

void list_code(Program& program, const Section& section, Writer& out, uint32_t chunk_words,
               const MadeLabels* made_labels, const IndexEntries* symbols_by_offset_given) {
    write_xdefs(out, program, section);
    if (section.size == 0) return;

    IndexEntries made_here;
    const IndexEntries& label_entries = symbols_by_offset_or(section, symbols_by_offset_given, made_here);
    const KeyDirectory label_directory{label_entries};
    const PatchOrder patch_order{section};
    // The prefixes of the made names the lines may hold, by section.
    std::vector<PackedText> made_prefixes;
    made_prefixes.reserve(program.section_list.size());
    for (const auto& named : program.section_list) made_prefixes.push_back(made_name_prefix(named->name));
    const Words words{program, section, label_directory, made_labels, patch_order, made_prefixes};

    // Every whole word of stored bytes is one instruction line.
    const uint32_t end = section.stored_end;
    const uint32_t words_end = end & ~3u;
    const uint32_t chunk_bytes = chunk_words * 4;
    const bool split = chunk_bytes != 0 && words_end > chunk_bytes && names_known_sections_only(program, section);
    if (split) {
        list_words_on_two_threads(words, out, words_end, chunk_bytes);
    } else if (words_end > 0) {
        list_words(words, out, 0, words_end);
    }

    // One to three stored bytes that make no whole word: a DB line.
    OffsetCursor labels{label_entries};
    labels.seek(words_end);
    MadeLabelCursor made{made_labels};
    made.seek(words_end);
    if (words_end < end) {
        if (const IndexEntry* label = labels.at(words_end)) {
            write_label_line(out, program, section.symbols[label->index], Lines::EndWithNewline);
        } else if (made.at(words_end)) {
            write_made_label_line(out, section, words_end, Lines::EndWithNewline);
        }
        ByteCursor bytes{&section, program};
        out.put("\tDB\t");
        for (uint32_t o = words_end; o < end; ++o) {
            if (o != words_end) out.put(',');
            out.put('$');
            out.put_hex(bytes.byte_at(o), 2);
        }
        out.put('\n');
    }

    // Space past the stored bytes holds no instructions.
    list_space(out, program, section, labels, end, Lines::EndWithNewline, made_labels);
}

}  // namespace tandrel
