// What the tools share: outputs that appear whole or not at all (song files
// among them), and telling whether two names reach one file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "base/small_file.h"
#include "song/song.h"
#include "song/song_file.h"
#include "tests/test_files.h"
#include "tools/common/output_file.h"
#include "tools/common/stop_signal.h"

namespace fs = std::filesystem;

namespace {

// Follows one output through both endings. Until the commit, the new bytes may only be found at
// writePath, and the old file must stay readable under its own name.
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
        // Without the flush the text could still sit in the stream's buffer, and reading writePath
        // through a second stream would find nothing.
        std::fflush(out.file);
        EXPECT_EQ(ReadAll(keep), "precious") << "written under another name";
        // A rename replaces a file in one step only within one file system, which the final name's
        // own folder ensures.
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

// Refusal has to come from OpenOutput, before anything is written, and with a message the user can
// act on.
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
    // The folder made at the start is all that may remain, so a refused open leaves no temporary
    // file.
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

// Writes "new" to `path` through OpenOutput or ReserveOutput and commits it.
bool WriteOutput(const std::string& path, bool reserve, std::string& error) {
    OutputFile out;
    if (!(reserve ? ReserveOutput(out, path, error) : OpenOutput(out, path, error))) return false;
    // The two ways differ in who opens the file. ReserveOutput only settles the name, and the
    // caller opens writePath. OpenOutput hands over an open stream.
    if (reserve) {
        std::FILE* file = std::fopen(out.writePath.c_str(), "wb");  // as a library writes by name
        if (file == nullptr) return false;
        std::fputs("new", file);
        // Closing writes out the buffered bytes, so it must come before the commit. In the other
        // branch the stream is still open, and CommitOutput has to finish it.
        std::fclose(file);
    } else {
        std::fputs("new", out.file);
    }
    return CommitOutput(out, error);
}

TEST(OutputFile, LinksLeadToTheFileWrittenEvenWhereItDoesNotExistYet) {
    struct Case {
        const char* what;
        // A relative target counts from the folder that holds the link, not from the working
        // folder. So sub/rel.wav, pointing to made.wav, leads to sub/made.wav.
        std::vector<std::pair<std::string, std::string>> links;  // name, what it points to
        const char* written;  // the regular file that takes the output
    };
    const Case cases[] = {
        {"dangling", {{"out.wav", "made.wav"}}, "made.wav"},
        {"a chain, dangling at its end", {{"out.wav", "mid.wav"}, {"mid.wav", "sub/made.wav"}},
         "sub/made.wav"},
        {"relative to the link's own folder", {{"out.wav", "sub/rel.wav"}, {"sub/rel.wav", "made.wav"}},
         "sub/made.wav"},
    };
    // Both ways of starting an output have to follow links alike, so each case runs twice, each
    // time in a fresh folder.
    for (bool reserve : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (reserve ? ", reserved" : ", opened"));
            ScratchDir dir;
            fs::create_directory(dir.path / "sub");
            for (const auto& [name, to] : c.links) fs::create_symlink(to, dir.path / name);
            std::string error;
            ASSERT_TRUE(WriteOutput(dir.File("out.wav"), reserve, error)) << error;
            for (const auto& link : c.links)
                EXPECT_TRUE(fs::is_symlink(dir.path / link.first)) << link.first << " stays a link";
            // symlink_status looks at the name itself without following it, so a link at this
            // place would not count as a regular file.
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir.path / c.written)));
            EXPECT_EQ(ReadAll(dir.File(c.written)), "new");
        }
    }
    ScratchDir dir;
    // A link to itself never reaches a file. Following it has to end with an error, and the link
    // must survive the attempt.
    fs::create_symlink("loop.wav", dir.path / "loop.wav");
    std::string error;
    EXPECT_FALSE(WriteOutput(dir.File("loop.wav"), false, error));
    EXPECT_NE(error.find("symbolic links"), std::string::npos) << error;
    EXPECT_TRUE(fs::is_symlink(dir.path / "loop.wav"));
}

TEST(OutputFile, EveryLegalNameCanBeWritten) {
    // The longest name a folder takes is 255 bytes; the temporary name must not
    // push one over.
    for (size_t length : {size_t{243}, size_t{250}, size_t{255}}) {
        SCOPED_TRACE(length);
        ScratchDir dir;
        // The length includes the four bytes of ".wav": for 255 the stem is 251 letters.
        const std::string name = std::string(length - 4, 'n') + ".wav";
        // The folder is kept for both rounds, so the first creates the file and the second
        // replaces it.
        for (bool reserve : {false, true}) {
            std::string error;
            ASSERT_TRUE(WriteOutput(dir.File(name), reserve, error)) << error;
            EXPECT_EQ(ReadAll(dir.File(name)), "new");
        }
        EXPECT_EQ(Names(dir.path), std::vector<std::string>{name});
    }
}

// The content arrives in a new file that takes the old one's place, so the old mode has to be
// carried over. Otherwise a private file could become readable to others after a save.
TEST(OutputFile, AReplacedFileKeepsItsPermissions) {
    for (mode_t mode : {mode_t{0600}, mode_t{0640}, mode_t{0755}}) {
        for (bool reserve : {false, true}) {
            // The mode is printed in decimal, so 0600 shows up in a failure as 384.
            SCOPED_TRACE(std::to_string(mode) + (reserve ? " reserved" : " opened"));
            ScratchDir dir;
            const std::string path = dir.File("private.wav");
            WriteAll(path, "old");
            // Set with chmod because the mode of a newly created file depends on the process's
            // umask.
            ASSERT_EQ(chmod(path.c_str(), mode), 0);
            std::string error;
            ASSERT_TRUE(WriteOutput(path, reserve, error)) << error;
            struct stat info {};
            ASSERT_EQ(stat(path.c_str(), &info), 0);
            // st_mode also holds the file type. The mask keeps the permission bits together with
            // the set-id and sticky bits.
            EXPECT_EQ(info.st_mode & 07777, mode);
            EXPECT_EQ(ReadAll(path), "new");
        }
    }
}

TEST(OutputFile, CommittingBesideNeverReplacesAFile) {
    ScratchDir dir;
    WriteAll(dir.File("demo.partial.mkv"), "earlier, longer");
    WriteAll(dir.File("demo.partial-2.mkv"), "earlier still");
    // Folder contents after each round, in sorted order. The hyphen sorts before the dot, so the
    // numbered names come before demo.partial.mkv. The first round finds the plain name and 2
    // taken and uses 3; the second finds 3 taken as well and uses 4.
    const std::vector<std::string> expected[] = {
        {"demo.partial-2.mkv", "demo.partial-3.mkv", "demo.partial.mkv"},
        {"demo.partial-2.mkv", "demo.partial-3.mkv", "demo.partial-4.mkv", "demo.partial.mkv"},
    };
    for (const std::vector<std::string>& names : expected) {
        OutputFile out;
        std::string error, used;
        // Opened for demo.mkv but committed under another name, so demo.mkv must not appear in
        // either list.
        ASSERT_TRUE(OpenOutput(out, dir.File("demo.mkv"), error)) << error;
        std::fputs("later", out.file);
        ASSERT_TRUE(CommitOutputBeside(out, dir.File("demo.partial.mkv"), used, error)) << error;
        EXPECT_EQ(Names(dir.path), names);
        // The plain name sorts last and the newest number just before it, so the second name from
        // the end is the one this round made.
        EXPECT_EQ(used, dir.File(names[names.size() - 2]));
        EXPECT_EQ(ReadAll(used), "later");
    }
    EXPECT_EQ(ReadAll(dir.File("demo.partial.mkv")), "earlier, longer");
    EXPECT_EQ(ReadAll(dir.File("demo.partial-2.mkv")), "earlier still");
}

// A pipe named "pipe" in a scratch folder, its read end opened first, without
// blocking, so that a writer need not wait.
struct PipeWithReader {
    // The order of these members matters: fifo needs dir, and readEnd needs fifo. On the way out
    // the destructor closes the read end first, and then dir removes the folder with the pipe in
    // it.
    ScratchDir dir;
    std::string fifo = dir.File("pipe");
    // Stays -1 when either the pipe cannot be made or it cannot be opened, so tests check for a
    // value of at least 0 before they go on.
    int readEnd = mkfifo(fifo.c_str(), 0600) == 0 ? open(fifo.c_str(), O_RDONLY | O_NONBLOCK) : -1;
    ~PipeWithReader() { close(readEnd); }
};

TEST(OutputFile, APipeIsWrittenInPlace) {
    // Nothing can be renamed over a pipe (or a device, or standard output).
    const PipeWithReader pipe;
    const ScratchDir& dir = pipe.dir;
    const std::string& fifo = pipe.fifo;
    ASSERT_GE(pipe.readEnd, 0);
    OutputFile out;
    std::string error;
    ASSERT_TRUE(OpenOutput(out, fifo, error)) << error;
    EXPECT_TRUE(out.inPlace);
    std::fputs("through the pipe", out.file);
    // Writer and reader share one thread. This works because the short text fits in the pipe's
    // buffer, so the write does not wait for the read below.
    ASSERT_TRUE(CommitOutput(out, error)) << error;
    char received[64] = {};
    const ssize_t n = read(pipe.readEnd, received, sizeof received - 1);
    // A failed read gives -1, which must not be used as a length. It becomes an empty string and
    // fails the comparison.
    EXPECT_EQ(std::string(received, n > 0 ? n : 0), "through the pipe");
    // Still a pipe, so no regular file was put in its place.
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_EQ(Names(dir.path), std::vector<std::string>{"pipe"});
}

// A second stop signal ends the tool at once and removes its unfinished
// temporary files, but never a file written in place, which is the user's.
TEST(OutputFile, ASecondSignalRemovesTemporaryFilesAndNothingWrittenInPlace) {
    const PipeWithReader reader;
    const ScratchDir& dir = reader.dir;
    const std::string& fifo = reader.fifo;
    ASSERT_GE(reader.readEnd, 0);
    // The signals are meant to end a process, so they are raised in a child, and the test judges
    // it by its exit status and by what it leaves in the folder.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Installed after the fork, so the test process keeps its own signal handling.
        InstallStopHandlers();
        OutputFile film, pipe;
        std::string error;
        // The temporary film must be seen to exist before the signals. Otherwise its absence
        // afterwards would prove nothing.
        if (!ReserveOutput(film, dir.File("demo.mkv"), error) ||
            !OpenOutput(pipe, fifo, error) || !fs::exists(film.writePath))
            _exit(99);
        std::raise(SIGINT);   // the first asks the tool to stop
        std::raise(SIGTERM);  // the second ends it
        // Reached only if the second signal did not end the process. Status 98 tells this apart
        // from 99, a failed setup. _exit skips destructors, so the child does not remove the
        // scratch folder that the parent still has to inspect.
        _exit(98);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    // 130 is 128 + 2, the usual status for an end by SIGINT. It is expected here although the
    // second signal was SIGTERM.
    EXPECT_EQ(WEXITSTATUS(status), 130);
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_EQ(Names(dir.path), std::vector<std::string>{"pipe"}) << "the temporary film is gone";
}

// A song saved as the tools save one: its bytes through the one output writer.
bool SaveSong(const std::string& path, std::string& error) {
    OutputFile out;
    if (!OpenOutput(out, path, error)) return false;
    const std::vector<uint8_t> bytes = EncodeSongFile(BuiltInSong);
    // The commit runs only after a complete write, so a short file never takes the final name.
    // There is no DiscardOutput call on failure, yet the test below expects the folder to be left
    // without a temporary file.
    return WriteToOutput(out, bytes.data(), bytes.size(), error) && CommitOutput(out, error);
}

// A save replaces the file whole, or fails and leaves the folder as it was:
// the old file and no temporary file beside it.
TEST(OutputFile, ASongSaveReplacesTheFileWholeOrLeavesTheFolderAsItWas) {
    // What is arranged around the save. Links and folders are made before the listing is taken;
    // the size limit and the read-only mode are applied just before the save and undone right
    // after it.
    enum class Setup { Nothing, TargetIsALink, TargetIsAFolder, FileSizeLimit, ReadOnlyFolder };
    struct Case {
        const char* what;
        const char* target;  // in the scratch folder, which holds keep.song
        Setup setup;
        bool saved;
    };
    const Case cases[] = {
        {"replacing an existing file", "keep.song", Setup::Nothing, true},
        {"a new file", "new.song", Setup::Nothing, true},
        {"through a link, which stays one", "link.song", Setup::TargetIsALink, true},
        {"into a missing folder", "missing/x.song", Setup::Nothing, false},
        {"over a folder", "folder.song", Setup::TargetIsAFolder, false},
        {"cut short by the file size limit", "keep.song", Setup::FileSizeLimit, false},
        {"into a read-only folder", "keep.song", Setup::ReadOnlyFolder, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.setup == Setup::ReadOnlyFolder && geteuid() == 0) continue;  // root writes there anyway
        ScratchDir dir;
        WriteAll(dir.File("keep.song"), "precious");
        if (c.setup == Setup::TargetIsAFolder) fs::create_directory(dir.File("folder.song"));
        if (c.setup == Setup::TargetIsALink) fs::create_symlink("keep.song", dir.File("link.song"));
        // Taken after the link or folder is made, so that these count as part of what was there.
        const std::vector<std::string> before = Names(dir.path);
        const std::string target = dir.File(c.target);

        rlimit sizeLimit = {};
        // Read in every case, since the limit is also put back in every case below.
        getrlimit(RLIMIT_FSIZE, &sizeLimit);
        if (c.setup == Setup::FileSizeLimit) {
            std::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails instead of ending the test
            // Only the soft limit is lowered. The hard limit stays, because a process without
            // privileges could not raise it again. At 1000 bytes the save of the built-in song has
            // to fail part way.
            const rlimit small = {1000, sizeLimit.rlim_max};
            setrlimit(RLIMIT_FSIZE, &small);
        }
        if (c.setup == Setup::ReadOnlyFolder) chmod(dir.path.c_str(), 0555);
        std::string error;
        const bool saved = SaveSong(target, error);
        // Limit and mode are restored before the first assertion, because a failed ASSERT leaves
        // the test at once. The low limit would then hold for later tests, and the read-only
        // folder could not be emptied by ScratchDir.
        setrlimit(RLIMIT_FSIZE, &sizeLimit);
        chmod(dir.path.c_str(), 0755);

        ASSERT_EQ(saved, c.saved) << error;
        if (saved) {
            SongFile file;
            ASSERT_TRUE(LoadSongFile(target.c_str(), &file, &error)) << error;
            // The songs are compared by encoding both again, which covers whatever the file format
            // stores.
            EXPECT_EQ(EncodeSongFile(file.song), EncodeSongFile(BuiltInSong));
            std::vector<std::string> after = before;
            // Only a new name is added to the expected list. For keep.song and link.song it stays
            // as it was.
            if (std::find(after.begin(), after.end(), c.target) == after.end()) after.push_back(c.target);
            std::sort(after.begin(), after.end());
            EXPECT_EQ(Names(dir.path), after) << "no temporary file left";
            if (c.setup == Setup::TargetIsALink) {
                EXPECT_TRUE(fs::is_symlink(target)) << "the link was replaced by a file";
                // Both names must give the same bytes, so the save went into the file behind the
                // link.
                EXPECT_EQ(ReadAll(dir.File("keep.song")), ReadAll(target));
            }
        } else {
            // The message has to name the target the caller asked for, not the temporary name.
            EXPECT_NE(error.find("cannot write '" + target + "': "), std::string::npos) << error;
            // Compared inside EXPECT_TRUE, so a failure prints the words at the end and not the
            // bytes of a whole song.
            EXPECT_TRUE(ReadAll(dir.File("keep.song")) == "precious") << "the old file was changed";
            EXPECT_EQ(Names(dir.path), before) << "nothing added, nothing left behind";
        }
    }
}


TEST(OutputFile, ANewFileIsCreatedOnlyWhereNothingHasItsName) {
    ScratchDir dir;
    WriteAll(dir.File("kept"), "precious");
    // Both links hold full paths. The second points to a name that does not exist, which a plain
    // open for writing would create.
    fs::create_symlink(dir.File("kept"), dir.File("link"));
    fs::create_symlink(dir.File("nowhere"), dir.File("dangling"));
    struct Case {
        const char* name;
        bool created;
    };
    for (const Case& c : {Case{"free", true}, Case{"kept", false}, Case{"link", false}, Case{"dangling", false}}) {
        SCOPED_TRACE(c.name);
        // Cleared so that an EEXIST left by an earlier case cannot satisfy the check below.
        errno = 0;
        std::FILE* file = CreateNewFile(dir.File(c.name));
        EXPECT_EQ(file != nullptr, c.created);
        if (file != nullptr) {
            std::fclose(file);
        } else {
            // The caller can tell a taken name from other failures by errno. A dangling link
            // counts as taken too, although no file can be reached through it.
            EXPECT_EQ(errno, EEXIST);
        }
    }
    EXPECT_EQ(ReadAll(dir.File("kept")), "precious") << "written through a name something had";
    // fs::exists follows links, but this asks for the target by its own name, so it shows whether
    // anything was created there.
    EXPECT_FALSE(fs::exists(dir.File("nowhere"))) << "a dangling link was followed";
}

TEST(SmallFile, OnlyARegularFileIsReadAndNoFurtherThanOneBytePastTheMost) {
    ScratchDir dir;
    WriteAll(dir.File("short"), "abc");
    WriteAll(dir.File("long"), std::string(100, 'x'));
    ASSERT_EQ(mkfifo(dir.File("fifo").c_str(), 0600), 0);  // no writer: opened plainly, a read waits for ever
    struct Case {
        // Whether the call succeeds. A file longer than the limit still counts as read, and the
        // caller tells from the size that it was cut.
        std::string path;
        bool read;
        size_t bytes;     // what comes back when read
        std::string why;  // why not, when not
    };
    const Case cases[] = {
        {dir.File("short"), true, 3, ""},
        {dir.File("long"), true, 11, ""},  // at most 10 wanted: one more tells it is longer
        {dir.path.string(), false, 0, "is a directory"},
        {dir.File("fifo"), false, 0, "is not a regular file"},
        {"/dev/zero", false, 0, "is not a regular file"},
        {dir.File("missing"), false, 0, "cannot open it: No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Starts with nine characters, so a reader that appended instead of replacing would return
        // 12 bytes for the three-byte file and fail.
        std::string bytes = "left over", why;
        // With a limit of 10, the 100-byte file comes back as 11 bytes and a file that fits comes
        // back with its true size. So a size above the limit means too long.
        EXPECT_EQ(ReadSmallFile(c.path, 10, bytes, why), c.read) << why;
        if (c.read) {
            EXPECT_EQ(bytes.size(), c.bytes);
        } else {
            EXPECT_NE(why.find(c.why), std::string::npos) << why;
        }
    }
}

TEST(SameFile, NamesAreComparedByTheFileTheyReach) {
    ScratchDir dir;
    WriteAll(dir.File("a.song"), "a");
    WriteAll(dir.File("b.song"), "b");
    // A hard link is a second name for the same file, with no path in it to follow, so comparing
    // resolved paths would not find the two equal.
    fs::create_hard_link(dir.path / "a.song", dir.path / "hard.song");
    fs::create_symlink("a.song", dir.path / "soft.song");
    // The folder has to exist, since the system cannot resolve sub/.. through a missing one.
    fs::create_directory(dir.path / "sub");
    struct Case {
        std::string a, b;
        bool same;
    };
    // Where neither file exists there is nothing on disk to compare, so the answer has to come
    // from the folder reached and the last name: sub/../new.wav is new.wav, and other.wav is not.
    // A missing file is never the same as an existing one here.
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
