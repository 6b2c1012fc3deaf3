#include "object/link_reader.hpp"

#include <array>
#include <cinttypes>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "object/chunk_fields.hpp"
#include "support/error.hpp"

namespace tandrel {

namespace {

// The fields of a record that is read past and dropped, in file order.
enum class Field : uint8_t { End, U8, U16, U32, Name, Dimensions };

struct SkippedChunk {
    uint8_t type;
    std::array<Field, 8> fields;
};

using F = Field;
// clang-format off
constexpr std::array skipped_chunks{
    SkippedChunk{20, {F::U16, F::U8, F::Name}},              // group symbol
    SkippedChunk{50, {F::U16}},                              // line number + 1
    SkippedChunk{52, {F::U16, F::U8}},                       // line number + n
    SkippedChunk{54, {F::U16, F::U16}},                      // line number + n
    SkippedChunk{56, {F::U16, F::U32}},                      // set line number
    SkippedChunk{58, {F::U16, F::U32, F::U16}},              // set line and file
    SkippedChunk{60, {F::U16}},                              // end of line information
    SkippedChunk{78, {F::U16, F::U32, F::U32}},              // block start
    SkippedChunk{80, {F::U16, F::U32, F::U32}},              // block end
    SkippedChunk{82, {F::U16, F::U32, F::U16, F::U16, F::U32, F::Name}},  // definition
    // definition with dimensions: the count and that many u32, a tag name, a name
    SkippedChunk{84, {F::U16, F::U32, F::U16, F::U16, F::U32, F::Dimensions, F::Name, F::Name}},
};
// clang-format on

const SkippedChunk* find_skipped_chunk(int type) {
    for (const SkippedChunk& chunk : skipped_chunks)
        if (chunk.type == type) return &chunk;
    return nullptr;
}

unsigned long long ull(uint64_t value) { return value; }

// Reads fields of the current chunk, which must stand whole in the file.
struct ChunkReader {
    ByteReader reader;
    uint64_t chunk_at = 0;  // the chunk's type byte
    int chunk_type = 0;

    [[noreturn]] void cut_short() const {
        report_error("the file ends inside chunk %d at offset 0x%llX", chunk_type, ull(chunk_at));
    }
    void need(uint64_t count) {
        if (count > 0 && !reader.has(count)) cut_short();
    }
    uint8_t u8() {
        need(1);
        return static_cast<uint8_t>(reader.read_u8());
    }
    uint16_t u16() {
        need(2);
        return reader.read_u16();
    }
    uint32_t u32() {
        need(4);
        return reader.read_u32();
    }
    std::string_view name() {
        need(1);
        need(1 + uint64_t{reader.file[reader.pos]});
        return read_name(reader);
    }
    void skip(uint64_t count) {
        need(count);
        reader.pos += count;
    }
};

constexpr uint32_t no_section = UINT32_MAX;

struct ReaderState {
    LinkObject object;
    std::unordered_map<uint16_t, uint32_t> section_by_number;  // number -> index in object.sections
    uint32_t current = no_section;
    uint32_t patch_base = 0;
    FunctionExtent open_function;
    bool function_open = false;
    std::vector<uint8_t> waiting;  // read_expr's binary nodes still short of an operand
};

// The index of the section with that number, appended when it is new. (The
// vector may move: sections are held by index.)
uint32_t find_or_add_section(ReaderState& state, uint16_t number) {
    const auto [place, added] =
        state.section_by_number.try_emplace(number, static_cast<uint32_t>(state.object.sections.size()));
    if (added) state.object.sections.emplace_back().number = number;
    return place->second;
}

LinkSection& need_section(const ChunkReader& in, ReaderState& state) {
    if (state.current == no_section)
        report_error("chunk %d at offset 0x%llX comes before any section switch", in.chunk_type, ull(in.chunk_at));
    return state.object.sections[state.current];
}

void grow_section(const ChunkReader& in, LinkSection& section, uint32_t count) {
    if (count > UINT32_MAX - section.size)
        report_error("section %u grows past 4 GB at offset 0x%llX", unsigned{section.number}, ull(in.chunk_at));
    section.size += count;
}

void read_section_bytes(ChunkReader& in, ReaderState& state) {
    LinkSection& section = need_section(in, state);
    const uint16_t count = in.u16();
    in.need(count);
    const uint32_t offset = section.size;
    grow_section(in, section, count);
    // Patches that follow count their offsets from here.
    state.patch_base = offset;
    section.content_end = section.size;
    if (count > 0) section.stored.push_back({offset, in.reader.read_block(count)});
}

void read_space(ChunkReader& in, ReaderState& state) {
    LinkSection& section = need_section(in, state);
    grow_section(in, section, in.u32());
    section.content_end = section.size;
}

// The operators, with their names for messages; `known`: seen in objects of
// this processor, and so read.
struct OperatorRow {
    const char* name = nullptr;
    bool known = false;
    bool binary = false;
};

constexpr std::array<OperatorRow, 256> operators = [] {
    std::array<OperatorRow, 256> t{};
    t[0] = {"constant", true, false};
    t[2] = {"symbol", true, false};
    t[4] = {"section base", true, false};
    t[12] = {"section start", true, false};
    t[22] = {"section end", true, false};
    t[44] = {"add", true, true};
    t[46] = {"subtract", true, true};
    t[50] = {"divide", true, true};
    t[52] = {"and", true, true};
    t[60] = {"shift right", true, true};
    t[48] = {"multiply", false, true};
    t[54] = {"or", false, true};
    t[56] = {"xor", false, true};
    t[58] = {"shift left", false, true};
    t[62] = {"remainder", false, true};
    t[6] = {"bank", false, false};
    t[8] = {"section of", false, false};
    t[10] = {"offset of", false, false};
    t[14] = {"group start", false, false};
    t[16] = {"group of", false, false};
    t[18] = {"segment", false, false};
    t[20] = {"group origin", false, false};
    t[24] = {"group end", false, false};
    for (int op = 32; op <= 42; op += 2) t[static_cast<size_t>(op)] = {"comparison", false, true};
    return t;
}();

// One expression, appended to the object's nodes in file order without
// recursion; one that nests deeper than most_expression_depth is refused.
void read_expr(ChunkReader& in, ReaderState& state) {
    std::vector<LinkExpr>& exprs = state.object.exprs;
    // The binary operators read whose operands are not all read yet: for
    // each, how many it still waits for.
    std::vector<uint8_t>& waiting = state.waiting;
    waiting.clear();
    for (;;) {
        if (exprs.size() >= UINT32_MAX) report_error("expressions too large at offset 0x%llX", ull(in.reader.pos));
        const uint64_t at = in.reader.pos;
        const uint8_t op = in.u8();
        const OperatorRow& row = operators[op];
        if (!row.known) {
            if (row.name != nullptr)
                report_error("expression operator %u (%s) at offset 0x%llX is not supported", unsigned{op}, row.name,
                             ull(at));
            report_error("expression operator %u at offset 0x%llX is not supported", unsigned{op}, ull(at));
        }
        LinkExpr node;
        node.op = static_cast<LinkOp>(op);
        if (row.binary) {
            if (waiting.size() >= most_expression_depth)
                report_error("the expression at offset 0x%llX nests deeper than %zu operators", ull(at),
                             most_expression_depth);
            exprs.push_back(node);
            waiting.push_back(2);
            continue;
        }
        node.value = node.op == LinkOp::Const ? in.u32() : in.u16();
        exprs.push_back(node);
        // An operand is whole: the binary nodes it completes are whole too.
        for (;;) {
            if (waiting.empty()) return;
            if (--waiting.back() > 0) break;
            waiting.pop_back();
        }
    }
}

std::optional<PatchType> patch_type(uint8_t raw) {
    switch (raw) {
        case 16: case 26: case 30: case 74: case 82: case 84: case 100: return static_cast<PatchType>(raw);
        default: return std::nullopt;
    }
}

void read_patch(ChunkReader& in, ReaderState& state) {
    LinkSection& section = need_section(in, state);
    const uint8_t raw_type = in.u8();
    const uint16_t offset = in.u16();
    const std::optional<PatchType> type = patch_type(raw_type);
    if (!type) report_error("patch type %u at offset 0x%llX is not supported", unsigned{raw_type}, ull(in.chunk_at));
    if (offset > UINT32_MAX - state.patch_base)
        report_error("patch at offset 0x%llX lies past 4 GB", ull(in.chunk_at));
    LinkPatch patch;
    patch.type = *type;
    patch.offset = state.patch_base + offset;
    patch.root = static_cast<uint32_t>(state.object.exprs.size());
    read_expr(in, state);
    patch.end = static_cast<uint32_t>(state.object.exprs.size());
    section.patches.push_back(patch);
}

void add_symbol(ReaderState& state, LinkSymbolKind kind, uint16_t id, uint16_t section, uint32_t offset,
                uint32_t size, std::string_view name) {
    state.object.symbols.push_back(LinkSymbol{kind, id, section, offset, size, std::string(name)});
}

void read_function_start(ChunkReader& in, ReaderState& state, bool second_form) {
    const uint16_t section = in.u16();
    const uint32_t offset = in.u32();
    in.skip(2 + 4 + 2 + 4 + 2 + 4 + 4);  // file, line, frame register and size, return register, mask and its offset
    if (second_form) in.skip(4 + 4);
    in.name();
    state.open_function = {section, offset, offset};
    state.function_open = true;
}

void read_function_end(ChunkReader& in, ReaderState& state) {
    const uint16_t section = in.u16();
    const uint32_t offset = in.u32();
    in.u32();  // line
    if (state.function_open && state.open_function.section == section && offset >= state.open_function.start) {
        state.open_function.end = offset;
        state.object.functions.push_back(state.open_function);
    }
    state.function_open = false;
}

void skip_chunk(ChunkReader& in, const SkippedChunk& chunk) {
    for (const Field field : chunk.fields) {
        switch (field) {
            case Field::End: return;
            case Field::U8: in.skip(1); break;
            case Field::U16: in.skip(2); break;
            case Field::U32: in.skip(4); break;
            case Field::Name: in.name(); break;
            case Field::Dimensions: in.skip(uint64_t{in.u16()} * 4); break;
        }
    }
}

}  // namespace

LinkObject read_link_object(std::span<const uint8_t> file) {
    if (file.size() >= UINT32_MAX) report_error("the file is larger than 4 GB");
    ChunkReader in{ByteReader{file}};
    if (file.size() < 4 || in.reader.read_u32() != object_magic)
        report_error("not an object file: it does not start with \"LNK\" and version 2");
    ReaderState state;
    LinkObject& object = state.object;
    // Every node takes a byte of the file and every leaf three, so an
    // object holds at most a node per two bytes: room for them all at once,
    // which only the nodes read ever touch, spares the copies (and the
    // freed blocks the allocator keeps) of a vector that grows.
    object.exprs.reserve(file.size() / 2 + 1);
    for (;;) {
        in.chunk_at = in.reader.pos;
        if (in.reader.at_end())
            report_error("the file ends at offset 0x%llX without an end chunk", ull(in.reader.pos));
        in.chunk_type = in.reader.read_u8();
        switch (in.chunk_type) {
            case 0: return std::move(state.object);
            case 2: read_section_bytes(in, state); break;
            case 6:
                state.current = find_or_add_section(state, in.u16());
                state.patch_base = object.sections[state.current].size;
                break;
            case 8: read_space(in, state); break;
            case 10: read_patch(in, state); break;
            case 12: {  // exported symbol
                const uint16_t id = in.u16();
                const uint16_t section = in.u16();
                const uint32_t offset = in.u32();
                find_or_add_section(state, section);
                add_symbol(state, LinkSymbolKind::Exported, id, section, offset, 0, in.name());
                break;
            }
            case 14: {  // external symbol
                const uint16_t id = in.u16();
                add_symbol(state, LinkSymbolKind::External, id, 0, 0, 0, in.name());
                break;
            }
            case 16: {  // section name: group, alignment, name
                LinkSection& section = object.sections[find_or_add_section(state, in.u16())];
                section.group = in.u16();
                section.alignment = in.u8();
                section.name = std::string(in.name());
                section.named = true;
                break;
            }
            case 18:    // local symbol
            case 40: {  // very local symbol
                const uint16_t section = in.u16();
                const uint32_t offset = in.u32();
                find_or_add_section(state, section);
                add_symbol(state, LinkSymbolKind::Local, 0, section, offset, 0, in.name());
                break;
            }
            case 28: {  // source file name
                in.u16();
                const std::string_view name = in.name();
                if (object.file_name.empty()) object.file_name = std::string(name);
                break;
            }
            case 46: {
                const uint8_t cpu = in.u8();
                if (cpu != 7)
                    report_error("CPU type %u at offset 0x%llX is not supported", unsigned{cpu}, ull(in.chunk_at));
                break;
            }
            case 48: {  // common block
                const uint16_t id = in.u16();
                LinkSection& section = object.sections[find_or_add_section(state, in.u16())];
                const uint32_t size = in.u32();
                const uint32_t offset = section.size;
                grow_section(in, section, size);
                add_symbol(state, LinkSymbolKind::Common, id, section.number, offset, size, in.name());
                break;
            }
            case 74: read_function_start(in, state, false); break;
            case 86: read_function_start(in, state, true); break;
            case 76: read_function_end(in, state); break;
            default: {
                const SkippedChunk* chunk = find_skipped_chunk(in.chunk_type);
                if (chunk == nullptr)
                    report_error("chunk type %d at offset 0x%llX is not supported", in.chunk_type, ull(in.chunk_at));
                skip_chunk(in, *chunk);
            }
        }
    }
}

}  // namespace tandrel
