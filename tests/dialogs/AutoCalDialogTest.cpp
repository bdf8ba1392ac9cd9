// The Autocalibration dialog, its pickers and the characterization info on
// the simulated analyzers with the simulated module cabled in a hidden
// orientation: the rows, the characterization picker applying itself,
// temperature compensation, the kind picker with the re-layout, the
// orientation picker of three or five rows, Calibrate with the dialog
// disabled, auto-orientation, the confidence check, the keys, the dialog
// closing when the module goes, a failed calibration keeping the previous
// correction, and the characterization header shown read once.
#include <QCoreApplication>
#include <QTimer>

#include <cstring>

#include "CalDialogTestSupport.h"
#include "dialogs/analysis/CharInfoUnit.h"
#include "dialogs/setup/AutoCalDialogUnit.h"
#include "dialogs/setup/AutoExtensionPortUnit.h"
#include "dialogs/setup/CalDialogUnit.h"
#include "dialogs/setup/DeviceListUnit.h"
#include "dialogs/setup/CharTypeListUnit.h"
#include "dialogs/setup/ECalTypeUnit.h"
#include "dialogs/setup/OrientListUnit.h"
#include "platform/Clock.h"
#include "platform/qt/StringGrid.h"
#include "trace/Measurement.h"

namespace {

using namespace cal_dialog_test;
using ovra::usbsim::TSimECal;
using ovra::usbsim::TSimECalSpec;

constexpr int A = 0, B = 1;

TSimECalSpec Spec(int type) {
  TSimECalSpec spec;
  spec.Type = type;
  spec.Factory.Adapters = {"SMA-f", "N-m", "", ""};
  return spec;
}

class AutoCalDialog : public CalDialogTest {
 protected:
  // The program on two analyzers with the module of the type cabled as
  // given (module port of analyzers 0 and 1), the channel inside the
  // module's characterization.
  void StartWithModule(int type = 0, std::array<int, 2> cabling = {B, A}) {
    StartRig();
    std::array<int, 4> cables = {-1, -1, -1, -1};
    cables[static_cast<size_t>(cabling[0])] = 0;
    cables[static_cast<size_t>(cabling[1])] = 1;
    Module = PlugModule(Spec(type), cables);
    Range()->SetStartFrequency(100);
    Range()->SetStopFrequency(900);
    Range()->SetPointCount(21);
    ASSERT_TRUE(SweepsTicking(1));
    Calibrator->SetECalType(kCalF2ST);
    Calibrator->SetECalSourcePort(0);
    Calibrator->SetECalReceiverPort(1);
  }
  // Every wait form of the next n finishes its sweep.
  void WaitsFinish(int n) {
    for (int i = 0; i < n; ++i) WaitFinishes();
  }
  int WaitForms() const {
    return static_cast<int>(std::count(Shown.begin(), Shown.end(), std::string("TWaitFrm")));
  }
  // The waits are queued as a bound (WaitsFinish(20)); WaitForms() counts
  // those that came.
  void TearDown() override {
    DropScripts("TWaitFrm");
    CalDialogTest::TearDown();
  }
  std::shared_ptr<TSimECal> Module;

 private:
  // The module's settling waits pass on the fake clock.
  ovra::platform::ScopedEventPump pump_{[this](uint32_t ms) {
    QCoreApplication::processEvents();
    Clock.AdvanceMs(ms);
    return false;
  }};
};

TEST_F(AutoCalDialog, RowsShowTheModuleAndTheSelectionsAndFollowTheKind) {
  StartWithModule(0);
  TAutoCalFrm d(nullptr);
  EXPECT_EQ(d.TopPanel->Caption(), "Autocalibration");
  EXPECT_EQ(Value(d, "Module"), " " + ECal->GetModelName() + " No" + ECal->GetSerialNumber());
  EXPECT_EQ(ECal->GetSerialNumber(), "EC123456");
  EXPECT_EQ(Value(d, "Characterization"), " Factory");
  EXPECT_EQ(Value(d, "Termocompensation"), " ON");
  EXPECT_EQ(Value(d, "CalType"), " Full 2-Port with Scalar Thru");
  EXPECT_EQ(Value(d, "SourcePort"), " 1");
  EXPECT_EQ(Value(d, "ReceiverPort"), " 2");
  EXPECT_EQ(Value(d, "OrientationSpt"), " AUTO");
  EXPECT_EQ(Label(d, "OrientationRpt"), " Orientation");
  EXPECT_EQ(d.btAutoCal->Caption(), "Calibrate");
  const int G = 6, FH = ViewProperties->FieldHeight;
  EXPECT_EQ(d.width(), 2 * G + TDialogFrame::HWidth(30));
  EXPECT_EQ(d.height(), 10 * G + 9 * FH);
  EXPECT_TRUE(Seen(Child<QWidget>(d, "pnReceiverPort")));
  EXPECT_TRUE(Seen(Child<QWidget>(d, "pnOrientationRpt")));
  EXPECT_LT(Child<QWidget>(d, "pnOrientationRpt")->x(), Child<QWidget>(d, "pnOrientationSpt")->x());
  d.show();
  Grab(d, "autocal-two-port");
  // Ports shown instead of AUTO once automatic orientation is off.
  ECal->SetAutoOrientation(false);
  ECal->SetPath(0, B);
  ECal->SetPath(1, A);
  EXPECT_EQ(Value(d, "OrientationSpt"), " Port B");
  EXPECT_EQ(Value(d, "OrientationRpt"), " Port A");
  // Termocompensation toggles.
  MouseDown(Child<QWidget>(d, "pnTermocompensationValue"));
  EXPECT_FALSE(ECal->Termocompensation);
  EXPECT_EQ(Value(d, "Termocompensation"), " OFF");
  // The kind picker: Full 1-Port, one port row and one orientation row.
  Expect("TECalTypeFrm", [&](TDialogForm& f) {
    auto& p = dynamic_cast<TECalTypeFrm&>(f);
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(p.GetSelectedRow(), 2);
    EXPECT_EQ(p.sgList->Cell(0, 0), " Full 1-Port Cal");
    EXPECT_EQ(p.width(), 2 * G + TDialogFrame::HWidth(30));
    EXPECT_EQ(p.height(), 4 * G + 5 * FH);
    Grab(p, "autocal-type-picker");
    p.sgList->SetRow(0);
    MouseDown(p.btApply);
  });
  MouseDown(Child<QWidget>(d, "pnCalTypeValue"));
  EXPECT_EQ(Calibrator->ECalType, kCalSOLT1);
  EXPECT_EQ(Value(d, "CalType"), " Full 1-Port Cal");
  EXPECT_FALSE(Seen(Child<QWidget>(d, "pnReceiverPort")));
  EXPECT_FALSE(Seen(Child<QWidget>(d, "pnOrientationRpt")));
  EXPECT_EQ(Child<QWidget>(d, "pnSourcePort")->x(), G);
  EXPECT_EQ(TAutoCalFrm::FirstPort(), 0);
  EXPECT_EQ(TAutoCalFrm::SecondPort(), 0);
  Grab(d, "autocal-one-port");
  // Back to a two-port kind with equal ports: the receiver moves on.
  Calibrator->ECalReceiverPort = 0;
  Expect("TECalTypeFrm", [&](TDialogForm& f) {
    auto& p = dynamic_cast<TECalTypeFrm&>(f);
    p.sgList->SetRow(1);
    p.PressApply();
  });
  MouseDown(Child<QWidget>(d, "pnCalType"));
  EXPECT_EQ(Calibrator->ECalType, kCalF1ST);
  EXPECT_EQ(Calibrator->ECalReceiverPort, 1);
  EXPECT_TRUE(Seen(Child<QWidget>(d, "pnReceiverPort")));
  EXPECT_EQ(TAutoCalFrm::FirstPort(), 1);
  // A kind the picker does not offer selects row 0; Ok writes 4.
  Calibrator->ECalType = 7;
  int kind = 0;
  TECalTypeFrm p(nullptr, &kind);
  EXPECT_EQ(p.GetSelectedRow(), 0);
  p.PressApply();
  EXPECT_EQ(kind, kCalSOLT1);
}

TEST_F(AutoCalDialog, TheCharacterizationPickerAppliesItself) {
  StartWithModule(0);
  TAutoCalFrm d(nullptr);
  d.show();
  int changes = 0;
  auto chained = ECal->OnChange;
  ECal->OnChange = [&, chained] {
    ++changes;
    if (chained) chained();
  };
  Expect("TCharTypeFrm", [&](TDialogForm& f) {
    auto& p = dynamic_cast<TCharTypeFrm&>(f);
    EXPECT_EQ(p.TopPanel->Caption(), "Characterization");
    EXPECT_EQ(p.sgList->RowCount(), 4);
    EXPECT_EQ(p.sgList->Cell(0, 1), "User 1");
    EXPECT_EQ(p.GetSelectedRow(), 0);
    const int G = 6, FH = ViewProperties->FieldHeight;
    EXPECT_EQ(p.height(), 4 * G + 6 * FH);
    Grab(p, "autocal-characterization-picker");
    p.sgList->SetRow(2);
    MouseDown(p.btApply);
  });
  MouseDown(Child<QWidget>(d, "pnCharacterizationValue"));
  EXPECT_EQ(ECal->Characterization, 2);
  EXPECT_EQ(Value(d, "Characterization"), " User2");
  EXPECT_EQ(changes, 1);
  // Applied on its current row: nothing changes, no callback.
  Expect("TCharTypeFrm", [](TDialogForm& f) { dynamic_cast<TDialogFrame&>(f).PressApply(); });
  MouseDown(Child<QWidget>(d, "pnCharacterization"));
  EXPECT_EQ(changes, 1);
  // Cancel leaves it.
  Expect("TCharTypeFrm", [](TDialogForm& f) {
    dynamic_cast<TCharTypeFrm&>(f).sgList->SetRow(0);
    Key(f, Qt::Key_Escape);
  });
  MouseDown(Child<QWidget>(d, "pnCharacterization"));
  EXPECT_EQ(ECal->Characterization, 2);
}

TEST_F(AutoCalDialog, TheOrientationPickerOffersTheModulesPortsAndSetsOnlyThatPort) {
  struct Row {
    const char* what;
    int type;
    int rows;
  } rows[] = {{"a two-port module", 0, 3}, {"a four-port module", 5, 5}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    TearDown();
    SetUp();
    StartWithModule(row.type);
    TAutoCalFrm d(nullptr);
    d.show();
    // AUTO selected while automatic orientation is on.
    Expect("TOrientListFrm", [&](TDialogForm& f) {
      auto& p = dynamic_cast<TOrientListFrm&>(f);
      EXPECT_EQ(p.TopPanel->Caption(), "Orientation");
      EXPECT_EQ(p.sgList->RowCount(), row.rows);
      EXPECT_EQ(p.sgList->Cell(0, 0), "AUTO");
      EXPECT_EQ(p.sgList->Cell(0, row.rows - 1), row.rows == 5 ? "Port D" : "Port B");
      const int G = 6, FH = ViewProperties->FieldHeight;
      EXPECT_EQ(p.height(), 4 * G + (row.rows + 2) * FH);
      EXPECT_EQ(p.GetSelectedRow(), 0);
      Grab(p, "autocal-orientation-" + std::to_string(row.rows));
      p.sgList->SetRow(2);  // Port B
      p.PressApply();
    });
    const int before = ECal->GetPath(1);
    MouseDown(Child<QWidget>(d, "pnOrientationSptValue"));
    EXPECT_FALSE(ECal->AutoOrientation);
    EXPECT_EQ(ECal->GetPath(0), B);
    EXPECT_EQ(ECal->GetPath(1), before);  // only the source port's
    EXPECT_EQ(Value(d, "OrientationSpt"), " Port B");
    // The receiver's row opens on its own port.
    Expect("TOrientListFrm", [&](TDialogForm& f) {
      auto& p = dynamic_cast<TOrientListFrm&>(f);
      EXPECT_EQ(p.GetSelectedRow(), 1 + before);
      p.sgList->SetRow(0);
      p.PressApply();
    });
    MouseDown(Child<QWidget>(d, "pnOrientationRpt"));
    EXPECT_TRUE(ECal->AutoOrientation);
    EXPECT_EQ(Value(d, "OrientationRpt"), " AUTO");
    // Cancel sets nothing.
    Expect("TOrientListFrm", [](TDialogForm& f) { Key(f, Qt::Key_Escape); });
    MouseDown(Child<QWidget>(d, "pnOrientationRptValue"));
    EXPECT_TRUE(ECal->AutoOrientation);
    if (row.rows == 3) {
      // A port kept from a four-port module beyond the picker's rows
      // selects its first row; Ok writes only what is chosen.
      int selection = 4;
      TOrientListFrm p(nullptr, &selection);
      EXPECT_EQ(p.GetSelectedRow(), 0);
      p.sgList->SetRow(2);
      p.PressApply();
      EXPECT_EQ(selection, 2);
    }
  }
}

TEST_F(AutoCalDialog, CalibrateRunsWithTheDialogDisabledAndCalibratesTheChannel) {
  StartWithModule(0, {B, A});
  Calibrator->SetECalType(kCalSOLT1);
  Calibrator->SetECalSourcePort(1);
  TAutoCalFrm d(nullptr);
  d.show();
  bool disabled = false;
  // Orientation sweeps, then SHORT, OPEN and LOAD (again when a simulated
  // pass stalled and its wait was cancelled).
  WaitFinishes([&](TDialogForm&) { disabled = !d.isEnabled(); });
  WaitsFinish(20);
  MouseDown(d.btAutoCal);
  for (int attempt = 0; attempt < 2 && Store().GetCalTypeText(1, 1) != "SOLT1"; ++attempt) {
    WaitsFinish(20);
    MouseDown(d.btAutoCal);
  }
  EXPECT_TRUE(disabled);
  EXPECT_TRUE(d.isEnabled());
  EXPECT_GE(WaitForms(), 4);
  EXPECT_EQ(Store().GetCalTypeText(1, 1), "SOLT1");
  EXPECT_EQ(MainFrm->Panel("pnECalState")->Caption().find("Error"), std::string::npos);
  // Enter does nothing; Escape cancels.
  Expect("TAutoCalFrm", [](TDialogForm& f) {
    Key(f, Qt::Key_Return);
    EXPECT_EQ(f.ModalResult(), mrNone);
    Key(f, Qt::Key_Escape);
  });
  EXPECT_EQ(d.ShowModal(), mrCancel);
}

// While the module's calibration settles the module between two standards
// no wait form holds the input, so the keys of the other dialogs can be
// pressed: the Device List's Adjust Immediate, the calibration dialog's
// Open and the automatic port extension's Open do nothing then (no sweep
// stopped, nothing measured), and the calibration ends as it would have.
TEST_F(AutoCalDialog, OtherDialogsKeysDoNothingWhileTheCalibrationRuns) {
  StartWithModule(0, {B, A});
  Calibrator->SetECalType(kCalSOLT1);
  Calibrator->SetECalSourcePort(1);
  Calibrator->SetSourcePort(0);
  TAutoCalFrm d(nullptr);
  d.show();
  TCalibrationFrm cal(nullptr);
  cal.show();
  TDeviceListFrm list(nullptr);
  list.show();
  TAutoExtensionFrm extension(nullptr);
  extension.show();
  TScanner* s = GetScanner();
  std::vector<double> offsets;
  for (int32_t i = 0; i < 16; ++i) offsets.push_back(s->GetRefOffset(i));
  // Pressed once, between two of the calibration's standards.
  bool pressed = false;
  size_t formsBefore = 0, formsAfter = 0;
  int stateBefore = -1, stateAfter = -1;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    const bool inWait = WaitFormInstance && WaitFormInstance->IsModal();
    if (pressed || !ECal->ProcedureRunning || inWait || WaitForms() < 5) return;
    pressed = true;
    formsBefore = Shown.size();
    stateBefore = s->GetSweepState();
    MouseDown(list.btAdjustImmediate);
    MouseDown(cal.btOpen);
    MouseDown(extension.btOpen);
    formsAfter = Shown.size();
    stateAfter = s->GetSweepState();
  });
  poll.start(0);
  WaitsFinish(20);
  MouseDown(d.btAutoCal);
  for (int attempt = 0; attempt < 2 && Store().GetCalTypeText(1, 1) != "SOLT1"; ++attempt) {
    WaitsFinish(20);
    MouseDown(d.btAutoCal);
  }
  poll.stop();
  ASSERT_TRUE(pressed);
  EXPECT_EQ(formsAfter, formsBefore);
  EXPECT_EQ(stateAfter, stateBefore);
  EXPECT_EQ(Store().GetCalTypeText(1, 1), "SOLT1");
  EXPECT_FALSE(Store().IsStandardMeasured(kStdOpen, 0, 0));
  EXPECT_FALSE(Calibrator->IsAutoExtOpenMeasured());
  for (int32_t i = 0; i < 16; ++i) EXPECT_EQ(s->GetRefOffset(i), offsets[static_cast<size_t>(i)]) << i;
  EXPECT_FALSE(Calibrator->OneSweepBusy());
  EXPECT_TRUE(SweepsTicking(1));
}

TEST_F(AutoCalDialog, AFailedOrCancelledCalibrationKeepsThePreviousCorrection) {
  StartWithModule(0, {B, A});
  Calibrator->SetECalType(kCalSOLT1);
  Calibrator->SetECalSourcePort(0);
  // A previous correction of port 1.
  Store().CalType[0][0] = kCalRespOpen;
  Store().NewCorrection(0, 0, kCalRespOpen);
  TAutoCalFrm d(nullptr);
  d.show();
  // The module refuses its OPEN state: the sequence fails.
  Module->SetRefusedState(1, true);
  WaitsFinish(20);
  MouseDown(d.btAutoCal);
  EXPECT_EQ(Store().CalType[0][0], kCalRespOpen);
  EXPECT_NE(Store().GetCalRange(0, 0), nullptr);
  EXPECT_FALSE(Store().IsStandardMeasured(kStdShort, 0, 0));
  EXPECT_NE(MainFrm->Panel("pnECalState")->Caption().find("AutoCal Error"), std::string::npos);
  EXPECT_TRUE(d.isEnabled());
  EXPECT_TRUE(d.isVisible());
}

TEST_F(AutoCalDialog, AutoOrientationLeavesTheFoundMapInForceAndTheConfidenceCheckRuns) {
  StartWithModule(0, {B, A});
  TAutoCalFrm d(nullptr);
  d.show();
  ASSERT_TRUE(ECal->AutoOrientation);
  for (int attempt = 0; attempt < 3 && ECal->AutoOrientation; ++attempt) {
    WaitsFinish(20);
    MouseDown(d.btAutoOrientation);
  }
  EXPECT_FALSE(ECal->AutoOrientation);
  EXPECT_EQ(ECal->GetPath(0), B);
  EXPECT_EQ(ECal->GetPath(1), A);
  EXPECT_EQ(Value(d, "OrientationSpt"), " Port B");
  EXPECT_EQ(Value(d, "OrientationRpt"), " Port A");
  Grab(d, "autocal-oriented");
  // The confidence check: the active trace (S11 of the source port) gets
  // the check standard's expected response as its memory, divided into it.
  TMeasurement* trace = MainFrm->GetActiveMeasurement();
  ASSERT_EQ(trace->DataMath, 4);
  MouseDown(d.btConfidence);
  EXPECT_EQ(trace->DataMath, 0);
  // Characterization Info while the dialog hides.
  bool hidden = false;
  Expect("TCharInfoFrm", [&](TDialogForm& f) {
    hidden = !d.isVisible();
    MouseDown(dynamic_cast<TCharInfoFrm&>(f).btOk);
  });
  MouseDown(d.btCharInfo);
  EXPECT_TRUE(hidden);
  EXPECT_TRUE(d.isVisible());
}

TEST_F(AutoCalDialog, UnpluggingTheModuleClosesTheDialogAtTheNextRefresh) {
  StartWithModule(0);
  TAutoCalFrm d(nullptr);
  Expect("TAutoCalFrm", [&](TDialogForm& f) {
    EXPECT_EQ(f.ModalResult(), mrNone);
    UnplugModule(*Module);
  });
  EXPECT_EQ(d.ShowModal(), mrCancel);
}

// --- Characterization info -----------------------------------------------------------------------

TEST_F(AutoCalDialog, CharacterizationInfoShowsTheHeaderInSeventeenOrTwentyOneRows) {
  struct Row {
    int type;
    int rows;
  } rows[] = {{0, 17}, {5, 21}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.type);
    TearDown();
    SetUp();
    StartWithModule(row.type);
    TCharInfoFrm f(nullptr);
    ASSERT_EQ(f.sgList->RowCount(), row.rows);
    EXPECT_EQ(f.TopPanel->Caption(), "Characterization Info");
    EXPECT_EQ(f.sgList->Cell(0, 0), "Tavex Type");
    EXPECT_EQ(f.sgList->Cell(1, 0), ECal->GetModelName());
    EXPECT_EQ(f.sgList->Cell(1, 1), "EC123456");
    EXPECT_EQ(f.sgList->Cell(1, 3), "Ok");
    EXPECT_EQ(f.sgList->Cell(1, 4), "Factory");
    EXPECT_EQ(f.sgList->Cell(1, 5), "2026-01-15 10:30:00");
    EXPECT_EQ(f.sgList->Cell(1, 6), "300 kHz");
    EXPECT_EQ(f.sgList->Cell(1, 7), "1 GHz");
    EXPECT_EQ(f.sgList->Cell(1, 8), "201");
    EXPECT_EQ(f.sgList->Cell(1, 9), "25.0 \u00B0C");
    EXPECT_EQ(f.sgList->Cell(0, 10), "Port A Connector");
    EXPECT_EQ(f.sgList->Cell(1, 10), ECal->GetConnectorName(0));
    const int adapters = row.rows == 17 ? 12 : 14;
    EXPECT_EQ(f.sgList->Cell(0, adapters), "Port A Adapter");
    EXPECT_EQ(f.sgList->Cell(1, adapters), "SMA-f");
    EXPECT_EQ(f.sgList->Cell(1, adapters + 1), "N-m");
    if (row.rows == 21) {
      EXPECT_EQ(f.sgList->Cell(0, 13), "Port D Connector");
      EXPECT_EQ(f.sgList->Cell(1, 12), "");  // no connector recorded at C
    }
    EXPECT_EQ(f.sgList->Cell(0, row.rows - 3), "Analyzer");
    EXPECT_EQ(f.sgList->Cell(1, row.rows - 3), "Hollin");
    EXPECT_EQ(f.sgList->Cell(1, row.rows - 2), "Lab");
    EXPECT_EQ(f.sgList->Cell(1, row.rows - 1), "QA");
    const int G = 6, FH = ViewProperties->FieldHeight, h = TCharInfoFrm::RowHeight();
    EXPECT_LT(h, FH);
    EXPECT_EQ(f.width(), 2 * G + 2 * TDialogFrame::HWidth(20));
    EXPECT_EQ(f.height(), 2 * FH + 4 * G + row.rows * h);
    EXPECT_EQ(f.sgList->height(), row.rows * h);
    f.show();
    Grab(f, "autocal-charinfo-" + std::to_string(row.rows));
    // Every key of the three ends it with modal result 2.
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
      TCharInfoFrm g(nullptr);
      Expect("TCharInfoFrm", [key](TDialogForm& form) { Key(form, key); });
      EXPECT_EQ(g.ShowModal(), mrCancel);
    }
  }
  // Another characterization, another header.
  ECal->SetCharacterization(1);
  TCharInfoFrm other(nullptr);
  EXPECT_EQ(other.sgList->Cell(1, 4), "User1");
  EXPECT_EQ(other.sgList->Cell(1, 5), " ");  // a blank user area reads as no header
  EXPECT_EQ(other.sgList->Cell(1, 8), "0");
  EXPECT_EQ(other.sgList->Cell(1, 10), "");
}

TEST_F(AutoCalDialog, HeaderTextsAreReadWithinTheirFieldsAndUnknownConnectorsShowEmpty) {
  TCharHeader h;
  TECal::ClearCharHeader(h);
  std::memset(h.Date, 'D', sizeof h.Date);  // no zero byte: the field's 12
  std::memcpy(h.Time, "12:00", 6);
  std::memset(h.Location, 'L', sizeof h.Location);
  std::memset(h.Operator, 'O', sizeof h.Operator);
  std::memset(h.Analyzer, 'Z', sizeof h.Analyzer);
  std::memset(h.Adapter[0], 'X', sizeof h.Adapter[0]);
  h.Connector[0] = 77;
  h.Connector[1] = -1;
  h.Points = 11;
  h.Temperature = 23.45;
  TCharInfoFrm::TIdentity id;
  id.PortCount = 2;
  id.HasTemperature = false;
  id.Temperature = 99;
  const auto rows = TCharInfoFrm::Rows(id, h);
  ASSERT_EQ(rows.size(), 17u);
  EXPECT_EQ(rows[2].second, "0.0 \u00B0C");  // the module's temperature could not be read
  EXPECT_EQ(rows[3].second, "None");
  EXPECT_EQ(rows[5].second, std::string(12, 'D') + " 12:00");
  EXPECT_EQ(rows[8].second, "11");
  EXPECT_EQ(rows[9].second, "23.5 \u00B0C");
  EXPECT_EQ(rows[10].second, "");  // a type outside 0..12
  EXPECT_EQ(rows[11].second, "");  // none recorded
  EXPECT_EQ(rows[12].second, std::string(20, 'X'));
  EXPECT_EQ(rows[14].second, std::string(20, 'Z'));
  EXPECT_EQ(rows[15].second, std::string(20, 'L'));
  EXPECT_EQ(rows[16].second, std::string(20, 'O'));
  id.PortCount = 4;
  EXPECT_EQ(TCharInfoFrm::Rows(id, h).size(), 21u);
}

}  // namespace
