// Song validation: every kind of ill-formed song is rejected with its own message
// that names where the problem is.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>

#include "synth/synth.h"
#include "tests/synth_test_song.h"

namespace {

// ValidateSong's message, or "" when it accepts the song.
std::string Fault(const SongData& song) {
    std::string error;
    // The empty string means acceptance here, so a refusal that left error empty would look like a
    // pass to the callers. The expectation below catches that case. It is EXPECT and not ASSERT
    // because ASSERT returns without a value, which a function returning a string cannot do.
    if (ValidateSong(song, &error)) return "";
    EXPECT_FALSE(error.empty()) << "a refusal names its reason";
    return error;
}

// One way to spoil a song that is otherwise accepted. The loop below looks for where and what
// separately in the message, so they may be any two parts of it, and the wording between them is
// free.
struct BadSong {
    const char* kind;
    std::function<void(TestSong&)> spoil;
    const char* where;    // the program and unit (or table entry) the message must name
    const char* what;     // the words that say what is wrong
};

// Programs 0 to 7 belong to instruments and 8 is the global one. Units are mostly inserted at
// index 1, so that the program keeps its first unit and the message must name unit 1. Counts are
// chosen to go just over a limit: 47 units put before the global program's own two make 49, and
// the one at index 48 is the first too many.
const BadSong BAD_SONGS[] = {
    {"opcode above 11", [](TestSong& s) { s.programs[2].insert(s.programs[2].begin() + 1, TestUnit{12, {}}); },
     "program 2 (instrument 2), unit 1", "opcode 12 is not a unit"},
    {"49 units",
     [](TestSong& s) { s.programs[8].insert(s.programs[8].begin(), 47, Nop()); },
     "program 8 (global instrument), unit 48", "at most 48 units"},
    {"stack left full", [](TestSong& s) { s.programs[3] = {Env(0, 0, 0, 0, 0)}; },
     "program 3 (instrument 3)", "ends with 1 values on the signal stack"},
    {"stack underflow", [](TestSong& s) { s.programs[8] = {Op(1)}; },
     "program 8 (global instrument), unit 0 (operator)", "needs 1 values on the signal stack but finds 0"},
    {"stack too deep",
     [](TestSong& s) {
         // Five values below an oscillator, which works in four places: 9 in all.
         s.programs[1].assign(5, Env(0, 0, 0, 0, 0));
         // The envelopes are units 0 to 4 and leave five values, so this is unit 5, and 5 + 4 = 9
         // places.
         s.programs[1].push_back(Osc(64, 64, 0, 64, 64, 128, OSC_SINE));
         // The oscillator leaves one value on top of the five. Six operators take all six off
         // again, so the depth is the only thing wrong with this program.
         s.programs[1].insert(s.programs[1].end(), 6, Op(1));
     },
     "program 1 (instrument 1), unit 5 (oscillator)", "needs 9 places on the signal stack"},
    {"first unit not an envelope", [](TestSong& s) { s.programs[4] = {Acc(0), Op(1), Op(1)}; },
     "program 4 (instrument 4), unit 0 (accumulate)", "must be an envelope unit"},
    {"store beyond the instrument", [](TestSong& s) { s.programs[5].insert(s.programs[5].begin() + 1, Store(64, 436)); },
     "program 5 (instrument 5), unit 1 (store)", "target index 436"},
    {"delay without lines",
     [](TestSong& s) { s.programs[6].insert(s.programs[6].begin() + 1, Delay(64, 64, 64, 1, 0)); },
     "program 6 (instrument 6), unit 1 (delay)", "lineCount is 0"},
    {"delay beyond the table",
     [](TestSong& s) { s.programs[6].insert(s.programs[6].begin() + 1, Delay(64, 64, 64, 2, 3)); },
     "program 6 (instrument 6), unit 1 (delay)", "delay-time entries 2 to 4 lie beyond the table's 4 entries"},
    {"too many delay lines",
     [](TestSong& s) {
         // The table is filled with 256 entries so that a delay using entries 0 to 254 stays
         // inside it. Otherwise the check on the table's end would refuse the song first.
         s.delayTimes.assign(256, 10);
         s.programs[8] = {Acc(0)};
         // Each delay asks for 255 lines. Four make 1020, which still fits in 1024, and the fifth
         // makes 1275. It is unit 5 because the accumulate unit before the loop is unit 0.
         for (int i = 0; i < 5; ++i) s.programs[8].push_back(Delay(64, 64, 64, 0, 255));
         s.programs[8].push_back(Out(128, 0));
     },
     "program 8 (global instrument), unit 5 (delay)", "1275, more than 1024"},
    {"pairSelect neither main nor aux", [](TestSong& s) { s.programs[8][0] = Acc(4); },
     "program 8 (global instrument), unit 0 (accumulate)", "pairSelect 4"},
    {"oscillator shape of 1 or more",
     [](TestSong& s) {
         // The fifth argument is the shape byte: 128 here, where the oscillator in the stack depth
         // case passes 64.
         s.programs[7].insert(s.programs[7].begin() + 1, Osc(64, 64, 0, 64, 128, 128, OSC_SINE));
         // Takes off the extra value the inserted oscillator leaves, so that the stack still
         // balances at the end.
         s.programs[7].push_back(Op(1));
     },
     "program 7 (instrument 7), unit 1 (oscillator)", "shape byte 128"},
    {"distortion drive of 1 or more",
     [](TestSong& s) { s.programs[0].insert(s.programs[0].begin() + 1, Distort(200)); },
     "program 0 (instrument 0), unit 1 (distortion)", "drive byte 200"},
    {"pattern beyond the table", [](TestSong& s) { s.lists[3 * PATTERN_LIST_LENGTH + 77] = 1; },
     "instrument 3, pattern list entry 77", "pattern 1 is beyond the pattern table's 1 patterns"},
};

// The baseline for the table above: if the unspoiled song were refused, a refusal of a spoiled one
// would prove nothing about the change made to it.
TEST(SynthValidate, AcceptsTheTestSong) {
    TestSong song;
    EXPECT_EQ(Fault(song.Data()), "");
}

TEST(SynthValidate, RejectsEachKindOfIllFormedSongWithItsOwnMessage) {
    std::set<std::string> messages;
    for (const BadSong& bad : BAD_SONGS) {
        SCOPED_TRACE(bad.kind);
        TestSong song;
        // The spoiling has to come before Data(), which builds the streams that the validator
        // reads from the programs.
        bad.spoil(song);
        std::string message = Fault(song.Data());
        EXPECT_NE(message.find(bad.where), std::string::npos) << message;
        EXPECT_NE(message.find(bad.what), std::string::npos) << message;
        EXPECT_EQ(message.find('\n'), std::string::npos) << message;
        messages.insert(message);

        std::string error;
        // UseSong must refuse the same song with the very same words. It gets its own string, so
        // the text cannot be left over from Fault.
        EXPECT_FALSE(UseSong(song.Data(), &error));
        EXPECT_EQ(error, message);
    }
    // A set keeps equal strings once, so the sizes match only when no two kinds of fault share a
    // message.
    EXPECT_EQ(messages.size(), std::size(BAD_SONGS));
}

// Stream lengths that do not match the programs: the data is built, then cut or padded.
TEST(SynthValidate, RejectsStreamsOfTheWrongLength) {
    struct Case {
        const char* kind;
        // A negative delta hides bytes at the end of a stream, and a positive one uncovers padding
        // added after it. One instruction byte less cuts off the last program's end byte.
        int instructionDelta;
        int paramDelta;
        const char* what;
    };
    const Case cases[] = {
        {"parameter stream too short", 0, -1, "program 8 (global instrument), unit 1 (output): the parameter stream ends inside this unit's 2 bytes"},
        {"parameter stream too long", 0, +3, "parameter stream: 3 bytes follow the global program's last unit"},
        {"instruction bytes after the global program", +2, 0, "instruction stream: 2 bytes follow the global program's end byte"},
        {"eight programs only", -1, 0, "program 8 (global instrument): the instruction stream ends before the program's end byte (a song has exactly 9 programs)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        TestSong song;
        SongData data = song.Data();
        // The padding gives the positive deltas real bytes to uncover, at most 3 of the 8 added.
        // The lengths in data were taken before, so they do not count it yet. Resizing may move
        // the vectors' storage, which is why both pointers are taken again below.
        song.instructions.resize(song.instructions.size() + 8, OP_END);
        song.params.resize(song.params.size() + 8, 0);
        data.instructions = song.instructions.data();
        data.params = song.params.data();
        data.instructionBytes += c.instructionDelta;
        data.paramBytes += c.paramDelta;
        EXPECT_EQ(Fault(data), c.what);
    }
}

// Only the pointer is cleared in each copy and the lengths stay, so the refusal must come from the
// null pointer itself. Both copies still point into song.
TEST(SynthValidate, RejectsMissingTables) {
    TestSong song;
    SongData data = song.Data();
    SongData noLists = data;
    noLists.patternLists = nullptr;
    SongData noParams = data;
    noParams.params = nullptr;
    EXPECT_EQ(Fault(noLists), "song: the pattern lists are missing");
    EXPECT_EQ(Fault(noParams), "song: the parameter stream is missing");
}

}  // namespace
