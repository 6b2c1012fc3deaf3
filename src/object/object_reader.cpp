#include "object/object_reader.hpp"

#include <array>
#include <cinttypes>
#include <string>
#include <string_view>
#include <utility>

#include "object/chunk_fields.hpp"
#include "support/byte_reader.hpp"
#include "support/error.hpp"

namespace tandrel {

namespace {

// What ties a patch to its place: the section the last section switch chose,
// and the offset that patch offsets count from. The base is the section's
// size where the last chunk of section bytes started (or where the section
// was last switched to), as the format's assemblers and linker count it.
struct ReaderState {
    Section* current = nullptr;
    uint32_t patch_base = 0;
    std::vector<std::string>* exported_names = nullptr;  // collects them in file order when set
    std::vector<uint32_t> waiting_adds;                  // read_expr's stack, kept between patches
    PodVector<uint8_t>* section_bytes = nullptr;         // set: stored bytes are copied there
    bool stored_bytes_stay = false;  // they stay in the file: a run's start is its position there
    Section* last_named = nullptr;   // the section a symbol chunk named last
};

// The section with that number, made if need be. Symbol chunks come by the
// thousand, mostly naming the section the one before named.
Section& section_numbered(Program& program, ReaderState& state, uint32_t number) {
    if (state.last_named == nullptr || state.last_named->number != number)
        state.last_named = &find_or_add_section(program, number);
    return *state.last_named;
}

// The window a file passes through when it is read from a descriptor.
constexpr size_t window_bytes = size_t{1} << 20;

// An Add's tag word holds 30 bits of length; the reader's stack holds tag
// indexes times two.
constexpr size_t max_expr_words = size_t{1} << 30;

Section& need_section(const ByteReader& reader, const ReaderState& state, int chunk) {
    if (state.current == nullptr)
        report_error("Chunk %d at 0x%" PRIX64 " comes before any section switch", chunk, reader.position());
    return *state.current;
}

// Grows a section's size by `count`, refusing to pass 32 bits.
void grow_section(const ByteReader& reader, Section& section, uint32_t count) {
    if (count > UINT32_MAX - section.size)
        report_error("Section %u grows past 4 GB at 0x%" PRIX64, section.number, reader.position());
    section.size += count;
}

void read_section_bytes(ByteReader& reader, ReaderState& state) {
    Section& section = need_section(reader, state, 2);
    const uint16_t count = reader.read_u16();
    const uint32_t offset = section.size;
    grow_section(reader, section, count);
    state.patch_base = offset;
    if (count == 0) return;

    // A chunk cut short by the end of the file keeps what there is; the run
    // then ends at the next chunk type (-1), so nothing of it is ever listed.
    // The bytes of a file held whole stay where they are in it; those read
    // through a window are copied out to the program's own, unless the file
    // can be read again: then a run starts at the bytes' place in the file.
    uint64_t start = state.stored_bytes_stay ? reader.position() : reader.pos;
    const auto block = reader.read_block(count);
    if (block.empty()) return;
    if (state.section_bytes != nullptr) {
        start = state.section_bytes->size();
        state.section_bytes->append(block.data(), block.size());
    }
    section.runs.push_back(ByteRun{offset, static_cast<uint32_t>(block.size()), start});
    section.stored_end = section.size;
}

void read_section_switch(ByteReader& reader, Program& program, ReaderState& state) {
    state.current = &find_or_add_section(program, reader.read_u16());
    state.patch_base = state.current->size;
}

void read_uninitialised_space(ByteReader& reader, ReaderState& state) {
    Section& section = need_section(reader, state, 8);
    grow_section(reader, section, reader.read_u32());
}

// A leaf standing whole at `p` (at most `available` bytes): its kind and
// value and its length in bytes, or 0 when there is none.
size_t leaf_at(const uint8_t* p, uint64_t available, ExprKind& kind, uint32_t& value) {
    if (available < 3) return 0;
    switch (p[0]) {
        case 0:
            if (available < 5) return 0;
            kind = ExprKind::Const;
            value = p[1] | (uint32_t{p[2]} << 8) | (uint32_t{p[3]} << 16) | (uint32_t{p[4]} << 24);
            return 5;
        case 2: kind = ExprKind::SymRef; break;
        case 4: kind = ExprKind::SectBase; break;
        default: return 0;
    }
    value = p[1] | (uint32_t{p[2]} << 8);
    return 3;
}

// Nearly every expression is a leaf or a sum of two leaves: such a one,
// standing whole in the file, goes straight into a new patch. Returns false,
// having read nothing, for every other expression.
bool read_small_expr(ByteReader& reader, Section& section, PatchForm form, uint32_t offset) {
    // The longest: an Add of two constants.
    constexpr uint64_t longest = 1 + 5 + 5;
    if (!reader.has(longest) && reader.at_end()) return false;
    const uint8_t* p = reader.file.data() + reader.pos;
    const uint64_t available = reader.file.size() - reader.pos;
    Patch patch{offset, 0, 0, form, 0};
    ExprKind kind{};
    if (const size_t length = leaf_at(p, available, kind, patch.value)) {
        patch.shape = leaf_shape(kind);
        reader.skip(static_cast<uint32_t>(length));
        section.patches.push_back(patch);
        return true;
    }
    if (p[0] != 44) return false;
    // The file holds the right operand first.
    ExprKind right{};
    ExprKind left{};
    uint32_t right_value = 0;
    uint32_t left_value = 0;
    const size_t right_length = leaf_at(p + 1, available - 1, right, right_value);
    if (right_length == 0) return false;
    const size_t left_length = leaf_at(p + 1 + right_length, available - 1 - right_length, left, left_value);
    if (left_length == 0 || !keep_sum_in_patch(patch, left, left_value, right, right_value)) return false;
    reader.skip(static_cast<uint32_t>(1 + right_length + left_length));
    section.patches.push_back(patch);
    return true;
}

// One encoded expression tree, read without recursion however deep it nests.
ExprRef read_expr(ByteReader& reader, Program& program, ReaderState& state) {
    // The tree goes into the arena in file order. Adds still waiting for an
    // operand are kept here, innermost last: the first operand read becomes
    // the right one, the second the left one.
    // Each waiting Add is kept as its tag's index times two, plus one once
    // its right operand is done.
    std::vector<uint32_t>& waiting = state.waiting_adds;
    waiting.clear();
    const auto root = static_cast<ExprRef>(program.exprs.size());
    for (;;) {
        if (program.exprs.size() >= max_expr_words)
            report_error("Expressions exceed 4 GB at 0x%" PRIX64, reader.position());
        const int op = reader.read_u8();
        switch (op) {
            case 0: new_const_expr(program, reader.read_u32()); break;
            case 2: new_symref_expr(program, reader.read_u16()); break;
            case 4: new_sectbase_expr(program, reader.read_u16()); break;
            case 44: waiting.push_back(begin_add_expr(program) * 2); continue;
            default:
                report_error("Unsupported op 0x%02X in patch at 0x%" PRIX64, static_cast<unsigned>(op),
                             reader.position());
        }
        // A whole operand is done: close the Adds it completes.
        for (;;) {
            if (waiting.empty()) return root;
            uint32_t& top = waiting.back();
            if ((top & 1) == 0) {
                close_first_operand(program, top / 2);
                top |= 1;
                break;
            }
            waiting.pop_back();
        }
    }
}

// The patch types and the form each gives its expression; -1: unsupported.
constexpr std::array<int8_t, 256> patch_forms = [] {
    std::array<int8_t, 256> forms{};
    forms.fill(-1);
    forms[16] = forms[74] = static_cast<int8_t>(PatchForm::Plain);
    forms[82] = static_cast<int8_t>(PatchForm::Hi);
    forms[84] = static_cast<int8_t>(PatchForm::Lo);
    forms[100] = static_cast<int8_t>(PatchForm::GpRel);
    return forms;
}();

void read_patch(ByteReader& reader, Program& program, ReaderState& state) {
    Section& section = need_section(reader, state, 10);
    // Objects hold a patch every few words: when the type, the offset and
    // the longest small expression (an Add of two constants) all fit in what
    // is left of the file, the head is read without a check per field.
    constexpr uint64_t head_and_small_expr = 3 + 1 + 5 + 5;
    int type = 0;
    uint16_t offset = 0;
    if (reader.has(head_and_small_expr)) {
        const uint8_t* p = reader.file.data() + reader.pos;
        type = p[0];
        offset = static_cast<uint16_t>(p[1] | (p[2] << 8));
        reader.skip(3);
    } else {
        type = reader.read_u8();
        offset = reader.read_u16();
    }
    if (type < 0 || patch_forms[static_cast<size_t>(type)] < 0)
        report_error("Patch type %d at 0x%" PRIX64 " unsupported", type, reader.position());
    const auto form = static_cast<PatchForm>(patch_forms[static_cast<size_t>(type)]);
    const uint32_t at = state.patch_base + offset;
    if (read_small_expr(reader, section, form, at)) return;
    add_patch(program, section, form, at, read_expr(reader, program, state));
}

void read_exported_symbol(ByteReader& reader, Program& program, ReaderState& state) {
    const uint16_t id = reader.read_u16();
    Section& section = section_numbered(program, state, reader.read_u16());
    const uint32_t offset = reader.read_u32();
    const std::string_view name = read_name(reader);
    add_symbol(program, section, SymbolKind::Exported, id, offset, name);
    if (state.exported_names != nullptr) state.exported_names->emplace_back(name);
}

void read_external_symbol(ByteReader& reader, Program& program) {
    const uint16_t id = reader.read_u16();
    Section& section = find_or_add_section(program, 0);
    add_symbol(program, section, SymbolKind::External, id, 0, read_name(reader));
}

void read_section_name(ByteReader& reader, Program& program) {
    Section& section = find_or_add_section(program, reader.read_u16());
    section.first_attribute = static_cast<uint16_t>(reader.read_u8());
    section.second_attribute = reader.read_u16();
    section.name = std::string(read_name(reader));
}

void read_local_symbol(ByteReader& reader, Program& program, ReaderState& state) {
    Section& section = section_numbered(program, state, reader.read_u16());
    const uint32_t offset = reader.read_u32();
    add_local_symbol(program, section, offset, read_name(reader));
}

void read_skipped_string(ByteReader& reader) {
    reader.read_u16();
    const int length = reader.read_u8();
    if (length > 0) reader.skip(static_cast<uint32_t>(length));
}

void read_cpu_type(ByteReader& reader) {
    const int type = reader.read_u8();
    if (type != 7) report_error("CPU type %d not supported", type);
}

void read_reserved_symbol(ByteReader& reader, Program& program) {
    const uint16_t id = reader.read_u16();
    Section& section = find_or_add_section(program, reader.read_u16());
    const uint32_t size = reader.read_u32();
    const uint32_t offset = section.size;
    grow_section(reader, section, size);
    add_symbol(program, section, SymbolKind::Reserved, id, offset, read_name(reader));
}

void read_chunks(ByteReader& reader, Program& program, ReaderState& state) {
    if (reader.read_u32() != object_magic) report_error("Not an object-file");
    for (;;) {
        const int type = reader.read_u8();
        switch (type) {
            case 0: return;
            case 2: read_section_bytes(reader, state); break;
            case 6: read_section_switch(reader, program, state); break;
            case 8: read_uninitialised_space(reader, state); break;
            case 10: read_patch(reader, program, state); break;
            case 12: read_exported_symbol(reader, program, state); break;
            case 14: read_external_symbol(reader, program); break;
            case 16: read_section_name(reader, program); break;
            case 18: read_local_symbol(reader, program, state); break;
            case 28: read_skipped_string(reader); break;
            case 46: read_cpu_type(reader); break;
            case 48: read_reserved_symbol(reader, program); break;
            default: report_error("Chunk %d at 0x%" PRIX64 " not supported", type, reader.position());
        }
    }
}

}  // namespace

void read_object(Program& program, std::span<const uint8_t> file, std::vector<std::string>* exported_names) {
    program.file = file;
    ByteReader reader{file};
    ReaderState state;
    state.exported_names = exported_names;
    read_chunks(reader, program, state);
}

void read_object(Program& program, ByteSource source, uint64_t size_hint, ByteReadAt read_again) {
    ByteWindow window(std::move(source), window_bytes);
    ByteReader reader{{}, 0, 0, &window};
    ReaderState state;
    if (read_again) {
        state.stored_bytes_stay = true;
        read_chunks(reader, program, state);
        program.file = {};
        program.read_stored = std::move(read_again);
        return;
    }
    // Room for every stored byte the file can hold: only what is written
    // takes memory.
    program.section_bytes.reserve(static_cast<size_t>(size_hint));
    state.section_bytes = &program.section_bytes;
    read_chunks(reader, program, state);
    program.section_bytes.shrink_to_fit();
    program.file = {program.section_bytes.data(), program.section_bytes.size()};
}

std::vector<std::string> read_exported_names(std::span<const uint8_t> file) {
    Program program;
    std::vector<std::string> names;
    read_object(program, file, &names);
    return names;
}

}  // namespace tandrel
