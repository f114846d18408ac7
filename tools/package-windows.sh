#!/usr/bin/env bash
# Cross-builds the Windows programs (64-bit and 32-bit) and packs each set, with the sysops'
# pages and a README, into build/zelmor-windows-x64.zip and build/zelmor-windows-x86.zip, each
# unpacking to the folder Zelmor (C:\Zelmor when unpacked into C:\, as the pages name it).
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh
programs=(zelmor zelmor-preview zelmor-journal zelmor-setup zelmor-event zelmor-demo-board zelmor-txt2msg)
for arch in x64 x86; do
  preset="windows-$arch"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" --target "${programs[@]}"
  stage="build/$preset/package/Zelmor"
  rm -rf "build/$preset/package"
  mkdir -p "$stage/docs"
  cp "build/$preset/zelmor.exe" "build/$preset/zelmor-preview.exe" \
    "build/$preset/zelmor-journal.exe" "build/$preset/zelmor-setup.exe" \
    "build/$preset/zelmor-event.exe" "build/$preset/zelmor-demo-board.exe" \
    "build/$preset/Txt2Msg.exe" "$stage/"
  # The symbols stay in the build folder; the zip carries the programs alone.
  strip_tool="x86_64-w64-mingw32-strip"
  [ "$arch" = x86 ] && strip_tool="i686-w64-mingw32-strip"
  "$strip_tool" "$stage"/*.exe
  # The README a Windows sysop opens first, with the line ends Notepad shows.
  sed 's/$/\r/' tools/windows/README.txt >"$stage/README.txt"
  cp LICENSE "$stage/LICENSE.txt"
  cp docs/*.md "$stage/docs/"
  # The hand-off's DOS side, and the scheduled task that starts its host side.
  mkdir -p "$stage/examples"
  cp docs/examples/zelmor-event-task.xml "$stage/examples/"
  [ ! -f build/release/ZELMOR.COM ] || cp build/release/ZELMOR.COM "$stage/"
  zip="build/zelmor-windows-$arch.zip"
  rm -f "$zip"
  (cd "build/$preset/package" && zip -qr "../../zelmor-windows-$arch.zip" Zelmor)
  echo "Packed $zip"
done
