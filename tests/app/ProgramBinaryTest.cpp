// The built program, headless: started invisible it keeps running on the
// simulator until it is ended.
#include <signal.h>

#include <gtest/gtest.h>

#include "support/ChildProcess.h"

TEST(ProgramBinary, InvisibleModeRunsHeadlessUntilEnded) {
  ovra::test::ChildProcess p;
  ASSERT_TRUE(p.Start(OVRA_PROGRAM, {"InvisibleMode"}, {"QT_QPA_PLATFORM=offscreen"}));
  EXPECT_EQ(p.Wait(1500), -1) << "the program ended by itself";
  p.Kill(SIGKILL);
  EXPECT_EQ(p.Wait(), 128 + SIGKILL);
}
