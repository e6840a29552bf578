// fast_path.cpp - the register of specialised songs and the check that picks one.
#include "synth/fast_path.h"

#include <cstring>

#include "synth/render.h"

namespace {

// The module's state. Constant-initialised, so registering is safe during
// static initialisation.
struct FastPathState {
    static constexpr uint32_t MAX_SONGS = 4;
    const SpecialisedSong* registered[MAX_SONGS];
    // Entries below this index are filled, in registration order; the rest stay null.
    uint32_t registeredCount;
    // Stored as a negative so that the zero-initialised state already allows specialised programs.
    bool forbidden;
};
constinit FastPathState fastPath{};

// An empty table may come with a null pointer, which memcmp must not be given even for size 0.
bool SameBytes(const void* a, const void* b, size_t size) { return size == 0 || std::memcmp(a, b, size) == 0; }

bool SamePrograms(const SongData& a, const SongData& b) {
    // The sizes are compared first, so each memcmp below reads a length that holds for both songs.
    return a.instructionBytes == b.instructionBytes && a.paramBytes == b.paramBytes &&
           a.delayTimeCount == b.delayTimeCount && SameBytes(a.instructions, b.instructions, a.instructionBytes) &&
           SameBytes(a.params, b.params, a.paramBytes) &&
           SameBytes(a.delayTimes, b.delayTimes, a.delayTimeCount * sizeof(uint16_t));
}

}  // namespace

void RegisterSpecialisedSong(const SpecialisedSong& song) {
    if (fastPath.registeredCount < FastPathState::MAX_SONGS) fastPath.registered[fastPath.registeredCount++] = &song;
}

void AllowSpecialisedPrograms(bool allow) { fastPath.forbidden = !allow; }

// Reports the choice SelectSong stored, so a later AllowSpecialisedPrograms(false) leaves the
// answer unchanged until the next selection.
bool SpecialisedProgramsInUse() { return Render.selected && Render.specialised != nullptr; }

const SpecialisedSong* MatchSpecialisedSong(const SongData& song) {
    if (fastPath.forbidden) return nullptr;
    // If two registered songs share the same programs, the one registered first wins.
    for (uint32_t i = 0; i < fastPath.registeredCount; ++i)
        if (SamePrograms(fastPath.registered[i]->compiledFrom, song)) return fastPath.registered[i];
    return nullptr;
}
