// The ripple test dialog and the ripple table editor on a running program:
// the toggles, the editor's five columns, the plain-number keypads, the
// Type cell toggled by a double-click and once per typed key, Add, Delete
// and Clear, .rlm files in the Limit folder, and the test's verdict after
// an edit.
#include <QPointer>

#include "LimitDialogTestSupport.h"
#include "app/MainForm.h"
#include "dialogs/analysis/RippleEditUnit.h"
#include "dialogs/analysis/RippleTestUnit.h"
#include "platform/qt/Forms.h"
#include "support/FileSizeLimit.h"

namespace {

using namespace limit_dialog_test;
using namespace ovra::platform;

using Strings = std::vector<std::string>;

class RippleDialogs : public LimitDialogTest {
 protected:
  // Over the shape: 100..140 MHz rises -10..-2 dB (8 dB peak to peak),
  // 150..300 MHz swings from 0 to -20 dB, and 200..220 MHz holds -16..-20.
  static void ThreeSegments() {
    SetRipples({{100, 140, 0, 0, 0, 10, 1}, {150, 300, 0, 0, 0, 15, 0}, {190, 210, 0, 0, 0, 8, 1}});
  }
};

TEST_F(RippleDialogs, TestDialogTogglesTheFlagsAndOpensTheEditorWithoutReadingAgain) {
  TRippleTestFrm d(nullptr);
  EXPECT_EQ(d.TopPanel->Caption(), "Ripple Test");
  struct Case {
    const char* row;
    const char* label;
    bool TMeasurement::*flag;
  } cases[] = {{"RippleTestState", " Ripple Test", &TMeasurement::RippleTest},
               {"RippleLine", " Limit Line", &TMeasurement::ShowRippleLimit},
               {"RippleFailSign", " Fail Sign", &TMeasurement::ShowRippleFailSign}};
  for (const Case& c : cases) {
    EXPECT_EQ(Label(d, c.row)->Caption(), c.label);
    const bool before = Trace().*c.flag;
    MouseDown(ValuePanel(d, c.row));
    EXPECT_EQ(Trace().*c.flag, !before) << c.row;
    EXPECT_EQ(Value(d, c.row), !before ? " ON" : " OFF") << c.row;
    MouseDown(Label(d, c.row));
    EXPECT_EQ(Trace().*c.flag, before) << c.row;
    EXPECT_EQ(Value(d, c.row), before ? " ON" : " OFF") << c.row;
  }
  const int G = 6, FH = ViewProperties->FieldHeight;
  EXPECT_EQ(d.width(), TDialogFrame::HWidth(30) + 2 * G);
  EXPECT_EQ(d.height(), 6 * FH + 7 * G);
  EXPECT_EQ(d.btEditRippleLimit->Caption(), "Edit Ripple Limit");
  MouseDown(ValuePanel(d, "RippleTestState"));
  d.show();
  Grab(d, "ripple-test");
  // The editor runs while the dialog hides; the dialog does not read the
  // trace itself afterwards.
  bool hidden = false;
  Expect("TRippleEditFrm", [&](TDialogForm& f) {
    hidden = !d.isVisible();
    Trace().ShowRippleFailSign = true;
    MouseDown(dynamic_cast<TRippleEditFrm&>(f).btOk);
  });
  MouseDown(d.btEditRippleLimit);
  EXPECT_TRUE(AllScriptsRan());
  EXPECT_TRUE(hidden);
  EXPECT_TRUE(d.isVisible());
  EXPECT_EQ(Value(d, "RippleFailSign"), " OFF");
  d.FormMessage(kRefreshFormMessage, 0, 0);
  EXPECT_EQ(Value(d, "RippleFailSign"), " ON");
  // Keys and the escape button.
  for (const auto& key_text : {std::pair{Qt::Key_Return, QString("\r")}, std::pair{Qt::Key_Escape, QString(QChar(27))},
                           std::pair{Qt::Key_Cancel, QString(QChar(3))}}) {
    const auto key = key_text.first;  // named copies: the lambdas capture them
    const auto text = key_text.second;
    for (const char* form : {"TRippleTestFrm", "TRippleEditFrm"}) {
      Expect(form, [&](TDialogForm& f) { Key(f, key, text); });
      EXPECT_EQ(OpenDialog({.FormClass = form}), mrOk) << form;
    }
  }
  Expect("TRippleTestFrm", [&](TDialogForm& f) { dynamic_cast<TDialogFrame&>(f).EscapeButtonClick(); });
  EXPECT_EQ(OpenDialog({.FormClass = "TRippleTestFrm"}), mrCancel);
}

TEST_F(RippleDialogs, EditorShowsFiveColumnsAndItsLayout) {
  SetRipples({{100, 140, 0, 0, 0, 10, 1}, {150.5, 300, 0, 0, 0, 0.25, 0}, {190, 210, 0, 0, 0, 8, 2}});
  TRippleEditFrm e(nullptr);
  EXPECT_EQ(e.TopPanel->Caption(), "Edit Ripple Limit");
  EXPECT_EQ(Cells(*e.sgList), (std::vector<Strings>{
                                  {"", "Begin Stimulus", "End Stimulus", "Ripple Limit", "Type"},
                                  {"1", "100.0 MHz", "140.0 MHz", "10.0 dB", "ON"},
                                  {"2", "150.5 MHz", "300.0 MHz", "0.25 dB", "OFF"},
                                  // A type outside the list shows its number.
                                  {"3", "190.0 MHz", "210.0 MHz", "8.0 dB", "2"},
                              }));
  const int G = 6, FH = ViewProperties->FieldHeight;
  const int w3 = TDialogFrame::HWidth(3), w12 = TDialogFrame::HWidth(12);
  EXPECT_EQ(e.width(), w3 + 4 * w12 + 2 * G);
  EXPECT_EQ(e.height(), 8 * FH + 5 * G);
  EXPECT_EQ(e.sgList->ColWidth(0), w3);
  for (int c = 1; c <= 3; ++c) EXPECT_EQ(e.sgList->ColWidth(c), w12);
  EXPECT_EQ(e.sgList->ColWidth(4), e.sgList->width() - w3 - 3 * w12);
  const Strings captions{e.btAdd->Caption(), e.btDel->Caption(), e.btClear->Caption(), e.btSave->Caption(),
                         e.btRecall->Caption(), e.btOk->Caption()};
  EXPECT_EQ(captions,
            (Strings{"Add", "Delete", "Clear Ripple Table", "Save Ripple Table", "Restore Ripple Table", "Ok"}));
  e.show();
  Grab(e, "ripple-editor");
}

TEST_F(RippleDialogs, StimulusAndLimitTakePlainNumbersAndTheTypeToggles) {
  ThreeSegments();
  TRippleEditFrm e(nullptr);
  e.show();
  // The keypads: no unit keys, the number in the axis unit.
  struct Case {
    int col, row;
    const char* caption;
    const char* text;
    double beg, end, limit;
  } cases[] = {
      {1, 1, "Begin Stimulus", "110", 110, 140, 10},
      {1, 1, "Begin Stimulus", "200", 200, 200, 10},  // a begin above the end moves the end
      {2, 2, "End Stimulus", "120", 120, 120, 15},    // an end below the begin moves the begin
      {3, 3, "Ripple Limit", "1", 190, 210, 1},
  };
  for (const Case& c : cases) {
    TPad pad;
    KeypadEnters(c.text, &pad);
    Edit(e, c.col, c.row);
    EXPECT_EQ(pad.Caption, c.caption);
    EXPECT_EQ(pad.Kind, 5) << c.caption;
    EXPECT_EQ(pad.Unit, 0) << c.caption;
    const RippleSegment& s = Ripples().Segments[static_cast<size_t>(c.row - 1)];
    EXPECT_EQ(s.BegArgument, c.beg) << c.caption;
    EXPECT_EQ(s.EndArgument, c.end) << c.caption;
    EXPECT_EQ(s.RippleLimit, c.limit) << c.caption;
  }
  // Even with the transform on the stimulus is typed as a number.
  Trace().EnableTransform = true;
  Trace().MetricSystem = 1;
  e.Refresh();
  EXPECT_EQ(e.sgList->Cell(1, 1), "200.0 m");
  TPad pad;
  KeypadCancels(&pad);
  Edit(e, 2, 1);
  EXPECT_EQ(pad.Kind, 5);
  Trace().EnableTransform = false;
  e.Refresh();
  // The Type cell: a double-click toggles at once; so does each typed key
  // (no keypad, no key sent on).
  struct Toggle {
    int stored;
    const char* how;  // "dblclick" or the typed key
    int after;
    const char* cell;
  } toggles[] = {{1, "dblclick", 0, "OFF"}, {0, "dblclick", 1, "ON"}, {2, "dblclick", 0, "OFF"},
                 {0, "5", 1, "ON"},         {1, "-", 0, "OFF"},       {0, ",", 1, "ON"}};
  for (const Toggle& t : toggles) {
    Ripples().SetRippleType(2, t.stored);
    e.Refresh();
    Shown.clear();
    if (std::string(t.how) == "dblclick") {
      Edit(e, 4, 3);
    } else {
      Type(e, 4, 3, t.how[0]);
    }
    EXPECT_TRUE(Shown.empty()) << t.how;
    EXPECT_EQ(Ripples().Segments[2].RippleType, t.after) << t.stored << " " << t.how;
    EXPECT_EQ(e.sgList->Cell(4, 3), t.cell);
  }
  // Two keys, two toggles.
  Ripples().SetRippleType(2, 0);
  Type(e, 4, 3, '1');
  e.sgList->setFocus();
  QTest::keyClick(e.sgList, '2');
  EXPECT_EQ(Ripples().Segments[2].RippleType, 0);
  // Typed digits on the other columns open the keypad with the key in it.
  for (int col : {1, 2, 3}) {
    std::string seen;
    Expect("TDigitalKeyboardFrm", [&](TDialogForm& f) {
      seen = dynamic_cast<TDigitalKeyboardFrm&>(f).Text();
      f.CloseWith(mrCancel);
    });
    Type(e, col, 1, '4');
    EXPECT_EQ(seen, "4") << col;
  }
}

TEST_F(RippleDialogs, AnEmptyTableShowsOneBlankRowAndItsTypeCellAddsATestedSegment) {
  SetRipples({});
  TRippleEditFrm e(nullptr);
  e.show();
  EXPECT_EQ(Cells(*e.sgList).back(), Strings(5, ""));
  Edit(e, 4, 1);
  ASSERT_EQ(Ripples().Count(), 1);
  EXPECT_EQ(Ripples().Segments[0].RippleType, 1);
  EXPECT_EQ(Ripples().Segments[0].BegArgument, 100);
  EXPECT_EQ(Row(*e.sgList, 1), (Strings{"1", "100.0 MHz", "100.0 MHz", "0.0 dB", "ON"}));
  // With the digital panel off a value cell still adds the segment.
  SetRipples({});
  ViewProperties->UseDigitalPanel = false;
  Shown.clear();
  Edit(e, 3, 1);
  EXPECT_EQ(Ripples().Count(), 1);
  EXPECT_TRUE(Shown.empty());
}

TEST_F(RippleDialogs, TheTestFollowsTheEditedLimit) {
  // 100..140 MHz: -10, -8, -6, -4, -2 dB, mean -6, 4 dB either side.
  SetRipples({{100, 140, 0, 0, 0, 9, 1}});
  Trace().SetRippleTest(true);
  EXPECT_TRUE(Ripples().Passed());
  TRippleEditFrm e(nullptr);
  e.show();
  struct Case {
    const char* limit;
    bool passes;
  } cases[] = {{"8", true}, {"7.9", false}, {"100", true}};
  for (const Case& c : cases) {
    KeypadEnters(c.limit);
    Edit(e, 3, 1);
    EXPECT_EQ(Ripples().Passed(), c.passes) << c.limit;
  }
  // Not tested: it fails whatever the limit no more, and compares nothing
  // (no verdict, no pass).
  KeypadEnters("0.1");
  Edit(e, 3, 1);
  EXPECT_FALSE(Ripples().Passed());
  Edit(e, 4, 1);
  EXPECT_TRUE(Ripples().FailPoints.empty());
  EXPECT_TRUE(Ripples().NoVerdict());
}

TEST_F(RippleDialogs, AddDeleteClearAndRlmFilesInTheLimitFolder) {
  ThreeSegments();
  TRippleEditFrm e(nullptr);
  e.show();
  Select(e, 1, 1);
  MouseDown(e.btAdd);
  ASSERT_EQ(Ripples().Count(), 4);
  EXPECT_EQ(Row(*e.sgList, 2), (Strings{"2", "100.0 MHz", "140.0 MHz", "0.0 dB", "OFF"}));
  Select(e, 1, 2);
  MouseDown(e.btDel);
  ASSERT_EQ(Ripples().Count(), 3);
  // Saved under a name without extension: ".rlm" added, in the Limit
  // folder (the limit tables' default folder too).
  const std::string folder = Folder("Limit");
  ChooserGives("Save Ripple Table", "Limit", "flat", &e);
  MouseDown(e.btSave);
  ASSERT_TRUE(FileExists(folder + "flat.rlm"));
  EXPECT_NE(ovra::test::ReadFileBytes(folder + "flat.rlm").find("[RippleLineData]"), std::string::npos);
  // Over an existing file: the name as chosen in the question; No writes
  // nothing.
  Write(folder + "old.rlm", "old ripple bytes");
  Boxes.Answer = IMessageBoxes::No;
  ChooserGives("Save Ripple Table", "Limit", "old");
  MouseDown(e.btSave);
  ASSERT_EQ(Boxes.Questions.size(), 1u);
  EXPECT_EQ(Boxes.Questions[0], "old already exist.\n\rDo you want to replace it?");
  EXPECT_EQ(ovra::test::ReadFileBytes(folder + "old.rlm"), "old ripple bytes");
  // A save that fails is reported; the old file stays whole.
  Boxes.Answer = IMessageBoxes::Yes;
  {
    ChooserGives("Save Ripple Table", "Limit", "old.rlm");
    ovra::test::FileSizeLimit limit(16);
    MouseDown(e.btSave);
  }
  ASSERT_EQ(Boxes.Messages.size(), 1u);
  EXPECT_NE(Boxes.Messages[0].find("old.rlm"), std::string::npos);
  EXPECT_EQ(ovra::test::ReadFileBytes(folder + "old.rlm"), "old ripple bytes");
  for (const std::string& t : Boxes.Titles) EXPECT_EQ(t, "");
  // Clear without a question, then Restore: the table and the flags back.
  Trace().SetShowRippleLimit(true);
  MouseDown(e.btClear);
  EXPECT_EQ(Ripples().Count(), 0);
  EXPECT_EQ(e.sgList->RowCount(), 2);
  Trace().SetShowRippleLimit(false);
  ChooserGives("Restore Ripple Table", "Limit", "flat.rlm", &e);
  MouseDown(e.btRecall);
  EXPECT_EQ(Ripples().Count(), 3);
  EXPECT_EQ(Row(*e.sgList, 3), (Strings{"3", "190.0 MHz", "210.0 MHz", "8.0 dB", "ON"}));
  // A name that does not exist: nothing, silently.
  Boxes.Messages.clear();
  ChooserGives("Restore Ripple Table", "Limit", "nothing.rlm");
  MouseDown(e.btRecall);
  EXPECT_EQ(Ripples().Count(), 3);
  EXPECT_TRUE(Boxes.Messages.empty());
  EXPECT_TRUE(Boxes.Errors.empty());
}

}  // namespace
