#include "tools/capture/capture_run.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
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

// How long a stop lets the encoder finish what was rendered before the file is
// sealed with what is in it by then: the first stop ends a run within 3 s, a
// large frame's encoding or a flush of the encoder's look-ahead however long
// they would take.
constexpr auto STOP_FINISH_TIME = std::chrono::milliseconds(1500);

// How often waits look for a stop.
constexpr auto STOP_POLL = std::chrono::milliseconds(50);

// One picture and the sound that plays while it shows; the sound stays valid
// until the file is finished.
struct EncodeItem {
    std::vector<uint8_t> rgb;
    const float* stereo;
    size_t soundFrames;
};

// Frames handed to the encoding thread, so the next frame renders while the
// last one is encoded. Shared with the thread, which a stop may leave behind.
struct EncodeQueue {
    MediaWriter* writer = nullptr;
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<EncodeItem> items;
    bool closing = false;  // no more items: drain the queue and the encoders
    bool flushed = false;  // every item and the encoders' last pictures are in the file
    bool failed = false;
    std::string error;
    double encodeSeconds = 0.0;
};

void EncodeLoop(std::shared_ptr<EncodeQueue> shared) {
    EncodeQueue& q = *shared;
    for (;;) {
        EncodeItem item;
        {
            std::unique_lock<std::mutex> lock(q.mutex);
            q.changed.wait(lock, [&q] { return !q.items.empty() || q.closing; });
            if (q.items.empty()) break;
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
    const auto start = std::chrono::steady_clock::now();
    std::string error;
    const bool ok = FlushMediaWriter(q.writer, error);
    std::lock_guard<std::mutex> lock(q.mutex);
    q.encodeSeconds += SecondsSince(start);
    (ok ? q.flushed : q.failed) = true;
    q.error = error;
    q.changed.notify_all();
}

// Queues one picture and its sound, waiting while the queue is full, but for
// a stop: a picture rendered is the encoder's to try. Returns false once the
// encoder has failed (its error says why); the item is dropped.
bool PushToEncoder(EncodeQueue& q, EncodeItem&& item, const std::function<bool()>& stopRequested,
                   double& waitSeconds) {
    const auto start = std::chrono::steady_clock::now();
    std::unique_lock<std::mutex> lock(q.mutex);
    while (q.items.size() >= QUEUE_FRAMES && !q.failed && !(stopRequested && stopRequested()))
        q.changed.wait_for(lock, STOP_POLL);
    waitSeconds += SecondsSince(start);
    if (q.failed) return false;
    q.items.push_back(std::move(item));
    q.changed.notify_all();
    return true;
}

// Lets the encoding thread drain the queue and the encoders, then finishes the
// file (or, after a failure, frees the writer). A stopped run's file is sealed
// (media_writer.h). A stop, before or during this, gives the encoder
// STOP_FINISH_TIME; past it the file is sealed with the pictures in it by
// then, and the thread is left to the process's end.
bool FinishEncoding(const std::shared_ptr<EncodeQueue>& shared, std::thread& encoder,
                    const std::function<bool()>& stopRequested, CaptureResult& result,
                    std::string& error) {
    EncodeQueue& q = *shared;
    std::unique_lock<std::mutex> lock(q.mutex);
    q.closing = true;
    q.changed.notify_all();
    auto deadline = std::chrono::steady_clock::time_point::max();
    const auto stopSeen = [&] { deadline = std::chrono::steady_clock::now() + STOP_FINISH_TIME; };
    if (result.interrupted) stopSeen();
    while (!q.flushed && !q.failed && std::chrono::steady_clock::now() < deadline) {
        q.changed.wait_for(lock, STOP_POLL);
        if (deadline == std::chrono::steady_clock::time_point::max() && stopRequested &&
            stopRequested())
            stopSeen();
    }
    const bool ended = q.flushed || q.failed;
    const bool failed = q.failed;
    result.encodeSeconds = q.encodeSeconds;
    if (failed) error = q.error;
    lock.unlock();

    if (!ended) {
        encoder.detach();  // it may be deep in the encoder, which is not waited for
        result.interrupted = true;
    } else {
        encoder.join();
    }
    if (failed) {
        DiscardMediaWriter(q.writer);
        return false;
    }
    const auto start = std::chrono::steady_clock::now();
    bool ok;
    if (result.interrupted) {
        int64_t frames = 0;
        ok = SealMediaWriter(q.writer, frames, error);
        result.framesLeftOut += result.framesWritten - frames;
        result.framesWritten = frames;
        if (ended) DiscardMediaWriter(q.writer);
    } else {
        ok = FinishMediaWriter(q.writer, error);
    }
    result.encodeSeconds += SecondsSince(start);
    return ok;
}

}  // namespace

bool RunCapture(const CaptureRunDesc& d, const CaptureSources& sources, CaptureResult& result,
                std::string& error) {
    result = CaptureResult{};
    const auto start = std::chrono::steady_clock::now();
    auto queue = std::make_shared<EncodeQueue>();
    queue->writer = d.writer;
    std::thread encoder(EncodeLoop, queue);
    Progress progress =
        StartProgress({"capture", d.stretch.end - d.stretch.first, "frame", d.terminal, d.log});
    const size_t frameBytes = static_cast<size_t>(d.width) * d.height * 3;
    const auto stopped = [&sources] { return sources.stopRequested && sources.stopRequested(); };

    bool ok = true;
    for (int64_t k = d.stretch.first; k < d.stretch.end; ++k) {
        if (stopped()) {
            result.interrupted = true;
            break;
        }
        std::vector<uint8_t> rgb(frameBytes);
        const auto renderStart = std::chrono::steady_clock::now();
        ok = sources.renderFrame(k, rgb.data(), error);
        // A stop may abandon the frame in progress: the file ends before it.
        if (!ok && stopped()) {
            ok = true;
            error.clear();
            result.interrupted = true;
            break;
        }
        result.renderSeconds += SecondsSince(renderStart);
        if (!ok) break;

        // The sound that plays while this frame shows; the last frame's runs to the song's end.
        const uint32_t begin = std::max(CaptureFramePosition(k, d.fps), d.stretch.firstSample);
        const uint32_t end = std::min(CaptureFramePosition(k + 1, d.fps), d.stretch.endSample);
        const float* sound = end > begin ? sources.sound(begin, end) : nullptr;
        if (!PushToEncoder(*queue, {std::move(rgb), sound, end > begin ? end - begin : 0},
                           sources.stopRequested, result.waitSeconds)) {
            ok = false;  // FinishEncoding says why
            break;
        }
        ++result.framesWritten;
        UpdateProgress(progress, result.framesWritten);
    }
    FinishProgress(progress, result.framesWritten);

    std::string encodeError;
    const bool encoded = FinishEncoding(queue, encoder, sources.stopRequested, result, encodeError);
    // A push refused by a failed encoder leaves the reason to the encoder.
    if (!encoded && (ok || error.empty())) error = encodeError;
    result.wallSeconds = SecondsSince(start);
    return ok && encoded;
}
