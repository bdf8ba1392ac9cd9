// The limit test dialog, the limit table editor and the limit type picker
// on a running program: the toggles and offsets, the editor's columns and
// formats, the blank row of an empty table, the keypad of each column (and
// of the time-domain axis), the type picker, typed first keys, Add, Delete
// and Clear, .lim files saved and restored (the replace question, a save
// that fails, damaged and missing files), a test that fails after an edit
// and on the next sweep, and the table or the active trace changing while
// the editor is open.
#include <QPointer>

#include <cmath>
#include <limits>

#include "LimitDialogTestSupport.h"
#include "app/MainForm.h"
#include "core/UnitsDM.h"
#include "dialogs/analysis/LimitEditUnit.h"
#include "dialogs/analysis/LimitListUnit.h"
#include "dialogs/analysis/LimitTestUnit.h"
#include "platform/qt/Forms.h"
#include "support/FileSizeLimit.h"
#include "support/TempDir.h"

namespace {

using namespace limit_dialog_test;
using namespace ovra::platform;

using Strings = std::vector<std::string>;

QRect ToRect(const TRect& r) { return QRect(r.Left, r.Top, r.Width(), r.Height()); }

class LimitDialogs : public LimitDialogTest {
 protected:
  // Three segments over the shape: a lower limit at -15 dB that the valley
  // of -20 dB crosses, an upper limit at -1 dB that the peak of 0 dB
  // crosses, and one switched off.
  static void ThreeSegments() {
    SetLimits({{100, 180, -15, -15, 1}, {200, 300, -1, -1, 2}, {150, 250, 5, 5, 0}});
  }
  static std::string LimitFile(const std::string& name) { return ovra::test::ReadFileBytes(name); }
};

// --- The limit test dialog --------------------------------------------------------------------

TEST_F(LimitDialogs, TestDialogTogglesTheFlagsOfTheActiveTrace) {
  TLimitTestFrm d(nullptr);
  EXPECT_EQ(d.TopPanel->Caption(), "Limit Test");
  struct Case {
    const char* row;
    const char* label;
    bool TMeasurement::*flag;
  } cases[] = {{"LimitTestState", " Limit Test", &TMeasurement::LimitTest},
               {"LimitLine", " Limit Line", &TMeasurement::ShowLimit},
               {"FailSign", " Fail Sign", &TMeasurement::ShowFailSign}};
  for (const Case& c : cases) {
    EXPECT_EQ(Label(d, c.row)->Caption(), c.label);
    const bool before = Trace().*c.flag;
    EXPECT_EQ(Value(d, c.row), before ? " ON" : " OFF") << c.row;
    // The label and the value panel both toggle.
    MouseDown(Label(d, c.row));
    EXPECT_EQ(Trace().*c.flag, !before) << c.row;
    EXPECT_EQ(Value(d, c.row), !before ? " ON" : " OFF") << c.row;
    MouseDown(ValuePanel(d, c.row));
    EXPECT_EQ(Trace().*c.flag, before) << c.row;
    EXPECT_EQ(Value(d, c.row), before ? " ON" : " OFF") << c.row;
  }
  // Switching the test on tests at once: the upper limit at -1 dB fails at
  // the peak of 0 dB.
  ThreeSegments();
  ASSERT_FALSE(Trace().LimitTest);
  MouseDown(ValuePanel(d, "LimitTestState"));
  EXPECT_TRUE(Trace().LimitTest);
  EXPECT_FALSE(Limits().Passed());
  // Thirty "H" and two gaps wide, eight rows; Edit Limit Line and Ok
  // across the last two.
  const int G = 6, FH = ViewProperties->FieldHeight;
  EXPECT_EQ(d.width(), TDialogFrame::HWidth(30) + 2 * G);
  EXPECT_EQ(d.height(), 8 * FH + 9 * G);
  EXPECT_EQ(d.btEditLimitLine->geometry(), ToRect(GetDialogCellRect(7, d.width(), 1, 1, 0)));
  EXPECT_EQ(d.btOk->geometry(), ToRect(GetDialogCellRect(8, d.width(), 1, 1, 0)));
  MouseDown(ValuePanel(d, "LimitLine"));
  Limits().SetRelativeArgument(12.5);
  Limits().SetRelativeValue(-3);
  d.Refresh();
  d.show();
  Grab(d, "limit-test");
}

TEST_F(LimitDialogs, TestDialogOffsetsShowWithTheDisplayDigitsAndTakePlainNumbers) {
  ThreeSegments();
  TLimitTestFrm d(nullptr);
  d.show();
  struct Case {
    const char* row;
    const char* typed;
    int argumentDigits, valueDigits;
    double TLimitLine::*field;
    double expected;
    const char* shown;
  } cases[] = {
      {"StimulusOffset", "10", 8, 5, &TLimitLine::RelativeArgument, 10, " 10.000000 MHz"},
      {"StimulusOffset", "-2.345678912", 5, 5, &TLimitLine::RelativeArgument, -2.345678912, "-2.3457 MHz"},
      {"ResponseOffset", "1.5", 8, 3, &TLimitLine::RelativeValue, 1.5, " 1.50 dB"},
      {"ResponseOffset", "-0.25", 8, 6, &TLimitLine::RelativeValue, -0.25, "-0.25000 dB"},
  };
  for (const Case& c : cases) {
    ViewProperties->SetArgumentDigits(c.argumentDigits);
    ViewProperties->SetValueDigits(c.valueDigits);
    TPad pad;
    KeypadEnters(c.typed, &pad);
    MouseDown(ValuePanel(d, c.row));
    ASSERT_TRUE(AllScriptsRan());
    EXPECT_EQ(pad.Caption, c.row[0] == 'S' ? "Stimulus Offset" : "Response Offset");
    EXPECT_EQ(pad.Kind, 5) << c.row;  // a plain number: no unit keys
    EXPECT_EQ(pad.Unit, 0) << c.row;
    EXPECT_EQ(Limits().*c.field, c.expected) << c.row;
    EXPECT_EQ(Value(d, c.row), c.shown) << c.row;
  }
  // A stimulus offset of 10 moves every segment by 10 MHz for the test: the
  // lower limit now ends at 190 MHz, on the valley.
  Limits().SetRelativeValue(0);
  Limits().SetRelativeArgument(0);
  Trace().SetLimitTest(true);
  Limits().SetRelativeArgument(10);
  EXPECT_EQ(Limits().GetBegArgumentOffset(0), 110);
  EXPECT_EQ(Limits().GetEndArgumentOffset(0), 190);
  // Text that is not a finite number keeps the keypad open and the offset.
  for (const char* bad : {"inf", "nan", "1e400", "abc"}) {
    Boxes.Errors.clear();
    TPad pad;
    KeypadEnters(bad, &pad);
    MouseDown(ValuePanel(d, "ResponseOffset"));
    EXPECT_TRUE(pad.StayedOpen) << bad;
    EXPECT_EQ(Limits().RelativeValue, 0) << bad;
    EXPECT_FALSE(Boxes.Errors.empty()) << bad;
  }
  // Without the digital panel the offsets open nothing.
  ViewProperties->UseDigitalPanel = false;
  Shown.clear();
  MouseDown(ValuePanel(d, "StimulusOffset"));
  MouseDown(Label(d, "ResponseOffset"));
  EXPECT_TRUE(Shown.empty());
  // With the transform on, the stimulus offset is in the axis unit.
  Trace().EnableTransform = true;
  Trace().MetricSystem = 0;
  ViewProperties->SetArgumentDigits(5);
  d.Refresh();
  EXPECT_EQ(Value(d, "StimulusOffset"), " 10.000 ns");
  Trace().EnableTransform = false;
}

TEST_F(LimitDialogs, EditLimitLineHidesTheDialogAndBringsItBackWithoutReadingAgain) {
  TLimitTestFrm d(nullptr);
  d.show();
  ASSERT_EQ(Value(d, "LimitTestState"), " OFF");
  bool hidden = false;
  QWidget* owner = nullptr;
  Expect("TLimitEditFrm", [&](TDialogForm& f) {
    hidden = !d.isVisible();
    owner = f.Owner();
    // Changed behind the dialogs' back: no event, no refresh message.
    Trace().LimitTest = true;
    MouseDown(dynamic_cast<TLimitEditFrm&>(f).btOk);
  });
  MouseDown(d.btEditLimitLine);
  EXPECT_TRUE(AllScriptsRan());
  EXPECT_TRUE(hidden);
  EXPECT_EQ(owner, MainFrm);
  EXPECT_TRUE(d.isVisible());
  // The dialog does not read the trace itself; the refresh message does.
  EXPECT_EQ(Value(d, "LimitTestState"), " OFF");
  EXPECT_EQ(d.FormMessage(kRefreshFormMessage, 0, 0), 1);
  EXPECT_EQ(Value(d, "LimitTestState"), " ON");
  // A change through the trace's setter reaches the open dialog through the
  // main window's refresh of the trace dialogs.
  Trace().SetShowFailSign(true);
  EXPECT_EQ(Value(d, "FailSign"), " ON");
}

TEST_F(LimitDialogs, OkTheKeysAndTheEscapeButtonClose) {
  for (const char* form : {"TLimitTestFrm", "TLimitEditFrm"}) {
    for (const auto& key_text : {std::pair{Qt::Key_Return, QString("\r")}, std::pair{Qt::Key_Escape, QString(QChar(27))},
                             std::pair{Qt::Key_Cancel, QString(QChar(3))}}) {
      const auto key = key_text.first;  // named copies: the lambdas capture them
      const auto text = key_text.second;
      Expect(form, [&](TDialogForm& f) { Key(f, key, text); });
      EXPECT_EQ(OpenDialog({.FormClass = form}), mrOk) << form << " " << key;
    }
    Expect(form, [&](TDialogForm& f) { MouseDown(dynamic_cast<TDialogFrame&>(f).btOk); });
    EXPECT_EQ(OpenDialog({.FormClass = form}), mrOk) << form;
  }
  Expect("TLimitTestFrm", [&](TDialogForm& f) { dynamic_cast<TDialogFrame&>(f).EscapeButtonClick(); });
  EXPECT_EQ(OpenDialog({.FormClass = "TLimitTestFrm"}), mrCancel);
}

// --- The limit table editor ----------------------------------------------------------------------

TEST_F(LimitDialogs, EditorShowsSixColumnsInTheirFormatsWithTheAxisUnits) {
  SetLimits({{100, 180, -15, -15, 1},
             {200, 300, -1, -1.25, 2},
             {150.123456789, 250, 5, 5, 0},
             {1234567.5, 1234567.5, -0.25, 0, 7}});
  TLimitEditFrm e(nullptr);
  EXPECT_EQ(e.TopPanel->Caption(), "Edit Limit Line");
  EXPECT_EQ(Cells(*e.sgList),
            (std::vector<Strings>{
                {"", "Begin Stimulus", "End Stimulus", "Begin Response", "End Response", "Type"},
                {"1", "100.0 MHz", "180.0 MHz", "-15.0 dB", "-15.0 dB", "Min"},
                {"2", "200.0 MHz", "300.0 MHz", "-1.0 dB", "-1.25 dB", "Max"},
                {"3", "150.123457 MHz", "250.0 MHz", "5.0 dB", "5.0 dB", "OFF"},
                // A type outside the list shows its number.
                {"4", "1234567.5 MHz", "1234567.5 MHz", "-0.25 dB", "0.0 dB", "7"},
            }));
  // The response unit follows the format.
  Trace().TraceFormat = 1;  // phase
  e.Refresh();
  EXPECT_EQ(e.sgList->Cell(3, 1), "-15.0 \xC2\xB0");
  Trace().TraceFormat = 0;
  e.Refresh();
  EXPECT_EQ(e.sgList->Cell(3, 1), "-15.0 dB");
  // Layout: "HHH" and five times twelve "H" plus two gaps wide, eight rows;
  // the grid shows the header and four segments.
  const int G = 6, FH = ViewProperties->FieldHeight;
  const int w3 = TDialogFrame::HWidth(3), w12 = TDialogFrame::HWidth(12);
  EXPECT_EQ(e.width(), w3 + 5 * w12 + 2 * G);
  EXPECT_EQ(e.height(), 8 * FH + 5 * G);
  EXPECT_EQ(e.sgList->height(), 5 * FH + 1);
  EXPECT_EQ(e.sgList->width(), e.width() - 2 * G);  // every row shows
  EXPECT_EQ(e.sgList->ColWidth(0), w3);
  for (int c = 1; c <= 4; ++c) EXPECT_EQ(e.sgList->ColWidth(c), w12) << c;
  EXPECT_EQ(e.sgList->ColWidth(5), e.sgList->width() - w3 - 4 * w12);
  EXPECT_TRUE(e.VScrollBar->geometry().isEmpty());
  const int bottom = e.sgList->geometry().bottom() + 1;
  EXPECT_EQ(e.btAdd->geometry(), ToRect(GetDialogCellRectOffset(bottom, 1, e.width(), 1, 3, 0)));
  EXPECT_EQ(e.btClear->geometry(), ToRect(GetDialogCellRectOffset(bottom, 1, e.width(), 3, 3, 0)));
  EXPECT_EQ(e.btRecall->geometry(), ToRect(GetDialogCellRectOffset(bottom, 2, e.width(), 2, 3, 0)));
  EXPECT_EQ(e.btOk->geometry(), ToRect(GetDialogCellRectOffset(bottom, 2, e.width(), 3, 3, 0)));
  const Strings captions{e.btAdd->Caption(), e.btDel->Caption(), e.btClear->Caption(), e.btSave->Caption(),
                         e.btRecall->Caption(), e.btOk->Caption()};
  EXPECT_EQ(captions, (Strings{"Add", "Delete", "Clear Limit Table", "Save Limit Table", "Restore Limit Table", "Ok"}));
  e.show();
  Grab(e, "limit-editor");
  // A fifth segment: the scroll track shows and the type column gives way.
  Limits().AddSegment(3);
  e.Refresh();
  EXPECT_FALSE(e.VScrollBar->geometry().isEmpty());
  EXPECT_EQ(e.sgList->width(), e.width() - 6 * G);
  EXPECT_EQ(e.sgList->ColWidth(5), e.sgList->width() - w3 - 4 * w12);
  Grab(e, "limit-editor-scrolled");
}

TEST_F(LimitDialogs, AnEmptyTableShowsOneBlankRowWhoseEditAddsASegmentAtTheFirstStimulus) {
  SetLimits({});
  TLimitEditFrm e(nullptr);
  e.show();
  EXPECT_EQ(e.sgList->RowCount(), 2);
  EXPECT_EQ(Row(*e.sgList, 1), Strings(6, ""));
  Grab(e, "limit-editor-empty");
  struct Case {
    int col;
    bool panel;
    const char* opens;  // the form shown, or nullptr
    int added;
  } cases[] = {{1, true, "TDigitalKeyboardFrm", 1}, {2, true, "TDigitalKeyboardFrm", 1},
               {3, false, nullptr, 1},               {4, true, "TDigitalKeyboardFrm", 1},
               {5, true, "TLimitListFrm", 1},        {5, false, "TLimitListFrm", 1},
               {0, true, nullptr, 0},                {1, false, nullptr, 1}};
  for (const Case& c : cases) {
    SetLimits({});
    e.Refresh();
    ViewProperties->UseDigitalPanel = c.panel;
    Shown.clear();
    if (c.opens) Expect(c.opens, [](TDialogForm& f) { f.CloseWith(mrCancel); });
    Edit(e, c.col, 1);
    EXPECT_EQ(Shown, c.opens ? Strings{c.opens} : Strings{}) << c.col << " " << c.panel;
    ASSERT_EQ(Limits().Count(), c.added) << c.col;
    if (c.added) {
      // At the trace's first stimulus, values 0, off.
      EXPECT_EQ(Limits().Segments[0].BegArgument, 100);
      EXPECT_EQ(Limits().Segments[0].EndArgument, 100);
      EXPECT_EQ(Limits().Segments[0].LimitType, 0);
      EXPECT_EQ(Row(*e.sgList, 1), (Strings{"1", "100.0 MHz", "100.0 MHz", "0.0 dB", "0.0 dB", "OFF"})) << c.col;
    } else {
      EXPECT_EQ(Row(*e.sgList, 1), Strings(6, ""));
    }
  }
  // The blank row edited on the keypad: the new segment takes the value.
  ViewProperties->UseDigitalPanel = true;
  SetLimits({});
  KeypadEnters("-30");
  Edit(e, 3, 1);
  ASSERT_EQ(Limits().Count(), 1);
  EXPECT_EQ(Limits().Segments[0].BegValue, -30);
  EXPECT_EQ(e.sgList->Cell(3, 1), "-30.0 dB");
  // Clearing the table brings the blank row back, number column included.
  MouseDown(e.btClear);
  EXPECT_EQ(Row(*e.sgList, 1), Strings(6, ""));
}

TEST_F(LimitDialogs, EachColumnEditsItsValueOnItsKeypadAndTheLineClamps) {
  ThreeSegments();
  TLimitEditFrm e(nullptr);
  e.show();
  const double max = Trace().GetMax(), min = Trace().GetMin();
  struct Case {
    int col, row;
    const char* caption;
    int kind, unit;
    const char* text;
    int unitTag;  // -1: the keypad's own unit
    double beg, end;  // the segment's arguments (stimulus columns) or values after the edit
    const char* cell;
  } cases[] = {
      {1, 1, "Begin Stimulus", 0, 1, "120", -1, 120, 180, "120.0 MHz"},
      // Another unit key is converted to MHz; a begin above the end moves the end.
      {1, 1, "Begin Stimulus", 0, 1, "0.2", 104, 200, 200, "200.0 MHz"},
      {2, 2, "End Stimulus", 0, 1, "150", -1, 150, 150, "150.0 MHz"},
      {2, 3, "End Stimulus", 0, 1, "260000", 304, 150, 260, "260.0 MHz"},
      {3, 3, "Begin Response", 5, 0, "-3.5", -1, -3.5, 5, "-3.5 dB"},
      {4, 3, "End Response", 5, 0, "1e9", -1, -3.5, max, nullptr},
      {4, 1, "End Response", 5, 0, "-1e9", -1, -15, min, nullptr},
  };
  for (const Case& c : cases) {
    TPad pad;
    KeypadEnters(c.text, &pad, c.unitTag);
    Edit(e, c.col, c.row);
    ASSERT_TRUE(AllScriptsRan()) << c.caption;
    EXPECT_EQ(pad.Caption, c.caption);
    EXPECT_EQ(pad.Kind, c.kind) << c.caption;
    EXPECT_EQ(pad.Unit, c.unit) << c.caption;
    const LimitSegment& s = Limits().Segments[static_cast<size_t>(c.row - 1)];
    const bool stimulus = c.col <= 2;
    EXPECT_DOUBLE_EQ(stimulus ? s.BegArgument : s.BegValue, c.beg) << c.caption << " " << c.text;
    EXPECT_DOUBLE_EQ(stimulus ? s.EndArgument : s.EndValue, c.end) << c.caption << " " << c.text;
    if (c.cell) {
      EXPECT_EQ(e.sgList->Cell(c.col, c.row), c.cell);
    }
    // Shown as held: the cell formats the line's value.
    const double held[] = {0, s.BegArgument, s.EndArgument, s.BegValue, s.EndValue};
    EXPECT_EQ(e.sgList->Cell(c.col, c.row), FormatFloatWithUnit("####0.0#####", stimulus ? "MHz" : "dB", held[c.col]));
    // The current row stays.
    EXPECT_EQ(e.sgList->Row(), c.row);
  }
  // The keypad shows the held value; Cancel changes nothing; text that is
  // not a finite number keeps it open.
  TPad pad;
  KeypadCancels(&pad);
  Edit(e, 1, 2);
  EXPECT_EQ(pad.Shown, "150");
  EXPECT_EQ(Limits().Segments[1].BegArgument, 150);
  for (const char* bad : {"inf", "-nan", "", "1..2"}) {
    Boxes.Errors.clear();
    TPad p;
    KeypadEnters(bad, &p);
    Edit(e, 3, 2);
    EXPECT_TRUE(p.StayedOpen) << bad;
    EXPECT_EQ(Limits().Segments[1].BegValue, -1) << bad;
  }
}

TEST_F(LimitDialogs, TheStimulusKeypadTakesTheUnitsOfTheAxis) {
  SetLimits({{100, 200, -10, -10, 2}});
  TLimitEditFrm e(nullptr);
  e.show();
  struct Case {
    bool transform;
    int metric;
    const char* unit;
    int kind, preselected;
    const char* text;
    int unitTag;
    double expected;
  } cases[] = {
      {false, 0, "MHz", 0, 1, "0.25", 104, 250},       // GHz
      {false, 2, "MHz", 0, 1, "300", 304, 0.3},        // kHz
      {true, 0, "ns", 1, 3, "2", 304, 2000},           // us: no frequency factor
      {true, 0, "ns", 1, 3, "1500", 504, 1.5},         // ps
      {true, 1, "m", 2, 0, "50", 204, 0.5},            // cm
      {true, 2, "ft", 3, 1, "1", 104, 5280},           // mi
      {true, 2, "ft", 3, 1, "24", 304, 2},             // in
  };
  for (const Case& c : cases) {
    Trace().EnableTransform = c.transform;
    Trace().MetricSystem = c.metric;
    Limits().Segments[0].BegArgument = 0;
    Limits().Segments[0].EndArgument = 1e6;
    e.Refresh();
    EXPECT_EQ(e.sgList->Cell(2, 1), std::string("1000000.0 ") + c.unit) << c.unit;
    TPad pad;
    KeypadEnters(c.text, &pad, c.unitTag);
    Edit(e, 1, 1);
    EXPECT_EQ(pad.Kind, c.kind) << c.unit;
    EXPECT_EQ(pad.Unit, c.preselected) << c.unit;
    EXPECT_NEAR(Limits().Segments[0].BegArgument, c.expected, 1e-6 * std::abs(c.expected)) << c.unit << " " << c.text;
    // The response keypad keeps plain numbers.
    TPad response;
    KeypadCancels(&response);
    Edit(e, 3, 1);
    EXPECT_EQ(response.Kind, 5);
  }
  Trace().EnableTransform = false;
}

TEST_F(LimitDialogs, TheTypePickerSetsOffMinOrMaxWithTheEditorHidden) {
  TLimitEditFrm e(nullptr);
  e.show();
  struct Case {
    double value;
    int stored;
    int selectedAtOpen;
    const char* action;  // "ok", "dblclick", "cancel"
    int row;
    int typeAfter;
    const char* cell;
    bool passes;  // with the test on (a table without a row on compares nothing: no pass)
  } cases[] = {
      {-25, 0, 0, "ok", 1, 1, "Min", true},        // the valley at -20 dB stays above
      {-25, 1, 1, "dblclick", 2, 2, "Max", false}, // every point lies above
      {-15, 2, 2, "ok", 1, 1, "Min", false},       // the valley crosses
      {1, 1, 1, "ok", 2, 2, "Max", true},          // the peak at 0 dB stays below
      {1, 2, 2, "cancel", 0, 2, "Max", true},
      {1, 7, 0, "ok", 2, 2, "Max", true},          // a stored 7 opens on the first row
      {-25, -3, 0, "cancel", 0, -3, "-3", false},
      {-25, 1, 1, "ok", 0, 0, "OFF", false},
  };
  Trace().SetLimitTest(true);
  for (const Case& c : cases) {
    SetLimits({{100, 300, c.value, c.value, c.stored}});
    e.Refresh();
    bool hidden = false;
    int selected = -1;
    QWidget* owner = nullptr;
    Expect("TLimitListFrm", [&](TDialogForm& f) {
      auto& p = dynamic_cast<TLimitListFrm&>(f);
      hidden = !e.isVisible();
      owner = p.Owner();
      selected = p.GetSelectedRow();
      EXPECT_EQ(p.TopPanel->Caption(), "Type");
      EXPECT_EQ(Cells(*p.sgList), (std::vector<Strings>{{"OFF"}, {"Min"}, {"Max"}}));
      EXPECT_EQ(p.sgList->TopRow(), 0);
      const std::string action = c.action;
      if (action == "cancel") {
        MouseDown(p.btCancel);
      } else if (action == "ok") {
        p.sgList->SetRow(c.row);
        MouseDown(p.btApply);
      } else {
        p.sgList->SetRow(c.row);
        DoubleClick(p.sgList, p.sgList->CellRect(0, c.row).center());
      }
    });
    Edit(e, 5, 1);
    ASSERT_TRUE(AllScriptsRan());
    EXPECT_TRUE(hidden);
    EXPECT_EQ(owner, MainFrm);
    EXPECT_EQ(selected, c.selectedAtOpen) << c.stored;
    EXPECT_EQ(Limits().Segments[0].LimitType, c.typeAfter) << c.stored << " " << c.action;
    EXPECT_EQ(e.sgList->Cell(5, 1), c.cell);
    EXPECT_EQ(Limits().Passed(), c.passes) << c.value << " " << c.cell;
    EXPECT_EQ(Limits().NoVerdict(), c.typeAfter != 1 && c.typeAfter != 2) << c.value << " " << c.cell;
    EXPECT_TRUE(e.isVisible());
  }
  // The picker on its own: three rows, picker sized, Ok and Cancel.
  int type = 2;
  TLimitListFrm p(nullptr, &type);
  const int G = 6, FH = ViewProperties->FieldHeight;
  EXPECT_EQ(p.width(), 2 * TDialogFrame::HWidth(10) + 3 * G);
  EXPECT_EQ(p.height(), 4 * G + 5 * FH);
  EXPECT_EQ(p.GetSelectedRow(), 2);
  EXPECT_EQ(p.btCancel->Caption(), "Cancel");
  EXPECT_EQ(p.btApply->Caption(), "Ok");
  p.show();
  Grab(p, "limit-type-picker");
}

TEST_F(LimitDialogs, ATypedKeyOpensTheKeypadWithItOnlyWhereAKeypadOpens) {
  ThreeSegments();
  TLimitEditFrm e(nullptr);
  e.show();
  struct Case {
    char key;
    bool panel;
    int col;
    const char* opens;  // nullptr: nothing
    const char* shown;  // the keypad's text
  } cases[] = {{'5', true, 1, "TDigitalKeyboardFrm", "5"}, {'-', true, 3, "TDigitalKeyboardFrm", "-"},
               {'.', true, 2, "TDigitalKeyboardFrm", "0."}, {',', true, 4, "TDigitalKeyboardFrm", "0."},
               {'3', true, 5, "TLimitListFrm", nullptr},     {'3', false, 5, "TLimitListFrm", nullptr},
               {'5', false, 1, nullptr, nullptr},             {'7', true, 0, nullptr, nullptr},
               {'a', true, 1, nullptr, nullptr}};
  for (const Case& c : cases) {
    ViewProperties->UseDigitalPanel = c.panel;
    Shown.clear();
    std::string seen;
    if (c.opens)
      Expect(c.opens, [&](TDialogForm& f) {
        if (auto* k = dynamic_cast<TDigitalKeyboardFrm*>(&f)) seen = k->Text();
        f.CloseWith(mrCancel);
      });
    Type(e, c.col, 2, c.key);
    EXPECT_EQ(Shown, c.opens ? Strings{c.opens} : Strings{}) << c.key << " " << c.col;
    if (c.shown) {
      EXPECT_EQ(seen, c.shown) << c.key;
    }
    EXPECT_TRUE(e.isVisible());
  }
  // Nothing changed and no key came back to the grid.
  EXPECT_EQ(Limits().Segments[1].LimitType, 2);
  EXPECT_EQ(Limits().Segments[1].BegArgument, 200);
}

TEST_F(LimitDialogs, AddDeleteAndClearWithoutAQuestion) {
  ThreeSegments();
  Limits().SetRelativeArgument(10);
  Limits().SetRelativeValue(-2);
  TLimitEditFrm e(nullptr);
  e.show();
  // Add after the selected segment: its stimulus copied, values 0, off.
  Select(e, 1, 2);
  MouseDown(e.btAdd);
  ASSERT_EQ(Limits().Count(), 4);
  EXPECT_EQ(Row(*e.sgList, 3), (Strings{"3", "200.0 MHz", "300.0 MHz", "0.0 dB", "0.0 dB", "OFF"}));
  EXPECT_EQ(e.sgList->RowCount(), 5);
  // Delete the selected segment.
  Select(e, 1, 1);
  MouseDown(e.btDel);
  ASSERT_EQ(Limits().Count(), 3);
  EXPECT_EQ(e.sgList->Cell(1, 1), "200.0 MHz");
  // Clear: no segment, no question, the offsets kept.
  MouseDown(e.btClear);
  EXPECT_EQ(Limits().Count(), 0);
  EXPECT_EQ(Limits().RelativeArgument, 10);
  EXPECT_EQ(Limits().RelativeValue, -2);
  EXPECT_TRUE(Boxes.Questions.empty());
  EXPECT_EQ(e.sgList->RowCount(), 2);
  // On an empty table Delete and Clear change nothing; Add makes the first
  // segment at the trace's first stimulus.
  MouseDown(e.btDel);
  MouseDown(e.btClear);
  EXPECT_EQ(Limits().Count(), 0);
  MouseDown(e.btAdd);
  ASSERT_EQ(Limits().Count(), 1);
  EXPECT_EQ(Limits().Segments[0].BegArgument, 100);
}

TEST_F(LimitDialogs, SaveAsksBeforeReplacingWithTheNameAsChosenAndRestoreReadsTheFile) {
  ThreeSegments();
  Trace().SetShowLimit(true);
  const std::string folder = Folder("Limit");
  ForceDirectories(folder);
  Write(folder + "old.lim", "old bytes");
  TLimitEditFrm e(nullptr);
  e.show();
  struct Case {
    const char* typed;
    IMessageBoxes::TAnswer answer;
    const char* file;
    const char* asked;  // "" none
    bool written;
  } cases[] = {{"fresh", IMessageBoxes::No, "fresh.lim", "", true},
               {"old", IMessageBoxes::No, "old.lim", "old", false},
               {"old.lim", IMessageBoxes::No, "old.lim", "old.lim", false},
               {"old", IMessageBoxes::Yes, "old.lim", "old", true},
               {"", IMessageBoxes::Yes, "old.lim", "", false}};  // the chooser cancelled
  for (const Case& c : cases) {
    Boxes.Questions.clear();
    Boxes.Titles.clear();
    Boxes.Answer = c.answer;
    const std::string before = LimitFile(folder + c.file);
    ChooserGives("Save Limit Table", "Limit", c.typed, &e);
    MouseDown(e.btSave);
    ASSERT_TRUE(AllScriptsRan());
    if (*c.asked) {
      ASSERT_EQ(Boxes.Questions.size(), 1u) << c.typed;
      EXPECT_EQ(Boxes.Questions[0], std::string(c.asked) + " already exist.\n\rDo you want to replace it?");
      EXPECT_EQ(Boxes.Titles, Strings{""});
    } else {
      EXPECT_TRUE(Boxes.Questions.empty()) << c.typed;
    }
    const std::string after = LimitFile(folder + c.file);
    if (c.written) {
      EXPECT_NE(after.find("[LimitLineData]"), std::string::npos) << c.typed;
    } else {
      EXPECT_EQ(after, before) << c.typed;  // byte for byte
    }
    EXPECT_TRUE(e.isVisible());
  }
  EXPECT_FALSE(FileExists(folder + "old.lim.lim"));
  // Restore: the table, both offsets and the three flags come back.
  SetLimits({{1, 2, 3, 4, 1}});
  Trace().SetShowLimit(false);
  e.Refresh();
  ChooserGives("Restore Limit Table", "Limit", "fresh.lim", &e);
  MouseDown(e.btRecall);
  EXPECT_EQ(Limits().Count(), 3);
  EXPECT_TRUE(Trace().ShowLimit);
  EXPECT_EQ(e.sgList->RowCount(), 4);
  EXPECT_EQ(Row(*e.sgList, 2), (Strings{"2", "200.0 MHz", "300.0 MHz", "-1.0 dB", "-1.0 dB", "Max"}));
  // A name that does not exist is ignored silently.
  ChooserGives("Restore Limit Table", "Limit", "missing.lim");
  MouseDown(e.btRecall);
  EXPECT_EQ(Limits().Count(), 3);
  EXPECT_TRUE(Boxes.Messages.empty());
  EXPECT_TRUE(Boxes.Errors.empty());
}

TEST_F(LimitDialogs, ASaveThatFailsIsReportedAndADamagedFileShowsWhatTheTraceKept) {
  ThreeSegments();
  const std::string folder = Folder("Limit");
  ForceDirectories(folder);
  Write(folder + "keep.lim", "kept bytes");
  ForceDirectories(folder + "taken.lim");
  TLimitEditFrm e(nullptr);
  e.show();
  Boxes.Answer = IMessageBoxes::Yes;
  // A write cut short: the old file stays whole.
  {
    Boxes.Messages.clear();
    Boxes.Titles.clear();
    ChooserGives("Save Limit Table", "Limit", "keep");
    ovra::test::FileSizeLimit limit(16);
    MouseDown(e.btSave);
  }
  ASSERT_EQ(Boxes.Messages.size(), 1u);
  EXPECT_NE(Boxes.Messages[0].find("keep.lim"), std::string::npos) << Boxes.Messages[0];
  EXPECT_EQ(Boxes.Titles.back(), "");
  EXPECT_EQ(LimitFile(folder + "keep.lim"), "kept bytes");
  // A folder where the file would go.
  Boxes.Messages.clear();
  ChooserGives("Save Limit Table", "Limit", "other");
  ChooserGives("Save Limit Table", "Limit", "taken.lim");
  MouseDown(e.btSave);
  MouseDown(e.btSave);
  EXPECT_TRUE(DirectoryExists(folder + "taken.lim"));
  EXPECT_EQ(Boxes.Messages.size(), 1u);
  for (const std::string& t : Boxes.Titles) EXPECT_EQ(t, "");
  EXPECT_EQ(Limits().Count(), 3);
  EXPECT_TRUE(e.isVisible());
  // Damaged files: what the trace keeps of them shows.
  Write(folder + "garbage.lim", std::string("\x00\x01not a table\xff", 15));
  std::string big = "[LimitLineData]\r\nLimitTest=1\r\nSegmentCount=10001\r\n";
  Write(folder + "big.lim", big);
  Write(folder + "half.lim",
        "[LimitLineData]\r\nShowLimit=1\r\nSegmentCount=2\r\nBegArgument0=150\r\nEndArgument0=160\r\nBegValue0=-3\r\n"
        "EndValue0=x\r\nLimitType0=9\r\n");
  struct Case {
    const char* file;
    std::vector<Strings> rows;
  } cases[] = {
      {"garbage.lim", {Strings(6, "")}},
      {"big.lim", {Strings(6, "")}},
      {"half.lim",
       {{"1", "150.0 MHz", "160.0 MHz", "-3.0 dB", "0.0 dB", "9"},
        {"2", "0.0 MHz", "0.0 MHz", "0.0 dB", "0.0 dB", "OFF"}}},
  };
  for (const Case& c : cases) {
    ThreeSegments();
    e.Refresh();
    ChooserGives("Restore Limit Table", "Limit", c.file);
    MouseDown(e.btRecall);
    std::vector<Strings> shown = Cells(*e.sgList);
    shown.erase(shown.begin());
    EXPECT_EQ(shown, c.rows) << c.file;
    // The grid shows the trace's table, whatever it is.
    EXPECT_EQ(e.sgList->RowCount(), std::max(2, Limits().Count() + 1)) << c.file;
  }
  EXPECT_TRUE(Boxes.Errors.empty());
}

TEST_F(LimitDialogs, ATestThatFailsAfterAnEditShowsAtOnceAndOnTheNextSweep) {
  // An upper limit far above the trace: the test passes on the shape and on
  // a measured sweep.
  SetLimits({{100, 300, 10, 10, 2}});
  Trace().SetLimitTest(true);
  Trace().SetShowFailSign(true);
  EXPECT_TRUE(Limits().Passed());
  GetScanner()->SetTriggerMode(1);
  ASSERT_TRUE(SweepsMore(1));
  EXPECT_TRUE(Limits().Passed());
  TLimitEditFrm e(nullptr);
  e.show();
  // Both ends lowered to -60 dB on the keypad: every point fails at once.
  KeypadEnters("-60");
  Edit(e, 3, 1);
  KeypadEnters("-60");
  Edit(e, 4, 1);
  EXPECT_FALSE(Limits().Passed());
  ASSERT_FALSE(Limits().FailSegments.empty());
  EXPECT_EQ(Limits().FailSegments[0].FirstPoint, 0);
  EXPECT_EQ(Limits().FailSegments[0].LastPoint, 20);
  // And on the next measured sweep.
  GetScanner()->SetTriggerMode(1);
  ASSERT_TRUE(SweepsMore(1));
  EXPECT_FALSE(Limits().Passed());
  EXPECT_FALSE(Limits().FailSegments.empty());
  // Switched off in the type column: it fails no more, and compares
  // nothing (no verdict, no pass).
  Expect("TLimitListFrm", [](TDialogForm& f) {
    auto& p = dynamic_cast<TLimitListFrm&>(f);
    p.sgList->SetRow(0);
    MouseDown(p.btApply);
  });
  Edit(e, 5, 1);
  EXPECT_TRUE(Limits().FailSegments.empty());
  EXPECT_TRUE(Limits().NoVerdict());
}

TEST_F(LimitDialogs, TheTableOrTheActiveTraceChangingWhileTheEditorIsOpen) {
  ThreeSegments();
  TLimitEditFrm e(nullptr);
  e.show();
  // The table shrinks while the keypad is open on its last row, with no
  // refresh: the edit finds no segment on its row and does nothing.
  Expect("TDigitalKeyboardFrm", [&](TDialogForm& f) {
    Limits().Segments.pop_back();
    auto& k = dynamic_cast<TDigitalKeyboardFrm&>(f);
    k.CommonEdit->SetText("-7");
    MouseDown(k.btApply);
  });
  Edit(e, 3, 3);
  ASSERT_EQ(Limits().Count(), 2);
  EXPECT_EQ(Limits().Segments[0].BegValue, -15);
  EXPECT_EQ(Limits().Segments[1].BegValue, -1);
  EXPECT_EQ(e.sgList->RowCount(), 3);
  // The table shrinks through the line (its change reaches the editor): the
  // current row comes inside and the keypad edits the segment now on it.
  ThreeSegments();
  e.Refresh();
  Expect("TDigitalKeyboardFrm", [&](TDialogForm& f) {
    Limits().DeleteSegment(2);
    EXPECT_EQ(e.sgList->RowCount(), 3);
    auto& k = dynamic_cast<TDigitalKeyboardFrm&>(f);
    k.CommonEdit->SetText("-7");
    MouseDown(k.btApply);
  });
  Edit(e, 3, 3);
  EXPECT_EQ(Limits().Segments[1].BegValue, -7);
  // The type picker's choice goes nowhere once its row is gone.
  Expect("TLimitListFrm", [&](TDialogForm& f) {
    auto& p = dynamic_cast<TLimitListFrm&>(f);
    Limits().Segments.clear();
    p.sgList->SetRow(2);
    MouseDown(p.btApply);
  });
  Edit(e, 5, 2);
  EXPECT_EQ(Limits().Count(), 0);
  EXPECT_EQ(e.sgList->RowCount(), 2);
  // Another channel made active: the editor shows and edits its trace.
  TMeasurement* first = &Trace();
  ThreeSegments();
  MainFrm->SetChannelLayout(1);
  MainFrm->SetActiveView(1);
  TMeasurement* second = &Trace();
  ASSERT_NE(first, second);
  SetLimits({{500, 600, -40, -40, 1}});
  e.Refresh();
  EXPECT_EQ(e.sgList->RowCount(), 2);
  EXPECT_EQ(e.sgList->Cell(1, 1), "500.0 MHz");
  KeypadEnters("-41");
  Edit(e, 3, 1);
  EXPECT_EQ(second->LimitLine->Segments[0].BegValue, -41);
  EXPECT_EQ(first->LimitLine->Segments[0].BegValue, -15);
  // The trace changes while the keypad is open: the value goes to the trace
  // active when it is applied.
  Expect("TDigitalKeyboardFrm", [&](TDialogForm& f) {
    MainFrm->SetActiveView(0);
    auto& k = dynamic_cast<TDigitalKeyboardFrm&>(f);
    k.CommonEdit->SetText("-16");
    MouseDown(k.btApply);
  });
  Edit(e, 3, 1);
  EXPECT_EQ(first->LimitLine->Segments[0].BegValue, -16);
  EXPECT_EQ(second->LimitLine->Segments[0].BegValue, -41);
  EXPECT_EQ(e.sgList->RowCount(), 4);
  // Delete and Add act on the active trace.
  Select(e, 1, 3);
  MouseDown(e.btDel);
  EXPECT_EQ(first->LimitLine->Count(), 2);
  EXPECT_EQ(second->LimitLine->Count(), 1);
}

TEST_F(LimitDialogs, TheThumbAndDragScrollingMoveALongTable) {
  std::vector<LimitSegment> many;
  for (int i = 0; i < 40; ++i) many.push_back({100.0 + i, 101.0 + i, -10, -10, i % 3});
  SetLimits(many);
  TLimitEditFrm e(nullptr);
  e.show();
  EXPECT_EQ(e.sgList->TopRow(), 1);
  const QPoint p = e.sgList->CellRect(1, 3).center();
  MouseDown(e.sgList, p);
  MouseMove(e.sgList, p + QPoint(0, 11));
  MouseMove(e.sgList, p + QPoint(0, 22));
  MouseUp(e.sgList, p + QPoint(0, 22));
  EXPECT_EQ(e.sgList->TopRow(), 3);
  const QRect g = e.sgList->geometry();
  e.Scroller->ThumbDown();
  e.Scroller->ThumbMove(g.bottom() + 50);
  e.Scroller->ThumbUp();
  EXPECT_EQ(e.sgList->TopRow(), 41 - 4);
  EXPECT_EQ(e.sgList->Cell(0, 40), "40");
  Grab(e, "limit-editor-bottom");
}

}  // namespace
