// picture_compare.h - whether two renderings of a scene agree, the rule every
// scene picture test uses: the mean difference over all colour values at most
// 3/255, and no 8x8 block whose mean colour differs by more than 10/255 in
// any channel. Renderers that round sin, exp and pow differently disagree by
// speckle, which averages out within a block; an object moved, missing or
// recoloured moves whole blocks, even when most pixels still agree. The
// browser tests apply the same rule (tests/web/picture_compare.mjs).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

struct PictureDifference {
    double mean = 0;        // mean absolute difference of all colour values, in 1/255
    double worstBlock = 0;  // largest difference of an 8x8 block's mean colour, in 1/255
    int worstX = 0;         // top-left pixel of that block
    int worstY = 0;
    bool agree = false;
};

constexpr double PICTURE_MEAN_LIMIT = 3;
constexpr double PICTURE_BLOCK_LIMIT = 10;
constexpr int PICTURE_BLOCK = 8;

// a and b: packed RGB, rows top first. Blocks at the right and bottom edges
// are as large as the picture leaves them.
inline PictureDifference ComparePictures(const uint8_t* a, const uint8_t* b, int width,
                                         int height) {
    PictureDifference d;
    const size_t values = static_cast<size_t>(width) * height * 3;
    double total = 0;
    for (size_t i = 0; i < values; ++i) total += std::abs(a[i] - b[i]);
    d.mean = total / static_cast<double>(values);
    for (int by = 0; by < height; by += PICTURE_BLOCK) {
        for (int bx = 0; bx < width; bx += PICTURE_BLOCK) {
            double sums[3] = {};
            int count = 0;
            for (int y = by; y < std::min(by + PICTURE_BLOCK, height); ++y) {
                for (int x = bx; x < std::min(bx + PICTURE_BLOCK, width); ++x, ++count) {
                    const size_t at = (static_cast<size_t>(y) * width + x) * 3;
                    for (int c = 0; c < 3; ++c) sums[c] += a[at + c] - b[at + c];
                }
            }
            for (double sum : sums) {
                const double difference = std::fabs(sum) / count;
                if (difference > d.worstBlock) {
                    d.worstBlock = difference;
                    d.worstX = bx;
                    d.worstY = by;
                }
            }
        }
    }
    d.agree = d.mean <= PICTURE_MEAN_LIMIT && d.worstBlock <= PICTURE_BLOCK_LIMIT;
    return d;
}

inline std::string DescribeDifference(const PictureDifference& d) {
    char text[160];
    std::snprintf(text, sizeof text, "mean %.2f/255, worst 8x8 block %.2f/255 at (%d,%d)", d.mean,
                  d.worstBlock, d.worstX, d.worstY);
    return text;
}
