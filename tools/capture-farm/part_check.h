// part_check.h - what a lossless part file really holds, read from the file
// itself: never from the job that wrote it, whose recorded state can say
// "completed" for a task that never ran.
//
//     PartContents c;
//     const std::string problem = CheckPart(path, {160, 96, 30, 30, 44100, 0, 0}, c);
//     // problem: "" or "holds 29 of its 30 frames"
//
// A part passes when it is a file of capture-farm's part format (PartFormat(),
// lossless FFV1 and FLAC in Matroska) of the right size and frame rate, states
// that it starts at its stretch's first frame and sample (a part of another
// stretch of the same length does not pass), and holds exactly the frames and
// stereo sample frames its stretch covers. Reading it means reading every
// packet and decoding the sound (which is cheap); the pictures are counted, not
// decoded.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct AVCodecContext;
struct AVCodecParameters;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;

struct PartExpectation {
    int width;
    int height;
    int fps;
    int64_t frames;
    int64_t samples;      // stereo sample frames
    int64_t firstFrame;   // the stretch's first frame in the whole capture
    int64_t firstSample;  // and its song position
};

struct PartContents {
    std::vector<uint8_t> videoHeader;  // FFV1 extradata: every part must carry the same
    int64_t frames = 0;
    int64_t samples = 0;
};

// Reads `path`: "" when it holds what `expected` says, else what is wrong, as
// words that follow the part's name: "is missing", "holds 29 of its 30
// frames", ... `contents` gets what was read.
std::string CheckPart(const std::string& path, const PartExpectation& expected,
                      PartContents& contents);

// The stream set-up that parts joined into one file must share: "" when `part`
// may follow `first`, else what differs, worded as CheckPart's problems.
std::string CompareParts(const PartContents& first, const PartContents& part);

// One reading of a part, or of the parts joined: the libav objects, freed together.
struct PartReader {
    AVFormatContext* format = nullptr;
    int video = -1;  // the streams read
    int audio = -1;
    AVCodecContext* picture = nullptr;  // their decoders, where opened
    AVCodecContext* sound = nullptr;
    AVPacket* packet;
    AVFrame* frame;
    PartReader();
    PartReader(const PartReader&) = delete;
    PartReader& operator=(const PartReader&) = delete;
    ~PartReader();
};

// Opens a decoder for `stream` of `r` into `codec`: FFV1 decodes its slices on
// every core, FLAC is cheap on one. Fails with "`what`: " and FFmpeg's reason.
bool OpenPartDecoder(const PartReader& r, int stream, AVCodecContext*& codec,
                     const std::string& what, std::string& error);

// Hands every packet read to `use`, in order. Fails with "`what`: " and
// FFmpeg's reason when reading fails, or with what `use` put in `error`.
bool ReadEveryPacket(PartReader& r, const std::function<bool(AVPacket*)>& use,
                     const std::string& what, std::string& error);

// Sends one packet (null: the end) to `codec` and hands every frame that comes
// out to `use`. Fails as ReadEveryPacket does.
bool DecodePacket(PartReader& r, AVCodecContext* codec, const AVPacket* packet,
                  const std::function<bool(const AVFrame*)>& use, const std::string& what,
                  std::string& error);
