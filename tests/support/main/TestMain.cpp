// The main of every GoogleTest program of the project: a run with a skipped
// test ends with the exit code ctest reports as skipped (see
// support/MissingDependency.h), not with the 0 of a pass.
#include <gtest/gtest.h>

#include "support/MissingDependency.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  return ovra::test::RunAllTestsForCtest();
}
