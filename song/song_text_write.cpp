// song_text_write.cpp - a song's tables written as its canonical text.
#include <cstdio>

#include "song/song_text.h"
#include "song/song_unit_list.h"
#include "song/song_text_words.h"

namespace {

constexpr uint32_t SEQUENCE_PER_LINE = 16;
constexpr uint32_t DELAY_TIMES_PER_LINE = 16;

// "m:ss.s", the time at which a block of the pattern lists begins.
std::string BlockTime(uint32_t block) {
    const uint64_t samples = uint64_t{block} * PATTERN_ROWS * SAMPLES_PER_TICK;
    // Rounds to whole tenths before splitting into minutes and seconds, so a carry goes all the
    // way up: 59.96 s becomes 600 tenths and prints as "1:00.0", not "0:60.0".
    const unsigned tenths = static_cast<unsigned>((samples * 10 + SAMPLE_RATE / 2) / SAMPLE_RATE);
    char text[32];
    std::snprintf(text, sizeof text, "%u:%02u.%u", tenths / 600, tenths % 600 / 10, tenths % 10);
    return text;
}

// Pads but never cuts: a word wider than `width`, such as "off:200" in a column of 3, is kept
// whole and shifts the rest of its line.
std::string Padded(const std::string& word, size_t width, bool right) {
    if (word.size() >= width) return word;
    const std::string pad(width - word.size(), ' ');
    return right ? pad + word : word + pad;
}

void TrimEnd(std::string& line) {
    while (!line.empty() && line.back() == ' ') line.pop_back();
}

// One unit line: its place, its kind, its flags and its parameters by name.
std::string UnitLine(const UnitList& program, uint32_t place) {
    const ListedUnit& unit = program.units[place];
    const UnitKind kind = KindOf(unit.opcode, unit.bytes);
    const OpcodeFacts& facts = OPCODE_FACTS[unit.opcode];
    const KindSelector selector = SelectorOf(kind);
    std::string line = "  " + Padded(std::to_string(place), 2, true) + " " + KindWord(kind);
    // The selecting byte goes without saying where it holds the kind's own value
    // and named flags; any other value is written out whole.
    bool selectorSaid = true;
    // NO_SELECTOR is the largest uint32_t, so it fails this test. `selectorSaid` then stays true
    // without effect, since no parameter index equals the selector byte.
    if (selector.byte < facts.paramBytes) {
        const uint8_t value = unit.bytes[selector.byte], flags = FlagBits(unit.opcode);
        // If the kind's value were 2 and its flag bit 16, a byte of 18 would be said by the kind
        // word and the flag name. A byte of 3 that selects the same kind would be written as a
        // number, so that no bit is lost.
        selectorSaid = (value & ~flags) == selector.value && (selector.value & flags) == 0;
        if (selectorSaid) {
            for (const UnitFlag& flag : UNIT_FLAGS)
                if (flag.opcode == unit.opcode && (value & flag.bit)) line += std::string(" ") + flag.name;
        }
    }
    // Covers the parameter bytes only; a store's target word lies beyond them and is written below
    // as a target.
    for (uint32_t i = 0; i < facts.paramBytes; ++i) {
        if (i == selector.byte && selectorSaid) continue;
        (line += ' ') += std::string(ListWord(OPCODE_NAMES[unit.opcode].params, i)) + "=" + std::to_string(unit.bytes[i]);
    }
    // Uses the kinds of the whole program, so a store can name a slot of a unit that comes after
    // it.
    if (unit.opcode == OP_STORE) (line += " target=") += TargetWord(StoreIndex(unit), program.kinds.data(), program.unitCount);
    return line;
}

}  // namespace

bool WriteSongText(const SongData& song, std::string& text, std::string* error) {
    // Must come first: ReadPrograms follows the streams without bounds checks. On failure `text`
    // is left as it was.
    if (!ValidateSong(song, error)) return false;
    UnitList programs[PROGRAM_COUNT];
    ReadPrograms(song, programs);

    text = "# The song as text (docs/song-text.md): units by kind with their parameters by\n"
           "# name, each instrument's sequence of patterns, the delay times and the patterns.\n"
           "song-text " + std::to_string(SONG_TEXT_VERSION) + "\n";
    for (uint32_t p = 0; p < PROGRAM_COUNT; ++p) {
        text += p == GLOBAL_PROGRAM ? "\nglobal\n" : "\ninstrument " + std::to_string(p) + "\n";
        for (uint32_t place = 0; place < programs[p].unitCount; ++place) text += UnitLine(programs[p], place) + "\n";
        // The global program is the last one and has no pattern list, so the loop ends before
        // `patternLists` would be indexed with it.
        if (p == GLOBAL_PROGRAM) break;
        for (uint32_t block = 0; block < PATTERN_LIST_LENGTH; block += SEQUENCE_PER_LINE) {
            std::string line = "  sequence";
            for (uint32_t b = block; b < block + SEQUENCE_PER_LINE && b < PATTERN_LIST_LENGTH; ++b)
                (line += ' ') += Padded(std::to_string(song.patternLists[p * PATTERN_LIST_LENGTH + b]), 3, true);
            text += line + "  # from " + BlockTime(block) + "\n";
        }
    }
    if (song.delayTimeCount > 0) text += "\n";
    // The keyword is repeated on each line: 40 delay times give lines of 16, 16 and 8. With none,
    // neither a line nor the blank line before them is written.
    for (uint32_t first = 0; first < song.delayTimeCount; first += DELAY_TIMES_PER_LINE) {
        text += "delay-times";
        for (uint32_t i = first; i < first + DELAY_TIMES_PER_LINE && i < song.delayTimeCount; ++i)
            (text += ' ') += std::to_string(song.delayTimes[i]);
        text += "\n";
    }
    text += "\n";
    for (uint32_t pattern = 0; pattern < song.patternCount; ++pattern) {
        std::string line = "pattern " + Padded(std::to_string(pattern), 3, true) + " ";
        for (uint32_t row = 0; row < PATTERN_ROWS; ++row)
            (line += ' ') += Padded(RowWord(song.patternTable[pattern * PATTERN_ROWS + row]), 3, false);
        // The last row word is padded like the others, which would leave spaces at the line's end.
        TrimEnd(line);
        text += line + "\n";
    }
    return true;
}
