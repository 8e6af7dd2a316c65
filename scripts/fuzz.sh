#!/usr/bin/env bash
# Builds the fuzz targets (preset `fuzz`: clang, AddressSanitizer,
# UndefinedBehaviorSanitizer, libFuzzer) and runs each for a bounded time, all
# at once. Prints each target's execution count; on a crash, a sanitizer
# report, a timeout or a mismatch it prints the log and the failing input in
# hex, and exits non-zero. Usage: scripts/fuzz.sh [seconds per target]
set -uo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
bash scripts/deps.sh clang libclang-rt-14-dev || exit 1
cmake --preset fuzz -G Ninja >/dev/null || exit 1
cmake --build --preset fuzz -j8 || exit 1

build=$PWD/build/fuzz
work=$build/run
rm -rf "$work" && mkdir -p "$work"
"$build/bin/zv_fuzz_seeds" "$work/seeds" || exit 1

# Input size caps: the encoder's reference search, the walk's images and the patch pairs stay small.
declare -A max_len=([bps]=8192 [expand]=4096 [press]=2048 [script]=4096 [smallest]=4096 [transpose]=4096 [walk]=8192)

targets=()
for program in "$build"/bin/fuzz_*; do
  targets+=("$(basename "$program" | sed 's/^fuzz_//')")
done
if ((${#targets[@]} == 0)); then
  echo "fuzz: no targets were built" >&2
  exit 1
fi

pids=()
for t in "${targets[@]}"; do
  mkdir -p "$work/$t/corpus" "$work/$t/artifacts"
  seeds=("$work/seeds/$t")
  [ -d "fuzz/regressions/$t" ] && seeds+=("fuzz/regressions/$t")
  "$build/bin/fuzz_$t" -max_total_time="$seconds" -max_len="${max_len[$t]:-4096}" -timeout=20 \
    -rss_limit_mb=2048 -close_fd_mask=1 -print_final_stats=1 -artifact_prefix="$work/$t/artifacts/" \
    "$work/$t/corpus" "${seeds[@]}" >"$work/$t/log" 2>&1 &
  pids+=($!)
done

failed=0
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  wait "${pids[$i]}"
  status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$t/log" | tail -1)
  echo "fuzz_$t: ${runs:-?} executions in ${seconds} s, exit status $status"
  shopt -s nullglob
  artifacts=("$work/$t/artifacts"/*)
  shopt -u nullglob
  if ((status != 0 || ${#artifacts[@]} > 0)); then
    failed=1
    echo "---- fuzz_$t log (last 80 lines) ----"
    tail -n 80 "$work/$t/log"
    for a in "${artifacts[@]}"; do
      echo "---- failing input $(basename "$a") ($(stat -c %s "$a") bytes), in hex; keep it in fuzz/regressions/$t/ ----"
      od -An -tx1 -v "$a"
    done
  fi
done
exit "$failed"
