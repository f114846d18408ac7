#!/usr/bin/env bash
# Differential check of two builds of zelmor (for example the build of an earlier revision
# against today's): many boards, each given to both builds' zelmor and zelmor-preview with the
# same arguments, environment and input, and their files, screens and exit codes compared byte
# for byte. Not part of the test suite: it needs a second build.
#
# Usage: tools/differential.sh OLD_BUILD NEW_BUILD [CASES] [--only REGEX] [--out FOLDER]
#   OLD_BUILD, NEW_BUILD  build folders (build/release of each checkout)
#   CASES                 random boards added to the fixed cases (default 200)
# For example:
#   git worktree add --detach /tmp/zelmor-old REVISION
#   (cd /tmp/zelmor-old && cmake --preset release && cmake --build --preset release)
#   tools/differential.sh /tmp/zelmor-old/build/release build/release 500
# Differing cases are listed with their differences and kept in /tmp/zelmor-differential.
set -euo pipefail
exec python3 "$(dirname "$0")/differential.py" "$@"
