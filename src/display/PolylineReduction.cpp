#include "display/PolylineReduction.h"

#include <algorithm>

namespace drawing_plane {

namespace {

// The points of one pixel column in drawing order: the first six as they
// are, the last three, and the range of all but the first and the last.
struct TColumnRun {
  static constexpr int Kept = 6;
  int X = 0;
  int Count = 0;
  int First[Kept] = {};
  int Older = 0, Previous = 0, Newest = 0;
  int Low = 0, High = 0;

  void Start(int x, int y) {
    X = x;
    Count = 1;
    First[0] = y;
    Newest = y;
  }

  void Add(int y) {
    // The point that now becomes the last but one joins the range (the
    // first point stays out of it).
    if (Count == 2) {
      Low = High = Newest;
    } else if (Count > 2) {
      Low = std::min(Low, Newest);
      High = std::max(High, Newest);
    }
    if (Count < Kept) First[Count] = y;
    Older = Previous;
    Previous = Newest;
    Newest = y;
    ++Count;
  }
};

void Emit(std::vector<QPoint>& out, int x, int y) {
  const QPoint p(x, y);
  if (out.empty() || out.back() != p) out.push_back(p);
}

void Flush(const TColumnRun& r, std::vector<QPoint>& out) {
  if (r.Count <= TColumnRun::Kept) {
    for (int k = 0; k < r.Count; ++k) Emit(out, r.X, r.First[k]);
    return;
  }
  // Entry and first run; the extremes, ordered so that the run into the
  // last but one point keeps its direction; the last run.
  Emit(out, r.X, r.First[0]);
  Emit(out, r.X, r.First[1]);
  const bool down = r.Older < r.Previous;
  Emit(out, r.X, down ? r.High : r.Low);
  Emit(out, r.X, down ? r.Low : r.High);
  Emit(out, r.X, r.Previous);
  Emit(out, r.X, r.Newest);
}

}  // namespace

bool ReducePolyline(const QPoint* points, int count, std::vector<QPoint>& out, QRect& bounds) {
  out.clear();
  bounds = QRect();
  if (count < 2 || points[0] == points[count - 1]) return false;
  if (out.capacity() < static_cast<size_t>(count)) out.reserve(static_cast<size_t>(count));
  int left = points[0].x(), right = left, top = points[0].y(), bottom = top;
  TColumnRun run;
  run.Start(points[0].x(), points[0].y());
  QPoint last = points[0];
  for (int i = 1; i < count; ++i) {
    const QPoint p = points[i];
    if (p == last) continue;
    last = p;
    left = std::min(left, p.x());
    right = std::max(right, p.x());
    top = std::min(top, p.y());
    bottom = std::max(bottom, p.y());
    if (p.x() == run.X) {
      run.Add(p.y());
    } else {
      Flush(run, out);
      run.Start(p.x(), p.y());
    }
  }
  Flush(run, out);
  bounds = QRect(QPoint(left, top), QPoint(right, bottom));
  return true;
}

}  // namespace drawing_plane
