// The program as users run it: arguments, status, standard output and error.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "run.hpp"

namespace tandrel::test {
namespace {

// Runs the real program in the scratch folder; `redirect` replaces the
// capture of standard output when given, and `prefix` comes before the
// program on the command line.
RunResult run_command(const Scratch& scratch, const std::string& arguments, const std::string& redirect = "",
                      const std::string& prefix = "") {
    return run_shell(scratch, prefix + std::string(TANDREL_BIN) + " " + arguments, redirect);
}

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
    for (uint32_t i = 0; i < 40; ++i) b.words(std::vector<uint32_t>(1024, 0x24420000 + i));
    const Bytes object = b.end().build();
    Scratch scratch;
    const fs::path path = scratch.write("big.obj", object);
    const RunResult piped = run_command(scratch, "/dev/stdin", "", "cat " + path.string() + " | ");
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.out, run_object(object).out);
}

TEST(CommandLine, UnreadableFilesAreNotFound) {
    Scratch scratch;
    const std::string long_path = "/nonexistent/" + std::string(300, 'p') + ".obj";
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
    const fs::path object = scratch.write("bad.obj", ObjectBuilder{}.open_section(1, ".text").words({0}).build());
    const RunResult r = run_command(scratch, object.string());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "*ERROR* : Chunk -1 at 0x1A not supported\n");
    EXPECT_EQ(r.out, "");
}

TEST(CommandLine, OutputThatCannotBeWrittenIsAnError) {
    Scratch scratch;
    const fs::path object = scratch.write("a.obj", small_object);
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
        const RunResult r = run_command(scratch, object.string(), "| head -1 >'" + scratch.path(".stdout") + "'",
                                        sigpipe);
        EXPECT_EQ(r.out, "\tOPT\tc+,at-,m-\n");
        EXPECT_EQ(r.err, "");
    }
}

// ---------------------------------------------------------------------------
// The document: prologue, external references, small-data sections, ASSUME,
// every other section once, in list order.

}  // namespace
}  // namespace tandrel::test
