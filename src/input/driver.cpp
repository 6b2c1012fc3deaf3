#include "input/driver.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "input/byte_reader.hpp"
#include "input/object_reader.hpp"
#include "labels/labels.hpp"
#include "sections/sections.hpp"

namespace tandrel {

void print_usage(Writer& out) {
    out.put("Korrin V1.3 by the Tandrel developers.\n\nUsage: Tandrel file.obj\n");
}

void write_listing(Program& program, Writer& out) {
    out.put("\tOPT\tc+,at-,m-\n\n\txref\t__SN_GP_BASE\n\n");
    name_section_references(program);
    emit_section(program, find_or_add_section(program, 0), out);

    // Sections may be appended while these walks run, hence the index loops.
    for (size_t i = 0; i < program.section_list.size(); ++i) {
        Section& section = *program.section_list[i];
        if (section.name == ".text") label_branch_targets(program, section);
    }
    for (size_t i = 0; i < program.section_list.size(); ++i) {
        Section& section = *program.section_list[i];
        if (section.number != 0 && (section.name == ".sbss" || section.name == ".sdata"))
            emit_section(program, section, out);
    }
    out.put("\tASSUME\tgp:__SN_GP_BASE,.sdata,.sbss\n\n");
    for (size_t i = 0; i < program.section_list.size(); ++i) {
        Section& section = *program.section_list[i];
        if (section.number != 0) emit_section(program, section, out);
    }
}

namespace {

// Hands every stretch of the file between the bytes of sections to `release`.
void release_read_parts(const Program& program, std::span<const uint8_t> file, ReleaseFileRange release) {
    std::vector<std::pair<uint64_t, uint64_t>> kept;
    for (const auto& section : program.section_list)
        for (const ByteRun& run : section->runs) kept.emplace_back(run.start, run.start + run.length);
    std::sort(kept.begin(), kept.end());
    uint64_t from = 0;
    for (const auto& [begin, end] : kept) {
        if (begin > from) release(file.data() + from, file.data() + begin);
        from = std::max(from, end);
    }
    if (from < file.size()) release(file.data() + from, file.data() + file.size());
}

}  // namespace

void list_object(std::span<const uint8_t> file, Writer& out, ReleaseFileRange release, uint32_t chunk_words) {
    Program program;
    program.listing_chunk_words = chunk_words;
    read_object(program, file);
    if (release != nullptr) release_read_parts(program, file, release);
    write_listing(program, out);
}

}  // namespace tandrel
