// The Port Extension dialog on the simulated analyzers: its rows and the
// values of the selected port in their units, the keypads with their unit
// tables writing the selected port only, the switches, the port picker,
// a port without its per-port range, the keypads off, "-" and "+" by
// StepValue and their repeat on the program's clock, the re-read when the
// channel's range changes elsewhere, the keys, and the way in from the
// calibration dialog and on to the automatic port extension.
#include "PortExtensionTestSupport.h"
#include "core/LanguageDM.h"
#include "dialogs/ListPicker.h"
#include "dialogs/setup/CalDialogUnit.h"
#include "dialogs/setup/PortExtensionDialogUnit.h"
#include "platform/qt/Fonts.h"

namespace {

using namespace port_extension_test;

class PortExtensionDialog : public PortExtensionTest {
 protected:
  // Port p's settings in one go.
  static void SetPort(int p, double delay, bool l1On, double l1, double f1, bool l2On, double l2, double f2,
                      double dc) {
    TMultyRange* r = Range();
    r->SetExtensionTime(p, delay);
    r->SetLoss1Enabled(p, l1On);
    r->SetLoss1(p, l1);
    r->SetLoss1Frequency(p, f1);
    r->SetLoss2Enabled(p, l2On);
    r->SetLoss2(p, l2);
    r->SetLoss2Frequency(p, f2);
    r->SetLossAtDC(p, dc);
  }
  // The nine value texts in the order of the rows.
  static std::vector<std::string> Values(const QWidget& d) {
    std::vector<std::string> v;
    for (const char* row : {"PortExtension", "SelectPort", "Extension", "Loss1On", "Loss2On", "Loss1", "Loss2",
                            "Frequency1", "Frequency2", "LossAtDC"})
      v.push_back(Value(d, row));
    return v;
  }
};

TEST_F(PortExtensionDialog, RowsCaptionsAndTheSelectedPortsValuesInTheirUnits) {
  StartRig(2);
  SetPort(0, 10e-12, false, 0, 1000, false, 0, 1000, 0);
  SetPort(1, 150e-12, false, 0.25, 1000, true, 1.5, 3500, 0.05);
  Range()->SetExtensionPort(0);
  TPortExtensionFrm d(nullptr);
  d.show();
  const int G = 6, FH = ViewProperties->FieldHeight;
  const int w = 2 * G + TextWidth(ViewProperties->GetButtonFont(), std::string(30, 'H'));
  EXPECT_EQ(d.size(), QSize(w, 9 * FH + 10 * G));
  struct Caption {
    const char* name;
    const char* text;
  } captions[] = {{"TopPanel", "Port Extension"},    {"pnPortExtension", " Port Extension"},
                  {"pnSelectPort", " Select Port"},  {"pnExtension", " Extension Value"},
                  {"btExtMinus", "-"},               {"btExtPlus", "+"},
                  {"pnLoss1On", " Loss 1"},          {"pnLoss2On", " Loss 2"},
                  {"pnLoss1", " Loss 1 Value"},      {"pnLoss2", " Loss 2 Value"},
                  {"pnFrequency1", " Frequency 1"},  {"pnFrequency2", " Frequency 2"},
                  {"pnLossAtDC", " Loss at DC"},     {"btAutoExtension", "Auto Port Extension"},
                  {"btOk", "Ok"}};
  for (const auto& c : captions) {
    QWidget* w = Child<QWidget>(d, c.name);
    ASSERT_NE(w, nullptr) << c.name;
    if (auto* p = dynamic_cast<TLabelPanel*>(w)) {
      EXPECT_EQ(p->Caption(), c.text) << c.name;
    }
    if (auto* b = dynamic_cast<TSoftButton*>(w)) {
      EXPECT_EQ(b->Caption(), c.text) << c.name;
    }
  }
  // The rows where they belong.
  auto at = [&](const char* name) { return Child<QWidget>(d, name)->geometry(); };
  auto cell = [&](int row, int col, int cols) {
    const TRect r = GetDialogCellRect(row, w, col, cols, 0);
    return QRect(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top);
  };
  EXPECT_EQ(at("pnPortExtension").top(), cell(2, 1, 2).top());
  EXPECT_EQ(at("pnSelectPort").left(), cell(2, 2, 2).left());
  EXPECT_EQ(at("btExtMinus").size(), QSize(FH, FH));
  EXPECT_EQ(at("btExtPlus").right() + 1, w - G);
  EXPECT_EQ(at("btExtMinus").left(), GetDialogButtonRect(3, w, 1, 2).Left);
  EXPECT_EQ(at("pnExtension").width(), GetDialogButtonRect(3, w, 0, 2).Right - GetDialogButtonRect(3, w, 0, 2).Left);
  EXPECT_EQ(at("pnLoss2On").left(), cell(4, 2, 2).left());
  EXPECT_EQ(at("pnLoss1").top(), cell(5, 1, 2).top());
  EXPECT_EQ(at("pnFrequency2").top(), cell(6, 2, 2).top());
  EXPECT_EQ(at("pnLossAtDC").width(), cell(7, 1, 1).width());
  EXPECT_EQ(at("btAutoExtension"), cell(8, 1, 1));
  EXPECT_EQ(at("btOk"), cell(9, 1, 1));
  // Port 1: delay in ps, losses in dB, frequencies in the unit that suits.
  EXPECT_EQ(Values(d), (std::vector<std::string>{" OFF", " 1", " 10 ps", " OFF", " OFF", " 0 dB", " 0 dB", " 1 GHz",
                                                 " 1 GHz", " 0 dB"}));
  Grab(d, "port-extension-port1");
  // Another port chosen elsewhere: the range's change re-reads the dialog.
  Range()->SetExtensionPort(1);
  Range()->SetPortExtensionEnabled(true);
  EXPECT_EQ(Values(d), (std::vector<std::string>{" ON", " 2", " 150 ps", " OFF", " ON", " 0.25 dB", " 1.5 dB",
                                                 " 1 GHz", " 3.5 GHz", " 0.05 dB"}));
  Range()->SetExtensionTime(1, 2.5e-9);
  EXPECT_EQ(Value(d, "Extension"), " 2.5 ns");
  Range()->SetLoss1Frequency(1, 0.25);
  EXPECT_EQ(Value(d, "Frequency1"), " 250 kHz");
  Grab(d, "port-extension-port2");
}

TEST_F(PortExtensionDialog, KeypadsCarryTheirTablesAndWriteTheSelectedPortOnly) {
  StartRig(2);
  SetPort(0, 0, false, 0, 1000, false, 0, 1000, 0);
  SetPort(1, 0, false, 0, 1000, false, 0, 1000, 0);
  Range()->SetExtensionPort(1);
  TPortExtensionFrm d(nullptr);
  d.show();
  struct Case {
    const char* panel;  // pressed
    const char* caption;
    int kind, unit;
    const char* typed;
    double (TMultyRange::*get)(int32_t) const;
    double want;  // in the model's unit
    const char* row;
    const char* shown;
  } cases[] = {
      {"pnExtensionValue", "Extension Port", 1, 4, "25", &TMultyRange::GetExtensionTime, 25e-12, "Extension",
       " 25 ps"},
      {"pnExtension", "Extension Port", 1, 4, "1500", &TMultyRange::GetExtensionTime, 1.5e-9, "Extension", " 1.5 ns"},
      {"pnExtensionValue", "Extension Port", 1, 4, "-0.25", &TMultyRange::GetExtensionTime, -0.25e-12, "Extension",
       " -0.25 ps"},
      {"pnLoss1Value", "Loss 1", 4, 0, "0.75", &TMultyRange::GetLoss1, 0.75, "Loss1", " 0.75 dB"},
      {"pnLoss2Value", "Loss 2", 4, 0, "2", &TMultyRange::GetLoss2, 2.0, "Loss2", " 2 dB"},
      {"pnFrequency1Value", "Frequency 1", 0, 1, "2500", &TMultyRange::GetLoss1Frequency, 2500.0, "Frequency1",
       " 2.5 GHz"},
      {"pnFrequency2", "Frequency 2", 0, 1, "0.5", &TMultyRange::GetLoss2Frequency, 0.5, "Frequency2", " 500 kHz"},
      {"pnLossAtDCValue", "Loss at DC", 4, 0, "-0.1", &TMultyRange::GetLossAtDC, -0.1, "LossAtDC", " -0.1 dB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.panel);
    TKeypadSeen* seen = ExpectKeypad(c.typed);
    MouseDown(Child<QWidget>(d, c.panel));
    ASSERT_TRUE(seen->Ran);
    EXPECT_EQ(seen->Caption, c.caption);
    EXPECT_EQ(seen->Kind, c.kind);
    EXPECT_EQ(seen->Unit, c.unit);
    EXPECT_FALSE(seen->StayedOpen);
    EXPECT_NEAR((Range()->*c.get)(1), c.want, std::fabs(c.want) * 1e-12 + 1e-18);
    EXPECT_EQ((Range()->*c.get)(0), c.panel == std::string("pnFrequency1Value") ||
                                            c.panel == std::string("pnFrequency2")
                                        ? 1000.0
                                        : 0.0);
    EXPECT_EQ(Value(d, c.row), c.shown);
    EXPECT_TRUE(d.isVisible());
  }
  // The keypad opens on the value as the model holds it, in its unit.
  TKeypadSeen* seen = ExpectKeypad("7");
  MouseDown(Child<QWidget>(d, "pnExtensionValue"));
  EXPECT_EQ(seen->Initial, "-0.25");
  EXPECT_NEAR(Range()->GetExtensionTime(1), 7e-12, 1e-24);
  // Text that is no finite number keeps the keypad open; cancelling it
  // changes nothing.
  for (const char* bad : {"inf", "nan", "abc", ""}) {
    TKeypadSeen* s = ExpectKeypad(bad);
    MouseDown(Child<QWidget>(d, "pnLoss1Value"));
    EXPECT_TRUE(s->StayedOpen) << bad;
    EXPECT_EQ(Range()->GetLoss1(1), 0.75) << bad;
    EXPECT_EQ(Value(d, "Loss1"), " 0.75 dB");
  }
  // A number too large for a double reaches no setter as infinity.
  ExpectKeypad("1e999");
  MouseDown(Child<QWidget>(d, "pnLoss1Value"));
  EXPECT_EQ(Range()->GetLoss1(1), 0.75);
  EXPECT_EQ(Value(d, "Loss1"), " 0.75 dB");
  EXPECT_TRUE(AllScriptsRan());
}

TEST_F(PortExtensionDialog, SwitchesAndThePortPickerActOnTheSelectedPort) {
  StartRig(2);
  TMultyRange* r = Range();
  r->SetExtensionPort(0);
  TPortExtensionFrm d(nullptr);
  d.show();
  EXPECT_FALSE(r->PortExtensionsEnabled);
  MouseDown(Child<QWidget>(d, "pnPortExtensionValue"));
  EXPECT_TRUE(r->PortExtensionsEnabled);
  EXPECT_EQ(Value(d, "PortExtension"), " ON");
  MouseDown(Child<QWidget>(d, "pnPortExtension"));
  EXPECT_FALSE(r->PortExtensionsEnabled);
  EXPECT_EQ(Value(d, "PortExtension"), " OFF");
  MouseDown(Child<QWidget>(d, "pnLoss2OnValue"));
  EXPECT_TRUE(r->GetLoss2Enabled(0));
  EXPECT_FALSE(r->GetLoss1Enabled(0));
  EXPECT_EQ(Value(d, "Loss2On"), " ON");
  // The picker opens on the port, the dialog hidden meanwhile; its choice
  // goes to the range, whose values of that port then show.
  r->SetExtensionTime(1, 42e-12);
  r->SetLoss1Enabled(1, true);
  struct Pick {
    int row;     // chosen, -1 to cancel
    int before;  // selected at open
    int after;   // ExtSelectPort afterwards
    const char* delay;
  } picks[] = {{1, 0, 1, " 42 ps"}, {-1, 1, 1, " 42 ps"}, {15, 1, 15, " 0 ps"}, {0, 15, 0, " 0 ps"}};
  for (const Pick& p : picks) {
    SCOPED_TRACE(p.row);
    const TPickerSeen* seen = ExpectPick("TSourcePortFrm", d, p.row);
    MouseDown(Child<QWidget>(d, "pnSelectPortValue"));
    EXPECT_EQ(seen->Rows, 16);
    EXPECT_TRUE(seen->OwnerHidden);
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(seen->Selected, p.before);
    EXPECT_EQ(r->ExtSelectPort, p.after);
    EXPECT_EQ(Value(d, "SelectPort"), " " + std::to_string(p.after + 1));
    EXPECT_EQ(Value(d, "Extension"), p.delay);
    EXPECT_EQ(Value(d, "Loss1On"), p.after == 1 ? " ON" : " OFF");
  }
}

TEST_F(PortExtensionDialog, APortWithoutItsRangeReadsZeroAndIgnoresEdits) {
  StartRig(1);
  TMultyRange* r = Range();
  // The range keeps a port of 0..16; 16 has no per-port range.
  r->SetExtensionPort(99);
  ASSERT_EQ(r->ExtSelectPort, 16);
  TPortExtensionFrm d(nullptr);
  d.show();
  EXPECT_EQ(Value(d, "SelectPort"), " 17");
  EXPECT_EQ(Value(d, "Extension"), " 0 ps");
  EXPECT_EQ(Value(d, "Loss1"), " 0 dB");
  EXPECT_EQ(Value(d, "Frequency2"), " 0 Hz");
  TKeypadSeen* seen = ExpectKeypad("25");
  MouseDown(Child<QWidget>(d, "pnExtensionValue"));
  EXPECT_EQ(seen->Initial, "0");
  EXPECT_EQ(r->GetExtensionTime(16), 0.0);
  EXPECT_EQ(Value(d, "Extension"), " 0 ps");
  MouseDown(d.btExtPlus);
  MouseUp(d.btExtPlus);
  MouseDown(Child<QWidget>(d, "pnLoss1OnValue"));
  EXPECT_EQ(Value(d, "Extension"), " 0 ps");
  EXPECT_EQ(Value(d, "Loss1On"), " OFF");
  // The ports that have a range are untouched.
  for (int p = 0; p < 16; ++p) EXPECT_EQ(r->GetExtensionTime(p), 0.0) << p;
  Grab(d, "port-extension-no-port-range");
}

TEST_F(PortExtensionDialog, WithTheKeypadsOffValueRowsDoNothingWhileTheRestWorks) {
  StartRig(2);
  TMultyRange* r = Range();
  ViewProperties->UseDigitalPanel = false;
  TPortExtensionFrm d(nullptr);
  d.show();
  for (const char* panel : {"pnExtensionValue", "pnLoss1Value", "pnLoss2", "pnFrequency1Value", "pnFrequency2Value",
                            "pnLossAtDCValue"})
    MouseDown(Child<QWidget>(d, panel));
  EXPECT_TRUE(Shown.empty());
  MouseDown(Child<QWidget>(d, "pnPortExtensionValue"));
  EXPECT_TRUE(r->PortExtensionsEnabled);
  MouseDown(Child<QWidget>(d, "pnLoss1OnValue"));
  EXPECT_TRUE(r->GetLoss1Enabled(r->ExtSelectPort));
  MouseDown(d.btExtPlus);
  MouseUp(d.btExtPlus);
  EXPECT_NEAR(r->GetExtensionTime(0), 0.01e-12, 1e-24);
  Expect("TSourcePortFrm", [](TDialogForm& f) {
    auto& picker = dynamic_cast<TListPickerFrm&>(f);
    picker.sgList->SetRow(1);
    picker.PressApply();
  });
  MouseDown(Child<QWidget>(d, "pnSelectPortValue"));
  EXPECT_EQ(Shown, std::vector<std::string>{"TSourcePortFrm"});
  EXPECT_EQ(r->ExtSelectPort, 1);
}

TEST_F(PortExtensionDialog, StepKeysStepTheDelayByDecadesAndWholeSteps) {
  StartRig(2);
  TMultyRange* r = Range();
  r->SetExtensionPort(1);
  TPortExtensionFrm d(nullptr);
  d.show();
  struct Case {
    int direction;
    double before, after;  // ps
    const char* shown;
  } cases[] = {
      {1, 0, 0.01, " 0.01 ps"}, {1, 10, 11, " 11 ps"},      {-1, 150, 140, " 140 ps"}, {1, 0.5, 0.51, " 0.51 ps"},
      {-1, 0, -0.01, " -0.01 ps"}, {1, 99.9, 101, " 101 ps"}, {-1, 1000, 900, " 900 ps"}, {-1, 0.01, 0, " 0 ps"},
      {1, -5, -4.9, " -4.9 ps"},  {1, 2500, 2600, " 2.6 ns"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before);
    r->SetExtensionTime(1, c.before * 1e-12);
    TSoftButton* key = c.direction > 0 ? d.btExtPlus : d.btExtMinus;
    MouseDown(key);
    MouseUp(key);
    EXPECT_NEAR(r->GetExtensionTime(1) * 1e12, c.after, 1e-9);
    EXPECT_EQ(Value(d, "Extension"), c.shown);
    EXPECT_EQ(r->GetExtensionTime(0), 0.0);
  }
}

TEST_F(PortExtensionDialog, AHeldStepKeyRepeatsOnTheClockAndStops) {
  StartRig(1);
  TMultyRange* r = Range();
  TPortExtensionFrm d(nullptr);
  d.show();
  // Held for 1.35 s: steps at 0, 1.0, 1.1, 1.2 and 1.3 s.
  MouseDown(d.btExtPlus);
  EXPECT_NEAR(r->GetExtensionTime(0) * 1e12, 0.01, 1e-9);
  RunTimers(990);
  EXPECT_NEAR(r->GetExtensionTime(0) * 1e12, 0.01, 1e-9);
  RunTimers(360);
  EXPECT_NEAR(r->GetExtensionTime(0) * 1e12, 0.05, 1e-9);
  MouseUp(d.btExtPlus);
  RunTimers(1000);
  EXPECT_NEAR(r->GetExtensionTime(0) * 1e12, 0.05, 1e-9);
  EXPECT_EQ(Value(d, "Extension"), " 0.05 ps");
  // The pointer leaving the key stops it although it is held.
  MouseDown(d.btExtMinus);
  RunTimers(1050);
  EXPECT_NEAR(r->GetExtensionTime(0) * 1e12, 0.03, 1e-9);
  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(d.btExtMinus, &leave);
  RunTimers(1000);
  EXPECT_NEAR(r->GetExtensionTime(0) * 1e12, 0.03, 1e-9);
  MouseUp(d.btExtMinus);
  // Each tick steps the port selected at that moment.
  r->SetExtensionTime(1, 0.0);
  MouseDown(d.btExtPlus);
  r->SetExtensionPort(1);
  RunTimers(1150);
  EXPECT_NEAR(r->GetExtensionTime(0) * 1e12, 0.04, 1e-9);
  EXPECT_NEAR(r->GetExtensionTime(1) * 1e12, 0.02, 1e-9);
  EXPECT_EQ(Value(d, "Extension"), " 0.02 ps");
  MouseUp(d.btExtPlus);
}

TEST_F(PortExtensionDialog, KeysCloseWithOkAndNoTickOutlivesTheDialog) {
  StartRig(1);
  TMultyRange* r = Range();
  for (auto [key, text] : std::vector<std::pair<Qt::Key, QString>>{
           {Qt::Key_Return, "\r"}, {Qt::Key_Escape, QString(QChar(27))}, {Qt::Key_Cancel, QString(QChar(3))}}) {
    r->SetExtensionTime(0, 0);
    Expect("TPortExtensionFrm", [&, key = key, text = text](TDialogForm& f) {
      auto& d = dynamic_cast<TPortExtensionFrm&>(f);
      MouseDown(d.btExtPlus);
      RunTimers(1000);
      // Closed while the key is held.
      Key(f, key, text);
    });
    EXPECT_EQ(OpenDialog({.FormClass = "TPortExtensionFrm"}), mrOk);
    RunTimers(2000);
    EXPECT_NEAR(r->GetExtensionTime(0) * 1e12, 0.02, 1e-9);
  }
  // Ok gives 1, the hidden escape button 2; nothing is undone.
  Expect("TPortExtensionFrm", [](TDialogForm& f) {
    MouseDown(Child<QWidget>(f, "pnPortExtensionValue"));
    MouseDown(Child<QWidget>(f, "btOk"));
  });
  EXPECT_EQ(OpenDialog({.FormClass = "TPortExtensionFrm"}), mrOk);
  EXPECT_TRUE(r->PortExtensionsEnabled);
  Expect("TPortExtensionFrm", [](TDialogForm& f) {
    MouseDown(Child<QWidget>(f, "pnPortExtensionValue"));
    dynamic_cast<TPortExtensionFrm&>(f).EscapeButton->Click();
  });
  EXPECT_EQ(OpenDialog({.FormClass = "TPortExtensionFrm"}), mrCancel);
  EXPECT_FALSE(r->PortExtensionsEnabled);
  // Refreshed by the main window after a change made elsewhere (here the
  // remote road's setter).
  Expect("TPortExtensionFrm", [&](TDialogForm& f) {
    r->SetExtensionTime(0, 330e-12);
    EXPECT_EQ(Value(f, "Extension"), " 330 ps");
    r->SetLoss2(0, 3);
    EXPECT_EQ(Value(f, "Loss2"), " 3 dB");
    MouseDown(Child<QWidget>(f, "btOk"));
  });
  EXPECT_EQ(OpenDialog({.FormClass = "TPortExtensionFrm"}), mrOk);
}

TEST_F(PortExtensionDialog, TheCalibrationDialogOpensItAndItOpensTheAutomaticOne) {
  StartRig(1);
  TCalibrationFrm cal(nullptr);
  cal.show();
  bool calHidden = false, portHidden = false, autoOwnedByMain = false;
  Expect("TPortExtensionFrm", [&](TDialogForm& f) {
    calHidden = !cal.isVisible();
    EXPECT_EQ(f.Owner(), static_cast<QWidget*>(MainFrm));
    auto& d = dynamic_cast<TPortExtensionFrm&>(f);
    Expect("TAutoExtensionFrm", [&](TDialogForm& a) {
      portHidden = !d.isVisible();
      autoOwnedByMain = a.Owner() == static_cast<QWidget*>(MainFrm);
      dynamic_cast<TDialogFrame&>(a).EscapeButton->Click();
    });
    MouseDown(d.btAutoExtension);
    EXPECT_TRUE(d.isVisible());
    MouseDown(d.btOk);
  });
  MouseDown(cal.btPortExtension);
  EXPECT_EQ(Shown, (std::vector<std::string>{"TPortExtensionFrm", "TAutoExtensionFrm"}));
  EXPECT_TRUE(TDialogFactory::Instance().Unserved().empty());
  EXPECT_TRUE(calHidden);
  EXPECT_TRUE(portHidden);
  EXPECT_TRUE(autoOwnedByMain);
  EXPECT_TRUE(cal.isVisible());
  EXPECT_TRUE(TDialogFactory::Instance().IsRegistered("TPortExtensionFrm"));
  EXPECT_TRUE(TDialogFactory::Instance().IsRegistered("TAutoExtensionFrm"));
}

}  // namespace
