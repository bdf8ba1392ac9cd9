// Limit lines with hatch ticks on their failing side, ripple bands with
// outward ticks, squares on the failing points and segment ends, and the
// channel's Pass/Fail sign.
#include <QPainter>
#include <QRegion>

#include <cmath>

#include "channel/Range.h"
#include "display/DrawingPlane.h"
#include "display/DrawingPlaneTraceData.h"
#include "display/RangeViewFrame.h"
#include "display/SubView.h"
#include "display/TraceLinks.h"
#include "display/ViewPropertiesDM.h"
#include "trace/LimitLine.h"
#include "trace/MeasureList.h"

using namespace drawing_plane;
using ovra::platform::TBrushStyle;
using ovra::platform::TPenStyle;

namespace {
int Right(const QRect& r) { return r.left() + r.width(); }
int Bottom(const QRect& r) { return r.top() + r.height(); }

// While it lives, what the painter draws stays within the graph and its
// frame: a line beyond the scale (a limit off the graph, a ripple band
// around an infinite mean) runs along the frame, and its ticks end there
// instead of crossing the titles, the band or another graph.
class TGraphClip {
 public:
  TGraphClip(QPainter& painter, const QRect& g)
      : FPainter(painter), FHad(painter.hasClipping()), FOld(painter.clipRegion()) {
    const QRect frame = g.adjusted(-1, -1, 1, 1);
    if (FHad) FPainter.setClipRegion(FOld.intersected(frame));
    else FPainter.setClipRect(frame);
  }
  ~TGraphClip() {
    if (FHad) FPainter.setClipRegion(FOld);
    else FPainter.setClipping(false);
  }
  TGraphClip(const TGraphClip&) = delete;
  TGraphClip& operator=(const TGraphClip&) = delete;

 private:
  QPainter& FPainter;
  const bool FHad;
  const QRegion FOld;
};
}  // namespace

void TDrawingPlane::DrawFailSquare(const TMeasurement* trace, int x, int y) {
  const int q = DataLineWidth;
  // A value beyond the scale (an infinite one) fails at the graph's edge:
  // its mark stands inside the graph there, clear of the frame and of the
  // stimulus band that the curve leaving the graph runs under.
  const QRect g = GraphRectOf(trace);
  if (!IsPolar(trace) && g.height() >= 2 * q + 2) y = std::clamp(y, g.top() + q, Bottom(g) - q - 2);
  DrawWideRect(DataLineWidth, x - q, y - q, x + q + 2, y + q + 2);
}

void TDrawingPlane::DrawFailPoints(const TMeasurement* trace, int first, int last) {
  const int n = PointCount(trace);
  first = std::max(first, 0);
  last = std::min(last, n - 1);
  if (last < first) return;
  const QRect g = GraphRectOf(trace);
  ReservePoints(last - first + 1);
  int k = 0;
  for (int i = first; i <= last; ++i, ++k) {
    QPoint& p = PointBuffer[static_cast<size_t>(k)];
    if (IsPolar(trace)) {
      const TComplex v = ValuePair(trace, i);
      MapPolarPoint(trace, g, v.re, v.im, p);
    } else {
      p = QPoint(StimulusToX(trace, Stimulus(trace, i)), ValueToY(trace, Value(trace, i)));
    }
  }
  for (int j = 0; j < k; ++j) DrawFailSquare(trace, PointBuffer[static_cast<size_t>(j)].x(), PointBuffer[static_cast<size_t>(j)].y());
}

void TDrawingPlane::DrawLimitLine(const TMeasurement* trace) {
  if (!trace->LimitTest || !trace->LimitLine) return;
  const TLimitLine& lim = *trace->LimitLine;
  const TViewProperties* vp = ViewProperties;
  auto& c = *FCanvas;
  c.SetPenStyle(TPenStyle::Solid);
  c.SetPenWidth(DataLineWidth);
  const int n = PointCount(trace);
  if (lim.Count() > 0 && !IsPolar(trace) && trace->ShowLimit && n > 0) {
    c.SetPenColor(vp->GetAuxColor(TraceNumber(trace)));
    const QRect g = GraphRectOf(trace);
    const TGraphClip clip(c.Painter(), g);
    const int L = g.left(), R = Right(g), T = g.top(), B = Bottom(g);
    const double s0 = Stimulus(trace, 0), sN = Stimulus(trace, n - 1);
    // A font whose "H" is narrower than four pixels still gets one-pixel
    // tick steps.
    const int s = std::max(1, CharWidth - 3);
    for (int i = 0; i < lim.Count(); ++i) {
      const int type = lim.GetLimitType(i);
      if (type == 0) continue;
      const double b = lim.GetBegArgumentOffset(i), e = lim.GetEndArgumentOffset(i);
      const double vb = lim.GetBegValueOffset(i), ve = lim.GetEndValueOffset(i);
      if (e < s0 || b > sN) continue;
      if (b == e) {
        const int x = StimulusToX(trace, std::max(s0, b));
        DrawWideLine(DataLineWidth, x, ValueToY(trace, vb), x, ValueToY(trace, ve));
        continue;
      }
      const int x1 = StimulusToX(trace, std::max(s0, b)), x2 = StimulusToX(trace, std::min(sN, e));
      const int m = x2 - x1 + 2;
      if (m < 2) continue;
      LimitPoints.resize(static_cast<size_t>(m));
      const double pb = lim.GetBegArgument(i), pe = lim.GetEndArgument(i);
      const double slope = pb == pe ? 0.0 : (lim.GetEndValue(i) - lim.GetBegValue(i)) / (pe - pb);
      for (int k = 0; k < m; ++k) {
        const int col = x1 + k;
        const double st = trace->StimulusAtPosition(R > L ? static_cast<double>(col - L) / (R - L) : 0.0);
        const double v = pb == pe ? vb : vb + (st - b) * slope;
        LimitPoints[static_cast<size_t>(k)] = QPoint(col, std::clamp(ValueToYUnclamped(trace, v), T - 1, B + 1));
      }
      c.Polyline(LimitPoints.data(), m);
      // Hatch ticks on the failing side.
      const bool rising = LimitPoints[static_cast<size_t>(m - 1)].y() < LimitPoints[0].y();
      int a = s;
      for (int k = 0; k < m; ++k) {
        const QPoint p = LimitPoints[static_cast<size_t>(k)];
        if (k > 0) {
          const QPoint q = LimitPoints[static_cast<size_t>(k - 1)];
          a += std::abs(p.x() - q.x()) + std::abs(p.y() - q.y());
        }
        if (a < s && k != m - 1) continue;
        const int ticks = a / s;
        for (int j = 0; j < ticks; ++j) {
          const int x = p.x(), y = p.y();
          if (rising) {
            if (type == 1)
              DrawWideLine(DataLineWidth, x, y + j * s, x + s, y + j * s + s);
            else
              DrawWideLine(DataLineWidth, x, y + j * s, x - s, y + j * s - s);
          } else {
            if (type == 1)
              DrawWideLine(DataLineWidth, x, y - j * s, x - s, y - j * s + s);
            else
              DrawWideLine(DataLineWidth, x, y - j * s, x + s, y - j * s - s);
          }
        }
        a = 0;
      }
    }
  }
  // Fail marks.
  c.SetPenColor(vp->GetLimitColor());
  for (const FailSegment& f : lim.FailSegments) DrawFailPoints(trace, f.FirstPoint, f.LastPoint);
  if (!IsPolar(trace))
    for (const FailBound& f : lim.FailBounds) {
      if (f.SegmentIndex < 0 || f.SegmentIndex >= lim.Count()) continue;
      if (f.BegFail) {
        const double b = lim.GetBegArgumentOffset(f.SegmentIndex);
        DrawFailSquare(trace, StimulusToX(trace, b), ValueToY(trace, trace->InterpolateValue(b)));
      }
      if (f.EndFail) {
        const double e = lim.GetEndArgumentOffset(f.SegmentIndex);
        DrawFailSquare(trace, StimulusToX(trace, e), ValueToY(trace, trace->InterpolateValue(e)));
      }
    }
}

void TDrawingPlane::DrawRippleLimits(const TMeasurement* trace) {
  if (!trace->RippleTest || !trace->RippleLine || trace->RippleLine->Count() == 0) return;
  const TRippleLine& rip = *trace->RippleLine;
  const TViewProperties* vp = ViewProperties;
  auto& c = *FCanvas;
  c.SetPenStyle(TPenStyle::Solid);
  c.SetPenWidth(DataLineWidth);
  const int n = PointCount(trace);
  if (trace->ShowRippleLimit && n > 0 && !IsPolar(trace)) {
    c.SetPenColor(vp->GetAuxColor(TraceNumber(trace)));
    const QRect g = GraphRectOf(trace);
    const TGraphClip clip(c.Painter(), g);
    const int T = g.top(), B = Bottom(g);
    const double s0 = Stimulus(trace, 0), sN = Stimulus(trace, n - 1);
    const int t = std::max(1, CharWidth - 1);
    for (int i = 0; i < rip.Count(); ++i) {
      if (rip.GetRippleType(i) == 0) continue;
      const double b = rip.GetBegArgument(i), e = rip.GetEndArgument(i);
      if (e < s0 || b > sN || b == e) continue;
      const int x1 = StimulusToX(trace, std::max(s0, b)), x2 = StimulusToX(trace, std::min(sN, e));
      if (x1 == x2) continue;
      const double mean = rip.GetMeanValue(i), lim = rip.GetRippleLimit(i);
      const int yu = std::clamp(ValueToYUnclamped(trace, mean + lim * 0.5), T - 1, B + 1);
      const int yl = std::clamp(ValueToYUnclamped(trace, mean - lim * 0.5), T - 1, B + 1);
      DrawWideLine(DataLineWidth, x1, yu, x2, yu);
      DrawWideLine(DataLineWidth, x1, yl, x2, yl);
      for (int x = x1; x <= x2; x += t) {
        DrawWideLine(DataLineWidth, x, yu, x, yu - t);
        DrawWideLine(DataLineWidth, x, yl, x, yl + t);
      }
    }
  }
  c.SetPenColor(vp->GetLimitColor());
  for (int p : rip.FailPoints) DrawFailPoints(trace, p, p);
  if (!IsPolar(trace))
    for (const FailBound& f : rip.FailBounds) {
      if (f.SegmentIndex < 0 || f.SegmentIndex >= rip.Count()) continue;
      if (f.BegFail) {
        const double b = rip.GetBegArgument(f.SegmentIndex);
        DrawFailSquare(trace, StimulusToX(trace, b), ValueToY(trace, trace->InterpolateValue(b)));
      }
      if (f.EndFail) {
        const double e = rip.GetEndArgument(f.SegmentIndex);
        DrawFailSquare(trace, StimulusToX(trace, e), ValueToY(trace, trace->InterpolateValue(e)));
      }
    }
}

namespace {

// Whether the channel's sign shows, and whether it reads "Pass". A test
// that compared no point with data says neither "Pass" nor "Fail": the
// channel reads "Fail" when a test failed, and "Pass" only when no test
// that is on is without its verdict.
bool SignShown(const TMeasureList* list, bool& passed) {
  bool show = false, failed = false, open = false;
  for (int i = 0; list && i < list->Count(); ++i) {
    const TMeasurement* t = list->GetItem(i);
    const bool limits = t->LimitTest && t->LimitLine && t->LimitLine->Count() > 0;
    const bool ripple = t->RippleTest && t->RippleLine && t->RippleLine->Count() > 0;
    if (!limits && !ripple) continue;
    const bool limitOpen = limits && t->LimitLine->NoVerdict();
    const bool rippleOpen = ripple && t->RippleLine->NoVerdict();
    open = open || limitOpen || rippleOpen;
    if (limits && !limitOpen && !t->LimitLine->Passed()) failed = true;
    if (ripple && !rippleOpen && !t->RippleLine->Passed()) failed = true;
    show = show || t->ShowFailSign || t->ShowRippleFailSign;
  }
  passed = !failed;
  return show && (failed || !open);
}

}  // namespace

void TDrawingPlane::FitPassFailSign(const std::vector<TSubView*>& areas) {
  FSignRect = FSignWant = FSignRoom = QRect();
  bool passed = true;
  if (!SignShown(GetMeasureList(ChannelView->Traces()), passed)) return;
  const TViewProperties* vp = ViewProperties;
  auto& c = *FCanvas;
  const std::string text = passed ? "Pass" : "Fail";
  // The graph under the middle of the graph area, else the first one.
  const QRect a = GraphArea;
  const QPoint middle((a.left() + Right(a)) / 2, (a.top() + Bottom(a)) / 2);
  QRect g;
  for (TSubView* sv : areas)
    if (sv->GetTraceCount() > 0 && sv->GraphRect.height() > 0 && (g.isNull() || sv->AreaRect.contains(middle)))
      g = sv->GraphRect;
  if (g.isEmpty()) return;
  // Four times the graph font where a quarter of the graph's height and
  // half its width hold it, else smaller; centred.
  for (int scale = 4; scale >= 1 && FSignWant.isNull(); --scale) {
    c.SetFont(vp->GetFontName(), vp->GetFontSize() * scale);
    const int w = c.TextWidth(text), h = c.TextHeight("H");
    if (scale > 1 && (4 * h > g.height() || 2 * w > g.width())) continue;
    if (2 * h > g.height() || w > g.width()) continue;
    FSignWant = QRect((g.left() + Right(g) - w) / 2, (g.top() + Bottom(g) - h) / 2, w, h);
    FSignRoom = g;
    FSignScale = scale;
  }
  c.SetFont(vp->GetFontName(), vp->GetFontSize());
}

void TDrawingPlane::PlacePassFailSign() {
  if (!FSignWant.isNull()) FSignRect = FLayout.TakeNearest(FSignWant, LineHeight, FSignRoom);
}

void TDrawingPlane::DrawPassFailSign() {
  bool passed = true;
  if (FSignRect.isEmpty() || !SignShown(GetMeasureList(ChannelView->Traces()), passed)) return;
  const TViewProperties* vp = ViewProperties;
  auto& c = *FCanvas;
  // On a ground: no curve or symbol crosses it.
  c.SetBrushColor(vp->GetBackgroundColor());
  c.SetBrushStyle(TBrushStyle::Solid);
  c.FillRect(FSignRect.left(), FSignRect.top(), Right(FSignRect), Bottom(FSignRect));
  c.SetFont(vp->GetFontName(), vp->GetFontSize() * FSignScale);
  c.SetFontColor(passed ? vp->GetLimitPassColor() : vp->GetLimitColor());
  c.SetBrushStyle(TBrushStyle::Clear);
  c.TextOut(FSignRect.left(), FSignRect.top(), passed ? "Pass" : "Fail");
  c.SetFont(vp->GetFontName(), vp->GetFontSize());
}
