#pragma once
// The marker dialog tests: the program on a simulated analyzer, held (no
// sweep overwrites the trace), channel 1 with 21 points from 100 to 300 MHz
// and its active trace showing a known shape:
//
//   point  0  1  2  3  4  5  6   7   8   9  10  11  12 13 14 15 16  17  18  19  20
//   MHz  100 ...                                                                300
//   dB   -10 -8 -6 -4 -2 -4 -8 -12 -16 -20 -16 -12 -8 -4  0 -4 -8 -10 -12 -14 -16
//
// the maximum 0 dB at 240 MHz, the minimum -20 dB at 190 MHz, positive peaks
// at 140 and 240 MHz, a negative peak (valley) at 190 MHz.
#include <QCoreApplication>

#include <string>
#include <vector>

#include "DialogTestSupport.h"
#include "app/DigitalKeyboardUnit.h"
#include "channel/Range.h"
#include "display/RangeViewFrame.h"
#include "display/TraceLinks.h"
#include "engine/ScannerEngine.h"
#include "engine/ScannerUnit.h"
#include "trace/MarkersUnit.h"
#include "trace/MeasureList.h"
#include "trace/Measurement.h"

namespace marker_dialog_test {

using dialog_test::DialogTest;
using ovra::platform::TDialogForm;

inline const std::vector<double> kShape = {-10, -8, -6, -4, -2, -4, -8, -12, -16, -20, -16,
                                           -12, -8, -4, 0,  -4, -8, -10, -12, -14, -16};

class MarkerDialogTest : public DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    StartOn(1, Analyzers());
    ASSERT_TRUE(Until([] { return MainFrm->FReady; }));
    GetScanner()->SetTriggerMode(0);
    TMultyRange* r = MainFrm->GetActiveRange();
    ASSERT_NE(r, nullptr);
    r->BeginUpdate();
    r->SetPointCount(21);
    r->SetStartFrequency(100);
    r->SetStopFrequency(300);
    r->EndUpdate();
    QCoreApplication::processEvents();
    ASSERT_EQ(Trace().PointCount(), 21);
    Show(kShape);
  }
  void TearDown() override {
    if (ViewProperties) {
      ViewProperties->UseDigitalPanel = true;
      ViewProperties->SetArgumentDigits(8);
      ViewProperties->SetValueDigits(5);
    }
    DialogTest::TearDown();
  }

  // The number of simulated analyzers (ports) the program starts on.
  virtual int Analyzers() const { return 1; }

  static TRangeView& View() { return *MainFrm->GetActiveRangeView(); }
  static TMeasureList& Traces() { return *MainFrm->GetActiveMeasureList(); }
  static TMeasurement& Trace() { return *MainFrm->GetActiveMeasurement(); }
  static TMarkerList& Markers() { return *Trace().MarkerList; }
  // The displayed values of the active trace (the markers re-read them).
  static void Show(const std::vector<double>& values) {
    TComplexBuffer data(values.size());
    for (size_t i = 0; i < values.size(); ++i) data[i] = TComplex{values[i], 0.0};
    Trace().SetFormattedData(data);
  }
  // One measured sweep, then held: the trace keeps what was measured.
  void SweepOnceAndHold() {
    GetScanner()->SetTriggerMode(1);
    ASSERT_TRUE(SweepsMore(1));
    ASSERT_TRUE(Until([] { return GetScanner()->FTriggerMode == 0; }));
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
  }
  // Adds ordinary markers until the list holds count of them.
  static void AddMarkers(int count) {
    while (Markers().GetCount() < count) ASSERT_TRUE(Markers().AddMarker());
  }
  // Empties the list, the reference included.
  static void ClearMarkers() {
    while (!Markers().Children.empty()) Markers().DeleteActive();
  }
  // The caption of a value panel ("pn" + name + "Value").
  static std::string Value(const QWidget& form, const std::string& row) {
    auto* p = Child<ovra::platform::TLabelPanel>(form, ("pn" + row + "Value").c_str());
    return p ? p->Caption() : std::string("<no pn" + row + "Value>");
  }
  static ovra::platform::TLabelPanel* Label(const QWidget& form, const std::string& row) {
    return Child<ovra::platform::TLabelPanel>(form, ("pn" + row).c_str());
  }
  static ovra::platform::TLabelPanel* ValuePanel(const QWidget& form, const std::string& row) {
    return Child<ovra::platform::TLabelPanel>(form, ("pn" + row + "Value").c_str());
  }
  // The next keypad: notes its caption, unit table, unit and shown text,
  // then types the text and applies it.
  struct TKeypadSeen {
    std::string Caption, Shown;
    int Kind = -1, Unit = -1;
    bool StayedOpen = false;
  };
  void ExpectKeypad(const std::string& text, TKeypadSeen* seen = nullptr) {
    Expect("TDigitalKeyboardFrm", [text, seen](TDialogForm& f) {
      auto& k = dynamic_cast<TDigitalKeyboardFrm&>(f);
      if (seen) {
        seen->Caption = k.TopPanel->Caption();
        seen->Shown = k.Text();
        seen->Kind = k.ValueKind();
        seen->Unit = k.CallerUnitIndex();
      }
      k.CommonEdit->SetText(text);
      MouseDown(k.btApply);
      if (seen) seen->StayedOpen = k.ModalResult() == 0;
    });
  }
  // Opens a form modally, lets the script act on it and closes it with Ok
  // when the script left it open; the modal result.
  template <class T>
  int Run(const char* formClass, const std::function<void(T&)>& script) {
    Expect(formClass, [script](TDialogForm& f) {
      script(dynamic_cast<T&>(f));
      if (f.ModalResult() == 0 && !f.Released()) f.CloseWith(ovra::platform::mrOk);
    });
    return OpenDialog({.FormClass = formClass});
  }
};

}  // namespace marker_dialog_test
