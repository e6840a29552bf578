#!/usr/bin/env bash
# Installs every Debian package the build, the programs and the tests need.
# Idempotent: it runs apt-get only when something is missing.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  libsdl2-dev libvulkan-dev mesa-vulkan-drivers vulkan-tools
  glslang-dev glslang-tools spirv-tools
  libgtest-dev libgmock-dev libbenchmark-dev
  libpng-dev libavcodec-dev libavformat-dev libavutil-dev libswscale-dev libswresample-dev ffmpeg
  clang libclang-rt-14-dev
  xvfb xauth xdotool x11-utils imagemagick sox
  libcli11-dev
  slurmctld slurmd slurm-client munge
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
