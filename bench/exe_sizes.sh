#!/usr/bin/env bash
# bench/exe_sizes.sh [BUILD_DIR] - one line with the bytes of the Windows
# build's intro.exe and intro-packed.exe and of what each part of the project
# puts into intro.exe: code (.text) per source folder, the song tables (the
# song folder's data) and the HLSL (the shaders folder's data), from the link
# map of intro-parts.exe, the same objects linked without the link-time
# optimisation that makes intro.exe one unit whose code no longer tells where
# it came from. "runtime" is what the C and C++ runtimes and the system's
# import libraries add. tools/build-windows.sh prints it last, so that a
# change that costs bytes shows in every build's output.
set -euo pipefail
dir=${1:-build-windows}
limit=16384  # what a packed intro.exe of its class may weigh
for file in "$dir/intro.exe" "$dir/intro-packed.exe" "$dir/intro-parts.exe" "$dir/intro-parts.map"; do
  [ -f "$file" ] || { echo "exe_sizes: $file is missing: run tools/build-windows.sh" >&2; exit 1; }
done
exe=$(stat -c %s "$dir/intro.exe")
packed=$(stat -c %s "$dir/intro-packed.exe")
unoptimised=$(stat -c %s "$dir/intro-parts.exe")
if [ "$packed" -le "$limit" ]; then
  verdict="within $limit"
else
  verdict="$((packed - limit)) over $limit"
fi

# intro.exe's own objects are gathered in one archive, so a file's folder is
# found from its source's name: "name.cpp folder" for each folder of the demo.
root=$(cd "$(dirname "$0")/.." && pwd)
folders=$(cd "$root" && for f in host platform synth song shaders; do
  find "$f" -maxdepth 1 -name '*.cpp' -printf "%f $f\n"
done)

# An input section's line: " .name  0xADDRESS  0xSIZE  file", the name on a
# line of its own when it is long. Output sections start in column 0.
parts=$(awk -v folders="$folders" '
  BEGIN {
    n = split(folders, lines, "\n")
    for (i = 1; i <= n; ++i) { split(lines[i], f, " "); folder[f[1]] = f[2] }
  }
  function hex(text,    value, i) {
    value = 0
    for (i = 3; i <= length(text); ++i) value = value * 16 + index("0123456789abcdef", substr(text, i, 1)) - 1
    return value
  }
  # intro-parts.exe is linked in the host folder: the other folders are "../name/",
  # the libraries of the system absolute paths.
  function part(file,    name) {
    # "objects.a(name.cpp.obj)": the folder of name.cpp
    if (match(file, /\(([^()]+)\.obj\)$/)) {
      name = substr(file, RSTART + 1, RLENGTH - 6)
      if (name ~ /song_fast_path/) return "song fast path"
      if (name in folder) return folder[name] == "platform" ? "host" : folder[name]
    }
    if (file ~ /^\.\.\/synth\//) return "synth"
    if (file ~ /^\.\.\/song\/.*song_fast_path/) return "song fast path"
    if (file ~ /^\.\.\/song\//) return "song"
    if (file ~ /^\.\.\/shaders\//) return "shaders"
    if (file ~ /^[A-Za-z]/) return "host"
    return "runtime"
  }
  function add(size, file) {
    # Before the first output section, the map lists the input sections the
    # linker dropped: none of them is in the program.
    if (output == "" || output == ".bss" || output == "/DISCARD/" || file == "") return
    bytes[(output == ".text" ? "code " : "data ") part(file)] += hex(size)
  }
  # Output sections start in column 0; the list of what the linker drops
  # (the link-time code of the objects among it) is one too.
  /^(\.[A-Za-z]|\/DISCARD\/)/ { output = $1; next }
  /^ \.[^ ]+$/ { pending = 1; next }
  pending && /^ +0x/ { pending = 0; add($2, $3); next }
  { pending = 0 }
  /^ \.[^ ]+ +0x[0-9a-f]+ +0x[0-9a-f]+ / { add($3, $4) }
  END {
    printf "code: host %d, synth %d, song %d, song fast path %d, runtime %d; song tables %d; HLSL %d; " \
           "other data: song fast path %d, host %d, synth %d, runtime %d",
      bytes["code host"], bytes["code synth"], bytes["code song"], bytes["code song fast path"],
      bytes["code runtime"], bytes["data song"], bytes["data shaders"], bytes["data song fast path"],
      bytes["data host"], bytes["data synth"], bytes["data runtime"]
  }' "$dir/intro-parts.map")
echo "sizes (bytes): intro.exe $exe, intro-packed.exe $packed ($verdict); without link-time optimisation $unoptimised, its parts: $parts"
