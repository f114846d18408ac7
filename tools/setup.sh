#!/usr/bin/env bash
# Installs what is missing on a Debian machine. With --build: only what building and running
# the programs needs (tools/demo.sh); with --package, that and what makes the Debian package
# (tools/package.sh); without either, also what the tests, the fuzz targets, the
# Windows build, the package and the examples' checks need (tools/test.sh).
set -euo pipefail
# Building and running: the compiler, CMake and Ninja, GoogleTest (the release preset builds
# the tests too), CLI11 (the command lines of the programs other than zelmor), NASM (ZELMOR.COM)
# and pandoc (the man pages).
needed=(g++ cmake ninja-build libgtest-dev libgmock-dev libcli11-dev nasm pandoc)
if [ "${1-}" = --package ]; then
  needed+=(dpkg-dev lintian)  # the Debian package and its check (tools/package.sh)
elif [ "${1-}" != --build ]; then
  needed+=(tmux)
  needed+=(clang libclang-rt-14-dev)  # the libFuzzer targets in fuzz/ (tools/fuzz.sh)
  # The Windows build: the cross compilers, GoogleTest's sources to build for them, and wine for
  # the 64-bit tests (the 32-bit programs are only built: wine32 needs the i386 architecture).
  needed+=(g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix googletest wine wine64 zip unzip)
  needed+=(dosbox)  # the emulator ZELMOR.COM is tested in
  # The package and its test, the man pages' check, the examples' checks.
  needed+=(dpkg-dev lintian mandoc systemd logrotate)
  # DOSBox-X has no Debian package: the tests run the build beside the project (or the one that
  # DOSBOX_X names), which needs the Debian packages listed next to it to run headless.
  root=$(cd "$(dirname "$0")/.." && pwd)
  for list in "$root/../shared/tools/dosbox-x/runtime-packages.txt" \
              ${DOSBOX_X:+"$(dirname "$DOSBOX_X")/runtime-packages.txt"}; do
    if [ -f "$list" ]; then
      while read -r package _ || [ -n "$package" ]; do
        case $package in ''|'#'*) ;; *) needed+=("$package") ;; esac
      done < "$list"
    fi
  done
fi
missing=()
for package in "${needed[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}"
fi
