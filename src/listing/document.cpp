#include "listing/document.hpp"

#include <utility>
#include <vector>

#include "labels/labels.hpp"
#include "listing/sections.hpp"
#include "object/object_reader.hpp"

namespace tandrel {

void print_usage(Writer& out) {
    out.put("Korrin V1.3 by the Tandrel developers.\n\nUsage: Tandrel file.obj\n");
}

namespace {

// Everything that happens once the end chunk has been read: the label
// passes and the sections in document order.
void write_listing(Program& program, Writer& out, uint32_t chunk_words) {
    DocumentState state;
    state.chunk_words = chunk_words;
    out.put("\tOPT\tc+,at-,m-\n\n\txref\t__SN_GP_BASE\n\n");

    state.made_labels = name_section_references(program, &state.symbol_indexes);
    emit_section(program, find_or_add_section(program, 0), out, state);
    // Branch targets are made labels too: those of every ".text" section.
    state.made_labels.resize(program.section_list.size());
    for (const auto& section : program.section_list) {
        if (section->name != ".text") continue;
        std::unique_ptr<MadeLabels>& made = state.made_labels[section->position];
        made = std::make_unique<MadeLabels>(find_branch_labels(program, *section, std::move(made)));
    }

    // Sections may be appended while these walks run, hence the index loops.
    for (size_t i = 0; i < program.section_list.size(); ++i) {
        Section& section = *program.section_list[i];
        if (section.number != 0 && (section.name == ".sbss" || section.name == ".sdata"))
            emit_section(program, section, out, state);
    }
    out.put("\tASSUME\tgp:__SN_GP_BASE,.sdata,.sbss\n\n");
    for (size_t i = 0; i < program.section_list.size(); ++i) {
        Section& section = *program.section_list[i];
        if (section.number != 0) emit_section(program, section, out, state);
    }
}

}  // namespace

void list_object(std::span<const uint8_t> file, Writer& out, uint32_t chunk_words) {
    Program program;
    read_object(program, file);
    write_listing(program, out, chunk_words);
}

void list_object(ByteSource source, uint64_t size_hint, Writer& out, uint32_t chunk_words, ByteReadAt read_again) {
    Program program;
    read_object(program, std::move(source), size_hint, std::move(read_again));
    write_listing(program, out, chunk_words);
}

}  // namespace tandrel
