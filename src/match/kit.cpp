/*
 * Turns library files into kit objects that are ready for matching. The first bytes of the input
 * decide whether it is one object or an archive, and each object then goes through the same chain:
 * parse, symbol table, sections, functions, patches. The order matters, because functions need the
 * code flags and sizes of the sections, and both functions and patches look symbols up through the
 * table. An object joins the kit only after the whole chain succeeds; an InputError on the way is
 * passed to the warning callback and counted, and the remaining members are still read.
 */
#include "match/kit.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <unordered_map>

#include "archive/archive.hpp"
#include "object/link_reader.hpp"
#include "patches/patch_rules.hpp"
#include "support/console.hpp"
#include "support/error.hpp"

namespace tandrel {

namespace {

// Marks an absent index. It equals the initial value of KitObject::primary, which fill_sections
// relies on when it compares the two.
constexpr uint32_t none = UINT32_MAX;

bool starts_with(std::span<const uint8_t> bytes, std::string_view prefix) {
    return bytes.size() >= prefix.size() && std::memcmp(bytes.data(), prefix.data(), prefix.size()) == 0;
}

// Code sections by name, as the linker's scripts take them.
bool is_code_name(std::string_view name) {
    // The dot after .text is required for a longer name: .text.main is code, .text2 is not.
    return name == ".text" || name.starts_with(".text.") || name == ".init" || name == ".fini";
}

// Builds the lookups from symbol ids and section numbers to vector indexes, then gives each symbol
// its place. Later steps resolve sections through this table, so it must be filled first.
void fill_table(KitObject& k) {
    const LinkObject& object = k.object;
    SymbolTable& table = k.table;
    uint32_t highest_id = 0;
    uint32_t highest_number = 0;
    for (const LinkSymbol& s : object.symbols)
        if (s.kind != LinkSymbolKind::Local) highest_id = std::max<uint32_t>(highest_id, s.id);
    for (const LinkSection& s : object.sections) highest_number = std::max<uint32_t>(highest_number, s.number);
    // Both tables are indexed directly by id or number, with unused slots set to none: ids 3 and 7
    // make eight entries.
    table.by_id.assign(highest_id + 1, none);
    table.section_by_number.assign(object.sections.empty() ? 0 : highest_number + 1, none);
    for (uint32_t s = 0; s < object.sections.size(); ++s) table.section_by_number[object.sections[s].number] = s;
    table.places.assign(object.symbols.size(), SymbolSite{});
    // A definition of a name gives every record of that name its place.
    std::vector<uint32_t> definition_of_id(highest_id + 1, none);
    for (uint32_t i = 0; i < object.symbols.size(); ++i) {
        const LinkSymbol& s = object.symbols[i];
        // Local symbols leave before the id check, so their ids neither enter by_id nor count as
        // duplicates.
        if (s.kind == LinkSymbolKind::Local) {
            table.places[i] = {table.section_numbered(s.section), s.offset};
            continue;
        }
        if (table.by_id[s.id] != none)
            report_error("symbol id %u is given to both %s and %s", unsigned{s.id},
                         shown(object.symbols[table.by_id[s.id]].name).c_str(), shown(s.name).c_str());
        table.by_id[s.id] = i;
        if (s.kind == LinkSymbolKind::Exported) table.places[i] = {table.section_numbered(s.section), s.offset};
    }
    // An external or common block of a name the object also defines stands
    // where the first definition does.
    std::unordered_map<std::string_view, uint32_t> defined;
    // try_emplace keeps the first exported definition when a name is defined more than once. The
    // keys are views of the names in object.symbols, which does not change while the map lives.
    for (uint32_t i = 0; i < object.symbols.size(); ++i)
        if (object.symbols[i].kind == LinkSymbolKind::Exported) defined.try_emplace(object.symbols[i].name, i);
    for (uint32_t i = 0; i < object.symbols.size(); ++i) {
        const LinkSymbol& s = object.symbols[i];
        if (s.kind != LinkSymbolKind::External && s.kind != LinkSymbolKind::Common) continue;
        // A name without a definition in this object keeps the default SymbolSite.
        const auto found = defined.find(s.name);
        if (found != defined.end()) table.places[i] = table.places[found->second];
    }
}

// Lays each section's stored runs into one flat byte array with a parallel mask of the bits that
// can be compared. The filler is totalled over all sections before any array is allocated, so an
// object that declares huge gaps is refused before it costs memory.
void fill_sections(KitObject& k, Kit& kit) {
    const LinkObject& object = k.object;
    k.sections.resize(object.sections.size());
    // The zeros held for space between stored bytes, before any is made.
    uint64_t fill = 0;
    for (const LinkSection& section : object.sections) {
        uint64_t stored_end = 0;
        uint64_t stored = 0;
        for (const StoredBytes& run : section.stored) {
            stored_end = std::max<uint64_t>(stored_end, std::min<uint64_t>(section.content_end, run.offset + run.bytes.size()));
            stored += run.bytes.size();
        }
        // Runs at 0 to 8 and 100 to 108 end at 108 with 16 bytes stored, so the fill is 92.
        // Overlapping runs can store more than the end offset, and the test keeps the subtraction
        // from wrapping.
        fill += stored_end > stored ? stored_end - stored : 0;
    }
    if (fill > most_object_fill)
        report_error("the space between its stored bytes passes %llu MB",
                     static_cast<unsigned long long>(most_object_fill >> 20));
    // kit.filled is raised only after this check, so it stays within the limit and the subtraction
    // cannot wrap.
    if (fill > most_kit_fill - kit.filled)
        report_error("the space between stored bytes of the objects read passes %llu MB",
                     static_cast<unsigned long long>(most_kit_fill >> 20));
    kit.filled += fill;
    for (uint32_t s = 0; s < object.sections.size(); ++s) {
        const LinkSection& from = object.sections[s];
        KitSection& to = k.sections[s];
        to.name = from.named && !from.name.empty() ? from.name : ".lnk." + std::to_string(from.number);
        // Tests the object's own name, so a section with a made-up .lnk name does not count as
        // code.
        to.code = from.named && is_code_name(from.name);
        to.size = from.content_end;
        to.alignment = from.alignment == 0 ? 1 : from.alignment;
        to.stored = !from.stored.empty();
        // Without stored bytes, bytes and fixed stay empty and fixed_bits stays 0.
        if (!to.stored) continue;
        size_t stored_end = 0;
        for (const StoredBytes& run : from.stored)
            stored_end = std::max<size_t>(stored_end, std::min<size_t>(to.size, run.offset + run.bytes.size()));
        // A gap byte is 0 in both arrays: its value is filler, and its mask says not to compare
        // it.
        to.bytes.assign(stored_end, 0);
        to.fixed.assign(stored_end, 0);
        for (const StoredBytes& run : from.stored) {
            const size_t end = std::min<size_t>(stored_end, run.offset + run.bytes.size());
            // Skips empty runs and those that start at or past the cut-off end, for which end -
            // run.offset below would wrap.
            if (run.offset >= end) continue;
            std::copy(run.bytes.begin(), run.bytes.begin() + static_cast<std::ptrdiff_t>(end - run.offset),
                      to.bytes.begin() + run.offset);
            std::fill(to.fixed.begin() + run.offset, to.fixed.begin() + static_cast<std::ptrdiff_t>(end), 0xFF);
        }
        // Clears the bits each patch writes, lowest byte first. A mask of 0x03FFFFFF zeroes the
        // first three mask bytes and leaves 0xFC in the fourth. This must follow the loop over the
        // runs, which would otherwise set the bits again.
        for (const LinkPatch& patch : from.patches) {
            const uint32_t mask = field_rule(patch_field(patch.type)).mask;
            for (uint32_t b = 0; b < 4; ++b) {
                // The sum is made in 64 bits so that an offset near 4 GB cannot wrap round to the
                // section's start.
                const uint64_t at = uint64_t{patch.offset} + b;
                if (at < to.fixed.size()) to.fixed[at] &= static_cast<uint8_t>(~(mask >> (8 * b)));
            }
        }
        for (uint8_t f : to.fixed) to.fixed_bits += static_cast<uint64_t>(std::popcount(f));
    }
    for (uint32_t s = 0; s < k.sections.size(); ++s) {
        const KitSection& section = k.sections[s];
        if (!section.code || !section.stored || section.size < 4) continue;
        // On equal sizes the earlier section stays primary. If no section qualifies, primary stays
        // none and has_code() is false.
        if (k.primary == none || section.size > k.sections[k.primary].size) k.primary = s;
    }
}

// Cuts each stored code section into functions at its symbols. Bytes before the first symbol
// belong to no function.
void fill_functions(KitObject& k) {
    const LinkObject& object = k.object;
    for (uint32_t s = 0; s < k.sections.size(); ++s) {
        KitSection& section = k.sections[s];
        if (!section.code || !section.stored) continue;
        // The first name at each offset: an exported one before a local one.
        std::vector<std::pair<uint32_t, const LinkSymbol*>> starts;
        for (const LinkSymbol& symbol : object.symbols) {
            if (symbol.kind != LinkSymbolKind::Exported && symbol.kind != LinkSymbolKind::Local) continue;
            // A symbol at the section's very end starts nothing and is dropped with those beyond
            // it, so a function is not empty.
            if (k.table.section_numbered(symbol.section) != s || symbol.offset >= section.size) continue;
            starts.emplace_back(symbol.offset, &symbol);
        }
        std::stable_sort(starts.begin(), starts.end(), [](const auto& a, const auto& b) {
            if (a.first != b.first) return a.first < b.first;
            return a.second->kind == LinkSymbolKind::Exported && b.second->kind != LinkSymbolKind::Exported;
        });
        for (size_t i = 0; i < starts.size(); ++i) {
            if (i > 0 && starts[i].first == starts[i - 1].first) continue;
            KitFunction f;
            f.name = starts[i].second->name;
            f.start = starts[i].first;
            // Skips other names at the same offset to find the next distinct start. With starts 0,
            // 0 and 16 in a section of 40 bytes, the functions are 0 to 16 and 16 to 40.
            size_t next = i + 1;
            while (next < starts.size() && starts[next].first == f.start) ++next;
            f.end = next < starts.size() ? starts[next].first : section.size;
            // The first extent that starts here and ends inside the section replaces the end
            // guessed from symbols. It may stop short of the next symbol or run past it, so
            // functions can have gaps between them or overlap.
            for (const FunctionExtent& extent : object.functions) {
                if (k.table.section_numbered(extent.section) == s && extent.start == f.start && extent.end > f.start &&
                    extent.end <= section.size) {
                    f.end = extent.end;
                    break;
                }
            }
            section.functions.push_back(std::move(f));
        }
    }
}

// Evaluates each patch expression once, so that matching can reuse the result at every place it
// tries. A patch that cannot be used is still recorded, with its offset and field but usable left
// false.
void prepare_patches(KitObject& k) {
    std::vector<LinkValue> stack;
    for (uint32_t s = 0; s < k.sections.size(); ++s) {
        KitSection& section = k.sections[s];
        for (const LinkPatch& patch : k.object.sections[s].patches) {
            PreparedPatch p;
            p.offset = patch.offset;
            p.field = patch_field(patch.type);
            const Evaluation evaluation = evaluate(k.object, k.table, patch, stack);
            // The four bytes at the offset must lie inside the section. The size test comes first
            // because a size of 2 would make size - 4 wrap to a huge limit.
            if (evaluation.ok && section.size >= 4 && patch.offset <= section.size - 4) {
                LinkValue value = evaluation.value;
                place_terms(k.table, value.sum);
                // Terms are counted after place_terms has rewritten the sum; more than two do not
                // fit the array and leave the patch unusable.
                if (value.sum.terms.size() <= p.terms.size()) {
                    p.usable = true;
                    p.shape = value.shape;
                    p.constant = value.sum.constant;
                    p.added = value.added;
                    p.term_count = static_cast<uint8_t>(value.sum.terms.size());
                    for (size_t t = 0; t < value.sum.terms.size(); ++t) p.terms[t] = value.sum.terms[t];
                }
            }
            section.patches.push_back(p);
        }
        // A stable sort keeps patches at the same offset in the order the object lists them.
        std::stable_sort(section.patches.begin(), section.patches.end(),
                         [](const PreparedPatch& a, const PreparedPatch& b) { return a.offset < b.offset; });
    }
}

void add_object(Kit& kit, std::string archive, std::string member, std::string label,
                std::span<const uint8_t> bytes) {
    KitObject k;
    k.archive = std::move(archive);
    k.member = std::move(member);
    k.label = std::move(label);
    k.object = read_link_object(bytes);
    fill_table(k);
    fill_sections(k, kit);
    fill_functions(k);
    prepare_patches(k);
    // The order must equal the object's index in kit.objects, because the matcher puts it into
    // anchors and then indexes the vector with it.
    k.order = static_cast<uint32_t>(kit.objects.size());
    kit.objects.push_back(std::move(k));
}

}  // namespace

void add_library(Kit& kit, const std::string& path,
                 const std::function<void(std::string_view, std::string_view)>& warn) {
    // The file is stored in the kit before parsing because the objects keep views into its bytes;
    // a local buffer would leave them dangling.
    kit.files.push_back(load_whole_file(path, false));
    add_library_bytes(kit, path, std::span<const uint8_t>(kit.files.back().bytes.data(), kit.files.back().bytes.size()),
                      warn);
}

void add_library_bytes(Kit& kit, const std::string& path, std::span<const uint8_t> bytes,
                       const std::function<void(std::string_view, std::string_view)>& warn) {
    if (starts_with(bytes, "LNK")) {
        try {
            // A single object has no archive name, and the path serves as both its member name and
            // its label.
            add_object(kit, {}, path, path, bytes);
        } catch (const InputError& error) {
            warn(path, error.message);
            ++kit.skipped;
        }
        return;
    }
    if (!starts_with(bytes, "LIB")) report_error("neither a library archive nor an LNK object");
    // Stands outside the try block, so an error in the archive itself reaches the caller, while an
    // InputError from one member below costs just that member.
    const Archive archive = read_archive(bytes);
    for (const ArchiveMember& member : archive.members) {
        const std::string place = member_place(path, member.name);
        try {
            add_object(kit, path, member.name, place, member.object);
        } catch (const InputError& error) {
            warn(place, error.message);
            ++kit.skipped;
        }
    }
}

}  // namespace tandrel
