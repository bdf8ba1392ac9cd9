#!/usr/bin/env bash
# Installs what is missing, builds, and starts the program.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/tools/deps.sh"
dir="$(bash "$root/tools/build.sh" | tail -n 1)"
exec "$dir/ovra" "$@"
