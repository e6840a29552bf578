// message_line.h - the host's one-line messages on the standard error handle.
//
// Formatted by wvsprintfA (so %s, %d, %u and %x, no floating point) and written
// with WriteFile, at most 1023 characters:
//
//     PrintMessageLine("%s: no audio device (waveOutOpen error %u)\n", intro.programName, code);
#pragma once

[[gnu::format(printf, 1, 2)]] void PrintMessageLine(const char* format, ...);
