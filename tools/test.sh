#!/usr/bin/env bash
# Builds and runs every test: the release build, then the build with AddressSanitizer and
# UndefinedBehaviorSanitizer; then a short soak (zelmor-soak: passes killed while other
# processes update the users under record locks) and a short run of every fuzz target
# (tools/fuzz.sh, a few seconds each; ZELMOR_FUZZ_SMOKE_SECONDS sets it).
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh
for preset in release debug-sanitize; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  ctest --preset "$preset"
done
build/release/zelmor-soak --runs 2 --seconds 1
tools/fuzz.sh "${ZELMOR_FUZZ_SMOKE_SECONDS:-4}"
