#!/usr/bin/env bash
# Cross-builds the Windows programs with mingw-w64 into build-windows/:
# intro.exe (built for size, host/intro_windows.cmake), its packed
# intro-packed.exe, render-song.exe and studio.exe (and intro-probe.exe,
# intro-probe-packed.exe, intro-soundtrack.exe, studio-probe.exe and
# dxbc-listing.exe, which the Wine tests run), and last prints a line of sizes
# (bench/exe_sizes.sh). Installs the cross compiler when it is missing.
# Builds again only what changed; with ccache, compiles are shared across
# checkouts too.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-packages.sh cmake make ccache g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev

launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR="$PWD"
fi
# The toolchain is chosen once, when the build folder is made; naming it again
# on a configured folder only draws CMake's "not used" warning.
toolchain=()
[ -f build-windows/CMakeCache.txt ] || toolchain=(-DCMAKE_TOOLCHAIN_FILE=tools/windows/mingw-w64-x86_64.cmake)
# The packer runs on this machine at build time: built first, for it.
cmake -S tools/packer -B build-windows/packer -DCMAKE_BUILD_TYPE=Release "${launcher[@]}" >/dev/null
cmake --build build-windows/packer -j"$(nproc)"
cmake -S . -B build-windows "${toolchain[@]}" -DCMAKE_BUILD_TYPE=Release "${launcher[@]}" \
  -DINTRO_PACKER="$PWD/build-windows/packer/intro-pack" >/dev/null
cmake --build build-windows -j"$(nproc)"
echo "build-windows: $(cd build-windows && ls intro.exe intro-packed.exe render-song.exe studio.exe | tr '\n' ' ')"
bench/exe_sizes.sh build-windows
