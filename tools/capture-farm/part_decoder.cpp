/*
 * Sets up an FFmpeg decoder step by step, find, allocate, copy the stream's parameters, open, with
 * one result code carrying the first failure to the end.
 */
#include "tools/capture-farm/part_decoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "tools/common/av_error.h"

bool OpenPartDecoder(const AVCodecParameters* stream, AVCodecContext*& codec,
                     std::string& error) {
    const AVCodec* decoder = avcodec_find_decoder(stream->codec_id);
    codec = decoder != nullptr ? avcodec_alloc_context3(decoder) : nullptr;
    int result = codec != nullptr ? avcodec_parameters_to_context(codec, stream)
                                  : AVERROR_DECODER_NOT_FOUND;
    if (result >= 0) {
        // Set before avcodec_open2, which starts the threads; a count of 0 lets FFmpeg choose it.
        codec->thread_count = stream->codec_type == AVMEDIA_TYPE_VIDEO ? 0 : 1;
        codec->thread_type = FF_THREAD_SLICE;
        result = avcodec_open2(codec, decoder, nullptr);
    }
    if (result < 0) error = AvError(result);
    return result >= 0;
}
