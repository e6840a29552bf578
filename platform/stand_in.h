// stand_in.h - what a program hands the stand-in layer before its first call.
//
// The Windows calls keep their own shapes, so what the layer needs to know
// beyond them comes in through one description, once, at the start of main:
//
//     int main(int argc, char** argv) {
//         StartStandIn({SoundBuffer, &renderedSamples});
//         ...
//
// From then on:
// - SIGINT and SIGTERM end the process at once, with status 130 and 143,
//   whatever it is doing (drawing a frame, showing a message box); a message
//   box shown from a child process goes with it;
// - a wave-out block whose data is `stream`, or lies inside its first
//   `streamFrames` frames, is played only as far as `streamFramesReady` covers
//   it: the layer plays silence and holds the position while the frames are
//   not yet there.
#pragma once

#include <atomic>
#include <cstdint>

struct StandInDesc {
    const float* stream;                             // stereo frames, filled while they play
    const std::atomic<uint32_t>* streamFramesReady;  // frames of `stream` written so far
    uint32_t streamFrames = 0;                       // its length (0: only blocks that start at it)
};

void StartStandIn(const StandInDesc& desc);

// The description given to StartStandIn (all null before it).
const StandInDesc& StandIn();
