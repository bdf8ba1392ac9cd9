// Every text a user gives that the program's files carry comes back from a
// save and a load, whatever it holds: carriage returns, line feeds, tabs,
// quotes. The routes by which texts come in make each line end a blank
// (TextRoutesTest); the files write any line end left as a blank as well
// (the files are line by line), tabs and quotes come back as given, and a
// file is never refused for a text the program wrote into it. A file name
// with a line end never gets in: the port refuses it and keeps its
// network. A fixture file that a state names and that is gone is said on
// loading, and the rest of the state loads.
//
// The texts: window titles, cable types of the channels, network file
// names of the ports and the cable list rows of state files (Autosave.cfg
// too); kit labels, descriptions, standard labels and Touchstone file names
// of kit files (.ckd and CalKitNN.dat); cable list files (.cbl); plugin
// captions (Plugins.ini); remembered folders ([SavedPathes] of Setup.dat).
#include <filesystem>

#include "app/AppTestSupport.h"
#include "app/ChannelStoreDM.h"
#include "app/PluginsDM.h"
#include "app/StatusMessagePanel.h"
#include "calkit/CalKit.h"
#include "calkit/CalKitFiles.h"
#include "calkit/CalKitsDM.h"
#include "channel/Range.h"
#include "core/EAbort.h"
#include "core/FastIni.h"
#include "display/RangeViewFrame.h"
#include "platform/Paths.h"
#include "platform/SafeFile.h"
#include "timedomain/CablesDM.h"

using app_test::AppTest;

namespace {

struct TText {
  const char* What;
  std::string Given;
  std::string Back;    // what a load gives (blanks at the ends dropped)
  std::string Inside;  // what it gives inside a longer text
  bool Breaks;         // holds a line end
};

const TText kTexts[] = {
    {"a carriage return", "first\rsecond", "first second", "first second", true},
    {"a line feed", "first\nsecond", "first second", "first second", true},
    {"CR LF", "first\r\nsecond", "first second", "first second", true},
    {"a tab and quotes", "tab\there \"double\" 'single'", "tab\there \"double\" 'single'",
     "tab\there \"double\" 'single'", false},
    {"everything, a line end last", "\"a\"\tb\r\nc\n", "\"a\"\tb c", "\"a\"\tb c ", true},
};

// A one-port network file the ports can load.
void WriteNetworkFile(const std::string& path) {
  ASSERT_TRUE(ovra::platform::WriteFileAtomic(
      path, "# MHz S RI R 50\r\n1 0.1 0 0.9 0 0.9 0 0.1 0\r\n10000 0.1 0 0.9 0 0.9 0 0.1 0\r\n"));
}

class FileTexts : public AppTest {
 protected:
  std::string Path(const std::string& rel) { return dir_.Path() + rel; }
};

TEST_F(FileTexts, StateFilesKeepEveryTextAndLoad) {
  Start();
  MainFrm->SetChannelLayout(1);
  for (const TText& t : kTexts) {
    SCOPED_TRACE(t.What);
    TRangeView* v0 = MainFrm->GetRangeView(0);
    TRangeView* v1 = MainFrm->GetRangeView(1);
    v0->SetMeasCaption(t.Given);
    v1->SetMeasCaption("second " + t.Given);
    v1->SetCableType(t.Given);
    ASSERT_GT(Cables->Count(), 1);
    Cables->SetType(1, t.Given);
    // A file name of the user's: the name holds the text. One with a line
    // end is refused, and the port keeps the network it had.
    const std::string plain = Path("net.s2p");
    WriteNetworkFile(plain);
    TSingleRange& port = *v0->GetRange()->Ports[0];
    port.LoadDeembedFile(plain);
    port.DeembEnabled = true;
    const std::string network = Path("net " + t.Given + ".s2p");
    WriteNetworkFile(network);
    if (t.Breaks) {
      try {
        port.LoadDeembedFile(network);
        ADD_FAILURE() << "a name with a line end was taken";
      } catch (const EAbort& e) {
        EXPECT_EQ(e.ErrorNumber, 224);
        EXPECT_NE(std::string(e.what()).find("may not hold a line end"), std::string::npos) << e.what();
      }
      EXPECT_EQ(port.DeembFile, plain);
      EXPECT_TRUE(port.DeembEnabled);
      EXPECT_EQ(port.DeembData->GetPointCount(), 2);
    } else {
      port.LoadDeembedFile(network);
    }
    const std::string kept = t.Breaks ? plain : network;
    ASSERT_EQ(port.DeembFile, kept);
    MainFrm->SaveState("texts");

    v0->SetMeasCaption("other");
    v1->SetMeasCaption("other");
    v1->SetCableType("other");
    Cables->SetType(1, "other");
    port.LoadDeembedFile("");
    ASSERT_NO_THROW(MainFrm->LoadState("texts"));
    EXPECT_EQ(v0->MeasCaption, t.Back);
    EXPECT_EQ(v1->MeasCaption, "second " + t.Back);
    EXPECT_EQ(v1->CableType, t.Back);
    EXPECT_EQ(Cables->GetType(1), t.Back);
    EXPECT_EQ(port.DeembFile, kept);
    EXPECT_TRUE(port.DeembEnabled);
    EXPECT_EQ(MainFrm->ChannelLayout, 1);
  }
}

// A state that names a network file that is gone, loaded at the
// instrument (a key, a dialog): the port's network is off and its name
// dropped, the rest of the state loads, and the loss is said on the error
// output and in the status bar. (Remote loads tell their own client:
// ScpiFileProgramTest, AutomationFileDisplayObjectsTest.)
TEST_F(FileTexts, AMissingNetworkFileOfAStateIsSaidAndTheRestLoads) {
  Start();
  MainFrm->SetChannelLayout(1);
  TRangeView* v0 = MainFrm->GetRangeView(0);
  const std::string network = Path("gone.s2p");
  WriteNetworkFile(network);
  TSingleRange& port = *v0->GetRange()->Ports[0];
  port.LoadDeembedFile(network);
  port.DeembEnabled = true;
  port.LoadEmbedFile(network);
  v0->SetMeasCaption("kept");
  MainFrm->SaveState("gone");
  std::filesystem::remove(network);
  v0->SetMeasCaption("other");
  MainFrm->SetChannelLayout(0);

  testing::internal::CaptureStderr();
  ASSERT_NO_THROW(MainFrm->LoadState("gone"));
  const std::string errorOutput = testing::internal::GetCapturedStderr();
  EXPECT_EQ(v0->MeasCaption, "kept");
  EXPECT_EQ(MainFrm->ChannelLayout, 1);
  EXPECT_EQ(port.DeembFile, "");
  EXPECT_FALSE(port.DeembEnabled);
  EXPECT_EQ(port.EmbFile, "");
  const std::string deembedding =
      "Channel 1, port 1: de-embedding network \"" + network + "\" cannot be read, so de-embedding is off";
  const std::string embedding =
      "Channel 1, port 1: embedding network \"" + network + "\" cannot be read, so the name is dropped";
  EXPECT_NE(errorOutput.find(deembedding), std::string::npos) << errorOutput;
  EXPECT_NE(errorOutput.find(embedding), std::string::npos) << errorOutput;
  auto* message = dynamic_cast<TStatusMessagePanel*>(MainFrm->Panel("pnMessage"));
  ASSERT_NE(message, nullptr);
  EXPECT_TRUE(message->Visible());
  EXPECT_EQ(message->Message(), embedding + "; " + deembedding);
  // Said once: a load that finds everything says nothing.
  WriteNetworkFile(network);
  port.LoadDeembedFile(network);
  MainFrm->SaveState("gone");
  testing::internal::CaptureStderr();
  ASSERT_NO_THROW(MainFrm->LoadState("gone"));
  const std::string again = testing::internal::GetCapturedStderr();
  EXPECT_EQ(again.find("network"), std::string::npos) << again;

  // A channel slot recalled after its network went: said the same way.
  ASSERT_NE(ChannelStore, nullptr);
  port.DeembEnabled = true;
  ChannelStore->SaveChannel(0, v0, 0);
  std::filesystem::remove(network);
  testing::internal::CaptureStderr();
  ChannelStore->RecallChannel(0, v0);
  const std::string recalled = testing::internal::GetCapturedStderr();
  EXPECT_NE(recalled.find(deembedding), std::string::npos) << recalled;
  EXPECT_EQ(message->Message(), deembedding);
  EXPECT_FALSE(port.DeembEnabled);
}

TEST_F(FileTexts, KitFilesKeepEveryTextAndLoad) {
  Start();
  TCalKits& kits = *CalKitsModule->Kits;
  for (const TText& t : kTexts) {
    SCOPED_TRACE(t.What);
    TCalKit& kit = kits.Kit(3);
    kit.SetLabel(t.Given);
    kit.SetDescription("about " + t.Given);
    for (int slot = kSlotShort; slot <= kSlotThru; ++slot) kit.StdAt(slot).Name = std::to_string(slot) + t.Given;
    const std::string network = Path("load " + t.Given + ".s1p");
    ASSERT_TRUE(ovra::platform::WriteFileAtomic(network, "# MHz S RI R 50\r\n1 0.1 0\r\n10000 0.2 0\r\n"));
    kit.StdAt(kSlotLoad).LoadTouchstone(network);
    ASSERT_EQ(kit.StdAt(kSlotLoad).TouchstoneFile, network);

    // A kit file named by the user, read into another kit.
    ExportCalKit(kit, "texts");
    TCalKit& into = kits.Kit(4);
    ASSERT_NO_THROW(ImportCalKit(into, "texts"));
    auto same = [&](const TCalKit& k) {
      EXPECT_EQ(k.Label, t.Back);
      EXPECT_EQ(k.Description, "about " + t.Back);
      for (int slot = kSlotShort; slot <= kSlotThru; ++slot)
        EXPECT_EQ(k.StdAt(slot).Name, std::to_string(slot) + t.Back) << slot;
      // The data came with the file: the name stays as it reads.
      const std::string back = Path("load " + t.Inside + ".s1p");
      EXPECT_EQ(k.StdAt(kSlotLoad).TouchstoneFile, back);
      EXPECT_EQ(k.StdAt(kSlotLoad).Data().GetPointCount(), 2);
    };
    same(into);

    // The per-kit files kept at exit and read at the next start.
    ASSERT_TRUE(SaveUserKits(kits));
    kit.RestoreDefaults();
    into.RestoreDefaults();
    const TUserKitsLoad load = LoadUserKits(kits);
    EXPECT_TRUE(load.Refused.empty()) << (load.Messages.empty() ? "" : load.Messages[0]);
    same(kits.Kit(3));
    same(kits.Kit(4));
    kits.Kit(3).RestoreDefaults();
    kits.Kit(4).RestoreDefaults();
  }
}

TEST_F(FileTexts, CableFilesPluginCaptionsAndFoldersKeepEveryText) {
  Start();
  const std::string plugins = Path("Plugins");
  ASSERT_TRUE(ovra::platform::ForceDirectories(plugins));
  for (const char* name : {"Alpha", "Beta"}) {
    ovra::test::WriteFileBytes(plugins + "/" + name, "#!/bin/sh\nexit 0\n");
    std::filesystem::permissions(plugins + "/" + name, std::filesystem::perms::owner_all);
  }
  for (const TText& t : kTexts) {
    SCOPED_TRACE(t.What);
    // A cable list file.
    Cables->SetType(0, t.Given);
    Cables->SaveToFile("texts");
    Cables->SetType(0, "other");
    ASSERT_TRUE(Cables->LoadFromFile(Path("Cable/texts.cbl")));
    EXPECT_EQ(Cables->GetType(0), t.Back);

    // Plugin captions: the caption after the changed one keeps its own.
    {
      TPlugins p;
      p.Load();
      ASSERT_EQ(p.GetCount(), 2);
      p.SetCaption(0, t.Given);
      p.SetCaption(1, "B");
      p.Save();
    }
    TPlugins back;
    back.Load();
    EXPECT_EQ(back.GetCaption(0), t.Back);
    EXPECT_EQ(back.GetCaption(1), "B");

    // A remembered folder whose name holds the text: the key after it reads
    // as written, and the folder comes back when its name can.
    const std::string folder = Path("Seg " + t.Given);
    ASSERT_TRUE(ovra::platform::ForceDirectories(folder));
    ASSERT_TRUE(ovra::platform::ForceDirectories(Path("Lim")));
    MainFrm->SetFileKindFolder(6, folder + "/");
    MainFrm->SetFileKindFolder(7, Path("Lim/"));
    MainFrm->SaveFolders();
    TFastIni setup(Path("System/Setup.dat"));
    std::vector<std::string> keys;
    setup.ReadSection("SavedPathes", keys);
    EXPECT_EQ(keys, (std::vector<std::string>{"SavePath6", "SavePath7"}));
    EXPECT_EQ(setup.ReadString("SavedPathes", "SavePath6", ""), Path("Seg " + t.Back));
    EXPECT_EQ(setup.ReadString("SavedPathes", "SavePath7", ""), Path("Lim"));
  }
}

}  // namespace
