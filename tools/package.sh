#!/usr/bin/env bash
# Builds the Debian package from a release build of its own (build/package, installing to
# /usr), checks them with lintian and leaves them in build/package: zelmor_VERSION_ARCH.deb and
# zelmor-demo_VERSION_ARCH.deb (the demo board generator and the stand-in Txt2Msg).
# Install it with `sudo apt-get install ./build/package/zelmor_*.deb`.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh --package
build=build/package
# Debian's hardening flags (stack protector, fortified functions, read-only relocations bound
# at start-up), as a Debian build of the package would take them: the programs often run as
# root against files that others can write.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cxxflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
ldflags=$(dpkg-buildflags --get LDFLAGS)
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
  -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" \
  > /dev/null
cmake --build "$build"
rm -f "$build"/zelmor_*.deb "$build"/zelmor-demo_*.deb
(cd "$build" && cpack -G DEB)
deb=$(ls "$build"/zelmor_*.deb "$build"/zelmor-demo_*.deb)
status=0
report=$(lintian --fail-on error $deb 2>&1) || status=$?
printf '%s\n' "$report" | grep -v -e '^running with root privileges' -e '^$' || true
[ "$status" -eq 0 ] || { echo "lintian reports errors in $deb" >&2; exit 1; }
echo "Packages: $deb"
