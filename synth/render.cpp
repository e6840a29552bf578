// render.cpp - song selection, the sequencer, the unit machine and the render loop.
#include "synth/render.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>

#include "synth/decode.h"

RenderState Render;

namespace {

void AddWrittenFrames(WrittenSince& written, uint32_t first, uint32_t end) {
    WrittenSince::Span* spans = written.frames;
    if (written.spanCount > 0 && spans[written.spanCount - 1].end == first) {
        spans[written.spanCount - 1].end = end;  // carries on from the last stretch
    } else if (written.spanCount < WrittenSince::MAX_SPANS) {
        spans[written.spanCount++] = {first, end};
    } else {  // out of room: widen the last stretch to cover this one too
        WrittenSince::Span& last = spans[WrittenSince::MAX_SPANS - 1];
        last = {std::min(last.first, first), std::max(last.end, end)};
    }
}

}  // namespace

#ifdef EXP2_TABLE_FILLED_AT_RUN_TIME
Pow2Table POW2_TABLE;
#endif

bool UseSong(const SongData& song, SongFault& fault) {
    if (!ValidateSong(song, fault)) return false;
    SelectSong(song);
    return true;
}

void SelectSong(const SongData& song) {
    Render.song = song;
    FillPow2Table();
    Render.decoded = DecodeSong(song);
    Render.specialised = MatchSpecialisedSong(song);
    Render.selected = true;
    ForgetPitchMemos();
}

uint8_t PatternRowByte(const SongData& song, uint32_t instrument, uint32_t tick) {
    uint32_t pattern = song.patternLists[instrument * PATTERN_LIST_LENGTH + tick / PATTERN_ROWS];
    return song.patternTable[pattern * PATTERN_ROWS + tick % PATTERN_ROWS];
}

void ApplyPatternRow(uint32_t instrument, uint32_t tick) {
    uint8_t row = PatternRowByte(Render.song, instrument, tick);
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
// unit rather than at one shared switch), which keeps the per-unit overhead
// to a few instructions and gives each jump its own branch history. The table
// and the code come from the list of kinds (unit_kinds.h). Taking label
// addresses is a GNU extension, hence the pragma.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
void RunUnits(const DecodedUnit* u, InstrumentWorkspace& w, double* stack, const DecodedSong& song) {
    static void* const code[KIND_COUNT] = {
#define SYNTH_KIND_LABEL(name, opcode, variant, inputs, net, peak) &&run_##name,
        SYNTH_UNIT_KINDS(SYNTH_KIND_LABEL)
#undef SYNTH_KIND_LABEL
    };
    goto* code[u->kind];
#define SYNTH_KIND_CODE(name, opcode, variant, inputs, net, peak) \
    run_##name:                                                   \
    if (KIND_##name == KIND_END) return;                          \
    RunUnit<KIND_##name>(*u, w, stack, song);                     \
    ++u;                                                          \
    goto* code[u->kind];
    SYNTH_UNIT_KINDS(SYNTH_KIND_CODE)
#undef SYNTH_KIND_CODE
}
#pragma GCC diagnostic pop

void RunProgram(uint32_t program) {
    RunUnits(Render.decoded.programs[program].units, Synth.instruments[program], Render.signalStack, Render.decoded);
}

void RunSelectedProgram(uint32_t program) {
    if (Render.specialised)
        Render.specialised->programs[program]();
    else
        RunProgram(program);
}

void RunInstrument(uint32_t instrument, uint32_t sample) {
    RunSelectedProgram(instrument);
    FinishInstrumentSample(instrument, sample);
}

void RenderSamples(float* buffer, uint32_t first, uint32_t end) {
    if (!Render.selected) return;
    end = std::min(end, SONG_SAMPLES);
    if (first >= end) return;
    WrittenSince& written = Render.written;
    AddWrittenFrames(written, first, end);
    written.samplesRun += end - first;
    written.delayLines = std::max(written.delayLines, Render.decoded.delayLines);
    for (uint32_t i = 0; i < Render.decoded.delayLines; ++i)
        written.longestDelayLine = std::max(written.longestDelayLine, Render.decoded.delayLineLength[i]);

    uint32_t s = first;
    while (s < end) {
        const uint32_t tick = s / SAMPLES_PER_TICK;
        const uint32_t tickEnd = std::min(end, (tick + 1) * SAMPLES_PER_TICK);
        if (s % SAMPLES_PER_TICK == 0) {
            for (uint32_t i = 0; i < INSTRUMENT_COUNT; ++i) {
                ApplyPatternRow(i, tick);
                RunInstrument(i, s);
            }
            RunSelectedProgram(GLOBAL_INSTRUMENT);
            FinishSample(buffer, s);
            ++s;
        }
        if (Render.specialised) {
            if (s < tickEnd) Render.specialised->runSamples(buffer, s, tickEnd);
            s = tickEnd;
        }
        for (; s < tickEnd; ++s) {
            for (uint32_t i = 0; i < INSTRUMENT_COUNT; ++i) RunInstrument(i, s);
            RunProgram(GLOBAL_INSTRUMENT);
            FinishSample(buffer, s);
        }
    }
}

namespace {

constexpr uint32_t NO_SAMPLE = UINT32_MAX;
// Read by other threads while the song renders: set before the sample is published.
std::atomic<uint32_t> firstNonFinite{NO_SAMPLE};

}  // namespace

void NoteNonFiniteSample(uint32_t sample) {
    uint32_t seen = firstNonFinite.load(std::memory_order_relaxed);
    while (sample < seen && !firstNonFinite.compare_exchange_weak(seen, sample, std::memory_order_relaxed)) {
    }
}

bool FirstNonFiniteSample(uint32_t* sample) {
    const uint32_t at = firstNonFinite.load(std::memory_order_acquire);
    if (at != NO_SAMPLE) *sample = at;
    return at != NO_SAMPLE;
}

uint32_t RenderSong(void* buffer) {
    if (!Render.selected) return 1;
    RenderSamples(static_cast<float*>(buffer), 0, SONG_SAMPLES);
    return 0;
}

void ResetSynth() {
    const WrittenSince& written = Render.written;
    std::memset(static_cast<void*>(Synth.instruments), 0, sizeof(Synth.instruments));
    const uint32_t delaySamples = std::min(written.samplesRun, written.longestDelayLine);
    for (uint32_t i = 0; i < written.delayLines; ++i) {
        Synth.delayLines[i].writeIndex = 0;
        std::memset(Synth.delayLines[i].samples, 0, size_t{delaySamples} * sizeof(float));
    }
    for (uint32_t k = 0; k < written.spanCount; ++k) {
        const WrittenSince::Span span = written.frames[k];
        std::memset(SoundBuffer + 2 * size_t{span.first}, 0, size_t{span.end - span.first} * 2 * sizeof(float));
        const uint32_t firstRow = span.first / ENVELOPE_ROW_SAMPLES;
        const uint32_t endRow = (span.end + ENVELOPE_ROW_SAMPLES - 1) / ENVELOPE_ROW_SAMPLES;
        std::memset(EnvelopeRecord + size_t{firstRow} * ENVELOPE_ROW_WORDS, 0,
                    size_t{endRow - firstRow} * ENVELOPE_ROW_WORDS * sizeof(float));
    }
    Render.written = WrittenSince{};
    ForgetPitchMemos();
    SynthConstants.randomSeed = RANDOM_SEED_AT_START;
    firstNonFinite.store(NO_SAMPLE, std::memory_order_relaxed);
    renderedSamples.store(0, std::memory_order_release);
}
