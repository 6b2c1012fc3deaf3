// tandrel-lib as a program: standard input, pipes and descriptors, the
// bundled example archive, and listings equal to what Tandrel prints.

#include <gtest/gtest.h>

#include "archive_builder.hpp"
#include "example_archive.hpp"
#include "lib_run.hpp"
#include "special_files.hpp"

namespace tandrel::test {
namespace {

const std::string lib_bin = TANDREL_LIB_BIN;
const fs::path examples_dir = fs::path(TANDREL_SOURCE_DIR) / "examples";

std::string upper_name(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// The example archive and its member list are what the generator and
// `tandrel-lib list` make today. Regenerate with: build/make_example_archive examples
TEST(ExampleArchive, CheckedInFilesAreCurrent) {
    const std::string archive = Scratch::read_file(examples_dir / "examples.lib");
    EXPECT_EQ(as_bytes(archive), examples::example_archive());
    const RunResult listed = run_lib({"list", (examples_dir / "examples.lib").string()});
    EXPECT_EQ(listed.status, 0);
    EXPECT_EQ(Scratch::read_file(examples_dir / "examples.list"), listed.out);
}

TEST(ExampleArchive, DisasmIsWhatTandrelPrintsForEachExampleObject) {
    Scratch scratch;
    const std::string archive = (examples_dir / "examples.lib").string();
    std::string all;
    for (const examples::Example& example : examples::archived_examples()) {
        SCOPED_TRACE(example.name);
        const std::string object = (examples_dir / (example.name + ".obj")).string();
        const RunResult tandrel = run_shell(scratch, std::string(TANDREL_BIN) + " '" + object + "'");
        ASSERT_EQ(tandrel.status, 0);
        const std::string name = upper_name(example.name);
        const RunResult one = run_shell(scratch, lib_bin + " disasm '" + archive + "' " + name);
        EXPECT_EQ(one.out, tandrel.out);
        EXPECT_EQ(one.status, 0);
        all += "; member " + name + "\n" + tandrel.out;
    }
    const RunResult whole = run_shell(scratch, lib_bin + " disasm '" + archive + "'");
    EXPECT_EQ(whole.out, all);
    EXPECT_EQ(whole.err, "");
    EXPECT_EQ(whole.status, 0);
}

TEST(LibCommandLine, DashReadsTheArchiveFromStandardInput) {
    Scratch scratch;
    const std::string archive = (examples_dir / "examples.lib").string();
    const RunResult piped = run_shell(scratch, "cat '" + archive + "' | " + lib_bin + " list -");
    EXPECT_EQ(piped.out, Scratch::read_file(examples_dir / "examples.list"));
    EXPECT_EQ(piped.status, 0);
    const RunResult redirected = run_shell(scratch, lib_bin + " find - main <'" + archive + "'");
    EXPECT_EQ(redirected.out, "-(DEMO)\n");
    fs::create_directory(scratch.dir / "out");
    EXPECT_EQ(run_shell(scratch, lib_bin + " extract -C out - gte <'" + archive + "'").status, 0);
    EXPECT_EQ(scratch.read("out/GTE.OBJ"), Scratch::read_file(examples_dir / "gte.obj"));
}

// An ARCHIVE that is a device, a FIFO or a link to one is written where it
// stands: the example archive, made again from its objects.
TEST(LibCommandLine, CreateWritesDevicesAndFifosInPlace) {
    Scratch scratch;
    std::string command = "SOURCE_DATE_EPOCH=832176579 " + lib_bin + " create '%s'";
    for (const examples::Example& example : examples::archived_examples())
        command += " '" + scratch.write("in/" + example.name + ".obj", example.object) + "'";
    expect_written_in_place(
        scratch, "tandrel-lib",
        [&](const std::string& output) {
            std::string line = command;
            return run_shell(scratch, line.replace(line.find("%s"), 2, output));
        },
        as_text(examples::example_archive()));
}

TEST(LibCommandLine, OutputThatCannotBeWrittenIsAnError) {
    Scratch scratch;
    const std::string command = lib_bin + " list '" + (examples_dir / "examples.lib").string() + "'";
    const RunResult full = run_shell(scratch, command, ">/dev/full");
    EXPECT_EQ(full.err, "tandrel-lib: standard output: cannot write: No space left on device\n");
    EXPECT_EQ(full.status, 1);
    const RunResult closed = run_shell(scratch, command, ">&-");
    EXPECT_EQ(closed.err, "tandrel-lib: standard output: cannot write: Bad file descriptor\n");
    EXPECT_EQ(closed.status, 1);
}

TEST(LibCommandLine, ClosedPipeEndsQuietly) {
    // Far more listing than a pipe holds, read only up to its first line.
    Scratch scratch;
    scratch.write("big.lib",
                  ArchiveBuilder{}
                      .member("BIG", 0, {}, ObjectBuilder{}.open_section(1, ".text").space(0x1000000).bytes({1}).end().build())
                      .build());
    for (const char* sigpipe : {"", "trap '' PIPE; "}) {  // killed by SIGPIPE, or told EPIPE
        const RunResult r = run_shell(scratch, std::string(sigpipe) + lib_bin + " disasm big.lib",
                                      "| head -1 >'" + scratch.path(".stdout") + "'");
        EXPECT_EQ(r.out, "; member BIG\n");
        EXPECT_EQ(r.err, "");
    }
}

}  // namespace
}  // namespace tandrel::test
