// The Cartesian grid, the value labels beside the grid lines, the stimulus
// label band under the graph and the sweep pointer.
#include <cmath>
#include <string>
#include <vector>

#include "channel/Range.h"
#include "core/NumberFormat.h"
#include "display/DisplayServices.h"
#include "display/DrawingPlane.h"
#include "display/DrawingPlaneTraceData.h"
#include "display/RangeViewFrame.h"
#include "display/SubView.h"
#include "display/ViewPropertiesDM.h"
#include "engine/ScannerEngine.h"
#include "engine/ScannerUnit.h"
#include "core/NoData.h"

using namespace drawing_plane;
using ovra::platform::TBrushStyle;
using ovra::platform::TPenStyle;

namespace {

int Right(const QRect& r) { return r.left() + r.width(); }
int Bottom(const QRect& r) { return r.top() + r.height(); }

// Grid lines and labels a loop may place at most; a graph never shows more.
constexpr int kMaxLines = 2000;

bool FixedGridOn() { return DisplayServices.Shell && DisplayServices.Shell->FixedGrid(); }

// The start of the decade walk of a log axis: t the decade, v the first
// multiple of t at or above s0. False when s0 gives no decade (0, negative,
// not finite).
bool FirstDecade(double s0, double& t, double& v) {
  if (!(s0 > 0.0) || !IsFinite(s0)) return false;
  t = std::pow(10.0, std::floor(std::log10(s0)));
  v = t * std::ceil(s0 / t);
  return t > 0.0 && IsFinite(t);
}

void NextDecade(double& t, double& v) {
  v += t;
  t = std::pow(10.0, std::floor(std::log10(v) + 1e-6));
}

// A double to int for a loop bound, saturated.
long long Whole(double v) {
  if (IsNoData(v)) return 0;
  return static_cast<long long>(std::clamp(v, -1e15, 1e15));
}

}  // namespace

double TDrawingPlane::NiceGridStep(double a, double b) {
  const double span = std::abs(a - b);
  if (span == 0.0 || !IsFinite(span)) return 0.0;
  const double p = std::pow(10.0, std::trunc(std::floor(std::log10(span))));
  const double d = span / p;
  if (d <= 1) return 0.1 * p;
  if (d <= 2) return 0.2 * p;
  if (d <= 5) return 0.5 * p;
  return p;
}

bool TDrawingPlane::DrawCartesianGrid(const TMeasurement* trace) {
  if (IsPolar(trace)) return false;
  const TViewProperties* vp = ViewProperties;
  auto& c = *FCanvas;
  const QRect g = GraphRectOf(trace);
  const int L = g.left(), T = g.top(), R = Right(g), B = Bottom(g);
  c.SetPenColor(vp->GetGridColor());
  c.SetPenStyle(TPenStyle::Solid);
  c.SetPenWidth(GridLineWidth);
  c.SetBrushStyle(TBrushStyle::Clear);
  // Division lines.
  for (int i = 1; i < Divisions; ++i) {
    const int y = T + i * (B - T) / Divisions;
    DrawWideLine(GridLineWidth, L, y, R, y);
  }
  // Stimulus lines.
  const int n = PointCount(trace);
  const double s0 = n > 0 ? Stimulus(trace, 0) : 0.0, sN = n > 0 ? Stimulus(trace, n - 1) : 0.0;
  const int mode = trace->EnableTransform ? 0 : Range->SweepMode;
  const bool fixed = FixedGridOn();
  if (mode == 0 || mode == 4) {
    if (fixed || (Range->FreqCenterPriority && mode == 0)) {
      for (int i = 1; i <= 9; ++i) {
        const int x = Pixel(i * (R - L) / 10.0 + 0.5 + L);
        DrawWideLine(GridLineWidth, x, T, x, B);
      }
    } else {
      const double step = NiceGridStep(sN, s0);
      if (step != 0.0) {
        const long long first = Whole(std::floor(s0 / step) + 1), last = Whole(std::ceil(sN / step));
        for (long long i = first; i < last && i - first < kMaxLines; ++i) {
          const int x = StimulusToX(trace, step * static_cast<double>(i));
          DrawWideLine(GridLineWidth, x, T, x, B);
        }
      }
    }
  } else if (mode == 1) {
    double t, v;
    if (FirstDecade(s0, t, v))
      for (int k = 0; v < sN && k < kMaxLines; ++k) {
        const int x = StimulusToX(trace, v);
        DrawWideLine(GridLineWidth, x, T, x, B);
        NextDecade(t, v);
      }
  }
  if (!fixed && Range->FreqCenterPriority) {
    c.SetPenStyle(TPenStyle::Dot);
    const int x = StimulusToX(trace, (Range->MinFrequency + Range->MaxFrequency) / 2);
    DrawWideLine(GridLineWidth, x, T, x, B);
    c.SetPenStyle(TPenStyle::Solid);
  }
  return true;
}

void TDrawingPlane::DrawValueLabels(const TMeasurement* trace) {
  if (IsPolar(trace)) return;
  const TViewProperties* vp = ViewProperties;
  auto& c = *FCanvas;
  const QRect g = GraphRectOf(trace);
  const int L = g.left(), T = g.top(), B = Bottom(g);
  c.SetBrushColor(vp->GetBackgroundColor());
  c.SetBrushStyle(TBrushStyle::Solid);
  c.SetFontColor(vp->GetFontColor());
  const int th = c.TextHeight("H");
  const double top = TopValue(trace), div = ScaleDiv(trace);
  // A label shows where it lies inside the graph, clear of the label
  // above it and of the texts that took their places before. A number has
  // nothing below its baseline: its place ends there, and the next label
  // may start below it.
  std::vector<std::string> texts;
  std::vector<painted::TLabelSpan> spans;
  std::vector<QRect> places;
  const int ascent = c.TextAscent() + 1;
  for (int i = 0; i <= Divisions; ++i) {
    texts.push_back(FormatFloat("###0.0##", top - i * div));
    int y;
    if (i == 0)
      y = T + 1;
    else if (i == Divisions)
      y = B - th - 1;
    else
      y = Pixel(T + i * (B - T) / Divisions - (th + 1) * 0.5);
    places.emplace_back(L + 1, y, c.TextWidth(texts.back()), ascent);
    spans.push_back({y, y + ascent, Right(places.back()) <= Right(g) && FLayout.Free(places.back())});
  }
  const std::vector<bool> keep = painted::KeepLabelsApart(spans, T, B, 0);
  for (size_t i = 0; i < texts.size(); ++i) {
    if (!keep[i] || !FLayout.Take(places[i])) continue;
    // On a ground of its place only.
    const QRect& p = places[i];
    c.SetBrushStyle(TBrushStyle::Solid);
    c.FillRect(p.left(), p.top(), Right(p), Bottom(p));
    c.SetBrushStyle(TBrushStyle::Clear);
    c.TextOut(L + 1, spans[i].Start, texts[i]);
  }
}

void TDrawingPlane::DrawStimulusLabels(const TMeasurement* trace) {
  const TViewProperties* vp = ViewProperties;
  auto& c = *FCanvas;
  const int sv = ChannelView->GetSubViewIndex(trace);
  const QRect band = ChannelView->GetSubView(sv < 0 ? 0 : sv)->LabelRect;
  const QRect g = GraphRectOf(trace);
  const int L = g.left(), R = Right(g);
  const int bl = band.left(), br = Right(band), y = band.top();
  c.SetPenWidth(1);
  c.SetPenStyle(TPenStyle::Solid);
  c.SetPenColor(vp->GetXAxisColor());
  c.SetBrushColor(vp->GetXAxisColor());
  c.SetBrushStyle(TBrushStyle::Solid);
  c.Rectangle(bl, band.top(), br, Bottom(band));
  c.SetFontColor(vp->GetFontColor());
  c.SetBrushStyle(TBrushStyle::Clear);
  const int n = PointCount(trace);
  const double s0 = n > 0 ? Stimulus(trace, 0) : 0.0, sN = n > 0 ? Stimulus(trace, n - 1) : 0.0;
  const int mode = trace->EnableTransform ? 0 : Range->SweepMode;
  const double step = NiceGridStep(sN, s0);
  auto label = [](double v) { return FormatFloat("###0.######", v); };
  // The band is the labels' own place in the layout; they keep apart by
  // their own rules.
  auto put = [&](int x, const std::string& text) { c.TextOut(x, y, text); };
  auto inside = [&](int x, int w) { return x - w / 2 >= bl && x + w / 2 <= br; };
  // The labels of the two ends, each where it lies inside the band and
  // the second clear of the first.
  auto ends = [&](const std::string& a, const std::string& b) {
    const int wa = c.TextWidth(a), rx = br - c.TextWidth(b) - 1;
    const std::vector<bool> keep =
        painted::KeepLabelsApart({{bl, bl + wa}, {rx, br - 1}}, bl, br, CharWidth);
    if (keep[0]) put(bl, a);
    if (keep[1]) put(rx, b);
    return keep[0] ? bl + wa : bl;
  };
  if (mode == 1) {
    const std::string b = label(sN);
    int lastRight = ends(label(s0), b);
    const int rx = br - c.TextWidth(b) - 1;
    double t, v;
    if (FirstDecade(s0, t, v))
      for (int k = 0; v < sN && k < kMaxLines; ++k) {
        const std::string s = label(v);
        const int w = c.TextWidth(s), x = StimulusToX(trace, v);
        if (x - w / 2 > lastRight + (R - L) / 10 && x + w / 2 < rx - (R - L) / 10) {
          put(x - w / 2, s);
          lastRight = x + w / 2;
        }
        NextDecade(t, v);
      }
  } else if (mode == 0 || mode == 4) {
    if (step == 0.0 || sN - s0 == 0.0) {
      ends(label(s0), label(sN));
    } else if (FixedGridOn() || (Range->FreqCenterPriority && mode == 0)) {
      const double cw = (R - L) / 10.0;
      // A graph narrower than ten pixels has no room for column labels.
      if (cw >= 1.0) {
        const double r = std::pow(10.0, std::trunc(std::floor(std::log10((sN - s0) / (R - L) * 2))));
        const double cstep = std::floor((sN - s0) / 10 / r + 0.5) * r;
        auto value = [&](int i) { return std::floor((i * cstep + s0) / r + 0.5) * r; };
        int k = 1;
        for (int i = 1; i <= 9; ++i)
          while (k < 10 && c.TextWidth(label(value(i))) + 2 * CharWidth > k * cw) ++k;
        for (int i = 1; i < 10; i += k) {
          const int x = Pixel(i * cw + 0.5 + L);
          const std::string s = label(value(i));
          const int w = c.TextWidth(s);
          if (inside(x, w)) put(x - w / 2, s);
        }
      }
    } else {
      const int sp = Pixel(step * (R - L) / (sN - s0) + 0.5);
      // Steps under one pixel would never make room for a label.
      if (sp >= 1) {
        int t = 1;
        const long long j0 = Whole(std::ceil(s0 / step)), j1 = Whole(std::floor(sN / step));
        for (long long j = j0; j <= j1 && j - j0 < kMaxLines; ++j) {
          const int w = c.TextWidth(label(static_cast<double>(j) * step));
          while (t < kMaxLines && static_cast<long long>(t) * sp < 2LL * w) ++t;
        }
        const double step2 = t * step;
        const long long k0 = Whole(std::ceil(s0 / step2)), k1 = Whole(std::floor(sN / step2));
        for (long long j = k0; j <= k1 && j - k0 < kMaxLines; ++j) {
          const std::string s = label(static_cast<double>(j) * step2);
          const int w = c.TextWidth(s);
          const int x = StimulusToX(trace, static_cast<double>(j) * step2);
          if (inside(x, w)) put(x - w / 2, s);
        }
      }
    }
  }
}

void TDrawingPlane::DrawSweepPointer(const TMeasurement* trace, const QRect& g) {
  const TViewProperties* vp = ViewProperties;
  auto& c = *FCanvas;
  const int L = g.left(), R = Right(g), B = Bottom(g);
  TScanner* scanner = GetScanner();
  const int p = scanner ? std::clamp(scanner->FSourceSlot, 0, 15) : 0;
  const int t = Range->GetMeasuredCount(p, p);
  const int n = PointCount(trace);
  int x;
  if (t >= 0 && t < Range->Count()) {
    const double s0 = n > 0 ? Stimulus(trace, 0) : 0.0, sN = n > 0 ? Stimulus(trace, n - 1) : 0.0;
    x = sN - s0 > 0 ? StimulusToX(trace, Stimulus(trace, t))
                    : (n > 1 ? Pixel(static_cast<double>(t) / (n - 1) * (R - L) + L) : L);
  } else {
    x = L + (R - L) / 2;
  }
  const int yb = B - 1, h = LineHeight / 2;
  // A graph lower than the pointer has no room for it.
  if (yb - h < g.top()) return;
  c.SetPenWidth(1);
  c.SetPenStyle(TPenStyle::Solid);
  c.SetPenColor(vp->GetFontColor());
  c.SetBrushStyle(TBrushStyle::Clear);
  const QPoint tri[] = {{x, yb}, {x + h, yb - h}, {x - h, yb - h}, {x, yb}};
  c.Polygon(tri, 4);
  // The port's number above the pointer, on a ground, where the layout has
  // room for it inside the graph.
  const std::string port = std::to_string(p + 1);
  const QRect box = TextBox(x - CharWidth / 2, yb - LineHeight - h, port);
  if (g.contains(box) && FLayout.Take(box)) {
    c.SetFontColor(vp->GetFontColor());
    c.SetBrushColor(vp->GetBackgroundColor());
    c.SetBrushStyle(TBrushStyle::Solid);
    c.TextOut(box.left(), box.top(), port);
    c.SetBrushStyle(TBrushStyle::Clear);
  }
}
