// synth_exports.cpp - the synthesizer's entry points for JavaScript.
//
// The song renders into the synthesizer's own SoundBuffer and EnvelopeRecord in
// this module's memory; JavaScript reads them through the pointers below, as
// the native tools read the same arrays.
#include <emscripten/emscripten.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/wav_file.h"
#include "song/song.h"
#include "synth/fast_path.h"
#include "synth/render.h"
#include "synth/synth.h"

extern "C" {

// Selects the built-in song, on its straight-line programs (`specialised` 1)
// or on the unit machine (0), with the memory as at start. 1 on success.
EMSCRIPTEN_KEEPALIVE int SynthUseBuiltInSong(int specialised) {
    ResetSynth();
    AllowSpecialisedPrograms(specialised != 0);
    std::string error;
    const bool ok = UseSong(BuiltInSong, &error);
    AllowSpecialisedPrograms(true);
    return ok && SpecialisedProgramsInUse() == (specialised != 0) ? 1 : 0;
}

// Renders song samples from where the last call stopped up to `end`; returns
// how many are done.
EMSCRIPTEN_KEEPALIVE uint32_t SynthRenderTo(uint32_t end) {
    const uint32_t done = renderedSamples.load(std::memory_order_acquire);
    RenderSamples(SoundBuffer, done, end);
    return renderedSamples.load(std::memory_order_acquire);
}

EMSCRIPTEN_KEEPALIVE float* SynthSoundBuffer() { return SoundBuffer; }
EMSCRIPTEN_KEEPALIVE float* SynthEnvelopeRecord() { return EnvelopeRecord; }
EMSCRIPTEN_KEEPALIVE uint32_t SynthSongSamples() { return SONG_SAMPLES; }
EMSCRIPTEN_KEEPALIVE uint32_t SynthEnvelopeRecordWords() { return std::size(EnvelopeRecord); }
EMSCRIPTEN_KEEPALIVE uint32_t SynthEnvelopeRowSamples() { return ENVELOPE_ROW_SAMPLES; }
EMSCRIPTEN_KEEPALIVE uint32_t SynthEnvelopeRowWords() { return ENVELOPE_ROW_WORDS; }
EMSCRIPTEN_KEEPALIVE uint32_t SynthSampleRate() { return SAMPLE_RATE; }

// The header of the song's WAV file, as render-song writes it.
EMSCRIPTEN_KEEPALIVE uint32_t SynthWavHeaderBytes() { return WAV_FLOAT_HEADER_BYTES; }
EMSCRIPTEN_KEEPALIVE const uint8_t* SynthWavHeader() {
    static uint8_t header[WAV_FLOAT_HEADER_BYTES];
    const std::vector<uint8_t> bytes = FloatWavHeader(SONG_SAMPLES, 2, SAMPLE_RATE);
    std::memcpy(header, bytes.data(), sizeof header);
    return header;
}

}  // extern "C"
