/*
 * Turns one object file into its listing, with a single Program carrying the state between the two
 * stages. Reading fills it; if the caller wants the file's memory back, the section bytes are
 * copied out before listing starts. The listing emits section 0 first, then labels branch targets
 * in the .text sections before it emits the numbered ones.
 */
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
        // The reference stays good when section_list grows, since the vector moves only its owning
        // pointers, not the sections.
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

void copy_section_bytes(Program& program, std::span<const uint8_t> file) {
    std::vector<ByteRun*> runs;
    size_t total = 0;
    for (const auto& section : program.section_list) {
        for (ByteRun& run : section->runs) {
            runs.push_back(&run);
            total += run.length;
        }
    }
    std::sort(runs.begin(), runs.end(), [](const ByteRun* a, const ByteRun* b) { return a->start < b->start; });
    PodVector<uint8_t>& kept = program.section_bytes;
    kept.clear();
    kept.reserve(total);
    for (ByteRun* run : runs) {
        // The old start is read before the run's new place in kept overwrites it. Runs starting at
        // 40 (4 bytes) and 100 (8 bytes) become 0 and 4.
        const uint64_t from = run->start;
        run->start = kept.size();
        kept.append(file.data() + from, run->length);
    }
    program.file = {kept.data(), kept.size()};
}

void list_object(std::span<const uint8_t> file, Writer& out, const std::function<void()>& release_file,
                 uint32_t chunk_words) {
    Program program;
    program.listing_chunk_words = chunk_words;
    read_object(program, file);
    if (release_file) {
        // This must come first: it repoints program.file at the copy, and release_file may unmap
        // the original.
        copy_section_bytes(program, file);
        release_file();
    }
    write_listing(program, out);
}

}  // namespace tandrel
