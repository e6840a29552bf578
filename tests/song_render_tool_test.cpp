// render-song as a user meets it: its command line, its refusals, files that
// appear whole or not at all, and files that hold exactly what the synthesizer
// rendered, read back by another program.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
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

// Runs render-song as a child process and checks its exit code, its messages and the files it
// leaves behind. Plain runs go through RunTool, which waits for the end. Tests that stop a run
// spawn it through a shell that execs the tool, wait for a sign that it has got far enough, signal
// it and collect it with waitpid. Logs go to one scratch folder and outputs to another as a rule,
// so a listing of the second shows what the tool left. The last test also renders in this process,
// where ResetSynth and UseSong must come before RenderSong because they share global synthesizer
// state. The spawned children inherit this process's environment through environ.
extern char** environ;

namespace {

// What one finished run left: its exit code, or -1 if the shell that ran it did not exit normally,
// and the full text of both streams.
struct ToolRun {
    int exitCode;
    std::string out, err;
};

// Runs render-song with stdout and stderr kept apart, in files in `logs` unless
// stdout is sent elsewhere.
ToolRun RunTool(const ScratchDir& logs, const std::string& args, std::string out = "") {
    if (out.empty()) out = logs.File("stdout");
    const std::string err = logs.File("stderr");
    // The command line goes through a shell, so `args` is split at spaces and a path in it must
    // hold no blanks or shell characters. The redirections come last, after whatever the case
    // passes.
    const int status =
        std::system((std::string(RENDER_SONG_EXE) + " " + args + " >" + out + " 2>" + err).c_str());
    // The streams are read back after the command has ended, so they are complete. When `out`
    // names an output file, as for a WAV sent to standard output, its whole content is returned in
    // `out` as well.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadAll(out), ReadAll(err)};
}

std::string Seed(const char* name) { return std::string(SONG_CORPUS_DIR) + "/" + name; }

TEST(RenderSongTool, RefusesBadCommandLinesAndFilesWithOneClearMessage) {
    // Two folders, so that the captured streams in `logs` do not show up in the listing of `dir`
    // at the end.
    ScratchDir logs, dir;
    const std::string wav = dir.File("refused.wav");
    std::ofstream(dir.File("not-a-song.wav")) << std::string(20000, 'R');  // larger than any song file
    // Names the same file by another path. The case that reads this link and exports to its target
    // is refused only if the tool compares what the paths lead to, not their spelling.
    std::filesystem::create_symlink(Seed("builtin.song"), dir.path / "link.song");
    // Opening the stream is enough to create the file; nothing is written, so it stays at zero
    // bytes.
    std::ofstream(dir.File("empty.song")).flush();
    ASSERT_EQ(mkfifo(dir.File("fifo.song").c_str(), 0600), 0);
    struct Refusal {
        std::string args;
        int exitCode;
        std::string message;
    };
    // Exit code 2 stands for a command line that cannot be right, including two names for one
    // file; 1 stands for a file or folder that fails when used. So `-o s/instrument-8.wav --stems
    // ./s` gives 2, as the eighth stem would land on the same file, while `--stems` on an existing
    // regular file gives 1.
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
        {"--stems=", 2, "--stems needs a folder name"},
        {"-o s/instrument-8.wav --stems ./s", 2, "are the same file"},
        {"--stems " + dir.File("empty.song"), 1, "cannot make the folder"},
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
        // Names the command line in the failures of the checks that follow; the run itself is
        // already over.
        SCOPED_TRACE("render-song " + c.args);
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // The first newline must also be the last character, which allows exactly one line. On
        // empty text both sides would be npos and agree, so it is the message check above that
        // rules out a silent refusal.
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
        EXPECT_EQ(r.out, "") << "nothing on standard output";
    }
    // The listing must hold just the four inputs made above. In particular refused.wav, the output
    // named in many of the cases, must not exist, not even empty.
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
    // Takes the last line: the search starts before the final newline and finds the one that ends
    // the line before. For "a\nb\n" it starts at index 2, finds index 1 and yields "b\n". With a
    // single line rfind gives npos, and adding 1 wraps to 0, so the whole text is taken.
    const std::string last = r.err.substr(r.err.rfind('\n', r.err.size() - 2) + 1);
    // rfind with position 0 can match only at the start, so a result of 0 means that the line
    // begins with this text.
    EXPECT_EQ(last.rfind("render-song: song file " + Seed("unstable-filter.song") +
                             ": its sound is not a number from 0:30.00 on", 0),
              0u)
        << r.err;
    // The streamed part is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(Names(dir.path).empty()) << "written: " << Names(dir.path).front();
}

// Covers runs that fail by themselves and runs stopped by a signal. In both, the file already
// under the output name must keep its content, so the tool may not truncate it before the new one
// is complete.
TEST(RenderSongTool, AFailedOrStoppedRunLeavesExistingFilesAsTheyWere) {
    struct Case {
        const char* what;
        std::string args;  // KEEP stands for the existing file
        int stopSignal;    // sent once the render runs; 0: none
        int exitCode;
    };
    // The codes of the stopped runs are 128 plus the signal number: 130 for SIGINT (2) and 143 for
    // SIGTERM (15). Relative names such as env.bin land in the scratch folder because the command
    // changes to it first.
    const Case cases[] = {
        {"an unwritable envelope path", "-o KEEP --envelopes /nonexistent-dir/e.bin", 0, 1},
        {"a bad song", "--song " + Seed("bad-opcode.song") + " -o KEEP", 0, 1},
        {"a song whose sound is not a number", "--song " + Seed("unstable-filter.song") + " -o KEEP", 0, 1},
        {"SIGINT during the render", "-o KEEP --envelopes env.bin", SIGINT, 130},
        {"SIGTERM during the render", "-o KEEP --export-song s.song", SIGTERM, 143},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Fresh folders for each case: the listing must show keep.wav alone, and the wait for
        // progress must not read the log of an earlier run.
        ScratchDir logs, dir;
        const std::string keep = dir.File("keep.wav");
        std::ofstream(keep) << "precious";
        std::string args = c.args;
        // Each case has to contain KEEP: without it find returns npos and replace throws.
        args.replace(args.find("KEEP"), 4, keep);
        // exec puts the tool in the shell's place under the same process id, so the signal sent to
        // `pid` reaches the tool and waitpid reports the tool's own status.
        const std::string command = "cd " + dir.path.string() + " && exec " +
                                    std::string(RENDER_SONG_EXE) + " " + args + " 2>" +
                                    logs.File("stderr");
        const char* argv[] = {"sh", "-c", command.c_str(), nullptr};
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ), 0);
        if (c.stopSignal != 0) {
            // A percent sign in the log shows that progress is being reported, so the stop falls
            // within the render and not in the start-up. The wait gives up after 1000 sleeps of 5
            // ms, about five seconds, and the signal is then sent anyway.
            for (int i = 0; i < 1000 && ReadAll(logs.File("stderr")).find('%') == std::string::npos; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            // If the run has already ended, its process id stays reserved until waitpid collects
            // it, so the signal cannot hit another process.
            kill(pid, c.stopSignal);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        // Death by the signal itself would fail here: the tool has to catch it, clean up and exit
        // with a code.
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
    // head leaves after 100 bytes and closes the pipe while the tool still has sound to write.
    // PIPESTATUS[0] is the status of the tool, the first command of the pipe; without it the shell
    // would report that of head. Bash gives 128 + 13 = 141 for a death by SIGPIPE.
    const std::string command = "cd " + dir.path.string() + " && " + RENDER_SONG_EXE +
                                " -o - --envelopes env.bin 2>" + logs.File("stderr") +
                                " | head -c 100 >/dev/null; exit ${PIPESTATUS[0]}";
    // PIPESTATUS belongs to bash, and std::system starts sh, so bash is called by name. The single
    // quotes keep sh from expanding the variable first, which means the command itself may contain
    // none.
    const int status = std::system(("bash -c '" + command + "'").c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 141);
    const std::string err = ReadAll(logs.File("stderr"));
    for (const char* complaint : {"cannot", "pipe", "stopped"})
        EXPECT_EQ(err.find(complaint), std::string::npos) << "no complaint, only progress: " << err;
    EXPECT_EQ(Names(dir.path), std::vector<std::string>{}) << "no temporary file left";
    EXPECT_NE(RunTool(logs, "--help").out.find("SIGPIPE"), std::string::npos) << "documented";
}

// Opening a FIFO for writing blocks until a reader opens it, and no one does here. The stop has to
// break that wait, before any sound could be delivered.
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
        // A signal sent before the tool has its handler in place would kill it by the default
        // action, and the check for a normal exit below would fail.
        EXPECT_TRUE(WaitUntilCatching(pid, "render-song", signal));
        kill(pid, signal);
        int status = 0;
        bool ended = false;
        // waitpid with WNOHANG returns 0 while the child runs, so the loop polls for about five
        // seconds (500 times 10 ms). A blocking wait would hang the test on the very failure it
        // looks for.
        for (int i = 0; i < 500 && !ended; ++i) {
            ended = waitpid(pid, &status, WNOHANG) == pid;
            if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // Ends and collects a run that ignored the stop before the assertion below leaves the
        // test, so that no process stays behind.
        if (!ended) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
        ASSERT_TRUE(ended) << "still waiting for a reader after the stop";
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 128 + signal);
        EXPECT_NE(ReadAll(logs.File("stderr")).find("while waiting for a reader of"), std::string::npos)
            << ReadAll(logs.File("stderr"));
        // The FIFO was there before and must survive; the envelope record must not appear under
        // its own name or a temporary one.
        EXPECT_EQ(Names(dir.path), std::vector<std::string>{"pipe.wav"}) << "nothing else written";
    }
}

TEST(RenderSongTool, HelpAndExport) {
    ScratchDir logs, dir;
    const ToolRun help = RunTool(logs, "--help");
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("usage: render-song"), std::string::npos);

    const std::string path = dir.File("export.song");
    // Uses the joined form `--option=value`; the other tests pass the value as a separate
    // argument.
    const ToolRun r = RunTool(logs, "--export-song=" + path);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::vector<uint8_t> expected = EncodeSongFile(BuiltInSong);
    EXPECT_EQ(ReadAll(path), std::string(expected.begin(), expected.end()));
    // Ties the corpus file to the built-in tables: after a change to the built-in song this fails
    // until the seed is exported again.
    EXPECT_EQ(ReadAll(Seed("builtin.song")), ReadAll(path)) << "the fuzzer's seed is the current song";
}

// The song as text: written for a .txt name, read by content whatever the
// name, converted without a render, and refused with its line and column.
TEST(RenderSongTool, WritesAndReadsSongTextTellingTheFormsApartByContent) {
    ScratchDir logs, dir;
    const std::vector<uint8_t> binary = EncodeSongFile(BuiltInSong);
    const std::string songBytes(binary.begin(), binary.end());
    ASSERT_EQ(RunTool(logs, "--export-song " + dir.File("tune.txt")).exitCode, 0);
    const std::string text = ReadAll(dir.File("tune.txt"));
    EXPECT_NE(text.find("\nsong-text 1\n"), std::string::npos) << text.substr(0, 200);

    // The two forms are stored under each other's usual extension, so a reader that went by the
    // name would take the wrong one.
    WriteAll(dir.File("text-named.song"), text);
    WriteAll(dir.File("binary-named.txt"), songBytes);
    struct Conversion {
        std::string from, to, expected;
    };
    // Covers each form as source and as target. Comparing with the first export also shows that
    // nothing is lost on the way: text to binary must give the encoder's bytes, and binary to text
    // the same text again.
    const Conversion conversions[] = {
        {"tune.txt", "back.song", songBytes},
        {"text-named.song", "again.txt", text},
        {"binary-named.txt", "binary.song", songBytes},
        {"binary-named.txt", "text.txt", text},
    };
    for (const Conversion& c : conversions) {
        SCOPED_TRACE(c.from + " -> " + c.to);
        const ToolRun r = RunTool(logs, "--song " + dir.File(c.from) + " --export-song " + dir.File(c.to));
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err.find("rendered"), std::string::npos) << "converted without a render: " << r.err;
        EXPECT_EQ(ReadAll(dir.File(c.to)), c.expected);
    }

    std::string typo = text;
    // Drops one letter from the first use of the unit name, ten characters replaced by nine. The
    // text before it is untouched, so the error's position can be worked out from the string.
    typo.replace(typo.find("osc-trisaw"), 10, "osc-trisw");
    const size_t at = typo.find("osc-trisw");
    // Lines count from 1, so the line is one more than the newlines before the typo.
    const size_t line = 1 + std::count(typo.begin(), typo.begin() + static_cast<long>(at), '\n');
    const size_t column = at - typo.rfind('\n', at);
    WriteAll(dir.File("typo.txt"), typo);
    const ToolRun r = RunTool(logs, "--song " + dir.File("typo.txt") + " -o " + dir.File("typo.wav"));
    EXPECT_EQ(r.exitCode, 1);
    // The end of the expected text is copied from the actual message, starting after the 12
    // characters of "osc-silent, ". So the position and the start of the list are pinned, while
    // the unit names that follow may change without breaking the test.
    EXPECT_EQ(r.err, "render-song: " + dir.File("typo.txt") + ":" + std::to_string(line) + ":" +
                         std::to_string(column) + ": unknown unit 'osc-trisw'; expected envelope, osc-silent, " +
                         r.err.substr(r.err.find("osc-silent, ") + 12));
    EXPECT_FALSE(std::filesystem::exists(dir.File("typo.wav")));
}

// The float samples of a WAV render-song wrote.
std::vector<float> WavSamples(const std::string& path) {
    const std::string bytes = ReadAll(path);
    // Skips the 58-byte header and drops an incomplete sample at the end: 66 bytes give two
    // samples. The size test keeps the unsigned subtraction from wrapping, so a missing or short
    // file gives an empty list.
    std::vector<float> samples(bytes.size() > 58 ? (bytes.size() - 58) / 4 : 0);
    std::memcpy(samples.data(), bytes.data() + 58, samples.size() * 4);
    return samples;
}

TEST(RenderSongTool, StemsAreEightWavsThatAddUpToTheMix) {
    ScratchDir logs, dir;
    const ToolRun r = RunTool(logs, "-o " + dir.File("mix.wav") + " --stems " + dir.File("stems"));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::vector<float> mix = WavSamples(dir.File("mix.wav"));
    // Two channels, interleaved, for each frame of the song. The stems are held to the same length
    // below, so index k means the same moment and channel in all of them.
    ASSERT_EQ(mix.size(), 2u * SONG_SAMPLES);
    // Summed in double, so that adding the stems brings in next to no rounding of its own.
    std::vector<double> sum(mix.size(), 0.0);
    std::vector<bool> fullScale(mix.size(), false);
    std::vector<std::string> names;
    for (uint32_t i = 1; i <= INSTRUMENT_COUNT; ++i) {
        const std::string name = "instrument-" + std::to_string(i) + ".wav";
        names.push_back(name);
        EXPECT_EQ(ReadAll(dir.File("stems/" + name)).substr(0, 58), ReadAll(dir.File("mix.wav")).substr(0, 58))
            << name << ": not the mix's WAV header";
        const std::vector<float> stem = WavSamples(dir.File("stems/" + name));
        ASSERT_EQ(stem.size(), mix.size()) << name;
        for (size_t k = 0; k < stem.size(); ++k) {
            sum[k] += stem[k];
            // Marks positions where a stem reaches full scale: a value limited there no longer
            // adds up to the mix, so the comparison leaves them out.
            fullScale[k] = fullScale[k] || std::fabs(stem[k]) >= 1.0f;
        }
    }
    // The lists are compared entry by entry, so the names are put in text order, which differs
    // from number order once there are ten or more.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(Names(dir.path / "stems"), names);
    double largest = 0;
    for (size_t k = 0; k < mix.size(); ++k)
        if (!fullScale[k] && std::fabs(mix[k]) < 1.0f) largest = std::max(largest, std::fabs(sum[k] - mix[k]));
    // 2^-24 is the spacing of floats between 0.5 and 1, so the stems may miss the mix by four such
    // steps, about 2.4e-7, which leaves room for the rounding of the written samples.
    EXPECT_LE(largest, 4 * 0x1p-24) << "the stems do not add up to the mix";
}

// Stems appear together or not at all: a run stopped after the first stem is
// rendered writes none, and files that were there stay as they were.
TEST(RenderSongTool, StemsAreWrittenWholeOrNotAtAll) {
    ScratchDir logs, dir;
    std::filesystem::create_directory(dir.path / "kept");
    WriteAll(dir.File("kept/instrument-1.wav"), "precious");
    // "kept" exists and already holds a file with a stem's name; "new" does not exist, so the tool
    // has to make it and, once stopped, take it away again.
    for (const char* stems : {"kept", "new"}) {
        SCOPED_TRACE(stems);
        // A log for each run: with a shared one, the second wait could find the word from the
        // first run and send the stop too early.
        const std::string log = logs.File(std::string(stems) + ".log");
        const std::string command =
            "exec " + std::string(RENDER_SONG_EXE) + " --stems " + dir.File(stems) + " 2>" + log;
        const char* argv[] = {"sh", "-c", command.c_str(), nullptr};
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ), 0);
        const auto firstDone = [&] { return ReadAll(log).find("alone") != std::string::npos; };
        // Waits up to a minute (6000 times 10 ms) for the line that reports the first stem, since
        // a stop before that would not show that finished stems are held back.
        for (int i = 0; i < 6000 && !firstDone(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_TRUE(firstDone()) << "the test shows nothing: " << ReadAll(log);
        kill(pid, SIGINT);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 130) << ReadAll(log);
    }
    EXPECT_EQ(ReadAll(dir.File("kept/instrument-1.wav")), "precious");
    EXPECT_EQ(Names(dir.path / "kept"), std::vector<std::string>{"instrument-1.wav"});
    EXPECT_FALSE(std::filesystem::exists(dir.path / "new")) << "the folder made for the stems is left behind";
}

// A second Ctrl-C ends the run at once, even while a write is stuck on a pipe
// whose reader reads nothing; it still removes every unfinished file, however
// many outputs the run had open (here ten beside the pipe).
TEST(RenderSongTool, ASecondStopRemovesEveryUnfinishedFile) {
    ScratchDir logs, dir;
    const std::string fifo = dir.File("out.wav"), log = logs.File("stderr");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The shell opens the FIFO for reading and then becomes sleep, which keeps it open. The tool's
    // open therefore succeeds, but its writes block once the pipe's buffer is full.
    const std::string reader = "exec sleep 600 <" + fifo;  // opens the pipe, never reads it
    const std::string command = "cd " + dir.path.string() + " && exec " + std::string(RENDER_SONG_EXE) +
                                " -o out.wav --envelopes e.bin --export-song s.song --stems stems 2>" + log;
    const char* readerArgv[] = {"sh", "-c", reader.c_str(), nullptr};
    const char* argv[] = {"sh", "-c", command.c_str(), nullptr};
    pid_t readerPid = 0, pid = 0;
    ASSERT_EQ(posix_spawn(&readerPid, "/bin/sh", nullptr, nullptr, const_cast<char**>(readerArgv), environ), 0);
    ASSERT_EQ(posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ), 0);
    // Counts the unfinished outputs, in the stems folder too; the comparison adds 1 for each name
    // that ends in .tmp.
    const auto tmpFiles = [&] {
        size_t count = 0;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path))
            count += entry.path().extension() == ".tmp";
        return count;
    };
    for (int i = 0; i < 3000 && tmpFiles() < 10; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Ten is the envelope record, the exported song and eight stems. The pipe is written directly
    // and has no temporary file.
    ASSERT_EQ(tmpFiles(), 10u) << "the outputs were not opened: " << ReadAll(log);
    // On Linux this file names the kernel function in which the process sleeps, so pipe_write in
    // it shows that the tool is blocked on the full pipe.
    const std::string wchan = "/proc/" + std::to_string(pid) + "/wchan";
    for (int i = 0; i < 3000 && ReadAll(wchan).find("pipe_write") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_NE(ReadAll(wchan).find("pipe_write"), std::string::npos) << "the write to the pipe is not stuck";
    kill(pid, SIGINT);  // the first stop waits for the stuck write
    // Two pending signals of the same kind merge into one, so the pause lets the first be
    // delivered before the second is sent.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    kill(pid, SIGINT);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // The reader would sleep on for ten minutes; it is killed and collected before the last check.
    kill(readerPid, SIGKILL);
    waitpid(readerPid, nullptr, 0);
    EXPECT_EQ(tmpFiles(), 0u) << "unfinished files left behind: " << ReadAll(log);
}

TEST(RenderSongTool, WritesExactlyWhatTheSynthesizerRenders) {
    // The WAV goes to standard output, the status to standard error, so the
    // one never mixes into the other.
    ScratchDir logs, dir;
    const std::string wav = dir.File("song.wav"), envelopes = dir.File("envelopes.bin");
    // Passing `wav` as the third argument sends the tool's standard output into that file.
    const ToolRun r =
        RunTool(logs, "--song " + Seed("builtin.song") + " -o - --envelopes " + envelopes, wav);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("times real time"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("100%"), std::string::npos) << "progress: " << r.err;

    // The same song rendered here, from the built-in tables.
    ResetSynth();
    std::string error;
    // The reference is rendered into the global SoundBuffer and EnvelopeRecord, which the
    // comparisons below read; nothing may render in this process in between.
    ASSERT_TRUE(UseSong(BuiltInSong, &error)) << error;
    ::RenderSong(SoundBuffer);

    // Every block that the pattern lists fill sounds; the tool wrote no silence.
    const uint32_t blockFrames = 16 * SAMPLES_PER_TICK;
    // A block is 16 ticks of interleaved stereo, so block 1 covers the values from 2 * blockFrames
    // up to 4 * blockFrames. The mean square must exceed 1e-4, an RMS level of 0.01, so two
    // equally silent renders cannot pass as a match.
    for (uint32_t block = 0; block < 139; block++) {
        double energy = 0;
        for (uint32_t k = 2 * block * blockFrames; k < 2 * (block + 1) * blockFrames; k++)
            energy += double(SoundBuffer[k]) * SoundBuffer[k];
        ASSERT_GT(energy / (2 * blockFrames), 1e-4) << "block " << block << " is silent";
    }

    // FFmpeg reads the WAV as any player would: 32-bit float, stereo, 44100 Hz,
    // every sample the synthesizer's to the bit.
    EXPECT_EQ(ProbeValue(wav, "a:0", "stream=codec_name,sample_rate,channels"), "pcm_f32le\n44100\n2");
    // Decodes to headerless 32-bit floats on standard output. That is the format stored in the
    // WAV, so no conversion can alter a bit.
    const std::vector<uint8_t> samples =
        ReadCommandBytes("ffmpeg -v error -i '" + wav + "' -f f32le -acodec pcm_f32le -");
    // Asserted first, because the comparison reads sizeof SoundBuffer bytes from both sides.
    ASSERT_EQ(samples.size(), sizeof SoundBuffer);
    EXPECT_EQ(std::memcmp(samples.data(), SoundBuffer, sizeof SoundBuffer), 0);

    const std::string record = ReadAll(envelopes);
    ASSERT_EQ(record.size(), (ENVELOPE_ROWS + 1) * ENVELOPE_ROW_WORDS * 4u);
    EXPECT_EQ(std::memcmp(record.data(), EnvelopeRecord, record.size()), 0);
    // The record has one row more than ENVELOPE_ROWS; this cuts out that last row, which has to
    // stay zero.
    const std::string spareRow = record.substr(ENVELOPE_ROWS * ENVELOPE_ROW_WORDS * 4);
    EXPECT_EQ(spareRow, std::string(ENVELOPE_ROW_WORDS * 4, '\0'));
}

}  // namespace
