#!/usr/bin/env bash
# The event hand-off's times, in each DOS emulator found (Debian's DOSBox; DOSBox-X with
# "file access tries" 3 and 0, from $DOSBOX_X or ../shared/tools/dosbox-x): how long an emulator
# takes from its start to its exit on an empty batch; how long a batch's ZELMOR line takes to its
# ERRORLEVEL with a pass on the 320-user demo board (the moments the files that the batch writes
# just before and just after the line get their bytes); and the CPU the emulator uses while ZELMOR.COM waits
# for a host that does not answer.
# Usage: bench/handoff-bench.sh [BUILD [RUNS]]   (BUILD: build/release; RUNS: 10)
set -euo pipefail
cd "$(dirname "$0")/.."
build="$(cd "${1:-build/release}" && pwd)"
runs="${2:-10}"
work="$(mktemp -d)"
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT
export HOME="$work" XDG_CONFIG_HOME="$work/config" SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
mkdir -p "$XDG_CONFIG_HOME"
dosbox_x="${DOSBOX_X:-}"
[ -n "$dosbox_x" ] || dosbox_x="$(pwd)/../shared/tools/dosbox-x/dosbox-x"
[ -x "$dosbox_x" ] || dosbox_x="$(command -v dosbox-x || true)"

"$build/zelmor-demo-board" "$work/bbs" >/dev/null
c="$work/bbs/c"
cp "$build/ZELMOR.COM" "$c/"
mkdir -p "$c/EVENT"

# conf EMULATOR TRIES: the emulator's configuration for C:\TEST.BAT
conf() {
  local f="$work/$1-$2.conf"
  if [ "$1" = dosbox ]; then
    printf '[dosbox]\nmemsize=4\n[cpu]\ncycles=max\n[mixer]\nnosound=true\n[speaker]\npcspeaker=false\n' >"$f"
  else
    printf '[dosbox]\nquit warning=false\nmemsize=4\n[cpu]\ncycles=max\n[dos]\nshare=true\nfile access tries=%s\n[mixer]\nnosound=true\n[midi]\nmpu401=none\nmididevice=none\n' "$2" >"$f"
  fi
  printf '[autoexec]\nmount c "%s"\nc:\ncall TEST.BAT\nexit\n' "$c" >>"$f"
  echo "$f"
}
emulator_command() {  # EMULATOR CONF: the command line, one word a line
  if [ "$1" = dosbox ]; then printf '%s\n' dosbox -conf "$2"
  else printf '%s\n' "$dosbox_x" -nopromptfolder -fastlaunch -nogui -nomenu -conf "$2"; fi
}
# cpu_of EMULATOR CONF: runs the emulator and prints the CPU seconds it used (user and system).
cpu_of() {
  mapfile -t command < <(emulator_command "$1" "$2")
  python3 -c 'import resource, subprocess, sys
subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)
r = resource.getrusage(resource.RUSAGE_CHILDREN)
print(r.ru_utime + r.ru_stime)' "${command[@]}"
}
emulate() { cpu_of "$@" >/dev/null; }
seconds() { python3 -c 'import sys; print("%.3f" % ((int(sys.argv[2]) - int(sys.argv[1])) / 1e9))' "$@"; }
batch() { printf '%s\r\n' '@ECHO OFF' "$@" >"$c/TEST.BAT"; }
stats() { python3 -c 'import sys; v=sorted(float(x) for x in sys.stdin.read().split()); print("median %.3f s, min %.3f, max %.3f (%d runs)" % (v[len(v)//2], v[0], v[-1], len(v)))'; }

(cd "$c" && QUORVAN_DRIVES="C=$c" QUORVAN='C:\QUORVAN' exec "$build/zelmor-event" --serve "$c/EVENT" \
  --log "$work/event.log" </dev/null >/dev/null 2>&1) &
sleep 0.5

emulators=(dosbox:0)
[ -n "$dosbox_x" ] && emulators+=(dosbox-x:3 dosbox-x:0)
[ -n "$dosbox_x" ] || echo "DOSBox-X not found (DOSBOX_X, ../shared/tools/dosbox-x, PATH): only DOSBox"
for e in "${emulators[@]}"; do
  emulator=${e%%:*} tries=${e##*:}
  name=$emulator; [ "$emulator" = dosbox ] || name="$emulator (file access tries=$tries)"
  f="$(conf "$emulator" "$tries")"
  batch 'REM nothing'
  for _ in $(seq "$runs"); do
    t0=$(date +%s%N); emulate "$emulator" "$f"; t1=$(date +%s%N)
    seconds "$t0" "$t1"
  done | stats | sed "s/^/$name: start to exit of an empty batch: /"
  # The batch's files exist beforehand (DOSBox-X with tries above 0 leaves a new one empty).
  : >"$c/T0.TXT"; : >"$c/T1.TXT"; : >"$c/OUT.TXT"
  batch 'SET ZELMORDIR=C:\EVENT' 'ECHO x>T0.TXT' 'ZELMOR 20:10:50 > OUT.TXT' 'ECHO x>T1.TXT'
  for _ in $(seq "$runs"); do
    cp "$c/PCB/MAIN/USERS.BEFORE" "$c/PCB/MAIN/USERS"  # each pass changes the same users
    : >"$c/T0.TXT"; : >"$c/T1.TXT"
    # The moments the two files get their bytes, looked at every millisecond (DOSBox-X stamps a
    # file it wrote with the DOS clock's two-second steps, so the files' times cannot tell).
    python3 -c 'import os, sys, time
t0 = t1 = None
end = time.monotonic() + 110
while t1 is None and time.monotonic() < end:
    now = time.monotonic()
    if t0 is None and os.path.getsize(sys.argv[1]) > 0: t0 = now
    if t0 is not None and os.path.getsize(sys.argv[2]) > 0: t1 = now
    time.sleep(0.001)
print("%.3f" % (t1 - t0) if t1 is not None else "nan")' "$c/T0.TXT" "$c/T1.TXT" &
    poller=$!
    emulate "$emulator" "$f"
    wait "$poller"
    grep -q 'Pass complete' "$c/OUT.TXT" || { echo "$name: no pass: $(cat "$c/OUT.TXT")" >&2; exit 1; }
  done | stats | sed "s/^/$name: ZELMOR line to ERRORLEVEL with a pass on 320 users: /"
  # CPU while waiting: a 10 s wait against an empty batch, without a host (another folder).
  batch 'REM nothing'
  base=$(cpu_of "$emulator" "$f")
  mkdir -p "$c/NOHOST"
  batch 'SET ZELMORDIR=C:\NOHOST' 'SET ZELMORTO=10' 'ZELMOR 20:10:50 > OUT.TXT'
  waited=$(cpu_of "$emulator" "$f")
  python3 -c 'import sys
name, base, waited = sys.argv[1], float(sys.argv[2]), float(sys.argv[3])
print("%s: CPU while ZELMOR.COM waits 10 s: %.2f s of CPU (%.0f%% of one core; the empty batch %.2f s)"
      % (name, waited - base, (waited - base) * 10, base))' "$name" "$base" "$waited"
done
