#include "tools/capture/capture_run.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "tools/common/progress.h"

namespace {

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A few frames in flight absorb the encoder's uneven pace (key frames, flushes).
constexpr size_t QUEUE_FRAMES = 4;

// One picture and the sound that plays while it shows; the sound stays valid
// until the file is finished.
struct EncodeItem {
    std::vector<uint8_t> rgb;
    const float* stereo;
    size_t soundFrames;
};

// Frames handed to the encoding thread, so the next frame renders while the
// last one is encoded.
struct EncodeQueue {
    MediaWriter* writer = nullptr;
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<EncodeItem> items;
    bool closing = false;
    bool failed = false;
    std::string error;
    double encodeSeconds = 0.0;
};

void EncodeLoop(EncodeQueue& q) {
    for (;;) {
        EncodeItem item;
        {
            std::unique_lock<std::mutex> lock(q.mutex);
            q.changed.wait(lock, [&q] { return !q.items.empty() || q.closing; });
            if (q.items.empty()) return;
            item = std::move(q.items.front());
        }
        const auto start = std::chrono::steady_clock::now();
        std::string error;
        const bool ok = AddVideoFrame(q.writer, item.rgb.data(), error) &&
                        AddAudio(q.writer, item.stereo, item.soundFrames, error);
        const double took = SecondsSince(start);
        std::lock_guard<std::mutex> lock(q.mutex);
        q.encodeSeconds += took;
        q.items.pop_front();  // only now: the queue's room counts the item being encoded
        q.changed.notify_all();
        if (!ok) {
            q.failed = true;
            q.error = error;
            q.items.clear();
            return;
        }
    }
}

// Queues one picture and its sound, waiting while the queue is full. Returns
// false once the encoder has failed (its error says why); the item is dropped.
bool PushToEncoder(EncodeQueue& q, EncodeItem&& item, double& waitSeconds) {
    const auto start = std::chrono::steady_clock::now();
    std::unique_lock<std::mutex> lock(q.mutex);
    q.changed.wait(lock, [&q] { return q.items.size() < QUEUE_FRAMES || q.failed; });
    waitSeconds += SecondsSince(start);
    if (q.failed) return false;
    q.items.push_back(std::move(item));
    q.changed.notify_all();
    return true;
}

// Lets the encoding thread drain the queue, then finishes the file (or, after
// a failure, frees the writer).
bool FinishEncoding(EncodeQueue& q, std::thread& encoder, std::string& error) {
    {
        std::lock_guard<std::mutex> lock(q.mutex);
        q.closing = true;
        q.changed.notify_all();
    }
    encoder.join();
    if (q.failed) {
        error = q.error;
        DiscardMediaWriter(q.writer);
        return false;
    }
    const auto start = std::chrono::steady_clock::now();
    const bool ok = FinishMediaWriter(q.writer, error);
    q.encodeSeconds += SecondsSince(start);
    return ok;
}

}  // namespace

bool RunCapture(const CaptureRunDesc& d, const CaptureSources& sources, CaptureResult& result,
                std::string& error) {
    result = CaptureResult{};
    const auto start = std::chrono::steady_clock::now();
    EncodeQueue queue;
    queue.writer = d.writer;
    std::thread encoder(EncodeLoop, std::ref(queue));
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
        if (!PushToEncoder(queue, {std::move(rgb), sound, end > begin ? end - begin : 0},
                           result.waitSeconds)) {
            ok = false;  // FinishEncoding says why
            break;
        }
        ++result.framesWritten;
        UpdateProgress(progress, result.framesWritten);
    }
    FinishProgress(progress, result.framesWritten);

    std::string encodeError;
    const bool encoded = FinishEncoding(queue, encoder, encodeError);
    // A push refused by a failed encoder leaves the reason to the encoder.
    if (!encoded && (ok || error.empty())) error = encodeError;
    result.wallSeconds = SecondsSince(start);
    result.encodeSeconds = queue.encodeSeconds;
    return ok && encoded;
}
