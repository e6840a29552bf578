// main.cpp - render-song: renders the soundtrack to files, with progress.
//
// The synthesizer renders on its own thread, exactly as in the demo, while this
// thread writes each stretch of the WAV as soon as renderedSamples covers it,
// so the file is all but written when the song is. Every output goes to a
// temporary file beside its final name and is renamed into place only once all
// of them are complete.
#include <atomic>
#include <bit>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "song/song.h"
#include "song/song_file.h"
#include "song/song_stems.h"
#include "song/song_text.h"
#include "synth/synth.h"
#include "tools/common/console.h"
#include "tools/common/exit_status.h"
#include "tools/common/fresh_memory.h"
#include "tools/common/output_file.h"
#include "tools/common/progress.h"
#include "tools/common/stop_signal.h"
#include "tools/render-song/render_song_options.h"
#include "tools/render-song/wav_file.h"

namespace {

// The WAV goes out in stretches of this many sample frames (1 MB) as they are rendered.
constexpr uint32_t WRITE_STRETCH = 131072;

// The WAV data and the envelope record are little-endian words, as they lie in memory.
static_assert(std::endian::native == std::endian::little);

int Fail(int status, const std::string& message) {
    return ReportFailure("render-song", status, message);
}

// Sample frames [begin, end) of the sound buffer as WAV data.
bool WriteFrames(OutputFile& wav, uint32_t begin, uint32_t end, std::string& error) {
    return WriteToOutput(wav, SoundBuffer + 2 * static_cast<size_t>(begin),
                         2 * sizeof(float) * (end - begin), error);
}

// Renders the song on a thread of its own and writes the WAV (when `wav` is
// open) as it grows. Returns false on a write failure, a stop signal or a song
// whose sound stops being a number (no more of it is written); the
// render thread is then left to the process's end. `renderSeconds` is the time
// until the last sample was rendered.
bool RenderAndWrite(OutputFile* wav, const std::string& songName, double& renderSeconds, std::string& error) {
    const auto start = std::chrono::steady_clock::now();
    if (wav != nullptr) {
        const std::vector<uint8_t> header = FloatWavHeader(SONG_SAMPLES, 2, SAMPLE_RATE);
        if (!WriteToOutput(*wav, header.data(), header.size(), error)) return false;
    }
    Progress progress = StartProgress(
        {"render-song", SONG_SAMPLES, nullptr, IsTerminal(stderr), stderr, 1.0});
    // Fresh memory: huge pages, and the page faults taken here, not on the renderer.
    AdviseHugePages(SoundBuffer, sizeof SoundBuffer);
    AdviseHugePages(EnvelopeRecord, sizeof EnvelopeRecord);
    std::thread renderer([] { RenderSong(SoundBuffer); });
    FaultInForWriting(SoundBuffer, sizeof SoundBuffer);
    FaultInForWriting(EnvelopeRecord, sizeof EnvelopeRecord);
    uint32_t written = 0;
    for (;;) {
        const uint32_t done = renderedSamples.load(std::memory_order_acquire);
        if (!SoundIsANumber(songName, error)) {
            renderer.detach();
            return false;
        }
        const bool finished = done == SONG_SAMPLES;
        if (finished && renderSeconds == 0.0) {
            renderSeconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
        const bool due =
            wav != nullptr && (done - written >= WRITE_STRETCH || (finished && done > written));
        if (StopSignal() != 0 || (due && !WriteFrames(*wav, written, done, error))) {
            renderer.detach();
            return false;
        }
        UpdateProgress(progress, done);
        if (due) {
            written = done;
            continue;  // more may be ready already
        }
        if (finished) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    renderer.join();
    FinishProgress(progress, SONG_SAMPLES);
    return true;
}

// Makes the stems' folder where there is none yet (`made` says so, for a failed
// run to take it away again); fails where the name is taken by something else.
bool MakeStemsDir(const std::string& dir, bool& made, std::string& error) {
    std::error_code failure;
    made = std::filesystem::create_directory(dir, failure);
    if (!failure && (made || std::filesystem::is_directory(dir, failure))) return true;
    error = "cannot make the folder '" + dir + "' for --stems" +
            (failure ? ": " + failure.message() : std::string(": something else has that name"));
    return false;
}

const char* NameForLog(const OutputFile& out) {
    return out.path == "-" ? "standard output" : out.path.c_str();
}

int Run(int argc, char** argv) {
    RenderSongOptions options;
    std::string error;
    if (!ParseRenderSongOptions(argc, argv, options, error))
        return Fail(EXIT_USAGE, error + " (see --help)");
    if (options.help) {
        std::fputs(RenderSongUsage().c_str(), stdout);
        return EXIT_DONE;
    }

    SongFile file;
    const SongData* song = &BuiltInSong;
    if (!options.songPath.empty()) {
        if (!LoadSongFile(options.songPath.c_str(), &file, &error))
            return Fail(EXIT_FAILED, error);
        song = &file.song;
    }
    if (!UseSong(*song, &error)) return Fail(EXIT_FAILED, "song: " + error);

    // Every output is opened (as a temporary file) before the long render, so a
    // bad path is reported at once and nothing existing is touched.
    InstallStopHandlers();
    OutputFile wav, envelopes, exported, stems[INSTRUMENT_COUNT];
    std::vector<OutputFile*> outputs = {&wav, &envelopes, &exported};
    std::vector<std::string> paths = {options.wavPath, options.envelopesPath, options.exportPath};
    for (uint32_t i = 0; i < INSTRUMENT_COUNT && !options.stemsDir.empty(); ++i) {
        outputs.push_back(&stems[i]);
        paths.push_back(StemPath(options.stemsDir, i));
    }
    bool madeStemsDir = false;
    auto discard = [&] {
        for (OutputFile* out : outputs) DiscardOutput(*out);
        std::error_code ignored;
        if (madeStemsDir) std::filesystem::remove(options.stemsDir, ignored);  // only while it is empty
    };
    auto abandon = [&](int status, const std::string& message) {
        discard();
        return Fail(status, message);
    };
    // A render ended by a failure or a stop signal.
    auto renderEnded = [&] {
        if (StopSignal() == 0) return abandon(EXIT_FAILED, error);
        discard();
        return ReportStopped("render-song");
    };
    if (!options.stemsDir.empty() && !MakeStemsDir(options.stemsDir, madeStemsDir, error))
        return Fail(EXIT_FAILED, error);
    for (size_t i = 0; i < outputs.size(); ++i) {
        if (paths[i].empty()) continue;
        if (!OpenOutput(*outputs[i], paths[i], error)) return abandon(FailedOrStopped(), error);
        if (outputs[i]->file == stdout) UseBinaryMode(stdout);
    }

    if (exported.file != nullptr) {
        std::string text;
        if (WantsSongText(options.exportPath) && !WriteSongText(*song, text, &error))
            return abandon(EXIT_FAILED, "song: " + error);
        const std::vector<uint8_t> bytes = WantsSongText(options.exportPath)
                                               ? std::vector<uint8_t>(text.begin(), text.end())
                                               : EncodeSongFile(*song);
        if (!WriteToOutput(exported, bytes.data(), bytes.size(), error))
            return abandon(EXIT_FAILED, error);
    }
    const std::string songName = options.songPath.empty() ? "the built-in song" : "song file " + options.songPath;
    const double songSeconds = static_cast<double>(SONG_SAMPLES) / SAMPLE_RATE;
    if (WantsRender(options)) {
        double renderSeconds = 0.0;
        if (!RenderAndWrite(wav.file != nullptr ? &wav : nullptr, songName, renderSeconds, error))
            return renderEnded();
        std::fprintf(stderr, "render-song: rendered %.2f s of audio in %.2f s (%.1f times real time)\n",
                     songSeconds, renderSeconds, songSeconds / renderSeconds);
        if (envelopes.file != nullptr &&
            !WriteToOutput(envelopes, EnvelopeRecord, sizeof EnvelopeRecord, error))
            return abandon(EXIT_FAILED, error);
    }
    // Each stem is a render of its own, of the song with the other instruments silent.
    for (uint32_t i = 0; i < INSTRUMENT_COUNT && !options.stemsDir.empty(); ++i) {
        const SongFile stem = StemSong(*song, i);
        ResetSynth();
        if (!UseSong(stem.song, &error)) return abandon(EXIT_FAILED, "song: " + error);  // not expected: *song passed
        double renderSeconds = 0.0;
        if (!RenderAndWrite(&stems[i], songName, renderSeconds, error)) return renderEnded();
        std::fprintf(stderr, "render-song: rendered instrument %u alone (%s) in %.2f s\n", i,
                     stems[i].path.c_str(), renderSeconds);
    }
    for (OutputFile* out : outputs) {
        if (out->path.empty()) continue;
        if (!CommitOutput(*out, error)) return abandon(EXIT_FAILED, error);
        std::fprintf(stderr, "render-song: wrote %s\n", NameForLog(*out));
    }
    return EXIT_DONE;
}

}  // namespace

int main(int argc, char** argv) {
    // A render thread left behind by a failure or a stop is not waited for.
    ExitNow(Run(argc, argv));
}
