#include "tools/studio/studio_loop.h"

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "host/intro_state.h"
#include "tools/studio/scene_reload.h"
#include "tools/studio/studio_reload.h"
#include "tools/studio/studio_state.h"

namespace {

// Seeks to `pos`, or to the last frame rendered where the song is not rendered that far yet;
// returns where it went.
uint32_t Seek(uint32_t pos) {
    const uint32_t ready = studio.playback.song.ready->load(std::memory_order_acquire);
    if (ready < SONG_SAMPLES && pos >= ready) pos = FrameAtOrBefore(ready > 0 ? ready - 1 : 0, STUDIO_FPS);
    SeekTo(studio.playback, pos);
    return pos;
}

// A key's jump: one that leaves the loop ends it.
void JumpTo(uint32_t pos) { studio.loop = LoopAfterJump(studio.loop, Seek(pos)); }

void TogglePause() {
    if (studio.playback.paused) {
        ResumePlayback(studio.playback);
        return;
    }
    PausePlayback(studio.playback);
    // Held on a capture frame, so the picture is that frame's still.
    SeekTo(studio.playback, FrameAtOrBefore(PlaybackAt(studio.playback), STUDIO_FPS));
}

void OnKey(int key, bool shift) {
    const uint32_t pos = PlaybackAt(studio.playback);
    const int64_t step = shift ? LONG_SEEK_SAMPLES : SHORT_SEEK_SAMPLES;
    switch (key) {
        case VK_ESCAPE: ExitProcess(0);
        case VK_SPACE: TogglePause(); return;
        case VK_LEFT: JumpTo(SeekBy(pos, -step, STUDIO_FPS)); return;
        case VK_RIGHT: JumpTo(SeekBy(pos, step, STUDIO_FPS)); return;
        case VK_HOME: JumpTo(0); return;
        case 'L': studio.loop = studio.loop.on ? Loop{} : LoopOverSlot(pos, STUDIO_FPS); return;
        case 'F':
            intro.settings.fullscreen = !intro.settings.fullscreen;
            intro.pSwapChain->SetFullscreenState(intro.settings.fullscreen ? TRUE : FALSE, nullptr);
            return;
        default:
            if (key >= '1' && key < '1' + SCENE_SLOTS) JumpTo(SlotStart(key - '1', STUDIO_FPS));
            return;
    }
}

void ShowTitle(uint32_t pos) {
    std::string notes;
    for (const std::string& note : {std::string(studio.compilingScenes ? "compiling the scenes" : ""),
                                    studio.scenesProblem, studio.songProblem})
        if (!note.empty()) notes += (notes.empty() ? "" : " | ") + note;
    const std::string title = TitleText(pos, studio.playback.paused, studio.frameSeconds, studio.loop, notes);
    if (title == studio.title) return;
    studio.title = title;
    SetTitle(title.c_str());
}

// Groups of 16 that cover `pixels`: the last one reaches past a side that is
// not a multiple of 16, and its writes there fall outside the image, which
// Direct3D 11 and Vulkan alike leave without effect. The picture is then
// whole, as capture's (which pads and crops).
UINT GroupsCovering(int pixels) { return static_cast<UINT>((pixels + SCENE_TILE_SIZE - 1) / SCENE_TILE_SIZE); }

}  // namespace

bool HandleMessages() {
    bool changed = false;
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) ExitProcess(0);
        if (msg.message == WM_KEYDOWN) {
            OnKey(static_cast<int>(msg.wParam), GetKeyState(VK_SHIFT) < 0);
            changed = true;
            continue;  // the edit control's own keys (typing into it) are not wanted
        }
        DispatchMessageA(&msg);
    }
    if (!IsWindow(intro.hwnd)) ExitProcess(0);
    return changed;
}

int WhileAnsweringEscape(const std::function<int()>& task) {
    std::atomic<bool> done{false};
    int result = 0;
    std::thread worker([&] {
        result = task();
        done.store(true);
    });
    while (!done.load()) {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT || (msg.message == WM_KEYDOWN && msg.wParam == VK_ESCAPE)) ExitProcess(0);
            if (msg.message != WM_KEYDOWN) DispatchMessageA(&msg);
        }
        if (!IsWindow(intro.hwnd)) ExitProcess(0);
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
    worker.join();
    return result;
}

// The window is of the "edit" class, whose own procedure takes WM_SETTEXT (what
// SetWindowTextA sends) as the text to edit, and would draw it over the picture:
// the title is given to the default procedure, which keeps it as the window's
// name for the taskbar and the window manager.
void SetTitle(const char* text) {
    DefWindowProcA(intro.hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text));
}

void RunStudioLoop() {
    ID3D11DeviceContext* context = intro.pImmediateContext;
    const UINT groupsX = GroupsCovering(intro.settings.width);
    const UINT groupsY = GroupsCovering(intro.settings.height);
    uint32_t drawnAt = UINT32_MAX;
    for (;;) {
        const double start = SecondsNow();
        bool changed = DoHandedWork();
        changed |= HandleMessages();

        const uint32_t heard = PlaybackAt(studio.playback);
        if (PositionInLoop(studio.loop, heard) != heard) {
            Seek(PositionInLoop(studio.loop, heard));  // the loop's own return: it stays on
        } else if (heard >= SONG_SAMPLES && !studio.playback.paused) {
            // The song is over: held on its last frame until a key says where to go.
            PausePlayback(studio.playback);
            SeekTo(studio.playback, LastFramePosition(STUDIO_FPS));
        }
        const uint32_t pos = PlaybackAt(studio.playback);

        if ((pos == drawnAt && !changed) || studio.compilingScenes) {
            // Nothing new to draw (paused), or the device is busy with new shaders: look
            // again soon, but leave the cores to others.
            ShowTitle(pos);
            std::this_thread::sleep_for(std::chrono::milliseconds(15));
            continue;
        }
        const EnvelopeSource envelope = {studio.playback.song.envelope,
                                         studio.playback.song.ready->load(std::memory_order_acquire)};
        const int scene = MusicValuesAt(studio.values, envelope, pos, intro.constants);
        context->UpdateSubresource(intro.pConstants, 0, nullptr, &intro.constants, 4, 4);
        context->CSSetShader(intro.pCS[scene], nullptr, 0);
        context->Dispatch(groupsX, groupsY, 1);
        intro.pSwapChain->Present(0, 0);
        drawnAt = pos;
        studio.frameSeconds = SecondsNow() - start;
        ShowTitle(pos);
    }
}
