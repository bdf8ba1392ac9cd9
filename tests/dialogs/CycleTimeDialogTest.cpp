// The Cycle Time dialog: its two toggles, Restart starting the sweep-time
// measurement again without a re-read, Ok answering 2 as Escape does, and
// the rows following a change made elsewhere.
#include "EngineDialogTestSupport.h"
#include "dialogs/setup/CycleUnit.h"

namespace {

using namespace engine_dialog_test;

class CycleTime : public EngineDialogTest {};

TEST_F(CycleTime, TogglesShowAndSwitchTheSweepTimeDisplayAndItsMethod) {
  StartModel(1);
  TScanner* s = Scanner();
  TCycleFrm d(nullptr);
  EXPECT_EQ(d.TopPanel->Caption(), "Cycle Time");
  EXPECT_EQ(d.width(), TDialogFrame::PickerWidth());
  EXPECT_EQ(d.height(), RowsHeight(5));
  EXPECT_EQ(Child<TLabelPanel>(d, "pnCycleTime")->Caption(), " Cycle Time");
  EXPECT_EQ(Child<TLabelPanel>(d, "pnMethod")->Caption(), " Method");
  EXPECT_EQ(d.btRestart->Caption(), "Restart");
  EXPECT_EQ(d.btRestart->geometry().top(), 4 * G() + 3 * FH());
  EXPECT_EQ(d.btOk->geometry().top(), 5 * G() + 4 * FH());
  d.show();
  Grab(d, "cycle-time");
  struct Case {
    const char* panel;
    bool display;
    int method;
    const char* cycleText;
    const char* methodText;
  } cases[] = {
      {"pnCycleTimeValue", true, 0, " ON", " Averaging"}, {"pnMethod", true, 1, " ON", " Max Hold"},
      {"pnMethodValue", true, 0, " ON", " Averaging"},    {"pnCycleTime", false, 0, " OFF", " Averaging"},
      {"pnMethodValue", false, 1, " OFF", " Max Hold"},
  };
  for (const Case& c : cases) {
    MouseDown(Panel(d, c.panel));
    EXPECT_EQ(s->FDisplaySweepTime, c.display) << c.panel;
    EXPECT_EQ(s->FSweepTimeMethod, c.method) << c.panel;
    EXPECT_EQ(Value(d, "CycleTime"), c.cycleText) << c.panel;
    EXPECT_EQ(Value(d, "Method"), c.methodText) << c.panel;
  }
  // Any method other than 0 reads Max Hold and a click gives 0.
  s->FSweepTimeMethod = 7;
  d.Refresh();
  EXPECT_EQ(Value(d, "Method"), " Max Hold");
  MouseDown(Panel(d, "pnMethod"));
  EXPECT_EQ(s->FSweepTimeMethod, 0);
}

TEST_F(CycleTime, RestartStartsTheMeasurementAgainWithoutAReRead) {
  StartModel(1);
  TScanner* s = Scanner();
  TCycleFrm d(nullptr);
  d.show();
  s->FSweepTimeRestart = false;
  s->FTimerRestart = false;
  // Changed behind the dialog's back, without an event: Restart does not
  // re-read.
  s->FDisplaySweepTime = true;
  MouseDown(d.btRestart);
  EXPECT_TRUE(s->FSweepTimeRestart);
  EXPECT_TRUE(s->FTimerRestart);
  EXPECT_EQ(Value(d, "CycleTime"), " OFF");
  EXPECT_EQ(Value(d, "Method"), " Averaging");
  s->FDisplaySweepTime = false;
}

TEST_F(CycleTime, OkAnswersTwoLikeEscapeAndRowsFollowARemoteChange) {
  StartModel(1);
  TScanner* s = Scanner();
  Expect("TCycleFrm", [&](TDialogForm& f) {
    // The scanner's change event reaches the open dialog.
    s->SetDisplaySweepTime(true);
    s->SetSweepTimeMethod(1);
    EXPECT_EQ(Value(f, "CycleTime"), " ON");
    EXPECT_EQ(Value(f, "Method"), " Max Hold");
    MouseDown(Child<QWidget>(f, "btOk"));
  });
  EXPECT_EQ(OpenDialog({.FormClass = "TCycleFrm"}), mrCancel);
  for (const auto& key_text : {std::pair{Qt::Key_Return, QString("\r")}, std::pair{Qt::Key_Escape, QString(QChar(27))},
                           std::pair{Qt::Key_Cancel, QString(QChar(3))}}) {
    const auto key = key_text.first;  // named copies: the lambdas capture them
    const auto text = key_text.second;
    Expect("TCycleFrm", [&](TDialogForm& f) { Key(f, key, text); });
    EXPECT_EQ(OpenDialog({.FormClass = "TCycleFrm"}), mrCancel);
  }
  Expect("TCycleFrm", [&](TDialogForm& f) { dynamic_cast<TCycleFrm&>(f).EscapeButton->Click(); });
  EXPECT_EQ(OpenDialog({.FormClass = "TCycleFrm"}), mrCancel);
  EXPECT_TRUE(s->FDisplaySweepTime);
  EXPECT_TRUE(AllScriptsRan());
}

}  // namespace
