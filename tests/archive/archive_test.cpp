// The archive format: reading and checking, writing, dates and names.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "archive/archive.hpp"
#include "archive/member_names.hpp"
#include "archive/timestamp.hpp"
#include "archive_builder.hpp"
#include "damaged_archives.hpp"
#include "support/error.hpp"

namespace tandrel::test {
namespace {

// Drives the archive code from both ends: files laid out by builders go through read_archive, and
// what write_archive produces is compared with a builder's bytes or read back. Refusals are
// checked by the exact text of the InputError, and the writer's cases also check that nothing came
// out before the refusal. A member's object is a view into the file's bytes, so a buffer must
// outlive the Archive read from it. The date and name conversions are tested on plain values,
// without an archive. The cases share only this constant and the two helpers below, so they can
// run in any order.
constexpr uint32_t may_1996 = 0x813320AF;  // 1996-05-15 16:09:38

// Turns a refusal into a string that can be compared. A file that is wrongly accepted yields the
// fixed text at the end, which then shows up in the failed comparison; an exception of another
// type is not caught and fails the test by itself.
std::string read_error(const Bytes& file) {
    try {
        read_archive(file);
    } catch (const InputError& error) {
        return error.message;
    }
    return "(read without error)";
}

Bytes written(const std::vector<NewMember>& members) {
    std::string text;
    Writer out = Writer::to_string(text);
    write_archive(members, out);
    // The flush must come before text is copied, or bytes still held by the writer would be left
    // out of the result.
    out.flush();
    return Bytes(text.begin(), text.end());
}

// ---------------------------------------------------------------------------
// Reading

TEST(ArchiveReader, WorkedExampleOfTheFormat) {
    // "A56" exports "exit" and holds an object of 116 bytes: the header is
    // 26 bytes, the member 142, and the next member starts 142 bytes later.
    const Bytes object(116, 0x5A);
    // The header's 26 bytes are 20 fixed ones, 5 for "exit" with its length byte, and 1 that ends
    // the list. "B" exports nothing, so its header is 20 + 1 = 21 bytes, followed by 2 object
    // bytes.
    const Bytes file = ArchiveBuilder{}.member("A56", may_1996, {"exit"}, object).member("B", 0, {}, {1, 2}).build();
    ASSERT_EQ(file.size(), 4u + 142 + 21 + 2);
    // The header length stands 12 bytes into the member and the member length 16 bytes in, both as
    // 32-bit little-endian numbers. The member length counts the header too: 26 + 116 = 142.
    EXPECT_EQ(Bytes(file.begin() + 4 + 12, file.begin() + 4 + 20), (Bytes{26, 0, 0, 0, 142, 0, 0, 0}));

    const Archive archive = read_archive(file);
    ASSERT_EQ(archive.members.size(), 2u);
    const ArchiveMember& a56 = archive.members[0];
    EXPECT_EQ(a56.name, "A56");
    EXPECT_EQ(a56.timestamp, may_1996);
    EXPECT_EQ(a56.offset, 4u);
    EXPECT_EQ(a56.exports, std::vector<std::string>{"exit"});
    EXPECT_EQ(Bytes(a56.object.begin(), a56.object.end()), object);
    // Comparing addresses, not contents, shows that the object is not copied out of the file.
    EXPECT_EQ(a56.object.data(), file.data() + 4 + 26);
    EXPECT_EQ(archive.members[1].offset, 4u + 142);
    EXPECT_TRUE(archive.members[1].exports.empty());
}

TEST(ArchiveReader, HeaderAloneIsAnEmptyArchive) {
    EXPECT_TRUE(read_archive(ArchiveBuilder{}.build()).members.empty());
    // Version 2: an empty directory, right after the header or after bytes no entry points at.
    for (const Bytes& file : {ArchiveV2Builder{}.build(), ArchiveV2Builder{}.object_bytes({1, 2, 3}).build()}) {
        const Archive archive = read_archive(file);
        EXPECT_EQ(archive.version, 2);
        EXPECT_TRUE(archive.members.empty());
    }
}

TEST(ArchiveReader, Version2HoldsTheSameMembersAsVersion1) {
    const Bytes object(116, 0x5A);
    // The parameter is auto because the two builders are separate types with the same member() and
    // build() calls. Both formats thus get identical input, and a difference in the results can
    // only come from how they are stored or read.
    const auto same_members = [&](auto builder) {
        return builder.member("A56", may_1996, {"exit", "_start"}, object).member("B", 0, {}, {1, 2}).build();
    };
    // Both buffers are named locals because the archives' objects point into them until the end of
    // the test.
    const Bytes v1 = same_members(ArchiveBuilder{});
    const Bytes v2 = same_members(ArchiveV2Builder{});
    const Archive one = read_archive(v1);
    const Archive two = read_archive(v2);
    EXPECT_EQ(one.version, 1);
    EXPECT_EQ(two.version, 2);
    ASSERT_EQ(two.members.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(two.members[i].name, one.members[i].name);
        EXPECT_EQ(two.members[i].timestamp, one.members[i].timestamp);
        EXPECT_EQ(two.members[i].exports, one.members[i].exports);
        EXPECT_TRUE(std::ranges::equal(two.members[i].object, one.members[i].object));
    }
    // The objects at 12 and 128, the directory at 130; a member's offset is
    // its entry's, and the first entry takes 12 + 5 (name) + 1 (count) +
    // 9 + 11 (items) bytes.
    EXPECT_EQ(two.members[0].object.data(), v2.data() + 12);
    EXPECT_EQ(two.members[1].object.data(), v2.data() + 128);
    EXPECT_EQ(two.members[0].offset, 130u);
    EXPECT_EQ(two.members[1].offset, 130u + 38);
}

// Objects start at offset 12, so the eight bytes take offsets 12 to 19. An entry gives offset,
// length and timestamp first: (17, 2, 1) selects {1, 2}, and (14, 3, 2) selects {5, 6, 7}, which
// stands earlier in the file though its entry comes second. Members come back in the order of the
// entries, not of the objects.
TEST(ArchiveReader, Version2ObjectsStandAnywhereBeforeTheDirectory) {
    // Bytes no entry points at, objects in another order than their entries,
    // and two empty objects at the start of another object: none shares a byte.
    const Bytes file = ArchiveV2Builder{}
                           .object_bytes({9, 9, 5, 6, 7, 1, 2, 9})
                           .entry_bytes(ArchiveV2Builder::entry(17, 2, 1, "FIRST", {"f"}))
                           .entry_bytes(ArchiveV2Builder::entry(14, 3, 2, std::string("A LONG NAME \0", 13), {}))
                           .entry_bytes(ArchiveV2Builder::entry(14, 0, 3, "E1", {}))
                           .entry_bytes(ArchiveV2Builder::entry(14, 0, 4, "E2", {"x", "y"}))
                           .build();
    const Archive archive = read_archive(file);
    ASSERT_EQ(archive.members.size(), 4u);
    EXPECT_EQ(Bytes(archive.members[0].object.begin(), archive.members[0].object.end()), (Bytes{1, 2}));
    EXPECT_EQ(Bytes(archive.members[1].object.begin(), archive.members[1].object.end()), (Bytes{5, 6, 7}));
    EXPECT_EQ(archive.members[1].name, "A LONG NAME");  // longer than 8 bytes; trailing blank and NUL go
    // Two empty objects may have the same start, 14, which is also where the second member's bytes
    // begin. An overlap check that looked at starts alone would refuse this file.
    EXPECT_EQ(archive.members[2].object.data(), archive.members[3].object.data());
    EXPECT_TRUE(archive.members[3].object.empty());
    EXPECT_EQ(archive.members[3].exports, (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(archive.members[3].timestamp, 4u);
}

TEST(ArchiveReader, NamesLoseTrailingBlanksAndNulBytesButKeepInnerOnes) {
    // Strings with a NUL inside are built with an explicit length, since a plain literal would
    // stop at the first NUL. The five bytes "AB", NUL, blank, NUL also show that trimming goes on
    // through a mix of both padding bytes.
    const Bytes file = ArchiveBuilder{}
                           .member(std::string("AB\0 \0", 5), 0, {}, {})
                           .member("A B", 0, {}, {})
                           .member(std::string("\xE9t\x01", 3), 0, {"any\x01\xFF bytes"}, {})
                           .build();
    const Archive archive = read_archive(file);
    EXPECT_EQ(archive.members[0].name, "AB");
    EXPECT_EQ(archive.members[1].name, "A B");
    EXPECT_EQ(archive.members[2].name, "\xE9t\x01");
    EXPECT_EQ(archive.members[2].exports, std::vector<std::string>{"any\x01\xFF bytes"});
}

TEST(ArchiveReader, EveryDamageGetsAMessageNamingTheMemberOffset) {
    for (const DamagedArchive& c : damaged_archives()) {
        SCOPED_TRACE(c.what);
        // The whole message is compared, so rewording one in the reader means changing the table
        // of damaged archives as well.
        EXPECT_EQ(read_error(c.file), c.message);
    }
}

// ---------------------------------------------------------------------------
// Writing

TEST(ArchiveWriter, WritesWhatTheIndependentBuilderWrites) {
    // The members hold spans, so this buffer has to live until the writing is done. The list
    // covers the limits: a name of exactly 8 bytes, an exported name of exactly 255, an empty
    // object, and a timestamp with all bits set, which is stored as given although it decodes to
    // no date.
    const Bytes object = ObjectBuilder{}.open_section(1, ".text").words({0}).end().build();
    const std::vector<NewMember> members = {
        {"A56", may_1996, {"exit", "_start"}, object},
        {"EMPTY", 0, {}, {}},
        {"EIGHTCHR", 0xFFFFFFFF, {std::string(255, 'x')}, object},
    };
    const Bytes expected = ArchiveBuilder{}
                               .member("A56", may_1996, {"exit", "_start"}, object)
                               .member("EMPTY", 0, {}, {})
                               .member("EIGHTCHR", 0xFFFFFFFF, {std::string(255, 'x')}, object)
                               .build();
    EXPECT_EQ(written(members), expected);
    EXPECT_EQ(written({}), ArchiveBuilder{}.build());
}

TEST(ArchiveWriter, WhatItWritesReadsBackTheSame) {
    Bytes object(300);
    // The multiplier is odd, so the first 256 bytes all differ and a shifted or misplaced object
    // cannot pass as equal. At 300 bytes, the length also needs more than one byte.
    for (size_t i = 0; i < object.size(); ++i) object[i] = uint8_t(i * 7);
    const std::vector<NewMember> members = {
        {"ONE", may_1996, {"a", "b\x01\xFF", "c c"}, object},
        {"TWO", 12345, {}, std::span(object).first(1)},
    };
    const Bytes file = written(members);
    const Archive archive = read_archive(file);
    ASSERT_EQ(archive.members.size(), members.size());
    for (size_t i = 0; i < members.size(); ++i) {
        EXPECT_EQ(archive.members[i].name, members[i].name);
        EXPECT_EQ(archive.members[i].timestamp, members[i].timestamp);
        EXPECT_EQ(archive.members[i].exports, members[i].exports);
        // This form of std::equal takes both ends of both ranges, so a difference in length fails
        // too, not just a difference in content.
        EXPECT_TRUE(std::equal(archive.members[i].object.begin(), archive.members[i].object.end(),
                               members[i].object.begin(), members[i].object.end()));
    }
}

TEST(ArchiveWriter, RefusesMembersTheFormatCannotHoldBeforeWritingAnything) {
    const Bytes object = {1, 2, 3};
    struct Case {
        NewMember member;
        const char* message;
    };
    const std::vector<Case> cases = {
        {{"NINECHARS", 0, {}, object}, "member name \"NINECHARS\" is longer than 8 bytes"},
        {{"E", 0, {"ok", ""}, object}, "an exported symbol with an empty name cannot be listed in an archive"},
        {{"L", 0, {std::string(256, 'x')}, object}, "an exported name of 256 bytes is longer than an archive allows (255)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        std::string text;
        Writer out = Writer::to_string(text);
        try {
            // A good member goes first. A writer that checked members one at a time while writing
            // would already have put out "FIRST" when it met the bad one; the empty text below
            // shows that the whole list is checked beforehand.
            write_archive(std::vector<NewMember>{{"FIRST", 0, {}, object}, c.member}, out);
            ADD_FAILURE() << "written";
        } catch (const InputError& error) {
            EXPECT_EQ(error.message, c.message);
        }
        // Flushed after the refusal as well, so that bytes waiting in the writer would appear in
        // text and fail the check.
        out.flush();
        EXPECT_EQ(text, "");
    }
}

TEST(ArchiveWriter, AnObjectWhoseMemberLengthWouldPass32BitsIsRefused) {
    // Only the span's length is looked at before refusing, so the span may
    // claim bytes that are not there.
    const uint8_t byte = 0;
    // With the one-byte export "f" the header takes 20 + 2 + 1 = 23 bytes. The largest object that
    // fits is therefore 4294967295 - 23 = 4294967272 bytes, and this span is one byte longer.
    const NewMember member{"BIG", 0, {"f"}, std::span<const uint8_t>(&byte, size_t{0xFFFFFFFF} - 23 + 1)};
    try {
        check_new_member(member);
        ADD_FAILURE() << "accepted";
    } catch (const InputError& error) {
        EXPECT_EQ(error.message, "an object of 4294967273 bytes is too large for an archive member");
    }
    // One byte less makes the member length exactly 0xFFFFFFFF, which is still allowed.
    EXPECT_NO_THROW(check_new_member(NewMember{"BIG", 0, {"f"}, member.object.first(member.object.size() - 1)}));
}

// ---------------------------------------------------------------------------
// Dates

TEST(Timestamp, DecodesFieldsAndShowsOutOfRangeOnesAsNoDate) {
    // The low 16 bits hold the day (5 bits), month (4) and years since 1980 (7); the high 16 hold
    // half the seconds (5), minutes (6) and hours (5). For 0x813320AF, 0x20AF gives day 15, month
    // 5, year 16, and 0x8133 gives 19 * 2 = 38 seconds, 9 minutes, 16 hours.
    struct Case {
        uint32_t raw;
        const char* text;  // nullptr: no date
    };
    // clang-format off
    const std::vector<Case> cases = {
        {may_1996,   "1996-05-15 16:09:38"},
        {0x00000021, "1980-01-01 00:00:00"},  // the first date the format holds
        {0xBF7DFF9F, "2107-12-31 23:59:58"},  // the last
        {0x00005021, "2020-01-01 00:00:00"},
        {0x0000305D, "2004-02-29 00:00:00"},  // a leap day
        {0x0000325D, nullptr},                // 2005-02-29
        {0x0000309F, nullptr},                // 2004-04-31
        {0x00000000, nullptr},                // day 0, month 0
        {0x00000020, nullptr},                // day 0
        {0x000001A1, nullptr},                // month 13
        {0xC0000021, nullptr},                // hour 24
        {0x07800021, nullptr},                // minute 60
        {0x001E0021, nullptr},                // seconds 60
        {0xFFFFFFFF, nullptr},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.raw);
        const auto date = decode_timestamp(c.raw);
        if (c.text == nullptr) {
            EXPECT_FALSE(date.has_value());
        } else {
            ASSERT_TRUE(date.has_value());
            EXPECT_EQ(format_calendar_time(*date), c.text);
            // Encoding must give back the same raw value; decoded seconds are even, so no rounding
            // gets in the way.
            EXPECT_EQ(encode_timestamp(*date), c.raw);
        }
    }
}

// Seconds are stored halved, so 39 becomes 19 and reads back as 38. A year outside 1980 to 2107
// replaces the whole moment, not only the year: 2200-06-01 01:02:03 becomes the last moment the
// format holds, with its own month, day and time.
TEST(Timestamp, EncodingRoundsOddSecondsDownAndClampsToTheYearsItHolds) {
    EXPECT_EQ(encode_timestamp({1996, 5, 15, 16, 9, 39}), may_1996);
    EXPECT_EQ(format_calendar_time(*decode_timestamp(encode_timestamp({1970, 1, 1, 0, 0, 0}))), "1980-01-01 00:00:00");
    EXPECT_EQ(format_calendar_time(*decode_timestamp(encode_timestamp({2200, 6, 1, 1, 2, 3}))), "2107-12-31 23:59:58");
    EXPECT_EQ(format_calendar_time({1996, 5, 15, 16, 9, 38}, 'T'), "1996-05-15T16:09:38");
}

// ---------------------------------------------------------------------------
// Names

TEST(MemberNames, FromFileNamesAsTheFormatNames) {
    // The folder is dropped before the first "." is looked for, so the dot in "sub.dir" does not
    // cut the name short. The result can be empty, as for ".hidden.obj", and no error is raised
    // here; a caller has to deal with that.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"a56.obj", "A56"},
        {"lib/sub.dir/main.o.obj", "MAIN"},     // folders never count, the first "." ends the name
        {"verylongname.obj", "VERYLONG"},       // cut to 8 bytes
        {"MiXeD_1$", "MIXED_1$"},
        {"ab .obj", "AB"},                       // a blank would be read back as padding
        {".hidden.obj", ""},
        {"folder/", ""},
    };
    for (const auto& [path, name] : cases) EXPECT_EQ(member_name_from_path(path), name) << path;
}

// Replacement works byte by byte, so three unsuitable bytes give three underscores and the length
// stays the same, except that an empty name becomes "_". Different stored names can end up alike,
// as "A\B" and "A B" both do here, so a caller writing several files must settle clashes itself.
TEST(MemberNames, StoredNamesBecomePlainFileNames) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"MAIN", "MAIN"},
        {"A$B_C-1", "A$B_C-1"},
        {"../ETC", ".._ETC"},
        {"/ROOT", "_ROOT"},
        {"A\\B", "A_B"},
        {"A B", "A_B"},
        {std::string("\x01\x7F\xE9", 3), "___"},
        {"..", ".."},  // becomes "...OBJ": a plain name
        {"", "_"},
    };
    for (const auto& [stored, stem] : cases) EXPECT_EQ(safe_file_stem(stored), stem) << stored;
}

}  // namespace
}  // namespace tandrel::test
