#pragma once
// A test that needs something a machine may lack (a program, a locale, a
// Python package) is skipped without it, and ctest reports it skipped.
// The continuous integration installs all of them (tools/deps.sh) and runs
// with CI=true (tools/test.sh sets it): there a missing one is a failure,
// so that a broken set-up never passes as a run of skipped checks.
//
// ctest knows a skip by the exit code only (kSkippedExitCode, the tests'
// SKIP_RETURN_CODE): a test program's run, one test or a shard of many,
// ends with it when a test skipped and none failed (RunAllTestsForCtest,
// the main of every test program).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace ovra::test {

// True where every dependency of the tests must be present (CI=true).
inline bool DependenciesRequired() {
  const char* ci = std::getenv("CI");
  return ci && std::strcmp(ci, "true") == 0;
}

// The exit code of a skipped run; the registration of every test names it
// as SKIP_RETURN_CODE (cmake/OvraLibrary.cmake, tests/support/e2e_program.py).
inline constexpr int kSkippedExitCode = 77;

// Runs the tests (RUN_ALL_TESTS) and gives the exit code for ctest: 1 when
// a test failed, else kSkippedExitCode when a test skipped, else 0. A run
// that passed some tests and skipped one is reported skipped, so the skip
// shows; one that also failed one is a failure.
inline int RunAllTestsForCtest() {
  if (RUN_ALL_TESTS() != 0) return 1;
  const int skipped = ::testing::UnitTest::GetInstance()->skipped_test_count();
  if (skipped == 0) return 0;
  std::printf("%d test(s) skipped, none failed: exit code %d, skipped for ctest\n", skipped, kSkippedExitCode);
  std::fflush(stdout);
  return kSkippedExitCode;
}

}  // namespace ovra::test

// Ends the test (or its SetUp) for a missing dependency, `why` naming it:
// skipped, or failed under CI=true.
#define OVRA_MISSING_DEPENDENCY(why)                                          \
  do {                                                                        \
    if (::ovra::test::DependenciesRequired()) {                               \
      GTEST_FAIL() << (why) << " (CI=true: tools/deps.sh installs it)";       \
    } else {                                                                  \
      GTEST_SKIP() << (why);                                                  \
    }                                                                         \
  } while (0)
