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

void put_size(Writer& out, uint32_t value) {
    out.put("0x");
    out.put_hex(value, 1);
}

const KitObject& object_of(const Report& r, const Placement& p) { return r.kit.objects[p.object]; }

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

std::string stem(std::string_view path) {
    const size_t slash = path.find_last_of('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const size_t dot = name.find_last_of('.');
    if (dot != std::string_view::npos && dot > 0) name = name.substr(0, dot);
    return std::string(name);
}

void json_key(Writer& out, std::string_view key) {
    put_json_string(out, key);
    out.put(": ");
}

void json_number(Writer& out, uint64_t value) { out.put_dec(static_cast<int64_t>(value)); }

void json_symbol_list(Writer& out, const std::vector<FoundSymbol>& symbols) {
    out.put('[');
    for (size_t i = 0; i < symbols.size(); ++i) {
        const FoundSymbol& s = symbols[i];
        out.put(i == 0 ? "" : ", ");
        out.put("{");
        json_key(out, "name");
        put_json_string(out, s.name);
        out.put(", ");
        json_key(out, "address");
        json_number(out, s.address);
        out.put(", ");
        json_key(out, "size");
        json_number(out, s.size);
        out.put(", ");
        json_key(out, "kind");
        put_json_string(out, kind_name(s.kind));
        out.put(", ");
        json_key(out, "global");
        out.put(s.global ? "true" : "false");
        out.put("}");
    }
    out.put(']');
}

void json_placement(const Report& r, const Placement& p, Writer& out) {
    const KitObject& object = object_of(r, p);
    out.put("{");
    json_key(out, "object");
    put_json_string(out, object.label);
    out.put(", ");
    json_key(out, "address");
    json_number(out, p.address);
    out.put(", ");
    json_key(out, "size");
    json_number(out, p.size);
    out.put(", ");
    json_key(out, "partial");
    out.put(p.partial ? "true" : "false");
    out.put(", ");
    json_key(out, "lifted");
    out.put(p.lifted ? "true" : "false");
    out.put(", ");
    json_key(out, "evidence_bits");
    json_number(out, p.evidence);
    if (p.partial) {
        const std::vector<KitFunction>& functions = object.sections[p.section].functions;
        for (const bool found : {true, false}) {
            out.put(", ");
            json_key(out, found ? "functions_found" : "functions_not_found");
            out.put('[');
            bool first = true;
            for (uint32_t f = 0; f < functions.size(); ++f) {
                const bool is_found =
                    std::find(p.functions_found.begin(), p.functions_found.end(), f) != p.functions_found.end();
                if (is_found != found) continue;
                out.put(first ? "" : ", ");
                put_json_string(out, functions[f].name);
                first = false;
            }
            out.put(']');
        }
    }
    out.put(", ");
    json_key(out, "sections");
    out.put('[');
    for (size_t i = 0; i < p.sections.size(); ++i) {
        const PlacedSection& s = p.sections[i];
        out.put(i == 0 ? "" : ", ");
        out.put("{");
        json_key(out, "name");
        put_json_string(out, object.sections[s.section].name);
        out.put(", ");
        json_key(out, "state");
        put_json_string(out, state_name(s.state));
        if (s.state != SectionState::NotPlaced) {
            out.put(", ");
            json_key(out, "address");
            json_number(out, s.address);
        }
        out.put(", ");
        json_key(out, "size");
        json_number(out, s.size);
        if (s.file_offset) {
            out.put(", ");
            json_key(out, "offset");
            json_number(out, *s.file_offset);
        }
        if (s.state == SectionState::Differs) {
            out.put(", ");
            json_key(out, "differing_words");
            json_number(out, s.differing_words);
        }
        out.put("}");
    }
    out.put("], ");
    json_key(out, "symbols");
    json_symbol_list(out, p.defined);
    out.put(", ");
    json_key(out, "pinned");
    json_symbol_list(out, p.pinned);
    out.put("}");
}

}  // namespace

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

void write_json(const Report& r, Writer& out) {
    const std::vector<Placement>& placements = r.result.placements;
    out.put("{\n  ");
    json_key(out, "program");
    out.put("{");
    json_key(out, "kind");
    put_json_string(out, kind_name(r.program.kind));
    out.put(", ");
    json_key(out, "load_address");
    json_number(out, r.program.load_address());
    out.put(", ");
    json_key(out, "size");
    json_number(out, r.program.size());
    out.put(", ");
    json_key(out, "gp");
    if (r.program.gp) {
        json_number(out, *r.program.gp);
    } else {
        out.put("null");
    }
    out.put("},\n  ");
    json_key(out, "matches");
    out.put("[");
    for (size_t i = 0; i < r.result.matches.size(); ++i) {
        const Match& m = r.result.matches[i];
        out.put(i == 0 ? "\n    " : ",\n    ");
        const uint32_t shown_placement = m.chosen().value_or(m.candidates.front());
        if (m.candidates.size() == 1) {
            json_placement(r, placements[shown_placement], out);
            continue;
        }
        out.put("{");
        json_key(out, "candidates");
        out.put("[");
        for (size_t c = 0; c < m.candidates.size(); ++c) {
            out.put(c == 0 ? "" : ", ");
            json_placement(r, placements[m.candidates[c]], out);
        }
        out.put("], ");
        json_key(out, "settled");
        if (m.settled) {
            put_json_string(out, object_of(r, placements[*m.settled]).label);
        } else {
            out.put("null");
        }
        out.put("}");
    }
    out.put("\n  ],\n  ");
    json_key(out, "symbols");
    out.put("[");
    for (size_t i = 0; i < r.result.symbols.size(); ++i) {
        const MergedSymbol& s = r.result.symbols[i];
        out.put(i == 0 ? "\n    " : ",\n    ");
        out.put("{");
        json_key(out, "name");
        put_json_string(out, s.name);
        out.put(", ");
        json_key(out, "address");
        json_number(out, s.address);
        if (s.size != 0) {
            out.put(", ");
            json_key(out, "size");
            json_number(out, s.size);
        }
        out.put(", ");
        json_key(out, "kind");
        put_json_string(out, kind_name(s.kind));
        out.put(", ");
        json_key(out, "object");
        put_json_string(out, object_of(r, placements[s.placement]).label);
        out.put("}");
    }
    out.put("\n  ],\n  ");
    json_key(out, "conflicts");
    out.put("[");
    for (size_t i = 0; i < r.result.conflicts.size(); ++i) {
        const Conflict& c = r.result.conflicts[i];
        out.put(i == 0 ? "\n    " : ",\n    ");
        out.put("{");
        json_key(out, "name");
        put_json_string(out, c.name);
        out.put(", ");
        json_key(out, "addresses");
        out.put("[");
        json_number(out, c.first_address);
        out.put(", ");
        json_number(out, c.second_address);
        out.put("], ");
        json_key(out, "objects");
        out.put("[");
        put_json_string(out, object_of(r, placements[c.first_placement]).label);
        out.put(", ");
        put_json_string(out, object_of(r, placements[c.second_placement]).label);
        out.put("], ");
        json_key(out, "why");
        put_json_string(out, c.why);
        out.put("}");
    }
    out.put("\n  ],\n  ");
    json_key(out, "overlaps");
    out.put("[");
    for (size_t i = 0; i < r.result.overlaps.size(); ++i) {
        const Overlap& o = r.result.overlaps[i];
        out.put(i == 0 ? "\n    " : ",\n    ");
        out.put("{");
        json_key(out, "kept");
        put_json_string(out, object_of(r, placements[o.kept]).label);
        out.put(", ");
        json_key(out, "dropped");
        put_json_string(out, object_of(r, placements[o.dropped]).label);
        out.put("}");
    }
    out.put("\n  ],\n  ");
    json_key(out, "near");
    out.put("[");
    for (size_t i = 0; i < r.result.near.size(); ++i) {
        const NearMiss& miss = r.result.near[i];
        const KitObject& object = r.kit.objects[miss.object];
        out.put(i == 0 ? "\n    " : ",\n    ");
        out.put("{");
        json_key(out, "object");
        put_json_string(out, object.label);
        out.put(", ");
        json_key(out, "function");
        if (miss.function) {
            put_json_string(out, object.sections[object.primary].functions[*miss.function].name);
        } else {
            out.put("null");
        }
        out.put(", ");
        json_key(out, "address");
        json_number(out, miss.address);
        out.put(", ");
        json_key(out, "percent");
        json_number(out, miss.percent);
        out.put(", ");
        json_key(out, "differing_offsets");
        out.put("[");
        for (size_t d = 0; d < miss.differing.size(); ++d) {
            out.put(d == 0 ? "" : ", ");
            json_number(out, miss.differing[d]);
        }
        out.put("]}");
    }
    out.put("\n  ]\n}\n");
}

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

void write_segments(const Report& r, Writer& out) {
    struct Line {
        uint64_t offset;
        std::string text;
    };
    std::vector<Line> lines;
    const std::vector<Placement>& placements = r.result.placements;
    for (const Match& m : r.result.matches) {
        const uint32_t index = m.chosen().value_or(m.candidates.front());
        const Placement& p = placements[index];
        if (p.partial) continue;
        const KitObject& object = object_of(r, p);
        // A single object stands as an archive of its own, named after its file.
        const std::string library = stem(object.archive.empty() ? object.label : object.archive);
        const std::string member = object.archive.empty() ? library : object.member;
        std::string others;
        if (m.ambiguous())
            for (size_t c = 1; c < m.candidates.size(); ++c)
                others += (c == 1 ? "  # or " : ", ") + shown(object_of(r, placements[m.candidates[c]]).label);
        for (const PlacedSection& s : p.sections) {
            if (!s.file_offset || !object.sections[s.section].stored) continue;
            std::string text = "- [0x";
            char hex[24];
            std::snprintf(hex, sizeof hex, "%llX", static_cast<unsigned long long>(*s.file_offset));
            text += hex;
            text += ", lib, " + shown(library) + ", " + shown(member) + ", " + shown(object.sections[s.section].name) +
                    "]" + others + "\n";
            lines.push_back({*s.file_offset, std::move(text)});
        }
    }
    std::stable_sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) { return a.offset < b.offset; });
    for (const Line& line : lines) out.put(line.text);
}

void write_ld(const Report& r, Writer& out) {
    for (const MergedSymbol& s : r.result.symbols) {
        out.put(shown(s.name));
        out.put(" = ");
        put_address(out, s.address);
        out.put(";\n");
    }
}

}  // namespace tandrel
