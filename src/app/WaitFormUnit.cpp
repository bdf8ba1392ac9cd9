#include "app/WaitFormUnit.h"

#include <QPainter>

#include <algorithm>
#include <optional>

#include "app/MainForm.h"
#include "app/StartOptions.h"
#include "channel/Range.h"
#include "core/EAbort.h"
#include "core/LanguageDM.h"
#include "display/ViewPropertiesDM.h"
#include "engine/ScannerEngine.h"
#include "engine/ScannerUnit.h"
#include "engine/SweepWatch.h"
#include "hardware/PowerMeter.h"
#include "platform/Clock.h"
#include "platform/Waits.h"
#include "platform/qt/Fonts.h"
#include "platform/qt/QtEventPump.h"

using namespace ovra::platform;

TWaitFrm* WaitFormInstance = nullptr;

namespace {

// The active channel ranges of the scanner.
template <typename F>
void ForActiveRanges(TScanner* s, F&& f) {
  if (!s) return;
  for (size_t i = 0; i < s->Count(); ++i)
    if (auto* r = dynamic_cast<TMultyRange*>(s->Items(i)); r && r->Active) f(*r);
}

}  // namespace

TWaitFrm::TWaitFrm(QWidget* owner) : TDialogForm("TWaitFrm", owner) {
  SetName("WaitFrm");
  TopPanel = new TLabelPanel("TopPanel", this);
  TopPanel->Tag = 0;
  ProgressBar = new QProgressBar(this);
  ProgressBar->setObjectName("ProgressBar");
  ProgressBar->setTextVisible(false);
  btCancel = new TSoftButton("btCancel", this);
  btCancel->SetCaption(TLangModule::Translate("Cancel"));
  btCancel->OnMouseDown = [this](TSoftButton*) { Cancel(); };
  IndicationTimer.SetInterval(20);
  IndicationTimer.SetEnabled(false);
  IndicationTimer.OnTimer = [this](TTimer*) { IndicationTimerTimer(); };
  BindTitleDrag(TopPanel);
  OnShow = [this] { FormShow(); };
  OnFormPaint = [this](QPainter& p) {
    if (!FHideProgress) ApplyDialogStyle(this, p, Dragging());
  };
  OnKeyDown = [this](int key, Qt::KeyboardModifiers, const QString& text) {
    if (key == Qt::Key_Escape || (!text.isEmpty() && text.at(0).unicode() == 3)) Cancel();
    return true;  // every key is consumed
  };
  CalibrationServices.WaitSweep = this;
  WaitFormInstance = this;
}

TWaitFrm::~TWaitFrm() {
  IndicationTimer.SetEnabled(false);
  if (CalibrationServices.WaitSweep == this) CalibrationServices.WaitSweep = nullptr;
  if (WaitFormInstance == this) WaitFormInstance = nullptr;
}

void TWaitFrm::ArrangeControls() {
  if (FHideProgress) {
    setGeometry(0, 0, 0, 0);
    return;
  }
  const int F = ViewProperties ? ViewProperties->FieldHeight : 30;
  const int G = ViewProperties ? ViewProperties->Gap : 6;
  const QFont font = ViewProperties ? ViewProperties->GetButtonFont() : SubstituteFont("Tahoma", 11);
  const int w = TextWidth(font, "HHHHHHHHHH");
  const int width = 2 * w + 3 * G;
  resize(width, 3 * F + 4 * G);
  SetBounds(TopPanel, {G, G, width - G, F + G});
  SetBounds(ProgressBar, {G, F + 2 * G, width - G, 2 * F + 2 * G});
  SetBounds(btCancel, {G, 2 * F + 3 * G, width - G, 3 * F + 3 * G});
}

void TWaitFrm::Cancel() {
  if (TScanner* s = GetScanner()) s->StopWatches(nullptr);
  CloseWith(mrCancel);
}

bool TWaitFrm::ExecuteSweep(const std::string& caption, bool hideProgress) {
  // One sweep at a time: a second run of the form would take over the
  // first one's result and sweep-complete handler.
  if (IsModal()) OVRA_ABORT("Execution error", 200);
  TopPanel->SetCaption(caption);
  FHideProgress = hideProgress || InvisibleStart();
  ArrangeControls();
  if (HasModalHook()) {
    // A test's script runs the form and its waiting; what runs meanwhile
    // (other clients, the window) acts on its own account, and a client's
    // wait that begins there parks.
    const TSweepActor nobody;
    const TRunningWait running;
    ShowModal();
  } else if (BeginModalRun()) {
    // The measurement is a wait like every other: it asks the one owner of
    // waits, so that it never runs inside another client's wait nor holds
    // one that begins while it measures.
    struct TEndRun {
      TWaitFrm* form;
      ~TEndRun() { form->EndModalRun(); }
    } endRun{this};
    // Its passes serve the Qt loop, also where nothing installed the
    // program's pump (a test's program). Inside work of its own the passes
    // are those of whoever gives it its turns.
    std::optional<ScopedEventPump> qtLoop;
    if (!HasEventPump() && !TWaitWork::Current()) qtLoop.emplace(&QtPumpEvents);
    const TAwaited how = Await([this] { return ModalResult() != mrNone || WaitsEnded(); });
    // Cut short by the program's end: as by Cancel.
    if (how == TAwaited::Abandoned && ModalResult() == mrNone) CloseWith(mrCancel);
  }
  IndicationTimer.SetEnabled(false);
  FWatch.reset();
  return ModalResult() == mrOk;
}

void TWaitFrm::FormShow() {
  if (FHideProgress) setGeometry(0, 0, 0, 0);
  // The main window stays as it is: hidden in a program started invisible
  // unless a remote client has shown it, and then it stays on screen.
  TScanner* s = GetScanner();
  if (!FHideProgress) {
    int total = 0;
    ForActiveRanges(s, [&](TMultyRange& r) { total += std::max(0, r.Count()); });
    ProgressBar->setMaximum(std::max(1, total));
    SetGauge(0);
  }
  IndicationTimer.SetEnabled(true);
  if (!s) {
    CloseWith(mrAbort);
    return;
  }
  s->OnSweepComplete = [this](TFObject* sender) { SweepComplete(sender); };
  FWatch = std::make_unique<TSweepWatch>(*s, TSweepWatch::TWork::Sweeps, nullptr);
  s->StartSweep(0);
  if (s->FTriggerSource == 2) s->Trigger();
}

void TWaitFrm::SetGauge(int value) {
  ProgressBar->setValue(std::clamp(value, 0, ProgressBar->maximum()));
  ++FGaugeUpdates;
}

void TWaitFrm::IndicationTimerTimer() {
  if (ModalResult() != mrNone) return;
  TScanner* s = GetScanner();
  if (!s || !s->AllDevicesConnected() || (FWatch && FWatch->Stopped())) {
    CloseWith(mrAbort);
    return;
  }
  if (s->FPowerMeterNeeded && (!PowerMeter || PowerMeter->State() != 1)) {
    CloseWith(mrAbort);
    return;
  }
  if (!FHideProgress) {
    const int port = std::clamp(s->FSourceSlot, 0, TMultyRange::MaxPorts - 1);
    int measured = 0;
    ForActiveRanges(s, [&](TMultyRange& r) { measured += std::max(0, r.GetMeasuredCount(port, port)); });
    SetGauge(measured);
  }
}

void TWaitFrm::SweepComplete(TFObject*) {
  if (ModalResult() != mrNone) return;
  TScanner* s = GetScanner();
  // A sweep stopped by something else and started again (an abort in
  // continuous mode) can complete before the timer looks: what completed
  // is not the sweep the wait began, so the wait ends as stopped.
  if (FWatch && FWatch->Stopped()) {
    if (s) s->OnSweepComplete = nullptr;
    CloseWith(mrAbort);
    return;
  }
  if (!FHideProgress) SetGauge(ProgressBar->maximum());
  bool more = false;
  ForActiveRanges(s, [&](TMultyRange& r) {
    if (r.AverageEnabled && r.AverageCount < r.AverageFactor) more = true;
  });
  if (more && s) {
    if (s->PrepareScanItem(0)) {
      s->StartSweep(0);
      if (s->FTriggerSource == 2) s->Trigger();
    } else {
      // Nobody could cancel a hidden wait: the failed preparation aborts it.
      CloseWith(mrAbort);
    }
    return;
  }
  if (s) s->OnSweepComplete = nullptr;
  CloseWith(mrOk);
}

std::unique_ptr<IAppModule> MakeWaitForm() { return std::make_unique<TWaitFrm>(MainFrm); }
