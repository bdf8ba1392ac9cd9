// Rerun of the fixture simulation chain over a whole channel: 16 ports,
// 256 S-parameters x 16001 points, with a de-embedding and an embedding
// network on every port (the reflections cascade two T matrices per point,
// the transmissions scale by four network magnitudes), port extension with
// delay and loss and Z conversion on as well. One iteration = one rerun of
// the channel (what a channel-wide fixture setting costs).
//
// Counter: points_per_s (S-parameter points recomputed per second).
// bench/compare_fixture_chain.py times numpy doing the same rerun with the
// same per-port factors worked out once, on the data this benchmark writes
// when OVRA_FIXTURE_DUMP names a folder.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "BenchChannelSupport.h"
#include "channel/FixtRange.h"
#include "core/FixtParam.h"

namespace {

using namespace bench_channel;

// A lossy two-port sampled at 201 frequencies across the device range.
void FillNetwork(TFixtParam& data, double phase) {
  std::vector<double> f;
  std::vector<TComplex> s11, s21, s12, s22;
  for (int k = 0; k < 201; ++k) {
    const double mhz = 1.0 + k * (18000.0 - 1.0) / 200;
    const double a = -phase * mhz * 1e-3;
    f.push_back(mhz * 1e6);
    s11.push_back(CPolar(0.05, a));
    s21.push_back(CPolar(0.9, a));
    s12.push_back(CPolar(0.9, a));
    s22.push_back(CPolar(0.04, -a));
  }
  data.SetTwoPortData(f, s11, s21, s12, s22);
}

// Writes what the numpy peer (compare_fixture_chain.py) needs and what it
// must reproduce, as raw little-endian doubles: the grid (MHz), the
// networks of every port at the channel's points (S11, S21, S12, S22 of the
// de-embedded, then of the embedded network), the error-corrected values
// and the final values of every S-parameter [i][j][k].
void Dump(TMultyRange& r, const std::string& folder) {
  auto write = [&](const char* name, const std::vector<double>& v) {
    std::FILE* f = std::fopen((folder + "/" + name).c_str(), "wb");
    if (!f) std::abort();
    std::fwrite(v.data(), sizeof(double), v.size(), f);
    std::fclose(f);
  };
  std::vector<double> grid, nets, ec, out;
  for (int32_t k = 0; k < r.Count(); ++k) grid.push_back(r.Points[static_cast<size_t>(k)].Frequency);
  auto put = [](std::vector<double>& v, const TComplex& z) {
    v.push_back(z.re);
    v.push_back(z.im);
  };
  for (int32_t i = 0; i < 16; ++i) {
    TSingleRange& p = *r.Ports[static_cast<size_t>(i)];
    for (TFixtRange* n : {p.GetDeembedRange(), p.GetEmbedRange()})
      for (int32_t s = 0; s < 4; ++s)
        for (const TFixtPoint& pt : n->Points) put(nets, s == 0 ? pt.S11 : s == 1 ? pt.S21 : s == 2 ? pt.S12 : pt.S22);
    for (int32_t j = 0; j < 16; ++j)
      for (const TSDataPoint& pt : r.SData[static_cast<size_t>(i)][static_cast<size_t>(j)]->Points) {
        put(ec, pt.ErrorCorrected);
        put(out, pt.Corrected);
      }
  }
  write("grid.f64", grid);
  write("networks.c128", nets);
  write("ec.c128", ec);
  write("out.c128", out);
}

void BM_FixtureChainChannelRerun(benchmark::State& state) {
  InstallChannelServices();
  Scanner().Analyzers = 16;
  TMultyRange* r = NewRange();
  r->SetPointCount(16001);
  for (int32_t i = 0; i < 16; ++i) {
    TSingleRange& p = *r->Ports[static_cast<size_t>(i)];
    FillNetwork(*p.DeembData, 1.0 + i * 0.1);
    FillNetwork(*p.EmbData, 2.0 - i * 0.1);
    p.DeembEnabled = p.EmbEnabled = true;
    p.Extension = 1e-11 * (i + 1);
    p.ExtLoss1Enabled = true;
    p.ExtLoss1 = 0.5;
    p.ExtFreq1 = 1000.0;
    p.ZConvValue = 75.0;
    for (int32_t j = 0; j < 16; ++j) {
      TSDataRange& path = *r->SData[static_cast<size_t>(i)][static_cast<size_t>(j)];
      for (int32_t k = 0; k < path.Count(); ++k)
        path.Points[static_cast<size_t>(k)].ErrorCorrected = CPolar(0.5, 0.001 * k + i - j);
    }
  }
  r->PortExtensionsEnabled = true;
  r->ZConvEnabled = true;
  r->OnPointData = [](TFObject*) {};
  r->RerunChannel();  // builds the network ranges once
  if (const char* folder = std::getenv("OVRA_FIXTURE_DUMP")) Dump(*r, folder);

  for (auto _ : state) {
    r->RerunChannel();
    benchmark::ClobberMemory();
  }
  const double points = 256.0 * 16001.0;
  state.counters["points_per_s"] =
      benchmark::Counter(points * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  r->Free();
}

BENCHMARK(BM_FixtureChainChannelRerun)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
