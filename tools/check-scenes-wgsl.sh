#!/usr/bin/env bash
# Checks that web/scenes.wgsl translates the shaders/scenes.hlsl of this tree:
# its "translates shaders/scenes.hlsl sha256 ..." line must carry the HLSL's
# SHA-256. Exit 0 when it does, 1 with what to do when it does not.
#   tools/check-scenes-wgsl.sh [SCENES.hlsl SCENES.wgsl]   (this tree's by default)
set -euo pipefail
tree=$(dirname "$0")/..
hlsl=${1:-$tree/shaders/scenes.hlsl}
wgsl=${2:-$tree/web/scenes.wgsl}
actual=$(sha256sum "$hlsl" | cut -d' ' -f1)
recorded=$(sed -n 's|^// translates shaders/scenes.hlsl sha256 \([0-9a-f]\{64\}\)$|\1|p' "$wgsl")
if [ -z "$recorded" ]; then
  echo "check-scenes-wgsl: $wgsl has no line '// translates shaders/scenes.hlsl sha256 HASH':" \
    "say which scenes.hlsl it translates (sha256sum $hlsl)" >&2
  exit 1
fi
if [ "$recorded" != "$actual" ]; then
  echo "check-scenes-wgsl: $hlsl has changed since $wgsl was translated from it" \
    "(sha256 $actual, the translation names $recorded): carry the change over into $wgsl," \
    "check it with the browser tests (ctest -R web_scene), then put the new hash in its 'translates' line" >&2
  exit 1
fi
