#include "display/DrawingPlane.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

#include "channel/Range.h"
#include "display/DisplayServices.h"
#include "display/DrawingPlaneTraceData.h"
#include "display/RangeViewFrame.h"
#include "display/SubView.h"
#include "display/TraceLinks.h"
#include "display/ViewPropertiesDM.h"
#include "platform/qt/MessageBoxes.h"
#include "core/UnitsDM.h"
#include "engine/ScannerEngine.h"
#include "engine/ScannerUnit.h"
#include "trace/MarkersUnit.h"
#include "trace/MeasureList.h"
#include "trace/Measurement.h"

using ovra::platform::TBrushStyle;
using ovra::platform::TPenStyle;

namespace {

int GPaintInProgress = 0;

// Sets the process-wide flag for the life of one paint; an exception
// leaving the paint clears it too.
struct TPaintFlag {
  TPaintFlag() { GPaintInProgress = 1; }
  ~TPaintFlag() { GPaintInProgress = 0; }
  TPaintFlag(const TPaintFlag&) = delete;
  TPaintFlag& operator=(const TPaintFlag&) = delete;
};

QRect LTRB(int l, int t, int r, int b) { return QRect(l, t, r - l, b - t); }

struct TLayoutShape {
  int Rows, Columns;
};
constexpr TLayoutShape kLayouts[12] = {{1, 1}, {2, 1}, {1, 2}, {3, 1}, {2, 2}, {4, 1},
                                       {3, 2}, {4, 2}, {3, 3}, {5, 2}, {4, 3}, {4, 4}};

}  // namespace

TDrawingPlane::TDrawingPlane(TRangeView* view, QWidget* parent) : TPaintBox(parent), ChannelView(view) {
  OnPaint = [this](QPainter& p, const QSize& s) { PaintBoxPaint(p, s); };
  GraphArea = rect();
  // Moves arrive without a button held: hover hints and highlights.
  setMouseTracking(true);
}

TDrawingPlane::~TDrawingPlane() = default;

bool TDrawingPlane::PaintInProgress() { return GPaintInProgress != 0; }

void TDrawingPlane::InvalidateGraph() {
  if (DisplayServices.Shell && DisplayServices.Shell->LoadingState()) return;
  Invalidate();
}

void TDrawingPlane::RepaintGraph() {
  if (DisplayServices.Shell && DisplayServices.Shell->LoadingState()) return;
  RepaintNow();
}

void TDrawingPlane::ComputeGraphRects(int layout, bool maximized, int active, std::array<QRect, 16>& rects,
                                      const QRect& area) {
  if (maximized) {
    rects[static_cast<size_t>(active) & 15u] = area;
    return;
  }
  if (layout < 0 || layout > 11) return;
  const TLayoutShape s = kLayouts[layout];
  const int left = area.left(), top = area.top();
  const int right = area.left() + area.width(), bottom = area.top() + area.height();
  const int cs = (right - left) / s.Columns, rs = (bottom - top) / s.Rows;
  for (int r = 0; r < s.Rows; ++r)
    for (int c = 0; c < s.Columns; ++c) {
      const int l = left + c * cs, t = top + r * rs;
      const int rr = c == s.Columns - 1 ? right : left + (c + 1) * cs;
      const int bb = r == s.Rows - 1 ? bottom : top + (r + 1) * rs;
      rects[static_cast<size_t>(r * s.Columns + c)] = LTRB(l, t, rr, bb);
    }
}

int TDrawingPlane::TraceNumber(const TMeasurement* trace) const {
  const int n = ChannelView ? ChannelView->Traces().IndexOf(trace) : -1;
  return n < 0 ? 0 : n;
}

QRect TDrawingPlane::GraphRectOf(const TMeasurement* trace) const {
  if (!ChannelView) return {};
  const int i = ChannelView->GetSubViewIndex(trace);
  return ChannelView->GetSubView(i < 0 ? 0 : i)->GraphRect;
}

void TDrawingPlane::PaintBoxPaint(QPainter& painter, const QSize& size) {
  using namespace ovra::platform;
  const TViewProperties* vp = ViewProperties;
  // 1-2. The channel and its points.
  Range = ChannelView ? ChannelView->GetRange() : nullptr;
  if (!ChannelView || !Range || !ChannelView->Visible() || Range->Count() == 0 || Range->Rebuilding || !vp) {
    std::vector<QPoint>().swap(PointBuffer);
    painter.fillRect(QRect(QPoint(0, 0), size), ToQColor(vp ? vp->GetBackgroundColor() : 0));
    return;
  }
  // 3-4.
  const QRect r(QPoint(0, 0), size);
  if (r.width() == 0 || GPaintInProgress) return;
  TPaintFlag flag;
  FCanvas = std::make_unique<TCanvas>(painter);
  struct TReset {
    std::unique_ptr<TCanvas>& C;
    ~TReset() { C.reset(); }
  } reset{FCanvas};
  TCanvas& c = *FCanvas;
  // 5. Line widths.
  auto whole = [](double w) { return std::isfinite(w) ? std::clamp(static_cast<int>(std::clamp(w, 0.0, 100.0)), 1, 4) : 1; };
  DataLineWidth = whole(vp->GetDataWidth());
  MemoryLineWidth = whole(vp->GetMemoryWidth());
  GridLineWidth = whole(vp->GetGridWidth());
  Divisions = ChannelView->Divisions;
  if (Divisions < 1 || Divisions > 100) Divisions = 10;
  // 6. The point buffer follows the point count.
  const size_t want = static_cast<size_t>(Range->Count()) + 1;
  if (PointBuffer.size() != want) {
    PointBuffer.assign(want, QPoint(0, 0));
    PointBuffer.shrink_to_fit();
  }
  // 7. Font and its metrics.
  c.SetFont(vp->GetFontName(), vp->GetFontSize());
  LineHeight = c.TextHeight("H") + 1;
  CharWidth = c.TextWidth("H");
  if (CharWidth == 0) CharWidth = 8;
  // 8. Background.
  c.SetPenColor(vp->GetBackgroundColor());
  c.SetBrushColor(vp->GetBackgroundColor());
  c.SetBrushStyle(TBrushStyle::Solid);
  c.SetPenWidth(1);
  c.Rectangle(r.left(), r.top(), r.left() + r.width(), r.top() + r.height());
  // 9-11. Status texts and the lines they take at the top and the bottom
  // (one each when they fit the width), the graph area and its cells.
  UpdateStatusTexts();
  FitStatusLines(r);
  const int top = FStatus.CaptionLines, bottom = FStatus.StimulusLines + FStatus.OffsetLines;
  GraphArea = LTRB(r.left(), r.top() + top * LineHeight, r.left() + r.width(),
                   std::max(r.top() + top * LineHeight, r.top() + r.height() - bottom * LineHeight - 1));
  std::array<QRect, 16> rects{};
  ComputeGraphRects(ChannelView->TraceLayout, ChannelView->SubViewMaximized, ChannelView->ActiveSubView, rects,
                    GraphArea);
  FGraphTexts.clear();
  // 12. Graphs, drawn from the trace model's list (a stand-in list that
  // tests install holds no trace data: the channel stays empty).
  if (!GetMeasureList(ChannelView->Traces())) {
  } else if (ChannelView->SubViewMaximized) {
    TSubView* sv = ChannelView->GetSubView(ChannelView->ActiveSubView);
    sv->AreaRect = rects[static_cast<size_t>(ChannelView->ActiveSubView) & 15u];
    DrawSubView(sv);
  } else {
    const int n = ChannelView->GetSubViewCount();
    for (int i = 0; i < n && i < 16; ++i) {
      TSubView* sv = ChannelView->GetSubView(i);
      sv->AreaRect = rects[static_cast<size_t>(i)];
      DrawSubView(sv);
    }
  }
  // 13. The channel's Pass/Fail sign, over every graph.
  DrawPassFailSign();
  // 14. Caption, stimulus and frequency-offset lines.
  DrawStatusLines(r);
  // 15. The hint balloon of the item under the pointer.
  DrawHoverHint();
  // 16-17. The new stimulus of a band drag, and the value under the
  // pointer of a polar or Smith active trace.
  if (TMeasureList* list = GetMeasureList(ChannelView->Traces()); list && list->Count() > 0) {
    DrawStimulusDragText(list->GetActive());
    DrawPolarPointerReadout(list->GetActive());
  }
  // 18. Reference-offset warning.
  if (RefOffsetWarningDue()) {
    const std::string text = "Ref.Offset! IFBW < 3kHz";
    const int len = static_cast<int>(text.size());
    c.SetBrushColor(vp->GetBackgroundColor());
    c.SetBrushStyle(TBrushStyle::Solid);
    c.SetFontColor(0x00FFFF);  // yellow
    if (r.width() > len * CharWidth)
      c.TextOut(r.left() + r.width() - (len + 2) * CharWidth - 3, r.top() + r.height() - 3 * LineHeight - 1, text);
  }
  // 19. Active-channel frame.
  if (DisplayServices.Shell && DisplayServices.Shell->ChannelCount() > 1 &&
      DisplayServices.Shell->ActiveViewIndex() == ChannelView->Tag) {
    c.SetPenWidth(1);
    c.SetPenStyle(TPenStyle::Solid);
    c.SetPenColor(vp->GetFontColor());
    c.SetBrushStyle(TBrushStyle::Clear);
    c.RoundRect(r.left(), r.top(), r.left() + r.width(), r.top() + r.height(), 9, 9);
  }
}

void TDrawingPlane::DrawSubView(TSubView* sv) {
  using namespace ovra::platform;
  const TViewProperties* vp = ViewProperties;
  TCanvas& c = *FCanvas;
  const int k = sv->GetTraceCount();
  if (k == 0) return;
  const QRect a = sv->AreaRect;
  const int L = a.left(), T = a.top(), R = a.left() + a.width(), B = a.top() + a.height();
  const int m = (ChannelView->Traces().Count() > 9 ? 3 : 2) * CharWidth;
  const bool noLabels = DisplayServices.Shell && DisplayServices.Shell->DisableFrequencyLabel();
  const int b = noLabels ? B : B - LineHeight;
  // One annotation line per trace, more where a title is wider than the
  // graph.
  const int gl = L + 2 * CharWidth + 2, gr = R - m - 2;
  FTitles = FitTitles(sv, gr - gl);
  int titleLines = 0;
  for (const TTitle& t : FTitles) titleLines += t.Lines;
  sv->GraphRect = LTRB(gl, T + titleLines * LineHeight + 1, gr, b - 1);
  const QRect g = sv->GraphRect;
  sv->LabelRect = noLabels ? QRect()
                           : LTRB(g.left(), g.top() + g.height() + 1, g.left() + g.width(), g.top() + g.height() + LineHeight);
  const int active = sv->GetActiveIndex();
  // Grids of the shown traces and of the active one: each draws for its
  // own formats only.
  for (int i = 0; i < k; ++i) {
    const TMeasurement* t = sv->GetTrace(i);
    if (t->TraceDisplay == 3 && i != active) continue;
    DrawSmithGrid(t);
    DrawPolarGrid(t);
    DrawCartesianGrid(t);
  }
  TMeasureList* list = GetMeasureList(ChannelView->Traces());
  const TMeasurement* channelActive = list ? list->GetActive() : nullptr;
  // The other traces, then the active one on top.
  for (int i = 0; i < k; ++i) {
    if (i == active) continue;
    TMeasurement* t = sv->GetTrace(i);
    DrawMemoryTraces(t);
    DrawTrace(sv, i);
    DrawLimitLine(t);
    DrawRippleLimits(t);
    if (t->MarkerList) t->MarkerList->Update();
  }
  TMeasurement* at = sv->GetTrace(active);
  DrawMemoryTraces(at);
  DrawTrace(sv, active);
  DrawLimitLine(at);
  DrawRippleLimits(at);
  DrawPassFailSign();
  if (at->MarkerList) at->MarkerList->Update();
  // The markers over every curve: the read-out boxes of the traces (the
  // area's current one last), then their symbols, whose numbers keep clear
  // of every box.
  for (bool boxes : {true, false})
    for (int i = 0; i < k; ++i) {
      TMeasurement* t = sv->GetTrace(i == k - 1 ? active : i < active ? i : i + 1);
      if (ChannelView->OneMeasurementMarkers && t != channelActive) continue;
      if (boxes)
        DrawMarkerReadout(t);
      else
        DrawMarkers(t);
    }
  DrawValueLabels(at);
  if (!noLabels) DrawStimulusLabels(at);
  // Frames.
  c.SetPenWidth(1);
  c.SetPenStyle(TPenStyle::Solid);
  c.SetPenColor(vp->GetGridColor());
  c.SetBrushStyle(TBrushStyle::Clear);
  const QRect lr = sv->LabelRect;
  if (!lr.isEmpty())
    c.Rectangle(lr.left() - 1, lr.top() - 1, lr.left() + lr.width() + 1, lr.top() + lr.height() + 1);
  c.Rectangle(g.left() - 1, g.top() - 1, g.left() + g.width() + 1, g.top() + g.height() + 1);
}

bool TDrawingPlane::MeetsGraphText(const TSubView* sv, const QRect& r) const {
  return std::any_of(FGraphTexts.begin(), FGraphTexts.end(),
                     [&](const TGraphText& t) { return t.Area == sv && t.Rect.intersects(r); });
}

bool TDrawingPlane::RefOffsetWarningDue() const {
  const TScanner* s = GetScanner();
  if (!s) return false;
  const int p = std::clamp(s->FSourceSlot, 0, 15);
  const int n = Range->GetMeasuredCount(p, p);
  if (n < 0 || n >= Range->Count()) return false;
  if (Range->Points[static_cast<size_t>(n)].IFBW >= 3000) return false;
  if (s->FReferenceSource != 0 || (s->FSyncSource != 1 && s->FSyncSource != 2)) return false;
  int connected = 0;
  for (int i = 0; i < std::min(s->FSlotCount, 16); ++i) connected += s->IsSlotConnected(i) ? 1 : 0;
  return connected > 1;
}

void TDrawingPlane::DrawPolarPointerReadout(const TMeasurement* trace) {
  if (!trace || !trace->IsPolarFormat() || DragMode != 0) return;
  const TViewProperties* vp = ViewProperties;
  auto& c = *FCanvas;
  const QRect g = GraphRectOf(trace);
  const int w = g.width(), h = g.height();
  const int rho = std::min(w, h) / 2, cx = g.left() + w / 2, cy = g.top() + h / 2;
  c.SetBrushColor(vp->GetBackgroundColor());
  c.SetBrushStyle(TBrushStyle::Solid);
  c.SetFontColor(vp->GetMainColor(TraceNumber(trace)));
  const double span = trace->GetScaleSpan();
  // A chart of no radius reads as infinite or undefined values.
  const double rr = static_cast<double>(rho);
  const TComplex ab = trace->GetReadout(TComplex{span * (HoverX - cx) / rr, span * (cy - HoverY) / rr});
  const int d = vp->ValueDigits;
  std::vector<TPaintedField> fields;
  auto pair = [&](const std::string& a, const std::string& b) { fields = {{a, 1}, {b, 0}}; };
  auto complex = [&](const char* unit) {
    const TComplexParts p = FormatComplexPartsWithUnit(d, unit, ab.re, ab.im);
    pair(p.Real, p.Imaginary);
  };
  switch (trace->TraceFormat) {
    case 9:
    case 14: pair(FormatValueWithUnit(d, "dB", ab.re), FormatValueWithUnit(d, "\xC2\xB0", ab.im)); break;
    case 10:
    case 15: complex(""); break;
    case 11: complex("Ohm"); break;
    case 12: complex("S"); break;
    default: pair(FormatValueWithUnit(d, "", ab.re), FormatValueWithUnit(d, "\xC2\xB0", ab.im)); break;
  }
  // One line along the chart's bottom: the second part goes when the two
  // do not fit, and both when the first does not.
  const ovra::platform::TFittedLine fit = FitFields(fields, {g.width() - 1, c.TextWidth(" "), 1});
  for (size_t i = 0; i < fields.size(); ++i)
    if (fit.Shown(i)) c.TextOut(g.left() + 1 + fit.Spots[i].X, g.top() + g.height() - LineHeight, fields[i].Text);
}

