#include "tools/capture-farm/part_join.h"

#include <cstring>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "tools/capture-farm/part_decoder.h"
#include "tools/capture/lossless_samples.h"
#include "tools/common/av_error.h"

namespace {

constexpr AVRational SOUND_TIME_BASE{1, MEDIA_AUDIO_RATE};

// One part open for reading, with a decoder for each of its two streams.
struct OpenPart {
    std::string path;
    AVFormatContext* format = nullptr;
    int video = -1;
    int audio = -1;
    AVCodecContext* picture = nullptr;
    AVCodecContext* sound = nullptr;
    ~OpenPart() {
        avcodec_free_context(&picture);
        avcodec_free_context(&sound);
        avformat_close_input(&format);
    }
};

bool OpenDecoder(const AVCodecParameters* p, AVCodecContext*& codec, const std::string& path,
                 std::string& error) {
    std::string why;
    if (OpenPartDecoder(p, codec, why)) return true;
    error = "cannot decode '" + path + "': " + why;
    return false;
}

bool Open(OpenPart& part, const std::string& path, bool decodePictures, std::string& error) {
    part.path = path;
    int result = avformat_open_input(&part.format, path.c_str(), nullptr, nullptr);
    if (result < 0) return AvFail(error, "cannot read '" + path + "'", result);
    part.video = av_find_best_stream(part.format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    part.audio = av_find_best_stream(part.format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (part.video < 0 || part.audio < 0) {
        error = "'" + path + "' lacks its picture or its sound stream";
        return false;
    }
    if (decodePictures &&
        !OpenDecoder(part.format->streams[part.video]->codecpar, part.picture, path, error)) {
        return false;
    }
    return OpenDecoder(part.format->streams[part.audio]->codecpar, part.sound, path, error);
}

// Sends one packet (null: the end) to `codec` and hands every frame that comes
// out to `use`.
template <typename Use>
bool Decode(AVCodecContext* codec, const AVPacket* packet, AVFrame* frame,
            const std::string& path, std::string& error, Use use) {
    int result = avcodec_send_packet(codec, packet);
    while (result >= 0) {
        result = avcodec_receive_frame(codec, frame);
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return true;
        if (result >= 0 && !use(frame)) return false;
    }
    return AvFail(error, "cannot decode '" + path + "'", result);
}

struct Packet {
    AVPacket* p = av_packet_alloc();
    ~Packet() { av_packet_free(&p); }
};

struct Frame {
    AVFrame* f = av_frame_alloc();
    ~Frame() { av_frame_free(&f); }
};

// The Matroska file being written, removed by the caller if anything fails.
struct JoinedFile {
    AVFormatContext* format = nullptr;
    ~JoinedFile() {
        if (format != nullptr && format->pb != nullptr) avio_closep(&format->pb);
        avformat_free_context(format);
    }
};

// FLAC's STREAMINFO of the first part with what is true of the joined stream.
std::vector<uint8_t> JoinedStreamInfo(const std::vector<uint8_t>& firstPartInfo,
                                      int64_t totalSamples) {
    std::vector<uint8_t> info = firstPartInfo;
    // The block alone, or behind the stream marker and a block header.
    size_t at = 0;
    if (info.size() >= 42 && std::memcmp(info.data(), "fLaC", 4) == 0) at = 8;
    if (info.size() < at + 34) return info;
    uint8_t* block = info.data() + at;
    std::memset(block + 4, 0, 6);  // smallest and largest frame: unknown
    // 36 bits of total samples: the low nibble of byte 13 and bytes 14 to 17.
    const uint64_t total = static_cast<uint64_t>(totalSamples) & 0xFFFFFFFFFull;
    block[13] = static_cast<uint8_t>((block[13] & 0xF0) | (total >> 32));
    for (int i = 0; i < 4; ++i) block[14 + i] = static_cast<uint8_t>(total >> (24 - 8 * i));
    std::memset(block + 18, 0, 16);  // MD5 of the samples: unknown
    return info;
}

bool StartJoinedFile(JoinedFile& out, const OpenPart& first, int fps, int64_t totalSamples,
                     const std::string& path, std::string& error) {
    int result = avformat_alloc_output_context2(&out.format, nullptr, "matroska", path.c_str());
    if (result < 0) return AvFail(error, "no Matroska writer in this FFmpeg", result);
    for (int source : {first.video, first.audio}) {
        AVStream* stream = avformat_new_stream(out.format, nullptr);
        const AVCodecParameters* in = first.format->streams[source]->codecpar;
        avcodec_parameters_copy(stream->codecpar, in);
        stream->codecpar->codec_tag = 0;
        if (source == first.video) {
            stream->time_base = AVRational{1, fps};
            stream->avg_frame_rate = AVRational{fps, 1};
        } else {
            stream->time_base = SOUND_TIME_BASE;
            const std::vector<uint8_t> info = JoinedStreamInfo(
                std::vector<uint8_t>(in->extradata, in->extradata + in->extradata_size),
                totalSamples);
            std::memcpy(stream->codecpar->extradata, info.data(), info.size());
        }
    }
    result = avio_open(&out.format->pb, path.c_str(), AVIO_FLAG_WRITE);
    if (result < 0) return AvFail(error, "cannot write '" + path + "'", result);
    result = avformat_write_header(out.format, nullptr);
    return result >= 0 || AvFail(error, "cannot write '" + path + "'", result);
}

}  // namespace

bool JoinLosslessParts(const std::vector<std::string>& parts, int fps, int64_t totalSamples,
                       const std::string& path, std::string& error) {
    if (parts.empty()) {
        error = "no parts to join";
        return false;
    }
    OpenPart first;
    if (!Open(first, parts.front(), false, error)) return false;
    JoinedFile out;
    if (!StartJoinedFile(out, first, fps, totalSamples, path, error)) return false;
    AVStream* videoOut = out.format->streams[0];
    AVStream* audioOut = out.format->streams[1];

    // Timestamps come from counting, not from the parts: each part starts at 0.
    int64_t frames = 0, samples = 0;
    Packet packet;
    Frame frame;
    for (const std::string& partPath : parts) {
        OpenPart part;
        if (!Open(part, partPath, false, error)) return false;
        int result;
        while ((result = av_read_frame(part.format, packet.p)) >= 0) {
            bool ok = true;
            if (packet.p->stream_index == part.video) {
                packet.p->pts = packet.p->dts = frames++;
                packet.p->duration = 1;
                av_packet_rescale_ts(packet.p, AVRational{1, fps}, videoOut->time_base);
                packet.p->stream_index = videoOut->index;
            } else if (packet.p->stream_index == part.audio) {
                int blockSamples = 0;
                ok = Decode(part.sound, packet.p, frame.f, partPath, error,
                            [&](const AVFrame* f) { return blockSamples += f->nb_samples, true; });
                packet.p->pts = packet.p->dts = samples;
                packet.p->duration = blockSamples;
                samples += blockSamples;
                av_packet_rescale_ts(packet.p, SOUND_TIME_BASE, audioOut->time_base);
                packet.p->stream_index = audioOut->index;
            } else {
                av_packet_unref(packet.p);
                continue;
            }
            packet.p->pos = -1;
            if (ok) {
                result = av_interleaved_write_frame(out.format, packet.p);
                if (result < 0) ok = AvFail(error, "cannot write '" + path + "'", result);
            }
            av_packet_unref(packet.p);
            if (!ok) return false;
        }
        if (result != AVERROR_EOF) return AvFail(error, "cannot read '" + partPath + "'", result);
    }
    int result = av_write_trailer(out.format);
    if (result < 0) return AvFail(error, "cannot finish '" + path + "'", result);
    result = avio_closep(&out.format->pb);
    return result >= 0 || AvFail(error, "cannot close '" + path + "'", result);
}

bool EncodePartsOnce(const std::vector<std::string>& parts, const MediaWriterDesc& film,
                      std::string& error) {
    MediaWriter* writer = OpenMediaWriter(film, error);
    if (writer == nullptr) return false;
    std::vector<uint8_t> rgb(static_cast<size_t>(film.width) * film.height * 3);
    std::vector<float> sound;
    Packet packet;
    Frame frame;

    auto addPicture = [&](const AVFrame* f) {
        if (f->format != AV_PIX_FMT_BGR0 || f->width != film.width || f->height != film.height) {
            error = "a part's pictures are not the packed RGB that capture writes";
            return false;
        }
        for (int y = 0; y < film.height; ++y) {
            Bgr0ToRgb(f->data[0] + static_cast<ptrdiff_t>(y) * f->linesize[0],
                      rgb.data() + static_cast<size_t>(y) * film.width * 3, film.width);
        }
        return AddVideoFrame(writer, rgb.data(), error);
    };
    auto addSound = [&](const AVFrame* f) {
        if (f->format != AV_SAMPLE_FMT_S32 || f->ch_layout.nb_channels != 2) {
            error = "a part's sound is not the 24-bit stereo that capture writes";
            return false;
        }
        sound.resize(2 * static_cast<size_t>(f->nb_samples));
        Flac24ToFloats(reinterpret_cast<const int32_t*>(f->data[0]), sound.data(), sound.size());
        return AddAudio(writer, sound.data(), f->nb_samples, error);
    };

    bool ok = true;
    for (size_t i = 0; ok && i < parts.size(); ++i) {
        OpenPart part;
        ok = Open(part, parts[i], true, error);
        int result = 0;
        while (ok && (result = av_read_frame(part.format, packet.p)) >= 0) {
            if (packet.p->stream_index == part.video) {
                ok = Decode(part.picture, packet.p, frame.f, parts[i], error, addPicture);
            } else if (packet.p->stream_index == part.audio) {
                ok = Decode(part.sound, packet.p, frame.f, parts[i], error, addSound);
            }
            av_packet_unref(packet.p);
        }
        if (ok && result != AVERROR_EOF) ok = AvFail(error, "cannot read '" + parts[i] + "'", result);
        ok = ok && Decode(part.picture, nullptr, frame.f, parts[i], error, addPicture) &&
             Decode(part.sound, nullptr, frame.f, parts[i], error, addSound);
    }
    if (!ok) {
        DiscardMediaWriter(writer);
        return false;
    }
    return FinishMediaWriter(writer, error);
}
