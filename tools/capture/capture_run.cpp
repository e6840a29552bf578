#include "tools/capture/capture_run.h"

#include <algorithm>
#include <chrono>
#include <vector>

#include "tools/capture/encode_queue.h"
#include "tools/common/progress.h"

namespace {

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A few frames in flight absorb the encoder's uneven pace (key frames, flushes).
constexpr size_t QUEUE_FRAMES = 4;

}  // namespace

bool RunCapture(const CaptureRunDesc& d, const CaptureSources& sources, CaptureResult& result,
                std::string& error) {
    result = CaptureResult{};
    const auto start = std::chrono::steady_clock::now();
    EncodeQueue* queue = StartEncodeQueue(d.writer, QUEUE_FRAMES);
    Progress progress =
        StartProgress({"capture", d.stretch.end - d.stretch.first, "frame", d.terminal, d.log});
    const size_t frameBytes = static_cast<size_t>(d.width) * d.height * 3;

    bool ok = true;
    for (int64_t k = d.stretch.first; k < d.stretch.end; ++k) {
        if (sources.stopRequested && sources.stopRequested()) {
            result.interrupted = true;
            break;
        }
        std::vector<uint8_t> rgb(frameBytes);
        const auto renderStart = std::chrono::steady_clock::now();
        ok = sources.renderFrame(k, rgb.data(), error);
        result.renderSeconds += SecondsSince(renderStart);
        if (!ok) break;

        // The sound that plays while this frame shows; the last frame's runs to the song's end.
        const uint32_t begin = std::max(CaptureFramePosition(k, d.fps), d.stretch.firstSample);
        const uint32_t end = std::min(CaptureFramePosition(k + 1, d.fps), d.stretch.endSample);
        const float* sound = end > begin ? sources.sound(begin, end) : nullptr;
        if (!PushToEncodeQueue(queue, std::move(rgb), sound, end > begin ? end - begin : 0)) {
            ok = false;  // FinishEncodeQueue says why
            break;
        }
        ++result.framesWritten;
        UpdateProgress(progress, result.framesWritten);
    }
    FinishProgress(progress, result.framesWritten);

    EncodeStats stats{};
    std::string encodeError;
    const bool encoded = FinishEncodeQueue(queue, stats, encodeError);
    // A push refused by a failed encoder leaves the reason to the encoder.
    if (!encoded && (ok || error.empty())) error = encodeError;
    result.wallSeconds = SecondsSince(start);
    result.encodeSeconds = stats.encodeSeconds;
    result.waitSeconds = stats.waitSeconds;
    return ok && encoded;
}
