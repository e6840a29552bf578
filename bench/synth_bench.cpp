// synth_bench - renders the whole song on one thread and reports the time and
// the real-time factor (song length / render time). Wall time is what a
// listener waits for; CPU time shows how much of it the machine's load took.
// When the song has specialised programs (synth/fast_path.h), both the
// specialised programs and the unit machine are timed.
//
//     synth_bench [repeats [samples [both|fast|machine]]]
//         repeats  runs per path (default 3; the best and the median are reported)
//         samples  song samples per run (default the whole song; a short render
//                  suits instruction counting under callgrind)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "synth/fast_path.h"
#include "synth/render.h"
#include "synth/synth.h"

#if SYNTH_BENCH_BUILT_IN_SONG
#include "song/song.h"
#else
#include "synth/units.h"
#endif

namespace {

#if !SYNTH_BENCH_BUILT_IN_SONG
// A stand-in of the same size and mix of units as the demo's song: 135 units
// in nine programs, 32 delay lines per sample, notes on most ticks.
struct SyntheticSong {
    std::vector<uint8_t> instructions, params, patterns, lists;
    std::vector<uint16_t> delayTimes = {0,    1116, 1188, 1276, 1356, 1422,  1492,  1556,  1618, 1140, 1212,
                                        1300, 1380, 1446, 1516, 1580, 1642, 6890, 13781, 20671, 9187};

    void Unit(uint8_t opcode, std::vector<uint8_t> bytes) {
        instructions.push_back(opcode);
        params.insert(params.end(), bytes.begin(), bytes.end());
    }
    void End() { instructions.push_back(0); }

    void Voice(uint8_t waveform, uint8_t timeIndex, uint8_t lines, uint8_t extraOscillators) {
        Unit(1, {0, 64, 96, 64, 128});                 // envelope
        Unit(7, {120, 2, 0});                          // store into its gainMod
        Unit(2, {64, 64, 0, 64, 64, 128, waveform});   // oscillators
        for (uint8_t k = 0; k < extraOscillators; ++k) {
            Unit(2, {64, static_cast<uint8_t>(60 + 8 * k), 32, 96, 64, 128, 2});
            Unit(6, {2});
        }
        Unit(2, {32, 64, 0, 128, 90, 128, 17});        // LFO
        Unit(7, {68, 11, 0});
        Unit(6, {1});
        Unit(6, {3});                                  // times the envelope
        Unit(3, {24, 128, 8});
        Unit(3, {64, 64, 1});
        Unit(4, {72});
        Unit(8, {});
        Unit(5, {96, 128, 96, timeIndex, lines});
        Unit(6, {5});
        Unit(9, {64, 24});
        End();
    }

    SongData Build() {
        const uint8_t waveforms[8] = {2, 4, 2, 1, 1, 8, 8, 2};
        const uint8_t extra[8] = {1, 1, 0, 2, 0, 1, 0, 2};  // 8 * 14 + 2 * 7 units
        const uint8_t lines[8][2] = {{17, 2}, {17, 2}, {19, 1}, {20, 1}, {9, 0}, {9, 0}, {9, 8}, {19, 2}};
        for (int i = 0; i < 8; ++i) {
            uint8_t count = lines[i][1] == 0 ? 1 : lines[i][1];
            uint8_t index = lines[i][1] == 0 ? 17 : lines[i][0];
            Voice(waveforms[i], index, count, extra[i]);
        }
        // Lines so far: 2+2+1+1+1+1+8+2 = 18; the global banks take 14 more.
        Unit(10, {8});
        Unit(5, {40, 128, 120, 1, 7});
        Unit(6, {5});
        Unit(5, {40, 128, 120, 9, 7});
        Unit(6, {5});
        Unit(10, {0});
        Unit(6, {8});
        Unit(11, {});  // the 135th unit
        Unit(9, {64, 0});
        End();

        patterns.assign(16 * 3, 1);
        patterns[0] = 0;                                       // pattern 0: silence
        for (int r = 0; r < 16; ++r) patterns[16 + r] = r % 2 == 0 ? static_cast<uint8_t>(50 + r) : 1;
        for (int r = 0; r < 16; ++r) patterns[32 + r] = r % 4 == 0 ? 60 : r % 4 == 2 ? 0 : 1;
        lists.assign(8 * 144, 1);
        for (int i = 0; i < 8; ++i)
            for (int b = 0; b < 144; ++b) lists[i * 144 + b] = b >= 139 ? 0 : static_cast<uint8_t>(1 + (i + b) % 2);
        return SongData{patterns.data(), 3, lists.data(), instructions.data(),
                        static_cast<uint32_t>(instructions.size()), params.data(),
                        static_cast<uint32_t>(params.size()), delayTimes.data(),
                        static_cast<uint32_t>(delayTimes.size())};
    }
};
#endif

}  // namespace

int main(int argc, char** argv) {
    int repeats = argc > 1 ? std::atoi(argv[1]) : 3;
    long samples = argc > 2 ? std::atol(argv[2]) : static_cast<long>(SONG_SAMPLES);
    std::string paths = argc > 3 ? argv[3] : "both";
    if (argc > 4 || repeats < 1 || repeats > 100 || samples < 1 || samples > static_cast<long>(SONG_SAMPLES) ||
        (paths != "both" && paths != "fast" && paths != "machine")) {
        std::fprintf(stderr, "usage: synth_bench [repeats 1..100 [samples 1..%u [both|fast|machine]]]\n",
                     SONG_SAMPLES);
        return 2;
    }
#if SYNTH_BENCH_BUILT_IN_SONG
    const SongData song = BuiltInSong;
    const char* name = "built-in song";
#else
    SyntheticSong synthetic;
    const SongData song = synthetic.Build();
    const char* name = "synthetic song (135 units, 32 delay lines)";
#endif
    const uint32_t end = static_cast<uint32_t>(samples);
    const double songSeconds = static_cast<double>(end) / SAMPLE_RATE;
    for (bool specialised : {true, false}) {
        if (paths == (specialised ? "machine" : "fast")) continue;
        AllowSpecialisedPrograms(specialised);
        std::string error;
        if (!UseSong(song, &error)) {
            std::fprintf(stderr, "synth_bench: %s\n", error.c_str());
            return 1;
        }
        if (specialised && !SpecialisedProgramsInUse()) {
            std::printf("%s: no specialised programs\n", name);
            continue;
        }
        const char* path = specialised ? "specialised programs" : "unit machine";
        std::vector<double> walls;
        double bestCpu = 1e30;
        for (int run = 0; run < repeats; ++run) {
            ResetSynth();
            std::clock_t cpu0 = std::clock();
            auto wall0 = std::chrono::steady_clock::now();
            RenderSamples(SoundBuffer, 0, end);
            double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
            double cpu = static_cast<double>(std::clock() - cpu0) / CLOCKS_PER_SEC;
            std::printf("%s, %s, run %d: %u samples in %.3f s (cpu %.3f s): %.1fx real time\n", name, path,
                        run + 1, end, wall, cpu, songSeconds / wall);
            walls.push_back(wall);
            bestCpu = std::min(bestCpu, cpu);
        }
        std::sort(walls.begin(), walls.end());
        double best = walls.front(), median = walls[walls.size() / 2];
        std::printf("%s: best %.3f s wall (%.1fx real time), median %.3f s (%.1fx), best cpu %.3f s (%.1fx)\n",
                    path, best, songSeconds / best, median, songSeconds / median, bestCpu, songSeconds / bestCpu);
    }
    return 0;
}
