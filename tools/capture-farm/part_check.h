// part_check.h - what a lossless part file really holds, read from the file
// itself: never from the job that wrote it, whose recorded state can say
// "completed" for a task that never ran.
//
//     PartContents c;
//     std::string problem;
//     if (!CheckPart(path, PartExpectation{160, 96, 30, 30, 44100, 0, 0}, c, problem))
//         ...   // problem: "holds 29 of its 30 frames"
//
// A part passes when it is a file of capture-farm's part format (PartFormat(),
// lossless FFV1 and FLAC in Matroska) of the right size and
// frame rate, states that it starts at its stretch's first frame and sample
// (a part of another stretch of the same length does not pass), and holds
// exactly the frames and stereo sample frames its stretch covers. Reading it means reading every packet and
// decoding the sound (which is cheap); the pictures are counted, not decoded.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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
    int width = 0;
    int height = 0;
    double frameRate = 0.0;
    std::vector<uint8_t> videoHeader;   // FFV1 extradata: every part must carry the same
    int64_t frames = 0;
    int64_t samples = 0;
    int64_t firstFrame = -1;   // as the part states it; -1 when it states none
    int64_t firstSample = -1;
};

// Reads `path`. True when it holds what `expected` says; else false with what
// is wrong in `problem`, as words that follow the part's name: "is missing",
// "holds 29 of its 30 frames", ... `contents` gets what was read.
bool CheckPart(const std::string& path, const PartExpectation& expected, PartContents& contents,
               std::string& problem);

// The stream set-up that parts joined into one file must share. True when
// `part` may follow `first`; else false with what differs in `problem`,
// worded as CheckPart's problems.
bool CompareParts(const PartContents& first, const PartContents& part, std::string& problem);
