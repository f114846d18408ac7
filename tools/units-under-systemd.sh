#!/usr/bin/env bash
# Runs the example units of docs/examples under a real systemd: a systemd of its own as the
# first process of new PID, mount, UTS and IPC namespaces, seeing a scratch /etc/systemd/system,
# /run, /srv, /var/lib and /var/log and an account bbs added to a copy of /etc/passwd, with a
# demo board at /srv/bbs (drive C is /srv/bbs/c). Then, with the units' hardening as shipped:
# the nightly pass (zelmor.service), its journal in the StateDirectory, zelmor-journal reading
# it, the event hand-off through the path unit (zelmor-event-request.path and .service) and
# through the serving service (zelmor-event-serve.service), and each service's exposure as the
# running systemd rates it. Needs root and a kernel that lets it make namespaces. Not part of
# tools/test.sh.
#
# The namespaces share the machine's kernel and its other file systems, so the services a boot
# runs would act on the machine itself (systemd-tmpfiles empties /tmp, systemd-sysctl sets
# kernel variables, udev triggers devices): every unit that a boot would pull in is masked but
# the journal's, and /tmp and /var/tmp are the namespace's own.
#
# Usage: tools/units-under-systemd.sh [BUILD_FOLDER]   (default build/release)
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$(pwd)
build=$(cd "${1:-build/release}" && pwd)
[ "$(id -u)" -eq 0 ] || { echo "units-under-systemd: needs root" >&2; exit 1; }
# Outside /tmp, which the namespace gets a fresh one of.
work=$(mktemp -d "$build/systemd-test-XXXXXX")
inner="$work/inner.sh"
cat > "$inner" <<EOT
#!/bin/bash
set -e
mount --make-rprivate /
# Nothing of a boot but the journal: the units the machine's boot would pull in, masked.
masked=\$(ls /lib/systemd/system/*.wants/ /etc/systemd/system/*.wants/ 2>/dev/null | grep -v ':\$' | sort -u)
for folder in /run /tmp /var/tmp /srv /var/lib /var/log /etc/systemd/system; do
  mount -t tmpfs tmpfs "\$folder"
  mountpoint -q "\$folder"
done
for unit in \$masked \\
    systemd-remount-fs.service ldconfig.service systemd-udevd.service systemd-udev-trigger.service \\
    systemd-udevd-control.socket systemd-udevd-kernel.socket systemd-hwdb-update.service \\
    systemd-journal-catalog-update.service systemd-update-done.service tmp.mount \\
    systemd-udevd-control.socket systemd-udevd-kernel.socket; do
  case "\$unit" in
    systemd-journald*|*.target) continue ;;
    tmp.mount|systemd-udevd-*.socket) ;;
    *.mount|*.socket|*.path) continue ;;
  esac
  ln -sf /dev/null "/etc/systemd/system/\$unit"
done
cp /etc/passwd "$work/passwd"; cp /etc/group "$work/group"
grep -q '^bbs:' "$work/passwd" || echo 'bbs:x:4711:4711::/nonexistent:/usr/sbin/nologin' >> "$work/passwd"
grep -q '^bbs:' "$work/group" || echo 'bbs:x:4711:' >> "$work/group"
mount --bind "$work/passwd" /etc/passwd
mount --bind "$work/group" /etc/group
mkdir -p /srv/bbs
"$build/zelmor-demo-board" /srv/bbs > /dev/null
mkdir -p /srv/bbs/c/EVENT
chown -R bbs:bbs /srv/bbs
for unit in zelmor.service zelmor.timer zelmor-event-serve.service zelmor-event-request.path \
            zelmor-event-request.service; do
  sed -e "s|/usr/bin/zelmor-event|$build/zelmor-event|" \
      -e "s|^Environment=PATH=.*|Environment=PATH=$build:/usr/bin:/bin|" \
      "$source_dir/docs/examples/\$unit" > "/etc/systemd/system/\$unit"
done
printf '[Unit]\nDescription=Zelmor units under test\nRequires=basic.target\nAfter=basic.target\n' \
  > /etc/systemd/system/zelmor-test.target
exec env container=zelmor-test /lib/systemd/systemd --system --unit=zelmor-test.target \
  --log-target=console --log-level=warning < /dev/null > "$work/systemd.log" 2>&1
EOT
chmod +x "$inner"
unshare --pid --fork --mount --uts --ipc --mount-proc "$inner" &
outer=$!
pid=
for _ in $(seq 100); do
  pid=$(pgrep -P "$outer" -f 'systemd --system --unit=zelmor-test.target' || true)
  [ -n "$pid" ] && break
  sleep 0.1
done
stop() {
  [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null || true
  wait "$outer" 2>/dev/null || true
  rm -rf "$work"
}
trap stop EXIT
trap "exit 1" INT TERM
[ -n "$pid" ] || { echo "units-under-systemd: systemd did not start" >&2; exit 1; }
in_ns() { nsenter -t "$pid" -m -p -u -i "$@"; }
for _ in $(seq 100); do
  state=$(in_ns systemctl is-system-running 2>/dev/null || true)
  [ "$state" = running ] || [ "$state" = degraded ] && break
  sleep 0.2
done
echo "systemd is ${state:-not answering} in its own namespaces"
if [ -n "${ZELMOR_SYSTEMD_HOLD-}" ]; then
  echo "holding it for ${ZELMOR_SYSTEMD_HOLD} s: nsenter -t $pid -m -p -u -i systemctl ..."
  sleep "$ZELMOR_SYSTEMD_HOLD"
  exit 0
fi
failed=0
check() { if "$@"; then echo "  ok: ${what}"; else echo "  FAILED: ${what}"; failed=1; fi; }

what="zelmor.service runs the nightly pass to exit 0"
check in_ns systemctl start zelmor.service
what="the pass's log says exit 0"
check in_ns grep -q '^==== exit 0' /var/log/zelmor/zelmor-event.log
what="its journal is in the StateDirectory, the account's own"
check in_ns sh -c 'test "$(stat -c %U /var/lib/zelmor/00000001.JNL)" = bbs'
what="zelmor-journal lists that pass from there"
check in_ns setpriv --reuid=bbs --regid=bbs --clear-groups sh -c \
  "cd /srv/bbs/c && QUORVAN_DRIVES=C=/srv/bbs/c QUORVAN='C:\\QUORVAN' QUORVAN_JOURNAL=/var/lib/zelmor $build/zelmor-journal list | grep -q '^ *1 '"
what="the notices went out through the board's Txt2Msg"
check in_ns test -s /srv/bbs/c/NOTICES.LOG

what="the path unit serves a ZELMOR.COM request"
in_ns systemctl start zelmor-event-request.path
in_ns setpriv --reuid=bbs --regid=bbs --clear-groups sh -c \
  "printf 'ZELMOR 0000ABCD 900\r\n20:10:50\r\n' > /srv/bbs/c/EVENT/0000ABCD.ZRQ"
for _ in $(seq 100); do in_ns test -f /srv/bbs/c/EVENT/0000ABCD.ZRP && break; sleep 0.2; done
check in_ns sh -c 'head -c 19 /srv/bbs/c/EVENT/0000ABCD.ZRP | grep -q "ZELMOR 0000ABCD 0"'
in_ns systemctl stop zelmor-event-request.path
in_ns rm -f /srv/bbs/c/EVENT/0000ABCD.ZRP

what="zelmor-event-serve.service serves a ZELMOR.COM request"
in_ns systemctl start zelmor-event-serve.service
sleep 1
in_ns setpriv --reuid=bbs --regid=bbs --clear-groups sh -c \
  "printf 'ZELMOR 0000BEEF 900\r\n30:20:100\r\n' > /srv/bbs/c/EVENT/0000BEEF.ZRQ"
for _ in $(seq 100); do in_ns test -f /srv/bbs/c/EVENT/0000BEEF.ZRP && break; sleep 0.2; done
check in_ns sh -c 'head -c 19 /srv/bbs/c/EVENT/0000BEEF.ZRP | grep -q "ZELMOR 0000BEEF 0"'
in_ns systemctl stop zelmor-event-serve.service

for unit in zelmor.service zelmor-event-serve.service zelmor-event-request.service; do
  in_ns systemd-analyze security --no-pager "$unit" 2>/dev/null | tail -n 1 | sed 's/^/  /'
done
if [ "$failed" -ne 0 ]; then
  echo "what the units logged:"
  in_ns systemctl status --no-pager -l -n 30 zelmor.service zelmor-event-serve.service \
    zelmor-event-request.service 2>&1 | sed 's/^/  /' || true
fi
exit "$failed"
