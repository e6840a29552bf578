#!/usr/bin/env bash
# Writes build-web/: the demo as static files that any static web server can
# serve as they are (no server code, no special response headers), with
# index.html at the top. The folder is put together beside the old one and
# takes its place only when complete.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-packages.sh coreutils
# The scenes' WGSL is a translation by hand: refuse one older than the HLSL.
tools/check-scenes-wgsl.sh

out=build-web
next=$(mktemp -d "$PWD/.build-web.XXXXXX")
trap 'rm -rf "$next"' EXIT

# The page: markup, style, modules, the scenes' WGSL and their noise's sines.
cp web/*.html web/*.css web/*.js web/*.wgsl "$next"/

# The synthesizer and the frame clock compiled to WebAssembly (the top
# CMakeLists.txt's emscripten branch: the native libraries under the native
# build's floating-point rules, web/wasm's exports), and the Node.js form of
# render-song. Debian's emscripten runs its JavaScript passes with the acorn
# parser from Debian's Node.js module folder.
tools/install-packages.sh emscripten node-acorn
# A build folder configured from another source folder (web/wasm, before
# the modules were built from the top one) is made again.
if [ -f build-web-wasm/CMakeCache.txt ] &&
   ! grep -qx "CMAKE_HOME_DIRECTORY:INTERNAL=$PWD" build-web-wasm/CMakeCache.txt; then
  rm -rf build-web-wasm
fi
emcmake cmake -S . -B build-web-wasm -DCMAKE_BUILD_TYPE=Release >/dev/null
NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH} \
  cmake --build build-web-wasm --target synth_module clock_module -j"$(nproc)"
cp build-web-wasm/out/*.js build-web-wasm/out/*.wasm web/render-song.mjs "$next"/
# Node.js reads the folder's .js files as ES modules, as browsers do.
echo '{ "type": "module" }' > "$next"/package.json

chmod -R a+rX "$next"
rm -rf "$out.old"
[ -d "$out" ] && mv "$out" "$out.old"
mv "$next" "$out"
rm -rf "$out.old"
trap - EXIT
echo "build-web: $(cd "$out" && ls | tr '\n' ' ')"
