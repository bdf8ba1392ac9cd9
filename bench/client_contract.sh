#!/usr/bin/env bash
# Free runs of the client contract (tests/contract): seeded random runs of
# the built program with real SCPI clients, the bus client and a real end,
# seed after seed, each beginning with a few scripted rounds drawn from its
# seed (a wait met by a cutter of one family) and judged against what the
# README promises every client. Stops at the first run with a finding and prints its seed, the
# client, the rule broken and the transcript lines concerned; the run is
# kept as JSON for a replay.
#
#   bash bench/client_contract.sh [--duration S] [--seconds S] [--first-seed N] [--jobs J] [--keep DIR] [--go-on] [--strict]
#
# --duration: seconds of free runs in all (default 1800); --seconds: of
# each run before its end is drawn (default 60); --first-seed: where the
# seeds begin (default: drawn from the clock, printed); --jobs: runs side
# by side (default 4); --go-on: on after a finding; --strict: the known
# open faults count as findings. OVRA names the program (default build/ovra).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
exe="${OVRA:-$root/build/ovra}"
duration=1800 seconds=60 first="" jobs=4 rest=()
while [ $# -gt 0 ]; do
  case "$1" in
    --duration) duration="$2"; shift 2 ;;
    --seconds) seconds="$2"; shift 2 ;;
    --first-seed) first="$2"; shift 2 ;;
    --jobs) jobs="$2"; shift 2 ;;
    *) rest+=("$1"); shift ;;
  esac
done
first="${first:-$(( $(date +%s) % 1000000 * 10 ))}"
echo "free runs from seed $first, $seconds s each, $duration s in all, $jobs side by side"
QT_QPA_PLATFORM=offscreen exec /usr/bin/python3 "$root/tests/contract/e2e_client_contract.py" "$exe" \
  --duration "$duration" --seconds "$seconds" --first-seed "$first" --jobs "$jobs" ${rest[@]+"${rest[@]}"}
