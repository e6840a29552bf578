// wav_file.cpp - the float WAV header.
#include "base/wav_file.h"

namespace {

void Put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

// Low half first, so the bytes are little-endian on any host: 0x12345678 becomes 78 56 34 12.
void Put32(std::vector<uint8_t>& out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

void PutTag(std::vector<uint8_t>& out, const char* tag) {
    for (int i = 0; i < 4; i++) out.push_back(static_cast<uint8_t>(tag[i]));
}

}  // namespace

std::vector<uint8_t> FloatWavHeader(uint32_t frames, uint32_t channels, uint32_t rate) {
    const uint32_t bytesPerFrame = channels * 4;
    // Taken modulo 2^32, so frames * channels * 4 + 50 must stay below that.
    const uint32_t dataBytes = frames * bytesPerFrame;
    std::vector<uint8_t> out;
    out.reserve(WAV_FLOAT_HEADER_BYTES);
    PutTag(out, "RIFF");
    // The RIFF size leaves out its tag and itself: 100 stereo frames give 58 - 8 + 800 = 850.
    Put32(out, WAV_FLOAT_HEADER_BYTES - 8 + dataBytes);
    PutTag(out, "WAVE");
    PutTag(out, "fmt ");
    // The seven fields that follow: 2 + 2 + 4 + 4 + 2 + 2 + 2 bytes.
    Put32(out, 18);
    Put16(out, 3);  // IEEE float
    Put16(out, channels);
    Put32(out, rate);
    Put32(out, rate * bytesPerFrame);
    Put16(out, bytesPerFrame);
    Put16(out, 32);
    Put16(out, 0);  // no extension
    PutTag(out, "fact");
    Put32(out, 4);
    Put32(out, frames);
    PutTag(out, "data");
    Put32(out, dataBytes);
    return out;
}
