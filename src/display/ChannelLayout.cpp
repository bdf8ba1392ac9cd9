#include "display/ChannelLayout.h"

#include <algorithm>
#include <cstdlib>
#include <tuple>

namespace painted {

void TChannelLayout::Reset(const QRect& bounds) {
  FBounds = bounds;
  FPlaces.clear();
}

const TChannelLayout::TPlace* TChannelLayout::Meets(const QRect& r) const {
  for (const TPlace& p : FPlaces)
    if (p.Rect.intersects(r)) return &p;
  return nullptr;
}

bool TChannelLayout::Free(const QRect& r) const { return !r.isEmpty() && FBounds.contains(r) && !Meets(r); }

bool TChannelLayout::Take(const QRect& r, TKind kind) {
  if (!Free(r)) return false;
  FPlaces.push_back({r, kind});
  return true;
}

QRect TChannelLayout::TakeNear(const QRect& r, int step, const QRect& within, TKind kind) {
  if (within.contains(r) && Take(r, kind)) return r;
  if (step <= 0 || r.isEmpty()) return {};
  for (int k = 1;; ++k) {
    const QRect up = r.translated(0, -k * step), down = r.translated(0, k * step);
    // Past the room, a step in that direction never comes back into it.
    const bool upPast = up.top() < within.top(), downPast = down.top() + down.height() > within.top() + within.height();
    if (upPast && downPast) return {};
    if (!upPast && within.contains(up) && Take(up, kind)) return up;
    if (!downPast && within.contains(down) && Take(down, kind)) return down;
  }
}

QRect TChannelLayout::TakeNearest(const QRect& r, int step, const QRect& within, TKind kind) {
  if (within.contains(r) && Take(r, kind)) return r;
  if (r.isEmpty() || r.width() > within.width() || r.height() > within.height()) return {};
  const int x0 = within.left(), x1 = within.left() + within.width() - r.width();
  const int y0 = within.top(), y1 = within.top() + within.height() - r.height();
  // Every free place can slide left and up until it meets a place or the
  // room's edge: these candidates hold one wherever one is free.
  std::vector<int> xs{std::clamp(r.left(), x0, x1), x0}, ys{std::clamp(r.top(), y0, y1), y0};
  for (const TPlace& p : FPlaces) {
    for (int x : {p.Rect.left() + p.Rect.width(), p.Rect.left() - r.width()})
      if (x >= x0 && x <= x1) xs.push_back(x);
    for (int y : {p.Rect.top() + p.Rect.height(), p.Rect.top() - r.height()})
      if (y >= y0 && y <= y1) ys.push_back(y);
  }
  if (step > 0)
    for (int y = ys.front() - step; y >= y0; y -= step) ys.push_back(y);
  if (step > 0)
    for (int y = ys.front() + step; y <= y1; y += step) ys.push_back(y);
  std::vector<std::tuple<int, int, int>> spots;  // distance, x, y
  spots.reserve(xs.size() * ys.size());
  for (int x : xs)
    for (int y : ys) spots.emplace_back(std::abs(x - r.left()) + std::abs(y - r.top()), x, y);
  std::sort(spots.begin(), spots.end());
  for (const auto& [d, x, y] : spots) {
    const QRect at(x, y, r.width(), r.height());
    if (Take(at, kind)) return at;
  }
  return {};
}

}  // namespace painted
