// synth.h - the modular software synthesizer, as the rest of the program sees it.
//
// A song is five read-only tables (pattern table, pattern lists, instruction
// stream, parameter stream, delay-time table). RenderSong() turns the selected
// song, sample by sample, into SoundBuffer, records every instrument's envelope
// level into EnvelopeRecord, and publishes its progress in renderedSamples
// (release store; readers load it with acquire and read only what it covers).
//
// Typical use:
//     SongFault fault;
//     if (!UseSong(BuiltInSong, fault)) { ...report fault.text... }
//     RenderSong(SoundBuffer);          // or as the start routine of a thread
//
// All memory is static and zero at process start. The render path allocates
// nothing, takes no lock and makes no system call.
//
// Conventions in synth/ and song/: types and functions are PascalCase,
// variables, fields and parameters camelCase, constants and enumerators
// UPPER_CASE; the buffers shared with the host keep the names the rest of the
// program knows them by. A function that can fail returns false and writes one
// line naming what is wrong into a SongFault (a fixed buffer), or into a
// std::string when `error` is not null (the forms for the tools).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

// Time base and song shape.
constexpr uint32_t SAMPLE_RATE = 44100;
constexpr uint32_t SAMPLES_PER_TICK = 3445;
constexpr uint32_t PATTERN_ROWS = 16;
constexpr uint32_t SONG_TICKS = 2304;
constexpr uint32_t PATTERN_LIST_LENGTH = SONG_TICKS / PATTERN_ROWS;  // 144
constexpr uint32_t SONG_SAMPLES = SONG_TICKS * SAMPLES_PER_TICK;     // 7,937,280
constexpr uint32_t INSTRUMENT_COUNT = 8;
constexpr uint32_t PROGRAM_COUNT = INSTRUMENT_COUNT + 1;  // plus the global instrument
constexpr uint32_t UNITS_PER_INSTRUMENT = 48;
constexpr uint32_t SLOTS_PER_UNIT = 9;
constexpr uint32_t SIGNAL_STACK_DEPTH = 8;
constexpr uint32_t DELAY_LINE_COUNT = 1024;
constexpr uint32_t DELAY_LINE_SAMPLES = 65536;
constexpr uint32_t ENVELOPE_ROW_SAMPLES = 256;
constexpr uint32_t ENVELOPE_ROW_WORDS = 32;
constexpr uint32_t ENVELOPE_ROWS = SONG_SAMPLES / ENVELOPE_ROW_SAMPLES;  // 31005
constexpr uint32_t PARAM_SCRATCH_SIZE = 16;

// One song's tables. Pointers refer to constant data that outlives the render.
struct SongData {
    const uint8_t* patternTable;   // patternCount patterns of PATTERN_ROWS row bytes
    uint32_t patternCount;
    const uint8_t* patternLists;   // INSTRUMENT_COUNT lists of PATTERN_LIST_LENGTH bytes
    const uint8_t* instructions;   // nine programs of opcodes, each ended by a 0 byte
    uint32_t instructionBytes;
    const uint8_t* params;         // parameter bytes, consumed unit by unit
    uint32_t paramBytes;
    const uint16_t* delayTimes;    // delay lengths in samples
    uint32_t delayTimeCount;
};

// Buffers shared with the host.
extern float SoundBuffer[SONG_SAMPLES * 2];  // stereo frames, left first, within [-1, 1]
extern float EnvelopeRecord[(ENVELOPE_ROWS + 1) * ENVELOPE_ROW_WORDS];  // word 2*i: instrument i
extern std::atomic<uint32_t> renderedSamples;  // frames and envelope words written so far

// The word of EnvelopeRecord that holds instrument i's level at song sample
// position p (0..SONG_SAMPLES): word 2 i of row p / 256. Position SONG_SAMPLES
// reads the spare zero row at the end.
constexpr size_t EnvelopeRecordIndex(uint32_t instrument, uint32_t position) {
    return size_t{position / ENVELOPE_ROW_SAMPLES} * ENVELOPE_ROW_WORDS + 2 * instrument;
}

// One line naming what is wrong with a song, zero-terminated; a longer one is
// cut. Where the line names a program, a unit or a pattern-list entry, their
// numbers come with it, so that a reader of the song as text can point at its
// line (SONG_FAULT_NOWHERE where it names none). All are set where a check
// fails, and only there.
constexpr uint32_t SONG_FAULT_NOWHERE = UINT32_MAX;
struct SongFault {
    char text[256];
    uint32_t program;    // 0 to 7 an instrument, 8 the global instrument
    uint32_t unit;       // the unit's place in that program
    uint32_t listEntry;  // the block of that instrument's pattern list
};

// Checks that a song is well formed; when it is not, names the program, the
// unit (or table entry) and what is wrong.
bool ValidateSong(const SongData& song, SongFault& fault);
bool ValidateSong(const SongData& song, std::string* error);

// Validates `song` and makes it the one RenderSong plays. Call before rendering.
bool UseSong(const SongData& song, SongFault& fault);
bool UseSong(const SongData& song, std::string* error);

// Makes `song` the one RenderSong plays without checking it again: for the
// built-in song, which is checked as it is compiled, and songs already
// validated.
void SelectSong(const SongData& song);

// Renders the selected song into `buffer` (SONG_SAMPLES stereo frames of floats).
// Has the shape of a thread start routine: one pointer in, a status word out
// (0 when rendered, 1 when no song was selected).
uint32_t RenderSong(void* buffer);

// True when a sample rendered since the last ResetSynth had a final mix that was
// not a finite number (an unstable filter, a runaway feedback loop): the buffer
// holds full scale there, a loud DC no song means. `sample` is the first such.
bool FirstNonFiniteSample(uint32_t* sample);

// Clears the synthesizer memory, EnvelopeRecord, SoundBuffer and renderedSamples,
// as at process start, so that one process can render more than once (tools, tests).
void ResetSynth();
