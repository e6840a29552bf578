// page_start.h - where the page's ?from= starts play: on the frames of a
// capture at its default rate, over which the frame clock integrates the
// music values from the song's start, so a start part-way shows exactly the
// capture's pictures.
#pragma once

#include "host/music_values.h"

constexpr int FROM_FPS = CAPTURE_FRAME_RATE;
