/*
 * Writes one match result in five formats, each from the same read-only Report. Placements stand
 * once in result.placements; candidates, conflicts, overlaps and merged symbols refer to them by
 * index, and object_of() leads from there to the kit object with the labels and section names. The
 * line-based formats pass names through shown(), whereas JSON strings go through put_json_string()
 * and the Json helper keeps track of separators. Output follows the order of the result's lists,
 * except for the segment list, which is sorted by file offset.
 */
#include "matcher/reports.hpp"

#include <algorithm>
#include <string>
#include <string_view>

#include "support/console.hpp"

namespace tandrel {

namespace {

void put_address(Writer& out, uint32_t value) {
    out.put("0x");
    out.put_hex(value, 8);
}

// Sizes are not padded as addresses are: 416 is written as 0x1A0, where an address always takes
// eight digits.
void put_size(Writer& out, uint32_t value) {
    out.put("0x");
    out.put_hex(value, 1);
}

const KitObject& object_of(const Report& r, const Placement& p) { return r.kit.objects[p.object]; }

// The switch has no default, so a compiler can warn when a new state lacks a name; the last return
// covers values outside the enumeration.
const char* state_name(SectionState state) {
    switch (state) {
        case SectionState::Matches: return "matches";
        case SectionState::Differs: return "differs";
        case SectionState::Space: return "space";
        case SectionState::Outside: return "outside";
        case SectionState::NotPlaced: return "not placed";
    }
    return "not placed";
}

const char* kind_name(FoundKind kind) {
    switch (kind) {
        case FoundKind::Function: return "function";
        case FoundKind::Data: return "data";
        case FoundKind::Referenced: return "referenced";
    }
    return "referenced";
}

// Prints one half of a section's functions: those whose index is in functions_found, or the
// others. With functions A, B, C and functions_found {0, 2}, `found` true gives " A, C" and false
// gives " B". An empty half gives " none", so the text around it still reads well.
void put_function_names(const Report& r, const Placement& p, bool found, Writer& out) {
    const std::vector<KitFunction>& functions = object_of(r, p).sections[p.section].functions;
    bool first = true;
    for (uint32_t f = 0; f < functions.size(); ++f) {
        const bool is_found = std::find(p.functions_found.begin(), p.functions_found.end(), f) != p.functions_found.end();
        if (is_found != found) continue;
        out.put(first ? " " : ", ");
        out.put(shown(functions[f].name));
        first = false;
    }
    if (first) out.put(" none");
}

// The caller chooses the word for the state, because a placement does not know whether it was
// chosen or is one candidate of several. The notes in brackets come from the placement's own
// flags.
void put_text_match(const Report& r, const Placement& p, const char* state, Writer& out) {
    const KitObject& object = object_of(r, p);
    put_address(out, p.address);
    out.put(' ');
    put_size(out, p.size);
    out.put(' ');
    out.put(shown(object.label));
    out.put(' ');
    out.put(shown(object.sections[p.section].name));
    out.put(' ');
    out.put(state);
    if (p.lifted) out.put(" (by the gap it fills)");
    if (p.partial) {
        out.put(" (found:");
        put_function_names(r, p, true, out);
        out.put("; not found:");
        put_function_names(r, p, false, out);
        out.put(')');
    }
    out.put('\n');
}

// Only the last extension goes: "lib/KIT.LIB" gives "KIT" and "a.b.o" gives "a.b". A name whose
// only dot is its first character is kept whole, as it would otherwise become empty.
std::string stem(std::string_view path) {
    const size_t slash = path.find_last_of('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const size_t dot = name.find_last_of('.');
    if (dot != std::string_view::npos && dot > 0) name = name.substr(0, dot);
    return std::string(name);
}

// A JSON object or array written item by item: the separators come by
// themselves, and the closing bracket with end().
struct Json {
    Writer& out;
    bool first = true;
    // '\n' is a marker, not a character to write: it stands for an array with one item per line,
    // which end() closes with a bracket all the same.
    char close = '}';

    // Writes the opening brace at once, so the separator or key before it must already be out.
    // Nothing closes by itself: each object or array needs its end(), and an inner one must end
    // before its parent goes on.
    static Json object(Writer& out) {
        out.put('{');
        return Json{out, true, '}'};
    }
    static Json array(Writer& out, bool lines = false) {
        out.put('[');
        return Json{out, true, lines ? '\n' : ']'};
    }
    // Call once before each value. It writes the separator that is due and returns the writer for
    // the value itself; callers that build a nested object use it for the separator alone.
    Writer& item() {
        if (close == '\n') {
            out.put(first ? "\n    " : ",\n    ");
        } else if (!first) {
            out.put(", ");
        }
        first = false;
        return out;
    }
    // A key counts as an item, so the comma before it comes from item(), and exactly one value
    // must follow.
    Writer& key(std::string_view name) {
        put_json_string(item(), name);
        out.put(": ");
        return out;
    }
    void text(std::string_view name, std::string_view value) { put_json_string(key(name), value); }
    void number(std::string_view name, uint64_t value) { key(name).put_dec(static_cast<int64_t>(value)); }
    void boolean(std::string_view name, bool value) { key(name).put(value ? "true" : "false"); }
    void null(std::string_view name) { key(name).put("null"); }
    // `first` is still true when nothing was written, so an empty line-by-line array closes as
    // "[]" instead of putting its bracket on a new line.
    void end() { out.put(close == '\n' ? (first ? "]" : "\n  ]") : std::string_view(&close, 1)); }
};

void json_symbols(Writer& out, const std::vector<FoundSymbol>& symbols) {
    Json list = Json::array(out);
    for (const FoundSymbol& s : symbols) {
        list.item();
        // The inner object has its own `first`, so its opening field gets no comma even when it is
        // a later item of the list.
        Json symbol = Json::object(out);
        symbol.text("name", s.name);
        symbol.number("address", s.address);
        symbol.number("size", s.size);
        symbol.text("kind", kind_name(s.kind));
        symbol.boolean("global", s.global);
        symbol.end();
    }
    list.end();
}

// The key is written through the caller's `fields`, which keeps that object's commas right. An
// empty half becomes an empty array, where the text format says "none".
void json_function_names(Json& fields, const Report& r, const Placement& p, bool found) {
    const std::vector<KitFunction>& functions = object_of(r, p).sections[p.section].functions;
    fields.key(found ? "functions_found" : "functions_not_found");
    Json names = Json::array(fields.out);
    for (uint32_t f = 0; f < functions.size(); ++f) {
        const bool is_found = std::find(p.functions_found.begin(), p.functions_found.end(), f) != p.functions_found.end();
        if (is_found == found) put_json_string(names.item(), functions[f].name);
    }
    names.end();
}

// Writes a whole object but no separator before it, so callers go through item() first. The lists
// of functions appear only for a partial placement.
void json_placement(const Report& r, const Placement& p, Writer& out) {
    const KitObject& object = object_of(r, p);
    Json fields = Json::object(out);
    fields.text("object", object.label);
    fields.number("address", p.address);
    fields.number("size", p.size);
    fields.boolean("partial", p.partial);
    fields.boolean("lifted", p.lifted);
    fields.number("evidence_bits", p.evidence);
    if (p.partial) {
        json_function_names(fields, r, p, true);
        json_function_names(fields, r, p, false);
    }
    fields.key("sections");
    Json sections = Json::array(out);
    for (const PlacedSection& s : p.sections) {
        sections.item();
        Json section = Json::object(out);
        section.text("name", object.sections[s.section].name);
        section.text("state", state_name(s.state));
        // Keys depend on the state: a section that was not placed has no address, "offset" needs a
        // file offset, and "differing_words" goes with Differs alone. Readers of the document must
        // treat all three as optional.
        if (s.state != SectionState::NotPlaced) section.number("address", s.address);
        section.number("size", s.size);
        if (s.file_offset) section.number("offset", *s.file_offset);
        if (s.state == SectionState::Differs) section.number("differing_words", s.differing_words);
        section.end();
    }
    sections.end();
    fields.key("symbols");
    json_symbols(out, p.defined);
    fields.key("pinned");
    json_symbols(out, p.pinned);
    fields.end();
}

}  // namespace

// A match with a chosen placement takes one line, "whole" or "partial"; without one, each
// candidate gets its own line.
void write_text(const Report& r, Writer& out) {
    const std::vector<Placement>& placements = r.result.placements;
    for (const Match& m : r.result.matches) {
        if (const std::optional<uint32_t> chosen = m.chosen()) {
            const Placement& p = placements[*chosen];
            put_text_match(r, p, p.partial ? "partial" : "whole", out);
            continue;
        }
        for (uint32_t c : m.candidates) put_text_match(r, placements[c], "candidate", out);
    }
    for (const NearMiss& miss : r.result.near) {
        const KitObject& object = r.kit.objects[miss.object];
        out.put("near ");
        put_address(out, miss.address);
        out.put(' ');
        out.put(shown(object.label));
        out.put(' ');
        out.put(shown(object.sections[object.primary].name));
        // Offsets and function indices of a near miss refer to the object's primary section. A
        // miss without a function concerns that section as a whole.
        if (miss.function) {
            out.put(" function ");
            out.put(shown(object.sections[object.primary].functions[*miss.function].name));
        } else {
            out.put(" whole");
        }
        out.put(' ');
        out.put_dec(miss.percent);
        out.put("% differs at");
        size_t shown_count = 0;
        for (uint32_t offset : miss.differing) {
            // The count is compared before it is raised, so sixteen offsets are printed and a
            // seventeenth becomes " ...". A list of exactly sixteen has no dots.
            if (shown_count++ == 16) {
                out.put(" ...");
                break;
            }
            out.put(' ');
            put_size(out, offset);
        }
        out.put('\n');
    }
    for (const Conflict& c : r.result.conflicts) {
        out.put("conflict ");
        out.put(shown(c.name));
        out.put(' ');
        put_address(out, c.first_address);
        out.put(" (");
        out.put(shown(object_of(r, placements[c.first_placement]).label));
        out.put(") ");
        put_address(out, c.second_address);
        out.put(" (");
        out.put(shown(object_of(r, placements[c.second_placement]).label));
        out.put("): ");
        out.put(c.why);
        out.put('\n');
    }
    for (const Overlap& o : r.result.overlaps) {
        out.put("overlap ");
        // `kept` and `dropped` are indices of placements, not of objects, so a dropped placement
        // must stay in the list for its label and address to be found.
        out.put(shown(object_of(r, placements[o.kept]).label));
        out.put(' ');
        put_address(out, placements[o.kept].address);
        out.put(" covers ");
        out.put(shown(object_of(r, placements[o.dropped]).label));
        out.put(' ');
        put_address(out, placements[o.dropped].address);
        out.put('\n');
    }
}

// The outermost object is written by hand: the first call of top() opens the brace, later calls
// put the comma, and the last line of the function closes it. Just one call may pass true for
// `first`, and it must come before the others.
void write_json(const Report& r, Writer& out) {
    const std::vector<Placement>& placements = r.result.placements;
    // The document's own keys, a line each.
    const auto top = [&](std::string_view key, bool first) {
        out.put(first ? "{\n  " : ",\n  ");
        put_json_string(out, key);
        out.put(": ");
    };
    top("program", true);
    Json program = Json::object(out);
    program.text("kind", kind_name(r.program.kind));
    program.number("load_address", r.program.load_address());
    program.number("size", r.program.size());
    // An unknown gp is written as null, not left out, so it cannot be mistaken for a gp of zero.
    if (r.program.gp) {
        program.number("gp", *r.program.gp);
    } else {
        program.null("gp");
    }
    program.end();

    top("matches", false);
    Json matches = Json::array(out, true);
    for (const Match& m : r.result.matches) {
        matches.item();
        // Items of "matches" come in two shapes: a single candidate is written directly as a
        // placement, anything else as an object with "candidates" and "settled". Readers tell them
        // apart by the "candidates" key.
        if (m.candidates.size() == 1) {
            json_placement(r, placements[m.candidates.front()], out);
            continue;
        }
        Json match = Json::object(out);
        match.key("candidates");
        Json candidates = Json::array(out);
        for (uint32_t c : m.candidates) json_placement(r, placements[c], candidates.item());
        candidates.end();
        // The settled placement is named by its label only; its details are in the candidates
        // array. Null means that none was settled on.
        if (m.settled) {
            match.text("settled", object_of(r, placements[*m.settled]).label);
        } else {
            match.null("settled");
        }
        match.end();
    }
    matches.end();

    top("symbols", false);
    Json symbols = Json::array(out, true);
    for (const MergedSymbol& s : r.result.symbols) {
        symbols.item();
        Json symbol = Json::object(out);
        symbol.text("name", s.name);
        symbol.number("address", s.address);
        // A size of zero is left out here, whereas json_symbols() writes it for the symbols of a
        // placement.
        if (s.size != 0) symbol.number("size", s.size);
        symbol.text("kind", kind_name(s.kind));
        symbol.text("object", object_of(r, placements[s.placement]).label);
        symbol.end();
    }
    symbols.end();

    top("conflicts", false);
    Json conflicts = Json::array(out, true);
    for (const Conflict& c : r.result.conflicts) {
        conflicts.item();
        Json conflict = Json::object(out);
        conflict.text("name", c.name);
        conflict.key("addresses");
        // The two arrays run in parallel: the first address belongs to the first object, the
        // second to the second. Their order must change together.
        Json addresses = Json::array(out);
        addresses.item().put_dec(c.first_address);
        addresses.item().put_dec(c.second_address);
        addresses.end();
        conflict.key("objects");
        Json objects = Json::array(out);
        put_json_string(objects.item(), object_of(r, placements[c.first_placement]).label);
        put_json_string(objects.item(), object_of(r, placements[c.second_placement]).label);
        objects.end();
        conflict.text("why", c.why);
        conflict.end();
    }
    conflicts.end();

    top("overlaps", false);
    Json overlaps = Json::array(out, true);
    for (const Overlap& o : r.result.overlaps) {
        overlaps.item();
        Json overlap = Json::object(out);
        overlap.text("kept", object_of(r, placements[o.kept]).label);
        overlap.text("dropped", object_of(r, placements[o.dropped]).label);
        overlap.end();
    }
    overlaps.end();

    top("near", false);
    Json near = Json::array(out, true);
    for (const NearMiss& miss : r.result.near) {
        const KitObject& object = r.kit.objects[miss.object];
        near.item();
        Json entry = Json::object(out);
        entry.text("object", object.label);
        if (miss.function) {
            entry.text("function", object.sections[object.primary].functions[*miss.function].name);
        } else {
            entry.null("function");
        }
        entry.number("address", miss.address);
        entry.number("percent", miss.percent);
        entry.key("differing_offsets");
        Json offsets = Json::array(out);
        // All differing offsets are listed, unlike in the text format, which cuts the list short.
        for (uint32_t offset : miss.differing) offsets.item().put_dec(offset);
        offsets.end();
        entry.end();
    }
    near.end();
    out.put("\n}\n");
}

// What follows the semicolon depends on the kind: a function gets its type and, if not zero, its
// size; data gets a size alone, so four bytes end in " // size:0x4"; a referenced symbol gets
// nothing.
void write_splat(const Report& r, Writer& out) {
    for (const MergedSymbol& s : r.result.symbols) {
        out.put(shown(s.name));
        out.put(" = ");
        put_address(out, s.address);
        out.put(';');
        if (s.kind == FoundKind::Function) {
            out.put(" // type:func");
            if (s.size != 0) {
                out.put(" size:");
                put_size(out, s.size);
            }
        } else if (s.kind == FoundKind::Data && s.size != 0) {
            out.put(" // size:");
            put_size(out, s.size);
        }
        out.put('\n');
    }
}

// Lines are gathered before any is written, because the sections of one match can lie far apart in
// the file, with those of other matches between them.
void write_segments(const Report& r, Writer& out) {
    struct Line {
        uint64_t offset;
        std::string text;
    };
    std::vector<Line> lines;
    const std::vector<Placement>& placements = r.result.placements;
    for (const Match& m : r.result.matches) {
        // The argument of value_or is worked out even when chosen() has a value, so each match
        // must hold at least one candidate.
        const uint32_t index = m.chosen().value_or(m.candidates.front());
        const Placement& p = placements[index];
        // A partial placement is skipped, since a segment line claims the object's whole section.
        if (p.partial) continue;
        const KitObject& object = object_of(r, p);
        // A single object stands as an archive of its own, named after its file.
        const std::string library = stem(object.archive.empty() ? object.label : object.archive);
        // For an object outside an archive both names are the file's stem: "obj/main.o" gives
        // "main, main".
        const std::string member = object.archive.empty() ? library : object.member;
        std::string others;
        // The further candidates go into a comment at the end of the line: with A, B and C it
        // reads "  # or B, C". The loop starts at 1 because the first is not an alternative to
        // itself.
        if (m.ambiguous())
            for (size_t c = 1; c < m.candidates.size(); ++c)
                others += (c == 1 ? "  # or " : ", ") + shown(object_of(r, placements[m.candidates[c]]).label);
        for (const PlacedSection& s : p.sections) {
            // A section needs both a place in the program file and stored bytes of its own;
            // without either there is nothing for a segment line to cover.
            if (!s.file_offset || !object.sections[s.section].stored) continue;
            std::string text = "- [0x";
            char hex[24];
            // Sixteen digits and the terminator are the most a 64-bit value needs, so 24
            // characters suffice. The cast matches %llX where uint64_t is a plain unsigned long.
            std::snprintf(hex, sizeof hex, "%llX", static_cast<unsigned long long>(*s.file_offset));
            text += hex;
            text += ", lib, " + shown(library) + ", " + shown(member) + ", " + shown(object.sections[s.section].name) +
                    "]" + others + "\n";
            lines.push_back({*s.file_offset, std::move(text)});
        }
    }
    // The sort is stable, so lines with the same offset keep the order of their matches and the
    // output does not vary between runs.
    std::stable_sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) { return a.offset < b.offset; });
    for (const Line& line : lines) out.put(line.text);
}

// Kind and size are dropped: an assignment carries only the name and the address, for functions,
// data and referenced symbols alike.
void write_ld(const Report& r, Writer& out) {
    for (const MergedSymbol& s : r.result.symbols) {
        out.put(shown(s.name));
        out.put(" = ");
        put_address(out, s.address);
        out.put(";\n");
    }
}

}  // namespace tandrel
