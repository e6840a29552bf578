// What the tools share: outputs that appear whole or not at all, and telling
// whether two names reach one file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/test_files.h"
#include "tools/common/output_file.h"

namespace fs = std::filesystem;

namespace {

TEST(OutputFile, TheFinalNameChangesOnlyWhenTheOutputIsCommitted) {
    for (bool commit : {true, false}) {
        SCOPED_TRACE(commit ? "committed" : "discarded");
        ScratchDir dir;
        const std::string keep = dir.File("keep.wav");
        WriteAll(keep, "precious");
        OutputFile out;
        std::string error;
        ASSERT_TRUE(OpenOutput(out, keep, error)) << error;
        ASSERT_NE(out.file, nullptr);
        std::fputs("new content", out.file);
        std::fflush(out.file);
        EXPECT_EQ(ReadAll(keep), "precious") << "written under another name";
        EXPECT_EQ(fs::path(out.writePath).parent_path(), dir.path) << "beside the final name";
        EXPECT_EQ(ReadAll(out.writePath), "new content");

        if (commit) {
            ASSERT_TRUE(CommitOutput(out, error)) << error;
            EXPECT_EQ(ReadAll(keep), "new content");
        } else {
            DiscardOutput(out);
            EXPECT_EQ(ReadAll(keep), "precious");
        }
        EXPECT_EQ(Names(dir.path), std::vector<std::string>{"keep.wav"}) << "no temporary file left";
    }
}

TEST(OutputFile, RefusesWhatCannotBecomeAFile) {
    ScratchDir dir;
    fs::create_directory(dir.path / "folder");
    struct Case {
        std::string path;
        std::string says;
    };
    const Case cases[] = {
        {dir.File("folder"), "is a directory"},
        {dir.File("missing/x.wav"), "cannot write '" + dir.File("missing/x.wav") + "'"},
        {"", "empty"},
    };
    for (const Case& c : cases) {
        OutputFile out;
        std::string error;
        EXPECT_FALSE(OpenOutput(out, c.path, error)) << c.path;
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
    }
    EXPECT_EQ(Names(dir.path), std::vector<std::string>{"folder"});
}

TEST(OutputFile, ALinkKeepsPointingAtTheFileItReplaces) {
    ScratchDir dir;
    WriteAll(dir.File("real.wav"), "old");
    fs::create_symlink("real.wav", dir.path / "link.wav");
    OutputFile out;
    std::string error;
    ASSERT_TRUE(OpenOutput(out, dir.File("link.wav"), error)) << error;
    std::fputs("new", out.file);
    ASSERT_TRUE(CommitOutput(out, error)) << error;
    EXPECT_TRUE(fs::is_symlink(dir.path / "link.wav"));
    EXPECT_EQ(ReadAll(dir.File("real.wav")), "new");
}

TEST(OutputFile, APipeIsWrittenInPlace) {
    // Nothing can be renamed over a pipe (or a device, or standard output). The
    // read end is opened first, without blocking, so the writer need not wait.
    ScratchDir dir;
    const std::string fifo = dir.File("pipe");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int readEnd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(readEnd, 0);
    OutputFile out;
    std::string error;
    ASSERT_TRUE(OpenOutput(out, fifo, error)) << error;
    EXPECT_TRUE(out.inPlace);
    std::fputs("through the pipe", out.file);
    ASSERT_TRUE(CommitOutput(out, error)) << error;
    char received[64] = {};
    const ssize_t n = read(readEnd, received, sizeof received - 1);
    close(readEnd);
    EXPECT_EQ(std::string(received, n > 0 ? n : 0), "through the pipe");
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_EQ(Names(dir.path), std::vector<std::string>{"pipe"});
}

TEST(SameFile, NamesAreComparedByTheFileTheyReach) {
    ScratchDir dir;
    WriteAll(dir.File("a.song"), "a");
    WriteAll(dir.File("b.song"), "b");
    fs::create_hard_link(dir.path / "a.song", dir.path / "hard.song");
    fs::create_symlink("a.song", dir.path / "soft.song");
    fs::create_directory(dir.path / "sub");
    struct Case {
        std::string a, b;
        bool same;
    };
    const Case cases[] = {
        {dir.File("a.song"), dir.File("a.song"), true},
        {dir.File("a.song"), dir.File("sub/../a.song"), true},
        {dir.File("a.song"), dir.File("hard.song"), true},
        {dir.File("a.song"), dir.File("soft.song"), true},
        {dir.File("a.song"), dir.File("b.song"), false},
        {dir.File("new.wav"), dir.File("sub/../new.wav"), true},  // neither exists yet
        {dir.File("new.wav"), dir.File("other.wav"), false},
        {dir.File("new.wav"), dir.File("a.song"), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SameFile(c.a, c.b), c.same) << c.a << " vs " << c.b;
    }
}

}  // namespace
