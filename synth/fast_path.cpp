// fast_path.cpp - the register of specialised songs and the check that picks one.
#include "synth/fast_path.h"

#include "synth/render.h"

namespace {

constexpr uint32_t MAX_SPECIALISED_SONGS = 4;
const SpecialisedSong* registered[MAX_SPECIALISED_SONGS];  // constant-initialised: safe during static init
uint32_t registeredCount = 0;
bool allowed = true;

UnitShape ShapeOf(const DecodedUnit& u) {
    UnitShape shape;
    shape.kind = u.kind;
    shape.raw = ShapeRaw(u.kind, u.raw);
    shape.depth = u.depth;
    if (u.kind == KIND_STORE) {
        shape.storeIndex = u.store.index;
        shape.storeAdd = u.store.add;
        shape.storePop = u.store.pop;
    }
    if (u.kind == KIND_DELAY) {
        shape.firstLine = static_cast<uint16_t>(u.delay.firstLine);
        shape.lineCount = static_cast<uint16_t>(u.delay.lineCount);
    }
    FoldedValues(u.kind, u, shape.values);
    return shape;
}

bool Matches(const SpecialisedSong& song) {
    if (song.runSample == nullptr) return false;
    for (uint32_t p = 0; p < PROGRAM_COUNT; ++p) {
        const SpecialisedProgram& program = song.programs[p];
        if (program.unitCount != CurrentSong.unitCount[p] || program.run == nullptr) return false;
        for (uint32_t k = 0; k < program.unitCount; ++k)
            if (!(ShapeOf(CurrentSong.units[p][k]) == program.units[k])) return false;
    }
    return true;
}

}  // namespace

void RegisterSpecialisedSong(const SpecialisedSong& song) {
    if (registeredCount < MAX_SPECIALISED_SONGS) registered[registeredCount++] = &song;
}

void AllowSpecialisedPrograms(bool allow) { allowed = allow; }

bool SpecialisedProgramsInUse() { return CurrentSong.selected && CurrentSong.specialised != nullptr; }

const SpecialisedSong* MatchSpecialisedSong() {
    if (!allowed) return nullptr;
    for (uint32_t i = 0; i < registeredCount; ++i)
        if (Matches(*registered[i])) return registered[i];
    return nullptr;
}
