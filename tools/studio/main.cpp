// studio [--scenes FILE.hlsl] [--song FILE.song|FILE.txt] [--size WxH] [--from SECONDS]
#include "tools/studio/studio.h"

#if !defined(_WIN32)
#include "host/intro.h"
#include "platform/stand_in.h"
#include "synth/synth.h"
#include "tools/scenes/scene_trial.h"
#endif

int main(int argc, char** argv) {
#if defined(_WIN32)
    return StudioMain(argc, argv);
#else
    if (IsSceneTrial(argc, argv)) return RunSceneTrial();
    // The stand-in's wave-out device plays the song only as far as it is
    // rendered, also from a block that starts in the middle of it.
    StartStandIn({SoundBuffer, &renderedSamples, SONG_SAMPLES});
    return ProcessExitStatus(StudioMain(argc, argv));
#endif
}
