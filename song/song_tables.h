// song_tables.h - the built-in song's five tables, one array each.
//
// BuiltInSong (song.h) points at these; their exact sizes are declared or
// checked here so that the tables and the record that names them cannot drift
// apart. The layout of each table is described in synth/synth.h (SongData).
#pragma once

#include <cstdint>

#include "synth/synth.h"

constexpr uint32_t SONG_PATTERN_COUNT = 70;
constexpr uint32_t SONG_INSTRUCTION_BYTES = 144;  // 135 units and nine end bytes
constexpr uint32_t SONG_PARAM_BYTES = 428;
constexpr uint32_t SONG_DELAY_TIME_COUNT = 21;

extern const uint8_t SongPatternTable[SONG_PATTERN_COUNT * PATTERN_ROWS];
extern const uint8_t SongPatternLists[INSTRUMENT_COUNT * PATTERN_LIST_LENGTH];

// SongInstructions, SongParams and SongDelayTimes, as constant expressions.
#include "song/song_programs.h"

static_assert(sizeof(SongInstructions) == SONG_INSTRUCTION_BYTES);
static_assert(sizeof(SongParams) == SONG_PARAM_BYTES);
static_assert(sizeof(SongDelayTimes) / sizeof(SongDelayTimes[0]) == SONG_DELAY_TIME_COUNT);
