// The built-in song's soundtrack, pinned bit for bit: the SHA-256 of the whole
// SoundBuffer and EnvelopeRecord, and the exact words of their first 1024
// frames, so that a change says where it first shows. Both ways of running the
// programs (the unit machine and the straight-line programs) must give these bits.
//
// The pinned render agrees bit for bit with an independent implementation of
// the synthesizer. The digests are what `sha256sum` prints for the sample data
// of `render-song -o song.wav` (the bytes after its 58-byte header) and for the
// file `render-song --envelopes env.bin` writes.
#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "song/song.h"
#include "song/song_text.h"
#include "synth/fast_path.h"
#include "synth/render.h"
#include "synth/synth.h"
#include "synth/synth_memory.h"
#include "tests/sha256.h"
#include "tests/test_files.h"

namespace {

constexpr const char* SOUND_SHA256 = "d9eb33bbecf74c9042cd1ef4a95b15ea86399f9e424f916b41b5655c974b58d5";
constexpr const char* ENVELOPES_SHA256 = "63b31383b6325a637f8798b6f37a015c81ca00a26310767f92230222adf34683";

// Little-endian 32-bit words of a fixture file.
std::vector<uint32_t> Words(const std::string& name) {
    const std::string bytes = ReadAll(std::string(FIXTURES_DIR) + "/" + name);
    EXPECT_FALSE(bytes.empty()) << "missing fixture " << name;
    std::vector<uint32_t> words(bytes.size() / 4);
    std::memcpy(words.data(), bytes.data(), words.size() * 4);
    return words;
}

// Fails at the first word of `actual` that differs from `pinned`, naming it.
template <typename Name>
void ExpectPinnedWords(const float* actual, const std::vector<uint32_t>& pinned, Name name) {
    for (size_t i = 0; i < pinned.size(); ++i) {
        uint32_t bits = std::bit_cast<uint32_t>(actual[i]);
        if (bits != pinned[i]) {
            char text[160];
            std::snprintf(text, sizeof text, "got %.9g (0x%08X), pinned %.9g (0x%08X)", actual[i], bits,
                          std::bit_cast<float>(pinned[i]), pinned[i]);
            ADD_FAILURE() << name(i) << " is the first word that differs: " << text;
            return;
        }
    }
}

struct DelayState {
    std::vector<float> samples;
    std::vector<uint32_t> writeIndices;
    uint32_t randomSeed = 0;
};

DelayState RenderWholeSong(bool specialised) {
    ResetSynth();
    AllowSpecialisedPrograms(specialised);
    std::string error;
    EXPECT_TRUE(UseSong(BuiltInSong, &error)) << error;
    EXPECT_EQ(SpecialisedProgramsInUse(), specialised);
    EXPECT_EQ(RenderSong(SoundBuffer), 0u);
    AllowSpecialisedPrograms(true);
    EXPECT_EQ(renderedSamples.load(), SONG_SAMPLES);

    DelayState state;
    for (uint32_t i = 0; i < Render.decoded.delayLines; ++i) {
        const DelayLine& line = Synth.delayLines[i];
        state.samples.insert(state.samples.end(), line.samples, line.samples + Render.decoded.delayLineLength[i]);
        state.writeIndices.push_back(line.writeIndex);
    }
    state.randomSeed = SynthConstants.randomSeed;
    return state;
}

void ExpectPinnedSoundtrack() {
    const std::vector<uint32_t> sound = Words("soundtrack_first_1024_frames.f32");
    const std::vector<uint32_t> envelopes = Words("envelope_record_first_4_rows.f32");
    ExpectPinnedWords(SoundBuffer, sound, [](size_t i) {
        return "SoundBuffer frame " + std::to_string(i / 2) + (i % 2 ? " right" : " left");
    });
    ExpectPinnedWords(EnvelopeRecord, envelopes, [](size_t i) {
        return "EnvelopeRecord row " + std::to_string(i / ENVELOPE_ROW_WORDS) + " word " +
               std::to_string(i % ENVELOPE_ROW_WORDS);
    });
    EXPECT_EQ(Sha256Hex(SoundBuffer, sizeof SoundBuffer), SOUND_SHA256) << "SoundBuffer";
    EXPECT_EQ(Sha256Hex(EnvelopeRecord, sizeof EnvelopeRecord), ENVELOPES_SHA256) << "EnvelopeRecord";
}

TEST(Soundtrack, BothWaysOfRunningTheProgramsRenderThePinnedBits) {
    DelayState machine, straightLine;
    {
        SCOPED_TRACE("unit machine");
        machine = RenderWholeSong(false);
        ExpectPinnedSoundtrack();
    }
    {
        SCOPED_TRACE("straight-line programs");
        straightLine = RenderWholeSong(true);
        ExpectPinnedSoundtrack();
    }
    // What the next sample would read is the same as well.
    EXPECT_TRUE(machine.samples == straightLine.samples) << "delay line samples differ";
    EXPECT_EQ(machine.writeIndices, straightLine.writeIndices);
    EXPECT_EQ(machine.randomSeed, straightLine.randomSeed);
}

// The song as a musician edits it: its text form, read back, plays the same bits.
TEST(Soundtrack, TheBuiltInSongReadFromItsTextRendersThePinnedBits) {
    std::string text, error;
    ASSERT_TRUE(WriteSongText(BuiltInSong, text, &error)) << error;
    SongFile song;
    ASSERT_TRUE(ParseSongText(text.data(), text.size(), "built-in.txt", &song, &error)) << error;
    ResetSynth();
    ASSERT_TRUE(UseSong(song.song, &error)) << error;
    ASSERT_EQ(RenderSong(SoundBuffer), 0u);
    ExpectPinnedSoundtrack();
}

TEST(Soundtrack, Sha256MatchesKnownDigests) {
    EXPECT_EQ(Sha256Hex("", 0), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(Sha256Hex("abc", 3), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    const char* twoBlocks = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";  // 56 bytes: two last blocks
    EXPECT_EQ(Sha256Hex(twoBlocks, std::strlen(twoBlocks)),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    std::string million(1000000, 'a');
    EXPECT_EQ(Sha256Hex(million.data(), million.size()),
              "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

}  // namespace
