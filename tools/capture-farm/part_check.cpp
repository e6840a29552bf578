#include "tools/capture-farm/part_check.h"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "tools/capture-farm/part_decoder.h"
#include "tools/capture/media_writer.h"
#include "tools/common/av_error.h"

namespace {

// The libav objects of one reading, freed together.
struct PartReader {
    AVFormatContext* format = nullptr;
    AVCodecContext* sound = nullptr;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    ~PartReader() {
        avcodec_free_context(&sound);
        avformat_close_input(&format);
        av_packet_free(&packet);
        av_frame_free(&frame);
    }
};

std::vector<uint8_t> Extradata(const AVCodecParameters* p) {
    return std::vector<uint8_t>(p->extradata, p->extradata + p->extradata_size);
}

// Feeds one packet (null: the end) and adds up the sample frames that come out.
bool CountSound(PartReader& r, const AVPacket* packet, int64_t& samples, std::string& problem) {
    int result = avcodec_send_packet(r.sound, packet);
    while (result >= 0) {
        result = avcodec_receive_frame(r.sound, r.frame);
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return true;
        if (result >= 0) samples += r.frame->nb_samples;
    }
    problem = "has sound that does not decode: " + AvError(result);
    return false;
}

// A whole number the file states in its metadata; -1 when it states none.
int64_t StatedNumber(const AVFormatContext* format, const char* key) {
    const AVDictionaryEntry* entry = av_dict_get(format->metadata, key, nullptr, 0);
    if (entry == nullptr) return -1;
    char* end = nullptr;
    const long long value = std::strtoll(entry->value, &end, 10);
    return end != entry->value && *end == '\0' && value >= 0 ? value : -1;
}

std::string Size(int width, int height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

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
    int video = -1, audio = -1;
    for (unsigned i = 0; i < r.format->nb_streams; ++i) {
        const AVCodecParameters* p = r.format->streams[i]->codecpar;
        if (p->codec_type == AVMEDIA_TYPE_VIDEO && video < 0) video = static_cast<int>(i);
        else if (p->codec_type == AVMEDIA_TYPE_AUDIO && audio < 0) audio = static_cast<int>(i);
        else return "holds more streams than one picture and one sound stream";
    }
    if (video < 0 || audio < 0) return "lacks its picture or its sound stream";
    const AVStream* vs = r.format->streams[video];
    const AVCodecParameters* vp = vs->codecpar;
    const AVCodecParameters* ap = r.format->streams[audio]->codecpar;
    const OutputFormat& partFormat = PartFormat();
    const AVCodec* pictures = avcodec_find_encoder_by_name(partFormat.videoEncoder);
    const AVCodec* sound = avcodec_find_encoder_by_name(partFormat.audioEncoder);
    if (pictures == nullptr || sound == nullptr || vp->codec_id != pictures->id ||
        ap->codec_id != sound->id) {
        return std::string("is ") + avcodec_get_name(vp->codec_id) + " and " +
               avcodec_get_name(ap->codec_id) + ", not " + partFormat.description;
    }
    c.width = vp->width;
    c.height = vp->height;
    const AVRational rate = vs->avg_frame_rate.num > 0 ? vs->avg_frame_rate : vs->r_frame_rate;
    c.frameRate = rate.num > 0 && rate.den > 0 ? av_q2d(rate) : 0.0;
    c.videoHeader = Extradata(vp);
    if (c.width != e.width || c.height != e.height) {
        return "is " + Size(c.width, c.height) + ", not " + Size(e.width, e.height);
    }
    // Matroska keeps a frame's duration in nanoseconds: 30 fps reads back as
    // 1e9 / 33333333, so allow for that rounding and no more.
    if (std::fabs(c.frameRate - e.fps) > 1e-4 * e.fps) {
        char text[96];
        std::snprintf(text, sizeof text, "runs at %.3f frames a second, not %d", c.frameRate,
                      e.fps);
        return text;
    }
    c.firstFrame = StatedNumber(r.format, MEDIA_FIRST_FRAME);
    c.firstSample = StatedNumber(r.format, MEDIA_FIRST_SAMPLE);
    if (c.firstFrame != e.firstFrame || c.firstSample != e.firstSample) {
        if (c.firstFrame < 0 || c.firstSample < 0) return "does not state where it starts";
        return "starts at frame " + std::to_string(c.firstFrame) + " (sample " +
               std::to_string(c.firstSample) + "), not at frame " + std::to_string(e.firstFrame) +
               " (sample " + std::to_string(e.firstSample) + "): it holds another stretch";
    }
    if (ap->sample_rate != 44100 || ap->ch_layout.nb_channels != 2) {
        return "has sound of " + std::to_string(ap->ch_layout.nb_channels) + " channels at " +
               std::to_string(ap->sample_rate) + " Hz, not stereo at 44100 Hz";
    }

    std::string problem;
    if (!OpenPartDecoder(ap, r.sound, problem)) return "cannot be decoded here: " + problem;
    while ((result = av_read_frame(r.format, r.packet)) >= 0) {
        bool ok = true;
        if (r.packet->stream_index == video) {
            ++c.frames;
        } else if (r.packet->stream_index == audio) {
            ok = CountSound(r, r.packet, c.samples, problem);
        }
        av_packet_unref(r.packet);
        if (!ok) return problem;
    }
    if (result != AVERROR_EOF) return "cannot be read to its end: " + AvError(result);
    if (!CountSound(r, nullptr, c.samples, problem)) return problem;

    if (c.frames != e.frames) {
        return c.frames < e.frames ? "holds " + std::to_string(c.frames) + " of its " +
                                         std::to_string(e.frames) + " frames"
                                   : "holds " + std::to_string(c.frames) + " frames, not " +
                                         std::to_string(e.frames);
    }
    if (c.samples != e.samples) {
        return c.samples < e.samples ? "holds " + std::to_string(c.samples) + " of its " +
                                           std::to_string(e.samples) + " sound samples"
                                     : "holds " + std::to_string(c.samples) +
                                           " sound samples, not " + std::to_string(e.samples);
    }
    return "";
}

}  // namespace

bool CheckPart(const std::string& path, const PartExpectation& expected, PartContents& contents,
               std::string& problem) {
    contents = PartContents{};
    // What is wrong is said in the problem; FFmpeg's own notes would only repeat it.
    const int level = av_log_get_level();
    av_log_set_level(AV_LOG_QUIET);
    problem = ReadPart(path, expected, contents);
    av_log_set_level(level);
    return problem.empty();
}

bool CompareParts(const PartContents& first, const PartContents& part, std::string& problem) {
    // The joined stream carries the first part's FFV1 header (slices, context
    // model, tables): a part encoded with another cannot be decoded with it.
    if (part.videoHeader != first.videoHeader) {
        problem = "has another FFV1 set-up than the first part (made by another FFmpeg?)";
        return false;
    }
    return true;
}
