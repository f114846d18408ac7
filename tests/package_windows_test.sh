#!/usr/bin/env bash
# The Windows zip files: each unpacks to the one folder the pages name (C:\Zelmor when unpacked
# into C:\), holding every program, the README and the pages, and nothing outside it.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/package-windows.sh >/dev/null
grep -qF 'C:\Zelmor\zelmor.exe' docs/windows.md
for arch in x64 x86; do
  listing="$(unzip -Z1 "build/zelmor-windows-$arch.zip")"
  for file in zelmor.exe zelmor-preview.exe zelmor-journal.exe zelmor-setup.exe \
    zelmor-event.exe zelmor-demo-board.exe Txt2Msg.exe README.txt LICENSE.txt \
    examples/zelmor-event-task.xml docs/windows.md docs/undoing.md docs/running.md; do
    if ! grep -qxF "Zelmor/$file" <<<"$listing"; then
      echo "package-windows: Zelmor/$file is missing from the $arch zip"
      exit 1
    fi
  done
  if grep -v '^Zelmor/' <<<"$listing"; then
    echo "package-windows: the $arch zip holds the entries above outside Zelmor/"
    exit 1
  fi
done
echo "package-windows: both zips unpack to Zelmor with every program, the README and the pages"
