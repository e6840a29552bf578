// output_formats.h - every video format capture writes, listed once.
//
// A row says all there is to a format: the file name ending that picks it, the
// container and its options, the video and audio encoders with the pixel and
// sample formats they are fed and their options (FFmpeg's own option names),
// and what the usage text and the log call it. The command line, the writer
// (media_writer.cpp), capture-farm's parts (the first lossless row) and its join
// read the rows. Adding a format is a row here: libswscale and libswresample
// feed each encoder the pixel and sample format its row names. Only a lossless
// row's formats need their own exact conversion in media_writer.cpp, with its
// inverse in lossless_samples.h.
//
//     const OutputFormat* format = FormatOfName("demo.mkv");   // the Lossless row
//     format->lossless;                                        // true
#pragma once

#include <string>

// X(kind, ending, container, container options, video encoder, pixel format,
//   video options, seconds between key frames (0: every frame),
//   audio encoder, sample format, audio options, lossless, description)
#define CAPTURE_FORMATS(X)                                                                  \
    X(H264Aac, ".mp4", "mp4", "movflags=+faststart", "libx264", "yuv420p",                  \
      "preset=medium:crf=18:color_range=tv:colorspace=bt709:color_primaries=bt709:"          \
      "color_trc=bt709",                                                                     \
      2, "aac", "fltp", "b=192000", false, "H.264 and AAC")                                  \
    X(Lossless, ".mkv", "matroska", "", "ffv1", "bgr0", "level=3:slicecrc=1", 0, "flac",    \
      "s32", "", true, "lossless FFV1 and FLAC")

enum class VideoKind {
#define CAPTURE_FORMAT_KIND(kind, ...) kind,
    CAPTURE_FORMATS(CAPTURE_FORMAT_KIND)
#undef CAPTURE_FORMAT_KIND
};

#define CAPTURE_FORMAT_ONE(...) +1
constexpr int VIDEO_KIND_COUNT = 0 CAPTURE_FORMATS(CAPTURE_FORMAT_ONE);
#undef CAPTURE_FORMAT_ONE

struct OutputFormat {
    VideoKind kind;
    const char* ending;            // ".mp4", matched in any case
    const char* container;         // FFmpeg's muxer name
    const char* containerOptions;  // "key=value:key=value" for the muxer
    const char* videoEncoder;      // FFmpeg's encoder name
    const char* pixelFormat;       // what the video encoder is fed
    const char* videoOptions;
    int keyFrameSeconds;           // 0: every frame stands alone
    const char* audioEncoder;
    const char* sampleFormat;      // what the audio encoder is fed
    const char* audioOptions;
    bool lossless;                 // decodes to exactly the pixels and samples given
    const char* description;       // "H.264 and AAC"
};

const OutputFormat& FormatOf(VideoKind kind);

// The row whose ending `path` has; null when none has.
const OutputFormat* FormatOfName(const std::string& path);

// The format capture-farm renders its parts in: the first lossless row.
const OutputFormat& PartFormat();

// ".mp4 (H.264 and AAC) or .mkv (lossless FFV1 and FLAC)", for messages.
std::string FormatChoices();
