// capture_run.h - the capture loop: render each frame of a stretch, hand it with
// its sound to the encoding thread, show progress, stop cleanly when asked.
//
// Where pictures and sound come from is passed in, so the loop runs the same
// against the demo's renderer or a test pattern.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "tools/capture/frame_timeline.h"
#include "tools/capture/media_writer.h"

struct CaptureSources {
    // Renders frame `frame` into `rgb` (width * height * 3 bytes). Frames are
    // asked for in increasing order.
    std::function<bool(int64_t frame, uint8_t* rgb, std::string& error)> renderFrame;
    // Stereo samples [begin, end) of the song, ready to read.
    std::function<const float*(uint32_t begin, uint32_t end)> sound;
};

struct CaptureResult {
    int64_t framesWritten;
    bool interrupted;      // stopped by `stop`; the file holds the frames before it
    double wallSeconds;    // the loop, from the first frame to the finished file
    double renderSeconds;  // inside renderFrame
    double encodeSeconds;  // encoding and writing, on the encoding thread
    double waitSeconds;    // the loop waiting for the encoder
};

// Writes frames [stretch.first, stretch.end) and their sound to an open writer
// (which it finishes or discards). Checks `stop` before every frame. Returns
// false with a reason when rendering or encoding fails.
bool RunCapture(MediaWriter* writer, const FrameStretch& stretch, int width, int height, int fps,
                const CaptureSources& sources, const std::atomic<bool>& stop, bool terminal,
                CaptureResult& result, std::string& error);
