#include "host/frame_update.h"

#include "synth/synth.h"

EnvelopeLevels ReadEnvelopeLevelsFrom(const float* record, uint32_t rendered, uint32_t pos) {
    const uint32_t row = pos / ENVELOPE_ROW_SAMPLES;
    if (row > ENVELOPE_ROWS) return {0.0f, 0.0f};  // past the spare row: nothing recorded
    // The spare zero row is never written; any other row only once complete.
    if (row < ENVELOPE_ROWS && rendered < ENVELOPE_ROW_SAMPLES * (row + 1)) return {0.0f, 0.0f};
    return {record[EnvelopeRecordIndex(PHASE_INSTRUMENT, pos)], record[EnvelopeRecordIndex(FLASH_INSTRUMENT, pos)]};
}

int UpdateFrame(FrameConstants& c, FrameState& s, uint32_t pos, float L4, float L5) {
    s.T = static_cast<float>(pos) / static_cast<float>(SAMPLES_PER_TIME_UNIT);
    c.t = s.T * SCENE_TIME_PER_UNIT;
    const float dT = s.T - s.Tprev;
    c.e = (dT * L4) * PHASE_PER_LEVEL + c.e;
    c.ee = c.ee - dT * FLASH_DECAY_PER_UNIT;
    if (!(c.ee > 0.0f)) c.ee = 0.0f;
    if (L5 > FLASH_LEVEL) c.ee = 1.0f;
    s.Tprev = s.T;
    const int k = static_cast<int>(s.T / static_cast<float>(UNITS_PER_SCENE));  // truncates toward zero
    return k % SCENE_COUNT;
}
