#!/usr/bin/env bash
# Builds and runs every test: the release build, then the build with AddressSanitizer and
# UndefinedBehaviorSanitizer; then a short run of every fuzz target (tools/fuzz.sh, a few
# seconds each; ZELMOR_FUZZ_SMOKE_SECONDS sets it).
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh
for preset in release debug-sanitize; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  ctest --preset "$preset"
done
tools/fuzz.sh "${ZELMOR_FUZZ_SMOKE_SECONDS:-4}"
