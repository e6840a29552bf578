/*
 * Builds a shader container in memory and computes its checksum. DxbcContainer turns the two empty
 * signatures and the program into chunks, appends them behind a header and offset table, fills in
 * the header, and has DxbcChecksum hash the result. DxbcChecksum feeds the bytes through Md5Block
 * 64 at a time, with the running state passed from block to block, and lays out the closing block
 * itself. All numbers are written little-endian through Put32.
 */
#include "tests/wine/dxbc.h"

#include <cmath>
#include <cstring>

namespace {

constexpr size_t HEADER_BYTES = 20;  // magic and checksum, which the checksum skips

// n must be 1 to 31, as a shift by 32 is undefined; the MD5 shifts run from 4 to 23.
uint32_t RotateLeft(uint32_t x, unsigned n) { return (x << n) | (x >> (32 - n)); }

void Put32(uint8_t* out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

// One MD5 block step over 64 bytes.
void Md5Block(std::array<uint32_t, 4>& state, const uint8_t* block) {
    static const unsigned shifts[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};
    static const std::array<uint32_t, 64> sines = [] {
        std::array<uint32_t, 64> k{};
        for (int i = 0; i < 64; ++i) k[i] = static_cast<uint32_t>(std::floor(std::fabs(std::sin(i + 1.0)) * 4294967296.0));
        return k;
    }();
    uint32_t words[16];
    // The top byte is widened to unsigned first, since as an int a shift by 24 could reach the
    // sign bit.
    for (int i = 0; i < 16; ++i)
        words[i] = block[4 * i] | block[4 * i + 1] << 8 | block[4 * i + 2] << 16 | uint32_t(block[4 * i + 3]) << 24;

    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (int i = 0; i < 64; ++i) {
        uint32_t f;
        int g;
        switch (i / 16) {
            case 0: f = (b & c) | (~b & d); g = i; break;
            case 1: f = (d & b) | (~d & c); g = (5 * i + 1) % 16; break;
            case 2: f = b ^ c ^ d; g = (3 * i + 5) % 16; break;
            default: f = c ^ (b | ~d); g = (7 * i) % 16; break;
        }
        // Adds the old a before the registers move along; g chose the message word, so step 17
        // reads word (5 * 17 + 1) % 16 = 6.
        f += a + sines[i] + words[g];
        a = d;
        d = c;
        c = b;
        b += RotateLeft(f, shifts[i / 16][i % 4]);
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

std::vector<uint8_t> Chunk(const char fourcc[4], const std::vector<uint32_t>& words) {
    std::vector<uint8_t> bytes(8 + 4 * words.size());
    std::memcpy(bytes.data(), fourcc, 4);
    // The stored size leaves out the 8 bytes of name and size: an empty signature stores 8 but
    // takes 16.
    Put32(&bytes[4], static_cast<uint32_t>(4 * words.size()));
    for (size_t i = 0; i < words.size(); ++i) Put32(&bytes[8 + 4 * i], words[i]);
    return bytes;
}

}  // namespace

// size counts the whole container and must be at least HEADER_BYTES, or the unsigned length wraps.
std::array<uint32_t, 4> DxbcChecksum(const uint8_t* container, size_t size) {
    const uint8_t* data = container + HEADER_BYTES;
    const size_t length = size - HEADER_BYTES;
    std::array<uint32_t, 4> state = {0x67452301u, 0xefcdab89u, 0x98badcfeu, 0x10325476u};
    const size_t whole = length / 64 * 64;
    for (size_t offset = 0; offset < whole; offset += 64) Md5Block(state, data + offset);

    const size_t rest = length - whole;
    const uint32_t bits = static_cast<uint32_t>(length * 8);
    uint8_t last[64] = {};
    // Up to 55 left-over bytes fit between the leading bit count and the last word, with the 0x80
    // marker at byte 59 at most. From 56 on, data and marker fill a block of their own and the
    // counts go into another, cleared first.
    if (rest < 56) {
        Put32(last, bits);
        std::memcpy(last + 4, data + whole, rest);
        last[4 + rest] = 0x80;
    } else {
        std::memcpy(last, data + whole, rest);
        last[rest] = 0x80;
        Md5Block(state, last);
        std::memset(last, 0, sizeof last);
        Put32(last, bits);
    }
    // For 100 bytes, bits is 800 and this word is 201.
    Put32(last + 60, (bits >> 2) | 1);
    Md5Block(state, last);
    return state;
}

std::vector<uint8_t> DxbcContainer(const std::vector<uint32_t>& program) {
    const char* const names[] = {"ISGN", "OSGN", "SHEX"};
    // A signature with no elements: its count, then where its elements would start.
    const std::vector<uint32_t> emptySignature = {0, 8};
    const std::vector<uint8_t> chunks[] = {Chunk(names[0], emptySignature), Chunk(names[1], emptySignature),
                                           Chunk(names[2], program)};
    const size_t count = std::size(chunks);

    std::vector<uint8_t> container(HEADER_BYTES + 12 + 4 * count);
    std::memcpy(container.data(), "DXBC", 4);
    // The container's size before each append is that chunk's offset: 44, 60 and 76.
    for (size_t i = 0; i < count; ++i) {
        Put32(&container[HEADER_BYTES + 12 + 4 * i], static_cast<uint32_t>(container.size()));
        container.insert(container.end(), chunks[i].begin(), chunks[i].end());
    }
    Put32(&container[HEADER_BYTES], 1);  // container version
    Put32(&container[HEADER_BYTES + 4], static_cast<uint32_t>(container.size()));
    Put32(&container[HEADER_BYTES + 8], static_cast<uint32_t>(count));

    // Comes last because the checksum covers the offsets, total size and count written above.
    const std::array<uint32_t, 4> checksum = DxbcChecksum(container.data(), container.size());
    for (int i = 0; i < 4; ++i) Put32(&container[4 + 4 * i], checksum[i]);
    return container;
}
