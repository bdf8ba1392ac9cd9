// Driven by the command table: the handler binding of every code, and every
// pattern's unit dispatched in a fresh session.
#include <gtest/gtest.h>


#include "ScpiCoverageUnits.h"
#include "ScpiSessionSupport.h"
#include "SCPI/GpibDM.h"
#include "app/AppModules.h"
#include "hardware/DeviceDM.h"
#include "platform/Paths.h"
#include "support/TempDir.h"

using namespace scpi_test;


TEST(ScpiBinding, SharedPairsAndEveryCodeBound) {
  // The two spellings of the bandwidth and of the CW frequency share their
  // handlers.
  EXPECT_EQ(CommandHandlers[111], CommandHandlers[113]);
  EXPECT_EQ(CommandHandlers[112], CommandHandlers[114]);
  EXPECT_EQ(CommandHandlers[119], CommandHandlers[121]);
  EXPECT_EQ(CommandHandlers[120], CommandHandlers[122]);
  for (int32_t i = 0; i < kCommandCount; ++i) EXPECT_NE(CommandHandlers[i], nullptr) << CommandTable[i].Pattern;
}

// In a fresh session every unit built from the table is recognised; a
// query gives exactly one line and a setting none, without an error.
TEST(ScpiBinding, EveryUnitInAFreshSession) {
  TFakeShell shell;
  TShellScope scope(&shell);
  // The file commands work in a program folder of their own.
  ovra::test::TempDir folder;
  ovra::platform::SetProgramFolder(folder.Path());
  TDevice device;
  TDevice* saved = ::Device;
  ::Device = &device;
  // The shared status registers, without a server or a scanner.
  TGPIB gpib;
  IAppRemoteControl* savedGpib = ::GPIB;
  ::GPIB = &gpib;
  CheckEveryUnit({0, 7});
  ovra::platform::SetProgramFolder("");
  ::GPIB = savedGpib;
  ::Device = saved;
}
