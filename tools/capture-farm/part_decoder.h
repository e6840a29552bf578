// part_decoder.h - a decoder for one stream of a part, for the check that
// counts a part's sound and for the .mp4 encode that decodes it all.
#pragma once

#include <string>

struct AVCodecContext;
struct AVCodecParameters;

// Opens a decoder for `stream` into `codec` (freed by the caller either way):
// FFV1 decodes its slices on every core, FLAC is cheap on one. Fails with
// FFmpeg's reason in `error`.
bool OpenPartDecoder(const AVCodecParameters* stream, AVCodecContext*& codec, std::string& error);
