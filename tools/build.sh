#!/usr/bin/env bash
# Configures and builds into build/ (or build-asan/, build-tsan/ when
# OVRA_SANITIZE is asan or tsan). Prints the build folder on its last line.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
san="${OVRA_SANITIZE:-}"
case "$san" in
  "") dir="$root/build"; opts=() ;;
  asan) dir="$root/build-asan"; opts=(-DOVRA_ASAN=ON -DCMAKE_BUILD_TYPE=Debug) ;;
  tsan) dir="$root/build-tsan"; opts=(-DOVRA_TSAN=ON -DCMAKE_BUILD_TYPE=Debug) ;;
  *) echo "OVRA_SANITIZE must be asan, tsan or empty" >&2; exit 2 ;;
esac
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
# Cache keys hold paths relative to the checkout and not the build folder,
# so any clone of the project hits the same cache.
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=true
# The build's own output goes to stderr: callers take the folder from the
# last line of stdout, and compiler errors must still reach the terminal.
cmake -S "$root" -B "$dir" -G Ninja "${opts[@]}" >/dev/null
cmake --build "$dir" -j "$(nproc)" >&2
echo "$dir"
