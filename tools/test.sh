#!/usr/bin/env bash
# Installs what is missing, builds for Linux and for Windows, and runs every
# test suite (the Windows programs' under Wine).
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh
tools/build.sh
tools/build-windows.sh
cd build
ctest --output-on-failure --timeout 900 "$@"
