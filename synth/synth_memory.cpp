// synth_memory.cpp - the synthesizer's static memory and its shared buffers.
#include "synth/synth_memory.h"

SynthConstantsBlock SynthConstants = {
    std::bit_cast<float>(0x3C000000u),  // 1/128
    INT32_MIN,
    0.5f,
    1u,
    24,
    std::bit_cast<float>(0x3DAAAAAAu),
    std::bit_cast<float>(0x38C265DCu),
    std::bit_cast<float>(0x38982CA4u),
};

SynthMemory Synth;

float SoundBuffer[SONG_SAMPLES * 2];
float EnvelopeRecord[(ENVELOPE_ROWS + 1) * ENVELOPE_ROW_WORDS];
std::atomic<uint32_t> renderedSamples{0};
