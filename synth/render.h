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

#include <cstdint>
#include <cstring>

#include "synth/fast_path.h"
#include "synth/synth.h"
#include "synth/units.h"

// The selected song, decoded by UseSong.
struct DecodedSong {
    SongData song;
    DecodedUnit units[PROGRAM_COUNT][UNITS_PER_INSTRUMENT + 1];  // each ended by a KIND_END unit
    uint32_t unitCount[PROGRAM_COUNT];
    uint32_t delayLines;  // DelayLines taken per sample
    const SpecialisedSong* specialised;  // straight-line copies of the programs, or null
    bool selected;
};

extern DecodedSong CurrentSong;

// Row byte of instrument i at tick t.
uint8_t PatternRowByte(const SongData& song, uint32_t instrument, uint32_t tick);

// Applies instrument i's row of tick t: hold, release or a new note.
void ApplyPatternRow(uint32_t instrument, uint32_t tick);

// Runs program p (0..8) once on instrument workspace p.
void RunProgram(uint32_t program);

// Runs program p once: its specialised copy when the song has one, else RunProgram.
void RunSelectedProgram(uint32_t program);

// After instrument i's program has run for song sample s: ends the note once
// the envelope is off and records the envelope level.
inline void FinishInstrumentSample(uint32_t instrument, uint32_t sample) {
    InstrumentWorkspace& w = Synth.instruments[instrument];
    if (w.units[0].slots[0].i == ENV_OFF) w.note = 0;
    float* word = &EnvelopeRecord[(sample / 256) * ENVELOPE_ROW_WORDS + 2 * instrument];
    std::memcpy(word, &w.units[0].slots[1], sizeof(float));  // bit for bit
}

// Runs instrument i's program for song sample s and records its envelope level.
void RunInstrument(uint32_t instrument, uint32_t sample);

// Renders song samples first..end-1 into buffer frames first..end-1, carrying on
// from the current memory, and publishes renderedSamples after each sample.
void RenderSamples(float* buffer, uint32_t first, uint32_t end);
