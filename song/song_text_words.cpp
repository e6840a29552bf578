// song_text_words.cpp - the words of the song's text form, both ways.
#include "song/song_text_words.h"

#include <algorithm>
#include <array>

#include "synth/synth.h"
#include "synth/synth_memory.h"

namespace {

// A decimal number of at most `maxDigits` digits, the whole of `text`.
bool ReadNumber(std::string_view text, uint32_t maxDigits, uint32_t& value) {
    // The digit limit also keeps the sum far from overflow: three digits reach 999 at most. Signs
    // and spaces fail as non-digits. A failed read can leave a partial number in `value` ("12x"
    // leaves 12), so use it only after true.
    if (text.empty() || text.size() > maxDigits) return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<uint32_t>(c - '0');
    }
    return true;
}

// The order is the encoding: word i stands for target index OUTPUT_SLOTS_FIRST + i, both when
// writing and when reading.
constexpr const char* OUTPUT_SLOT_NAMES = "auxLeft auxRight mainLeft mainRight";

// Pitch classes from C, and the letters that name them.
constexpr const char* SHARP_NAMES[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
// An octave starts at C, so A and B sit at its top: A4 is 9 + 12 * (4 + 2) = 81.
constexpr int LETTER_CLASS[7] = {9, 11, 0, 2, 4, 5, 7};  // A to G
// Note numbers count semitones from C two octaves below octave 0: A4 (440 Hz) is 81.
constexpr int OCTAVE_OFFSET = 2;
// Row bytes 0 and 1 mean release and hold, so the lowest byte left for a note is 2, which is D-2.
constexpr uint8_t LOWEST_NOTE = 2, HIGHEST_NOTE = 127;

}  // namespace

// The result is a view into `list`, so the list must outlive it. Runs of spaces are skipped, so an
// empty result can only mean that the list has ended.
std::string_view ListWord(const char* list, uint32_t i) {
    std::string_view rest(list);
    for (;;) {
        const size_t start = rest.find_first_not_of(' ');
        if (start == std::string_view::npos) return {};
        rest.remove_prefix(start);
        // The last word has no space after it; find then gives npos, which min turns into the
        // rest's length.
        const size_t end = std::min(rest.find(' '), rest.size());
        if (i == 0) return rest.substr(0, end);
        --i;
        rest.remove_prefix(end);
    }
}

uint32_t ListWordCount(const char* list) {
    uint32_t count = 0;
    while (!ListWord(list, count).empty()) ++count;
    return count;
}

std::string SayList(const char* list, const char* last) {
    std::string said;
    const uint32_t count = ListWordCount(list);
    for (uint32_t i = 0; i < count; ++i) {
        // The last word takes `last` before it and the others a comma: "a b c" becomes "a, b or
        // c", and a single word stands alone.
        if (i > 0) said += i + 1 == count ? std::string(" ") + last + " " : std::string(", ");
        said += ListWord(list, i);
    }
    return said;
}

std::string KindWord(UnitKind kind) {
    std::string word = KIND_NAMES[kind];
    for (char& c : word) c = c == '_' ? '-' : static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return word;
}

// Compares with what KindWord spells, so reading stays its exact inverse; the match is
// case-sensitive.
UnitKind KindOfWord(std::string_view word) {
    for (uint8_t k = 0; k < KIND_COUNT; ++k)
        if (k != KIND_END && KindWord(static_cast<UnitKind>(k)) == word) return static_cast<UnitKind>(k);
    return KIND_COUNT;
}

std::string SayKindWords() {
    std::string list;
    for (uint8_t k = 0; k < KIND_COUNT; ++k)
        if (k != KIND_END) list += KindWord(static_cast<UnitKind>(k)) + " ";
    return SayList(list.c_str());
}

namespace {

// Starts from the kind that all-zero bytes give, then varies one byte at a time. A byte that can
// change the kind is a selector, and its values are searched for the wanted kind.
KindSelector FindSelector(UnitKind kind) {
    const uint8_t opcode = KIND_FACTS[kind].opcode;
    uint8_t bytes[8] = {};
    const UnitKind plain = KindOf(opcode, bytes);
    for (uint32_t i = 0; i < OPCODE_FACTS[opcode].streamBytes; ++i) {
        bool selects = false;
        for (uint32_t v = 1; v < 256 && !selects; ++v) {
            bytes[i] = static_cast<uint8_t>(v);
            selects = KindOf(opcode, bytes) != plain;
        }
        // Back to zero, so that the next byte is tried with all the others at 0.
        bytes[i] = 0;
        if (!selects) continue;
        // Starts again from 0, since the wanted kind may be the plain one, and so that the least
        // matching value is found.
        for (uint32_t v = 0; v < 256; ++v) {
            bytes[i] = static_cast<uint8_t>(v);
            if (KindOf(opcode, bytes) == kind) return {i, static_cast<uint8_t>(v)};
        }
    }
    return {NO_SELECTOR, 0};
}

}  // namespace

KindSelector SelectorOf(UnitKind kind) {
    // The search calls KindOf many times, so it runs once for all kinds, on the first call. `kind`
    // indexes the table directly: the KIND_COUNT that KindOfWord returns for an unknown word must
    // not be passed in.
    static const auto selectors = [] {
        std::array<KindSelector, KIND_COUNT> all;
        for (uint8_t k = 0; k < KIND_COUNT; ++k) all[k] = FindSelector(static_cast<UnitKind>(k));
        return all;
    }();
    return selectors[kind];
}

const UnitFlag* FlagOfWord(uint8_t opcode, std::string_view word) {
    for (const UnitFlag& flag : UNIT_FLAGS)
        if (flag.opcode == opcode && word == flag.name) return &flag;
    return nullptr;
}

uint8_t FlagBits(uint8_t opcode) {
    uint8_t bits = 0;
    for (const UnitFlag& flag : UNIT_FLAGS)
        if (flag.opcode == opcode) bits |= flag.bit;
    return bits;
}

// Notes are written with sharps only, so a Bb5 that was read comes back as A#5: row 94 is 7 * 12 +
// 10, class 10 in octave 7 - 2.
std::string RowWord(uint8_t row) {
    if (row == 0) return "off";
    if (row == 1) return ".";
    if (row > HIGHEST_NOTE) return "off:" + std::to_string(row);
    return SHARP_NAMES[row % 12] + std::to_string(row / 12 - OCTAVE_OFFSET);
}

// `row` changes only on success, but `expected` is filled in either case and means something only
// after false.
bool RowOfWord(std::string_view word, uint8_t& row, std::string& expected) {
    expected = "a note (C4, F#3, Bb5; D-2 to G8), '.' to hold or 'off' to release";
    uint32_t number = 0;
    if (word == ".") {
        row = 1;
        return true;
    }
    if (word == "off") {
        row = 0;
        return true;
    }
    if (word.substr(0, 4) == "off:") {
        expected = "a release byte from 128 to 255 after 'off:' ('off' alone is byte 0)";
        // Three digits allow up to 999, so the range is checked before the value is narrowed to a
        // byte. "off:0" and "off:60" are refused, since those bytes have other words.
        if (!ReadNumber(word.substr(4), 3, number) || number <= HIGHEST_NOTE || number > 255) return false;
        row = static_cast<uint8_t>(number);
        return true;
    }
    if (word.empty() || word[0] < 'A' || word[0] > 'G') return false;
    int note = LETTER_CLASS[word[0] - 'A'];
    word.remove_prefix(1);
    if (!word.empty() && (word[0] == '#' || word[0] == 'b')) {
        // The accidental may cross an octave edge, as the sum is taken in semitones: Cb4 is 0 - 1
        // + 72 = 71, the same row as B3.
        note += word[0] == '#' ? 1 : -1;
        word.remove_prefix(1);
    }
    const bool below = !word.empty() && word[0] == '-';
    if (below) word.remove_prefix(1);
    // Exactly one digit must remain, so "C10" and "C4x" both fail here.
    if (!ReadNumber(word, 1, number)) return false;
    note += 12 * ((below ? -static_cast<int>(number) : static_cast<int>(number)) + OCTAVE_OFFSET);
    // C-2 and C#-2 would come out as 0 and 1, the release and hold bytes, and G#8 as 128, a
    // release byte.
    if (note < LOWEST_NOTE || note > HIGHEST_NOTE) {
        expected = "a note from D-2 (note 2) to G8 (note 127)";
        return false;
    }
    row = static_cast<uint8_t>(note);
    return true;
}

std::string TargetWord(uint32_t index, const UnitKind* kinds, uint32_t unitCount) {
    if (index >= OUTPUT_SLOTS_FIRST) return std::string(ListWord(OUTPUT_SLOT_NAMES, index - OUTPUT_SLOTS_FIRST));
    const uint32_t unit = index / SLOTS_PER_UNIT, slot = index % SLOTS_PER_UNIT;
    std::string_view name;
    // `kinds` holds only `unitCount` entries, so a target in a unit past the program's end is
    // never looked up and gets its slot by number.
    if (unit < unitCount) name = ListWord(OPCODE_NAMES[KIND_FACTS[kinds[unit]].opcode].slots, slot);
    // "-" in a slot list keeps the place of a slot without a name; such a slot is written by
    // number too.
    if (name.empty() || name == "-") return std::to_string(unit) + "." + std::to_string(slot);
    return std::to_string(unit) + "." + std::string(name);
}

bool TargetOfWord(std::string_view word, const UnitKind* kinds, uint32_t unitCount, uint32_t& index,
                  std::string& expected) {
    // Output names contain no dot, so they are tried before the word is split. The 4 must match
    // the number of words in OUTPUT_SLOT_NAMES.
    for (uint32_t i = 0; i < 4; ++i) {
        if (word == ListWord(OUTPUT_SLOT_NAMES, i)) {
            index = OUTPUT_SLOTS_FIRST + i;
            return true;
        }
    }
    expected = "a target as UNIT.SLOT (3.transposeMod, 3.1) or " + SayList(OUTPUT_SLOT_NAMES);
    const size_t dot = word.find('.');
    uint32_t unit = 0, slot = 0;
    if (dot == std::string_view::npos || !ReadNumber(word.substr(0, dot), 3, unit)) return false;
    if (unit >= UNITS_PER_INSTRUMENT) {
        expected = "a unit from 0 to " + std::to_string(UNITS_PER_INSTRUMENT - 1) + " (unit " + std::to_string(unit) +
                   " does not exist)";
        return false;
    }
    const std::string_view slotWord = word.substr(dot + 1);
    // A number works for any unit below UNITS_PER_INSTRUMENT, even one the program lacks, because
    // TargetWord writes such targets that way. With nine slots to a unit, "3.1" is 3 * 9 + 1 = 28.
    if (ReadNumber(slotWord, 3, slot)) {
        if (slot >= SLOTS_PER_UNIT) {
            expected = "a slot from 0 to " + std::to_string(SLOTS_PER_UNIT - 1) + " (slot " + std::to_string(slot) +
                       " does not exist)";
            return false;
        }
        index = unit * SLOTS_PER_UNIT + slot;
        return true;
    }
    // Names need the unit's kind, and `kinds` ends at `unitCount`; this check must come before the
    // lookup below.
    if (unit >= unitCount) {
        expected = "a slot by number: unit " + std::to_string(unit) + " is not in this program (its units are 0 to " +
                   std::to_string(unitCount == 0 ? 0 : unitCount - 1) + "), so its slots have no names";
        return false;
    }
    const uint8_t opcode = KIND_FACTS[kinds[unit]].opcode;
    const char* names = OPCODE_NAMES[opcode].slots;
    for (uint32_t s = 0; s < ListWordCount(names); ++s) {
        // The placeholder "-" is refused even when typed, as it may stand for several slots.
        if (ListWord(names, s) == slotWord && slotWord != "-") {
            index = unit * SLOTS_PER_UNIT + s;
            return true;
        }
    }
    std::string named;
    for (uint32_t s = 0; s < ListWordCount(names); ++s)
        if (ListWord(names, s) != "-") named += std::string(ListWord(names, s)) + " ";
    // A unit without named slots gets only the number range in its message.
    expected = "a slot of unit " + std::to_string(unit) + " (" + OPCODE_FACTS[opcode].name + "): " +
               (named.empty() ? std::string() : SayList(named.c_str()) + " or ") + "a number from 0 to " +
               std::to_string(SLOTS_PER_UNIT - 1);
    return false;
}
