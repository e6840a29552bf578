// song_text_read.cpp - song text read into a song's tables, every fault
// pointed at its line and column.
//
// The reader goes line by line, statement by statement, keeping the counts it
// builds within the song format's bounds as it goes (no input makes it hold
// more than a few times the text's size). It checks what only the text can get
// wrong: the words, the numbers, the order of the statements, the places of
// units and patterns, the store targets' names. Whether the song can be played
// is ValidateSong's to say; its fault comes back at the place it names.
#include <cstring>
#include <string_view>
#include <vector>

#include "song/song_text.h"
#include "song/song_unit_list.h"
#include "song/song_text_words.h"

namespace {

// Turns song text into a song's tables in one pass over the lines and a second over the store
// targets. ParseSongText cuts out a line, SplitLine makes it words with their columns, and
// ReadStatement picks a reader by the first word; the readers append to one shared Reader. Targets
// wait in it until every program is read, because a store may name a later unit. The tables are
// then packed and given to ValidateSong, and the places kept beside units and sequence entries
// turn its fault into a line and column. The first fault ends the parse.
struct Place {
    uint32_t line = 0;
    uint32_t column = 0;
};

// The view points into the caller's text, so a Word, queued or not, is good only while that buffer
// lives.
struct Word {
    std::string_view text;
    Place at;
};

// A store target, named before the units it names may have been read.
struct PendingTarget {
    // The store is kept as program and unit numbers, not as a pointer, because the unit vector may
    // move its elements as later units are added.
    uint32_t program;
    uint32_t place;
    Word word;
};

// The state shared by the statement readers during one parse. Two pairs of lists run in step:
// unitAt with each program's units, and entryAt with each sequence. Whoever appends to one must
// append to the other, or PlaceOfFault points at the wrong word.
struct Reader {
    std::string name;
    std::string* error;

    bool versionRead = false;
    // Counts up by one per header and never goes back, so a program can be neither repeated nor
    // reopened.
    uint32_t nextProgram = 0;         // the next "instrument N" or "global" expected
    // UINT32_MAX means that no program is open: before the first header, and again after a
    // delay-times or pattern statement.
    uint32_t program = UINT32_MAX;    // the program whose units and sequence are being read
    UnitList programs[PROGRAM_COUNT];
    std::vector<uint8_t> sequences[INSTRUMENT_COUNT];
    std::vector<uint8_t> patternTable;
    std::vector<uint16_t> delayTimes;
    std::vector<PendingTarget> targets;

    // Where each thing the validator may name was written.
    Place programAt[PROGRAM_COUNT];
    std::vector<Place> unitAt[PROGRAM_COUNT];
    std::vector<Place> entryAt[INSTRUMENT_COUNT];
    Place end;  // just past the last line
};

// Returns false in every case, so that a reader can report and leave in one statement. A null
// error pointer drops the message but not the failure.
bool Fail(Reader& r, Place at, const std::string& message) {
    if (r.error)
        *r.error = r.name + ":" + std::to_string(at.line) + ":" + std::to_string(at.column) + ": " + message;
    return false;
}

std::string Quoted(std::string_view word) { return (std::string(1, '\'') += word) += '\''; }

// Also used for a control character found before the version statement, so that a binary file is
// told it is no song rather than which byte is odd.
std::string NotASong() {
    return "not a song file (it starts neither with \"SONG\" nor with 'song-text " +
           std::to_string(SONG_TEXT_VERSION) + "', the first statement of song text)";
}

// Six digits at most keep the sum at 999999 or below, so it cannot overflow. Signs and spaces are
// refused, leading zeros count as digits. On failure the value may already be changed: "256" with
// a limit of 255 leaves 256 behind and returns false.
bool ReadNumber(std::string_view text, uint32_t most, uint32_t& value) {
    if (text.empty() || text.size() > 6) return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<uint32_t>(c - '0');
    }
    return value <= most;
}

bool ExpectNumber(Reader& r, const Word& word, uint32_t most, const char* what, uint32_t& value) {
    if (ReadNumber(word.text, most, value)) return true;
    return Fail(r, word.at, Quoted(word.text) + " is not " + what + "; expected a number from 0 to " +
                                std::to_string(most));
}

// Splits a line into words; "#" at a word's start ends the line. Song text is
// plain ASCII; a comment may hold any printable text (UTF-8 included).
bool SplitLine(Reader& r, std::string_view line, uint32_t lineNumber, std::vector<Word>& words) {
    words.clear();
    bool comment = false;
    // npos means that no word is open; otherwise this is the index of the open word's first byte.
    size_t start = std::string_view::npos;
    // Runs one step past the end, where a pretended space closes the last word by the same branch
    // as the others. "a bc" gives "a" at column 1 and, closed at i = 4, "bc" at column 3. Columns
    // count bytes, so a tab is one column.
    for (size_t i = 0; i <= line.size(); ++i) {
        const unsigned char c = i < line.size() ? static_cast<unsigned char>(line[i]) : ' ';
        const Place at = {lineNumber, static_cast<uint32_t>(i + 1)};
        // Tested before the comment skip, so control characters are refused inside comments too.
        // The tab is the one exception.
        if ((c < 0x20 && c != '\t') || c == 0x7F)
            return Fail(r, at, r.versionRead ? "control character " + std::to_string(c) + "; song text is plain text"
                                             : NotASong());
        if (comment) continue;
        const bool space = c == ' ' || c == '\t';
        if (space && start != std::string_view::npos) {
            words.push_back({line.substr(start, i - start), {lineNumber, static_cast<uint32_t>(start + 1)}});
            start = std::string_view::npos;
        } else if (!space && start == std::string_view::npos) {
            // Reached only when no word is open, so a "#" in the middle of a word stays part of
            // it.
            if (c == '#') {
                comment = true;
                continue;
            }
            start = i;
        }
        // Comments have already been skipped here, which is what lets UTF-8 through in them. The
        // comparison relies on c being unsigned.
        if (!space && c >= 0x80)
            return Fail(r, at, "a byte that is not ASCII outside a comment; words and numbers are plain ASCII");
    }
    return true;
}

// --- Units ----------------------------------------------------------------------

std::string KindTakes(uint8_t opcode) {
    // Builds the tail of the messages about parameters. A store's target is not among the named
    // bytes, so the names are joined with commas and "and target" is put after them.
    const char* params = OPCODE_NAMES[opcode].params;
    const char* name = OPCODE_FACTS[opcode].name;
    std::string takes = std::string(std::strchr("aeiou", name[0]) ? "an " : "a ") + name + " unit takes ";
    if (ListWordCount(params) == 0 && opcode != OP_STORE) return takes + "no parameters";
    takes += SayList(params, opcode == OP_STORE ? "," : "and");
    if (opcode == OP_STORE) takes += " and target";
    for (const UnitFlag& flag : UNIT_FLAGS)
        if (flag.opcode == opcode) takes += std::string(", and the flag ") + flag.name;
    return takes;
}

// One unit line: "PLACE KIND [flag...] name=byte ...".
bool ReadUnit(Reader& r, const std::vector<Word>& words, const Place& lineEnd) {
    if (r.program == UINT32_MAX)
        return Fail(r, words[0].at, "a unit outside a program; expected 'instrument N' or 'global' before it");
    UnitList& program = r.programs[r.program];
    uint32_t place = 0;
    // The written number must equal the count so far, so a unit's number in the text is also its
    // index in the unit list and in unitAt.
    if (!ReadNumber(words[0].text, 9999, place) || place != program.unitCount)
        return Fail(r, words[0].at, "unit " + Quoted(words[0].text) + " out of order; expected unit " +
                                        std::to_string(program.unitCount) + " (units count from 0 in each program)");
    if (words.size() < 2) return Fail(r, lineEnd, "expected the unit's kind after its number: " + SayKindWords());
    const UnitKind kind = KindOfWord(words[1].text);
    if (kind == KIND_COUNT)
        return Fail(r, words[1].at, "unknown unit " + Quoted(words[1].text) + "; expected " + SayKindWords());

    ListedUnit unit;
    unit.opcode = KIND_FACTS[kind].opcode;
    const OpcodeFacts& facts = OPCODE_FACTS[unit.opcode];
    const char* paramNames = OPCODE_NAMES[unit.opcode].params;
    const KindSelector selector = SelectorOf(kind);
    bool given[8] = {};
    uint8_t flags = 0;
    // Remembered for the fault messages below, which point at the word that decided the selecting
    // byte.
    const Word* selectorWord = nullptr;  // the selecting byte given whole, or the first flag
    const Word* targetWord = nullptr;
    for (size_t w = 2; w < words.size(); ++w) {
        const Word& word = words[w];
        const size_t equals = word.text.find('=');
        // A word without "=" can only be a flag; its bit is gathered here and merged into the
        // selecting byte after the loop.
        if (equals == std::string_view::npos) {
            const UnitFlag* flag = FlagOfWord(unit.opcode, word.text);
            if (flag == nullptr)
                return Fail(r, word.at, "unknown word " + Quoted(word.text) + "; " + KindTakes(unit.opcode) +
                                            ", written name=value");
            if (flags & flag->bit) return Fail(r, word.at, "the flag " + Quoted(word.text) + " is given twice");
            flags |= flag->bit;
            if (selectorWord == nullptr) selectorWord = &word;
            continue;
        }
        const std::string_view key = word.text.substr(0, equals);
        // The value gets its own column, so a bad number is pointed at and not its name: for
        // "gain=128" at column 30, "=" is at offset 4 and the value at column 35.
        const Word value = {word.text.substr(equals + 1), {word.at.line, word.at.column + uint32_t(equals) + 1}};
        if (unit.opcode == OP_STORE && key == "target") {
            if (targetWord != nullptr) return Fail(r, word.at, "target is given twice");
            // Only noted here: its unit may not have been read yet, and the pointer stays good
            // because the words do not change during this call.
            targetWord = &words[w];
            continue;
        }
        // A name's position in the list is the index of its byte; running through to paramBytes
        // means that the name is unknown.
        uint32_t i = 0;
        while (i < facts.paramBytes && ListWord(paramNames, i) != key) ++i;
        if (i == facts.paramBytes)
            return Fail(r, word.at, "unknown parameter " + Quoted(key) + "; " + KindTakes(unit.opcode));
        if (given[i]) return Fail(r, word.at, Quoted(key) + " is given twice");
        uint32_t byte = 0;
        if (!ExpectNumber(r, value, 255, "a parameter byte", byte)) return false;
        given[i] = true;
        unit.bytes[i] = static_cast<uint8_t>(byte);
        // Set without a null test, unlike for a flag, so that a byte given whole takes over in
        // either order and a mix with flags is reported at the byte.
        if (i == selector.byte) selectorWord = &word;
    }
    // There are no default values: each named byte must be written, except the selecting byte,
    // which the kind itself can supply.
    for (uint32_t i = 0; i < facts.paramBytes; ++i) {
        if (given[i] || i == selector.byte) continue;
        return Fail(r, lineEnd, "missing " + std::string(ListWord(paramNames, i)) + "=; " + KindTakes(unit.opcode));
    }
    if (unit.opcode == OP_STORE && targetWord == nullptr)
        return Fail(r, lineEnd, "missing target=; a store writes into a slot of its program's units (UNIT.SLOT)");

    // The selecting byte: the kind's own value with the flags named, unless given whole.
    if (selector.byte != NO_SELECTOR && !(selector.byte < facts.paramBytes && given[selector.byte])) {
        // For "osc-sine lfo" this is 1 for the sine and 16 for low-frequency, 17 together. The
        // range test above comes first because a selecting byte past the named ones has no entry
        // in given to look up.
        unit.bytes[selector.byte] = static_cast<uint8_t>(selector.value | flags);
    } else if (flags != 0) {
        return Fail(r, selectorWord->at, "flags by name and " +
                                             std::string(ListWord(paramNames, selector.byte)) +
                                             "= together; give one or the other");
    }
    // Bytes that name no kind at all are the validator's to refuse.
    const UnitKind named = KindOf(unit.opcode, unit.bytes);
    // Catches a selecting byte given whole that contradicts the kind word, such as an osc-sine
    // whose byte says tri-saw. Without this the text would say one kind and the tables another.
    if (named != kind && named != KIND_COUNT)
        return Fail(r, selectorWord->at, Quoted(selectorWord->text) + " makes the unit " +
                                             KindWord(named) + ", not " +
                                             KindWord(kind) + "; expected the kind and its flags to agree");
    if (targetWord != nullptr) r.targets.push_back({r.program, place, *targetWord});
    // Units, kinds, unitCount and unitAt move together: the next line's expected number, the
    // target lookup and the fault places all index by the same unit number.
    program.units.push_back(unit);
    program.kinds.push_back(kind);
    program.unitCount = static_cast<uint32_t>(program.units.size());
    r.unitAt[r.program].push_back(words[0].at);
    return true;
}

// Store targets name units by place, earlier or later in the program: read once every unit is.
bool ReadTargets(Reader& r) {
    for (const PendingTarget& pending : r.targets) {
        UnitList& program = r.programs[pending.program];
        ListedUnit& store = program.units[pending.place];
        // Skips the seven characters of "target=", in the text and in the column alike.
        const Word value = {pending.word.text.substr(7), {pending.word.at.line, pending.word.at.column + 7}};
        uint32_t index = 0;
        std::string expected;
        // The index counts slots from the program's first unit, nine to a unit, so target=1.2
        // becomes 1 * 9 + 2 = 11.
        if (!TargetOfWord(value.text, program.kinds.data(), program.unitCount, index, expected))
            return Fail(r, value.at, "no target " + Quoted(value.text) + "; expected " + expected);
        store.bytes[1] = static_cast<uint8_t>(index);
        // The high part is merged in, not assigned, so bits that ReadUnit already put in this byte
        // survive. Index 300 gives 44 in the low byte and sets bit 0 here.
        store.bytes[2] = static_cast<uint8_t>(store.bytes[2] | (index >> 8));
    }
    return true;
}

// --- Statements -----------------------------------------------------------------

bool ReadProgramHeader(Reader& r, const std::vector<Word>& words) {
    const bool global = words[0].text == "global";
    // Worked out up front because two of the faults below name the program that should have come.
    const std::string expected = r.nextProgram < INSTRUMENT_COUNT
                                     ? "'instrument " + std::to_string(r.nextProgram) + "'"
                                     : r.nextProgram == GLOBAL_PROGRAM ? "'global'" : "no more programs";
    uint32_t number = GLOBAL_PROGRAM;
    if (!global) {
        // "instrument" has ten letters, so this column is just past the word, where the number is
        // missing.
        if (words.size() < 2) return Fail(r, {words[0].at.line, words[0].at.column + 10}, "expected " + expected);
        if (!ReadNumber(words[1].text, 9999, number) || number >= INSTRUMENT_COUNT)
            return Fail(r, words[1].at, "no instrument " + Quoted(words[1].text) + "; instruments are 0 to " +
                                            std::to_string(INSTRUMENT_COUNT - 1));
    }
    // This one comparison refuses skipped, repeated and late programs alike.
    if (number != r.nextProgram)
        return Fail(r, words[0].at, "programs come in order, instruments 0 to 7 and then global; expected " + expected);
    if (words.size() > size_t(global ? 1 : 2))
        return Fail(r, words[global ? 1 : 2].at, "unexpected " + Quoted(words[global ? 1 : 2].text) +
                                                     "; the program's units follow on lines of their own");
    // From here on, unit and sequence lines go to this program, until the next header or a
    // delay-times or pattern statement.
    r.program = number;
    r.programAt[number] = words[0].at;
    ++r.nextProgram;
    return true;
}

bool ReadSequence(Reader& r, const std::vector<Word>& words) {
    // One test covers both the global program and no program at all, since UINT32_MAX is also
    // above the instruments; the message tells them apart.
    if (r.program >= INSTRUMENT_COUNT)
        return Fail(r, words[0].at, r.program == GLOBAL_PROGRAM
                                        ? "the global instrument plays every sample and has no sequence"
                                        : "a sequence outside an instrument; expected 'instrument N' before it");
    std::vector<uint8_t>& sequence = r.sequences[r.program];
    // Entries are appended, so a sequence may be spread over several lines and mixed with unit
    // lines. Whether a pattern exists is not asked here, because the patterns may come later in
    // the text.
    for (size_t w = 1; w < words.size(); ++w) {
        if (sequence.size() == PATTERN_LIST_LENGTH)
            return Fail(r, words[w].at, "the sequence is longer than the song: it has " +
                                            std::to_string(PATTERN_LIST_LENGTH) + " blocks of " +
                                            std::to_string(PATTERN_ROWS) + " rows");
        uint32_t pattern = 0;
        if (!ExpectNumber(r, words[w], 255, "a pattern number", pattern)) return false;
        sequence.push_back(static_cast<uint8_t>(pattern));
        r.entryAt[r.program].push_back(words[w].at);
    }
    return true;
}

bool ReadDelayTimes(Reader& r, const std::vector<Word>& words) {
    // Closes the open program, so a unit or sequence line after this is refused and not added to
    // the last program.
    r.program = UINT32_MAX;
    for (size_t w = 1; w < words.size(); ++w) {
        // Tested before the append, so the table stops at 511 entries, the last being 510. Several
        // delay-times lines add to the same table.
        if (r.delayTimes.size() == SONG_FILE_MAX_DELAY_TIMES)
            return Fail(r, words[w].at, "more than " + std::to_string(SONG_FILE_MAX_DELAY_TIMES) +
                                            " delay times; a delay unit reaches entries 0 to 510");
        uint32_t samples = 0;
        if (!ExpectNumber(r, words[w], 65535, "a delay time in samples", samples)) return false;
        r.delayTimes.push_back(static_cast<uint16_t>(samples));
    }
    return true;
}

bool ReadPattern(Reader& r, const std::vector<Word>& words, const Place& lineEnd) {
    r.program = UINT32_MAX;
    // The division is exact, because a pattern with too few rows ends the parse: 32 bytes read
    // mean two whole patterns, and pattern 2 is next.
    const uint32_t next = static_cast<uint32_t>(r.patternTable.size() / PATTERN_ROWS);
    uint32_t number = 0;
    if (words.size() < 2 || !ReadNumber(words[1].text, 9999, number) || number != next)
        return Fail(r, words.size() < 2 ? lineEnd : words[1].at,
                    "expected pattern " + std::to_string(next) + " (patterns count from 0)");
    if (number >= SONG_FILE_MAX_PATTERNS)
        return Fail(r, words[1].at, "a song has at most " + std::to_string(SONG_FILE_MAX_PATTERNS) +
                                        " patterns (0 to " + std::to_string(SONG_FILE_MAX_PATTERNS - 1) + ")");
    for (size_t w = 2; w < words.size(); ++w) {
        // Rows start at word 2, so w = 18 is the first word too many and is reported as row 17.
        if (w - 2 == PATTERN_ROWS)
            return Fail(r, words[w].at, "a pattern has " + std::to_string(PATTERN_ROWS) + " rows; this is row " +
                                            std::to_string(w - 1));
        uint8_t row = 0;
        std::string expected;
        if (!RowOfWord(words[w].text, row, expected))
            return Fail(r, words[w].at, Quoted(words[w].text) + " is no row; expected " + expected);
        r.patternTable.push_back(row);
    }
    // The subtraction cannot wrap: fewer than two words were refused at the top.
    if (words.size() - 2 < PATTERN_ROWS)
        return Fail(r, lineEnd, "pattern " + std::to_string(number) + " has " + std::to_string(words.size() - 2) +
                                    " rows; expected " + std::to_string(PATTERN_ROWS));
    return true;
}

bool ReadStatement(Reader& r, const std::vector<Word>& words, const Place& lineEnd) {
    // The caller passes no empty line and SplitLine makes no empty word, so the first word and its
    // first character exist.
    const std::string_view first = words[0].text;
    if (!r.versionRead) {
        if (first != "song-text") return Fail(r, words[0].at, NotASong());
        uint32_t version = 0;
        // Requiring exactly two words also refuses anything written after the version.
        if (words.size() != 2 || !ReadNumber(words[1].text, 9999, version) || version != SONG_TEXT_VERSION)
            return Fail(r, words.size() < 2 ? lineEnd : words[1].at,
                        "expected 'song-text " + std::to_string(SONG_TEXT_VERSION) +
                            "': this program reads version " + std::to_string(SONG_TEXT_VERSION) + " of song text");
        r.versionRead = true;
        return true;
    }
    if (first[0] >= '0' && first[0] <= '9') return ReadUnit(r, words, lineEnd);
    if (first == "instrument" || first == "global") return ReadProgramHeader(r, words);
    if (first == "sequence") return ReadSequence(r, words);
    if (first == "delay-times") return ReadDelayTimes(r, words);
    if (first == "pattern") return ReadPattern(r, words, lineEnd);
    return Fail(r, words[0].at, "unknown statement " + Quoted(first) +
                                    "; expected a unit (its number first), sequence, instrument N, global, "
                                    "delay-times or pattern N");
}

// After the last line: every program there, every sequence whole.
bool CheckComplete(Reader& r) {
    if (r.nextProgram < INSTRUMENT_COUNT)
        return Fail(r, r.end, "the text ends before instrument " + std::to_string(r.nextProgram) +
                                  "; a song has instruments 0 to 7 and global");
    if (r.nextProgram == GLOBAL_PROGRAM) return Fail(r, r.end, "the text ends before the global instrument");
    for (uint32_t i = 0; i < INSTRUMENT_COUNT; ++i) {
        if (r.sequences[i].size() == PATTERN_LIST_LENGTH) continue;
        // ReadSequence stops at the full length, so a sequence that gets here is short and the
        // number of missing entries cannot go below zero: 140 entries read as "4 more".
        const size_t have = r.sequences[i].size();
        return Fail(r, have == 0 ? r.programAt[i] : r.entryAt[i].back(),
                    "instrument " + std::to_string(i) + "'s sequence has " + std::to_string(have) +
                        " patterns; expected one for each of the song's " + std::to_string(PATTERN_LIST_LENGTH) +
                        " blocks (" + std::to_string(PATTERN_LIST_LENGTH - have) + " more)");
    }
    return true;
}

// The place of the unit, program or sequence entry a validator fault names.
Place PlaceOfFault(const Reader& r, const SongFault& fault) {
    // Goes from the most exact place to the least: the unit, then the sequence entry, then the
    // program's header. A number outside its list means that the fault names no such thing. By now
    // CheckComplete has passed, so each program has a header place.
    if (fault.program >= PROGRAM_COUNT) return r.end;
    if (fault.unit < r.unitAt[fault.program].size()) return r.unitAt[fault.program][fault.unit];
    if (fault.program < INSTRUMENT_COUNT && fault.listEntry < r.entryAt[fault.program].size())
        return r.entryAt[fault.program][fault.listEntry];
    return r.programAt[fault.program];
}

}  // namespace

bool ParseSongText(const char* text, size_t size, const std::string& name, SongFile* out, std::string* error) {
    Reader r;
    r.name = name;
    r.error = error;
    std::vector<Word> words;
    uint32_t lineNumber = 0;
    for (size_t start = 0; start < size || lineNumber == 0;) {
        // Read so far, a file that is no song text at all is told so, whatever its size.
        if (size > SONG_TEXT_MAX_BYTES && r.versionRead)
            return Fail(r, {1, 1}, "longer than " + std::to_string(SONG_TEXT_MAX_BYTES) +
                                       " bytes, the most song text may hold");
        size_t end = start;
        while (end < size && text[end] != '\n') ++end;
        ++lineNumber;
        std::string_view line(text + start, end - start);
        // Takes off the carriage return of a CRLF line end, which SplitLine would refuse as a
        // control character.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!SplitLine(r, line, lineNumber, words)) return false;
        const Place lineEnd = {lineNumber, static_cast<uint32_t>(line.size() + 1)};
        r.end = lineEnd;
        if (!words.empty() && !ReadStatement(r, words, lineEnd)) return false;
        start = end + 1;
    }
    if (!r.versionRead)
        return Fail(r, r.end, "not a song file (no statement at all; song text starts with 'song-text " +
                                  std::to_string(SONG_TEXT_VERSION) + "')");
    // Targets come second because they need the finished unit lists, so a text that is cut short
    // is reported as incomplete first.
    if (!CheckComplete(r) || !ReadTargets(r)) return false;

    SongFile file;
    file.patternTable = r.patternTable;
    // CheckComplete has made sure that each sequence has its full length, so instrument i's list
    // starts at i * PATTERN_LIST_LENGTH.
    for (const std::vector<uint8_t>& sequence : r.sequences)
        file.patternLists.insert(file.patternLists.end(), sequence.begin(), sequence.end());
    WritePrograms(r.programs, file.instructions, file.params);
    file.delayTimes = r.delayTimes;
    // Set after the last change to the vectors, whose storage these pointers name. Copying the
    // file into the caller's object points them at the copy's own tables.
    file.song = {file.patternTable.data(), static_cast<uint32_t>(r.patternTable.size() / PATTERN_ROWS),
                 file.patternLists.data(), file.instructions.data(), static_cast<uint32_t>(file.instructions.size()),
                 file.params.data(), static_cast<uint32_t>(file.params.size()),
                 file.delayTimes.data(), static_cast<uint32_t>(file.delayTimes.size())};
    SongFault fault;
    if (!ValidateSong(file.song, fault)) return Fail(r, PlaceOfFault(r, fault), fault.text);
    *out = file;
    return true;
}
