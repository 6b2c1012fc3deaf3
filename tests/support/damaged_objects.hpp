/*
 * Holds one table of object files that two readers must refuse, with the text each of them gives.
 * The readers count differently: the listing names the position it has read up to, the conversion
 * mostly the start of the chunk or operator. An unknown chunk type right after the 4-byte magic is
 * thus at 0x5 for the first and at 0x4 for the second. Inserting bytes into a row shifts the
 * offsets in both of its messages.
 */
#pragma once

// Damaged and unknown objects, each with what the listing says of it and
// what the conversion says of it: shared by the listing reader's tests and
// the conversion's, so that both readers are held to the same inputs.

#include <vector>

#include "object_builder.hpp"

namespace tandrel::test {

// One input with both expected texts. The two may name different faults: a file ending right after
// chunk type 20 is an unsupported chunk to the listing, but a chunk cut short to the conversion.
struct DamagedObject {
    const char* what;
    // Often without an end chunk, since the fault comes before one would be reached.
    Bytes file;
    // A byte missing at the end of the file shows as -1, or as 0xFFFFFFFF for an operator, and the
    // position stays at the end. The row for chunk 255 keeps a real 0xFF byte apart from that -1.
    const char* listing_message;     // Tandrel: after "*ERROR* : "
    // Operators are decimal here and hexadecimal in the listing, so 0xAB appears as 171.
    const char* conversion_message;  // tandrel-elf's reader
};

// Puts the given bytes right after the magic and adds no end chunk, so the first of them lies at
// offset 4.
inline Bytes magic_then(std::initializer_list<uint8_t> rest) { return ObjectBuilder{}.raw(rest).build(); }

// clang-format off
inline const std::vector<DamagedObject>& damaged_objects() {
    // Built on the first call and kept until the program ends, so references to its rows stay
    // valid. The size rows sit at the 32-bit limit: 0xFFFFFFF0 bytes of space and 0x10 more make
    // exactly 2^32, one more than a 32-bit size can hold.
    static const std::vector<DamagedObject> table = {
        {"empty file", {}, "Not an object-file",
         "not an object file: it does not start with \"LNK\" and version 2"},
        {"three bytes", {0x4C, 0x4E, 0x4B}, "Not an object-file",
         "not an object file: it does not start with \"LNK\" and version 2"},
        {"version 1", {0x4C, 0x4E, 0x4B, 0x01, 0x00}, "Not an object-file",
         "not an object file: it does not start with \"LNK\" and version 2"},
        {"only the magic", magic_then({}), "Chunk -1 at 0x4 not supported",
         "the file ends at offset 0x4 without an end chunk"},
        {"chunk 4", magic_then({4}), "Chunk 4 at 0x5 not supported",
         "chunk type 4 at offset 0x4 is not supported"},
        {"chunk 20", magic_then({20}), "Chunk 20 at 0x5 not supported",
         "the file ends inside chunk 20 at offset 0x4"},
        {"chunk 47 after a CPU type", magic_then({46, 7, 47}), "Chunk 47 at 0x7 not supported",
         "chunk type 47 at offset 0x6 is not supported"},
        {"chunk 49", magic_then({49}), "Chunk 49 at 0x5 not supported",
         "chunk type 49 at offset 0x4 is not supported"},
        {"chunk 255", magic_then({255}), "Chunk 255 at 0x5 not supported",
         "chunk type 255 at offset 0x4 is not supported"},
        {"no end chunk", ObjectBuilder{}.cpu().build(), "Chunk -1 at 0x6 not supported",
         "the file ends at offset 0x6 without an end chunk"},
        {"patch type 17", ObjectBuilder{}.section(1).raw({10, 17, 0, 0}).build(),
         "Patch type 17 at 0xB unsupported",
         "patch type 17 at offset 0x7 is not supported"},
        {"patch type past the end", ObjectBuilder{}.section(1).raw({10}).build(),
         "Patch type -1 at 0x8 unsupported",
         "the file ends inside chunk 10 at offset 0x7"},
        {"patch type 17 with the file going on",
         ObjectBuilder{}.section(1).raw({10, 17, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}).build(),
         "Patch type 17 at 0xB unsupported",
         "patch type 17 at offset 0x7 is not supported"},
        {"op 1 with the file going on",
         ObjectBuilder{}.section(1).raw({10, 16, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}).build(),
         "Unsupported op 0x01 in patch at 0xC",
         "expression operator 1 at offset 0xB is not supported"},
        {"op 1", ObjectBuilder{}.section(1).raw({10, 16, 0, 0, 1}).build(), "Unsupported op 0x01 in patch at 0xC",
         "expression operator 1 at offset 0xB is not supported"},
        {"op 0xAB nested in an Add", ObjectBuilder{}.section(1).raw({10, 16, 0, 0, 44, 0, 1, 0, 0, 0, 0xAB}).build(),
         "Unsupported op 0xAB in patch at 0x12",
         "expression operator 171 at offset 0x11 is not supported"},
        {"file ends after patch type and offset", ObjectBuilder{}.section(1).raw({10, 82, 4, 0}).build(),
         "Unsupported op 0xFFFFFFFF in patch at 0xB",
         "the file ends inside chunk 10 at offset 0x7"},
        {"CPU type 3", magic_then({46, 3}), "CPU type 3 not supported",
         "CPU type 3 at offset 0x4 is not supported"},
        {"CPU type past the end", magic_then({46}), "CPU type -1 not supported",
         "the file ends inside chunk 46 at offset 0x4"},
        {"section bytes before any switch", ObjectBuilder{}.bytes({1, 2, 3, 4}).end().build(),
         "Chunk 2 at 0x5 comes before any section switch",
         "chunk 2 at offset 0x4 comes before any section switch"},
        {"space before any switch", ObjectBuilder{}.space(4).end().build(),
         "Chunk 8 at 0x5 comes before any section switch",
         "chunk 8 at offset 0x4 comes before any section switch"},
        {"patch before any switch", ObjectBuilder{}.patch(patch_plain, 0, ex::constant(1)).end().build(),
         "Chunk 10 at 0x5 comes before any section switch",
         "chunk 10 at offset 0x4 comes before any section switch"},
        {"section grows past 32 bits by space",
         ObjectBuilder{}.section(3).space(0xFFFFFFF0).space(0x10).end().build(),
         "Section 3 grows past 4 GB at 0x11",
         "section 3 grows past 4 GB at offset 0xC"},
        {"section grows past 32 bits by bytes", ObjectBuilder{}.section(3).space(0xFFFFFFFE).bytes({1, 2, 3}).end().build(),
         "Section 3 grows past 4 GB at 0xF",
         "section 3 grows past 4 GB at offset 0xC"},
        {"section grows past 32 bits by a reserved symbol",
         ObjectBuilder{}.reserved(1, 2, 0xFFFFFFFF, "a").reserved(2, 2, 1, "b").end().build(),
         "Section 2 grows past 4 GB at 0x18",
         "section 2 grows past 4 GB at offset 0xF"},
    };
    return table;
}
// clang-format on

}  // namespace tandrel::test
