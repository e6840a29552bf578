// console.h - the few things the tools need from the console that differ
// between POSIX and Windows.
#pragma once

#include <cstdio>

// True when `stream` is a terminal (a bar can be redrawn in place there).
bool IsTerminal(std::FILE* stream);

// Makes `stream` write bytes as they are: Windows would otherwise turn every
// 0x0A byte of a WAV sent to standard output into 0x0D 0x0A. Nothing to do on POSIX.
void UseBinaryMode(std::FILE* stream);
