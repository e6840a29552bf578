// capture_options.h - the command line of the capture tool, read and checked.
//
//     capture -o demo.mp4 [--size WxH] [--fps N] [--from SECONDS] [--to SECONDS]
//     capture --still SECONDS -o frame.png [--size WxH] [--fps N]
//     capture --constants T,E,EE -o frame.png [--size WxH]
//
// ParseCaptureOptions() only looks at the text: it needs no song, no device and
// no file system, so every rule about the command line lives here in one place.
#pragma once

#include <string>

enum class CaptureMode {
    Video,  // a stretch of frames with the soundtrack, .mp4 or .mkv
    Still,  // one frame as a PNG
    Help,   // --help: print the usage and stop
};

enum class VideoKind {
    H264Aac,   // .mp4: H.264 video and AAC audio, for sharing
    Lossless,  // .mkv: FFV1 video (the exact RGB pixels) and FLAC audio
};

struct CaptureOptions {
    CaptureMode mode = CaptureMode::Video;
    VideoKind videoKind = VideoKind::H264Aac;
    std::string output;
    int width = 640;
    int height = 360;
    bool sizeGiven = false;  // --size was on the command line
    int fps = 30;
    bool hasFrom = false;
    double fromSeconds = 0.0;
    bool hasTo = false;
    double toSeconds = 0.0;
    double stillSeconds = 0.0;  // Still without constants: the frame at or after this time
    bool hasConstants = false;  // Still with given constants: no song needed
    float sceneTime = 0.0f;     // t
    float musicPhase = 0.0f;    // e
    float flash = 0.0f;         // ee
};

constexpr int CAPTURE_MAX_FPS = 240;

// Fills `options` from argv[1..argc-1]. Returns false with a one-line reason in
// `error` for anything it cannot use; nothing is guessed.
bool ParseCaptureOptions(int argc, const char* const* argv, CaptureOptions& options,
                         std::string& error);

// The --help text.
const char* CaptureUsage();
