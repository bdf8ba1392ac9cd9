// The segment table editor with the largest table the channel's point
// limit allows (16001 segments of one point each, every per-segment column
// listed: 112,014 cells) against the 16.7 ms of one frame at 60 Hz: a
// refresh, which reads every cell again and lays the editor out, followed
// by its paint, with the table unchanged (the refresh message after a
// change elsewhere) and after one segment was edited; one step of
// scrolling with the thumb (the list moved and painted); and, for the
// record, opening the editor on that table (every text formatted once).
// There is no peer to time beside these (the editor is this program's
// own).
#include <benchmark/benchmark.h>

#include <QApplication>

#include <cstdlib>
#include <memory>
#include <string>

#include "app/AppModules.h"
#include "app/MainForm.h"
#include "channel/ChannelServices.h"
#include "channel/Range.h"
#include "core/FastIni.h"
#include "dialogs/setup/SegmentListUnit.h"
#include "engine/EngineServices.h"
#include "engine/ScannerEngine.h"
#include "engine/ScannerUnit.h"
#include "platform/NamedLock.h"
#include "platform/Paths.h"
#include "platform/qt/StringGrid.h"
#include "BenchProgramStart.h"

namespace {

using bench_program::App;
using bench_program::PumpUntil;
using bench_program::TempFolder;

constexpr int kSegments = 16001;

// The program in hold, its active channel holding the largest table with
// every per-segment column listed.
class TProgram {
 public:
  TProgram() {
    auto started = bench_program::StartProgram({.Name = "bench_segment_editor"});
    modules_ = std::move(started.Modules);
    GetScanner()->SetTriggerMode(0);
    GetScanner()->StopSweep();
    TFastIni ini(std::string{});
    const std::string s = "SegmentSweepData";
    ini.WriteInteger(s, "SegmentCount", kSegments);
    const double f0 = GetDeviceMinFrequency(), step = (GetDeviceMaxFrequency() - f0) / kSegments;
    for (int i = 0; i < kSegments; ++i) {
      const std::string n = std::to_string(i);
      ini.WriteFloat(s, "SegmentStart" + n, f0 + step * i);
      ini.WriteFloat(s, "SegmentStop" + n, f0 + step * i);
      ini.WriteInteger(s, "SegmentPoints" + n, 1);
      ini.WriteInteger(s, "SegmentIFBW" + n, 1000);
      ini.WriteFloat(s, "SegmentDelay" + n, 0.005 * (i % 100));
      ini.WriteFloat(s, "SegmentOutPower" + n, -0.05 * (i % 200));
    }
    TMultyRange* r = MainFrm->GetActiveRange();
    r->LoadSegmentsFromIni(ini, s);
    r->SegmentListIFBW = r->SegmentListDelay = r->SegmentListPower = true;
    if (r->GetSegmentCount() != kSegments) std::abort();
  }
  ~TProgram() {
    GetScanner()->StopSweep();
    modules_->DestroyAll();
    modules_.reset();
    QCoreApplication::processEvents();
    ovra::platform::SetProgramFolder("");
  }

 private:
  std::unique_ptr<TApplicationModules> modules_;
};

TProgram& Program() {
  static TProgram program;
  return program;
}

void BM_SegmentEditorRefresh(benchmark::State& state) {
  Program();
  TSegmentListFrm e(nullptr);
  e.show();
  if (e.sgList->RowCount() != kSegments + 1 || e.sgList->ColCount() != 7) state.SkipWithError("table");
  for (auto _ : state) {
    e.Refresh();
    benchmark::DoNotOptimize(e.grab());
  }
  state.counters["cells"] = static_cast<double>(e.sgList->RowCount()) * e.sgList->ColCount();
}
BENCHMARK(BM_SegmentEditorRefresh)->Unit(benchmark::kMillisecond);

void BM_SegmentEditorRefreshAfterEdit(benchmark::State& state) {
  Program();
  TMultyRange* r = MainFrm->GetActiveRange();
  TSegmentListFrm e(nullptr);
  e.show();
  int i = 0;
  for (auto _ : state) {
    // One segment's power, as the keypad of its cell sets it.
    i = (i + 7919) % kSegments;
    r->SetSegmentPower(i, r->GetSegmentPower(i) == -1.0 ? -2.0 : -1.0);
    e.Refresh();
    benchmark::DoNotOptimize(e.grab());
  }
}
BENCHMARK(BM_SegmentEditorRefreshAfterEdit)->Unit(benchmark::kMillisecond);

void BM_SegmentEditorOpen(benchmark::State& state) {
  Program();
  for (auto _ : state) {
    TSegmentListFrm e(nullptr);
    e.show();
    benchmark::DoNotOptimize(e.grab());
  }
}
BENCHMARK(BM_SegmentEditorOpen)->Unit(benchmark::kMillisecond);

void BM_SegmentEditorThumbScroll(benchmark::State& state) {
  Program();
  TSegmentListFrm e(nullptr);
  e.show();
  const QRect g = e.sgList->geometry();
  e.Scroller->ThumbDown();
  int y = g.top();
  // One step: the thumb moved by a pixel, the list scrolled and the editor
  // painted.
  for (auto _ : state) {
    y = y >= g.bottom() ? g.top() : y + 1;
    e.Scroller->ThumbMove(y);
    benchmark::DoNotOptimize(e.grab());
  }
  e.Scroller->ThumbUp();
}
BENCHMARK(BM_SegmentEditorThumbScroll)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
