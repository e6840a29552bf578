// render.h - the sequencer and the render loop, below RenderSong.
//
// RenderSong(buffer) is RenderSamples(buffer, 0, SONG_SAMPLES). Tests and tools
// can render a song piece by piece instead and look at the memory in between:
//
//     UseSong(song, &error);
//     RenderSamples(SoundBuffer, 0, 256);    // samples 0..255
//     RenderSamples(SoundBuffer, 256, 300);  // carries on from the same state
//
// All of these run on the render thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cmath>
#include <cstring>

#include "synth/fast_path.h"
#include "synth/synth.h"
#include "synth/units.h"

// What renders since the last ResetSynth wrote, so that ResetSynth clears only
// that: the stretches of frames (a tool or test may render stretches far
// apart), how many samples ran (a delay line is written at one place per
// sample, from its start on), and the delay lines in use and their longest length.
struct WrittenSince {
    struct Span {
        uint32_t first, end;
    };
    static constexpr uint32_t MAX_SPANS = 8;
    Span frames[MAX_SPANS];
    uint32_t spanCount;
    uint32_t samplesRun;
    uint32_t delayLines;
    uint32_t longestDelayLine;
};

// The render module's state: the selected song and how it is run.
struct RenderState {
    SongData song;
    DecodedSong decoded;
    const SpecialisedSong* specialised;  // straight-line copies of the programs, or null
    bool selected;
    double signalStack[SIGNAL_STACK_DEPTH];  // the unit machine's
    WrittenSince written;
};

extern RenderState Render;

// Row byte of instrument i at tick t.
uint8_t PatternRowByte(const SongData& song, uint32_t instrument, uint32_t tick);

// Applies instrument i's row of tick t: hold, release or a new note.
void ApplyPatternRow(uint32_t instrument, uint32_t tick);

// Runs the units from `first` up to the KIND_END unit after them, on
// instrument workspace `w` with the signal stack at `stack`.
void RunUnits(const DecodedUnit* first, InstrumentWorkspace& w, double* stack, const DecodedSong& song);

// Runs program p (0..8) once on instrument workspace p, through the unit machine.
void RunProgram(uint32_t program);

// Runs program p once: its specialised copy when the song has one, else RunProgram.
void RunSelectedProgram(uint32_t program);

// After instrument i's program has run for song sample s: ends the note once
// the envelope is off and records the envelope level.
inline void FinishInstrumentSample(uint32_t instrument, uint32_t sample) {
    InstrumentWorkspace& w = Synth.instruments[instrument];
    if (w.units[0].slots[ENVELOPE_STATE].i == ENV_OFF) w.note = 0;
    std::memcpy(&EnvelopeRecord[EnvelopeRecordIndex(instrument, sample)], &w.units[0].slots[ENVELOPE_LEVEL],
                sizeof(float));  // bit for bit
}

// Notes that the final mix of song sample s was not finite (before s is published).
void NoteNonFiniteSample(uint32_t sample);

// After song sample s has run: clamps the final mix into frame s of `buffer`
// and publishes that sample s is done.
inline void FinishSample(float* buffer, uint32_t sample) {
    const InstrumentWorkspace& global = Synth.instruments[GLOBAL_INSTRUMENT];
    // The clamp turns NaN into full scale; a song that gets there is to be
    // refused, so the first such sample is noted (a test per sample is far
    // cheaper than a second render to look for it).
    if (!std::isfinite(global.mainLeft.f) || !std::isfinite(global.mainRight.f)) [[unlikely]]
        NoteNonFiniteSample(sample);
    buffer[2 * size_t{sample}] = ClampSample(global.mainLeft.f);
    buffer[2 * size_t{sample} + 1] = ClampSample(global.mainRight.f);
    renderedSamples.store(sample + 1, std::memory_order_release);
}

// Runs instrument i's program for song sample s and records its envelope level.
void RunInstrument(uint32_t instrument, uint32_t sample);

// Renders song samples first..end-1 into buffer frames first..end-1, carrying on
// from the current memory, and publishes renderedSamples after each sample.
void RenderSamples(float* buffer, uint32_t first, uint32_t end);
