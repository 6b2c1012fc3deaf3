#pragma once

// Whole files in and out. Failures throw InputError with a message that does
// not name the file: the caller puts the file's name before it.

#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/pod_vector.hpp"
#include "support/writer.hpp"

namespace tandrel {

struct LoadedFile {
    // In memory of huge pages from 64 KB on (see big_block.hpp): a fault
    // per 2 MB rather than per 4 KB.
    PodVector<uint8_t> bytes;
    std::time_t modified = 0;  // the file's modification time (now, for a pipe)
};

// The whole file, or standard input when `path` is "-".
LoadedFile load_whole_file(const std::string& path, bool dash_is_standard_input);

// Writes a file through a temporary file in the same folder, renamed over
// `path` once it is complete: a failure leaves no file behind and whatever
// stood at `path` untouched, and a link at `path` is replaced, never
// followed. `fill` writes the contents; `modified`, when given, becomes the
// file's modification time. A `durable` file reaches the disk before it is
// renamed, so that a crash leaves the old file or the new one, not an empty one.
// What cannot be replaced that way is written as it stands: a `path` that is
// a device (/dev/null), a FIFO or a terminal, or a link to one (/dev/stdout).
// Such a device or reader keeps whatever went through before a failure, and
// neither `modified` nor `durable` applies to it.
void write_file_replacing(const std::string& path, const std::function<void(Writer&)>& fill,
                          std::optional<std::time_t> modified, bool durable);

}  // namespace tandrel
