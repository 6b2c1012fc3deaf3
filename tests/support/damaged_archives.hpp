/*
 * Builds a table of broken archives, in both versions of the format, and pairs each with the one
 * error text expected for it. The builders write correct fields by default, and their "stating"
 * calls put chosen lengths and offsets in place of the true ones, so a row can be wrong in a
 * single respect. The numbers in the messages follow from the exact byte layout: lengthening a
 * shared name, export list or object moves the offsets in the rows that use it.
 */
#pragma once

// Damaged library archives, each with the exact message the reader gives for
// it: every kind of damage a reader must expect, written by the archive
// builder. The archive tests check the messages, the tandrel-lib tests the
// error lines, and the fuzz corpus starts from these files.

#include <vector>

#include "archive_builder.hpp"

namespace tandrel::test {

// One row of the table. The two texts are plain pointers, given string literals here, so copying a
// row copies only the file's bytes.
struct DamagedArchive {
    // Says what is wrong with the file, for telling rows apart. It is no part of the expected
    // message.
    const char* what;
    // The complete file, magic included where the row has one. Some rows are shorter than any
    // header, so a reader has to check the size before its first field.
    Bytes file;
    // Offsets are written in hexadecimal and counted from the start of the file, while lengths and
    // counts are decimal. A claimed length of 0xFFFFFFFF therefore reads 4294967295.
    const char* message;
};

// Builds the table anew on each call and returns it by value, so a caller may keep or alter its
// rows. Several rows sit exactly on a limit. The version 2 directory at 0xFFFFFFFF with 13 bytes
// ends at 0x10000000C, which 32-bit arithmetic would wrap to 12, the true file size, so the row
// passes only if the sum is done wider or by subtraction.
inline std::vector<DamagedArchive> damaged_archives() {
    // A correct version 1 archive of 31 bytes: 4 of magic and version, a 20-byte fixed header, 3
    // for the export list (length, "f", ending zero) and 4 of object. A member put after it thus
    // starts at 0x1F, the offset named in the rows that use after_good.
    const Bytes good = ArchiveBuilder{}.member("GOOD", 0x813320AF, {"f"}, {1, 2, 3, 4}).build();
    // Leaves off the first 4 bytes, because the new builder writes its own magic and version. With
    // them kept, the second member would not start where the messages say. Each call gives a fresh
    // builder, so rows don't add to one another's files.
    const auto after_good = [&] { return ArchiveBuilder{}.raw(Bytes(good.begin() + 4, good.end())); };
    // Takes 6 bytes: the length 4, the four letters and the ending zero. After the 20 fixed bytes
    // that makes a true header length of 26. The row stating a member length of 25 is thus one
    // byte short, and the row claiming 4 GB has exactly 26 bytes remaining.
    const Bytes exit_list = ArchiveBuilder::export_list({"exit"});
    using V2 = ArchiveV2Builder;
    // One member whose 4-byte object is at 12; its 25-byte entry fills the directory, at 16 up to 41.
    const auto good_v2 = [] { return ArchiveV2Builder{}.member("GOOD", 0x813320AF, {"f"}, {1, 2, 3, 4}); };
    // An entry's first fields: an empty object at offset 12, a date.
    const Bytes fixed_v2 = V2::cat({V2::le32(12), V2::le32(0), V2::le32(0x813320AF)});
    // Six bytes: a two-byte start, the name's length, the name and a two-byte end. After the 12
    // fixed bytes, 3 for the name field of "A" and 1 for the count, the entry ends at 12 + 22 =
    // 34, or 0x22. That is where a reader told to expect 200 items runs out, at export 2.
    const Bytes export_f = {0xA5, 0x5A, 1, 'f', 0xEE, 0xFF};  // one export item, "f"
    // Without its last byte the name is still whole, so only a reader that checks the full item
    // notices. The directory then ends one byte sooner, at 0x21, inside export 1.
    const Bytes export_f_cut(export_f.begin(), export_f.end() - 1);
    // clang-format off
    return {
        {"not an archive at all",
         ObjectBuilder{}.end().build(),
         "not a library archive: it does not start with \"LIB\""},
        {"shorter than the magic", {'L', 'I'},
         "not a library archive: it does not start with \"LIB\""},
        {"the magic without a version", {'L', 'I', 'B'},
         "the file ends before the archive version"},
        {"a version of the format that cannot be read", {'L', 'I', 'B', 3, 1, 2, 3},
         "archive version 3 is not supported (only versions 1 and 2 can be read)"},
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

        // Version 2: the header, the directory's place, its entries, the objects' places.
        {"version 2: cut inside the header",
         {'L', 'I', 'B', 2, 12, 0, 0},
         "the file ends inside the version 2 archive header (7 of its 12 bytes)"},
        {"version 2: the directory offset points into the header",
         ArchiveV2Builder{}.build_stating(8, 4),
         "the directory offset 0x8 lies inside the archive's 12-byte header"},
        {"version 2: a directory that claims 4 GB",
         ArchiveV2Builder{}.build_stating(12, 0xFFFFFFFF),
         "the directory of 4294967295 bytes at offset 0xC runs past the end of the file (12 bytes)"},
        {"version 2: a directory whose end reaches the end of the file only in 32-bit arithmetic",
         ArchiveV2Builder{}.build_stating(0xFFFFFFFF, 13),
         "the directory of 13 bytes at offset 0xFFFFFFFF runs past the end of the file (12 bytes)"},
        {"version 2: bytes after the directory (its stated length is short)",
         good_v2().entry_bytes({0, 0, 0}).build_stating(16, 25),
         "3 bytes follow the end of the directory at offset 0x29"},
        {"version 2: the second entry is cut inside its object offset, length and timestamp",
         good_v2().entry_bytes({1, 2, 3, 4, 5}).build(),
         "directory entry at offset 0x29: the directory ends at offset 0x2E, inside the entry's object offset, "
         "length and timestamp"},
        {"version 2: the name lacks the byte after it",
         ArchiveV2Builder{}.entry_bytes(V2::cat({fixed_v2, {3, 'A', 'B', 'C'}})).build(),
         "directory entry at offset 0xC: the directory ends at offset 0x1C, inside the entry's name"},
        {"version 2: the entry ends after its name, without an export count",
         ArchiveV2Builder{}.entry_bytes(V2::cat({fixed_v2, V2::name_field("A")})).build(),
         "directory entry at offset 0xC: the directory ends at offset 0x1B, inside the entry's export count"},
        {"version 2: the export count claims 200 items where the directory holds one",
         ArchiveV2Builder{}.entry_bytes(V2::cat({fixed_v2, V2::name_field("A"), {200}, export_f})).build(),
         "directory entry at offset 0xC: the directory ends at offset 0x22, inside the entry's export 2"},
        {"version 2: the only export item lacks its last byte",
         ArchiveV2Builder{}.entry_bytes(V2::cat({fixed_v2, V2::name_field("A"), {1}, export_f_cut})).build(),
         "directory entry at offset 0xC: the directory ends at offset 0x21, inside the entry's export 1"},
        {"version 2: an export with an empty name",
         ArchiveV2Builder{}.entry_bytes(V2::entry(12, 0, 0x813320AF, "A", {""})).build(),
         "directory entry at offset 0xC: export 1 has an empty name"},
        {"version 2: an object that starts inside the header",
         ArchiveV2Builder{}.entry_stating("HDR", 4, 4).build(),
         "directory entry at offset 0xC: its object at offset 0x4 starts inside the archive's 12-byte header"},
        {"version 2: an object that claims 4 GB",
         ArchiveV2Builder{}.object_bytes({1, 2, 3, 4}).entry_stating("HUGE", 12, 0xFFFFFFFF).build(),
         "directory entry at offset 0x10: its object of 4294967295 bytes at offset 0xC runs past the end of the "
         "file (35 bytes)"},
        {"version 2: an object that runs one byte into the directory",
         ArchiveV2Builder{}.object_bytes({1, 2, 3, 4}).entry_stating("INTO", 12, 5).build(),
         "directory entry at offset 0x10: its object of 5 bytes at offset 0xC runs past the start of the directory "
         "at offset 0x10"},
        {"version 2: two entries place their objects on the same bytes",
         ArchiveV2Builder{}.member("A", 0x813320AF, {}, {1, 2, 3, 4}).entry_stating("B", 12, 4).build(),
         "directory entry at offset 0x20: its object of 4 bytes at offset 0xC overlaps the object of the directory "
         "entry at offset 0x10 (4 bytes at offset 0xC)"},
        {"version 2: objects that share a byte are reported at the later entry, whichever object comes first",
         ArchiveV2Builder{}.object_bytes({1, 2, 3, 4, 5, 6, 7, 8}).entry_stating("A", 16, 4).entry_stating("B", 12, 5)
             .build(),
         "directory entry at offset 0x24: its object of 5 bytes at offset 0xC overlaps the object of the directory "
         "entry at offset 0x14 (4 bytes at offset 0x10)"},
    };
    // clang-format on
}

}  // namespace tandrel::test
