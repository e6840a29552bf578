// song_file.cpp - song file encoding, decoding and the checks in between.
#include "song/song_file.h"

#include <cstdio>
#include <cstring>

#include "song/song_text.h"
#include "synth/synth_memory.h"
#include "tools/common/small_file.h"

namespace {

// Turns a song's tables into a flat byte layout and back, accepting only bytes whose header
// matches this synthesizer. LoadSongFile reads the bytes and hands them to ParseSong, which looks
// at the first four to choose between the text parser and ParseSongFile. ParseSongFile checks the
// header words in the order EncodeSongFile writes them, copies the tables into vectors it owns and
// passes the result to ValidateSong. The encoder and the parser share TIME_BASE and
// SynthConstantWords, so both follow one header order. SoundIsANumber stands apart: it asks the
// synthesizer about its sound, not about a file.
constexpr char MAGIC[4] = {'S', 'O', 'N', 'G'};

// The time base a song file states; a song is only played with the one it was made for.
struct TimeBaseWord {
    const char* name;
    uint32_t value;
};
// The row order is the file's word order: reordering or adding a row changes the layout.
constexpr TimeBaseWord TIME_BASE[] = {
    {"samples per second", SAMPLE_RATE},
    {"samples per tick", SAMPLES_PER_TICK},
    {"rows per pattern", PATTERN_ROWS},
    {"ticks", SONG_TICKS},
    {"instruments", INSTRUMENT_COUNT},
};

// Indexed by word position in SynthConstantsBlock, so "random seed" must stay at RANDOM_SEED_WORD.
constexpr const char* CONSTANT_NAMES[8] = {
    "parameter scale", "random divisor", "half", "random seed",
    "envelope exponent", "semitone", "note frequency scale", "LFO frequency scale",
};
constexpr uint32_t RANDOM_SEED_WORD = 3;
constexpr uint32_t RANDOM_SEED_AT_START = 1;

// The synthesizer's constant words as a song file records them: the random
// seed as it stands before the first sample, whatever it holds now.
void SynthConstantWords(uint32_t words[8]) {
    static_assert(sizeof(SynthConstantsBlock) == 8 * sizeof(uint32_t));
    // Copies raw bits, so the parser compares constants exactly, with no floating-point tolerance.
    std::memcpy(words, &SynthConstants, sizeof(SynthConstantsBlock));
    // Without this, a file saved or loaded after the seed had moved on would fail the comparison.
    words[RANDOM_SEED_WORD] = RANDOM_SEED_AT_START;
}

// Low byte first on any host: 0x01020304 is stored as 04 03 02 01.
void PutWord(std::vector<uint8_t>& out, uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

// Inverse of PutWord; the caller must have four bytes at p. Each byte is widened before shifting,
// because a byte of 0x80 or more shifted by 24 would not fit a signed int.
uint32_t GetWord(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

std::string Hex(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", v);
    return text;
}

// Returns false in every case, so a check can report and leave in one statement; a null error
// drops the message.
bool Fail(std::string* error, const std::string& message) {
    if (error) *error = message;
    return false;
}

// A table size from the header with its permitted range, both ends included.
struct Count {
    const char* name;
    uint32_t value;
    uint32_t least;
    uint32_t most;
};

}  // namespace

// The pointers in song must lead into this object's own vectors. Copying other.song as it stands
// would leave them in other's storage, dangling once that goes, so only the counts are taken from
// it.
SongFile& SongFile::operator=(const SongFile& other) {
    if (this == &other) return *this;
    patternTable = other.patternTable;
    patternLists = other.patternLists;
    instructions = other.instructions;
    params = other.params;
    delayTimes = other.delayTimes;
    song = {patternTable.data(), other.song.patternCount, patternLists.data(),
            instructions.data(), other.song.instructionBytes,
            params.data(), other.song.paramBytes,
            delayTimes.data(), other.song.delayTimeCount};
    return *this;
}

// Checks nothing: each table must hold as many entries as its count says.
std::vector<uint8_t> EncodeSongFile(const SongData& song) {
    std::vector<uint8_t> out(MAGIC, MAGIC + 4);
    PutWord(out, SONG_FILE_VERSION);
    for (const TimeBaseWord& w : TIME_BASE) PutWord(out, w.value);
    uint32_t constants[8];
    SynthConstantWords(constants);
    for (uint32_t w : constants) PutWord(out, w);
    PutWord(out, song.patternCount);
    PutWord(out, song.instructionBytes);
    PutWord(out, song.paramBytes);
    PutWord(out, song.delayTimeCount);
    out.insert(out.end(), song.patternTable, song.patternTable + size_t(song.patternCount) * PATTERN_ROWS);
    out.insert(out.end(), song.patternLists, song.patternLists + INSTRUMENT_COUNT * PATTERN_LIST_LENGTH);
    out.insert(out.end(), song.instructions, song.instructions + song.instructionBytes);
    out.insert(out.end(), song.params, song.params + song.paramBytes);
    // Delay times are split by hand, low byte first, so the file does not depend on the host's
    // byte order.
    for (uint32_t i = 0; i < song.delayTimeCount; i++) {
        out.push_back(static_cast<uint8_t>(song.delayTimes[i]));
        out.push_back(static_cast<uint8_t>(song.delayTimes[i] >> 8));
    }
    return out;
}

bool ParseSongFile(const uint8_t* bytes, size_t size, SongFile* out, std::string* error) {
    if (size == 0) return Fail(error, "empty file");
    // Compares only the bytes present, so a file holding just "SO" passes here and is reported as
    // truncated below.
    if (std::memcmp(bytes, MAGIC, size < sizeof MAGIC ? size : sizeof MAGIC) != 0)
        return Fail(error, "not a song file (it does not start with \"SONG\")");
    // Guards every header read that follows: 4 magic bytes, then 1 version, 5 time base, 8
    // constant and 4 count words, 76 bytes in all.
    if (size < SONG_FILE_HEADER_BYTES)
        return Fail(error, "truncated: " + std::to_string(size) + " bytes, the header alone takes " +
                               std::to_string(SONG_FILE_HEADER_BYTES));
    const uint8_t* p = bytes + 4;
    uint32_t version = GetWord(p);
    p += 4;
    if (version != SONG_FILE_VERSION)
        return Fail(error, "version " + std::to_string(version) + " is not supported (this program reads version " +
                               std::to_string(SONG_FILE_VERSION) + ")");
    for (const TimeBaseWord& w : TIME_BASE) {
        uint32_t v = GetWord(p);
        p += 4;
        if (v != w.value)
            return Fail(error, "made for " + std::to_string(v) + " " + w.name + "; this synthesizer plays " +
                                   std::to_string(w.value));
    }
    uint32_t constants[8];
    SynthConstantWords(constants);
    for (uint32_t i = 0; i < 8; i++, p += 4) {
        uint32_t v = GetWord(p);
        if (v != constants[i])
            return Fail(error, std::string("synthesizer constant ") + CONSTANT_NAMES[i] + " is " + Hex(v) +
                                   ", this synthesizer uses " + Hex(constants[i]));
    }
    // These reads leave p where it is; the tables are found from SONG_FILE_HEADER_BYTES instead.
    Count counts[] = {
        {"patterns", GetWord(p), 1, SONG_FILE_MAX_PATTERNS},
        {"instruction bytes", GetWord(p + 4), 1, SONG_FILE_MAX_INSTRUCTIONS},
        {"parameter bytes", GetWord(p + 8), 0, SONG_FILE_MAX_PARAMS},
        {"delay times", GetWord(p + 12), 0, SONG_FILE_MAX_DELAY_TIMES},
    };
    for (const Count& c : counts) {
        if (c.value < c.least || c.value > c.most)
            return Fail(error, "announces " + std::to_string(c.value) + " " + c.name + "; it must be " +
                                   std::to_string(c.least) + " to " + std::to_string(c.most));
    }
    const uint32_t patternCount = counts[0].value, instructionBytes = counts[1].value;
    const uint32_t paramBytes = counts[2].value, delayTimeCount = counts[3].value;

    // The counts are bounded above, so this sum cannot overflow.
    const size_t expected = SONG_FILE_HEADER_BYTES + size_t(patternCount) * PATTERN_ROWS +
                            INSTRUMENT_COUNT * PATTERN_LIST_LENGTH + instructionBytes + paramBytes +
                            2 * size_t(delayTimeCount);
    if (size < expected)
        return Fail(error, "truncated: the header announces " + std::to_string(expected) + " bytes, the file has " +
                               std::to_string(size));
    if (size > expected)
        return Fail(error, "oversized: the header announces " + std::to_string(expected) + " bytes, the file has " +
                               std::to_string(size) + " (" + std::to_string(size - expected) +
                               " bytes after the last table)");

    SongFile file;
    const uint8_t* data = bytes + SONG_FILE_HEADER_BYTES;
    // Copies n bytes and steps past them without a bounds check, relying on the exact size match
    // above. The calls must keep the encoder's table order.
    auto take = [&data](std::vector<uint8_t>& into, size_t n) {
        into.assign(data, data + n);
        data += n;
    };
    take(file.patternTable, size_t(patternCount) * PATTERN_ROWS);
    take(file.patternLists, INSTRUMENT_COUNT * PATTERN_LIST_LENGTH);
    take(file.instructions, instructionBytes);
    take(file.params, paramBytes);
    file.delayTimes.resize(delayTimeCount);
    for (uint32_t i = 0; i < delayTimeCount; i++, data += 2)
        file.delayTimes[i] = static_cast<uint16_t>(data[0] | data[1] << 8);
    // Points into the local vectors, which is enough for ValidateSong; the assignment to *out then
    // re-points song at out's copies. A failure anywhere leaves *out untouched.
    file.song = {file.patternTable.data(), patternCount, file.patternLists.data(),
                 file.instructions.data(), instructionBytes,
                 file.params.data(), paramBytes,
                 file.delayTimes.data(), delayTimeCount};
    if (!ValidateSong(file.song, error)) return false;
    *out = file;
    return true;
}

bool SoundIsANumber(const std::string& songName, std::string& error) {
    uint32_t sample = 0;
    if (!FirstNonFiniteSample(&sample)) return true;
    char at[32];
    // Minutes and seconds: a sample 75.5 seconds in gives "1:15.50".
    std::snprintf(at, sizeof at, "%u:%05.2f", sample / SAMPLE_RATE / 60,
                  static_cast<double>(sample % (60 * SAMPLE_RATE)) / SAMPLE_RATE);
    error = songName + ": its sound is not a number from " + at +
            " on (an unstable filter or feedback loop), which would play as full-scale DC: refused";
    return false;
}

// A file shorter than four bytes counts if it is a prefix of "SONG", so a cut-off song file gets
// the binary parser's message; an empty one does not count.
bool LooksLikeSongFile(const uint8_t* bytes, size_t size) {
    return size > 0 && std::memcmp(bytes, MAGIC, size < sizeof MAGIC ? size : sizeof MAGIC) == 0;
}

bool ParseSong(const uint8_t* bytes, size_t size, const std::string& name, SongFile* out, std::string* error) {
    const std::string prefix = "song file " + name + ": ";
    if (size == 0) return Fail(error, prefix + "empty file");
    if (!LooksLikeSongFile(bytes, size))
        return ParseSongText(reinterpret_cast<const char*>(bytes), size, name, out, error);
    // Applies to the binary form only; text has already gone to ParseSongText.
    if (size > SONG_FILE_MAX_BYTES)
        return Fail(error, prefix + "oversized: longer than " + std::to_string(SONG_FILE_MAX_BYTES) +
                               " bytes, the most a song file can hold");
    if (ParseSongFile(bytes, size, out, error)) return true;
    // ParseSongFile's messages do not name the file, so the name is put in front here.
    if (error) *error = prefix + *error;
    return false;
}

bool LoadSongFile(const char* path, SongFile* out, std::string* error) {
    std::string bytes, why;
    // The form is unknown until the bytes are read, so the text limit governs the read and
    // ParseSong applies the binary one.
    if (!ReadSmallFile(path, SONG_TEXT_MAX_BYTES, bytes, why))
        return Fail(error, std::string("song file ") + path + ": " + why);
    return ParseSong(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), path, out, error);
}
