#!/usr/bin/env bash
# Installs what is missing, builds for Linux, for Windows and for the web, and
# runs every test suite (the Windows programs' under Wine, with the HLSL
# compiler that tools/setup-wine-compiler.sh fetches, the web page's in
# headless Chromium).
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh
tools/build.sh
tools/build-windows.sh
tools/setup-wine-compiler.sh
tools/build-web.sh
tools/setup-web-tests.sh
cd build
ctest --output-on-failure --timeout 900 "$@"
