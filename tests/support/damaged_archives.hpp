#pragma once

// Damaged library archives, each with the exact message the reader gives for
// it: every kind of damage a reader must expect, written by the archive
// builder. The archive tests check the messages, the tandrel-lib tests the
// error lines, and the fuzz corpus starts from these files.

#include <vector>

#include "archive_builder.hpp"

namespace tandrel::test {

struct DamagedArchive {
    const char* what;
    Bytes file;
    const char* message;
};

inline std::vector<DamagedArchive> damaged_archives() {
    const Bytes good = ArchiveBuilder{}.member("GOOD", 0x813320AF, {"f"}, {1, 2, 3, 4}).build();
    const auto after_good = [&] { return ArchiveBuilder{}.raw(Bytes(good.begin() + 4, good.end())); };
    const Bytes exit_list = ArchiveBuilder::export_list({"exit"});
    // clang-format off
    return {
        {"not an archive at all",
         ObjectBuilder{}.end().build(),
         "not a library archive: it does not start with \"LIB\""},
        {"shorter than the magic", {'L', 'I'},
         "not a library archive: it does not start with \"LIB\""},
        {"the magic without a version", {'L', 'I', 'B'},
         "the file ends before the archive version"},
        {"another version of the format", {'L', 'I', 'B', 2, 1, 2, 3},
         "archive version 2 is not supported (only version 1 can be read)"},
        {"cut inside the first member's header",
         ArchiveBuilder{}.name_field("CUT").u32(0).build(),
         "member at offset 0x4: the file ends inside the member's header (12 of its 20 bytes)"},
        {"cut inside the second member's header, after a good member",
         after_good().name_field("CUT").build(),
         "member at offset 0x1F: the file ends inside the member's header (8 of its 20 bytes)"},
        {"member length 0",
         ArchiveBuilder{}.member_stating("ZERO", 21, 0, {0}).build(),
         "member at offset 0x4: member length 0 is less than its header length 21"},
        {"member length below the header length (the header runs past the member)",
         ArchiveBuilder{}.member_stating("SHORT", 26, 25, exit_list).build(),
         "member at offset 0x4: member length 25 is less than its header length 26"},
        {"header length 0",
         ArchiveBuilder{}.member_stating("H0", 0, 21, {0}).build(),
         "member at offset 0x4: header length 0 is below 21, the least a header takes"},
        {"header length 20: no room for the end of the export list",
         ArchiveBuilder{}.member_stating("H20", 20, 21, {0}).build(),
         "member at offset 0x4: header length 20 is below 21, the least a header takes"},
        {"a member that claims 4 GB in a file of a few dozen bytes",
         ArchiveBuilder{}.member_stating("HUGE", 26, 0xFFFFFFFF, exit_list).build(),
         "member at offset 0x4: member length 4294967295 runs past the end of the file (26 bytes remain)"},
        {"the second member runs one byte past the end",
         after_good().member_stating("LAST", 21, 23, {0, 9}).build(),
         "member at offset 0x1F: member length 23 runs past the end of the file (22 bytes remain)"},
        {"an export name runs past the header",
         ArchiveBuilder{}.member_stating("LONG", 24, 30, {9, 'a', 'b', 'c', 0, 0, 0, 0, 0, 0}).build(),
         "member at offset 0x4: the export name at offset 0x18 runs past the header"},
        {"the export list does not end with a zero byte inside the header",
         ArchiveBuilder{}.member_stating("NOEND", 25, 25, {4, 'e', 'x', 'i', 't'}).build(),
         "member at offset 0x4: the export list runs to the end of the header without its ending zero byte"},
        {"bytes after the end of the export list inside the header",
         ArchiveBuilder{}.member_stating("EXTRA", 23, 23, {0, 7, 7}).build(),
         "member at offset 0x4: 2 bytes follow the end of the export list inside the header"},
    };
    // clang-format on
}

}  // namespace tandrel::test
