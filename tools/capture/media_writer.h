// media_writer.h - a video file with one picture stream and one stereo sound
// stream, through the FFmpeg libraries, in one of the formats of
// output_formats.h (its row says the container, encoders and their options).
//
//     std::string error;
//     MediaWriter* w = OpenMediaWriter({"demo.mp4", VideoKind::H264Aac, 640, 360, 30}, error);
//     AddVideoFrame(w, rgb, error);        // width*height*3 bytes, rows top first
//     AddAudio(w, stereo, frames, error);
//     FinishMediaWriter(w, error);         // flushes, writes the index, frees
//
// Opening checks the encoders and creates the file, so a missing encoder or an
// unwritable path fails before any frame is rendered. The path is the file's
// temporary name (tools/common/output_file.h): the caller renames it once it
// is finished. Calls are not thread-safe: one thread at a time, but for
// SealMediaWriter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "tools/capture/output_formats.h"

struct MediaWriter;

struct MediaWriterDesc {
    std::string path;
    VideoKind kind;
    int width;
    int height;
    int fps;
    int64_t firstFrame = 0;  // the capture's frame number of the first picture
    std::string name = "";   // the file as messages call it; "" for `path`
};

// Every file states where in the whole capture it starts, so a stretch
// rendered apart can be told from another of the same length: container
// metadata MEDIA_FIRST_FRAME (a frame number) and MEDIA_FIRST_SAMPLE (its
// song position), both in decimal.
constexpr const char* MEDIA_FIRST_FRAME = "FIRST_FRAME";
constexpr const char* MEDIA_FIRST_SAMPLE = "FIRST_SAMPLE";

constexpr int MEDIA_AUDIO_RATE = 44100;

MediaWriter* OpenMediaWriter(const MediaWriterDesc& desc, std::string& error);

// Appends the next picture: packed RGB, 3 bytes a pixel.
bool AddVideoFrame(MediaWriter* writer, const uint8_t* rgb, std::string& error);

// Appends `frames` stereo sample frames (left, right floats in [-1, 1]).
bool AddAudio(MediaWriter* writer, const float* stereo, size_t frames,
                            std::string& error);

// Drains the encoders: everything given so far goes into the file. Nothing
// may be added after it.
bool FlushMediaWriter(MediaWriter* writer, std::string& error);

// Drains the encoders (unless flushed already), finishes the container and
// frees the writer. Returns false if any of it failed; the writer is freed
// either way.
bool FinishMediaWriter(MediaWriter* writer, std::string& error);

// Finishes the container at once with the pictures that are in it, for a run
// that is stopping: callable while another thread is inside one of the calls
// above, which from then on puts nothing more into the file. The pictures kept
// are always a run from the first, `frames` of them, with the sound encoded so
// far; the index stays at the end (moving it to the front would rewrite the
// whole file). The writer is not freed, since that other thread may still be
// encoding: the process is to end soon after. Returns false if the container
// could not be finished.
bool SealMediaWriter(MediaWriter* writer, int64_t& frames, std::string& error);

// Frees the writer. The unfinished file is the caller's to remove (with
// DiscardOutput): it may be a device or a pipe, which no one may remove.
void DiscardMediaWriter(MediaWriter* writer);
