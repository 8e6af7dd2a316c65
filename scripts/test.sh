#!/usr/bin/env bash
# Builds the toolkit and runs every test. Usage: scripts/test.sh [default|sanitize]
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-default}
bash scripts/deps.sh
cmake --preset "$preset" -G Ninja
cmake --build --preset "$preset"
ctest --preset "$preset"
