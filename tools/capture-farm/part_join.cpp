#include "tools/capture-farm/part_join.h"

#include <cstring>
#include <filesystem>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "tools/capture-farm/part_check.h"
#include "tools/capture-farm/slurm.h"  // ShellQuote: the concat list quotes as the shell does
#include "tools/capture/lossless_samples.h"
#include "tools/common/av_error.h"

namespace {

// The parts as one stream, read by libavformat's concat demuxer. Its list is
// handed over as a data: URL, the parts in it as file: URLs, which it takes as
// they are instead of relative to the list.
bool OpenJoinedParts(PartReader& in, const std::vector<std::string>& parts, std::string& error) {
    if (parts.empty()) {
        error = "no parts to join";
        return false;
    }
    std::string list = "data:,ffconcat version 1.0\n";
    for (const std::string& part : parts)
        list += "file " + ShellQuote("file:" + std::filesystem::absolute(part).string()) + "\n";
    AVDictionary* options = nullptr;
    av_dict_set(&options, "safe", "0", 0);  // the list holds absolute paths
    const int result =
        avformat_open_input(&in.format, list.c_str(), av_find_input_format("concat"), &options);
    av_dict_free(&options);
    if (result < 0) return AvFail(error, "cannot read '" + parts.front() + "'", result);
    in.video = av_find_best_stream(in.format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    in.audio = av_find_best_stream(in.format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (in.video < 0 || in.audio < 0) {
        error = "'" + parts.front() + "' lacks its picture or its sound stream";
        return false;
    }
    return true;
}

// The Matroska file being written, removed by the caller if anything fails.
struct JoinedFile {
    AVFormatContext* format = nullptr;
    ~JoinedFile() {
        if (format != nullptr && format->pb != nullptr) avio_closep(&format->pb);
        avformat_free_context(format);
    }
};

// Makes the first part's FLAC STREAMINFO, copied to the joined stream, true of
// it. The concat demuxer hands on the first part's header as it is, and a copy
// of packets cannot mend it: its sample count and MD5 signature speak for the
// first part alone, and a player that trusts them stops or fails there.
void MendStreamInfo(AVCodecParameters* sound, int64_t totalSamples) {
    // The block alone, or behind the stream marker and a block header.
    const bool marked = sound->extradata_size >= 42 && std::memcmp(sound->extradata, "fLaC", 4) == 0;
    const int at = marked ? 8 : 0;
    if (sound->extradata_size < at + 34) return;
    uint8_t* block = sound->extradata + at;
    std::memset(block + 4, 0, 6);  // smallest and largest frame: unknown
    // 36 bits of total samples: the low nibble of byte 13 and bytes 14 to 17.
    const uint64_t total = static_cast<uint64_t>(totalSamples) & 0xFFFFFFFFFull;
    block[13] = static_cast<uint8_t>((block[13] & 0xF0) | (total >> 32));
    for (int i = 0; i < 4; ++i) block[14 + i] = static_cast<uint8_t>(total >> (24 - 8 * i));
    std::memset(block + 18, 0, 16);  // MD5 of the samples: unknown
}

}  // namespace

bool JoinLosslessParts(const std::vector<std::string>& parts, int fps, int64_t totalSamples,
                       const std::string& path, std::string& error) {
    PartReader in;
    if (!OpenJoinedParts(in, parts, error)) return false;
    JoinedFile out;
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
            MendStreamInfo(stream->codecpar, totalSamples);
        }
    }
    result = avio_open(&out.format->pb, path.c_str(), AVIO_FLAG_WRITE);
    if (result < 0) return AvFail(error, "cannot write '" + path + "'", result);
    result = avformat_write_header(out.format, nullptr);
    if (result < 0) return AvFail(error, "cannot write '" + path + "'", result);

    const auto copy = [&](AVPacket* packet) {
        const int index = packet->stream_index;
        AVStream* to = index == in.video   ? out.format->streams[0]
                       : index == in.audio ? out.format->streams[1]
                                           : nullptr;
        if (to == nullptr) return true;
        av_packet_rescale_ts(packet, in.format->streams[index]->time_base, to->time_base);
        packet->stream_index = to->index;
        packet->pos = -1;
        const int written = av_interleaved_write_frame(out.format, packet);
        return written >= 0 || AvFail(error, "cannot write '" + path + "'", written);
    };
    if (!ReadEveryPacket(in, copy, "cannot read the parts", error)) return false;
    result = av_write_trailer(out.format);
    if (result < 0) return AvFail(error, "cannot finish '" + path + "'", result);
    result = avio_closep(&out.format->pb);
    return result >= 0 || AvFail(error, "cannot close '" + path + "'", result);
}

bool EncodePartsOnce(const std::vector<std::string>& parts, const MediaWriterDesc& film,
                     std::string& error) {
    PartReader in;
    const char* failure = "cannot decode the parts";
    if (!OpenJoinedParts(in, parts, error) ||
        !OpenPartDecoder(in, in.video, in.picture, failure, error) ||
        !OpenPartDecoder(in, in.audio, in.sound, failure, error)) {
        return false;
    }
    MediaWriter* writer = OpenMediaWriter(film, error);
    if (writer == nullptr) return false;
    std::vector<uint8_t> rgb(static_cast<size_t>(film.width) * film.height * 3);
    std::vector<float> sound;

    const auto addPicture = [&](const AVFrame* f) {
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
    const auto addSound = [&](const AVFrame* f) {
        if (f->format != AV_SAMPLE_FMT_S32 || f->ch_layout.nb_channels != 2) {
            error = "a part's sound is not the 24-bit stereo that capture writes";
            return false;
        }
        sound.resize(2 * static_cast<size_t>(f->nb_samples));
        Flac24ToFloats(reinterpret_cast<const int32_t*>(f->data[0]), sound.data(), sound.size());
        return AddAudio(writer, sound.data(), f->nb_samples, error);
    };
    // Each packet to its decoder; null ends both.
    const auto decode = [&](const AVPacket* packet) {
        const bool toPicture = packet == nullptr || packet->stream_index == in.video;
        const bool toSound = packet == nullptr || packet->stream_index == in.audio;
        if (toPicture && !DecodePacket(in, in.picture, packet, addPicture, failure, error))
            return false;
        return !toSound || DecodePacket(in, in.sound, packet, addSound, failure, error);
    };
    if (!ReadEveryPacket(in, decode, "cannot read the parts", error) || !decode(nullptr)) {
        DiscardMediaWriter(writer);
        return false;
    }
    return FinishMediaWriter(writer, error);
}
