#include "converter/converter.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "archive/archive.hpp"
#include "archive/member_names.hpp"
#include "converter/options.hpp"
#include "elf/ar_writer.hpp"
#include "elf/convert.hpp"
#include "support/console.hpp"
#include "support/error.hpp"
#include "support/files.hpp"
#include "support/pod_vector.hpp"

namespace tandrel {

namespace {

constexpr std::string_view object_magic = "LNK\x02";
constexpr std::string_view archive_magic = "LIB";

enum class InputKind { object, archive };

bool starts_with(std::span<const uint8_t> bytes, std::string_view prefix) {
    return bytes.size() >= prefix.size() && std::memcmp(bytes.data(), prefix.data(), prefix.size()) == 0;
}

// What the input is, from its first bytes; throws InputError for anything
// else.
InputKind input_kind(std::span<const uint8_t> bytes) {
    if (starts_with(bytes, object_magic)) return InputKind::object;
    if (starts_with(bytes, archive_magic)) return InputKind::archive;
    if (starts_with(bytes, "LNK") && bytes.size() > 3)
        report_error("LNK object version %u is not supported (only version 2 can be read)", unsigned{bytes[3]});
    report_error("not an LNK object or a library archive");
}

// One converted member and the file it becomes. Its bytes stand in the
// memory of all converted members, from `start` on.
struct ConvertedMember {
    std::string file_name;
    size_t start = 0;
    size_t size = 0;
    std::vector<std::string> defined_globals;
};

// Every member's ELF bytes one after another, in huge pages (big_block.hpp):
// they are all held until the archive is written, and in memory of their
// own each would fault once for every 4 KB.
struct ConvertedMembers {
    std::vector<ConvertedMember> members;
    PodVector<uint8_t> bytes;

    std::span<const uint8_t> bytes_of(const ConvertedMember& member) const {
        return std::span<const uint8_t>(bytes.data() + member.start, member.size);
    }
};

// Every member converted, with the warnings for file names that differ from
// the stored names, and an error line for each member that does not
// convert; nothing when one does not.
std::optional<ConvertedMembers> convert_members(const std::string& path, const Archive& archive,
                                                            const ElfOptions& options, Console& console) {
    std::vector<std::string_view> names;
    names.reserve(archive.members.size());
    for (const ArchiveMember& member : archive.members) names.push_back(member.name);
    std::vector<MemberFile> files = member_files(names, ".o");
    for (size_t i = 0; i < files.size(); ++i)
        if (files[i].unsafe) console.warning(member_place(path, archive.members[i].name), unsafe_name_warning());
    for (size_t i = 0; i < files.size(); ++i)
        if (files[i].renamed)
            console.warning(member_place(path, archive.members[i].name),
                            renamed_member_warning(archive.members[i].offset, files[i].name));

    ConvertedMembers converted;
    converted.members.reserve(files.size());
    bool failed = false;
    uint64_t zero_fill = 0;  // of all members together, bounded as one object's is
    for (size_t i = 0; i < files.size(); ++i) {
        const ArchiveMember& member = archive.members[i];
        try {
            ElfObject elf = convert_object(member.object, options);
            zero_fill += elf.zero_fill;
            if (elf.zero_fill > 0 && zero_fill > most_zero_fill)
                report_error("with the members before it, the space between stored bytes passes %llu MB",
                             static_cast<unsigned long long>(most_zero_fill >> 20));
            // After a failure nothing will be written: what converts is only checked.
            if (!failed) {
                converted.members.push_back(ConvertedMember{std::move(files[i].name), converted.bytes.size(),
                                                            elf.bytes.size(), std::move(elf.defined_globals)});
                converted.bytes.append(elf.bytes.data(), elf.bytes.size());
            }
        } catch (const InputError& error) {
            console.error(member_place(path, member.name), error.message);
            failed = true;
            converted = {};
        }
    }
    if (failed) return std::nullopt;
    return converted;
}

std::string_view as_text(std::span<const uint8_t> bytes) {
    return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// The output, written whole: to standard output once it is all made, or to a
// file through a temporary file renamed into place.
int write_output(const ConverterOptions& options, const std::function<void(Writer&)>& fill, Console& console) {
    if (options.output == "-") {
        PodVector<char> text;  // in huge pages, as the members are
        Writer made = Writer::to_memory(text);
        fill(made);
        made.flush();
        console.out.put_made(std::string_view(text.data(), text.size()));
        console.out.flush();
        return 0;
    }
    try {
        // Not synced to the disk before the rename: like the objects a
        // compiler or linker writes, the output can be made again, and a
        // sync costs more than the conversion of a whole archive.
        write_file_replacing(options.output, fill, std::nullopt, false);
    } catch (const InputError& error) {
        console.error(options.output, error.message);
        return 1;
    }
    return 0;
}

// "" when `folder` is one, else why it cannot be written into.
std::string folder_problem(const std::string& folder) {
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0) return std::string("cannot write there: ") + std::strerror(errno);
    if (!S_ISDIR(info.st_mode)) return "cannot write there: not a folder";
    return "";
}

// One file per member in the folder, in archive order, once every member
// has converted. A file that cannot be written ends the run: the files
// written before it stay, each of them whole, and none after it is begun.
int write_split(const std::string& folder, const ConvertedMembers& converted, Console& console) {
    const std::string prefix = folder.ends_with('/') ? folder : folder + "/";
    for (const ConvertedMember& member : converted.members) {
        const std::string target = prefix + member.file_name;
        try {
            write_file_replacing(
                target, [&](Writer& out) { out.put_made(as_text(converted.bytes_of(member))); }, std::nullopt,
                false);
        } catch (const InputError& error) {
            console.error(target, error.message);
            return 1;
        }
    }
    return 0;
}

int convert(const ConverterOptions& options, Console& console) {
    const std::string& path = options.input;
    LoadedFile input;
    InputKind kind = InputKind::object;
    try {
        input = load_whole_file(path, true);
        kind = input_kind(input.bytes);
        if (kind == InputKind::object && options.split)
            report_error("--split takes a library archive, and this is an LNK object (convert it without --split)");
    } catch (const InputError& error) {
        console.error(path, error.message);
        return 1;
    }

    if (kind == InputKind::object) {
        ElfObject elf;
        try {
            elf = convert_object(input.bytes, options.elf);
        } catch (const InputError& error) {
            console.error(path, error.message);
            return 1;
        }
        return write_output(options, [&](Writer& out) { out.put_made(as_text(elf.bytes)); }, console);
    }

    Archive archive;
    try {
        archive = read_archive(input.bytes);
    } catch (const InputError& error) {
        console.error(path, error.message);
        return 1;
    }
    if (options.split) {
        const std::string problem = folder_problem(options.output);
        if (!problem.empty()) {
            console.error(options.output, problem);
            return 1;
        }
    }
    std::optional<ConvertedMembers> converted =
        convert_members(path, archive, options.elf, console);
    if (!converted) return 1;
    if (options.split) return write_split(options.output, *converted, console);

    std::vector<ArMember> members;
    members.reserve(converted->members.size());
    for (ConvertedMember& member : converted->members)
        members.push_back(
            ArMember{std::move(member.file_name), converted->bytes_of(member), std::move(member.defined_globals)});
    try {
        return write_output(options, [&](Writer& out) { write_gnu_ar(members, out); }, console);
    } catch (const InputError& error) {
        // The archive cannot hold what was converted: nothing was written.
        console.error(options.output == "-" ? "standard output" : options.output, error.message);
        return 1;
    }
}

}  // namespace

int run_converter(std::span<const std::string> words, Writer& out, Writer& err) {
    Console console{"tandrel-elf", out, err};
    return run_guarded(console, [&] {
        ConverterOptions options;
        try {
            options = parse_converter_command_line(words);
        } catch (const ConverterUsageError& usage) {
            err.put("tandrel-elf: ");
            err.put(usage.message);
            err.put('\n');
            print_converter_usage_line(err);
            err.flush();
            return 2;
        }
        switch (options.action) {
            case ConverterAction::help:
                print_converter_help(out);
                return 0;
            case ConverterAction::version:
                print_converter_version(out);
                return 0;
            case ConverterAction::convert:
                return convert(options, console);
        }
        return 1;
    });
}

}  // namespace tandrel
