// studio_loop.h - the studio's frame loop: the window's keys, the title, and
// one frame of the scene at the position being heard whenever it changes.
#pragma once

#include <functional>

// Reads the window's messages and acts on the keys; true when something
// changed what is shown. Ends the process on Escape or when the window closes.
bool HandleMessages();

// Runs `task` on a thread of its own while this thread reads the window's
// messages, so that Escape or closing the window ends the run at once, also
// while the scenes compile at start. Other keys wait for the first frame.
// Returns what `task` returns.
int WhileAnsweringEscape(const std::function<int()>& task);

// Sets the window's title.
void SetTitle(const char* text);

[[noreturn]] void RunStudioLoop();
