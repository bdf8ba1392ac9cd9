#pragma once
// The one owner of a channel's painted area. Every text a channel paints
// (the caption, stimulus and frequency-offset lines, the trace titles, the
// reference-offset warning, the Pass/Fail sign, the marker read-outs, the
// pointer read-out of a chart, the trace and marker numbers, the scale
// labels, the sweep pointer's port, the text of a band drag, the hint
// balloon) asks it for its place during a paint, the texts of higher rank
// first; it gives out rectangles that lie inside the channel and meet no
// rectangle given out before. A text that finds no place is not painted:
// so no text lies on another and none leaves its channel, whatever the
// size of the channel.
//
// The ranks are the order in which a paint asks (TDrawingPlane's paint
// pipeline): the status lines and the trace titles, which the graphs give
// room to; the warning and the sign of the channel; then in each graph the
// read-out boxes (the channel's active trace first), the trace and marker
// numbers, the scale labels; and last what follows the pointer: the text of
// a band drag, the pointer read-out, the hint.
#include <QRect>

#include <vector>

namespace painted {

class TChannelLayout {
 public:
  // What a place was given to.
  enum TKind {
    Status, Title, Warning, Sign, Readout, TraceNumber, MarkerNumber, ScaleLabel, BandLabel, SweepPort, DragText,
    PointerReadout, Hint
  };
  struct TPlace {
    QRect Rect;
    TKind Kind = Status;
  };

  // A new paint of a channel whose texts must lie within bounds.
  void Reset(const QRect& bounds);
  const QRect& Bounds() const { return FBounds; }
  const std::vector<TPlace>& Places() const { return FPlaces; }

  // Whether r lies inside the bounds and meets no place given out.
  bool Free(const QRect& r) const;
  // The first place given out that r meets, null when none does.
  const TPlace* Meets(const QRect& r) const;
  // Gives r out to a text of that kind when r is free.
  bool Take(const QRect& r, TKind kind);
  // Gives r out whatever it meets: for labels that keep apart by a rule of
  // their own, each of which was free of the places before them.
  void Put(const QRect& r, TKind kind) { FPlaces.push_back({r, kind}); }
  // r where it is free, else r moved by whole steps of step pixels, the
  // nearer steps first and up before down; given out. Only places inside
  // `within` are given out; an empty rectangle when no step frees one.
  QRect TakeNear(const QRect& r, int step, const QRect& within, TKind kind);
  // The free rectangle of r's size within `within` nearest to r (by the
  // horizontal and vertical distance added), given out: r itself, r moved
  // by whole steps up or down, or moved against a place given out (beside
  // it, above or below it). An empty rectangle when none is free.
  QRect TakeNearest(const QRect& r, int step, const QRect& within, TKind kind);

 private:
  QRect FBounds;
  std::vector<TPlace> FPlaces;
};

}  // namespace painted
