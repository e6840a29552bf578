// render-song as a user meets it: its command line, its refusals, files that
// appear whole or not at all, and files that hold exactly what the synthesizer
// rendered, read back by another program.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "song/song.h"
#include "song/song_file.h"
#include "synth/synth.h"
#include "tests/capture_test_util.h"

extern char** environ;

namespace {

struct ToolRun {
    int exitCode;
    std::string out, err;
};

// Runs render-song with stdout and stderr kept apart, in files in `logs` unless
// stdout is sent elsewhere.
ToolRun RunTool(const ScratchDir& logs, const std::string& args, std::string out = "") {
    if (out.empty()) out = logs.File("stdout");
    const std::string err = logs.File("stderr");
    const int status =
        std::system((std::string(RENDER_SONG_EXE) + " " + args + " >" + out + " 2>" + err).c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadAll(out), ReadAll(err)};
}

std::string Seed(const char* name) { return std::string(SONG_CORPUS_DIR) + "/" + name; }

TEST(RenderSongTool, RefusesBadCommandLinesAndFilesWithOneClearMessage) {
    ScratchDir logs, dir;
    const std::string wav = dir.File("refused.wav");
    std::ofstream(dir.File("not-a-song.wav")) << std::string(20000, 'R');  // larger than any song file
    std::filesystem::create_symlink(Seed("builtin.song"), dir.path / "link.song");
    std::ofstream(dir.File("empty.song")).flush();
    ASSERT_EQ(mkfifo(dir.File("fifo.song").c_str(), 0600), 0);
    struct Refusal {
        std::string args;
        int exitCode;
        std::string message;
    };
    const Refusal cases[] = {
        {"--bogus", 2, "unknown option '--bogus'"},
        {"stray", 2, "unexpected argument 'stray'"},
        {"-o", 2, "--output needs a file name"},
        {"--output=", 2, "--output needs a file name"},
        {"-o -h", 2, "--output needs a file name, not the option '-h'"},
        {"--song", 2, "--song needs a file name"},
        {"", 2, "nothing to do"},
        {"-o a.wav -o b.wav", 2, "--output is given twice"},
        {"-o a.out --envelopes ./a.out", 2, "are the same file"},
        {"-o - --envelopes -", 2, "are the same file"},
        {"-o x.song --export-song ./x.song", 2, "are the same file"},
        {"--song " + dir.File("link.song") + " --export-song " + Seed("builtin.song"), 2,
         "are the same file"},
        {"-o /nonexistent-dir/x.wav", 1, "cannot write '/nonexistent-dir/x.wav'"},
        {"--envelopes /nonexistent-dir/e.bin", 1, "cannot write '/nonexistent-dir/e.bin'"},
        {"-o " + wav + " --export-song /nonexistent-dir/s.song", 1, "cannot write"},
        {"-o " + dir.path.string(), 1, "is a directory"},
        {"--song /nonexistent-dir/s.song -o " + wav, 1, "cannot open"},
        {"--song " + dir.path.string() + " -o " + wav, 1, "is a directory"},
        {"--song " + dir.File("not-a-song.wav") + " -o " + wav, 1, "not a song file"},
        {"--song " + Seed("truncated.song") + " -o " + wav, 1, "truncated"},
        {"--song " + Seed("header-only.song") + " -o " + wav, 1, "truncated"},
        {"--song " + Seed("oversized.song") + " -o " + wav, 1, "oversized"},
        {"--song " + Seed("bad-opcode.song") + " -o " + wav, 1, "opcode 12"},
        {"--song " + Seed("unbalanced.song") + " -o " + wav, 1, "signal stack"},
        {"--song " + Seed("pattern-beyond-table.song") + " -o " + wav, 1, "pattern 70"},
        {"--song " + dir.File("empty.song") + " -o " + wav, 1, "song file " + dir.File("empty.song") + ": empty"},
        // Read, a FIFO with no writer would hold the run for ever; /dev/zero would fill the memory.
        {"--song " + dir.File("fifo.song") + " -o " + wav, 1,
         "song file " + dir.File("fifo.song") + ": is not a regular file"},
        {"--song /dev/zero -o " + wav, 1, "song file /dev/zero: is not a regular file"},
    };
    for (const Refusal& c : cases) {
        const ToolRun r = RunTool(logs, c.args);
        SCOPED_TRACE("render-song " + c.args);
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
        EXPECT_EQ(r.out, "") << "nothing on standard output";
    }
    EXPECT_EQ(Names(dir.path), (std::vector<std::string>{"empty.song", "fifo.song", "link.song", "not-a-song.wav"}))
        << "no output is left behind";
}

// A filter made unstable: from 30 s on the sound is NaN, which would be written
// as full-scale DC. Found as the song renders, the song is refused in one line
// after the progress lines, and nothing is written.
TEST(RenderSongTool, ASongWhoseSoundIsNotANumberIsRefused) {
    ScratchDir logs, dir;
    const ToolRun r = RunTool(logs, "--song " + Seed("unstable-filter.song") + " -o " + dir.File("a.wav") +
                                        " --envelopes " + dir.File("e.bin"));
    EXPECT_EQ(r.exitCode, 1);
    const std::string last = r.err.substr(r.err.rfind('\n', r.err.size() - 2) + 1);
    EXPECT_EQ(last.rfind("render-song: song file " + Seed("unstable-filter.song") +
                             ": its sound is not a number from 0:30.00 on", 0),
              0u)
        << r.err;
    EXPECT_TRUE(Names(dir.path).empty()) << "written: " << Names(dir.path).front();
}

TEST(RenderSongTool, AFailedOrStoppedRunLeavesExistingFilesAsTheyWere) {
    struct Case {
        const char* what;
        std::string args;  // KEEP stands for the existing file
        int stopSignal;    // sent once the render runs; 0: none
        int exitCode;
    };
    const Case cases[] = {
        {"an unwritable envelope path", "-o KEEP --envelopes /nonexistent-dir/e.bin", 0, 1},
        {"a bad song", "--song " + Seed("bad-opcode.song") + " -o KEEP", 0, 1},
        {"a song whose sound is not a number", "--song " + Seed("unstable-filter.song") + " -o KEEP", 0, 1},
        {"SIGINT during the render", "-o KEEP --envelopes env.bin", SIGINT, 130},
        {"SIGTERM during the render", "-o KEEP --export-song s.song", SIGTERM, 143},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir logs, dir;
        const std::string keep = dir.File("keep.wav");
        std::ofstream(keep) << "precious";
        std::string args = c.args;
        args.replace(args.find("KEEP"), 4, keep);
        const std::string command = "cd " + dir.path.string() + " && exec " +
                                    std::string(RENDER_SONG_EXE) + " " + args + " 2>" +
                                    logs.File("stderr");
        const char* argv[] = {"sh", "-c", command.c_str(), nullptr};
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ), 0);
        if (c.stopSignal != 0) {
            for (int i = 0; i < 1000 && ReadAll(logs.File("stderr")).find('%') == std::string::npos; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            kill(pid, c.stopSignal);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.exitCode) << ReadAll(logs.File("stderr"));
        EXPECT_EQ(ReadAll(keep), "precious");
        EXPECT_EQ(Names(dir.path), std::vector<std::string>{"keep.wav"}) << "nothing else written";
    }
}

TEST(RenderSongTool, AClosedPipeEndsTheRunQuietlyAndLeavesNothingBehind) {
    // As the standard tools end on a closed pipe: by SIGPIPE (141 in a shell),
    // without a message, and the unfinished envelope record is removed.
    ScratchDir logs, dir;
    const std::string command = "cd " + dir.path.string() + " && " + RENDER_SONG_EXE +
                                " -o - --envelopes env.bin 2>" + logs.File("stderr") +
                                " | head -c 100 >/dev/null; exit ${PIPESTATUS[0]}";
    const int status = std::system(("bash -c '" + command + "'").c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 141);
    const std::string err = ReadAll(logs.File("stderr"));
    for (const char* complaint : {"cannot", "pipe", "stopped"})
        EXPECT_EQ(err.find(complaint), std::string::npos) << "no complaint, only progress: " << err;
    EXPECT_EQ(Names(dir.path), std::vector<std::string>{}) << "no temporary file left";
    EXPECT_NE(RunTool(logs, "--help").out.find("SIGPIPE"), std::string::npos) << "documented";
}

TEST(RenderSongTool, AStopWhileWaitingForAPipesReaderEndsTheRun) {
    for (int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(strsignal(signal));
        ScratchDir logs, dir;
        const std::string fifo = dir.File("pipe.wav");
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        const std::string command = "exec " + std::string(RENDER_SONG_EXE) + " -o " + fifo +
                                    " --envelopes " + dir.File("env.bin") + " 2>" + logs.File("stderr");
        const char* argv[] = {"sh", "-c", command.c_str(), nullptr};
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ), 0);
        EXPECT_TRUE(WaitUntilCatching(pid, "render-song", signal));
        kill(pid, signal);
        int status = 0;
        bool ended = false;
        for (int i = 0; i < 500 && !ended; ++i) {
            ended = waitpid(pid, &status, WNOHANG) == pid;
            if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (!ended) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
        ASSERT_TRUE(ended) << "still waiting for a reader after the stop";
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 128 + signal);
        EXPECT_NE(ReadAll(logs.File("stderr")).find("while waiting for a reader of"), std::string::npos)
            << ReadAll(logs.File("stderr"));
        EXPECT_EQ(Names(dir.path), std::vector<std::string>{"pipe.wav"}) << "nothing else written";
    }
}

TEST(RenderSongTool, HelpAndExport) {
    ScratchDir logs, dir;
    const ToolRun help = RunTool(logs, "--help");
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("usage: render-song"), std::string::npos);

    const std::string path = dir.File("export.song");
    const ToolRun r = RunTool(logs, "--export-song=" + path);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::vector<uint8_t> expected = EncodeSongFile(BuiltInSong);
    EXPECT_EQ(ReadAll(path), std::string(expected.begin(), expected.end()));
    EXPECT_EQ(ReadAll(Seed("builtin.song")), ReadAll(path)) << "the fuzzer's seed is the current song";
}

TEST(RenderSongTool, WritesExactlyWhatTheSynthesizerRenders) {
    // The WAV goes to standard output, the status to standard error, so the
    // one never mixes into the other.
    ScratchDir logs, dir;
    const std::string wav = dir.File("song.wav"), envelopes = dir.File("envelopes.bin");
    const ToolRun r =
        RunTool(logs, "--song " + Seed("builtin.song") + " -o - --envelopes " + envelopes, wav);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("times real time"), std::string::npos) << r.err;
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

    // FFmpeg reads the WAV as any player would: 32-bit float, stereo, 44100 Hz,
    // every sample the synthesizer's to the bit.
    EXPECT_EQ(ProbeValue(wav, "a:0", "stream=codec_name,sample_rate,channels"), "pcm_f32le\n44100\n2");
    const std::vector<uint8_t> samples =
        ReadCommandBytes("ffmpeg -v error -i '" + wav + "' -f f32le -acodec pcm_f32le -");
    ASSERT_EQ(samples.size(), sizeof SoundBuffer);
    EXPECT_EQ(std::memcmp(samples.data(), SoundBuffer, sizeof SoundBuffer), 0);

    const std::string record = ReadAll(envelopes);
    ASSERT_EQ(record.size(), (ENVELOPE_ROWS + 1) * ENVELOPE_ROW_WORDS * 4u);
    EXPECT_EQ(std::memcmp(record.data(), EnvelopeRecord, record.size()), 0);
    const std::string spareRow = record.substr(ENVELOPE_ROWS * ENVELOPE_ROW_WORDS * 4);
    EXPECT_EQ(spareRow, std::string(ENVELOPE_ROW_WORDS * 4, '\0'));
}

}  // namespace
