#include "tools/capture-farm/part_join.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "tools/capture-farm/part_decoder.h"
#include "tools/capture/lossless_samples.h"
#include "tools/common/av_error.h"

namespace {

// The concat demuxer's list of parts, handed to it from memory.
struct ConcatList {
    std::string text;
    size_t at = 0;
};

int ReadList(void* opaque, uint8_t* buffer, int size) {
    auto* list = static_cast<ConcatList*>(opaque);
    const size_t n = std::min(static_cast<size_t>(size), list->text.size() - list->at);
    if (n == 0) return AVERROR_EOF;
    std::memcpy(buffer, list->text.data() + list->at, n);
    list->at += n;
    return static_cast<int>(n);
}

// A path as one word of the list: 'it'\''s.mkv'.
std::string ListWord(const std::string& path) {
    std::string word = "'";
    for (char c : path) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return word + "'";
}

// The parts as one stream, read by libavformat's concat demuxer, which offsets
// each part's timestamps by the parts before it; with decoders where wanted.
struct JoinedParts {
    ConcatList list;
    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;
    int video = -1;
    int audio = -1;
    AVCodecContext* picture = nullptr;
    AVCodecContext* sound = nullptr;
    ~JoinedParts() {
        avcodec_free_context(&picture);
        avcodec_free_context(&sound);
        avformat_close_input(&format);
        if (io != nullptr) av_freep(&io->buffer);
        avio_context_free(&io);
    }
};

bool OpenDecoder(const JoinedParts& in, int stream, AVCodecContext*& codec, std::string& error) {
    std::string why;
    if (OpenPartDecoder(in.format->streams[stream]->codecpar, codec, why)) return true;
    error = "cannot decode the parts: " + why;
    return false;
}

bool OpenJoinedParts(JoinedParts& in, const std::vector<std::string>& parts, bool decode,
                     std::string& error) {
    if (parts.empty()) {
        error = "no parts to join";
        return false;
    }
    in.list.text = "ffconcat version 1.0\n";
    for (const std::string& part : parts)
        in.list.text += "file " + ListWord(std::filesystem::absolute(part).string()) + "\n";
    constexpr int BUFFER_BYTES = 4096;
    auto* buffer = static_cast<uint8_t*>(av_malloc(BUFFER_BYTES));
    in.io = avio_alloc_context(buffer, BUFFER_BYTES, 0, &in.list, ReadList, nullptr, nullptr);
    in.format = avformat_alloc_context();
    if (buffer == nullptr || in.io == nullptr || in.format == nullptr) {
        error = "out of memory for reading the parts";
        return false;
    }
    in.format->pb = in.io;
    in.format->flags |= AVFMT_FLAG_CUSTOM_IO;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "safe", "0", 0);  // the list holds absolute paths
    const int result =
        avformat_open_input(&in.format, nullptr, av_find_input_format("concat"), &options);
    av_dict_free(&options);
    if (result < 0) return AvFail(error, "cannot read '" + parts.front() + "'", result);
    in.video = av_find_best_stream(in.format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    in.audio = av_find_best_stream(in.format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (in.video < 0 || in.audio < 0) {
        error = "'" + parts.front() + "' lacks its picture or its sound stream";
        return false;
    }
    return !decode || (OpenDecoder(in, in.video, in.picture, error) &&
                       OpenDecoder(in, in.audio, in.sound, error));
}

// Sends one packet (null: the end) to `codec` and hands every frame that comes
// out to `use`.
template <typename Use>
bool Decode(AVCodecContext* codec, const AVPacket* packet, AVFrame* frame, std::string& error,
            Use use) {
    int result = avcodec_send_packet(codec, packet);
    while (result >= 0) {
        result = avcodec_receive_frame(codec, frame);
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return true;
        if (result >= 0 && !use(frame)) return false;
    }
    return AvFail(error, "cannot decode the parts", result);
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
// The concat demuxer hands on the first part's header as it is, and a copy of
// packets cannot mend it: its sample count and MD5 signature speak for the
// first part alone, and a player that trusts them stops or fails there.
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

bool StartJoinedFile(JoinedFile& out, const JoinedParts& in, int fps, int64_t totalSamples,
                     const std::string& path, std::string& error) {
    int result = avformat_alloc_output_context2(&out.format, nullptr, PartFormat().container,
                                                path.c_str());
    if (result < 0) return AvFail(error, "no Matroska writer in this FFmpeg", result);
    av_dict_copy(&out.format->metadata, in.format->metadata, 0);
    for (int source : {in.video, in.audio}) {
        AVStream* stream = avformat_new_stream(out.format, nullptr);
        const AVStream* from = in.format->streams[source];
        avcodec_parameters_copy(stream->codecpar, from->codecpar);
        stream->codecpar->codec_tag = 0;
        stream->time_base = from->time_base;
        if (source == in.video) {
            stream->avg_frame_rate = AVRational{fps, 1};
        } else {
            const AVCodecParameters* p = from->codecpar;
            const std::vector<uint8_t> info = JoinedStreamInfo(
                std::vector<uint8_t>(p->extradata, p->extradata + p->extradata_size), totalSamples);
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
    JoinedParts in;
    if (!OpenJoinedParts(in, parts, false, error)) return false;
    JoinedFile out;
    if (!StartJoinedFile(out, in, fps, totalSamples, path, error)) return false;
    AVStream* const outputs[] = {out.format->streams[0], out.format->streams[1]};

    Packet packet;
    int result;
    while ((result = av_read_frame(in.format, packet.p)) >= 0) {
        const int index = packet.p->stream_index;
        AVStream* to = index == in.video ? outputs[0] : index == in.audio ? outputs[1] : nullptr;
        if (to != nullptr) {
            av_packet_rescale_ts(packet.p, in.format->streams[index]->time_base, to->time_base);
            packet.p->stream_index = to->index;
            packet.p->pos = -1;
            result = av_interleaved_write_frame(out.format, packet.p);
            if (result < 0) return AvFail(error, "cannot write '" + path + "'", result);
        }
        av_packet_unref(packet.p);
    }
    if (result != AVERROR_EOF) return AvFail(error, "cannot read the parts", result);
    result = av_write_trailer(out.format);
    if (result < 0) return AvFail(error, "cannot finish '" + path + "'", result);
    result = avio_closep(&out.format->pb);
    return result >= 0 || AvFail(error, "cannot close '" + path + "'", result);
}

bool EncodePartsOnce(const std::vector<std::string>& parts, const MediaWriterDesc& film,
                     std::string& error) {
    JoinedParts in;
    if (!OpenJoinedParts(in, parts, true, error)) return false;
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
    int result = 0;
    while (ok && (result = av_read_frame(in.format, packet.p)) >= 0) {
        if (packet.p->stream_index == in.video) {
            ok = Decode(in.picture, packet.p, frame.f, error, addPicture);
        } else if (packet.p->stream_index == in.audio) {
            ok = Decode(in.sound, packet.p, frame.f, error, addSound);
        }
        av_packet_unref(packet.p);
    }
    if (ok && result != AVERROR_EOF) ok = AvFail(error, "cannot read the parts", result);
    ok = ok && Decode(in.picture, nullptr, frame.f, error, addPicture) &&
         Decode(in.sound, nullptr, frame.f, error, addSound);
    if (!ok) {
        DiscardMediaWriter(writer);
        return false;
    }
    return FinishMediaWriter(writer, error);
}
