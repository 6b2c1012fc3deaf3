// The order of the document, section emission, and listing from memory the
// listing takes over.

#include <gtest/gtest.h>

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

TEST(Document, ListedFromMemoryItTakesOverAsFromTheFile) {
    // Bytes of two sections interleaved with patches, symbols and space.
    const Bytes object = ObjectBuilder{}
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
    // Listed from memory the listing takes over, as the command line lists
    // files: the section bytes move over the rest once the file is read.
    PodVector<uint8_t> file;
    file.append(object.data(), object.size());
    std::string text;
    Writer out = Writer::to_string(text);
    list_object(std::move(file), out);
    out.flush();
    EXPECT_EQ(text, run_object(object).out);
}

}  // namespace
}  // namespace tandrel::test
