// main.cpp - render-song: renders the soundtrack to files, with progress.
//
// The synthesizer renders on its own thread, exactly as in the demo; this
// thread polls renderedSamples to draw the progress and waits for the end.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "song/song.h"
#include "song/song_file.h"
#include "synth/synth.h"
#include "tools/render-song/render_song_options.h"
#include "tools/render-song/wav_file.h"

namespace {

constexpr int EXIT_USAGE = 2;

int Fail(const std::string& message) {
    std::fprintf(stderr, "render-song: %s\n", message.c_str());
    return EXIT_FAILURE;
}

// An output file opened before the long render, so a bad path is reported at once.
struct OutputFile {
    std::string path;
    std::FILE* f = nullptr;
};

bool Open(OutputFile* out, const std::string& path, std::string* error) {
    out->path = path;
    if (path.empty()) return true;
    out->f = std::fopen(path.c_str(), "wb");
    if (!out->f) *error = "cannot write " + path + ": " + std::strerror(errno);
    return out->f != nullptr;
}

bool Close(OutputFile* out, bool written, std::string* error) {
    if (!out->f) return true;
    bool ok = (std::fclose(out->f) == 0) && written;
    out->f = nullptr;
    if (!ok) {
        *error = "cannot write " + out->path + ": " + std::strerror(errno);
        std::remove(out->path.c_str());
    }
    return ok;
}

// Draws a bar on a terminal; elsewhere prints a plain line every 10 percent.
struct Progress {
    bool terminal = isatty(STDERR_FILENO) != 0;
    int lastShown = -1;

    void Show(uint32_t done) {
        int percent = static_cast<int>(uint64_t(done) * 100 / SONG_SAMPLES);
        if (terminal) {
            if (percent == lastShown) return;
            constexpr int WIDTH = 40;
            char bar[WIDTH + 1];
            int filled = percent * WIDTH / 100;
            for (int i = 0; i < WIDTH; i++) bar[i] = i < filled ? '#' : '.';
            bar[WIDTH] = '\0';
            std::fprintf(stderr, "\rrendering [%s] %3d%%", bar, percent);
            if (done == SONG_SAMPLES) std::fputc('\n', stderr);
        } else {
            if (percent / 10 == lastShown / 10 && lastShown >= 0) return;
            std::fprintf(stderr, "rendering: %d%%\n", percent / 10 * 10);
        }
        std::fflush(stderr);
        lastShown = percent;
    }
};

double RenderWithProgress() {
    auto start = std::chrono::steady_clock::now();
    std::thread renderer([] { RenderSong(SoundBuffer); });
    Progress progress;
    for (;;) {
        uint32_t done = renderedSamples.load(std::memory_order_acquire);
        progress.Show(done);
        if (done == SONG_SAMPLES) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    renderer.join();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    RenderSongOptions options;
    std::string error;
    if (!ParseRenderSongOptions(argc, argv, &options, &error)) {
        std::fprintf(stderr, "render-song: %s (see --help)\n", error.c_str());
        return EXIT_USAGE;
    }
    if (options.help) {
        std::fputs(RENDER_SONG_USAGE, stdout);
        return EXIT_SUCCESS;
    }

    SongFile file;
    const SongData* song = &BuiltInSong;
    if (!options.songPath.empty()) {
        if (!LoadSongFile(options.songPath.c_str(), &file, &error))
            return Fail("song file " + options.songPath + ": " + error);
        song = &file.song;
    }
    if (!UseSong(*song, &error)) return Fail("song: " + error);

    OutputFile wav, envelopes;
    // On a failure no half-written output is left behind.
    auto abandon = [&wav, &envelopes](const std::string& message) {
        std::string ignored;
        Close(&wav, false, &ignored);
        Close(&envelopes, false, &ignored);
        return Fail(message);
    };
    if (!Open(&wav, options.wavPath, &error) || !Open(&envelopes, options.envelopesPath, &error))
        return abandon(error);
    if (!options.exportPath.empty()) {
        if (!SaveSongFile(options.exportPath.c_str(), *song, &error))
            return abandon("song file " + options.exportPath + ": " + error);
        std::printf("render-song: wrote %s\n", options.exportPath.c_str());
    }
    if (!WantsRender(options)) return EXIT_SUCCESS;

    double seconds = RenderWithProgress();
    double songSeconds = double(SONG_SAMPLES) / SAMPLE_RATE;
    std::printf("render-song: rendered %.2f s of audio in %.2f s (%.1f times real time)\n", songSeconds, seconds,
                songSeconds / seconds);

    bool ok = true;
    if (wav.f) {
        ok = Close(&wav, WriteFloatWav(wav.f, SoundBuffer, SONG_SAMPLES, 2, SAMPLE_RATE), &error) && ok;
        if (ok) std::printf("render-song: wrote %s\n", wav.path.c_str());
    }
    if (envelopes.f && ok) {
        bool written = WriteWordsLittleEndian(envelopes.f, EnvelopeRecord, std::size(EnvelopeRecord));
        ok = Close(&envelopes, written, &error);
        if (ok) std::printf("render-song: wrote %s\n", envelopes.path.c_str());
    }
    if (!ok) return abandon(error);
    return EXIT_SUCCESS;
}
