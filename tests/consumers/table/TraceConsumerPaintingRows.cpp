// What the channel window paints of a trace, read back from its pixels and
// texts and held to the reference model: the curve in every column where
// the scale puts it (log magnitude, phase across +-180 degrees, group
// delay, the memory trace, and the same curve in the saved screen image),
// the Smith and polar charts, the marker flags and read-outs, marker
// tracking, the pointer and drag read-outs, the limit and ripple lines with
// their fail marks and the Pass/Fail sign, the gate marks and the
// statistics read-out.
//
// Where a value lands is computed here from the painted grid (its outer
// lines are the scale's top and bottom and the axis's ends, as a user reads
// them) and the scale a user set, never asked of the painter. A row that
// finds the window painting elsewhere is refused with what it found; the
// table reports it. Grabs are written to $OVRA_PAINT_GRABS when it is set.
#include <QByteArray>
#include <QImage>
#include <QString>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "SCPI/TraceRemoteSteps.h"
#include "TextRecorder.h"
#include "TraceConsumerKit.h"
#include "app/MainForm.h"
#include "channel/Range.h"
#include "display/DrawingPlane.h"
#include "display/RangeViewFrame.h"
#include "display/SubView.h"
#include "display/ViewPropertiesDM.h"
#include "platform/qt/Forms.h"
#include "platform/qt/Panels.h"
#include "trace/LimitLine.h"
#include "trace/MarkersUnit.h"
#include "trace/MemoryList.h"

namespace trace_consumers {

namespace {

namespace ref = trace_reference;
using display_test::TTextRecorder;
using display_test::TTextWritten;

std::string Num(double v) {
  char b[40];
  std::snprintf(b, sizeof b, "%.9g", v);
  return b;
}

// --- The window ---------------------------------------------------------------

// The scale a row sets: the value at the middle of ten divisions and the
// value of a division.
struct TScale {
  double Reference = -10.0, PerDivision = 2.0;
};

// The channel's window with the row's trace, painted.
struct TWindow {
  TRangeView* View = nullptr;
  TDrawingPlane* Plane = nullptr;
  TMeasurement* Trace = nullptr;
  QRect Graph;
  int Number = 0;  // the trace's number in the channel (its colours)
  QRgb Curve = 0, Marker = 0, Limit = 0, Aux = 0, Grid = 0;
  double Pen = 1.0;
  TScale Scale;
};

QRgb Rgb(TColor c) { return ovra::platform::ToQColor(c).rgb(); }

// The trace's window in a format with a scale.
TWindow OpenWindow(TContext& c, const std::string& format, TScale scale = {}) {
  // The channel's window active: the program shows the active channel's
  // window alone. A group delay is set in seconds.
  const double unit = format == "GDEL" ? 1e-9 : 1.0;
  c.Scpi("DISP:WIND#:ACT;:CALC#:FORM " + format + ";:DISP:WIND#:TRAC1:Y:PDIV " + Num(scale.PerDivision * unit) +
         ";:DISP:WIND#:TRAC1:Y:RLEV " + Num(scale.Reference * unit) + ";:DISP:WIND#:TRAC1:Y:RPOS 5");
  TWindow w;
  w.View = RemoteSteps::ChannelView(c.Channel);
  w.Trace = &c.Bench.Trace(c.Channel);
  // The scale as the trace keeps it (a setting may be brought into its
  // steps).
  const std::vector<double> perDivision = ParseNumbers(c.Scpi("DISP:WIND#:TRAC1:Y:PDIV?"));
  const std::vector<double> reference = ParseNumbers(c.Scpi("DISP:WIND#:TRAC1:Y:RLEV?"));
  if (perDivision.size() == 1 && reference.size() == 1) scale = TScale{reference[0] / unit, perDivision[0] / unit};
  w.Scale = scale;
  if (!w.View) return w;
  // The program runs without a screen: its windows are laid out as on one.
  ovra::platform::LayOutUnshownWindow(MainFrm);
  w.Plane = w.View->DrawingPlane();
  w.Number = std::max(0, w.View->Traces().IndexOf(w.Trace));
  return w;
}

// Paints the window; the graph's rectangle and colours of this paint.
const QImage& Paint(TWindow& w) {
  w.Plane->RepaintGraph();
  const int area = std::max(0, w.View->GetSubViewIndex(w.Trace));
  w.Graph = w.View->GetSubView(area)->GraphRect;
  w.Curve = Rgb(ViewProperties->GetMainColor(w.Number));
  w.Marker = Rgb(ViewProperties->GetMarkerColor(w.Number));
  w.Limit = Rgb(ViewProperties->GetLimitColor());
  w.Aux = Rgb(ViewProperties->GetAuxColor(w.Number));
  w.Grid = Rgb(ViewProperties->GetGridColor());
  w.Pen = std::max(1.0, ViewProperties->GetDataWidth());
  return w.Plane->BackBuffer();
}

std::vector<TTextWritten> Texts(TWindow& w) {
  return TTextRecorder::Record(w.Plane->width(), w.Plane->height(), w.Plane->OnPaint);
}

void SaveGrab(const QImage& image, const std::string& name) {
  const QByteArray dir = qgetenv("OVRA_PAINT_GRABS");
  if (dir.isEmpty()) return;
  std::string file;
  for (char ch : name)
    file += ch == '+' ? std::string("plus") : ch == '-' ? std::string("minus")
            : std::string(1, std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_');
  image.save(QString::fromUtf8(dir) + "/" + QString::fromStdString(file) + ".png");
}

// The boxes of the texts a paint writes: a text stands on a ground of the
// background, so that no curve crosses it, and hides what lies beneath.
struct TCover {
  std::vector<QRect> Boxes;
  bool Covers(int x, int y) const {
    return std::any_of(Boxes.begin(), Boxes.end(), [x, y](const QRect& r) { return r.contains(x, y); });
  }
  bool CoversAny(int x0, int x1, int y0, int y1) const {
    const QRect b(QPoint(x0, y0), QPoint(x1, y1));
    return std::any_of(Boxes.begin(), Boxes.end(), [&b](const QRect& r) { return r.intersects(b); });
  }
};

TCover CoverOf(const std::vector<TTextWritten>& texts) {
  TCover c;
  for (const TTextWritten& t : texts) c.Boxes.push_back(t.Rect.adjusted(-2, -2, 2, 2));
  return c;
}

// Rows of the pixels of colour c in column x within [top, bottom], outside
// the texts.
std::vector<int> RowsOf(const QImage& img, const TCover& cover, int x, int top, int bottom, QRgb c) {
  std::vector<int> rows;
  for (int y = top; y <= bottom; ++y)
    if (img.valid(x, y) && img.pixel(x, y) == c && !cover.Covers(x, y)) rows.push_back(y);
  return rows;
}

// --- The axes as the grid shows them -----------------------------------------------

// The painted grid: its outer columns are the axis's first and last
// stimulus, its outer rows the scale's top and bottom values; a curve's
// line stays inside, so the scale puts the bottom value a line's width
// above the bottom row.
struct TAxes {
  double Left = 0, Right = 0, Top = 0, Bottom = 0, Pen = 1;
  double First = 0, Last = 0, TopValue = 0, Span = 1;
  bool Found = false;
  // The column of stimulus f and the row of value v (infinite: the edge).
  double X(double f) const { return Last == First ? Left : Left + (f - First) / (Last - First) * (Right - Left); }
  double Stimulus(double x) const { return Right == Left ? First : First + (x - Left) / (Right - Left) * (Last - First); }
  double Y(double v) const {
    if (ref::IsInfinite(v)) return v > 0 ? Top : Bottom;
    return Top + (TopValue - v) / Span * (Bottom - Top - Pen);
  }
};

TAxes AxesOf(const QImage& img, const TWindow& w, double first, double last) {
  TAxes a;
  const QRect g = w.Graph.adjusted(-2, -2, 2, 2);
  std::vector<int> rows, columns;
  for (int y = g.top(); y <= g.bottom(); ++y) {
    int n = 0;
    for (int x = g.left(); x <= g.right(); ++x) n += img.valid(x, y) && img.pixel(x, y) == w.Grid;
    if (n > w.Graph.width() / 2) rows.push_back(y);
  }
  for (int x = g.left(); x <= g.right(); ++x) {
    int n = 0;
    for (int y = g.top(); y <= g.bottom(); ++y) n += img.valid(x, y) && img.pixel(x, y) == w.Grid;
    if (n > w.Graph.height() / 2) columns.push_back(x);
  }
  if (rows.size() < 2 || columns.size() < 2) return a;
  // The frame stands just outside the graph at its top and left: the
  // divisions (at whole steps from the graph's first row and column) show
  // the scale starting a row below it and a column right of it.
  a.Found = true;
  a.Top = rows.front() + 1;
  a.Bottom = rows.back();
  a.Left = columns.front() + 1;
  a.Right = columns.back();
  a.First = first;
  a.Last = last;
  a.TopValue = w.Scale.Reference + 5.0 * w.Scale.PerDivision;
  a.Span = 10.0 * w.Scale.PerDivision;
  a.Pen = w.Pen;
  return a;
}

// --- The curve a user sees -------------------------------------------------------

// The painted curve as pieces in (stimulus, value): straight lines between
// two points with data (a phase the short way round, to the edge where it
// crosses +-180 degrees and in from the other edge); beside an infinite
// value flat at the finite value up to the middle, then straight to the
// edge; a point with data between two without, a dot. An infinite value
// stands at the edge.
using TPiece = std::vector<std::pair<double, double>>;

std::vector<TPiece> CurvePieces(const ref::TCurve& c) {
  std::vector<TPiece> out;
  const size_t n = c.Count();
  for (size_t i = 0; i < n; ++i) {
    const bool left = i > 0 && ref::HasData(c.Y[i - 1]), right = i + 1 < n && ref::HasData(c.Y[i + 1]);
    if (ref::HasData(c.Y[i]) && !left && !right) out.push_back({{c.X[i], c.Y[i]}});
  }
  for (size_t i = 0; i + 1 < n; ++i) {
    const double x0 = c.X[i], x1 = c.X[i + 1], y0 = c.Y[i], y1 = c.Y[i + 1], mid = 0.5 * (x0 + x1);
    if (ref::IsNoData(y0) || ref::IsNoData(y1)) continue;
    if (ref::IsInfinite(y0) || ref::IsInfinite(y1)) {
      // The nearer point's value on each side of the middle, straight up or
      // down at it.
      out.push_back({{x0, y0}, {mid, y0}, {mid, y1}, {x1, y1}});
      continue;
    }
    if (c.Phase) {
      const double d = ref::PhaseStep(y0, y1);
      if (d != y1 - y0) {
        // Across the edge: to +-180 where it crosses, in from the other.
        const double edge = d > 0 ? 180.0 : -180.0, t = (edge - y0) / d, xc = x0 + t * (x1 - x0);
        out.push_back({{x0, y0}, {xc, edge}});
        out.push_back({{xc, -edge}, {x1, y1}});
        continue;
      }
    }
    out.push_back({{x0, y0}, {x1, y1}});
  }
  return out;
}

// The curve's pieces on the graph's pixels: a stimulus and a value stand in
// the nearest column and row, an infinite value at the edge. A value beyond
// the scale stands at the edge, or a pixel beyond it where the line is
// clipped: a piece with one is there both ways.
using TPixelPiece = std::vector<std::pair<double, double>>;

std::vector<TPixelPiece> OnPixels(const std::vector<TPiece>& pieces, const TAxes& a) {
  std::vector<TPixelPiece> out;
  for (const TPiece& p : pieces) {
    TPixelPiece q, beyond;
    for (const auto& [s, v] : p) {
      const double x = std::floor(a.X(s) + 0.5), y = std::floor(std::clamp(a.Y(v), a.Top, a.Bottom) + 0.5);
      q.push_back({x, y});
      beyond.push_back({x, a.Y(v) < a.Top ? y - 1.0 : a.Y(v) > a.Bottom ? y + 1.0 : y});
    }
    out.push_back(q);
    if (beyond != q) out.push_back(beyond);
  }
  return out;
}

// The rows the curve covers from column x - reach to x + reach; none
// where it has no piece there.
std::optional<std::pair<double, double>> CoveredRows(const std::vector<TPixelPiece>& pieces, double x, double reach) {
  double lo = 1e18, hi = -1e18;
  bool any = false;
  const auto add = [&](double y) {
    lo = std::min(lo, y);
    hi = std::max(hi, y);
    any = true;
  };
  const double x0 = x - reach, x1 = x + reach;
  for (const TPixelPiece& p : pieces) {
    if (p.size() == 1) {
      if (p[0].first >= x0 && p[0].first <= x1) add(p[0].second);
      continue;
    }
    for (size_t k = 0; k + 1 < p.size(); ++k) {
      const auto [xa, ya] = p[k];
      const auto [xb, yb] = p[k + 1];
      if (std::max(xa, xb) < x0 || std::min(xa, xb) > x1) continue;
      if (xa == xb) {
        add(ya);
        add(yb);
        continue;
      }
      for (const double s : {std::max(x0, std::min(xa, xb)), std::min(x1, std::max(xa, xb))})
        add(ya + (s - xa) / (xb - xa) * (yb - ya));
    }
  }
  if (!any) return std::nullopt;
  return std::make_pair(lo, hi);
}

// Every column of the graph: the curve of colour colour is painted within
// the raster's rounding (a column either way, a row and a half) and the
// pen's width of the rows the reference's curve covers there, and nowhere
// else; no curve where it has a gap. Each painted row of a column touches
// the rows the curve covers from that column's stimulus to the next
// column's within half a row and the pen's width, so a curve painted a
// pixel aside fails wherever it is steep; on average over the columns where
// it runs flat, the painted rows stand where the scale puts the curve
// within half a row, so one painted a pixel up or down fails there. Empty
// where it holds; else what it found.
std::string CheckCurve(const QImage& img, const TAxes& a, const TCover& cover, const ref::TCurve& c, QRgb colour,
                       double pen, const std::string& what) {
  if (!a.Found) return what + ": no grid found";
  const std::vector<TPixelPiece> pieces = OnPixels(CurvePieces(c), a);
  // The columns where a piece ends (beside a gap, a dot): the raster may
  // end its line a column short there.
  std::vector<double> ends;
  for (const TPixelPiece& p : pieces) {
    ends.push_back(p.front().first);
    ends.push_back(p.back().first);
  }
  const double slack = 1.5 + (pen - 1.0) * 0.5;
  double offsets = 0.0;
  int counted = 0;
  const int x0 = static_cast<int>(a.Left), x1 = static_cast<int>(a.Right);
  const int top = static_cast<int>(a.Top) + 1, bottom = static_cast<int>(a.Bottom) - 1;
  for (int x = x0 + 1; x < x1; ++x) {
    const std::vector<int> rows = RowsOf(img, cover, x, top, bottom, colour);
    const auto band = CoveredRows(pieces, x, 1.0);
    const std::string at = what + " (grid " + Num(a.Left) + ".." + Num(a.Right) + " x " + Num(a.Top) + ".." +
                           Num(a.Bottom) + "): column " + std::to_string(x) + " (" + Num(a.Stimulus(x)) + " MHz) ";
    const std::string found =
        rows.empty() ? "nothing" : "rows " + std::to_string(rows.front()) + ".." + std::to_string(rows.back());
    // (A lone point is a square two pixels wider than the line each side.)
    const bool nearEnd = std::any_of(ends.begin(), ends.end(), [x, pen](double e) { return std::fabs(e - x) <= pen + 3.0; });
    if (!band) {
      if (!rows.empty() && !nearEnd) return at + "holds the curve at " + found + " where it has no line";
      continue;
    }
    const auto [lo, hi] = *band;
    // Along the graph's edge the curve runs on the frame; under a text it
    // cannot be seen.
    if (hi <= top || lo >= bottom) continue;
    if (cover.CoversAny(x, x, static_cast<int>(lo - slack) - 1, static_cast<int>(hi + slack) + 1)) continue;
    const std::string covers = "; the curve covers rows " + Num(lo) + ".." + Num(hi) + " there";
    if (rows.empty()) {
      // (Beside a step the column itself may hold the curve at the edge
      // alone; a curve that reaches the frame's row in this column may be
      // drawn on the frame alone, as a pixel covers its row to the next.)
      const auto own = CoveredRows(pieces, x, 0.5);
      if (nearEnd || !own || own->first < top || own->second > bottom) continue;
      return at + "holds nothing of the curve" + covers;
    }
    const double spread = nearEnd ? slack + 2.0 : slack;
    for (int y : rows)
      if (y < lo - spread || y > hi + spread) return at + "holds the curve at " + found + covers;
    // A pixel covers its column and row to the next ones, as the raster
    // draws a line between pixel corners: the column shows the curve from
    // its stimulus to the next column's. Each painted row touches what the
    // curve covers there, within half a row and the pen's width.
    const auto span = CoveredRows(pieces, x + 0.5, 0.5);
    if (!span) continue;
    const double within = 0.5 + (pen - 1.0) * 0.5 + 1e-9;
    if (!nearEnd && span->second > top && span->first < bottom)
      for (int y : rows)
        if (y > span->second + within || y + 1 < span->first - within)
          return at + "holds the curve at " + found +
                 "; from its stimulus to the next column's the curve covers rows " + Num(span->first) + ".." +
                 Num(span->second);
    if (span->second - span->first < 1.0 && hi - lo < 2.0) {
      double mean = 0.0;
      for (int y : rows) mean += y + 0.5;
      offsets += mean / static_cast<double>(rows.size()) - 0.5 * (span->first + span->second);
      ++counted;
    }
  }
  if (counted > 10 && std::fabs(offsets / counted) > 0.5)
    return what + ": the curve stands " + Num(offsets / counted) + " rows off where the scale puts it, on average over " +
           std::to_string(counted) + " columns";
  return {};
}

// A scale that shows the finite values of curve c from 10 % to 90 % of the
// graph: divisions of a whole step.
TScale ScaleFor(const ref::TCurve& c, TScale fallback) {
  double lo = ref::kInfinity, hi = -ref::kInfinity;
  for (double v : c.Y)
    if (ref::IsFinite(v)) lo = std::min(lo, v), hi = std::max(hi, v);
  if (!(hi > lo)) return fallback;
  TScale s;
  s.PerDivision = std::max(0.01, std::ceil((hi - lo) / 8.0 * 100.0) / 100.0);
  s.Reference = std::round(0.5 * (lo + hi) / s.PerDivision) * s.PerDivision;
  return s;
}

// --- Curves -----------------------------------------------------------------------

const char* const kFormatNames[] = {"MLOG", "PHAS", "UPH", "GDEL", "SWR"};

// The curve of the trace as view shows it (a hold's sweeps come after the
// format and scale are set: a recalculation starts the hold again).
TResult ScreenCurve(TContext& c, const TView& view, const std::string& suffix = {}) {
  const int32_t format = view.Format;
  const ref::TCurve curve = CurveOf(view, c.Input);
  const TScale scale = format == 1 ? TScale{0.0, 36.0} : format == 0 ? TScale{} : ScaleFor(curve, TScale{});
  TWindow w = OpenWindow(c, kFormatNames[format], scale);
  if (!w.Plane) return Refused("no window shows the channel");
  Show(c, view);
  const QImage& img = Paint(w);
  SaveGrab(img, std::string("curve ") + kFormatNames[format] + suffix + " " + c.Input.Name);
  const TAxes a = AxesOf(img, w, curve.X.front(), curve.X.back());
  const std::string broken = CheckCurve(img, a, CoverOf(Texts(w)), curve, w.Curve, w.Pen, "the window");
  return broken.empty() ? TResult{} : Refused(broken);
}

// The screen's image saved by a client (the image a print prints): the
// channel's window in it shows the curve where the screen does, where the
// scale puts it.
TResult PrintedCurve(TContext& c) {
  TWindow w = OpenWindow(c, "MLOG");
  if (!w.Plane || !MainFrm) return Refused("no window shows the channel");
  Paint(w);
  std::vector<std::string> errors;
  c.Scpi("HCOP:IMAG NORM;:MMEM:STOR:IMAG 'consumers.png'", &errors);
  if (!errors.empty()) return Refused(errors[0]);
  QImage printed;
  const std::string path = c.Bench.ScratchFile("Image/consumers.png");
  if (!printed.load(QString::fromStdString(path))) return Refused("the image \"" + path + "\" cannot be read");
  printed = printed.convertToFormat(QImage::Format_RGB32);
  std::remove(path.c_str());
  // The windows stand in the image as in the graph area, below the line of
  // the date and time.
  const QWidget* area = MainFrm->GraphArea();
  const QPoint at = w.Plane->mapTo(area, QPoint(0, 0)) + QPoint(0, printed.height() - area->height());
  const QImage window = printed.copy(QRect(at, w.Plane->size()));
  SaveGrab(window, "printed " + c.Input.Name);
  const TAxes a = AxesOf(window, w, c.Input.Frequencies.front(), c.Input.Frequencies.back());
  const std::string broken =
      CheckCurve(window, a, CoverOf(Texts(w)), CurveOf(LogMagnitude(), c.Input), w.Curve, w.Pen, "the printed image");
  return broken.empty() ? TResult{} : Refused(broken);
}

// The colour of the curve painted nearest row y around column x, other than
// the background, the grid and the colours given: the curve a row looks for
// where the painter blends its colour (a memory trace's).
QRgb ColourNear(const QImage& img, const TWindow& w, int x, double y, std::vector<QRgb> other) {
  other.push_back(w.Grid);
  other.push_back(Rgb(ViewProperties->GetBackgroundColor()));
  QRgb best = 0;
  double distance = 1e9;
  for (int dx = -2; dx <= 2; ++dx)
    for (int dy = -3; dy <= 3; ++dy) {
      const int px = x + dx, py = static_cast<int>(std::lround(y)) + dy;
      if (!img.valid(px, py)) continue;
      const QRgb c = img.pixel(px, py);
      if (std::find(other.begin(), other.end(), c) != other.end()) continue;
      if (std::hypot(dx, dy) < distance) distance = std::hypot(dx, dy), best = c;
    }
  return best;
}

// The memory trace (holding the input) beside the data (the measured values
// scaled by 0.6 - 0.3j), both shown: the memory's curve in its colour.
TResult MemoryCurve(TContext& c) {
  StoreMemoryOfInput(c);
  TWindow w = OpenWindow(c, "MLOG");
  if (!w.Plane) return Refused("no window shows the channel");
  c.Scpi("DISP:WIND#:TRAC1:MEM ON");
  const QImage& img = Paint(w);
  SaveGrab(img, "memory " + c.Input.Name);
  const TAxes a = AxesOf(img, w, c.Input.Frequencies.front(), c.Input.Frequencies.back());
  const ref::TCurve curve = CurveOf(LogMagnitude(), c.Input);
  // Its colour: what is painted where the memory's last finite point
  // within the scale that no text hides stands.
  const TCover texts = CoverOf(Texts(w));
  QRgb colour = 0;
  bool visible = false;
  for (size_t k = curve.Count(); k-- > 0 && colour == 0;) {
    if (!ref::IsFinite(curve.Y[k])) continue;
    const int x = static_cast<int>(a.X(curve.X[k])) - 1;
    const double y = a.Y(curve.Y[k]);
    if (y < a.Top + 4 || y > a.Bottom - 4 ||
        texts.CoversAny(x - 2, x + 2, static_cast<int>(y) - 3, static_cast<int>(y) + 3))
      continue;
    visible = true;
    colour = ColourNear(img, w, x, y, {w.Curve, w.Marker});
  }
  // Nothing of it to see: right only where the memory reads no finite value
  // within the scale that no text hides.
  if (colour == 0 && visible)
    return Refused("the memory trace is painted in no colour of its own where its finite values stand");
  if (colour == 0) return TResult{};
  // The data curve is painted over its memory: where it crosses the
  // memory's curve it hides it, as a text does (the data, the measured
  // values scaled, keep 3.5 dB below the memory only where the input holds
  // its measured value: beside an infinity of the input they cross it).
  TCover cover = texts;
  for (int y = static_cast<int>(a.Top); y <= static_cast<int>(a.Bottom); ++y)
    for (int x = static_cast<int>(a.Left); x <= static_cast<int>(a.Right); ++x)
      if (img.valid(x, y) && img.pixel(x, y) == w.Curve) cover.Boxes.push_back(QRect(x, y, 1, 1));
  const std::string broken = CheckCurve(img, a, cover, curve, colour,
                                        std::max(1.0, ViewProperties->GetMemoryWidth()), "the memory trace");
  return broken.empty() ? TResult{} : Refused(broken);
}

// --- Charts --------------------------------------------------------------------------

// A chart's circle of full scale: the outermost grid pixels on the columns
// about the graph's middle (its top and bottom), and the leftmost on the
// rows about its middle row (a curve may cover the rightmost). A band of a
// few columns and rows, because a curve may cover the circle where it
// crosses one of them; the circle is flat there within a tenth of a pixel.
struct TCircle {
  double X = 0, Y = 0, Radius = 0;
};

std::optional<TCircle> ChartCircle(const QImage& img, const TWindow& w) {
  const int cy0 = w.Graph.top() + w.Graph.height() / 2, cx0 = w.Graph.left() + w.Graph.width() / 2;
  constexpr int kBand = 3;
  int left = -1, top = -1, bottom = -1;
  for (int dy = -kBand; dy <= kBand; ++dy)
    for (int x = w.Graph.left(); x <= w.Graph.right(); ++x)
      if (img.pixel(x, cy0 + dy) == w.Grid) {
        if (left < 0 || x < left) left = x;
        break;
      }
  for (int dx = -kBand; dx <= kBand; ++dx)
    for (int y = w.Graph.top(); y <= w.Graph.bottom(); ++y)
      if (img.pixel(cx0 + dx, y) == w.Grid) {
        if (top < 0 || y < top) top = y;
        bottom = std::max(bottom, y);
      }
  if (left < 0 || top < 0 || bottom <= top) return std::nullopt;
  const double radius = 0.5 * (bottom - top);
  return TCircle{left + radius, 0.5 * (top + bottom), radius};
}

// A Smith (R+jX) or polar (re/im) chart of full scale 1: each point with data
// where the chart puts its reflection, the line between two neighbours with
// data straight in the chart's plane (its middle on the curve), nothing of
// the curve where neither neighbour of a stretch has data.
TResult ChartCurve(TContext& c, bool smith) {
  TWindow w = OpenWindow(c, smith ? "SMIT" : "POL");
  if (!w.Plane) return Refused("no window shows the channel");
  c.Scpi("DISP:WIND#:TRAC1:Y:PDIV 0.1");
  const QImage& img = Paint(w);
  SaveGrab(img, std::string(smith ? "smith " : "polar ") + c.Input.Name);
  const TCover cover = CoverOf(Texts(w));
  const std::optional<TCircle> circle = ChartCircle(img, w);
  if (!circle) return Refused("no chart circle found");
  const double cx = circle->X, cy = circle->Y, radius = circle->Radius;
  const auto place = [&](const TComplex& g) { return std::make_pair(cx + g.re * radius, cy - g.im * radius); };
  const auto near = [&](double x, double y, double within) {
    for (int dy = -static_cast<int>(within); dy <= static_cast<int>(within); ++dy)
      for (int dx = -static_cast<int>(within); dx <= static_cast<int>(within); ++dx) {
        const int px = static_cast<int>(std::lround(x)) + dx, py = static_cast<int>(std::lround(y)) + dy;
        if (img.valid(px, py) && img.pixel(px, py) == w.Curve) return true;
      }
    return cover.CoversAny(static_cast<int>(x) - 2, static_cast<int>(x) + 2, static_cast<int>(y) - 2,
                           static_cast<int>(y) + 2);
  };
  const std::vector<TComplex> v = c.Input.Values();
  for (size_t k = 0; k < v.size(); ++k) {
    if (!ref::IsFinite(v[k]) || std::hypot(v[k].re, v[k].im) > 1.0) continue;
    const auto [x, y] = place(v[k]);
    if (!near(x, y, 2.0 + w.Pen))
      return Refused("point " + std::to_string(k) + " (" + Num(v[k].re) + Num(v[k].im) + "j) is not painted at (" +
                     Num(x) + ", " + Num(y) + ")");
    if (k + 1 < v.size() && ref::IsFinite(v[k + 1]) && std::hypot(v[k + 1].re, v[k + 1].im) <= 1.0) {
      const auto [mx, my] = place(TComplex{0.5 * (v[k].re + v[k + 1].re), 0.5 * (v[k].im + v[k + 1].im)});
      if (!near(mx, my, 2.0 + w.Pen))
        return Refused("the line from point " + std::to_string(k) + " to the next does not pass (" + Num(mx) + ", " +
                       Num(my) + "), the middle of the straight line between them in the chart");
    }
  }
  return {};
}

// --- Markers ---------------------------------------------------------------------

// The places the markers stand at: the input's marks and, between points,
// a tenth and half of the way beside the middle point and the last point.
std::vector<double> MarkerPlaces(const TTrace& in) {
  const std::vector<double>& f = in.Frequencies;
  const size_t m = f.size() / 2;
  std::vector<double> out;
  for (const TMark k : {kA, kB, kC, kD}) out.push_back(in.MarkerAt(k));
  for (const double p : {m - 0.5, m - 0.9, m + 0.1, m + 0.5}) out.push_back(GridPosition(f, p));
  out.push_back(f.back());
  return out;
}

std::vector<TMarker*> PutMarkers(TContext& c, const std::vector<double>& places) {
  std::vector<TMarker*> markers;
  for (double f : places) markers.push_back(&NewMarker(c.T(), f));
  return markers;
}

bool Shows(const TTraceRect& r) { return r.Right > r.Left && r.Bottom > r.Top; }

int CountColour(const QImage& img, const TTraceRect& r, QRgb c) {
  int n = 0;
  for (int y = r.Top; y <= r.Bottom; ++y)
    for (int x = r.Left; x <= r.Right; ++x) n += img.valid(x, y) && img.pixel(x, y) == c;
  return n;
}

// A marker's flag stands on the curve where the reference reads it (an
// infinite reading at the graph's edge, inside it); a marker reading no
// data has no flag, only its tab on the stimulus axis.
std::string CheckFlag(const QImage& img, const TWindow& w, const TAxes& a, const TCover& cover, const TMarker& m,
                      double reading, const std::string& what) {
  const std::string at = what + " at " + Num(m.Argument) + " MHz (" + Num(reading) + ") ";
  if (ref::IsNoData(reading)) {
    if (Shows(m.DataLabelRect)) return at + "has a flag";
    if (!Shows(m.AxisTabRect) || CountColour(img, m.AxisTabRect, w.Marker) == 0) return at + "has no tab on the stimulus axis";
    return {};
  }
  if (!Shows(m.DataLabelRect)) return at + "has no flag";
  const TTraceRect& r = m.DataLabelRect;
  if (CountColour(img, r, w.Marker) == 0 && !cover.CoversAny(r.Left, r.Right, r.Top, r.Bottom))
    return at + "has its flag's place but no flag painted";
  const int tipX = (m.DataLabelRect.Left + m.DataLabelRect.Right) / 2;
  const int tipY = m.DataLabelBelow ? m.DataLabelRect.Top : m.DataLabelRect.Bottom;
  const double x = a.X(m.Argument), y = std::clamp(a.Y(reading), a.Top, a.Bottom);
  if (std::fabs(tipX - x) > 1.5 || std::fabs(tipY - y) > 1.5)
    return at + "has its flag's tip at (" + std::to_string(tipX) + ", " + std::to_string(tipY) + "); the curve is at (" +
           Num(x) + ", " + Num(y) + ")";
  return {};
}

TResult MarkerFlags(TContext& c, const TView& view, const std::string& suffix = {}) {
  const int32_t format = view.Format;
  TWindow w = OpenWindow(c, kFormatNames[format], format == 1 ? TScale{0.0, 36.0} : TScale{});
  if (!w.Plane) return Refused("no window shows the channel");
  Show(c, view);
  const std::vector<double> places = MarkerPlaces(c.Input);
  const std::vector<TMarker*> markers = PutMarkers(c, places);
  const QImage& img = Paint(w);
  SaveGrab(img, std::string("flags ") + kFormatNames[format] + suffix + " " + c.Input.Name);
  const TAxes a = AxesOf(img, w, c.Input.Frequencies.front(), c.Input.Frequencies.back());
  if (!a.Found) return Refused("no grid found");
  const ref::TCurve curve = CurveOf(view, c.Input);
  const TCover cover = CoverOf(Texts(w));
  for (const TMarker* m : markers) {
    const std::string broken = CheckFlag(img, w, a, cover, *m, ref::ReadAt(curve, m->Argument), "the marker");
    if (!broken.empty()) return Refused(broken);
  }
  return {};
}

// Tracking: a marker searching the maximum after every sweep, put on the
// measured trace, then the input arrives: its flag stands where the
// reference finds the maximum of the input, or where it was when there is
// none.
TResult MarkerTracking(TContext& c) {
  c.Put(c.Input.AllMeasured().Values());
  TWindow w = OpenWindow(c, "MLOG");
  if (!w.Plane) return Refused("no window shows the channel");
  TMarker& m = NewMarker(c.T(), c.MarkerAt(kC));
  m.SetTracking(true);
  m.SetSearchAndExecute(0);
  const double before = m.Argument;
  c.Put(c.Input.Values());
  const QImage& img = Paint(w);
  SaveGrab(img, "tracking " + c.Input.Name);
  const TAxes a = AxesOf(img, w, c.Input.Frequencies.front(), c.Input.Frequencies.back());
  if (!a.Found) return Refused("no grid found");
  const ref::TCurve curve = CurveOf(LogMagnitude(), c.Input);
  const std::optional<double> found = ref::Extreme(curve, true, curve.X.front(), curve.X.back());
  const double want = found ? *found : before;
  if (std::fabs(m.Argument - want) > 1e-6 * std::max(1.0, want))
    return Refused("the tracking marker stands at " + Num(m.Argument) + " MHz, the maximum is at " + Num(want));
  const std::string broken = CheckFlag(img, w, a, CoverOf(Texts(w)), m, ref::ReadAt(curve, want), "the tracking marker");
  return broken.empty() ? TResult{} : Refused(broken);
}

// The texts of a marker's read-out line, left to right.
std::vector<const TTextWritten*> ReadoutLine(const std::vector<TTextWritten>& texts, const TMarker& m) {
  const QRect rows(m.ReadoutRowsRect.Left, m.ReadoutRowsRect.Top, m.ReadoutRowsRect.Right - m.ReadoutRowsRect.Left,
                   m.ReadoutRowsRect.Bottom - m.ReadoutRowsRect.Top);
  std::vector<const TTextWritten*> line;
  for (const TTextWritten& t : texts)
    if (rows.height() > 0 && rows.contains(t.Rect.center())) line.push_back(&t);
  std::sort(line.begin(), line.end(), [](auto* a, auto* b) { return a->Rect.left() < b->Rect.left(); });
  return line;
}

// A marker read-out line: its stimulus and its value as the reference
// reads the curve there.
std::string CheckReadout(const std::vector<TTextWritten>& texts, const TMarker& m, double want) {
  const std::string at = "the read-out of the marker at " + Num(m.Argument) + " MHz ";
  const std::vector<const TTextWritten*> line = ReadoutLine(texts, m);
  if (line.size() < 3) return at + "shows " + std::to_string(line.size()) + " texts";
  std::string all;
  for (const TTextWritten* t : line) all += "\"" + t->Text + "\" ";
  for (const TTextWritten* t : line)
    if (Garbage(t->Text)) return at + "reads " + all;
  double stimulus = 0, value = 0;
  int digits = 0, decimals = 0;
  if (!ReadShownValue(line[1]->Text, stimulus, digits) || line[1]->Text.find("MHz") == std::string::npos ||
      !ShowsValue(stimulus, digits, m.Argument))
    return at + "reads " + all;
  if (!ReadShownValue(line.back()->Text, value, decimals) || !ShowsValue(value, decimals, want))
    return at + "reads " + all + "for " + Num(want);
  return {};
}

TResult MarkerReadouts(TContext& c, int32_t format) {
  TWindow w = OpenWindow(c, kFormatNames[format]);
  if (!w.Plane) return Refused("no window shows the channel");
  const std::vector<TMarker*> markers = PutMarkers(c, MarkerPlaces(c.Input));
  SaveGrab(Paint(w), std::string("readout ") + kFormatNames[format] + " " + c.Input.Name);
  const std::vector<TTextWritten> texts = Texts(w);
  const ref::TCurve curve = CurveOf(InFormat(format), c.Input);
  for (const TMarker* m : markers) {
    const std::string broken = CheckReadout(texts, *m, ref::ReadAt(curve, m->Argument));
    if (!broken.empty()) return Refused(broken);
  }
  return {};
}

// The read-outs of markers beside a memory shown with the data
// (StoreMemoryOfInput): each value a line shows, the data's in the marker's
// colour and the memory's in its memory colour, is what the reference reads
// of that trace's curve where the marker stands. A line may leave a value
// out where the room is short; the active marker's keeps its memory value.
TResult MemoryReadouts(TContext& c, int32_t format) {
  StoreMemoryOfInput(c);
  TWindow w = OpenWindow(c, kFormatNames[format]);
  if (!w.Plane) return Refused("no window shows the channel");
  c.Scpi("DISP:WIND#:TRAC1:MEM ON");
  const std::vector<TMarker*> markers = PutMarkers(c, MarkerPlaces(c.Input));
  SaveGrab(Paint(w), std::string("memory readout ") + kFormatNames[format] + " " + c.Input.Name);
  const std::vector<TTextWritten> texts = Texts(w);
  TView data = InFormat(format);
  data.Values = DataBesideMemory;
  const ref::TCurve dataCurve = CurveOf(data, c.Input), memoryCurve = CurveOf(InFormat(format), c.Input);
  const QRgb memoryColour = Rgb(ViewProperties->GetMarkerAuxColor(w.Number));
  if (memoryColour == Rgb(ViewProperties->GetMarkerColor(w.Number)))
    return Refused("the memory's values are painted in the colour of the data's");
  const TMarker* active = c.T().MarkerList->GetActive();
  bool activeShowsMemory = false;
  for (const TMarker* m : markers) {
    const std::string at = "the read-out of the marker at " + Num(m->Argument) + " MHz ";
    const std::vector<const TTextWritten*> line = ReadoutLine(texts, *m);
    std::string all;
    for (const TTextWritten* t : line) all += "\"" + t->Text + "\" ";
    for (const TTextWritten* t : line) {
      // Its number and its stimulus stand before the values.
      if (t->Text == std::to_string(m->Tag + 1) || t->Text.find("MHz") != std::string::npos) continue;
      const bool memory = t->Color == memoryColour;
      const double want = ref::ReadAt(memory ? memoryCurve : dataCurve, m->Argument);
      double v = 0;
      int decimals = 0;
      if (Garbage(t->Text) || !ReadShownValue(t->Text, v, decimals) || !ShowsValue(v, decimals, want))
        return Refused(at + "reads " + all + "for the " + (memory ? "memory's " : "data's ") + Num(want) + " in \"" +
                       t->Text + "\"");
      activeShowsMemory = activeShowsMemory || (memory && m == active);
    }
  }
  if (!activeShowsMemory) return Refused("the active marker's read-out shows no memory value");
  return {};
}

// A marker dragged along the graph: while the pointer moves, its read-out
// shows what the curve reads where it stands now.
TResult MarkerDrag(TContext& c) {
  TWindow w = OpenWindow(c, "MLOG");
  if (!w.Plane) return Refused("no window shows the channel");
  TMarker& m = NewMarker(c.T(), c.MarkerAt(kB));
  const QImage& img = Paint(w);
  const TAxes a = AxesOf(img, w, c.Input.Frequencies.front(), c.Input.Frequencies.back());
  if (!a.Found) return Refused("no grid found");
  const ref::TCurve curve = CurveOf(LogMagnitude(), c.Input);
  // The marker's tab on the stimulus axis is where a press grabs it.
  const TTraceRect tab = m.AxisTabRect;
  if (!Shows(tab)) return Refused("the marker has no tab to grab");
  const int y = (tab.Top + tab.Bottom) / 2;
  int x = (tab.Left + tab.Right) / 2;
  w.Plane->PaintBoxMouseDown(1, 0, x, y);
  for (const double to : {c.MarkerAt(kC), c.Mark(kA) + 0.37 * (c.Mark(kD) - c.Mark(kA))}) {
    x = static_cast<int>(std::lround(a.X(std::clamp(to, curve.X.front(), curve.X.back()))));
    w.Plane->PaintBoxMouseMove(1, x, y);
    SaveGrab(Paint(w), "drag " + c.Input.Name);
    const std::string broken = CheckReadout(Texts(w), m, ref::ReadAt(curve, m.Argument));
    if (!broken.empty()) {
      w.Plane->PaintBoxMouseUp(1, 0, x, y);
      return Refused("while dragged: " + broken);
    }
  }
  w.Plane->PaintBoxMouseUp(1, 0, x, y);
  return {};
}

// The value under the pointer on a Smith (R+jX) chart: both parts of the
// impedance of the reflection the chart puts there.
TResult PointerReadout(TContext& c) {
  TWindow w = OpenWindow(c, "SMIT");
  if (!w.Plane) return Refused("no window shows the channel");
  c.Scpi("DISP:WIND#:TRAC1:Y:PDIV 0.1");
  const QImage& img = Paint(w);
  const std::optional<TCircle> circle = ChartCircle(img, w);
  if (!circle) return Refused("no chart circle found");
  const double cx = circle->X, cy = circle->Y, radius = circle->Radius;
  for (const std::pair<double, double>& g : {std::pair<double, double>{0.0, 0.0}, {0.5, 0.25}, {-0.3, -0.6}}) {
    const int px = static_cast<int>(std::lround(cx + g.first * radius)), py = static_cast<int>(std::lround(cy - g.second * radius));
    w.Plane->PaintBoxMouseMove(0, px, py);
    SaveGrab(Paint(w), "pointer " + c.Input.Name);
    const std::vector<TTextWritten> texts = Texts(w);
    // The reflection at the pixel's centre, and the impedance it reads.
    const TComplex r{(px - cx) / radius, (cy - py) / radius};
    const TComplex z = ref::Converted(r, 0);
    // The read-out: the impedance's two parts, the last one with the unit.
    std::vector<double> numbers;
    std::string shown;
    for (size_t i = 0; i < texts.size(); ++i) {
      if (texts[i].Text.find("Ohm") == std::string::npos) continue;
      const TTextWritten* before = nullptr;
      for (const TTextWritten& t : texts)
        if (&t != &texts[i] && std::abs(t.Rect.center().y() - texts[i].Rect.center().y()) <= 2 &&
            t.Rect.right() <= texts[i].Rect.left() + 1 && (!before || t.Rect.left() > before->Rect.left()))
          before = &t;
      if (!before) continue;
      shown = "\"" + before->Text + "\" \"" + texts[i].Text + "\" ";
      numbers = ParseNumbers(before->Text);
      std::string im = texts[i].Text;
      const size_t j = im.find('j');
      const bool negative = im.find('-') != std::string::npos && im.find('-') < j;
      for (double v : ParseNumbers(j == std::string::npos ? im : im.substr(j + 1))) numbers.push_back(negative ? -v : v);
    }
    if (numbers.size() < 2) return Refused("the pointer at (" + std::to_string(px) + ", " + std::to_string(py) + ") reads " + shown);
    // A pixel is a step of the chart: the read-out within a pixel of it.
    const TComplex z1 = ref::Converted(TComplex{r.re + 1.0 / radius, r.im + 1.0 / radius}, 0);
    const double tolerance = std::hypot(z1.re - z.re, z1.im - z.im) + 0.01 * std::hypot(z.re, z.im);
    if (std::fabs(numbers[0] - z.re) > tolerance || std::fabs(numbers[1] - z.im) > tolerance)
      return Refused("the pointer at reflection " + Num(r.re) + Num(r.im) + "j reads " + shown + "for " + Num(z.re) +
                     " " + Num(z.im));
  }
  w.Plane->PaintBoxMouseMove(0, 0, 0);
  return {};
}

// --- Limit and ripple lines, fail marks and the Pass/Fail sign -----------------------

int32_t SignOf(const std::vector<TTextWritten>& texts) {
  for (const TTextWritten& t : texts) {
    if (t.Text == "Pass") return TResult::kPass;
    if (t.Text == "Fail") return TResult::kFail;
  }
  return TResult::kNoVerdict;
}

// Whether a fail mark (a small square of colour c) stands with its corner
// near (x, y): every pixel of its outline that no frame line or text hides
// has the colour.
bool FailMarkAt(const QImage& img, const TAxes& a, const TCover& cover, int x, int y, QRgb c) {
  for (int dy = -2; dy <= 2; ++dy)
    for (int dx = -1; dx <= 1; ++dx) {
      const int x0 = x + dx - 1, y0 = y + dy - 1;
      bool square = true;
      int seen = 0;
      for (int i = 0; i < 4 && square; ++i)
        for (int j = 0; j < 4 && square; ++j) {
          if (i != 0 && i != 3 && j != 0 && j != 3) continue;
          const int px = x0 + i, py = y0 + j;
          if (py == static_cast<int>(a.Top) || py == static_cast<int>(a.Bottom) || cover.Covers(px, py)) continue;
          square = img.valid(px, py) && img.pixel(px, py) == c;
          ++seen;
        }
      if (square && seen >= 6) return true;
    }
  return false;
}

// A fail mark on every point the reference fails (failingPoint, per point:
// two points on one stimulus each their own) and on no point that passes
// (beside a failing stimulus, a point or a segment end of failing, a mark
// may be that one's); where a fail mark of an infinite value stands:
// inside the graph along its edge.
std::string CheckFailMarks(const QImage& img, const TAxes& a, const TCover& cover, const ref::TCurve& curve,
                           const std::vector<bool>& failingPoint, const std::vector<double>& failing, QRgb colour) {
  for (size_t k = 0; k < curve.Count(); ++k) {
    const double f = curve.X[k], v = curve.Y[k];
    if (ref::IsNoData(v)) continue;
    const bool fails = k < failingPoint.size() && failingPoint[k];
    const int x = static_cast<int>(std::floor(a.X(f)));
    // A value beyond the scale has its mark inside the graph at the edge.
    const double row = a.Y(v);
    const int y = static_cast<int>(std::floor(row <= a.Top ? a.Top + 1 : row >= a.Bottom ? a.Bottom - 3 : row));
    const bool marked = FailMarkAt(img, a, cover, x, y, colour);
    const bool hidden = cover.CoversAny(x - 3, x + 3, y - 3, y + 3) || x <= a.Left + 2 || x >= a.Right - 2;
    if (fails && !marked && !hidden)
      return "the failing point at " + Num(f) + " MHz (" + Num(v) + ") has no fail mark at (" + std::to_string(x) + ", " +
             std::to_string(y) + ")";
    // (A failing neighbour's mark a few pixels away may be the one seen.)
    const bool besideFailing = std::any_of(failing.begin(), failing.end(), [&a, f](double s) {
      return std::fabs(a.X(s) - a.X(f)) < 6.0 && std::fabs(s - f) > 1e-9 * f;
    });
    if (!fails && marked && !besideFailing)
      return "the point at " + Num(f) + " MHz (" + Num(v) + ") passes and has a fail mark";
  }
  return {};
}

// A horizontal line of colour c at value v from stimulus f0 to f1, sampled
// away from its ends: where no text or mark stands on it, it is there.
std::string CheckLevelLine(const QImage& img, const TAxes& a, const TCover& cover, double f0, double f1, double v,
                           QRgb c, const std::string& what) {
  const double y = a.Y(v);
  if (y <= a.Top + 1 || y >= a.Bottom - 1) return {};
  const int from = static_cast<int>(std::ceil(std::max(a.X(f0), a.Left))) + 4;
  const int to = static_cast<int>(std::floor(std::min(a.X(f1), a.Right))) - 4;
  int sampled = 0, missing = 0, column = 0;
  for (int x = from; x < to; x += 3) {
    if (cover.CoversAny(x, x, static_cast<int>(y) - 2, static_cast<int>(y) + 2)) continue;
    const std::vector<int> rows = RowsOf(img, cover, x, static_cast<int>(y) - 3, static_cast<int>(y) + 3, c);
    ++sampled;
    if (std::none_of(rows.begin(), rows.end(), [y](int r) { return std::fabs(r - std::floor(y)) <= 1.0; }))
      ++missing, column = x;
  }
  if (missing * 5 > sampled)
    return what + " at " + Num(v) + " is not painted at row " + Num(std::floor(y)) + " in " + std::to_string(missing) +
           " of " + std::to_string(sampled) + " columns (column " + std::to_string(column) + ")";
  return {};
}

// The window in log magnitude painted after setup, its texts and axes.
struct TPainted {
  TWindow W;
  QImage Image;
  std::vector<TTextWritten> Texts;
  TCover Cover;
  TAxes Axes;
};

std::optional<TPainted> PaintedAfter(TContext& c, const std::function<void()>& setup, const std::string& grab) {
  TPainted p;
  p.W = OpenWindow(c, "MLOG");
  if (!p.W.Plane) return std::nullopt;
  setup();
  p.Image = Paint(p.W);
  SaveGrab(p.Image, grab + " " + c.Input.Name);
  p.Texts = Texts(p.W);
  p.Cover = CoverOf(p.Texts);
  p.Axes = AxesOf(p.Image, p.W, c.Input.Frequencies.front(), c.Input.Frequencies.back());
  if (!p.Axes.Found) return std::nullopt;
  return p;
}

TResult LimitPainting(TContext& c) {
  const std::optional<TPainted> p = PaintedAfter(c, [&c] {
    LimitTable(c);
    c.Scpi("CALC#:LIM:DISP ON;:DISP:FSIG ON");
  }, "limits");
  if (!p) return Refused("no window with a grid shows the channel");
  const double beg = std::min(c.Mark(kA), c.Mark(kD)), end = std::max(c.Mark(kA), c.Mark(kD));
  for (const double level : {-1.0, -10.0}) {
    const std::string broken = CheckLevelLine(p->Image, p->Axes, p->Cover, beg, end, level, p->W.Aux, "the limit line");
    if (!broken.empty()) return Refused(broken);
  }
  const ref::TCurve curve = CurveOf(LogMagnitude(), c.Input);
  const ref::TLimitOutcome o = ref::LimitTest(curve, LimitLines()(c.Input));
  const std::string marks = CheckFailMarks(p->Image, p->Axes, p->Cover, curve, o.FailingPoint, o.Failing, p->W.Limit);
  if (!marks.empty()) return Refused(marks);
  const int32_t sign = SignOf(p->Texts);
  if (sign != o.Verdict)
    return Refused(std::string("the sign reads ") + (sign == TResult::kPass ? "Pass" : sign == TResult::kFail ? "Fail" : "nothing") +
                   " where the test " + (o.Verdict == TResult::kPass ? "passes" : o.Verdict == TResult::kFail ? "fails" : "compares nothing"));
  return {};
}

// The ripple lines: each tested segment's band (its mean -+ half its limit)
// where the scale puts it, a fail mark on every point beyond the band and on
// none within it.
TResult RipplePainting(TContext& c) {
  const std::optional<TPainted> p = PaintedAfter(c, [&c] {
    RippleTable(c);
    c.Scpi("CALC#:RLIM:DISP:LINE ON;:DISP:FSIG ON");
  }, "ripple");
  if (!p) return Refused("no window with a grid shows the channel");
  const ref::TCurve curve = CurveOf(LogMagnitude(), c.Input);
  const std::vector<ref::TRippleSegment> segments = RippleLines()(c.Input);
  const ref::TRippleOutcome o = ref::RippleTest(curve, segments);
  std::vector<double> failing;
  std::vector<bool> failingPoint(curve.Count(), false);
  for (size_t i = 0; i < segments.size(); ++i) {
    const double mean = o.Mean[i], half = 0.5 * segments[i].Limit;
    if (ref::IsFinite(mean))
      for (const double level : {mean - half, mean + half}) {
        const std::string broken =
            CheckLevelLine(p->Image, p->Axes, p->Cover, segments[i].Beg, segments[i].End, level, p->W.Aux, "the ripple line");
        if (!broken.empty()) return Refused(broken);
      }
    // Beyond the band (a value no band holds, as beside an infinite mean:
    // beyond it).
    for (size_t k : ref::PointsUnder(curve, segments[i].Beg, segments[i].End))
      if (ref::HasData(curve.Y[k]) && !(std::fabs(curve.Y[k] - mean) <= half)) {
        failing.push_back(curve.X[k]);
        failingPoint[k] = true;
      }
  }
  const std::string marks = CheckFailMarks(p->Image, p->Axes, p->Cover, curve, failingPoint, failing, p->W.Limit);
  return marks.empty() ? TResult{} : Refused(marks);
}

// --- Gate marks -----------------------------------------------------------------------

// The gate on the time axis (in ns): its marks stand at the gate's start
// and stop, on the curve of the reference's transform of the gated values
// (TraceReference.h) there, on the time axis computed from the grid; on the
// graph's bottom line where the curve has no data (where the reference
// reads an infinity, no finite value: at that edge or on the bottom line).
TResult GateMarks(TContext& c) {
  TMeasurement& t = c.T();
  t.SetMetricSystem(0);
  t.SetGatingStart(-3e-9);
  t.SetGatingStop(3e-9);
  t.SetEnableTransform(true);
  t.SetEnableGating(true);
  TWindow w = OpenWindow(c, "MLOG", TScale{-40.0, 10.0});
  if (!w.Plane) return Refused("no window shows the channel");
  const QImage& img = Paint(w);
  SaveGrab(img, "gate " + c.Input.Name);
  const std::vector<double>& f = c.Input.Frequencies;
  const auto [start, stop] = ref::NewTimeWindow(f);
  const std::vector<double> axis = ref::TimeAxis(f.size(), start, stop);
  const ref::TCurve curve =
      ref::CurveOf(axis, ref::Transformed(f, ref::Gated(f, c.Input.Values(), 0, 1, -3.0, 3.0), 0, 6.0, start, stop), 0);
  if (curve.Count() < 2) return Refused("no time axis");
  const TAxes a = AxesOf(img, w, curve.X.front(), curve.X.back());
  if (!a.Found) return Refused("no grid found");
  // The start's mark stands right of its stimulus, the stop's left of it.
  for (const auto& [area, at] : {std::pair<size_t, double>{GateStartArea, -3.0}, {GateStopArea, 3.0}}) {
    const TTraceRect r = t.FieldAreas[area].Rect;
    if (!Shows(r)) return Refused("the gate mark at " + Num(at) + " ns is not shown");
    const double v = ref::ReadAt(curve, at);
    std::vector<double> rows = {ref::IsNoData(v) ? a.Bottom : std::clamp(a.Y(v), a.Top, a.Bottom)};
    if (ref::IsInfinite(v)) rows.push_back(a.Bottom);
    const int side = area == GateStartArea ? r.Left : r.Right;
    const bool onCurve =
        std::any_of(rows.begin(), rows.end(), [&r](double y) { return y >= r.Top - 1.5 && y <= r.Bottom + 1.5; });
    if (std::fabs(side - a.X(at)) > 1.5 || !onCurve)
      return Refused("the gate mark at " + Num(at) + " ns stands at (" + std::to_string(r.Left) + ", " +
                     std::to_string(r.Top) + ".." + std::to_string(r.Bottom) + "); the curve reads " + Num(v) +
                     " there, at (" + Num(a.X(at)) + ", " + Num(rows.front()) + ")");
  }
  return {};
}

// --- Statistics -------------------------------------------------------------------

std::string Trimmed(const std::string& s) {
  const size_t a = s.find_first_not_of(' '), b = s.find_last_not_of(' ');
  return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

const TTextWritten* ValueBeside(const std::vector<TTextWritten>& texts, const std::string& label) {
  const TTextWritten* at = nullptr;
  for (const TTextWritten& t : texts)
    if (Trimmed(t.Text) == label) at = &t;
  if (!at) return nullptr;
  const TTextWritten* best = nullptr;
  for (const TTextWritten& t : texts)
    if (&t != at && std::abs(t.Rect.center().y() - at->Rect.center().y()) <= 2 && t.Rect.left() > at->Rect.left() &&
        (!best || t.Rect.left() < best->Rect.left()))
      best = &t;
  return best;
}

// The statistics read-out: mean, s.dev and p-p of the reference, to the
// digits shown.
TResult StatisticsPainting(TContext& c) {
  TWindow w = OpenWindow(c, "MLOG");
  if (!w.Plane) return Refused("no window shows the channel");
  c.Scpi("CALC#:MST ON");
  SaveGrab(Paint(w), "statistics " + c.Input.Name);
  const std::vector<TTextWritten> texts = Texts(w);
  const ref::TStatistics s = ref::Statistics(CurveOf(LogMagnitude(), c.Input));
  for (const auto& [label, want] : {std::pair<const char*, double>{"mean", s.Mean}, {"s.dev", s.Deviation}, {"p-p", s.Max - s.Min}}) {
    const TTextWritten* t = ValueBeside(texts, label);
    if (!t) return Refused(std::string("the read-out shows no ") + label);
    double v = 0;
    int decimals = 0;
    if (Garbage(t->Text) || !ReadShownValue(t->Text, v, decimals) || !ShowsValue(v, decimals, want))
      return Refused(std::string("the read-out's ") + label + " reads \"" + t->Text + "\" for " + Num(want));
  }
  return {};
}

// A row of the window: it reads back what was painted and refuses, saying
// what it found, where the picture differs from what the reference reads.
TRow WindowRow(std::string name, std::function<TResult(TContext&)> run, bool linear = false) {
  const TKindOf painted = Checked("a painting", [](const TTrace&, const TResult& got) {
    return got.Nothing ? std::vector<std::string>{got.Why} : std::vector<std::string>{};
  });
  TRow row = OnRoad(TRoad::Scpi, Row(std::move(name), painted, std::move(run)));
  row.NeedsLinearSweep = linear;
  return row;
}

}  // namespace

void PaintingRows(std::vector<TRow>& rows) {
  const auto window = [&rows](std::string name, std::function<TResult(TContext&)> run, bool linear = false) {
    rows.push_back(WindowRow(std::move(name), std::move(run), linear));
  };
  window("Window curve, log magnitude", [](TContext& c) { return ScreenCurve(c, InFormat(0)); });
  window("Window curve, phase", [](TContext& c) { return ScreenCurve(c, InFormat(1)); });
  window("Window curve, group delay", [](TContext& c) { return ScreenCurve(c, InFormat(3)); });
  window("Window memory trace", MemoryCurve);
  window("Printed image, curve", PrintedCurve);
  window("Window Smith chart", [](TContext& c) { return ChartCurve(c, true); });
  window("Window polar chart", [](TContext& c) { return ChartCurve(c, false); });
  window("Window marker flags, log magnitude", [](TContext& c) { return MarkerFlags(c, InFormat(0)); });
  window("Window marker flags, phase", [](TContext& c) { return MarkerFlags(c, InFormat(1)); });
  window("Window marker tracking", MarkerTracking);
  window("Window marker read-out, log magnitude", [](TContext& c) { return MarkerReadouts(c, 0); });
  window("Window marker read-out, SWR", [](TContext& c) { return MarkerReadouts(c, 4); });
  window("Window marker drag read-out", MarkerDrag);
  window("Window pointer read-out, Smith chart", PointerReadout);
  window("Window limit lines, fail marks and sign", LimitPainting);
  window("Window ripple lines and fail marks", RipplePainting);
  window("Window gate marks", GateMarks, true);
  window("Window statistics read-out", StatisticsPainting);
}

void HeldPaintingRows(std::vector<TRow>& rows) {
  for (const TShown& held : HoldViews()) {
    rows.push_back(WindowRow("Window curve, log magnitude" + held.Suffix,
                             [held](TContext& c) { return ScreenCurve(c, held.View, held.Suffix); }));
    rows.push_back(WindowRow("Window marker flags, log magnitude" + held.Suffix,
                             [held](TContext& c) { return MarkerFlags(c, held.View, held.Suffix); }));
  }
}

void MemoryPaintingRows(std::vector<TRow>& rows) {
  rows.push_back(WindowRow("Window marker read-out beside a memory, log magnitude",
                           [](TContext& c) { return MemoryReadouts(c, 0); }));
  rows.push_back(WindowRow("Window marker read-out beside a memory, SWR", [](TContext& c) { return MemoryReadouts(c, 4); }));
}

}  // namespace trace_consumers
