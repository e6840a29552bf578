// encode_queue.h - encodes on a thread of its own, so the next frame renders
// while the last one is encoded.
//
//     EncodeQueue* q = StartEncodeQueue(writer, 4);
//     PushToEncodeQueue(q, std::move(rgb), sound, soundFrames);  // blocks while 4 wait
//     FinishEncodeQueue(q, stats, error);                         // drains, finishes the file
//
// Each item is one picture and the sound that plays while it shows; the sound
// pointer must stay valid until FinishEncodeQueue returns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct MediaWriter;
struct EncodeQueue;

struct EncodeStats {
    double encodeSeconds;  // time the encoding thread spent encoding and writing
    double waitSeconds;    // time pushes waited for room in the queue
};

// Takes ownership of `writer`.
EncodeQueue* StartEncodeQueue(MediaWriter* writer, size_t capacity);

// Queues one picture and its sound. Returns false once the encoder has failed
// (FinishEncodeQueue then tells why); the item is dropped.
bool PushToEncodeQueue(EncodeQueue* queue, std::vector<uint8_t>&& rgb, const float* stereo,
                       size_t soundFrames);

// Encodes what is queued, finishes the file and frees the queue and the writer.
bool FinishEncodeQueue(EncodeQueue* queue, EncodeStats& stats, std::string& error);
