// The built program ends in order on SIGTERM (the end of the desktop
// session): the autosave state and the settings are on the disk and the
// process ends by itself.
#include <signal.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/FastIni.h"
#include "platform/Paths.h"
#include "support/ChildProcess.h"
#include "support/LoopbackPort.h"
#include "support/TempDir.h"

TEST(EndSessionBinary, SigtermSavesTheAutosaveStateAndEnds) {
  ovra::test::TempDir folder;
  const std::string program = folder.Path() + "ovra";
  std::filesystem::copy_file(OVRA_PROGRAM, program);
  std::filesystem::create_directories(folder.Path() + "System");
  std::ofstream(folder.Path() + "System/Setup.dat") << "[Common]\r\nAutoSave=1\r\n";
  const uint16_t port = ovra::test::FreePort();
  ASSERT_NE(port, 0);
  ovra::test::ChildProcess p;
  ASSERT_TRUE(p.Start(program, {"InvisibleMode", "EnableSocket:" + std::to_string(port)},
                      {"QT_QPA_PLATFORM=offscreen"}));
  // Past the delayed start-up (the channel windows exist): the socket is
  // opened there, after the signal handlers. A slow start (a sanitized
  // program on busy cores) is waited for, not guessed.
  ASSERT_TRUE(ovra::test::WaitUntilListening(port, 120000)) << "the program never opened its socket";
  EXPECT_EQ(p.Wait(0), -1) << "the program ended by itself";
  p.Kill(SIGTERM);
  EXPECT_EQ(p.Wait(30000), 0);
  const std::string autosave = folder.Path() + "State/Autosave.cfg";
  ASSERT_TRUE(ovra::platform::FileExists(autosave));
  TFastIni ini(autosave);
  EXPECT_EQ(ini.ReadInteger("Network analyzer", "Version", 0), 1);
  EXPECT_TRUE(ini.SectionExists("RangeView15"));
  TFastIni setup(folder.Path() + "System/Setup.dat");
  EXPECT_TRUE(setup.ReadBool("Common", "AutoSave", false));
}
