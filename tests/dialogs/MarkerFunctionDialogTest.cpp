// The marker function dialogs: the math menu owning its four dialogs, the
// statistics, flatness, bandwidth and RF filter settings with the settings
// the marker list refuses, the marker number and bandwidth reference
// pickers (rows only for stored values they hold), re-reads, and the keys
// of every marker dialog.
#include "MarkerDialogTestSupport.h"
#include "dialogs/analysis/BandwidthSearchUnit.h"
#include "dialogs/analysis/MarkerDialogSupport.h"
#include "dialogs/analysis/MarkerFlatnessUnit.h"
#include "dialogs/analysis/MarkerMathDialogUnit.h"
#include "dialogs/analysis/MarkerNumListUnit.h"
#include "dialogs/analysis/MarkerStatisticsUnit.h"
#include "dialogs/analysis/RFFilterStatUnit.h"
#include "dialogs/analysis/SearchRefListUnit.h"
#include "platform/qt/StringGrid.h"

namespace {

using namespace ovra::platform;
using marker_dialog_test::MarkerDialogTest;

// Adds a scripted step for the marker number picker. Expect registers what to do with the next
// form of a class, so a script has to be in place before the click that opens the form.
class MarkerFunctions : public MarkerDialogTest {
 protected:
  // The next marker number picker selects the row and applies it; notes the
  // row it opened on.
  void ExpectNumber(int row, int* openedOn = nullptr) {
    // The script runs after this method has returned, so row and the pointer are captured by
    // value; the int behind openedOn must still exist when the picker opens.
    Expect("TMarkerNumListFrm", [row, openedOn](TDialogForm& f) {
      auto& p = dynamic_cast<TMarkerNumListFrm&>(f);
      // Read before SetRow, which would replace the row the picker chose for the stored number.
      if (openedOn) *openedOn = p.GetSelectedRow();
      // Row 0 is the reference, stored as 15; row n is Marker n, stored as n - 1. Row 3 therefore
      // stores 2.
      p.sgList->SetRow(row);
      MouseDown(p.btApply);
    });
  }
};

// Each pass scripts a dialog, presses its key and then checks what the script noted. This relies
// on the press returning only after the dialog has closed.
TEST_F(MarkerFunctions, TheMathMenuOwnsItsFourDialogsAndHidesWhileEachRuns) {
  TMarkerMathFrm m(MainFrm);
  m.show();
  const int G = TDialogFrame::Gap(), FH = TDialogFrame::FieldHeight();
  // Six field heights with a gap above, below and between them, which makes seven gaps.
  EXPECT_EQ(m.height(), 7 * G + 6 * FH);
  EXPECT_EQ(m.TopPanel->Caption(), "Marker Math");
  Grab(m, "marker-math");
  const struct {
    TSoftButton* key;
    const char* caption;
    const char* formClass;
  } keys[] = {{m.bt1Statistic, "Statistics", "TMarkerStatisticsFrm"},
              {m.bt1Flatness, "Flatness", "TMarkerFlatnessFrm"},
              {m.bt1BandwidthSearch, "Bandwidth Search", "TBandwidthSearchFrm"},
              {m.bt1RFFilterStats, "RF Filter Stats", "TRFFilterStatFrm"}};
  for (const auto& k : keys) {
    EXPECT_EQ(k.key->Caption(), k.caption);
    // Both are declared inside the loop, so a dialog that never opened cannot pass on the values
    // of the one before. They are noted in the script because the menu is hidden only while the
    // dialog runs.
    QWidget* owner = nullptr;
    bool hidden = false;
    Expect(k.formClass, [&](TDialogForm& f) {
      owner = f.Owner();
      hidden = !m.isVisible();
      Grab(f, std::string("marker-function-") + k.formClass);
      MouseDown(Child<TSoftButton>(f, "btOk"));
    });
    MouseDown(k.key);
    EXPECT_EQ(owner, &m) << k.formClass;
    EXPECT_TRUE(hidden);
    EXPECT_TRUE(m.isVisible());
  }
  // Checks placed inside a script are skipped silently if its form never opens; this catches that.
  EXPECT_TRUE(AllScriptsRan());
}

// Both dialogs work on the active trace's marker list, so the markers added for the statistics
// part are still there for flatness. Clicks alternate between caption and value panels because
// either one must act.
TEST_F(MarkerFunctions, StatisticsAndFlatnessShowWhatTheMarkerListKeeps) {
  TMarkerStatisticsFrm s(MainFrm);
  const int G = TDialogFrame::Gap(), FH = TDialogFrame::FieldHeight();
  EXPECT_EQ(s.height(), 7 * G + 6 * FH);
  // A new trace.
  EXPECT_EQ(Value(s, "Statistics"), " OFF");
  EXPECT_EQ(Value(s, "StatisticRange"), " OFF");
  // The stored numbers count from zero: start 0 reads as Marker 1 and stop 1 as Marker 2.
  EXPECT_EQ(Value(s, "StatisticStart"), " Marker 1");
  EXPECT_EQ(Value(s, "StatisticStop"), " Marker 2");
  EXPECT_EQ(Label(s, "StatisticStart")->Caption(), " Statistic Start");
  // The range stays off with fewer than two markers.
  AddMarkers(1);
  // With one marker in the list, the default stop, Marker 2, does not exist.
  MouseDown(ValuePanel(s, "StatisticRange"));
  EXPECT_EQ(Value(s, "StatisticRange"), " OFF");
  // The argument is a total, not an increment: two markers are added here. The third is needed so
  // that Marker 3 can become the stop with the range still on.
  AddMarkers(3);
  MouseDown(Label(s, "StatisticRange"));
  EXPECT_EQ(Value(s, "StatisticRange"), " ON");
  MouseDown(ValuePanel(s, "Statistics"));
  EXPECT_TRUE(Markers().Statistics);
  EXPECT_EQ(Value(s, "Statistics"), " ON");
  // Marker 3 as the stop; then the reference (off) as the start: the range
  // goes off.
  int opened = -1;
  ExpectNumber(3, &opened);
  MouseDown(ValuePanel(s, "StatisticStop"));
  EXPECT_EQ(opened, 2);  // stored 1: "Marker 2"
  EXPECT_EQ(Markers().StatStop, 2);
  EXPECT_EQ(Value(s, "StatisticStop"), " Marker 3");
  EXPECT_EQ(Value(s, "StatisticRange"), " ON");
  // Picking row 0 stores 15. The reference is not enabled, so the range loses a valid start and is
  // switched off by the pick itself, without a click on its own row.
  ExpectNumber(0);
  MouseDown(Label(s, "StatisticStart"));
  EXPECT_EQ(Markers().StatStart, 15);
  EXPECT_EQ(Value(s, "StatisticStart"), " Reference Marker");
  EXPECT_EQ(Value(s, "StatisticRange"), " OFF");
  Grab(s, "marker-statistics");

  TMarkerFlatnessFrm f(MainFrm);
  EXPECT_EQ(f.height(), 6 * G + 5 * FH);
  MouseDown(ValuePanel(f, "Flatness"));
  EXPECT_EQ(Value(f, "Flatness"), " ON");
  // The same marker for start and stop switches flatness off.
  ExpectNumber(1);
  MouseDown(ValuePanel(f, "FlatnessStop"));
  EXPECT_EQ(Value(f, "FlatnessStop"), " Marker 1");
  EXPECT_EQ(Value(f, "Flatness"), " OFF");
  // Start and stop still name the same marker, so switching on is refused as well: the rule holds
  // for the toggle and not just for a change of marker.
  MouseDown(ValuePanel(f, "Flatness"));
  EXPECT_EQ(Value(f, "Flatness"), " OFF");
  EXPECT_TRUE(AllScriptsRan());
  // The marker pickers leave the dialog visible.
  s.show();
  bool visible = false;
  Expect("TMarkerNumListFrm", [&](TDialogForm& p) {
    visible = s.isVisible();
    // Owned by the main form, unlike the four function dialogs opened from the math menu, which
    // the menu owns.
    EXPECT_EQ(p.Owner(), static_cast<QWidget*>(MainFrm));
    MouseDown(dynamic_cast<TMarkerNumListFrm&>(p).btCancel);
  });
  MouseDown(ValuePanel(s, "StatisticStop"));
  EXPECT_TRUE(visible);
  // Still 2 from the earlier pick of Marker 3, since the picker was cancelled.
  EXPECT_EQ(Markers().StatStop, 2);
}

TEST_F(MarkerFunctions, BandwidthTypeReferenceAndThresholdWithStimulusDigits) {
  TBandwidthSearchFrm b(MainFrm);
  b.show();
  EXPECT_EQ(Value(b, "BandwidthSearch"), " OFF");
  EXPECT_EQ(Value(b, "TypeSearch"), " BandPass");
  EXPECT_EQ(Value(b, "SearchRefTo"), " Maximum");
  // -3 dB with eight significant digits (the stimulus count, not five).
  EXPECT_EQ(Value(b, "Bandwidth"), " -3.0000000 dB");
  EXPECT_EQ(Label(b, "Bandwidth")->Caption(), " Bandwidth Value");
  // Starting from BandPass, three clicks cover the change in both directions and leave the type on
  // Notch.
  for (const char* type : {" Notch", " BandPass", " Notch"}) {
    MouseDown(ValuePanel(b, "TypeSearch"));
    EXPECT_EQ(Value(b, "TypeSearch"), type);
  }
  // Another stored type shows the prefix and a click makes it band-pass.
  Markers().BandwidthType = 4;
  // The field is written directly here, not through a setter, so the dialog is told to read it
  // again.
  b.Refresh();
  EXPECT_EQ(Value(b, "TypeSearch"), " ");
  MouseDown(Label(b, "TypeSearch"));
  EXPECT_EQ(Markers().BandwidthType, 0);
  MouseDown(ValuePanel(b, "BandwidthSearch"));
  EXPECT_TRUE(Markers().BandwidthSearch);
  // The reference picker hides the dialog.
  bool hidden = false;
  Expect("TSearchRefListFrm", [&](TDialogForm& f) {
    hidden = !b.isVisible();
    auto& p = dynamic_cast<TSearchRefListFrm&>(f);
    // Rows here equal the stored value with no offset: row 2 stores 2, the minimum.
    p.sgList->SetRow(2);
    MouseDown(p.btApply);
  });
  MouseDown(ValuePanel(b, "SearchRefTo"));
  EXPECT_TRUE(hidden);
  EXPECT_EQ(Markers().BandwidthRef, 2);
  EXPECT_EQ(Value(b, "SearchRefTo"), " Minimum");
  // The threshold as typed; a text that is no number changes nothing.
  TKeypadSeen seen;
  // The script notes the keypad's contents before typing, so seen.Shown is the old threshold, -3,
  // in short form and not padded to eight digits as in the dialog.
  ExpectKeypad("-6", &seen);
  MouseDown(ValuePanel(b, "Bandwidth"));
  EXPECT_TRUE(b.isVisible());
  EXPECT_EQ(seen.Caption, "Bandwidth Value");
  EXPECT_EQ(seen.Kind, 5);
  EXPECT_EQ(seen.Shown, "-3");
  EXPECT_EQ(Markers().BandwidthValue, -6);
  EXPECT_EQ(Value(b, "Bandwidth"), " -6.0000000 dB");
  ExpectKeypad("minus six", &seen);
  MouseDown(ValuePanel(b, "Bandwidth"));
  // Applying text that is not a number leaves the modal result at 0, which is what StayedOpen
  // records.
  EXPECT_TRUE(seen.StayedOpen);
  EXPECT_EQ(Markers().BandwidthValue, -6);
  // Five significant digits give -6.0000, one before the point and four after. TearDown sets the
  // count back to 8, so the change does not reach later tests.
  ViewProperties->SetArgumentDigits(5);
  b.Refresh();
  EXPECT_EQ(Value(b, "Bandwidth"), " -6.0000 dB");
  Grab(b, "bandwidth-search");
  EXPECT_TRUE(AllScriptsRan());
}

// Only the passband markers decide whether the statistics may be on; the stopband numbers are
// stored without that check.
TEST_F(MarkerFunctions, RFFilterStatsShowTheValidStateAndTakeTheirMarkers) {
  TRFFilterStatFrm r(MainFrm);
  const int G = TDialogFrame::Gap(), FH = TDialogFrame::FieldHeight();
  EXPECT_EQ(r.height(), 8 * G + 7 * FH);
  EXPECT_EQ(Value(r, "PassbandStart"), " Marker 1");
  EXPECT_EQ(Value(r, "PassbandStop"), " Marker 2");
  EXPECT_EQ(Value(r, "StopbandStart"), " Marker 3");
  EXPECT_EQ(Value(r, "StopbandStop"), " Marker 4");
  // A passband marker missing: the switch is refused.
  AddMarkers(1);
  MouseDown(ValuePanel(r, "RFFiltesStats"));
  EXPECT_EQ(Value(r, "RFFiltesStats"), " OFF");
  EXPECT_FALSE(Markers().RFFilterStats);
  // Two markers satisfy the default passband, Markers 1 and 2. The default stopband, Markers 3 and
  // 4, is still missing, yet the switch is accepted.
  AddMarkers(2);
  MouseDown(ValuePanel(r, "RFFiltesStats"));
  EXPECT_EQ(Value(r, "RFFiltesStats"), " ON");
  // The stopband takes any number, the passband is checked again.
  ExpectNumber(15);
  MouseDown(ValuePanel(r, "StopbandStop"));
  // Row 15 stores 14. Marker 15 does not exist in a list of two and is kept all the same.
  EXPECT_EQ(Markers().StopbandStop, 14);
  EXPECT_EQ(Value(r, "StopbandStop"), " Marker 15");
  ExpectNumber(6);
  MouseDown(ValuePanel(r, "PassbandStop"));
  // Row 6 stores 5, naming Marker 6. With two markers the passband is no longer valid, so the
  // statistics go off.
  EXPECT_EQ(Markers().PassbandStop, 5);
  EXPECT_EQ(Value(r, "RFFiltesStats"), " OFF");
  Grab(r, "rf-filter-stats");
  EXPECT_TRUE(AllScriptsRan());
}

TEST_F(MarkerFunctions, MarkerNumberPickerHoldsSixteenRowsAndSelectsOnlyThoseItHas) {
  double stored = 0;
  std::vector<double> set;
  // The picker gets its number through the second callback and hands the choice to the first, so
  // this test needs no markers. Both capture by reference: changing stored sets what the next
  // picker opens on.
  TMarkerNumListFrm layout(MainFrm, [&](double n) { set.push_back(n); }, [&] { return stored; });
  ASSERT_EQ(layout.sgList->RowCount(), 16);
  EXPECT_EQ(layout.sgList->Cell(0, 0), "Reference Marker");
  EXPECT_EQ(layout.sgList->Cell(0, 1), "Marker 1");
  EXPECT_EQ(layout.sgList->Cell(0, 15), "Marker 15");
  const int G = TDialogFrame::Gap(), FH = TDialogFrame::FieldHeight();
  EXPECT_EQ(layout.width(), TDialogFrame::PickerWidth());
  EXPECT_EQ(layout.height(), 4 * G + 8 * FH);
  EXPECT_EQ(layout.sgList->height(), 6 * FH + 1);
  // Sixteen rows never fit: the track and thumb are always there.
  EXPECT_FALSE(layout.VScrollBar->geometry().isEmpty());
  EXPECT_FALSE(layout.VScrollShape->geometry().isEmpty());
  Grab(layout, "marker-number-picker");
  struct Case {
    // The number is a double and its fraction is dropped toward zero: 3.9 counts as 3, and -0.5 as
    // 0. NaN is also taken as 0.
    double stored;
    // Stored 0 to 14 selects the row one higher and 15 selects row 0. Numbers outside 0 to 15,
    // such as 16 or -1, fall back to row 0.
    int row;       // selected at open
    // Six rows are visible, so the top row is the selected row minus 5, but not below 0: row 15
    // gives 10, row 7 gives 2, row 4 gives 0.
    int top;       // the list's top row at open
    // Applying writes the number of the selected row, not the one that was stored: 16 opens on row
    // 0 and comes back as 15.
    int applied;   // the number applied with that row
  } cases[] = {{15, 0, 0, 15},  {3, 4, 0, 3},    {0, 1, 0, 0},     {14, 15, 10, 14},
               {3.9, 4, 0, 3},  {-0.5, 1, 0, 0}, {16, 0, 0, 15},   {-1, 0, 0, 15},
               {1e12, 0, 0, 15}, {-1e12, 0, 0, 15}, {std::nan(""), 1, 0, 0}, {6, 7, 2, 6}};
  for (const auto& c : cases) {
    stored = c.stored;
    set.clear();
    TMarkerNumListFrm p(MainFrm, [&](double n) { set.push_back(n); }, [&] { return stored; });
    EXPECT_EQ(p.GetSelectedRow(), c.row) << c.stored;
    // The selected row in view, the list scrolled no further than that.
    EXPECT_EQ(p.sgList->TopRow(), c.top) << c.stored;
    // The list may have scrolled while opening, so the thumb has to match the scrolled position
    // already, before any user action.
    const TRect thumb = GetGridScrollThumbRect(p.sgList);
    EXPECT_EQ(p.VScrollShape->geometry(), QRect(thumb.Left, thumb.Top, thumb.Width(), thumb.Height()));
    p.PressApply();
    // Comparing the whole vector also proves that the setter was called exactly once.
    EXPECT_EQ(set, std::vector<double>{double(c.applied)}) << c.stored;
  }
  // Cancel and Escape set nothing.
  set.clear();
  TMarkerNumListFrm p(MainFrm, [&](double n) { set.push_back(n); }, [&] { return stored; });
  MouseDown(p.btCancel);
  EXPECT_EQ(p.ModalResult(), mrCancel);
  EXPECT_TRUE(set.empty());
}

// This picker takes no callbacks; it reads and writes BandwidthRef of the active trace's marker
// list itself.
TEST_F(MarkerFunctions, BandwidthReferencePickerSelectsRowZeroForValuesItLacks) {
  struct Case {
    int stored, row;
  } cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 0}, {-1, 0}, {1 << 30, 0}};
  for (const auto& c : cases) {
    Markers().BandwidthRef = c.stored;
    TSearchRefListFrm p(MainFrm);
    EXPECT_EQ(p.GetSelectedRow(), c.row) << c.stored;
    EXPECT_EQ(p.sgList->RowCount(), 3);
    // Row 1 is chosen in every case, so 1 must be stored whatever the picker opened on, including
    // values such as 3 or -1 that have no row.
    p.sgList->SetRow(1);
    p.PressApply();
    EXPECT_EQ(Markers().BandwidthRef, 1);
  }
  TSearchRefListFrm p(MainFrm);
  Grab(p, "search-ref-picker");
  // Modeless, it goes when another window is activated.
  auto* modeless = new TSearchRefListFrm(MainFrm);
  // The form deletes itself, so it is made with new, and the QPointer turns null when it is
  // destroyed. The raw pointer must not be used after that.
  QPointer<TDialogForm> guard(modeless);
  modeless->ShowNonModal();
  QEvent e(QEvent::WindowDeactivate);
  QCoreApplication::sendEvent(modeless, &e);
  // Deferred deletes normally wait for the event loop, which does not run here. Without delivering
  // them now the form would still exist at the check.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(guard.isNull());
}

// The setters are called while each dialog is open, and the checks follow without Refresh or event
// processing, so the first three dialogs must re-read within the setter call.
TEST_F(MarkerFunctions, OpenFunctionDialogsFollowTheChannelExceptTheRFFilterDialog) {
  AddMarkers(2);
  Expect("TMarkerStatisticsFrm", [&](TDialogForm& f) {
    Markers().SetStatistics(true);
    EXPECT_EQ(Value(f, "Statistics"), " ON");
    Markers().SetStatStart(15);
    EXPECT_EQ(Value(f, "StatisticStart"), " Reference Marker");
    MouseDown(Child<TSoftButton>(f, "btOk"));
  });
  Expect("TBandwidthSearchFrm", [&](TDialogForm& f) {
    Markers().SetBandwidthValue(-10);
    // Eight significant digits again: two before the point leave six after it.
    EXPECT_EQ(Value(f, "Bandwidth"), " -10.000000 dB");
    MouseDown(Child<TSoftButton>(f, "btOk"));
  });
  Expect("TMarkerFlatnessFrm", [&](TDialogForm& f) {
    Markers().SetFlatness(true);
    EXPECT_EQ(Value(f, "Flatness"), " ON");
    MouseDown(Child<TSoftButton>(f, "btOk"));
  });
  Expect("TRFFilterStatFrm", [&](TDialogForm& f) {
    // Stores 1, which is Marker 2. The open dialog goes on showing Marker 1, and the new dialog at
    // the end of the test reads the change.
    Markers().SetPassbandStart(1);
    EXPECT_EQ(Value(f, "PassbandStart"), " Marker 1");  // shown when opened again
    MouseDown(Child<TSoftButton>(f, "btOk"));
  });
  for (const char* form : {"TMarkerStatisticsFrm", "TBandwidthSearchFrm", "TMarkerFlatnessFrm", "TRFFilterStatFrm"})
    EXPECT_EQ(OpenDialog({.FormClass = form}), mrOk);
  TRFFilterStatFrm r(MainFrm);
  EXPECT_EQ(Value(r, "PassbandStart"), " Marker 2");
}

TEST_F(MarkerFunctions, EveryMarkerDialogClosesWithOkOnItsKeysAndPickersCancelOnEscape) {
  AddMarkers(1);
  const char* dialogs[] = {"TMarkerListFrm",     "TMarkerPropertiesFrm", "TMarkerSearchFrm", "TSearchPeakFrm",
                           "TSearchTargetFrm",   "TMarkerMathFrm",       "TMarkerStatisticsFrm",
                           "TMarkerFlatnessFrm", "TBandwidthSearchFrm",  "TRFFilterStatFrm"};
  // Each key is sent with the control character it types, 27 for Escape and 3 for Break, so
  // handlers of either the key code or the text are served.
  const std::pair<Qt::Key, QString> keys[] = {
      {Qt::Key_Return, "\r"}, {Qt::Key_Escape, QString(QChar(27))}, {Qt::Key_Cancel, QString(QChar(3))}};
  for (const char* d : dialogs) {
    for (const auto& key_text : keys) {
      const auto key = key_text.first;  // named copies: the lambdas capture them
      const auto text = key_text.second;
      Expect(d, [key, text](TDialogForm& f) { Key(f, key, text); });
      EXPECT_EQ(OpenDialog({.FormClass = d}), mrOk) << d;
    }
    // The hidden escape button ends with 2.
    Expect(d, [](TDialogForm& f) { dynamic_cast<TDialogFrame&>(f).EscapeButtonClick(); });
    // The escape button cancels, while the Escape key on the same dialogs ends with Ok; the two
    // take different paths.
    EXPECT_EQ(OpenDialog({.FormClass = d}), mrCancel) << d;
  }
  // In the pickers the Escape key does cancel, and Return closes them with Ok.
  const char* pickers[] = {"TPeakPolarityListFrm", "TTargetTransitionFrm", "TSearchRefListFrm", "TMarkerNumListFrm"};
  for (const char* p : pickers) {
    Expect(p, [](TDialogForm& f) { Key(f, Qt::Key_Escape, QString(QChar(27))); });
    EXPECT_EQ(OpenDialog({.FormClass = p}), mrCancel) << p;
    Expect(p, [](TDialogForm& f) { Key(f, Qt::Key_Return, "\r"); });
    EXPECT_EQ(OpenDialog({.FormClass = p}), mrOk) << p;
  }
  // No form may have opened without a script waiting for it.
  EXPECT_TRUE(Unscripted.empty());
}

}  // namespace
