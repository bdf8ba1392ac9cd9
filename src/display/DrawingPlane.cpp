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
#include "core/NoData.h"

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
  PaintedState = [this] { return LayoutState(); };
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
  if (ChannelView) AnnounceKey = std::to_string(ChannelView->Tag);
  FPainted = false;
  FPointerReadout.clear();
  if (!ChannelView || !Range || !ChannelView->Visible() || Range->Count() == 0 || Range->Rebuilding || !vp) {
    std::vector<QPoint>().swap(PointBuffer);
    painter.fillRect(QRect(QPoint(0, 0), size), ToQColor(vp ? vp->GetBackgroundColor() : 0));
    return;
  }
  // 3-4.
  const QRect r(QPoint(0, 0), size);
  if (r.width() == 0 || GPaintInProgress) return;
  TPaintFlag flag;
  FPainted = true;
  FCanvas = std::make_unique<TCanvas>(painter);
  struct TReset {
    std::unique_ptr<TCanvas>& C;
    ~TReset() { C.reset(); }
  } reset{FCanvas};
  TCanvas& c = *FCanvas;
  // 5. Line widths.
  auto whole = [](double w) { return IsFinite(w) ? std::clamp(static_cast<int>(std::clamp(w, 0.0, 100.0)), 1, 4) : 1; };
  DataLineWidth = whole(vp->GetDataWidth());
  MemoryLineWidth = whole(vp->GetMemoryWidth());
  GridLineWidth = whole(vp->GetGridWidth());
  Divisions = ChannelView->Divisions;
  if (Divisions < 1 || Divisions > 100) Divisions = 10;
  // 6. The point buffer follows the point count; the corners of a curve
  // (two at most between two points) may have made it longer.
  const size_t want = static_cast<size_t>(Range->Count()) + 1;
  if (PointBuffer.size() < want || PointBuffer.size() > 5 * want) {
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
  // The marker values of every graph shown, before the lines are laid
  // out: the graphs keep the lines their read-outs want for them.
  if (GetMeasureList(ChannelView->Traces())) {
    const bool one = ChannelView->SubViewMaximized;
    const int n = one ? 1 : std::min(ChannelView->GetSubViewCount(), 16);
    for (int i = 0; i < n; ++i) {
      TSubView* sv = ChannelView->GetSubView(one ? ChannelView->ActiveSubView : i);
      if (sv->GetTraceCount() == 0) continue;
      const int active = sv->GetActiveIndex();
      for (int j = 0; j < sv->GetTraceCount(); ++j)
        if (j != active && sv->GetTrace(j)->MarkerList) sv->GetTrace(j)->MarkerList->Update();
      if (TMarkerList* ml = sv->GetTrace(active)->MarkerList) ml->Update();
    }
  }
  FitStatusLines(r);
  const int top = FStatus.CaptionLines, bottom = FStatus.StimulusLines + FStatus.OffsetLines;
  GraphArea = LTRB(r.left(), r.top() + top * LineHeight, r.left() + r.width(),
                   std::max(r.top() + top * LineHeight, r.top() + r.height() - bottom * LineHeight - 1));
  std::array<QRect, 16> rects{};
  ComputeGraphRects(ChannelView->TraceLayout, ChannelView->SubViewMaximized, ChannelView->ActiveSubView, rects,
                    GraphArea);
  // Every text takes its place in the channel's layout, inside the frame
  // of an active channel, the higher ranks first: the status lines, the
  // titles of every graph area, the warning of the channel, the read-outs
  // and the sign (LayOutReadouts), then what each area paints.
  FLayout.Reset(r.adjusted(1, 1, -1, -1), LayoutGap());
  FFlagNumbers.clear();
  PlaceStatusLines(r);
  // 12. Graphs, drawn from the trace model's list (a stand-in list that
  // tests install holds no trace data: the channel stays empty).
  std::vector<TSubView*> areas;
  if (!GetMeasureList(ChannelView->Traces())) {
  } else if (ChannelView->SubViewMaximized) {
    TSubView* sv = ChannelView->GetSubView(ChannelView->ActiveSubView);
    sv->AreaRect = rects[static_cast<size_t>(ChannelView->ActiveSubView) & 15u];
    areas.push_back(sv);
  } else {
    const int n = ChannelView->GetSubViewCount();
    for (int i = 0; i < n && i < 16; ++i) {
      TSubView* sv = ChannelView->GetSubView(i);
      sv->AreaRect = rects[static_cast<size_t>(i)];
      areas.push_back(sv);
    }
  }
  for (TSubView* sv : areas) LayOutSubView(sv);
  PlaceRefOffsetWarning(r);
  // The read-out boxes and the Pass/Fail sign take their places.
  LayOutReadouts(areas);
  for (TSubView* sv : areas) DrawSubView(sv);
  // 13. The channel's Pass/Fail sign, over every graph.
  DrawPassFailSign();
  // 14. Caption, stimulus and frequency-offset lines.
  DrawStatusLines(r);
  // 16-17. The new stimulus of a band drag, and the value under the
  // pointer of a polar or Smith active trace; then (15) the hint balloon
  // of the item under the pointer, where the layout leaves it room.
  if (TMeasureList* list = GetMeasureList(ChannelView->Traces()); list && list->Count() > 0) {
    DrawStimulusDragText(list->GetActive());
    DrawPolarPointerReadout(list->GetActive());
  }
  DrawHoverHint();
  // 18. Reference-offset warning.
  DrawRefOffsetWarning();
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

namespace {

std::string PlaceOf(const QRect& r) {
  return std::to_string(r.left()) + "," + std::to_string(r.top()) + "," + std::to_string(r.width()) + "," +
         std::to_string(r.height());
}

}  // namespace

std::string TDrawingPlane::LayoutState() const {
  if (!FPainted) return "blank";
  std::string out;
  // The averaging progress, which follows the sweeps, by its place only.
  auto fields = [&](const char* what, const std::vector<TPaintedField>& f, const std::vector<QRect>& rects,
                    const std::vector<int>& items) {
    out += what;
    for (size_t i = 0; i < f.size() && i < rects.size(); ++i)
      if (!rects[i].isEmpty())
        out += " [" + (i < items.size() && items[i] == 7 ? std::string("#") : f[i].Text) + "@" + PlaceOf(rects[i]) + "]";
    out += "\n";
  };
  fields("caption", FStatus.Caption, FStatus.CaptionRects, {});
  fields("stimulus", FStatus.Stimulus, FStatus.StimulusRects, FStatus.StimulusItems);
  for (int port = 0; port < 2; ++port) fields("offset", FStatus.Offset[port], FStatus.OffsetRects[port], {});
  for (size_t a = 0; a < FTitles.size(); ++a) {
    for (const TTitle& t : FTitles[a]) {
      out += "title " + std::to_string(a);
      for (size_t i = 0; i < t.Fields.size() && i < t.Placed.size(); ++i)
        if (t.Placed[i])
          out += " [" + t.Fields[i].Text + "@" + std::to_string(t.Fit.Spots[i].Line) + "," +
                 std::to_string(t.Fit.Spots[i].X) + "]";
      out += "\n";
    }
    for (const TReadout& r : FReadouts[a].Boxes) {
      if (!r.Placed) continue;
      out += "readout " + std::to_string(a) + " @" + PlaceOf(r.Box);
      for (const TReadoutLine& l : r.Lines) {
        if (l.Rows() == 0) continue;
        out += " {" + l.Lead;
        for (size_t i = 0; i < l.Shown().size(); ++i)
          if (l.Fit().Shown(i))
            out += " [" + l.Shown()[i].Text + "@" + std::to_string(l.Fit().Spots[i].Line) + "," +
                   std::to_string(l.Fit().Spots[i].X) + "]";
        out += "}";
      }
      out += "\n";
    }
    if (!FReadouts[a].More.isEmpty() && FReadouts[a].LeftOut > 0)
      out += "more " + painted::LeftOutText(FReadouts[a].LeftOut, FReadouts[a].Form) + "@" +
             PlaceOf(FReadouts[a].More) + "\n";
  }
  if (!FSignRect.isEmpty()) out += "sign @" + PlaceOf(FSignRect) + "\n";
  if (!FPointerReadout.empty()) out += "pointer " + FPointerReadout + "\n";
  return out;
}

QRect TDrawingPlane::TextBox(int x, int y, const std::string& text) const {
  return QRect(x, y, FCanvas->TextWidth(text), FCanvas->TextHeight("H"));
}

QRect TDrawingPlane::FieldBox(int x, int y, const std::string& text) const {
  return TextBox(x, y + std::max(1, (LineHeight - FCanvas->TextHeight("H")) / 2), text);
}

int TDrawingPlane::GraphMinimum(int rowHeight) const { return std::max(2 * LineHeight, rowHeight / 3); }

int TDrawingPlane::AreaRows() const {
  const int layout = ChannelView->TraceLayout;
  return ChannelView->SubViewMaximized || layout < 0 || layout > 11 ? 1 : kLayouts[layout].Rows;
}

int TDrawingPlane::RowsMost(const std::function<int(TSubView*)>& need) const {
  if (!GetMeasureList(ChannelView->Traces())) return 0;
  int rows = 1, columns = 1, first = ChannelView->ActiveSubView, count = 1;
  if (!ChannelView->SubViewMaximized) {
    const int layout = ChannelView->TraceLayout;
    if (layout >= 0 && layout <= 11) rows = kLayouts[layout].Rows, columns = kLayouts[layout].Columns;
    first = 0;
    count = std::min(ChannelView->GetSubViewCount(), 16);
  }
  int sum = 0;
  for (int row = 0; row < rows; ++row) {
    int most = 0;
    for (int c = 0; c < columns; ++c)
      if (row * columns + c < count) most = std::max(most, need(ChannelView->GetSubView(first + row * columns + c)));
    sum += most;
  }
  return sum;
}

void TDrawingPlane::MeasureTitles(int width) {
  FTitleNeeds.fill(TTitleNeed{});
  RowsMost([&](TSubView* sv) {
    TTitleNeed& need = FTitleNeeds[static_cast<size_t>(AreaIndex(sv))];
    const std::vector<TTitle> titles = FitTitles(sv, TitleWidth(width), 64 * std::max(1, sv->GetTraceCount()));
    bool first = true;
    for (int i : TitleRanks(sv)) {
      const TTitle& t = titles[static_cast<size_t>(i)];
      if (t.Form == painted::TTitleForm::Whole) {
        need.Lines += t.Lines > 0;
        need.Wraps += std::max(0, t.Lines - 1);
      } else if (first && t.Lines > 0) {
        // The first short title in rank (the active trace's, as a rule).
        need.Short += t.Lines;
        first = false;
      } else {
        need.Wraps += t.Lines;
      }
    }
    return 0;
  });
}

int TDrawingPlane::GraphAreasNeed(int height) const {
  const int graph = GraphMinimum(height / AreaRows());
  return RowsMost([&](TSubView* sv) {
    if (sv->GetTraceCount() == 0) return 0;
    // A line for each title that can show whole at this width: a short
    // form's lines rank among the status lines (ShortTitlesNeed), and a
    // title that shows nothing gives its line to the graph.
    return FTitleNeeds[static_cast<size_t>(AreaIndex(sv))].Lines * LineHeight + 1 + graph;
  });
}

int TDrawingPlane::TitleWidth(int width) const {
  const int layout = ChannelView->TraceLayout;
  const int columns = ChannelView->SubViewMaximized || layout < 0 || layout > 11 ? 1 : kLayouts[layout].Columns;
  // The width of a column's graphs, as LayOutSubView makes them.
  const int m = (ChannelView->Traces().Count() > 9 ? 3 : 2) * CharWidth;
  return width / columns - 2 * CharWidth - 4 - m;
}

int TDrawingPlane::TitleWrapsNeed() const {
  return RowsMost([&](TSubView* sv) { return FTitleNeeds[static_cast<size_t>(AreaIndex(sv))].Wraps; });
}

int TDrawingPlane::ShortTitlesNeed() const {
  return RowsMost([&](TSubView* sv) { return FTitleNeeds[static_cast<size_t>(AreaIndex(sv))].Short; });
}

void TDrawingPlane::LayOutSubView(TSubView* sv) {
  const int k = sv->GetTraceCount();
  const int area = AreaIndex(sv);
  FTitles[static_cast<size_t>(area)].clear();
  if (k == 0) return;
  const QRect a = sv->AreaRect;
  const int L = a.left(), T = a.top(), R = a.left() + a.width(), B = a.top() + a.height();
  const int m = (ChannelView->Traces().Count() > 9 ? 3 : 2) * CharWidth;
  const bool noLabels = !FBands || (DisplayServices.Shell && DisplayServices.Shell->DisableFrequencyLabel());
  const int b = noLabels ? B : B - LineHeight;
  // One annotation line per trace, more where a title is wider than the
  // graph and the area has lines to spare above the least graph.
  const int gl = L + 2 * CharWidth + 2, gr = R - m - 2;
  const int spare = LineHeight > 0 ? (b - 1 - T - 1 - FGraphMinimum) / LineHeight : 0;
  std::vector<TTitle>& titles = FTitles[static_cast<size_t>(area)];
  // The titles that show whole on a line keep it; a short form takes
  // only the lines the area has above its least graph, and the titles'
  // further lines (but a short form of the first) leave the graph the
  // lines its read-outs want for their values.
  int whole = 0;
  for (const TTitle& t : FitTitles(sv, gr - gl, 0)) whole += t.Lines;
  const int extra = std::max(0, spare - whole), least = b - 2 - T - (whole + extra) * LineHeight;
  const QRect room(gl, T, gr - gl, least), inside = a.adjusted(1, 0, -1, 0) & FLayout.Bounds();
  const int keep = ReadoutLinesWanted(sv, room, inside, least, extra);
  const int keepFirst = keep > 0 ? ReadoutLinesWanted(sv, room, inside, least, keep, true) : 0;
  titles = FitTitles(sv, gr - gl, std::max(whole, spare), keep, keepFirst);
  int left = gl;
  // A graph too narrow for the first title in rank in any form lends the
  // titles its side margins, inside the channel, as it does the read-outs.
  const std::vector<int> ranks = TitleRanks(sv);
  if (!ranks.empty() && titles[static_cast<size_t>(ranks.front())].Lines == 0 && inside.width() > gr - gl) {
    std::vector<TTitle> wider = FitTitles(sv, inside.width(), std::max(whole, spare), keep, keepFirst);
    if (wider[static_cast<size_t>(ranks.front())].Lines > 0) {
      titles = std::move(wider);
      left = inside.left();
    }
  }
  for (TTitle& t : titles) t.Left = left;
  int titleLines = 0;
  for (const TTitle& t : titles) titleLines += t.Lines;
  // A graph too low for a line of text gives its stimulus label band up;
  // the band is the labels' own place.
  const int top = T + titleLines * LineHeight + 1;
  const bool band = !noLabels && b - 1 - top >= LineHeight;
  sv->GraphRect = LTRB(gl, top, gr, std::max(top, (band ? b : B) - 1));
  const QRect g = sv->GraphRect;
  sv->LabelRect = !band ? QRect()
                        : LTRB(g.left(), g.top() + g.height() + 1, g.left() + g.width(), g.top() + g.height() + LineHeight);
  if (!sv->LabelRect.isEmpty() && !FLayout.Take(sv->LabelRect)) sv->LabelRect = QRect();
  // Each title takes the places of all its fields, or shows nothing: no
  // part of it stands alone.
  for (int i = 0; i < k; ++i) {
    TTitle& t = titles[static_cast<size_t>(i)];
    const int y0 = TitleTop(sv, i);
    std::vector<QRect> lines(t.Fields.size());
    bool free = true;
    for (size_t f = 0; f < t.Fields.size(); ++f) {
      // An empty field (the reference value of a chart) takes no room.
      if (!t.Fit.Shown(f) || t.Fields[f].Text.empty()) continue;
      lines[f] = QRect(left + t.Fit.Spots[f].X, y0 + t.Fit.Spots[f].Line * LineHeight,
                       FCanvas->TextWidth(t.Fields[f].Text), LineHeight);
      free = free && FLayout.Free(lines[f]);
    }
    t.Placed.assign(t.Fields.size(), false);
    if (!free) continue;
    for (size_t f = 0; f < t.Fields.size(); ++f)
      t.Placed[f] = t.Fit.Shown(f) && (lines[f].isNull() || FLayout.Take(lines[f]));
  }
}

int TDrawingPlane::AreaIndex(const TSubView* sv) const {
  for (int i = 0; i < 16; ++i)
    if (ChannelView->GetSubView(i) == sv) return i;
  return 0;
}

int TDrawingPlane::TitleTop(const TSubView* sv, int index) const {
  const std::vector<TTitle>& titles = FTitles[static_cast<size_t>(AreaIndex(sv))];
  int y = sv->AreaRect.top() + 1;
  for (int i = 0; i < index && static_cast<size_t>(i) < titles.size(); ++i)
    y += titles[static_cast<size_t>(i)].Lines * LineHeight;
  return y;
}

void TDrawingPlane::DrawSubView(TSubView* sv) {
  using namespace ovra::platform;
  const TViewProperties* vp = ViewProperties;
  TCanvas& c = *FCanvas;
  const int k = sv->GetTraceCount();
  if (k == 0) return;
  const bool band = !sv->LabelRect.isEmpty();
  const QRect g = sv->GraphRect;
  // An area too low for its titles and a graph shows the titles that found
  // room, and nothing of a graph.
  if (g.height() <= 0) {
    for (int i = 0; i < k; ++i) DrawTraceAnnotation(sv, i);
    return;
  }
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
  }
  TMeasurement* at = sv->GetTrace(active);
  DrawMemoryTraces(at);
  DrawTrace(sv, active);
  DrawLimitLine(at);
  DrawRippleLimits(at);
  // Frames, under the texts (a read-out of a narrow graph may lie over
  // the frame).
  c.SetPenWidth(1);
  c.SetPenStyle(TPenStyle::Solid);
  c.SetPenColor(vp->GetGridColor());
  c.SetBrushStyle(TBrushStyle::Clear);
  const QRect lr = sv->LabelRect;
  if (!lr.isEmpty())
    c.Rectangle(lr.left() - 1, lr.top() - 1, lr.left() + lr.width() + 1, lr.top() + lr.height() + 1);
  c.Rectangle(g.left() - 1, g.top() - 1, g.left() + g.width() + 1, g.top() + g.height() + 1);
  // The markers over every curve: the read-out boxes have their places,
  // the flags and the sweep pointer are drawn, their numbers where the
  // boxes leave room; the boxes are written last, on a ground that covers
  // what crossed their texts.
  const TAreaReadouts& readouts = FReadouts[static_cast<size_t>(AreaIndex(sv))];
  for (const TReadout& r : readouts.Boxes) DrawBandwidthMarks(r);
  for (int i = 0; i < k; ++i) {
    TMeasurement* t = sv->GetTrace(i == k - 1 ? active : i < active ? i : i + 1);
    if (ChannelView->OneMeasurementMarkers && t != channelActive) continue;
    DrawMarkers(t);
  }
  DrawMarkerNumbers();
  if (band && ChannelView->ShowSweepPosition) DrawSweepPointer(at, g);
  for (const TReadout& r : readouts.Boxes) DrawReadout(r);
  DrawLeftOut(readouts);
  DrawValueLabels(at);
  if (band) DrawStimulusLabels(at);
}

bool TDrawingPlane::RefOffsetWarningPossible() const {
  const TScanner* s = GetScanner();
  if (!s) return false;
  if (s->FReferenceSource != 0 || (s->FSyncSource != 1 && s->FSyncSource != 2)) return false;
  int connected = 0;
  for (int i = 0; i < std::min(s->FSlotCount, 16); ++i) connected += s->IsSlotConnected(i) ? 1 : 0;
  if (connected < 2) return false;
  return std::any_of(Range->Points.begin(), Range->Points.end(), [](const auto& p) { return p.IFBW < 3000; });
}

bool TDrawingPlane::RefOffsetWarningDue() const {
  const TScanner* s = GetScanner();
  if (!s || !RefOffsetWarningPossible()) return false;
  const int p = std::clamp(s->FSourceSlot, 0, 15);
  const int n = Range->GetMeasuredCount(p, p);
  if (n < 0 || n >= Range->Count()) return false;
  return Range->Points[static_cast<size_t>(n)].IFBW < 3000;
}

void TDrawingPlane::PlaceRefOffsetWarning(const QRect& client) {
  FWarning = TWarning{};
  if (!RefOffsetWarningPossible()) return;
  // Right-aligned two characters from the channel's right end, on the line
  // above the stimulus band of the bottom graphs (on their last line where
  // they show no band); on two lines where one is too narrow and the graphs
  // are tall, and at the nearest free place where that one is taken.
  using painted::TFieldAnchor;
  FWarning.Fields = {{"Ref.Offset!", 1, false, TFieldAnchor::Right}, {"IFBW < 3kHz", 0, false, TFieldAnchor::Right}};
  const int x0 = client.left() + 2 * CharWidth + 1, x1 = client.left() + client.width() - 2 * CharWidth - 3;
  // On two lines only where the graphs are tall: in a low one the warning
  // keeps its first words.
  const int lines = GraphArea.height() >= 16 * LineHeight ? 2 : 1;
  FWarning.Fit = FitFields(FWarning.Fields, {x1 - x0, FCanvas->TextWidth(" "), lines});
  if (FWarning.Fit.Lines == 0) return;
  // The box of what it writes: its fields from the leftmost one on.
  int left = x1 - x0;
  for (size_t i = 0; i < FWarning.Fields.size(); ++i)
    if (FWarning.Fit.Shown(i)) left = std::min(left, FWarning.Fit.Spots[i].X);
  for (painted::TFieldSpot& spot : FWarning.Fit.Spots) spot.X -= left;
  const int band = FBands ? LineHeight : 0;
  const QRect want(x0 + left, GraphArea.top() + GraphArea.height() - FWarning.Fit.Lines * LineHeight - band,
                   x1 - x0 - left, FWarning.Fit.Lines * LineHeight);
  FWarning.Rect = FLayout.TakeNearest(want, LineHeight, FLayout.Bounds());
}

void TDrawingPlane::DrawRefOffsetWarning() {
  if (FWarning.Rect.isEmpty() || !RefOffsetWarningDue()) return;
  auto& c = *FCanvas;
  // On a ground of its own, between its words too.
  c.SetBrushColor(ViewProperties->GetBackgroundColor());
  c.SetBrushStyle(TBrushStyle::Solid);
  c.FillRect(FWarning.Rect.left(), FWarning.Rect.top(), FWarning.Rect.left() + FWarning.Rect.width(),
             FWarning.Rect.top() + FWarning.Rect.height());
  c.SetFontColor(0x00FFFF);  // yellow
  for (size_t i = 0; i < FWarning.Fields.size(); ++i)
    if (FWarning.Fit.Shown(i))
      c.TextOut(FWarning.Rect.left() + FWarning.Fit.Spots[i].X,
                FWarning.Rect.top() + FWarning.Fit.Spots[i].Line * LineHeight, FWarning.Fields[i].Text);
}

void TDrawingPlane::DrawPolarPointerReadout(const TMeasurement* trace) {
  if (!trace || !trace->IsPolarFormat() || DragMode != 0) return;
  const TViewProperties* vp = ViewProperties;
  auto& c = *FCanvas;
  const QRect g = GraphRectOf(trace);
  const int w = g.width(), h = g.height();
  const int rho = std::min(w, h) / 2, cx = g.left() + w / 2, cy = g.top() + h / 2;
  // Only while the pointer is on the chart: elsewhere it points at no
  // value of it (a pointer that left the plane is at (0, 0), off every
  // chart).
  const double dx = HoverX - cx, dy = HoverY - cy;
  if (rho <= 0 || dx * dx + dy * dy > static_cast<double>(rho) * rho) return;
  const double span = trace->GetScaleSpan();
  const double rr = static_cast<double>(rho);
  const TComplex ab = trace->GetReadout(TComplex{span * dx / rr, -span * dy / rr});
  // The two parts go together: on one line, or one under the other where
  // the graph is narrow, or not at all.
  std::vector<TPaintedField> fields;
  for (std::string& text : trace->ReadoutFields(vp->ValueDigits, ab)) fields.push_back({std::move(text), 1, !fields.empty()});
  const painted::TFittedLine fit = FitFields(fields, {g.width() - 1, c.TextWidth(" "), 2});
  if (fit.Lines == 0) return;
  // At the graph's bottom left, else at the nearest place in the graph
  // where it covers no text.
  std::vector<painted::TLineField> measured;
  for (const TPaintedField& f : fields) measured.push_back({c.TextWidth(f.Text)});
  const int bw = painted::FittedWidth(measured, fit), bh = fit.Lines * LineHeight;
  const QRect at = FLayout.TakeNearest(QRect(g.left() + 1, g.top() + g.height() - bh, bw, bh), LineHeight, g);
  if (at.isEmpty()) return;
  c.SetBrushColor(vp->GetBackgroundColor());
  c.SetBrushStyle(TBrushStyle::Solid);
  c.FillRect(at.left(), at.top(), at.left() + at.width(), at.top() + at.height());
  c.SetFontColor(vp->GetMainColor(TraceNumber(trace)));
  FPointerReadout = "@" + PlaceOf(at);
  for (size_t i = 0; i < fields.size(); ++i)
    if (fit.Shown(i)) {
      c.TextOut(at.left() + fit.Spots[i].X, at.top() + fit.Spots[i].Line * LineHeight, fields[i].Text);
      FPointerReadout += " [" + fields[i].Text + "]";
    }
}
