// song_programs.h - the nine instrument programs and the delay-time table.
//
// The instruction stream holds one opcode per unit, each program ended by 0:
//   1 envelope  2 oscillator  3 filter  4 distortion  5 delay  6 operator
//   7 store  8 pan  9 output  10 accumulate  11 no-op
// The parameter stream holds the units' bytes in the same order, one line per
// unit below. A store's target is a 16-bit word, low byte first, counting
// slots from slot 0 of unit 0 of its own instrument (9 slots per unit).
// Oscillator flags: 1 sine, 2 tri-saw, 4 pulse, 8 noise, 16 low-frequency.
// Filter flags: 1 low-pass, 2 high-pass, 8 peak; responses add up.
//
// The tables are constant expressions so that the programs can also be
// compiled into straight-line code (song_fast_path.cpp). Include song_tables.h,
// which checks their sizes, rather than this file.
#pragma once

#include <cstdint>

inline constexpr uint8_t SongInstructions[] = {
    1, 2, 2, 2, 7, 7, 6, 6, 6, 3, 3, 4, 8, 5, 6, 5, 6, 1, 7, 6, 9, 0,  // 0: lead pad
    1, 7, 2, 2, 2, 7, 7, 6, 6, 6, 3, 3, 4, 8, 5, 6, 5, 6, 9, 0,        // 1: bass
    1, 7, 2, 3, 6, 2, 7, 6, 5, 8, 9, 0,                                // 2: arpeggio
    1, 7, 2, 7, 7, 6, 2, 2, 2, 6, 6, 3, 2, 6, 3, 3, 6, 5, 8, 9, 0,     // 3: lead
    1, 7, 1, 4, 7, 6, 2, 6, 8, 9, 0,                                   // 4: kick drum
    1, 7, 1, 7, 7, 6, 2, 2, 2, 3, 6, 6, 6, 3, 8, 9, 0,                 // 5: snare drum
    1, 7, 2, 3, 3, 6, 1, 7, 6, 5, 8, 9, 0,                             // 6: hi-hat
    1, 7, 2, 2, 2, 6, 6, 1, 7, 7, 6, 3, 3, 6, 5, 8, 5, 9, 0,           // 7: chords
    10, 5, 6, 5, 6, 10, 6, 9, 0,                                       // global: reverb and mix
};

inline constexpr uint8_t SongParams[] = {
    // Instrument 0: two tri-saws under an envelope, peak and swept low-pass,
    // distortion, echoes of two and four ticks.
    80, 112, 64, 32, 128,         // envelope
    64, 60, 32, 80, 64, 128, 2,   // oscillator, tri-saw
    64, 72, 32, 96, 64, 128, 2,   // oscillator, tri-saw
    32, 64, 0, 128, 90, 128, 17,  // oscillator, sine LFO
    68, 11, 0,                    // store into slot 2 of unit 1 (unused slot)
    61, 20, 0,                    // store into slot 2 of unit 2 (unused slot)
    1,                            // pop
    2,                            // add-pop
    3,                            // mul-pop
    24, 128, 8,                   // filter, peak
    64, 64, 1,                    // filter, low-pass
    72,                           // distortion
                                  // pan
    96, 128, 96, 17, 1,           // delay, 6890 samples
    5,                            // exchange
    96, 128, 64, 18, 1,           // delay, 13781 samples
    5,                            // exchange
    96, 128, 128, 96, 128,        // envelope that sweeps the low-pass
    96, 94, 0,                    // store into the low-pass frequency (unit 10)
    1,                            // pop
    32, 24,                       // output

    // Instrument 1: pulse and tri-saw bass, hard distortion, same echoes.
    32, 64, 64, 64, 64,           // envelope
    120, 2, 0,                    // store into the envelope's gain
    64, 64, 32, 80, 64, 128, 4,   // oscillator, pulse
    64, 72, 32, 96, 64, 128, 2,   // oscillator, tri-saw
    32, 64, 0, 128, 96, 128, 17,  // oscillator, sine LFO
    68, 20, 0,                    // store into slot 2 of unit 2 (unused slot)
    60, 29, 0,                    // store into slot 2 of unit 3 (unused slot)
    1,                            // pop
    2,                            // add-pop
    3,                            // mul-pop
    20, 64, 8,                    // filter, peak
    32, 48, 1,                    // filter, low-pass
    124,                          // distortion
                                  // pan
    64, 128, 96, 17, 1,           // delay, 6890 samples
    5,                            // exchange
    64, 128, 64, 18, 1,           // delay, 13781 samples
    5,                            // exchange
    96, 24,                       // output

    // Instrument 2: one tri-saw through a low-pass + high-pass notch, long echo.
    0, 64, 0, 0, 128,             // envelope
    96, 2, 0,                     // store into the envelope's gain
    76, 64, 0, 64, 127, 128, 2,   // oscillator, tri-saw, an octave up
    72, 128, 7,                   // filter, low-pass + high-pass: a notch (bit 4 unused)
    3,                            // mul-pop
    64, 64, 0, 128, 64, 128, 17,  // oscillator, sine LFO
    96, 23, 0,                    // store into slot 5 of unit 2 (unused slot)
    1,                            // pop
    64, 128, 80, 19, 1,           // delay, 20671 samples
                                  // pan
    64, 32,                       // output

    // Instrument 3: tri-saw stack times a low sine, swept low-pass, echo.
    0, 128, 96, 72, 128,          // envelope
    100, 2, 0,                    // store into the envelope's gain
    8, 64, 16, 128, 48, 128, 1,   // oscillator, slow sine that sweeps the low-pass
    96, 74, 0,                    // store into slot 2 of unit 8 (unused slot)
    96, 103, 0,                   // store into the low-pass frequency (unit 11)
    1,                            // pop
    71, 76, 0, 112, 96, 128, 2,   // oscillator, tri-saw a fifth up
    64, 64, 16, 128, 64, 128, 2,  // oscillator, tri-saw
    64, 64, 32, 128, 64, 128, 2,  // oscillator, tri-saw
    2,                            // add-pop
    3,                            // mul-pop
    64, 128, 1,                   // filter, low-pass
    52, 76, 0, 128, 96, 128, 1,   // oscillator, sine an octave down
    2,                            // add-pop
    8, 128, 2,                    // filter, high-pass
    80, 128, 8,                   // filter, peak
    3,                            // mul-pop
    32, 128, 96, 20, 1,           // delay, 9187 samples
                                  // pan
    32, 16,                       // output

    // Instrument 4: kick drum, a sine whose pitch falls with a second envelope.
    0, 56, 96, 72, 128,           // envelope
    128, 2, 0,                    // store into the envelope's gain
    0, 64, 24, 0, 128,            // envelope for the pitch
    32,                           // distortion
    80, 55, 0,                    // store into the sine's transpose (unit 6)
    1,                            // pop
    48, 64, 32, 128, 66, 128, 1,  // oscillator, sine
    3,                            // mul-pop
                                  // pan
    120, 0,                       // output

    // Instrument 5: snare drum, two falling sines and high-passed noise.
    0, 72, 0, 72, 128,            // envelope
    128, 2, 0,                    // store into the envelope's gain
    0, 56, 0, 0, 128,             // envelope for the pitch
    108, 55, 0,                   // store into the first sine's transpose (unit 6)
    72, 64, 0,                    // store into the second sine's transpose (unit 7)
    1,                            // pop
    32, 64, 0, 128, 32, 64, 1,    // oscillator, sine
    64, 64, 0, 128, 80, 64, 1,    // oscillator, sine
    64, 64, 0, 64, 64, 64, 8,     // oscillator, noise
    56, 24, 2,                    // filter, high-pass
    2,                            // add-pop
    2,                            // add-pop
    3,                            // mul-pop
    24, 48, 2,                    // filter, high-pass
                                  // pan
    64, 0,                        // output

    // Instrument 6: hi-hat, noise through two high-passes, small room.
    0, 56, 0, 0, 128,             // envelope
    80, 2, 0,                     // store into the envelope's gain
    64, 64, 0, 64, 127, 128, 8,   // oscillator, noise
    24, 128, 2,                   // filter, high-pass
    128, 128, 2,                  // filter, high-pass
    3,                            // mul-pop
    48, 128, 64, 64, 128,         // envelope that sweeps the first high-pass
    80, 31, 0,                    // store into its frequency (unit 3)
    1,                            // pop
    32, 80, 112, 9, 8,            // delay bank, entries 9 to 16
                                  // pan
    64, 24,                       // output

    // Instrument 7: three tri-saws through two swept low-passes, long echoes.
    0, 72, 48, 16, 128,           // envelope
    112, 2, 0,                    // store into the envelope's gain
    64, 64, 0, 128, 64, 128, 2,   // oscillator, tri-saw
    71, 64, 0, 128, 127, 128, 2,  // oscillator, tri-saw a fifth up
    88, 64, 0, 64, 64, 128, 2,    // oscillator, tri-saw two octaves up
    2,                            // add-pop
    2,                            // add-pop
    48, 64, 24, 64, 128,          // envelope that sweeps the low-passes
    112, 103, 0,                  // store into the first low-pass frequency (unit 11)
    112, 112, 0,                  // store into the second low-pass frequency (unit 12)
    1,                            // pop
    12, 96, 1,                    // filter, low-pass
    12, 128, 1,                   // filter, low-pass
    3,                            // mul-pop
    96, 128, 64, 19, 1,           // delay, 20671 samples
                                  // pan
    128, 128, 0, 19, 1,           // delay, 20671 samples
    24, 4,                        // output

    // Global instrument: reverb banks over the aux sends, then the main mix.
    8,                            // accumulate the aux pairs
    40, 128, 120, 1, 8,           // delay bank, entries 1 to 8 (left)
    5,                            // exchange
    40, 128, 120, 9, 8,           // delay bank, entries 9 to 16 (right)
    5,                            // exchange
    0,                            // accumulate the main pairs
    8,                            // stereo add-pop
    64, 0,                        // output
};

// Delay lengths in samples. Entries 9 to 16 are entries 1 to 8 plus 24, so the
// two reverb channels decorrelate; entries 17 to 20 are 2, 4, 6 and 8/3 ticks.
inline constexpr uint16_t SongDelayTimes[] = {
    0,
    1116, 1188, 1276, 1356, 1422, 1492, 1556, 1618,
    1140, 1212, 1300, 1380, 1446, 1516, 1580, 1642,
    6890, 13781, 20671, 9187,
};
