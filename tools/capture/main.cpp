// capture - renders the demo offline, deterministically, into a video file with
// its soundtrack, or one frame of it into a PNG. See CaptureUsage() for the
// command line and docs/capture.md for the whole story.
//
// Every check that can fail (the path, the graphics device, the encoder) runs
// before the long work, and the output is written under a temporary name beside
// its final one: it takes its final name only when complete, and a stopped run
// keeps what it rendered as NAME.partial.EXT.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "base/exit_status.h"
#include "song/song.h"
#include "song/song_file.h"
#include "synth/synth.h"
#include "tools/capture/capture_options.h"
#include "tools/capture/capture_run.h"
#include "tools/capture/demo_clock.h"
#include "tools/capture/frame_timeline.h"
#include "tools/capture/media_writer.h"
#include "tools/capture/soundtrack.h"
#include "tools/common/console.h"
#include "tools/common/output_file.h"
#include "tools/common/progress.h"
#include "tools/common/stop_signal.h"
#include "tools/scenes/png_file.h"
#include "tools/scenes/scene_file.h"
#include "tools/scenes/scene_renderer.h"
#include "tools/scenes/scene_trial.h"

namespace {

// Below this much song to render first, the wait is too short to mention.
constexpr uint32_t NOTABLE_WAIT_SAMPLES = 10 * SAMPLE_RATE;

int Fail(int status, const std::string& error) {
    return ReportFailure("capture", status, error);
}

bool Stopping() { return StopSignal() != 0; }

// Where a stop found the soundtrack: " while the soundtrack was at 12.345 s".
std::string DuringTheSoundtrack() {
    char text[80];
    std::snprintf(text, sizeof text, " while the soundtrack was at %.3f s",
                  static_cast<double>(SoundtrackSamplesReady()) / SAMPLE_RATE);
    return text;
}

// Says what is going on while the song renders up to a late first frame.
bool WaitForLeadIn(DemoClock& clock, int64_t frame) {
    if (frame < 0) return true;
    const uint32_t needed = SamplesNeededFor(frame, clock.fps);
    if (needed > SoundtrackSamplesReady() + NOTABLE_WAIT_SAMPLES) {
        std::fprintf(stderr,
                     "capture: rendering the soundtrack up to %.3f s first: the music values "
                     "of every frame build on the frames before it\n",
                     static_cast<double>(needed) / SAMPLE_RATE);
    }
    return StepDemoClockTo(clock, frame, Stopping);
}

std::string SizeNote(const CaptureOptions& o, const SceneRenderer& r) {
    // The default size is padded too (640x360 is 640x368 rendered); say so only
    // when a size was asked for.
    if (!o.sizeGiven || (r.imageWidth == r.width && r.imageHeight == r.height)) return "";
    return " (rendered " + std::to_string(r.imageWidth) + "x" + std::to_string(r.imageHeight) +
           ", whole 16x16 tiles, and cropped)";
}

// The scenes and the song to render: the built-in ones unless files are given.
struct Content {
    std::string scenes;  // the HLSL of --scenes
    SongFile songFile;   // the song of --song
    const SongData* song = &BuiltInSong;
    std::string songName = "the built-in song";
    SceneRendererDesc Renderer(const CaptureOptions& o) const {
        return {o.width, o.height, true, true, o.scenesPath.empty() ? nullptr : &scenes,
                o.scenesPath};
    }
};

bool LoadContent(const CaptureOptions& o, Content& c, std::string& error) {
    if (!o.scenesPath.empty() && !LoadSceneFile(o.scenesPath, c.scenes, error)) return false;
    if (o.songPath.empty()) return true;
    if (!LoadSongFile(o.songPath.c_str(), &c.songFile, &error)) return false;
    c.songName = "song file " + o.songPath;
    c.song = &c.songFile.song;
    return true;
}

int RunStill(const CaptureOptions& o, const Content& content) {
    int64_t frame = 0;
    if (!o.hasConstants) {
        frame = FrameAtOrAfterSeconds(o.stillSeconds, o.fps);
        if (frame >= SongFrameCount(o.fps))
            return Fail(EXIT_USAGE, AfterTheLastFrame("--still", o.stillSeconds, o.fps));
    }
    std::string error;
    InstallStopHandlers();
    OutputFile out;
    SceneRenderer renderer;
    const SceneRunCleanup cleanup{renderer, out};
    if (!OpenOutput(out, o.output, error)) return Fail(FailedOrStopped(), error);
    bool created = false;
    WhileAnsweringStops(out, "capture", [&] { created = CreateSceneRenderer(renderer, content.Renderer(o), error); });
    if (!created) return Fail(EXIT_FAILED, error);

    DemoClock clock = StartDemoClock(o.width, o.height, o.fps);
    if (o.hasConstants) {
        clock.constants.t = o.sceneTime;
        clock.constants.e = o.musicPhase;
        clock.constants.ee = o.flash;
        clock.scene = SceneOfSceneTime(o.sceneTime);
    } else {
        if (!StartSoundtrack(*content.song, SamplesNeededFor(frame, o.fps), error))
            return Fail(EXIT_FAILED, error);
        if (!Stopping() && !WaitForLeadIn(clock, frame))
            return ReportStopped("capture", DuringTheSoundtrack());
        if (!SoundIsANumber(content.songName, error)) return Fail(EXIT_FAILED, error);
    }
    if (Stopping()) return ReportStopped("capture");

    if (!o.hasConstants) {
        std::fprintf(stderr, "capture: rendering frame %lld (%.3f s) on %s\n",
                     static_cast<long long>(frame), static_cast<double>(frame) / o.fps,
                     SceneRendererDevice(renderer));
    }
    std::vector<uint8_t> rgb(static_cast<size_t>(o.width) * o.height * 3);
    // A stop abandons the frame (scene_renderer.h).
    const bool rendered = RenderSceneRgb(renderer, clock.constants, clock.scene, rgb.data(), error);
    if (Stopping()) return ReportStopped("capture");
    if (!rendered) return Fail(EXIT_FAILED, error);
    if (!WritePng(out.file, out.path, rgb.data(), o.width, o.height, error) ||
        !CommitOutput(out, error))
        return Fail(EXIT_FAILED, error);
    const FrameConstants& c = clock.constants;
    std::printf("frame constants: t=%.9g x=%.9g y=%.9g e=%.9g ee=%.9g scene=P%d\n", c.t, c.x, c.y,
                c.e, c.ee, clock.scene + 1);
    if (!o.hasConstants) {
        std::printf("frame %lld of a %d fps capture, song position %u (%.3f s)\n",
                    static_cast<long long>(frame), o.fps, clock.position,
                    static_cast<double>(clock.position) / SAMPLE_RATE);
    }
    std::printf("wrote %s (%dx%d)\n", o.output.c_str(), o.width, o.height);
    return EXIT_DONE;
}

int RunVideo(const CaptureOptions& o, const Content& content) {
    std::string error;
    FrameStretch stretch{};
    if (!PlanStretch(o.hasFrom, o.fromSeconds, o.hasTo, o.toSeconds, o.fps, stretch, error))
        return Fail(EXIT_USAGE, error);
    InstallStopHandlers();
    OutputFile out;
    SceneRenderer renderer;
    const SceneRunCleanup cleanup{renderer, out};
    if (!ReserveOutput(out, o.output, error)) return Fail(FailedOrStopped(), error);

    // The soundtrack renders while the scenes compile, as far as this stretch's
    // pictures and sound reach: a stretch late in the song (a farm's task, say)
    // waits less for its lead-in, and an early one leaves the rest of the song
    // unrendered instead of sharing the cores with it.
    const uint32_t soundNeeded =
        std::max(stretch.endSample, SamplesNeededFor(stretch.end - 1, o.fps));
    if (!StartSoundtrack(*content.song, soundNeeded, error)) return Fail(EXIT_FAILED, error);
    bool created = false;
    WhileAnsweringStops(out, "capture", [&] { created = CreateSceneRenderer(renderer, content.Renderer(o), error); });
    if (!created) return Fail(EXIT_FAILED, error);
    MediaWriter* writer = OpenMediaWriter(
        MediaWriterDesc{out.writePath, o.videoKind, o.width, o.height, o.fps, stretch.first,
                        out.path}, error);
    if (writer == nullptr) return Fail(EXIT_FAILED, error);

    std::fprintf(stderr,
                 "capture: %s, %s, %dx%d%s at %d fps: frames %lld to %lld (%.3f s to %.3f s, "
                 "%s)\n",
                 o.output.c_str(), FormatOf(o.videoKind).description, o.width, o.height,
                 SizeNote(o, renderer).c_str(), o.fps, static_cast<long long>(stretch.first),
                 static_cast<long long>(stretch.end - 1),
                 static_cast<double>(stretch.first) / o.fps,
                 static_cast<double>(stretch.end) / o.fps,
                 CountOf(stretch.end - stretch.first, "frame").c_str());
    std::fprintf(stderr, "capture: rendering on %s\n", SceneRendererDevice(renderer));

    // Music phase and flash of the first frame build on every frame before it:
    // step up to it now, so the progress counts only the frames' own time.
    DemoClock clock = StartDemoClock(o.width, o.height, o.fps);
    if (Stopping() || !WaitForLeadIn(clock, stretch.first - 1)) {
        DiscardMediaWriter(writer);
        return ReportStopped("capture", DuringTheSoundtrack());
    }

    CaptureSources sources;
    sources.renderFrame = [&](int64_t frame, uint8_t* rgb, std::string& renderError) {
        // Stepping waits only if the song is behind the frames, which it never is for long.
        StepDemoClockTo(clock, frame, nullptr);
        return SoundIsANumber(content.songName, renderError) &&
               RenderSceneRgb(renderer, clock.constants, clock.scene, rgb, renderError);
    };
    sources.sound = [](uint32_t begin, uint32_t end) {
        WaitForSoundtrack(end, nullptr);
        return SoundBuffer + 2 * static_cast<size_t>(begin);
    };
    sources.stopRequested = Stopping;

    CaptureResult result{};
    const bool ok = RunCapture({writer, stretch, o.width, o.height, o.fps, IsTerminal(stderr)},
                               sources, result, error);

    const double perFrame =
        result.framesWritten > 0 ? result.renderSeconds / result.framesWritten : 0.0;
    std::fprintf(stderr,
                 "capture: %s in %s: rendering %.1f s (%.3f s a frame), encoding %.1f s "
                 "on its own thread, %.1f s waiting for it\n",
                 CountOf(result.framesWritten, "frame").c_str(),
                 FormatDuration(result.wallSeconds).c_str(), result.renderSeconds, perFrame,
                 result.encodeSeconds, result.waitSeconds);
    // The sound of the last frames may be rendered after their pictures were.
    if (ok && !result.interrupted) WaitForSoundtrack(soundNeeded, nullptr);
    if (!ok || !SoundIsANumber(content.songName, error)) return Fail(EXIT_FAILED, error);
    if (result.interrupted && result.framesWritten == 0) {
        const std::string when =
            result.framesLeftOut > 0
                ? " before the " + CountOf(result.framesLeftOut, "frame") + " rendered could be encoded"
                : "";
        return ReportStopped("capture", when);
    }
    if (result.interrupted) {
        // Kept, and playable, but under a name that no one takes for the whole stretch.
        std::string partial;
        if (!CommitOutputBeside(out, PartialName(out.target), partial, error))
            return Fail(EXIT_FAILED, error);
        std::string leftOut;
        if (result.framesLeftOut > 0)
            leftOut = " (" + CountOf(result.framesLeftOut, "frame") + " rendered after them could not be encoded in time)";
        std::fprintf(stderr,
                     "capture: %s: %s holds the first %s (%.3f s)%s and plays; %s was not "
                     "written\n",
                     StoppedBy().c_str(), partial.c_str(),
                     CountOf(result.framesWritten, "frame").c_str(),
                     static_cast<double>(result.framesWritten) / o.fps, leftOut.c_str(),
                     o.output.c_str());
        return ExitStatusOfSignal(StopSignal());
    }
    if (!CommitOutput(out, error)) return Fail(EXIT_FAILED, error);
    std::fprintf(stderr, "capture: wrote %s\n", o.output.c_str());
    return EXIT_DONE;
}

int Run(int argc, char** argv) {
    CaptureOptions options;
    std::string error;
    if (!ParseCaptureOptions(argc, argv, options, error)) return Fail(EXIT_USAGE, error);
    switch (options.mode) {
        case CaptureMode::Help:
            std::fputs(CaptureUsage().c_str(), stdout);
            return EXIT_DONE;
        case CaptureMode::ExportScenes:
            InstallStopHandlers();
            if (!WriteBuiltInScenes(options.exportScenesPath, error))
                return Fail(FailedOrStopped(), error);
            std::fprintf(stderr, "capture: wrote %s\n", options.exportScenesPath.c_str());
            return EXIT_DONE;
        case CaptureMode::Still:
        case CaptureMode::Video:
            break;
    }
    // Edited content is read and checked before anything else is done.
    Content content;
    if (!LoadContent(options, content, error)) return Fail(EXIT_FAILED, error);
    return options.mode == CaptureMode::Still ? RunStill(options, content)
                                              : RunVideo(options, content);
}

}  // namespace

int main(int argc, char** argv) {
    if (IsSceneTrial(argc, argv)) return RunSceneTrial();
    // The synthesizer's thread may still be rendering the rest of the song.
    ExitNow(Run(argc, argv));
}
