// render-song as a user meets it: its command line, its refusals, and files
// that hold exactly what the synthesizer rendered.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "song/song.h"
#include "song/song_file.h"
#include "synth/synth.h"
#include "tools/render-song/wav_file.h"

namespace {

struct ToolRun {
    int exitCode;
    std::string out, err;
};

// Per process, so that test cases running side by side keep apart.
std::string Temp(const std::string& name) {
    return ::testing::TempDir() + "render_song_test_" + std::to_string(getpid()) + "_" + name;
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

ToolRun RunTool(const std::string& args) {
    const std::string out = Temp("stdout"), err = Temp("stderr");
    int status = std::system((std::string(RENDER_SONG_EXE) + " " + args + " >" + out + " 2>" + err).c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadAll(out), ReadAll(err)};
}

std::string Seed(const char* name) { return std::string(SONG_CORPUS_DIR) + "/" + name; }

struct Refusal {
    std::string args;
    int exitCode;
    std::string message;
};

TEST(RenderSongTool, RefusesBadCommandLinesAndFilesWithOneClearMessage) {
    const std::string wav = Temp("refused.wav");
    const Refusal cases[] = {
        {"--bogus", 2, "unknown option '--bogus'"},
        {"stray", 2, "unexpected argument 'stray'"},
        {"-o", 2, "-o needs a file name"},
        {"--song", 2, "--song needs a file name"},
        {"", 2, "nothing to do"},
        {"-o a.wav -o b.wav", 2, "--output is given twice"},
        {"-o a.out --envelopes a.out", 2, "two outputs name the same file 'a.out'"},
        {"-o /nonexistent-dir/x.wav", 1, "cannot write /nonexistent-dir/x.wav"},
        {"--envelopes /nonexistent-dir/e.bin", 1, "cannot write /nonexistent-dir/e.bin"},
        {"-o " + wav + " --export-song /nonexistent-dir/s.song", 1, "cannot write"},
        {"--song /nonexistent-dir/s.song -o " + wav, 1, "cannot open"},
        {"--song " + Seed("truncated.song") + " -o " + wav, 1, "truncated"},
        {"--song " + Seed("header-only.song") + " -o " + wav, 1, "truncated"},
        {"--song " + Seed("oversized.song") + " -o " + wav, 1, "oversized"},
        {"--song " + Seed("bad-opcode.song") + " -o " + wav, 1, "opcode 12"},
        {"--song " + Seed("unbalanced.song") + " -o " + wav, 1, "signal stack"},
        {"--song " + Seed("pattern-beyond-table.song") + " -o " + wav, 1, "pattern 70"},
    };
    for (const Refusal& c : cases) {
        ToolRun r = RunTool(c.args);
        SCOPED_TRACE("render-song " + c.args);
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
    }
    EXPECT_NE(access(wav.c_str(), F_OK), 0) << "no output is left behind";
}

TEST(RenderSongTool, HelpAndExport) {
    ToolRun help = RunTool("--help");
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("usage: render-song"), std::string::npos);
    EXPECT_NE(help.out.find("--export-song"), std::string::npos);

    const std::string path = Temp("export.song");
    ToolRun r = RunTool("--export-song " + path);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::vector<uint8_t> expected = EncodeSongFile(BuiltInSong);
    EXPECT_EQ(ReadAll(path), std::string(expected.begin(), expected.end()));
    EXPECT_EQ(ReadAll(Seed("builtin.song")), ReadAll(path)) << "the fuzzer's seed is the current song";
}

TEST(RenderSongTool, WritesExactlyWhatTheSynthesizerRenders) {
    const std::string wav = Temp("song.wav"), envelopes = Temp("envelopes.bin");
    ToolRun r = RunTool("--song " + Seed("builtin.song") + " -o " + wav + " --envelopes " + envelopes);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("times real time"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("100%"), std::string::npos) << "progress: " << r.err;

    // The same song rendered here, from the built-in tables.
    ResetSynth();
    std::string error;
    ASSERT_TRUE(UseSong(BuiltInSong, &error)) << error;
    ::RenderSong(SoundBuffer);

    // Every block that the pattern lists fill sounds; the tool wrote no silence.
    const uint32_t blockFrames = 16 * SAMPLES_PER_TICK;
    for (uint32_t block = 0; block < 139; block++) {
        double energy = 0;
        for (uint32_t k = 2 * block * blockFrames; k < 2 * (block + 1) * blockFrames; k++)
            energy += double(SoundBuffer[k]) * SoundBuffer[k];
        ASSERT_GT(energy / (2 * blockFrames), 1e-4) << "block " << block << " is silent";
    }

    std::string wavBytes = ReadAll(wav);
    std::vector<uint8_t> header = FloatWavHeader(SONG_SAMPLES, 2, SAMPLE_RATE);
    ASSERT_EQ(wavBytes.size(), header.size() + sizeof SoundBuffer);
    EXPECT_EQ(std::memcmp(wavBytes.data(), header.data(), header.size()), 0);
    EXPECT_EQ(std::memcmp(wavBytes.data() + header.size(), SoundBuffer, sizeof SoundBuffer), 0);

    std::string record = ReadAll(envelopes);
    ASSERT_EQ(record.size(), (ENVELOPE_ROWS + 1) * ENVELOPE_ROW_WORDS * 4u);
    EXPECT_EQ(std::memcmp(record.data(), EnvelopeRecord, record.size()), 0);
    const std::string spareRow = record.substr(ENVELOPE_ROWS * ENVELOPE_ROW_WORDS * 4);
    EXPECT_EQ(spareRow, std::string(ENVELOPE_ROW_WORDS * 4, '\0'));
    std::remove(wav.c_str());
    std::remove(envelopes.c_str());
}

TEST(RenderSongTool, FloatWavHeaderDescribesTheData) {
    std::vector<uint8_t> h = FloatWavHeader(1000, 2, 44100);
    ASSERT_EQ(h.size(), WAV_FLOAT_HEADER_BYTES);
    auto word = [&h](size_t at) { return h[at] | h[at + 1] << 8 | h[at + 2] << 16 | uint32_t(h[at + 3]) << 24; };
    auto half = [&h](size_t at) { return h[at] | h[at + 1] << 8; };
    EXPECT_EQ(std::string(h.begin(), h.begin() + 4), "RIFF");
    EXPECT_EQ(word(4), 50u + 8000u) << "RIFF size: everything after its own 8 bytes";
    EXPECT_EQ(std::string(h.begin() + 8, h.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(half(20), 3) << "IEEE float";
    EXPECT_EQ(half(22), 2);
    EXPECT_EQ(word(24), 44100u);
    EXPECT_EQ(word(28), 44100u * 8);
    EXPECT_EQ(half(32), 8);
    EXPECT_EQ(half(34), 32);
    EXPECT_EQ(std::string(h.begin() + 38, h.begin() + 42), "fact");
    EXPECT_EQ(word(46), 1000u);
    EXPECT_EQ(std::string(h.begin() + 50, h.begin() + 54), "data");
    EXPECT_EQ(word(54), 8000u);
}

}  // namespace
