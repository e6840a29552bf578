// synth_bench - renders the whole song on one thread and reports the time and
// the real-time factor (song length / render time). Wall time is what a
// listener waits for; CPU time shows how much of it the machine's load took.
// Both the specialised programs (synth/fast_path.h) and the unit machine are
// timed.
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

#include "song/song.h"
#include "synth/fast_path.h"
#include "synth/render.h"
#include "synth/synth.h"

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
    const SongData song = BuiltInSong;
    const char* name = "built-in song";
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
