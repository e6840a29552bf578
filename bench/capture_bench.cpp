// capture_bench - what capturing costs on top of rendering: the same frames
// dispatched alone (the graphics layer's bare cost) and through capture's own
// loop (read-back, cropping, encoding on its thread, the file written), in
// alternation, best of a few rounds each; and, first, the frames' encoding
// alone, the work that capturing adds.
//
//     capture_bench [frames [rounds [WxH [mp4|mkv]]]]
//         frames  frames per round, a third from each scene (default 12)
//         rounds  rounds of each (default 3)
//
// The soundtrack is rendered first and waited for, so only the frames are
// timed. Wall time is what a capture takes; the process's CPU time shows how
// much work was done.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "base/scene_values.h"
#include "song/song.h"
#include "synth/synth.h"
#include "tools/capture/capture_run.h"
#include "tools/capture/demo_clock.h"
#include "tools/capture/frame_timeline.h"
#include "tools/capture/media_writer.h"
#include "tools/capture/soundtrack.h"
#include "tools/scenes/scene_renderer.h"

namespace {

constexpr int FPS = 30;
// A stretch of each scene's first pass, the same frames every round.
constexpr double STRETCH_STARTS[3] = {15.0, 45.0, 75.0};

// What one picture needs to be drawn, worked out before any timing so that the bare and the
// captured rounds draw identical frames without running the demo clock again.
struct Frame {
    FrameConstants constants;
    int scene;
};

double Seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Processor time of the whole process, so work on an encoding thread counts too and the figure can
// exceed the wall time.
double CpuSeconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

struct Timing {
    double wall;
    double cpu;
};

// Draws the stretches in order through DrawScene alone, with no pictures handed back. Timing is
// set only when every frame succeeded.
bool Bare(SceneRenderer& renderer, const std::vector<std::vector<Frame>>& stretches,
          Timing& timing, std::string& error) {
    const auto start = std::chrono::steady_clock::now();
    const double cpu = CpuSeconds();
    for (const auto& stretch : stretches)
        for (const Frame& f : stretch)
            if (!DrawScene(renderer, renderer.scenes[f.scene], f.constants, error)) return false;
    timing = {Seconds(start), CpuSeconds() - cpu};
    return true;
}

// Runs capture's loop once per stretch, each time with a new writer on the same path, so opening
// three writers is part of the measured time. The frames come from the same stretches that Bare
// draws.
bool Captured(SceneRenderer& renderer, const std::vector<std::vector<Frame>>& stretches,
              VideoKind kind, const std::string& path, Timing& timing, std::string& error) {
    const auto start = std::chrono::steady_clock::now();
    const double cpu = CpuSeconds();
    for (size_t s = 0; s < stretches.size(); ++s) {
        // Must be worked out exactly as main does when it fills the stretches, since the callback
        // below subtracts it to find a frame.
        const int64_t first = FrameAtOrAfterSeconds(STRETCH_STARTS[s], FPS);
        const int64_t count = static_cast<int64_t>(stretches[s].size());
        MediaWriter* writer =
            OpenMediaWriter({path, kind, renderer.width, renderer.height, FPS}, error);
        if (writer == nullptr) return false;
        CaptureSources sources;
        sources.renderFrame = [&](int64_t k, uint8_t* rgb, std::string& renderError) {
            // k is the frame's number in the demo, not in the stretch: k = first is element 0, and
            // k = first + count - 1 is the last one.
            const Frame& f = stretches[s][static_cast<size_t>(k - first)];
            return RenderSceneRgb(renderer, f.constants, f.scene, rgb, renderError);
        };
        // The sound holds two values per sample frame, so begin = 1000 points 2000 values in.
        // Widening to size_t before the multiplication keeps it from wrapping at 32 bits.
        sources.sound = [](uint32_t begin, uint32_t) { return SoundBuffer + 2 * size_t{begin}; };
        CaptureResult result{};
        std::FILE* quiet = std::tmpfile();
        const bool ok = RunCapture({writer, StretchOfFrames(first, first + count, FPS),
                                    renderer.width, renderer.height, FPS, false, quiet},
                                   sources, result, error);
        std::fclose(quiet);
        if (!ok) return false;
    }
    timing = {Seconds(start), CpuSeconds() - cpu};
    return true;
}

// The frames encoded alone, from pictures rendered once beforehand: the work
// that capturing adds, without a renderer to compete with.
bool EncodedAlone(const std::vector<std::vector<uint8_t>>& pictures, int width, int height,
                  VideoKind kind, const std::string& path, Timing& timing, std::string& error) {
    const auto start = std::chrono::steady_clock::now();
    const double cpu = CpuSeconds();
    MediaWriter* writer = OpenMediaWriter({path, kind, width, height, FPS}, error);
    if (writer == nullptr) return false;
    // The position of frame 1 serves as the sound length of one picture. Every picture gets the
    // same piece from the start of SoundBuffer, as here the amount of sound matters and not its
    // place in the song.
    const uint32_t soundFrames = CaptureFramePosition(1, FPS);
    for (const std::vector<uint8_t>& rgb : pictures) {
        if (!AddVideoFrame(writer, rgb.data(), error) ||
            !AddAudio(writer, SoundBuffer, soundFrames, error)) {
            // The writer was opened here and is given up here when a picture or its sound is
            // refused; the error already holds the reason.
            DiscardMediaWriter(writer);
            return false;
        }
    }
    // Finishing comes before the clock is read, so whatever the writer still has to do at the end
    // is counted.
    if (!FinishMediaWriter(writer, error)) return false;
    timing = {Seconds(start), CpuSeconds() - cpu};
    return true;
}

int Usage() {
    std::fprintf(stderr, "usage: capture_bench [frames 3..3000 [rounds 1..100 [WxH [mp4|mkv]]]]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    // atoi gives 0 for text that is not a number, and the range test below then refuses it.
    const int frames = argc > 1 ? std::atoi(argv[1]) : 12;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    int width = 640, height = 360;
    std::string error;
    // The size is parsed last and only if given; otherwise 640x360 stands. A bad size gets the
    // usage line rather than the parser's own message.
    if (frames < 3 || frames > 3000 || rounds < 1 || rounds > 100 ||
        (argc > 3 && !ParsePictureSize(argv[3], width, height, error)))
        return Usage();
    const std::string format = argc > 4 ? argv[4] : "mp4";
    if (format != "mp4" && format != "mkv") return Usage();
    const VideoKind kind = format == "mkv" ? VideoKind::Lossless : VideoKind::H264Aac;

    if (!StartSoundtrack(BuiltInSong, SONG_SAMPLES, error) || !WaitForSoundtrack(SONG_SAMPLES, nullptr)) {
        std::fprintf(stderr, "capture_bench: %s\n", error.c_str());
        return 1;
    }
    SceneRenderer renderer;
    if (!CreateSceneRenderer(renderer, {width, height}, error)) {
        std::fprintf(stderr, "capture_bench: %s\n", error.c_str());
        return 1;
    }
    std::vector<std::vector<Frame>> stretches(3);
    for (int s = 0; s < 3; ++s) {
        // Each stretch starts a clock of its own and steps it first to the stretch's opening
        // frame, then one frame at a time, keeping the constants and the scene at every step.
        DemoClock clock = StartDemoClock(width, height, FPS);
        const int64_t first = FrameAtOrAfterSeconds(STRETCH_STARTS[s], FPS);
        for (int64_t k = first; k < first + frames / 3; ++k) {
            StepDemoClockTo(clock, k, nullptr);
            stretches[s].push_back({clock.constants, clock.scene});
        }
    }
    // The frames really made, as each stretch gets frames / 3 rounded down: 14 asked for gives 3 *
    // 4 = 12. The averages divide by this number, not by the one asked for.
    const int count = 3 * (frames / 3);
    const std::string path =
        (std::filesystem::temp_directory_path() / ("capture_bench." + format)).string();
    std::printf("device: %s; %d frames at %dx%d (rendered %dx%d), %s\n",
                SceneRendererDevice(renderer), count, width, height, renderer.imageWidth,
                renderer.imageHeight, format.c_str());

    // All pictures stay in memory at three bytes a pixel, so that no drawing falls into the
    // encoding time. Twelve at 640x360 take 12 * 691200 bytes, about 8.3 MB.
    std::vector<std::vector<uint8_t>> pictures;
    for (const auto& stretch : stretches) {
        for (const Frame& f : stretch) {
            pictures.emplace_back(static_cast<size_t>(width) * height * 3);
            if (!RenderSceneRgb(renderer, f.constants, f.scene, pictures.back().data(), error)) {
                std::fprintf(stderr, "capture_bench: %s\n", error.c_str());
                return 1;
            }
        }
    }
    Timing encoded{};
    if (!EncodedAlone(pictures, width, height, kind, path, encoded, error)) {
        std::fprintf(stderr, "capture_bench: %s\n", error.c_str());
        return 1;
    }
    std::printf("encoding alone: %.3f s a frame (cpu %.3f)\n", encoded.wall / count,
                encoded.cpu / count);

    // The huge wall times make the first round the best so far, whatever it measures.
    Timing bestBare{1e30, 0}, bestCapture{1e30, 0};
    for (int round = 0; round < rounds; ++round) {
        Timing bare{}, captured{};
        if (!Bare(renderer, stretches, bare, error) ||
            !Captured(renderer, stretches, kind, path, captured, error)) {
            std::fprintf(stderr, "capture_bench: %s\n", error.c_str());
            return 1;
        }
        // The percentage is the extra wall time over bare drawing: 0.020 s bare and 0.025 s
        // captured print +25.0%.
        std::printf("round %d: bare %.3f s a frame (cpu %.3f), capture %.3f s a frame (cpu %.3f): "
                    "%+.1f%%\n",
                    round + 1, bare.wall / count, bare.cpu / count, captured.wall / count,
                    captured.cpu / count, 100.0 * (captured.wall / bare.wall - 1.0));
        // The whole Timing is copied, so the CPU time shown is that of the fastest round by wall
        // time, not the lowest one seen. The two bests may come from different rounds, and the
        // last percentage need not match any round's.
        if (bare.wall < bestBare.wall) bestBare = bare;
        if (captured.wall < bestCapture.wall) bestCapture = captured;
    }
    std::printf("best: bare %.3f s a frame (cpu %.3f), capture %.3f s a frame (cpu %.3f): %+.1f%%\n",
                bestBare.wall / count, bestBare.cpu / count, bestCapture.wall / count,
                bestCapture.cpu / count, 100.0 * (bestCapture.wall / bestBare.wall - 1.0));
    std::filesystem::remove(path);
    DestroySceneRenderer(renderer);
    // _Exit need not flush stdio, so without this the results could be lost when stdout is a pipe
    // or a file.
    std::fflush(stdout);
    std::_Exit(0);  // the soundtrack's thread is detached
}
