// The System dialog: rows by analyzer model, the row actions on the
// scanner and calibrator, the reference source picker, the sub-dialogs and
// the closing results.
#include "EngineDialogTestSupport.h"
#include "calibration/CalibratorDM.h"
#include "dialogs/setup/ClockSourceListUnit.h"
#include "dialogs/setup/SystemDialogUnit.h"

namespace {

using namespace engine_dialog_test;

// Most tests build TSystemFrm directly, press its panels with simulated mouse events and compare
// the value texts with the scanner, calibrator and device module behind them. The tests of
// sub-dialogs and closing results run it through OpenDialog instead, with a script that works the
// dialog from inside. Pickers and sub-dialogs opened by a press are answered by scripts that must
// be queued before that press. The hook that reports the automation server is shared by the whole
// program, so the fixture saves it before each test and puts it back afterwards.
class SystemDialog : public EngineDialogTest {
 protected:
  void TearDown() override {
    // Tests install lambdas that may refer to their own local variables, which no longer exist
    // here; the saved function must be back before the base class shuts the program down.
    AppServices.IsAutomationServerRegistered = savedRegistered_;
    EngineDialogTest::TearDown();
  }
  void SetUp() override {
    EngineDialogTest::SetUp();
    // Saved after the base set-up, so that whatever that step installs is what gets restored.
    savedRegistered_ = AppServices.IsAutomationServerRegistered;
  }
  // Qt counts a child as visible only when its parents are, so the dialog must be shown first. A
  // missing widget or one with an empty rectangle counts as not shown.
  static bool Shows(const QWidget& d, const char* name) {
    QWidget* w = Child<QWidget>(d, name);
    return w && w->isVisible() && !w->geometry().isEmpty();
  }
  // The top of a row (1-based) of the dialog.
  static int RowTop(int row) { return row * G() + (row - 1) * FH(); }
  std::function<bool()> savedRegistered_;
};

TEST_F(SystemDialog, RowsAndHeightFollowTheModelIndex) {
  StartModel(1);
  // The reference source takes a row of its own, so models with it have 9 rows and the others 8.
  // Avoid Ripple and Power Source share rows that exist anyway and do not change the height.
  struct Case {
    int model;
    bool ripple, refSource, refOut, power;
    int rows;
  } cases[] = {
      {0, true, false, false, false, 8}, {1, true, true, false, false, 9},  {2, true, false, false, false, 8},
      {3, true, true, false, false, 9},  {4, false, false, false, false, 8}, {5, false, true, true, false, 9},
      {6, false, true, true, false, 9},  {7, false, true, true, false, 9},  {8, false, true, true, true, 9},
      {9, false, true, true, true, 9},
  };
  for (const Case& c : cases) {
    // Set before the dialog is built, because the rows are laid out for the model index found at
    // that time.
    Device->ModelIndex = c.model;
    TSystemFrm d(nullptr);
    d.show();
    EXPECT_EQ(d.height(), RowsHeight(c.rows)) << c.model;
    EXPECT_EQ(d.width(), TDialogFrame::DialogWidth()) << c.model;
    EXPECT_TRUE(Shows(d, "pnFactoryOff")) << c.model;
    EXPECT_EQ(Shows(d, "pnAvoidRipple"), c.ripple) << c.model;
    EXPECT_EQ(Shows(d, "pnAvoidRippleValue"), c.ripple) << c.model;
    EXPECT_EQ(Shows(d, "pnRefSource"), c.refSource) << c.model;
    EXPECT_EQ(Shows(d, "pnRefOut"), c.refOut) << c.model;
    EXPECT_EQ(Shows(d, "pnPowerSource"), c.power) << c.model;
    // A row alone spans the dialog; a pair shares it.
    const int full = Panel(d, "pnModel")->width();
    // Factory Off shares its row with Avoid Ripple and Standby Mode with Power Source; each takes
    // the full width when its partner is missing.
    EXPECT_EQ(Panel(d, "pnFactoryOff")->width() == full, !c.ripple) << c.model;
    EXPECT_EQ(Panel(d, "pnStandbyMode")->width() == full, !c.power) << c.model;
    // With the reference row the model stands in row 4, standby in 5, About and Preset in 6,
    // network in 7, Exit in 8 and Ok in 9. Without it they all move up by one, ending with Ok in
    // row 8.
    const int modelRow = c.refSource ? 4 : 3;
    EXPECT_EQ(Panel(d, "pnModel")->y(), RowTop(modelRow)) << c.model;
    EXPECT_EQ(Panel(d, "pnStandbyMode")->y(), RowTop(modelRow + 1)) << c.model;
    EXPECT_EQ(d.btAbout->y(), RowTop(modelRow + 2)) << c.model;
    EXPECT_EQ(d.btPreset->y(), RowTop(modelRow + 2)) << c.model;
    EXPECT_EQ(d.btNetworkSetup->y(), RowTop(modelRow + 3)) << c.model;
    EXPECT_EQ(d.btExit->y(), RowTop(modelRow + 4)) << c.model;
    EXPECT_EQ(d.btOk->y(), RowTop(c.rows)) << c.model;
    EXPECT_EQ(Value(d, "Model"), " " + Device->GetModelName()) << c.model;
    if (c.model == 0) Grab(d, "system-arvel");
    if (c.model == 9) Grab(d, "system-estrel");
  }
}

TEST_F(SystemDialog, TogglesActOnTheCalibratorAndScanner) {
  StartSweeping(1);
  TScanner* s = Scanner();
  TSystemFrm d(nullptr);
  d.show();
  // The text tells whether the correction is on, while the calibrator is asked whether it is off,
  // so the two are opposites.
  EXPECT_EQ(Value(d, "FactoryOff"), " ON");
  // Value panel and title panel must both toggle, so one is used to switch and the other to switch
  // back.
  MouseDown(Panel(d, "pnFactoryOffValue"));
  EXPECT_TRUE(Calibrator->SystemCorrectionOff());
  EXPECT_EQ(Value(d, "FactoryOff"), " OFF");
  MouseDown(Panel(d, "pnFactoryOff"));
  EXPECT_FALSE(Calibrator->SystemCorrectionOff());
  EXPECT_EQ(Value(d, "AvoidRipple"), " ON");
  // Avoid Ripple restarts the sweep from the first channel.
  MouseDown(Panel(d, "pnAvoidRipple"));
  // The scanner keeps the bypass, so a true flag here reads OFF in the dialog.
  EXPECT_TRUE(s->GetBypassRipple());
  EXPECT_EQ(Value(d, "AvoidRipple"), " OFF");
  // Waiting for a further sweep proves that the restart did not leave the scanner standing.
  ASSERT_TRUE(SweepsMore(1));
  MouseDown(Panel(d, "pnAvoidRippleValue"));
  EXPECT_FALSE(s->GetBypassRipple());
  ASSERT_TRUE(SweepsMore(1));
}

TEST_F(SystemDialog, ReferenceSourcePickerAndLocks) {
  StartModel(9);
  TScanner* s = Scanner();
  TSystemFrm d(nullptr);
  d.show();
  EXPECT_EQ(Value(d, "RefSource"), " Internal");
  EXPECT_EQ(Value(d, "RefOut"), " OFF");
  // The row number is the stored source: 0 Internal, 1 External, 2 Linked. The checks in the
  // lambda run while the picker is open, which is when the System dialog must be hidden.
  PickerChooses("TClockSourceListFrm", 1, [&](TListPickerFrm& p) {
    EXPECT_EQ(Rows(p), (std::vector<std::string>{"Internal", "External", "Linked"}));
    EXPECT_EQ(p.GetSelectedRow(), 0);
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(p.btApply->Caption(), "Apply");
    EXPECT_EQ(p.width(), TDialogFrame::PickerWidth());
    p.show();
    Grab(p, "reference-source");
  });
  // The press returns only after the picker has closed, so the next lines already see the result.
  MouseDown(Panel(d, "pnRefSourceValue"));
  EXPECT_TRUE(d.isVisible());
  EXPECT_EQ(s->FReferenceSource, 1);
  EXPECT_EQ(Value(d, "RefSource"), " External");
  // Cancel and the keys change nothing.
  PickerChooses("TClockSourceListFrm", -1, [](TListPickerFrm& p) { EXPECT_EQ(p.GetSelectedRow(), 1); });
  MouseDown(Panel(d, "pnRefSource"));
  EXPECT_EQ(s->FReferenceSource, 1);
  // Both keys move the selection to row 2 first, so a key that wrongly applied the choice would
  // change the stored 1.
  for (const auto& key_text : {std::pair{Qt::Key_Escape, QString(QChar(27))}, std::pair{Qt::Key_Cancel, QString(QChar(3))}}) {
    const auto key = key_text.first;  // named copies: the lambdas capture them
    const auto text = key_text.second;
    Expect("TClockSourceListFrm", [&](TDialogForm& f) {
      dynamic_cast<TListPickerFrm&>(f).sgList->SetRow(2);
      Key(f, key, text);
      EXPECT_EQ(f.ModalResult(), mrCancel);
    });
    MouseDown(Panel(d, "pnRefSource"));
    EXPECT_EQ(s->FReferenceSource, 1);
  }
  // Enter, unlike the two keys above, applies the selected row and takes the source from 1 back to
  // 0.
  Expect("TClockSourceListFrm", [&](TDialogForm& f) {
    dynamic_cast<TListPickerFrm&>(f).sgList->SetRow(0);
    Key(f, Qt::Key_Return, "\r");
  });
  MouseDown(Panel(d, "pnRefSource"));
  EXPECT_EQ(s->FReferenceSource, 0);
  MouseDown(Panel(d, "pnRefOut"));
  EXPECT_TRUE(s->FReferenceOutEnable);
  EXPECT_EQ(Value(d, "RefOut"), " ON");
  MouseDown(Panel(d, "pnRefOutValue"));
  EXPECT_FALSE(s->FReferenceOutEnable);
  // The trigger output in use locks both rows.
  s->FTriggerOutEnable = true;
  s->FTriggerSource = 1;
  // The scanner fields were set directly, without the dialog knowing, so it has to be told to read
  // them again.
  d.Refresh();
  EXPECT_EQ(Value(d, "RefSource"), " Internal [TRIG OUT]");
  EXPECT_EQ(Value(d, "RefOut"), " OFF [TRIG OUT]");
  const size_t shown = Shown.size();
  MouseDown(Panel(d, "pnRefSource"));
  MouseDown(Panel(d, "pnRefOutValue"));
  // A locked reference source opens no picker, and a locked output keeps its state.
  EXPECT_EQ(Shown.size(), shown);
  EXPECT_FALSE(s->FReferenceOutEnable);
  EXPECT_TRUE(AllScriptsRan());
  EXPECT_TRUE(Unscripted.empty());
  s->FTriggerOutEnable = false;
  s->FTriggerSource = 0;
}

TEST_F(SystemDialog, StandbyInAndOutWithTheirWaits) {
  struct Case {
    // Leaving standby turns trigger mode 0 into 1, while 1 and 2 come back unchanged.
    int triggerMode;
    int modeAfter;
  } cases[] = {{0, 1}, {1, 1}, {2, 2}};
  StartSweeping(1);
  TScanner* s = Scanner();
  TSystemFrm d(nullptr);
  d.show();
  for (const Case& c : cases) {
    s->SetTriggerMode(c.triggerMode);
    uint32_t before = ovra::platform::GetTickMs();
    MouseDown(Panel(d, "pnStandbyModeValue"));
    EXPECT_TRUE(s->FStandby);
    EXPECT_EQ(Value(d, "StandbyMode"), " ON");
    // The press itself waits, at least 700 ms in each direction. The unsigned difference stays
    // right even if the tick counter wraps in between.
    EXPECT_GE(ovra::platform::GetTickMs() - before, 700u);
    // Once the press returns the sweep must already have stopped, not merely have been asked to.
    EXPECT_EQ(s->FSweepState, 0) << c.triggerMode;
    // Counted during standby, so that only a sweep made after waking can satisfy the wait at the
    // end of the loop.
    const int sweeps = Sweeps;
    before = ovra::platform::GetTickMs();
    MouseDown(Panel(d, "pnStandbyMode"));
    EXPECT_FALSE(s->FStandby);
    EXPECT_EQ(Value(d, "StandbyMode"), " OFF");
    EXPECT_GE(ovra::platform::GetTickMs() - before, 700u);
    EXPECT_EQ(s->FTriggerMode, c.modeAfter) << c.triggerMode;
    // Hold takes one single sweep; the others restart.
    ASSERT_TRUE(Until([&] { return Sweeps > sweeps; })) << c.triggerMode;
  }
}

// An analyzer that stops answering ends the standby wait on the clock.
TEST_F(SystemDialog, AStandbyWaitEndsWhenTheAnalyzerIsGone) {
  StartModel(1);
  TScanner* s = Scanner();
  // No analyzer is left to confirm the stop, so a wait that relied on its answer would never end.
  s->DisconnectAll();
  TSystemFrm d(nullptr);
  const uint32_t before = ovra::platform::GetTickMs();
  MouseDown(Panel(d, "pnStandbyMode"));
  EXPECT_TRUE(s->FStandby);
  // An upper limit here, where the test with a live analyzer has a lower one: the wait may run out
  // but not go on beyond 700 ms.
  EXPECT_LE(ovra::platform::GetTickMs() - before, 700u);
}

TEST_F(SystemDialog, PowerSourceFollowsTheCapabilityFlagsAndModel) {
  // The simulated analyzer reports the external supply only.
  StartModel(9);
  TScanner* s = Scanner();
  // from is the mode before the press and to the mode after it. On model 9 modes 1 and 2 end at 1
  // and mode 0 stays 0, shown as an error; on model 8 modes 0 and 1 both end at 2.
  struct Case {
    int model, from, to;
    const char* text;
  } cases[] = {{9, 0, 0, " Error"}, {9, 1, 1, " External"}, {9, 2, 1, " External"}, {8, 1, 2, " USB Type-C"},
               {8, 0, 2, " USB Type-C"}};
  for (const Case& c : cases) {
    Device->ModelIndex = c.model;
    s->FPowerSourceMode = c.from;
    TSystemFrm d(nullptr);
    const uint32_t before = ovra::platform::GetTickMs();
    MouseDown(Panel(d, "pnPowerSourceValue"));
    EXPECT_EQ(s->FPowerSourceMode, c.to) << c.model << " " << c.from;
    EXPECT_EQ(Value(d, "PowerSource"), c.text) << c.model << " " << c.from;
    // The pause of at least a second is required only when the mode really changes, for example
    // from 2 to 1 but not from 1 to 1.
    if (c.to != c.from) {
      EXPECT_GE(ovra::platform::GetTickMs() - before, 1000u);
    }
  }
  // A setting outside the table keeps the text.
  TSystemFrm d(nullptr);
  const std::string text = Value(d, "PowerSource");
  // 7 has no text of its own, so Refresh must leave the previous one standing.
  s->FPowerSourceMode = 7;
  d.Refresh();
  EXPECT_EQ(Value(d, "PowerSource"), text);
}

TEST_F(SystemDialog, PresetReReadsAndReLays) {
  StartModel(1);
  TSystemFrm d(nullptr);
  d.show();
  EXPECT_EQ(d.height(), RowsHeight(9));
  // The correction and the model index are both changed behind the open dialog, so only Preset can
  // bring its rows and texts up to date.
  Calibrator->SetSystemCorrectionOff(true);
  Device->ModelIndex = 0;
  MouseDown(d.btPreset);
  EXPECT_EQ(d.height(), RowsHeight(8));
  EXPECT_FALSE(Shows(d, "pnRefSource"));
  EXPECT_EQ(Value(d, "Model"), " " + Device->GetModelName());
  // Compared with what the calibrator says now, not with the true set above, because the preset
  // may have changed it.
  EXPECT_EQ(Value(d, "FactoryOff"), Calibrator->SystemCorrectionOff() ? " OFF" : " ON");
}

TEST_F(SystemDialog, SubDialogsRunWhileItIsHidden) {
  StartModel(1);
  // Must answer true before the dialog is built, otherwise the Plugins button starts disabled.
  AppServices.IsAutomationServerRegistered = [] { return true; };
  std::vector<std::string> order;
  for (const char* form : {"TAboutFrm", "TNetworkFrm", "TPluginsFrm", "TSelectorFrm"}) {
    // form is captured by value because the loop variable moves on before the scripts run.
    Expect(form, [&, form](TDialogForm& f) {
      // The selector belongs to the System dialog, the others to the
      // main window.
      auto* owner = dynamic_cast<TDialogForm*>(f.Owner());
      // The cast gives null when the owner is not a dialog, which is recorded as the main window.
      order.push_back(std::string(form) + " of " + (owner ? owner->FormClassName() : "main window"));
      f.CloseWith(mrOk);
    });
  }
  Expect("TSystemFrm", [&](TDialogForm& f) {
    auto& d = dynamic_cast<TSystemFrm&>(f);
    EXPECT_TRUE(d.btPlugins->isEnabled());
    MouseDown(d.btAbout);
    MouseDown(d.btNetworkSetup);
    MouseDown(d.btPlugins);
    MouseDown(Panel(d, "pnModelValue"));
    EXPECT_TRUE(d.isVisible());
    MouseDown(d.btOk);
  });
  EXPECT_EQ(OpenDialog({.FormClass = "TSystemFrm"}), mrOk);
  // The order follows the presses, and each sub-dialog is finished before the next press is made.
  EXPECT_EQ(order, (std::vector<std::string>{"TAboutFrm of main window", "TNetworkFrm of main window",
                                              "TPluginsFrm of main window", "TSelectorFrm of TSystemFrm"}));
  EXPECT_TRUE(AllScriptsRan());
}

TEST_F(SystemDialog, PluginsOnlyWhileTheAutomationServerIsRegistered) {
  StartModel(1);
  bool registered = false;
  AppServices.IsAutomationServerRegistered = [&] { return registered; };
  {
    TSystemFrm d(nullptr);
    EXPECT_FALSE(d.btPlugins->isEnabled());
    // A disabled button receives no mouse press, so the handler is called directly to show that it
    // refuses by itself.
    d.btPluginsMouseDown();
  }
  registered = true;
  TSystemFrm d(nullptr);
  EXPECT_TRUE(d.btPlugins->isEnabled());
  // Unregistered since the dialog opened: asked again on the press.
  registered = false;
  // The button still looks enabled, and the handler has to ask the hook again instead of relying
  // on the answer from opening time.
  MouseDown(d.btPlugins);
  EXPECT_TRUE(Shown.empty());
}

TEST_F(SystemDialog, ExitAnswersThreeOkAndKeysOneEscapeButtonTwo) {
  StartModel(1);
  // Exit answers mrAbort, which sets it apart from Ok and Cancel for the caller.
  Expect("TSystemFrm", [&](TDialogForm& f) { MouseDown(Child<QWidget>(f, "btExit")); });
  EXPECT_EQ(OpenDialog({.FormClass = "TSystemFrm"}), mrAbort);
  Expect("TSystemFrm", [&](TDialogForm& f) { MouseDown(Child<QWidget>(f, "btOk")); });
  EXPECT_EQ(OpenDialog({.FormClass = "TSystemFrm"}), mrOk);
  for (const auto& key_text : {std::pair{Qt::Key_Return, QString("\r")}, std::pair{Qt::Key_Escape, QString(QChar(27))},
                           std::pair{Qt::Key_Cancel, QString(QChar(3))}}) {
    const auto key = key_text.first;  // named copies: the lambdas capture them
    const auto text = key_text.second;
    // Escape and Cancel answer mrOk here, just as Return does: the row actions have already taken
    // effect, so there is nothing to discard.
    Expect("TSystemFrm", [&](TDialogForm& f) { Key(f, key, text); });
    EXPECT_EQ(OpenDialog({.FormClass = "TSystemFrm"}), mrOk);
  }
  // Clicking EscapeButton is a different path from the Escape key and gives mrCancel.
  Expect("TSystemFrm", [&](TDialogForm& f) { dynamic_cast<TSystemFrm&>(f).EscapeButton->Click(); });
  EXPECT_EQ(OpenDialog({.FormClass = "TSystemFrm"}), mrCancel);
  EXPECT_TRUE(AllScriptsRan());
}

TEST_F(SystemDialog, ShowsItselfAgainWhenActivatedWhileHidden) {
  StartModel(1);
  TSystemFrm d(nullptr);
  d.show();
  d.hide();
  // Called directly, so the test does not depend on the window system delivering an activation to
  // a hidden window.
  d.FormActivate();
  EXPECT_TRUE(d.isVisible());
}

}  // namespace
