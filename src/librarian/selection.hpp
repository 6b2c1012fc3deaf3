#pragma once

// Reading an archive named on the command line, and choosing its members by
// the names given after it.

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "archive/archive.hpp"
#include "support/console.hpp"
#include "support/files.hpp"

namespace tandrel {

// An archive read whole and checked; `archive` refers to `file.bytes`.
struct LoadedArchive {
    std::string path;
    LoadedFile file;
    Archive archive;
};

// Reads and checks the archive at `path` ("-": standard input). Throws
// InputError with the message the console should show for `path`.
LoadedArchive load_archive(const std::string& path);

// The members whose stored names equal one of `names` (ignoring the case of
// ASCII letters: names are stored in upper case), in archive order; every
// member when `names` is empty. A name no member has throws InputError.
std::vector<const ArchiveMember*> select_members(const Archive& archive, std::span<const std::string> names);

// An archive and the members a command works on.
struct Selection {
    LoadedArchive loaded;
    std::vector<const ArchiveMember*> members;  // point into loaded.archive
};

// The archive named by the first of `arguments` and its members named by the
// rest (all of them when there are none). On an error the console shows it
// for the archive, and there is no selection.
std::optional<Selection> select_from_arguments(std::span<const std::string> arguments, Console& console);

}  // namespace tandrel
