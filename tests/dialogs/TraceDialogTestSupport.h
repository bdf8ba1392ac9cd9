#pragma once
// What the tests of the trace dialogs share: the program on simulated
// analyzers with its sweep held, the active channel, trace list and trace,
// and a count of the active channel's change events.
#include <QCoreApplication>
#include <QPointer>

#include <string>

#include "DialogTestSupport.h"
#include "dialogs/DialogFrame.h"
#include "dialogs/ListPicker.h"
#include "display/RangeViewFrame.h"
#include "display/TraceLinks.h"
#include "engine/ScannerEngine.h"
#include "platform/qt/Forms.h"
#include "platform/qt/Panels.h"
#include "platform/qt/SoftKeys.h"
#include "platform/qt/StringGrid.h"
#include "trace/MeasureList.h"
#include "trace/Measurement.h"
#include "trace/MemoryList.h"

namespace trace_dialog_test {

using namespace ovra::platform;

class TraceDialogTest : public dialog_test::DialogTest {
 protected:
  void TearDown() override {
    if (ViewProperties) ViewProperties->UseDigitalPanel = true;
    DialogTest::TearDown();
  }
  // The program on simulated analyzers, swept a few times so that the
  // traces hold data, then held: the model changes only as a test says.
  void StartHeld(int analyzers = 1, const std::string& device = "") {
    StartOn(1, analyzers, device);
    ASSERT_TRUE(SweepsMore(2));
    GetScanner()->SetTriggerMode(0);
    QCoreApplication::processEvents();
    CountChanges();
  }
  // One more sweep, then held again.
  void OneSweep() {
    GetScanner()->SetTriggerMode(1);
    ASSERT_TRUE(SweepsMore(1));
    GetScanner()->SetTriggerMode(0);
    QCoreApplication::processEvents();
  }
  TRangeView* View() const { return MainFrm->GetActiveRangeView(); }
  TMeasureList* List() const { return MainFrm->GetActiveMeasureList(); }
  TMeasurement* Active() const { return MainFrm->GetActiveMeasurement(); }
  // Adds S11 traces until the active channel holds n.
  void TracesTo(int n) {
    while (List()->Count() < n) List()->AddMeasurement(0, 0, 0, 0);
  }
  // Counts the active channel's change events from now on (the main
  // window's handler still runs).
  void CountChanges() {
    TRangeView* v = View();
    auto chained = v->OnChange;
    v->OnChange = [this, chained](void* sender) {
      ++Changes;
      if (chained) chained(sender);
    };
  }
  // Runs the deferred deletions of released forms.
  static void Deliver() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
  // The caption of a named panel or key of a form.
  static std::string Text(const QWidget& form, const char* name) {
    if (auto* p = Child<TLabelPanel>(form, name)) return p->Caption();
    if (auto* b = Child<TSoftButton>(form, name)) return b->Caption();
    ADD_FAILURE() << "no control " << name;
    return {};
  }
  // Lets the program's timers run for ms milliseconds in steps of 10 ms.
  void RunTimers(int ms) {
    for (int t = 0; t < ms; t += 10) {
      Clock.AdvanceMs(10);
      FireDueTimers();
    }
  }
  int Changes = 0;
};

}  // namespace trace_dialog_test
