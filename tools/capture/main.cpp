// capture - renders the demo offline, deterministically, into a video file with
// its soundtrack, or one frame of it into a PNG. See CaptureUsage() for the
// command line and docs/capture.md for the whole story.
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cerrno>
#include <vector>

#include "synth/synth.h"
#include "tools/capture/capture_options.h"
#include "tools/capture/capture_run.h"
#include "tools/capture/demo_clock.h"
#include "tools/capture/frame_timeline.h"
#include "tools/capture/media_writer.h"
#include "tools/capture/png_writer.h"
#include "tools/capture/progress.h"
#include "tools/capture/scene_renderer.h"
#include "tools/capture/soundtrack.h"

namespace {

constexpr int EXIT_FAILED = 1;
constexpr int EXIT_USAGE = 2;
constexpr int EXIT_INTERRUPTED = 130;

std::atomic<bool> stopRequested{false};

// The first Ctrl-C asks the loop to finish the file; a second one ends the
// process at once, as Ctrl-C normally does.
void OnStopSignal(int signal) {
    stopRequested.store(true);
    std::signal(signal, SIG_DFL);
}

int Fail(int code, const std::string& error) {
    std::fprintf(stderr, "capture: %s\n", error.c_str());
    return code;
}

void SayPadding(const SceneRenderer& r) {
    if (r.paddedWidth == r.width && r.paddedHeight == r.height) return;
    std::fprintf(stderr,
                 "capture: %dx%d is not a whole number of 16x16 tiles: rendering %dx%d and "
                 "keeping the top left %dx%d\n",
                 r.width, r.height, r.paddedWidth, r.paddedHeight, r.width, r.height);
}

void PrintConstants(const FrameConstants& c, int scene) {
    std::printf("frame constants: t=%.9g x=%.9g y=%.9g e=%.9g ee=%.9g scene=P%d\n", c.t, c.x, c.y,
                c.e, c.ee, scene + 1);
}

int RunStill(const CaptureOptions& o) {
    int64_t frame = 0;
    if (!o.hasConstants) {
        frame = FrameAtOrAfter(o.stillSeconds, o.fps);
        if (frame >= SongFrameCount(o.fps)) {
            char text[128];
            std::snprintf(text, sizeof text, "--still %g is past the song's end (%.3f s)",
                          o.stillSeconds, static_cast<double>(SONG_SAMPLES) / SAMPLE_RATE);
            return Fail(EXIT_USAGE, text);
        }
    }
    // Find out now, not after the rendering, that the file cannot be written.
    if (FILE* probe = std::fopen(o.output.c_str(), "wb")) {
        std::fclose(probe);
    } else {
        return Fail(EXIT_FAILED, "cannot write '" + o.output + "': " + std::strerror(errno));
    }

    std::string error;
    DemoClock clock = StartDemoClock(o.width, o.height, o.fps);
    if (o.hasConstants) {
        clock.constants.t = o.sceneTime;
        clock.constants.e = o.musicPhase;
        clock.constants.ee = o.flash;
        clock.scene = SceneOfSceneTime(o.sceneTime);
    } else {
        if (!StartSoundtrack(error)) {
            std::remove(o.output.c_str());
            return Fail(EXIT_FAILED, error);
        }
        StepDemoClockTo(clock, frame);
    }

    SceneRenderer renderer;
    if (!CreateSceneRenderer(renderer, o.width, o.height, error)) {
        std::remove(o.output.c_str());
        return Fail(EXIT_FAILED, error);
    }
    SayPadding(renderer);
    std::vector<uint8_t> rgb(static_cast<size_t>(o.width) * o.height * 3);
    const bool ok = RenderScene(renderer, clock.constants, clock.scene, rgb.data(), error) &&
                    WritePng(o.output, rgb.data(), o.width, o.height, error);
    DestroySceneRenderer(renderer);
    if (!ok) {
        std::remove(o.output.c_str());
        return Fail(EXIT_FAILED, error);
    }
    PrintConstants(clock.constants, clock.scene);
    if (!o.hasConstants) {
        std::printf("frame %lld of a %d fps capture, song position %u (%.3f s)\n",
                    static_cast<long long>(frame), o.fps, clock.position,
                    static_cast<double>(clock.position) / SAMPLE_RATE);
    }
    std::printf("wrote %s (%dx%d)\n", o.output.c_str(), o.width, o.height);
    return 0;
}

int RunVideo(const CaptureOptions& o) {
    std::string error;
    FrameStretch stretch{};
    if (!PlanStretch(o.hasFrom, o.fromSeconds, o.hasTo, o.toSeconds, o.fps, stretch, error)) {
        return Fail(EXIT_USAGE, error);
    }
    MediaWriter* writer =
        media_writer_open(MediaWriterDesc{o.output, o.videoKind, o.width, o.height, o.fps}, error);
    if (writer == nullptr) return Fail(EXIT_FAILED, error);
    // From here on an interrupt stops the loop, which then finishes the file.
    std::signal(SIGINT, OnStopSignal);
    std::signal(SIGTERM, OnStopSignal);

    const int64_t count = stretch.end - stretch.first;
    std::fprintf(stderr,
                 "capture: %s, %s, %dx%d at %d fps: frames %lld to %lld (%.3f s to %.3f s, "
                 "%lld frames)\n",
                 o.output.c_str(),
                 o.videoKind == VideoKind::Lossless ? "lossless FFV1 + FLAC" : "H.264 + AAC",
                 o.width, o.height, o.fps, static_cast<long long>(stretch.first),
                 static_cast<long long>(stretch.end - 1),
                 static_cast<double>(stretch.first) / o.fps,
                 static_cast<double>(stretch.end) / o.fps, static_cast<long long>(count));

    SceneRenderer renderer;
    if (!StartSoundtrack(error) || !CreateSceneRenderer(renderer, o.width, o.height, error)) {
        media_writer_discard(writer);
        return Fail(EXIT_FAILED, error);
    }
    SayPadding(renderer);
    std::fprintf(stderr, "capture: rendering on %s\n", SceneRendererDevice(renderer));

    DemoClock clock = StartDemoClock(o.width, o.height, o.fps);
    CaptureSources sources;
    sources.renderFrame = [&](int64_t frame, uint8_t* rgb, std::string& renderError) {
        StepDemoClockTo(clock, frame);
        return RenderScene(renderer, clock.constants, clock.scene, rgb, renderError);
    };
    sources.sound = [](uint32_t begin, uint32_t end) {
        WaitForSoundtrack(end);
        return SoundBuffer + 2 * static_cast<size_t>(begin);
    };

    CaptureResult result{};
    const bool ok = RunCapture(writer, stretch, o.width, o.height, o.fps, sources, stopRequested,
                               isatty(STDERR_FILENO) != 0, result, error);
    DestroySceneRenderer(renderer);

    const double perFrame = result.framesWritten > 0 ? result.renderSeconds / result.framesWritten
                                                     : 0.0;
    std::fprintf(stderr,
                 "capture: %lld frames in %s: rendering %.1f s (%.3f s a frame), encoding %.1f s "
                 "on its own thread, %.1f s waiting for it\n",
                 static_cast<long long>(result.framesWritten),
                 FormatDuration(result.wallSeconds).c_str(), result.renderSeconds, perFrame,
                 result.encodeSeconds, result.waitSeconds);
    if (!ok) return Fail(EXIT_FAILED, error);
    if (result.interrupted && result.framesWritten == 0) {
        std::remove(o.output.c_str());
        std::fprintf(stderr, "capture: stopped before the first frame; no file written\n");
        return EXIT_INTERRUPTED;
    }
    if (result.interrupted) {
        std::fprintf(stderr,
                     "capture: stopped early: %s holds the first %lld frames (%.3f s) and plays\n",
                     o.output.c_str(), static_cast<long long>(result.framesWritten),
                     static_cast<double>(result.framesWritten) / o.fps);
        return EXIT_INTERRUPTED;
    }
    std::fprintf(stderr, "capture: wrote %s\n", o.output.c_str());
    return 0;
}

int Run(int argc, char** argv) {
    CaptureOptions options;
    std::string error;
    if (!ParseCaptureOptions(argc, argv, options, error)) return Fail(EXIT_USAGE, error);
    switch (options.mode) {
        case CaptureMode::Help:
            std::fputs(CaptureUsage(), stdout);
            return 0;
        case CaptureMode::Still:
            return RunStill(options);
        case CaptureMode::Video:
            break;
    }
    return RunVideo(options);
}

}  // namespace

int main(int argc, char** argv) {
    const int code = Run(argc, argv);
    // The synthesizer's thread may still be rendering the rest of the song, which
    // no one needs any more: end without waiting for it.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(code);
}
