#!/usr/bin/env bash
# End-to-end runs of the Windows programs under wine beside the Linux ones: the same demo board
# made by each host's generator, the preview and one pass of zelmor with notices by each host's
# programs, and the results compared byte for byte (the preview's listing, USERS before and
# after, the exit code, the final screen's text, the bulletin's change lines and the arguments
# each Txt2Msg stand-in received); zelmor-preview's --csv table; the journal: a pass then its
# undo gives back the exact bytes, a record another process changed since is left alone, a
# journal written by each host is undone by the other's, and a journal folder that others may
# write is refused; a current folder on no mapped drive named on standard error; then a USERS
# that is a link leading out of the drive, refused by both; the event hand-off's replies to
# requests written from Linux; and the answers to --version and --help.
# Usage: tools/windows-e2e.sh LINUX_BUILD WINDOWS_BUILD (wine's prefix and server already set).
set -euo pipefail
linux="$(cd "$1" && pwd)"
windows="$(cd "$2" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
passes=0
check() {  # name, file A, file B
  if cmp -s "$2" "$3"; then
    echo "windows-e2e: $1: same"
    passes=$((passes + 1))
  else
    echo "windows-e2e: $1: DIFFERENT"
    diff <(od -c "$2" | head -40) <(od -c "$3" | head -40) | head -20 || true
    failures=$((failures + 1))
  fi
}

"$linux/zelmor-demo-board" "$work/linux" --users 500 --seed 7 >/dev/null
(cd "$work" && wine "$windows/zelmor-demo-board.exe" windows --users 500 --seed 7 \
  --txt2msg "$(winepath -w "$windows/Txt2Msg.exe")" </dev/null >/dev/null)
check "USERS as made" "$work/linux/c/PCB/MAIN/USERS" "$work/windows/c/PCB/MAIN/USERS"

run_linux() {
  (cd "$work/linux/c" && QUORVAN_DRIVES="C=$work/linux/c" QUORVAN='C:\QUORVAN' \
    "$linux/zelmor" "$@" </dev/null >"$work/linux.out" 2>"$work/linux.err") && echo 0 || echo $?
}
run_windows() {
  local drive_c
  drive_c="$(winepath -w "$work/windows/c")"
  (cd "$work/windows/c" && QUORVAN_DRIVES="C=$drive_c" QUORVAN='C:\QUORVAN' \
    wine "$windows/zelmor.exe" "$@" </dev/null >"$work/windows.out" 2>"$work/windows.err") &&
    echo 0 || echo $?
}
# The preview first: the same listing of what the pass will do, and nothing changed.
(cd "$work/linux/c" && QUORVAN_DRIVES="C=$work/linux/c" QUORVAN='C:\QUORVAN' \
  "$linux/zelmor-preview" @RULES.TXT </dev/null >"$work/linux.preview" 2>&1) || true
(cd "$work/windows/c" && QUORVAN_DRIVES="C=$(winepath -w "$work/windows/c")" QUORVAN='C:\QUORVAN' \
  wine "$windows/zelmor-preview.exe" @RULES.TXT </dev/null 2>&1 | tr -d '\r' >"$work/windows.preview") || true
check "zelmor-preview's listing" "$work/linux.preview" "$work/windows.preview"
check "USERS after the preview" "$work/linux/c/PCB/MAIN/USERS" "$work/windows/c/PCB/MAIN/USERS"

# The table for a spreadsheet, with --csv before the rule and after it.
for where in before after; do
  for host in linux windows; do
    if [ "$where" = before ]; then args=(--csv @RULES.TXT); else args=(@RULES.TXT --csv); fi
    if [ "$host" = linux ]; then
      (cd "$work/linux/c" && QUORVAN_DRIVES="C=$work/linux/c" QUORVAN='C:\QUORVAN' \
        "$linux/zelmor-preview" "${args[@]}" </dev/null >"$work/linux.csv" 2>/dev/null) || true
    else
      (cd "$work/windows/c" && QUORVAN_DRIVES="C=$(winepath -w "$work/windows/c")" \
        QUORVAN='C:\QUORVAN' wine "$windows/zelmor-preview.exe" "${args[@]}" </dev/null \
        2>/dev/null | tr -d '\r' >"$work/windows.csv") || true
    fi
  done
  check "zelmor-preview --csv ($where the rule)" "$work/linux.csv" "$work/windows.csv"
done

linux_status="$(run_linux @RULES.TXT)"
windows_status="$(run_windows @RULES.TXT)"
echo "$linux_status" >"$work/linux.status"
echo "$windows_status" >"$work/windows.status"
check "exit code ($linux_status)" "$work/linux.status" "$work/windows.status"
check "USERS after the pass" "$work/linux/c/PCB/MAIN/USERS" "$work/windows/c/PCB/MAIN/USERS"
# The final screen, less the stand-in's own lines (a Windows program's text output ends its
# lines with CR LF).
for host in linux windows; do
  tr -d '\r' <"$work/$host.out" | grep -av '^Txt2Msg (demo stand-in)' >"$work/$host.screen" || true
done
check "final screen" "$work/linux.screen" "$work/windows.screen"
# The bulletin's lines but its summary, which holds the time of the run.
bulletin=PCB/GEN/Zelmor.BLT
grep -av '@X0F.*[0-9][0-9]:[0-9][0-9]' "$work/linux/c/$bulletin" >"$work/linux.blt" || true
grep -av '@X0F.*[0-9][0-9]:[0-9][0-9]' "$work/windows/c/$bulletin" >"$work/windows.blt" || true
check "bulletin lines" "$work/linux.blt" "$work/windows.blt"
# What each stand-in was asked to post, less its own name and the host paths and times.
strip_notices() {
  grep -av '^==== notice posted\|^argv\[0\]\|^Text:' "$1" || true
}
strip_notices "$work/linux/c/NOTICES.LOG" >"$work/linux.notices"
strip_notices "$work/windows/c/NOTICES.LOG" >"$work/windows.notices"
check "Txt2Msg arguments ($(grep -c '^To:' "$work/linux.notices" || true) notices)" \
  "$work/linux.notices" "$work/windows.notices"
# The journal, on a board of its own (notices off: the pass alone is compared).
jboard="$work/journal"
"$linux/zelmor-demo-board" "$jboard" --users 500 --seed 11 --txt2msg "" >/dev/null
flags=$(od -An -tu1 -j283 -N1 "$jboard/c/QUORVAN/Quorvan.opt")
printf "$(printf '\\%03o' $((flags & ~8)))" |
  dd of="$jboard/c/QUORVAN/Quorvan.opt" bs=1 seek=283 conv=notrunc status=none
jusers="$jboard/c/PCB/MAIN/USERS"
jreset() { cp "$jusers.BEFORE" "$jusers"; rm -rf "$jboard/c/QUORVAN/JOURNAL" "$jboard/c/PCB/GEN/Zelmor.BLT"; }
jrun() {  # host, program, arguments...: the exit code
  local host="$1" program="$2"
  shift 2
  if [ "$host" = linux ]; then
    (cd "$jboard/c" && QUORVAN_DRIVES="C=$jboard/c" QUORVAN='C:\QUORVAN' \
      "$linux/$program" "$@" </dev/null >"$work/j.out" 2>"$work/j.err") && echo 0 || echo $?
  else
    (cd "$jboard/c" && QUORVAN_DRIVES="C=$(winepath -w "$jboard/c")" QUORVAN='C:\QUORVAN' \
      wine "$windows/$program.exe" "$@" </dev/null >"$work/j.out" 2>"$work/j.err") && echo 0 || echo $?
  fi
}
expect() {  # name, wanted, got
  if [ "$2" = "$3" ]; then
    echo "windows-e2e: $1: $3"
    passes=$((passes + 1))
  else
    echo "windows-e2e: $1: $3, not $2"
    cat "$work/j.out" "$work/j.err" | head -20
    failures=$((failures + 1))
  fi
}
for pair in windows:windows linux:windows windows:linux; do
  pass_host="${pair%%:*}" undo_host="${pair##*:}"
  jreset
  expect "journal: $pass_host pass" 0 "$(jrun "$pass_host" zelmor @RULES.TXT)"
  expect "journal: $undo_host undo of the $pass_host pass" 0 "$(jrun "$undo_host" zelmor-journal undo last --yes)"
  check "journal: USERS after the $pass_host pass and the $undo_host undo" "$jusers.BEFORE" "$jusers"
done
# Another process changes one of the records the pass changed (its download count): the undo
# leaves that record as the other process wrote it, and puts back every other one.
jreset
expect "journal: windows pass before another change" 0 "$(jrun windows zelmor @RULES.TXT)"
record=$("$linux/zelmor-demo-board" --changes "$jboard" | awk '$1 ~ /^[0-9]+$/ { print $1; exit }')
printf '\001' | dd of="$jusers" bs=1 seek=$(((record - 1) * 400 + 113)) conv=notrunc status=none
cp "$jusers.BEFORE" "$work/expected-users"
dd if="$jusers" of="$work/expected-users" bs=400 skip=$((record - 1)) seek=$((record - 1)) count=1 \
  conv=notrunc status=none
expect "journal: windows undo with record $record changed since" 1 "$(jrun windows zelmor-journal undo last --yes)"
check "journal: USERS after that undo (record $record left alone)" "$work/expected-users" "$jusers"
# A journal folder that others may write (as wine shows a folder of mode 0777) is refused: no
# pass changes a record, and zelmor-journal reads none of its journals.
jreset
mkdir -p "$jboard/c/QUORVAN/JOURNAL"
chmod 0777 "$jboard/c/QUORVAN/JOURNAL"
expect "journal: a pass with a folder others may write" 75 "$(jrun windows zelmor @RULES.TXT)"
check "journal: USERS after that pass" "$jusers.BEFORE" "$jusers"
expect "journal: zelmor-journal list of that folder" 4 "$(jrun windows zelmor-journal list)"
chmod 0700 "$jboard/c/QUORVAN/JOURNAL"
# A current folder on no drive of the map is named on standard error.
(cd "$work" && QUORVAN_DRIVES="C=$(winepath -w "$jboard/c")" wine "$windows/zelmor.exe" 20:10:50 \
  </dev/null >/dev/null 2>"$work/j.err") || true
expect "the line for a current folder on no drive" 1 \
  "$(grep -c 'lies on no drive of QUORVAN_DRIVES' "$work/j.err" || true)"

# The event hand-off: requests written from Linux into each board's hand-off folder, served by
# each host's zelmor-event (once, then by the watching Windows one), give the same replies.
printf 'ZELMOR K3M9PQ2T 900\r\n@RULES.TXT\r\n' >"$work/request.pass"
printf 'ZELMOR K3M9PQ2V 900\r\n-x\r\n' >"$work/request.refused"
for host in linux windows; do
  mkdir -p "$work/$host/c/EVENT"
  cp "$work/request.pass" "$work/$host/c/EVENT/K3M9PQ2T.ZRQ"
  cp "$work/request.refused" "$work/$host/c/EVENT/K3M9PQ2V.ZRQ"
done
(cd "$work/linux/c" && QUORVAN_DRIVES="C=$work/linux/c" QUORVAN='C:\QUORVAN' \
  "$linux/zelmor-event" --serve EVENT --once --log "$work/linux-event.log" </dev/null \
  >/dev/null 2>&1) || true
(cd "$work/windows/c" && QUORVAN_DRIVES="C=$(winepath -w "$work/windows/c")" QUORVAN='C:\QUORVAN' \
  wine "$windows/zelmor-event.exe" --serve EVENT --once --log "$(winepath -w "$work/windows-event.log")" \
  </dev/null >/dev/null 2>&1) || true
# The reply carries the pass's standard error too: the Windows pass's line that it keeps no
# journal is no part of what is compared.
for token in K3M9PQ2T K3M9PQ2V; do
  for host in linux windows; do
    grep -av '^Zelmor: this host keeps no journals' "$work/$host/c/EVENT/$token.ZRP" \
      >"$work/$host.$token" || true
  done
  check "the hand-off's reply $token.ZRP" "$work/linux.$token" "$work/windows.$token"
done
(cd "$work/windows/c/EVENT" && ls -A) >"$work/windows.event"
printf 'K3M9PQ2T.ZRP\nK3M9PQ2V.ZRP\n' >"$work/expected.event"
check "the hand-off folder after serving" "$work/expected.event" "$work/windows.event"
rm -f "$work/windows/c/EVENT/"*.ZRP
(cd "$work/windows/c" && QUORVAN_DRIVES="C=$(winepath -w "$work/windows/c")" QUORVAN='C:\QUORVAN' \
  exec wine "$windows/zelmor-event.exe" --serve EVENT --log "$(winepath -w "$work/windows-event.log")" \
  </dev/null >/dev/null 2>&1) &
watcher=$!
sleep 2  # most likely after wine has started, so the watch sees it (else the first look does)
cp "$work/request.refused" "$work/windows/c/EVENT/K3M9PQ2V.ZRQ"
for _ in $(seq 300); do [ -f "$work/windows/c/EVENT/K3M9PQ2V.ZRP" ] && break; sleep 0.1; done
kill "$watcher" 2>/dev/null || true
wait "$watcher" 2>/dev/null || true
check "the watching Windows host side's reply" "$work/linux/c/EVENT/K3M9PQ2V.ZRP" \
  "$work/windows/c/EVENT/K3M9PQ2V.ZRP"
# USERS as a link to a copy outside the drive folders: both hosts refuse it the same way and
# the copy is left as it was.
for host in linux windows; do
  cp "$work/$host/c/PCB/MAIN/USERS.BEFORE" "$work/$host-outside-users"
  rm "$work/$host/c/PCB/MAIN/USERS"
  ln -s "$work/$host-outside-users" "$work/$host/c/PCB/MAIN/USERS"
done
linux_status="$(run_linux @RULES.TXT)"
windows_status="$(run_windows @RULES.TXT)"
echo "$linux_status" >"$work/linux.status"
echo "$windows_status" >"$work/windows.status"
check "a USERS link out of the drive: exit code ($linux_status)" "$work/linux.status" \
  "$work/windows.status"
check "a USERS link out of the drive: the file outside" "$work/linux-outside-users" \
  "$work/windows-outside-users"
if ! grep -q '^Refused .*USERS' "$work/windows.err"; then
  echo "windows-e2e: the refusal's line on standard error: MISSING"
  cat "$work/windows.err"
  failures=$((failures + 1))
fi
# The standard options answer alike (a Windows program's text output ends its lines with CR LF).
for option in --version --help; do
  "$linux/zelmor" "$option" >"$work/linux.option" 2>&1 || true
  wine "$windows/zelmor.exe" "$option" </dev/null 2>&1 | tr -d '\r' >"$work/windows.option" || true
  check "zelmor $option" "$work/linux.option" "$work/windows.option"
done
if [ "$failures" -ne 0 ]; then
  echo "windows-e2e: $passes passed, $failures failed"
  exit 1
fi
echo "windows-e2e: $passes passed, 0 failed"
