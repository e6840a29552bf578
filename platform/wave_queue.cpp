/*
 * Runs a ring of sample blocks and, beside it, a ring log of the chunks drained from them.
 * QueueBlock fills the slot behind the last block, TakeFrames drains from the head and logs each
 * call, and PlayedAt answers from the log alone, so it still works after a block has left the
 * ring. ClearQueue wipes both rings together.
 */
#include "platform/wave_queue.h"

#include <algorithm>
#include <cstring>

#include "platform/mmsystem.h"

namespace {

uint32_t ReadyFrames(const WaveBlock& block) {
    if (block.readyCount == nullptr) return block.frameCount;
    const uint32_t ready = block.readyCount->load(std::memory_order_acquire);
    // With readyFrom 1000 and frameCount 500, a count of 1200 gives 200 and one of 2000 gives 500;
    // at 900 the test keeps the unsigned subtraction from wrapping.
    return ready <= block.readyFrom ? 0 : std::min(ready - block.readyFrom, block.frameCount);
}

}  // namespace

bool QueueBlock(WaveQueue& queue, const WaveBlock& block) {
    if (queue.count == WAVE_QUEUE_BLOCKS) return false;
    queue.blocks[(queue.head + queue.count) % WAVE_QUEUE_BLOCKS] = block;
    ++queue.count;
    return true;
}

uint32_t TakeFrames(WaveQueue& queue, float* out, uint32_t frames) {
    uint32_t taken = 0;
    while (taken < frames && queue.count > 0) {
        WaveBlock& block = queue.blocks[queue.head];
        // Checked only while frames are still wanted, so a block taken exactly to its end stays
        // queued, and not done, until a later call.
        if (queue.offset == block.frameCount) {  // played out: on to the next block
            if (block.header != nullptr) block.header->dwFlags |= WHDR_DONE;
            queue.head = (queue.head + 1) % WAVE_QUEUE_BLOCKS;
            --queue.count;
            queue.offset = 0;
            continue;
        }
        const uint32_t ready = ReadyFrames(block);
        if (ready <= queue.offset) break;  // rendering is behind: silence until it catches up
        const uint32_t n = std::min(ready - queue.offset, frames - taken);
        if (out != nullptr) std::memcpy(out + 2 * taken, block.frames + 2 * size_t(queue.offset), n * 8u);
        queue.offset += n;
        taken += n;
    }
    if (out != nullptr) std::memset(out + 2 * taken, 0, (frames - taken) * 8u);

    queue.log[queue.logCount % WAVE_LOG_CHUNKS] = {queue.deviceFrames, queue.playedFrames, taken};
    ++queue.logCount;
    queue.deviceFrames += frames;
    queue.playedFrames += taken;
    return taken;
}

uint64_t PlayedAt(const WaveQueue& queue, uint64_t deviceFrame) {
    if (queue.logCount == 0) return 0;
    const uint32_t kept = std::min(queue.logCount, WAVE_LOG_CHUNKS);
    const uint32_t oldest = queue.logCount - kept;
    for (uint32_t i = queue.logCount; i-- > oldest;) {
        const WaveChunk& chunk = queue.log[i % WAVE_LOG_CHUNKS];
        if (chunk.deviceStart <= deviceFrame) {
            // For a chunk at device frame 2048 and song frame 1000 with 600 played, device frame
            // 2148 gives 1100 and 2900 gives 1600, as the silence adds nothing.
            return chunk.playedStart + std::min<uint64_t>(chunk.played, deviceFrame - chunk.deviceStart);
        }
    }
    return queue.log[oldest % WAVE_LOG_CHUNKS].playedStart;
}

void ClearQueue(WaveQueue& queue) {
    for (uint32_t i = 0; i < queue.count; ++i) {
        // Headers are marked before the reset below, which drops the pointers to them.
        WaveBlock& block = queue.blocks[(queue.head + i) % WAVE_QUEUE_BLOCKS];
        if (block.header != nullptr) block.header->dwFlags |= WHDR_DONE;
    }
    queue = WaveQueue{};
}

bool IsQueued(const WaveQueue& queue, const WAVEHDR* header) {
    for (uint32_t i = 0; i < queue.count; ++i)
        if (queue.blocks[(queue.head + i) % WAVE_QUEUE_BLOCKS].header == header) return true;
    return false;
}
