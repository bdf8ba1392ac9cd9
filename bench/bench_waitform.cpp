// The wait form's one-sweep measurement beside the same sweep started and
// awaited without the form, in one run: the whole program on one simulated
// analyzer in fast mode (free-run synchronisation), sixteen shown channels
// of 16001 points. The form adds its modal loop, its 20 ms gauge ticks and
// its paint; the target is at most 5% over the plain sweep. Also the paint
// time of a full top soft-key bar, of a side bar and of a dialog frame.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPainter>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <stdlib.h>

#include "app/AppModules.h"
#include "app/MainForm.h"
#include "app/WaitFormUnit.h"
#include "channel/ChannelServices.h"
#include "channel/Range.h"
#include "display/RangeViewFrame.h"
#include "display/SoftKeyBars.h"
#include "display/ViewPropertiesDM.h"
#include "engine/EngineServices.h"
#include "engine/ScannerEngine.h"
#include "engine/ScannerUnit.h"
#include "platform/NamedLock.h"
#include "platform/Paths.h"
#include "platform/qt/DialogBase.h"
#include "platform/qt/Panels.h"
#include "platform/qt/SoftKeys.h"
#include "platform/usbsim/SimRig.h"
#include "BenchProgramSupport.h"

namespace {

constexpr int kChannels = 16;
constexpr int kPoints = 16001;

using bench_program::App;
using bench_program::PumpUntil;
using bench_program::TempFolder;

// The program with sixteen shown channels of 16001 points, in hold.
class TProgram {
 public:
  TProgram() {
    App();
    const std::string folder = TempFolder("/tmp/bench_waitform_XXXXXX");
    ovra::platform::SetProgramFolder(folder);
    ovra::platform::SetNamedLockFolder(TempFolder("/tmp/bench_waitform_locks_XXXXXX"));
    ChannelServices = TChannelServices{};
    EngineServices = TEngineServices{};
    modules_ = std::make_unique<TApplicationModules>();
    modules_->CreateAll();
    modules_->Rig()->SetKeepCommands(0, false);
    PumpUntil([] { return MainFrm->GetRangeView(15) != nullptr && MainFrm->FReady; });
    scanner = GetScanner();
    scanner->SetTriggerMode(0);
    scanner->FSyncSource = 0;
    MainFrm->SetChannelLayout(11);
    MainFrm->SetViewMaximized(false);
    for (int c = 0; c < kChannels; ++c) {
      TMultyRange* r = MainFrm->GetRangeView(c)->GetRange();
      r->BeginUpdate();
      r->SetPointCount(kPoints);
      r->SetStartFrequency(100);
      r->SetStopFrequency(1000);
      r->EndUpdate();
    }
    scanner->StopSweep();
    scanner->BuildScanList();
    if (scanner->FScanList.size() != kChannels) std::abort();
  }
  ~TProgram() {
    scanner->StopSweep();
    modules_->DestroyAll();
    modules_.reset();
    QCoreApplication::processEvents();
    ovra::platform::SetProgramFolder("");
  }
  TScanner* scanner = nullptr;

 private:
  std::unique_ptr<TApplicationModules> modules_;
};

// One program for both variants, so they sweep the same state; made on
// first use and removed after the run.
std::unique_ptr<TProgram> program;
TProgram& Program() {
  if (!program) program = std::make_unique<TProgram>();
  return *program;
}

void BM_SweepAwaited(benchmark::State& state) {
  TScanner* s = Program().scanner;
  auto saved = s->OnSweepComplete;
  int completed = 0;
  for (auto _ : state) {
    s->PrepareScanItem(0);
    s->OnSweepComplete = [&](TFObject*) {
      s->OnSweepComplete = nullptr;
      ++completed;
    };
    const int target = completed + 1;
    s->StartSweep(0);
    PumpUntil([&] { return completed >= target; });
  }
  s->OnSweepComplete = saved;
  state.counters["points_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kChannels * kPoints, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SweepAwaited)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ExecuteSweep(benchmark::State& state) {
  TScanner* s = Program().scanner;
  auto saved = s->OnSweepComplete;
  if (!WaitFormInstance) std::abort();
  for (auto _ : state) {
    s->PrepareScanItem(0);
    if (!WaitFormInstance->ExecuteSweep("Calibration", false)) std::abort();
    s->StopSweep();
  }
  s->OnSweepComplete = saved;
  state.counters["points_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kChannels * kPoints, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ExecuteSweep)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();
// Once more without the form, after it: the drift of the run.
BENCHMARK(BM_SweepAwaited)->Name("BM_SweepAwaitedAgain")->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PaintTopBar(benchmark::State& state) {
  App();
  TViewProperties vp;
  ViewProperties = &vp;
  {
    TTopPanel bar;
    bar.resize(TTopPanel::KeyCount * (vp.ButtonHeight + 2) + 10, vp.ButtonHeight + 16);
    bar.Buttons[3]->Hover = true;
    bar.show();
    for (auto _ : state) bar.RepaintNow();
  }
  ViewProperties = nullptr;
}
BENCHMARK(BM_PaintTopBar)->Unit(benchmark::kMicrosecond);

void BM_PaintSideBar(benchmark::State& state) {
  App();
  TViewProperties vp;
  ViewProperties = &vp;
  {
    TRightPanel bar;
    bar.resize(bar.GetPanelWidth(), TRightPanel::KeyCount * (vp.ButtonHeight + 2) + 10);
    bar.show();
    for (auto _ : state) bar.RepaintNow();
  }
  ViewProperties = nullptr;
}
BENCHMARK(BM_PaintSideBar)->Unit(benchmark::kMicrosecond);

// A dialog frame of 400 x 300 with a title, four panel pairs and two keys.
void BM_PaintDialogFrame(benchmark::State& state) {
  App();
  TViewProperties vp;
  ViewProperties = &vp;
  {
    ovra::platform::TDialogForm form("TBenchFrm", nullptr);
    form.resize(400, 300);
    auto* title = new ovra::platform::TLabelPanel("TopPanel", &form);
    SetBounds(title, GetDialogCellRect(1, 400, 1, 1, 0));
    for (int i = 0; i < 4; ++i) {
      auto* c = new ovra::platform::TLabelPanel("pnC" + std::to_string(i), &form);
      auto* v = new ovra::platform::TLabelPanel("pnV" + std::to_string(i), &form);
      c->Tag = 1;
      v->Tag = 2;
      LayoutPanelPair(c, v, GetDialogCellRect(2 + i, 400, 1, 1, 0));
    }
    auto* ok = new ovra::platform::TSoftButton("btOk", &form);
    SetBounds(ok, GetDialogCellRect(7, 400, 1, 2, 0));
    QImage target(400, 300, QImage::Format_RGB32);
    for (auto _ : state) {
      QPainter p(&target);
      ApplyDialogStyle(&form, p, false);
    }
  }
  ViewProperties = nullptr;
}
BENCHMARK(BM_PaintDialogFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  program.reset();
  benchmark::Shutdown();
  return 0;
}
