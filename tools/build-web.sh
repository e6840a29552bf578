#!/usr/bin/env bash
# Writes build-web/: the demo as static files that any static web server can
# serve as they are (no server code, no special response headers), with
# index.html at the top. The folder is put together beside the old one and
# takes its place only when complete.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-packages.sh coreutils

out=build-web
next=$(mktemp -d "$PWD/.build-web.XXXXXX")
trap 'rm -rf "$next"' EXIT

# The page: markup, style, modules and the scenes' WGSL.
cp web/*.html web/*.css web/*.js web/*.wgsl "$next"/

# --- WebAssembly: the synthesizer's build step goes here; it writes its files
# --- into "$next" beside the page.

chmod -R a+rX "$next"
rm -rf "$out.old"
[ -d "$out" ] && mv "$out" "$out.old"
mv "$next" "$out"
rm -rf "$out.old"
trap - EXIT
echo "build-web: $(cd "$out" && ls | tr '\n' ' ')"
