// The place a text asks of its channel's layout where the spot it wants is
// taken: the nearest free place of its size, among many places given out
// before (a channel full of read-out lines, numbers and labels). The places
// stand in a grid of 20 columns and as many rows as the count needs; the
// only free room lies in a strip under the grid, the request at the grid's
// middle, so the search has to look past most places. Time per request, by
// the number of places.
#include <benchmark/benchmark.h>

#include <QRect>

#include "display/ChannelLayout.h"

namespace {

painted::TChannelLayout Crowded(int places, QRect& want) {
  const int cols = 20, rows = (places + cols - 1) / cols;
  const int cw = 96, ch = 44;
  painted::TChannelLayout l;
  l.Reset(QRect(0, 0, cols * cw, rows * ch + 2 * ch));
  for (int i = 0; i < places; ++i) {
    const int c = i % cols, r = i / cols;
    // Boxes of a few widths, as read-out lines and labels are.
    l.Take(QRect(c * cw + 2, r * ch + 2, cw - 4 - (i * 7) % 20, ch - 4));
  }
  want = QRect(cols * cw / 2 - 60, rows * ch / 2 - 20, 120, 40);
  return l;
}

void BM_TakeNearestAmongPlaces(benchmark::State& state) {
  QRect want;
  const painted::TChannelLayout crowded = Crowded(static_cast<int>(state.range(0)), want);
  QRect got;
  for (auto _ : state) {
    painted::TChannelLayout l = crowded;
    got = l.TakeNearest(want, 8, l.Bounds());
    benchmark::DoNotOptimize(got);
  }
  if (got.isEmpty()) state.SkipWithError("no free place found");
  state.counters["places"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_TakeNearestAmongPlaces)->Arg(60)->Arg(240)->Arg(960)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
