#!/usr/bin/env bash
# Builds and runs every test: the release build, then the build with AddressSanitizer and
# UndefinedBehaviorSanitizer; then a short soak (zelmor-soak: passes killed while other
# processes update the users under record locks) and a short run of every fuzz target
# (tools/fuzz.sh, a few seconds each; ZELMOR_FUZZ_SMOKE_SECONDS sets it); then the Windows
# build (its unit tests and end-to-end runs under wine; the 32-bit programs are built, not run)
# and the Windows zip files, checked for what they hold.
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

cmake --preset windows-x86 >/dev/null
cmake --build --preset windows-x86 --target zelmor zelmor-preview zelmor-journal zelmor-event \
  zelmor-setup zelmor-demo-board zelmor-txt2msg
cmake --preset windows-x64 >/dev/null
cmake --build --preset windows-x64
# A wine prefix of the build's own, and its server started here, outside ctest's pipes: a server
# that a test starts inherits them and stalls ctest. It is stopped on the way out.
# No .NET or HTML engine is wanted: wine would offer to install them.
export WINEPREFIX="$PWD/build/windows-x64/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$WINEPREFIX"
# A server that an earlier run of this build left is ended first (it may hold another's pipes).
wineserver -k </dev/null >/dev/null 2>&1 || true
wineserver -w </dev/null >/dev/null 2>&1 || true
wineserver -p </dev/null >/dev/null 2>&1
trap 'wineserver -k </dev/null >/dev/null 2>&1 || true' EXIT
wineboot -i </dev/null >/dev/null 2>&1
ctest --preset windows-x64
tools/windows-e2e.sh build/release build/windows-x64
tests/package_windows_test.sh
