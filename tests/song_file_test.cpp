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

// Writes v least significant byte first, so 48000 (0xBB80) becomes the bytes 80 BB 00 00. The
// length of b never changes, so at + 4 must not exceed its size.
void PutWord(Bytes& b, size_t at, uint32_t v) {
    for (int k = 0; k < 4; k++) b[at + k] = static_cast<uint8_t>(v >> (8 * k));
}

// The name is appended with no separator, because TempDir() already ends in one.
std::string TempPath(const char* name) {
    return std::string(::testing::TempDir()) + name;
}

TEST(SongFile, BuiltInSongSurvivesTheRoundTrip) {
    Bytes bytes = EncodeSongFile(BuiltInSong);
    // A 76-byte header, 70 pattern rows of 16 bytes, eight lists of 144, 144 instruction bytes,
    // 428 parameter bytes and 21 delay times of two bytes each: 2962 in all. A change to the
    // built-in song's tables changes this sum and the literal sizes compared below.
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
    // Encoding the parsed song again must give the same bytes, which also covers header words that
    // have no comparison of their own above.
    EXPECT_EQ(EncodeSongFile(s), bytes);
}

TEST(SongFile, CopiesOwnTheirTables) {
    Bytes bytes = EncodeSongFile(BuiltInSong);
    SongFile copy;
    {
        SongFile original;
        std::string error;
        ASSERT_TRUE(ParseSongFile(bytes.data(), bytes.size(), &original, &error)) << error;
        // SongData refers to its tables through pointers, so a plain memberwise copy would still
        // point into the original's vectors, which are gone after this block. The assignment has
        // to aim the pointers at the copy's own vectors, and the encoding after the block reads
        // through them.
        copy = original;
    }
    EXPECT_EQ(copy.song.patternTable, copy.patternTable.data());
    EXPECT_EQ(copy.song.delayTimes, copy.delayTimes.data());
    EXPECT_EQ(EncodeSongFile(copy.song), bytes);
}

struct BrokenFile {
    const char* what;
    // Gets a freshly encoded valid song and may edit it in place, change its length or replace it
    // entirely.
    std::function<void(Bytes&)> damage;
    std::string message;  // a part of the one-line message
};

// A song file with one table changed, encoded consistently.
Bytes WithTables(const std::function<void(SongData&, Bytes&, Bytes&, Bytes&)>& change) {
    Bytes instructions(BuiltInSong.instructions, BuiltInSong.instructions + BuiltInSong.instructionBytes);
    Bytes params(BuiltInSong.params, BuiltInSong.params + BuiltInSong.paramBytes);
    Bytes lists(BuiltInSong.patternLists, BuiltInSong.patternLists + 8 * 144);
    SongData song = BuiltInSong;
    // The callback runs before the pointers and byte counts are set, so of its edits to the
    // SongData only fields not assigned below survive, such as patternCount.
    change(song, instructions, params, lists);
    // Pointers are taken only now because a push_back in the callback can move a vector's storage.
    // The counts follow the new sizes, so the header agrees with the tables and the parser has to
    // find the fault in the contents.
    song.instructions = instructions.data();
    song.instructionBytes = static_cast<uint32_t>(instructions.size());
    song.params = params.data();
    song.paramBytes = static_cast<uint32_t>(params.size());
    // No length goes with the lists, so a callback must leave them at 8 * 144 bytes.
    song.patternLists = lists.data();
    return EncodeSongFile(song);
}

TEST(SongFile, BrokenFilesAreRefusedWithAReason) {
    // Cutting the last byte leaves the header's counts alone, so the message must still announce
    // this full size.
    const size_t size = EncodeSongFile(BuiltInSong).size();
    // PutWord rows overwrite header words in place: version at 4, sample rate at 8, tick length at
    // 12, a run of constants from 28, then the pattern, instruction, parameter and delay counts at
    // 60, 64, 68 and 72. A count of 0xFFFFFFFF would wrap a 32-bit sum of table sizes, so it must
    // be refused by name. WithTables rows keep the header consistent and break only the contents:
    // with patternCount 69 the highest valid index is 68, so a list entry of 69 is out of range.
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
        // Each case damages its own fresh encoding, so no damage carries over to the next.
        Bytes bytes = EncodeSongFile(BuiltInSong);
        c.damage(bytes);
        SongFile file;
        std::string error;
        EXPECT_FALSE(ParseSongFile(bytes.data(), bytes.size(), &file, &error)) << c.what;
        // A refusal for some other reason fails here too, since the message must contain the
        // expected part.
        EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << c.what << ": one line";
    }
}

TEST(SongFile, EncodedFilesLoadAndBadPathsAreReported) {
    const std::string path = TempPath("song_file_test.song");
    const Bytes encoded = EncodeSongFile(BuiltInSong);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(encoded.data(), 1, encoded.size(), f);
    std::fclose(f);
    std::string error;
    SongFile file;
    ASSERT_TRUE(LoadSongFile(path.c_str(), &file, &error)) << error;
    EXPECT_EQ(EncodeSongFile(file.song), EncodeSongFile(BuiltInSong));

    // Nothing creates this path, so the failure comes from opening the file and not from its
    // contents.
    EXPECT_FALSE(LoadSongFile((path + ".missing").c_str(), &file, &error));
    EXPECT_NE(error.find("cannot open"), std::string::npos) << error;

    // A file longer than any song file is refused without reading it whole.
    f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    Bytes big = EncodeSongFile(BuiltInSong);
    // The added bytes are zeros behind an intact song, so the header and tables remain valid and
    // only the length gives cause for refusal.
    big.resize(SONG_FILE_MAX_BYTES + 100);
    std::fwrite(big.data(), 1, big.size(), f);
    std::fclose(f);
    EXPECT_FALSE(LoadSongFile(path.c_str(), &file, &error));
    EXPECT_NE(error.find("oversized"), std::string::npos) << error;
    std::remove(path.c_str());
}

}  // namespace
