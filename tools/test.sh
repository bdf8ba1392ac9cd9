#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test; then builds the
# fuzz targets (tools/fuzz.sh), replays their committed inputs and fuzzes
# each for OVRA_FUZZ_SECONDS seconds (default 20; 0 only builds and
# replays). Exits non-zero on any failure. OVRA_SANITIZE=asan or tsan runs a
# sanitizer build instead of the plain one.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/tools/deps.sh"
dir="$(bash "$root/tools/build.sh" | tail -n 1)"
export QT_QPA_PLATFORM=offscreen
if [ "${OVRA_SANITIZE:-}" = tsan ]; then
  export TSAN_OPTIONS="suppressions=$root/tools/sanitizers/tsan.supp ${TSAN_OPTIONS:-}"
fi
cd "$dir"
ctest --output-on-failure -j "$(nproc)" --timeout 600
bash "$root/tools/fuzz.sh"
