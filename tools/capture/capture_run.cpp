#include "tools/capture/capture_run.h"

#include <algorithm>
#include <chrono>
#include <vector>

#include "tools/capture/encode_queue.h"
#include "tools/capture/progress.h"

namespace {

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A few frames in flight absorb the encoder's uneven pace (key frames, flushes).
constexpr size_t QUEUE_FRAMES = 4;

}  // namespace

bool RunCapture(MediaWriter* writer, const FrameStretch& stretch, int width, int height, int fps,
                const CaptureSources& sources, const std::atomic<bool>& stop, bool terminal,
                CaptureResult& result, std::string& error) {
    result = CaptureResult{};
    const auto start = std::chrono::steady_clock::now();
    EncodeQueue* queue = encode_queue_start(writer, QUEUE_FRAMES);
    Progress progress = progress_start(stretch.end - stretch.first, terminal);
    const size_t frameBytes = static_cast<size_t>(width) * height * 3;

    bool ok = true;
    for (int64_t k = stretch.first; k < stretch.end; ++k) {
        if (stop.load()) {
            result.interrupted = true;
            break;
        }
        std::vector<uint8_t> rgb(frameBytes);
        const auto renderStart = std::chrono::steady_clock::now();
        ok = sources.renderFrame(k, rgb.data(), error);
        result.renderSeconds += SecondsSince(renderStart);
        if (!ok) break;

        // The sound that plays while this frame shows; the last frame's runs to the song's end.
        const uint32_t begin = std::max(FramePosition(k, fps), stretch.firstSample);
        const uint32_t end = std::min(FramePosition(k + 1, fps), stretch.endSample);
        const float* sound = end > begin ? sources.sound(begin, end) : nullptr;
        if (!encode_queue_push(queue, std::move(rgb), sound, end > begin ? end - begin : 0)) {
            ok = false;  // encode_queue_finish says why
            break;
        }
        ++result.framesWritten;
        progress_update(progress, result.framesWritten);
    }
    progress_finish(progress, result.framesWritten);

    EncodeStats stats{};
    std::string encodeError;
    const bool encoded = encode_queue_finish(queue, encodeError, stats);
    if (ok && !encoded) error = encodeError;
    result.wallSeconds = SecondsSince(start);
    result.encodeSeconds = stats.encodeSeconds;
    result.waitSeconds = stats.waitSeconds;
    return ok && encoded;
}
