#!/usr/bin/env bash
# Builds the Debian package from a release build of its own (build/package, installing to
# /usr), checks it with lintian and leaves it in build/package/zelmor_VERSION_ARCH.deb.
# Install it with `sudo apt-get install ./build/package/zelmor_*.deb`.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh
build=build/package
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
  -DCMAKE_INSTALL_PREFIX=/usr > /dev/null
cmake --build "$build"
rm -f "$build"/zelmor_*.deb
(cd "$build" && cpack -G DEB)
deb=$(ls "$build"/zelmor_*.deb)
status=0
report=$(lintian --fail-on error "$deb" 2>&1) || status=$?
printf '%s\n' "$report" | grep -v -e '^running with root privileges' -e '^$' || true
[ "$status" -eq 0 ] || { echo "lintian reports errors in $deb" >&2; exit 1; }
echo "Package: $deb"
