// intro [width height [fullscreen [vsync]]]
#include "host/intro.h"

int main(int argc, char** argv) { return ProcessExitStatus(IntroMain(argc, argv)); }
