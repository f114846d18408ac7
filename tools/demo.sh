#!/usr/bin/env bash
# Builds zelmor and runs it.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release
exec build/release/zelmor "$@"
