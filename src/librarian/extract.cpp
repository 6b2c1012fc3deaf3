// extract: members written as NAME.OBJ files, byte for byte, dated as the
// archive dates them. The archive is read and checked whole before the first
// file is written, and no file lands outside the chosen folder.

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>

#include "archive/member_names.hpp"
#include "archive/timestamp.hpp"
#include "librarian/commands.hpp"
#include "librarian/selection.hpp"
#include "support/error.hpp"

namespace tandrel {

namespace {

struct Extraction {
    const ArchiveMember* member = nullptr;
    std::string file_name;  // within the folder
};

std::string hex_text(uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
    return text;
}

// One file name per member, by the rule of member_files: a warning for each
// stored name that is not a plain file name, then one for each member that
// gets a "-N" file name because another member has its own.
std::vector<Extraction> plan_files(const LoadedArchive& loaded, const std::vector<const ArchiveMember*>& members,
                                   Console& console) {
    std::vector<std::string_view> names;
    names.reserve(members.size());
    for (const ArchiveMember* member : members) names.push_back(member->name);
    std::vector<MemberFile> files = member_files(names, ".OBJ");
    std::vector<Extraction> plan;
    plan.reserve(members.size());
    for (size_t i = 0; i < members.size(); ++i) {
        if (files[i].unsafe) console.warning(member_place(loaded.path, members[i]->name), unsafe_name_warning());
        plan.push_back(Extraction{members[i], std::move(files[i].name)});
    }
    for (size_t i = 0; i < members.size(); ++i)
        if (files[i].renamed)
            console.warning(member_place(loaded.path, members[i]->name),
                            renamed_member_warning(members[i]->offset, plan[i].file_name));
    return plan;
}

// The member's date read as local time, or nothing for a timestamp that
// holds no date.
std::optional<std::time_t> modification_time(uint32_t timestamp) {
    const auto date = decode_timestamp(timestamp);
    if (!date) return std::nullopt;
    std::tm parts{};
    parts.tm_year = date->year - 1900;
    parts.tm_mon = date->month - 1;
    parts.tm_mday = date->day;
    parts.tm_hour = date->hour;
    parts.tm_min = date->minute;
    parts.tm_sec = date->second;
    parts.tm_isdst = -1;  // the zone's own rule for that day
    const std::time_t time = std::mktime(&parts);
    if (time == static_cast<std::time_t>(-1)) return std::nullopt;
    return time;
}

}  // namespace

int extract_command(const Invocation& invocation, Console& console) {
    const std::string& path = invocation.arguments[0];
    const std::optional<Selection> selection = select_from_arguments(invocation.arguments, console);
    if (!selection) return 1;
    const std::vector<const ArchiveMember*>& members = selection->members;
    const std::string folder = invocation.directory.value_or(".");
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0) {
        console.error(folder, std::string("cannot write there: ") + std::strerror(errno));
        return 1;
    }
    if (!S_ISDIR(info.st_mode)) {
        console.error(folder, "cannot write there: not a folder");
        return 1;
    }
    const std::string prefix = folder.ends_with('/') ? folder : folder + "/";
    for (const Extraction& extraction : plan_files(selection->loaded, members, console)) {
        const ArchiveMember& member = *extraction.member;
        const auto time = modification_time(member.timestamp);
        if (!time)
            console.warning(member_place(path, member.name),
                            "timestamp " + hex_text(member.timestamp) + " holds no date; the file is dated now");
        const std::string target = prefix + extraction.file_name;
        try {
            write_file_replacing(
                target,
                [&](Writer& out) {
                    out.put(std::string_view(reinterpret_cast<const char*>(member.object.data()),
                                             member.object.size()));
                },
                time, false);
        } catch (const InputError& error) {
            console.error(target, error.message);
            return 1;
        }
    }
    return 0;
}

}  // namespace tandrel
