// render.cpp - song selection, the sequencer, the unit machine and the render loop.
#include "synth/render.h"

#include <algorithm>
#include <cstring>

DecodedSong CurrentSong;

namespace {

// What earlier renders touched, so ResetSynth clears only that.
uint32_t touchedDelayLines = 0;
uint32_t touchedDelayLength = 0;
uint32_t touchedFrames = 0;

void DecodeSong(const SongData& song) {
    CurrentSong.song = song;
    const uint8_t* instruction = song.instructions;
    const uint8_t* reader = song.params;
    uint32_t delayCursor = 0;
    for (uint32_t p = 0; p < PROGRAM_COUNT; ++p) {
        uint16_t place = 0;
        int32_t depth = 0;
        for (uint8_t opcode = *instruction++; opcode != OP_END; opcode = *instruction++) {
            DecodedUnit& unit = CurrentSong.units[p][place];
            unit = DecodeUnit(opcode, place, static_cast<uint8_t>(depth), reader, song, &delayCursor);
            depth += unit.net;
            ++place;
        }
        CurrentSong.unitCount[p] = place;
    }
    CurrentSong.delayLines = delayCursor;
    CurrentSong.selected = true;

    touchedDelayLines = std::max(touchedDelayLines, delayCursor);
    for (uint32_t i = 0; i < delayCursor; ++i) touchedDelayLength = std::max(touchedDelayLength, DelayLineLength[i]);
}

}  // namespace

bool UseSong(const SongData& song, std::string* error) {
    std::string problem = ValidateSong(song);
    if (!problem.empty()) {
        if (error) *error = problem;
        return false;
    }
    DecodeSong(song);
    return true;
}

uint8_t PatternRowByte(const SongData& song, uint32_t instrument, uint32_t tick) {
    uint32_t pattern = song.patternLists[instrument * PATTERN_LIST_LENGTH + tick / PATTERN_ROWS];
    return song.patternTable[pattern * PATTERN_ROWS + tick % PATTERN_ROWS];
}

void ApplyPatternRow(uint32_t instrument, uint32_t tick) {
    uint8_t row = PatternRowByte(CurrentSong.song, instrument, tick);
    if (row == 1) return;  // hold
    InstrumentWorkspace& w = Synth.instruments[instrument];
    w.releaseCount = static_cast<int32_t>(static_cast<uint32_t>(w.releaseCount) + 1u);
    if (static_cast<int8_t>(row) < 1) return;  // release
    // A new note: every unit starts afresh; the output slots keep their values.
    w.releaseCount = 0;
    std::memset(static_cast<void*>(w.units), 0, sizeof(w.units));
    w.note = row;
}

void RunProgram(uint32_t program) {
    InstrumentWorkspace& w = Synth.instruments[program];
    DecodedUnit* unit = CurrentSong.units[program];
    DecodedUnit* end = unit + CurrentSong.unitCount[program];
    double stack[SIGNAL_STACK_DEPTH];
    for (; unit != end; ++unit) RunUnit(*unit, w, stack + unit->depth);
}

void RunInstrument(uint32_t instrument, uint32_t sample) {
    RunProgram(instrument);
    InstrumentWorkspace& w = Synth.instruments[instrument];
    if (w.units[0].slots[0].i == ENV_OFF) w.note = 0;
    float* word = &EnvelopeRecord[(sample / 256) * ENVELOPE_ROW_WORDS + 2 * instrument];
    std::memcpy(word, &w.units[0].slots[1], sizeof(float));  // bit for bit
}

void RenderSamples(float* buffer, uint32_t first, uint32_t end) {
    if (!CurrentSong.selected) return;
    end = std::min(end, SONG_SAMPLES);
    const InstrumentWorkspace& global = Synth.instruments[GLOBAL_INSTRUMENT];
    uint32_t tick = first / SAMPLES_PER_TICK;
    uint32_t j = first % SAMPLES_PER_TICK;
    for (uint32_t s = first; s < end; ++s) {
        if (j == 0) {
            for (uint32_t i = 0; i < INSTRUMENT_COUNT; ++i) {
                ApplyPatternRow(i, tick);
                RunInstrument(i, s);
            }
        } else {
            for (uint32_t i = 0; i < INSTRUMENT_COUNT; ++i) RunInstrument(i, s);
        }
        RunProgram(GLOBAL_INSTRUMENT);
        buffer[2 * s] = ClampSample(global.mainLeft.f);
        buffer[2 * s + 1] = ClampSample(global.mainRight.f);
        touchedFrames = std::max(touchedFrames, s + 1);
        renderedSamples.store(s + 1, std::memory_order_release);
        if (++j == SAMPLES_PER_TICK) {
            j = 0;
            ++tick;
        }
    }
}

uint32_t RenderSong(void* buffer) {
    if (!CurrentSong.selected) return 1;
    RenderSamples(static_cast<float*>(buffer), 0, SONG_SAMPLES);
    return 0;
}

void ResetSynth() {
    std::memset(static_cast<void*>(Synth.paramScratch), 0, sizeof(Synth.paramScratch));
    std::memset(static_cast<void*>(Synth.instruments), 0, sizeof(Synth.instruments));
    for (uint32_t i = 0; i < touchedDelayLines; ++i) {
        Synth.delayLines[i].writeIndex = 0;
        std::memset(Synth.delayLines[i].samples, 0, touchedDelayLength * sizeof(float));
    }
    // The lines the selected song uses stay counted: it may be rendered again.
    std::memset(SoundBuffer, 0, size_t{touchedFrames} * 2 * sizeof(float));
    uint32_t rows = std::min((touchedFrames + 255) / 256, ENVELOPE_ROWS);
    std::memset(EnvelopeRecord, 0, size_t{rows} * ENVELOPE_ROW_WORDS * sizeof(float));
    touchedFrames = 0;
    SynthConstants.randomSeed = 1;
    renderedSamples.store(0, std::memory_order_release);
}
