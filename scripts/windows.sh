#!/usr/bin/env bash
# Cross-builds the Windows executables, builds and checks the Windows zip, and runs
# the program-level tests against the executables under Wine. Usage: scripts/windows.sh
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh g++-mingw-w64-x86-64-posix wine wine64

cmake --preset windows -G Ninja
cmake --build --preset windows
# The tests themselves are Linux programs; they start the .exe files through wine.
cmake --preset default -G Ninja
cmake --build --preset default

bash scripts/package.sh windows

source scripts/wine-env.sh "$PWD/build/wine-prefix"
trap 'wineserver -k 2>/dev/null || true' EXIT
echo "== program-level tests against the Windows executables under Wine"
# Wine has now and then failed to start one of the many processes of a run (status 1,
# nothing printed; never reproduced by hand): a test that fails is run once more, and
# one that fails twice fails the run.
ctest --preset wine --repeat until-pass:2
