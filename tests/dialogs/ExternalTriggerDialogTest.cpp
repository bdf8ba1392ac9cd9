// The trigger input and output dialogs and the trigger out mode picker:
// the two-valued rows and their toggles, the delay on the keypad as the
// scanner clamps and rounds it, the output's lock with its reasons, the
// positions numbered in opposite orders, and re-reading on every engine
// change.
#include "EngineDialogTestSupport.h"
#include "dialogs/setup/ExtTriggerModeUnit.h"
#include "dialogs/setup/ExternalTriggerInUnit.h"
#include "dialogs/setup/ExternalTriggerOutUnit.h"

namespace {

using namespace engine_dialog_test;

// Clicks, keys and scripted pickers drive the trigger input and output dialogs, and each result is
// read twice: from the scanner's field and from the text of the dialog's row. Most tests write the
// scanner's fields directly, so a dialog that is already open needs Refresh before its text can be
// compared. The last test goes through the scanner's setters and relies on the dialogs to re-read
// by themselves. A keypad or picker runs to its end inside the click that opens it, so its script
// has to be queued before that click.
class ExternalTrigger : public EngineDialogTest {};

TEST_F(ExternalTrigger, InputRowsShowTheirValuesAndToggleToZeroOrOne) {
  StartModel(7);
  TScanner* s = Scanner();
  TExternalTriggerInFrm d(nullptr);
  EXPECT_EQ(d.TopPanel->Caption(), "Trigger Input");
  // Six rows are the caption, the four settings and the buttons. With G at 6 that makes 6 * FH +
  // 42, and the Ok button starts below five rows and six gaps.
  EXPECT_EQ(d.height(), RowsHeight(6));
  EXPECT_EQ(d.btOk->geometry().top(), 6 * G() + 5 * FH());
  struct Label {
    const char* name;
    const char* text;
  } labels[] = {{"Event", " Event"}, {"Polarity", " Polarity"}, {"Position", " Position"}, {"Delay", " Delay"}};
  for (const Label& l : labels) EXPECT_EQ(Child<TLabelPanel>(d, ("pn" + std::string(l.name)).c_str())->Caption(), l.text);
  d.show();
  Grab(d, "trigger-input");
  // Any non-zero value listed here shows the second text and toggles to 0, so 5 and -2 do not
  // become 6 or -1. A zero toggles to 1.
  struct Case {
    const char* row;
    int32_t TScanner::*field;
    int value;       // set before the click
    const char* before;
    int after;       // after one click
    const char* text;
  } cases[] = {
      {"Event", &TScanner::FTriggerEvent, 0, " On Sweep", 1, " On Point"},
      {"Event", &TScanner::FTriggerEvent, 1, " On Point", 0, " On Sweep"},
      {"Event", &TScanner::FTriggerEvent, 5, " On Point", 0, " On Sweep"},
      {"Polarity", &TScanner::FTriggerInPolarity, 0, " Negative Edge", 1, " Positive Edge"},
      {"Polarity", &TScanner::FTriggerInPolarity, -2, " Positive Edge", 0, " Negative Edge"},
      // The input's positions: 0 before sampling, 1 before setup.
      {"Position", &TScanner::FTriggerInPosition, 0, " Before Sampling", 1, " Before Setup"},
      {"Position", &TScanner::FTriggerInPosition, 1, " Before Setup", 0, " Before Sampling"},
  };
  for (const Case& c : cases) {
    // The member pointer lets one loop write and check three different fields. The write goes past
    // the setters, hence the Refresh before the old text is compared.
    s->*c.field = c.value;
    d.Refresh();
    EXPECT_EQ(Value(d, c.row), c.before) << c.row << " " << c.value;
    // Odd values click the value panel and even ones the label panel, so Event and Position are
    // toggled from both halves of the row. For -2 the remainder is 0, which picks the label.
    MouseDown(Panel(d, std::string("pn") + c.row + (c.value % 2 ? "Value" : "")));
    EXPECT_EQ(s->*c.field, c.after) << c.row << " " << c.value;
    EXPECT_EQ(Value(d, c.row), c.text) << c.row << " " << c.value;
  }
}

TEST_F(ExternalTrigger, TheDelayGoesThroughTheKeypadInSecondsAndShowsWhatTheScannerHolds) {
  StartModel(7);
  TScanner* s = Scanner();
  TExternalTriggerInFrm d(nullptr);
  d.show();
  EXPECT_EQ(Value(d, "Delay"), " 0 ps");
  // The expected values show a range of 0 to 100 s and rounding to the nearest 100 ns: 150 s
  // becomes 100 s, -3 s becomes 0, 149 ns goes down to 100 ns and 151 ns up to 200 ns. The last
  // entry is 40 ns written in seconds, which rounds to 0.
  struct Case {
    const char* text;
    int unitTag;  // the unit key, -1: seconds (ms 204, us 304, ns 404)
    double stored;
    const char* shown;
  } cases[] = {
      {"150", -1, 100.0, " 100 s"},         {"-3", -1, 0.0, " 0 ps"},
      {"120", 404, 100e-9, " 100 ns"},      {"1.5", 304, 1.5e-6, " 1.5 us"},
      {"2.25", 204, 2.25e-3, " 2.25 ms"},   {"149", 404, 100e-9, " 100 ns"},
      {"151", 404, 200e-9, " 200 ns"},      {"0.00000004", -1, 0.0, " 0 ps"},
  };
  for (const Case& c : cases) {
    // Caller unit 0 means that the keypad hands over seconds whatever unit key was pressed: 120
    // with the ns key arrives as 120e-9 before the scanner rounds it.
    KeypadEnters(c.text, c.unitTag, [&](TDigitalKeyboardFrm& k) {
      EXPECT_EQ(k.TopPanel->Caption(), "Delay");
      EXPECT_EQ(k.ValueKind(), 1);
      EXPECT_EQ(k.CallerUnitIndex(), 0);
    });
    MouseDown(Panel(d, "pnDelayValue"));
    // The tolerance is far below the 100 ns step. At 100 s neighbouring doubles lie about 1.4e-14
    // apart, so there it demands the exact value.
    EXPECT_NEAR(s->FTriggerDelay, c.stored, 1e-15) << c.text;
    EXPECT_EQ(Value(d, "Delay"), c.shown) << c.text;
  }
  // Text that is no number keeps the keypad open and the delay as it was.
  for (const char* text : {"abc", "nan", "inf", "1e999"}) {
    Boxes.Errors.clear();
    bool stayed = false;
    Expect("TDigitalKeyboardFrm", [&](TDialogForm& f) {
      auto& k = dynamic_cast<TDigitalKeyboardFrm&>(f);
      k.CommonEdit->SetText(text);
      MouseDown(k.btApply);
      // The result has to be read between the two clicks: Apply must leave it at mrNone, and the
      // Cancel that follows, needed to end the keypad, sets it.
      stayed = k.ModalResult() == mrNone;
      MouseDown(k.btCancel);
    });
    MouseDown(Panel(d, "pnDelay"));
    EXPECT_TRUE(stayed) << text;
    // The 0.0 is what the last entry of the table above left in the scanner.
    EXPECT_NEAR(s->FTriggerDelay, 0.0, 1e-15) << text;
  }
  // Without the digital panel the row does nothing.
  ViewProperties->UseDigitalPanel = false;
  // Emptied first, so that a form found here afterwards could only come from the next click.
  Shown.clear();
  MouseDown(Panel(d, "pnDelayValue"));
  EXPECT_TRUE(Shown.empty());
  EXPECT_TRUE(AllScriptsRan());
}

TEST_F(ExternalTrigger, OutputEnableShowsItsLockReasonAndALockedClickDoesNothing) {
  StartModel(7);
  TScanner* s = Scanner();
  // With trigger source 1, a non-zero reference source gives REF IN even while the reference
  // output is on; reference source 0 with that output on gives REF OUT. With trigger source 0 the
  // reference settings do not lock, as {9, 0, 1, true, 1} shows. Sync source 2 gives TRIG BUS
  // SYNC.
  struct Case {
    int model;
    int triggerSource, referenceSource;
    bool referenceOut;
    int syncSource;
    const char* reason;  // empty: not locked
  } cases[] = {
      {7, 0, 0, false, 1, ""},        {7, 1, 1, false, 1, "REF IN"},  {7, 1, 2, true, 1, "REF IN"},
      {6, 1, 0, true, 1, "REF OUT"},  {9, 0, 0, false, 2, "TRIG BUS SYNC"},
      {8, 2, 0, true, 2, "TRIG BUS SYNC"}, {9, 0, 1, true, 1, ""},
      // Only model indexes 6 to 9 lock the output.
      {5, 1, 1, true, 2, ""},         {1, 1, 0, true, 2, ""},        {0, 1, 2, true, 2, ""},
  };
  for (const Case& c : cases) {
    Device->ModelIndex = c.model;
    s->FTriggerSource = c.triggerSource;
    s->FReferenceSource = c.referenceSource;
    s->FReferenceOutEnable = c.referenceOut;
    s->FSyncSource = c.syncSource;
    s->FTriggerOutEnable = false;
    // A new dialog for each case reads the fields set just above, so no Refresh is needed and no
    // text of the previous case can remain.
    TExternalTriggerOutFrm d(nullptr);
    d.show();
    const std::string reason = c.reason;
    EXPECT_EQ(Value(d, "EnableOut"), reason.empty() ? " OFF" : " OFF [" + reason + "]") << c.model << reason;
    EXPECT_EQ(d.LockReason(), reason);
    MouseDown(Panel(d, "pnEnableOutValue"));
    // The output starts off in each case, so one click leaves it on exactly where there is no
    // lock.
    EXPECT_EQ(s->FTriggerOutEnable, reason.empty()) << c.model << reason;
    EXPECT_EQ(Value(d, "EnableOut"), reason.empty() ? " ON" : " OFF [" + reason + "]") << c.model << reason;
    if (reason == "REF OUT") Grab(d, "trigger-output-locked");
    // Only an unlocked output is on by now; the second click, on the label this time, has to
    // switch it off again.
    if (!reason.empty()) continue;
    MouseDown(Panel(d, "pnEnableOut"));
    EXPECT_FALSE(s->FTriggerOutEnable);
    EXPECT_EQ(Value(d, "EnableOut"), " OFF");
  }
  s->FTriggerSource = 0;
  s->FReferenceSource = 0;
  s->FReferenceOutEnable = false;
  s->FSyncSource = 1;
}

TEST_F(ExternalTrigger, OutputPolarityTogglesAndThePositionComesFromTheSixRowPicker) {
  StartModel(7);
  TScanner* s = Scanner();
  TExternalTriggerOutFrm d(nullptr);
  EXPECT_EQ(d.TopPanel->Caption(), "Trigger Output");
  EXPECT_EQ(d.height(), RowsHeight(5));
  EXPECT_EQ(d.btOk->geometry().top(), 5 * G() + 4 * FH());
  d.show();
  Grab(d, "trigger-output");
  EXPECT_EQ(Value(d, "Polarity"), " Negative Edge");
  MouseDown(Panel(d, "pnPolarity"));
  EXPECT_EQ(s->FTriggerOutPolarity, 1);
  EXPECT_EQ(Value(d, "Polarity"), " Positive Edge");
  // A non-zero value other than 1 also toggles to 0.
  s->FTriggerOutPolarity = 3;
  MouseDown(Panel(d, "pnPolarityValue"));
  EXPECT_EQ(s->FTriggerOutPolarity, 0);
  EXPECT_EQ(Value(d, "Polarity"), " Negative Edge");
  // The output's positions: 0 before setup .. 5 measurement.
  const std::vector<std::string> names{"Before Setup", "Before Sampling", "After Sampling",
                                       "Ready for Trigger", "Sweep End", "Measurement"};
  // The order of the entries matters. Position 9 has no text of its own, so Refresh leaves the row
  // as the entry before it did, at After Sampling from position 2. Moving or inserting an entry
  // there changes the expected text.
  struct Case {
    int position;  // before
    int selected;  // the row the picker opens on
    int row;       // chosen, -1 cancelled
    int after;
    const char* text;
  } cases[] = {{0, 0, 5, 5, " Measurement"},     {5, 5, 3, 3, " Ready for Trigger"},
               {3, 3, 0, 0, " Before Setup"},    {2, 2, 1, 1, " Before Sampling"},
               {1, 1, -1, 1, " Before Sampling"}, {4, 4, 2, 2, " After Sampling"},
               // Outside the list: Before Setup selected, the text kept.
               {9, 0, -1, 9, " After Sampling"},  {-1, 0, 4, 4, " Sweep End"}};
  for (const Case& c : cases) {
    s->FTriggerOutPosition = c.position;
    d.Refresh();
    // Stays false if the picker never opens, so the check after the click proves both that the
    // picker ran and that the dialog was hidden meanwhile.
    bool hidden = false;
    PickerChooses("TExtTriggerModeFrm", c.row, [&](TListPickerFrm& p) {
      hidden = !d.isVisible();
      EXPECT_EQ(p.TopPanel->Caption(), "Trigger Out Mode");
      EXPECT_EQ(Rows(p), names);
      // Eight rows: the caption, the six modes and the buttons. All six modes are therefore
      // visible without scrolling.
      EXPECT_EQ(p.height(), 4 * G() + 8 * FH());
      EXPECT_EQ(p.sgList->VisibleRowCount(), 6);
      EXPECT_TRUE(p.ModalOnly());
      EXPECT_EQ(p.GetSelectedRow(), c.selected) << c.position;
      if (c.position == 3) {
        p.show();
        Grab(p, "trigger-out-mode-picker");
      }
    });
    MouseDown(Panel(d, c.row == 0 ? "pnPosition" : "pnPositionValue"));
    EXPECT_TRUE(hidden);
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(s->FTriggerOutPosition, c.after) << c.position;
    EXPECT_EQ(Value(d, "Position"), c.text) << c.position;
  }
  s->FTriggerOutPosition = 0;
  // Input and output number their positions in opposite orders.
  s->FTriggerInPosition = 0;
  // This dialog reads the scanner while it is constructed, so it needs no Refresh. The output
  // dialog does, as it still shows Sweep End from the last picker case.
  TExternalTriggerInFrm in(nullptr);
  d.Refresh();
  EXPECT_EQ(Value(in, "Position"), " Before Sampling");
  EXPECT_EQ(Value(d, "Position"), " Before Setup");
  EXPECT_TRUE(AllScriptsRan());
}

TEST_F(ExternalTrigger, BothDialogsFollowEveryEngineChangeAndCloseWithOkOrEscape) {
  StartModel(7);
  TScanner* s = Scanner();
  // The setters are called while the dialog is open, and no Refresh follows: the new texts can
  // only come from the dialog reacting to the change.
  Expect("TExternalTriggerInFrm", [&](TDialogForm& f) {
    s->SetTriggerEvent(1);
    s->SetTriggerInPolarity(1);
    s->SetTriggerDelay(0.0000015);
    EXPECT_EQ(Value(f, "Event"), " On Point");
    EXPECT_EQ(Value(f, "Polarity"), " Positive Edge");
    EXPECT_EQ(Value(f, "Delay"), " 1.5 us");
    Key(f, Qt::Key_Return, "\r");
  });
  EXPECT_EQ(OpenDialog({.FormClass = "TExternalTriggerInFrm"}), mrOk);
  // A lock that starts while the output dialog is open shows at once.
  Expect("TExternalTriggerOutFrm", [&](TDialogForm& f) {
    EXPECT_EQ(Value(f, "EnableOut"), " OFF");
    s->SetSyncSource(2);
    EXPECT_EQ(Value(f, "EnableOut"), " OFF [TRIG BUS SYNC]");
    s->SetSyncSource(1);
    EXPECT_EQ(Value(f, "EnableOut"), " OFF");
    s->SetTriggerOutEnable(true);
    EXPECT_EQ(Value(f, "EnableOut"), " ON");
    s->SetTriggerOutPosition(4);
    EXPECT_EQ(Value(f, "Position"), " Sweep End");
    Key(f, Qt::Key_Cancel, QString(QChar(3)));
  });
  EXPECT_EQ(OpenDialog({.FormClass = "TExternalTriggerOutFrm"}), mrOk);
  for (const char* form : {"TExternalTriggerInFrm", "TExternalTriggerOutFrm"}) {
    // The escape button cancels, but the Escape key closes with mrOk, as Return and the cancel key
    // do above. These dialogs have already applied each change, so the result undoes nothing.
    Expect(form, [&](TDialogForm& f) { dynamic_cast<TDialogFrame&>(f).EscapeButton->Click(); });
    EXPECT_EQ(OpenDialog({.FormClass = form}), mrCancel) << form;
    Expect(form, [&](TDialogForm& f) { Key(f, Qt::Key_Escape, QString(QChar(27))); });
    EXPECT_EQ(OpenDialog({.FormClass = form}), mrOk) << form;
  }
  s->SetTriggerOutEnable(false);
  EXPECT_TRUE(AllScriptsRan());
}

}  // namespace
