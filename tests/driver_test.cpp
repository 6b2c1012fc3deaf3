// The command line, the order of the document, and section emission.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "run.hpp"

namespace tandrel::test {
namespace {

namespace fs = std::filesystem;

// Runs the built program through the shell and checks its exit status, output and error text, then
// checks section emission and the Writer in process. Command-line tests put their input files in a
// Scratch directory, hand it to run_command(), and read back the RunResult it fills from files in
// that same directory. The expected listing often comes from run_object() on the same bytes, so
// the command line and the in-process path must agree. Emission tests spell out the whole document
// instead, blank lines included.
struct Scratch {
    fs::path dir;
    Scratch() {
        // mkdtemp() overwrites the X's in place, so the template has to be a writable array and
        // not a string literal.
        char name[] = "/tmp/tandrel-test-XXXXXX";
        dir = mkdtemp(name);
    }
    ~Scratch() { fs::remove_all(dir); }
    fs::path write(const std::string& file, const Bytes& bytes) const {
        // The stream is a temporary that closes at the end of this statement, so the bytes are on
        // file before the path is returned and a program opens it.
        std::ofstream(dir / file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                           static_cast<std::streamsize>(bytes.size()));
        return dir / file;
    }
    std::string read(const std::string& file) const {
        std::ifstream in(dir / file, std::ios::binary);
        std::stringstream text;
        // A file that was never created reads as an empty string, which is what run_command()
        // reports as output when a redirect sends it elsewhere.
        text << in.rdbuf();
        return text.str();
    }
};

// Runs the real program through the shell; `redirect` replaces the capture of
// standard output when given.
RunResult run_command(const Scratch& scratch, const std::string& arguments, const std::string& redirect = "",
                      const std::string& prefix = "") {
    const std::string out = (scratch.dir / "stdout").string();
    const std::string err = (scratch.dir / "stderr").string();
    // The prefix comes first, so it can be a command piped into the program or a shell setting
    // made before it starts. The error redirection stands before `redirect`, so with "| head -1
    // >file" it still applies to the program and not to head.
    const std::string command = prefix + std::string(TANDREL_BIN) + " " + arguments + " 2>" + err + " " +
                                (redirect.empty() ? ">" + out : redirect);
    const int status = std::system(command.c_str());
    RunResult result;
    // system() returns a wait status, not the exit code: an exit code of 1 has to be unpacked with
    // WEXITSTATUS. A shell that did not exit normally gives -1, which no exit code can equal.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = scratch.read("stdout");
    result.err = scratch.read("stderr");
    return result;
}

// A complete object, closed by end(), for tests that need a valid input but do not care what is in
// it.
const Bytes small_object = ObjectBuilder{}.external(1, "ext").open_section(1, ".data").bytes({1, 2}).end().build();

TEST(CommandLine, NoArgumentWritesTheBanner) {
    Scratch scratch;
    const RunResult r = run_command(scratch, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Korrin V1.3 by the Tandrel developers.\n\nUsage: Tandrel file.obj\n");
    EXPECT_EQ(r.err, "");
}

TEST(CommandLine, ListsTheFileAndIgnoresFurtherArguments) {
    Scratch scratch;
    const fs::path object = scratch.write("a.obj", small_object);
    const RunResult one = run_command(scratch, object.string());
    // The test creates no other.obj, so the listing stays equal only if the program stops at its
    // first argument.
    const RunResult more = run_command(scratch, object.string() + " --verbose other.obj");
    EXPECT_EQ(one.status, 0);
    EXPECT_EQ(one.err, "");
    EXPECT_EQ(one.out, run_object(small_object).out);
    EXPECT_EQ(more.out, one.out);
}

TEST(CommandLine, ReadsAFileFromAPipeAsFromDisk) {
    // Large enough to pass the first read's 128 KB.
    ObjectBuilder b;
    b.open_section(1, ".text");
    // 40 blocks of 1024 words make 163840 bytes of section data, above 131072. The low half of the
    // word changes with each block, so a block lost or out of order would change the listing.
    for (uint32_t i = 0; i < 40; ++i) b.words(std::vector<uint32_t>(1024, 0x24420000 + i));
    const Bytes object = b.end().build();
    Scratch scratch;
    const fs::path path = scratch.write("big.obj", object);
    // The program opens /dev/stdin like a named file while cat feeds it, so the input comes
    // through a pipe and has no file size to rely on.
    const RunResult piped = run_command(scratch, "/dev/stdin", "", "cat " + path.string() + " | ");
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.out, run_object(object).out);
}

TEST(Driver, ListingNeedsOnlyTheSectionBytesOnceTheFileIsRead) {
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
    // A copy, because list_object() takes its input over while `object` is needed again for the
    // expected listing.
    file.append(object.data(), object.size());
    std::string text;
    Writer out = Writer::to_string(text);
    list_object(std::move(file), out);
    out.flush();
    EXPECT_EQ(text, run_object(object).out);

    // What is kept: .text's words and byte and .data's bytes, in file order,
    // and no more memory than they need.
    LoadedProgram loaded = read_program(object);
    PodVector<uint8_t> copy;
    copy.append(object.data(), object.size());
    keep_section_bytes(loaded.program, std::move(copy));
    const PodVector<uint8_t>& kept = loaded.program.section_bytes;
    // Words are stored low byte first, so 0x24420000 appears as 00 00 42 24. The total is 8 + 3 +
    // 5 + 4 + 1 = 21 bytes; space(5) adds none, since it has a length but no bytes in the file.
    EXPECT_EQ(std::vector<uint8_t>(kept.begin(), kept.end()),
              (std::vector<uint8_t>{0x00, 0x00, 0x00, 0x0C, 0x00, 0x00, 0x42, 0x24, 1, 2, 3, 4, 5, 6, 7, 8, 0x01,
                                    0x00, 0x00, 0x10, 9}));
    EXPECT_EQ(kept.capacity, kept.size());
    // The program's view of the file must point at the kept bytes, as the block that held the
    // whole file has been given up.
    EXPECT_EQ(loaded.program.file.data(), kept.data());
}

TEST(Driver, MemoryShrinksAcrossTheHugeBlockSize) {
    // The file's memory is a huge block when it is large; what is kept may
    // be a small one, or nothing.
    for (const size_t large : {big_block_bytes, 3 * big_block_bytes + 5}) {
        // The sizes lie on both sides of big_block_bytes and exactly on it; the last one equals
        // `large`, where there is nothing to give back.
        for (const size_t small : {size_t{0}, size_t{1}, big_block_bytes - 1, big_block_bytes, large}) {
            PodVector<uint8_t> bytes;
            bytes.resize(large);
            // Multiplying by 7 gives 256 different values before the pattern repeats, so bytes
            // moved by a short distance show up as wrong.
            for (size_t i = 0; i < large; ++i) bytes[i] = static_cast<uint8_t>(i * 7);
            // Lowering count alone leaves the capacity at `large`, so it is shrink_to_fit() that
            // has to move the data to a block of the new size.
            bytes.count = small;
            bytes.shrink_to_fit();
            ASSERT_EQ(bytes.size(), small);
            EXPECT_EQ(bytes.capacity, small);
            for (size_t i = 0; i < small; i += 997) ASSERT_EQ(bytes[i], static_cast<uint8_t>(i * 7)) << i;
            if (small > 0) {
                // The loop above samples every 997th byte and can step over the last one, where a
                // copy that is too short would show.
                EXPECT_EQ(bytes[small - 1], static_cast<uint8_t>((small - 1) * 7));
            }
            // Capacity equals size here, so this push has to allocate, from no elements at all
            // when `small` is 0.
            bytes.push_back(42);  // and it grows again
            EXPECT_EQ(bytes[small], 42);
        }
    }
}

TEST(CommandLine, UnreadableFilesAreNotFound) {
    Scratch scratch;
    const std::string long_path = "/nonexistent/" + std::string(300, 'p') + ".obj";
    // A missing file, a missing file with a path of 317 characters, and a directory, which exists
    // but cannot be read as a file. The message must carry the path uncut in each case.
    for (const std::string& path : {std::string("/nonexistent/x.obj"), long_path, scratch.dir.string()}) {
        SCOPED_TRACE(path.substr(0, 40));
        const RunResult r = run_command(scratch, "'" + path + "'");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "*ERROR* : File \"" + path + "\" not found\n");
        EXPECT_EQ(r.out, "");
    }
}

TEST(CommandLine, InputErrorWritesOneLineAndNoOutput) {
    Scratch scratch;
    // end() is left out, so the data stops after the section's word, where the reader still
    // expects a chunk.
    const fs::path object = scratch.write("bad.obj", ObjectBuilder{}.open_section(1, ".text").words({0}).build());
    const RunResult r = run_command(scratch, object.string());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "*ERROR* : Chunk -1 at 0x1A not supported\n");
    EXPECT_EQ(r.out, "");
}

TEST(CommandLine, OutputThatCannotBeWrittenIsAnError) {
    Scratch scratch;
    const fs::path object = scratch.write("a.obj", small_object);
    // Writes to /dev/full fail with ENOSPC, and ">&-" below starts the program with standard
    // output closed, so its writes fail with EBADF. Both must turn into exit status 1 and the
    // system's own error text.
    const RunResult full = run_command(scratch, object.string(), ">/dev/full");
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(full.err, "*ERROR* : Cannot write the listing: No space left on device\n");
    const RunResult closed = run_command(scratch, object.string(), ">&-");
    EXPECT_EQ(closed.status, 1);
    EXPECT_EQ(closed.err, "*ERROR* : Cannot write the listing: Bad file descriptor\n");
}

TEST(CommandLine, ClosedPipeEndsQuietly) {
    // Far more listing than a pipe holds, read only up to its first line.
    Scratch scratch;
    const fs::path object = scratch.write(
        "big.obj", ObjectBuilder{}.open_section(1, ".text").space(0x1000000).bytes({1}).end().build());
    for (const char* sigpipe : {"", "trap '' PIPE; "}) {  // killed by SIGPIPE, or told EPIPE
        // The exit status is not checked, because that of a pipeline belongs to head. Ignored
        // signals are inherited, so the trap set in the shell also holds in the program.
        const RunResult r = run_command(scratch, object.string(), "| head -1 >" + (scratch.dir / "stdout").string(),
                                        sigpipe);
        EXPECT_EQ(r.out, "\tOPT\tc+,at-,m-\n");
        EXPECT_EQ(r.err, "");
    }
}

// ---------------------------------------------------------------------------
// The document: prologue, external references, small-data sections, ASSUME,
// every other section once, in list order.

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
    // With no external references, the prologue is followed by just the blank line that would end
    // their list. Sections 2 and 4 come before ASSUME, then 1, 3 and 5 after it.
    EXPECT_EQ(run_object(file).out, std::string(prologue) + "\n" + header(".sdata") + "\n\n\n\n" + header(".sbss") +
                                        "\n\n\n\n" + assume + header(".bss") + "\n\n\n\n" + header(".text") +
                                        "\n\n\n\n" + header(".rdata") + "\n\n\n\n");
}

TEST(Emission, UnknownNamesAreNotImplementedAndShowNothing) {
    // Names match whole and by case: ".Text" and ".text2" are not ".text". Their words and the
    // exported symbol are left out, and a section without a name gets an empty header.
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

TEST(Writer, HexAndDecimalAsPrintfWritesThem) {
    // Every digit count in use, both alphabets, values of every length.
    std::vector<uint32_t> values = {0, 1, 9, 10, 15, 16, 0xFF, 0x100, 0xABCDE, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
    uint32_t state = 7;
    for (int i = 0; i < 2000; ++i) {
        state = state * 1664525u + 1013904223u;
        // The shift runs from 0 to 31, so values of every bit length turn up; the fixed starting
        // state gives the same values on each run.
        values.push_back(state >> (i % 32));
    }
    for (const uint32_t value : values) {
        std::string text;
        Writer out = Writer::to_string(text);
        char expected[128];
        // The fields must keep the order of the puts below. The digit count is a minimum: 0xABCDE
        // gives ABCDE for 1, 2 and 4 digits, 00ABCDE for 7 and 000ABCDE for 8. The last field runs
        // from -32768 to 32767.
        std::snprintf(expected, sizeof expected, "%X|%02X|%04X|%07X|%08X|%x|%d|%d", value, value, value, value, value,
                      value, static_cast<int32_t>(value), static_cast<int>(value & 0xFFFF) - 0x8000);
        for (const int digits : {1, 2, 4, 7, 8}) {
            out.put_hex(value, digits);
            out.put('|');
        }
        out.put_lower_hex(value);
        out.put('|');
        out.put_dec(static_cast<int32_t>(value));
        out.put('|');
        out.put_dec(static_cast<int>(value & 0xFFFF) - 0x8000);
        out.flush();
        EXPECT_EQ(text, expected);
    }
}

TEST(Writer, DecimalOfEveryLengthAsPrintfWritesIt) {
    // INT64_MIN is listed by hand because its positive counterpart does not fit in int64_t.
    std::vector<int64_t> values = {INT64_MIN, INT64_MAX, INT64_MIN + 1};
    // The bound keeps the multiplication from overflowing: the last power used is 10^17, so the
    // loop covers 1 to 18 digits and the limits above add 19.
    for (int64_t power = 1; power <= INT64_MAX / 10; power *= 10)
        for (const int64_t value : {power - 1, power, power + 1, 5 * power})
            for (const int64_t sign : {1, -1}) values.push_back(sign * value);
    for (const int64_t value : values) {
        std::string text;
        Writer out = Writer::to_string(text);
        out.put_dec(value);
        out.flush();
        EXPECT_EQ(text, std::to_string(value));
    }
}

TEST(Writer, MadeTextKeepsItsPlaceWhetherCopiedOrHandedOn) {
    // Small blocks are copied into the buffer, large ones handed on after
    // what is buffered: either way the bytes come out in the order written.
    std::string text;
    Writer out = Writer::to_string(text, 64);
    std::string expected;
    // The lengths straddle 8 and the 64 passed to to_string(). Each gives a different letter, and
    // the '<' before a block leaves buffered text that must come out first.
    for (const size_t length : {0, 1, 7, 8, 9, 63, 64, 65, 200}) {
        const std::string block(length, static_cast<char>('a' + length % 26));
        out.put('<');
        out.put_made(block);
        out.put('>');
        expected += "<" + block + ">";
    }
    out.flush();
    EXPECT_EQ(text, expected);
}

}  // namespace
}  // namespace tandrel::test
