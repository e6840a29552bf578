#!/usr/bin/env bash
# Builds a song fuzzer with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) and runs it briefly over its seed corpus: the
# song file loader's (song_file_fuzz.cpp, song_corpus) or the song text
# reader's (song_text_fuzz.cpp, song_text_corpus).
#
#   run_song_fuzz.sh REPO_ROOT WORK_DIR SECONDS NAME SOURCE...
#
# A missing clang is an error, not a skip: the loaders must be fuzzed.
set -euo pipefail
root=$1 work=$2 seconds=$3 name=$4
shift 4
case $name in
  song_file) corpus=song_corpus max_len=10000 ;;
  song_text) corpus=song_text_corpus max_len=40000 ;;
  *) echo "song fuzz: no fuzzer $name" >&2; exit 1 ;;
esac

clangxx=${CLANGXX:-clang++}
if ! command -v "$clangxx" >/dev/null 2>&1; then
  echo "song fuzz: $clangxx not found; install Debian's clang and libclang-rt-14-dev (tools/setup.sh)" >&2
  exit 1
fi

mkdir -p "$work/new-inputs"
fuzzer=$work/${name}_fuzz
"$clangxx" -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$root" "$root/tests/fuzz/${name}_fuzz.cpp" "$@" -o "$fuzzer"

# New inputs go to the work directory; the committed seeds stay as they are.
dict=()
if [ -f "$root/tests/fuzz/$name.dict" ]; then dict=(-dict="$root/tests/fuzz/$name.dict"); fi
cd "$work"
"$fuzzer" -max_total_time="$seconds" -max_len=$max_len -timeout=5 -rss_limit_mb=2048 -print_final_stats=1 \
  "${dict[@]}" new-inputs "$root/tests/fuzz/$corpus"
