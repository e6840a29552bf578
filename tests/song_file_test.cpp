// Song files: the built-in song survives a round trip, and every kind of broken
// file is refused with a message that names what is wrong.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "song/song.h"
#include "song/song_file.h"
#include "tests/test_files.h"

namespace {

using Bytes = std::vector<uint8_t>;

void PutWord(Bytes& b, size_t at, uint32_t v) {
    for (int k = 0; k < 4; k++) b[at + k] = static_cast<uint8_t>(v >> (8 * k));
}

std::string TempPath(const char* name) {
    return std::string(::testing::TempDir()) + name;
}

TEST(SongFile, BuiltInSongSurvivesTheRoundTrip) {
    Bytes bytes = EncodeSongFile(BuiltInSong);
    ASSERT_EQ(bytes.size(), 76u + 70 * 16 + 8 * 144 + 144 + 428 + 2 * 21);
    EXPECT_EQ(std::memcmp(bytes.data(), "SONG", 4), 0);

    SongFile file;
    std::string error;
    ASSERT_TRUE(ParseSongFile(bytes.data(), bytes.size(), &file, &error)) << error;
    const SongData& s = file.song;
    EXPECT_EQ(s.patternCount, BuiltInSong.patternCount);
    EXPECT_EQ(s.instructionBytes, BuiltInSong.instructionBytes);
    EXPECT_EQ(s.paramBytes, BuiltInSong.paramBytes);
    EXPECT_EQ(s.delayTimeCount, BuiltInSong.delayTimeCount);
    EXPECT_EQ(std::memcmp(s.patternTable, BuiltInSong.patternTable, 70 * 16), 0);
    EXPECT_EQ(std::memcmp(s.patternLists, BuiltInSong.patternLists, 8 * 144), 0);
    EXPECT_EQ(std::memcmp(s.instructions, BuiltInSong.instructions, 144), 0);
    EXPECT_EQ(std::memcmp(s.params, BuiltInSong.params, 428), 0);
    for (uint32_t i = 0; i < 21; i++) EXPECT_EQ(s.delayTimes[i], BuiltInSong.delayTimes[i]) << i;
    EXPECT_EQ(EncodeSongFile(s), bytes);
}

TEST(SongFile, CopiesOwnTheirTables) {
    Bytes bytes = EncodeSongFile(BuiltInSong);
    SongFile copy;
    {
        SongFile original;
        std::string error;
        ASSERT_TRUE(ParseSongFile(bytes.data(), bytes.size(), &original, &error)) << error;
        copy = original;
    }
    EXPECT_EQ(copy.song.patternTable, copy.patternTable.data());
    EXPECT_EQ(copy.song.delayTimes, copy.delayTimes.data());
    EXPECT_EQ(EncodeSongFile(copy.song), bytes);
}

struct BrokenFile {
    const char* what;
    std::function<void(Bytes&)> damage;
    std::string message;  // a part of the one-line message
};

// A song file with one table changed, encoded consistently.
Bytes WithTables(const std::function<void(SongData&, Bytes&, Bytes&, Bytes&)>& change) {
    Bytes instructions(BuiltInSong.instructions, BuiltInSong.instructions + BuiltInSong.instructionBytes);
    Bytes params(BuiltInSong.params, BuiltInSong.params + BuiltInSong.paramBytes);
    Bytes lists(BuiltInSong.patternLists, BuiltInSong.patternLists + 8 * 144);
    SongData song = BuiltInSong;
    change(song, instructions, params, lists);
    song.instructions = instructions.data();
    song.instructionBytes = static_cast<uint32_t>(instructions.size());
    song.params = params.data();
    song.paramBytes = static_cast<uint32_t>(params.size());
    song.patternLists = lists.data();
    return EncodeSongFile(song);
}

TEST(SongFile, BrokenFilesAreRefusedWithAReason) {
    const size_t size = EncodeSongFile(BuiltInSong).size();
    const BrokenFile cases[] = {
        {"empty", [](Bytes& b) { b.clear(); }, "empty"},
        {"another format", [](Bytes& b) { std::memcpy(b.data(), "RIFF", 4); }, "not a song file"},
        {"cut inside the header", [](Bytes& b) { b.resize(40); }, "truncated: 40 bytes, the header alone takes 76"},
        {"cut inside the magic", [](Bytes& b) { b.resize(2); }, "truncated"},
        {"last byte missing", [](Bytes& b) { b.pop_back(); },
         "truncated: the header announces " + std::to_string(size) + " bytes"},
        {"one byte too many", [](Bytes& b) { b.push_back(0); }, "oversized"},
        {"next version", [](Bytes& b) { PutWord(b, 4, 2); }, "version 2"},
        {"other sample rate", [](Bytes& b) { PutWord(b, 8, 48000); }, "48000 samples per second"},
        {"other tick", [](Bytes& b) { PutWord(b, 12, 3446); }, "samples per tick"},
        {"other semitone", [](Bytes& b) { PutWord(b, 28 + 5 * 4, 0x3DAAAAAB); }, "semitone is 0x3DAAAAAB"},
        {"other seed", [](Bytes& b) { PutWord(b, 28 + 3 * 4, 7); }, "random seed"},
        {"no patterns", [](Bytes& b) { PutWord(b, 60, 0); }, "0 patterns"},
        {"too many patterns", [](Bytes& b) { PutWord(b, 60, 257); }, "257 patterns"},
        {"huge instruction count", [](Bytes& b) { PutWord(b, 64, 0xFFFFFFFF); }, "instruction bytes"},
        {"huge parameter count", [](Bytes& b) { PutWord(b, 68, 0x80000000); }, "parameter bytes"},
        {"huge delay table", [](Bytes& b) { PutWord(b, 72, 1u << 20); }, "delay times"},
        {"opcode 12", [](Bytes& b) { b = WithTables([](SongData&, Bytes& in, Bytes&, Bytes&) { in[3] = 12; }); },
         "opcode 12"},
        {"unbalanced program",  // instrument 0's first pop becomes a push
         [](Bytes& b) { b = WithTables([](SongData&, Bytes&, Bytes& pa, Bytes&) { pa[5 + 21 + 6] = 4; }); },
         "signal stack"},
        {"pattern beyond the table",
         [](Bytes& b) { b = WithTables([](SongData& s, Bytes&, Bytes&, Bytes&) { s.patternCount = 69; }); },
         "pattern 69"},
        {"parameter stream too long",
         [](Bytes& b) { b = WithTables([](SongData&, Bytes&, Bytes& pa, Bytes&) { pa.push_back(0); }); },
         "parameter stream"},
    };
    for (const BrokenFile& c : cases) {
        Bytes bytes = EncodeSongFile(BuiltInSong);
        c.damage(bytes);
        SongFile file;
        std::string error;
        EXPECT_FALSE(ParseSongFile(bytes.data(), bytes.size(), &file, &error)) << c.what;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << c.what << ": one line";
    }
}

TEST(SongFile, SavedFilesLoadAndBadPathsAreReported) {
    const std::string path = TempPath("song_file_test.song");
    std::string error;
    ASSERT_TRUE(SaveSongFile(path.c_str(), BuiltInSong, &error)) << error;
    SongFile file;
    ASSERT_TRUE(LoadSongFile(path.c_str(), &file, &error)) << error;
    EXPECT_EQ(EncodeSongFile(file.song), EncodeSongFile(BuiltInSong));

    EXPECT_FALSE(LoadSongFile((path + ".missing").c_str(), &file, &error));
    EXPECT_NE(error.find("cannot open"), std::string::npos) << error;

    // A file longer than any song file is refused without reading it whole.
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    Bytes big = EncodeSongFile(BuiltInSong);
    big.resize(SONG_FILE_MAX_BYTES + 100);
    std::fwrite(big.data(), 1, big.size(), f);
    std::fclose(f);
    EXPECT_FALSE(LoadSongFile(path.c_str(), &file, &error));
    EXPECT_NE(error.find("oversized"), std::string::npos) << error;
    std::remove(path.c_str());
}

// A save replaces the file whole, or fails and leaves the folder as it was:
// the old file and no temporary file beside it.
TEST(SongFile, ASaveReplacesTheFileWholeOrLeavesTheFolderAsItWas) {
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
        {"over a folder: written, then refused at the rename", "folder.song", Setup::TargetIsAFolder, false},
        {"cut short by the file size limit", "keep.song", Setup::FileSizeLimit, false},
        {"into a read-only folder", "keep.song", Setup::ReadOnlyFolder, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.setup == Setup::ReadOnlyFolder && geteuid() == 0) continue;  // root writes there anyway
        ScratchDir dir;
        WriteAll(dir.File("keep.song"), "precious");
        if (c.setup == Setup::TargetIsAFolder) std::filesystem::create_directory(dir.File("folder.song"));
        if (c.setup == Setup::TargetIsALink) std::filesystem::create_symlink("keep.song", dir.File("link.song"));
        const std::vector<std::string> before = Names(dir.path);
        const std::string target = dir.File(c.target);

        rlimit sizeLimit = {};
        getrlimit(RLIMIT_FSIZE, &sizeLimit);
        if (c.setup == Setup::FileSizeLimit) {
            std::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails instead of ending the test
            const rlimit small = {1000, sizeLimit.rlim_max};
            setrlimit(RLIMIT_FSIZE, &small);
        }
        if (c.setup == Setup::ReadOnlyFolder) chmod(dir.path.c_str(), 0555);
        std::string error;
        const bool saved = SaveSongFile(target.c_str(), BuiltInSong, &error);
        setrlimit(RLIMIT_FSIZE, &sizeLimit);
        chmod(dir.path.c_str(), 0755);

        ASSERT_EQ(saved, c.saved) << error;
        if (saved) {
            SongFile file;
            ASSERT_TRUE(LoadSongFile(target.c_str(), &file, &error)) << error;
            EXPECT_EQ(EncodeSongFile(file.song), EncodeSongFile(BuiltInSong));
            std::vector<std::string> after = before;
            if (std::find(after.begin(), after.end(), c.target) == after.end()) after.push_back(c.target);
            std::sort(after.begin(), after.end());
            EXPECT_EQ(Names(dir.path), after) << "no temporary file left";
            if (c.setup == Setup::TargetIsALink) {
                EXPECT_TRUE(std::filesystem::is_symlink(target)) << "the link was replaced by a file";
                EXPECT_EQ(ReadAll(dir.File("keep.song")), ReadAll(target));
            }
        } else {
            EXPECT_NE(error.find("cannot write '" + target + "': "), std::string::npos) << error;
            EXPECT_TRUE(ReadAll(dir.File("keep.song")) == "precious") << "the old file was changed";
            EXPECT_EQ(Names(dir.path), before) << "nothing added, nothing left behind";
        }
    }
}

}  // namespace
