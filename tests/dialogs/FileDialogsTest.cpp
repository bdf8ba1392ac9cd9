// The Files, State, Save Channel and Touchstone dialogs on the program
// with simulated analyzers: real files written and read in the temporary
// program folder, the chooser answering as a user would, the pickers that
// other units provide served by stand-ins when they are not there.
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "EngineDialogTestSupport.h"
#include "SCPI/RemoteFileSteps.h"
#include "app/ChannelStoreDM.h"
#include "calibration/CalibratorDM.h"
#include "channel/MemoRange.h"
#include "channel/Range.h"
#include "core/FastIni.h"
#include "core/FixtParam.h"
#include "dialogs/RepeatKeys.h"
#include "dialogs/analysis/DriveListUnit.h"
#include "dialogs/analysis/UnitListUnit.h"
#include "dialogs/setup/FileDialogFlows.h"
#include "dialogs/setup/RecallTouchstoneUnit.h"
#include "dialogs/setup/SaveChannelUnit.h"
#include "dialogs/setup/SaveFilesUnit.h"
#include "dialogs/setup/SaveStateUnit.h"
#include "dialogs/setup/SaveTouchstoneUnit.h"
#include "display/RangeViewFrame.h"
#include "engine/ScannerUnit.h"
#include "hardware/DeviceDM.h"
#include "platform/qt/Fonts.h"
#include "trace/MeasureList.h"
#include "trace/Measurement.h"
#include "trace/MeasurementCsv.h"
#include "trace/MemoryList.h"

namespace {

using namespace engine_dialog_test;

// A list picker made from a table: the stand-in of a picker another unit
// provides.
class TStandInPicker : public TListPickerFrm {
 public:
  TStandInPicker(const std::string& formClass, QWidget* owner, TPickerSpec spec) : TListPickerFrm(formClass, owner) {
    Build(std::move(spec));
  }
};

// A chooser that hands back whatever path the script gives it.
class TRawChooser : public TDialogFrame {
 public:
  TRawChooser(QWidget* owner, const TDialogRequest& r) : TDialogFrame("TDriveListFrm", owner), Text(r.Text) {
    MakeOk();
    Finish();
  }
  std::string* Text;
};

class FileDialogs : public EngineDialogTest {
 protected:
  void SetUp() override {
    EngineDialogTest::SetUp();
    StandIn("TSaveTypeListFrm", [](const TDialogRequest&) {
      return TPickerSpec{.Caption = "Save Type",
                         .Rows = {"State", "State and Cal", "State and Trace", "All"},
                         .Read = [] { return MainFrm->SaveType; },
                         .Apply = [](int v) { MainFrm->SetSaveType(v); }};
    });
    StandIn("TTouchStoneListFrm", [](const TDialogRequest& r) {
      return TPickerSpec{.Caption = "Format", .Rows = {"RI", "MA", "DB"}, .Target = r.Value};
    });
    StandIn("TUnitListFrm", [](const TDialogRequest& r) {
      return TPickerSpec{.Caption = "Unit", .Rows = {"Hz", "kHz", "MHz", "GHz"}, .Target = r.Value};
    });
  }
  void TearDown() override {
    for (const std::string& name : standIns_) TDialogFactory::Instance().Unregister(name);
    if (rawChooser_) RestoreChooser();
    EngineDialogTest::TearDown();
  }
  void StandIn(const std::string& formClass, std::function<TPickerSpec(const TDialogRequest&)> spec) {
    if (TDialogFactory::Instance().IsRegistered(formClass)) return;  // the real one has come
    TDialogFactory::Instance().Register(formClass, [formClass, spec](QWidget* owner, const TDialogRequest& r) {
      return static_cast<TDialogForm*>(new TStandInPicker(formClass, owner, spec(r)));
    });
    standIns_.push_back(formClass);
  }
  void UseRawChooser() {
    rawChooser_ = true;
    TDialogFactory::Instance().Register("TDriveListFrm", [](QWidget* owner, const TDialogRequest& r) {
      return static_cast<TDialogForm*>(new TRawChooser(owner, r));
    });
  }
  void RestoreChooser() {
    rawChooser_ = false;
    TDialogFactory::Instance().Register("TDriveListFrm", [](QWidget* owner, const TDialogRequest& r) {
      return static_cast<TDialogForm*>(new TDriveListFrm(owner, r));
    });
  }
  // The next chooser (the raw one) returns the path with Ok.
  void ChooserReturns(const std::string& path) {
    Expect("TDriveListFrm", [=](TDialogForm& f) {
      auto& c = dynamic_cast<TRawChooser&>(f);
      *c.Text = path;
      c.PressOk();
    });
  }
  // The next chooser (the program's): the caption checked, the dialog that
  // opened it hidden, the name typed in the kind's folder, Ok (or Cancel).
  void ChooserTypes(const std::string& caption, const std::string& name, QWidget* opener = nullptr,
                    std::function<void(TDriveListFrm&)> check = {}) {
    Expect("TDriveListFrm", [=](TDialogForm& f) {
      auto& c = dynamic_cast<TDriveListFrm&>(f);
      EXPECT_EQ(c.TopPanel->Caption(), caption);
      if (opener) {
        EXPECT_FALSE(opener->isVisible()) << "the opener hides while the chooser runs";
      }
      if (check) check(c);
      if (name.empty()) {
        c.EscapeButtonClick();
        return;
      }
      ASSERT_TRUE(c.SetTypedName(name));
      c.PressOk();
    });
  }
  // Sweeping on the analyzers, then held so that the data stay still.
  void StartHeld(int analyzers = 1) {
    StartSweeping(1, analyzers);
    Scanner()->SetTriggerMode(0);
    ASSERT_TRUE(Until([] { return Scanner()->FSweepState == 0; }));
  }
  std::string Folder(const std::string& name) {
    const std::string f = dir_.Path() + name;
    ovra::platform::ForceDirectories(f);
    return f;
  }
  static std::string Read(const std::string& path) { return ovra::test::ReadFileBytes(path); }
  static bool Exists(const std::string& path) { return std::filesystem::exists(path); }
  static TMultyRange& Range() { return *MainFrm->GetActiveRange(); }
  static TComplex Corrected(int i, int j, int k) {
    return Range().SData[static_cast<size_t>(i)][static_cast<size_t>(j)]->Points[static_cast<size_t>(k)].Corrected;
  }
  // The same value in the four pairs of ports 1 and 2 at every point.
  static void MarkPairs(TComplex mark) {
    std::vector<double> f;
    for (int k = 0; k < Range().Count(); ++k) f.push_back(Range().Points[static_cast<size_t>(k)].Frequency * 1e6);
    const std::vector<TComplex> marks(f.size(), mark);
    TFixtParam known;
    known.SetTwoPortData(f, marks, marks, marks, marks);
    Range().LoadSParameters(1, 0, known);
  }
  static bool Close(TComplex a, TComplex b, double rel = 2e-8) {
    const double scale = std::max({1e-12, std::hypot(a.re, a.im), std::hypot(b.re, b.im)});
    return std::hypot(a.re - b.re, a.im - b.im) <= rel * scale + 1e-15;
  }
  static int Indicator(const TSaveChannelFrm& d, int slot) {
    return static_cast<int>(d.pnState[static_cast<size_t>(slot)]->Color());
  }

  std::vector<std::string> standIns_;

 private:
  bool rawChooser_ = false;
};

// --- Layouts ---------------------------------------------------------------------------------

TEST_F(FileDialogs, LayoutsFollowTheDialogGridAndAreGrabbed) {
  StartModel(1);
  const int w = TDialogFrame::DialogWidth();
  auto top = [](int row) { return row * G() + (row - 1) * FH(); };
  {
    TSaveFilesFrm d(nullptr);
    EXPECT_EQ(d.TopPanel->Caption(), "Files");
    EXPECT_EQ(d.width(), w);
    EXPECT_EQ(d.height(), RowsHeight(7));
    EXPECT_EQ(d.btState->geometry().top(), top(2));
    EXPECT_EQ(d.btSaveCalibration->geometry().top(), top(3));
    EXPECT_EQ(d.btRecallCalibration->geometry().top(), top(3));
    EXPECT_LT(d.btSaveCalibration->geometry().right(), d.btRecallCalibration->geometry().left());
    EXPECT_EQ(d.btRecallTouchstone->geometry().top(), top(4));
    EXPECT_EQ(d.btSaveAllData->Caption(), "Save All Trace Data");
    EXPECT_EQ(d.btSaveAllData->geometry().top(), top(6));
    EXPECT_EQ(d.btOk->geometry().top(), top(7));
    EXPECT_FALSE(d.btTraceRecorder->isVisibleTo(&d));
    d.show();
    Grab(d, "files");
  }
  {
    TSaveStateFrm d(nullptr);
    EXPECT_EQ(d.height(), RowsHeight(6));
    EXPECT_EQ(Value(d, "SaveType"), " State and Cal");
    EXPECT_EQ(Child<TLabelPanel>(d, "pnAutosave")->Caption(), " Autosave");
    EXPECT_EQ(d.btRecallState->geometry().top(), top(5));
    d.show();
    Grab(d, "state");
  }
  {
    ChannelStore->SaveChannel(1, MainFrm->GetActiveRangeView(), 1);
    TSaveChannelFrm d(nullptr);
    EXPECT_EQ(d.height(), RowsHeight(8));
    const int side = ovra::platform::TextHeight(ViewProperties->GetButtonFont());
    for (int i = 0; i < 4; ++i) {
      const QRect key = d.btState[static_cast<size_t>(i)]->geometry();
      const QRect square = d.pnState[static_cast<size_t>(i)]->geometry();
      EXPECT_EQ(d.btState[static_cast<size_t>(i)]->Caption(), std::string(" State ") + "ABCD"[i]);
      EXPECT_EQ(key.top(), top(3 + i));
      EXPECT_EQ(square.width(), side);
      EXPECT_EQ(square.height(), side);
      EXPECT_TRUE(key.contains(square)) << i;
      EXPECT_GT(square.left(), key.center().x()) << "at the key's right end";
    }
    d.show();
    Grab(d, "save-channel");
  }
  {
    TSaveTouchstoneFrm d(nullptr);
    EXPECT_EQ(d.height(), RowsHeight(7));
    EXPECT_EQ(Value(d, "Type"), " S1P");
    EXPECT_EQ(Value(d, "SourcePort"), " 1");
    EXPECT_EQ(Value(d, "Format"), " Real-Imaginary");
    EXPECT_EQ(Value(d, "Unit"), " Hz");
    const QRect receiver = Panel(d, "pnReceiverPort")->geometry();
    const QRect source = Panel(d, "pnSourcePort")->geometry();
    EXPECT_EQ(receiver.top(), top(3));
    EXPECT_LT(receiver.right(), source.left()) << "receiver left, source right";
    d.show();
    Grab(d, "save-touchstone");
  }
  {
    MainFrm->FRecallTo = 0;
    TRecallTouchstoneFrm d(nullptr);
    EXPECT_EQ(d.height(), RowsHeight(5));
    EXPECT_EQ(Value(d, "RecallTo"), " Active Memory");
    EXPECT_FALSE(Panel(d, "pnSourcePort")->isVisibleTo(&d));
    EXPECT_EQ(d.btRecallTouchstone->geometry().top(), top(4));
    d.show();
    Grab(d, "recall-touchstone");
    // The target picker: S-Parameters brings the port row in.
    PickerChooses("TLoadTouchstoneToFrm", 2, [&](TListPickerFrm& p) {
      EXPECT_EQ(Rows(p), (std::vector<std::string>{"Active Trace Memory", "All Traces Memory", "S-Parameters"}));
      EXPECT_EQ(p.GetSelectedRow(), 0);
      EXPECT_FALSE(d.isVisible());
      p.show();
      Grab(p, "recall-to");
    });
    MouseDown(Panel(d, "pnRecallToValue"));
    EXPECT_EQ(MainFrm->FRecallTo, 2);
    EXPECT_EQ(Value(d, "RecallTo"), " S-Parameters");
    EXPECT_EQ(d.height(), RowsHeight(6));
    EXPECT_TRUE(Panel(d, "pnSourcePort")->isVisibleTo(&d));
    EXPECT_EQ(Panel(d, "pnReceiverPort")->geometry().top(), top(4));
    EXPECT_EQ(d.btOk->geometry().top(), top(6));
    Grab(d, "recall-touchstone-sparameters");
    // Cancel changes nothing; another target takes the row away again.
    PickerChooses("TLoadTouchstoneToFrm", -1);
    MouseDown(Panel(d, "pnRecallTo"));
    EXPECT_EQ(MainFrm->FRecallTo, 2);
    PickerChooses("TLoadTouchstoneToFrm", 1);
    MouseDown(Panel(d, "pnRecallTo"));
    EXPECT_EQ(d.height(), RowsHeight(5));
  }
  EXPECT_TRUE(AllScriptsRan());
}

TEST_F(FileDialogs, EnterEscapeAndCancelActAsOk) {
  StartModel(1);
  for (const char* form : {"TSaveFilesFrm", "TSaveStateFrm", "TSaveTouchstoneFrm", "TRecallTouchstoneFrm"}) {
    for (const auto& key_text : {std::pair{Qt::Key_Return, QString("\r")}, std::pair{Qt::Key_Escape, QString(QChar(27))},
                             std::pair{Qt::Key_Cancel, QString(QChar(3))}}) {
      const auto key = key_text.first;  // named copies: the lambdas capture them
      const auto text = key_text.second;
      Expect(form, [&](TDialogForm& f) { Key(f, key, text); });
      EXPECT_EQ(OpenDialog({.FormClass = form}), mrOk) << form;
    }
    Expect(form, [&](TDialogForm& f) { MouseDown(Child<QWidget>(f, "btOk")); });
    EXPECT_EQ(OpenDialog({.FormClass = form}), mrOk) << form;
  }
  EXPECT_TRUE(AllScriptsRan());
}

// --- Files: trace data and calibration ----------------------------------------------------------

TEST_F(FileDialogs, TraceDataKeepsATypedExtensionAndAddsCsvOtherwise) {
  StartHeld();
  const std::string csv = Folder("CSV");
  TSaveFilesFrm d(nullptr);
  d.show();
  struct TCase {
    const char* typed;
    const char* written;
    bool all;
  } cases[] = {{"test", "test.csv", false}, {"test.txt", "test.txt", false}, {"all", "all.csv", true}};
  for (const TCase& c : cases) {
    ChooserTypes(c.all ? "Save All Trace Data" : "Save Trace Data", c.typed, &d);
    MouseDown(c.all ? d.btSaveAllData : d.btSaveData);
    EXPECT_TRUE(d.isVisible()) << "back after the save";
    const std::string expected =
        c.all ? ChannelCsvText(*MainFrm->GetActiveMeasureList()) : TraceCsvText(*MainFrm->GetActiveMeasurement());
    ASSERT_TRUE(Exists(csv + "/" + c.written)) << c.typed;
    EXPECT_EQ(Read(csv + "/" + c.written), expected) << c.typed;
  }
  EXPECT_FALSE(Exists(csv + "/test.txt.csv"));
  EXPECT_TRUE(Boxes.Questions.empty());
  EXPECT_TRUE(Boxes.Errors.empty());
}

TEST_F(FileDialogs, ReplacingAsksWithTheNameAsTypedAndNoKeepsTheFile) {
  StartHeld();
  const std::string csv = Folder("CSV");
  Write(csv + "/run1.csv", "old");
  TSaveFilesFrm d(nullptr);
  struct TCase {
    const char* typed;
    IMessageBoxes::TAnswer answer;
    bool replaced;
  } cases[] = {{"run1", IMessageBoxes::No, false}, {"run1.csv", IMessageBoxes::No, false},
               {"run1", IMessageBoxes::Yes, true}};
  for (const TCase& c : cases) {
    Boxes.Questions.clear();
    Boxes.Answer = c.answer;
    ChooserTypes("Save Trace Data", c.typed);
    MouseDown(d.btSaveData);
    ASSERT_EQ(Boxes.Questions.size(), 1u) << c.typed;
    EXPECT_EQ(Boxes.Questions[0], std::string(c.typed) + " already exist.\n\rDo you want to replace it?");
    EXPECT_EQ(Boxes.Titles.back(), "");
    EXPECT_EQ(Read(csv + "/run1.csv") == "old", !c.replaced) << c.typed;
  }
}

TEST_F(FileDialogs, CancelledChooserMissingRecallAndBadNamesWriteNothing) {
  StartHeld();
  TSaveFilesFrm d(nullptr);
  // Cancel in the chooser.
  ChooserTypes("Save Trace Data", "");
  MouseDown(d.btSaveData);
  EXPECT_FALSE(Exists(dir_.Path() + "CSV/noname.csv"));
  // A calibration that is not there is passed over without a word.
  ChooserTypes("Recall Calibration", "nothing-here.cal");
  MouseDown(d.btRecallCalibration);
  EXPECT_TRUE(Boxes.Messages.empty());
  EXPECT_TRUE(Boxes.Errors.empty());
  // Names a chooser should never give, and a folder the system refuses:
  // a clear message, no file.
  UseRawChooser();
  Write(dir_.Path() + "plain", "a file, not a folder");
  ovra::platform::ForceDirectories(dir_.Path() + "CSV/run.csv");
  struct TCase {
    std::string path;
    std::string message;  // the start of the message or error
    bool error;
  } cases[] = {{dir_.Path() + "CSV/", "No file name was given", false},
               {"", "No file name was given", false},
               {dir_.Path() + "CSV/run.csv", "\"" + dir_.Path() + "CSV/run.csv\" is a folder", false},
               {dir_.Path() + "plain/x.csv", "", true}};
  for (const TCase& c : cases) {
    Boxes.Messages.clear();
    Boxes.Errors.clear();
    ChooserReturns(c.path);
    MouseDown(d.btSaveData);
    if (c.error) {
      ASSERT_EQ(Boxes.Errors.size(), 1u) << c.path;
      EXPECT_NE(Boxes.Errors[0].find("x.csv"), std::string::npos) << Boxes.Errors[0];
    } else {
      ASSERT_EQ(Boxes.Messages.size(), 1u) << c.path;
      EXPECT_EQ(Boxes.Messages[0].rfind(c.message, 0), 0u) << Boxes.Messages[0];
    }
  }
  EXPECT_TRUE(std::filesystem::is_directory(dir_.Path() + "CSV/run.csv"));
  EXPECT_TRUE(AllScriptsRan());
}

TEST_F(FileDialogs, AFormThatIsNotThereIsNamedInTheStatusMessage) {
  StartModel(1);
  EXPECT_FALSE(file_flows::Served("TNoSuchFrm", "Trace Recorder"));
  EXPECT_EQ(MainFrm->Panel("pnMessage")->Caption(), "Trace Recorder is not available");
  EXPECT_TRUE(MainFrm->Panel("pnMessage")->isVisibleTo(MainFrm));
  EXPECT_TRUE(file_flows::Served("TSaveStateFrm", "State"));
  // A picker that is not served leaves the value as it was. The real
  // picker, where it serves, is taken away for this and served again after.
  struct TServedAgain {
    bool Real;
    ~TServedAgain() {
      if (Real) TDialogRegistration<TUnitListFrm>("TUnitListFrm");
    }
  } servedAgain{std::find(standIns_.begin(), standIns_.end(), "TUnitListFrm") == standIns_.end()};
  TDialogFactory::Instance().Unregister("TUnitListFrm");
  MainFrm->TouchUnit = 2;
  TSaveTouchstoneFrm d(nullptr);
  MouseDown(Panel(d, "pnUnitValue"));
  EXPECT_EQ(MainFrm->TouchUnit, 2);
  EXPECT_EQ(MainFrm->Panel("pnMessage")->Caption(), "Unit is not available");
  EXPECT_TRUE(Shown.empty());
}

// --- State --------------------------------------------------------------------------------------

TEST_F(FileDialogs, StateSavedAndRecalledRoundTripsTheSetupAndShowsTheSaveType) {
  StartHeld();
  TSaveStateFrm d(nullptr);
  d.show();
  MainFrm->SetSaveType(3);
  Range().SetStartFrequency(123.0);
  Range().SetStopFrequency(456.0);
  ChooserTypes("Save State", "bench1", &d, [&](TDriveListFrm& c) {
    EXPECT_EQ(c.Folder(), dir_.Path() + "State");
    EXPECT_EQ(c.NamePart(), "noname.cfg");
  });
  MouseDown(d.btSaveState);
  const std::string file = dir_.Path() + "State/bench1.cfg";
  ASSERT_TRUE(Exists(file));
  EXPECT_TRUE(d.isVisible());
  {
    TFastIni ini(file);
    EXPECT_EQ(ini.ReadInteger("Network analyzer", "SaveType", -1), 3);
  }
  // Something else, then the recall.
  MainFrm->SetSaveType(0);
  Range().SetStartFrequency(200.0);
  Range().SetStopFrequency(900.0);
  d.Refresh();
  EXPECT_EQ(Value(d, "SaveType"), " State");
  ChooserTypes("Recall State", "bench1.cfg", &d);
  MouseDown(d.btRecallState);
  EXPECT_DOUBLE_EQ(Range().MinFrequency, 123.0);
  EXPECT_DOUBLE_EQ(Range().MaxFrequency, 456.0);
  EXPECT_EQ(MainFrm->SaveType, 3);
  EXPECT_EQ(Value(d, "SaveType"), " All");
  EXPECT_TRUE(d.isVisible());
  EXPECT_TRUE(Boxes.Errors.empty());
}

TEST_F(FileDialogs, TheAutosaveNameIsAskedForAsTypedBeforeCfgIsAdded) {
  StartHeld();
  const std::string state = Folder("State");
  const std::string reserved =
      "Name \"Autosave.cfg\" is reserved. It is needed for \"AutoSave\" programm feature.\n\rSave anyway?";
  TSaveStateFrm d(nullptr);
  struct TCase {
    const char* typed;
    bool existing;
    IMessageBoxes::TAnswer answer;
    std::string question;
    bool written;
  } cases[] = {
      {"autosave.cfg", false, IMessageBoxes::No, reserved, false},
      {"AutoSave.CFG", false, IMessageBoxes::Yes, reserved, true},
      // Typed without extension: not the reserved name; the replace
      // question names it as typed.
      {"Autosave", true, IMessageBoxes::No, "Autosave already exist.\n\rDo you want to replace it?", false},
      {"Autosave", false, IMessageBoxes::Yes, "", true},
  };
  for (const TCase& c : cases) {
    std::filesystem::remove_all(state);
    ovra::platform::ForceDirectories(state);
    if (c.existing) Write(state + "/Autosave.cfg", "old");
    Boxes.Questions.clear();
    Boxes.Answer = c.answer;
    ChooserTypes("Save State", c.typed);
    MouseDown(d.btSaveState);
    if (c.question.empty()) {
      EXPECT_TRUE(Boxes.Questions.empty()) << c.typed;
    } else {
      ASSERT_EQ(Boxes.Questions.size(), 1u) << c.typed;
      EXPECT_EQ(Boxes.Questions[0], c.question) << c.typed;
    }
    const std::string written = state + "/" + (std::string(c.typed).find('.') == std::string::npos
                                                   ? std::string(c.typed) + ".cfg"
                                                   : std::string(c.typed));
    const bool isState = Exists(written) && Read(written) != "old" && Read(written).find("[Network analyzer]") != std::string::npos;
    EXPECT_EQ(isState, c.written) << c.typed;
    if (c.existing && !c.written) {
      EXPECT_EQ(Read(written), "old");
    }
  }
}

// A name of another kind of file is refused with the reason, before the
// question about replacing it, and the dialog stays.
TEST_F(FileDialogs, ASaveStateUnderAnotherKindsNameIsRefusedBeforeAnyQuestion) {
  StartHeld();
  const std::string state = Folder("State");
  ovra::platform::ForceDirectories(state);
  Write(state + "/run.S2P", "touchstone");
  TSaveStateFrm d(nullptr);
  d.show();
  Boxes.Answer = IMessageBoxes::Yes;
  ChooserTypes("Save State", "run.S2P", &d);
  MouseDown(d.btSaveState);
  EXPECT_TRUE(Boxes.Questions.empty());
  ASSERT_EQ(Boxes.Errors.size(), 1u);
  EXPECT_EQ(Boxes.Errors[0], "Unable to save the state file \"" + state +
                                 "/run.S2P\": .S2P is the extension of Touchstone files; a state is saved as .cfg");
  EXPECT_EQ(Read(state + "/run.S2P"), "touchstone");
  EXPECT_TRUE(d.isVisible());
}

TEST_F(FileDialogs, CriticalMemoryRefusesBeforeAnyChooser) {
  StartModel(1);
  MainFrm->MemoryUsage = [] { return uint64_t{851} * 1024 * 1024; };
  TSaveStateFrm d(nullptr);
  d.show();
  MouseDown(d.btSaveState);
  EXPECT_TRUE(Shown.empty());
  ASSERT_EQ(Boxes.Messages.size(), 1u);
  EXPECT_EQ(Boxes.Messages[0], "Critical memory consumption\nUnable to save state.");
  EXPECT_TRUE(d.isVisible());
  EXPECT_FALSE(Exists(dir_.Path() + "State/noname.cfg"));
  MainFrm->MemoryUsage = nullptr;
}

TEST_F(FileDialogs, AutosaveToggleAndSaveTypePicker) {
  StartModel(1);
  TSaveStateFrm d(nullptr);
  const bool was = Device->AutoSave;
  MouseDown(Panel(d, "pnAutosaveValue"));
  EXPECT_EQ(Device->AutoSave, !was);
  EXPECT_EQ(Value(d, "Autosave"), was ? " OFF" : " ON");
  MouseDown(Panel(d, "pnAutosave"));
  EXPECT_EQ(Device->AutoSave, was);
  EXPECT_EQ(Value(d, "Autosave"), was ? " ON" : " OFF");
  // The fixed Russian texts outside English.
  LangModule->EnglishMode = false;
  d.Refresh();
  EXPECT_EQ(Value(d, "Autosave"), was ? " \u0412\u043A\u043B." : " \u041E\u0442\u043A\u043B.");
  LangModule->EnglishMode = true;
  // The save type through its picker; Cancel keeps it.
  PickerChooses("TSaveTypeListFrm", 2, [&](TListPickerFrm&) { EXPECT_FALSE(d.isVisible()); });
  d.show();
  MouseDown(Panel(d, "pnSaveTypeValue"));
  EXPECT_EQ(MainFrm->SaveType, 2);
  EXPECT_EQ(Value(d, "SaveType"), " State and Trace");
  EXPECT_TRUE(d.isVisible());
  PickerChooses("TSaveTypeListFrm", -1);
  MouseDown(Panel(d, "pnSaveType"));
  EXPECT_EQ(MainFrm->SaveType, 2);
  EXPECT_TRUE(AllScriptsRan());
}

// Save and Recall Calibration hold to calibrations: a channel whose pair
// was left without one by a computation that lacked a standard writes no
// file, and a file without a calibration recalls nothing; both are said.
TEST_F(FileDialogs, CalibrationFilesWithoutACalibrationAreReported) {
  StartHeld();
  TSaveFilesFrm d(nullptr);
  d.show();
  UseRawChooser();
  TRangeView* view = MainFrm->GetActiveRangeView();
  TCalibr* cal = view->GetCalibr();
  ASSERT_NE(cal, nullptr);
  view->ClearCalibration();
  cal->Frequencies = {100.0, 200.0};
  cal->ComputeCorrection(0, 0, kCalSOLT1);
  ASSERT_NE(cal->GetCalRange(0, 0), nullptr);
  const std::string none = Folder("State") + "/none.cal";
  ChooserReturns(none);
  Boxes.Errors.clear();
  MouseDown(d.btSaveCalibration);
  ASSERT_EQ(Boxes.Errors.size(), 1u);
  EXPECT_EQ(Boxes.Errors[0], "The channel has no calibration to save: \"" + none + "\" was not written.");
  EXPECT_FALSE(Exists(none));

  cal->CalType[1][1] = kCalSOLT1;
  const TCalRange* kept = cal->NewCorrection(1, 1, kCalSOLT1);
  std::string header(1032, '\0');
  header[0] = 2;
  header[4] = 1;
  const std::string empty = Folder("State") + "/empty.cal";
  Write(empty, header);
  ChooserReturns(empty);
  Boxes.Errors.clear();
  MouseDown(d.btRecallCalibration);
  ASSERT_EQ(Boxes.Errors.size(), 1u);
  EXPECT_EQ(Boxes.Errors[0], "\"" + empty + "\" holds no usable calibration.");
  EXPECT_EQ(cal->GetCalRange(1, 1), kept);
  EXPECT_EQ(cal->CalType[1][1], kCalSOLT1);
}

TEST_F(FileDialogs, ABadStateFileIsReportedAndChangesNothing) {
  StartHeld();
  const std::string state = Folder("State");
  Write(state + "/v2.cfg", "[Network analyzer]\r\nVersion=2\r\nChannelLayout=5\r\n");
  Write(state + "/junk.cfg", std::string("\x01\x02\xff garbage", 12));
  const int layout = MainFrm->ChannelLayout;
  const double start = Range().MinFrequency;
  TSaveStateFrm d(nullptr);
  d.show();
  for (const char* name : {"v2.cfg", "junk.cfg"}) {
    Boxes.Errors.clear();
    ChooserTypes("Recall State", name);
    MouseDown(d.btRecallState);
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(MainFrm->ChannelLayout, layout) << name;
    EXPECT_DOUBLE_EQ(Range().MinFrequency, start) << name;
    // The version check names the file; a file without a usable version
    // is refused the same way.
    ASSERT_EQ(Boxes.Errors.size(), 1u) << name;
    EXPECT_NE(Boxes.Errors[0].find(name), std::string::npos) << Boxes.Errors[0];
  }
  // A save the file system refuses is reported too.
  UseRawChooser();
  Write(dir_.Path() + "plain", "x");
  ChooserReturns(dir_.Path() + "plain/s.cfg");
  Boxes.Errors.clear();
  MouseDown(d.btSaveState);
  ASSERT_EQ(Boxes.Errors.size(), 1u);
  EXPECT_NE(Boxes.Errors[0].find("s.cfg"), std::string::npos) << Boxes.Errors[0];
  EXPECT_EQ(Read(dir_.Path() + "plain"), "x");
}

// --- Save Channel ------------------------------------------------------------------------------

TEST_F(FileDialogs, SlotKeysStoreTheActiveChannelAndColourTheIndicators) {
  StartHeld();
  ChannelStore->ClearStates();
  TSaveChannelFrm d(nullptr);
  d.show();
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Indicator(d, i), static_cast<int>(kNotMeasuredColor));
  EXPECT_FALSE(d.btClearStates->isEnabled());
  MainFrm->SetSaveType(0);
  d.Refresh();
  MouseDown(d.btState[2]);
  EXPECT_TRUE(ChannelStore->HasState(2));
  EXPECT_EQ(ChannelStore->Slot(2)->ReadInteger("Channel", "SaveType", -1), 0);
  EXPECT_EQ(Indicator(d, 2), static_cast<int>(kMeasuredColor));
  EXPECT_EQ(Indicator(d, 0), static_cast<int>(kNotMeasuredColor));
  EXPECT_TRUE(d.btClearStates->isEnabled());
  Grab(d, "save-channel-slot-c");
  // A store by remote control while the dialog is open (message 1724).
  RemoteSteps::StoreChannelSlot("a");
  EXPECT_EQ(Indicator(d, 0), static_cast<int>(kMeasuredColor));
  MouseDown(d.btClearStates);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Indicator(d, i), static_cast<int>(kNotMeasuredColor)) << i;
  EXPECT_FALSE(d.btClearStates->isEnabled());
  EXPECT_FALSE(ChannelStore->HasState(2));
}

// --- Touchstone ----------------------------------------------------------------------------------

TEST_F(FileDialogs, TouchstoneSavedThenRecalledGivesTheSameData) {
  StartHeld(2);
  const int n = Range().Count();
  ASSERT_GT(n, 2);
  // An asymmetric two-port in the channel: S11, S21, S12 and S22 all differ,
  // so a swap of the ports shows. Port 1 of the data set goes to the source
  // port (channel port 1), port 2 to the receiver port (channel port 2).
  std::vector<double> f;
  std::vector<TComplex> s11, s21, s12, s22;
  for (int k = 0; k < n; ++k) {
    const double x = static_cast<double>(k) / n;
    f.push_back(Range().Points[static_cast<size_t>(k)].Frequency * 1e6);
    s11.push_back({0.1 + 0.2 * x, -0.05});
    s21.push_back({0.7 - 0.1 * x, 0.2});
    s12.push_back({0.01, -0.02 - 0.01 * x});
    s22.push_back({-0.4, 0.3 * x});
  }
  {
    TFixtParam asym;
    asym.SetTwoPortData(f, s11, s21, s12, s22);
    Range().LoadSParameters(1, 0, asym);
  }
  // Pair (i, j) is received at port i from source port j.
  auto inPlace = [&](double rel) {
    for (int k = 0; k < n; ++k) {
      const size_t q = static_cast<size_t>(k);
      if (!Close(Corrected(0, 0, k), s11[q], rel) || !Close(Corrected(1, 0, k), s21[q], rel) ||
          !Close(Corrected(0, 1, k), s12[q], rel) || !Close(Corrected(1, 1, k), s22[q], rel))
        return false;
    }
    return true;
  };
  ASSERT_TRUE(inPlace(1e-12));

  MainFrm->SetTouchType(1);
  MainFrm->SPort = 0;
  MainFrm->RPort = 1;
  TSaveTouchstoneFrm save(nullptr);
  save.show();
  // Format dB-angle and unit GHz through the pickers.
  PickerChooses("TTouchStoneListFrm", 2, [&](TListPickerFrm& p) {
    EXPECT_EQ(p.GetSelectedRow(), 0);
    EXPECT_FALSE(save.isVisible());
  });
  MouseDown(Panel(save, "pnFormatValue"));
  PickerChooses("TUnitListFrm", 3);
  MouseDown(Panel(save, "pnUnit"));
  EXPECT_EQ(MainFrm->TouchFormat, 2);
  EXPECT_EQ(MainFrm->TouchUnit, 3);
  EXPECT_EQ(Value(save, "Format"), " dB-Angle");
  EXPECT_EQ(Value(save, "Unit"), " GHz");
  // A cancelled picker keeps the value.
  PickerChooses("TTouchStoneListFrm", -1);
  MouseDown(Panel(save, "pnFormat"));
  EXPECT_EQ(MainFrm->TouchFormat, 2);
  ChooserTypes("Save Touchstone", "dut", &save, [&](TDriveListFrm& c) {
    EXPECT_EQ(c.Folder(), dir_.Path() + "Touchstone");
    EXPECT_EQ(c.NamePart(), "noname.s2p");
  });
  MouseDown(save.btSaveTouchstone);
  const std::string file = dir_.Path() + "Touchstone/dut.s2p";
  ASSERT_TRUE(Exists(file));
  const std::string text = Read(file);
  EXPECT_NE(text.find("# GHZ S DB R 50"), std::string::npos);
  // The column heads name the channel's pairs in the file's order.
  const size_t h11 = text.find("S11: dB/Ang"), h21 = text.find("S21: dB/Ang"), h12 = text.find("S12: dB/Ang"),
               h22 = text.find("S22: dB/Ang");
  ASSERT_TRUE(h11 != std::string::npos && h21 != std::string::npos && h12 != std::string::npos &&
              h22 != std::string::npos);
  EXPECT_TRUE(h11 < h21 && h21 < h12 && h12 < h22);
  EXPECT_TRUE(save.isVisible());

  // The file holds the two-port in place: its port 1 is the source port
  // (nine significant digits).
  TFixtParam data;
  ASSERT_TRUE(data.LoadS2P(file));
  ASSERT_EQ(data.GetPointCount(), n);
  for (int k = 0; k < n; ++k) {
    const size_t q = static_cast<size_t>(k);
    EXPECT_TRUE(Close(data.S11[q], s11[q], 1e-7)) << k;
    EXPECT_TRUE(Close(data.S21[q], s21[q], 1e-7)) << k;
    EXPECT_TRUE(Close(data.S12[q], s12[q], 1e-7)) << k;
    EXPECT_TRUE(Close(data.S22[q], s22[q], 1e-7)) << k;
  }
  // Other data in the channel, then the recall with the same ports.
  {
    const std::vector<TComplex> half(static_cast<size_t>(n), TComplex{0.5, -0.25});
    TFixtParam other;
    other.SetTwoPortData(f, half, half, half, half);
    Range().LoadSParameters(1, 0, other);
    ASSERT_FALSE(inPlace(1e-3));
  }
  MainFrm->FRecallTo = 2;
  TRecallTouchstoneFrm recall(nullptr);
  recall.show();
  Boxes.Answer = IMessageBoxes::No;  // interpolate should the grid differ
  ChooserTypes("Recall Touchstone", "dut.s2p", &recall);
  MouseDown(recall.btRecallTouchstone);
  EXPECT_TRUE(recall.isVisible());
  EXPECT_TRUE(Boxes.Errors.empty());
  EXPECT_TRUE(inPlace(1e-7));
  EXPECT_EQ(Scanner()->FTriggerMode, 0);

  // The ports the other way round: the file's port 1 is channel port 2.
  MainFrm->SPort = 1;
  MainFrm->RPort = 0;
  MainFrm->SaveTouchstone(file);
  TFixtParam swapped;
  ASSERT_TRUE(swapped.LoadS2P(file));
  for (int k = 0; k < n; ++k) {
    const size_t q = static_cast<size_t>(k);
    EXPECT_TRUE(Close(swapped.S11[q], s22[q], 1e-7)) << k;
    EXPECT_TRUE(Close(swapped.S21[q], s12[q], 1e-7)) << k;
    EXPECT_TRUE(Close(swapped.S12[q], s21[q], 1e-7)) << k;
    EXPECT_TRUE(Close(swapped.S22[q], s11[q], 1e-7)) << k;
  }
  // Recalled through the dialog with the same ports it lands in place again.
  {
    const std::vector<TComplex> half(static_cast<size_t>(n), TComplex{0.5, -0.25});
    TFixtParam other;
    other.SetTwoPortData(f, half, half, half, half);
    Range().LoadSParameters(1, 0, other);
    ASSERT_FALSE(inPlace(1e-3));
  }
  ChooserTypes("Recall Touchstone", "dut.s2p", &recall);
  MouseDown(recall.btRecallTouchstone);
  EXPECT_TRUE(Boxes.Errors.empty());
  EXPECT_TRUE(inPlace(1e-7));
}

TEST_F(FileDialogs, RecallIntoMemoriesAndAsOnePortWhateverTheType) {
  StartHeld();
  TMeasureList& list = *MainFrm->GetActiveMeasureList();
  while (list.Count() < 4) list.AddMeasurement(0, 0, 0, 0);
  const int n = Range().Count();
  // A one-port file of the channel, written by the main window's writer.
  MainFrm->SetTouchType(0);
  MainFrm->SaveTouchstone(Folder("Touchstone") + "/one.s1p");
  MainFrm->SetTouchType(1);  // the recall reads .s1p as one-port anyway
  TRecallTouchstoneFrm d(nullptr);
  Boxes.Answer = IMessageBoxes::No;
  TFixtParam file;
  ASSERT_TRUE(file.LoadS1P(dir_.Path() + "Touchstone/one.s1p"));
  // The memory holds the file's data at its own (single-precision)
  // frequencies, and so the channel's data to within the interpolation.
  auto memoryMatches = [&](TMeasurement* trace) {
    if (trace->MemoryList->Count() != 1) return false;
    const TMemoRange* m = trace->MemoryList->GetItem(0)->GetRange();
    if (!m || m->Count() != n) return false;
    for (int k = 0; k < n; ++k) {
      TComplex s11, s21, s12, s22;
      file.Interpolate(m->GetFrequency(k), s11, s21, s12, s22);
      const TComplex v = m->Points[static_cast<size_t>(k)].Value;
      if (!Close(v, s11, 1e-12) || !Close(v, Corrected(0, 0, k), 1e-3)) {
        ADD_FAILURE() << "point " << k << ": " << v.re << " " << v.im << " file " << s11.re << " " << s11.im
                      << " channel " << Corrected(0, 0, k).re << " f " << m->GetFrequency(k);
        return false;
      }
    }
    return true;
  };
  MainFrm->FRecallTo = 0;
  ChooserTypes("Recall Touchstone", "one.s1p", nullptr, [&](TDriveListFrm& c) { EXPECT_EQ(c.Extension(), ".s2p"); });
  MouseDown(d.btRecallTouchstone);
  // The channel's held data stay as they were: the file lies on its grid.
  EXPECT_TRUE(memoryMatches(MainFrm->GetActiveMeasurement()));
  EXPECT_TRUE(Boxes.Questions.empty());
  int withMemory = 0;
  for (int i = 0; i < list.Count(); ++i) withMemory += list.GetItem(i)->MemoryList->Count() > 0 ? 1 : 0;
  EXPECT_EQ(withMemory, 1) << "the active trace only";
  MainFrm->FRecallTo = 1;
  d.Refresh();
  ChooserTypes("Recall Touchstone", "one.s1p");
  MouseDown(d.btRecallTouchstone);
  for (int i = 0; i < list.Count(); ++i) EXPECT_TRUE(memoryMatches(list.GetItem(i))) << i;
  EXPECT_TRUE(Boxes.Errors.empty());
  EXPECT_TRUE(Boxes.Messages.empty());
}

TEST_F(FileDialogs, AFailedOrCancelledRecallChangesNothingTheSweepIncluded) {
  StartSweeping(1, 1);
  ASSERT_NE(Scanner()->FTriggerMode, 0);
  const int mode = Scanner()->FTriggerMode;
  const std::string ts = Folder("Touchstone");
  // A malformed data line, an option line no reader takes, and a good
  // file on another grid whose question is cancelled.
  Write(ts + "/bad.s1p", "# MHZ S RI R 50\r\n100 0.5 zz\r\n200 0.4 0.1\r\n");
  Write(ts + "/noopt.s1p", "# FOO\r\n100 0.5 0\r\n200 0.4 0.1\r\n");
  Write(ts + "/grid.s1p", "# MHZ S RI R 50\r\n150 0.5 0\r\n250 0.4 0.1\r\n350 0.3 0.2\r\n");
  TRecallTouchstoneFrm d(nullptr);
  d.show();
  struct TCase {
    const char* name;
    int recallTo;
    bool error;    // an error box (the reader's exception)
    bool message;  // the reader's message
    bool question;
  } cases[] = {{"bad.s1p", 2, true, false, false},
               {"noopt.s1p", 0, false, true, false},
               {"grid.s1p", 2, false, false, true},
               {"grid.s1p", 1, false, false, true},
               {"missing.s1p", 2, false, false, false}};
  const double start = Range().MinFrequency;
  for (const TCase& c : cases) {
    MainFrm->FRecallTo = c.recallTo;
    Boxes.Errors.clear();
    Boxes.Messages.clear();
    Boxes.Questions.clear();
    Boxes.Answer = IMessageBoxes::Cancel;
    ChooserTypes("Recall Touchstone", c.name);
    MouseDown(d.btRecallTouchstone);
    EXPECT_EQ(Boxes.Errors.size(), c.error ? 1u : 0u) << c.name;
    if (c.message) {
      ASSERT_EQ(Boxes.Messages.size(), 1u) << c.name;
      // The format message, then the reason on a line of its own.
      EXPECT_EQ(Boxes.Messages[0].rfind("Invalid Touchstone File Format!\n\"", 0), 0u) << Boxes.Messages[0];
      EXPECT_NE(Boxes.Messages[0].find("has the option line \"# FOO\""), std::string::npos) << Boxes.Messages[0];
    } else {
      EXPECT_TRUE(Boxes.Messages.empty()) << c.name;
    }
    EXPECT_EQ(Boxes.Questions.size(), c.question ? 1u : 0u) << c.name;
    EXPECT_EQ(Scanner()->FTriggerMode, mode) << c.name << ": the sweep runs on";
    EXPECT_EQ(MainFrm->GetActiveMeasurement()->MemoryList->Count(), 0) << c.name;
    EXPECT_DOUBLE_EQ(Range().MinFrequency, start) << c.name;
    EXPECT_TRUE(d.isVisible());
  }
  EXPECT_TRUE(AllScriptsRan());
}

// Where a recalled file's data go is one rule for the channel's reader, the
// remote load of the pair and the Recall Touchstone dialog: a name ending in
// ".s1p" in any letter case is a one-port file, whose reflection goes to
// the source port; any other name is a two-port file with its port 2 at the
// receiver port.
TEST_F(FileDialogs, TheChannelTheRemoteLoadAndTheDialogPlaceARecalledFileAlike) {
  StartHeld(2);
  MainFrm->FRecallTo = 2;
  MainFrm->SPort = 1;  // the file's port 1 is channel port 2
  MainFrm->RPort = 0;
  Boxes.Answer = IMessageBoxes::No;  // interpolate should a question come
  const std::string ts = Folder("Touchstone");
  // Constant values over a span a little wider than the channel's.
  const double f0 = Range().Points[0].Frequency * 0.9;
  const double f1 = Range().Points[static_cast<size_t>(Range().Count() - 1)].Frequency * 1.1;
  auto file = [&](bool onePort) {
    char text[256];
    std::string out = "# MHZ S RI R 50\r\n";
    for (double f : {f0, f1}) {
      if (onePort)
        std::snprintf(text, sizeof text, "%.9g 0.3 0.1\r\n", f);
      else
        std::snprintf(text, sizeof text, "%.9g 0.11 0.01 0.21 0.02 0.12 0.03 0.22 0.04\r\n", f);
      out += text;
    }
    return out;
  };
  const TComplex mark{0.5, -0.25};
  auto marked = [&] { MarkPairs(mark); };
  // The four pairs after a recall, as (0,0) (1,0) (0,1) (1,1) at point 0.
  auto pairs = [&] {
    return std::array<TComplex, 4>{Corrected(0, 0, 0), Corrected(1, 0, 0), Corrected(0, 1, 0), Corrected(1, 1, 0)};
  };
  const TComplex s11{0.11, 0.01}, s21{0.21, 0.02}, s12{0.12, 0.03}, s22{0.22, 0.04};
  // One-port: only channel port 2's reflection. Two-port: file port 1 at
  // channel port 2, file port 2 at channel port 1.
  const std::array<TComplex, 4> onePortPairs{mark, mark, mark, TComplex{0.3, 0.1}};
  const std::array<TComplex, 4> twoPortPairs{s22, s12, s21, s11};
  struct Case {
    const char* name;
    bool onePort;
  } cases[] = {{"a.s1p", true}, {"B.S1P", true}, {"c.s1P", true}, {"d.s2p", false}, {"E.S2P", false}, {"f.dat", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Write(ts + "/" + c.name, file(c.onePort));
    const std::array<TComplex, 4>& want = c.onePort ? onePortPairs : twoPortPairs;
    auto same = [&](const std::array<TComplex, 4>& got) {
      for (size_t p = 0; p < 4; ++p)
        if (!Close(got[p], want[p], 1e-12)) return false;
      return true;
    };
    // The channel: read by the name, stored at the pair the rule gives.
    marked();
    TFixtParam data;
    ASSERT_TRUE(TMultyRange::LoadTouchstoneFile(ts + "/" + c.name, data));
    Range().LoadSParameters(TMultyRange::TouchstoneReceiverPort(c.name, MainFrm->RPort, MainFrm->SPort),
                            MainFrm->SPort, data);
    EXPECT_TRUE(same(pairs())) << "the channel";
    // The remote load of the pair.
    marked();
    ASSERT_EQ(RemoteSteps::LoadTouchstonePair(std::string("Touchstone/") + c.name), 0);
    EXPECT_TRUE(same(pairs())) << "the remote load";
    // The dialog.
    marked();
    TRecallTouchstoneFrm d(nullptr);
    ChooserTypes("Recall Touchstone", c.name);
    MouseDown(d.btRecallTouchstone);
    EXPECT_TRUE(same(pairs())) << "the dialog";
  }
  EXPECT_TRUE(Boxes.Errors.empty());
  EXPECT_TRUE(Boxes.Messages.empty());
}

TEST_F(FileDialogs, FilesWrittenByScikitRfAreRecalledWithTheirValues) {
  // tests/data/channel: files scikit-rf wrote on the grid 100..500 MHz and
  // the values it holds for them (tools/ref/gen_channel_touchstone.py).
  StartHeld(2);
  Range().SetStartFrequency(100.0);
  Range().SetStopFrequency(500.0);
  Range().SetPointCount(5);
  const std::string data = std::string(OVRA_TEST_DATA_DIR) + "/channel/";
  std::ifstream expected(data + "skrf_written_expected.txt");
  ASSERT_TRUE(expected.good());
  std::map<std::string, std::vector<std::vector<double>>> values;
  std::map<std::string, int> ports;
  std::string line, current;
  while (std::getline(expected, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream in(line);
    if (line.rfind("file ", 0) == 0) {
      std::string word;
      int p = 0, count = 0;
      in >> word >> current >> p >> count;
      ports[current] = p;
      continue;
    }
    std::vector<double> row;
    for (double v; in >> v;) row.push_back(v);
    values[current].push_back(row);
  }
  ASSERT_FALSE(values.empty());
  const std::string ts = Folder("Touchstone");
  MainFrm->FRecallTo = 2;
  MainFrm->SPort = 0;
  MainFrm->RPort = 1;
  TRecallTouchstoneFrm d(nullptr);
  const TComplex mark{0.5, -0.25};
  for (const auto& [name, rows] : values) {
    std::filesystem::copy_file(data + name, ts + "/" + name, std::filesystem::copy_options::overwrite_existing);
    // Known values in every pair: a one-port file has only its port's
    // reflection, which goes to the source port; the other pairs stay.
    if (ports[name] == 1) MarkPairs(mark);
    ChooserTypes("Recall Touchstone", name);
    MouseDown(d.btRecallTouchstone);
    ASSERT_EQ(static_cast<int>(rows.size()), Range().Count()) << name;
    if (ports[name] == 1) {
      for (int k = 0; k < Range().Count(); ++k)
        EXPECT_TRUE(Close(Corrected(1, 0, k), mark) && Close(Corrected(0, 1, k), mark) &&
                    Close(Corrected(1, 1, k), mark))
            << name << " point " << k;
    }
    for (int k = 0; k < Range().Count(); ++k) {
      const std::vector<double>& r = rows[static_cast<size_t>(k)];
      EXPECT_NEAR(Range().Points[static_cast<size_t>(k)].Frequency * 1e6, r[0], 1e-3) << name;
      const int cells = ports[name] == 1 ? 1 : 4;
      const int at[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
      for (int c = 0; c < cells; ++c) {
        const TComplex want{r[static_cast<size_t>(1 + 2 * c)], r[static_cast<size_t>(2 + 2 * c)]};
        EXPECT_TRUE(Close(Corrected(at[c][0], at[c][1], k), want, 1e-9)) << name << " point " << k << " cell " << c;
      }
    }
  }
  EXPECT_TRUE(Boxes.Errors.empty());
  EXPECT_TRUE(Boxes.Messages.empty());
}

// A fresh program saves two-port files of ports 1 and 2. A file that a
// reader would take for another network (one port twice, an extension of
// the other kind) is refused in the error box with the reason, and
// nothing is written.
TEST_F(FileDialogs, TwoPortSavesNameTwoPortsAndMisleadingFilesAreRefusedWithTheReason) {
  StartHeld(2);
  EXPECT_EQ(MainFrm->SPort, 0);
  EXPECT_EQ(MainFrm->RPort, 1);
  TSaveTouchstoneFrm d(nullptr);
  d.show();
  MouseDown(Panel(d, "pnTypeValue"));  // S1P to S2P, ports untouched
  ASSERT_EQ(MainFrm->TouchType, 1);
  // Only port 1 has been a source: S12 and S22 hold no measured data, and
  // a file of them would read as a measurement. Refused, nothing written.
  ChooserTypes("Save Touchstone", "fresh");
  MouseDown(d.btSaveTouchstone);
  ASSERT_EQ(Boxes.Errors.size(), 1u);
  EXPECT_NE(Boxes.Errors[0].find(": S12 has no measured data at "), std::string::npos) << Boxes.Errors[0];
  EXPECT_FALSE(Exists(Folder("Touchstone") + "/fresh.s2p"));
  Boxes.Errors.clear();
  // Measured from both ports: saved.
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j)
      for (auto& point : Range().SData[static_cast<size_t>(i)][static_cast<size_t>(j)]->Points)
        if (std::isnan(point.Corrected.re)) point.Corrected = TComplex{0.1 * (i + 1), 0.05 * (j + 1)};
  ChooserTypes("Save Touchstone", "fresh");
  MouseDown(d.btSaveTouchstone);
  EXPECT_TRUE(Boxes.Errors.empty());
  const std::string fresh = Read(Folder("Touchstone") + "/fresh.s2p");
  EXPECT_NE(fresh.find("S11: Re/Im"), std::string::npos);
  EXPECT_NE(fresh.find("S21: Re/Im"), std::string::npos) << "port 2 is the file's port 2";
  UseRawChooser();
  struct TCase {
    int sport, rport;
    const char* name;
    const char* reason;
  } cases[] = {{0, 0, "same.s2p", "the two ports of a two-port file must differ (port 1 given twice)"},
               {1, 1, "same2.s2p", "the two ports of a two-port file must differ (port 2 given twice)"},
               {0, 1, "kind.s1p", "the extension .s1p does not fit a two-port file (.s2p)"}};
  for (const TCase& c : cases) {
    Boxes.Errors.clear();
    MainFrm->SPort = c.sport;
    MainFrm->RPort = c.rport;
    const std::string path = Folder("Touchstone") + "/" + c.name;
    ChooserReturns(path);
    MouseDown(d.btSaveTouchstone);
    ASSERT_EQ(Boxes.Errors.size(), 1u) << c.name;
    EXPECT_EQ(Boxes.Errors[0], "Unable to write the Touchstone file \"" + path + "\": " + c.reason);
    EXPECT_FALSE(Exists(path)) << c.name;
    EXPECT_TRUE(d.isVisible());
  }
  EXPECT_TRUE(AllScriptsRan());
}

TEST_F(FileDialogs, PortsShowFromOneAndComeFromThePortPicker) {
  StartHeld(2);
  MainFrm->SPort = 0;
  MainFrm->RPort = 0;
  TSaveTouchstoneFrm d(nullptr);
  d.show();
  EXPECT_EQ(Value(d, "SourcePort"), " 1");
  PickerChooses("TSourcePortFrm", 1, [&](TListPickerFrm&) { EXPECT_FALSE(d.isVisible()); });
  MouseDown(Panel(d, "pnReceiverPortValue"));
  EXPECT_EQ(MainFrm->RPort, 1);
  EXPECT_EQ(Value(d, "ReceiverPort"), " 2");
  EXPECT_TRUE(d.isVisible());
  PickerChooses("TSourcePortFrm", -1);
  MouseDown(Panel(d, "pnSourcePort"));
  EXPECT_EQ(MainFrm->SPort, 0);
  // The type toggles between S1P and S2P.
  MainFrm->SetTouchType(0);
  MouseDown(Panel(d, "pnTypeValue"));
  EXPECT_EQ(MainFrm->TouchType, 1);
  EXPECT_EQ(Value(d, "Type"), " S2P");
  MouseDown(Panel(d, "pnType"));
  EXPECT_EQ(Value(d, "Type"), " S1P");
  EXPECT_TRUE(AllScriptsRan());
}

TEST_F(FileDialogs, FilesKeysOpenTheirDialogsWhileHidden) {
  StartModel(1);
  TSaveFilesFrm d(nullptr);
  d.show();
  const std::pair<TSoftButton*, const char*> keys[] = {{d.btState, "TSaveStateFrm"},
                                                       {d.btSaveTouchstone, "TSaveTouchstoneFrm"},
                                                       {d.btRecallTouchstone, "TRecallTouchstoneFrm"}};
  for (const auto& [key, form] : keys) {
    Expect(form, [&](TDialogForm& f) {
      EXPECT_FALSE(d.isVisible());
      EXPECT_EQ(f.Owner(), &d) << "owned by the Files dialog";
      dynamic_cast<TDialogFrame&>(f).PressOk();
    });
    MouseDown(key);
    EXPECT_TRUE(d.isVisible()) << form;
  }
  // A sub-dialog that throws: the Files dialog comes back all the same.
  TDialogFactory::Instance().Register("TSaveStateFrm", [](QWidget*, const TDialogRequest&) -> TDialogForm* {
    throw std::runtime_error("broken");
  });
  MouseDown(d.btState);
  EXPECT_TRUE(d.isVisible());
  ASSERT_EQ(Boxes.Errors.size(), 1u);
  EXPECT_EQ(Boxes.Errors[0], "broken");
  TDialogFactory::Instance().Register("TSaveStateFrm", [](QWidget* owner, const TDialogRequest&) {
    return static_cast<TDialogForm*>(new TSaveStateFrm(owner));
  });
  EXPECT_TRUE(AllScriptsRan());
}

}  // namespace
