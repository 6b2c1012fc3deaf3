// The order of the document, section emission, and listing a file read
// through the reader's window.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "run.hpp"

namespace tandrel::test {
namespace {

TEST(Emission, ExternalReferencesComeNewestFirst) {
    const RunResult r = run_object(ObjectBuilder{}.external(1, "A").external(2, "B").end().build());
    EXPECT_EQ(r.out, std::string(prologue) + "\tXREF\tB\n\tXREF\tA\n\n" + assume);
}

TEST(Emission, SmallDataSectionsComeBeforeAssumeInListOrder) {
    const Bytes file = ObjectBuilder{}
                           .section_name(1, ".bss")
                           .section_name(2, ".sdata")
                           .section_name(3, ".text")
                           .section_name(4, ".sbss")
                           .section_name(5, ".rdata")
                           .end()
                           .build();
    const auto header = [](const char* name) { return std::string("\tSECTION\t") + name + "\n\n"; };
    EXPECT_EQ(run_object(file).out, std::string(prologue) + "\n" + header(".sdata") + "\n\n\n\n" + header(".sbss") +
                                        "\n\n\n\n" + assume + header(".bss") + "\n\n\n\n" + header(".text") +
                                        "\n\n\n\n" + header(".rdata") + "\n\n\n\n");
}

TEST(Emission, UnknownNamesAreNotImplementedAndShowNothing) {
    const Bytes file = ObjectBuilder{}
                           .open_section(1, ".Text")
                           .words({0x03E00008})
                           .exported(1, 1, 0, "hidden")
                           .open_section(2, ".text2")
                           .section(3)  // never named
                           .bytes({1})
                           .end()
                           .build();
    EXPECT_EQ(run_object(file).out, std::string(prologue) + "\n" + assume +
                                        "\tSECTION\t.Text\n\n; NOT IMPLEMENTED\n\n\n\n"
                                        "\tSECTION\t.text2\n\n; NOT IMPLEMENTED\n\n\n\n"
                                        "\tSECTION\t\n\n; NOT IMPLEMENTED\n\n\n\n");
}

TEST(Emission, SectionCreatedWhileListingIsWrittenLast) {
    // A jump relocated against the base of section 9, which nothing else mentions.
    const Bytes file = ObjectBuilder{}
                           .open_section(1, ".text")
                           .words({0x08000000})
                           .patch(patch_plain, 0, ex::sectbase(9))
                           .open_section(2, ".data")
                           .end()
                           .build();
    EXPECT_EQ(run_object(file).out, std::string(prologue) + "\n" + assume +
                                        "\tSECTION\t.text\n\n\tj\tsectbase()\n\n\n\n\n"
                                        "\tSECTION\t.data\n\n\n\n\n\n"
                                        "\tSECTION\t\n\n; NOT IMPLEMENTED\n\n\n\n");
}

// Lists a file as the command line does: through the reader's window,
// from a source that gives at most `piece` bytes at a time. With
// `read_again`, the section bytes are read again from `again` (the file as
// it is by then) as they are listed, as from a regular file.
RunResult run_through_window(const Bytes& file, size_t piece, const Bytes* again = nullptr) {
    size_t given = 0;
    const auto source = [&](uint8_t* to, size_t room) {
        const size_t n = std::min({piece, room, file.size() - given});
        std::copy_n(file.data() + given, n, to);
        given += n;
        return n;
    };
    const auto read_again = [again](uint64_t at, uint8_t* to, size_t length) {
        if (at > again->size() || again->size() - at < length) report_error("File \"%s\" not found", "again.obj");
        std::copy_n(again->data() + at, length, to);
    };
    return run_listing([&](Writer& out) {
        list_object(source, file.size(), out, default_chunk_words,
                    again != nullptr ? ByteReadAt(read_again) : ByteReadAt());
    });
}

TEST(Document, ListedThroughTheWindowAsFromMemory) {
    // Bytes of two sections interleaved with patches, symbols and space.
    const Bytes small = ObjectBuilder{}
                            .external(1, "ext")
                            .section_name(2, ".data")
                            .open_section(1, ".text")
                            .words({0x0C000000, 0x24420000})
                            .patch(patch_plain, 0, ex::symbol(1))
                            .local(1, 4, "inside")
                            .section(2)
                            .bytes({1, 2, 3})
                            .space(5)
                            .bytes({4, 5, 6, 7, 8})
                            .section(1)
                            .words({0x10000001})
                            .patch(patch_lo, 4, ex::add(ex::sectbase(2), ex::constant(8)))
                            .bytes({9})
                            .end()
                            .build();
    // Larger than the window: chunks of 60000 bytes that do not divide it,
    // each with a patch, a label and a name passed over (skipped) after it.
    ObjectBuilder large;
    large.open_section(1, ".text");
    for (uint32_t i = 0; i < 18; ++i) {
        large.bytes(Bytes(60000, static_cast<uint8_t>(i)))
            .patch(patch_plain, 8, ex::add(ex::sectbase(1), ex::constant(i * 60000 + 4)))
            .local(1, i * 60000, "L" + std::to_string(i))
            .skipped(1, "passed over");
    }
    const Bytes whole = ObjectBuilder(large).end().build();
    // Cut short in the middle of a chunk's bytes past the first window, and
    // with a bad chunk there: the same errors at the same places.
    const Bytes cut(whole.begin(), whole.begin() + 1060000);
    Bytes bad = ObjectBuilder(large).build();
    bad.push_back(99);

    for (const Bytes* file : {&small, &whole, &cut, static_cast<const Bytes*>(&bad)}) {
        const RunResult expected = run_object(*file);
        for (const size_t piece : {size_t{1} << 30, size_t{7}, size_t{65536}}) {
            for (const bool read_again : {false, true}) {
                SCOPED_TRACE(testing::Message() << file->size() << " in pieces of " << piece << ", bytes read "
                                                << (read_again ? "again" : "once"));
                const RunResult got = run_through_window(*file, piece, read_again ? file : nullptr);
                EXPECT_EQ(got.out, expected.out);
                EXPECT_EQ(got.err, expected.err);
            }
        }
    }
    EXPECT_NE(run_object(bad).err.find("Chunk 99 at 0x"), std::string::npos);
}

TEST(Document, AFileCutShortBeforeItsBytesAreReadAgainEndsTheListingThere) {
    // 18 chunks of 60000 bytes, the file cut short in the third by the time
    // they are read again: ".text" stops in the branch pass, before its
    // first line; ".data" after two chunks' lines.
    for (const char* name : {".text", ".data"}) {
        SCOPED_TRACE(name);
        ObjectBuilder b;
        b.open_section(1, name);
        for (uint32_t i = 0; i < 18; ++i) b.bytes(Bytes(60000, 0));
        const Bytes file = b.end().build();
        const Bytes cut(file.begin(), file.begin() + 150000);
        const RunResult whole = run_object(file);
        const RunResult got = run_through_window(file, size_t{1} << 30, &cut);
        EXPECT_EQ(got.status, 1);
        EXPECT_EQ(got.err, "*ERROR* : File \"again.obj\" not found\n");
        // What was listed before stands as it would in the whole listing.
        EXPECT_EQ(whole.out.compare(0, got.out.size(), got.out), 0);
        const size_t section_at = whole.out.find(std::string("\tSECTION\t") + name);
        if (std::string(name) == ".text") {
            EXPECT_LE(got.out.size(), section_at + 20);
        } else {
            EXPECT_GT(got.out.size(), section_at + 2 * 60000);
            EXPECT_LT(got.out.size(), whole.out.size() / 2);
        }
    }
}

}  // namespace
}  // namespace tandrel::test
