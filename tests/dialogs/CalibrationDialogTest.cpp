// The Calibration dialog and its type picker on the simulated analyzers:
// rows and height by kind, the port labels, the standard captions with the
// kit's names, the indicators, measuring under the wait form while the
// dialog hides, Thru, Apply only with the kind's standards, Cancel and what
// it releases, the type picker with the port rules, the Autocalibration
// button following the module, and a full two-port calibration made from
// the dialog reading simulated devices back as their true values.
#include <algorithm>
#include <array>
#include <cmath>
#include <functional>

#include "CalDialogTestSupport.h"
#include "SCPI/RemoteCalibrationSteps.h"
#include "SCPI/RemoteSystemSteps.h"
#include "calkit/CalKit.h"
#include "channel/CalRange.h"
#include "core/EAbort.h"
#include "trace/MeasureList.h"
#include "trace/Measurement.h"
#include "dialogs/RepeatKeys.h"
#include "dialogs/setup/CalDialogUnit.h"
#include "dialogs/setup/CalKitListUnit.h"
#include "dialogs/setup/DeviceListUnit.h"
#include "display/SoftKeyBars.h"
#include "platform/qt/Forms.h"
#include "dialogs/setup/CalibrationTypeUnit.h"
#include "platform/qt/StringGrid.h"

namespace {

using namespace cal_dialog_test;
using ovra::usbsim::SimLoad;
using ovra::usbsim::SimOpen;
using ovra::usbsim::SimShort;

class CalibrationDialog : public CalDialogTest {
 protected:
  void SetKind(int kind, int source, int receiver) {
    Calibrator->CalType = kind;
    Calibrator->SourcePort = source;
    Calibrator->ReceiverPort = receiver;
  }
  // The ideal reading of a standard: open 1, short -1, load and thru
  // match 0, thru 1.
  static TComplex Ideal(const TStandardRef& h) {
    return h.Standard == kStdShort                               ? TComplex{-1.0}
           : h.Standard == kStdOpen || h.Standard == kStdThru ? TComplex{1.0}
                                                                 : TComplex{};
  }
  // A reading unlike the ideal one: a calibration computed from such
  // readings has terms of its own, which no calibration computed from
  // ideal readings (or none) has.
  static TComplex Skewed(const TStandardRef& h) { return Ideal(h) * TComplex{0.9, 0.05} + TComplex{0.03, -0.02}; }
  // Files a standard as measured on the channel's grid now (ideal
  // readings unless given).
  static void Hold(const TStandardRef& h) { Hold(h, Ideal(h)); }
  static void Hold(const TStandardRef& h, TComplex value) {
    const TSxData sweep(static_cast<size_t>(Range()->Count()), value);
    ASSERT_TRUE(Store().SetStandardData(h.Standard, h.Receiver, h.Source, *Range(), sweep));
  }
  // The calibration of a pair as numbers: per point its frequency and the
  // three terms (empty without a calibration range).
  static std::vector<std::array<double, 7>> TermsOf(int receiver, int source) {
    std::vector<std::array<double, 7>> out;
    if (const TCalRange* r = Store().GetCalRange(receiver, source))
      for (int32_t k = 0; k < r->Count(); ++k) {
        const TCalPoint& p = r->Points[static_cast<size_t>(k)];
        out.push_back({p.Frequency, p.Term1.re, p.Term1.im, p.Term2.re, p.Term2.im, p.Term3.re, p.Term3.im});
      }
    return out;
  }
  // Whether the terms are the neutral ones (1, 0, 0) at every point.
  static bool Neutral(const std::vector<std::array<double, 7>>& terms) {
    for (const auto& t : terms)
      if (t[1] != 1.0 || t[2] != 0.0 || t[3] != 0.0 || t[4] != 0.0 || t[5] != 0.0 || t[6] != 0.0) return false;
    return true;
  }
  static void ClearStandards() {
    for (int p = 0; p < 2; ++p)
      for (int q = 0; q < 2; ++q) Store().ReleaseStandardData(p, q);
  }
};

TEST_F(CalibrationDialog, RowsPortsAndStandardsByKind) {
  StartRig();
  struct Row {
    int kind;
    int rows;
    bool twoPortCells;
    const char* receiverLabel;
    const char* sourceLabel;
    std::vector<const char*> shown;  // standard buttons seen
    bool retain;
    const char* kindText;
  } rows[] = {
      {2, 9, false, " Receiver Port", " Source Port", {"btOpen", "btLoad"}, false, " Response Open"},
      {3, 9, false, " Receiver Port", " Source Port", {"btShort", "btLoad"}, false, " Response Short"},
      {4, 10, false, " Receiver Port", " Source Port", {"btOpen", "btShort", "btLoad"}, false, " Full 1-Port Cal"},
      {7, 8, true, " Receiver Port", " Source Port", {"btThru"}, false, " Response Scalar Thru"},
      {8, 11, true, " Receiver Port", " Source Port", {"btOpen", "btShort", "btLoad", "btThru"}, true,
       " One Path 2-Port + Scalar Thru"},
      {9, 11, true, " Port", " Port", {"btOpen", "btShort", "btLoad", "btThru", "btOpen2", "btShort2", "btLoad2"},
       true, " Full 2-Port with Scalar Thru"},
  };
  const int G = 6, FH = ViewProperties->FieldHeight;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.kind);
    SetKind(row.kind, 0, 1);
    TCalibrationFrm d(nullptr);
    EXPECT_EQ(d.TopPanel->Caption(), "Calibration");
    EXPECT_EQ(d.height(), row.rows * FH + (row.rows + 1) * G);
    EXPECT_EQ(Value(d, "CalType"), row.kindText);
    EXPECT_EQ(Label(d, "ReceiverPort"), row.receiverLabel);
    EXPECT_EQ(Label(d, "SourcePort"), row.sourceLabel);
    EXPECT_EQ(Value(d, "SourcePort"), " 1");
    EXPECT_EQ(Value(d, "ReceiverPort"), " 2");
    EXPECT_EQ(Seen(Child<QWidget>(d, "pnReceiverPort")), row.twoPortCells);
    // One cell over the whole width, or the right half of the row.
    const QRect source = Child<QWidget>(d, "pnSourcePort")->geometry();
    EXPECT_EQ(source.left() > d.width() / 3, row.twoPortCells);
    EXPECT_EQ(Seen(Child<QWidget>(d, "pnRetainF1")), row.retain);
    for (const char* b : {"btOpen", "btShort", "btLoad", "btThru", "btOpen2", "btShort2", "btLoad2"}) {
      const bool want = std::find_if(row.shown.begin(), row.shown.end(),
                                     [&](const char* s) { return std::string(s) == b; }) != row.shown.end();
      EXPECT_EQ(Seen(Child<QWidget>(d, b)), want) << b;
      // The square sits at the right end of its button, as high as "H".
      const std::string square = "pn" + std::string(b).substr(2);
      QWidget* sq = Child<QWidget>(d, square.c_str());
      EXPECT_EQ(Seen(sq), want) << square;
      if (want) {
        const QRect bg = Child<QWidget>(d, b)->geometry();
        EXPECT_TRUE(bg.contains(sq->geometry())) << square;
        EXPECT_LT(std::abs(bg.right() - sq->geometry().right()), FH / 2);
      }
    }
    // Kind 9: the receiver port's buttons on the left.
    if (row.kind == 9) { EXPECT_LT(d.btOpen2->x(), d.btOpen->x()); }
    EXPECT_EQ(d.btApply->geometry().bottom() + 1, d.height() - G);
    EXPECT_EQ(d.btPortExtension->geometry().top(), d.btApply->geometry().top() - G - FH);
    d.show();
    Grab(d, "calibration-kind-" + std::to_string(row.kind));
  }
}

TEST_F(CalibrationDialog, StandardCaptionsBracketTheKitsNamesWhenTheyDiffer) {
  EXPECT_EQ(TCalibrationFrm::StandardCaption("Open", "Open"), " Open");
  EXPECT_EQ(TCalibrationFrm::StandardCaption("Open", "OPEN-3.5"), " Open [ OPEN-3.5 ]");
  EXPECT_EQ(TCalibrationFrm::StandardCaption("Thru", ""), " Thru [  ]");
  StartRig();
  SetKind(9, 0, 1);
  TCalKit& kit = CalKitsModule->Kits->Kit(CalKitsModule->Kits->ActiveKitIndex);
  kit.StdAt(kSlotShort).Name = "Short";
  kit.StdAt(kSlotOpen).Name = "O-85";
  kit.StdAt(kSlotLoad).Name = "Load";
  kit.StdAt(kSlotThru).Name = "Flush";
  TCalibrationFrm d(nullptr);
  EXPECT_EQ(d.btShort->Caption(), " Short");
  EXPECT_EQ(d.btOpen->Caption(), " Open [ O-85 ]");
  EXPECT_EQ(d.btLoad->Caption(), " Load");
  EXPECT_EQ(d.btThru->Caption(), " Thru [ Flush ]");
  EXPECT_EQ(d.btOpen2->Caption(), d.btOpen->Caption());
  EXPECT_EQ(d.btShort2->Caption(), d.btShort->Caption());
  EXPECT_EQ(Value(d, "CalKit"), " " + kit.Label);
}

TEST_F(CalibrationDialog, IndicatorsShowTheMarksOfThePortsPairs) {
  StartRig();
  struct Mark {
    int standard, i, j;
  };
  struct Row {
    const char* what;
    int kind;
    std::vector<Mark> marks;
    std::vector<const char*> green;
  } rows[] = {
      {"one-port standards of the source port", 4, {{kStdOpen, 0, 0}, {kStdLoad, 0, 0}}, {"pnOpen", "pnLoad"}},
      {"the receiver port's standards", 9, {{kStdShort, 1, 1}}, {"pnShort2"}},
      {"thru (r, s) in kind 8", 8, {{kStdThru, 1, 0}}, {"pnThru"}},
      {"thru (s, r) alone is not the thru of kind 8", 8, {{kStdThru, 0, 1}}, {}},
      {"kind 9 with one direction", 9, {{kStdThru, 1, 0}}, {}},
      {"kind 9 with both directions", 9, {{kStdThru, 1, 0}, {kStdThru, 0, 1}}, {"pnThru"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    for (int p = 0; p < 2; ++p)
      for (int q = 0; q < 2; ++q) Store().ReleaseStandardData(p, q);
    SetKind(row.kind, 0, 1);
    for (const Mark& m : row.marks) Store().SetStandardMeasured(m.standard, m.i, m.j, true);
    TCalibrationFrm d(nullptr);
    for (const char* sq : {"pnOpen", "pnShort", "pnLoad", "pnThru", "pnOpen2", "pnShort2", "pnLoad2"}) {
      const bool green = std::find_if(row.green.begin(), row.green.end(),
                                      [&](const char* s) { return std::string(s) == sq; }) != row.green.end();
      EXPECT_EQ(ColorOf(d, sq), green ? kMeasuredColor : kNotMeasuredColor) << sq;
    }
  }
  // A change of the store re-reads an open dialog (message 1724).
  SetKind(4, 0, 1);
  TCalibrationFrm d(nullptr);
  d.show();
  EXPECT_EQ(ColorOf(d, "pnShort"), kNotMeasuredColor);
  Store().SetStandardMeasured(kStdShort, 0, 0, true);
  EXPECT_EQ(ColorOf(d, "pnShort"), kMeasuredColor);
  Grab(d, "calibration-indicators");
}

TEST_F(CalibrationDialog, AStandardIsMeasuredUnderTheWaitFormWhileTheDialogHides) {
  StartRig();
  SetKind(4, 1, 0);
  TCalibrationFrm d(nullptr);
  d.show();
  Present(1, SimOpen());
  bool hidden = false;
  std::string caption;
  bool finished = false;
  WaitFinishes(
      [&](TDialogForm& f) {
        hidden = !d.isVisible();
        caption = dynamic_cast<TWaitFrm&>(f).TopPanel->Caption();
      },
      &finished);
  MouseDown(d.btOpen);
  EXPECT_EQ(Shown, std::vector<std::string>{"TWaitFrm"});
  if (!finished) { ASSERT_TRUE(MeasureUntil(d.btOpen, 1, [] { return Store().IsStandardMeasured(kStdOpen, 1, 1); })); }
  EXPECT_TRUE(hidden);
  EXPECT_EQ(caption, "Calibration");
  EXPECT_TRUE(d.isVisible());
  EXPECT_TRUE(Store().IsStandardMeasured(kStdOpen, 1, 1));
  EXPECT_FALSE(Store().IsStandardMeasured(kStdOpen, 0, 0));
  EXPECT_EQ(ColorOf(d, "pnOpen"), kMeasuredColor);
  // The sweep runs again afterwards.
  EXPECT_TRUE(SweepsTicking(1));
  // A measurement cancelled in the wait form marks nothing.
  WaitCancelled();
  MouseDown(d.btShort);
  EXPECT_FALSE(Store().IsStandardMeasured(kStdShort, 1, 1));
  EXPECT_EQ(ColorOf(d, "pnShort"), kNotMeasuredColor);
  EXPECT_TRUE(d.isVisible());
  EXPECT_TRUE(SweepsTicking(1));
}

// A measurement started by a key of the dialogs holds the instrument: what
// a remote client asks for meanwhile (served by the wait form's loop) is
// refused with 200 and changes nothing, and the measurement goes on to its
// end and files its result.
TEST_F(CalibrationDialog, RemoteRequestsWhileADialogsMeasurementRunsAreRefused) {
  StartRig();
  SetKind(4, 0, 1);
  TCalibrationFrm d(nullptr);
  d.show();
  TDeviceListFrm list(nullptr);
  list.show();
  Present(0, SimOpen());
  // The number each remote step ended with (-1: it went through).
  const auto remote = [] {
    std::vector<int> numbers;
    const auto number = [&](const std::function<int32_t()>& step) {
      try {
        const int32_t code = step();
        numbers.push_back(code ? code : -1);
      } catch (const EAbort& e) {
        numbers.push_back(e.ErrorNumber);
      }
    };
    number([] {
      RemoteSteps::ExecuteReferenceAdjust();
      return 0;
    });
    number([] { return RemoteSteps::AcquireStandard(0, RemoteSteps::kAcquireShort, 1, 1); });
    number([] { return RemoteSteps::AcquireStandard(0, RemoteSteps::kAcquireThru, 1, 0); });
    number([] { return RemoteSteps::AutomaticCalibration(0, RemoteSteps::kAutoOnePort, 1, 1); });
    return numbers;
  };
  struct Holder {
    const char* Name;
    QWidget* Key;
    int Forms;  // wait forms of one press
    std::function<bool()> Filed;
  } const holders[] = {
      {"the dialog's Open", d.btOpen, 1, [] { return Store().IsStandardMeasured(kStdOpen, 0, 0); }},
      {"the Device List's Adjust Immediate", list.btAdjustImmediate, 3, [] { return true; }},
  };
  TScanner* s = GetScanner();
  const int32_t kind = Calibrator->ECalType, source = Calibrator->ECalSourcePort;
  // What the scripts of the wait forms write (they outlive a press whose
  // wait was cancelled).
  std::vector<std::vector<int>> answers;
  std::array<bool, 3> done{};
  for (const Holder& h : holders) {
    SCOPED_TRACE(h.Name);
    std::vector<double> offsets;
    for (int32_t i = 0; i < 16; ++i) offsets.push_back(s->GetRefOffset(i));
    // A pass of the simulated analyzers may stall on a loaded machine (its
    // wait is cancelled then): the key is pressed again.
    bool finished = false;
    for (int attempt = 0; attempt < 3 && !finished; ++attempt) {
      Shown.clear();
      answers.clear();
      done.fill(false);
      for (int i = 0; i < h.Forms; ++i)
        WaitFinishes([&, i](TDialogForm&) { if (i == 0) answers.push_back(remote()); }, &done[static_cast<size_t>(i)]);
      MouseDown(h.Key);
      finished = std::all_of(done.begin(), done.begin() + h.Forms, [](bool b) { return b; });
    }
    ASSERT_TRUE(finished);
    // Only the holder's own wait forms, the remote steps all refused.
    EXPECT_EQ(Shown, std::vector<std::string>(static_cast<size_t>(h.Forms), "TWaitFrm"));
    EXPECT_TRUE(Unscripted.empty());
    EXPECT_EQ(answers, (std::vector<std::vector<int>>{{200, 200, 200, 200}}));
    EXPECT_TRUE(h.Filed());
    // Nothing of what was refused: no other standard, no adjustment inside
    // the measurement, the module's selection as it was.
    EXPECT_FALSE(Store().IsStandardMeasured(kStdShort, 1, 1));
    EXPECT_FALSE(Store().IsStandardMeasured(kStdThru, 1, 0));
    if (h.Forms == 1) {
      for (int32_t i = 0; i < 16; ++i) EXPECT_EQ(s->GetRefOffset(i), offsets[static_cast<size_t>(i)]) << i;
    }
    EXPECT_EQ(Calibrator->ECalType, kind);
    EXPECT_EQ(Calibrator->ECalSourcePort, source);
    EXPECT_FALSE(Calibrator->OneSweepBusy());
    // The channel sweeps again.
    EXPECT_TRUE(SweepsTicking(1));
  }
}

TEST_F(CalibrationDialog, ThruDoesNothingWithEqualPortsAndMeasuresBothDirectionsInKind9) {
  StartRig();
  SetKind(7, 0, 0);
  TCalibrationFrm d(nullptr);
  MouseDown(d.btThru);
  EXPECT_TRUE(Shown.empty());
  // Kind 9: two sweeps, the receiver and source exchanged.
  SetKind(9, 0, 1);
  d.LayoutControls();
  d.Refresh();
  PresentThru();
  // Each thru at port 0 first adjusts the analyzers' reference offsets
  // (three sweeps under wait forms of their own).
  ASSERT_TRUE(MeasureUntil(d.btThru, 2 * (3 + 1), [] {
    return Store().IsStandardMeasured(kStdThru, 1, 0) && Store().IsStandardMeasured(kStdThru, 0, 1);
  }));
  // Eight wait forms per press.
  EXPECT_EQ(Shown.size() % 8, 0u);
  EXPECT_EQ(ColorOf(d, "pnThru"), kMeasuredColor);
  EXPECT_TRUE(SweepsTicking(1));
  // Kind 7: one sweep of (r, s).
  Store().ReleaseStandardData(1, 0);
  Store().ReleaseStandardData(0, 1);
  SetKind(7, 1, 0);
  Shown.clear();
  ASSERT_TRUE(MeasureUntil(d.btThru, 3 + 1, [] { return Store().IsStandardMeasured(kStdThru, 0, 1); }));
  EXPECT_LE(Shown.size(), 3u * 4u);
  EXPECT_FALSE(Store().IsStandardMeasured(kStdThru, 1, 0));
}

TEST_F(CalibrationDialog, ApplyComputesOnlyWhenTheStoreHoldsTheKindsStandards) {
  StartRig();
  const std::vector<TStandardRef> onePort0 = {{kStdShort, 0, 0}, {kStdOpen, 0, 0}, {kStdLoad, 0, 0}};
  const std::vector<TStandardRef> onePort1 = {{kStdShort, 1, 1}, {kStdOpen, 1, 1}, {kStdLoad, 1, 1}};
  const std::vector<TStandardRef> thru10 = {{kStdThru, 1, 0}, {kStdThruMatch, 1, 0}};
  const std::vector<TStandardRef> thru01 = {{kStdThru, 0, 1}, {kStdThruMatch, 0, 1}};
  auto with = [](std::vector<TStandardRef> a, const std::vector<TStandardRef>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  struct Row {
    const char* what;
    int kind;
    std::vector<TStandardRef> held;
    const char* refusal;  // "" when Apply computes and closes
  } rows[] = {
      {"kind 2 with only Open", 2, {{kStdOpen, 0, 0}}, ""},
      {"kind 2 with only Load", 2, {{kStdLoad, 0, 0}}, "RESPO calibration not computed, standards missing: OPEN 1"},
      {"kind 3 with Short", 3, {{kStdShort, 0, 0}}, ""},
      {"kind 4 without Load", 4, {{kStdShort, 0, 0}, {kStdOpen, 0, 0}},
       "SOLT1 calibration not computed, standards missing: LOAD 1"},
      {"kind 4 complete", 4, onePort0, ""},
      {"kind 4 with the receiver port's standards", 4, onePort1,
       "SOLT1 calibration not computed, standards missing: SHORT 1, OPEN 1, LOAD 1"},
      {"kind 7 with thru (r, s)", 7, thru10, ""},
      {"kind 7 with thru (s, r)", 7, thru01, "RESST calibration not computed, standards missing: THRU 2,1"},
      {"kind 8 complete", 8, with(onePort0, thru10), ""},
      {"kind 8 without thru", 8, onePort0, "F1ST calibration not computed, standards missing: THRU 2,1"},
      {"kind 9 without the second direction", 9, with(with(onePort0, onePort1), thru10),
       "F2ST calibration not computed, standards missing: THRU 1,2"},
      {"kind 9 complete", 9, with(with(with(onePort0, onePort1), thru10), thru01), ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ClearStandards();
    SetKind(row.kind, 0, 1);
    for (const TStandardRef& h : row.held) Hold(h);
    Boxes.Messages.clear();
    Boxes.Titles.clear();
    TCalibrationFrm d(nullptr);
    Expect("TCalibrationFrm", [&](TDialogForm& f) { Key(f, Qt::Key_Return); });
    const int result = d.ShowModal();
    const bool computes = std::string(row.refusal).empty();
    EXPECT_EQ(result, computes ? mrOk : mrNone);
    const int pairKind = row.kind <= 4 ? Store().CalType[0][0] : Store().CalType[1][0];
    EXPECT_EQ(pairKind, computes ? row.kind : 0);
    if (computes) {
      EXPECT_TRUE(Boxes.Messages.empty());
    } else {
      EXPECT_EQ(Boxes.Messages, std::vector<std::string>{row.refusal});
      EXPECT_EQ(Boxes.Titles, std::vector<std::string>{"Calibration"});
      for (const TStandardRef& h : row.held)
        EXPECT_TRUE(Store().IsStandardValid(h.Standard, h.Receiver, h.Source)) << h.Standard;
    }
    for (int p = 0; p < 2; ++p)
      for (int q = 0; q < 2; ++q) Store().ClearPair(p, q);
  }
}

// Full 1-Port with Open and Short measured, Load not: each press of Apply
// (and Enter) tells what is missing, and nothing changes: the earlier
// calibration, the kind and the measured standards stay. Once the Load is
// measured Apply computes.
TEST_F(CalibrationDialog, ApplyWithAStandardMissingSaysWhichOnEveryPressAndChangesNothing) {
  StartRig();
  SetKind(4, 0, 1);
  for (int k : {kStdShort, kStdOpen, kStdLoad}) Hold({k, 0, 0}, Skewed({k, 0, 0}));
  Store().ComputeCorrection(1, 0, kCalSOLT1);
  ASSERT_EQ(Store().CalType[0][0], kCalSOLT1);
  // The calibration in force, by its terms (a range's address would tell
  // nothing: a new range may be made where the old one was).
  const auto earlier = TermsOf(0, 0);
  ASSERT_EQ(earlier.size(), static_cast<size_t>(Range()->Count()));
  ASSERT_FALSE(Neutral(earlier));
  Hold({kStdOpen, 0, 0});
  Hold({kStdShort, 0, 0});
  Boxes.Messages.clear();
  const std::string refusal = "SOLT1 calibration not computed, standards missing: LOAD 1";
  TCalibrationFrm d(nullptr);
  Expect("TCalibrationFrm", [&](TDialogForm& f) {
    auto& dialog = dynamic_cast<TCalibrationFrm&>(f);
    MouseDown(dialog.btApply);
    MouseDown(dialog.btApply);
    Key(f, Qt::Key_Return);
    EXPECT_EQ(Boxes.Messages, std::vector<std::string>(3, refusal));
    EXPECT_EQ(f.ModalResult(), mrNone);
    EXPECT_EQ(Calibrator->CalType, kCalSOLT1);
    EXPECT_EQ(Store().CalType[0][0], kCalSOLT1);
    EXPECT_EQ(TermsOf(0, 0), earlier);
    for (int k : {kStdShort, kStdOpen}) EXPECT_TRUE(Store().IsStandardValid(k, 0, 0)) << k;
    EXPECT_EQ(ColorOf(dialog, "pnOpen"), kMeasuredColor);
    EXPECT_EQ(ColorOf(dialog, "pnShort"), kMeasuredColor);
    EXPECT_EQ(ColorOf(dialog, "pnLoad"), kNotMeasuredColor);
    Grab(dialog, "calibration-apply-refused");
    Hold({kStdLoad, 0, 0});
    MouseDown(dialog.btApply);
  });
  // Closed with Ok only once it computed (the new range may take the
  // earlier one's address, so the address tells nothing).
  EXPECT_EQ(d.ShowModal(), mrOk);
  EXPECT_EQ(Boxes.Messages.size(), 3u);
  EXPECT_EQ(Store().CalType[0][0], kCalSOLT1);
}

// Standards whose marks are set but whose sweeps were taken on a grid the
// store no longer has (another port measured after a change of points)
// count as missing: Apply refuses and names them, the earlier calibration
// and the standards stay, their squares still green.
TEST_F(CalibrationDialog, ApplyRefusesStandardsOfAnotherGridAndKeepsEverything) {
  StartRig();
  struct Row {
    const char* what;
    int kind;
    std::vector<TStandardRef> before;  // on the first grid
    std::vector<TStandardRef> after;   // on the second grid
    const char* refusal;
  } rows[] = {
      {"kind 4, a standard of the other port measured on another grid", 4,
       {{kStdShort, 0, 0}, {kStdOpen, 0, 0}, {kStdLoad, 0, 0}},
       {{kStdOpen, 1, 1}},
       "SOLT1 calibration not computed, standards missing: SHORT 1, OPEN 1, LOAD 1"},
      {"kind 8, the receiver port measured again after a change of points", 8,
       {{kStdShort, 0, 0}, {kStdOpen, 0, 0}, {kStdLoad, 0, 0}, {kStdThru, 1, 0}, {kStdThruMatch, 1, 0},
        {kStdShort, 1, 1}, {kStdOpen, 1, 1}, {kStdLoad, 1, 1}},
       {{kStdShort, 1, 1}, {kStdOpen, 1, 1}, {kStdLoad, 1, 1}},
       "F1ST calibration not computed, standards missing: SHORT 1, OPEN 1, LOAD 1, THRU 2,1"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ClearStandards();
    for (int p = 0; p < 2; ++p)
      for (int q = 0; q < 2; ++q) Store().ClearPair(p, q);
    Range()->SetPointCount(21);
    SetKind(row.kind, 0, 1);
    // The calibration in force (from readings of its own, so that its
    // terms are its own), then the standards of the next one.
    for (const TStandardRef& h : row.before) Hold(h, Skewed(h));
    Store().ComputeCorrection(1, 0, row.kind);
    const int pair = row.kind == 4 ? 0 : 1;
    ASSERT_EQ(Store().CalType[pair][0], row.kind);
    const auto earlier = TermsOf(pair, 0);
    ASSERT_EQ(earlier.size(), 21u);
    ASSERT_FALSE(Neutral(earlier));
    for (const TStandardRef& h : row.before) Hold(h);
    Range()->SetPointCount(31);
    for (const TStandardRef& h : row.after) Hold(h);
    Boxes.Messages.clear();
    Boxes.Titles.clear();
    TCalibrationFrm d(nullptr);
    Expect("TCalibrationFrm", [&](TDialogForm& f) { MouseDown(dynamic_cast<TCalibrationFrm&>(f).btApply); });
    EXPECT_EQ(d.ShowModal(), mrNone);
    EXPECT_EQ(Boxes.Messages, std::vector<std::string>{row.refusal});
    EXPECT_EQ(Store().CalType[pair][0], row.kind);
    EXPECT_EQ(TermsOf(pair, 0), earlier);
    for (const TStandardRef& h : row.before) {
      EXPECT_TRUE(Store().IsStandardMeasured(h.Standard, h.Receiver, h.Source)) << h.Standard;
      EXPECT_TRUE(Store().DataHeld[h.Standard][h.Receiver][h.Source]) << h.Standard;
    }
    for (const char* sq : {"pnOpen", "pnShort", "pnLoad"}) EXPECT_EQ(ColorOf(d, sq), kMeasuredColor) << sq;
  }
}

TEST_F(CalibrationDialog, CancelReleasesThePairsOfTheKind) {
  StartRig();
  struct Row {
    const char* what;
    int kind;
    bool retain;
    // Pairs whose marks stay, as (i, j).
    std::vector<std::pair<int, int>> kept;
  } rows[] = {
      // Kinds 2 to 4 show only the source port: the receiver port keeps its standards.
      {"kind 2", 2, false, {{1, 1}, {1, 0}, {0, 1}}},
      {"kind 3", 3, true, {{1, 1}, {1, 0}, {0, 1}}},
      {"kind 4", 4, false, {{1, 1}, {1, 0}, {0, 1}}},
      {"kind 7", 7, true, {}},
      {"kind 8 without Retain F1", 8, false, {}},
      {"kind 8 with Retain F1", 8, true, {{0, 0}, {1, 1}}},
      {"kind 9 with Retain F1", 9, true, {{0, 0}, {1, 1}}},
      {"kind 9 without Retain F1", 9, false, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    SetKind(row.kind, 0, 1);
    Calibrator->RetainF1 = row.retain;
    for (int p = 0; p < 2; ++p) {
      Store().SetStandardMeasured(kStdOpen, p, p, true);
      Store().SetStandardMeasured(kStdShort, p, p, true);
    }
    Store().SetStandardMeasured(kStdThru, 1, 0, true);
    Store().SetStandardMeasured(kStdThru, 0, 1, true);
    TCalibrationFrm d(nullptr);
    Expect("TCalibrationFrm", [&](TDialogForm& f) { Key(f, Qt::Key_Escape); });
    EXPECT_EQ(d.ShowModal(), mrCancel);
    for (auto [i, j] : {std::pair{0, 0}, std::pair{1, 1}, std::pair{1, 0}, std::pair{0, 1}}) {
      const bool kept = std::find(row.kept.begin(), row.kept.end(), std::pair{i, j}) != row.kept.end();
      const int standard = i == j ? kStdOpen : kStdThru;
      EXPECT_EQ(Store().IsStandardMeasured(standard, i, j), kept) << i << "," << j;
    }
    for (int p = 0; p < 2; ++p)
      for (int q = 0; q < 2; ++q) Store().ReleaseStandardData(p, q);
  }
  Calibrator->RetainF1 = false;
  // The escape button closes without releasing anything.
  SetKind(4, 0, 1);
  Store().SetStandardMeasured(kStdOpen, 0, 0, true);
  TCalibrationFrm d(nullptr);
  Expect("TCalibrationFrm", [&](TDialogForm& f) { dynamic_cast<TDialogFrame&>(f).EscapeButtonClick(); });
  EXPECT_EQ(d.ShowModal(), mrCancel);
  EXPECT_TRUE(Store().IsStandardMeasured(kStdOpen, 0, 0));
}

TEST_F(CalibrationDialog, TheTypePickerSetsTheKindWithThePortRulesAndTheDialogLaysItselfOutAgain) {
  StartRig();
  SetKind(4, 0, 0);
  TCalibrationFrm d(nullptr);
  d.show();
  const int G = 6, FH = ViewProperties->FieldHeight;
  EXPECT_EQ(d.height(), 10 * FH + 11 * G);
  Expect("TCalTypeFrm", [&](TDialogForm& f) {
    auto& p = dynamic_cast<TCalTypeFrm&>(f);
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(p.TopPanel->Caption(), "Calibration Type");
    EXPECT_EQ(p.sgList->RowCount(), 6);
    EXPECT_EQ(p.GetSelectedRow(), 2);  // kind 4
    EXPECT_EQ(p.sgList->Cell(0, 3), " Response Scalar Thru");
    EXPECT_EQ(p.width(), 2 * G + TDialogFrame::HWidth(30));
    EXPECT_EQ(p.height(), 4 * G + 8 * FH);
    // Six rows all fit: no scroll track.
    EXPECT_EQ(p.VScrollBar, nullptr);
    Grab(p, "calibration-type-picker");
    p.sgList->SetRow(3);
    MouseDown(p.btApply);
  });
  MouseDown(Child<QWidget>(d, "pnCalTypeValue"));
  EXPECT_EQ(Calibrator->CalType, 7);
  // Equal ports: the receiver moves on.
  EXPECT_EQ(Calibrator->ReceiverPort, 1);
  EXPECT_EQ(d.height(), 8 * FH + 9 * G);
  EXPECT_EQ(Value(d, "CalType"), " Response Scalar Thru");
  EXPECT_TRUE(Seen(Child<QWidget>(d, "pnReceiverPort")));
  EXPECT_TRUE(d.isVisible());
  // Cancel changes nothing, and the layout is made again all the same.
  Expect("TCalTypeFrm", [&](TDialogForm& f) { Key(f, Qt::Key_Escape); });
  MouseDown(Child<QWidget>(d, "pnCalType"));
  EXPECT_EQ(Calibrator->CalType, 7);
  // The picker selects from the module's kind, whatever the integer says.
  int other = 9;
  Calibrator->CalType = 42;
  TCalTypeFrm p(nullptr, &other);
  EXPECT_EQ(p.GetSelectedRow(), 0);
  p.PressApply();
  EXPECT_EQ(other, 2);
  Calibrator->CalType = 7;
  // The port pickers: equal ports swap in the two-port kinds.
  Expect("TSourcePortFrm", [&](TDialogForm& f) {
    auto& p = dynamic_cast<TListPickerFrm&>(f);
    EXPECT_EQ(p.GetSelectedRow(), 0);
    p.sgList->SetRow(1);
    p.PressApply();
  });
  MouseDown(Child<QWidget>(d, "pnSourcePortValue"));
  EXPECT_EQ(Calibrator->SourcePort, 1);
  EXPECT_EQ(Calibrator->ReceiverPort, 0);
  EXPECT_EQ(Value(d, "SourcePort"), " 2");
  EXPECT_EQ(Value(d, "ReceiverPort"), " 1");
}

TEST_F(CalibrationDialog, TogglesKitListAndPortExtensionOpenWhileTheDialogHides) {
  StartRig();
  SetKind(4, 0, 1);
  Calibrator->SetCorrectionOff(false);
  TCalibrationFrm d(nullptr);
  d.show();
  EXPECT_EQ(Value(d, "Correction"), " ON");
  MouseDown(Child<QWidget>(d, "pnCorrectionValue"));
  EXPECT_TRUE(Calibrator->CorrectionOff());
  EXPECT_EQ(Value(d, "Correction"), " OFF");
  MouseDown(Child<QWidget>(d, "pnCorrection"));
  EXPECT_FALSE(Calibrator->CorrectionOff());
  // Retain F1: switching it off releases the one-port standards.
  SetKind(8, 0, 1);
  d.LayoutControls();
  Calibrator->SetRetainF1(true);
  Store().SetStandardMeasured(kStdOpen, 0, 0, true);
  EXPECT_EQ(Value(d, "RetainF1"), " ON");
  MouseDown(Child<QWidget>(d, "pnRetainF1Value"));
  EXPECT_FALSE(Calibrator->RetainF1);
  EXPECT_FALSE(Store().IsStandardMeasured(kStdOpen, 0, 0));
  EXPECT_EQ(Value(d, "RetainF1"), " OFF");
  // The kit list and the port extension dialog.
  bool hidden = false;
  Expect("TCalKitListFrm", [&](TDialogForm& f) {
    hidden = !d.isVisible();
    dynamic_cast<TDialogFrame&>(f).PressCancel();
  });
  MouseDown(Child<QWidget>(d, "pnCalKitValue"));
  EXPECT_TRUE(hidden);
  EXPECT_TRUE(d.isVisible());
  hidden = false;
  Expect("TPortExtensionFrm", [&](TDialogForm& f) {
    hidden = !d.isVisible();
    dynamic_cast<TDialogFrame&>(f).PressOk();
  });
  MouseDown(d.btPortExtension);
  EXPECT_EQ(Shown, (std::vector<std::string>{"TCalKitListFrm", "TPortExtensionFrm"}));
  EXPECT_TRUE(hidden);
  EXPECT_TRUE(d.isVisible());
  EXPECT_TRUE(TDialogFactory::Instance().Unserved().empty());
}

TEST_F(CalibrationDialog, AutocalibrationIsEnabledOnlyWhileTheModuleIsConnected) {
  StartRig();
  TCalibrationFrm d(nullptr);
  d.show();
  EXPECT_FALSE(d.btAutoCal->isEnabled());
  // Without a module its handler opens nothing either.
  d.btAutoCalMouseDown();
  EXPECT_TRUE(Shown.empty());
  // Plugged in while the dialog is open: the refresh enables the button.
  auto module = PlugModule();
  EXPECT_TRUE(d.btAutoCal->isEnabled());
  Grab(d, "calibration-with-module");
  bool hidden = false;
  Expect("TAutoCalFrm", [&](TDialogForm& f) {
    hidden = !d.isVisible();
    dynamic_cast<TDialogFrame&>(f).PressCancel();
  });
  MouseDown(d.btAutoCal);
  EXPECT_EQ(Shown, std::vector<std::string>{"TAutoCalFrm"});
  EXPECT_TRUE(hidden);
  EXPECT_TRUE(d.isVisible());
  // The module goes: the refresh disables the button.
  UnplugModule(*module);
  EXPECT_FALSE(d.btAutoCal->isEnabled());
  d.btAutoCalMouseDown();
  EXPECT_EQ(Shown.size(), 1u);
}

TEST_F(CalibrationDialog, AFullTwoPortCalibrationFromTheDialogReadsDevicesBackAsTheyAre) {
  StartRig();
  Range()->SetPointCount(41);
  ASSERT_TRUE(SweepsTicking(1));
  TCalibrationFrm d(nullptr);
  d.show();
  // Kind 9 from the picker, ports 1 and 2.
  Calibrator->SetSourcePort(0);
  Calibrator->SetReceiverPort(1);
  Expect("TCalTypeFrm", [](TDialogForm& f) {
    auto& p = dynamic_cast<TCalTypeFrm&>(f);
    p.sgList->SetRow(5);
    p.PressApply();
  });
  MouseDown(Child<QWidget>(d, "pnCalTypeValue"));
  ASSERT_EQ(Calibrator->CalType, 9);
  struct Step {
    TSoftButton* key;
    std::shared_ptr<const ISimOnePort> dut;
  };
  // Each standard on both ports: the right column measures the source
  // port, the left one the receiver port.
  const Step steps[] = {{d.btOpen, SimOpen()},   {d.btShort, SimShort()},   {d.btLoad, SimLoad()},
                        {d.btOpen2, SimOpen()},  {d.btShort2, SimShort()},  {d.btLoad2, SimLoad()}};
  for (const Step& s : steps) {
    Present(0, s.dut);
    Present(1, s.dut);
    ASSERT_TRUE(MeasureUntil(s.key, 1, [&] {
      const bool left = s.key == d.btOpen2 || s.key == d.btShort2 || s.key == d.btLoad2;
      const int standard = s.key == d.btOpen || s.key == d.btOpen2    ? kStdOpen
                           : s.key == d.btShort || s.key == d.btShort2 ? kStdShort
                                                                       : kStdLoad;
      return Store().IsStandardMeasured(standard, left ? 1 : 0, left ? 1 : 0);
    }));
  }
  PresentThru();
  ASSERT_TRUE(MeasureUntil(d.btThru, 2 * (3 + 1), [] {  // each after the reference adjustment
    return Store().IsStandardMeasured(kStdThru, 1, 0) && Store().IsStandardMeasured(kStdThru, 0, 1);
  }));
  for (const char* sq : {"pnOpen", "pnShort", "pnLoad", "pnThru", "pnOpen2", "pnShort2", "pnLoad2"})
    EXPECT_EQ(ColorOf(d, sq), kMeasuredColor) << sq;
  Grab(d, "calibration-measured");
  Expect("TCalibrationFrm", [&](TDialogForm& f) { MouseDown(dynamic_cast<TCalibrationFrm&>(f).btApply); });
  EXPECT_EQ(d.ShowModal(), mrOk);
  EXPECT_EQ(Store().GetCalTypeText(1, 0), "F2ST");
  EXPECT_EQ(Store().GetCalTypeText(0, 1), "F2ST");
  // The active trace measures S21: both ports drive in the calibrated pair.
  MainFrm->GetActiveMeasurement()->SetRPort(1);
  MainFrm->GetActiveMeasurement()->SetSPort(0);
  MainFrm->GetActiveMeasureList()->UpdateSourcePorts();
  // A line of 3 dB between the ports and, after it, an RLC on port 1.
  const ovra::usbsim::TSimThru line(0.0, 3.0);
  PresentThru(std::make_shared<ovra::usbsim::TSimThru>(line));
  ASSERT_TRUE(SweepsTicking(2));
  TMultyRange* r = Range();
  double worst21 = 0;
  for (int32_t k = 0; k < r->Count(); ++k) {
    const auto s = line.S(r->Ports[0]->GetRawPointFrequency(k));
    worst21 = std::max(worst21, std::fabs(CAbs(r->GetErrorCorrectedData(1, 0, k)) - CAbs(s[1])));
  }
  EXPECT_LT(worst21, 5e-3);
  const ovra::usbsim::TSimRlc rlc(30.0, 8e-9, 2e-12, false);
  Present(0, std::make_shared<ovra::usbsim::TSimRlc>(rlc));
  Present(1, SimLoad());
  ASSERT_TRUE(SweepsTicking(2));
  double worst11 = 0;
  for (int32_t k = 0; k < r->Count(); ++k) {
    const TComplex want = rlc.Reflection(r->Ports[0]->GetRawPointFrequency(k));
    worst11 = std::max(worst11, CAbs(r->GetErrorCorrectedData(0, 0, k) - want));
  }
  EXPECT_LT(worst11, 1e-3);
}

TEST_F(CalibrationDialog, FromTheCalibrationSoftKeyAOnePortCalibrationReadsADeviceBack) {
  StartRig(1);
  Range()->SetPointCount(31);
  ASSERT_TRUE(SweepsTicking(1));
  Calibrator->SetSourcePort(0);
  Calibrator->SetRetainF1(false);
  Expect("TCalibrationFrm", [&](TDialogForm& f) {
    auto& d = dynamic_cast<TCalibrationFrm&>(f);
    EXPECT_TRUE(f.IsModal());
    EXPECT_EQ(f.Owner(), static_cast<QWidget*>(MainFrm));
    // The kit from the list, the kind from the picker.
    Expect("TCalKitListFrm", [](TDialogForm& l) {
      auto& list = dynamic_cast<TCalKitListFrm&>(l);
      list.sgList->SetRow(0);
      MouseDown(list.btOk);
    });
    MouseDown(Child<QWidget>(d, "pnCalKitValue"));
    Expect("TCalTypeFrm", [](TDialogForm& p) {
      auto& picker = dynamic_cast<TCalTypeFrm&>(p);
      picker.sgList->SetRow(2);
      MouseDown(picker.btApply);
    });
    MouseDown(Child<QWidget>(d, "pnCalTypeValue"));
    EXPECT_EQ(Calibrator->CalType, kCalSOLT1);
    // Apply with the standards missing says so and stays.
    MouseDown(d.btApply);
    EXPECT_EQ(f.ModalResult(), mrNone);
    EXPECT_EQ(Boxes.Messages,
              std::vector<std::string>{"SOLT1 calibration not computed, standards missing: SHORT 1, OPEN 1, LOAD 1"});
    struct Step {
      TSoftButton* key;
      int standard;
      std::shared_ptr<const ISimOnePort> dut;
    } steps[] = {{d.btOpen, kStdOpen, SimOpen()}, {d.btShort, kStdShort, SimShort()}, {d.btLoad, kStdLoad, SimLoad()}};
    for (const Step& s : steps) {
      Present(0, s.dut);
      ASSERT_TRUE(MeasureUntil(s.key, 1, [&] { return Store().IsStandardMeasured(s.standard, 0, 0); }));
    }
    Grab(d, "calibration-one-port-measured");
    MouseDown(d.btApply);
    EXPECT_EQ(f.ModalResult(), mrOk);
  });
  MainFrm->LeftBar->HoverIndex = 0;
  ASSERT_TRUE(MainFrm->LeftBar->OnButtonClick);
  MainFrm->LeftBar->OnButtonClick(MainFrm->LeftBar);
  EXPECT_EQ(Shown.front(), "TCalibrationFrm");
  EXPECT_EQ(CountForms("TCalibrationFrm"), 0);
  EXPECT_EQ(CalKitsModule->Kits->ActiveKitIndex, 0);
  EXPECT_EQ(Store().GetCalTypeText(0, 0), "SOLT1");
  // A resistor with its inductance and capacitance reads as it is.
  const ovra::usbsim::TSimRlc rlc(30.0, 8e-9, 2e-12, false);
  Present(0, std::make_shared<ovra::usbsim::TSimRlc>(rlc));
  ASSERT_TRUE(SweepsTicking(2));
  TMultyRange* r = Range();
  double worst = 0;
  for (int32_t k = 0; k < r->Count(); ++k) {
    const TComplex want = rlc.Reflection(r->Ports[0]->GetRawPointFrequency(k));
    worst = std::max(worst, CAbs(r->GetErrorCorrectedData(0, 0, k) - want));
  }
  EXPECT_LT(worst, 1e-3);
}

}  // namespace
