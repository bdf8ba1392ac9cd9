// What the channel window paints of a trace, read back from its pixels
// and texts: where the curve lands, where the marker flags stand, what the
// marker read-out and the statistics say, where the limit lines, the fail
// marks and the Pass/Fail sign are, and the same curve in the saved and
// printed image of the screen.
//
// Where a value lands is computed here from the scale a user set (the
// reference level at its division, the scale per division, the graph's
// rectangle) and the axis (start and stop), never asked of the painter; a
// row that finds the window painting elsewhere is refused with what it
// found, so that the table reports it. What a row gives otherwise (a pixel
// row per point, a read-out's number, a sign) is compared by the table
// with the fully measured trace or with the channel of the points with
// data alone. Grabs are written to $OVRA_PAINT_GRABS when it is set.
#include <QByteArray>
#include <QImage>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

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

namespace trace_consumers {

namespace {

using display_test::TTextRecorder;
using display_test::TTextWritten;

// The scale every painting row sets: -10 dB at the middle division, 2 dB a
// division (0 dB at the top, -20 dB at the bottom of ten divisions).
constexpr double kRefLevel = -10.0, kPerDivision = 2.0;
constexpr int kRefPosition = 5;
// How far a painted pixel may lie from where the scale puts it (the
// painter rounds, and a wide line spreads).
constexpr int kSlack = 2;

std::string Num(double v) {
  char b[40];
  std::snprintf(b, sizeof b, "%.6g", v);
  return b;
}

// The channel's window with the row's trace, painted.
struct TWindow {
  TRangeView* View = nullptr;
  TDrawingPlane* Plane = nullptr;
  TMeasurement* Trace = nullptr;
  QRect Graph;
  int Number = 0;  // the trace's number in the channel (its colour)
  QRgb Curve = 0, Marker = 0, Limit = 0, Aux = 0;
  int Divisions = 10;
  double F0 = 0, FN = 0;

  // The column of stimulus f (MHz) and the row of value v (dB) where the
  // scale puts them; an infinite value at the graph's edge.
  int X(double f) const {
    return FN == F0 ? Graph.left() : Graph.left() + static_cast<int>(std::lround((f - F0) / (FN - F0) * Graph.width()));
  }
  double Top() const { return kRefLevel + (Divisions - kRefPosition) * kPerDivision; }
  int Y(double v) const {
    const int bottom = Graph.top() + Graph.height();
    if (IsInfinite(v)) return v > 0 ? Graph.top() : bottom;
    const double y = Graph.top() + (Top() - v) / (Divisions * kPerDivision) * Graph.height();
    return static_cast<int>(std::lround(std::clamp(y, Graph.top() - 1.0, bottom + 1.0)));
  }
};

QRgb Rgb(TColor c) { return ovra::platform::ToQColor(c).rgb(); }

// The trace's window with the painting rows' scale, its log-magnitude
// format unless told.
TWindow OpenWindow(TContext& c, const char* format = "MLOG") {
  // The channel's window active: the program shows the active channel's
  // window alone.
  c.Scpi(std::string("DISP:WIND#:ACT;:CALC#:FORM ") + format + ";:DISP:WIND#:TRAC1:Y:PDIV " + Num(kPerDivision) +
         ";:DISP:WIND#:TRAC1:Y:RLEV " + Num(kRefLevel) + ";:DISP:WIND#:TRAC1:Y:RPOS " + std::to_string(kRefPosition));
  TWindow w;
  w.View = RemoteSteps::ChannelView(c.Channel);
  w.Trace = &c.Bench.Trace(c.Channel);
  if (!w.View) return w;
  // The program runs without a screen: its windows are laid out as on one.
  ovra::platform::LayOutUnshownWindow(MainFrm);
  w.Plane = w.View->DrawingPlane();
  w.Number = std::max(0, w.View->Traces().IndexOf(w.Trace));
  w.Divisions = w.View->Divisions;
  w.F0 = c.Input.Frequencies.front();
  w.FN = c.Input.Frequencies.back();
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
  // Whether any pixel of the box x0..x1, y0..y1 is hidden.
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

// Rows y of the pixels of colour c in columns x0..x1 within [top, bottom],
// outside the texts.
std::vector<int> RowsOf(const QImage& img, const TCover& cover, int x0, int x1, int top, int bottom, QRgb c) {
  std::vector<int> rows;
  for (int y = top; y <= bottom; ++y)
    for (int x = x0; x <= x1; ++x)
      if (img.valid(x, y) && img.pixel(x, y) == c && !cover.Covers(x, y)) {
        rows.push_back(y);
        break;
      }
  return rows;
}

bool Near(const std::vector<int>& rows, int y) {
  return std::any_of(rows.begin(), rows.end(), [y](int r) { return std::abs(r - y) <= kSlack; });
}

// The log magnitude of point k of the input (dB).
double LogMagnitude(const TTrace& in, size_t k) {
  const TComplex z = in.Value(k);
  if (!::HasData(z.re) || !::HasData(z.im)) return kNoData;
  if (IsInfinite(z.re) || IsInfinite(z.im)) return kInfinity;
  return 20.0 * std::log10(std::hypot(z.re, z.im));
}

// The SWR of point k: infinite at a reflection of 1 and more.
double Swr(const TTrace& in, size_t k) {
  const double db = LogMagnitude(in, k);
  if (IsNoData(db)) return kNoData;
  const double m = std::pow(10.0, db / 20.0);
  return m >= 1.0 ? kInfinity : (1.0 + m) / (1.0 - m);
}

// Where the curve of image img lands at each point of the input, per
// point the column the axis puts it at and the row the curve is painted
// at there (the row the scale puts the value at, the graph's edge for an
// infinite one); no data where the column holds no curve (a gap). A curve
// painted elsewhere than the scale says, or a line across a point without
// data, refuses the result with what it found.
TResult CurvePlaces(const TWindow& w, const QImage& img, const TCover& cover, const TTrace& in,
                    const std::string& what) {
  TResult r;
  r.Keys = 1;
  r.Values = 1;
  const int top = w.Graph.top() - 3, bottom = w.Graph.top() + w.Graph.height() + 3;
  const size_t n = in.Count();
  for (size_t k = 0; k < n; ++k) {
    const int x = w.X(in.Frequencies[k]);
    // The columns of the point within the graph (the reference arrows in
    // the trace's colour stand beside it).
    const int x0 = std::max(x - 1, w.Graph.left()), x1 = std::min(x + 1, w.Graph.left() + w.Graph.width());
    const std::vector<int> rows = RowsOf(img, cover, x0, x1, top, bottom, w.Curve);
    const double v = LogMagnitude(in, k);
    if (!in.HasData(k)) {
      // No segment to or from it: the columns between it and its
      // neighbours hold no curve either, away from the neighbours' own
      // columns.
      for (size_t j : {k - 1, k + 1}) {
        if (j >= n) continue;
        const int xj = w.X(in.Frequencies[j]);
        const int a = std::min(x, xj) + 2, b = std::max(x, xj) - 2;
        if (a <= b && !RowsOf(img, cover, a, b, top, bottom, w.Curve).empty())
          return Refused(what + ": a line is painted between point " + std::to_string(k) +
                         " (no data) and point " + std::to_string(j));
      }
      r.Points.push_back({static_cast<double>(x), rows.empty() ? kNoData : static_cast<double>(rows.front())});
      continue;
    }
    const int y = w.Y(v);
    // An infinite value stands at the graph's edge: the curve runs there
    // from a finite neighbour, and leaves the graph (along its frame)
    // between infinite ones, as any value beyond the scale does; it never
    // shows inside the graph.
    const bool offGraph = IsInfinite(v) && !std::any_of(rows.begin(), rows.end(), [&w](int row) {
      return row > w.Graph.top() + kSlack && row < w.Graph.top() + w.Graph.height() - kSlack;
    });
    if (IsInfinite(v) && !Near(rows, y) && offGraph) {
      r.Points.push_back({static_cast<double>(x), static_cast<double>(y)});
      continue;
    }
    // Where a text hides the place, the curve cannot be seen there.
    if (!Near(rows, y) && !cover.CoversAny(x - 1, x + 1, y - kSlack, y + kSlack)) {
      std::string found = rows.empty() ? "nothing" : "rows " + std::to_string(rows.front()) + ".." +
                                                         std::to_string(rows.back());
      return Refused(what + ": at point " + std::to_string(k) + " (" + Num(in.Frequencies[k]) + " MHz, " + Num(v) +
                     " dB) column " + std::to_string(x) + " holds " + found + " of the curve; the scale puts it at row " +
                     std::to_string(y));
    }
    r.Points.push_back({static_cast<double>(x), static_cast<double>(y)});
  }
  return r;
}

// --- The curve ---------------------------------------------------------------

TResult ScreenCurve(TContext& c) {
  TWindow w = OpenWindow(c);
  if (!w.Plane) return Refused("no window shows the channel");
  const QImage& img = Paint(w);
  SaveGrab(img, "curve " + c.Input.Name);
  return CurvePlaces(w, img, CoverOf(Texts(w)), c.Input, "the window");
}

// The screen's image saved by a client (the image a print prints): the
// channel's window in it shows the curve where the screen does.
TResult PrintedCurve(TContext& c) {
  TWindow w = OpenWindow(c);
  if (!w.Plane || !MainFrm) return Refused("no window shows the channel");
  const QImage screen = Paint(w);
  std::vector<std::string> errors;
  c.Scpi("HCOP:IMAG NORM;:MMEM:STOR:IMAG 'consumers.png'", &errors);
  if (!errors.empty()) return Refused(errors[0]);
  QImage printed;
  const std::string path = c.Bench.ScratchFile("Image/consumers.png");
  if (!printed.load(QString::fromStdString(path))) return Refused("the image \"" + path + "\" cannot be read");
  printed = printed.convertToFormat(QImage::Format_RGB32);
  std::remove(path.c_str());
  // The windows stand in the image as in the graph area, below the line
  // of the date and time.
  const QWidget* area = MainFrm->GraphArea();
  const QPoint at = w.Plane->mapTo(area, QPoint(0, 0)) + QPoint(0, printed.height() - area->height());
  const QImage window = printed.copy(QRect(at, w.Plane->size()));
  SaveGrab(window, "printed " + c.Input.Name);
  // Pixel for pixel the curve of the screen, in the graph.
  const QRect g = w.Graph.adjusted(-2, -2, 2, 2);
  for (int y = g.top(); y <= g.bottom(); ++y)
    for (int x = g.left(); x <= g.right(); ++x) {
      if (!screen.valid(x, y) || !window.valid(x, y)) continue;
      const bool a = screen.pixel(x, y) == w.Curve, b = window.pixel(x, y) == w.Curve;
      if (a != b)
        return Refused("the image " + std::string(b ? "has" : "lacks") + " a pixel of the curve at (" +
                       std::to_string(x) + ", " + std::to_string(y) + ") that the screen " + (a ? "has" : "lacks"));
    }
  return CurvePlaces(w, window, CoverOf(Texts(w)), c.Input, "the printed image");
}

// --- Markers -----------------------------------------------------------------

// The points the markers stand on: the first, a middle and the last point
// (where the inputs hold no data and infinities) and two between.
const std::vector<size_t>& MarkedPoints() {
  static const std::vector<size_t> points = {0, 3, 10, 16, 20};
  return points;
}

std::vector<TMarker*> PutMarkers(TContext& c) {
  std::vector<TMarker*> markers;
  for (size_t k : MarkedPoints()) markers.push_back(&NewMarker(c.T(), c.Input.Frequencies[k]));
  return markers;
}

bool Shows(const TTraceRect& r) { return r.Right > r.Left && r.Bottom > r.Top; }

int CountColour(const QImage& img, const TTraceRect& r, QRgb c) {
  int n = 0;
  for (int y = r.Top; y <= r.Bottom; ++y)
    for (int x = r.Left; x <= r.Right; ++x) n += img.valid(x, y) && img.pixel(x, y) == c;
  return n;
}

// Per point the row of its marker's flag tip (the flag stands above the
// point, or hangs below it at the graph's top); no data for a point
// without a marker, and for a marker on no data, which has no flag (a flag
// would read as a value) but its tab on the stimulus axis. A flag
// elsewhere than the point's place, or missing, refuses the result.
TResult MarkerFlags(TContext& c) {
  TWindow w = OpenWindow(c);
  if (!w.Plane) return Refused("no window shows the channel");
  const std::vector<TMarker*> markers = PutMarkers(c);
  const QImage& img = Paint(w);
  SaveGrab(img, "flags " + c.Input.Name);
  TResult r;
  r.Keys = 1;
  r.Values = 1;
  for (size_t k = 0; k < c.Input.Count(); ++k) r.Points.push_back({double(w.X(c.Input.Frequencies[k])), kNoData});
  for (size_t i = 0; i < markers.size(); ++i) {
    const size_t k = MarkedPoints()[i];
    const TMarker& m = *markers[i];
    const int x = w.X(c.Input.Frequencies[k]);
    const std::string at = "the marker at point " + std::to_string(k) + " (" + Num(LogMagnitude(c.Input, k)) + " dB) ";
    if (!c.Input.HasData(k)) {
      if (Shows(m.DataLabelRect)) return Refused(at + "has a flag");
      if (!Shows(m.AxisTabRect) || CountColour(img, m.AxisTabRect, w.Marker) == 0)
        return Refused(at + "has no tab on the stimulus axis");
      continue;
    }
    if (!Shows(m.DataLabelRect)) return Refused(at + "has no flag");
    if (CountColour(img, m.DataLabelRect, w.Marker) == 0) return Refused(at + "has its flag's place but no flag painted");
    const int tipX = (m.DataLabelRect.Left + m.DataLabelRect.Right) / 2;
    const int tipY = m.DataLabelBelow ? m.DataLabelRect.Top : m.DataLabelRect.Bottom;
    const int y = std::clamp(w.Y(LogMagnitude(c.Input, k)), w.Graph.top(), w.Graph.top() + w.Graph.height());
    if (std::abs(tipX - x) > kSlack + 1 || std::abs(tipY - y) > kSlack)
      return Refused(at + "has its flag's tip at (" + std::to_string(tipX) + ", " + std::to_string(tipY) +
                     "); the scale puts the point at (" + std::to_string(x) + ", " + std::to_string(y) + ")");
    r.Points[k][1] = tipY;
  }
  return r;
}

// A read-out's value as a user reads it: a number, "no data", or the
// infinity sign with its sign; anything else (a "nan", an "inf", an empty
// field) is garbage.
bool ReadValue(const std::string& text, double& v, int& decimals) {
  decimals = 0;
  if (text.find("no data") != std::string::npos) {
    v = kNoData;
    return text.find_first_of("0123456789") == std::string::npos;
  }
  const size_t sign = text.find("\xE2\x88\x9E");
  if (sign != std::string::npos) {
    v = text.find('-') != std::string::npos && text.find('-') < sign ? -kInfinity : kInfinity;
    return text.find_first_of("0123456789") == std::string::npos;
  }
  size_t at = text.find_first_not_of(' ');
  if (at == std::string::npos) return false;
  const char* begin = text.c_str() + at;
  char* end = nullptr;
  v = std::strtod(begin, &end);
  if (end == begin || !std::isfinite(v)) return false;
  const char* dot = std::strchr(begin, '.');
  if (dot && dot < end) decimals = static_cast<int>(end - dot - 1);
  // Only a unit may follow.
  for (const char* p = end; *p; ++p)
    if (std::isdigit(static_cast<unsigned char>(*p))) return false;
  return true;
}

bool Garbage(const std::string& text) {
  std::string low;
  for (char ch : text) low += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return low.find("nan") != std::string::npos || low.find("inf") != std::string::npos;
}

// The marker read-out lines in a format: per marked point the value its
// line shows, read back from the painted texts; it must be the value of
// the point (to the last digit shown: the read-out cuts its digits),
// "no data" for no data and the infinity
// sign for an infinite value, and its stimulus the point's.
TResult MarkerReadouts(TContext& c, const char* format, double (*expected)(const TTrace&, size_t)) {
  TWindow w = OpenWindow(c, format);
  if (!w.Plane) return Refused("no window shows the channel");
  const std::vector<TMarker*> markers = PutMarkers(c);
  SaveGrab(Paint(w), std::string("readout ") + format + " " + c.Input.Name);
  const std::vector<TTextWritten> texts = Texts(w);
  TResult r;
  r.Keys = 1;
  r.Values = 1;
  for (size_t k = 0; k < c.Input.Count(); ++k) r.Points.push_back({c.Input.Frequencies[k], kNoData});
  for (size_t i = 0; i < markers.size(); ++i) {
    const size_t k = MarkedPoints()[i];
    const TMarker& m = *markers[i];
    const std::string at = "the read-out of the marker at point " + std::to_string(k) + " ";
    const QRect rows(m.ReadoutRowsRect.Left, m.ReadoutRowsRect.Top, m.ReadoutRowsRect.Right - m.ReadoutRowsRect.Left,
                     m.ReadoutRowsRect.Bottom - m.ReadoutRowsRect.Top);
    std::vector<const TTextWritten*> line;
    for (const TTextWritten& t : texts)
      if (rows.height() > 0 && rows.contains(t.Rect.center())) line.push_back(&t);
    if (line.size() < 3) return Refused(at + "shows " + std::to_string(line.size()) + " texts");
    std::sort(line.begin(), line.end(), [](auto* a, auto* b) { return a->Rect.left() < b->Rect.left(); });
    std::string all;
    for (const TTextWritten* t : line) all += "\"" + t->Text + "\" ";
    for (const TTextWritten* t : line)
      if (Garbage(t->Text)) return Refused(at + "reads " + all);
    double stimulus = 0, value = 0;
    int digits = 0, decimals = 0;
    if (!ReadValue(line[1]->Text, stimulus, digits) || line[1]->Text.find("MHz") == std::string::npos ||
        std::fabs(stimulus - c.Input.Frequencies[k]) > 1e-6)
      return Refused(at + "reads " + all + "for " + Num(c.Input.Frequencies[k]) + " MHz");
    const std::string& shown = line.back()->Text;
    const double want = expected(c.Input, k);
    if (!ReadValue(shown, value, decimals) ||
        !(IsNoData(want) ? IsNoData(value)
          : IsInfinite(want) ? value == want
                             : IsFinite(value) && std::fabs(value - want) < std::pow(10.0, -decimals) + 1e-9))
      return Refused(at + "reads " + all + "for " + Num(want));
    r.Points[k][1] = value;
  }
  return r;
}

double LogMagnitudeOf(const TTrace& in, size_t k) { return LogMagnitude(in, k); }
double SwrOf(const TTrace& in, size_t k) { return Swr(in, k); }

// --- Limit lines, fail marks and the Pass/Fail sign ---------------------------------

// The sign the window writes: pass, fail, or none.
int32_t SignOf(const std::vector<TTextWritten>& texts) {
  for (const TTextWritten& t : texts) {
    if (t.Text == "Pass") return TResult::kPass;
    if (t.Text == "Fail") return TResult::kFail;
  }
  return TResult::kNoVerdict;
}

// Whether a fail mark (a small square of colour c) stands with its
// corner near (x, y): every pixel of its outline that no frame line or
// text hides has the colour.
bool FailMarkAt(const QImage& img, const TWindow& w, const TCover& cover, int x, int y, QRgb c) {
  const int frameTop = w.Graph.top() - 1, frameBottom = w.Graph.top() + w.Graph.height();
  for (int dy = -kSlack; dy <= kSlack; ++dy)
    for (int dx = -kSlack; dx <= kSlack; ++dx) {
      const int x0 = x + dx - 1, y0 = y + dy - 1;
      bool square = true;
      int seen = 0;
      for (int i = 0; i < 4 && square; ++i)
        for (int j = 0; j < 4 && square; ++j) {
          if (i != 0 && i != 3 && j != 0 && j != 3) continue;
          const int px = x0 + i, py = y0 + j;
          if (py == frameTop || py == frameBottom || cover.Covers(px, py)) continue;
          square = img.valid(px, py) && img.pixel(px, py) == c;
          ++seen;
        }
      if (square && seen >= 6) return true;
    }
  return false;
}

// The limit lines (an upper one at -1 dB, a lower one at -10 dB over
// points 3 to 16, in the trace's second colour) where the scale puts them, a fail mark on every point
// with data beyond them and on no other, and the sign: "Fail" where a
// point fails, "Pass" where every point with data in the lines' range
// passes, none where the lines cover no point with data. Gives the sign
// and the stimuli of the points marked as failing.
TResult LimitPainting(TContext& c) {
  TWindow w = OpenWindow(c);
  if (!w.Plane) return Refused("no window shows the channel");
  LimitTable(c);
  c.Scpi("CALC#:LIM:DISP ON;:DISP:FSIG ON");
  const QImage& img = Paint(w);
  SaveGrab(img, "limits " + c.Input.Name);
  const std::vector<TTextWritten> texts = Texts(w);
  const TCover cover = CoverOf(texts);
  const double beg = c.At(kA), end = c.At(kD);
  // The lines: sampled along their length, away from their ends.
  for (int x = w.X(beg) + 4; x < w.X(end) - 4; x += 7)
    for (double level : {-1.0, -10.0}) {
      const int y = w.Y(level);
      if (cover.CoversAny(x, x, y - kSlack, y + kSlack)) continue;
      if (!Near(RowsOf(img, cover, x, x, y - kSlack - 1, y + kSlack + 1, w.Aux), y))
        return Refused("the limit line at " + Num(level) + " dB is not painted at row " + std::to_string(y) +
                       " in column " + std::to_string(x));
    }
  TResult r;
  r.Verdict = SignOf(texts);
  bool compared = false, failed = false;
  for (size_t k = 0; k < c.Input.Count(); ++k) {
    const double f = c.Input.Frequencies[k];
    if (f < beg || f > end) continue;
    const double v = LogMagnitude(c.Input, k);
    const bool fails = c.Input.HasData(k) && (v > -1.0 || v < -10.0);
    compared |= c.Input.HasData(k);
    failed |= fails;
    // The mark of an infinite value stands inside the graph along its
    // edge.
    const int x = w.X(f);
    const int y = !c.Input.HasData(k) ? w.Graph.top()
                  : IsInfinite(v)     ? (v > 0 ? w.Graph.top() + 1 : w.Graph.top() + w.Graph.height() - 3)
                                      : w.Y(v);
    const bool marked = c.Input.HasData(k) && FailMarkAt(img, w, cover, x, y, w.Limit);
    if (fails && !marked && !cover.CoversAny(x - 2, x + 3, y - 2, y + 3))
      return Refused("the failing point " + std::to_string(k) + " (" + Num(v) + " dB) has no fail mark at (" +
                     std::to_string(x) + ", " + std::to_string(y) + ")");
    if (!fails && marked)
      return Refused("the point " + std::to_string(k) + " (" + Num(v) + " dB) has a fail mark");
    if (marked) r.Stimuli.push_back(f);
  }
  const int32_t sign = !compared ? TResult::kNoVerdict : failed ? TResult::kFail : TResult::kPass;
  if (r.Verdict != sign)
    return Refused(std::string("the sign reads ") +
                   (r.Verdict == TResult::kPass ? "Pass" : r.Verdict == TResult::kFail ? "Fail" : "nothing") +
                   " where the points with data " + (!compared ? "are none" : failed ? "fail" : "pass"));
  return r;
}

// --- Statistics -------------------------------------------------------------------

std::string Trimmed(const std::string& s) {
  const size_t a = s.find_first_not_of(' '), b = s.find_last_not_of(' ');
  return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

// The text written right of a label on its line of the read-out.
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

// The statistics of the trace as the read-out writes them: mean, s.dev
// and p-p, read back as numbers ("no data" over nothing); the mean and
// the peak-to-peak of the measured points to the digits shown (an
// infinite value makes them infinite).
TResult StatisticsPainting(TContext& c) {
  TWindow w = OpenWindow(c);
  if (!w.Plane) return Refused("no window shows the channel");
  c.Scpi("CALC#:MST ON");
  SaveGrab(Paint(w), "statistics " + c.Input.Name);
  const std::vector<TTextWritten> texts = Texts(w);
  TResult r;
  double sum = 0, lo = kInfinity, hi = -kInfinity;
  int32_t count = 0;
  for (size_t k = 0; k < c.Input.Count(); ++k) {
    if (!c.Input.HasData(k)) continue;
    const double v = LogMagnitude(c.Input, k);
    sum += v;
    lo = std::min(lo, v);
    hi = std::max(hi, v);
    ++count;
  }
  const double mean = count ? sum / count : kNoData, pp = count ? hi - lo : kNoData;
  for (const char* label : {"mean", "s.dev", "p-p"}) {
    const TTextWritten* t = ValueBeside(texts, label);
    if (!t) return Refused(std::string("the read-out shows no ") + label);
    double v = 0;
    int decimals = 0;
    if (Garbage(t->Text) || !ReadValue(t->Text, v, decimals))
      return Refused(std::string("the read-out's ") + label + " reads \"" + t->Text + "\"");
    // The deviation is the table's to compare (with the channel of the
    // points with data alone).
    const std::string name = label;
    const double want = name == "mean" ? mean : name == "p-p" ? pp : v;
    const bool same = IsNoData(want)     ? IsNoData(v)
                      : IsInfinite(want) ? v == want
                                         : IsFinite(v) && std::fabs(v - want) < std::pow(10.0, -decimals) + 1e-9;
    if (!same)
      return Refused(std::string("the read-out's ") + label + " reads \"" + t->Text + "\" for " + Num(want));
    r.Figures.push_back(v);
  }
  return r;
}

}  // namespace

void PaintingRows(std::vector<TRow>& rows) {
  auto window = [&rows](TRow row) {
    row.NeverRefused = true;
    rows.push_back(OnRoad(TRoad::Scpi, std::move(row)));
  };
  window(Carrier("Window curve, log magnitude", ScreenCurve));
  window(Carrier("Printed image, curve", PrintedCurve));
  // The markers' rows give no data where no marker stands.
  window(PerPoint("Window marker flags", MarkerFlags));
  window(PerPoint("Window marker read-out, log magnitude",
                  [](TContext& c) { return MarkerReadouts(c, "MLOG", LogMagnitudeOf); }));
  window(PerPoint("Window marker read-out, SWR", [](TContext& c) { return MarkerReadouts(c, "SWR", SwrOf); }));
  // The sign and the fail marks compare with the channel of the points
  // with data alone; over nothing there is neither.
  TRow limits = Reduced("Window limit lines, fail marks and sign", LimitPainting);
  limits.FindsOnMeasured = false;
  limits.Rule = GivenRule();  // painted whatever the values are
  window(std::move(limits));
  window(WithRule(Reduced("Window statistics read-out", StatisticsPainting), GivenRule()));
}

}  // namespace trace_consumers
