#!/usr/bin/env bash
# Builds the fuzz targets of tests/fuzz in the clang build with
# AddressSanitizer and UndefinedBehaviorSanitizer, build-asan/ (the one the
# sanitized tests run in; only the targets and the libraries they link when
# nothing else is built there yet), writes every target's seeds with the
# program's own writers, replays the committed inputs of
# tests/fuzz/regressions/, then fuzzes each target for OVRA_FUZZ_SECONDS
# seconds (default 20); both steps run as many targets at a time as there
# are processors. Exits non-zero when a target fails to build, a committed
# input fails, or fuzzing finds a crash, a failed property check, a leak or
# a hang; the input is kept under build-asan/findings/<target>/.
#
#   OVRA_FUZZ_SECONDS=0    builds, writes seeds and replays only
#   OVRA_FUZZ_TARGETS="numbers ini"   only these targets
#   OVRA_FUZZ_DIR=<dir>    another build folder (configured like build-asan/)
#   OVRA_FUZZ_JOBS=<n>     build and fuzz with n processes (default: nproc)
#   OVRA_FUZZ_LONG="scpi_parser scpi_session"   targets fuzzed three times
#                          as long (the remote parser and session: whole
#                          program messages take longer to explore)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/tools/build_config.sh"
ovra_build_config asan
dir="${OVRA_FUZZ_DIR:-$dir}"
seconds="${OVRA_FUZZ_SECONDS:-20}"
long_targets=" ${OVRA_FUZZ_LONG-scpi_parser scpi_session} "
jobs="${OVRA_FUZZ_JOBS:-$(nproc)}"

ovra_configure >/dev/null
cmake --build "$dir" --target fuzz_all -j "$jobs" >&2

if [ -n "${OVRA_FUZZ_TARGETS:-}" ]; then
  read -r -a targets <<<"$OVRA_FUZZ_TARGETS"
else
  targets=()
  for f in "$root"/tests/fuzz/fuzz_*.cpp; do
    n="$(basename "$f" .cpp)"
    targets+=("${n#fuzz_}")
  done
fi

# intercept_tls_get_addr=0: see run_suite in tools/test.sh (the leak
# check at exit dies at random with the interceptor on).
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:symbolize=1:intercept_tls_get_addr=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
# The blocks Debian's libraries keep for the process's life (fontconfig's,
# once a target runs the program with its windows), as in tools/test.sh.
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$root/tools/sanitizers/lsan.supp:print_suppressions=0}"
fail=0

# Runs function $1 for every target, up to $jobs targets at a time; fails
# when one of them fails.
each_target() {
  local fn="$1" pids=() rc=0 t p
  for t in "${targets[@]}"; do
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do sleep 0.2; done
    "$fn" "$t" &
    pids+=("$!")
  done
  for p in "${pids[@]}"; do
    if ! wait "$p"; then rc=1; fi
  done
  return "$rc"
}

# A target's seeds, then its committed inputs.
replay_one() {
  local t="$1" bin="$dir/fuzz/fuzz_$1" seeds="$dir/seeds/$1"
  rm -rf "$seeds"
  mkdir -p "$seeds" "$dir/corpus/$t" "$dir/findings/$t"
  if ! OVRA_FUZZ_WRITE_SEEDS="$seeds" "$bin" >"$dir/seeds/$t.log" 2>&1; then
    echo "fuzz: $t: writing the seeds failed" >&2
    cat "$dir/seeds/$t.log" >&2
    return 1
  fi
  local inputs=("$seeds") files reg="$root/tests/fuzz/regressions/$t"
  if [ -d "$reg" ] && [ -n "$(ls -A "$reg")" ]; then inputs+=("$reg"); fi
  # Runs every file given (libFuzzer's replay mode takes files, not folders).
  mapfile -t files < <(find "${inputs[@]}" -type f | sort)
  if ! "$bin" -runs=1 "${files[@]}" >"$dir/findings/$t/replay.log" 2>&1; then
    echo "fuzz: $t: a seed or committed input fails" >&2
    tail -n 40 "$dir/findings/$t/replay.log" >&2
    return 1
  fi
  echo "fuzz: $t: ${#files[@]} seeds and committed inputs pass" >&2
}

# Bounded fuzzing of a target.
run_one() {
  local t="$1" bin="$dir/fuzz/fuzz_$1"
  local time="$seconds"
  if [[ "$long_targets" == *" $t "* ]]; then time=$((seconds * 3)); fi
  local log="$dir/findings/$t/fuzz.log"
  if "$bin" -max_total_time="$time" -timeout=10 -rss_limit_mb=2048 -max_len=16384 \
      -artifact_prefix="$dir/findings/$t/" -print_final_stats=1 \
      "$dir/corpus/$t" "$dir/seeds/$t" >"$log" 2>&1; then
    echo "fuzz: $t: $(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$') runs, no failure" >&2
  else
    echo "fuzz: $t: FAILED, input kept in $dir/findings/$t/" >&2
    grep -v '^#' "$log" | tail -n 60 >&2
    return 1
  fi
}

if ! each_target replay_one; then fail=1; fi
if [ "$fail" -ne 0 ] || [ "$seconds" -eq 0 ]; then exit "$fail"; fi
if ! each_target run_one; then fail=1; fi
exit "$fail"
