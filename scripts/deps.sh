#!/usr/bin/env bash
# Installs, from Debian's packages, what this machine lacks: with `build`, only the
# compiler and build tools (all the demo needs); otherwise also what the tests and
# benchmarks need. Usage: scripts/deps.sh [build] [extra package ...]
set -euo pipefail
build_packages=(cmake ninja-build g++)
# GoogleTest, Google Benchmark, tmux (a terminal for the key tests), Chromium with a
# Japanese font and poppler-utils (the page in a browser and printed), GNU time
# (peak memory in the zvunpack benchmark); Debian's Python headers, pybind11 and
# pytest (the Python module and its tests), help2man (the manual pages); xdelta3
# and bsdiff (the baselines of zvrom_patch_compare).
test_packages=(libgtest-dev libgmock-dev libbenchmark-dev tmux chromium fonts-ipafont-gothic
               poppler-utils time python3-dev pybind11-dev python3-pytest help2man xdelta3 bsdiff)
packages=("${build_packages[@]}")
if [ "${1:-}" = build ]; then
  shift
else
  packages+=("${test_packages[@]}")
fi
packages+=("$@")
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  as_root=()
  [ "$(id -u)" -eq 0 ] || as_root=(sudo)
  "${as_root[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
