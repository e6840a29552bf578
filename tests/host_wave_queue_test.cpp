// The wave-out stand-in's bookkeeping: which frames the device takes, and which
// of them it has played.
#include <gtest/gtest.h>

#include <vector>

#include "platform/mmsystem.h"
#include "platform/wave_queue.h"

namespace {

std::vector<float> Ramp(uint32_t frames, float start) {
    std::vector<float> samples(frames * 2);
    for (uint32_t i = 0; i < frames; ++i) samples[2 * i] = samples[2 * i + 1] = start + float(i);
    return samples;
}

TEST(WaveQueue, PlaysOnlyReadyFramesAndCountsOnlyThose) {
    const std::vector<float> song = Ramp(1000, 1.0f);
    std::atomic<uint32_t> ready{100};
    WAVEHDR header = {};
    WaveQueue q = {};
    ASSERT_TRUE(QueueBlock(q, {song.data(), 1000, &ready, &header}));

    std::vector<float> out(2 * 64, -9.0f);
    EXPECT_EQ(TakeFrames(q, out.data(), 64), 64u);
    EXPECT_EQ(out[0], 1.0f);
    EXPECT_EQ(out[2 * 63 + 1], 64.0f);

    // Rendering is behind: 36 frames, then silence; the position holds at 100.
    EXPECT_EQ(TakeFrames(q, out.data(), 64), 36u);
    EXPECT_EQ(out[2 * 35], 100.0f);
    EXPECT_EQ(out[2 * 36], 0.0f);
    EXPECT_EQ(out[2 * 63 + 1], 0.0f);
    EXPECT_EQ(TakeFrames(q, out.data(), 64), 0u);

    struct At {
        uint64_t deviceFrame, played;
    };
    for (const At& at : {At{0, 0}, At{50, 50}, At{64, 64}, At{64 + 36, 100}, At{128, 100}, At{192, 100},
                         At{500, 100}}) {
        EXPECT_EQ(PlayedAt(q, at.deviceFrame), at.played) << at.deviceFrame;
    }

    // Caught up: the rest plays, the block is marked done, and the position ends at the block's end.
    ready = 1000;
    EXPECT_EQ(header.dwFlags & WHDR_DONE, 0u);
    uint32_t taken = 0;
    while (q.count > 0) taken += TakeFrames(q, nullptr, 256);
    EXPECT_EQ(taken, 900u);
    EXPECT_NE(header.dwFlags & WHDR_DONE, 0u);
    EXPECT_EQ(PlayedAt(q, q.deviceFrames + 10000), 1000u);
}

TEST(WaveQueue, CountsFramesAcrossBlocks) {
    const std::vector<float> first = Ramp(10, 1.0f), second = Ramp(10, 11.0f);
    WaveQueue q = {};
    ASSERT_TRUE(QueueBlock(q, {first.data(), 10, nullptr, nullptr}));
    ASSERT_TRUE(QueueBlock(q, {second.data(), 10, nullptr, nullptr}));
    std::vector<float> out(2 * 16);
    EXPECT_EQ(TakeFrames(q, out.data(), 16), 16u);
    EXPECT_EQ(out[2 * 9], 10.0f);
    EXPECT_EQ(out[2 * 10], 11.0f);
    EXPECT_EQ(out[2 * 15], 16.0f);
    EXPECT_EQ(TakeFrames(q, out.data(), 16), 4u);
    EXPECT_EQ(PlayedAt(q, 1000), 20u);
}

TEST(WaveQueue, KnowsOnlyTheRecentPastAndRefusesAFullQueue) {
    const std::vector<float> block = Ramp(4, 0.0f);
    WaveQueue q = {};
    for (uint32_t i = 0; i < WAVE_QUEUE_BLOCKS; ++i) ASSERT_TRUE(QueueBlock(q, {block.data(), 4, nullptr, nullptr}));
    EXPECT_FALSE(QueueBlock(q, {block.data(), 4, nullptr, nullptr}));

    EXPECT_EQ(PlayedAt(q, 5), 0u);  // nothing handed over yet
    for (uint32_t i = 0; i < WAVE_LOG_CHUNKS + 3; ++i) TakeFrames(q, nullptr, 1);
    // The oldest chunk still logged is chunk 3: earlier moments map to its start.
    EXPECT_EQ(PlayedAt(q, 0), 3u);
    EXPECT_EQ(PlayedAt(q, 10), 10u);
}

}  // namespace
