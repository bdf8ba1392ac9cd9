// The System dialog's sub-dialogs: About with its contact rows, Plugins
// with the labels editor, Network Setup with the socket server, and the
// analyzer model selector with its restart.
#include <QTcpServer>

#include <filesystem>

#include "EngineDialogTestSupport.h"
#include "SCPI/GpibDM.h"
#include "app/PluginsDM.h"
#include "core/FastIni.h"
#include "dialogs/analysis/PluginsDialogUnit.h"
#include "dialogs/setup/AboutUnit.h"
#include "dialogs/setup/NetworkSetupUnit.h"
#include "dialogs/setup/SelectorDialogUnit.h"
#include "support/LoopbackPort.h"

namespace {

using namespace engine_dialog_test;

// --- About ---------------------------------------------------------------------------------

class AboutDialog : public EngineDialogTest {
 protected:
  // OpenUrl is static and the lambda a test stores there holds references to that test's locals,
  // so it must be cleared before another test can press a contact row.
  void TearDown() override {
    TAboutFrm::OpenUrl = nullptr;
    EngineDialogTest::TearDown();
  }
};

TEST_F(AboutDialog, CaptionVersionsRevisionAndSerialFollowTheDevice) {
  StartModel(9);
  TScanner* s = Scanner();
  // Before every analyzer has answered the revision reads 1.0.
  s->DisconnectAll();
  {
    // This dialog lives only inside the block. The connected state is checked on a second dialog,
    // built after the analyzers have answered.
    TAboutFrm d(nullptr);
    EXPECT_EQ(d.TopPanel->Caption(), "Estrel 1-Port Network Analyzer");
    EXPECT_EQ(Value(d, "Hardware"), " 1.0");
    EXPECT_EQ(Value(d, "Software"), " " + Device->GetSoftwareVersion());
    // The serial row is compared with the device's own text in both states; the fixed fallback is
    // expected for the hardware revision alone.
    EXPECT_EQ(Value(d, "Serial"), " " + Device->GetSerialText(0));
  }
  s->ConnectNext();
  // The rows below are compared with what the device reports once connected, so the test stops
  // here if the analyzers do not answer in time.
  ASSERT_TRUE(Until([&] { return s->AllDevicesConnected(); }));
  TAboutFrm d(nullptr);
  EXPECT_EQ(Value(d, "Hardware"), " " + Device->GetHardwareVersionText(0));
  EXPECT_EQ(Value(d, "Serial"), " " + Device->GetSerialText(0));
  EXPECT_EQ(Child<TLabelPanel>(d, "pnSoftware")->Caption(), " Software Version");
  EXPECT_EQ(Child<TLabelPanel>(d, "pnHardware")->Caption(), " Hardware Revision");
  EXPECT_EQ(Child<TLabelPanel>(d, "pnSerial")->Caption(), " Serial Number");
  EXPECT_EQ(Child<TLabelPanel>(d, "pnWWW")->Caption(), " WWW");
  EXPECT_EQ(Child<TLabelPanel>(d, "pnEmail")->Caption(), " e-mail");
  EXPECT_EQ(d.width(), TDialogFrame::DialogWidth());
  EXPECT_EQ(d.height(), RowsHeight(7));
  // Six FH() and seven G() lie above OK, which makes it the seventh row, after the caption and the
  // five label rows. This has to agree with the RowsHeight(7) checked before it.
  EXPECT_EQ(d.btOk->geometry().top(), 7 * G() + 6 * FH());
  d.show();
  Grab(d, "about");
}

TEST_F(AboutDialog, ContactRowsOpenTrimmedAddressesAndPause) {
  StartModel(1);
  std::vector<std::string> opened;
  TAboutFrm::OpenUrl = [&](const std::string& url) {
    opened.push_back(url);
    return false;  // no browser or mail program: nothing breaks
  };
  TAboutFrm d(nullptr);
  d.show();
  const uint32_t before = ovra::platform::GetTickMs();
  for (const char* panel : {"pnWWW", "pnWWWValue", "pnEmail", "pnEmailValue"}) MouseDown(Panel(d, panel));
  // Four presses account for 400 ms, 100 each. The comparison is exact, so nothing else between
  // the two readings may advance the tick count.
  EXPECT_EQ(ovra::platform::GetTickMs() - before, 400u);
  const std::string web = TAboutFrm::kWebAddress;
  const std::string mail = std::string("mailto:") + TAboutFrm::kEmailAddress;
  // The label and the value of a row open the same address, hence each appears twice, in the order
  // of the clicks. Exact equality also shows that no leading blank, such as the row values carry,
  // gets into the address.
  EXPECT_EQ(opened, (std::vector<std::string>{web, web, mail, mail}));
  // Placeholders under the reserved example domains.
  EXPECT_NE(web.find("example."), std::string::npos);
  EXPECT_NE(mail.find("example."), std::string::npos);
  // The stub reported failure for each address, and the dialog still has to stay open.
  EXPECT_TRUE(d.isVisible());
}

TEST_F(AboutDialog, OkAndEveryKeyAnswerTwo) {
  StartModel(0);
  // The script is queued first because OpenDialog returns only when the dialog has closed; the
  // press on OK inside the script is what closes it.
  Expect("TAboutFrm", [&](TDialogForm& f) { MouseDown(Child<QWidget>(f, "btOk")); });
  // mrCancel is the 2 in the test's name, so even the OK button gives this result.
  EXPECT_EQ(OpenDialog({.FormClass = "TAboutFrm"}), mrCancel);
  // Each pair holds the Qt key and the character its event carries: 13 for Return, 27 for Escape
  // and 3 for Cancel.
  for (const auto& key_text : {std::pair{Qt::Key_Return, QString("\r")}, std::pair{Qt::Key_Escape, QString(QChar(27))},
                           std::pair{Qt::Key_Cancel, QString(QChar(3))}}) {
    const auto key = key_text.first;  // named copies: the lambdas capture them
    const auto text = key_text.second;
    Expect("TAboutFrm", [&](TDialogForm& f) { Key(f, key, text); });
    EXPECT_EQ(OpenDialog({.FormClass = "TAboutFrm"}), mrCancel);
  }
  // A queued script that never met its dialog would leave its checks unexecuted without failing;
  // this line turns that into a failure.
  EXPECT_TRUE(AllScriptsRan());
}

// --- Plugins -------------------------------------------------------------------------------

class PluginsDialog : public EngineDialogTest {
 protected:
  // Executable files in the Plugins folder, then the program.
  void StartWithPlugins(int count) {
    // The files have to exist before StartModel, because the plugin count is checked straight
    // after it and nothing here asks for the folder to be read again.
    const std::string folder = dir_.Path() + "Plugins";
    ovra::platform::ForceDirectories(folder);
    for (int i = 0; i < count; ++i) {
      const std::string path = folder + "/plugin" + std::to_string(i + 1);
      Write(path, "#!/bin/sh\n");
      // Called without options, permissions() replaces the mode, which leaves read, write and
      // execute for the owner and nothing for others.
      std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    }
    StartModel(1);
    ASSERT_NE(GetPlugins(), nullptr);
    ASSERT_EQ(GetPlugins()->GetCount(), count);
    // The stub keeps real processes from starting. It records the file name and the first
    // argument, so a path ending in Plugins/plugin2 with the argument R becomes "plugin2 R". at(0)
    // throws if a start passes no argument at all.
    GetPlugins()->StartProcess = [this](const std::string& path, const std::vector<std::string>& args,
                                        std::string*) {
      started.push_back(std::filesystem::path(path).filename().string() + " " + args.at(0));
      // True reports a successful start, so the dialog follows its normal path.
      return true;
    };
  }
  std::vector<std::string> started;
};

TEST_F(PluginsDialog, ButtonsShowLabelsAndDotsAndStartOnlyTheirPlugin) {
  StartWithPlugins(2);
  TPlugins* p = GetPlugins();
  p->SetCaption(0, "Sweep Logger");
  p->SetCaption(1, "Report");
  TPluginsFrm d(nullptr);
  EXPECT_EQ(d.TopPanel->Caption(), "Plugins");
  // Two plugins are installed for seven buttons, so the last five show dots.
  const std::vector<std::string> captions = {"Sweep Logger", "Report", "...", "...", "...", "...", "..."};
  for (int k = 0; k < 7; ++k) {
    auto* b = Child<TSoftButton>(d, ("bt" + std::to_string(k + 1)).c_str());
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->Caption(), captions[static_cast<size_t>(k)]) << k;
    // The names count from 1 but Tag from 0: bt1 has Tag 0, which is the index of its plugin.
    EXPECT_EQ(b->Tag, k);
    // For k = 0 this gives 2 * G() + FH(), the second row, right below the caption; k = 6 lands in
    // the eighth. The labels button and OK follow, which accounts for RowsHeight(10).
    EXPECT_EQ(b->geometry().top(), (k + 2) * G() + (k + 1) * FH()) << k;
  }
  EXPECT_EQ(d.btEditLabels->Caption(), "Edit Button Labels");
  EXPECT_EQ(d.height(), RowsHeight(10));
  d.show();
  Grab(d, "plugins");
  const uint32_t before = ovra::platform::GetTickMs();
  // The order is mixed on purpose of the check: bt2 and bt1 have plugins, bt3 and bt7 do not. The
  // recorded list must hold the first two in click order, which also ties each button to its own
  // plugin.
  for (const char* name : {"bt2", "bt3", "bt7", "bt1"}) MouseDown(Child<QWidget>(d, name));
  EXPECT_EQ(started, (std::vector<std::string>{"plugin2 R", "plugin1 R"}));
  // Each start lets 500 ms pass; the empty buttons none.
  EXPECT_EQ(ovra::platform::GetTickMs() - before, 1000u);
  EXPECT_TRUE(d.isVisible());
  // Pressing an empty button is no error, so no box may have appeared.
  EXPECT_TRUE(Boxes.Errors.empty());
}

TEST_F(PluginsDialog, AnEighthPluginHasNoButton) {
  StartWithPlugins(8);
  TPluginsFrm d(nullptr);
  // No captions are set in this test, so the buttons are compared with whatever GetCaption returns
  // for indexes 0 to 6. Index 7 exists in the list but not in the dialog.
  for (int k = 0; k < 7; ++k) EXPECT_EQ(d.btPlugin[static_cast<size_t>(k)]->Caption(), GetPlugins()->GetCaption(k));
  EXPECT_EQ(Child<QWidget>(d, "bt8"), nullptr);
}

TEST_F(PluginsDialog, CaptionsAreReadAgainAfterTheLabelsEditorAndKeysClose) {
  StartWithPlugins(2);
  // The two scripts nest: the press on btEditLabels opens the labels editor, whose script runs to
  // its end before MouseDown returns. Only then are the visibility and the new caption checked.
  // Both scripts must therefore be queued before OpenDialog.
  Expect("TPluginsFrm", [&](TDialogForm& f) {
    MouseDown(Child<QWidget>(f, "btEditLabels"));
    EXPECT_TRUE(f.isVisible());
    EXPECT_EQ(Child<TSoftButton>(f, "bt2")->Caption(), "Renamed");
    MouseDown(Child<QWidget>(f, "btOk"));
  });
  Expect("TPluginEditFrm", [&](TDialogForm& f) {
    // The plugins dialog is hidden meanwhile.
    EXPECT_EQ(Shown.size(), 2u);
    // The caption is changed in the plugin list and not on the button, so bt2 can show "Renamed"
    // only if the plugins dialog reads the list again.
    GetPlugins()->SetCaption(1, "Renamed");
    f.CloseWith(mrOk);
  });
  EXPECT_EQ(OpenDialog({.FormClass = "TPluginsFrm"}), mrOk);
  for (const auto& key_text : {std::pair{Qt::Key_Return, QString("\r")}, std::pair{Qt::Key_Escape, QString(QChar(27))},
                           std::pair{Qt::Key_Cancel, QString(QChar(3))}}) {
    const auto key = key_text.first;  // named copies: the lambdas capture them
    const auto text = key_text.second;
    Expect("TPluginsFrm", [&](TDialogForm& f) { Key(f, key, text); });
    // Unlike the About dialog, this one answers mrOk to all three keys.
    EXPECT_EQ(OpenDialog({.FormClass = "TPluginsFrm"}), mrOk);
  }
  // Of the ways of closing tried here, EscapeButton alone gives mrCancel. It is a member of the
  // form class, hence the cast.
  Expect("TPluginsFrm", [&](TDialogForm& f) { dynamic_cast<TPluginsFrm&>(f).EscapeButton->Click(); });
  EXPECT_EQ(OpenDialog({.FormClass = "TPluginsFrm"}), mrCancel);
  EXPECT_TRUE(AllScriptsRan());
}

// --- Network Setup -------------------------------------------------------------------------

class NetworkDialog : public EngineDialogTest {
 protected:
  void SetUp() override {
    EngineDialogTest::SetUp();
    // The factory has to be saved before InstallGpibModule runs, or TearDown would put back the
    // wrong one and later tests would inherit it.
    savedMakeGpib_ = AppServices.MakeGPIB;
    InstallGpibModule();
  }
  void TearDown() override {
    EngineDialogTest::TearDown();
    AppServices.MakeGPIB = savedMakeGpib_;
  }
  // A port no program listens on now, claimed for this test process.
  static uint16_t FreePort() { return ovra::test::FreePort(); }
  std::function<std::unique_ptr<IAppRemoteControl>()> savedMakeGpib_;
};

TEST_F(NetworkDialog, RowsAndTheStateToggleOpenAndCloseTheServer) {
  StartModel(1);
  TGPIB* g = GetGpib();
  ASSERT_NE(g, nullptr);
  // The server is switched off before the port is set, so the port is taken over while closed and
  // the toggle below starts from OFF.
  g->SetSocketEnabled(false);
  const uint16_t port = FreePort();
  g->SetSocketPort(port);
  TNetworkFrm d(nullptr);
  EXPECT_EQ(d.TopPanel->Caption(), "Network Setup");
  EXPECT_EQ(Child<TLabelPanel>(d, "pnInterfaceType")->Caption(), " Interface Type");
  EXPECT_EQ(Value(d, "InterfaceType"), " TCP Socket");
  EXPECT_EQ(Value(d, "Port"), " " + std::to_string(port));
  EXPECT_EQ(Value(d, "InterfaceState"), " OFF");
  EXPECT_EQ(d.height(), RowsHeight(5));
  d.show();
  Grab(d, "network-setup");
  // The value half of the row switches the server on here and the label half switches it off
  // further down, so both halves are shown to act as the toggle.
  MouseDown(Panel(d, "pnInterfaceStateValue"));
  EXPECT_TRUE(g->IsSocketEnabled());
  EXPECT_EQ(Value(d, "InterfaceState"), " ON");
  // While the server is on the port row offers no keypad.
  MouseDown(Panel(d, "pnPortValue"));
  // No keypad script is queued at this point, so a keypad that opened would show up in one of
  // these two lists.
  EXPECT_TRUE(Unscripted.empty());
  EXPECT_TRUE(Shown.empty());
  MouseDown(Panel(d, "pnInterfaceState"));
  EXPECT_FALSE(g->IsSocketEnabled());
  EXPECT_EQ(Value(d, "InterfaceState"), " OFF");
  // Off again: the port row is editable.
  KeypadEnters("6000", -1, [](TDigitalKeyboardFrm& k) { EXPECT_EQ(k.TopPanel->Caption(), "Port"); });
  MouseDown(Panel(d, "pnPort"));
  EXPECT_EQ(g->GetSocketPort(), 6000);
  EXPECT_EQ(Value(d, "Port"), " 6000");
  EXPECT_TRUE(AllScriptsRan());
}

// Only a TCP port is passed on: anything else keeps the old port, which
// the row shows (keeping the low 16 bits would pick another port).
TEST_F(NetworkDialog, KeypadValuesAreTruncatedAndOnlyTcpPortsAccepted) {
  StartModel(1);
  TGPIB* g = GetGpib();
  // The port row opens its keypad only while the server is off, so every case below depends on
  // this line.
  g->SetSocketEnabled(false);
  g->SetSocketPort(5025);
  TNetworkFrm d(nullptr);
  // The cases share one dialog and run in order, so a refused value must leave the port of the
  // case before it. After 7000.99 has set 7000, the values 70000, 65536, 0 and -5 all keep it; the
  // low 16 bits of 70000 would have given 4464. At the end 0.5 is cut to 0 and refused, which
  // leaves 1.
  struct Case {
    const char* typed;
    int port;
  } cases[] = {{"5025.9", 5025}, {"7000.99", 7000}, {"70000", 7000}, {"65536", 7000}, {"0", 7000},
               {"-5", 7000},     {"65535", 65535},  {"1", 1},        {"0.5", 1}};
  for (const Case& c : cases) {
    KeypadEnters(c.typed);
    MouseDown(Panel(d, "pnPortValue"));
    EXPECT_EQ(g->GetSocketPort(), c.port) << c.typed;
    EXPECT_EQ(Value(d, "Port"), " " + std::to_string(c.port)) << c.typed;
  }
  // Converting NaN or an infinity to an integer is undefined in C++, so these must be caught
  // before the cast. The result 0 is a value the port row refuses, as the case "0" shows.
  for (double v : {std::nan(""), HUGE_VAL, -HUGE_VAL}) EXPECT_EQ(TNetworkFrm::PortOfKeypadValue(v), 0);
  EXPECT_TRUE(AllScriptsRan());
}

TEST_F(NetworkDialog, APortTakenByAnotherProgramLeavesTheStateOff) {
  StartModel(1);
  TGPIB* g = GetGpib();
  g->SetSocketEnabled(false);
  // Listening on port 0 lets the system choose a free port, which serverPort() then reports. The
  // object has to live to the end of the test, because its destructor would free the port.
  QTcpServer other;
  ASSERT_TRUE(other.listen(QHostAddress::Any, 0));
  g->SetSocketPort(other.serverPort());
  Expect("TNetworkFrm", [&](TDialogForm& f) {
    MouseDown(Panel(f, "pnInterfaceStateValue"));
    EXPECT_FALSE(g->IsSocketEnabled());
    EXPECT_EQ(Value(f, "InterfaceState"), " OFF");
    // A port that cannot be opened shows only as the row staying OFF; no message or error box is
    // expected.
    EXPECT_TRUE(Boxes.Messages.empty() && Boxes.Errors.empty());
    dynamic_cast<TNetworkFrm&>(f).EscapeButton->Click();
  });
  EXPECT_EQ(OpenDialog({.FormClass = "TNetworkFrm"}), mrCancel);
  // The Escape key and EscapeButton differ here: the key answers mrOk, the button mrCancel.
  Expect("TNetworkFrm", [&](TDialogForm& f) { Key(f, Qt::Key_Escape, QString(QChar(27))); });
  EXPECT_EQ(OpenDialog({.FormClass = "TNetworkFrm"}), mrOk);
  EXPECT_TRUE(AllScriptsRan());
}

TEST_F(NetworkDialog, ShowsItselfAgainWhenActivatedWhileHidden) {
  StartModel(1);
  TNetworkFrm d(nullptr);
  d.show();
  d.hide();
  // FormActivate is called directly, so the check does not depend on the window system activating
  // a hidden window.
  d.FormActivate();
  EXPECT_TRUE(d.isVisible());
}

// --- Analyzer model selector ---------------------------------------------------------------

class ModelSelector : public EngineDialogTest {
 protected:
  // CloseForRestart is static and its stub captures the fixture, so it must not outlive the test.
  void TearDown() override {
    TSelectorFrm::CloseForRestart = nullptr;
    EngineDialogTest::TearDown();
  }
  // Records the restart's steps: the scanner's connection at the restart,
  // and Setup.dat as it is when the main window is asked to close.
  void FakeRestart(bool succeeds) {
    // succeeds is captured by value because the lambda runs after FakeRestart has returned.
    // Installing the stub also keeps a second instance of the program from starting.
    MainFrm->Restart = [this, succeeds] {
      steps.push_back(std::string("restart, connected ") + (Scanner()->IsDeviceConnected(0) ? "yes" : "no"));
      return succeeds;
    };
    TSelectorFrm::CloseForRestart = [this] {
      // The file is opened inside the callback, so it shows what was on disk at that moment;
      // values merely changed in memory would not be seen. If the keys were missing, the defaults
      // would give "model 0, autodetect 1", which does not match the expected "autodetect 0".
      TFastIni ini(dir_.Path() + "System/Setup.dat");
      steps.push_back("close, model " + std::to_string(ini.ReadInteger("Common", "ModelIndex", 0)) +
                      ", autodetect " + std::to_string(ini.ReadBool("Common", "AutoDetect", true)));
    };
  }
  // The order is fixed: tests compare whole lists and also pick entries by index, 0 for Autodetect
  // and 2 for Corvat.
  static std::vector<TColor> Colours(const TSelectorFrm& d) {
    return {d.pnAutodetect->Color(), d.pnArvel->Color(), d.pnCorvat->Color(), d.pnBrenn->Color(),
            d.pnEstrel->Color()};
  }
  std::vector<std::string> steps;
};

// In hex the two colours are 80FF80 and C0C0C0, which read the same in RGB and in BGR order.
constexpr TColor kGreen = 8454016;
constexpr TColor kSilver = 12632256;

TEST_F(ModelSelector, IndicatorsAndExtendedFollowTheModel) {
  StartModel(1);
  // With autodetection on, only the Autodetect indicator is lit whatever the model, while Extended
  // still follows it: model 3 shows ON. Without autodetection models 4 and 9 both light Estrel,
  // and model 2 lights none of the five.
  struct Case {
    int model;
    bool autodetect;
    std::vector<TColor> colours;  // Autodetect, Arvel, Corvat, Brenn, Estrel
    const char* extended;
  } cases[] = {
      {1, true, {kGreen, kSilver, kSilver, kSilver, kSilver}, " OFF"},
      {3, true, {kGreen, kSilver, kSilver, kSilver, kSilver}, " ON"},
      {0, false, {kSilver, kGreen, kSilver, kSilver, kSilver}, " OFF"},
      {3, false, {kSilver, kSilver, kGreen, kSilver, kSilver}, " ON"},
      {2, false, {kSilver, kSilver, kSilver, kSilver, kSilver}, " OFF"},
      {4, false, {kSilver, kSilver, kSilver, kSilver, kGreen}, " OFF"},
      {9, false, {kSilver, kSilver, kSilver, kSilver, kGreen}, " OFF"},
      {6, false, {kSilver, kSilver, kSilver, kGreen, kSilver}, " OFF"},
  };
  for (const Case& c : cases) {
    // The fields are set directly and a new dialog is built for each case, so this covers how the
    // dialog reads the device, not how it changes it.
    Device->ModelIndex = c.model;
    Device->AutoDetect = c.autodetect;
    TSelectorFrm d(nullptr);
    EXPECT_EQ(Colours(d), c.colours) << c.model << " " << c.autodetect;
    EXPECT_EQ(Value(d, "Extended"), c.extended) << c.model;
  }
  Device->ModelIndex = 9;
  Device->AutoDetect = false;
  TSelectorFrm d(nullptr);
  EXPECT_EQ(d.btAutodetect->Caption(), " Autodetect");
  EXPECT_EQ(d.btEstrel->Caption(), " Estrel");
  EXPECT_EQ(d.pnAutodetect->Tag, 99);
  // The tags do not follow the order of Colours(): Estrel has 103 and Brenn 104, although Brenn
  // comes first in that list.
  EXPECT_EQ(d.pnEstrel->Tag, 103);
  EXPECT_EQ(d.pnBrenn->Tag, 104);
  EXPECT_EQ(d.width(), 2 * TDialogFrame::HWidth(12) + 2 * G());
  EXPECT_EQ(d.height(), RowsHeight(7));
  // Corvat in the left half of row 4, Extended in the right half.
  EXPECT_LT(d.btCorvat->geometry().right(), Panel(d, "pnExtended")->geometry().left());
  EXPECT_EQ(d.btCorvat->geometry().top(), Panel(d, "pnExtended")->geometry().top());
  // Each indicator sits at the right end of its button.
  EXPECT_LE(d.pnEstrel->geometry().right(), d.btEstrel->geometry().right());
  // The left edge lies beyond the button's centre, so the whole indicator is in the right half.
  EXPECT_GT(d.pnEstrel->geometry().left(), d.btEstrel->geometry().center().x());
  EXPECT_EQ(d.pnEstrel->width(), d.pnEstrel->height());
  EXPECT_EQ(d.pnEstrel->geometry().center().y(), d.btEstrel->geometry().center().y());
  d.show();
  Grab(d, "model-selector");
}

TEST_F(ModelSelector, SameFamilyAndAutodetectMakeNoRestart) {
  StartModel(1);
  Device->ModelIndex = 3;
  // No restart is expected here; the stubs are installed so that an unwanted one would be recorded
  // in steps.
  FakeRestart(true);
  Device->AutoDetect = false;
  TSelectorFrm d(nullptr);
  MouseDown(d.btCorvat);  // the Dalmir is a Corvat too
  EXPECT_TRUE(steps.empty());
  // The click must not swap model 3 for another one of the same family, which would also change
  // Extended.
  EXPECT_EQ(Device->ModelIndex, 3);
  MouseDown(d.btAutodetect);
  EXPECT_TRUE(Device->AutoDetect);
  EXPECT_EQ(Colours(d)[0], kGreen);
  EXPECT_EQ(Colours(d)[2], kSilver);
  // Already on: nothing changes.
  MouseDown(d.btAutodetect);
  EXPECT_TRUE(Device->AutoDetect);
  EXPECT_TRUE(steps.empty());
  // mrNone means that none of the clicks has closed the dialog.
  EXPECT_EQ(d.ModalResult(), mrNone);
}

TEST_F(ModelSelector, AModelChangeRunsItsStepsInOrderAndEndsWithThree) {
  // In the last three cases Extended is pressed: it leads to model 3 from 0 and from 9, and from 3
  // back to 1.
  struct Case {
    int model;
    const char* button;  // empty: Extended
    int chosen;
  } cases[] = {{1, "btEstrel", 9}, {1, "btBrenn", 7}, {9, "btArvel", 0}, {0, "", 3}, {9, "", 3}, {3, "", 1}};
  StartModel(1);
  // The analyzers are let go before the new instance starts.
  ASSERT_TRUE(Until([] { return Scanner()->AllDevicesConnected(); }));
  for (const Case& c : cases) {
    Device->ModelIndex = c.model;
    // The old model and autodetection on are saved first. Both differ from what is expected at the
    // close, so the right values can only be in the file if the selection saved them before asking
    // for it.
    Device->AutoDetect = true;
    Device->SaveSetup();
    steps.clear();
    FakeRestart(true);
    Expect("TSelectorFrm", [&](TDialogForm& f) {
      // An empty button name selects the Extended value panel; the test looks at the first
      // character of the string.
      MouseDown(Panel(f, *c.button ? c.button : "pnExtendedValue"));
    });
    // mrAbort is the 3 in the test's name.
    EXPECT_EQ(OpenDialog({.FormClass = "TSelectorFrm"}), mrAbort) << c.chosen;
    // The whole list is compared, so an extra, missing or swapped step fails as well.
    EXPECT_EQ(steps, (std::vector<std::string>{"restart, connected no", "close, model " + std::to_string(c.chosen) +
                                                                           ", autodetect 0"}))
        << c.button;
    EXPECT_EQ(Device->ModelIndex, c.chosen);
    EXPECT_FALSE(Device->AutoDetect);
  }
}

// After a failed restart the analyzers are connected again so that
// measuring goes on; the model and Setup.dat stay as they were.
TEST_F(ModelSelector, AFailedRestartChangesNothingAndReconnects) {
  // Sweeping has to be under way before the restart, as the end of the test checks that it
  // resumes.
  StartSweeping(1);
  Device->AutoDetect = false;
  Device->SaveSetup();
  FakeRestart(false);
  TSelectorFrm d(nullptr);
  d.show();
  MouseDown(d.btEstrel);
  // The list ends after the restart step: the main window must not be asked to close when the new
  // instance did not start.
  EXPECT_EQ(steps, (std::vector<std::string>{"restart, connected no"}));
  EXPECT_EQ(Boxes.Messages, (std::vector<std::string>{"Restarting Fail"}));
  EXPECT_EQ(Boxes.Titles, (std::vector<std::string>{"Error!"}));
  EXPECT_EQ(Device->ModelIndex, 1);
  EXPECT_FALSE(Device->AutoDetect);
  TFastIni ini(dir_.Path() + "System/Setup.dat");
  // The default is -1, so a missing key cannot pass for model 1.
  EXPECT_EQ(ini.ReadInteger("Common", "ModelIndex", -1), 1);
  EXPECT_EQ(d.ModalResult(), mrNone);
  ASSERT_TRUE(Until([] { return Scanner()->AllDevicesConnected(); }));
  // A restored connection alone is not enough; one more sweep shows that measuring really
  // continues.
  ASSERT_TRUE(SweepsMore(1));
}

}  // namespace
