#include "tools/capture/media_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "base/exit_status.h"
#include "tools/capture/frame_timeline.h"
#include "tools/capture/lossless_samples.h"
#include "tools/capture/output_formats.h"
#include "tools/common/av_error.h"

struct MediaWriter {
    std::string name;  // the file as messages call it
    int width = 0;
    int height = 0;
    AVFormatContext* format = nullptr;
    AVCodecContext* video = nullptr;
    AVCodecContext* audio = nullptr;
    AVStream* videoStream = nullptr;
    AVStream* audioStream = nullptr;
    AVFrame* videoFrame = nullptr;
    AVFrame* audioFrame = nullptr;
    AVPacket* packet = nullptr;
    SwsContext* toPicture = nullptr;  // RGB to the encoder's pixels; null for BGR0
    SwrContext* toSound = nullptr;    // float stereo to the encoder's samples; null for the lossless row
    int64_t videoPts = 0;
    int64_t audioPts = 0;
    std::vector<float> pendingAudio;  // interleaved stereo, less than one encoder frame
    bool flushed = false;
    std::string flushError;  // why the flush failed; "" when it did not

    // The container is written by the encoding calls and, once, by a seal from
    // another thread; after the seal nothing more goes into it.
    std::mutex muxing;
    bool sealed = false;
    // Pictures come out of the encoder in decoding order (a later picture
    // before the ones it predicts between). Each is held until every picture
    // shown before it has come out too, so a seal leaves a run from the first
    // picture, never a gap.
    std::vector<AVPacket*> heldPictures;
    std::set<int64_t> picturesAhead;  // out, beyond the run
    int64_t picturesOut = 0;          // pictures 0 to this - 1 have come out
    int64_t picturesInFile = 0;
};

namespace {

void FreeHeldPictures(MediaWriter* w) {
    for (AVPacket*& packet : w->heldPictures) av_packet_free(&packet);
    w->heldPictures.clear();
}

}  // namespace

void DiscardMediaWriter(MediaWriter* w) {
    if (w->format != nullptr && w->format->pb != nullptr) avio_closep(&w->format->pb);
    avformat_free_context(w->format);
    avcodec_free_context(&w->video);
    avcodec_free_context(&w->audio);
    av_frame_free(&w->videoFrame);
    av_frame_free(&w->audioFrame);
    av_packet_free(&w->packet);
    sws_freeContext(w->toPicture);
    swr_free(&w->toSound);
    FreeHeldPictures(w);
    delete w;
}

namespace {

bool Mux(MediaWriter* w, AVPacket* packet, std::string& error) {
    const int result = av_interleaved_write_frame(w->format, packet);
    if (result < 0) return AvFail(error, "cannot write '" + w->name + "'", result);
    return true;
}

// Puts w->packet, of picture number `picture` for the video stream, into the
// file, or holds it (see heldPictures).
bool WritePacket(MediaWriter* w, const AVStream* stream, int64_t picture, std::string& error) {
    std::lock_guard<std::mutex> lock(w->muxing);
    if (w->sealed) {
        av_packet_unref(w->packet);
        return Refuse(error, "'" + w->name + "' was finished early");
    }
    if (stream != w->videoStream) return Mux(w, w->packet, error);
    AVPacket* held = av_packet_alloc();
    if (held == nullptr) return Refuse(error, "out of memory for a picture");
    av_packet_move_ref(held, w->packet);
    w->heldPictures.push_back(held);
    w->picturesAhead.insert(picture);
    while (!w->picturesAhead.empty() && *w->picturesAhead.begin() == w->picturesOut) {
        w->picturesAhead.erase(w->picturesAhead.begin());
        ++w->picturesOut;
    }
    if (!w->picturesAhead.empty()) return true;
    bool ok = true;
    for (AVPacket* packet : w->heldPictures) ok = ok && Mux(w, packet, error);
    FreeHeldPictures(w);
    w->picturesInFile = w->picturesOut;
    return ok;
}

// Sends one frame (or null to drain) and writes every packet that comes out.
bool Encode(MediaWriter* w, AVCodecContext* codec, AVStream* stream, const AVFrame* frame,
            std::string& error) {
    int result = avcodec_send_frame(codec, frame);
    if (result < 0) return AvFail(error, "encoding failed", result);
    for (;;) {
        result = avcodec_receive_packet(codec, w->packet);
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return true;
        if (result < 0) return AvFail(error, "encoding failed", result);
        const int64_t picture = w->packet->pts;  // in the video's time base, the picture's number
        av_packet_rescale_ts(w->packet, codec->time_base, stream->time_base);
        w->packet->stream_index = stream->index;
        if (!WritePacket(w, stream, picture, error)) return false;
    }
}

// Applies a row's "key=value:key=value" options to `what` (an encoder, a
// muxer) as it opens. A failure to open says `failure` and FFmpeg's reason; an
// option `what` does not take is an error in the row, said so.
bool OpenWithOptions(const char* options, const std::string& what, const std::string& failure,
                     const std::function<int(AVDictionary**)>& open, std::string& error) {
    AVDictionary* dictionary = nullptr;
    av_dict_parse_string(&dictionary, options, "=", ":", 0);
    const int result = open(&dictionary);
    const AVDictionaryEntry* unused = av_dict_get(dictionary, "", nullptr, AV_DICT_IGNORE_SUFFIX);
    const std::string unusedName = unused != nullptr ? unused->key : "";
    av_dict_free(&dictionary);
    if (result < 0) return AvFail(error, failure, result);
    if (!unusedName.empty()) return Refuse(error, what + " takes no option '" + unusedName + "'");
    return true;
}

// An encoder for the writer's container, to be set up and then opened.
AVCodecContext* NewEncoder(const MediaWriter* w, const char* name, std::string& error) {
    const AVCodec* codec = avcodec_find_encoder_by_name(name);
    if (codec == nullptr) {
        error = std::string("this FFmpeg has no ") + name + " encoder";
        return nullptr;
    }
    AVCodecContext* c = avcodec_alloc_context3(codec);
    if (w->format->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    return c;
}

// Opens encoder `c` with a row's options and adds its stream.
bool OpenEncoder(MediaWriter* w, AVCodecContext* c, const char* options, AVStream*& stream,
                 std::string& error) {
    const std::string what = std::string("the ") + c->codec->name + " encoder";
    if (!OpenWithOptions(
            options, what, "cannot open " + what,
            [c](AVDictionary** o) { return avcodec_open2(c, c->codec, o); }, error))
        return false;
    stream = avformat_new_stream(w->format, nullptr);
    stream->time_base = c->time_base;
    avcodec_parameters_from_context(stream->codecpar, c);
    return true;
}

bool OpenVideo(MediaWriter* w, const MediaWriterDesc& d, std::string& error) {
    const OutputFormat& f = FormatOf(d.kind);
    AVCodecContext* c = w->video = NewEncoder(w, f.videoEncoder, error);
    if (c == nullptr) return false;
    c->width = d.width;
    c->height = d.height;
    c->time_base = AVRational{1, d.fps};
    c->framerate = AVRational{d.fps, 1};
    c->thread_count = 0;  // as many as the encoder likes
    c->pix_fmt = av_get_pix_fmt(f.pixelFormat);
    c->gop_size = f.keyFrameSeconds > 0 ? f.keyFrameSeconds * d.fps : 1;
    if (!OpenEncoder(w, c, f.videoOptions, w->videoStream, error)) return false;
    w->videoStream->avg_frame_rate = c->framerate;

    w->videoFrame = av_frame_alloc();
    w->videoFrame->format = c->pix_fmt;
    w->videoFrame->width = d.width;
    w->videoFrame->height = d.height;
    const int result = av_frame_get_buffer(w->videoFrame, 0);
    if (result < 0) return AvFail(error, "out of memory for a picture", result);

    // Packed BGR0 is the lossless layout, filled by hand; anything else is
    // converted by libswscale with the BT.709 matrix the stream states.
    if (c->pix_fmt != AV_PIX_FMT_BGR0) {
        w->toPicture = sws_getContext(d.width, d.height, AV_PIX_FMT_RGB24, d.width, d.height,
                                      c->pix_fmt, SWS_BICUBIC | SWS_ACCURATE_RND, nullptr, nullptr,
                                      nullptr);
        if (w->toPicture == nullptr)
            return Refuse(error,
                          std::string("cannot set up the RGB to ") + f.pixelFormat + " conversion");
        const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
        sws_setColorspaceDetails(w->toPicture, bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);
    }
    return true;
}

bool OpenAudio(MediaWriter* w, const MediaWriterDesc& d, std::string& error) {
    const OutputFormat& f = FormatOf(d.kind);
    AVCodecContext* c = w->audio = NewEncoder(w, f.audioEncoder, error);
    if (c == nullptr) return false;
    c->sample_rate = MEDIA_AUDIO_RATE;
    c->time_base = AVRational{1, MEDIA_AUDIO_RATE};
    const AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    av_channel_layout_copy(&c->ch_layout, &stereo);
    c->sample_fmt = av_get_sample_fmt(f.sampleFormat);
    // 32-bit words carry 24-bit samples (FloatsToFlac24).
    if (c->sample_fmt == AV_SAMPLE_FMT_S32) c->bits_per_raw_sample = 24;
    if (!OpenEncoder(w, c, f.audioOptions, w->audioStream, error)) return false;

    // The lossless row keeps its own exact conversion (FloatsToFlac24, undone by
    // Flac24ToFloats); any other row's encoder is fed by libswresample, in
    // whatever sample format it takes, at the same rate.
    if (!f.lossless) {
        int result = swr_alloc_set_opts2(&w->toSound, &c->ch_layout, c->sample_fmt, c->sample_rate,
                                         &c->ch_layout, AV_SAMPLE_FMT_FLT, MEDIA_AUDIO_RATE, 0, nullptr);
        if (result >= 0) result = swr_init(w->toSound);
        if (result < 0)
            return AvFail(error, std::string("cannot set up the float to ") + f.sampleFormat + " conversion",
                          result);
    }
    w->audioFrame = av_frame_alloc();
    w->audioFrame->format = c->sample_fmt;
    w->audioFrame->sample_rate = c->sample_rate;
    w->audioFrame->nb_samples = c->frame_size > 0 ? c->frame_size : 4096;
    av_channel_layout_copy(&w->audioFrame->ch_layout, &c->ch_layout);
    const int result = av_frame_get_buffer(w->audioFrame, 0);
    if (result < 0) return AvFail(error, "out of memory for sound", result);
    return true;
}

// Encodes `frames` interleaved sample frames from `in` as one encoder frame.
bool EncodeAudioFrame(MediaWriter* w, const float* in, int frames, std::string& error) {
    AVFrame* f = w->audioFrame;
    int result = av_frame_make_writable(f);
    if (result < 0) return AvFail(error, "out of memory for sound", result);
    f->nb_samples = frames;
    if (w->toSound == nullptr) {
        FloatsToFlac24(in, reinterpret_cast<int32_t*>(f->data[0]), 2 * static_cast<size_t>(frames));
    } else {
        const uint8_t* planes[1] = {reinterpret_cast<const uint8_t*>(in)};
        result = swr_convert(w->toSound, f->data, frames, planes, frames);
        if (result != frames) return AvFail(error, "cannot convert the sound for its encoder", result);
    }
    f->pts = w->audioPts;
    w->audioPts += frames;
    return Encode(w, w->audio, w->audioStream, f, error);
}

}  // namespace

MediaWriter* OpenMediaWriter(const MediaWriterDesc& d, std::string& error) {
    // The encoders' statistics and notes would bury the progress; keep warnings.
    av_log_set_level(AV_LOG_WARNING);
    std::unique_ptr<MediaWriter, void (*)(MediaWriter*)> w(new MediaWriter, DiscardMediaWriter);
    w->name = d.name.empty() ? d.path : d.name;
    w->width = d.width;
    w->height = d.height;
    const OutputFormat& format = FormatOf(d.kind);
    const char* container = format.container;
    int result = avformat_alloc_output_context2(&w->format, nullptr, container, d.path.c_str());
    if (result < 0 || w->format == nullptr) {
        error = std::string("no ") + container + " writer in this FFmpeg";
        return nullptr;
    }
    av_dict_set(&w->format->metadata, MEDIA_FIRST_FRAME, std::to_string(d.firstFrame).c_str(), 0);
    av_dict_set(&w->format->metadata, MEDIA_FIRST_SAMPLE,
                std::to_string(CaptureFramePosition(d.firstFrame, d.fps)).c_str(), 0);
    if (!OpenVideo(w.get(), d, error) || !OpenAudio(w.get(), d, error)) return nullptr;
    w->packet = av_packet_alloc();
    result = avio_open(&w->format->pb, d.path.c_str(), AVIO_FLAG_WRITE);
    if (result < 0) {
        AvFail(error, "cannot write '" + w->name + "'", result);
        return nullptr;
    }
    AVFormatContext* muxer = w->format;
    if (!OpenWithOptions(
            format.containerOptions, std::string("the ") + container + " writer",
            "cannot write '" + w->name + "'",
            [muxer](AVDictionary** o) { return avformat_write_header(muxer, o); }, error))
        return nullptr;
    return w.release();
}

bool AddVideoFrame(MediaWriter* w, const uint8_t* rgb, std::string& error) {
    AVFrame* f = w->videoFrame;
    int result = av_frame_make_writable(f);
    if (result < 0) return AvFail(error, "out of memory for a picture", result);
    const int rowBytes = 3 * w->width;
    if (w->toPicture == nullptr) {
        for (int y = 0; y < w->height; ++y) {
            RgbToBgr0(rgb + static_cast<size_t>(y) * rowBytes,
                      f->data[0] + static_cast<ptrdiff_t>(y) * f->linesize[0], w->width);
        }
    } else {
        const uint8_t* planes[1] = {rgb};
        const int strides[1] = {rowBytes};
        sws_scale(w->toPicture, planes, strides, 0, w->height, f->data, f->linesize);
    }
    f->pts = w->videoPts++;
    return Encode(w, w->video, w->videoStream, f, error);
}

bool AddAudio(MediaWriter* w, const float* stereo, size_t frames, std::string& error) {
    w->pendingAudio.insert(w->pendingAudio.end(), stereo, stereo + 2 * frames);
    const size_t frameValues = 2 * static_cast<size_t>(w->audioFrame->nb_samples);
    size_t used = 0;
    bool ok = true;
    while (ok && w->pendingAudio.size() - used >= frameValues) {
        ok = EncodeAudioFrame(w, w->pendingAudio.data() + used, w->audioFrame->nb_samples, error);
        used += frameValues;
    }
    w->pendingAudio.erase(w->pendingAudio.begin(), w->pendingAudio.begin() + used);
    return ok;
}

bool FlushMediaWriter(MediaWriter* w, std::string& error) {
    if (w->flushed) return w->flushError.empty() || Refuse(error, w->flushError);
    w->flushed = true;
    bool ok = true;
    const int rest = static_cast<int>(w->pendingAudio.size() / 2);
    if (rest > 0) ok = EncodeAudioFrame(w, w->pendingAudio.data(), rest, error);
    ok = ok && Encode(w, w->video, w->videoStream, nullptr, error);
    ok = ok && Encode(w, w->audio, w->audioStream, nullptr, error);
    if (!ok) w->flushError = error;
    return ok;
}

namespace {

// Writes the container's trailer and closes the file.
bool WriteTrailer(MediaWriter* w, bool ok, std::string& error) {
    if (ok) {
        const int result = av_write_trailer(w->format);
        if (result < 0) ok = AvFail(error, "cannot finish '" + w->name + "'", result);
    }
    if (w->format->pb != nullptr) {
        const int result = avio_closep(&w->format->pb);
        if (ok && result < 0) ok = AvFail(error, "cannot close '" + w->name + "'", result);
    }
    return ok;
}

}  // namespace

bool FinishMediaWriter(MediaWriter* w, std::string& error) {
    const bool ok = WriteTrailer(w, FlushMediaWriter(w, error), error);
    DiscardMediaWriter(w);
    return ok;
}

bool SealMediaWriter(MediaWriter* w, int64_t& frames, std::string& error) {
    std::lock_guard<std::mutex> lock(w->muxing);
    w->sealed = true;
    FreeHeldPictures(w);
    frames = w->picturesInFile;
    // Where the container has the option (MP4); elsewhere this does nothing.
    av_opt_set(w->format, "movflags", "-faststart", AV_OPT_SEARCH_CHILDREN);
    return WriteTrailer(w, true, error);
}
