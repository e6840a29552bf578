// synth_memory.cpp - the synthesizer's static memory and its shared buffers.
#include "synth/synth_memory.h"

#include <limits>

// The initializers are positional, so they must keep the field order of SynthConstantsBlock;
// swapping two floats would still compile.
SynthConstantsBlock SynthConstants = {
    PARAM_SCALE,       RANDOM_DIVISOR, HALF,           RANDOM_SEED_AT_START,
    ENVELOPE_EXPONENT, SEMITONE,       NOTE_FREQ_SCALE, LFO_FREQ_SCALE,
};

SynthMemory Synth;

float SoundBuffer[SONG_SAMPLES * 2];
float EnvelopeRecord[(ENVELOPE_ROWS + 1) * ENVELOPE_ROW_WORDS];
std::atomic<uint32_t> renderedSamples{0};

void ForgetPitchMemos() {
    // Zero would not do as "none": an entry of {0, 0} would match a real pitch of 0 and supply a
    // phase step of 0.
    for (PitchMemo& memo : Synth.pitchMemos) memo = {std::numeric_limits<double>::quiet_NaN(), 0.0};
}
