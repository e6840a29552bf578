// render.cpp - song selection, the sequencer, the unit machine and the render loop.
#include "synth/render.h"

#include <algorithm>
#include <cstring>

DecodedSong CurrentSong;

// The signal stack of the render thread; every unit knows its place on it.
static double SignalStack[SIGNAL_STACK_DEPTH];

namespace {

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

    void AddFrames(uint32_t first, uint32_t end) {
        if (spanCount > 0 && frames[spanCount - 1].end == first) {
            frames[spanCount - 1].end = end;  // carries on from the last stretch
        } else if (spanCount < MAX_SPANS) {
            frames[spanCount++] = {first, end};
        } else {  // out of room: widen the last stretch to cover this one too
            Span& last = frames[MAX_SPANS - 1];
            last = {std::min(last.first, first), std::max(last.end, end)};
        }
    }
};
WrittenSince written;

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
            unit.instrument = &Synth.instruments[p];
            unit.workspace = &Synth.instruments[p].units[place];
            unit.sp = SignalStack + depth;
            depth += unit.net;
            ++place;
        }
        CurrentSong.unitCount[p] = place;
        CurrentSong.units[p][place] = DecodedUnit{};
        CurrentSong.units[p][place].kind = KIND_END;
    }
    CurrentSong.delayLines = delayCursor;
    CurrentSong.specialised = MatchSpecialisedSong();
    CurrentSong.selected = true;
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

// The unit machine. Each unit's code ends by jumping straight to the code of
// the next unit's kind (a jump table indexed by kind, taken at the end of every
// case rather than at one shared switch), which keeps the per-unit overhead
// to a few instructions and gives each jump its own branch history. Taking
// label addresses is a GNU extension, hence the pragma.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
void RunProgram(uint32_t program) {
    static void* const code[KIND_COUNT] = {
        &&envelope,   &&oscSilent,  &&oscSine,    &&oscTriSaw,  &&oscPulse,   &&oscNoise,  &&filter0,
        &&filter1,    &&filter2,    &&filter3,    &&filter4,    &&filter5,    &&filter6,   &&filter7,
        &&distortion, &&delay,      &&stereoMul,  &&pop,        &&addPop,     &&mulPop,    &&push,
        &&exchange,   &&add,        &&mul,        &&stereoAdd,  &&loadNote,   &&store,     &&pan,
        &&output,     &&accumulate, &&noop,       &&end,
    };
    // The table above lists the kinds in their order.
    static_assert(KIND_ENVELOPE == 0 && KIND_OSC_SILENT == 1 && KIND_OSC_NOISE == 5 && KIND_FILTER_MIX == 6);
    static_assert(KIND_DISTORTION == 14 && KIND_DELAY == 15 && KIND_OPERATOR == 16 && KIND_OPER_POP == 17);
    static_assert(KIND_OPER_LOAD_NOTE == 25 && KIND_STORE == 26 && KIND_PAN == 27 && KIND_OUTPUT == 28);
    static_assert(KIND_ACCUMULATE == 29 && KIND_NOOP == 30 && KIND_END == 31 && KIND_COUNT == 32);
    DecodedUnit* u = CurrentSong.units[program];
#define NEXT_UNIT() \
    do {            \
        ++u;        \
        goto* code[u->kind]; \
    } while (0)
    goto* code[u->kind];
envelope:
    RunEnvelope(u->envelope, *u->instrument, *u->workspace, u->sp);
    NEXT_UNIT();
oscSilent:
    RunOscillator(u->oscillator, u->raw & OSC_LFO, *u->instrument, *u->workspace, u->sp);
    NEXT_UNIT();
oscSine:
    RunOscillator(u->oscillator, (u->raw & OSC_LFO) | OSC_SINE, *u->instrument, *u->workspace, u->sp);
    NEXT_UNIT();
oscTriSaw:
    RunOscillator(u->oscillator, (u->raw & OSC_LFO) | OSC_TRISAW, *u->instrument, *u->workspace, u->sp);
    NEXT_UNIT();
oscPulse:
    RunOscillator(u->oscillator, (u->raw & OSC_LFO) | OSC_PULSE, *u->instrument, *u->workspace, u->sp);
    NEXT_UNIT();
oscNoise:
    RunOscillator(u->oscillator, (u->raw & OSC_LFO) | OSC_NOISE, *u->instrument, *u->workspace, u->sp);
    NEXT_UNIT();
filter0:
    RunFilter(u->filter, FilterFlags(0), *u->workspace, u->sp);
    NEXT_UNIT();
filter1:
    RunFilter(u->filter, FilterFlags(1), *u->workspace, u->sp);
    NEXT_UNIT();
filter2:
    RunFilter(u->filter, FilterFlags(2), *u->workspace, u->sp);
    NEXT_UNIT();
filter3:
    RunFilter(u->filter, FilterFlags(3), *u->workspace, u->sp);
    NEXT_UNIT();
filter4:
    RunFilter(u->filter, FilterFlags(4), *u->workspace, u->sp);
    NEXT_UNIT();
filter5:
    RunFilter(u->filter, FilterFlags(5), *u->workspace, u->sp);
    NEXT_UNIT();
filter6:
    RunFilter(u->filter, FilterFlags(6), *u->workspace, u->sp);
    NEXT_UNIT();
filter7:
    RunFilter(u->filter, FilterFlags(7), *u->workspace, u->sp);
    NEXT_UNIT();
distortion:
    RunDistortion(u->distortion, u->sp);
    NEXT_UNIT();
delay:
    RunDelay(u->delay, u->sp);
    NEXT_UNIT();
stereoMul:
    RunOperator(0, *u->instrument, u->sp);
    NEXT_UNIT();
pop:
    NEXT_UNIT();
addPop:
    RunOperator(OPER_ADD_POP, *u->instrument, u->sp);
    NEXT_UNIT();
mulPop:
    RunOperator(OPER_MUL_POP, *u->instrument, u->sp);
    NEXT_UNIT();
push:
    RunOperator(OPER_PUSH, *u->instrument, u->sp);
    NEXT_UNIT();
exchange:
    RunOperator(OPER_EXCHANGE, *u->instrument, u->sp);
    NEXT_UNIT();
add:
    RunOperator(OPER_ADD, *u->instrument, u->sp);
    NEXT_UNIT();
mul:
    RunOperator(OPER_MUL, *u->instrument, u->sp);
    NEXT_UNIT();
stereoAdd:
    RunOperator(OPER_STEREO_ADD_POP, *u->instrument, u->sp);
    NEXT_UNIT();
loadNote:
    RunOperator(OPER_LOAD_NOTE, *u->instrument, u->sp);
    NEXT_UNIT();
store:
    RunStore(u->store, *u->instrument, u->sp);
    NEXT_UNIT();
pan:
    RunPan(u->sp);
    NEXT_UNIT();
output:
    RunOutput(u->output, *u->instrument, u->sp);
    NEXT_UNIT();
accumulate:
    RunAccumulate(u->raw, u->sp);
    NEXT_UNIT();
noop:
    NEXT_UNIT();
end:
    return;
#undef NEXT_UNIT
}
#pragma GCC diagnostic pop

void RunSelectedProgram(uint32_t program) {
    if (CurrentSong.specialised)
        CurrentSong.specialised->programs[program].run();
    else
        RunProgram(program);
}

void RunInstrument(uint32_t instrument, uint32_t sample) {
    RunSelectedProgram(instrument);
    FinishInstrumentSample(instrument, sample);
}

void RenderSamples(float* buffer, uint32_t first, uint32_t end) {
    if (!CurrentSong.selected) return;
    end = std::min(end, SONG_SAMPLES);
    const InstrumentWorkspace& global = Synth.instruments[GLOBAL_INSTRUMENT];
    if (first >= end) return;
    written.AddFrames(first, end);
    written.samplesRun += end - first;
    written.delayLines = std::max(written.delayLines, CurrentSong.delayLines);
    for (uint32_t i = 0; i < CurrentSong.delayLines; ++i)
        written.longestDelayLine = std::max(written.longestDelayLine, DelayLineLength[i]);
    uint32_t tick = first / SAMPLES_PER_TICK;
    uint32_t j = first % SAMPLES_PER_TICK;
    for (uint32_t s = first; s < end; ++s) {
        if (j == 0) {
            for (uint32_t i = 0; i < INSTRUMENT_COUNT; ++i) {
                ApplyPatternRow(i, tick);
                RunInstrument(i, s);
            }
            RunSelectedProgram(GLOBAL_INSTRUMENT);
        } else if (CurrentSong.specialised) {
            CurrentSong.specialised->runSample(s);
        } else {
            for (uint32_t i = 0; i < INSTRUMENT_COUNT; ++i) RunInstrument(i, s);
            RunProgram(GLOBAL_INSTRUMENT);
        }
        buffer[2 * s] = ClampSample(global.mainLeft.f);
        buffer[2 * s + 1] = ClampSample(global.mainRight.f);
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
    const uint32_t delaySamples = std::min(written.samplesRun, written.longestDelayLine);
    for (uint32_t i = 0; i < written.delayLines; ++i) {
        Synth.delayLines[i].writeIndex = 0;
        std::memset(Synth.delayLines[i].samples, 0, size_t{delaySamples} * sizeof(float));
    }
    for (uint32_t k = 0; k < written.spanCount; ++k) {
        const WrittenSince::Span span = written.frames[k];
        std::memset(SoundBuffer + 2 * size_t{span.first}, 0, size_t{span.end - span.first} * 2 * sizeof(float));
        const uint32_t firstRow = span.first / 256, endRow = (span.end + 255) / 256;
        std::memset(EnvelopeRecord + size_t{firstRow} * ENVELOPE_ROW_WORDS, 0,
                    size_t{endRow - firstRow} * ENVELOPE_ROW_WORDS * sizeof(float));
    }
    written = WrittenSince{};
    SynthConstants.randomSeed = 1;
    renderedSamples.store(0, std::memory_order_release);
}
