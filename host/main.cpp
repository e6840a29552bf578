// intro [width height [fullscreen [vsync]]]
#include "host/intro.h"
#include "platform/stand_in.h"
#include "synth/synth.h"

int main(int argc, char** argv) {
    // The stand-in's wave-out device plays the song only as far as it is rendered.
    StartStandIn({SoundBuffer, &renderedSamples});
    return ProcessExitStatus(IntroMain(argc, argv));
}
