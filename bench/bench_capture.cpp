// The screen image of a full instrument: sixteen channels over a graph area
// of 1920 x 1080 pixels, with the date line.
//
//   BM_Capture16     CaptureScreenBitmap in the black-and-white inverted
//                    print scheme (every channel painted off screen, the
//                    display settings put back); it must stay below the
//                    40 ms repaint period
//   BM_CaptureColor  the same in the screen's colours
//   BM_EncodePng     the PNG encoding of that capture (every row filter,
//                    zlib level 9); bench/compare_capture_png.py times
//                    Pillow encoding the same pixels at level 9
//                    (OVRA_BENCH_CAPTURE_DUMP names the raw RGB file the
//                    benchmark leaves for it)
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "BenchProgramSupport.h"
#include "app/AppModules.h"
#include "app/ImageFiles.h"
#include "app/MainForm.h"
#include "engine/ScannerEngine.h"
#include "engine/ScannerUnit.h"
#include "platform/Paths.h"

namespace {

struct TRig {
  std::string Folder;
  std::unique_ptr<TApplicationModules> Modules;
  QImage Capture;
};

TRig& Rig() {
  static TRig* rig = [] {
    bench_program::App();
    auto* r = new TRig;
    r->Folder = bench_program::TempFolder("/tmp/bench_capture_XXXXXX");
    ovra::platform::SetProgramFolder(r->Folder);
    r->Modules = std::make_unique<TApplicationModules>();
    r->Modules->CreateAll();
    bench_program::PumpUntil([] { return MainFrm->GetRangeView(15) != nullptr; });
    MainFrm->SetViewMaximized(false);
    MainFrm->SetChannelLayout(11);
    MainFrm->show();
    // The graph area to 1920 x 1080.
    for (int i = 0; i < 3; ++i) {
      const QSize area = MainFrm->GraphArea()->size();
      MainFrm->resize(MainFrm->width() + 1920 - area.width(), MainFrm->height() + 1080 - area.height());
      QCoreApplication::processEvents();
    }
    // Traces with data, then held.
    TScanner* s = GetScanner();
    bench_program::PumpUntil([s] { return s->AllDevicesConnected(); });
    int sweeps = 0;
    auto chained = s->OnSweepComplete;
    s->OnSweepComplete = [&sweeps, chained](TFObject* sender) {
      ++sweeps;
      if (chained) chained(sender);
    };
    bench_program::PumpUntil([&sweeps] { return sweeps >= 2; });
    s->OnSweepComplete = chained;
    s->SetTriggerMode(0);
    bench_program::PumpUntil([s] { return s->GetSweepState() == 0; });
    MainFrm->PrintColor = 2;
    MainFrm->PrintInverted = true;
    MainFrm->PrintTime = true;
    r->Capture = MainFrm->CaptureScreenBitmap();
    if (const char* dump = std::getenv("OVRA_BENCH_CAPTURE_DUMP")) {
      const QImage rgb = r->Capture.convertToFormat(QImage::Format_RGB888);
      std::ofstream out(dump, std::ios::binary);
      out << rgb.width() << " " << rgb.height() << "\n";
      for (int y = 0; y < rgb.height(); ++y)
        out.write(reinterpret_cast<const char*>(rgb.constScanLine(y)), rgb.width() * 3);
    }
    return r;
  }();
  return *rig;
}

void BM_Capture16(benchmark::State& state) {
  TRig& r = Rig();
  MainFrm->PrintColor = 2;
  for (auto _ : state) benchmark::DoNotOptimize(MainFrm->CaptureScreenBitmap());
  state.counters["width"] = r.Capture.width();
  state.counters["height"] = r.Capture.height();
}
BENCHMARK(BM_Capture16)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CaptureColor(benchmark::State& state) {
  Rig();
  MainFrm->PrintColor = 0;
  MainFrm->PrintInverted = false;
  for (auto _ : state) benchmark::DoNotOptimize(MainFrm->CaptureScreenBitmap());
  MainFrm->PrintColor = 2;
  MainFrm->PrintInverted = true;
}
BENCHMARK(BM_CaptureColor)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EncodePng(benchmark::State& state) {
  TRig& r = Rig();
  std::string png;
  for (auto _ : state) {
    EncodePng(r.Capture, png);
    benchmark::DoNotOptimize(png.data());
  }
  state.counters["bytes"] = static_cast<double>(png.size());
}
BENCHMARK(BM_EncodePng)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
