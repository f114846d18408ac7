#!/usr/bin/env bash
# tools/fuzz.sh [SECONDS] [TARGET...]: builds the fuzz targets (the fuzz preset, clang with
# libFuzzer) and runs each for SECONDS (default 60), from the committed seeds in fuzz/seeds and
# the corpus each run has grown in build/fuzz/corpus. A finding stops the script with the input
# that made it kept in build/fuzz/findings, which the target reruns when given it as argument.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
shift || true
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
build=build/fuzz
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for source in fuzz/*_fuzzer.cc; do
    name="$(basename "$source" .cc)"
    targets+=("${name%_fuzzer}")
  done
fi
mkdir -p "$build/findings"
failed=()
for target in "${targets[@]}"; do
  corpus="$build/corpus/$target"
  mkdir -p "$corpus"
  seeds=()
  [ -d "fuzz/seeds/$target" ] && seeds=("fuzz/seeds/$target")
  log="$build/findings/$target.log"
  # -max_len leaves room for the largest seed (the catalog's 15 KB); -timeout catches a run that
  # would wait for ever.
  if "$build/fuzz/${target}_fuzzer" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=4096 \
      -max_len=20000 -print_final_stats=1 -artifact_prefix="$build/findings/$target-" \
      "$corpus" "${seeds[@]}" >"$log" 2>&1; then
    runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")"
    echo "fuzz $target: ${runs:-?} inputs in ${seconds} s, nothing found"
  else
    echo "fuzz $target: FOUND A FAULT (log: $log)"
    grep -E 'zelmor fuzz:|ERROR:|SUMMARY:|Test unit written' "$log" | head -n 8 | sed 's/^/  /'
    failed+=("$target")
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: faults found by ${failed[*]}"
  exit 1
fi
