// The wave-out stand-in's audio device path, played through SDL's disk audio
// driver: what the device was handed goes to a file at the pace of a sound
// card, and must be the rendered soundtrack, bit for bit, from its first
// sample, after the silence the device plays before the first write.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/mmsystem.h"
#include "platform/stand_in.h"
#include "platform/win32.h"
#include "song/song.h"
#include "synth/synth.h"

namespace {

constexpr uint32_t FRAMES_PER_CHUNK = 1024;  // what the stand-in asks the device for

std::vector<float> ReadFloats(const std::string& path) {
    std::vector<float> values;
    if (FILE* file = std::fopen(path.c_str(), "rb")) {
        float chunk[4096];
        size_t n;
        while ((n = std::fread(chunk, sizeof(float), 4096, file)) > 0) values.insert(values.end(), chunk, chunk + n);
        std::fclose(file);
    }
    return values;
}

uint32_t Position(HWAVEOUT device) {
    MMTIME time = {TIME_SAMPLES, {0}};
    EXPECT_EQ(waveOutGetPosition(device, &time, sizeof time), MMSYSERR_NOERROR);
    return time.u.sample;
}

TEST(WaveOutDevice, PlaysTheRenderedSongBitForBitAndCountsOnlyWhatWasPlayed) {
    const std::string file = testing::TempDir() + "wave_out_disk.raw";
    std::remove(file.c_str());
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
    StartStandIn({SoundBuffer, &renderedSamples});

    std::string error;
    ASSERT_TRUE(UseSong(BuiltInSong, &error)) << error;
    ASSERT_NE(CreateThread(nullptr, 0, RenderSong, SoundBuffer, 0, nullptr), nullptr);
    // Rendering well ahead, so no silence falls into the stretch compared.
    while (renderedSamples.load() < 10 * SAMPLE_RATE) std::this_thread::sleep_for(std::chrono::milliseconds(5));

    HWAVEOUT device = nullptr;
    WAVEFORMATEX format = {WAVE_FORMAT_IEEE_FLOAT, 2, SAMPLE_RATE, SAMPLE_RATE * 8, 8, 32, 0};
    WAVEHDR header = {reinterpret_cast<char*>(SoundBuffer), SONG_SAMPLES * 8, 0, 0, 0, 0, nullptr, 0};
    testing::internal::CaptureStderr();
    ASSERT_EQ(waveOutOpen(&device, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    const std::string opened = testing::internal::GetCapturedStderr();
    ASSERT_EQ(opened.find("no audio device"), std::string::npos) << opened;
    ASSERT_EQ(waveOutPrepareHeader(device, &header, sizeof header), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutWrite(device, &header, sizeof header), MMSYSERR_NOERROR);

    // Play about a second; the position never goes back.
    uint32_t last = 0;
    for (int i = 0; i < 600 && last < SAMPLE_RATE; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const uint32_t now = Position(device);
        ASSERT_GE(now, last);
        last = now;
    }
    ASSERT_GE(last, SAMPLE_RATE) << "the device did not play";
    const uint32_t position = Position(device);
    const std::vector<float> written = ReadFloats(file);
    const size_t writtenFrames = written.size() / 2;

    // Silence while the device starts, whole chunks of it; then the song.
    size_t silent = 0;
    while (silent < writtenFrames && written[2 * silent] == 0.0f && written[2 * silent + 1] == 0.0f) ++silent;
    silent -= silent % FRAMES_PER_CHUNK;
    ASSERT_LE(silent, 8 * FRAMES_PER_CHUNK);
    const size_t songFrames = writtenFrames - silent;
    ASSERT_GE(songFrames, SAMPLE_RATE);
    EXPECT_EQ(std::memcmp(&written[2 * silent], SoundBuffer, songFrames * 8), 0)
        << "the file is not the soundtrack from its first sample after " << silent << " silent frames";
    // The position counts song frames played: never more than the device was handed.
    EXPECT_LE(position, songFrames);
    EXPECT_GE(position + 8 * FRAMES_PER_CHUNK, songFrames);

    // The render thread finishes before the process ends.
    while (renderedSamples.load() < SONG_SAMPLES) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::remove(file.c_str());
}

}  // namespace
