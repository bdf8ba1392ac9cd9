// The Auto Extension Port dialog on the simulated analyzers: rows and
// height by method, the method picker with the User Span row coming and
// going, the frequency keypads and the two switches, Open and Short
// measured under the wait form with their indicators, both disabled (and
// inert) under Active Marker while the active trace has no marker and
// enabled again by the main window's refresh, Apply only with a held
// sweep, Cancel and its keys discarding, the escape button not; and end
// to end, the extension found for a simulated cable on the selected port
// cancelling the cable's delay and loss in the channel's data.
#include <numbers>

#include "PortExtensionTestSupport.h"
#include "dialogs/ListPicker.h"
#include "dialogs/RepeatKeys.h"
#include "core/UnitsDM.h"
#include "dialogs/setup/AutoExtensionPortUnit.h"
#include "dialogs/setup/CalDialogUnit.h"
#include "dialogs/setup/PortExtensionDialogUnit.h"
#include "platform/qt/Fonts.h"
#include "trace/MarkersUnit.h"
#include "trace/MeasureList.h"
#include "trace/Measurement.h"

namespace {

using namespace port_extension_test;

// The cable of the bench: 150 ps one way, 0.4 dB one way.
constexpr double kCableDelay = 150e-12;
constexpr double kCableLoss = 0.4;

class AutoExtensionDialog : public PortExtensionTest {
 protected:
  void TearDown() override {
    if (Calibrator) {
      Calibrator->AutoExtOpenSweep.reset();
      Calibrator->AutoExtShortSweep.reset();
    }
    PortExtensionTest::TearDown();
  }
  static bool OpenHeld() { return Calibrator->IsAutoExtOpenMeasured(); }
  static bool ShortHeld() { return Calibrator->IsAutoExtShortMeasured(); }
  // Presses Open or Short until its sweep is held (a stalled pass of the
  // simulated analyzers is measured again).
  bool MeasureKey(TAutoExtensionFrm& d, bool open) {
    return MeasureUntil(open ? d.btOpen : d.btShort, 1, [open] { return open ? OpenHeld() : ShortHeld(); });
  }
  static TMarkerList* Markers() { return MainFrm->GetActiveMarkerList(); }
  static void ClearMarkers() {
    while (Markers()->GetCount() > 0) Markers()->DeleteActive();
  }
};

TEST_F(AutoExtensionDialog, RowsAndHeightFollowTheMethod) {
  StartRig(1);
  ClearMarkers();
  Markers()->AddMarker();
  const int G = 6, FH = ViewProperties->FieldHeight;
  const int w = 2 * G + TextWidth(ViewProperties->GetButtonFont(), std::string(30, 'H'));
  const int side = TextHeight(ViewProperties->GetButtonFont());
  struct Row {
    int method;
    int rows;
    bool frequencies;
    const char* text;
  } rows[] = {{0, 7, false, " Current Span"}, {1, 8, true, " User Span"}, {2, 7, false, " Active Marker"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.method);
    Calibrator->SetAutoExtMethod(row.method);
    TAutoExtensionFrm d(nullptr);
    d.show();
    EXPECT_EQ(d.size(), QSize(w, row.rows * FH + (row.rows + 1) * G));
    EXPECT_EQ(d.TopPanel->Caption(), "Auto Extension Port");
    EXPECT_EQ(Value(d, "Method"), row.text);
    EXPECT_EQ(Label(d, "Method"), " Method");
    EXPECT_EQ(Label(d, "Frequency1"), " Frequency 1");
    EXPECT_EQ(Label(d, "Frequency2"), " Frequency 2");
    EXPECT_EQ(Label(d, "IncludeLoss"), " Include Loss");
    EXPECT_EQ(Label(d, "AdjustMismatch"), " Adjust Mismatch");
    EXPECT_EQ(d.btOpen->Caption(), " Open");
    EXPECT_EQ(d.btShort->Caption(), " Short");
    EXPECT_EQ(d.btCancel->Caption(), "Cancel");
    EXPECT_EQ(d.btApply->Caption(), "Apply");
    for (const char* f : {"pnFrequency1", "pnFrequency1Value", "pnFrequency2", "pnFrequency2Value"})
      EXPECT_EQ(Seen(Child<QWidget>(d, f)), row.frequencies) << f;
    if (row.frequencies) {
      EXPECT_GT(Child<QWidget>(d, "pnFrequency2")->x(), d.width() / 3);
    }
    // The rows below the frequencies move up when they are not there.
    const int first = row.frequencies ? 4 : 3;
    EXPECT_EQ(Child<QWidget>(d, "pnIncludeLoss")->y(), first * G + (first - 1) * FH);
    EXPECT_EQ(d.btOpen->y(), (first + 2) * G + (first + 1) * FH);
    EXPECT_EQ(d.btShort->y(), d.btOpen->y() + FH + G);
    EXPECT_EQ(d.btApply->geometry().bottom() + 1, d.height() - G);
    EXPECT_GT(d.btApply->x(), d.btCancel->x());
    // The indicator squares at the right end of their buttons.
    for (auto [button, square] : {std::pair{d.btOpen, d.pnOpen}, std::pair{d.btShort, d.pnShort}}) {
      EXPECT_EQ(square->size(), QSize(side, side));
      EXPECT_TRUE(button->geometry().contains(square->geometry()));
      EXPECT_LT(button->geometry().right() - square->geometry().right(), FH / 2);
      EXPECT_EQ(square->Color(), kNotMeasuredColor);
    }
    Grab(d, "auto-extension-method-" + std::to_string(row.method));
  }
  // A method the dialog does not know keeps the panel's text.
  Calibrator->AutoExtMethod = 5;
  TAutoExtensionFrm d(nullptr);
  EXPECT_EQ(Value(d, "Method"), "");
  EXPECT_EQ(d.height(), 7 * FH + 8 * G);
}

TEST_F(AutoExtensionDialog, TheMethodPickerLaysTheDialogOutAgain) {
  StartRig(1);
  const int G = 6, FH = ViewProperties->FieldHeight;
  Calibrator->SetAutoExtMethod(0);
  TAutoExtensionFrm d(nullptr);
  d.show();
  struct Pick {
    int row;     // chosen, -1 cancels
    int before;  // selected at open
    int method;  // afterwards
    int rows;
  } picks[] = {{1, 0, 1, 8}, {-1, 1, 1, 8}, {2, 1, 2, 7}, {0, 2, 0, 7}, {1, 0, 1, 8}};
  for (const Pick& p : picks) {
    SCOPED_TRACE(p.row);
    const TPickerSeen* seen = ExpectPick("TMethodListFrm", d, p.row);
    MouseDown(Child<QWidget>(d, "pnMethodValue"));
    EXPECT_TRUE(seen->OwnerHidden);
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(seen->Selected, p.before);
    EXPECT_EQ(Calibrator->AutoExtMethod, p.method);
    EXPECT_EQ(d.height(), p.rows * FH + (p.rows + 1) * G);
    EXPECT_EQ(Seen(Child<QWidget>(d, "pnFrequency1Value")), p.method == 1);
    EXPECT_EQ(Value(d, "Method"), *TAutoExtensionFrm::MethodText(p.method));
  }
  EXPECT_EQ(Value(d, "Frequency1"), " 1 GHz");
  Grab(d, "auto-extension-user-span");
}

TEST_F(AutoExtensionDialog, FrequencyKeypadsAndSwitchesReachTheCalibrator) {
  StartRig(1);
  Calibrator->SetAutoExtMethod(1);
  TAutoExtensionFrm d(nullptr);
  d.show();
  struct Case {
    const char* panel;
    const char* caption;
    const char* typed;
    double f1, f2;  // MHz afterwards
    const char* shown1;
    const char* shown2;
  } cases[] = {
      {"pnFrequency1Value", "Frequency 1", "1500", 1500, 1000, " 1.5 GHz", " 1 GHz"},
      {"pnFrequency2", "Frequency 2", "250.5", 1500, 250.5, " 1.5 GHz", " 250.5 MHz"},
      {"pnFrequency1", "Frequency 1", "0.125", 0.125, 250.5, " 125 kHz", " 250.5 MHz"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.panel);
    TKeypadSeen* seen = ExpectKeypad(c.typed);
    MouseDown(Child<QWidget>(d, c.panel));
    ASSERT_TRUE(seen->Ran);
    EXPECT_EQ(seen->Caption, c.caption);
    EXPECT_EQ(seen->Kind, 0);
    EXPECT_EQ(seen->Unit, 1);
    EXPECT_DOUBLE_EQ(Calibrator->AutoExtFrequency1, c.f1);
    EXPECT_DOUBLE_EQ(Calibrator->AutoExtFrequency2, c.f2);
    EXPECT_EQ(Value(d, "Frequency1"), c.shown1);
    EXPECT_EQ(Value(d, "Frequency2"), c.shown2);
  }
  // The keypad opens on the value in MHz; no number keeps it open.
  TKeypadSeen* seen = ExpectKeypad("inf");
  MouseDown(Child<QWidget>(d, "pnFrequency2Value"));
  EXPECT_EQ(seen->Initial, "250.5");
  EXPECT_TRUE(seen->StayedOpen);
  EXPECT_DOUBLE_EQ(Calibrator->AutoExtFrequency2, 250.5);
  // The switches.
  EXPECT_EQ(Value(d, "IncludeLoss"), " OFF");
  MouseDown(Child<QWidget>(d, "pnIncludeLossValue"));
  EXPECT_TRUE(Calibrator->AutoExtIncludeLoss);
  EXPECT_FALSE(Calibrator->AutoExtAdjustMismatch);
  EXPECT_EQ(Value(d, "IncludeLoss"), " ON");
  MouseDown(Child<QWidget>(d, "pnAdjustMismatch"));
  EXPECT_TRUE(Calibrator->AutoExtAdjustMismatch);
  EXPECT_EQ(Value(d, "AdjustMismatch"), " ON");
  MouseDown(Child<QWidget>(d, "pnIncludeLoss"));
  EXPECT_FALSE(Calibrator->AutoExtIncludeLoss);
  EXPECT_EQ(Value(d, "IncludeLoss"), " OFF");
  // With the keypads off the frequency rows do nothing.
  ViewProperties->UseDigitalPanel = false;
  const size_t shown = Shown.size();
  MouseDown(Child<QWidget>(d, "pnFrequency1Value"));
  EXPECT_EQ(Shown.size(), shown);
  MouseDown(Child<QWidget>(d, "pnAdjustMismatchValue"));
  EXPECT_FALSE(Calibrator->AutoExtAdjustMismatch);
}

TEST_F(AutoExtensionDialog, OpenAndShortAreMeasuredUnderTheWaitFormWithTheirIndicators) {
  StartRig(2);
  Range()->SetExtensionPort(1);
  Calibrator->SetAutoExtMethod(0);
  Present(1, CableEnd(kCableDelay, kCableLoss, 1.0));
  TAutoExtensionFrm d(nullptr);
  d.show();
  std::string caption;
  bool visible = false;
  bool finished = false;
  WaitFinishes(
      [&](TDialogForm& f) {
        caption = dynamic_cast<TWaitFrm&>(f).TopPanel->Caption();
        visible = d.isVisible();
      },
      &finished);
  MouseDown(d.btOpen);
  EXPECT_EQ(Shown, std::vector<std::string>{"TWaitFrm"});
  if (!finished) {
    ASSERT_TRUE(MeasureKey(d, true));
  }
  EXPECT_EQ(caption, "Auto Port Extension");
  EXPECT_TRUE(visible);
  EXPECT_TRUE(OpenHeld());
  EXPECT_FALSE(ShortHeld());
  EXPECT_EQ(d.pnOpen->Color(), kMeasuredColor);
  EXPECT_EQ(d.pnShort->Color(), kNotMeasuredColor);
  // Only the selected port was a source of the held sweep.
  EXPECT_TRUE(Calibrator->AutoExtOpenSweep->GetSourceEnabled(1));
  EXPECT_FALSE(Calibrator->AutoExtOpenSweep->GetSourceEnabled(0));
  // The sweep runs on afterwards.
  EXPECT_TRUE(SweepsTicking(1));
  Grab(d, "auto-extension-open-measured");
  // A cancelled measurement holds nothing.
  WaitCancelled();
  MouseDown(d.btShort);
  EXPECT_FALSE(ShortHeld());
  EXPECT_EQ(d.pnShort->Color(), kNotMeasuredColor);
  EXPECT_TRUE(OpenHeld());
  EXPECT_TRUE(SweepsTicking(1));
  Present(1, CableEnd(kCableDelay, kCableLoss, -1.0));
  ASSERT_TRUE(MeasureKey(d, false));
  EXPECT_EQ(d.pnShort->Color(), kMeasuredColor);
  EXPECT_EQ(d.pnOpen->Color(), kMeasuredColor);
  // Another method discards both.
  Expect("TMethodListFrm", [](TDialogForm& f) {
    auto& picker = dynamic_cast<TListPickerFrm&>(f);
    picker.sgList->SetRow(1);
    picker.PressApply();
  });
  MouseDown(Child<QWidget>(d, "pnMethodValue"));
  EXPECT_FALSE(OpenHeld());
  EXPECT_FALSE(ShortHeld());
  EXPECT_EQ(d.pnOpen->Color(), kNotMeasuredColor);
  EXPECT_EQ(d.pnShort->Color(), kNotMeasuredColor);
  // The same method again keeps them.
  ASSERT_TRUE(MeasureKey(d, false));
  Expect("TMethodListFrm", [](TDialogForm& f) { dynamic_cast<TListPickerFrm&>(f).PressApply(); });
  MouseDown(Child<QWidget>(d, "pnMethodValue"));
  EXPECT_TRUE(ShortHeld());
  EXPECT_TRUE(AllScriptsRan());
}

TEST_F(AutoExtensionDialog, UnderActiveMarkerOpenAndShortWaitForAMarker) {
  StartRig(1);
  ClearMarkers();
  Calibrator->SetAutoExtMethod(2);
  TAutoExtensionFrm d(nullptr);
  d.show();
  EXPECT_FALSE(d.btOpen->isEnabled());
  EXPECT_FALSE(d.btShort->isEnabled());
  Grab(d, "auto-extension-no-marker");
  // Shown disabled, they measure nothing, whichever way they are pressed.
  MouseDown(d.btOpen);
  d.btOpenMouseDown();
  d.btShortMouseDown();
  EXPECT_TRUE(Shown.empty());
  EXPECT_FALSE(OpenHeld());
  EXPECT_FALSE(ShortHeld());
  // A marker added elsewhere: the main window's refresh enables them, and
  // their captions no longer read greyed.
  const QImage greyed = d.btOpen->grab().toImage();
  Markers()->AddMarker();
  EXPECT_TRUE(d.btOpen->isEnabled());
  EXPECT_TRUE(d.btShort->isEnabled());
  EXPECT_NE(d.btOpen->grab().toImage(), greyed);
  Grab(d, "auto-extension-marker-added");
  ASSERT_TRUE(MeasureKey(d, true));
  EXPECT_EQ(d.pnOpen->Color(), kMeasuredColor);
  // The marker goes: disabled again, the held sweep stays.
  ClearMarkers();
  EXPECT_FALSE(d.btOpen->isEnabled());
  EXPECT_TRUE(OpenHeld());
  // The other methods do not ask for a marker.
  for (int method : {0, 1}) {
    Calibrator->SetAutoExtMethod(method);
    d.Refresh();
    EXPECT_TRUE(d.btOpen->isEnabled()) << method;
    EXPECT_TRUE(d.btShort->isEnabled()) << method;
  }
}

TEST_F(AutoExtensionDialog, ApplyNeedsAHeldSweepAndCancelAndItsKeysDiscard) {
  StartRig(1);
  Calibrator->SetAutoExtMethod(0);
  TMultyRange* r = Range();
  r->SetExtensionPort(0);
  Present(0, CableEnd(kCableDelay, 0.0, -1.0));
  // Apply without a held sweep: nothing, and the dialog stays.
  Expect("TAutoExtensionFrm", [&](TDialogForm& f) {
    auto& d = dynamic_cast<TAutoExtensionFrm&>(f);
    MouseDown(d.btApply);
    EXPECT_EQ(f.ModalResult(), mrNone);
    EXPECT_FALSE(r->PortExtensionsEnabled);
    EXPECT_EQ(r->GetExtensionTime(0), 0.0);
    d.EscapeButton->Click();
  });
  EXPECT_EQ(OpenDialog({.FormClass = "TAutoExtensionFrm"}), mrCancel);
  // Cancel, Enter, Escape and key 3 all discard the held sweeps; the
  // escape button closes and keeps them.
  struct Close {
    const char* how;
    std::function<void(TAutoExtensionFrm&)> press;
    bool kept;
  } closes[] = {
      {"Cancel", [](TAutoExtensionFrm& d) { MouseDown(d.btCancel); }, false},
      {"Enter", [](TAutoExtensionFrm& d) { Key(d, Qt::Key_Return, "\r"); }, false},
      {"Escape", [](TAutoExtensionFrm& d) { Key(d, Qt::Key_Escape, QString(QChar(27))); }, false},
      {"key 3", [](TAutoExtensionFrm& d) { Key(d, Qt::Key_Cancel, QString(QChar(3))); }, false},
      {"escape button", [](TAutoExtensionFrm& d) { d.EscapeButton->Click(); }, true},
  };
  for (const Close& c : closes) {
    SCOPED_TRACE(c.how);
    Expect("TAutoExtensionFrm", [&](TDialogForm& f) {
      auto& d = dynamic_cast<TAutoExtensionFrm&>(f);
      if (!ShortHeld()) {
        ASSERT_TRUE(MeasureKey(d, false));
      }
      c.press(d);
    });
    EXPECT_EQ(OpenDialog({.FormClass = "TAutoExtensionFrm"}), mrCancel);
    EXPECT_EQ(ShortHeld(), c.kept);
    EXPECT_FALSE(r->PortExtensionsEnabled);
    EXPECT_EQ(r->GetExtensionTime(0), 0.0);
  }
  // Measuring only Short and pressing Apply applies the extension and
  // closes with 1, the sweeps gone.
  Expect("TAutoExtensionFrm", [&](TDialogForm& f) {
    auto& d = dynamic_cast<TAutoExtensionFrm&>(f);
    EXPECT_EQ(d.pnShort->Color(), kMeasuredColor);  // kept by the escape button
    EXPECT_EQ(d.pnOpen->Color(), kNotMeasuredColor);
    MouseDown(d.btApply);
  });
  EXPECT_EQ(OpenDialog({.FormClass = "TAutoExtensionFrm"}), mrOk);
  EXPECT_FALSE(ShortHeld());
  EXPECT_TRUE(r->PortExtensionsEnabled);
  EXPECT_NEAR(r->GetExtensionTime(0), kCableDelay, 0.5e-12);
  // Apply that the module cannot carry out (Active Marker with the marker
  // gone) keeps the sweeps and the dialog.
  ClearMarkers();
  Markers()->AddMarker();
  Calibrator->SetAutoExtMethod(2);
  r->SetExtensionTime(0, 0.0);
  Expect("TAutoExtensionFrm", [&](TDialogForm& f) {
    auto& d = dynamic_cast<TAutoExtensionFrm&>(f);
    ASSERT_TRUE(MeasureKey(d, false));
    ClearMarkers();
    MouseDown(d.btApply);
    EXPECT_EQ(f.ModalResult(), mrNone);
    EXPECT_TRUE(ShortHeld());
    EXPECT_EQ(d.pnShort->Color(), kMeasuredColor);
    MouseDown(d.btCancel);
  });
  EXPECT_EQ(OpenDialog({.FormClass = "TAutoExtensionFrm"}), mrCancel);
  EXPECT_EQ(r->GetExtensionTime(0), 0.0);
  EXPECT_FALSE(ShortHeld());
}

TEST_F(AutoExtensionDialog, EndToEndTheFoundExtensionCancelsASimulatedCable) {
  StartRig(2);
  TMultyRange* r = Range();
  const double lo = r->MinFrequency, hi = r->MaxFrequency;
  // The active trace shows port 2's reflection, so the channel sweeps it.
  MainFrm->GetActiveMeasurement()->SetRPort(1);
  MainFrm->GetActiveMeasurement()->SetSPort(1);
  MainFrm->GetActiveMeasureList()->UpdateSourcePorts();
  struct Row {
    int method;
    bool open, shrt;
    bool includeLoss, adjustMismatch;
  } rows[] = {
      {0, true, true, true, true},
      {1, false, true, true, false},
      // One loss point follows the square-root law from the loss at DC:
      // with the mismatch adjusted, DC takes the cable's flat loss too.
      {2, true, false, true, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.method);
    // Port 2's cable, port 1 left as it is.
    for (int p = 0; p < 2; ++p) {
      r->SetExtensionTime(p, 0.0);
      r->SetLoss1Enabled(p, false);
      r->SetLoss2Enabled(p, false);
      r->SetLossAtDC(p, 0.0);
    }
    r->SetPortExtensionEnabled(false);
    r->SetExtensionPort(0);
    Calibrator->SetAutoExtMethod(row.method);
    Calibrator->SetAutoExtIncludeLoss(row.includeLoss);
    Calibrator->SetAutoExtAdjustMismatch(row.adjustMismatch);
    Calibrator->SetAutoExtFrequency1(lo + 0.2 * (hi - lo));
    Calibrator->SetAutoExtFrequency2(lo + 0.8 * (hi - lo));
    if (row.method == 2) {
      ClearMarkers();
      Markers()->AddMarker();
    }
    // From the calibration dialog: Port Extension, port 2, Auto Port
    // Extension, the standards at the end of the cable, Apply.
    TCalibrationFrm cal(nullptr);
    cal.show();
    std::vector<std::string> shownAfter;
    Expect("TPortExtensionFrm", [&](TDialogForm& f) {
      auto& d = dynamic_cast<TPortExtensionFrm&>(f);
      Expect("TSourcePortFrm", [](TDialogForm& p) {
        auto& picker = dynamic_cast<TListPickerFrm&>(p);
        picker.sgList->SetRow(1);
        picker.PressApply();
      });
      MouseDown(Child<QWidget>(d, "pnSelectPortValue"));
      Expect("TAutoExtensionFrm", [&](TDialogForm& a) {
        auto& ad = dynamic_cast<TAutoExtensionFrm&>(a);
        if (row.open) {
          Present(1, CableEnd(kCableDelay, kCableLoss, 1.0));
          ASSERT_TRUE(MeasureKey(ad, true));
        }
        if (row.shrt) {
          Present(1, CableEnd(kCableDelay, kCableLoss, -1.0));
          ASSERT_TRUE(MeasureKey(ad, false));
        }
        if (row.method == 0) Grab(ad, "auto-extension-both-measured");
        MouseDown(ad.btApply);
      });
      MouseDown(d.btAutoExtension);
      // The port extension dialog shows what was found.
      shownAfter = {Value(d, "PortExtension"), Value(d, "SelectPort"), Value(d, "Extension")};
      if (row.method == 0) Grab(d, "port-extension-after-auto");
      MouseDown(d.btOk);
    });
    MouseDown(cal.btPortExtension);
    ASSERT_TRUE(AllScriptsRan());
    EXPECT_FALSE(OpenHeld());
    EXPECT_FALSE(ShortHeld());
    EXPECT_TRUE(r->PortExtensionsEnabled);
    EXPECT_NEAR(r->GetExtensionTime(1), kCableDelay, 0.5e-12);
    EXPECT_EQ(r->GetExtensionTime(0), 0.0);
    ASSERT_EQ(shownAfter.size(), 3u);
    EXPECT_EQ(shownAfter[0], " ON");
    EXPECT_EQ(shownAfter[1], " 2");
    EXPECT_EQ(shownAfter[2], CaptionPrefix() + Units->FormatValue(r->GetExtensionTime(1), Units->TimeUnits, 0));
    EXPECT_EQ(r->GetLoss1Enabled(1), row.includeLoss);
    if (row.includeLoss) {
      EXPECT_NEAR(r->GetLoss1(1), kCableLoss, 0.02);
    }
    EXPECT_EQ(r->GetLoss2Enabled(1), row.includeLoss && row.method != 2);
    if (row.includeLoss && row.method != 2) {
      EXPECT_NEAR(r->GetLoss2(1), kCableLoss, 0.02);
    }
    if (row.adjustMismatch) {
      EXPECT_NEAR(r->GetLossAtDC(1), kCableLoss, 0.02);
    } else {
      EXPECT_EQ(r->GetLossAtDC(1), 0.0);
    }
    // The open at the end of the cable now reads as an open at the port:
    // no phase left, and no loss where the losses were included.
    Present(1, CableEnd(kCableDelay, kCableLoss, 1.0));
    ASSERT_TRUE(SweepsTicking(2));
    double worstPhase = 0, worstMagnitude = 0;
    for (int k = 0; k < r->Count(); ++k) {
      const TComplex z = r->GetCorrectedData(1, 1, k);
      worstPhase = std::max(worstPhase, std::fabs(std::atan2(z.im, z.re)));
      worstMagnitude = std::max(worstMagnitude, std::fabs(CAbs(z) - 1.0));
    }
    EXPECT_LT(worstPhase, 0.02);
    if (row.includeLoss) {
      EXPECT_LT(worstMagnitude, 0.01);
    }
    // Without the extension the cable's phase is plain to see.
    r->SetPortExtensionEnabled(false);
    const TComplex last = r->GetCorrectedData(1, 1, r->Count() - 1);
    const double cablePhase = 2 * std::numbers::pi * hi * 1e6 * 2 * kCableDelay;
    EXPECT_NEAR(std::remainder(std::atan2(last.im, last.re) + cablePhase, 2 * std::numbers::pi), 0.0, 0.02);
  }
}

}  // namespace
