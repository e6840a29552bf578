// capture_run.h - the capture loop: render each frame of a stretch, hand it with
// its sound to the encoding thread, show progress, stop cleanly when asked.
//
// Where pictures and sound come from is passed in, so the loop runs the same
// against the demo's renderer or a test pattern.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "tools/capture/frame_timeline.h"
#include "tools/capture/media_writer.h"

struct CaptureSources {
    // Renders frame `frame` into `rgb` (width * height * 3 bytes). Frames are
    // asked for in increasing order. A failure once a stop is requested is the
    // stop abandoning the frame, not an error.
    std::function<bool(int64_t frame, uint8_t* rgb, std::string& error)> renderFrame;
    // Stereo samples [begin, end) of the song, ready to read.
    std::function<const float*(uint32_t begin, uint32_t end)> sound;
    // Checked before every frame and while waiting for the encoder: true stops
    // the loop, which finishes the file with what the encoder gets through in
    // the next second and a half.
    std::function<bool()> stopRequested;
};

struct CaptureRunDesc {
    MediaWriter* writer;  // open; the loop finishes or discards it
    FrameStretch stretch;
    int width;
    int height;
    int fps;
    bool terminal;               // progress as a bar redrawn in place
    std::FILE* log = stderr;     // progress goes here
};

struct CaptureResult {
    int64_t framesWritten;  // in the file: frames first to first + framesWritten - 1
    int64_t framesLeftOut;  // rendered after those, but not encoded in the time a stop gives
    bool interrupted;       // stopped on request; the file holds the frames before it
    double wallSeconds;    // the loop, from the first frame to the finished file
    double renderSeconds;  // inside renderFrame
    double encodeSeconds;  // encoding and writing, on the encoding thread
    double waitSeconds;    // the loop waiting for the encoder
};

// Writes frames [stretch.first, stretch.end) and their sound. Returns false
// with a reason when rendering or encoding fails. A stopped run may leave the
// encoding thread at work on the writer: the process is then to end.
bool RunCapture(const CaptureRunDesc& desc, const CaptureSources& sources, CaptureResult& result,
                std::string& error);
