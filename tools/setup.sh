#!/usr/bin/env bash
# Installs what the build and the tests need on a Debian machine, when it is missing.
set -euo pipefail
needed=(g++ cmake ninja-build libgtest-dev libgmock-dev tmux)
needed+=(clang libclang-rt-14-dev)  # the libFuzzer targets in fuzz/ (tools/fuzz.sh)
# The Windows build: the cross compilers, GoogleTest's sources to build for them, and wine for
# the 64-bit tests (the 32-bit programs are only built: wine32 needs the i386 architecture).
needed+=(g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix googletest wine wine64 zip)
needed+=(nasm dosbox inotify-tools)  # ZELMOR.COM, the emulator it is tested in, zelmor-event --serve
needed+=(pandoc dpkg-dev lintian systemd logrotate)  # man pages, the package and its test, the examples' checks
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
