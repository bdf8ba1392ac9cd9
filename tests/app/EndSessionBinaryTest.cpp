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
  ASSERT_TRUE(ovra::test::WaitUntilListening(port, 120000, p.Pid())) << "the program never opened its socket";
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

// A signal that ends the process at once (here: before anything is there
// to keep; so does a second signal during the ordered end) while a safe
// write is halfway: the file it was to replace stays as it was, and its
// temporary file goes with the process. Without the signal the same write
// ends whole.
TEST(EndSessionBinary, AnEndAtOnceDuringASafeWriteLeavesNoTemporaryFile) {
  ovra::test::TempDir folder;
  const std::string file = folder.Path() + "Autosave.cfg";
  ovra::test::WriteFileBytes(file, "the old state");
  for (const bool signalled : {true, false}) {
    SCOPED_TRACE(signalled ? "SIGTERM halfway" : "no signal");
    ovra::test::ChildProcess p;
    ASSERT_TRUE(p.Start(OVRA_END_SIGNAL_CHILD, {file}));
    std::string line;
    ASSERT_TRUE(p.ReadLine(line, 60000));
    ASSERT_EQ(line, "writing");
    ASSERT_EQ(ovra::test::TemporaryFiles(folder.Path()), 1) << "the write has its temporary file";
    if (signalled) {
      p.Kill(SIGTERM);
      EXPECT_EQ(p.Wait(30000), 128 + SIGTERM);
      EXPECT_EQ(ovra::test::ReadFileBytes(file), "the old state");
    } else {
      p.CloseStdin();
      EXPECT_EQ(p.Wait(30000), 0);
      EXPECT_EQ(ovra::test::ReadFileBytes(file), "[Network analyzer]\r\nVersion=1\r\n");
    }
    EXPECT_EQ(ovra::test::TemporaryFiles(folder.Path()), 0);
  }
}
