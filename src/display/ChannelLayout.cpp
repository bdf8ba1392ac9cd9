#include "display/ChannelLayout.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <tuple>

namespace painted {

void TChannelLayout::Reset(const QRect& bounds, int gap) {
  FBounds = bounds;
  FGap = std::max(0, gap);
  FPlaces.clear();
}

bool TChannelLayout::Meets(const QRect& r, int gap) const {
  return std::any_of(FPlaces.begin(), FPlaces.end(), [&](const TPlace& p) {
    const int g = std::max(gap, p.Gap);
    return p.Rect.intersects(r.adjusted(-g, 0, g, 0));
  });
}

bool TChannelLayout::Free(const QRect& r, int apart) const {
  return !r.isEmpty() && FBounds.contains(r) && !Meets(r, GapOf(apart));
}

bool TChannelLayout::Take(const QRect& r, int apart) {
  if (!Free(r, apart)) return false;
  FPlaces.push_back({r, GapOf(apart)});
  return true;
}

QRect TChannelLayout::TakeNear(const QRect& r, int step, const QRect& within) {
  if (within.contains(r) && Take(r)) return r;
  if (step <= 0 || r.isEmpty()) return {};
  for (int k = 1;; ++k) {
    const QRect up = r.translated(0, -k * step), down = r.translated(0, k * step);
    // Past the room, a step in that direction never comes back into it.
    const bool upPast = up.top() < within.top(), downPast = down.top() + down.height() > within.top() + within.height();
    if (upPast && downPast) return {};
    if (!upPast && within.contains(up) && Take(up)) return up;
    if (!downPast && within.contains(down) && Take(down)) return down;
  }
}

QRect TChannelLayout::TakeNearest(const QRect& r, int step, const QRect& within, int apart) {
  if (within.contains(r) && Take(r, apart)) return r;
  const int gap = GapOf(apart);
  const QRect room = within & FBounds;
  const int w = r.width(), h = r.height();
  if (r.isEmpty() || room.isEmpty() || w > room.width() || h > room.height()) return {};
  const int x0 = room.left(), x1 = room.left() + room.width() - w;
  const int y0 = room.top(), y1 = room.top() + room.height() - h;
  // Every free place can slide up until it meets a place or the room's
  // edge: these rows hold one wherever one is; the steps are rows too.
  std::vector<int> ys{std::clamp(r.top(), y0, y1), y0};
  for (const TPlace& place : FPlaces)
    for (int y : {place.Rect.top() + place.Rect.height(), place.Rect.top() - h})
      if (y >= y0 && y <= y1) ys.push_back(y);
  if (step > 0) {
    for (int y = ys.front() - step; y >= y0; y -= step) ys.push_back(y);
    for (int y = ys.front() + step; y <= y1; y += step) ys.push_back(y);
  }
  auto dy = [&](int y) { return std::abs(y - r.top()); };
  std::sort(ys.begin(), ys.end(), [&](int a, int b) { return std::make_pair(dy(a), a) < std::make_pair(dy(b), b); });
  ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
  // In each row, the lefts a place of r's width cannot take: one closed
  // interval for each place it would meet or come too near to.
  const int tx = std::clamp(r.left(), x0, x1);
  std::optional<std::tuple<int, int, int>> best;  // distance, x, y
  std::vector<std::pair<int, int>> blocked;
  for (int y : ys) {
    // No row further away holds a nearer place.
    if (best && dy(y) > std::get<0>(*best)) break;
    blocked.clear();
    for (const TPlace& place : FPlaces) {
      const QRect& p = place.Rect;
      const int g = std::max(gap, place.Gap);
      if (p.top() < y + h && y < p.top() + p.height()) blocked.emplace_back(p.left() - w + 1 - g, p.left() + p.width() - 1 + g);
    }
    std::sort(blocked.begin(), blocked.end());
    // The free left nearest to r's: its own where free, else either end of
    // the run of blocked lefts that holds it (intervals that meet or touch
    // make one run).
    int lo = tx, hi = tx;
    bool free = true;
    for (size_t i = 0; i < blocked.size();) {
      int a = blocked[i].first, b = blocked[i].second;
      for (++i; i < blocked.size() && blocked[i].first <= b + 1; ++i) b = std::max(b, blocked[i].second);
      if (a > tx) break;
      if (b < tx) continue;
      free = false;
      lo = a;
      hi = b;
      break;
    }
    std::optional<int> x;
    if (free) {
      x = tx;
    } else {
      const bool left = lo - 1 >= x0, right = hi + 1 <= x1;
      if (left && (!right || std::abs(lo - 1 - r.left()) <= std::abs(hi + 1 - r.left())))
        x = lo - 1;
      else if (right)
        x = hi + 1;
    }
    if (!x) continue;
    const std::tuple<int, int, int> spot{std::abs(*x - r.left()) + dy(y), *x, y};
    if (!best || spot < *best) best = spot;
  }
  if (!best) return {};
  const QRect at(std::get<1>(*best), std::get<2>(*best), w, h);
  return Take(at, apart) ? at : QRect();
}

}  // namespace painted
