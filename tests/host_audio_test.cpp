// The wave-out stand-in's audio device path, played through SDL's disk audio
// driver: what the device was handed goes to a file at the pace of a sound
// card, and must be the rendered soundtrack, bit for bit, from its first
// sample, after the silence the device plays before the first write. The
// position must count exactly the song frames heard: not the device's own
// chunk of latency, and not the silence played where the song is not ready.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>
#include <utility>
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

bool IsSilent(const std::vector<float>& frames, size_t frame) {
    return frames[2 * frame] == 0.0f && frames[2 * frame + 1] == 0.0f;
}

// The first frame at or after `from` that is not silent, rounded down to a
// whole chunk: where the device was first handed song frames again.
size_t SongResumesAt(const std::vector<float>& frames, size_t from) {
    size_t frame = from;
    while (frame < frames.size() / 2 && IsSilent(frames, frame)) ++frame;
    return frame - frame % FRAMES_PER_CHUNK;
}

uint32_t Position(HWAVEOUT device) {
    MMTIME time = {TIME_SAMPLES, {0}};
    EXPECT_EQ(waveOutGetPosition(device, &time, sizeof time), MMSYSERR_NOERROR);
    return time.u.sample;
}

// The device playing the whole song from SoundBuffer into `file`, with
// `ready` frames of it ready; the song is rendered at least `rendered` frames
// ahead before the device opens.
class DiskDevice {
public:
    // One file for each test, as they may run side by side.
    std::string file = testing::TempDir() + "wave_out_disk_" +
                       testing::UnitTest::GetInstance()->current_test_info()->name() + ".raw";
    HWAVEOUT device = nullptr;

    void Open(const std::atomic<uint32_t>& ready, uint32_t rendered) {
        std::remove(file.c_str());
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
        StartStandIn({SoundBuffer, &ready, SONG_SAMPLES});

        std::string error;
        ASSERT_TRUE(UseSong(BuiltInSong, &error)) << error;
        ASSERT_NE(CreateThread(nullptr, 0, RenderSong, SoundBuffer, 0, nullptr), nullptr);
        while (renderedSamples.load() < rendered) std::this_thread::sleep_for(std::chrono::milliseconds(5));

        WAVEFORMATEX format = {WAVE_FORMAT_IEEE_FLOAT, 2, SAMPLE_RATE, SAMPLE_RATE * 8, 8, 32, 0};
        testing::internal::CaptureStderr();
        ASSERT_EQ(waveOutOpen(&device, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
        const std::string opened = testing::internal::GetCapturedStderr();
        ASSERT_EQ(opened.find("no audio device"), std::string::npos) << opened;
        ASSERT_EQ(waveOutPrepareHeader(device, &header, sizeof header), MMSYSERR_NOERROR);
        ASSERT_EQ(waveOutWrite(device, &header, sizeof header), MMSYSERR_NOERROR);
    }

    // Plays until the file holds `frames` frames; the position never goes back.
    void PlayUntil(size_t frames) {
        for (int i = 0; i < 1000 && FileFrames() < frames; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            const uint32_t now = Position(device);
            ASSERT_GE(now, last);
            last = now;
        }
        ASSERT_GE(FileFrames(), frames) << "the device did not play";
    }

    // After a reset the position counts from 0 again.
    void PositionStartsAgain() { last = 0; }

    // (frames in the file, position), read where the file did not grow
    // while the position was read.
    std::vector<std::pair<size_t, uint32_t>> Readings() {
        std::vector<std::pair<size_t, uint32_t>> readings;
        for (int i = 0; i < 400 && readings.size() < 40; ++i) {
            const size_t before = FileFrames();
            const uint32_t now = Position(device);
            if (FileFrames() == before) readings.emplace_back(before, now);
            std::this_thread::sleep_for(std::chrono::milliseconds(7));
        }
        EXPECT_GE(readings.size(), 20u) << "the file grew during nearly every reading";
        return readings;
    }

    size_t FileFrames() const {
        std::error_code ignored;
        const uintmax_t bytes = std::filesystem::file_size(file, ignored);
        return bytes == static_cast<uintmax_t>(-1) ? 0 : bytes / 8;
    }

    ~DiskDevice() {
        // The render thread finishes before the process ends.
        while (renderedSamples.load() < SONG_SAMPLES) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::remove(file.c_str());
    }

    WAVEHDR header = {reinterpret_cast<char*>(SoundBuffer), SONG_SAMPLES * 8, 0, 0, 0, 0, nullptr, 0};

private:
    uint32_t last = 0;
};

// The device holds one chunk before it is heard, and the position moves
// through the last chunk handed over as time passes: so it lies between two
// chunks and one chunk short of the song frames handed over.
void ExpectHeardOf(uint64_t handed, uint32_t position) {
    EXPECT_LE(position + FRAMES_PER_CHUNK, handed) << "ahead of what the device can have played";
    EXPECT_GE(position + 2 * FRAMES_PER_CHUNK, handed) << "behind what the device has played";
}

TEST(WaveOutDevice, PlaysTheRenderedSongBitForBitAndCountsOnlyWhatWasPlayed) {
    DiskDevice disk;
    // Rendering well ahead, so no silence falls into the stretch compared.
    disk.Open(renderedSamples, 10 * SAMPLE_RATE);
    disk.PlayUntil(SAMPLE_RATE + 8 * FRAMES_PER_CHUNK);
    const auto readings = disk.Readings();
    const std::vector<float> written = ReadFloats(disk.file);

    // Silence while the device starts, whole chunks of it; then the song.
    const size_t silent = SongResumesAt(written, 0);
    ASSERT_LE(silent, 8 * FRAMES_PER_CHUNK);
    const size_t songFrames = written.size() / 2 - silent;
    ASSERT_GE(songFrames, SAMPLE_RATE);
    EXPECT_EQ(std::memcmp(&written[2 * silent], SoundBuffer, songFrames * 8), 0)
        << "the file is not the soundtrack from its first sample after " << silent << " silent frames";
    size_t withinAChunk = 0;  // readings that moved on from the last chunk's start
    for (const auto& [fileFrames, position] : readings) {
        ExpectHeardOf(fileFrames - silent, position);
        withinAChunk += position + 2 * FRAMES_PER_CHUNK > fileFrames - silent;
    }
    EXPECT_GE(2 * withinAChunk, readings.size()) << "the position moves only a chunk at a time";
}

TEST(WaveOutDevice, WhereTheSongIsNotReadyPlaysSilenceAndHoldsItsPosition) {
    DiskDevice disk;
    std::atomic<uint32_t> ready{SAMPLE_RATE / 2};
    disk.Open(ready, 2 * SAMPLE_RATE);

    // Well past the ready half second: the device pads with silence, and the
    // position stops at exactly what was ready.
    disk.PlayUntil(SAMPLE_RATE + 8 * FRAMES_PER_CHUNK);
    for (const auto& [fileFrames, position] : disk.Readings()) EXPECT_EQ(position, ready.load()) << fileFrames;
    std::vector<float> written = ReadFloats(disk.file);
    const size_t silent = SongResumesAt(written, 0);
    ASSERT_LE(silent, 8 * FRAMES_PER_CHUNK);
    EXPECT_EQ(std::memcmp(&written[2 * silent], SoundBuffer, ready.load() * 8u), 0);
    for (size_t frame = silent + ready.load(); frame < written.size() / 2; ++frame)
        ASSERT_TRUE(IsSilent(written, frame)) << "song frames handed over past the ready count, at " << frame;

    // Once more is ready, the song goes on where it stopped, and the position
    // counts from there, leaving out the silence in between.
    const size_t paddedUntil = disk.FileFrames();
    ready.store(2 * SAMPLE_RATE);
    disk.PlayUntil(paddedUntil + SAMPLE_RATE / 2);
    const auto readings = disk.Readings();
    written = ReadFloats(disk.file);
    const size_t resumed = SongResumesAt(written, paddedUntil);
    const size_t after = written.size() / 2 - resumed;
    ASSERT_GE(after, SAMPLE_RATE / 4);
    EXPECT_EQ(std::memcmp(&written[2 * resumed], SoundBuffer + 2 * (SAMPLE_RATE / 2), after * 8), 0)
        << "the song does not go on at frame " << SAMPLE_RATE / 2 << " after the silence";
    for (const auto& [fileFrames, position] : readings) ExpectHeardOf(SAMPLE_RATE / 2 + (fileFrames - resumed), position);
}

// A player pauses, resumes and seeks with the wave-out calls Windows has: the
// position holds while paused, starts from 0 after a reset, and a block written
// from inside the song plays that part of it, only as far as it is rendered.
TEST(WaveOutDevice, PausesResumesAndPlaysABlockFromInsideTheSong) {
    DiskDevice disk;
    std::atomic<uint32_t> ready{3 * SAMPLE_RATE};
    disk.Open(ready, 3 * SAMPLE_RATE);
    disk.PlayUntil(SAMPLE_RATE / 2);

    ASSERT_EQ(waveOutPause(disk.device), MMSYSERR_NOERROR);
    const uint32_t held = Position(disk.device);
    const size_t pausedAt = disk.FileFrames();
    disk.PlayUntil(pausedAt + SAMPLE_RATE / 4);  // the device plays silence meanwhile
    for (const auto& [fileFrames, position] : disk.Readings()) ASSERT_EQ(position, held) << fileFrames;
    ASSERT_EQ(waveOutRestart(disk.device), MMSYSERR_NOERROR);
    disk.PlayUntil(disk.FileFrames() + SAMPLE_RATE / 4);
    EXPECT_GT(Position(disk.device), held + SAMPLE_RATE / 8) << "did not play on after waveOutRestart";

    // A queued block cannot be unprepared; a reset hands it back done and the position starts again.
    EXPECT_EQ(waveOutUnprepareHeader(disk.device, &disk.header, sizeof(WAVEHDR)), WAVERR_STILLPLAYING);
    ASSERT_EQ(waveOutReset(disk.device), MMSYSERR_NOERROR);
    EXPECT_NE(disk.header.dwFlags & WHDR_DONE, 0u);
    EXPECT_EQ(Position(disk.device), 0u);
    disk.PositionStartsAgain();
    EXPECT_EQ(waveOutUnprepareHeader(disk.device, &disk.header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);

    // From 2 s on, with the song rendered to 2.5 s: half a second plays, then the position holds.
    const uint32_t from = 2 * SAMPLE_RATE;
    ready.store(from + SAMPLE_RATE / 2);
    const size_t resetAt = disk.FileFrames();
    WAVEHDR seek = {reinterpret_cast<char*>(SoundBuffer + 2 * from), (SONG_SAMPLES - from) * 8, 0, 0, 0, 0, nullptr, 0};
    ASSERT_EQ(waveOutPrepareHeader(disk.device, &seek, sizeof seek), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutWrite(disk.device, &seek, sizeof seek), MMSYSERR_NOERROR);
    disk.PlayUntil(resetAt + SAMPLE_RATE);
    for (const auto& [fileFrames, position] : disk.Readings()) ASSERT_EQ(position, SAMPLE_RATE / 2) << fileFrames;
    const std::vector<float> written = ReadFloats(disk.file);
    // The block starts at a chunk after the reset (a chunk of the old block may
    // have been on its way): the first chunk from there that opens with frame `from`.
    size_t resumed = resetAt - resetAt % FRAMES_PER_CHUNK;
    while (resumed < written.size() / 2 &&
           std::memcmp(&written[2 * resumed], SoundBuffer + 2 * from, 8 * FRAMES_PER_CHUNK) != 0)
        resumed += FRAMES_PER_CHUNK;
    ASSERT_LT(resumed + SAMPLE_RATE / 2, written.size() / 2) << "the song from " << from << " was not played";
    EXPECT_EQ(std::memcmp(&written[2 * resumed], SoundBuffer + 2 * from, (SAMPLE_RATE / 2) * 8), 0)
        << "the block does not play the song from " << from;
    for (size_t frame = resumed + SAMPLE_RATE / 2; frame < written.size() / 2; ++frame)
        ASSERT_TRUE(IsSilent(written, frame)) << "played past what is rendered, at " << frame;
}

}  // namespace
