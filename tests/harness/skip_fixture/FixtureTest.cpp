// Tests whose outcome the environment picks. In two shards, shard 0 runs
// Passes and PassesToo, shard 1 NeedsWhatIsMissing and FailsWhenAsked
// (GoogleTest deals the tests out in turn).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/MissingDependency.h"

namespace {

bool Asked(const char* name) {
  const char* value = std::getenv(name);
  return value && std::string(value) == "1";
}

TEST(Fixture, Passes) { SUCCEED(); }

// FIXTURE_EXIT_FAILS=1: the process fails at its exit after the tests, as
// a leak check does.
TEST(Fixture, NeedsWhatIsMissing) {
  if (Asked("FIXTURE_EXIT_FAILS")) std::atexit([] { std::_Exit(3); });
  OVRA_MISSING_DEPENDENCY("the fixture's missing program");
}

TEST(Fixture, PassesToo) { SUCCEED(); }

// FIXTURE_FAILS=1: fails.
TEST(Fixture, FailsWhenAsked) { EXPECT_FALSE(Asked("FIXTURE_FAILS")) << "failed as asked"; }

}  // namespace
