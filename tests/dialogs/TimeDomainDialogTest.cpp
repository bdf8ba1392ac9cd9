// The Analysis menu and the time-domain dialogs on a running channel: the
// menu owning its six dialogs; the Time Domain dialog with its axis unit,
// keypads whose values reach the trace in ns, metres or feet (velocity
// factor included), the transform switch the trace refuses, the response
// type, window and unit pickers, the cable loss and low-pass buttons and
// the re-read on model changes; the Gating dialog with its type toggle,
// shape picker and clamped gate times.
#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "TraceDialogTestSupport.h"
#include "app/DigitalKeyboardUnit.h"
#include "channel/Range.h"
#include "core/NumberFormat.h"
#include "core/UnitsDM.h"
#include "dialogs/analysis/AnalysisDialogUnit.h"
#include "dialogs/analysis/GatingShapeUnit.h"
#include "dialogs/analysis/GatingUnit.h"
#include "dialogs/analysis/MetricListUnit.h"
#include "dialogs/analysis/ResponseTypeUnit.h"
#include "dialogs/analysis/TimeDomainUnit.h"
#include "dialogs/analysis/WindowListUnit.h"
#include "display/SoftKeyBars.h"
#include "platform/qt/Fonts.h"

namespace {

using namespace trace_dialog_test;

constexpr double kHalfC = 0.5 * 299792458.0;  // metres per second of two-way time

// Stands in for a dialog of the menu that is built elsewhere.
class TFakeDialogFrm : public TDialogFrame {
 public:
  TFakeDialogFrm(QWidget* owner, const TDialogRequest& request) : TDialogFrame(request.FormClass, owner) {
    SetCaption(request.FormClass);
    MakeOk();
    MakeEscapeButton();
    Finish();
  }
};

class TimeDomainDialog : public TraceDialogTest {
 protected:
  void SetUp() override {
    TraceDialogTest::SetUp();
    // The dialogs the menu and the time domain dialog open that may not be
    // built yet answer through a stand-in; a real one is left in place.
    for (const char* formClass : {"TCableLossFrm", "TFixtureSimFrm", "TConversionFrm"}) {
      if (TDialogFactory::Instance().IsRegistered(formClass)) continue;
      TDialogFactory::Instance().Register(formClass, [](QWidget* owner, const TDialogRequest& request) {
        return static_cast<TDialogForm*>(new TFakeDialogFrm(owner, request));
      });
      fakes_.push_back(formClass);
    }
  }
  void TearDown() override {
    for (const std::string& formClass : fakes_) TDialogFactory::Instance().Unregister(formClass);
    TraceDialogTest::TearDown();
  }
  // Held, on a linear sweep of 201 points from 100 to 1100 MHz: a time
  // range of -200..200 ns.
  void StartLinear() {
    StartHeld();
    TMultyRange* r = View()->GetRange();
    r->BeginUpdate();
    r->SetSweepMode(0);
    r->SetPointCount(201);
    r->SetStartFrequency(100);
    r->SetStopFrequency(1100);
    r->EndUpdate();
    QCoreApplication::processEvents();
    ASSERT_EQ(Active()->PointCount(), 201);
    ASSERT_NEAR(Active()->GetMaxTime(), 200e-9, 1e-15);
  }
  static std::string Value(const QWidget& form, const std::string& row) { return Text(form, ("pn" + row + "Value").c_str()); }
  static TLabelPanel* ValuePanel(const QWidget& form, const std::string& row) {
    return Child<TLabelPanel>(form, ("pn" + row + "Value").c_str());
  }
  static TLabelPanel* Label(const QWidget& form, const std::string& row) {
    return Child<TLabelPanel>(form, ("pn" + row).c_str());
  }
  // The next keypad: notes what it shows, picks a unit key (tag; 0 keeps
  // the caller's unit), types the text and applies it.
  struct TKeypadSeen {
    std::string Caption;
    int Kind = -1, Unit = -1;
    bool Ran = false, StayedOpen = false;
  };
  void ExpectKeypad(const std::string& text, int unitTag, TKeypadSeen* seen) {
    Expect("TDigitalKeyboardFrm", [text, unitTag, seen](TDialogForm& f) {
      auto& k = dynamic_cast<TDigitalKeyboardFrm&>(f);
      seen->Ran = true;
      seen->Caption = k.TopPanel->Caption();
      seen->Kind = k.ValueKind();
      seen->Unit = k.CallerUnitIndex();
      if (unitTag) k.SelectUnit(unitTag);
      k.CommonEdit->SetText(text);
      MouseDown(k.btApply);
      seen->StayedOpen = k.ModalResult() == mrNone;
      if (seen->StayedOpen) MouseDown(k.btCancel);
    });
  }
  // The next picker of the class: notes the row it opened on, whether the
  // dialog was hidden and its owner, then applies row (or cancels: -1).
  struct TPickerSeen {
    int OpenedOn = -2;
    bool DialogHidden = false;
    QWidget* Owner = nullptr;
  };
  void ExpectPicker(const char* formClass, int row, const QWidget* dialog, TPickerSeen* seen) {
    Expect(formClass, [row, dialog, seen](TDialogForm& f) {
      auto& p = dynamic_cast<TListPickerFrm&>(f);
      seen->OpenedOn = p.GetSelectedRow();
      seen->DialogHidden = !dialog->isVisible();
      seen->Owner = p.Owner();
      if (row < 0) {
        MouseDown(p.btCancel);
      } else {
        p.sgList->SetRow(row);
        MouseDown(p.btApply);
      }
    });
  }
  static int DialogHeight(int rows) { return (rows + 1) * TDialogFrame::Gap() + rows * TDialogFrame::FieldHeight(); }

 private:
  std::vector<std::string> fakes_;
};

// --- The Analysis menu ----------------------------------------------------------------------

TEST_F(TimeDomainDialog, TheAnalysisMenuOwnsItsSixDialogsAndComesBackAfterEach) {
  StartLinear();
  TAnalysisFrm m(MainFrm);
  m.show();
  EXPECT_EQ(m.size(), QSize(TDialogFrame::DialogWidth(), DialogHeight(8)));
  EXPECT_EQ(m.TopPanel->Caption(), "Analysis");
  Grab(m, "analysis-menu");
  const struct {
    TSoftButton* key;
    const char* caption;
    const char* formClass;
  } keys[] = {{m.btTimeDomain, "Time Domain", "TTimeDomainFrm"},   {m.btGating, "Gating", "TGatingFrm"},
              {m.bt1Fixture, "Fixture Simulator", "TFixtureSimFrm"}, {m.bt2Conversion, "Conversion", "TConversionFrm"},
              {m.bt3LimitTest, "Limit Test", "TLimitTestFrm"},       {m.bt4RippleTest, "Ripple Test", "TRippleTestFrm"}};
  for (const auto& k : keys) {
    EXPECT_EQ(k.key->Caption(), k.caption);
    QWidget* owner = nullptr;
    bool hidden = false;
    Expect(k.formClass, [&](TDialogForm& f) {
      owner = f.Owner();
      hidden = !m.isVisible();
      // Escape in the dialog returns to the menu.
      dynamic_cast<TDialogFrame&>(f).EscapeButtonClick();
    });
    MouseDown(k.key);
    EXPECT_EQ(owner, &m) << k.formClass;
    EXPECT_TRUE(hidden) << k.formClass;
    EXPECT_TRUE(m.isVisible()) << k.formClass;
  }
  EXPECT_TRUE(AllScriptsRan());
  EXPECT_TRUE(TDialogFactory::Instance().Unserved().empty());
  // A dialog that fails still brings the menu back, and the error shows.
  Expect("TGatingFrm", [](TDialogForm&) { throw std::runtime_error("gate failed"); });
  MouseDown(m.btGating);
  EXPECT_TRUE(m.isVisible());
  EXPECT_EQ(Boxes.Errors, std::vector<std::string>{"gate failed"});
  // The menu shows no values: the refresh message finds no handler.
  EXPECT_EQ(m.FormMessage(kRefreshFormMessage, 0, 0), 0);
}

TEST_F(TimeDomainDialog, TheAnalysisMenuClosesWithOkOnItsKeysAndCancelOnTheEscapeButton) {
  StartLinear();
  for (const auto& key_text : {std::pair{Qt::Key_Return, QString("\r")}, std::pair{Qt::Key_Escape, QString(QChar(27))},
                           std::pair{Qt::Key_Cancel, QString(QChar(3))}}) {
    const auto key = key_text.first;  // named copies: the lambdas capture them
    const auto text = key_text.second;
    Expect("TAnalysisFrm", [&](TDialogForm& f) { Key(f, key, text); });
    EXPECT_EQ(OpenDialog({.FormClass = "TAnalysisFrm"}), mrOk);
  }
  Expect("TAnalysisFrm", [](TDialogForm& f) { dynamic_cast<TAnalysisFrm&>(f).EscapeButton->Click(); });
  EXPECT_EQ(OpenDialog({.FormClass = "TAnalysisFrm"}), mrCancel);
  Expect("TAnalysisFrm", [](TDialogForm& f) { MouseDown(dynamic_cast<TAnalysisFrm&>(f).btOk); });
  EXPECT_EQ(OpenDialog({.FormClass = "TAnalysisFrm"}), mrOk);
}

TEST_F(TimeDomainDialog, TheAnalysisKeyOfTheLeftPanelOpensTheMenuOverTheMainWindow) {
  StartLinear();
  QWidget* owner = nullptr;
  Expect("TAnalysisFrm", [&](TDialogForm& f) {
    owner = f.Owner();
    MouseDown(dynamic_cast<TAnalysisFrm&>(f).btOk);
  });
  TSoftKeyBar* bar = MainFrm->LeftBar;
  bar->HoverIndex = 3;
  ASSERT_TRUE(bar->OnButtonClick);
  bar->OnButtonClick(bar);
  EXPECT_EQ(Shown, std::vector<std::string>{"TAnalysisFrm"});
  EXPECT_EQ(owner, static_cast<QWidget*>(MainFrm));
}

// --- Time Domain: layout, texts and the unit picker -----------------------------------------------

TEST_F(TimeDomainDialog, TheUnitPickerLaysTheDialogOutAgainAndTheValuesFollowTheAxisUnit) {
  StartLinear();
  TMeasurement* t = Active();
  t->SetMetricSystem(0);
  TTimeDomainFrm d(nullptr);
  d.show();
  const int w = TDialogFrame::DialogWidth();
  EXPECT_EQ(d.size(), QSize(w, DialogHeight(10)));
  EXPECT_EQ(d.TopPanel->Caption(), "Time Domain");
  EXPECT_EQ(Label(d, "Velocity")->Caption(), " Velocity Factor");
  EXPECT_EQ(Label(d, "Window")->Caption(), " Kaiser Window");
  EXPECT_EQ(d.btSetLowPass->Caption(), "Set Frequency Low Pass");
  // A new trace: -10..10 ns; a centre of exactly 0 takes the table's last
  // unit.
  EXPECT_EQ(Value(d, "TimeDomain"), " OFF");
  EXPECT_EQ(Value(d, "Start"), " -10 ns");
  EXPECT_EQ(Value(d, "Stop"), " 10 ns");
  EXPECT_EQ(Value(d, "Center"), " 0 ps");
  EXPECT_EQ(Value(d, "Span"), " 20 ns");
  EXPECT_EQ(Value(d, "ResponseType"), " Bandpass");
  EXPECT_EQ(Value(d, "Window"), " Normal");
  // A time axis: Unit across the row, no Velocity Factor cell.
  EXPECT_EQ(Value(d, "Unit"), " Time, ns");
  EXPECT_EQ(ValuePanel(d, "Unit")->width(), w - 2 * TDialogFrame::Gap());
  EXPECT_EQ(ValuePanel(d, "Velocity")->width(), 0);
  EXPECT_EQ(Label(d, "Velocity")->height(), 0);
  Grab(d, "time-domain-time-axis");

  TPickerSeen seen;
  ExpectPicker("TMetricListFrm", 1, &d, &seen);
  MouseDown(ValuePanel(d, "Unit"));
  EXPECT_EQ(seen.OpenedOn, 0);
  EXPECT_TRUE(seen.DialogHidden);
  EXPECT_EQ(seen.Owner, static_cast<QWidget*>(MainFrm));
  EXPECT_TRUE(d.isVisible());
  EXPECT_EQ(t->MetricSystem, 1);
  // A distance axis: Unit and Velocity Factor side by side.
  EXPECT_EQ(Value(d, "Unit"), " Metric, m");
  EXPECT_EQ(ValuePanel(d, "Velocity")->geometry().left(), ValuePanel(d, "Span")->geometry().left());
  EXPECT_EQ(ValuePanel(d, "Unit")->width(), ValuePanel(d, "Start")->width());
  EXPECT_EQ(Value(d, "Velocity"), " 1");
  // 10 ns of two-way time at the speed of light.
  EXPECT_EQ(Value(d, "Start"), " -1.498962 m");
  EXPECT_EQ(Value(d, "Span"), " 2.997925 m");
  // The velocity factor shortens the distances.
  TKeypadSeen keypad;
  ExpectKeypad("0.6", 0, &keypad);
  MouseDown(Label(d, "Velocity"));
  EXPECT_EQ(keypad.Caption, "Velocity Factor");
  EXPECT_EQ(keypad.Kind, 5);
  EXPECT_EQ(keypad.Unit, 0);
  EXPECT_DOUBLE_EQ(View()->VelocityFactor, 0.6);
  EXPECT_EQ(Value(d, "Velocity"), " 0.6");
  EXPECT_EQ(Value(d, "Start"), " -89.937737 cm");
  Grab(d, "time-domain-metric-axis");
  ExpectPicker("TMetricListFrm", 2, &d, &seen);
  MouseDown(Label(d, "Unit"));
  EXPECT_EQ(seen.OpenedOn, 1);
  EXPECT_EQ(Value(d, "Unit"), " Imperial, ft");
  EXPECT_EQ(Value(d, "Start"), " -2.950713 ft");
  // Cancel keeps the unit; back to time removes the cell again.
  ExpectPicker("TMetricListFrm", -1, &d, &seen);
  MouseDown(ValuePanel(d, "Unit"));
  EXPECT_EQ(t->MetricSystem, 2);
  ExpectPicker("TMetricListFrm", 0, &d, &seen);
  MouseDown(ValuePanel(d, "Unit"));
  EXPECT_EQ(ValuePanel(d, "Velocity")->width(), 0);
  EXPECT_EQ(Value(d, "Start"), " -10 ns");
  EXPECT_TRUE(AllScriptsRan());
}

TEST_F(TimeDomainDialog, AnAxisUnitOutsideTheTableKeepsTheTextsAndTakesPlainNumbers) {
  StartLinear();
  TMeasurement* t = Active();
  t->SetMetricSystem(0);
  TTimeDomainFrm d(nullptr);
  d.show();
  // A state file or remote command stored an unknown unit: the texts stay,
  // the keypad offers plain numbers and the picker opens on a row it has.
  t->MetricSystem = 7;
  t->SetTransformStartInUnits(-5);
  EXPECT_EQ(Value(d, "Start"), " -10 ns");
  EXPECT_EQ(Value(d, "Unit"), " Time, ns");
  TKeypadSeen keypad;
  ExpectKeypad("3", 0, &keypad);
  MouseDown(ValuePanel(d, "Stop"));
  EXPECT_EQ(keypad.Kind, 5);
  EXPECT_EQ(keypad.Unit, 0);
  // The trace takes a value of an unknown unit as metres.
  EXPECT_NEAR(t->TransformStop, 3 / kHalfC, 1e-18);
  EXPECT_EQ(Value(d, "Stop"), " 10 ns");
  TPickerSeen seen;
  ExpectPicker("TMetricListFrm", 0, &d, &seen);
  MouseDown(ValuePanel(d, "Unit"));
  EXPECT_GE(seen.OpenedOn, 0);
  EXPECT_LE(seen.OpenedOn, 2);
  EXPECT_EQ(t->MetricSystem, 0);
  EXPECT_EQ(Value(d, "Stop"), " 20.013846 ns");
}

// --- Time Domain: keypads -----------------------------------------------------------------------

TEST_F(TimeDomainDialog, ATimeTypedInAnyUnitOfTheAxisReachesTheTraceInItsDisplayUnit) {
  StartLinear();
  TMeasurement* t = Active();
  TTimeDomainFrm d(nullptr);
  d.show();
  View()->SetVelocityFactor(0.5);
  // Each axis unit: its keypad table and unit, a value typed in another
  // unit of the table, the time the trace then holds.
  const struct {
    int metric;
    int kind, unit;
    int unitTag;  // the keypad's unit key
    const char* typed;
    double seconds;
    const char* shown;
  } cases[] = {
      {0, 1, 3, 504, "2500", 2.5e-9, " 2.5 ns"},                                     // ps
      {0, 1, 3, 304, "0.004", 4e-9, " 4 ns"},                                        // us
      {1, 2, 0, 204, "150", 1.5 / (kHalfC * 0.5), " 1.5 m"},                           // cm
      {1, 2, 0, 0, "-2", -2 / (kHalfC * 0.5), " -2 m"},                                // m
      {2, 3, 1, 304, "18", 1.5 * 0.3048 / (kHalfC * 0.5), " 1.5 ft"},                  // in
      {2, 3, 1, 0, "3", 3 * 0.3048 / (kHalfC * 0.5), " 3 ft"},                         // ft
  };
  for (const auto& c : cases) {
    t->SetMetricSystem(c.metric);
    TKeypadSeen keypad;
    ExpectKeypad(c.typed, c.unitTag, &keypad);
    MouseDown(ValuePanel(d, "Start"));
    ASSERT_TRUE(keypad.Ran) << c.typed;
    EXPECT_EQ(keypad.Caption, "Start");
    EXPECT_EQ(keypad.Kind, c.kind) << c.typed;
    EXPECT_EQ(keypad.Unit, c.unit) << c.typed;
    // The keypad's unit factors carry nine digits.
    EXPECT_NEAR(t->TransformStart, c.seconds, std::fabs(c.seconds) * 1e-8) << c.typed;
    EXPECT_EQ(Value(d, "Start"), c.shown) << c.typed;
    EXPECT_TRUE(d.isVisible());
  }
  // Stop, centre and span reach their own setters.
  t->SetMetricSystem(0);
  const struct {
    const char* row;
    const char* typed;
    double (TMeasurement::*get)() const;
    double expected;
  } rows[] = {{"Stop", "30", &TMeasurement::GetTransformStopInUnits, 30},
              {"Center", "5", &TMeasurement::GetTransformCenterInUnits, 5},
              {"Span", "8", &TMeasurement::GetTransformSpanInUnits, 8}};
  for (const auto& r : rows) {
    TKeypadSeen keypad;
    ExpectKeypad(r.typed, 0, &keypad);
    MouseDown(Label(d, r.row));
    EXPECT_EQ(keypad.Caption, r.row);
    EXPECT_NEAR((t->*r.get)(), r.expected, 1e-9) << r.row;
  }
  EXPECT_EQ(Value(d, "Start"), " 1 ns");
  EXPECT_EQ(Value(d, "Stop"), " 9 ns");
  // The trace keeps the times in the sweep's range (-200..200 ns): a start
  // beyond it stays 1 ns below the top and the stop goes up to the top.
  TKeypadSeen keypad;
  ExpectKeypad("500", 0, &keypad);
  MouseDown(ValuePanel(d, "Start"));
  EXPECT_EQ(Value(d, "Start"), " 199 ns");
  EXPECT_EQ(Value(d, "Stop"), " 200 ns");
  // A text that is no number keeps the keypad open and changes nothing.
  ExpectKeypad("inf", 0, &keypad);
  MouseDown(ValuePanel(d, "Start"));
  EXPECT_TRUE(keypad.StayedOpen);
  EXPECT_NEAR(t->TransformStart, 199e-9, 1e-18);
  EXPECT_TRUE(AllScriptsRan());
}

TEST_F(TimeDomainDialog, TheVelocityFactorIsHeldWithinItsRangeAndTheKeypadsNeedTheDigitalPanel) {
  StartLinear();
  Active()->SetMetricSystem(1);
  TTimeDomainFrm d(nullptr);
  d.show();
  const struct {
    const char* typed;
    double held;
    const char* shown;
  } cases[] = {{"0", 0.01, " 0.01"}, {"2", 1, " 1"}, {"0.66667", 0.66667, " 0.667"}, {"-1", 0.01, " 0.01"}};
  for (const auto& c : cases) {
    TKeypadSeen keypad;
    ExpectKeypad(c.typed, 0, &keypad);
    MouseDown(ValuePanel(d, "Velocity"));
    EXPECT_DOUBLE_EQ(View()->VelocityFactor, c.held) << c.typed;
    EXPECT_EQ(Value(d, "Velocity"), c.shown) << c.typed;
  }
  // Without the digital panel the rows only re-read.
  ViewProperties->UseDigitalPanel = false;
  Shown.clear();
  View()->VelocityFactor = 0.5;  // stored without an event
  Active()->TransformStart = -2e-9;
  for (const char* row : {"Start", "Stop", "Center", "Span", "Velocity"}) MouseDown(ValuePanel(d, row));
  EXPECT_EQ(Value(d, "Velocity"), " 0.5");
  EXPECT_EQ(Value(d, "Start"), " -14.989623 cm");
  EXPECT_TRUE(Unscripted.empty());
  for (const std::string& form : Shown) EXPECT_NE(form, "TDigitalKeyboardFrm");
}

// --- Time Domain: the switch, pickers and buttons ------------------------------------------------

TEST_F(TimeDomainDialog, TheTransformStaysOffWhereTheTraceRefusesIt) {
  StartLinear();
  TMeasurement* t = Active();
  TMultyRange* r = View()->GetRange();
  TTimeDomainFrm d(nullptr);
  d.show();
  const struct {
    const char* why;
    std::function<void()> make, undo;
  } cases[] = {
      {"logarithmic sweep", [r] { r->SetSweepMode(1); }, [r] { r->SetSweepMode(0); }},
      {"segment sweep", [r] { r->SetSweepMode(4); }, [r] { r->SetSweepMode(0); }},
      {"receiver measurement", [t] { t->SetMeasMode(1); }, [t] { t->SetMeasMode(0); }},
      {"frequency offset", [r] { r->SetFOMState(true); }, [r] { r->SetFOMState(false); }},
      {"zero span", [r] { r->SetSpan(0); }, [r] {
         r->SetStartFrequency(100);
         r->SetStopFrequency(1100);
       }},
  };
  for (const auto& c : cases) {
    c.make();
    MouseDown(ValuePanel(d, "TimeDomain"));
    EXPECT_FALSE(t->EnableTransform) << c.why;
    EXPECT_EQ(Value(d, "TimeDomain"), " OFF") << c.why;
    c.undo();
  }
  MouseDown(Label(d, "TimeDomain"));
  EXPECT_TRUE(t->EnableTransform);
  EXPECT_EQ(Value(d, "TimeDomain"), " ON");
  // Zero span with the transform and the gate on: every text is a number.
  t->SetEnableGating(true);
  r->SetSpan(0);
  TGatingFrm g(nullptr);
  d.Refresh();
  for (const QWidget* form : {static_cast<QWidget*>(&d), static_cast<QWidget*>(&g)}) {
    for (const char* row : {"Start", "Stop", "Center", "Span"}) {
      const std::string text = Value(*form, row);
      EXPECT_EQ(text.find("nan"), std::string::npos) << row << text;
      EXPECT_EQ(text.find("inf"), std::string::npos) << row << text;
      EXPECT_GT(text.size(), 2u) << row;
    }
  }
  MouseDown(ValuePanel(d, "TimeDomain"));
  EXPECT_EQ(Value(d, "TimeDomain"), " OFF");
}

TEST_F(TimeDomainDialog, TheResponseTypeAndWindowPickersOpenOnTheTracesRow) {
  StartLinear();
  TMeasurement* t = Active();
  t->SetResponseType(1);
  TTimeDomainFrm d(nullptr);
  d.show();
  EXPECT_EQ(Value(d, "ResponseType"), " Lowpass Impulse");
  // Cancel keeps the type.
  TPickerSeen seen;
  ExpectPicker("TResponseTypeFrm", -1, &d, &seen);
  MouseDown(ValuePanel(d, "ResponseType"));
  EXPECT_EQ(seen.OpenedOn, 1);
  EXPECT_TRUE(seen.DialogHidden);
  EXPECT_EQ(seen.Owner, static_cast<QWidget*>(MainFrm));
  EXPECT_EQ(t->ResponseType, 1);
  ExpectPicker("TResponseTypeFrm", 2, &d, &seen);
  MouseDown(Label(d, "ResponseType"));
  EXPECT_EQ(t->ResponseType, 2);
  EXPECT_EQ(Value(d, "ResponseType"), " Lowpass Step");
  // A type outside the table keeps the text; the picker opens on a row.
  t->ResponseType = 9;
  d.Refresh();
  EXPECT_EQ(Value(d, "ResponseType"), " Lowpass Step");
  ExpectPicker("TResponseTypeFrm", 0, &d, &seen);
  MouseDown(ValuePanel(d, "ResponseType"));
  EXPECT_GE(seen.OpenedOn, 0);
  EXPECT_LE(seen.OpenedOn, 2);
  EXPECT_EQ(t->ResponseType, 0);
  EXPECT_EQ(Value(d, "ResponseType"), " Bandpass");

  // The window picker applies its row itself.
  EXPECT_EQ(Value(d, "Window"), " Normal");
  ExpectPicker("TWindowListFrm", 2, &d, &seen);
  MouseDown(ValuePanel(d, "Window"));
  EXPECT_EQ(seen.OpenedOn, 1);
  EXPECT_TRUE(seen.DialogHidden);
  EXPECT_DOUBLE_EQ(t->Beta, 13);
  EXPECT_EQ(Value(d, "Window"), " Maximum");
  // A Beta set remotely to another value keeps the text; a new dialog shows
  // its first text and its picker opens on the first row.
  t->SetBeta(3.3);
  EXPECT_EQ(Value(d, "Window"), " Maximum");
  TTimeDomainFrm fresh(nullptr);
  fresh.show();
  EXPECT_EQ(Value(fresh, "Window"), " Normal");
  ExpectPicker("TWindowListFrm", -1, &fresh, &seen);
  MouseDown(Label(fresh, "Window"));
  EXPECT_EQ(seen.OpenedOn, 0);
  EXPECT_DOUBLE_EQ(t->Beta, 3.3);
  EXPECT_TRUE(AllScriptsRan());
}

TEST_F(TimeDomainDialog, ThePickersHaveThreeRowsTheirKeysAndTheUnitPickerIsModalOnly) {
  StartLinear();
  TMeasurement* t = Active();
  int type = 2;
  TResponseTypeFrm response(MainFrm, &type);
  TWindowListFrm window(MainFrm);
  TMetricListFrm metric(MainFrm);
  const int G = TDialogFrame::Gap(), FH = TDialogFrame::FieldHeight();
  const struct {
    TListPickerFrm* picker;
    const char* caption;
    std::vector<std::string> rows;
  } pickers[] = {{&response, "Response Type", {"Bandpass", "Lowpass Impulse", "Lowpass Step"}},
                 {&window, "Kaiser Window", {"Minimum", "Normal", "Maximum"}},
                 {&metric, "Unit", {"Time, ns", "Metric, m", "Imperial, ft"}}};
  for (const auto& p : pickers) {
    EXPECT_EQ(p.picker->size(), QSize(TDialogFrame::PickerWidth(), 4 * G + 5 * FH)) << p.caption;
    EXPECT_EQ(p.picker->TopPanel->Caption(), p.caption);
    ASSERT_EQ(p.picker->sgList->RowCount(), 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(p.picker->sgList->Cell(0, i), p.rows[static_cast<size_t>(i)]);
    EXPECT_EQ(p.picker->btCancel->Caption(), "Cancel");
    EXPECT_EQ(p.picker->btApply->Caption(), "Ok");
    p.picker->show();
    Grab(*p.picker, std::string("time-domain-picker-") + p.caption);
  }
  EXPECT_EQ(response.GetSelectedRow(), 2);
  EXPECT_TRUE(metric.ModalOnly());
  EXPECT_FALSE(response.ModalOnly());
  EXPECT_FALSE(window.ModalOnly());
  // Enter applies the row, Escape and key 3 cancel.
  Expect("TMetricListFrm", [](TDialogForm& f) {
    dynamic_cast<TMetricListFrm&>(f).sgList->SetRow(2);
    Key(f, Qt::Key_Return, "\r");
  });
  EXPECT_EQ(OpenDialog({.FormClass = "TMetricListFrm"}), mrOk);
  EXPECT_EQ(t->MetricSystem, 2);
  for (const auto& key_text : {std::pair{Qt::Key_Escape, QString(QChar(27))}, std::pair{Qt::Key_Cancel, QString(QChar(3))}}) {
    const auto key = key_text.first;  // named copies: the lambdas capture them
    const auto text = key_text.second;
    Expect("TMetricListFrm", [&](TDialogForm& f) {
      dynamic_cast<TMetricListFrm&>(f).sgList->SetRow(0);
      Key(f, key, text);
    });
    EXPECT_EQ(OpenDialog({.FormClass = "TMetricListFrm"}), mrCancel);
    EXPECT_EQ(t->MetricSystem, 2);
  }
  // The integer is written on Ok only.
  int chosen = 1;
  Expect("TResponseTypeFrm", [](TDialogForm& f) {
    dynamic_cast<TResponseTypeFrm&>(f).sgList->SetRow(0);
    Key(f, Qt::Key_Escape, QString(QChar(27)));
  });
  EXPECT_EQ(OpenDialog({.FormClass = "TResponseTypeFrm", .Value = &chosen}), mrCancel);
  EXPECT_EQ(chosen, 1);
}

TEST_F(TimeDomainDialog, CableLossCorrectionAndLowPassReadTheChannelAgain) {
  StartLinear();
  TMeasurement* t = Active();
  t->SetMetricSystem(1);
  TTimeDomainFrm d(nullptr);
  d.show();
  // The cable dialog, owned by the main window, changes the velocity factor.
  bool hidden = false;
  QWidget* owner = nullptr;
  Expect("TCableLossFrm", [&](TDialogForm& f) {
    hidden = !d.isVisible();
    owner = f.Owner();
    View()->VelocityFactor = 0.25;  // stored without an event
    MouseDown(Child<TSoftButton>(f, "btOk"));
  });
  MouseDown(d.btCableCorrection);
  EXPECT_TRUE(hidden);
  EXPECT_EQ(owner, static_cast<QWidget*>(MainFrm));
  EXPECT_TRUE(d.isVisible());
  EXPECT_EQ(Value(d, "Velocity"), " 0.25");
  Expect("TCableLossFrm", [](TDialogForm&) { throw std::runtime_error("cable failed"); });
  MouseDown(d.btCableCorrection);
  EXPECT_TRUE(d.isVisible());
  EXPECT_EQ(Boxes.Errors, std::vector<std::string>{"cable failed"});

  // N x start (201 x 100 MHz) beyond the stop: the grid starts at the
  // model's lowest frequency and stops at N times it, within the model's
  // limits.
  TMultyRange* r = View()->GetRange();
  const double fmin = GetDeviceMinFrequency();
  const double fmax = GetDeviceMaxFrequency();
  // A value stored without an event shows once the channel's change brings
  // the refresh message.
  t->TransformStart = -4e-9;
  MouseDown(d.btSetLowPass);
  EXPECT_EQ(r->SweepMode, 0);
  EXPECT_EQ(r->Count(), 201);
  EXPECT_NEAR(r->MinFrequency, fmin, 1e-9);
  EXPECT_NEAR(r->MaxFrequency, std::min(201 * fmin, fmax), 1e-6);
  EXPECT_EQ(Value(d, "Start"), " -14.989623 cm");
  // Below the stop: start = stop / N.
  r->BeginUpdate();
  r->SetPointCount(11);
  r->SetStartFrequency(100);
  r->SetStopFrequency(5000);
  r->EndUpdate();
  MouseDown(d.btSetLowPass);
  EXPECT_EQ(r->Count(), 11);
  EXPECT_NEAR(r->MinFrequency, 5000.0 / 11, 1e-9);
  EXPECT_NEAR(r->MaxFrequency, 5000, 1e-9);
}

TEST_F(TimeDomainDialog, AnOpenDialogShowsChangesMadeElsewhere) {
  StartLinear();
  TMeasurement* t = Active();
  t->SetMetricSystem(0);
  TTimeDomainFrm d(nullptr);
  d.show();
  // Settings made elsewhere (a remote command, another dialog) reach the
  // open dialog through the channel's change event.
  t->SetEnableTransform(true);
  t->SetTransformStopInUnits(50);
  t->SetResponseType(2);
  t->SetWindowShape(0);
  EXPECT_EQ(Value(d, "TimeDomain"), " ON");
  EXPECT_EQ(Value(d, "Stop"), " 50 ns");
  EXPECT_EQ(Value(d, "ResponseType"), " Lowpass Step");
  EXPECT_EQ(Value(d, "Window"), " Minimum");
  t->SetMetricSystem(2);
  View()->SetVelocityFactor(0.5);
  EXPECT_EQ(Value(d, "Unit"), " Imperial, ft");
  EXPECT_EQ(Value(d, "Velocity"), " 0.5");
  EXPECT_EQ(Value(d, "Stop"), " 12.294638 ft");
  // A change of the active trace: the dialog reads the new one.
  List()->AddMeasurement(0, 0, 0, 0);
  TMeasurement* other = Active();
  ASSERT_NE(other, t);
  other->SetMetricSystem(0);
  EXPECT_EQ(Value(d, "Stop"), " 10 ns");
  EXPECT_EQ(Value(d, "TimeDomain"), " OFF");
}

TEST_F(TimeDomainDialog, AReflectionTwentyNanosecondsAwayPeaksAtItsDistanceInTheChosenUnit) {
  // The analyzer measures a short 20 ns away (two-way): -exp(-j 2 pi f 20 ns).
  ovra::platform::ForceDirectories(dir_.Path() + "System");
  std::string s1p = "# Hz S RI R 50\n";
  for (int mhz = 50; mhz <= 1200; ++mhz) {
    const double phase = -2 * M_PI * mhz * 1e6 * 20e-9;
    s1p += std::to_string(mhz * 1000000) + " " + FormatFloat("0.000000000", -std::cos(phase)) + " " +
           FormatFloat("0.000000000", -std::sin(phase)) + "\n";
  }
  Write(dir_.Path() + "System/dut.s1p", s1p);
  StartHeld(1, "Dut=File\r\nFile=dut.s1p\r\n");
  TMultyRange* r = View()->GetRange();
  r->BeginUpdate();
  r->SetSweepMode(0);
  r->SetPointCount(201);
  r->SetStartFrequency(100);
  r->SetStopFrequency(1100);
  r->EndUpdate();
  OneSweep();
  TMeasurement* t = Active();
  t->SetMetricSystem(1);
  TTimeDomainFrm d(nullptr);
  d.show();
  MouseDown(ValuePanel(d, "TimeDomain"));
  ASSERT_TRUE(t->EnableTransform);
  // The axis from 0 to 6 m, typed in metres.
  TKeypadSeen keypad;
  ExpectKeypad("6", 0, &keypad);
  MouseDown(ValuePanel(d, "Stop"));
  ExpectKeypad("0", 0, &keypad);
  MouseDown(ValuePanel(d, "Start"));
  EXPECT_EQ(Value(d, "Start"), " 0 mm");
  EXPECT_EQ(Value(d, "Stop"), " 6 m");
  // The point of the largest response, on the axis.
  auto peak = [t] {
    int best = 0;
    for (int i = 1; i < t->PointCount(); ++i)
      if (t->GetFormattedPoint(i).re > t->GetFormattedPoint(best).re) best = i;
    return t->GetStimulus(best);
  };
  const double metres = 20e-9 * kHalfC;  // 2.998 m at the speed of light
  const double step = 6.0 / 200;
  EXPECT_NEAR(peak(), metres, step);
  // At half the speed the short is half as far; in feet on the imperial axis.
  ExpectKeypad("0.5", 0, &keypad);
  MouseDown(ValuePanel(d, "Velocity"));
  EXPECT_NEAR(peak(), metres * 0.5, step * 0.5);
  TPickerSeen seen;
  ExpectPicker("TMetricListFrm", 2, &d, &seen);
  MouseDown(ValuePanel(d, "Unit"));
  EXPECT_EQ(t->GetStimulusUnit(), "ft");
  EXPECT_NEAR(peak(), metres * 0.5 / 0.3048, step * 0.5 / 0.3048);
  ExpectPicker("TMetricListFrm", 0, &d, &seen);
  MouseDown(ValuePanel(d, "Unit"));
  EXPECT_NEAR(peak(), 20, 40.0 / 200 / 2 + 1e-9);  // ns
  Grab(d, "time-domain-delayed-short");
  EXPECT_TRUE(AllScriptsRan());
}

TEST(TimeAxisTexts, EachAxisUnitHasItsTableAndNothingButNumbersShows) {
  TUnits units;
  units.DataModuleCreate();
  TUnits* saved = Units;
  Units = &units;
  const struct {
    int metric;
    double value;
    std::optional<std::string> text;
  } cases[] = {
      {0, 1500, " 1.5 us"},      {0, -0.25, " -250 ps"},  {0, 0, " 0 ps"},     {1, 0.015, " 1.5 cm"},
      {1, 2500, " 2500 m"},      {2, 10560, " 2 mi"},     {2, 0.5, " 6 in"},   {3, 1, std::nullopt},
      {-1, 1, std::nullopt},     {0, NAN, std::nullopt},  {1, INFINITY, std::nullopt},
      {2, -INFINITY, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(TimeAxisText(c.metric, c.value), c.text) << c.metric << " " << c.value;
  Units = saved;
  const struct {
    int metric, kind, unit;
  } keypads[] = {{0, 1, 3}, {1, 2, 0}, {2, 3, 1}, {3, 5, 0}, {-4, 5, 0}};
  for (const auto& k : keypads) {
    EXPECT_EQ(TimeAxisKeypad(k.metric).ValueKind, k.kind) << k.metric;
    EXPECT_EQ(TimeAxisKeypad(k.metric).Unit, k.unit) << k.metric;
  }
}

// --- Gating -------------------------------------------------------------------------------------

TEST_F(TimeDomainDialog, GatingSwitchTypeToggleAndShapePicker) {
  StartLinear();
  TMeasurement* t = Active();
  t->SetMetricSystem(0);
  TGatingFrm g(nullptr);
  g.show();
  EXPECT_EQ(g.size(), QSize(TDialogFrame::DialogWidth(), DialogHeight(7)));
  EXPECT_EQ(g.TopPanel->Caption(), "Gating");
  EXPECT_EQ(Value(g, "Gating"), " OFF");
  EXPECT_EQ(Value(g, "Start"), " -10 ns");
  EXPECT_EQ(Value(g, "Span"), " 20 ns");
  EXPECT_EQ(Value(g, "Type"), " BandPass");
  EXPECT_EQ(Value(g, "Shape"), " Normal");
  Grab(g, "gating");
  MouseDown(ValuePanel(g, "Gating"));
  EXPECT_TRUE(t->EnableGating);
  EXPECT_EQ(Value(g, "Gating"), " ON");
  for (const char* type : {" Notch", " BandPass", " Notch"}) {
    MouseDown(ValuePanel(g, "Type"));
    EXPECT_EQ(Value(g, "Type"), type);
  }
  EXPECT_EQ(t->GatingType, 1);
  // A type outside the table keeps its text; a press makes it band-pass.
  t->GatingType = 4;
  g.Refresh();
  EXPECT_EQ(Value(g, "Type"), " Notch");
  MouseDown(Label(g, "Type"));
  EXPECT_EQ(t->GatingType, 0);
  EXPECT_EQ(Value(g, "Type"), " BandPass");
  // The shape picker: opened on the trace's shape, Cancel keeps it.
  TPickerSeen seen;
  ExpectPicker("TGatingShapeFrm", -1, &g, &seen);
  MouseDown(ValuePanel(g, "Shape"));
  EXPECT_EQ(seen.OpenedOn, 1);
  EXPECT_TRUE(seen.DialogHidden);
  EXPECT_EQ(seen.Owner, static_cast<QWidget*>(MainFrm));
  EXPECT_EQ(t->GatingShape, 1);
  ExpectPicker("TGatingShapeFrm", 2, &g, &seen);
  MouseDown(Label(g, "Shape"));
  EXPECT_EQ(t->GatingShape, 2);
  EXPECT_EQ(Value(g, "Shape"), " Wide");
  ExpectPicker("TGatingShapeFrm", 3, &g, &seen);
  MouseDown(Label(g, "Shape"));
  EXPECT_EQ(seen.OpenedOn, 2);
  EXPECT_EQ(Value(g, "Shape"), " Maximum");
  t->GatingShape = 6;
  g.Refresh();
  EXPECT_EQ(Value(g, "Shape"), " Maximum");
  ExpectPicker("TGatingShapeFrm", -1, &g, &seen);
  MouseDown(Label(g, "Shape"));
  EXPECT_GE(seen.OpenedOn, 0);
  EXPECT_LE(seen.OpenedOn, 3);
  EXPECT_EQ(t->GatingShape, 6);
  EXPECT_TRUE(AllScriptsRan());

  // The picker: four rows all in view.
  int shape = 3;
  TGatingShapeFrm p(MainFrm, &shape);
  p.show();
  const int G = TDialogFrame::Gap(), FH = TDialogFrame::FieldHeight();
  EXPECT_EQ(p.size(), QSize(TDialogFrame::PickerWidth(), 4 * G + 6 * FH));
  EXPECT_EQ(p.TopPanel->Caption(), "Shape");
  EXPECT_EQ(p.GetSelectedRow(), 3);
  ASSERT_EQ(p.sgList->RowCount(), 4);
  EXPECT_EQ(p.sgList->Cell(0, 2), "Wide");
  EXPECT_TRUE(p.VScrollBar == nullptr || p.VScrollBar->width() == 0);
  Grab(p, "gating-shape");
}

// The gate takes what the transform takes: on a segment sweep the switch
// stays off, the reason shows, and the sweep stays a segment sweep.
TEST_F(TimeDomainDialog, TheGateStaysOffWhereTheTraceRefusesItSayingWhy) {
  StartLinear();
  TMeasurement* t = Active();
  TMultyRange* r = View()->GetRange();
  r->SetSweepMode(4);
  TGatingFrm g(nullptr);
  g.show();
  Boxes.Messages.clear();
  MouseDown(ValuePanel(g, "Gating"));
  EXPECT_FALSE(t->EnableGating);
  EXPECT_EQ(Value(g, "Gating"), " OFF");
  EXPECT_EQ(r->SweepMode, 4);
  EXPECT_EQ(Boxes.Messages, std::vector<std::string>{"The time gate needs a linear frequency sweep"});
  r->SetSweepMode(0);
  MouseDown(ValuePanel(g, "Gating"));
  EXPECT_TRUE(t->EnableGating);
  EXPECT_EQ(Value(g, "Gating"), " ON");
  EXPECT_EQ(Boxes.Messages.size(), 1u);
}

TEST_F(TimeDomainDialog, GateTimesFollowTheAxisUnitAndAStartBeyondTheStopMovesIt) {
  StartLinear();
  TMeasurement* t = Active();
  t->SetMetricSystem(0);
  t->SetEnableGating(true);
  TGatingFrm g(nullptr);
  g.show();
  TKeypadSeen keypad;
  // A start typed beyond the stop (10 ns) moves the stop with it.
  ExpectKeypad("50", 0, &keypad);
  MouseDown(ValuePanel(g, "Start"));
  EXPECT_EQ(keypad.Caption, "Start");
  EXPECT_EQ(keypad.Kind, 1);
  EXPECT_EQ(keypad.Unit, 3);
  EXPECT_NEAR(t->GatingStart, 50e-9, 1e-18);
  EXPECT_NEAR(t->GatingStop, 50e-9, 1e-18);
  EXPECT_EQ(Value(g, "Start"), " 50 ns");
  EXPECT_EQ(Value(g, "Stop"), " 50 ns");
  EXPECT_EQ(Value(g, "Span"), " 0 ps");
  // And a stop below the start pulls the start down; beyond the range
  // (-200..200 ns) it is held at the end.
  ExpectKeypad("-300000", 504, &keypad);  // ps
  MouseDown(Label(g, "Stop"));
  EXPECT_NEAR(t->GatingStop, -200e-9, 1e-18);
  EXPECT_NEAR(t->GatingStart, -200e-9, 1e-18);
  ExpectKeypad("40", 0, &keypad);
  MouseDown(ValuePanel(g, "Span"));
  ExpectKeypad("0", 0, &keypad);
  MouseDown(ValuePanel(g, "Center"));
  EXPECT_NEAR(t->GatingStart, -20e-9, 1e-18);
  EXPECT_NEAR(t->GatingStop, 20e-9, 1e-18);
  EXPECT_EQ(Value(g, "Center"), " 0 ps");

  // "Imperial, ft" chosen in the time domain dialog: the gate shows and
  // takes feet, with the channel's velocity factor.
  View()->SetVelocityFactor(0.8);
  TTimeDomainFrm d(nullptr);
  TPickerSeen seen;
  ExpectPicker("TMetricListFrm", 2, &d, &seen);
  MouseDown(ValuePanel(d, "Unit"));
  g.Refresh();
  ExpectKeypad("3", 0, &keypad);
  MouseDown(ValuePanel(g, "Stop"));
  EXPECT_EQ(keypad.Kind, 3);
  EXPECT_EQ(keypad.Unit, 1);
  EXPECT_NEAR(t->GatingStop, 3 * 0.3048 / (kHalfC * 0.8), 1e-18);
  EXPECT_EQ(Value(g, "Stop"), " 3 ft");
  ExpectKeypad("6", 304, &keypad);  // inches
  MouseDown(ValuePanel(g, "Start"));
  EXPECT_EQ(Value(g, "Start"), " 6 in");
  EXPECT_NEAR(t->GetGatingStartInUnits(), 0.5, 1e-8);
  // Without the digital panel the rows only re-read.
  ViewProperties->UseDigitalPanel = false;
  Shown.clear();
  MouseDown(ValuePanel(g, "Start"));
  EXPECT_TRUE(Shown.empty());
  EXPECT_TRUE(AllScriptsRan());
}

}  // namespace
