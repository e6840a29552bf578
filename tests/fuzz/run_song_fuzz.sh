#!/usr/bin/env bash
# Builds the song file fuzzer with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) and runs it briefly over the seed corpus.
#
#   run_song_fuzz.sh REPO_ROOT WORK_DIR SECONDS SOURCE...
#
# A missing clang is an error, not a skip: the loader must be fuzzed.
set -euo pipefail
root=$1 work=$2 seconds=$3
shift 3

clangxx=${CLANGXX:-clang++}
if ! command -v "$clangxx" >/dev/null 2>&1; then
  echo "song fuzz: $clangxx not found; install Debian's clang and libclang-rt-14-dev (tools/setup.sh)" >&2
  exit 1
fi

mkdir -p "$work/new-inputs"
fuzzer=$work/song_file_fuzz
"$clangxx" -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$root" "$root/tests/fuzz/song_file_fuzz.cpp" "$@" -o "$fuzzer"

# New inputs go to the work directory; the committed seeds stay as they are.
cd "$work"
"$fuzzer" -max_total_time="$seconds" -max_len=10000 -timeout=5 -rss_limit_mb=2048 -print_final_stats=1 \
  new-inputs "$root/tests/fuzz/song_corpus"
