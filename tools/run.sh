#!/usr/bin/env bash
# Installs what is missing, builds the program (with what it loads at run
# time: the report's adapter library; the tests and benchmarks are left to
# tools/test.sh), and starts it. Without a display it runs on Qt's
# offscreen platform (nothing to see, but it connects the simulated
# analyzers and sweeps).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/tools/deps.sh"
dir="$(OVRA_BUILD_TARGETS=ovra bash "$root/tools/build.sh" | tail -n 1)"
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" && -z "${QT_QPA_PLATFORM:-}" ]]; then
  export QT_QPA_PLATFORM=offscreen
fi
exec "$dir/ovra" "$@"
