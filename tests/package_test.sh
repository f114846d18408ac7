#!/usr/bin/env bash
# The Debian packages of a build (zelmor, and zelmor-demo with the demo board generator and the
# stand-in Txt2Msg, which the production package never holds): made with CPack from the build
# folder, free of lintian errors,
# its version the build's and the changelog's, its dependencies ones apt can resolve, installed into a scratch root (with dpkg as root,
# unpacked otherwise), run from there (every program answers --version and --help, the demo
# board finds the installed stand-in Txt2Msg), and removed again without leaving a file.
#
# Usage: tests/package_test.sh BUILD_FOLDER SOURCE_FOLDER
set -euo pipefail
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/zelmor-package-XXXXXX")
trap 'rm -rf "$work"' EXIT

fail() { echo "package test: $*" >&2; exit 1; }
# grep that reads its input to the end: with pipefail, a grep -q that stops at the first match
# can end the writer with SIGPIPE and fail the pipeline although the text was there.
holds() { grep "$@" >/dev/null; }
# dpkg looks for ldconfig and start-stop-daemon on PATH, which a plain user's PATH may lack.
export PATH="$PATH:/usr/sbin:/sbin"

for tool in cpack dpkg-deb lintian; do
  command -v "$tool" >/dev/null || fail "$tool is missing (tools/setup.sh installs it)"
done

(cd "$build" && cpack -G DEB -B "$work/out" > "$work/cpack.log" 2>&1) ||
  { cat "$work/cpack.log" >&2; fail "cpack failed"; }
debs=("$work"/out/zelmor_*.deb)
[ -f "${debs[0]}" ] || fail "cpack made no zelmor_*.deb"
deb=${debs[0]}
demo_debs=("$work"/out/zelmor-demo_*.deb)
[ -f "${demo_debs[0]}" ] || fail "cpack made no zelmor-demo_*.deb"
demo_deb=${demo_debs[0]}
if dpkg-deb -c "$deb" | holds -e 'zelmor-demo-board' -e 'Txt2Msg'; then
  fail "the zelmor package holds the demo board generator or the stand-in Txt2Msg"
fi
dpkg-deb -f "$demo_deb" Depends | holds "zelmor (= $(dpkg-deb -f "$deb" Version))" ||
  fail "zelmor-demo does not depend on this zelmor"
dpkg-deb -f "$deb" Description | holds zelmor-setup || fail "the description names no zelmor-setup"
grep -q zelmor-setup "$source/tools/debian/changelog" || fail "the changelog names no zelmor-setup"

version=$(dpkg-deb -f "$deb" Version)
built=$("$build/zelmor" --version | sed -n '1s/^zelmor //p')
logged=$(sed -n '1s/^zelmor (\([^)]*\)).*/\1/p' "$source/tools/debian/changelog")
[ "$version" = "$built" ] || fail "package version $version, zelmor --version says $built"
[ "$version" = "$logged" ] || fail "package version $version, tools/debian/changelog says $logged"
dpkg-deb -f "$deb" Depends | holds 'libc6' || fail "no dependencies declared"
# apt resolves the declared dependencies on this host, as `apt-get install ./zelmor_*.deb`
# would (a simulation: nothing is installed).
if command -v apt-get >/dev/null; then
  apt-get install -s -o Debug::NoLocking=1 "$deb" > "$work/apt.log" 2>&1 ||
    { cat "$work/apt.log" >&2; fail "apt-get cannot install the package here"; }
  grep -q '^Inst zelmor ' "$work/apt.log" || { cat "$work/apt.log" >&2; fail "apt-get installs no zelmor"; }
fi

# Errors fail the test; warnings are shown.
lintian_status=0
lintian --fail-on error "$deb" "$demo_deb" > "$work/lintian.log" 2>&1 || lintian_status=$?
grep -v '^running with root privileges' "$work/lintian.log" >&2 || true
[ "$lintian_status" -eq 0 ] || fail "lintian reports errors"

root="$work/root"
mkdir -p "$root"
installed_by_dpkg=no
if [ "$(id -u)" -eq 0 ]; then
  # A root of its own: an empty dpkg database, the libraries taken from the host.
  mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
  : > "$root/var/lib/dpkg/status"
  dpkg --root="$root" --log=/dev/null --force-depends --force-script-chrootless -i "$deb" "$demo_deb" \
    > "$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; fail "dpkg -i into the scratch root failed"; }
  installed_by_dpkg=yes
else
  dpkg-deb -x "$deb" "$root"
  dpkg-deb -x "$demo_deb" "$root"
fi

for program in zelmor zelmor-preview zelmor-journal zelmor-setup zelmor-event zelmor-demo-board; do
  [ -x "$root/usr/bin/$program" ] || fail "$program is not installed in /usr/bin"
  [ -f "$root/usr/share/man/man1/$program.1.gz" ] || fail "no man page $program(1)"
  zcat "$root/usr/share/man/man1/$program.1.gz" | holds "^\.TH .*\"zelmor $version\"" ||
    fail "$program(1) does not carry the version $version"
  out=$(PATH="$root/usr/bin:/usr/bin:/bin" "$root/usr/bin/$program" --version < /dev/null)
  [ "$(printf '%s\n' "$out" | head -n 1)" = "$program $version" ] ||
    fail "$program --version printed: $out"
  PATH="$root/usr/bin:/usr/bin:/bin" "$root/usr/bin/$program" --help < /dev/null |
    grep -q "^Usage: $program " || fail "$program --help shows no usage line"
done
[ ! -e "$root/usr/bin/Txt2Msg" ] || fail "the stand-in Txt2Msg is on PATH"
if [ -f "$build/ZELMOR.COM" ]; then
  cmp -s "$build/ZELMOR.COM" "$root/usr/share/zelmor/ZELMOR.COM" || fail "ZELMOR.COM is not in /usr/share/zelmor"
fi
[ -f "$root/usr/share/doc/zelmor/copyright" ] || fail "no copyright file"
grep -q '^License: Expat' "$root/usr/share/doc/zelmor/copyright" || fail "the copyright file names no licence"
[ -f "$root/usr/share/doc/zelmor-demo/copyright" ] || fail "no copyright file for zelmor-demo"
# Every man page is dated and clean for mandoc's checker.
if command -v mandoc >/dev/null; then
  for page in "$root"/usr/share/man/man1/*.1.gz; do
    zcat "$page" | holds '^\.TH .* "20[0-9][0-9]-[0-9][0-9]-[0-9][0-9]"' || fail "$(basename "$page") has no date"
    lint=$(zcat "$page" | mandoc -T lint -W warning 2>&1) || true
    [ -z "$lint" ] || fail "mandoc -T lint $(basename "$page"): $lint"
  done
fi
for example in zelmor.service zelmor.timer zelmor.logrotate zelmor.crontab \
               zelmor-event-serve.service zelmor-event-request.path zelmor-event-request.service \
               zelmor-event-task.xml; do
  [ -f "$root/usr/share/doc/zelmor/examples/$example" ] || fail "example $example missing"
done

# The installed generator finds the installed stand-in.
"$root/usr/bin/zelmor-demo-board" "$work/board" > "$work/board.log" ||
  { cat "$work/board.log" >&2; fail "the installed zelmor-demo-board failed"; }
[ -x "$work/board/c/Txt2Msg" ] || fail "the installed zelmor-demo-board placed no stand-in Txt2Msg"

if [ "$installed_by_dpkg" = yes ]; then
  dpkg --root="$root" --log=/dev/null --force-script-chrootless --purge zelmor-demo zelmor \
    > "$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; fail "dpkg --purge failed"; }
  left=$(find "$root" -path "$root/var/lib/dpkg" -prune -o ! -type d -print)
  [ -z "$left" ] || fail "files left after removal: $left"
fi
echo "package test: $(basename "$deb") and $(basename "$demo_deb") are clean"
