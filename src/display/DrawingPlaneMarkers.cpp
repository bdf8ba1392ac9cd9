// The marker symbols on a trace (a numbered flag over a pointer triangle,
// a handle on the bottom edge, the search-range bounds) and the read-out
// box of a trace's markers and marker functions.
#include <algorithm>
#include <cmath>

#include "display/DrawingPlane.h"
#include "display/DrawingPlaneTraceData.h"
#include "display/RangeViewFrame.h"
#include "display/SubView.h"
#include "display/ViewPropertiesDM.h"
#include "core/UnitsDM.h"
#include "timedomain/MemoryTrace.h"
#include "trace/MarkersUnit.h"
#include "trace/MeasureList.h"
#include "trace/Measurement.h"
#include "trace/MemoryList.h"
#include "display/TraceLinks.h"

using namespace drawing_plane;
using ovra::platform::TBrushStyle;
using ovra::platform::TPenStyle;

namespace {

int Right(const QRect& r) { return r.left() + r.width(); }
int Bottom(const QRect& r) { return r.top() + r.height(); }

const char* const kDelta = "\xCE\x94";  // U+0394

// The reference marker while the list has it on, else null.
TMarker* ReferenceOf(const TMarkerList* list) {
  if (!list->EnableReference) return nullptr;
  TMarker* m = list->FindMarker(TMarker::ReferenceTag);
  return m && m->Tag == TMarker::ReferenceTag ? m : nullptr;
}

// The marker with that number, null when the list has none of it.
TMarker* MarkerOf(const TMarkerList* list, int n) {
  TMarker* m = list->FindMarker(n);
  return m && m->Tag == n ? m : nullptr;
}

// Characters of a UTF-8 text.
int Characters(const std::string& s) {
  int n = 0;
  for (unsigned char ch : s) n += (ch & 0xC0) != 0x80;
  return n;
}

std::string PadRight(std::string s, int chars) {
  for (int n = Characters(s); n < chars; ++n) s += ' ';
  return s;
}

std::string MarkerNumber(int n) { return n == TMarker::ReferenceTag ? "R" : std::to_string(n + 1); }

bool MemoryValueShown(const TMeasurement* t) {
  if (t->TraceDisplay != 1 && t->TraceDisplay != 2) return false;
  if (!t->MarkerList->EnableMemoryValue || !t->MemoryList || t->MemoryList->Count() < 1) return false;
  const TMemoryTrace* m = t->MemoryList->GetActive();
  return m && m->IsValid();
}

TTraceRect ToTraceRect(const QRect& r) { return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()}; }

}  // namespace

void TDrawingPlane::DrawMarkers(TMeasurement* t) {
  TMarkerList* list = t->MarkerList;
  if (!list) return;
  const int count = list->GetCount();
  for (int j = 0; j < count; ++j) {
    TMarker* m = list->FindMarker(j);
    if (!m) continue;
    DrawMemoryMarkerSymbol(t, m);
    DrawMarkerSymbol(t, m);
  }
  if (TMarker* r = ReferenceOf(list)) {
    DrawMemoryMarkerSymbol(t, r);
    DrawMarkerSymbol(t, r);
  }
}

void TDrawingPlane::DrawMarkerSymbol(TMeasurement* t, TMarker* m) {
  if (t->TraceDisplay == 1 || t->TraceDisplay == 3) return;
  DrawSymbol(t, m, false);
}

void TDrawingPlane::DrawMemoryMarkerSymbol(TMeasurement* t, TMarker* m) {
  if (t->TraceDisplay != 1 && t->TraceDisplay != 2) return;
  if (!t->MarkerList->EnableMemoryValue || !t->MemoryList || t->MemoryList->Count() < 1) return;
  DrawSymbol(t, m, true);
}

void TDrawingPlane::DrawSymbol(TMeasurement* t, TMarker* m, bool memory) {
  const TViewProperties* vp = ViewProperties;
  auto& c = *FCanvas;
  const QRect g = GraphRectOf(t);
  const int L = g.left(), T = g.top(), R = Right(g), B = Bottom(g);
  const int number = TraceNumber(t);
  // 1-3. Label, its half width, the flag's height, the marker's column.
  std::string label = MarkerNumber(m->Tag);
  if (m->Tracking) {
    if (m->MarkerSearch == 0) label = "Max";
    else if (m->MarkerSearch == 1) label = "Min";
    else if (m->MarkerSearch >= 2 && m->MarkerSearch <= 5) label = "Pk";
  }
  const int hw = c.TextWidth(label) / 2;
  const int th = c.TextHeight("H");
  const int H = 2 * th;
  const int xm = Pixel((R - L) * m->RelativeX + 0.5 + L);
  // 4. The flag's place: on a chart at the scaled value pair, else above
  // the value, held inside the graph.
  bool nearBottom = false;
  const double S = ScaleSpan(t, Divisions);
  int left, top;
  if (IsPolar(t)) {
    const int r = std::min(B - T, R - L) / 2;
    const int cx = L + (R - L) / 2, cy = T + (B - T) / 2;
    const TComplex z = memory ? m->MemoryValuePair : m->ValuePair;
    const int dx = std::clamp(Pixel(z.re / S * r), -r, r);
    const int dy = std::clamp(Pixel(z.im / S * r), -r, r);
    left = cx + dx - hw;
    top = cy - H - dy;
  } else {
    const double v = memory ? m->MemoryValue : m->Value;
    const int y = Pixel((TopValue(t) - v) / S * (B - T) + 0.5) + T;
    left = std::clamp(xm, L, R) - hw;
    top = std::clamp(y, T, B) - H;
    nearBottom = B - H / 4 - 1 < top + H;
  }
  // 5. A flag that would stick out above the graph hangs below the point.
  bool flipped = false;
  if (top <= T) {
    flipped = true;
    top = std::max(T, top + H);
  }
  // A graph too low for the flag has no room for it: it would stand over
  // the lines of text around the graph.
  if (top < T || top + H > B) {
    (memory ? m->MemoryLabelRect : m->DataLabelRect) = TTraceRect{};
    m->AxisTabRect = TTraceRect{};
    return;
  }
  // 6-7. The flag's and the handle's rectangles.
  const TTraceRect area{left, top, left + c.TextWidth(label), top + H};
  if (memory) {
    m->MemoryLabelRect = area;
    m->MemoryLabelBelow = flipped;
  } else {
    m->DataLabelRect = area;
    m->DataLabelBelow = flipped;
  }
  const int hh = th / 2;
  m->AxisTabRect = TTraceRect{xm - hh, B - hh - 1, xm + hh, B - 1};
  // 8-9. The label.
  const TColor col = memory ? vp->GetMarkerAuxColor(number) : vp->GetMarkerColor(number);
  c.SetPenStyle(TPenStyle::Solid);
  c.SetPenWidth(1);
  c.SetPenColor(col);
  c.SetFontColor(col);
  c.SetBrushColor(vp->GetBackgroundColor());
  c.SetBrushStyle(TBrushStyle::Clear);
  const int half = (area.Right - area.Left) / 2;
  const int tw = c.TextWidth("H") / 2 + 1;
  const QRect text(area.Left + 1, flipped ? area.Top + th + 1 : area.Top, c.TextWidth(label), th);
  // The number is written with the others once every flag is drawn,
  // inside the graph.
  const TMeasureList* list = GetMeasureList(ChannelView->Traces());
  const QRect box = text.translated(std::clamp(text.left(), L, std::max(L, R - text.width())) - text.left(), 0);
  if (g.contains(box)) FFlagNumbers.push_back({box, label, col, list && list->GetActive() == t});
  // 10. The active marker of the channel's active trace is filled.
  if (list && list->GetActive() == t && m->Tag == t->MarkerList->GetActiveIndex()) {
    c.SetBrushColor(col);
    c.SetBrushStyle(TBrushStyle::Solid);
  }
  // 11. The pointer triangle.
  const int mx = area.Left + half;
  if (flipped) {
    const QPoint p[3] = {{mx - tw, area.Top + th}, {mx + tw, area.Top + th}, {mx, area.Top + 1}};
    c.Polygon(p, 3);
  } else {
    const QPoint p[3] = {{mx - tw, area.Bottom - th}, {mx + tw, area.Bottom - th}, {mx, area.Bottom - 1}};
    c.Polygon(p, 3);
  }
  // 12. The handle, unless the flag covers it.
  if (!nearBottom && (!memory || t->TraceDisplay == 1)) {
    const TTraceRect& hr = m->AxisTabRect;
    const QPoint p[3] = {{hr.Left, hr.Bottom}, {hr.Left + hh, hr.Bottom - hh}, {hr.Left + 2 * hh, hr.Bottom}};
    c.Polygon(p, 3);
  }
  // 13.
  c.SetBrushStyle(TBrushStyle::Clear);
  // 14. The bounds of a user search range, dotted.
  if (!memory && m->SearchRangeOn) {
    c.SetPenColor(vp->GetMarkerAuxColor(number));
    c.SetPenStyle(TPenStyle::Dot);
    for (double s : {m->SearchStart, m->SearchStop}) {
      const int x = StimulusToX(t, s);
      c.MoveTo(x, T + 1);
      c.LineTo(x, B - 1);
    }
    c.SetPenStyle(TPenStyle::Solid);
  }
}

void TDrawingPlane::DrawMarkerNumbers() {
  const TViewProperties* vp = ViewProperties;
  auto& c = *FCanvas;
  // The numbers of the channel's active trace first; each on a ground,
  // inside its graph, where no text took the place before it.
  std::stable_sort(FFlagNumbers.begin(), FFlagNumbers.end(),
                   [](const TFlagNumber& a, const TFlagNumber& b) { return a.Active && !b.Active; });
  c.SetBrushColor(vp->GetBackgroundColor());
  c.SetBrushStyle(TBrushStyle::Solid);
  for (const TFlagNumber& n : FFlagNumbers)
    if (FLayout.Take(n.Box, painted::TChannelLayout::MarkerNumber)) {
      c.SetFontColor(n.Colour);
      c.TextOut(n.Box.left(), n.Box.top(), n.Text);
    }
  c.SetBrushStyle(TBrushStyle::Clear);
  FFlagNumbers.clear();
}

std::vector<TDrawingPlane::TResultBlock> TDrawingPlane::FunctionResults(TReadout& readout) const {
  const TViewProperties* vp = ViewProperties;
  TMeasurement* t = readout.Trace;
  TMarkerList* list = t->MarkerList;
  std::vector<TResultBlock> blocks;
  // They describe the data trace.
  if (t->TraceDisplay == 1) return blocks;
  const int argDigits = vp->ArgumentDigits, valDigits = vp->ValueDigits;
  const std::string sUnit = t->GetStimulusUnit(), rUnit = t->GetResponseUnit();
  auto stim = [&](double v) { return FormatValueWithUnit(argDigits, sUnit, v); };
  auto resp = [&](double v) { return FormatValueWithUnit(valDigits, rUnit, v); };
  auto pair = [](int a, int b) { return MarkerNumber(a) + "-" + MarkerNumber(b); };
  auto argument = [&](int n) {
    const TMarker* m = MarkerOf(list, n);
    return m ? m->Argument : 0.0;
  };
  if (list->Statistics) {
    TResultBlock b;
    if (list->StatRange)
      b.push_back({pair(list->StatStart, list->StatStop),
                   stim(std::abs(argument(list->StatStart) - argument(list->StatStop)))});
    b.push_back({"mean", resp(list->StatMean)});
    b.push_back({"s.dev", resp(list->StatDeviation)});
    b.push_back({"p-p", resp(list->StatPeakToPeak)});
    blocks.push_back(b);
  }
  if (list->Flatness) {
    blocks.push_back({{pair(list->FlatnessStart, list->FlatnessStop),
                       stim(std::abs(argument(list->FlatnessStart) - argument(list->FlatnessStop)))},
                      {"gain", resp(list->FlatnessGain)},
                      {"slope", resp(list->FlatnessSlope)},
                      {"+dev", resp(list->FlatnessDevPlus)},
                      {"-dev", resp(list->FlatnessDevMinus)}});
  }
  if (list->BandwidthSearch) {
    double low = 0, high = 0, bwRef = 0;
    readout.BandwidthFound = t->SearchBandwidth(list->GetBandwidthSettings(), low, high, bwRef);
    if (!readout.BandwidthFound) low = high = bwRef = 0.0;
    readout.BandwidthLow = low;
    readout.BandwidthHigh = high;
    const double bw = high - low, cent = (high + low) / 2.0;
    const double q = bw != 0.0 ? cent / bw : 0.0;
    blocks.push_back({{"BW", stim(bw)},
                      {"cent", stim(cent)},
                      {"low", stim(low)},
                      {"high", stim(high)},
                      {"Q", FormatValueWithUnit(valDigits, "", q)},
                      {"loss", resp(bwRef)}});
  }
  if (list->RFFilterStatsValid()) {
    double p1 = argument(list->PassbandStart), p2 = argument(list->PassbandStop);
    if (p1 > p2) std::swap(p1, p2);
    const bool stop = list->StopbandValid();
    double s1 = 0, s2 = 0;
    if (stop) {
      s1 = argument(list->StopbandStart);
      s2 = argument(list->StopbandStop);
      if (s1 > s2) std::swap(s1, s2);
    }
    TMeasurement::TFilterStatistics f;
    t->GetFilterStatistics(p1, p2, stop, s1, s2, f);
    TResultBlock b{{pair(list->PassbandStart, list->PassbandStop), stim(p2 - p1)},
                   {"loss", resp(f.Loss)},
                   {"p-p", resp(f.Ripple)}};
    if (stop) {
      b.push_back({pair(list->StopbandStart, list->StopbandStop), stim(s2 - s1)});
      b.push_back({"rej", resp(f.Rejection)});
    }
    blocks.push_back(b);
  }
  return blocks;
}

std::vector<TDrawingPlane::TReadoutLine> TDrawingPlane::ReadoutLines(TReadout& readout, int width) {
  auto& c = *FCanvas;
  TMeasurement* t = readout.Trace;
  TMarkerList* list = t->MarkerList;
  const bool dataShown = t->TraceDisplay == 0 || t->TraceDisplay == 2;
  const bool memShown = MemoryValueShown(t);
  const bool ref = list->EnableReference;

  // Ranks fall along a line: a later value never shows without the ones
  // before it. The two parts of a pair (a complex value, a magnitude and
  // its angle) go together; the memory values start a line of their own
  // once the line wraps.
  std::vector<TReadoutLine> lines;
  auto field = [](TReadoutLine& line, const std::string& text, bool aux, bool block = false, bool glued = false) {
    const int rank = glued ? line.Fields.back().Rank : 1000 - static_cast<int>(line.Fields.size());
    line.Fields.push_back({text, rank, glued, painted::TFieldAnchor::Left, block});
    line.Aux.push_back(aux);
  };
  // A marker's first value is glued to its stimulus: a stimulus never
  // shows without the value read there.
  auto values = [&](TReadoutLine& line, const std::vector<std::string>& parts, bool aux, bool glueFirst) {
    for (size_t i = 0; i < parts.size(); ++i)
      field(line, parts[i], aux, aux && i == 0 && !glueFirst && !line.Fields.empty(), i == 0 ? glueFirst : i == 1);
  };
  auto markerLine = [&](TMarker* m) {
    TReadoutLine l;
    l.M = m;
    if (!readout.ValuesOnly) {
      l.Lead = m->Tag == TMarker::ReferenceTag ? "R" : ref ? std::string(kDelta) + std::to_string(m->Tag + 1)
                                                           : std::to_string(m->Tag + 1);
      l.LeadWidth = (ref ? 4 : 3) * CharWidth;
      field(l, m->GetStimulusText(), false);
    }
    const bool lead = !l.Fields.empty();
    if (dataShown) values(l, m->GetValueFields(), false, lead);
    if (memShown) values(l, m->GetMemoryValueFields(), true, lead && !dataShown);
    lines.push_back(std::move(l));
  };
  const int count = list->GetCount();
  for (int j = 0; j < count; ++j)
    if (TMarker* m = list->FindMarker(j)) markerLine(m);
  if (TMarker* r = ReferenceOf(list)) markerLine(r);
  // The marker functions, each a block of result lines 4 pixels below the
  // line before it: a label padded to six characters, a blank, the value.
  for (const TResultBlock& block : FunctionResults(readout))
    for (size_t i = 0; i < block.size(); ++i) {
      TReadoutLine l;
      l.Lead = PadRight(block[i].first, 6) + " ";
      l.LeadWidth = c.TextWidth(l.Lead);
      field(l, block[i].second, false);
      l.GapBefore = i == 0 && !lines.empty() ? 4 : 0;
      lines.push_back(std::move(l));
    }

  // Each line's fields fitted after its lead (one row when they fit, else
  // wrapped under the first field, the later values going whole when even
  // that does not hold them).
  for (TReadoutLine& line : lines) {
    line.Room = width - line.LeadWidth;
    FitReadoutLine(line, 64);
  }
  // A line that shows no field goes.
  lines.erase(std::remove_if(lines.begin(), lines.end(), [](const TReadoutLine& l) { return l.Fit.Lines == 0; }),
              lines.end());
  if (!lines.empty()) lines.front().GapBefore = 0;
  return lines;
}

void TDrawingPlane::FitReadoutLine(TReadoutLine& line, int rows) const {
  auto& c = *FCanvas;
  line.Fit = FitFields(line.Fields, {line.Room, c.TextWidth(" "), rows});
  // The line is as wide as what it writes.
  int drawn = 0;
  for (size_t i = 0; i < line.Fields.size(); ++i)
    if (line.Fit.Shown(i)) drawn = std::max(drawn, line.Fit.Spots[i].X + c.TextWidth(line.Fields[i].Text));
  line.Width = line.LeadWidth + drawn;
}

void TDrawingPlane::FitReadoutHeight(TReadout& r, int height) const {
  int y = 0;
  size_t kept = 0;
  for (; kept < r.Lines.size(); ++kept) {
    TReadoutLine& line = r.Lines[kept];
    const int h = line.GapBefore + line.Fit.Lines * LineHeight;
    if (y + h <= height) {
      y += h;
      continue;
    }
    const int rows = LineHeight > 0 ? (height - y - line.GapBefore) / LineHeight : 0;
    if (rows >= 1) {
      FitReadoutLine(line, rows);
      if (line.Fit.Lines > 0) ++kept;
    }
    break;
  }
  r.Lines.resize(kept);
  int w = 0, h = 0;
  for (const TReadoutLine& l : r.Lines) {
    w = std::max(w, l.Width);
    h += l.GapBefore + l.Fit.Lines * LineHeight;
  }
  r.Box.setSize(QSize(w, h));
}

std::vector<TDrawingPlane::TReadout> TDrawingPlane::LayOutReadouts(TSubView* sv) {
  std::vector<TReadout> out;
  const TMeasureList* traces = GetMeasureList(ChannelView->Traces());
  const TMeasurement* channelActive = traces ? traces->GetActive() : nullptr;
  const bool oneTrace = ChannelView->OneMeasurementMarkers;
  const int align = ChannelView->MarkerAlign;
  const QRect g = sv->GraphRect;
  const int L = g.left(), T = g.top(), R = Right(g), B = Bottom(g);
  // The boxes in the order of the area's traces, each sized and placed: a
  // box that stands alone where its marker list puts it, inside the graph;
  // one that follows an aligned neighbour beside or under it.
  for (int i = 0; i < sv->GetTraceCount(); ++i) {
    TMeasurement* t = sv->GetTrace(i);
    if (t->TraceDisplay == 3 || !t->MarkerList || (oneTrace && t != channelActive)) continue;
    TReadout r;
    r.Trace = t;
    const int k = sv->GetVisiblePosition(t);
    r.Alone = !(align == 0 || align == 1) || k == 0 || oneTrace;
    r.ValuesOnly = align == 1 && ChannelView->Traces().MarkerCouple() && k > 0 && !oneTrace;
    // The box of the visible trace at position n: from this paint where
    // it was laid out, else as the last paint left it.
    auto boxOf = [&](int n) -> QRect {
      const TMeasurement* o = sv->GetVisibleTrace(n);
      for (const TReadout& b : out)
        if (b.Trace == o) return b.Box;
      const TTraceRect& b = o && o->MarkerList ? o->MarkerList->ReadoutBoxRect : t->MarkerList->ReadoutBoxRect;
      return QRect(b.Left, b.Top, b.Right - b.Left, b.Bottom - b.Top);
    };
    int left = L, top = T + 1;
    if (!r.Alone && align == 1) {
      top = boxOf(0).top();
      left = Right(boxOf(k - 1)) + 2 * CharWidth;
    } else if (!r.Alone) {
      top = Bottom(boxOf(k - 1));
      left = boxOf(0).left();
    }
    r.Lines = ReadoutLines(r, R - left);
    FitReadoutHeight(r, B - top);
    const int w = r.Box.width(), h = r.Box.height();
    if (r.Alone) {
      const TTraceRect& box = t->MarkerList->ReadoutBoxRect;
      left = Dragging ? box.Left : Pixel(t->MarkerList->XPosition * 0.01 * (R - L - w) + 0.5 + L);
      top = Dragging ? box.Top : Pixel(t->MarkerList->YPosition * 0.01 * (B - T - h) + 0.5 + T);
      left = std::max(left, L);
      top = std::max(top, T + 1);
      if (left + w > R) left = R - w;
      if (top + h > B) top = B - h;
    }
    r.Box = QRect(left, top, w, h);
    out.push_back(std::move(r));
  }
  // The places, the channel's active trace first, then the area's current
  // trace, then the others in order. A box that stands alone moves up or
  // down to a free place, as near as it finds one, and one that follows
  // its neighbour stays; either loses lines from its end where it finds no
  // room.
  const TMeasurement* current = sv->GetTraceCount() > 0 ? sv->GetTrace(sv->GetActiveIndex()) : nullptr;
  auto rank = [&](const TReadout& r) { return r.Trace == channelActive ? 0 : r.Trace == current ? 1 : 2; };
  std::vector<TReadout*> order;
  for (TReadout& r : out) order.push_back(&r);
  std::stable_sort(order.begin(), order.end(), [&](const TReadout* a, const TReadout* b) { return rank(*a) < rank(*b); });
  for (TReadout* r : order) {
    for (;; FitReadoutHeight(*r, r->Box.height() - LineHeight)) {
      if (r->Lines.empty()) break;
      if (!r->Alone) {
        if (FLayout.Take(r->Box, painted::TChannelLayout::Readout)) break;
        continue;
      }
      // The tops next to what stands in the box's columns, nearest first.
      const int want = r->Box.top(), h = r->Box.height();
      std::vector<int> tops{want};
      for (const auto& p : FLayout.Places())
        if (p.Rect.left() < Right(r->Box) && r->Box.left() < Right(p.Rect)) {
          tops.push_back(Bottom(p.Rect));
          tops.push_back(p.Rect.top() - h);
        }
      std::stable_sort(tops.begin(), tops.end(), [&](int a, int b) { return std::abs(a - want) < std::abs(b - want); });
      bool placed = false;
      for (int top : tops) {
        if (top < T + 1 || top + h > B) continue;
        const QRect at(r->Box.left(), top, r->Box.width(), h);
        if (FLayout.Take(at, painted::TChannelLayout::Readout)) {
          r->Box = at;
          placed = true;
          break;
        }
      }
      if (placed) break;
    }
    if (r->Lines.empty()) r->Box.setSize(QSize(0, 0));
    r->Trace->MarkerList->ReadoutBoxRect = ToTraceRect(r->Box);
  }
  return out;
}

void TDrawingPlane::DrawBandwidthMarks(const TReadout& r) {
  if (!r.BandwidthFound || IsPolar(r.Trace)) return;
  auto& c = *FCanvas;
  c.SetPenColor(ViewProperties->GetMainColor(TraceNumber(r.Trace)));
  c.SetPenStyle(TPenStyle::Solid);
  c.SetPenWidth(DataLineWidth);
  c.SetBrushStyle(TBrushStyle::Clear);
  const int u = DataLineWidth + 2;
  for (double s : {r.BandwidthLow, (r.BandwidthHigh + r.BandwidthLow) / 2.0, r.BandwidthHigh}) {
    const int x = StimulusToX(r.Trace, s), y = ValueToY(r.Trace, r.Trace->InterpolateValue(s));
    DrawWideRect(DataLineWidth, x - u, y - u, x + u + 2, y + u + 2);
  }
}

void TDrawingPlane::DrawReadout(const TReadout& r) {
  const TViewProperties* vp = ViewProperties;
  auto& c = *FCanvas;
  TMeasurement* t = r.Trace;
  TMarkerList* list = t->MarkerList;
  // The markers whose lines went show no hot areas.
  const int count = list->GetCount();
  for (int j = 0; j <= count; ++j)
    if (TMarker* m = list->FindMarker(j < count ? j : TMarker::ReferenceTag)) {
      m->ReadoutLineRect = TTraceRect{};
      m->ReadoutRowsRect = TTraceRect{};
    }
  if (r.Lines.empty()) return;
  const int number = TraceNumber(t);
  const TColor markerColour = vp->GetMarkerColor(number), auxColour = vp->GetMarkerAuxColor(number);
  const TMeasureList* traces = GetMeasureList(ChannelView->Traces());
  const bool channelActive = traces && traces->GetActive() == t;
  const int left = r.Box.left(), w = r.Box.width();
  c.SetBrushColor(vp->GetBackgroundColor());
  c.SetBrushStyle(TBrushStyle::Solid);
  c.FillRect(left, r.Box.top(), Right(r.Box), Bottom(r.Box));
  int y = r.Box.top();
  for (const TReadoutLine& line : r.Lines) {
    y += line.GapBefore;
    c.SetBrushStyle(TBrushStyle::Clear);
    const TColor colour = line.M && t->TraceDisplay == 1 ? auxColour : markerColour;
    if (!line.Lead.empty()) {
      if (line.M && channelActive && line.M->Tag == list->GetActiveIndex()) {
        c.SetFontColor(vp->GetBackgroundColor());
        c.SetBrushColor(colour);
        c.SetBrushStyle(TBrushStyle::Solid);
      } else {
        c.SetFontColor(colour);
      }
      c.TextOut(left, y, line.Lead);
      c.SetBrushStyle(TBrushStyle::Clear);
    }
    for (size_t i = 0; i < line.Fields.size(); ++i) {
      if (!line.Fit.Shown(i)) continue;
      const int x = left + line.LeadWidth + line.Fit.Spots[i].X, row = y + line.Fit.Spots[i].Line * LineHeight;
      c.SetFontColor(line.Aux[i] ? auxColour : colour);
      if (line.M && !r.ValuesOnly && i == 0)
        line.M->ReadoutLineRect = ToTraceRect(DrawFieldText(x, row, line.Fields[i].Text));
      else
        c.TextOut(x, row, line.Fields[i].Text);
    }
    const int rows = line.Fit.Lines * LineHeight;
    if (line.M) line.M->ReadoutRowsRect = TTraceRect{left, y, left + w, y + rows};
    y += rows;
  }
}

void TDrawingPlane::DrawMarkerReadout(TMeasurement* t) {
  if (!t || !ChannelView) return;
  const int i = ChannelView->GetSubViewIndex(t);
  TSubView* sv = ChannelView->GetSubView(i < 0 ? 0 : i);
  FLayout.Reset(rect());
  for (const TReadout& r : LayOutReadouts(sv)) DrawReadout(r);
}
