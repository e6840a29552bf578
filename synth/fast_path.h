// fast_path.h - straight-line programs for songs known when the program is built.
//
// The unit machine (RunProgram) plays any valid song: it dispatches unit by
// unit and keeps the signal stack in memory. A song whose programs are known at
// build time can also bring a specialised copy of each program: one function
// per program whose unit kinds, flags, operations, stack places and parameter
// values are fixed, so the signal stack lives in registers, the parameters are
// constants and nothing is dispatched. The copies run the same unit routines
// on the same numbers as the unit machine and compute the same bits.
//
// Such a song registers its programs once, at static initialisation. UseSong
// then picks them whenever every decoded unit of the selected song has exactly
// the shape the copies were built for, parameter values bit for bit included;
// otherwise the unit machine runs. Both write the same samples, envelope
// record and delay lines; the specialised programs skip units whose results
// nothing reads (see SkipUnobservedUnits), so those units' own slots, which no
// unit, host or record reads, may hold other values.
//
//     RegisterSpecialisedSong(programs);  // see specialised_program.h for building them
//     UseSong(song, &error);              // SpecialisedProgramsInUse(): true when they fit
//     AllowSpecialisedPrograms(false);    // from the next UseSong on: the unit machine only
#pragma once

#include <bit>
#include <cstdint>

#include "synth/synth.h"
#include "synth/units.h"

// What a specialised program fixes of each unit; everything else (envelope
// rates, oscillator frequency scales and pitch caches) comes from the decoded
// unit at run time.
constexpr uint32_t FOLDED_VALUE_COUNT = 10;

struct UnitShape {
    uint8_t kind = 0;   // UnitKind
    uint8_t raw = 0;    // the DecodedUnit's raw byte where the code depends on it (ShapeRaw)
    uint8_t depth = 0;  // signal stack depth when the unit runs
    uint16_t storeIndex = 0;  // store units: the target word, and whether they add and pop
    bool storeAdd = false;
    bool storePop = false;
    uint16_t firstLine = 0;  // delay units: the lines they take
    uint16_t lineCount = 0;
    // Parameter values as bit patterns of doubles, in the order of FoldedValues.
    uint64_t values[FOLDED_VALUE_COUNT] = {};

    constexpr bool operator==(const UnitShape&) const = default;
};

// The part of a unit's raw byte its code depends on beyond its kind: the
// oscillator flags (LFO) and the accumulate pair; elsewhere the raw byte is a
// parameter value and 0 stands for it.
constexpr uint8_t ShapeRaw(uint8_t kind, uint8_t raw) {
    bool oscillator = kind >= KIND_OSC_SILENT && kind <= KIND_OSC_NOISE;
    return oscillator || kind == KIND_ACCUMULATE ? raw : 0;
}

// The decoded parameter values a specialised program folds into its code, by
// unit kind (the rest of the array is 0):
//   envelope    sustain, gain
//   oscillator  transposeOffset, detuneOffset, phaseOffset, color value and
//               reciprocal, oneMinusColor value and reciprocal, shape m and
//               onePlusM, gain
//   filter      frequency, resonance
//   distortion  drive m and onePlusM
//   delay       pregain, dry, feedback
//   store       factor
//   output      mainGain, auxGain
// Shared by the compile-time parser and the check in UseSong, which fill it
// from parameter bytes and from decoded units.
template <typename Unit>
constexpr void FoldedValues(uint8_t kind, const Unit& u, uint64_t (&values)[FOLDED_VALUE_COUNT]) {
    uint32_t count = 0;
    double v[FOLDED_VALUE_COUNT] = {};
    if (kind == KIND_ENVELOPE) {
        v[0] = u.envelope.sustain, v[1] = u.envelope.gain, count = 2;
    } else if (kind >= KIND_OSC_SILENT && kind <= KIND_OSC_NOISE) {
        const auto& o = u.oscillator;
        v[0] = o.transposeOffset, v[1] = o.detuneOffset, v[2] = o.phaseOffset;
        v[3] = o.color.value, v[4] = o.color.reciprocal, v[5] = o.oneMinusColor.value;
        v[6] = o.oneMinusColor.reciprocal, v[7] = o.shape.m, v[8] = o.shape.onePlusM, v[9] = o.gain;
        count = 10;
    } else if (kind >= KIND_FILTER_MIX && kind < KIND_FILTER_MIX + 8) {
        v[0] = u.filter.frequency, v[1] = u.filter.resonance, count = 2;
    } else if (kind == KIND_DISTORTION) {
        v[0] = u.distortion.drive.m, v[1] = u.distortion.drive.onePlusM, count = 2;
    } else if (kind == KIND_DELAY) {
        v[0] = u.delay.pregain, v[1] = u.delay.dry, v[2] = u.delay.feedback, count = 3;
    } else if (kind == KIND_STORE) {
        v[0] = u.store.factor, count = 1;
    } else if (kind == KIND_OUTPUT) {
        v[0] = u.output.mainGain, v[1] = u.output.auxGain, count = 2;
    }
    for (uint32_t i = 0; i < FOLDED_VALUE_COUNT; ++i) values[i] = i < count ? std::bit_cast<uint64_t>(v[i]) : 0;
}

using SpecialisedRun = void (*)();

struct SpecialisedProgram {
    const UnitShape* units;  // the shapes the program was built for
    uint32_t unitCount;
    SpecialisedRun run;      // runs the program once on its instrument workspace
};

struct SpecialisedSong {
    SpecialisedProgram programs[PROGRAM_COUNT];
    // One song sample within a tick: the eight instruments in order, each
    // followed by FinishInstrumentSample, then the global instrument. (Samples
    // that start a tick run the programs one by one, after the pattern rows.)
    void (*runSample)(uint32_t sample);
};

// Makes `song` (which must outlive the process's renders) a candidate for UseSong.
// Up to four songs can be registered; further ones are ignored.
void RegisterSpecialisedSong(const SpecialisedSong& song);

// Lets UseSong pick specialised programs (the default) or not. Takes effect at
// the next UseSong.
void AllowSpecialisedPrograms(bool allow);

// True when the selected song runs on specialised programs.
bool SpecialisedProgramsInUse();

// For UseSong: the registered song whose shapes match every unit of the song
// just decoded into CurrentSong, or null (also when they are not allowed).
const SpecialisedSong* MatchSpecialisedSong();
