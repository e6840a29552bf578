// frame_envelope.cpp - the frame loop's envelope levels, read from the
// synthesizer's own EnvelopeRecord as far as renderedSamples covers it. A file
// of its own, so that a program with a record of its own (the page's frame
// clock) links the update without the synthesizer's memory.
#include "host/frame_update.h"

#include "synth/synth.h"

EnvelopeLevels ReadEnvelopeLevels(uint32_t pos) {
    return ReadEnvelopeLevelsFrom(EnvelopeRecord, renderedSamples.load(std::memory_order_acquire), pos);
}
