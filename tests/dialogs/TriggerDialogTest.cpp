// The Trigger dialog with its mode and source pickers on a running
// program: rows and source lists by model index, value texts that keep
// the panel's text for values outside their tables, the source lock and
// its live end, Single running one sweep, the external trigger dialogs
// opened while this one hides, keys and the soft key.
#include "EngineDialogTestSupport.h"
#include "dialogs/analysis/TriggerListUnit.h"
#include "dialogs/setup/TriggerDialogUnit.h"
#include "dialogs/setup/TriggerSourceListUnit.h"
#include "display/SoftKeyBars.h"
#include "platform/qt/Forms.h"

namespace {

using namespace engine_dialog_test;

// Each test starts the program with StartModel or StartSweeping and then works on the engine
// through Scanner() and on the model through Device->ModelIndex. Engine fields written directly,
// such as FTriggerSource, set up a state, and a dialog shows it once it is built or refreshed; the
// setters are used where an open dialog has to follow by itself. A click that opens another form
// returns only after that form has closed, so what the inner form does is registered beforehand
// with Expect or PickerChooses. Shown collects the class names of the opened forms in order.
class TriggerDialog : public EngineDialogTest {};

// Both forms are built anew for every index and measured before any show(), so their layout has to
// be complete when the constructor returns.
TEST_F(TriggerDialog, RowsAndTheSourceListFollowTheModelIndex) {
  StartModel(7);
  struct Case {
    int model;
    bool connectors;
    std::vector<std::string> sources;
  } cases[] = {
      {0, false, {"Internal", "Bus"}},           {1, false, {"Internal", "External", "Bus"}},
      {2, false, {"Internal", "Bus"}},           {3, false, {"Internal", "External", "Bus"}},
      {4, false, {"Internal", "Bus"}},           {5, true, {"Internal", "External", "Bus"}},
      {6, true, {"Internal", "External", "Bus"}}, {7, true, {"Internal", "External", "Bus"}},
      {8, true, {"Internal", "External", "Bus"}}, {9, true, {"Internal", "External", "Bus"}},
  };
  for (const Case& c : cases) {
    Device->ModelIndex = c.model;
    TTriggerFrm d(nullptr);
    // The connector buttons add two rows. The source list is independent of them: models 1 and 3
    // have four rows and still offer External.
    const int rows = c.connectors ? 6 : 4;
    EXPECT_EQ(d.TopPanel->Caption(), "Trigger") << c.model;
    EXPECT_EQ(Child<TLabelPanel>(d, "pnTrigger")->Caption(), " Trigger Mode");
    EXPECT_EQ(Child<TLabelPanel>(d, "pnTriggerSource")->Caption(), " Trigger Source");
    EXPECT_EQ(d.height(), RowsHeight(rows)) << c.model;
    EXPECT_EQ(d.width(), TDialogFrame::DialogWidth());
    // Ok stands in the last row. Each row above it takes one height and one gap, after a leading
    // gap, so its top is at 6 gaps and 5 heights with six rows, and at 4 gaps and 3 heights with
    // four.
    EXPECT_EQ(d.btOk->geometry().top(), rows * G() + (rows - 1) * FH()) << c.model;
    // Without the connectors both buttons can be neither seen nor clicked.
    EXPECT_EQ(d.btExtTriggerIn->geometry().isEmpty(), !c.connectors) << c.model;
    EXPECT_EQ(d.btExtTriggerOut->geometry().isEmpty(), !c.connectors) << c.model;
    if (c.connectors) {
      EXPECT_EQ(d.btExtTriggerIn->Caption(), "Trigger Input");
      // The same sum for the fifth row, the one just above Ok.
      EXPECT_EQ(d.btExtTriggerOut->geometry().top(), 5 * G() + 4 * FH());
    }
    TTriggerSourceListFrm p(nullptr);
    EXPECT_EQ(p.TopPanel->Caption(), "Trigger Source");
    EXPECT_EQ(Rows(p), c.sources) << c.model;
    const int n = static_cast<int>(c.sources.size());
    // Only the heights grow with the list, the gaps stay four: two sources give 4 gaps and 4
    // heights, three give 4 gaps and 5 heights.
    EXPECT_EQ(p.height(), 4 * G() + (n + 2) * FH()) << c.model;
    EXPECT_EQ(p.btApply->Caption(), "Ok");
    EXPECT_EQ(p.btCancel->Caption(), "Cancel");
    EXPECT_TRUE(p.ModalOnly());
    EXPECT_FALSE(p.HandlesRefresh);
    if (c.model == 0 || c.model == 7) {
      d.show();
      p.show();
      Grab(d, c.model == 0 ? "trigger-four-rows" : "trigger-six-rows");
      Grab(p, c.model == 0 ? "trigger-source-picker-two-rows" : "trigger-source-picker-three-rows");
    }
  }
}

TEST_F(TriggerDialog, ModeAndSourceTextsAndValuesOutsideTheirTablesKeepThePanelsText) {
  StartModel(1);
  TScanner* s = Scanner();
  // Values outside the tables from the start: the panels stay as made.
  s->FTriggerMode = 7;
  s->FTriggerSource = -1;
  TTriggerFrm d(nullptr);
  EXPECT_EQ(Value(d, "Trigger"), "");
  EXPECT_EQ(Value(d, "TriggerSource"), "");
  struct Case {
    int mode, source;
    const char* modeText;
    const char* sourceText;
  } cases[] = {{0, 0, " Hold", " Internal"},     {1, 1, " Single", " External"},
               {2, 2, " Continuous", " Bus"},     {3, 3, " Continuous", " Bus"},
               {-1, 1, " Continuous", " External"}, {0, 99, " Hold", " External"}};
  // One dialog serves all the cases, so their order matters: a value outside its table shows what
  // an earlier case left. Mode 3 and then mode -1 keep " Continuous" from mode 2, and source 99
  // keeps " External" from the case before it.
  for (const Case& c : cases) {
    s->FTriggerMode = c.mode;
    s->FTriggerSource = c.source;
    // The fields were written without their setters, so the dialog has to be told to read them
    // again.
    d.Refresh();
    EXPECT_EQ(Value(d, "Trigger"), c.modeText) << c.mode;
    EXPECT_EQ(Value(d, "TriggerSource"), c.sourceText) << c.source;
  }
  s->FTriggerMode = 2;
  s->FTriggerSource = 0;
}

// A row is a position in the model's own list, not a source value. Model 0 lists Internal and Bus,
// so its row 1 stands for source 2, while on model 7 row 1 is External, source 1. A source that
// has no row opens the picker on row 0.
TEST_F(TriggerDialog, TheSourcePickerSelectsByItsListAndAppliesTheChosenSource) {
  StartModel(7);
  TScanner* s = Scanner();
  struct Case {
    int model, source;
    int selected;  // the row the picker opens on
    int row;       // chosen, -1 cancelled
    // The engine's source value after the picker has closed, not a row.
    int after;
    const char* text;
  } cases[] = {
      {0, 0, 0, 1, 2, " Bus"},       {0, 2, 1, 0, 0, " Internal"},
      // External on a model without the row: Internal selected, Cancel keeps it.
      {0, 1, 0, -1, 1, " External"}, {4, 1, 0, 0, 0, " Internal"},
      {1, 0, 0, 1, 1, " External"},  {3, 1, 1, 2, 2, " Bus"},
      {7, 2, 2, 1, 1, " External"},  {7, 5, 0, 0, 0, " Internal"},
      {9, 0, 0, 2, 2, " Bus"},
  };
  for (const Case& c : cases) {
    Device->ModelIndex = c.model;
    s->FTriggerSource = c.source;
    // With the trigger output enabled, models 6 and up lock the source, and the click below would
    // open no picker.
    s->FTriggerOutEnable = false;
    TTriggerFrm d(nullptr);
    d.show();
    // Set only inside the script, so the check after the click also fails when the picker never
    // opened.
    bool hidden = false;
    PickerChooses("TTriggerSourceListFrm", c.row, [&](TListPickerFrm& p) {
      hidden = !d.isVisible();
      EXPECT_EQ(p.Owner(), static_cast<QWidget*>(MainFrm));
      EXPECT_EQ(p.GetSelectedRow(), c.selected) << c.model << " " << c.source;
    });
    // Cases that choose row 1 click the caption panel, the others the value panel, so both are
    // shown to open the picker.
    MouseDown(Panel(d, c.row == 1 ? "pnTriggerSource" : "pnTriggerSourceValue"));
    EXPECT_TRUE(hidden);
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(s->FTriggerSource, c.after) << c.model << " " << c.source;
    EXPECT_EQ(Value(d, "TriggerSource"), c.text) << c.model << " " << c.source;
  }
  EXPECT_TRUE(AllScriptsRan());
}

TEST_F(TriggerDialog, TheSourcePickerIsLaidOutAgainAfterThePicker) {
  StartModel(7);
  TTriggerFrm d(nullptr);
  d.show();
  EXPECT_EQ(d.height(), RowsHeight(6));
  // The analyzer model changes while the picker runs: the dialog comes back
  // in the layout of the new model.
  Expect("TTriggerSourceListFrm", [&](TDialogForm& f) {
    Device->ModelIndex = 1;
    // Cancelled on purpose: the new layout has to come from the return to the dialog, not from an
    // applied source.
    f.CloseWith(mrCancel);
  });
  MouseDown(Panel(d, "pnTriggerSource"));
  EXPECT_EQ(d.height(), RowsHeight(4));
  EXPECT_TRUE(d.btExtTriggerIn->geometry().isEmpty());
}

TEST_F(TriggerDialog, ALockedSourceShowsItsReasonOpensNothingAndEndsAtOnce) {
  StartModel(7);
  TScanner* s = Scanner();
  for (int model = 0; model <= 9; ++model) {
    Device->ModelIndex = model;
    s->FTriggerSource = 0;
    s->FTriggerOutEnable = true;
    TTriggerFrm d(nullptr);
    d.show();
    // Having connectors is not enough for the lock: model 5 has them and its source stays free
    // with the output enabled.
    const bool locked = model >= 6;
    EXPECT_EQ(Value(d, "TriggerSource"), locked ? " Internal [locked by TRIG OUT]" : " Internal") << model;
    EXPECT_EQ(d.LockReason(), locked ? "TRIG OUT" : "") << model;
    if (locked) {
      // Emptied so that the check below counts only what the two clicks open.
      Shown.clear();
      MouseDown(Panel(d, "pnTriggerSourceValue"));
      MouseDown(Panel(d, "pnTriggerSource"));
      EXPECT_TRUE(Shown.empty()) << model;
      EXPECT_EQ(s->FTriggerSource, 0);
      if (model == 7) Grab(d, "trigger-source-locked");
    }
  }
  s->FTriggerOutEnable = false;
  // Open on the main window's refresh list: the lock shows and ends as the
  // engine changes.
  Device->ModelIndex = 7;
  Expect("TTriggerFrm", [&](TDialogForm& f) {
    EXPECT_EQ(Value(f, "TriggerSource"), " Internal");
    // The setter, unlike the field writes above, reaches the open dialog, whose text changes with
    // no Refresh() here.
    s->SetTriggerOutEnable(true);
    EXPECT_EQ(Value(f, "TriggerSource"), " Internal [locked by TRIG OUT]");
    s->SetTriggerOutEnable(false);
    EXPECT_EQ(Value(f, "TriggerSource"), " Internal");
    s->SetTriggerSource(2);
    EXPECT_EQ(Value(f, "TriggerSource"), " Bus");
    s->SetTriggerMode(0);
    EXPECT_EQ(Value(f, "Trigger"), " Hold");
    MouseDown(Child<QWidget>(f, "btOk"));
  });
  EXPECT_EQ(OpenDialog({.FormClass = "TTriggerFrm"}), mrOk);
}

TEST_F(TriggerDialog, SingleRunsOneSweepAndTheModeThenReadsHold) {
  StartSweeping(1);
  TScanner* s = Scanner();
  TTriggerFrm d(nullptr);
  d.show();
  EXPECT_EQ(Value(d, "Trigger"), " Continuous");
  PickerChooses("TTriggerListFrm", 0, [&](TListPickerFrm& p) {
    EXPECT_EQ(p.TopPanel->Caption(), "Trigger Mode");
    EXPECT_EQ(Rows(p), (std::vector<std::string>{"Hold", "Single", "Continuous"}));
    EXPECT_EQ(p.height(), 4 * G() + 5 * FH());
    // Mode values equal their rows, 0 Hold, 1 Single, 2 Continuous, so no mapping by model is
    // needed as for the sources.
    EXPECT_EQ(p.GetSelectedRow(), 2);
    EXPECT_TRUE(p.ModalOnly());
    p.show();
    Grab(p, "trigger-mode-picker");
  });
  MouseDown(Panel(d, "pnTrigger"));
  EXPECT_EQ(s->FTriggerMode, 0);
  EXPECT_EQ(Value(d, "Trigger"), " Hold");
  EXPECT_EQ(s->GetSweepState(), 0);
  // Single: one sweep, then Hold, shown by the open dialog.
  const int before = Sweeps;
  PickerChooses("TTriggerListFrm", 1, [&](TListPickerFrm& p) { EXPECT_EQ(p.GetSelectedRow(), 0); });
  MouseDown(Panel(d, "pnTriggerValue"));
  EXPECT_EQ(s->FTriggerMode, 1);
  EXPECT_EQ(Value(d, "Trigger"), " Single");
  ASSERT_TRUE(Until([&] { return s->FTriggerMode == 0; }));
  EXPECT_EQ(Sweeps, before + 1);
  EXPECT_EQ(Value(d, "Trigger"), " Hold");
  // Keeps the event loop turning after the mode has fallen back to Hold, so that a second sweep,
  // if one were started, would be counted.
  for (int i = 0; i < 50; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  EXPECT_EQ(Sweeps, before + 1);
  // Continuous again; a mode outside the list opens on Hold and Cancel
  // keeps the mode and its text.
  PickerChooses("TTriggerListFrm", 2, [&](TListPickerFrm& p) { EXPECT_EQ(p.GetSelectedRow(), 0); });
  MouseDown(Panel(d, "pnTrigger"));
  EXPECT_TRUE(SweepsMore(2));
  // Written past the setter, so the text stays the " Continuous" of the last choice, though the
  // picker finds no row for 9 and opens on row 0.
  s->FTriggerMode = 9;
  PickerChooses("TTriggerListFrm", -1, [&](TListPickerFrm& p) { EXPECT_EQ(p.GetSelectedRow(), 0); });
  MouseDown(Panel(d, "pnTrigger"));
  EXPECT_EQ(s->FTriggerMode, 9);
  EXPECT_EQ(Value(d, "Trigger"), " Continuous");
  s->FTriggerMode = 2;
  EXPECT_TRUE(AllScriptsRan());
}

TEST_F(TriggerDialog, TheExternalTriggerDialogsOpenWhileThisOneHides) {
  StartModel(7);
  TTriggerFrm d(nullptr);
  d.show();
  struct Case {
    TSoftButton* button;
    const char* form;
  } cases[] = {{d.btExtTriggerIn, "TExternalTriggerInFrm"}, {d.btExtTriggerOut, "TExternalTriggerOutFrm"}};
  for (const Case& c : cases) {
    bool hidden = false;
    Expect(c.form, [&](TDialogForm& f) {
      hidden = !d.isVisible();
      EXPECT_TRUE(f.IsModal());
      EXPECT_EQ(f.Owner(), static_cast<QWidget*>(MainFrm));
      MouseDown(Child<QWidget>(f, "btOk"));
    });
    MouseDown(c.button);
    EXPECT_TRUE(hidden) << c.form;
    EXPECT_TRUE(d.isVisible()) << c.form;
  }
  // One that throws still brings the dialog back.
  Expect("TExternalTriggerOutFrm", [](TDialogForm&) { throw std::runtime_error("output failed"); });
  MouseDown(d.btExtTriggerOut);
  EXPECT_TRUE(d.isVisible());
  EXPECT_EQ(Boxes.Errors, std::vector<std::string>{"output failed"});
  // The output dialog stands here twice, since the one that threw had already been recorded as
  // shown.
  EXPECT_EQ(Shown, (std::vector<std::string>{"TExternalTriggerInFrm", "TExternalTriggerOutFrm",
                                             "TExternalTriggerOutFrm"}));
}

TEST_F(TriggerDialog, KeysPressOkEscapeCancelsAndTheSoftKeysOpenTriggerAndDevices) {
  StartModel(1);
  // All three keys end in mrOk, the Escape key included; mrCancel comes from the dialog's
  // EscapeButton, clicked further down.
  for (const auto& key_text : {std::pair{Qt::Key_Return, QString("\r")}, std::pair{Qt::Key_Escape, QString(QChar(27))},
                           std::pair{Qt::Key_Cancel, QString(QChar(3))}}) {
    const auto key = key_text.first;  // named copies: the lambdas capture them
    const auto text = key_text.second;
    Expect("TTriggerFrm", [&](TDialogForm& f) { Key(f, key, text); });
    EXPECT_EQ(OpenDialog({.FormClass = "TTriggerFrm"}), mrOk);
  }
  Expect("TTriggerFrm", [&](TDialogForm& f) { dynamic_cast<TTriggerFrm&>(f).EscapeButton->Click(); });
  EXPECT_EQ(OpenDialog({.FormClass = "TTriggerFrm"}), mrCancel);
  struct Case {
    int key;
    const char* form;
  } cases[] = {{1, "TTriggerFrm"}, {6, "TDeviceListFrm"}};
  for (const Case& c : cases) {
    Shown.clear();
    Expect(c.form, [&](TDialogForm& f) {
      EXPECT_TRUE(f.IsModal());
      EXPECT_EQ(f.Owner(), static_cast<QWidget*>(MainFrm));
      MouseDown(Child<QWidget>(f, "btOk"));
    });
    TSoftKeyBar* bar = MainFrm->RightBar;
    // The handler receives only the bar, so the key being pressed has to be set as the hovered one
    // before the call.
    bar->HoverIndex = c.key;
    ASSERT_TRUE(bar->OnButtonClick);
    bar->OnButtonClick(bar);
    EXPECT_EQ(Shown, std::vector<std::string>{c.form});
    // Once closed, no form of the class may be left behind.
    EXPECT_EQ(CountForms(c.form), 0) << c.form;
  }
  EXPECT_TRUE(TDialogFactory::Instance().Unserved().empty());
}

}  // namespace
