// The remote-control module's socket settings: [GPIBSetup] and the start
// options with their precedence, port changes only while off, the change
// closure after every attempt, a port in use, and saving only what differs
// from the defaults.
#include <gtest/gtest.h>

#include <QTcpServer>

#include <fstream>
#include <sstream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "SCPI/DeviceFramework.h"
#include "SCPI/GpibDM.h"
#include "app/StartOptions.h"
#include "core/SettingsWriteLog.h"
#include "display/GuiTestSupport.h"
#include "platform/Paths.h"
#include "platform/SafeFile.h"
#include "platform/qt/MessageBoxes.h"
#include "support/LoopbackPort.h"
#include "support/TempDir.h"

namespace {

using ovra::test::DeviceForLinks;
using ovra::test::FreePort;

class ScpiGpibSetup : public ::testing::Test {
 protected:
  void SetUp() override {
    ovra::test::EnsureWidgetApplication();
    ovra::platform::SetProgramFolder(Dir.Path());
    ovra::platform::SetMessageBoxes(&Boxes);
    Saved = StartOptions();
  }
  void TearDown() override {
    SetStartOptions(Saved);
    ovra::platform::SetMessageBoxes(nullptr);
    ovra::platform::SetProgramFolder("");
  }
  void WriteSetup(const std::string& text) {
    ovra::platform::ForceDirectories(Dir.File("System"));
    std::ofstream(Dir.File("System/Setup.dat")) << text;
  }
  std::string ReadSetup() {
    std::ifstream in(Dir.File("System/Setup.dat"));
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  ovra::test::TempDir Dir;
  ovra::test::ScriptedBoxes Boxes;
  TStartOptions Saved;
};

}  // namespace

TEST_F(ScpiGpibSetup, FileAndOptionsPrecedence) {
  const uint16_t p1 = FreePort();
  const uint16_t p2 = FreePort();
  struct TCase {
    const char* Name;
    bool File;
    std::string FileText;
    std::string CommandLine;
    bool On;
    uint16_t Port;
  };
  const TCase cases[] = {
      {"option wins over a file that is off", true, "[GPIBSetup]\nGPIBEnabled=0\n",
       "ovra EnableSocket:" + std::to_string(p1), true, p1},
      {"without a file DisableSocket wins", false, "", "ovra EnableSocket:" + std::to_string(p1) + " DisableSocket",
       false, p1},
      {"with a file EnableSocket wins", true, "[GPIBSetup]\nGPIBEnabled=1\nSocketPort=" + std::to_string(p2) + "\n",
       "ovra DisableSocket EnableSocket:" + std::to_string(p1), true, p1},
      {"file on, DisableSocket", true, "[GPIBSetup]\nGPIBEnabled=1\nSocketPort=" + std::to_string(p2) + "\n",
       "ovra DisableSocket", false, p2},
      {"file on", true, "[GPIBSetup]\nGPIBEnabled=1\nSocketPort=" + std::to_string(p2) + "\n", "ovra", true, p2},
      {"nothing", false, "", "ovra", false, 5025},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::remove(Dir.File("System/Setup.dat").c_str());
    if (c.File) WriteSetup(c.FileText);
    SetStartOptions(ParseStartOptions(c.CommandLine));
    TGPIB gpib;
    int changes = 0;
    gpib.SetOnSettingsChange([&] { ++changes; });
    gpib.LoadSetup();
    EXPECT_EQ(gpib.IsSocketEnabled(), c.On);
    EXPECT_EQ(gpib.GetSocketPort(), c.Port);
    EXPECT_EQ(gpib.Server() != nullptr, c.On);
    if (c.On) {
      EXPECT_EQ(gpib.Server()->ServerPort(), c.Port);
      EXPECT_GE(changes, 1);
    }
  }
}

// A settings file that cannot be read (here a link to a file whose read
// fails for every user, root too) is said, and the start options still
// decide the socket.
TEST_F(ScpiGpibSetup, AnUnreadableSettingsFileIsSaidAndTheOptionsStillHold) {
  ovra::platform::ForceDirectories(Dir.File("System"));
  ASSERT_EQ(symlink("/proc/self/mem", Dir.File("System/Setup.dat").c_str()), 0);
  std::string probe;
  ASSERT_FALSE(ovra::platform::ReadWholeFile(Dir.File("System/Setup.dat"), probe)) << "the file reads";
  const uint16_t port = FreePort();
  SetStartOptions(ParseStartOptions("ovra EnableSocket:" + std::to_string(port)));
  TGPIB gpib;
  gpib.LoadSetup();
  EXPECT_TRUE(gpib.IsSocketEnabled());
  ASSERT_NE(gpib.Server(), nullptr);
  EXPECT_EQ(gpib.Server()->ServerPort(), port);
  ASSERT_EQ(Boxes.Errors.size(), 1u);
  EXPECT_NE(Boxes.Errors[0].find("Setup.dat"), std::string::npos) << Boxes.Errors[0];
}

TEST_F(ScpiGpibSetup, PortChangesOnlyWhileOffAndChangeAfterEveryAttempt) {
  SetStartOptions(ParseStartOptions("ovra"));
  TGPIB gpib;
  int changes = 0;
  gpib.OnChange = [&](TGPIB*) { ++changes; };
  const uint16_t port = FreePort();
  gpib.SetSocketPort(port);
  EXPECT_EQ(changes, 1);
  gpib.SetSocketPort(port);
  EXPECT_EQ(changes, 1) << "an equal port is no change";
  gpib.SetSocketEnabled(true);
  EXPECT_TRUE(gpib.IsSocketEnabled());
  EXPECT_EQ(changes, 2);
  gpib.SetSocketPort(static_cast<uint16_t>(port + 1));
  EXPECT_EQ(gpib.GetSocketPort(), port) << "ignored while on";
  EXPECT_EQ(changes, 2);
  gpib.SetSocketEnabled(false);
  EXPECT_EQ(gpib.Server(), nullptr);
  gpib.SetSocketPort(static_cast<uint16_t>(port + 1));
  EXPECT_EQ(gpib.GetSocketPort(), port + 1);
  EXPECT_EQ(changes, 4);
  // A port in use leaves the socket off; the change closure still runs.
  QTcpServer blocker;
  ASSERT_TRUE(blocker.listen(QHostAddress::Any, 0));
  gpib.SetSocketPort(blocker.serverPort());
  const int before = changes;
  gpib.SetSocketEnabled(true);
  EXPECT_FALSE(gpib.IsSocketEnabled());
  EXPECT_EQ(gpib.Server(), nullptr);
  EXPECT_EQ(changes, before + 1);
  // Switched on by hand (the Network dialog shows the state), nothing is
  // said and nothing is kept.
  EXPECT_TRUE(Boxes.Errors.empty());
}

// A socket the user asked for that could not listen (another program holds
// the port) stays asked for: the next start tries again.
TEST_F(ScpiGpibSetup, APortInUseKeepsTheSocketSettingOn) {
  SetStartOptions(ParseStartOptions("ovra"));
  QTcpServer blocker;
  ASSERT_TRUE(blocker.listen(QHostAddress::Any, 0));
  WriteSetup("[GPIBSetup]\nGPIBEnabled=1\nSocketPort=" + std::to_string(blocker.serverPort()) + "\n");
  {
    TGPIB gpib;
    gpib.LoadSetup();
    EXPECT_FALSE(gpib.IsSocketEnabled());
    // The user hears of it, with the port and the reason.
    ASSERT_EQ(Boxes.Errors.size(), 1u);
    EXPECT_NE(Boxes.Errors[0].find("port " + std::to_string(blocker.serverPort())), std::string::npos)
        << Boxes.Errors[0];
    EXPECT_NE(Boxes.Errors[0].find("in use"), std::string::npos) << Boxes.Errors[0];
    gpib.SaveSetup();  // as the shutdown routine does
  }
  EXPECT_NE(ReadSetup().find("GPIBEnabled=1"), std::string::npos) << ReadSetup();
  // The start option asks for it too.
  SetStartOptions(ParseStartOptions("ovra EnableSocket:" + std::to_string(blocker.serverPort())));
  {
    TGPIB gpib;
    gpib.LoadSetup();
    EXPECT_FALSE(gpib.IsSocketEnabled());
    EXPECT_EQ(Boxes.Errors.size(), 2u);
    gpib.SaveSetup();
  }
  EXPECT_NE(ReadSetup().find("GPIBEnabled=1"), std::string::npos) << ReadSetup();
  SetStartOptions(ParseStartOptions("ovra"));
  // Switched off by the user, it is off for the next start too.
  {
    TGPIB gpib;
    gpib.LoadSetup();
    gpib.SetSocketEnabled(false);
    gpib.SaveSetup();
  }
  EXPECT_EQ(ReadSetup().find("GPIBEnabled"), std::string::npos) << ReadSetup();
}

TEST_F(ScpiGpibSetup, SavingWritesOnlyWhatDiffersFromTheDefaults) {
  SetStartOptions(ParseStartOptions("ovra"));
  WriteSetup("[Common]\nKeep=1\n[GPIBSetup]\nGPIBEnabled=1\nSocketPort=17\nStray=3\n");
  {
    TGPIB gpib;
    gpib.LoadSetup();
    gpib.SetSocketEnabled(false);
    gpib.SetSocketPort(5025);
    gpib.SaveSetup();
  }
  std::string text = ReadSetup();
  EXPECT_NE(text.find("Keep=1"), std::string::npos);
  EXPECT_EQ(text.find("GPIBEnabled"), std::string::npos) << text;
  EXPECT_EQ(text.find("SocketPort"), std::string::npos) << text;
  EXPECT_EQ(text.find("Stray"), std::string::npos) << "the section is rewritten whole";
  const uint16_t port = FreePort();
  {
    TGPIB gpib;
    gpib.LoadSetup();
    gpib.SetSocketPort(port);
    gpib.SetSocketEnabled(true);
    gpib.SaveSetup();
  }
  text = ReadSetup();
  EXPECT_NE(text.find("GPIBEnabled=1"), std::string::npos) << text;
  EXPECT_NE(text.find("SocketPort=" + std::to_string(port)), std::string::npos) << text;
}

TEST_F(ScpiGpibSetup, AModuleThatNeverLoadedLeavesTheFileAlone) {
  WriteSetup("[GPIBSetup]\nGPIBEnabled=1\nSocketPort=6001\n");
  { TGPIB gpib; }
  EXPECT_NE(ReadSetup().find("GPIBEnabled=1"), std::string::npos);
}

// The section is saved by the shutdown routine with the other sections of
// the file, and only there: the module's destruction, which comes after
// that routine (when the settings the routine could not write are known
// and said), writes nothing, whatever stands at the file's name.
TEST_F(ScpiGpibSetup, TheModuleGoingWritesNothing) {
  SetStartOptions(ParseStartOptions("ovra"));
  const std::string file = Dir.File("System/Setup.dat");
  const uint16_t port = FreePort();
  const std::string before = "[GPIBSetup]\nSocketPort=6001\n";
  WriteSetup(before);
  {
    TGPIB gpib;
    gpib.LoadSetup();
    gpib.SetSocketPort(port);
    gpib.SetSocketEnabled(true);
  }
  EXPECT_EQ(ReadSetup(), before);
  // A link to a device is left alone by the save, and is still a link to
  // it once the module has gone.
  ASSERT_EQ(std::remove(file.c_str()), 0);
  const std::string device = DeviceForLinks(Dir.Path());
  ASSERT_EQ(symlink(device.c_str(), file.c_str()), 0);
  {
    TGPIB gpib;
    gpib.LoadSetup();
    gpib.SetSocketPort(port);
    gpib.SetSocketEnabled(true);
    gpib.SaveSetup();
  }
  {
    // Nothing differs from the defaults: a file there would be deleted.
    TGPIB gpib;
    gpib.LoadSetup();
    gpib.SaveSetup();
  }
  char to[4096] = {};
  EXPECT_EQ(readlink(file.c_str(), to, sizeof to - 1), static_cast<ssize_t>(device.size())) << "the link stays";
  EXPECT_EQ(to, device);
  struct stat st {};
  EXPECT_TRUE(::stat(device.c_str(), &st) == 0 && S_ISCHR(st.st_mode)) << "the device stays";
  // The refused write is noted for the end's report, saying why.
  EXPECT_EQ(TakeSettingsNotWritten(),
            std::vector<std::string>{"Cannot create file \"" + file + "\": it is a device, not a file"});
}
