#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test under the
# sanitizers. Exits non-zero on any failure, and on any sanitizer report,
# also one from a process a test started (the program of an end-to-end
# test, a helper child) whose exit code the test does not look at.
#
#   1. build-asan/ (clang, AddressSanitizer and UndefinedBehaviorSanitizer;
#      the program, every test program, the fuzz targets and the
#      benchmarks): the whole suite, unit and end to end; then the fuzz
#      targets (tools/fuzz.sh): their seeds and committed inputs, and
#      OVRA_FUZZ_SECONDS seconds of fuzzing each (default 20; 0 only
#      replays).
#   2. build-tsan/ (ThreadSanitizer), only the test programs whose code runs
#      threads (OVRA_TSAN_SUITES): their tests.
#   3. build/ (the plain, optimized build, as shipped): the whole suite, when
#      OVRA_PLAIN=1.
#
# OVRA_SANITIZE=asan, tsan or plain runs one of them alone; tsan then builds
# and runs every test program, or those of OVRA_TSAN_SUITES when it is set.
# OVRA_TESTS=<regular expression> runs only the ctest tests whose names
# match it (ctest -R; a sanitizer build's GoogleTest programs are tests
# test_<suite>.shard<n>). OVRA_TEST_JOBS sets how many tests run at a time
# (default: the number of processors).
#
# Every dependency of the tests is installed first (tools/deps.sh), so the
# run is one with CI=true: a test that still misses one (a locale, the bus
# daemon, the office, Xvfb, scikit-rf) fails instead of being skipped. A
# caller that sets CI itself (CI=false, or empty) keeps its value, and such
# a test is then reported skipped.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/tools/deps.sh"
export CI="${CI-true}"
echo "test: CI=$CI" >&2
export QT_QPA_PLATFORM=offscreen
jobs="${OVRA_TEST_JOBS:-$(nproc)}"
# The test programs with threads of their own: the transport's reader and
# writer, the engine, the simulator, the task threads (reruns, the CSV, INI
# and Touchstone readers and writers on them), the automation bus and its
# clients' threads, and the SCPI server and sessions and the automation
# objects, which wait on the engine's sweeps.
tsan_suites="${OVRA_TSAN_SUITES:-core platform platform_dbus hardware engine channel calkit trace SCPI TLB}"
failed=()

# Runs a step ($1 names it, the command follows) and says on stderr how long
# it took: wall time and the processor time of everything it started.
child_cpu() { awk -v hz="$(getconf CLK_TCK)" '{ sub(/^.*\) /, ""); print ($14 + $15) / hz }' "/proc/$$/stat"; }
step() {
  local name="$1" start="$SECONDS" cpu0 rc=0
  shift
  cpu0="$(child_cpu)"
  "$@" || rc=$?
  echo "test: $name took $((SECONDS - start)) s, $(awk -v a="$cpu0" -v b="$(child_cpu)" 'BEGIN { printf "%.0f", b - a }') processor-s" >&2
  return "$rc"
}

# Runs ctest in build folder $1 with the arguments after it; every
# sanitizer report of the run lands in $1/sanitizer-reports/, and any
# report there fails the run.
run_suite() {
  local dir="$1"
  shift
  local reports="$dir/sanitizer-reports"
  rm -rf "$reports"
  mkdir -p "$reports"
  local common="log_path=$reports/report:log_exe_name=1:print_stacktrace=1"
  # intercept_tls_get_addr=0: this compiler's sanitizer runtime takes a
  # thread's dynamic TLS block that happens to start 16 bytes into a page
  # for the header of a glibc older than 2.25 and reads the two words in
  # front of it as a range; the leak check at exit then dies in its thread
  # suspender ("Tracer caught signal 11") after every test has passed, at
  # random as allocations move. Without the interceptor the check runs.
  local tls="intercept_tls_get_addr=0"
  local rc=0
  (
    cd "$dir"
    export ASAN_OPTIONS="$common:$tls:halt_on_error=1:detect_leaks=1:detect_stack_use_after_return=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
    export LSAN_OPTIONS="suppressions=$root/tools/sanitizers/lsan.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
    export UBSAN_OPTIONS="$common:halt_on_error=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
    export TSAN_OPTIONS="$common:halt_on_error=1:second_deadlock_stack=1:suppressions=$root/tools/sanitizers/tsan.supp${TSAN_OPTIONS:+:$TSAN_OPTIONS}"
    "${runner[@]}" ctest --output-on-failure -j "$jobs" --timeout 900 ${OVRA_TESTS:+-R "$OVRA_TESTS"} "$@"
  ) || rc=1
  if [ -n "$(ls -A "$reports")" ]; then
    echo "test: sanitizer reports in $reports:" >&2
    for f in "$reports"/*; do
      echo "==== $f" >&2
      cat "$f" >&2
    done
    rc=1
  fi
  return "$rc"
}

# Builds kind $1 (only targets $2 when given) and runs its suite (ctest
# arguments after $2).
build_and_run() {
  local kind="$1" targets="$2" out dir
  shift 2
  out="$(mktemp)"
  if ! step "${kind:-plain} build" env OVRA_SANITIZE="$kind" OVRA_BUILD_TARGETS="$targets" \
      bash "$root/tools/build.sh" >"$out"; then
    rm -f "$out"
    failed+=("${kind:-plain} build")
    return
  fi
  dir="$(tail -n 1 "$out")"
  rm -f "$out"
  if ! step "${kind:-plain} tests" run_suite "$dir" "$@"; then failed+=("${kind:-plain} tests"); fi
}

# ThreadSanitizer's runtime expects the kernel to randomize addresses in
# at most 28 bits (vm.mmap_rnd_bits); where it takes more, its programs run
# without the randomization (setarch -R, for these processes only).
tsan_runner=()
if [ "$(cat /proc/sys/vm/mmap_rnd_bits 2>/dev/null || echo 28)" -gt 28 ]; then
  tsan_runner=(setarch "$(uname -m)" -R)
fi
# What ctest runs under (run_suite).
runner=()

# $1 = some: the test programs of $tsan_suites; all: every one.
tsan_run() {
  runner=("${tsan_runner[@]}")
  if [ "$1" = all ]; then
    build_and_run tsan ""
  else
    local targets="" labels=""
    for s in $tsan_suites; do
      targets+="test_$s "
      labels+="${labels:+|}$s"
    done
    build_and_run tsan "$targets" -L "^($labels)\$"
  fi
  runner=()
}

case "${OVRA_SANITIZE:-}" in
  "")
    build_and_run asan ""
    if ! step fuzzing bash "$root/tools/fuzz.sh"; then failed+=("fuzzing"); fi
    tsan_run some
    if [ "${OVRA_PLAIN:-0}" = 1 ]; then build_and_run "" ""; fi
    ;;
  asan)
    build_and_run asan ""
    if ! step fuzzing bash "$root/tools/fuzz.sh"; then failed+=("fuzzing"); fi
    ;;
  tsan) if [ -n "${OVRA_TSAN_SUITES:-}" ]; then tsan_run some; else tsan_run all; fi ;;
  plain) build_and_run "" "" ;;
  *) echo "OVRA_SANITIZE must be asan, tsan, plain or empty" >&2; exit 2 ;;
esac

if ((${#failed[@]})); then
  echo "test: FAILED: ${failed[*]}" >&2
  exit 1
fi
echo "test: all passed" >&2
