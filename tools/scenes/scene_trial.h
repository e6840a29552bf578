// scene_trial.h - a scene file's entry points compiled and tried where they
// cannot take the tool down. A few bytes of HLSL can exhaust the compiler's
// stack, take gigabytes or minutes, or crash the graphics driver; so a child
// process (this same program, started again) compiles each entry point,
// checks its code (scene_check.h), makes its pipeline and draws it once on a
// 16x16 picture, under limits on memory, processor time and stack. The tool
// then makes its pipelines from the code the child sends back, which the
// driver has just compiled once without harm. A child that refuses, dies, runs
// out or takes too long gives one line naming the entry point and why.
//
//     int main(int argc, char** argv) {
//         if (IsSceneTrial(argc, argv)) return RunSceneTrial();  // before anything else
//         ...
//     SceneTrial trial;
//     if (!TryScenes(source, "my.hlsl", {"P1", "P2", "P3"}, trial)) ... trial.entry, trial.why
//     GpuCreatePipeline(gpu, trial.code[0].data(), trial.code[0].size(), "P1", error);
//
// The wait for the child does not answer stop signals or keys itself: a tool
// runs TryScenes off the thread that answers them (the child dies with the
// thread that started it, and so with the tool).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Limits of the child: the processor time each entry point's compile may take
// and the whole trial may, and the memory it may take on the heap.
// The built-in scenes compile in about a tenth of a second an entry point and
// take about 160 MiB and two seconds on the CPU driver.
constexpr int SCENE_TRIAL_COMPILE_SECONDS = 2;   // of processor time, for each entry point
constexpr int SCENE_TRIAL_SECONDS = 60;          // of processor time, for the whole trial
constexpr int SCENE_TRIAL_WALL_SECONDS = 300;    // a child that waits rather than works
constexpr uint64_t SCENE_TRIAL_MEMORY_BYTES = uint64_t{1} << 30;
constexpr size_t SCENE_TRIAL_STACK_BYTES = 8 << 20;  // the compiler's, as a program's main thread has

struct SceneTrial {
    std::vector<std::vector<uint32_t>> code;  // each entry point's SPIR-V, in the order asked
    std::vector<double> compileSeconds;       // the time each took to compile, in the child
    std::string entry;     // on failure: the entry point that failed (or "" for the trial itself)
    std::string messages;  // the compiler's text, when the entry point does not compile
    std::string why;       // one line otherwise: the check's reason, or how the child ended
};

// True when this process is a trial child: main then returns RunSceneTrial()
// before it does anything else. Calling it also tells TryScenes that this
// program takes trials.
bool IsSceneTrial(int argc, const char* const* argv);

// The child's side: reads the request on standard input and answers on
// standard output. Returns the process's exit status.
int RunSceneTrial();

// Tries `entries` of `source` (named `name` in the compiler's messages) in a
// child. True with `trial.code` filled when every one compiles, passes the
// checks, and draws.
bool TryScenes(const std::string& source, const std::string& name, const std::vector<std::string>& entries,
               SceneTrial& trial);
