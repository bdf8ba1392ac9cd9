#pragma once
// A test that needs something a machine may lack (a program, a locale, a
// Python package) is skipped without it, and ctest reports it skipped.
// The continuous integration installs all of them (tools/deps.sh) and runs
// with CI=true: there a missing one is a failure, so that a broken set-up
// never passes as a run of skipped checks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace ovra::test {

// True where every dependency of the tests must be present (CI=true).
inline bool DependenciesRequired() {
  const char* ci = std::getenv("CI");
  return ci && std::strcmp(ci, "true") == 0;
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
