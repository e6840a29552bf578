// The frame loop: playback position in, one scene frame out, until the song
// has played or Escape is pressed.
#include "host/intro_state.h"

namespace {

// Takes the window's messages and hands each to its window procedure: Windows
// keeps a WM_PAINT in the queue until it is dispatched, and closing the window
// (Alt+F4, the window manager) is carried out by the procedure. True when the
// window is gone or a quit was asked for.
bool WindowClosed() {
    bool quit = false;
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) quit = true;
        DispatchMessageA(&msg);
    }
    return quit || !IsWindow(intro.hwnd);
}

}  // namespace

void RunFrameLoop() {
    ID3D11DeviceContext* context = intro.pImmediateContext;
    const UINT groupsX = static_cast<UINT>(intro.settings.width / SCENE_TILE_SIZE);
    const UINT groupsY = static_cast<UINT>(intro.settings.height / SCENE_TILE_SIZE);
    const UINT syncInterval = intro.settings.verticalSync == 1 ? 1 : 0;

    for (;;) {
        const uint32_t pos = PlaybackPosition();

        const EnvelopeLevels levels = ReadEnvelopeLevels(pos);
        const int scene = UpdateFrame(intro.constants, intro.frame, pos, levels.L4, levels.L5);

        context->UpdateSubresource(intro.pConstants, 0, nullptr, &intro.constants, 4, 4);
        context->CSSetShader(intro.pCS[scene], nullptr, 0);
        context->Dispatch(groupsX, groupsY, 1);
        intro.pSwapChain->Present(syncInterval, 0);

        if (pos >= SONG_SAMPLES) ExitProcess(0);
        const bool closed = WindowClosed();
        if (GetAsyncKeyState(VK_ESCAPE) != 0 || closed) ExitProcess(0);
    }
}
