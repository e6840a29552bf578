/*
 * Judges a rendered part by reading the file, and supplies the reading and decoding helpers this
 * takes. CheckPart runs ReadPart, which goes from cheap tests to costly ones: the file, its
 * streams and codecs, size, rate and stated start, and last a pass over all packets. That pass
 * sends sound packets through DecodePacket and ends with a null packet to drain the decoder.
 * PartReader owns the libav objects throughout, so an early return needs no clean-up of its own.
 * CompareParts then works on the contents CheckPart filled in, without opening a file again.
 */
#include "tools/capture-farm/part_check.h"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "base/scene_values.h"
#include "tools/capture/media_writer.h"
#include "tools/common/av_error.h"

namespace {

// A whole number the file states in its metadata; -1 when it states none.
int64_t StatedNumber(const AVFormatContext* format, const char* key) {
    // A missing key, text that is no whole number and a negative number all come back as -1, so
    // callers need only one test for "not stated".
    const AVDictionaryEntry* entry = av_dict_get(format->metadata, key, nullptr, 0);
    long long value = -1;
    return entry != nullptr && ParseWholeNumber(entry->value, value) && value >= 0 ? value : -1;
}

std::string Size(int width, int height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

// "holds 29 of its 30 frames", "holds 31 frames, not 30".
std::string CountProblem(int64_t held, int64_t wanted, const std::string& what) {
    // Meant for counts that differ; equal ones would fall into the "not" wording.
    const std::string h = std::to_string(held), w = std::to_string(wanted);
    return held < wanted ? "holds " + h + " of its " + w + " " + what
                         : "holds " + h + " " + what + ", not " + w;
}

// Returns at the first problem found, so `c` may be only partly filled when the result is not
// empty.
std::string ReadPart(const std::string& path, const PartExpectation& e, PartContents& c) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        if (errno == ENOENT) return "is missing";
        return std::string("cannot be read: ") + std::strerror(errno);
    }
    if (!S_ISREG(info.st_mode)) return "is not a file";

    PartReader r;
    int result = avformat_open_input(&r.format, path.c_str(), nullptr, nullptr);
    if (result < 0) return "is not a video file FFmpeg can read: " + AvError(result);
    // The first video and the first audio stream are taken. A second of either kind, or a stream
    // of another kind such as subtitles, falls through to the last branch.
    for (unsigned i = 0; i < r.format->nb_streams; ++i) {
        const AVCodecParameters* p = r.format->streams[i]->codecpar;
        if (p->codec_type == AVMEDIA_TYPE_VIDEO && r.video < 0) r.video = static_cast<int>(i);
        else if (p->codec_type == AVMEDIA_TYPE_AUDIO && r.audio < 0) r.audio = static_cast<int>(i);
        else return "holds more streams than one picture and one sound stream";
    }
    if (r.video < 0 || r.audio < 0) return "lacks its picture or its sound stream";
    const AVStream* vs = r.format->streams[r.video];
    const AVCodecParameters* vp = vs->codecpar;
    const AVCodecParameters* ap = r.format->streams[r.audio]->codecpar;
    const OutputFormat& partFormat = PartFormat();
    // The part format names encoders while the file states codec ids, so the encoders are looked
    // up to get ids that can be compared.
    const AVCodec* pictures = avcodec_find_encoder_by_name(partFormat.videoEncoder);
    const AVCodec* sound = avcodec_find_encoder_by_name(partFormat.audioEncoder);
    if (pictures == nullptr || sound == nullptr || vp->codec_id != pictures->id ||
        ap->codec_id != sound->id) {
        return std::string("is ") + avcodec_get_name(vp->codec_id) + " and " +
               avcodec_get_name(ap->codec_id) + ", not " + partFormat.description;
    }
    c.videoHeader.assign(vp->extradata, vp->extradata + vp->extradata_size);
    if (vp->width != e.width || vp->height != e.height) {
        return "is " + Size(vp->width, vp->height) + ", not " + Size(e.width, e.height);
    }
    // Matroska keeps a frame's duration in nanoseconds: 30 fps reads back as
    // 1e9 / 33333333, so allow for that rounding and no more.
    const AVRational rate = vs->avg_frame_rate.num > 0 ? vs->avg_frame_rate : vs->r_frame_rate;
    // A file that states no usable rate counts as 0 frames a second, which the next test refuses.
    const double frameRate = rate.num > 0 && rate.den > 0 ? av_q2d(rate) : 0.0;
    // At 30 fps the allowance is 0.003: the rounded 30.0000003 passes, and 29.97, which is 0.03
    // off, does not.
    if (std::fabs(frameRate - e.fps) > 1e-4 * e.fps) {
        char text[96];
        std::snprintf(text, sizeof text, "runs at %.3f frames a second, not %d", frameRate, e.fps);
        return text;
    }
    // The start is what tells equally long stretches apart, since their size, rate and counts can
    // all agree.
    const int64_t firstFrame = StatedNumber(r.format, MEDIA_FIRST_FRAME);
    const int64_t firstSample = StatedNumber(r.format, MEDIA_FIRST_SAMPLE);
    if (firstFrame != e.firstFrame || firstSample != e.firstSample) {
        if (firstFrame < 0 || firstSample < 0) return "does not state where it starts";
        return "starts at frame " + std::to_string(firstFrame) + " (sample " +
               std::to_string(firstSample) + "), not at frame " + std::to_string(e.firstFrame) +
               " (sample " + std::to_string(e.firstSample) + "): it holds another stretch";
    }
    if (ap->sample_rate != 44100 || ap->ch_layout.nb_channels != 2) {
        return "has sound of " + std::to_string(ap->ch_layout.nb_channels) + " channels at " +
               std::to_string(ap->sample_rate) + " Hz, not stereo at 44100 Hz";
    }

    // The pictures are counted, the sound decoded and counted.
    std::string problem;
    // nb_samples counts per channel, so one second of stereo adds 44100 and not 88200, the same
    // unit as PartExpectation::samples.
    const auto addSound = [&c](const AVFrame* f) {
        c.samples += f->nb_samples;
        return true;
    };
    const char* undecodable = "has sound that does not decode";
    // Picture packets are counted as one frame each without decoding. Returning false stops
    // ReadEveryPacket, with the reason already in `problem`.
    const auto count = [&](const AVPacket* packet) {
        if (packet->stream_index == r.video) ++c.frames;
        return packet->stream_index != r.audio ||
               DecodePacket(r, r.sound, packet, addSound, undecodable, problem);
    };
    // The order matters: the decoder must be open before packets arrive, and the null packet comes
    // last to bring out frames the decoder still holds. The || stops at the first failure, so
    // `problem` keeps that step's reason.
    if (!OpenPartDecoder(r, r.audio, r.sound, "cannot be decoded here", problem) ||
        !ReadEveryPacket(r, count, "cannot be read to its end", problem) ||
        !DecodePacket(r, r.sound, nullptr, addSound, undecodable, problem)) {
        return problem;
    }
    if (c.frames != e.frames) return CountProblem(c.frames, e.frames, "frames");
    if (c.samples != e.samples) return CountProblem(c.samples, e.samples, "sound samples");
    return "";
}

}  // namespace

// Clears `contents` first, so that counts from an earlier call cannot add to this one's.
std::string CheckPart(const std::string& path, const PartExpectation& expected,
                      PartContents& contents) {
    contents = PartContents{};
    // What is wrong is said in the problem; FFmpeg's own notes would only repeat it.
    const int level = av_log_get_level();
    // The log level is one setting for the whole process, so it is put back after the read.
    // ReadPart reports through its return value, so its early returns still come by the line that
    // restores it.
    av_log_set_level(AV_LOG_QUIET);
    const std::string problem = ReadPart(path, expected, contents);
    av_log_set_level(level);
    return problem;
}

// Only the header is compared, because CheckPart already holds each part to the expected codecs,
// size, rate and sound format.
std::string CompareParts(const PartContents& first, const PartContents& part) {
    // The joined stream carries the first part's FFV1 header (slices, context
    // model, tables): a part encoded with another cannot be decoded with it.
    if (part.videoHeader != first.videoHeader) {
        return "has another FFV1 set-up than the first part (made by another FFmpeg?)";
    }
    return "";
}

PartReader::PartReader() : packet(av_packet_alloc()), frame(av_frame_alloc()) {}

// These libav calls accept pointers that are still null, so a reader whose file or decoders were
// never opened is freed the same way.
PartReader::~PartReader() {
    avcodec_free_context(&picture);
    avcodec_free_context(&sound);
    avformat_close_input(&format);
    av_packet_free(&packet);
    av_frame_free(&frame);
}

// `codec` is set even when opening fails. With a member of `r` passed in, as ReadPart does, the
// destructor frees it, and the caller must not.
bool OpenPartDecoder(const PartReader& r, int stream, AVCodecContext*& codec,
                     const std::string& what, std::string& error) {
    const AVCodecParameters* parameters = r.format->streams[stream]->codecpar;
    const AVCodec* decoder = avcodec_find_decoder(parameters->codec_id);
    codec = decoder != nullptr ? avcodec_alloc_context3(decoder) : nullptr;
    int result = codec != nullptr ? avcodec_parameters_to_context(codec, parameters)
                                  : AVERROR_DECODER_NOT_FOUND;
    if (result >= 0) {
        // A thread count of 0 lets FFmpeg choose the number. Slice threads split one picture, so
        // they do not add the delay frame threads would; both settings have to be made before
        // avcodec_open2.
        codec->thread_count = parameters->codec_type == AVMEDIA_TYPE_VIDEO ? 0 : 1;
        codec->thread_type = FF_THREAD_SLICE;
        result = avcodec_open2(codec, decoder, nullptr);
    }
    return result >= 0 || AvFail(error, what, result);
}

bool ReadEveryPacket(PartReader& r, const std::function<bool(AVPacket*)>& use,
                     const std::string& what, std::string& error) {
    int result = 0;
    bool ok = true;
    while (ok && (result = av_read_frame(r.format, r.packet)) >= 0) {
        ok = use(r.packet);
        // The one packet is reused for each read, so `use` must not keep a pointer to its data
        // after returning.
        av_packet_unref(r.packet);
    }
    // When `use` has stopped the loop, `error` already holds its reason, and AvFail is skipped so
    // as not to overwrite it. Reaching the end of the file is the one read result that counts as
    // success.
    return ok && (result == AVERROR_EOF || AvFail(error, what, result));
}

bool DecodePacket(PartReader& r, AVCodecContext* codec, const AVPacket* packet,
                  const std::function<bool(const AVFrame*)>& use, const std::string& what,
                  std::string& error) {
    int result = avcodec_send_packet(codec, packet);
    while (result >= 0) {
        result = avcodec_receive_frame(codec, r.frame);
        // EAGAIN means the decoder wants another packet, and EOF that it is drained after the null
        // packet; both end this call well. One packet may yield no frame or several, so frames are
        // taken until one of these comes.
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return true;
        // A refusal by `use` returns at once and leaves its own reason in `error`. The frame is
        // reused by the next receive call, so `use` has to copy what it wants to keep.
        if (result >= 0 && !use(r.frame)) return false;
    }
    return AvFail(error, what, result);
}
