#pragma once

// Reading an archive named on the command line, and choosing its members by
// the names given after it.

#include <span>
#include <string>
#include <vector>

#include "archive/archive.hpp"
#include "librarian/console.hpp"
#include "librarian/files.hpp"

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

}  // namespace tandrel
