#include "display/ReadoutPlanner.h"

#include <algorithm>
#include <utility>

namespace painted {

namespace {

int Bottom(const QRect& r) { return r.top() + r.height(); }

}  // namespace

TReadoutRank RankOf(TReadoutTier tier, int trace, TReadoutLineKind kind, int line) {
  // The active marker is one line of the channel; the others rank by the
  // trace and their place in its box.
  if (kind == TReadoutLineKind::ActiveMarker) return {TReadoutTier::ChannelActiveTrace, 0, kind, 0};
  return {tier, tier == TReadoutTier::OtherTrace ? trace : 0, kind, line};
}

TReadoutRank TReadout::First() const {
  TReadoutRank first{TReadoutTier::OtherTrace, 1 << 30, TReadoutLineKind::Result, 1 << 30};
  for (const TReadoutLine& l : Lines) first = std::min(first, l.Rank);
  return first;
}

std::string LeftOutText(int n, TLeftOutForm form) {
  if (form == TLeftOutForm::Sign) return "+";
  return "+" + std::to_string(n) + (form == TLeftOutForm::Words ? " more" : "");
}

QSize ReadoutSize(const TReadout& r, int lineHeight) {
  int w = 0, h = 0;
  bool any = false;
  for (const TReadoutLine& l : r.Lines) {
    if (l.Rows() == 0) continue;
    w = std::max(w, l.Width());
    h += (any ? l.GapBefore : 0) + l.Rows() * lineHeight;
    any = true;
  }
  return QSize(w, h);
}

void SortByRank(std::vector<TReadout>& boxes) {
  std::stable_sort(boxes.begin(), boxes.end(), [](const TReadout& a, const TReadout& b) { return a.First() < b.First(); });
}

void PlanForms(TAreaReadouts& area, long long share, int graphHeight, int lineHeight) {
  using TForm = TReadoutLine::TForm;
  std::vector<TReadoutLine*> order;
  for (TReadout& r : area.Boxes)
    for (TReadoutLine& l : r.Lines) {
      if (l.Form == TReadoutLine::Dropped) continue;
      if (l.Forms[TReadoutLine::Shortest].Shows()) l.Form = TReadoutLine::Shortest;
      order.push_back(&l);
    }
  std::stable_sort(order.begin(), order.end(), [](const TReadoutLine* a, const TReadoutLine* b) { return a->Rank < b->Rank; });
  long long used = 0;
  for (const TReadoutLine* l : order) used += l->Cover();
  for (size_t k = order.size(); k > 1 && used > share; --k) {
    used -= order[k - 1]->Cover();
    order[k - 1]->Form = TReadoutLine::Dropped;
  }
  if (!order.empty() && used > share &&
      (order[0]->Rows() > 2 || 3 * order[0]->Rows() * lineHeight > 2 * graphHeight)) {
    order[0]->Form = TReadoutLine::Dropped;
    used = 0;
  }
  for (TReadoutLine* l : order) {
    if (l->Form != TReadoutLine::Shortest) continue;
    for (TForm form : {TReadoutLine::Whole, TReadoutLine::Short}) {
      if (!l->Forms[form].Shows()) continue;
      const long long more = l->Forms[form].Cover - l->Cover();
      if (used + more > share) continue;
      l->Form = form;
      used += more;
      break;
    }
  }
}

void PlaceBox(TChannelLayout& layout, TReadout& r, const std::function<QRect(QSize)>& want, int lineHeight,
              int apart) {
  // One try: the box of the lines in their forms, at its place or the
  // nearest free one.
  auto attempt = [&]() {
    const QSize size = ReadoutSize(r, lineHeight);
    if (size.isEmpty()) return true;
    if (size.width() > r.Room.width() || size.height() > r.Room.height()) return false;
    const QRect at = layout.TakeNearest(want(size), lineHeight, r.Room, apart);
    if (at.isEmpty()) return false;
    r.Box = at;
    r.Placed = true;
    return true;
  };
  std::vector<size_t> order(r.Lines.size());
  for (size_t j = 0; j < order.size(); ++j) order[j] = j;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return r.Lines[a].Rank < r.Lines[b].Rank; });
  bool placed = attempt();
  // Each step to a shorter form, the later lines first.
  for (const auto& [from, to] : {std::pair{TReadoutLine::Whole, TReadoutLine::Short},
                                 std::pair{TReadoutLine::Short, TReadoutLine::Shortest}})
    for (auto k = order.rbegin(); !placed && k != order.rend(); ++k) {
      TReadoutLine& l = r.Lines[*k];
      if (l.Form != from || !l.Forms[to].Shows()) continue;
      l.Form = to;
      placed = attempt();
    }
  for (auto k = order.rbegin(); !placed && k != order.rend(); ++k) {
    TReadoutLine& l = r.Lines[*k];
    if (l.Form == TReadoutLine::Dropped) continue;
    l.Form = TReadoutLine::Dropped;
    placed = attempt();
  }
  if (!r.Placed) {
    for (TReadoutLine& l : r.Lines) l.Form = TReadoutLine::Dropped;
    r.Box = QRect();
  }
}

int LeftOutCount(const std::vector<TReadout>& boxes) {
  int n = 0;
  for (const TReadout& r : boxes)
    for (const TReadoutLine& l : r.Lines) {
      if (!l.M) continue;
      if (l.Form == TReadoutLine::Dropped) n += 1 + l.HasMemory();
      else n += l.HasMemory() && !l.MemoryShown();
    }
  return n;
}

bool ActiveValuesKept(const TAreaReadouts& area, const TMeasurement* channelActive) {
  for (const TReadout& r : area.Boxes)
    if (r.Trace == channelActive && !r.Placed)
      for (const TReadoutLine& l : r.Lines)
        if (l.M) return false;
  return true;
}

void PlaceLeftOut(TChannelLayout& layout, TAreaReadouts& area, const QRect& g, int lineHeight, int apart, int strip,
                  const std::function<int(const std::string&)>& textWidth) {
  area.More = QRect();
  area.LeftOut = LeftOutCount(area.Boxes);
  if (area.LeftOut == 0) return;
  int values = 0;
  for (const TReadout& r : area.Boxes)
    for (const TReadoutLine& l : r.Lines) values += l.M ? 1 + l.HasMemory() : 0;
  const int off = std::clamp(strip, 0, g.width());
  const QRect room(g.left() + off, g.top() + 1, g.width() - off, g.height() - 1);
  QPoint at = room.topLeft();
  for (const TReadout& r : area.Boxes)
    if (r.Placed) {
      at = QPoint(std::max(r.Box.left(), room.left()), Bottom(r.Box));
      break;
    }
  for (TLeftOutForm form : {TLeftOutForm::Words, TLeftOutForm::Count, TLeftOutForm::Sign}) {
    area.Form = form;
    area.More = layout.TakeNearest(QRect(at, QSize(textWidth(LeftOutText(values, form)), lineHeight)), lineHeight,
                                   room, apart);
    if (!area.More.isNull()) break;
  }
}

}  // namespace painted
