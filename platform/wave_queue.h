// wave_queue.h - the blocks written to a wave-out device, the frames it has
// taken from them, and which of those it has played by a given moment.
//
// The device asks for chunks of frames (TakeFrames). A block's frames are taken
// only as far as its ready count allows; where nothing is ready the chunk is
// padded with silence. Each chunk is logged with the song frames it carried,
// so PlayedAt can map "the device has played D frames" (song and silence
// alike) to "this many frames of the blocks have been played".
//
//     WaveQueue q = {};
//     QueueBlock(q, {samples, frameCount, &renderedSamples, header});
//     TakeFrames(q, out, 1024);                 // on the device's thread
//     uint64_t played = PlayedAt(q, deviceFramesPlayed);
//
// Not thread-safe by itself: the device stand-in locks around it.
#pragma once

#include <atomic>
#include <cstdint>

struct WAVEHDR;

struct WaveBlock {
    const float* frames;                    // stereo frames, left first
    uint32_t frameCount;
    const std::atomic<uint32_t>* readyCount;  // frames ready from the start; null: all are
    WAVEHDR* header;                        // marked done once played out; may be null
    uint32_t readyFrom = 0;                 // frames before `frames` that readyCount counts too
};

constexpr uint32_t WAVE_QUEUE_BLOCKS = 8;
constexpr uint32_t WAVE_LOG_CHUNKS = 32;

struct WaveChunk {
    uint64_t deviceStart;  // device frames handed over before this chunk
    uint64_t playedStart;  // block frames handed over before this chunk
    uint32_t played;       // block frames at the start of this chunk; the rest was silence
};

struct WaveQueue {
    WaveBlock blocks[WAVE_QUEUE_BLOCKS];
    uint32_t head;        // index of the block being played
    uint32_t count;       // blocks waiting or being played
    uint32_t offset;      // frames taken from the head block
    WaveChunk log[WAVE_LOG_CHUNKS];
    uint32_t logCount;    // chunks logged in all (the last WAVE_LOG_CHUNKS are kept)
    uint64_t deviceFrames;  // frames handed to the device, song and silence
    uint64_t playedFrames;  // block frames handed to the device
};

// Appends a block; false when the queue is full.
bool QueueBlock(WaveQueue& queue, const WaveBlock& block);

// Hands `frames` frames to the device: ready block frames first, then silence.
// Writes them to `out` (2 floats per frame) unless it is null. Returns the
// number of block frames handed over.
uint32_t TakeFrames(WaveQueue& queue, float* out, uint32_t frames);

// Block frames played once the device has played `deviceFrame` frames of what
// TakeFrames handed it. Older than the log reaches: the oldest chunk's start.
uint64_t PlayedAt(const WaveQueue& queue, uint64_t deviceFrame);

// Drops every block, marking each done, and starts the count of frames handed
// over and played again from 0 (what waveOutReset does to the position).
void ClearQueue(WaveQueue& queue);

// True while `header` is one of the queued blocks.
bool IsQueued(const WaveQueue& queue, const WAVEHDR* header);
