// The frame loop: playback position in, one scene frame out, until the song
// has played or Escape is pressed.
#include "host/intro_state.h"

namespace {

// Drains the window's messages; true when the window manager asked to close.
bool WindowCloseRequested() {
    bool quit = false;
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) quit = true;
    }
    return quit;
}

}  // namespace

void RunFrameLoop() {
    ID3D11DeviceContext* context = intro.pImmediateContext;
    const UINT groupsX = static_cast<UINT>(intro.settings.width / 16);
    const UINT groupsY = static_cast<UINT>(intro.settings.height / 16);
    const UINT syncInterval = intro.settings.verticalSync == 1 ? 1 : 0;

    for (;;) {
        waveOutGetPosition(intro.hWaveOut, &intro.time, sizeof(MMTIME));
        const uint32_t pos = intro.time.u.sample;

        const EnvelopeLevels levels = ReadEnvelopeLevels(pos);
        const int scene = UpdateFrame(intro.constants, intro.frame, pos, levels.L4, levels.L5);

        context->UpdateSubresource(intro.pConstants, 0, nullptr, &intro.constants, 4, 4);
        context->CSSetShader(intro.pCS[scene], nullptr, 0);
        context->Dispatch(groupsX, groupsY, 1);
        intro.pSwapChain->Present(syncInterval, 0);

        if (pos >= SONG_SAMPLES) ExitProcess(0);
        const bool closeRequested = WindowCloseRequested();
        if (GetAsyncKeyState(VK_ESCAPE) != 0 || closeRequested) ExitProcess(0);
    }
}
