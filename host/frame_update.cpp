#include "host/frame_update.h"

#include "synth/synth.h"

EnvelopeLevels ReadEnvelopeLevels(uint32_t pos) {
    const uint32_t row = pos >> 8;
    if (row > ENVELOPE_ROWS) return {0.0f, 0.0f};  // past the spare row: nothing recorded
    // The spare zero row is never written; any other row only once complete.
    if (row < ENVELOPE_ROWS &&
        renderedSamples.load(std::memory_order_acquire) < 256u * (row + 1)) {
        return {0.0f, 0.0f};
    }
    return {EnvelopeRecord[EnvelopeRecordIndex(4, pos)], EnvelopeRecord[EnvelopeRecordIndex(5, pos)]};
}

int UpdateFrame(FrameConstants& c, FrameState& s, uint32_t pos, float L4, float L5) {
    s.T = static_cast<float>(pos) / 220480.0f;
    c.t = s.T * 10.0f;
    const float dT = s.T - s.Tprev;
    c.e = (dT * L4) * 0.1f + c.e;
    c.ee = c.ee - dT * 15.0f;
    if (!(c.ee > 0.0f)) c.ee = 0.0f;
    if (L5 > 0.8f) c.ee = 1.0f;
    s.Tprev = s.T;
    const int k = static_cast<int>(s.T / 6.0f);  // truncates toward zero
    return k % 3;
}
