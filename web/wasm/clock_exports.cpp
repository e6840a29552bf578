// clock_exports.cpp - the frame loop's per-frame update for the page.
//
// The page renders the song in a worker, so this module keeps its own copy of
// the envelope record, filled row by row as the worker's stretches arrive, and
// a count of the samples it covers. The update itself is the frame loop's
// (ReadEnvelopeLevelsFrom that copy, UpdateFrame), and a start part-way
// integrates the music values as a capture does (MusicValuesAt), unchanged.
#include <emscripten/emscripten.h>

#include <algorithm>
#include <cstdint>

#include "host/frame_update.h"
#include "host/music_values.h"
#include "synth/synth.h"
#include "web/wasm/page_start.h"

namespace {

// The copy of the envelope record, with the song's shape, and how many of its
// samples have arrived.
float PageEnvelope[(ENVELOPE_ROWS + 1) * ENVELOPE_ROW_WORDS];
uint32_t pageRenderedSamples = 0;

// The music values the frames integrate; their constants and state are the
// last frame's.
MusicValues Clock;

}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE uint32_t ClockSampleRate() { return SAMPLE_RATE; }
EMSCRIPTEN_KEEPALIVE uint32_t ClockSongSamples() { return SONG_SAMPLES; }
EMSCRIPTEN_KEEPALIVE float* ClockEnvelopeRecord() { return PageEnvelope; }

// How far the envelope copy is complete, in song samples.
EMSCRIPTEN_KEEPALIVE void ClockSetRenderedSamples(uint32_t samples) {
    pageRenderedSamples = std::min(samples, SONG_SAMPLES);
}

// The constants of the last frame: t, x, y, e, ee (FrameConstants).
EMSCRIPTEN_KEEPALIVE const FrameConstants* ClockConstants() { return &Clock.constants; }

// Starts at the song's beginning with t, e, ee at 0.
EMSCRIPTEN_KEEPALIVE void ClockStart(int width, int height) {
    Clock = StartMusicValues(width, height, FROM_FPS);
    pageRenderedSamples = 0;
}

// The song position where a start at `seconds` begins: the first capture frame
// at or after it (past the song's end: the end).
EMSCRIPTEN_KEEPALIVE uint32_t ClockStartPosition(double seconds) {
    const int64_t frame = FrameAtOrAfterSeconds(seconds, FROM_FPS);
    return std::min(CaptureFramePosition(std::min<int64_t>(frame, SongFrameCount(FROM_FPS)), FROM_FPS),
                    SONG_SAMPLES);
}

// The song samples that must be in the envelope copy before ClockSkipTo(seconds).
EMSCRIPTEN_KEEPALIVE uint32_t ClockSamplesNeededToSkip(double seconds) {
    const int64_t frame = std::min(FrameAtOrAfterSeconds(seconds, FROM_FPS), SongFrameCount(FROM_FPS));
    return std::min(SamplesNeededFor(frame, FROM_FPS), SONG_SAMPLES);
}

// Integrates e and ee from the song's start to the frame at `seconds`, frame by
// frame as a capture does; returns its scene index, or -1 when the envelope
// rows it needs are not there yet.
EMSCRIPTEN_KEEPALIVE int ClockSkipTo(double seconds) {
    const int64_t frame = std::min(FrameAtOrAfterSeconds(seconds, FROM_FPS), SongFrameCount(FROM_FPS));
    const uint32_t rendered = pageRenderedSamples;
    if (rendered < std::min(SamplesNeededFor(frame, FROM_FPS), SONG_SAMPLES)) return -1;
    // At a frame's own position the values are that frame's, so they are kept as
    // the clock's constants.
    return MusicValuesAt(Clock, {PageEnvelope, rendered}, CaptureFramePosition(frame, FROM_FPS),
                         Clock.constants);
}

// One frame of the frame loop at playback position `pos`: returns the scene index.
EMSCRIPTEN_KEEPALIVE int ClockFrame(uint32_t pos) {
    const EnvelopeLevels levels = ReadEnvelopeLevelsFrom(PageEnvelope, pageRenderedSamples, pos);
    return UpdateFrame(Clock.constants, Clock.state, pos, levels.L4, levels.L5);
}

// The scene a still frame of scene time `t` shows, picked as capture --constants picks it.
EMSCRIPTEN_KEEPALIVE int ClockSceneOfSceneTime(float t) { return SceneOfSceneTime(t); }

}  // extern "C"
