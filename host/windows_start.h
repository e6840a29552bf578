// windows_start.h - what every Windows program of the host does before
// IntroMain: messages to the console it was started from, and the command line
// as arguments.
//
//     int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) { return StartIntroOnWindows(); }
//
// Windows only. Needs nothing of the C or C++ runtime, so that intro.exe can do
// without them (entry_windows.cpp).
#pragma once

// Runs IntroMain on the process's command line and returns its result, which is
// the process exit code whole: Windows keeps all 32 bits.
int StartIntroOnWindows();
