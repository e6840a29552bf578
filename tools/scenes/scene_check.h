// scene_check.h - what the tools need of a scene's compiled code beyond what
// the device can run: the one picture it writes, the frame constants it reads
// and the tiles it is drawn in. A scene file that compiles but breaks one of
// these would draw nothing, read past the constants or leave holes; some
// drivers crash on it.
//
//     std::string why;
//     if (!CheckSceneCode(code.data(), code.size(), why)) ...   // "thread group 8x8x1: ..."
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Most bytes of static and local variables one thread of a scene may hold: the
// built-in scenes hold well under 1 KiB, and a driver compiling a large local
// array can take minutes.
constexpr uint64_t SCENE_THREAD_MAX_BYTES = 16 * 1024;

// Most instructions an entry point may come to with every function call
// written out, as drivers compile it: the built-in scenes come to about 3,000,
// and a driver takes a few kilobytes of memory for each (functions that each
// call the one before twice double it a line).
constexpr uint64_t SCENE_INLINED_MAX_INSTRUCTIONS = 65536;

// Checks the code of one compiled entry point. Fails with one line saying why.
// The code is SPIR-V; on Windows it is the Direct3D runtime's, which checks it itself.
bool CheckSceneCode(const uint8_t* code, size_t bytes, std::string& why);
