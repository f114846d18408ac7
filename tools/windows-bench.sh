#!/usr/bin/env bash
# Weighs the journal on Windows (under wine) beside Linux, in one run: zelmor-bench writes its
# board (N records, about 3% downgraded, notices off) and times the Linux passes; then the
# Linux and the Windows zelmor each pass over fresh copies of its users file, with the journal
# and without it (QUORVAN_JOURNAL_KEEP=0), K times each, and the best times and each host's
# ratio are printed. Not part of the tests: it takes minutes.
# Usage: tools/windows-bench.sh LINUX_BUILD WINDOWS_BUILD [RECORDS] [K]
# (wine's prefix and server as tools/test.sh sets them).
set -euo pipefail
linux="$(cd "$1" && pwd)"
windows="$(cd "$2" && pwd)"
records="${3:-1000000}"
repeat="${4:-3}"
work="$(mktemp -d "${TMPDIR:-/tmp}/zelmor-windows-bench-XXXXXX")"
trap 'rm -rf "$work"' EXIT
# Its exit code says whether its goals were met, which is not the question here.
"$linux/zelmor-bench" --records "$records" --folder "$work" --keep --no-python --repeat 1 || true
c="$work/large/c"
users="$c/PCB/MAIN/USERS"
pass() {  # host, journal (yes/no): seconds of one pass on a fresh copy
  cp "$users.MASTER" "$users"
  sync "$users"
  rm -rf "$c/QUORVAN/JOURNAL" "$c/PCB/GEN/Zelmor.BLT"
  local keep=30 start end
  [ "$2" = no ] && keep=0
  start=$(date +%s.%N)
  if [ "$1" = linux ]; then
    (cd "$c" && QUORVAN_DRIVES="C=$c" QUORVAN='C:\QUORVAN' QUORVAN_JOURNAL_KEEP=$keep \
      "$linux/zelmor" @RULES.TXT </dev/null >/dev/null 2>>"$work/stderr")
  else
    (cd "$c" && QUORVAN_DRIVES="C=$(winepath -w "$c")" QUORVAN='C:\QUORVAN' \
      QUORVAN_JOURNAL_KEEP=$keep wine "$windows/zelmor.exe" @RULES.TXT </dev/null >/dev/null \
      2>>"$work/stderr")
  fi
  end=$(date +%s.%N)
  echo "$end - $start" | bc
}
best() { printf '%s\n' "$@" | sort -n | head -1; }
for host in linux windows; do
  with=() without=()
  for _ in $(seq "$repeat"); do
    with+=("$(pass "$host" yes)")
    without+=("$(pass "$host" no)")
  done
  ln -sf USERS.MASTER "$users.BEFORE"
  ln -sf USERS.MASTER "$users.BEFORE"
  changed=$("$linux/zelmor-demo-board" --changes "$work/large" 2>/dev/null | tail -1 || true)
  w=$(best "${with[@]}") wo=$(best "${without[@]}")
  printf '%-8s with the journal %8.3f s, without %8.3f s, ratio %.2f  (runs: %s | %s)\n' \
    "$host" "$w" "$wo" "$(echo "$w / $wo" | bc -l)" "${with[*]}" "${without[*]}"
  echo "         last pass:$changed"
done
