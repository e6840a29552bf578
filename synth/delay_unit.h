// delay_unit.h - the delay unit: parallel feedback combs on the value on top
// of the signal stack, whose memory is the DelayLines it takes in turn.
//
//     RunDelay(params, song.delayLineLength, nullptr, sp);   // sp[-1] = dry + the delayed samples
#pragma once

#include <cstdint>

#include "synth/synth_memory.h"

struct DelayParams {
    double pregain;  // applied twice to what the lines are fed
    double dry;
    double feedback;
    uint16_t firstLine;  // where the delay cursor stands when the unit runs
    uint16_t lineCount;
};

// One feedback comb: reads the delayed sample into `acc`, writes back
// feedback * d - in (every echo has the opposite sign of what fed it), and
// steps the write index. Returns the new write index.
[[gnu::always_inline]] inline uint32_t RunDelayLine(DelayLine& line, uint32_t length, double feedback, double in,
                                                    double& acc) {
    uint32_t j = line.writeIndex;
    double d = line.samples[j];
    acc = acc + d;
    line.samples[j] = static_cast<float>(feedback * d - in);
    ++j;
    if (j >= length) j = 0;
    line.writeIndex = j;
    return j;
}

// A stretch of samples in which no delay line wraps: the lines' write
// indices all step together, so at `offset` samples into the stretch line i
// reads and writes at[i][offset], and nothing tests or steps an index per
// sample (RunSpecialisedSamples sets it up and steps the indices after it).
struct DelayStretch {
    float* const* at;  // &samples[writeIndex] of each line in use, at the start of the stretch
    uint32_t offset;
};

// `lengths` are the delay lines' lengths, 0 read as 1 (DecodedSong::delayLineLength).
// Within a DelayStretch the lines are taken from it; without one (null) each
// line steps its own writeIndex.
[[gnu::always_inline]] inline void RunDelay(const DelayParams& p, const uint32_t* lengths, const DelayStretch* stretch,
                                            double* sp) {
    const double x = sp[-1];
    double acc = x * p.dry;
    const double in = (x * p.pregain) * p.pregain;
    DelayLine* line = &Synth.delayLines[p.firstLine];
    lengths += p.firstLine;
    for (uint32_t i = 0; i < p.lineCount; ++i, ++line) {
        if (stretch != nullptr) {
            float* sample = stretch->at[p.firstLine + i] + stretch->offset;
            const double d = *sample;
            acc = acc + d;
            *sample = static_cast<float>(p.feedback * d - in);
            continue;
        }
        const uint32_t j = RunDelayLine(*line, lengths[i], p.feedback, in, acc);
        // Many lines stream through memory at once; fetch a little ahead of each.
        __builtin_prefetch(&line->samples[(j + 32) & (DELAY_LINE_SAMPLES - 1)], 1);
    }
    sp[-1] = acc;  // the sum goes on unrounded
}
