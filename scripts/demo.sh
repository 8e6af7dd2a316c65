#!/usr/bin/env bash
# Builds the programs and the sample maker (no tests, no benchmarks: preset
# `demo`, in build/demo-tools), makes a sample of its own and runs the programs on
# it in build/demo. Installs only the compiler and build tools when they are missing.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh build
cmake --preset demo -G Ninja >/dev/null
cmake --build --preset demo
bin=$PWD/build/demo-tools/bin
demo=$PWD/build/demo
rm -rf "$demo" && mkdir -p "$demo" && cd "$demo"

# A packed file of ten bytes "A": a literal and one reference at distance 1.
printf '\x00\x00\x00\x10\x00\x00\x00\x08\x00\x00\x00\x0A\x01\x41\xEE\xF6' > sample.bin
"$bin/zvunpack" sample.bin
echo "zvunpack sample.bin -> $(od -An -c 'sample expanded.bin' | tr -s ' ')"

# A synthetic Zorvan image (packed files of random tokens and game-like text, no game data), extracted.
"$bin/zvsample" zv sample.z64
"$bin/zvextract" sample.z64 > extract.log
echo "zvextract sample.z64 -> $(wc -l < extract.log) packed files; first: $(head -1 extract.log)," \
  "$(find binaries -type f | wc -l) raw copies, $(find decompressed -type f | wc -l) expanded files"

# The rest of the road: pack an expanded file again and check that it expands back.
expanded=(decompressed/*)
first=${expanded[0]}
"$bin/zvpack" "$first" repacked.bin < /dev/null > pack.log
"$bin/zvunpack" repacked.bin
cmp "$first" "repacked expanded.bin"
echo "zvpack '$first' -> repacked.bin ($(wc -c < repacked.bin) bytes), which expands back unchanged"

# The road closed: an edited expanded file goes back into the image, and the
# change travels as a patch.
mkdir -p edit && cp "$first" edit/
edited="edit/$(basename "$first")"
printf 'EDITED' | dd of="$edited" bs=1 seek=16 conv=notrunc 2>/dev/null
"$bin/zvrom" insert sample.z64 "$edited" -o edited.z64 > insert.log
"$bin/zvrom" patch sample.z64 edited.z64 -o edited.bps > /dev/null
"$bin/zvrom" apply sample.z64 edited.bps -o patched.z64 > /dev/null
cmp edited.z64 patched.z64
echo "zvrom insert '$edited' -> edited.z64; zvrom patch -> edited.bps ($(wc -c < edited.bps) bytes)," \
  "which zvrom apply turns back into edited.z64"

# Every text file of the image as a script, and built back into the bytes zvextract wrote.
"$bin/zvscript" dump sample.z64 -d scripts > dump.log
"$bin/zvscript" build scripts/* -d rebuilt > build.log
for built in rebuilt/*; do cmp "$built" "decompressed/$(basename "$built")"; done
echo "zvscript dump sample.z64 -d scripts -> $(wc -l < dump.log) scripts of the" \
  "$("$bin/zvrom" list sample.z64 --csv | grep -c ',text$') files zvrom list calls text;" \
  "zvscript build -d gives each of them back byte for byte"

# A game text in the games' EUC-style encoding with a colour code, a glyph and a prompt,
# turned into a Shift_JIS page: Enter starts a transposition, the space bar quits.
printf 'Hello \x00\x49\xa4\xb3\xa4\xf3\xa4\xcb\xa4\xc1\xa4\xcf #0$W' > message.bin
printf '\nmessage.bin\n ' | "$bin/zvtext" > text.log
body=$(iconv -f SHIFT_JIS -t UTF-8 'message new.htm' | tr '\n' ' ' | sed 's/.*text=000000>//; s/<\/body>.*//')
echo "zvtext message.bin -> message new.htm, whose body reads: $body"

# The same text as an editable script, and back to the game's bytes.
"$bin/zvscript" dump message.bin -o message.txt
"$bin/zvscript" build message.txt -o message-again.bin
cmp message.bin message-again.bin
echo "zvscript dump message.bin -> message.txt: $(head -1 message.txt); zvscript build gives message.bin back"
