#!/usr/bin/env bash
# Configures and builds into build/, or with OVRA_SANITIZE set:
#   asan  build-asan/: clang, AddressSanitizer and UndefinedBehaviorSanitizer,
#         the fuzz targets of tests/fuzz included (tools/fuzz.sh uses it);
#   tsan  build-tsan/: ThreadSanitizer.
# Both sanitizer builds are Debug builds optimized with -O1 (asserts on, the
# tests at a bearable speed). OVRA_BUILD_TARGETS="a b" builds only those
# targets (and what they need). Prints the build folder on its last line.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/tools/build_config.sh"
ovra_build_config "${OVRA_SANITIZE:-}"
jobs="${OVRA_BUILD_JOBS:-$(nproc)}"
targets=()
if [ -n "${OVRA_BUILD_TARGETS:-}" ]; then
  read -r -a names <<<"$OVRA_BUILD_TARGETS"
  for t in "${names[@]}"; do targets+=(--target "$t"); done
fi
# The build's own output goes to stderr: callers take the folder from the
# last line of stdout, and compiler errors must still reach the terminal.
ovra_configure >/dev/null
cmake --build "$dir" -j "$jobs" "${targets[@]}" >&2
echo "$dir"
