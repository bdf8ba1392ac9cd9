// The trace recorder dialog and the Touchstone format and unit pickers:
// the active channel's recorder settings, the pickers written back after
// they ran, the output folder, and recording started from the dialog.
#include <algorithm>
#include <fstream>
#include <sstream>

#include "TraceDialogTestSupport.h"
#include "app/MainForm.h"
#include "dialogs/analysis/TouchStoneListUnit.h"
#include "dialogs/analysis/TraceRecorderUnit.h"
#include "dialogs/analysis/UnitListUnit.h"
#include "dialogs/setup/SaveFilesUnit.h"
#include "platform/FileList.h"
#include "platform/Paths.h"

namespace {

using namespace trace_dialog_test;

class TraceRecorder : public TraceDialogTest {
 protected:
  std::string Folder(const char* sub) const { return dir_.Path() + "Record/" + sub; }
  std::vector<std::string> Files(const char* sub) const { return ovra::platform::ListFiles(Folder(sub), "*"); }
  static std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // The next list picker of the class: checks, then the row chosen and
  // applied (-1: cancelled; -2: applied on the row it opened on).
  void Picker(const std::string& formClass, int row, std::function<void(TListPickerFrm&)> check = {}) {
    Expect(formClass, [=](TDialogForm& f) {
      auto& p = dynamic_cast<TListPickerFrm&>(f);
      if (check) check(p);
      if (row == -1) {
        MouseDown(p.btCancel);
        return;
      }
      if (row >= 0) p.sgList->SetRow(row);
      MouseDown(p.btApply);
    });
  }
  static std::string Value(const QWidget& f, const char* row) { return Text(f, row); }
  static int G() { return 6; }
  static int FH() { return ViewProperties->FieldHeight; }
};

TEST_F(TraceRecorder, RowsShowTheActiveChannelAndItsDefaults) {
  StartHeld();
  MainFrm->SetChannelLayout(1);
  TRangeView* second = MainFrm->GetRangeView(1);
  second->RecorderState = true;
  second->RecorderType = 2;
  second->RecorderFormat = 1;
  second->RecorderUnit = 3;
  {
    TTraceRecorderFrm f(nullptr);
    EXPECT_EQ(f.TopPanel->Caption(), "Trace Recorder");
    EXPECT_EQ(Text(f, "pnRecordState"), " State");
    EXPECT_EQ(Text(f, "pnFileType"), " Type");
    EXPECT_EQ(Text(f, "pnFormat"), " Touchstone Format");
    EXPECT_EQ(Text(f, "pnUnit"), " Unit");
    EXPECT_EQ(Text(f, "btOpenFolder"), "Open Output Folder");
    EXPECT_EQ(Text(f, "btOk"), "Ok");
    // The first channel has the defaults.
    EXPECT_EQ(Value(f, "pnRecordStateValue"), " OFF");
    EXPECT_EQ(Value(f, "pnFileTypeValue"), " S1P");
    EXPECT_EQ(Value(f, "pnFormatValue"), " Real-Imaginary");
    EXPECT_EQ(Value(f, "pnUnitValue"), " Hz");
    EXPECT_EQ(f.height(), 7 * FH() + 8 * G());
    ASSERT_NE(f.EscapeButton, nullptr);
    EXPECT_EQ(f.EscapeButton->width(), 0);
    f.show();
    Grab(f, "trace-recorder");
  }
  // Another channel made active with the dialog closed: its own settings.
  MainFrm->SetActiveView(1);
  TTraceRecorderFrm f(nullptr);
  EXPECT_EQ(Value(f, "pnRecordStateValue"), " ON");
  EXPECT_EQ(Value(f, "pnFileTypeValue"), " S2P");
  EXPECT_EQ(Value(f, "pnFormatValue"), " Magnitude-Angle");
  EXPECT_EQ(Value(f, "pnUnitValue"), " GHz");
  // Values outside the lists keep the texts shown before.
  second->RecorderType = 3;
  second->RecorderFormat = -1;
  second->RecorderUnit = 4;
  f.Refresh();
  EXPECT_EQ(Value(f, "pnFileTypeValue"), " S2P");
  EXPECT_EQ(Value(f, "pnFormatValue"), " Magnitude-Angle");
  EXPECT_EQ(Value(f, "pnUnitValue"), " GHz");
}

TEST_F(TraceRecorder, StateFlipsTheFlagDirectlyWithoutAChangeEvent) {
  StartHeld();
  TTraceRecorderFrm f(nullptr);
  f.show();
  Changes = 0;
  MouseDown(Child(f, "pnRecordStateValue"));
  EXPECT_TRUE(View()->RecorderState);
  EXPECT_EQ(Value(f, "pnRecordStateValue"), " ON");
  MouseDown(Child(f, "pnRecordState"));
  EXPECT_FALSE(View()->RecorderState);
  EXPECT_EQ(Value(f, "pnRecordStateValue"), " OFF");
  EXPECT_EQ(Changes, 0);
}

// The format and unit pickers open on the channel's value (the first row
// for a value outside the list), and the integer goes back into the
// channel after the run whatever the picker answered.
TEST_F(TraceRecorder, FormatAndUnitPickersAreWrittenBackAfterTheRun) {
  StartHeld();
  struct Case {
    const char* row;        // the dialog's row
    const char* picker;
    int TRangeView::*field;
    int before;
    int selected;  // the row the picker opens on
    int choose;    // -1 cancel, -2 Ok without a move
    int after;
    const char* text;  // the value text afterwards
  } cases[] = {
      {"pnFormatValue", "TTouchStoneListFrm", &TRangeView::RecorderFormat, 0, 0, 2, 2, " dB-Angle"},
      {"pnFormatValue", "TTouchStoneListFrm", &TRangeView::RecorderFormat, 1, 1, -2, 1, " Magnitude-Angle"},
      {"pnFormatValue", "TTouchStoneListFrm", &TRangeView::RecorderFormat, 2, 2, -1, 2, " dB-Angle"},
      {"pnFormatValue", "TTouchStoneListFrm", &TRangeView::RecorderFormat, 1, 1, 0, 0, " Real-Imaginary"},
      {"pnFormat", "TTouchStoneListFrm", &TRangeView::RecorderFormat, 5, 0, -1, 5, " Real-Imaginary"},
      {"pnUnitValue", "TUnitListFrm", &TRangeView::RecorderUnit, 0, 0, 3, 3, " GHz"},
      {"pnUnitValue", "TUnitListFrm", &TRangeView::RecorderUnit, 2, 2, -2, 2, " MHz"},
      {"pnUnit", "TUnitListFrm", &TRangeView::RecorderUnit, 3, 3, -1, 3, " GHz"},
      {"pnUnitValue", "TUnitListFrm", &TRangeView::RecorderUnit, -7, 0, 1, 1, " kHz"},
  };
  TTraceRecorderFrm f(nullptr);
  f.show();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.picker) + " " + std::to_string(c.before) + " -> " + std::to_string(c.choose));
    View()->*c.field = c.before;
    f.Refresh();
    Picker(c.picker, c.choose, [&](TListPickerFrm& p) {
      EXPECT_FALSE(f.isVisible());
      EXPECT_EQ(p.Owner(), &f);
      EXPECT_EQ(p.GetSelectedRow(), c.selected);
    });
    MouseDown(Child(f, c.row));
    ASSERT_TRUE(AllScriptsRan());
    EXPECT_TRUE(f.isVisible());
    EXPECT_EQ(View()->*c.field, c.after);
    EXPECT_EQ(Value(f, c.row == std::string("pnFormat") || c.row == std::string("pnFormatValue") ? "pnFormatValue"
                                                                                                 : "pnUnitValue"),
              c.text);
  }
}

TEST_F(TraceRecorder, PickersListTheirRowsAndSizes) {
  StartHeld();
  int format = 1, unit = 2;
  TTouchStoneListFrm tf(nullptr, &format);
  EXPECT_EQ(tf.TopPanel->Caption(), "Touchstone Format");
  ASSERT_EQ(tf.sgList->RowCount(), 3);
  EXPECT_EQ(tf.sgList->Cell(0, 0), "Real-Imaginary");
  EXPECT_EQ(tf.sgList->Cell(0, 1), "Magnitude-Angle");
  EXPECT_EQ(tf.sgList->Cell(0, 2), "dB-Angle");
  EXPECT_EQ(tf.height(), 4 * G() + 5 * FH());
  EXPECT_TRUE(tf.ModalOnly());
  TUnitListFrm uf(nullptr, &unit);
  EXPECT_EQ(uf.TopPanel->Caption(), "Unit");
  ASSERT_EQ(uf.sgList->RowCount(), 4);
  EXPECT_EQ(uf.sgList->Cell(0, 3), "GHz");
  EXPECT_EQ(uf.height(), 4 * G() + 6 * FH());
  EXPECT_FALSE(uf.ModalOnly());
  tf.show();
  uf.show();
  Grab(tf, "touchstone-format-picker");
  Grab(uf, "touchstone-unit-picker");
  // Only Ok writes the integer.
  uf.sgList->SetRow(0);
  MouseDown(uf.btCancel);
  EXPECT_EQ(unit, 2);
}

TEST_F(TraceRecorder, AModelessUnitPickerGoesOnDeactivationWithoutWriting) {
  StartHeld();
  int unit = 1;
  auto* p = new TUnitListFrm(nullptr, &unit);
  QPointer<TUnitListFrm> guard(p);
  p->ShowNonModal();
  p->sgList->SetRow(3);
  QEvent deactivate(QEvent::WindowDeactivate);
  QCoreApplication::sendEvent(p, &deactivate);
  Deliver();
  EXPECT_TRUE(guard.isNull());
  EXPECT_EQ(unit, 1);
}

// The picker's answer belongs to the channel it opened on, also when
// another channel became active while it ran.
TEST_F(TraceRecorder, APickerAnswersTheChannelItOpenedOn) {
  StartHeld();
  MainFrm->SetChannelLayout(1);
  TRangeView* first = MainFrm->GetRangeView(0);
  TRangeView* second = MainFrm->GetRangeView(1);
  second->RecorderFormat = 1;
  TTraceRecorderFrm f(nullptr);
  f.show();
  Expect("TTouchStoneListFrm", [&](TDialogForm& form) {
    MainFrm->SetActiveView(1);
    auto& p = dynamic_cast<TListPickerFrm&>(form);
    p.sgList->SetRow(2);
    MouseDown(p.btApply);
  });
  MouseDown(Child(f, "pnFormatValue"));
  EXPECT_EQ(first->RecorderFormat, 2);
  EXPECT_EQ(second->RecorderFormat, 1);
  // The dialog now shows the channel that is active.
  EXPECT_EQ(Value(f, "pnFormatValue"), " Magnitude-Angle");
}

TEST_F(TraceRecorder, TypeOpensTheRecordTypePickerOwnedByTheDialog) {
  StartHeld();
  TTraceRecorderFrm f(nullptr);
  f.show();
  Picker("TFormatRecordListFrm", 0, [&](TListPickerFrm& p) {
    EXPECT_FALSE(f.isVisible());
    EXPECT_EQ(p.Owner(), &f);
    EXPECT_EQ(p.GetSelectedRow(), 1);
  });
  MouseDown(Child(f, "pnFileTypeValue"));
  EXPECT_EQ(View()->RecorderType, 0);
  EXPECT_EQ(Value(f, "pnFileTypeValue"), " CSV");
  EXPECT_TRUE(f.isVisible());
}

TEST_F(TraceRecorder, TheFilesDialogOpensTheRecorderWhileItHides) {
  StartHeld();
  TSaveFilesFrm files(nullptr);
  files.show();
  Expect("TTraceRecorderFrm", [&](TDialogForm& form) {
    EXPECT_EQ(form.Owner(), &files);
    EXPECT_FALSE(files.isVisible());
    MouseDown(Child(form, "pnRecordStateValue"));
    MouseDown(dynamic_cast<TTraceRecorderFrm&>(form).btOk);
  });
  files.btTraceRecorderMouseDown();
  EXPECT_TRUE(AllScriptsRan());
  EXPECT_TRUE(files.isVisible());
  EXPECT_TRUE(View()->RecorderState);
}

TEST_F(TraceRecorder, OpenOutputFolderMakesRecordAndHandsItToTheDesktop) {
  StartHeld();
  std::vector<std::string> opened;
  MainFrm->OpenDocument = [&](const std::string& path) {
    opened.push_back(path);
    return false;  // not looked at
  };
  const std::string record = dir_.Path() + "Record";
  ASSERT_FALSE(ovra::platform::DirectoryExists(record));
  TTraceRecorderFrm f(nullptr);
  f.show();
  MouseDown(f.btOpenFolder);
  EXPECT_TRUE(ovra::platform::DirectoryExists(record));
  EXPECT_TRUE(ovra::platform::ListFiles(record, "*").empty());
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], record);
  EXPECT_TRUE(Boxes.Messages.empty());
  EXPECT_TRUE(f.isVisible());
  // No desktop opener: nothing is said, as when the browser fails; the
  // folder is still there.
  MainFrm->OpenDocument = nullptr;
  MouseDown(f.btOpenFolder);
  EXPECT_TRUE(Boxes.Messages.empty());
  EXPECT_TRUE(Boxes.Errors.empty());
  EXPECT_TRUE(ovra::platform::DirectoryExists(record));
  EXPECT_TRUE(f.isVisible());
}

TEST_F(TraceRecorder, EscapeClosesWithTwoOkWithOneAndEnterDoesNothing) {
  StartHeld();
  struct Case {
    const char* action;
    int result;
  } cases[] = {{"escape", 2}, {"ok", 1}, {"enter", 0}, {"escape-button", 2}};
  for (const auto& c : cases) {
    Expect("TTraceRecorderFrm", [&](TDialogForm& f) {
      auto& d = dynamic_cast<TTraceRecorderFrm&>(f);
      const std::string a = c.action;
      if (a == "escape") Key(f, Qt::Key_Escape, QString(QChar(27)));
      if (a == "enter") Key(f, Qt::Key_Return, "\r");
      if (a == "ok") MouseDown(d.btOk);
      if (a == "escape-button") d.EscapeButton->Click();
    });
    EXPECT_EQ(OpenDialog({.FormClass = "TTraceRecorderFrm"}), c.result) << c.action;
  }
}

// Recording switched on and set up in the dialog: files come only after
// sweeps of a single trigger, in the type's folder, numbered on, in the
// chosen number format and unit.
TEST_F(TraceRecorder, RecordingFromTheDialogWritesTheChosenFormatAndUnit) {
  StartHeld(2);  // two ports: a two-port file of the S11 trace adds port 2
  // A trace of S22 besides: port 2 is a source too, so the two-port file
  // has each of its parameters measured.
  List()->AddMeasurement(0, 1, 1, 0);
  OneSweep();
  struct Case {
    int type, format, unit;
    const char* folder;
    const char* ext;
    const char* option;  // the Touchstone option line (none for CSV)
  } cases[] = {
      {2, 2, 3, "S2P", "s2p", "# GHZ S DB R 50"},
      {1, 1, 2, "S1P", "s1p", "# MHZ S MA R 50"},
      {0, 0, 0, "CSV", "csv", nullptr},
  };
  // Record 3 of the first channel already there: numbering goes on at 4.
  ASSERT_TRUE(ovra::platform::ForceDirectories(Folder("S1P")));
  Write(Folder("S1P") + "/ch0_00003.s1p", "x");
  Write(Folder("S1P") + "/ch0_00007.s2p", "x");
  TTraceRecorderFrm f(nullptr);
  f.show();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    const size_t before = Files(c.folder).size();
    Picker("TFormatRecordListFrm", c.type);
    MouseDown(Child(f, "pnFileTypeValue"));
    Picker("TTouchStoneListFrm", c.format);
    MouseDown(Child(f, "pnFormatValue"));
    Picker("TUnitListFrm", c.unit);
    MouseDown(Child(f, "pnUnitValue"));
    ASSERT_TRUE(AllScriptsRan());
    if (!View()->RecorderState) MouseDown(Child(f, "pnRecordStateValue"));
    ASSERT_TRUE(View()->RecorderState);
    // Held and continuous internal triggering record nothing.
    GetScanner()->SetTriggerMode(2);
    ASSERT_TRUE(SweepsMore(2));
    GetScanner()->SetTriggerMode(0);
    QCoreApplication::processEvents();
    EXPECT_EQ(Files(c.folder).size(), before);
    // Two single sweeps: two files.
    OneSweep();
    OneSweep();
    const auto files = Files(c.folder);
    ASSERT_EQ(files.size(), before + 2);
    const int first = c.type == 1 ? 4 : 0;
    char name[32];
    for (int k = 0; k < 2; ++k) {
      std::snprintf(name, sizeof name, "ch0_%05d.%s", first + k, c.ext);
      ASSERT_TRUE(ovra::platform::FileExists(Folder(c.folder) + "/" + name)) << name;
      const std::string text = ReadAll(Folder(c.folder) + "/" + name);
      if (c.option) EXPECT_NE(text.find(c.option), std::string::npos) << text.substr(0, 400);
      else EXPECT_FALSE(text.empty());
    }
  }
  // Switched off in the dialog: no more files.
  MouseDown(Child(f, "pnRecordStateValue"));
  EXPECT_FALSE(View()->RecorderState);
  const size_t csv = Files("CSV").size();
  OneSweep();
  EXPECT_EQ(Files("CSV").size(), csv);
}

// A reflection trace recorded as two-port files on a channel of three
// ports: the file's port 2 is the channel's lowest other port, so the S33
// trace records ports 3 and 1 and the S11 trace ports 1 and 2.
TEST_F(TraceRecorder, TwoPortFilesOfAReflectionTraceTakeTheLowestOtherPort) {
  StartHeld(3);
  TTraceRecorderFrm f(nullptr);
  f.show();
  Picker("TFormatRecordListFrm", 2);
  MouseDown(Child(f, "pnFileTypeValue"));
  ASSERT_TRUE(AllScriptsRan());
  MouseDown(Child(f, "pnRecordStateValue"));
  ASSERT_TRUE(View()->RecorderState);
  // Only port 1 has been a source: the S11 trace's two-port file would
  // hold S12 and S22 never measured, and the recording stops saying so.
  OneSweep();
  EXPECT_FALSE(View()->RecorderState);
  EXPECT_NE(View()->RecorderError.find("S12 has no measured data at "), std::string::npos) << View()->RecorderError;
  // Traces of S22 and S33 besides: every port is a source.
  List()->AddMeasurement(0, 1, 1, 0);
  List()->AddMeasurement(0, 2, 2, 0);
  List()->SetActive(0);
  OneSweep();
  MouseDown(Child(f, "pnRecordStateValue"));
  ASSERT_TRUE(View()->RecorderState);
  struct Case {
    int port;
    const char* heads;
  } cases[] = {{2, "S33 S13 S31 S11"}, {0, "S11 S21 S12 S22"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.port);
    Active()->SetRPort(c.port);
    Active()->SetSPort(c.port);
    const size_t before = Files("S2P").size();
    OneSweep();
    ASSERT_TRUE(View()->RecorderState) << View()->RecorderError;
    std::vector<std::string> files = Files("S2P");
    ASSERT_GT(files.size(), before);
    std::sort(files.begin(), files.end());
    std::istringstream text(ReadAll(Folder("S2P") + "/" + files.back()));
    std::string line, heads;
    while (std::getline(text, line))
      if (line.rfind("! Frequency", 0) == 0)
        for (size_t at = line.find("\tS"); at != std::string::npos; at = line.find("\tS", at + 1))
          heads += (heads.empty() ? "" : " ") + line.substr(at + 1, 3);
    EXPECT_EQ(heads, c.heads);
  }
}

}  // namespace
