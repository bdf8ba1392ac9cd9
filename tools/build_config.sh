# The build folders and their settings, shared by build.sh, fuzz.sh and
# test.sh (sourced; $root is the checkout).
#
# ovra_build_config <kind> sets dir and opts for the kind of build:
#   ""    build/       the compiler's default, RelWithDebInfo
#   asan  build-asan/  clang with AddressSanitizer, UndefinedBehaviorSanitizer
#                      and the fuzz targets (OVRA_FUZZ)
#   tsan  build-tsan/  ThreadSanitizer
# ovra_configure then configures $dir (a no-op when nothing changed).

# Cache keys hold paths relative to the checkout and not the build folder,
# so any clone of the project hits the same cache.
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=true
# The three kinds of build together fill ccache's default of 5 GB and
# evict each other's objects: give it room unless the caller sets a size.
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-16G}"

ovra_build_config() {
  # Debug keeps the asserts; -O1 keeps the sanitized tests at a bearable
  # speed; line tables are all a sanitizer's stack needs, and they compile
  # and link far faster than full debug information.
  # Each test program's tests run in four processes (OVRA_TEST_SHARDS)
  # rather than one each: a sanitized process is slow to start and end.
  # The tests' and benchmarks' own code compiles unoptimized, in two
  # thirds of the time (OVRA_TEST_CODE_FLAGS); the code under test keeps
  # -O1. LLVM's linker links the large sanitized programs about three times as
  # fast as the system's.
  local debug=(-DCMAKE_BUILD_TYPE=Debug "-DCMAKE_C_FLAGS_DEBUG=-g1 -O1" "-DCMAKE_CXX_FLAGS_DEBUG=-g1 -O1"
               -DOVRA_TEST_SHARDS=4 -DOVRA_TEST_CODE_FLAGS=-O0 -DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld -DCMAKE_SHARED_LINKER_FLAGS=-fuse-ld=lld)
  case "$1" in
    "") dir="$root/build"; opts=(-DOVRA_TEST_SHARDS=0 -DOVRA_TEST_CODE_FLAGS=) ;;
    asan) dir="$root/build-asan"
          opts=(-DOVRA_FUZZ=ON -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ "${debug[@]}") ;;
    tsan) dir="$root/build-tsan"; opts=(-DOVRA_TSAN=ON "${debug[@]}") ;;
    *) echo "OVRA_SANITIZE must be asan, tsan or empty" >&2; return 2 ;;
  esac
}

ovra_configure() {
  cmake -S "$root" -B "$dir" -G Ninja "${opts[@]}"
}
