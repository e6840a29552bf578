// studio_playback.h - the song played from any position, paused and resumed,
// on the host's wave-out device (or its silent clock where there is none).
//
// The played position stays the clock: it is the position a block was written
// from plus what the device has played of that block. A seek drops what the
// device holds (waveOutReset) and writes a new block from the sought frame to
// the song's end; a pause holds the device and with it the position.
//
//     StartAudio();                              // the host's: song thread and device
//     StudioPlayback p = {{SoundBuffer, EnvelopeRecord, &renderedSamples}};
//     SeekTo(p, pos);  PausePlayback(p);  ResumePlayback(p);
//     uint32_t now = PlaybackAt(p);
#pragma once

#include <atomic>
#include <cstdint>

// Frames of a whole song and the envelope levels that go with them (as in
// SoundBuffer and EnvelopeRecord), of which the first `ready` are written.
struct SongFrames {
    const float* frames;
    const float* envelope;
    const std::atomic<uint32_t>* ready;
};

// Takes over the device the host opened, and the block it wrote from frame 0.
struct StudioPlayback {
    SongFrames song;
    uint32_t base = 0;  // song position of the first frame of the block being played
    bool paused = false;
    uint32_t heldAt = 0;  // the position while paused
};

// The song position being heard, at most the song's end.
uint32_t PlaybackAt(StudioPlayback& playback);

// Plays on from `pos` (below the song's end); a paused song stays paused there.
void SeekTo(StudioPlayback& playback, uint32_t pos);

void PausePlayback(StudioPlayback& playback);
void ResumePlayback(StudioPlayback& playback);
