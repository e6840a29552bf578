// background_priority.h - work that should take only what the renderer leaves.
//
// On a CPU the scenes keep every core busy while a frame renders; encoding the
// frame before it, at the same priority, takes its share of those cores and
// slows the renderer by more than the encoding's own time. Encoding at a lower
// priority fills the renderer's idle moments instead, and still gets the cores
// whenever the renderer waits for it.
#pragma once

#include <functional>

// Runs `work` on a thread of lowered priority (Linux: its nice value 19 steps
// above the process's, so `nice capture ...` keeps the gap) and waits for it.
// Threads that `work` starts, an encoder's as it opens or the encoding thread
// itself, inherit that priority. Elsewhere `work` runs at the usual priority.
void RunAtLowerPriority(const std::function<void()>& work);
