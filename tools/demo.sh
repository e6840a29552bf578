#!/usr/bin/env bash
# The README's first command: installs what is missing, builds, and plays the demo.
#
#   tools/demo.sh [width height [fullscreen [vsync]]]     (default: 1280 720, windowed)
#
# Where there is no display to play it on, it says so and renders, in a few
# minutes even without a GPU, what lets you see and hear the demo anyway:
#   build/demo-preview/soundtrack.wav   the whole soundtrack (32-bit float WAV)
#   build/demo-preview/preview.mp4      the whole demo at 320x180, one picture a second, with sound
#   build/demo-preview/sheet.png        stills every 6 s, one row per 30 s scene
# and tells how to make the full capture.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/setup.sh
tools/build.sh

intro=build/host/intro
capture=build/tools/capture/capture
render_song=build/tools/render-song/render-song

has_display() {
    if [ -n "${WAYLAND_DISPLAY:-}" ]; then return 0; fi
    [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1
}

if has_display && [ -x "$intro" ]; then
    if [ $# -eq 0 ]; then set -- 1280 720; fi
    exec "$intro" "$@"
fi

if has_display; then
    echo "demo: $intro was not built; making a preview instead."
elif [ -n "${DISPLAY:-}" ]; then
    echo "demo: the display $DISPLAY cannot be opened; making a preview to watch and hear instead."
else
    echo "demo: no display here (DISPLAY is not set); making a preview to watch and hear instead."
fi

out=build/demo-preview
mkdir -p "$out"
start=$(date +%s)

echo "demo: rendering the soundtrack..."
"$render_song" -o "$out/soundtrack.wav"

# One picture a second across the whole song keeps this to a few minutes on a
# CPU; the sound track is the whole song. (Music phase and flash are sampled
# once a second too, so flashes show less often than in the real thing.)
echo "demo: rendering the preview: 180 frames at 320x180 (the time left is shown as it goes)..."
log="$out/capture.log"
"$capture" -o "$out/preview.mp4" --size 320x180 --fps 1 2>&1 | tee "$log"

echo "demo: making the contact sheet..."
# Frames 0, 6, 12, ... 174: five a row, so each row is one 30-second scene.
ffmpeg -v error -y -i "$out/preview.mp4" \
    -vf "select='not(mod(n\,6))',tile=5x6:padding=4:margin=4" \
    -fps_mode passthrough -frames:v 1 "$out/sheet.png"

# The full capture's time, from this machine's pace at a quarter of its pixels.
per_frame=$(sed -n 's/.*(\([0-9.]*\) s a frame).*/\1/p' "$log" | tail -n 1)
estimate=""
if [ -n "$per_frame" ]; then
    estimate=$(awk -v s="$per_frame" 'BEGIN {
        t = s * 4 * 5400; printf "about %d h %02d min here", t / 3600, (t % 3600) / 60 }')
fi

cat <<EOF

demo: done in $(( $(date +%s) - start )) s. Look and listen:
  $out/soundtrack.wav   the soundtrack
  $out/preview.mp4      the whole demo, one picture a second, with sound
  $out/sheet.png        a contact sheet: a row per scene, a still every 6 seconds

The full capture, 640x360 at 30 frames a second (${estimate:-hours on a CPU}; Ctrl-C keeps what is done as demo.partial.mp4):
  $capture -o demo.mp4
Larger, or a part of it:  $capture -o demo.mp4 --size 1280x720 --from 60 --to 90
On a machine with a display, tools/demo.sh plays the demo itself.
EOF
