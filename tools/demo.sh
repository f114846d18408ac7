#!/usr/bin/env bash
# Builds everything, writes a fresh demo board under demo/ (drive C is demo/c) and runs
# `zelmor @RULES.TXT` on it in this terminal; afterwards shows where to see what it did.
set -euo pipefail
cd "$(dirname "$0")/.."
checkout="$(pwd)"
tools/setup.sh --build
cmake --preset release >/dev/null
cmake --build --preset release
build="$checkout/build/release"

"$build/zelmor-demo-board" "$checkout/demo"
drive_c="$checkout/demo/c"
echo
echo "Starting zelmor @RULES.TXT on the demo board..."
sleep 2

status=0
(
  cd "$drive_c"
  QUORVAN_DRIVES="C=$drive_c" QUORVAN='C:\QUORVAN' "$build/zelmor" @RULES.TXT
) || status=$?

echo
echo "zelmor ended with exit code $status. What it did, all below demo/c (drive C):"
echo "  the bulletin        demo/c/PCB/GEN/Zelmor.BLT (PCBoard @X colour codes)"
echo "  the notices posted  demo/c/NOTICES.LOG"
echo "  the users file      demo/c/PCB/MAIN/USERS (as it was: USERS.BEFORE)"
for log in PCB/QUORVAN.ERR QUORVAN.ERR; do
  if [ -f "$drive_c/$log" ]; then echo "  the error log       demo/c/$log"; fi
done
bulletin="$drive_c/PCB/GEN/Zelmor.BLT"
if [ -f "$bulletin" ]; then
  echo
  echo "The bulletin without its colour codes:"
  sed 's/@X[0-9A-Fa-f][0-9A-Fa-f]//g' "$bulletin" | tr -d '\r' | iconv -f CP437 -t UTF-8 | sed 's/^/  /'
fi
echo
"$build/zelmor-demo-board" --changes "$checkout/demo"
echo
echo "Try a rule set first, without changing anything (prints what a pass would do):"
echo "  (cd demo/c && QUORVAN_DRIVES=C=\$PWD QUORVAN='C:\\QUORVAN' ../../build/release/zelmor-preview 30:20:50)"
echo "List the changes again:  build/release/zelmor-demo-board --changes demo"
echo "Start afresh:            tools/demo.sh"
exit "$status"
