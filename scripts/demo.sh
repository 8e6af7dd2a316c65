#!/usr/bin/env bash
# Builds the toolkit, makes a sample of its own and runs the programs on it in build/demo.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake --preset default -G Ninja >/dev/null
cmake --build --preset default
bin=$PWD/build/default/bin
demo=$PWD/build/demo
rm -rf "$demo" && mkdir -p "$demo" && cd "$demo"

# A packed file of ten bytes "A": a literal and one reference at distance 1.
printf '\x00\x00\x00\x10\x00\x00\x00\x08\x00\x00\x00\x0A\x01\x41\xEE\xF6' > sample.bin
"$bin/zvunpack" sample.bin
echo "zvunpack sample.bin -> $(od -An -c 'sample expanded.bin' | tr -s ' ')"

# A synthetic Zorvan image (packed files of random tokens, no game data), extracted.
"$bin/zvsample" zv sample.z64
"$bin/zvextract" sample.z64 > extract.log
echo "zvextract sample.z64 -> $(wc -l < extract.log) packed files; first: $(head -1 extract.log)," \
  "$(ls binaries | wc -l) raw copies, $(ls decompressed | wc -l) expanded files"
