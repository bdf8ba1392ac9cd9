// The Scale dialog: texts for scalar formats and for Smith and polar
// charts (whose divisions, reference value and position are blank and
// inert), the keypads with their units and the model's clamps shown after
// the re-read, auto scale of the active trace and of every trace of the
// active channel only, the active trace, the "+" and "-" steps and their
// repeat on the program's clock.
#include <cmath>
#include <map>

#include "TraceDialogTestSupport.h"
#include "app/DigitalKeyboardUnit.h"
#include "core/NumberFormat.h"
#include "dialogs/analysis/MeasViewDialogUnit.h"
#include "platform/qt/EditBox.h"
#include "platform/qt/Fonts.h"

namespace {

using namespace trace_dialog_test;

// Scripts for modal forms are registered with Expect before the click that opens the form, because
// the click does not return until the form has closed.
class ScaleDialog : public TraceDialogTest {
 protected:
  // Expected texts are built from the model's own values with at most three decimals and no
  // trailing zeros, so 5.0 reads "5" and 0.0014 reads "0.001".
  static std::string Num(double v) { return FormatFloat("###0.###", v); }
  // The keypad of a value panel: checks its caption and unit table, types
  // text and applies it.
  void EnterOnKeypad(TMeasViewFrm& d, const char* panel, const char* caption, int kind, int unit,
                     const std::string& text) {
    // Set inside the script and checked after the click, so a row that opens no keypad fails the
    // test instead of skipping the script's checks unnoticed.
    bool ran = false;
    Expect("TDigitalKeyboardFrm", [&](TDialogForm& f) {
      auto& k = dynamic_cast<TDigitalKeyboardFrm&>(f);
      ran = true;
      EXPECT_EQ(k.TopPanel->Caption(), caption);
      EXPECT_EQ(k.ValueKind(), kind) << caption;
      EXPECT_EQ(k.CallerUnitIndex(), unit) << caption;
      k.CommonEdit->SetText(text);
      MouseDown(k.btApply);
      // Refused text such as "inf" leaves the result at mrNone and the keypad open. Cancel then
      // closes it, otherwise the click in the caller would never return.
      if (k.ModalResult() == mrNone) MouseDown(k.btCancel);
    });
    MouseDown(Child(d, panel));
    EXPECT_TRUE(ran) << panel;
  }
  // Presses a step key and lets it go.
  static void Step(TMeasViewFrm& d, TSoftButton* key) {
    // The press itself makes one step and starts the hold. The release must follow, or later clock
    // time would add repeat steps.
    MouseDown(key);
    MouseUp(key);
    (void)d;
  }
};

TEST_F(ScaleDialog, TextsOfScalarFormatsAndOfCharts) {
  StartHeld();
  TMeasurement* t = Active();
  TMeasViewFrm d(nullptr);
  d.show();
  // The dialog is eight field rows high, with a gap above, below and between the rows, which makes
  // nine gaps. Its width is thirty "H" in the button font plus a gap on either side.
  const int G = 6, FH = ViewProperties->FieldHeight;
  const int w = 2 * G + TextWidth(ViewProperties->GetButtonFont(), std::string(30, 'H'));
  EXPECT_EQ(d.size(), QSize(w, 8 * FH + 9 * G));
  struct Caption {
    const char* name;
    const char* text;
  } captions[] = {{"pnActiveTrace", " Active Trace"}, {"btAutoScaleAll", "Auto Scale All"},
                  {"pnScale", " Scale"},              {"btAutoScale", "Auto Scale"},
                  {"pnReference", " Ref Value"},      {"btAutoRef", "Auto Ref Value"},
                  {"pnDivisions", " Divisions"},      {"pnRefPos", " Ref Position"},
                  {"pnEDelay", " Electrical Delay"},  {"btDelayMinus", "-"},
                  {"btDelayPlus", "+"},               {"pnPhaseOffset", " Phase Offset"},
                  {"btPhaseMinus", "-"},              {"btPhasePlus", "+"},
                  {"btOk", "Ok"}};
  for (const auto& c : captions) EXPECT_EQ(Text(d, c.name), c.text) << c.name;
  EXPECT_TRUE(Child(d, "pnRefValue") != nullptr);
  // The step keys are squares at the end of their rows.
  EXPECT_EQ(Child(d, "btDelayPlus")->geometry().width(), FH);
  EXPECT_EQ(Child(d, "btPhaseMinus")->geometry().x(), GetDialogButtonRect(7, w, 1, 2).Left);
  // The list mixes scalar and chart formats. IsPolarFormat decides below which set of texts is
  // expected, so a format can be added here without touching the checks.
  for (int format : {0, 1, 3, 4, 7, 17, 8, 11, 13, 15}) {
    t->SetTraceFormat(format);
    // Format 3 alone gets a delay and format 1 alone a phase offset. Every other pass sets both
    // back to zero, so the zero texts are checked too and nothing carries over to the next format.
    t->SetElectricalDelay(format == 3 ? 2.5e-9 : 0.0);
    t->SetPhaseOffset(format == 1 ? -12.5 : 0.0);
    // The values were set on the trace directly, so the dialog has to read them again before its
    // texts are compared.
    d.Refresh();
    const std::string unit = t->GetResponseUnit();
    // Charts show the span of the whole chart, without "/div". Their other three values are a
    // single blank, not an empty text.
    if (t->IsPolarFormat()) {
      EXPECT_EQ(Text(d, "pnScaleValue"), " " + Num(t->GetScaleSpan()) + " " + unit) << format;
      EXPECT_EQ(Text(d, "pnRefValue"), " ") << format;
      EXPECT_EQ(Text(d, "pnDivisionsValue"), " ") << format;
      EXPECT_EQ(Text(d, "pnRefPosValue"), " ") << format;
    } else {
      EXPECT_EQ(Text(d, "pnScaleValue"), " " + Num(t->GetScaleDiv()) + " " + unit + "/div") << format;
      EXPECT_EQ(Text(d, "pnRefValue"), " " + Num(t->GetRefValue()) + " " + unit) << format;
      EXPECT_EQ(Text(d, "pnDivisionsValue"), " 10") << format;
      EXPECT_EQ(Text(d, "pnRefPosValue"), " " + std::to_string(t->GetRefPosition())) << format;
    }
    // A zero delay in picoseconds.
    EXPECT_EQ(Text(d, "pnEDelayValue"), format == 3 ? " 2.5 ns" : " 0 ps") << format;
    EXPECT_EQ(Text(d, "pnPhaseOffsetValue"), format == 1 ? " -12.5 \u00B0" : " 0 \u00B0") << format;
    if (format == 0) Grab(d, "scale-dialog");
    if (format == 8) Grab(d, "scale-dialog-smith");
  }
  EXPECT_EQ(Text(d, "pnActiveTraceValue"), " 1");
  // Going back to format 0 after all the others must still give 10 dB per division: the changes of
  // format in between leave that scale alone.
  t->SetTraceFormat(0);
  d.Refresh();
  EXPECT_EQ(Text(d, "pnScaleValue"), " 10 dB/div");
}

TEST_F(ScaleDialog, KeypadsCarryTheirUnitsAndTheModelsClampsShow) {
  StartHeld();
  TMeasurement* t = Active();
  TMeasViewFrm d(nullptr);
  d.show();
  // Divisions are cut to a whole even number between 4 and 20: "11" gives 10, "9.9" becomes 9 and
  // then 8, "2" gives 4 and "1e12" gives 20. A delay is typed in nanoseconds, so "2e12" means 2000
  // s and is held at 10 s, while "-0.25" shows as -250 ps.
  struct Case {
    const char* panel;  // clicked
    const char* caption;
    int kind, unit;
    const char* typed;
    const char* value;  // the value panel
    const char* shown;  // its text afterwards (null: not checked)
  } cases[] = {
      {"pnDivisionsValue", "Divisions", 5, 0, "11", "pnDivisionsValue", " 10"},
      {"pnDivisions", "Divisions", 5, 0, "9.9", "pnDivisionsValue", " 8"},
      {"pnDivisionsValue", "Divisions", 5, 0, "2", "pnDivisionsValue", " 4"},
      {"pnDivisionsValue", "Divisions", 5, 0, "1e12", "pnDivisionsValue", " 20"},
      {"pnDivisionsValue", "Divisions", 5, 0, "-1e12", "pnDivisionsValue", " 4"},
      {"pnDivisionsValue", "Divisions", 5, 0, "10", "pnDivisionsValue", " 10"},
      {"pnRefPosValue", "Ref Position", 5, 0, "7.9", "pnRefPosValue", " 7"},
      {"pnRefPosValue", "Ref Position", 5, 0, "3e10", "pnRefPosValue", " 10"},
      {"pnRefPos", "Ref Position", 5, 0, "-4", "pnRefPosValue", " 0"},
      {"pnScaleValue", "Scale", 5, 0, "0", "pnScaleValue", " 0.001 dB/div"},
      {"pnScale", "Scale", 5, 0, "5", "pnScaleValue", " 5 dB/div"},
      {"pnRefValue", "Reference Value", 5, 0, "-20", "pnRefValue", " -20 dB"},
      {"pnReference", "Reference Value", 5, 0, "1e300", "pnRefValue", nullptr},
      {"pnEDelayValue", "Electrical Delay", 1, 3, "5", "pnEDelayValue", " 5 ns"},
      {"pnEDelayValue", "Electrical Delay", 1, 3, "2e12", "pnEDelayValue", " 10 s"},
      {"pnEDelay", "Electrical Delay", 1, 3, "-0.25", "pnEDelayValue", " -250 ps"},
      {"pnPhaseOffsetValue", "Phase Offset", 11, 0, "45.5", "pnPhaseOffsetValue", " 45.5 \u00B0"},
      // Text that is no finite number keeps the keypad open; nothing changes.
      {"pnPhaseOffset", "Phase Offset", 11, 0, "inf", "pnPhaseOffsetValue", " 45.5 \u00B0"},
      {"pnDivisionsValue", "Divisions", 5, 0, "nan", "pnDivisionsValue", " 10"},
  };
  // The rows run in order on one trace and build on each other. The final "nan" expects the 10
  // divisions entered earlier, "inf" expects the 45.5 degrees of the row before it, and position
  // "3e10" stops at 10 while there are 10 divisions. Keep the order when adding rows.
  for (const auto& c : cases) {
    EnterOnKeypad(d, c.panel, c.caption, c.kind, c.unit, c.typed);
    // The row typing 1e300 has no fixed text to compare. Its result is checked on the model after
    // the loop, which works because no later row changes the reference value.
    if (c.shown) {
      EXPECT_EQ(Text(d, c.value), c.shown) << c.panel << " " << c.typed;
    }
  }
  // The reference value is held within the format's limits.
  EXPECT_EQ(t->GetRefValue(), t->GetMax());
  // The model keeps the delay in seconds. This is the last delay entered, -0.25 ns.
  EXPECT_DOUBLE_EQ(t->ElectricalDelay, -0.25e-9);
}

TEST_F(ScaleDialog, ChartsLeaveTheirBlankRowsInertAndScaleTheFullChart) {
  StartHeld();
  TMeasurement* t = Active();
  t->SetTraceFormat(8);
  TMeasViewFrm d(nullptr);
  d.show();
  for (const char* panel : {"pnRefValue", "pnReference", "pnDivisionsValue", "pnDivisions", "pnRefPosValue", "pnRefPos"}) {
    // Cleared for every panel, so that a keypad opened by one row is not blamed on the next.
    Shown.clear();
    MouseDown(Child(d, panel));
    EXPECT_TRUE(Shown.empty()) << panel;
  }
  // Read before the keypad opens, because the script compares it with the number the keypad starts
  // with and then replaces it.
  const double span = t->GetScaleSpan();
  bool sawSpan = false;
  Expect("TDigitalKeyboardFrm", [&](TDialogForm& f) {
    auto& k = dynamic_cast<TDigitalKeyboardFrm&>(f);
    sawSpan = std::abs(std::stod(k.Text()) - span) < 1e-9;
    k.CommonEdit->SetText("5");
    MouseDown(k.btApply);
  });
  MouseDown(Child(d, "pnScaleValue"));
  EXPECT_TRUE(sawSpan);
  EXPECT_NEAR(t->GetScaleSpan(), 5.0, 1e-9);
  // A chart's span covers ten divisions, so entering 5 for the full chart leaves 5 / 10 = 0.5 per
  // division.
  EXPECT_NEAR(t->GetScaleDiv(), 0.5, 1e-12);
  EXPECT_EQ(Text(d, "pnScaleValue"), " 5 " + t->GetResponseUnit());
}

TEST_F(ScaleDialog, WithoutTheDigitalPanelTheRowsDoNothingButTheKeysWork) {
  StartHeld();
  // With a single trace the active index could not change whatever the click did. The second trace
  // gives the check below its meaning.
  TracesTo(2);
  ViewProperties->UseDigitalPanel = false;
  TMeasViewFrm d(nullptr);
  d.show();
  for (const char* panel : {"pnScaleValue", "pnRefValue", "pnDivisionsValue", "pnRefPosValue", "pnEDelayValue",
                            "pnPhaseOffsetValue"}) {
    MouseDown(Child(d, panel));
  }
  EXPECT_TRUE(Shown.empty());
  MouseDown(Child(d, "pnActiveTraceValue"));
  // The index counts from zero while the panel shows it from one, so 0 is the first trace, still
  // active after the click.
  EXPECT_EQ(List()->ActiveMeasurement, 0);
  // The step keys open no keypad and therefore do not depend on the digital panel. From zero, one
  // step of the phase offset is 0.1 degrees.
  Step(d, d.btPhasePlus);
  EXPECT_NEAR(Active()->PhaseOffset, 0.1, 1e-12);
}

TEST_F(ScaleDialog, AutoScaleTouchesTheActiveTraceOrEveryTraceOfTheActiveChannelOnly) {
  // A device whose traces have a shape to scale to.
  StartHeld(1, "Dut=RLC\r\nR=75\r\nL=5e-9\r\nC=0\r\nTopology=Series\r\n");
  TracesTo(3);
  List()->GetItem(1)->SetTraceFormat(1);
  List()->GetItem(2)->SetTraceFormat(7);
  // The sweep comes after the formats are set, so that auto scale has measured data to work on in
  // each trace.
  OneSweep();
  TMeasureList* other = GetMeasureList(MainFrm->GetRangeView(1)->Traces());
  ASSERT_NE(other, nullptr);
  // Every trace of both channels off scale, and what each one holds then.
  std::map<const TMeasurement*, std::pair<double, double>> spoilt;
  auto spoil = [&] {
    for (TMeasureList* l : {List(), other})
      for (int i = 0; i < l->Count(); ++i) {
        TMeasurement* m = l->GetItem(i);
        m->SetScaleDiv(m->GetMax());
        m->SetRefValue(m->GetMin());
        // The values are read back instead of storing what was passed in, because the model may
        // clamp them. The exact comparisons below rely on this: an untouched trace returns the
        // very same numbers.
        spoilt[m] = {m->GetScaleDiv(), m->GetRefValue()};
      }
  };
  auto scaleKept = [&](TMeasurement* m) { return m->GetScaleDiv() == spoilt[m].first; };
  auto refKept = [&](TMeasurement* m) { return m->GetRefValue() == spoilt[m].second; };
  TMeasViewFrm d(nullptr);
  d.show();
  // Trace 1 lies between two others, so a key that also reached a neighbour on either side would
  // be noticed.
  List()->SetActive(1);
  spoil();
  MouseDown(d.btAutoScale);
  EXPECT_FALSE(scaleKept(List()->GetItem(1)));
  EXPECT_FALSE(refKept(List()->GetItem(1)));
  EXPECT_TRUE(scaleKept(List()->GetItem(0)) && refKept(List()->GetItem(0)));
  EXPECT_TRUE(scaleKept(List()->GetItem(2)) && refKept(List()->GetItem(2)));
  EXPECT_EQ(Text(d, "pnScaleValue"), " " + Num(List()->GetItem(1)->GetScaleDiv()) + " \u00B0/div");
  // All traces are put off scale again before each key, otherwise the result of the key before
  // would count as this one's.
  spoil();
  MouseDown(d.btAutoRef);
  // Auto reference moves only the reference value. The scale per division must stay at its spoilt
  // value.
  EXPECT_TRUE(scaleKept(Active()));
  EXPECT_FALSE(refKept(Active()));
  EXPECT_TRUE(refKept(List()->GetItem(0)));
  EXPECT_EQ(Text(d, "pnRefValue"), " " + Num(Active()->GetRefValue()) + " \u00B0");
  spoil();
  MouseDown(d.btAutoScaleAll);
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(scaleKept(List()->GetItem(i))) << i;
  // The other channel was put off scale as well, so unchanged values here show that "all" ends at
  // the active channel.
  for (int i = 0; i < other->Count(); ++i) EXPECT_TRUE(scaleKept(other->GetItem(i)) && refKept(other->GetItem(i))) << i;
  EXPECT_EQ(List()->ActiveMeasurement, 1);
  // Active Trace wraps.
  for (int want : {3, 1, 2}) {
    MouseDown(Child(d, "pnActiveTrace"));
    EXPECT_EQ(Text(d, "pnActiveTraceValue"), " " + std::to_string(want));
  }
}

TEST_F(ScaleDialog, StepKeysStepByDecadesAndWholeSteps) {
  StartHeld();
  TMeasurement* t = Active();
  TMeasViewFrm d(nullptr);
  d.show();
  // The step is a tenth of the value's decade, at least 0.01 ns or 0.1 degrees, and the value is
  // first rounded to whole steps. 99.9 has step 1, rounds to 100 and goes to 101; 359 has step 10,
  // rounds to 360 and goes to 370; 0.005 rounds to 0.01 and goes to 0.02. Going down, 100 steps by
  // 10 to 90, and 90 by 1 to 89.
  struct Case {
    bool delay;
    int direction;
    double before, after;  // ns or degrees
  } cases[] = {
      {true, 1, 5, 5.1},   {true, 1, 99.9, 101}, {true, -1, 100, 90},  {true, -1, 90, 89},
      {true, 1, 0, 0.01},  {true, 1, -5, -4.9},  {true, -1, 0.01, 0},  {true, 1, 0.005, 0.02},
      {false, 1, 45, 46},  {false, 1, 359, 370}, {false, -1, 0, -0.1}, {false, -1, -100, -110},
  };
  // Every case sets its own starting value, so unlike the keypad rows these do not depend on their
  // order.
  for (const auto& c : cases) {
    if (c.delay) t->SetElectricalDelay(c.before * 1e-9);
    else t->SetPhaseOffset(c.before);
    TSoftButton* key = c.delay ? (c.direction > 0 ? d.btDelayPlus : d.btDelayMinus)
                               : (c.direction > 0 ? d.btPhasePlus : d.btPhaseMinus);
    Step(d, key);
    const double got = c.delay ? t->ElectricalDelay * 1e9 : t->PhaseOffset;
    EXPECT_NEAR(got, c.after, 1e-9) << c.delay << " " << c.before;
  }
  // No Refresh is called here: the step itself updates the panel. The text belongs to the last
  // case, from -100 to -110.
  EXPECT_EQ(Text(d, "pnPhaseOffsetValue"), " -110 \u00B0");
}

TEST_F(ScaleDialog, AHeldKeyRepeatsOnTheClockAndStops) {
  StartHeld();
  TracesTo(2);
  List()->SetActive(0);
  TMeasurement* first = List()->GetItem(0);
  TMeasurement* second = List()->GetItem(1);
  TMeasViewFrm d(nullptr);
  d.show();
  // Held for 1.35 s: steps at 0, 1.0, 1.1, 1.2 and 1.3 s.
  MouseDown(d.btPhasePlus);
  RunTimers(1350);
  // Five steps of 0.1 degrees: the press and four ticks.
  EXPECT_NEAR(first->PhaseOffset, 0.5, 1e-9);
  MouseUp(d.btPhasePlus);
  RunTimers(1000);
  EXPECT_NEAR(first->PhaseOffset, 0.5, 1e-9);
  // The pointer leaving the key stops it although the key is held.
  MouseDown(d.btDelayMinus);
  RunTimers(1050);
  // The press and the tick at 1.0 s make two steps of 0.01 ns. The next tick, at 1.1 s, is not
  // reached.
  EXPECT_NEAR(first->ElectricalDelay, -0.02e-9, 1e-18);
  QEvent leave(QEvent::Leave);
  // The event is sent by hand, since the simulated press does not move a real pointer off the key.
  QCoreApplication::sendEvent(d.btDelayMinus, &leave);
  RunTimers(1000);
  EXPECT_NEAR(first->ElectricalDelay, -0.02e-9, 1e-18);
  MouseUp(d.btDelayMinus);
  // Each tick steps the trace active at that moment.
  MouseDown(d.btPhaseMinus);
  // The press alone has already stepped the first trace from 0.5 to 0.4. Only the ticks that
  // follow the change of trace may reach the second one.
  EXPECT_NEAR(first->PhaseOffset, 0.4, 1e-9);
  List()->SetActive(1);
  RunTimers(1150);
  EXPECT_NEAR(first->PhaseOffset, 0.4, 1e-9);
  // The ticks at 1.0 and 1.1 s both fall on the second trace, which started at zero.
  EXPECT_NEAR(second->PhaseOffset, -0.2, 1e-9);
  EXPECT_EQ(Text(d, "pnPhaseOffsetValue"), " -0.2 \u00B0");
  MouseUp(d.btPhaseMinus);
}

TEST_F(ScaleDialog, ClosingStopsTheRepeatAndNoTickOutlivesTheDialog) {
  StartHeld();
  TMeasurement* t = Active();
  for (auto [key, text] : std::vector<std::pair<Qt::Key, QString>>{
           {Qt::Key_Return, "\r"}, {Qt::Key_Escape, QString(QChar(27))}, {Qt::Key_Cancel, QString(QChar(3))}}) {
    // The trace outlives each dialog, so the offset of the previous pass has to be cleared.
    t->SetPhaseOffset(0);
    Expect("TMeasViewFrm", [&, key = key, text = text](TDialogForm& f) {
      auto& d = dynamic_cast<TMeasViewFrm&>(f);
      MouseDown(d.btPhasePlus);
      RunTimers(1000);
      // Closed while the key is held.
      Key(f, key, text);
    });
    // All three keys end the dialog with Ok, even Escape and Cancel. Only the escape button
    // further down gives mrCancel.
    EXPECT_EQ(OpenDialog({.FormClass = "TMeasViewFrm"}), mrOk);
    // A repeat that survived the dialog would add about twenty steps in these two seconds. The
    // offset must stay at 0.2, from the press and the single tick at 1.0 s.
    RunTimers(2000);
    EXPECT_NEAR(t->PhaseOffset, 0.2, 1e-9);
  }
  // The escape button ends with Cancel.
  Expect("TMeasViewFrm", [](TDialogForm& f) { dynamic_cast<TMeasViewFrm&>(f).EscapeButton->Click(); });
  EXPECT_EQ(OpenDialog({.FormClass = "TMeasViewFrm"}), mrCancel);
  // Refreshed by the main window after a change made elsewhere.
  Expect("TMeasViewFrm", [&](TDialogForm& f) {
    // Here the dialog is opened through the program and not built by the test, and the new texts
    // must appear without a call to Refresh.
    t->SetPhaseOffset(33);
    EXPECT_EQ(Text(f, "pnPhaseOffsetValue"), " 33 \u00B0");
    // Twelve is even and within 4 to 20, so the model takes it unchanged.
    View()->SetDivisions(12);
    EXPECT_EQ(Text(f, "pnDivisionsValue"), " 12");
    MouseDown(Child(f, "btOk"));
  });
  EXPECT_EQ(OpenDialog({.FormClass = "TMeasViewFrm"}), mrOk);
}

}  // namespace
