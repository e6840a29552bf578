// intro.h - the demo's start-up and frame loop.
//
// IntroMain is the program's entry point proper: it reads the launch settings,
// opens the window, sets up the graphics device and the scene shaders, starts
// the song and its playback, and runs the frame loop, which ends the process
// through ExitProcess(0) at the end of the song or on Escape. It returns only
// when start-up fails, with the result to end the process with:
//   2           width or height outside 16 .. D3D11_REQ_TEXTURE2D_U_OR_V_DIMENSION
//   10          a scene entry point did not compile (after the "Error" box)
//   negative    the failure code of device and swap-chain creation
//
//     int main(int argc, char** argv) { return ProcessExitStatus(IntroMain(argc, argv)); }   // Linux
//     int StartIntroOnWindows() { ...; return IntroMain(count, values); }  // Windows (windows_start.cpp)
//
// The host is written against the Windows, Direct3D 11, D3DX11 and wave-out
// declarations that host/platform_api.h chooses: the real ones on Windows, the
// stand-in layer's (platform/) elsewhere; tests link it with a recording layer.
#pragma once

#include <cstdint>

int IntroMain(int argc, char** argv);

// A Linux process exit status keeps only 8 bits: a failure code becomes its low
// byte, or 1 where that byte is 0, so no failure reads as success. (Windows
// keeps all 32.)
int ProcessExitStatus(int32_t result);
