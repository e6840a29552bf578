#!/usr/bin/env bash
# Prepares the HLSL compiler with which the Wine tests draw the real scenes
# (README: Windows) into build-windows/scene-compiler/, beside the tests' own
# d3dcompiler_47.dll that the Windows build puts there:
#
#   d3dcompiler_wine10.dll  Wine 10's compiler, loadable from a program's folder,
#                           bound to w10d3d.dll instead of the running Wine's wined3d.dll
#   w10d3d.dll              Wine 10's wined3d.dll, whose vkd3d-shader compiles the scenes
#
# They come from Debian trixie's libwine package, pinned to one version and
# fetched with apt from Debian's archive, its signatures checked against the
# machine's Debian archive keyring: with a source list and package lists of
# this script's own in a temporary folder, so the machine's own apt sources and
# installed packages stay as they are. Nothing is installed system-wide, and
# nothing fetched is run here: the DLLs only ever run inside the tests' Wine
# prefixes. Run again, it does nothing once the DLLs of this version are there.
set -euo pipefail
cd "$(dirname "$0")/.."

version="10.0~repack-6"
archive="http://deb.debian.org/debian"
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
out=build-windows/scene-compiler
stamp="$out/wine-compiler.version"

if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$version" ] && [ -f "$out/d3dcompiler_wine10.dll" ] &&
   [ -f "$out/w10d3d.dll" ]; then
  exit 0
fi
tools/install-packages.sh apt debian-archive-keyring cmake make gcc
# The copies are made by the build machine's tool of the packer's folder.
cmake -S tools/packer -B build-windows/packer -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-windows/packer --target wine-dll-copy -j"$(nproc)" >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/lists/partial" "$work/cache/archives/partial" "$work/parts" "$work/download"
# apt fetches as its own unprivileged user where it runs as root.
chmod 755 "$work"
if [ "$(id -u)" -eq 0 ] && id _apt >/dev/null 2>&1; then
  chown _apt "$work/lists/partial" "$work/cache/archives/partial" "$work/download"
fi
echo "deb [signed-by=$keyring] $archive trixie main" >"$work/sources.list"
apt_options=(
  -o "Dir::Etc::SourceList=$work/sources.list" -o "Dir::Etc::SourceParts=$work/parts"
  -o "Dir::State::Lists=$work/lists" -o "Dir::Cache=$work/cache"
  -o "APT::Architectures::=amd64" -o "Acquire::Languages=none"
)
if ! apt-get "${apt_options[@]}" -qq update ||
   ! (cd "$work/download" && apt-get "${apt_options[@]}" -qq download "libwine:amd64=$version"); then
  echo "setup-wine-compiler: cannot fetch libwine $version from $archive (trixie):" \
       "the Wine tests that draw the scenes cannot run without it" >&2
  exit 1
fi
dpkg-deb -x "$work"/download/libwine_*.deb "$work/package"
dlls="$work/package/usr/lib/x86_64-linux-gnu/wine/x86_64-windows"

mkdir -p "$out"
build-windows/packer/wine-dll-copy "$dlls/d3dcompiler_47.dll" "$out/d3dcompiler_wine10.dll" wined3d.dll=w10d3d.dll
build-windows/packer/wine-dll-copy "$dlls/wined3d.dll" "$out/w10d3d.dll"
echo "$version" >"$stamp"
echo "setup-wine-compiler: Wine $version's HLSL compiler is in $out"
