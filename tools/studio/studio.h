// studio.h - a player for people who change the demo: the demo in a window,
// paused, sought and looped with keys, taking every save of a scene file or a
// song file while it plays.
//
//     int main(int argc, char** argv) { return StudioMain(argc, argv); }
//
// Returns (or ends the process with) 0 on Escape or when the window is closed;
// 2 for a bad command line or a file that cannot be read; 10 when neither the
// scene file nor the built-in scenes compile; a device failure's code.
#pragma once

int StudioMain(int argc, char** argv);
