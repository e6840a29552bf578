// song_text_words.h - the words of the song's text form, each spelled and read
// in one place, so that the reader and the writer cannot disagree.
//
// Unit kinds, parameter names, slot names and flags come from the lists of
// synth/unit_kinds.h: a new kind there has its word here without more code.
//
//     KindWord(KIND_OSC_SINE)              // "osc-sine"
//     KindOfWord("osc-sine")               // KIND_OSC_SINE
//     RowWord(81), RowOfWord("A4", row)    // "A4", 81
//     TargetWord(STORE_INDEX, kinds, n)    // "1.transposeMod", "40.3", "auxLeft"
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "synth/unit_kinds.h"

// --- Words of a list ----------------------------------------------------------

// Word `i` of a space-separated list ("" past its end), and how many it has.
std::string_view ListWord(const char* list, uint32_t i);
uint32_t ListWordCount(const char* list);

// The words of a list joined as a reader would say them: "a, b or c" ("a, b
// and c" with `last` "and").
std::string SayList(const char* list, const char* last = "or");

// --- Units ----------------------------------------------------------------------

// The kind's word: its row name in lower case, '_' as '-' ("osc-sine").
std::string KindWord(UnitKind kind);

// The kind a word names; KIND_COUNT when none does (END is no unit).
UnitKind KindOfWord(std::string_view word);

// Every unit kind's word, for a message that lists what was expected.
std::string SayKindWords();

// Where a kind is told apart from the other kinds of its opcode: the stream
// byte whose value selects the variant (NO_SELECTOR where the opcode has only
// one kind) and the least value of that byte that selects this kind, all other
// bytes 0. Found from KindOf itself, so a new variant needs nothing here.
constexpr uint32_t NO_SELECTOR = UINT32_MAX;
struct KindSelector {
    uint32_t byte;
    uint8_t value;
};
KindSelector SelectorOf(UnitKind kind);

// The named flag (UNIT_FLAGS) of `opcode` called `word`; null when none.
const UnitFlag* FlagOfWord(uint8_t opcode, std::string_view word);

// All the flag bits `opcode` names.
uint8_t FlagBits(uint8_t opcode);

// --- Pattern rows ---------------------------------------------------------------

// A row byte as a word: "." hold, "off" release (byte 0), "off:200" a
// release by another byte, a note by name ("D4", "A#2"; A4 is note 81, 440 Hz).
std::string RowWord(uint8_t row);

// The row byte a word names. Notes are a letter A to G, an optional '#' or
// 'b', and an octave from -2 to 8. False, with what was expected, for a word
// that names no row byte.
bool RowOfWord(std::string_view word, uint8_t& row, std::string& expected);

// --- Store targets --------------------------------------------------------------

// A store target index (0 to STORE_TARGET_WORDS - 1) as a word: "unit.slot"
// with the slot by name where the program's unit there has one for it
// (`kinds` holds the program's `unitCount` units), else by number; an output
// slot by its name ("auxLeft").
std::string TargetWord(uint32_t index, const UnitKind* kinds, uint32_t unitCount);

// The target index a word names, against the program's units. False, with
// what was expected, for a target that does not exist: a unit beyond 47, a
// slot beyond 8, a slot name the unit there does not have.
bool TargetOfWord(std::string_view word, const UnitKind* kinds, uint32_t unitCount, uint32_t& index,
                  std::string& expected);
