// specialised_program.h - builds straight-line copies of a song's programs at
// compile time (see fast_path.h for how they are picked).
//
// The song's program tables are decoded at compile time by DecodeSong, the
// same function UseSong calls. MakeSpecialisedSong turns the decoded units
// into one function per program: each runs its units in order through
// RunUnit, as the unit machine does, but with every unit a constant copy of
// its decoded self, so that its kind, place, stack depth and parameters are
// known to the compiler and the signal stack is a local array that it keeps in
// registers. Units whose results nothing can observe are left out
// (FindUnobservedUnits). A whole sample runs as one function in which groups
// of independent instruments take turns unit by unit (RunSpecialisedSample),
// and samples run in stretches in which no delay line wraps, so that the
// lines need no index of their own per sample (RunSpecialisedSamples).
//
//     inline constexpr SongData Tables = {...};             // program tables in constant arrays
//     constexpr DecodedSong Decoded = DecodeSong(Tables);
//     constinit const SpecialisedSong Programs = MakeSpecialisedSong<Decoded, Tables>();
//     RegisterSpecialisedSong(Programs);
//
// Include it in one translation unit per song: every program is instantiated there.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "synth/decode.h"
#include "synth/fast_path.h"
#include "synth/render.h"
#include "synth/units.h"

// Which units of each program the straight-line copies leave out.
struct UnobservedUnits {
    bool skip[PROGRAM_COUNT][UNITS_PER_INSTRUMENT] = {};
};

// Whether anything reads store target word `index` of the program's
// workspace: the recorded envelope (unit 0), the output words (the mix and the
// render loop), the slots a unit's own code reads, and targets of adding stores.
constexpr bool TargetIsRead(const DecodedProgram& program, uint16_t index) {
    if (index >= OUTPUT_SLOTS_FIRST || index < SLOTS_PER_UNIT) return true;
    for (uint32_t k = 0; k < program.unitCount; ++k) {
        const DecodedUnit& u = program.units[k];
        const bool adds = u.kind == KIND_STORE_ADD || u.kind == KIND_STORE_ADD_POP;
        if (adds && u.store.target == index) return true;
    }
    const uint32_t place = index / SLOTS_PER_UNIT, slot = index % SLOTS_PER_UNIT;
    if (place >= program.unitCount) return false;  // no unit there
    return (SlotsRead(program.units[place].kind) >> slot) & 1;
}

// The units whose work nothing can observe: stores into words nobody reads,
// and an oscillator whose value only feeds such stores before it is popped
// (unless it draws noise, which advances the shared seed, or an adding store
// reads its slots). The samples, the envelope record and the delay lines come
// out the same; the skipped units' unread slots and phases keep whatever they held.
constexpr UnobservedUnits FindUnobservedUnits(const DecodedSong& song) {
    UnobservedUnits found;
    for (uint32_t p = 0; p < PROGRAM_COUNT; ++p) {
        const DecodedProgram& program = song.programs[p];
        bool* skip = found.skip[p];
        for (uint32_t k = 0; k < program.unitCount; ++k) {
            const DecodedUnit& u = program.units[k];
            skip[k] = IsStore(u.kind) && !TargetIsRead(program, u.store.target);
        }
        for (uint32_t k = 0; k < program.unitCount; ++k) {
            const DecodedUnit& u = program.units[k];
            if (!IsOscillator(u.kind) || u.kind == KIND_OSC_NOISE) continue;
            bool slotsAdded = false;
            for (uint32_t j = 0; j < program.unitCount; ++j) {
                const DecodedUnit& v = program.units[j];
                const bool adds = v.kind == KIND_STORE_ADD || v.kind == KIND_STORE_ADD_POP;
                slotsAdded |= adds && v.store.target / SLOTS_PER_UNIT == k;
            }
            auto keepsValue = [](uint8_t kind) { return kind == KIND_STORE || kind == KIND_STORE_ADD; };
            uint32_t j = k + 1;
            while (j < program.unitCount && keepsValue(program.units[j].kind) && skip[j]) ++j;
            if (j >= program.unitCount || slotsAdded) continue;
            const DecodedUnit& end = program.units[j];
            const bool popping = end.kind == KIND_STORE_POP || end.kind == KIND_STORE_ADD_POP;
            if (end.kind == KIND_POP || (popping && skip[j])) skip[k] = true;
        }
    }
    return found;
}

template <const DecodedSong& Song>
inline constexpr UnobservedUnits UNOBSERVED = FindUnobservedUnits(Song);

// Unit K of program P, on the program's local signal stack; a delay unit
// works within `stretch` when it is not null (see RunDelay).
template <const DecodedSong& Song, uint32_t P, uint32_t K>
[[gnu::always_inline]] inline void RunSpecialisedUnit(double* stack, const DelayStretch* stretch) {
    if constexpr (!UNOBSERVED<Song>.skip[P][K]) {
        constexpr DecodedUnit u = Song.programs[P].units[K];  // a constant copy: every parameter folds
        RunUnit<static_cast<UnitKind>(u.kind)>(u, Synth.instruments[P], stack, Song, stretch);
    }
}

// Unit K of program P if the program has one.
template <const DecodedSong& Song, uint32_t P, uint32_t K>
[[gnu::always_inline]] inline void RunSpecialisedUnitIfAny(double* stack, const DelayStretch* stretch) {
    if constexpr (K < Song.programs[P].unitCount) RunSpecialisedUnit<Song, P, K>(stack, stretch);
}

// Program P, run once on its instrument workspace; its delay units work
// within `stretch` when it is not null.
template <const DecodedSong& Song, uint32_t P>
[[gnu::always_inline]] inline void RunSpecialisedProgramOn(const DelayStretch* stretch) {
    double stack[SIGNAL_STACK_DEPTH] = {};
    [&]<size_t... K>(std::index_sequence<K...>) [[gnu::always_inline]] {
        (RunSpecialisedUnit<Song, P, K>(stack, stretch), ...);
    }(std::make_index_sequence<Song.programs[P].unitCount>{});
}

// Program P, run once on its instrument workspace.
template <const DecodedSong& Song, uint32_t P>
[[gnu::flatten]] void RunSpecialisedProgram() {
    RunSpecialisedProgramOn<Song, P>(nullptr);
}

constexpr bool RunsKind(const DecodedSong& song, const UnobservedUnits& unobserved, uint32_t p, uint8_t kind) {
    for (uint32_t k = 0; k < song.programs[p].unitCount; ++k)
        if (song.programs[p].units[k].kind == kind && !unobserved.skip[p][k]) return true;
    return false;
}

// Whether programs A and B share no state, so that they may run interleaved:
// units touch their own workspace and delay lines only, except that noise
// oscillators advance the shared seed (drawn by at most one of the two, the
// order of draws stays) and accumulate units read the other instruments.
constexpr bool Independent(const DecodedSong& song, const UnobservedUnits& unobserved, uint32_t a, uint32_t b) {
    auto accumulates = [&](uint32_t p) {
        return RunsKind(song, unobserved, p, KIND_ACCUMULATE_MAIN) ||
               RunsKind(song, unobserved, p, KIND_ACCUMULATE_AUX);
    };
    return !(RunsKind(song, unobserved, a, KIND_OSC_NOISE) && RunsKind(song, unobserved, b, KIND_OSC_NOISE)) &&
           !accumulates(a) && !accumulates(b);
}

// The instruments split into runs of consecutive ones, each as long as its
// members stay pairwise independent: first[g] is the first instrument of
// group g. (For the built-in song: instruments 0 to 5, then 6 and 7, since 5
// and 6 both draw noise.)
struct InstrumentGroups {
    uint32_t count = 0;
    uint32_t first[INSTRUMENT_COUNT + 1] = {};
};

constexpr InstrumentGroups GroupInstruments(const DecodedSong& song, const UnobservedUnits& unobserved) {
    InstrumentGroups groups;
    uint32_t i = 0;
    while (i < INSTRUMENT_COUNT) {
        groups.first[groups.count++] = i;
        uint32_t end = i + 1;
        auto fits = [&](uint32_t candidate) {
            for (uint32_t member = i; member < candidate; ++member)
                if (!Independent(song, unobserved, member, candidate)) return false;
            return true;
        };
        while (end < INSTRUMENT_COUNT && fits(end)) ++end;
        i = end;
    }
    groups.first[groups.count] = INSTRUMENT_COUNT;
    return groups;
}

template <const DecodedSong& Song>
inline constexpr InstrumentGroups GROUPS = GroupInstruments(Song, UNOBSERVED<Song>);

// Unit K of each of the programs First + M.
template <const DecodedSong& Song, uint32_t First, uint32_t K, size_t... M>
[[gnu::always_inline]] inline void RunSpecialisedUnitsAt(double (*stacks)[SIGNAL_STACK_DEPTH],
                                                         const DelayStretch* stretch, std::index_sequence<M...>) {
    (RunSpecialisedUnitIfAny<Song, First + M, K>(stacks[M], stretch), ...);
}

// Instruments First..First+Count-1, unit by unit in turn, so the processor
// works on several chains of dependent arithmetic at once (the compiler keeps
// what it can of their stacks in registers); then their envelope levels are
// recorded.
template <const DecodedSong& Song, uint32_t First, uint32_t Count>
[[gnu::always_inline]] inline void RunSpecialisedGroup(uint32_t sample, const DelayStretch* stretch) {
    double stacks[Count][SIGNAL_STACK_DEPTH] = {};
    constexpr uint32_t longest = [] {
        uint32_t n = 0;
        for (uint32_t p = First; p < First + Count; ++p) n = std::max(n, Song.programs[p].unitCount);
        return n;
    }();
    [&]<size_t... K>(std::index_sequence<K...>) [[gnu::always_inline]] {
        (RunSpecialisedUnitsAt<Song, First, K>(stacks, stretch, std::make_index_sequence<Count>{}), ...);
    }(std::make_index_sequence<longest>{});
    [&]<size_t... M>(std::index_sequence<M...>) [[gnu::always_inline]] {
        (FinishInstrumentSample(First + M, sample), ...);
    }(std::make_index_sequence<Count>{});
}

// One song sample of every program; one function, so nothing is called
// between the programs. The instruments run in groups (RunSpecialisedGroup),
// each group after the one before, and the global instrument last. (Kept out
// of the loop over samples, whose constants would otherwise crowd the
// registers the units need.)
template <const DecodedSong& Song>
[[gnu::flatten, gnu::noinline]] void RunSpecialisedSample(uint32_t sample, float* const* delayAt, uint32_t offset) {
    constexpr InstrumentGroups groups = GROUPS<Song>;
    const DelayStretch stretch = {delayAt, offset};
    [&]<size_t... G>(std::index_sequence<G...>) [[gnu::always_inline]] {
        (RunSpecialisedGroup<Song, groups.first[G], groups.first[G + 1] - groups.first[G]>(sample, &stretch),
         ...);
    }(std::make_index_sequence<groups.count>{});
    RunSpecialisedProgramOn<Song, GLOBAL_INSTRUMENT>(&stretch);
}

// Song samples first..end-1, as SpecialisedSong::runSamples, in stretches
// that end where the first delay line wraps (see DelayStretch).
template <const DecodedSong& Song>
void RunSpecialisedSamples(float* buffer, uint32_t first, uint32_t end) {
    constexpr uint32_t lines = Song.delayLines > 0 ? Song.delayLines : 1;
    float* at[lines] = {};
    for (uint32_t s = first; s < end;) {
        uint32_t count = end - s;
        for (uint32_t i = 0; i < Song.delayLines; ++i) {
            const DelayLine& line = Synth.delayLines[i];
            // A write index at or beyond the length (left by another song) wraps after one sample.
            const uint32_t length = Song.delayLineLength[i];
            count = std::min(count, line.writeIndex < length ? length - line.writeIndex : 1);
            at[i] = &Synth.delayLines[i].samples[line.writeIndex];
        }
        for (uint32_t offset = 0; offset < count; ++offset) {
            RunSpecialisedSample<Song>(s + offset, at, offset);
            FinishSample(buffer, s + offset);
        }
        for (uint32_t i = 0; i < Song.delayLines; ++i) {
            uint32_t& writeIndex = Synth.delayLines[i].writeIndex;
            writeIndex += count;
            if (writeIndex >= Song.delayLineLength[i]) writeIndex = 0;
        }
        s += count;
    }
}

template <const DecodedSong& Song, const SongData& Tables>
constexpr SpecialisedSong MakeSpecialisedSong() {
    return [&]<size_t... P>(std::index_sequence<P...>) {
        return SpecialisedSong{Tables, {&RunSpecialisedProgram<Song, P>...}, &RunSpecialisedSamples<Song>};
    }(std::make_index_sequence<PROGRAM_COUNT>{});
}
