// The segment table editor on a running program: columns by the table's
// flags, the keypad of each column, the row moving down, the typed first
// key, Add and Delete, the List toggles by model, Save and Recall of .seg
// files through the chooser with the replace question and files that
// cannot be read or written, and the table changed while the editor is
// open.
#include <QPointer>

#include "StimulusTestSupport.h"
#include "dialogs/analysis/DriveListUnit.h"
#include "dialogs/setup/SegmentListUnit.h"
#include "platform/Paths.h"
#include "platform/qt/Forms.h"
#include "platform/qt/StringGrid.h"
#include "support/TempDir.h"

namespace {

using namespace stimulus_test;
using Q = TSegmentListFrm::TQuantity;

class SegmentEditor : public StimulusTest {
 protected:
  // n segments: segment i from 1000 + 100 i to 1050 + 100 i MHz, 11
  // points, 1 kHz, no delay, the default power.
  static void MakeTable(int n) {
    TMultyRange* r = Range();
    r->ResetSegments();
    r->SetSegmentStop(0, 1050);
    r->SetSegmentStart(0, 1000);
    r->SetSegmentPoints(0, 11);
    r->SetSegmentIFBW(0, 1000);
    for (int i = 1; i < n; ++i) {
      ASSERT_TRUE(r->InsertSegment(i - 1));
      r->SetSegmentStop(i, 1050 + 100 * i);
      r->SetSegmentStart(i, 1000 + 100 * i);
    }
    r->SegmentCenterPriority = false;
    ASSERT_EQ(r->GetSegmentCount(), n);
  }
  static void SetFlags(bool center, bool ifbw, bool delay, bool power) {
    TMultyRange* r = Range();
    r->SegmentCenterPriority = center;
    r->SetSegmentListIFBW(ifbw);
    r->SetSegmentListDelay(delay);
    r->SetSegmentListPower(power);
  }
  static void Select(TSegmentListFrm& e, int col, int row) {
    e.sgList->SetRow(row);
    Click(e.sgList, e.sgList->CellRect(col, row).center());
  }
  static std::vector<std::string> Header(const TSegmentListFrm& e) {
    std::vector<std::string> h;
    for (int c = 0; c < e.sgList->ColCount(); ++c) h.push_back(e.sgList->Cell(c, 0));
    return h;
  }
  // The next chooser: its caption checked, the name typed, Ok.
  void ChooserGives(const std::string& caption, const std::string& name, QWidget* editor = nullptr) {
    Expect("TDriveListFrm", [=, this](TDialogForm& f) {
      auto& d = dynamic_cast<TDriveListFrm&>(f);
      // The editor hides while the chooser runs.
      if (editor) {
        EXPECT_FALSE(editor->isVisible());
      }
      EXPECT_EQ(d.TopPanel->Caption(), caption);
      EXPECT_EQ(d.Folder(), dir_.Path() + "Segment");
      ASSERT_TRUE(d.SetTypedName(name));
      MouseDown(d.btOk);
    });
  }
};

TEST_F(SegmentEditor, ColumnsFollowTheFlags) {
  struct Case {
    bool center, ifbw, delay, power;
    std::vector<Q> cols;
  } cases[] = {
      {false, false, false, false, {Q::sqNumber, Q::sqStart, Q::sqStop, Q::sqPoints}},
      {true, false, false, false, {Q::sqNumber, Q::sqCenter, Q::sqSpan, Q::sqPoints}},
      {false, true, true, true, {Q::sqNumber, Q::sqStart, Q::sqStop, Q::sqPoints, Q::sqIFBW, Q::sqDelay, Q::sqPower}},
      {false, false, true, true, {Q::sqNumber, Q::sqStart, Q::sqStop, Q::sqPoints, Q::sqDelay, Q::sqPower}},
      {true, true, false, true, {Q::sqNumber, Q::sqCenter, Q::sqSpan, Q::sqPoints, Q::sqIFBW, Q::sqPower}},
  };
  for (const Case& c : cases) EXPECT_EQ(TSegmentListFrm::Columns(c.center, c.ifbw, c.delay, c.power), c.cols);
  StartModel(7);
  MakeTable(3);
  Range()->SetSegmentDelay(1, 0.5);
  Range()->SetSegmentPower(2, -12.3);
  SetFlags(false, true, true, true);
  TSegmentListFrm e(nullptr);
  EXPECT_EQ(e.TopPanel->Caption(), "Segment Table");
  EXPECT_EQ(Header(e), (std::vector<std::string>{"", "Start", "Stop", "Points", "IFBW", "Delay", "Power"}));
  ASSERT_EQ(e.sgList->RowCount(), 4);
  const std::vector<std::string> row2{"2", "1.1 GHz", "1.15 GHz", "11", "1 kHz", "0.5 ms", "0 dBm"};
  for (int c = 0; c < 7; ++c) EXPECT_EQ(e.sgList->Cell(c, 2), row2[static_cast<size_t>(c)]) << c;
  EXPECT_EQ(e.sgList->Cell(6, 3), "-12.3 dBm");
  EXPECT_EQ(Value(e, "ListIFBW"), " ON");
  EXPECT_EQ(Child<TLabelPanel>(e, "pnListPower")->Caption(), " List Power");
  // The number column is three "H" wide, the others share the rest.
  const int numberWidth = TDialogFrame::HWidth(3);
  EXPECT_EQ(e.sgList->ColWidth(0), numberWidth);
  EXPECT_EQ(e.sgList->ColWidth(1), (e.sgList->width() - numberWidth) / 6);
  const int G = 6, FH = ViewProperties->FieldHeight;
  EXPECT_EQ(e.width(), numberWidth + 3 * TDialogFrame::HWidth(20) + 4 * G);
  EXPECT_EQ(e.height(), 9 * FH + 6 * G);
  EXPECT_EQ(e.sgList->height(), 5 * FH + 1);  // the header and four segments
  e.show();
  Grab(e, "segment-table");
  // Center priority: center and span.
  SetFlags(true, false, false, false);
  e.Refresh();
  EXPECT_EQ(Header(e), (std::vector<std::string>{"", "Center", "Span", "Points"}));
  EXPECT_EQ(e.sgList->Cell(1, 1), "1.025 GHz");
  EXPECT_EQ(e.sgList->Cell(2, 1), "50 MHz");
  EXPECT_EQ(e.sgList->ColWidth(1), (e.sgList->width() - numberWidth) / 3);
}

TEST_F(SegmentEditor, EachColumnEditsItsQuantityOnTheKeypadAndTheRowMovesDown) {
  StartModel(7);
  MakeTable(3);
  SetFlags(false, false, true, true);
  TSegmentListFrm e(nullptr);
  e.show();
  struct Case {
    bool center;
    int col, row;
    const char* caption;
    int kind, unit;
    const char* text;
    int unitTag;  // -1: the caller's unit
    std::function<double(const TMultyRange&)> read;  // of the edited segment
    double expected;
    int rowAfter;
  } cases[] = {
      {false, 1, 2, "Start", 0, 1, "1080", -1, [](const TMultyRange& r) { return r.GetSegmentStart(1); }, 1080, 3},
      {false, 2, 1, "Stop", 0, 1, "1.07", 104, [](const TMultyRange& r) { return r.GetSegmentStop(0); }, 1070, 2},
      // The range keeps a segment between its neighbours.
      {false, 2, 1, "Stop", 0, 1, "5000", -1, [](const TMultyRange& r) { return r.GetSegmentStop(0); }, 1080, 2},
      {false, 3, 3, "Points", 5, 0, "21.9", -1, [](const TMultyRange& r) { return r.GetSegmentPoints(2); }, 21, 3},
      {false, 3, 3, "Points", 5, 0, "1e12", -1,
       [](const TMultyRange& r) { return r.GetSegmentPoints(2); }, 16001 - 11 - 11, 3},
      // Without List IFBW, column 4 edits the delay and column 5 the power.
      {false, 4, 2, "Delay", 1, 1, "0.0123", -1, [](const TMultyRange& r) { return r.GetSegmentDelay(1); }, 0.01, 3},
      {false, 5, 1, "Power", 6, 0, "-7.33", -1, [](const TMultyRange& r) { return r.GetSegmentPower(0); }, -7.35, 2},
      {true, 1, 1, "Center", 0, 1, "1030", -1, [](const TMultyRange& r) { return r.GetSegmentCenter(0); }, 1030, 2},
      {true, 2, 1, "Span", 0, 1, "20", -1, [](const TMultyRange& r) { return r.GetSegmentSpan(0); }, 20, 2},
  };
  for (const Case& c : cases) {
    Range()->SegmentCenterPriority = c.center;
    e.Refresh();
    KeypadEnters(c.text, c.unitTag, [&](TDigitalKeyboardFrm& k) {
      EXPECT_EQ(k.TopPanel->Caption(), c.caption);
      EXPECT_EQ(k.ValueKind(), c.kind);
      EXPECT_EQ(k.CallerUnitIndex(), c.unit);
    });
    e.sgList->SetRow(c.row);
    DoubleClick(e.sgList, e.sgList->CellRect(c.col, c.row).center());
    EXPECT_NEAR(c.read(*Range()), c.expected, 1e-9) << c.caption << " " << c.text;
    // One segment down after the keypad, never past the last.
    EXPECT_EQ(e.sgList->Row(), c.rowAfter) << c.caption;
    EXPECT_FALSE(e.Scroller->ListHeld());
  }
  // The IF bandwidth column in Hz, snapped by the range.
  SetFlags(false, true, false, false);
  e.Refresh();
  KeypadEnters("2500.7", -1, [](TDigitalKeyboardFrm& k) {
    EXPECT_EQ(k.TopPanel->Caption(), "IFBW");
    EXPECT_EQ(k.ValueKind(), 0);
    EXPECT_EQ(k.CallerUnitIndex(), 3);
  });
  e.sgList->SetRow(1);
  DoubleClick(e.sgList, e.sgList->CellRect(4, 1).center());
  EXPECT_EQ(Range()->GetSegmentIFBW(0), 3000);
  EXPECT_EQ(e.sgList->Cell(4, 1), "3 kHz");
  // Cancel on the keypad changes nothing; the row moves down all the same.
  KeypadCancels();
  e.sgList->SetRow(1);
  DoubleClick(e.sgList, e.sgList->CellRect(1, 1).center());
  EXPECT_EQ(e.sgList->Row(), 2);
  EXPECT_TRUE(AllScriptsRan());
  // The number column and the header edit nothing.
  Shown.clear();
  DoubleClick(e.sgList, e.sgList->CellRect(0, 2).center());
  e.sgList->SetRow(0);
  e.EditCell();
  EXPECT_TRUE(Shown.empty());
}

// On an analyzer whose power is fixed, a segment power the keypad gives
// that it cannot produce is refused by the channel: the editor shows the
// channel's reason and the segment keeps its power.
TEST_F(SegmentEditor, APowerTheAnalyzerCannotProduceIsRefusedSayingWhy) {
  StartModel(0);
  ASSERT_EQ(GetDeviceMinPower(), 0.0);
  ASSERT_EQ(GetDeviceMaxPower(), 0.0);
  MakeTable(2);
  SetFlags(false, false, false, true);
  TSegmentListFrm e(nullptr);
  e.show();
  Boxes.Messages.clear();
  KeypadEnters("-10");
  e.sgList->SetRow(1);
  DoubleClick(e.sgList, e.sgList->CellRect(4, 1).center());
  EXPECT_TRUE(AllScriptsRan());
  EXPECT_EQ(Range()->GetSegmentPower(0), 0.0) << "the segment keeps its power";
  EXPECT_EQ(Boxes.Messages, std::vector<std::string>{"The analyzer's output power is fixed at 0 dBm"});
  // Its own power is taken without a word.
  Boxes.Messages.clear();
  KeypadEnters("0");
  e.sgList->SetRow(2);
  DoubleClick(e.sgList, e.sgList->CellRect(4, 2).center());
  EXPECT_TRUE(Boxes.Messages.empty());
}

TEST_F(SegmentEditor, ATypedKeyOpensTheKeypadWithItOnlyWhereAKeypadOpens) {
  StartModel(7);
  MakeTable(2);
  SetFlags(false, false, false, false);
  TSegmentListFrm e(nullptr);
  e.show();
  struct Case {
    char key;
    bool panel;
    int col;
    const char* shown;  // nullptr: no keypad
  } cases[] = {{'5', true, 1, "5"}, {'-', true, 3, "-"}, {'.', true, 2, "0."}, {'5', false, 1, nullptr},
               {'7', true, 0, nullptr}, {'a', true, 1, nullptr}};
  for (const Case& c : cases) {
    ViewProperties->UseDigitalPanel = c.panel;
    Select(e, c.col, 1);
    Shown.clear();
    std::string seen;
    if (c.shown)
      Expect("TDigitalKeyboardFrm", [&](TDialogForm& f) {
        seen = dynamic_cast<TDigitalKeyboardFrm&>(f).Text();
        MouseDown(dynamic_cast<TDigitalKeyboardFrm&>(f).btCancel);
      });
    e.sgList->setFocus();
    QTest::keyClick(e.sgList, c.key);
    EXPECT_EQ(!Shown.empty(), c.shown != nullptr) << c.key << " " << c.col;
    if (c.shown) {
      EXPECT_EQ(seen, c.shown);
    }
    EXPECT_TRUE(e.isVisible());
  }
}

TEST_F(SegmentEditor, AddCopiesWithinThePointLimitAndDeleteKeepsTheLastSegment) {
  StartModel(7);
  MakeTable(2);
  SetFlags(false, false, false, false);
  TSegmentListFrm e(nullptr);
  e.show();
  Select(e, 1, 1);
  MouseDown(e.btAdd);
  ASSERT_EQ(Range()->GetSegmentCount(), 3);
  EXPECT_EQ(e.sgList->RowCount(), 4);
  EXPECT_EQ(Range()->GetSegmentPoints(1), 11);
  EXPECT_EQ(e.sgList->Cell(0, 3), "3");
  // Cut to what the point limit leaves, and nothing when none is left.
  Range()->SetSegmentPoints(2, 16001);
  const int left = 16001 - Range()->GetSegmentPointTotal();
  EXPECT_EQ(left, 0);
  Range()->SetSegmentPoints(2, Range()->GetSegmentPoints(2) - 4);
  Select(e, 1, 3);
  MouseDown(e.btAdd);
  ASSERT_EQ(Range()->GetSegmentCount(), 4);
  EXPECT_EQ(Range()->GetSegmentPoints(3), 4);
  MouseDown(e.btAdd);
  EXPECT_EQ(Range()->GetSegmentCount(), 4);
  // Delete the selected segment, down to one.
  for (int n = 3; n >= 1; --n) {
    Select(e, 1, e.sgList->RowCount() - 1);
    MouseDown(e.btDelete);
    EXPECT_EQ(Range()->GetSegmentCount(), n);
    EXPECT_EQ(e.sgList->RowCount(), n + 1);
    // The selection stays inside the table.
    EXPECT_LE(e.sgList->Row(), n);
  }
  MouseDown(e.btDelete);
  EXPECT_EQ(Range()->GetSegmentCount(), 1);
  EXPECT_TRUE(Boxes.Errors.empty());
}

TEST_F(SegmentEditor, ListTogglesAddAndRemoveColumnsAndListPowerShowsFromModelSix) {
  StartModel(1);
  MakeTable(2);
  SetFlags(false, false, false, false);
  for (int model : {0, 3, 5, 6, 9}) {
    Device->ModelIndex = model;
    TSegmentListFrm e(nullptr);
    const bool power = model >= 6;
    EXPECT_EQ(!Panel(e, "pnListPower")->geometry().isEmpty(), power) << model;
    EXPECT_EQ(!Panel(e, "pnListPowerValue")->geometry().isEmpty(), power) << model;
    // Two columns below six, three from six on.
    EXPECT_EQ(Panel(e, "pnListIFBW")->width() > e.width() / 3, !power) << model;
  }
  Device->ModelIndex = 1;
  TSegmentListFrm e(nullptr);
  e.show();
  EXPECT_EQ(e.sgList->ColCount(), 4);
  MouseDown(Panel(e, "pnListIFBWValue"));
  EXPECT_TRUE(Range()->SegmentListIFBW);
  EXPECT_EQ(Value(e, "ListIFBW"), " ON");
  MouseDown(Panel(e, "pnListDelay"));
  EXPECT_EQ(Header(e), (std::vector<std::string>{"", "Start", "Stop", "Points", "IFBW", "Delay"}));
  MouseDown(Panel(e, "pnListIFBW"));
  EXPECT_EQ(Header(e), (std::vector<std::string>{"", "Start", "Stop", "Points", "Delay"}));
  // Switched on elsewhere (a recalled file, a remote command), the power
  // column shows although its toggle is hidden on this model.
  Range()->SetSegmentListPower(true);
  e.Refresh();
  EXPECT_EQ(Header(e), (std::vector<std::string>{"", "Start", "Stop", "Points", "Delay", "Power"}));
  // Columns removed under a selected cell: the selection stays inside.
  Select(e, 5, 2);
  MouseDown(Panel(e, "pnListDelayValue"));
  Range()->SetSegmentListPower(false);
  e.Refresh();
  EXPECT_EQ(e.sgList->ColCount(), 4);
  EXPECT_LT(e.sgList->Col(), 4);
}

TEST_F(SegmentEditor, SaveAsksBeforeReplacingAndRecallReadsTheFile) {
  StartModel(7);
  MakeTable(3);
  SetFlags(false, true, false, false);
  const std::string folder = dir_.Path() + "Segment/";
  ForceDirectories(folder);
  Write(folder + "old.seg", "old bytes");
  TSegmentListFrm e(nullptr);
  e.show();
  struct Case {
    const char* typed;
    IMessageBoxes::TAnswer answer;
    const char* file;
    const char* asked;  // "" none
    bool written;
  } cases[] = {{"fresh", IMessageBoxes::No, "fresh.seg", "", true},
               {"old", IMessageBoxes::No, "old.seg", "old.seg", false},
               {"old.seg", IMessageBoxes::No, "old.seg", "old.seg", false},
               {"old", IMessageBoxes::Yes, "old.seg", "old.seg", true}};
  for (const Case& c : cases) {
    Boxes.Questions.clear();
    Boxes.Answer = c.answer;
    const std::string before = ovra::test::ReadFileBytes(folder + c.file);
    ChooserGives("Save Segment Table", c.typed, &e);
    MouseDown(e.btSave);
    if (*c.asked) {
      ASSERT_EQ(Boxes.Questions.size(), 1u) << c.typed;
      EXPECT_EQ(Boxes.Questions[0], std::string(c.asked) + " already exist.\n\rDo you want to replace it?");
    } else {
      EXPECT_TRUE(Boxes.Questions.empty()) << c.typed;
    }
    const std::string after = ovra::test::ReadFileBytes(folder + c.file);
    if (c.written) {
      EXPECT_NE(after.find("[SegmentSweepData]"), std::string::npos) << c.typed;
    } else {
      EXPECT_EQ(after, before) << c.typed;  // No leaves the file's bytes
    }
    EXPECT_TRUE(e.isVisible());
  }
  // Recall: the saved table comes back.
  MakeTable(1);
  SetFlags(false, false, false, false);
  e.Refresh();
  ChooserGives("Recall", "fresh.seg", &e);
  MouseDown(e.btRecall);
  EXPECT_EQ(Range()->GetSegmentCount(), 3);
  EXPECT_TRUE(Range()->SegmentListIFBW);
  EXPECT_EQ(e.sgList->RowCount(), 4);
  EXPECT_EQ(Header(e).back(), "IFBW");
  // A name that is not there is ignored silently.
  ChooserGives("Recall", "missing.seg");
  MouseDown(e.btRecall);
  EXPECT_EQ(Range()->GetSegmentCount(), 3);
  EXPECT_TRUE(Boxes.Messages.empty());
  EXPECT_TRUE(Boxes.Errors.empty());
}

TEST_F(SegmentEditor, AFileThatCannotBeReadOrWrittenIsReportedAndLosesNothing) {
  StartModel(7);
  MakeTable(2);
  SetFlags(false, false, false, false);
  const std::string folder = dir_.Path() + "Segment/";
  ForceDirectories(folder);
  Write(folder + "garbage.seg", std::string("\x00\x01not a table\xff", 15));
  Write(folder + "other.seg", "[OtherSection]\r\nSegmentCount=5\r\n");
  // A folder where the file would go: the write fails.
  ForceDirectories(folder + "taken.seg");
  Write(folder + "keep.seg", "kept bytes");
  TSegmentListFrm e(nullptr);
  e.show();
  for (const char* name : {"garbage.seg", "other.seg"}) {
    Boxes.Messages.clear();
    Boxes.Titles.clear();
    ChooserGives("Recall", name);
    MouseDown(e.btRecall);
    ASSERT_EQ(Boxes.Messages.size(), 1u) << name;
    EXPECT_NE(Boxes.Messages[0].find(name), std::string::npos) << Boxes.Messages[0];
    EXPECT_EQ(Boxes.Titles, std::vector<std::string>{""});
    EXPECT_EQ(Range()->GetSegmentCount(), 2) << name;
    EXPECT_EQ(e.sgList->Cell(1, 2), "1.1 GHz") << name;
  }
  Boxes.Messages.clear();
  Boxes.Titles.clear();
  Boxes.Answer = IMessageBoxes::Yes;
  ChooserGives("Save Segment Table", "taken.seg");
  MouseDown(e.btSave);
  ASSERT_EQ(Boxes.Messages.size(), 1u);
  EXPECT_NE(Boxes.Messages[0].find("taken.seg"), std::string::npos) << Boxes.Messages[0];
  // Dialog boxes have an empty title.
  for (const std::string& t : Boxes.Titles) EXPECT_EQ(t, "");
  EXPECT_TRUE(DirectoryExists(folder + "taken.seg"));
  EXPECT_EQ(Range()->GetSegmentCount(), 2);
  EXPECT_TRUE(e.isVisible());
  EXPECT_TRUE(Boxes.Errors.empty());
}

TEST_F(SegmentEditor, ATableChangedElsewhereIsReadAgainAndEditsReachOnlySegmentsThatExist) {
  StartModel(7);
  MakeTable(5);
  SetFlags(false, false, false, false);
  const std::string two = dir_.Path() + "two.seg";
  {
    MakeTable(2);
    Range()->SaveSegments(two);
    MakeTable(5);
  }
  TSegmentListFrm e(nullptr);
  e.show();
  Select(e, 1, 5);
  // A recall elsewhere (the range's change reaches the open editor): the
  // table is read again and the selection brought inside it.
  ASSERT_TRUE(Range()->LoadSegments(two));
  EXPECT_EQ(e.sgList->RowCount(), 3);
  EXPECT_EQ(e.sgList->Row(), 2);
  EXPECT_EQ(e.sgList->Cell(1, 2), "1.1 GHz");
  // The table shrinks while the keypad is open on the last segment, and no
  // refresh follows: the edit finds no segment on its row and does nothing.
  Expect("TDigitalKeyboardFrm", [&](TDialogForm& f) {
    Range()->DeleteSegment(1);
    auto& k = dynamic_cast<TDigitalKeyboardFrm&>(f);
    k.CommonEdit->SetText("1234");
    MouseDown(k.btApply);
  });
  e.sgList->SetRow(2);
  DoubleClick(e.sgList, e.sgList->CellRect(1, 2).center());
  EXPECT_EQ(Range()->GetSegmentCount(), 1);
  EXPECT_EQ(Range()->GetSegmentStart(0), 1000);
  EXPECT_EQ(e.sgList->RowCount(), 2);
  // Add and Delete with a selection the table no longer has do nothing.
  MakeTable(3);
  e.sgList->SetRowCount(4);
  e.sgList->SetRow(3);
  Range()->DeleteSegment(2);
  Range()->DeleteSegment(1);
  MouseDown(e.btAdd);
  EXPECT_EQ(Range()->GetSegmentCount(), 1);
  EXPECT_EQ(e.sgList->RowCount(), 2);
}

TEST_F(SegmentEditor, EveryActionTakesTheActiveChannelAnew) {
  StartModel(7);
  MainFrm->SetChannelLayout(1);
  MainFrm->SetActiveView(0);
  MakeTable(2);
  TMultyRange* first = Range();
  MainFrm->SetActiveView(1);
  MakeTable(4);
  TMultyRange* second = Range();
  MainFrm->SetActiveView(0);
  TSegmentListFrm e(nullptr);
  e.show();
  EXPECT_EQ(e.sgList->RowCount(), 3);
  MainFrm->SetActiveView(1);
  Select(e, 1, 2);
  MouseDown(e.btDelete);
  EXPECT_EQ(first->GetSegmentCount(), 2);
  EXPECT_EQ(second->GetSegmentCount(), 3);
  EXPECT_EQ(e.sgList->RowCount(), 4);
  MouseDown(Panel(e, "pnListPowerValue"));
  EXPECT_FALSE(first->SegmentListPower);
  EXPECT_TRUE(second->SegmentListPower);
}

TEST_F(SegmentEditor, OkAndTheKeysClose) {
  StartModel(7);
  for (const auto& key_text : {std::pair{Qt::Key_Return, QString("\r")}, std::pair{Qt::Key_Escape, QString(QChar(27))},
                           std::pair{Qt::Key_Cancel, QString(QChar(3))}}) {
    const auto key = key_text.first;  // named copies: the lambdas capture them
    const auto text = key_text.second;
    Expect("TSegmentListFrm", [&](TDialogForm& f) { Key(f, key, text); });
    EXPECT_EQ(OpenDialog({.FormClass = "TSegmentListFrm"}), mrOk);
  }
  Expect("TSegmentListFrm", [&](TDialogForm& f) { MouseDown(dynamic_cast<TSegmentListFrm&>(f).btOk); });
  EXPECT_EQ(OpenDialog({.FormClass = "TSegmentListFrm"}), mrOk);
}

TEST_F(SegmentEditor, ARefreshedTableShowsWhatAFreshEditorShows) {
  StartModel(7);
  MakeTable(6);
  SetFlags(false, true, true, true);
  TSegmentListFrm e(nullptr);
  auto cells = [](const TSegmentListFrm& t) {
    std::vector<std::vector<std::string>> all;
    for (int r = 0; r < t.sgList->RowCount(); ++r) {
      all.emplace_back();
      for (int c = 0; c < t.sgList->ColCount(); ++c) all.back().push_back(t.sgList->Cell(c, r));
    }
    return all;
  };
  // Contiguous and zero-span segments share their frequencies' texts;
  // every change below must still show in every cell it touches.
  const std::vector<std::pair<const char*, std::function<void(TMultyRange&)>>> steps = {
      {"contiguous", [](TMultyRange& r) { r.SetSegmentStart(1, r.GetSegmentStop(0)); }},
      {"zero span", [](TMultyRange& r) { r.SetSegmentStop(3, r.GetSegmentStart(3)); }},
      {"start moved", [](TMultyRange& r) { r.SetSegmentStart(1, 1060); }},
      {"power", [](TMultyRange& r) { r.SetSegmentPower(4, -20); }},
      {"same power above", [](TMultyRange& r) { r.SetSegmentPower(5, -20); }},
      {"delay", [](TMultyRange& r) { r.SetSegmentDelay(0, 2.5); }},
      {"insert", [](TMultyRange& r) { r.InsertSegment(1); }},
      {"delete", [](TMultyRange& r) { r.DeleteSegment(0); }},
      {"center priority", [](TMultyRange& r) { r.SegmentCenterPriority = true; }},
      {"span", [](TMultyRange& r) { r.SetSegmentSpan(2, 10); }},
      {"columns", [](TMultyRange& r) { r.SetSegmentListDelay(false); }},
      {"start priority", [](TMultyRange& r) { r.SetSegmentStart(0, 1005); }},
      {"points", [](TMultyRange& r) { r.SetSegmentPoints(2, 33); }},
      {"recount", [](TMultyRange& r) {
         r.ResetSegments();
         r.SetSegmentStop(0, 1500);
       }},
  };
  for (const auto& [name, step] : steps) {
    step(*Range());
    e.Refresh();
    TSegmentListFrm fresh(nullptr);
    EXPECT_EQ(cells(e), cells(fresh)) << name;
  }
  // A grid resized from outside is written afresh.
  MakeTable(3);
  e.Refresh();
  e.sgList->SetRowCount(2);
  e.sgList->SetRowCount(4);
  e.Refresh();
  TSegmentListFrm fresh(nullptr);
  EXPECT_EQ(cells(e), cells(fresh));
}

TEST_F(SegmentEditor, DragScrollingAndTheThumbMoveTheTable) {
  StartModel(7);
  MakeTable(10);
  SetFlags(false, false, false, false);
  TSegmentListFrm e(nullptr);
  e.show();
  const int G = 6;
  EXPECT_EQ(e.sgList->width(), e.width() - 6 * G);
  EXPECT_FALSE(e.VScrollBar->geometry().isEmpty());
  const QRect thumbAtTop = e.VScrollShape->geometry();
  EXPECT_EQ(e.sgList->TopRow(), 1);
  // Dragged up by more than ten pixels: one row on.
  const QPoint p = e.sgList->CellRect(1, 3).center();
  MouseDown(e.sgList, p);
  MouseMove(e.sgList, p - QPoint(0, 11));
  MouseUp(e.sgList, p - QPoint(0, 11));
  EXPECT_EQ(e.sgList->TopRow(), 1);
  MouseDown(e.sgList, p);
  MouseMove(e.sgList, p + QPoint(0, 11));
  MouseMove(e.sgList, p + QPoint(0, 22));
  MouseUp(e.sgList, p + QPoint(0, 22));
  EXPECT_EQ(e.sgList->TopRow(), 3);
  EXPECT_GT(e.VScrollShape->geometry().top(), thumbAtTop.top());
  // The thumb past the bottom: the last rows.
  const QRect g = e.sgList->geometry();
  e.Scroller->ThumbDown();
  e.Scroller->ThumbMove(g.bottom() + 50);
  e.Scroller->ThumbUp();
  EXPECT_EQ(e.sgList->TopRow(), 11 - 4);  // the last four segments under the header
  // Deleted down to rows that all show: no track, no thumb.
  for (int n = 0; n < 6; ++n) {
    Select(e, 1, 1);
    MouseDown(e.btDelete);
  }
  EXPECT_EQ(e.sgList->RowCount(), 5);
  EXPECT_TRUE(e.VScrollBar->geometry().isEmpty());
  EXPECT_TRUE(e.VScrollShape->geometry().isEmpty());
  EXPECT_EQ(e.sgList->width(), e.width() - 2 * G);
}

}  // namespace
