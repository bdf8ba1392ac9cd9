// The Trace dialog: its eleven rows and texts, Add Trace walking the
// S-parameter matrix column by column over the analyzer count up to
// sixteen traces, Delete (never the last), Memorize and Clear Memory, the
// active trace, Restart, Data Math "OFF" without a matching memory, the
// pickers and dialogs it opens while hidden, its keys and the refresh
// after a change made elsewhere.
#include "TraceDialogTestSupport.h"
#include "dialogs/analysis/TraceListUnit.h"
#include "hardware/DeviceDM.h"
#include "platform/qt/Fonts.h"
#include "timedomain/MemoryTrace.h"

namespace {

using namespace trace_dialog_test;

class TraceList : public TraceDialogTest {
 protected:
  // The value texts of the dialog, row by row.
  static std::vector<std::string> Values(const QWidget& d) {
    std::vector<std::string> v;
    for (const char* name : {"pnActiveTraceValue", "pnMeasurementValue", "pnFormatValue", "pnTraceHoldValue",
                             "pnTraceDisplayValue", "pnDataMathValue"})
      v.push_back(Text(d, name));
    return v;
  }
  // The parameter names of the active channel's traces, in order.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (int i = 0; i < List()->Count(); ++i) names.push_back(List()->GetItem(i)->GetParameterName());
    return names;
  }
  void WalkTheMatrix(int analyzers);
};

TEST_F(TraceList, ElevenRowsWithTheirTextsAndPlaces) {
  StartHeld();
  TTraceListFrm d(nullptr);
  const int G = 6, FH = ViewProperties->FieldHeight;
  const int w = 2 * G + TextWidth(ViewProperties->GetButtonFont(), std::string(30, 'H'));
  EXPECT_EQ(d.size(), QSize(w, 11 * FH + 12 * G));
  EXPECT_EQ(d.TopPanel->Caption(), "Trace");
  struct Row {
    const char* name;
    const char* caption;
    int row, column, columns;
  } rows[] = {{"btAddTrace", "Add Trace", 2, 1, 2},          {"btDeleteTrace", "Delete Trace", 2, 2, 2},
              {"btMemorize", "Memorize Trace", 3, 1, 2},     {"btClear", "Clear Memory", 3, 2, 2},
              {"btTraceAllocation", "Trace Allocation", 4, 1, 1}, {"pnActiveTrace", " Active Trace", 5, 1, 1},
              {"pnMeasurement", " Measurement", 6, 1, 1},     {"pnFormat", " Format", 7, 1, 1},
              {"pnTraceHold", " Trace Hold", 8, 1, 2},        {"btRestart", " Restart", 8, 2, 2},
              {"pnTraceDisplay", " Display", 9, 1, 1},        {"pnDataMath", " Data Math", 10, 1, 1},
              {"btOk", "Ok", 11, 1, 1}};
  for (const auto& r : rows) {
    EXPECT_EQ(Text(d, r.name), r.caption) << r.name;
    const TRect cell = GetDialogCellRect(r.row, w, r.column, r.columns, 0);
    QWidget* c = Child(d, r.name);
    ASSERT_NE(c, nullptr);
    // Keys fill their cell, label panels its upper half.
    EXPECT_EQ(c->x(), cell.Left) << r.name;
    EXPECT_EQ(c->y(), cell.Top) << r.name;
    EXPECT_EQ(c->width(), cell.Width()) << r.name;
  }
  EXPECT_EQ(Values(d), (std::vector<std::string>{" 1", " S11", " Log Magnitude", " OFF", " Data", " OFF"}));
  // Modal only: no release when another window is activated.
  EXPECT_TRUE(d.ModalOnly());
  d.show();
  Grab(d, "trace-dialog");
}

// Add Trace on a program with that many analyzers (ports).
void TraceList::WalkTheMatrix(int analyzers) {
  StartHeld(analyzers);
  ASSERT_EQ(Device->AnalyzerCount, analyzers);
  TTraceListFrm d(nullptr);
  d.show();
  std::vector<std::string> want{"S11"};
  for (int c = 1; c < 16; ++c) {
    const int r = c % analyzers, s = (c / analyzers) % analyzers;
    want.push_back("S" + std::to_string(r + 1) + std::to_string(s + 1));
    MouseDown(d.btAddTrace);
    // The new trace is active and the dialog shows it.
    EXPECT_EQ(List()->ActiveMeasurement, c);
    EXPECT_EQ(Text(d, "pnActiveTraceValue"), " " + std::to_string(c + 1));
    EXPECT_EQ(Text(d, "pnMeasurementValue"), " " + want.back());
  }
  EXPECT_EQ(Names(), want) << analyzers;
  // Sixteen traces: nothing more.
  Changes = 0;
  MouseDown(d.btAddTrace);
  EXPECT_EQ(List()->Count(), 16);
  EXPECT_EQ(Changes, 0);
  EXPECT_EQ(Names(), want);
}

TEST_F(TraceList, AddTraceWithOneAnalyzerAddsS11Only) {
  WalkTheMatrix(1);
  for (const std::string& name : Names()) EXPECT_EQ(name, "S11");
}

TEST_F(TraceList, AddTraceWithTwoAnalyzersWalksS21S12S22) {
  WalkTheMatrix(2);
  const std::vector<std::string> names = Names();
  EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 5),
            (std::vector<std::string>{"S11", "S21", "S12", "S22", "S11"}));
}

TEST_F(TraceList, AddTraceWithFourAnalyzersEndsWithS44) {
  WalkTheMatrix(4);
  const std::vector<std::string> names = Names();
  EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 5),
            (std::vector<std::string>{"S11", "S21", "S31", "S41", "S12"}));
  EXPECT_EQ(names[15], "S44");
}

TEST_F(TraceList, DeleteTraceNeverDeletesTheLast) {
  StartHeld();
  TracesTo(3);
  List()->SetActive(1);
  TTraceListFrm d(nullptr);
  d.show();
  struct Step {
    int count, active;
  } steps[] = {{2, 0}, {1, 0}, {1, 0}};
  for (const auto& s : steps) {
    MouseDown(d.btDeleteTrace);
    EXPECT_EQ(List()->Count(), s.count);
    EXPECT_EQ(List()->ActiveMeasurement, s.active);
    EXPECT_EQ(Text(d, "pnActiveTraceValue"), " " + std::to_string(s.active + 1));
  }
}

TEST_F(TraceList, MemorizeKeepsOneFreshCopyAndClearMemoryDropsIt) {
  StartHeld();
  TMeasurement* t = Active();
  const int n = static_cast<int>(t->AcquiredData.size());
  ASSERT_GT(n, 0);
  TTraceListFrm d(nullptr);
  d.show();
  // Clear Memory without a memory changes nothing.
  Changes = 0;
  MouseDown(d.btClear);
  EXPECT_EQ(Changes, 0);
  EXPECT_EQ(t->MemoryList->Count(), 0);
  std::vector<TComplex> held;
  for (int click = 0; click < 2; ++click) {
    // The trace's data change between the clicks (its phase offset turns
    // them by 90 degrees).
    if (click == 1) t->SetPhaseOffset(90);
    MouseDown(d.btMemorize);
    ASSERT_EQ(t->MemoryList->Count(), 1);
    // The memory holds the data of this click.
    const TComplex m = t->MemoryList->GetActive()->GetDataPoint(n / 2);
    const TComplex data = t->GetDataPoint(n / 2);
    EXPECT_NEAR(m.re, data.re, 1e-12);
    EXPECT_NEAR(m.im, data.im, 1e-12);
    held.push_back(m);
    EXPECT_EQ(t->TraceDisplay, 2);
    EXPECT_EQ(Text(d, "pnTraceDisplayValue"), " Data & Memory");
  }
  // The second memory is a fresh copy.
  EXPECT_NEAR(held[1].re, -held[0].im, 1e-9);
  EXPECT_NEAR(held[1].im, held[0].re, 1e-9);
  // A memory of this sweep lets data math work.
  t->SetDataMath(2);
  d.Refresh();
  EXPECT_EQ(Text(d, "pnDataMathValue"), " Data - Mem");
  MouseDown(d.btClear);
  EXPECT_EQ(t->MemoryList->Count(), 0);
  EXPECT_EQ(t->TraceDisplay, 0);
  EXPECT_EQ(Values(d)[4], " Data");
  // The stored math stays, but without a memory the row reads "OFF".
  EXPECT_EQ(t->DataMath, 2);
  EXPECT_EQ(Values(d)[5], " OFF");
}

TEST_F(TraceList, ActiveTraceCyclesAndRestartChangesNoText) {
  StartHeld();
  TracesTo(3);
  List()->SetActive(0);
  TTraceListFrm d(nullptr);
  d.show();
  for (const char* panel : {"pnActiveTraceValue", "pnActiveTrace"})
    for (int want : {2, 3, 1}) {
      MouseDown(Child(d, panel));
      EXPECT_EQ(List()->ActiveMeasurement + 1, want);
      EXPECT_EQ(Text(d, "pnActiveTraceValue"), " " + std::to_string(want));
    }
  // Restart: the hold starts again from the current data; the texts stay.
  TMeasurement* t = Active();
  t->SetHoldType(1);
  const size_t n = t->DisplayData.size();
  ASSERT_GT(n, 0u);
  t->HoldData.assign(n, TComplex(99.0, 0.0));
  d.Refresh();
  const std::vector<std::string> before = Values(d);
  const int changes = Changes;
  MouseDown(d.btRestart);
  EXPECT_EQ(t->HoldData[n / 2].re, t->DisplayData[n / 2].re);
  EXPECT_EQ(Values(d), before);
  EXPECT_EQ(Changes, changes);
}

TEST_F(TraceList, ValuesOutsideTheirTablesKeepThePreviousTexts) {
  StartHeld();
  TMeasurement* t = Active();
  TTraceListFrm d(nullptr);
  t->SetHoldType(2);
  t->SetTraceFormat(17);
  d.Refresh();
  EXPECT_EQ(Text(d, "pnTraceHoldValue"), " Minimum");
  EXPECT_EQ(Text(d, "pnFormatValue"), " Cable Loss");
  // As a state file or a remote client might leave them.
  t->HoldType = 5;
  t->TraceDisplay = -1;
  t->TraceFormat = 16;
  d.Refresh();
  EXPECT_EQ(Values(d), (std::vector<std::string>{" 1", " S11", " Cable Loss", " Minimum", " Data", " OFF"}));
}

TEST_F(TraceList, PickersAndDialogsOpenWhileTheDialogHidesAndTheValuesFollow) {
  StartHeld();
  TTraceListFrm d(nullptr);
  d.show();
  struct Case {
    const char* panel;
    const char* formClass;
    const char* value;  // the value panel afterwards
    const char* text;
  } cases[] = {{"pnFormatValue", "TFormatListFrm", "pnFormatValue", " Phase"},
               {"pnFormat", "TFormatListFrm", "pnFormatValue", " Phase"},
               {"pnTraceHoldValue", "THoldTypeListFrm", "pnTraceHoldValue", " Maximum"},
               {"pnTraceDisplay", "TTraceDisplayListFrm", "pnTraceDisplayValue", " OFF"},
               {"pnDataMathValue", "TDataMathListFrm", "pnDataMathValue", " OFF"},
               {"pnMeasurementValue", "TMeasModeFrm", "pnMeasurementValue", " S11"},
               {"btTraceAllocation", "TTraceAllocationFrm", "pnActiveTraceValue", " 1"}};
  for (const auto& c : cases) {
    Shown.clear();
    bool hidden = false;
    Expect(c.formClass, [&](TDialogForm& f) {
      hidden = !d.isVisible();
      auto& frame = dynamic_cast<TDialogFrame&>(f);
      const std::string cls = c.formClass;
      // The picker rows choose the second row of their list.
      if (auto* p = dynamic_cast<TListPickerFrm*>(&f)) p->sgList->SetRow(1);
      if (cls == "TMeasModeFrm") frame.PressCancel();
      else if (cls == "TTraceAllocationFrm") frame.PressOk();
      else frame.PressApply();
    });
    MouseDown(Child(d, c.panel));
    EXPECT_EQ(Shown, std::vector<std::string>{c.formClass});
    EXPECT_TRUE(hidden) << c.formClass;
    EXPECT_TRUE(d.isVisible()) << c.formClass;
    EXPECT_EQ(Text(d, c.value), c.text) << c.formClass;
  }
  // The Measurement dialog edits the trace active at the click (on a
  // program of four ports, whose list has a fourth row).
  ::Device->AnalyzerCount = 4;
  TracesTo(2);
  List()->SetActive(1);
  TMeasurement* second = Active();
  Expect("TMeasModeFrm", [&](TDialogForm& f) {
    Child<TStringGrid>(f, "sgList")->SetRow(3);
    MouseDown(Child(f, "btApply"));
  });
  MouseDown(Child(d, "pnMeasurement"));
  EXPECT_EQ(second->RPort, 3);
  EXPECT_EQ(Text(d, "pnMeasurementValue"), " S41");
  EXPECT_TRUE(Unscripted.empty());
}

TEST_F(TraceList, KeysCloseWithOkAndChangesElsewhereAreReadBack) {
  StartHeld();
  for (auto [key, text] : std::vector<std::pair<Qt::Key, QString>>{
           {Qt::Key_Return, "\r"}, {Qt::Key_Escape, QString(QChar(27))}, {Qt::Key_Cancel, QString(QChar(3))}}) {
    Expect("TTraceListFrm", [key = key, text = text](TDialogForm& f) { Key(f, key, text); });
    EXPECT_EQ(OpenDialog({.FormClass = "TTraceListFrm"}), mrOk) << key;
  }
  // Open, a change made elsewhere (another dialog, a remote client) comes
  // through the main window's refresh.
  Expect("TTraceListFrm", [&](TDialogForm& f) {
    TracesTo(3);
    EXPECT_EQ(Text(f, "pnActiveTraceValue"), " 3");
    Active()->SetTraceFormat(4);
    EXPECT_EQ(Text(f, "pnFormatValue"), " SWR");
    List()->SetActive(0);
    EXPECT_EQ(Text(f, "pnActiveTraceValue"), " 1");
    MouseDown(Child(f, "btOk"));
  });
  EXPECT_EQ(OpenDialog({.FormClass = "TTraceListFrm"}), mrOk);
}

}  // namespace
