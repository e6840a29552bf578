/*
 * Feeds a media writer from one background thread through a bounded first-in, first-out queue. The
 * caller starts the queue, pushes pictures with their sound, then finishes it once; finishing
 * deletes the queue, so no push may overlap or follow it. One mutex guards the items, flags and
 * times, and one condition variable wakes both sides. The first encoding error ends the thread,
 * later pushes return false, and finishing hands over the error text.
 */
#include "tools/capture/encode_queue.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "tools/capture/media_writer.h"

namespace {

struct EncodeItem {
    std::vector<uint8_t> rgb;
    const float* stereo;
    size_t soundFrames;
};

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

struct EncodeQueue {
    MediaWriter* writer = nullptr;
    size_t capacity = 1;
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<EncodeItem> items;
    bool closing = false;
    bool failed = false;
    std::string error;
    double encodeSeconds = 0.0;
    double waitSeconds = 0.0;
    std::thread thread;
};

namespace {

void EncodeLoop(EncodeQueue* q) {
    for (;;) {
        EncodeItem item;
        {
            std::unique_lock<std::mutex> lock(q->mutex);
            q->changed.wait(lock, [q] { return !q->items.empty() || q->closing; });
            // Empty here means closing was set: items still queued at that moment are encoded
            // first.
            if (q->items.empty()) return;
            // Leaves a hollow entry at the front; pushes only append, so pop_front below removes
            // this same one.
            item = std::move(q->items.front());
        }
        const auto start = std::chrono::steady_clock::now();
        std::string error;
        const bool ok = AddVideoFrame(q->writer, item.rgb.data(), error) &&
                        AddAudio(q->writer, item.stereo, item.soundFrames, error);
        const double took = SecondsSince(start);
        std::lock_guard<std::mutex> lock(q->mutex);
        q->encodeSeconds += took;
        q->items.pop_front();  // only now: the queue's room counts the item being encoded
        // A woken push needs the mutex, held until this pass ends, so it also sees failed as set
        // below.
        q->changed.notify_all();
        if (!ok) {
            q->failed = true;
            q->error = error;
            q->items.clear();
            return;
        }
    }
}

}  // namespace

EncodeQueue* StartEncodeQueue(MediaWriter* writer, size_t capacity) {
    auto* q = new EncodeQueue;
    q->writer = writer;
    // With a capacity of 0 the first push would wait for good, as no size is below 0.
    q->capacity = capacity > 0 ? capacity : 1;
    q->thread = std::thread(EncodeLoop, q);
    return q;
}

bool PushToEncodeQueue(EncodeQueue* q, std::vector<uint8_t>&& rgb, const float* stereo,
                       size_t soundFrames) {
    const auto start = std::chrono::steady_clock::now();
    std::unique_lock<std::mutex> lock(q->mutex);
    q->changed.wait(lock, [q] { return q->items.size() < q->capacity || q->failed; });
    q->waitSeconds += SecondsSince(start);
    if (q->failed) return false;
    q->items.push_back(EncodeItem{std::move(rgb), stereo, soundFrames});
    q->changed.notify_all();
    return true;
}

bool FinishEncodeQueue(EncodeQueue* q, EncodeStats& stats, std::string& error) {
    {
        std::lock_guard<std::mutex> lock(q->mutex);
        // Set under the mutex, or the thread could test it just before and sleep through the
        // notification.
        q->closing = true;
        q->changed.notify_all();
    }
    // Once the thread has ended, its fields and the writer can be used without the mutex.
    q->thread.join();
    bool ok = !q->failed;
    if (!ok) {
        error = q->error;
        DiscardMediaWriter(q->writer);
    } else {
        const auto start = std::chrono::steady_clock::now();
        ok = FinishMediaWriter(q->writer, error);
        q->encodeSeconds += SecondsSince(start);
    }
    stats = EncodeStats{q->encodeSeconds, q->waitSeconds};
    delete q;
    return ok;
}
