// studio_loop.h - the studio's frame loop: the window's keys, the title, and
// one frame of the scene at the position being heard whenever it changes.
#pragma once

// Reads the window's messages and acts on the keys; true when something
// changed what is shown. Ends the process on Escape or when the window closes.
bool HandleMessages();

// Sets the window's title.
void SetTitle(const char* text);

[[noreturn]] void RunStudioLoop();
