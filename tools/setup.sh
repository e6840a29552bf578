#!/usr/bin/env bash
# Installs every Debian package the build, the programs and the tests need.
# Idempotent: it runs apt-get only when something is missing.
set -euo pipefail

packages=(
  build-essential cmake pkg-config ccache
  libsdl2-dev libvulkan-dev mesa-vulkan-drivers vulkan-tools vulkan-validationlayers
  glslang-dev glslang-tools spirv-tools
  libgtest-dev libgmock-dev libbenchmark-dev
  libpng-dev libavcodec-dev libavformat-dev libavutil-dev libswscale-dev libswresample-dev ffmpeg
  clang libclang-rt-14-dev
  xvfb xfonts-base xauth xdotool x11-utils imagemagick sox
  libcli11-dev
  slurmctld slurmd slurm-client munge
  # The Windows build, and its tests under Wine (whose Direct3D runs on Mesa's OpenGL).
  g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev wine wine64 libgl1-mesa-dri libglx-mesa0
  # The web page and its tests in headless Chromium.
  chromium nodejs python3 emscripten node-acorn
)

exec "$(dirname "$0")/install-packages.sh" "${packages[@]}"
