// One object as an ELF relocatable object: its sections with their bytes,
// its symbols, and its patches as relocations (patches.cpp).

#include "elf/convert.hpp"

#include <algorithm>
#include <map>
#include <string_view>

#include "elf/conversion.hpp"
#include "elf/elf_format.hpp"
#include "object/link_reader.hpp"
#include "support/console.hpp"
#include "support/error.hpp"

namespace tandrel {

namespace {

constexpr uint32_t none = UINT32_MAX;
// Without extended numbering ELF counts sections below 0xFF00; each section
// may bring a relocation section.
constexpr size_t most_sections = 32000;

// What a section's name says of it. A name matches a row when it is the
// row's name or begins with it and a ".".
struct SectionKind {
    std::string_view name;
    uint32_t flags;
    bool space;  // uninitialised data
};

// clang-format off
constexpr SectionKind section_kinds[] = {
    {".text",   elf::shf_alloc | elf::shf_execinstr,               false},
    {".rdata",  elf::shf_alloc,                                    false},
    {".rodata", elf::shf_alloc,                                    false},
    {".data",   elf::shf_alloc | elf::shf_write,                   false},
    {".sdata",  elf::shf_alloc | elf::shf_write | elf::shf_mips_gprel, false},
    {".ctors",  elf::shf_alloc | elf::shf_write,                   false},
    {".dtors",  elf::shf_alloc | elf::shf_write,                   false},
    {".bss",    elf::shf_alloc | elf::shf_write,                   true},
    {".sbss",   elf::shf_alloc | elf::shf_write | elf::shf_mips_gprel, true},
};
// clang-format on
// Any other name, and a section without one: writable data.
constexpr SectionKind other_section{"", elf::shf_alloc | elf::shf_write, false};

const SectionKind& kind_of(std::string_view name) {
    for (const SectionKind& kind : section_kinds) {
        if (name == kind.name) return kind;
        if (name.size() > kind.name.size() && name.starts_with(kind.name) && name[kind.name.size()] == '.')
            return kind;
    }
    return other_section;
}

std::string shown_section(const LinkSection& section) {
    return section.named && !section.name.empty() ? shown(section.name) : "number " + std::to_string(section.number);
}

// Names that ELF tools give a meaning of their own: the register-usage
// record, the linker's tables, notes, debug information. A section of the
// object with such a name keeps its bytes under the name with ".lnk" before
// it, so that nothing mistakes it for one of theirs. A row takes the name
// itself and the names that continue it with a "."; a row marked `prefix`
// every name that begins with it.
struct OwnName {
    std::string_view name;
    bool prefix;
};

// clang-format off
constexpr OwnName elf_own_names[] = {
    {".reginfo", false}, {".MIPS.", true},     {".mdebug", false},   {".gptab.", true},    {".pdr", false},
    {".options", false}, {".conflict", false}, {".liblist", false},  {".compact_rel", false},
    {".gnu.", true},     {".gnu_", true},      {".note", false},     {".rel", false},      {".rela", false},
    {".symtab", false},  {".symtab_shndx", false}, {".strtab", false}, {".shstrtab", false}, {".dynamic", false},
    {".dynsym", false},  {".dynstr", false},   {".interp", false},   {".hash", false},     {".got", false},
    {".plt", false},     {".debug", true},     {".zdebug", true},    {".stab", true},      {".line", false},
    {".comment", false}, {".eh_frame", false}, {".eh_frame_hdr", false}, {".group", false}, {".init_array", false},
    {".fini_array", false}, {".preinit_array", false}, {".tbss", false}, {".tdata", false},
};
// clang-format on

bool is_elf_own_name(std::string_view name) {
    for (const OwnName& own : elf_own_names) {
        if (!name.starts_with(own.name)) continue;
        if (own.prefix || name.size() == own.name.size() || name[own.name.size()] == '.') return true;
    }
    return false;
}

std::string elf_section_name(const LinkSection& section) {
    if (!section.named || section.name.empty()) return ".lnk." + std::to_string(section.number);
    if (is_elf_own_name(section.name)) return ".lnk" + section.name;
    return section.name;
}

// Where --commons=bss defines the common blocks: in whole words, as the
// format's linker places them. A block where the object leaves room for it
// among its bytes or space stays there when that is on a word; the others
// follow the section's bytes and space, each on the next word. Blocks that
// already stand on words stay where the listing shows them.
struct CommonPlaces {
    std::vector<uint32_t> offset;        // per LinkSymbol (commons only)
    std::vector<uint32_t> section_size;  // per section
};

CommonPlaces place_commons(const Conversion& c) {
    const LinkObject& object = c.object;
    CommonPlaces places;
    places.offset.assign(object.symbols.size(), 0);
    places.section_size.resize(object.sections.size());
    std::vector<uint64_t> cursor(object.sections.size());
    for (uint32_t s = 0; s < object.sections.size(); ++s) {
        cursor[s] = object.sections[s].content_end;
        places.section_size[s] = object.sections[s].content_end;
    }
    for (uint32_t i = 0; i < object.symbols.size(); ++i) {
        const LinkSymbol& symbol = object.symbols[i];
        if (symbol.kind != LinkSymbolKind::Common) continue;
        const uint32_t s = c.table.section_numbered(symbol.section);
        const LinkSection& section = object.sections[s];
        uint64_t at = symbol.offset;
        if (symbol.offset >= section.content_end || symbol.offset % 4 != 0) {
            at = (cursor[s] + 3) & ~uint64_t{3};
            cursor[s] = at + symbol.size;
        }
        if (at + symbol.size > UINT32_MAX)
            report_error("section %s: common block %s lies past 4 GB", shown_section(section).c_str(),
                         shown(symbol.name).c_str());
        places.offset[i] = static_cast<uint32_t>(at);
        places.section_size[s] = std::max(places.section_size[s], static_cast<uint32_t>(at + symbol.size));
    }
    return places;
}

// The section numbers' table, which everything after it uses. It reaches
// the highest section number the object uses (an object uses a few;
// clearing 65536 entries for each would cost more than the rest of its
// conversion).
void number_sections(Conversion& c) {
    const LinkObject& object = c.object;
    uint32_t highest_number = 0;
    for (const LinkSection& section : object.sections) highest_number = std::max<uint32_t>(highest_number, section.number);
    c.table.section_by_number.assign(object.sections.empty() ? 0 : highest_number + 1, none);
    for (uint32_t s = 0; s < object.sections.size(); ++s) c.table.section_by_number[object.sections[s].number] = s;
}

// Returns the bytes of zeros made for space between stored bytes.
uint64_t make_sections(Conversion& c, const CommonPlaces& commons) {
    const LinkObject& object = c.object;
    if (object.sections.size() > most_sections)
        report_error("the object holds %zu sections; an ELF object takes at most %zu", object.sections.size(),
                     most_sections);
    uint64_t zero_fill = 0;
    for (const LinkSection& section : object.sections) {
        ConvertedSection& converted = c.sections.emplace_back();
        ElfSection& out = converted.elf;
        out.name = elf_section_name(section);
        const SectionKind& kind = kind_of(out.name);
        out.flags = kind.flags;
        converted.executable = (kind.flags & elf::shf_execinstr) != 0;
        if (!section.named) {
            out.alignment = 4;
        } else if (section.alignment == 0) {
            out.alignment = 1;
        } else if ((section.alignment & (section.alignment - 1)) == 0) {
            out.alignment = section.alignment;
        } else {
            report_error("section %s: alignment %u is not a power of two", shown_section(section).c_str(),
                         unsigned{section.alignment});
        }
        // Common blocks left to the linker take no room at the section's
        // end (one with bytes or space after it keeps its room, as a hole).
        out.size = c.options.commons == CommonsAs::Bss ? commons.section_size[c.sections.size() - 1]
                                                       : section.content_end;
        if (section.stored.empty() && (out.size > 0 || kind.space)) {
            out.type = elf::sht_nobits;
            continue;
        }
        out.type = elf::sht_progbits;
        uint64_t stored = 0;
        for (const StoredBytes& run : section.stored) stored += run.bytes.size();
        zero_fill += out.size - stored;
        if (zero_fill > most_zero_fill)
            report_error("section %s: the object's space between stored bytes passes %llu MB",
                         shown_section(section).c_str(), static_cast<unsigned long long>(most_zero_fill >> 20));
        out.bytes.assign(out.size, 0);
        for (const StoredBytes& run : section.stored)
            std::copy(run.bytes.begin(), run.bytes.end(), out.bytes.begin() + run.offset);
    }
    return zero_fill;
}

uint8_t placed_type(const Conversion& c, uint32_t section) {
    return c.sections[section].executable ? elf::stt_func : elf::stt_object;
}

// The size of a symbol at `offset`: up to the next symbol of its section or
// the section's end, or the function's extent that debug records give.
struct Sizes {
    std::vector<std::vector<uint32_t>> offsets;  // per section, sorted, each once
    std::map<std::pair<uint32_t, uint32_t>, uint32_t> extents;  // (section, start) -> size, the first given

    uint32_t size_at(const Conversion& c, uint32_t section, uint32_t offset) const {
        const auto extent = extents.find({section, offset});
        if (extent != extents.end()) return extent->second;
        const std::vector<uint32_t>& list = offsets[section];
        const auto next = std::upper_bound(list.begin(), list.end(), offset);
        const uint32_t end = next != list.end() ? *next : c.sections[section].elf.size;
        return end > offset ? end - offset : 0;
    }
};

void make_symbols(Conversion& c, const CommonPlaces& commons) {
    const LinkObject& object = c.object;
    const size_t count = object.symbols.size();
    SymbolTable& table = c.table;
    // The id table reaches the highest id the object uses.
    uint32_t highest_id = 0;
    for (const LinkSymbol& symbol : object.symbols)
        if (symbol.kind != LinkSymbolKind::Local) highest_id = std::max<uint32_t>(highest_id, symbol.id);
    table.by_id.assign(highest_id + 1, none);
    table.places.assign(count, SymbolSite{});
    c.symbol_ref.assign(count, SymbolRef{});

    // Ids are the names expressions use: each belongs to one symbol.
    for (uint32_t i = 0; i < count; ++i) {
        const LinkSymbol& symbol = object.symbols[i];
        if (symbol.kind == LinkSymbolKind::Local) continue;
        if (table.by_id[symbol.id] != none)
            report_error("symbol id %u is given to both %s and %s", unsigned{symbol.id},
                         shown(object.symbols[table.by_id[symbol.id]].name).c_str(), shown(symbol.name).c_str());
        table.by_id[symbol.id] = i;
    }

    // Globals by name: a definition takes the place of a common block, and
    // a common block that of a use; one name, one ELF symbol.
    const bool commons_placed = c.options.commons == CommonsAs::Bss;
    std::map<std::string, uint32_t, std::less<>> global_by_name;
    std::vector<uint32_t> defining;  // per global: the LinkSymbol that gives it its place, or none
    const auto rank = [&](const LinkSymbol& s) {
        return s.kind == LinkSymbolKind::Exported ? 3 : s.kind == LinkSymbolKind::Common ? 2 : 1;
    };
    std::vector<uint32_t> global_of(count, none);
    for (uint32_t i = 0; i < count; ++i) {
        const LinkSymbol& symbol = object.symbols[i];
        if (symbol.kind == LinkSymbolKind::Local) continue;
        const auto [place, added] = global_by_name.try_emplace(symbol.name, static_cast<uint32_t>(defining.size()));
        if (added) defining.push_back(i);
        const uint32_t g = place->second;
        global_of[i] = g;
        const LinkSymbol& current = object.symbols[defining[g]];
        if (!added && symbol.kind == LinkSymbolKind::Exported && current.kind == LinkSymbolKind::Exported &&
            (current.section != symbol.section || current.offset != symbol.offset))
            report_error("symbol %s is defined twice", shown(symbol.name).c_str());
        if (rank(symbol) > rank(current) ||
            (symbol.kind == LinkSymbolKind::Common && current.kind == LinkSymbolKind::Common &&
             symbol.size > current.size))
            defining[g] = i;
    }

    // Where the object places each symbol.
    for (uint32_t i = 0; i < count; ++i) {
        const LinkSymbol& symbol = object.symbols[i];
        const LinkSymbol& definer = symbol.kind == LinkSymbolKind::Local ? symbol : object.symbols[defining[global_of[i]]];
        const bool placed = definer.kind == LinkSymbolKind::Exported || definer.kind == LinkSymbolKind::Local ||
                            (definer.kind == LinkSymbolKind::Common && commons_placed);
        if (!placed) continue;
        const uint32_t definer_index = symbol.kind == LinkSymbolKind::Local ? i : defining[global_of[i]];
        table.places[i].section = table.section_numbered(definer.section);
        table.places[i].offset = definer.kind == LinkSymbolKind::Common ? commons.offset[definer_index] : definer.offset;
    }

    Sizes sizes;
    sizes.offsets.resize(object.sections.size());
    for (uint32_t i = 0; i < count; ++i) {
        const LinkSymbol& symbol = object.symbols[i];
        if (table.places[i].placed() && symbol.kind != LinkSymbolKind::External)
            sizes.offsets[table.places[i].section].push_back(table.places[i].offset);
    }
    for (const FunctionExtent& f : object.functions)
        if (table.section_numbered(f.section) != none)
            sizes.extents.try_emplace({table.section_numbered(f.section), f.start}, f.end - f.start);
    for (std::vector<uint32_t>& list : sizes.offsets) {
        std::sort(list.begin(), list.end());
        list.erase(std::unique(list.begin(), list.end()), list.end());
    }

    // Locals: the file, a symbol per section, then the object's locals.
    if (!object.file_name.empty())
        c.locals.push_back({object.file_name, 0, 0, elf::symbol_info(elf::stb_local, elf::stt_file), elf::shn_abs});
    for (uint32_t s = 0; s < c.sections.size(); ++s) {
        c.sections[s].symbol = static_cast<uint32_t>(c.locals.size());
        c.locals.push_back({"", 0, 0, elf::symbol_info(elf::stb_local, elf::stt_section), static_cast<uint16_t>(s + 1)});
    }
    for (uint32_t i = 0; i < count; ++i) {
        const LinkSymbol& symbol = object.symbols[i];
        if (symbol.kind != LinkSymbolKind::Local) continue;
        const uint32_t s = table.places[i].section;
        c.locals.push_back({symbol.name, symbol.offset, sizes.size_at(c, s, symbol.offset),
                            elf::symbol_info(elf::stb_local, placed_type(c, s)), static_cast<uint16_t>(s + 1)});
    }

    // Globals, in the order of their first record.
    for (uint32_t g = 0; g < defining.size(); ++g) {
        const uint32_t i = defining[g];
        const LinkSymbol& symbol = object.symbols[i];
        ElfSymbol out;
        out.name = symbol.name;
        const uint32_t s = table.places[i].section;
        if (symbol.kind == LinkSymbolKind::External) {
            out.info = elf::symbol_info(c.options.weak_externals ? elf::stb_weak : elf::stb_global, elf::stt_notype);
            out.section = elf::shn_undef;
        } else if (symbol.kind == LinkSymbolKind::Common && !commons_placed) {
            // A common block of small data stays within reach of gp.
            const uint32_t home = table.section_numbered(symbol.section);
            const bool small = (c.sections[home].elf.flags & elf::shf_mips_gprel) != 0;
            out.info = elf::symbol_info(elf::stb_global, elf::stt_object);
            out.section = small ? elf::shn_mips_scommon : elf::shn_common;
            out.value = 4;  // alignment: the linker places blocks in whole words
            out.size = symbol.size;
        } else {
            out.info = elf::symbol_info(elf::stb_global, symbol.kind == LinkSymbolKind::Common ? elf::stt_object
                                                                                               : placed_type(c, s));
            out.section = static_cast<uint16_t>(s + 1);
            out.value = table.places[i].offset;
            out.size = symbol.kind == LinkSymbolKind::Common ? symbol.size : sizes.size_at(c, s, symbol.offset);
        }
        c.globals.push_back(std::move(out));
    }
    for (uint32_t i = 0; i < count; ++i)
        if (global_of[i] != none) c.symbol_ref[i] = SymbolRef{true, global_of[i]};
}

}  // namespace

ElfObject convert_object(std::span<const uint8_t> file, const ElfOptions& options) {
    const LinkObject object = read_link_object(file);
    Conversion c{object, options, {}, {}, {}, {}, {}, {}, {}};
    number_sections(c);
    const CommonPlaces commons = place_commons(c);
    const uint64_t zero_fill = make_sections(c, commons);
    make_symbols(c, commons);
    convert_patches(c);
    // A relocation names its symbol in 24 bits.
    if (1 + c.locals.size() + c.globals.size() > 0xFFFFFF)
        report_error("the object holds %zu symbols; ELF relocations can name at most %u", c.locals.size() + c.globals.size(),
                     0xFFFFFF - 1);

    ElfFile elf;
    for (ConvertedSection& section : c.sections) elf.sections.push_back(std::move(section.elf));
    // An empty note that says the stack need not be executable, as the
    // compiler's objects carry, so that ld has nothing to warn about.
    elf.sections.push_back(ElfSection{".note.GNU-stack", elf::sht_progbits, 0, 1, 0, {}});
    // The register-usage record, all zero: above all its gp value of 0, the
    // gp that the object's gp-relative addends count from. Without one,
    // ld -r records none for its output, whose addends it has rewritten
    // for a gp of its own, and the final link of that output goes wrong.
    elf.sections.push_back(ElfSection{".reginfo", elf::sht_mips_reginfo, elf::shf_alloc, 4, elf::reginfo_size,
                                      std::vector<uint8_t>(elf::reginfo_size, 0), elf::reginfo_size});
    elf.first_global = 1 + static_cast<uint32_t>(c.locals.size());
    elf.symbols = std::move(c.locals);
    ElfObject result;
    result.zero_fill = zero_fill;
    for (const ElfSymbol& symbol : c.globals)
        if (symbol.section != elf::shn_undef) result.defined_globals.push_back(symbol.name);
    elf.symbols.insert(elf.symbols.end(), c.globals.begin(), c.globals.end());
    elf.relocations = std::move(c.relocations);
    result.bytes = write_elf(elf);
    return result;
}

}  // namespace tandrel
