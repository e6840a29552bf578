// fast_path.h - straight-line programs for songs known when the program is built.
//
// The unit machine (RunProgram) plays any valid song: it dispatches unit by
// unit and keeps the signal stack in memory. A song whose programs are known at
// build time can also bring a specialised copy of each program (see
// specialised_program.h): one function per program in which every unit's
// kind, place, stack depth and parameter values are constants, so the signal
// stack lives in registers and nothing is dispatched. The copies run the same
// unit routines (RunUnit) on the same decoded units as the unit machine and
// compute the same bits.
//
// Such a song registers its programs once, at static initialisation. UseSong
// picks them whenever the selected song's instruction stream, parameter stream
// and delay-time table are byte for byte the ones they were compiled from (its
// patterns may differ); otherwise the unit machine runs. Both write the same
// samples, envelope record and delay lines; the specialised programs skip
// units whose results nothing reads (FindUnobservedUnits), so those units' own
// slots, which no unit, host or record reads, may hold other values.
//
//     RegisterSpecialisedSong(programs);  // see specialised_program.h for building them
//     UseSong(song, &error);              // SpecialisedProgramsInUse(): true when they fit
//     AllowSpecialisedPrograms(false);    // from the next UseSong on: the unit machine only
#pragma once

#include <cstdint>

#include "synth/synth.h"

using SpecialisedRun = void (*)();

struct SpecialisedSong {
    SongData compiledFrom;  // its program tables (the pattern tables are not used)
    SpecialisedRun programs[PROGRAM_COUNT];  // each runs its program once on its instrument workspace
    // Song samples first..end-1, all within one tick and none the first of it
    // (those run the programs one by one, after the pattern rows): for each,
    // the eight instruments in order, each followed by FinishInstrumentSample,
    // then the global instrument and FinishSample into `buffer`.
    void (*runSamples)(float* buffer, uint32_t first, uint32_t end);
};

// Makes `song` (which must outlive the process's renders) a candidate for UseSong.
// Up to four songs can be registered; further ones are ignored.
void RegisterSpecialisedSong(const SpecialisedSong& song);

// Lets UseSong pick specialised programs (the default) or not. Takes effect at
// the next UseSong.
void AllowSpecialisedPrograms(bool allow);

// True when the selected song runs on specialised programs.
bool SpecialisedProgramsInUse();

// For UseSong: the registered song compiled from the program tables of
// `song`, or null (also when they are not allowed).
const SpecialisedSong* MatchSpecialisedSong(const SongData& song);
