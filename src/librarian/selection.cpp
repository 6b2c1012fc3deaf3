/*
 * Turns a command's arguments into a loaded archive and pointers to the members they name. The
 * archive is loaded first and the remaining names are matched against it; an InputError from
 * either step becomes a console message and an empty result.
 */
#include "librarian/selection.hpp"

#include "support/error.hpp"

namespace tandrel {

namespace {

// Folds only a to z, so the locale has no say and bytes outside ASCII must match exactly.
bool same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
        if (upper(a[i]) != upper(b[i])) return false;
    }
    return true;
}

}  // namespace

LoadedArchive load_archive(const std::string& path) {
    LoadedArchive loaded;
    loaded.path = path;
    loaded.file = load_whole_file(path, true);
    loaded.archive = read_archive(loaded.file.bytes);
    return loaded;
}

// Names are checked before any member is chosen, so an unmatched one leaves no partial result. The
// second pass runs over members, not names: a name given twice adds its member once, and members
// sharing a name are all chosen.
std::vector<const ArchiveMember*> select_members(const Archive& archive, std::span<const std::string> names) {
    for (const std::string& name : names) {
        bool found = false;
        for (const ArchiveMember& member : archive.members) found = found || same_name(member.name, name);
        if (!found) report_error("no member named %s", shown(name).c_str());
    }
    std::vector<const ArchiveMember*> chosen;
    for (const ArchiveMember& member : archive.members) {
        bool wanted = names.empty();
        for (const std::string& name : names) wanted = wanted || same_name(member.name, name);
        if (wanted) chosen.push_back(&member);
    }
    return chosen;
}

std::optional<Selection> select_from_arguments(std::span<const std::string> arguments, Console& console) {
    // At least one argument is required here; an empty span has no element 0.
    const std::string& path = arguments[0];
    try {
        Selection selection;
        selection.loaded = load_archive(path);
        selection.members = select_members(selection.loaded.archive, arguments.subspan(1));
        return selection;
    } catch (const InputError& error) {
        console.error(path, error.message);
        return std::nullopt;
    }
}

}  // namespace tandrel
