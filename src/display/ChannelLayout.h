#pragma once
// The one owner of a channel's painted area. Every text a channel paints
// (the caption, stimulus and frequency-offset lines, the trace titles, the
// reference-offset warning, the Pass/Fail sign, the marker read-outs, the
// pointer read-out of a chart, the trace and marker numbers, the scale
// labels, the sweep pointer's port, the text of a band drag, the hint
// balloon) asks it for its place during a paint, the texts of higher rank
// first; it gives out rectangles that lie inside the channel and meet no
// rectangle given out before, nor come nearer to one side by side than the
// layout's gap (two numbers never read as one). A text that finds no place
// is not painted: so no text lies on another and none leaves its channel,
// whatever the size of the channel.
//
// The ranks are the order in which a paint asks (TDrawingPlane's paint
// pipeline): the status lines and the trace titles, which the graphs give
// room to; the warning of the channel; the read-out boxes of the channel's
// active trace and the line that says how many marker values a graph
// leaves out, the Pass/Fail sign, the other read-out boxes (planned by
// display/ReadoutPlanner.h); then in each graph the trace and marker
// numbers, the scale labels; and last what follows the pointer: the text
// of a band drag, the pointer read-out, the hint.
#include <QRect>

#include <vector>

namespace painted {

class TChannelLayout {
 public:
  // A new paint of a channel whose texts must lie within bounds and keep
  // gap pixels apart where they stand side by side.
  void Reset(const QRect& bounds, int gap = 0);
  const QRect& Bounds() const { return FBounds; }

  // A text that must stand further apart from the texts beside it (a
  // read-out box, the line that says what a graph leaves out) takes its
  // place with a gap of its own: two places side by side keep the larger
  // of their gaps apart, and never less than the layout's. The calls below
  // take it as `apart` (0: the layout's gap).

  // Whether r lies inside the bounds, meets no place given out and keeps
  // the gap from those beside it.
  bool Free(const QRect& r, int apart = 0) const;
  // Gives r out when it is free.
  bool Take(const QRect& r, int apart = 0);
  // r where it is free, else r moved by whole steps of step pixels, the
  // nearer steps first and up before down; given out. Only places inside
  // `within` are given out; an empty rectangle when no step frees one.
  QRect TakeNear(const QRect& r, int step, const QRect& within);
  // The free rectangle of r's size within `within` nearest to r (by the
  // horizontal and vertical distance added; of equal distances the one
  // further left, then further up), given out: r itself, r moved by whole
  // steps up or down, or moved against a place given out (beside it, above
  // or below it) or the room's edge. An empty rectangle when none is free.
  // The search looks at the rows a place could start at (against each
  // place given out, and at whole steps), nearest first, and stops once no
  // row can hold a nearer place; each row it looks at passes over every
  // place given out. Where the nearest free place lies far off (a crowded
  // channel), it looks at most rows: its cost then grows with the places
  // given out times the rows they make, about with their square
  // (bench/bench_channel_layout.cpp measures it).
  QRect TakeNearest(const QRect& r, int step, const QRect& within, int apart = 0);

 private:
  struct TPlace {
    QRect Rect;
    int Gap = 0;  // its own gap, at least the layout's
  };
  // The place r (with its own gap) meets, or comes nearer to than the gap
  // of the two side by side.
  bool Meets(const QRect& r, int gap) const;
  // The gap a text that asks with `apart` keeps.
  int GapOf(int apart) const { return apart > FGap ? apart : FGap; }

  QRect FBounds;
  int FGap = 0;
  std::vector<TPlace> FPlaces;
};

}  // namespace painted
