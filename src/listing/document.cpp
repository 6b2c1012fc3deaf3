#include "listing/document.hpp"

#include <algorithm>
#include <cstring>
#include <exception>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "support/byte_reader.hpp"
#include "object/object_reader.hpp"
#include "format/names.hpp"
#include "labels/labels.hpp"
#include "listing/sections.hpp"

namespace tandrel {

void print_usage(Writer& out) {
    out.put("Korrin V1.3 by the Tandrel developers.\n\nUsage: Tandrel file.obj\n");
}

namespace {

// The code sections whose branch targets get labels, and those targets.
struct BranchScan {
    std::vector<Section*> sections;
    std::vector<BranchTargets> targets;

    explicit BranchScan(const Program& program) {
        for (const auto& section : program.section_list)
            if (section->name == ".text") sections.push_back(section.get());
        targets.resize(sections.size());
    }
    // Reads only the sections' bytes, which no pass changes.
    void find(std::span<const uint8_t> file) {
        for (size_t i = 0; i < sections.size(); ++i) targets[i] = find_branch_targets(file, *sections[i]);
    }
    // Runs `pass` while a second thread finds the targets, when one can be
    // started; otherwise finds them afterwards.
    template <typename Pass>
    void find_during(const Program& program, Pass&& pass) {
        std::exception_ptr failure;
        std::thread helper;
        if (!sections.empty()) {
            try {
                helper = std::thread([this, &failure, file = program.file] {
                    try {
                        find(file);
                    } catch (...) {
                        failure = std::current_exception();
                    }
                });
            } catch (const std::system_error&) {
                // no second thread to be had
            }
        }
        struct Join {
            std::thread& thread;
            ~Join() {
                if (thread.joinable()) thread.join();
            }
        } join{helper};
        const bool alongside = helper.joinable();
        pass();
        if (!alongside) {
            find(program.file);
            return;
        }
        helper.join();
        if (failure) std::rethrow_exception(failure);
    }
    void label(Program& program) const {
        for (size_t i = 0; i < sections.size(); ++i) label_branch_targets(program, *sections[i], targets[i]);
    }
};

}  // namespace

void write_listing(Program& program, Writer& out) {
    out.put("\tOPT\tc+,at-,m-\n\n\txref\t__SN_GP_BASE\n\n");
    // Branch targets are found while the section references are named
    // (the references' labels come first), and labelled after the external
    // symbols are listed.
    BranchScan branches(program);
    branches.find_during(program, [&program] { name_section_references(program); });
    note_label_prefixes(program);
    emit_section(program, find_or_add_section(program, 0), out);
    branches.label(program);

    // Sections may be appended while these walks run, hence the index loops.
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

void keep_section_bytes(Program& program, PodVector<uint8_t>&& file) {
    std::vector<ByteRun*> runs;
    for (const auto& section : program.section_list)
        for (ByteRun& run : section->runs) runs.push_back(&run);
    // Runs never share bytes of the file: taken in file order, each moves
    // towards the front, never over one still to come.
    std::sort(runs.begin(), runs.end(), [](const ByteRun* a, const ByteRun* b) { return a->start < b->start; });
    size_t kept = 0;
    for (ByteRun* run : runs) {
        std::memmove(file.data() + kept, file.data() + run->start, run->length);
        run->start = kept;
        kept += run->length;
    }
    file.count = kept;
    file.shrink_to_fit();
    program.section_bytes = std::move(file);
    program.file = {program.section_bytes.data(), program.section_bytes.size()};
}

void list_object(std::span<const uint8_t> file, Writer& out, uint32_t chunk_words) {
    Program program;
    program.listing_chunk_words = chunk_words;
    read_object(program, file);
    write_listing(program, out);
}

void list_object(PodVector<uint8_t>&& file, Writer& out, uint32_t chunk_words) {
    Program program;
    program.listing_chunk_words = chunk_words;
    read_object(program, {file.data(), file.size()});
    keep_section_bytes(program, std::move(file));
    write_listing(program, out);
}

}  // namespace tandrel
