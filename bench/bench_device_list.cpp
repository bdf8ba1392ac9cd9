// The Device List re-reading the engine: the main window sends it the
// refresh message on every change event of the scanner (connections,
// losses, settings), so its refresh runs often while it is open. Timed on
// the program with sixteen connected simulated analyzers: the list's
// refresh when every offset changed, when nothing changed, and one whole
// change event of the scanner (the status bar's handler with the open
// list). The budget is the dialog frame's 1 ms per refresh; there is no
// peer (the form is this program's own).
#include <benchmark/benchmark.h>

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app/AppModules.h"
#include "app/MainForm.h"
#include "channel/ChannelServices.h"
#include "dialogs/setup/DeviceListUnit.h"
#include "display/TraceLinks.h"
#include "engine/EngineServices.h"
#include "engine/ScannerEngine.h"
#include "engine/ScannerUnit.h"
#include "hardware/DeviceDM.h"
#include "platform/NamedLock.h"
#include "platform/Paths.h"
#include "platform/qt/StringGrid.h"
#include "BenchProgramStart.h"

namespace {

using bench_program::App;
using bench_program::PumpUntil;
using bench_program::TempFolder;

// The program on sixteen simulated analyzers (the default rig of the
// configured count), every slot connected, held.
class TProgram {
 public:
  TProgram() {
    auto started = bench_program::StartProgram({.Name = "bench_device_list", .Setup = "[Common]\r\nModelIndex=1\r\nAnalyzerCount=16\r\n"});
    FModules = std::move(started.Modules);
    GetScanner()->SetTriggerMode(0);
    QCoreApplication::processEvents();
    if (Device->AnalyzerCount != 16 || !GetScanner()->AllDevicesConnected()) std::abort();
  }

 private:
  std::unique_ptr<TApplicationModules> FModules;
};

TProgram& Program() {
  static TProgram* p = new TProgram();  // lives to the end of the process
  return *p;
}

// Every slot's offset changes (stored directly: the timed part is the
// list's re-read).
void ChangeOffsets(int k) {
  TScanner* s = GetScanner();
  for (int i = 0; i < 16; ++i) s->FRefOffset[static_cast<size_t>(i)] = (k % 2 ? 1e-6 : 2.5e-6) * (i + 1);
}

void BM_DeviceListRefreshOffsetsChanged(benchmark::State& state) {
  Program();
  TDeviceListFrm d(MainFrm);
  d.show();
  int k = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ChangeOffsets(++k);
    state.ResumeTiming();
    d.Refresh();
  }
  if (d.sgList->Cell(3, 16) != " Ready") state.SkipWithError("not ready");
}
BENCHMARK(BM_DeviceListRefreshOffsetsChanged)->Unit(benchmark::kMicrosecond);

void BM_DeviceListRefreshUnchanged(benchmark::State& state) {
  Program();
  TDeviceListFrm d(MainFrm);
  d.show();
  for (auto _ : state) d.Refresh();
}
BENCHMARK(BM_DeviceListRefreshUnchanged)->Unit(benchmark::kMicrosecond);

// One change event of the scanner with the list open: the main window's
// status bar handler, which sends the refresh message to the open setup
// dialogs.
void BM_EngineChangeWithTheListOpen(benchmark::State& state) {
  Program();
  TDeviceListFrm d(MainFrm);
  d.show();
  TScanner* s = GetScanner();
  int k = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ChangeOffsets(++k);
    state.ResumeTiming();
    s->OnChange(s);
  }
  if (d.sgList->Cell(2, 1) != " " + TDeviceListFrm::OffsetText(s->GetRefOffsetHz(0))) state.SkipWithError("stale");
}
BENCHMARK(BM_EngineChangeWithTheListOpen)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
