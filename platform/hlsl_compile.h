// hlsl_compile.h - one compute entry point of an HLSL text to SPIR-V, with
// glslang's HLSL front end, in the binding contract of gpu.h.
//
// The text is taken up to its terminating zero (or `length`, whichever comes
// first). The global constant block gets set 0 binding 0, the one RWTexture2D
// set 0 binding 1 with the rgba8 format of the back buffer, and fmod and float %
// keep HLSL's meaning (the sign of the dividend).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Returns true on success. `messages` receives the compiler's text (errors, or
// warnings on success); it is empty when the compiler said nothing. Messages
// name the source `sourceName` ("ERROR: scenes.hlsl:12: ..."), or "memory".
bool HlslCompile(const char* source, size_t length, const char* entry, const char* profile,
                  bool debugInfo, std::vector<uint32_t>& spirv, std::string& messages,
                  const char* sourceName = nullptr);
