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

// One line of the read-out box: a marker's line (its number, stimulus and
// values) or a result line (a label padded to six characters and a
// value).
struct TReadoutLine {
  enum TKind { Marker, Result } Kind = Result;
  TMarker* M = nullptr;
  std::string Label, Value;  // result lines
  int GapBefore = 0;
  // Laid out: what is written before the fields, the fields and their
  // colours, the pixels before the fields, and how they fit.
  std::string Lead;
  std::vector<TPaintedField> Fields;
  std::vector<bool> Aux;
  int LeadWidth = 0;
  ovra::platform::TFittedLine Fit;
  int Width = 0;
};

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
  // A graph shorter than a flag has no room for one: it would write its
  // number over the lines of text around the graph.
  if (B - T < H) {
    (memory ? m->MemoryLabelRect : m->DataLabelRect) = TTraceRect{};
    m->AxisTabRect = TTraceRect{};
    return;
  }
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
  const int svIndex = ChannelView->GetSubViewIndex(t);
  const TSubView* sv = ChannelView->GetSubView(svIndex < 0 ? 0 : svIndex);
  if (!MeetsGraphText(sv, text)) {
    c.TextOut(text.left(), text.top(), label);
    FGraphTexts.push_back({sv, nullptr, text});
  }
  // 10. The active marker of the channel's active trace is filled.
  const TMeasureList* list = GetMeasureList(ChannelView->Traces());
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

void TDrawingPlane::DrawMarkerReadout(TMeasurement* t) {
  if (!t || t->TraceDisplay == 3 || !t->MarkerList || !ChannelView) return;
  const TViewProperties* vp = ViewProperties;
  auto& c = *FCanvas;
  TMarkerList* list = t->MarkerList;
  const int number = TraceNumber(t);
  const int svIndex = ChannelView->GetSubViewIndex(t);
  TSubView* sv = ChannelView->GetSubView(svIndex < 0 ? 0 : svIndex);
  const QRect g = sv->GraphRect;
  const int L = g.left(), T = g.top(), R = Right(g), B = Bottom(g);
  const int k = sv->GetVisiblePosition(t);
  const bool oneTrace = ChannelView->OneMeasurementMarkers;
  const int align = ChannelView->MarkerAlign;
  const bool dataShown = t->TraceDisplay == 0 || t->TraceDisplay == 2;
  const bool memShown = MemoryValueShown(t);
  const bool valuesOnly = align == 1 && ChannelView->Traces().MarkerCouple() && k > 0 && !oneTrace;
  const int argDigits = vp->ArgumentDigits, valDigits = vp->ValueDigits;
  const std::string sUnit = t->GetStimulusUnit(), rUnit = t->GetResponseUnit();
  auto stim = [&](double v) { return FormatValueWithUnit(argDigits, sUnit, v); };
  auto resp = [&](double v) { return FormatValueWithUnit(valDigits, rUnit, v); };
  auto pair = [](int a, int b) { return MarkerNumber(a) + "-" + MarkerNumber(b); };
  auto argument = [&](int n) {
    const TMarker* m = MarkerOf(list, n);
    return m ? m->Argument : 0.0;
  };

  // The lines: markers, then the marker functions of the data trace.
  std::vector<TReadoutLine> lines;
  const int count = list->GetCount();
  auto markerLine = [&](TMarker* m) {
    TReadoutLine l;
    l.Kind = TReadoutLine::Marker;
    l.M = m;
    lines.push_back(std::move(l));
  };
  for (int j = 0; j < count; ++j)
    if (TMarker* m = list->FindMarker(j)) markerLine(m);
  if (TMarker* r = ReferenceOf(list)) markerLine(r);
  using TResult = std::pair<std::string, std::string>;
  auto block = [&](const std::vector<TResult>& results) {
    for (size_t i = 0; i < results.size(); ++i) {
      TReadoutLine l;
      l.Label = PadRight(results[i].first, 6) + " ";
      l.Value = results[i].second;
      l.GapBefore = i == 0 && !lines.empty() ? 4 : 0;
      lines.push_back(std::move(l));
    }
  };
  double bwLow = 0, bwHigh = 0, bwRef = 0;
  bool bwFound = false;
  if (t->TraceDisplay != 1) {
    if (list->Statistics) {
      std::vector<TResult> b;
      if (list->StatRange)
        b.push_back({pair(list->StatStart, list->StatStop),
                     stim(std::abs(argument(list->StatStart) - argument(list->StatStop)))});
      b.push_back({"mean", resp(list->StatMean)});
      b.push_back({"s.dev", resp(list->StatDeviation)});
      b.push_back({"p-p", resp(list->StatPeakToPeak)});
      block(b);
    }
    if (list->Flatness) {
      block({{pair(list->FlatnessStart, list->FlatnessStop),
              stim(std::abs(argument(list->FlatnessStart) - argument(list->FlatnessStop)))},
             {"gain", resp(list->FlatnessGain)},
             {"slope", resp(list->FlatnessSlope)},
             {"+dev", resp(list->FlatnessDevPlus)},
             {"-dev", resp(list->FlatnessDevMinus)}});
    }
    if (list->BandwidthSearch) {
      bwFound = t->SearchBandwidth(list->GetBandwidthSettings(), bwLow, bwHigh, bwRef);
      if (!bwFound) bwLow = bwHigh = bwRef = 0.0;
      const double bw = bwHigh - bwLow, cent = (bwHigh + bwLow) / 2.0;
      const double q = bw != 0.0 ? cent / bw : 0.0;
      block({{"BW", stim(bw)},
             {"cent", stim(cent)},
             {"low", stim(bwLow)},
             {"high", stim(bwHigh)},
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
      std::vector<TResult> b{{pair(list->PassbandStart, list->PassbandStop), stim(p2 - p1)},
                             {"loss", resp(f.Loss)},
                             {"p-p", resp(f.Ripple)}};
      if (stop) {
        b.push_back({pair(list->StopbandStart, list->StopbandStop), stim(s2 - s1)});
        b.push_back({"rej", resp(f.Rejection)});
      }
      block(b);
    }
  }

  // The room: a box that stands alone has the graph; one that follows an
  // aligned neighbour starts where the neighbour puts it.
  const bool alone = !(align == 1 || align == 0) || k == 0 || oneTrace;
  auto boxOf = [&](int position) -> const TTraceRect& {
    const TMeasurement* o = sv->GetVisibleTrace(position);
    return o && o->MarkerList ? o->MarkerList->ReadoutBoxRect : list->ReadoutBoxRect;
  };
  int roomLeft = L, roomTop = T + 1;
  if (!alone && align == 1) {
    roomTop = boxOf(0).Top;
    roomLeft = boxOf(k - 1).Right + 2 * CharWidth;
  } else if (!alone) {
    roomTop = boxOf(k - 1).Bottom;
    roomLeft = boxOf(0).Left;
  }
  const int roomWidth = R - roomLeft;

  // Step 1: each line's fields fitted to the room's width (one row when
  // they fit, else wrapped under the first field, the later values going
  // whole when even that does not hold them), and the box's size.
  const bool ref = list->EnableReference;
  const int sp = c.TextWidth(" ");
  auto numberColumn = [&](const TMarker* m) {
    if (m->Tag == TMarker::ReferenceTag) return std::string("R  ");
    return ref ? PadRight(std::string(kDelta) + std::to_string(m->Tag + 1), 2) : PadRight(std::to_string(m->Tag + 1), 3);
  };
  for (TReadoutLine& line : lines) {
    // Ranks fall along the line: a later value never shows without the
    // ones before it.
    int rank = 1000;
    auto add = [&](const std::string& text, bool aux) {
      line.Fields.push_back({text, rank--});
      line.Aux.push_back(aux);
    };
    std::string measured;
    if (line.Kind == TReadoutLine::Result) {
      line.Lead = line.Label;
      line.LeadWidth = c.TextWidth(line.Lead);
      add(line.Value, false);
      measured = line.Label + line.Value;
    } else {
      TMarker* m = line.M;
      if (!valuesOnly) {
        line.Lead = m->Tag == TMarker::ReferenceTag ? "R" : ref ? std::string(kDelta) + std::to_string(m->Tag + 1)
                                                               : std::to_string(m->Tag + 1);
        line.LeadWidth = (ref ? 4 : 3) * CharWidth;
        add(m->GetStimulusText(), false);
        measured = numberColumn(m) + " " + m->GetStimulusText();
      }
      if (dataShown) {
        for (const std::string& v : m->GetValueFields()) add(v, false);
        measured += (measured.empty() ? "" : " ") + m->GetValueText();
      }
      if (memShown) {
        for (const std::string& v : m->GetMemoryValueFields()) add(v, true);
        measured += (measured.empty() && !dataShown ? "" : " ") + m->GetMemoryValueText();
      }
    }
    line.Fit = FitFields(line.Fields, {roomWidth - line.LeadWidth, sp, 64});
    int drawn = 0;
    bool whole = line.Fit.Lines == 1;
    for (size_t i = 0; i < line.Fields.size(); ++i) {
      if (!line.Fit.Shown(i)) {
        whole = false;
        continue;
      }
      drawn = std::max(drawn, line.LeadWidth + line.Fit.Spots[i].X + c.TextWidth(line.Fields[i].Text));
    }
    // On one row the box is as wide as the line's text; wrapped, as its
    // rows.
    line.Width = whole ? std::min(c.TextWidth(measured), std::max(drawn, roomWidth)) : drawn;
  }
  // A line that shows no field goes.
  lines.erase(std::remove_if(lines.begin(), lines.end(), [](const TReadoutLine& l) { return l.Fit.Lines == 0; }),
              lines.end());
  if (!lines.empty()) lines.front().GapBefore = 0;
  auto height = [&] {
    int h = 0;
    for (const TReadoutLine& l : lines) h += l.GapBefore + l.Fit.Lines * LineHeight;
    return h;
  };
  auto width = [&] {
    int w = 0;
    for (const TReadoutLine& l : lines) w = std::max(w, l.Width);
    return w;
  };
  // Whole lines go from the end while the box is taller than its room.
  auto keepTo = [&](int room) {
    while (!lines.empty() && height() > room) lines.pop_back();
  };
  keepTo(B - roomTop);
  int w = width(), h = height();

  // Step 2: the bandwidth marks on a Cartesian trace.
  if (bwFound && !IsPolar(t)) {
    c.SetPenColor(vp->GetMainColor(number));
    c.SetPenStyle(TPenStyle::Solid);
    c.SetPenWidth(DataLineWidth);
    c.SetBrushStyle(TBrushStyle::Clear);
    const int u = DataLineWidth + 2;
    for (double s : {bwLow, (bwHigh + bwLow) / 2.0, bwHigh}) {
      const int x = StimulusToX(t, s), y = ValueToY(t, t->InterpolateValue(s));
      DrawWideRect(DataLineWidth, x - u, y - u, x + u + 2, y + u + 2);
    }
  }

  // Step 3: the place. A box that stands alone keeps inside the graph and
  // below the boxes painted before it in the same graph.
  TTraceRect& box = list->ReadoutBoxRect;
  int left = box.Left, top = box.Top;
  if (!Dragging) {
    left = Pixel(list->XPosition * 0.01 * (R - L - w) + 0.5 + L);
    top = Pixel(list->YPosition * 0.01 * (B - T - h) + 0.5 + T);
  }
  if (!alone) {
    left = roomLeft;
    top = roomTop;
  } else {
    left = std::max(left, L);
    top = std::max(top, T + 1);
    if (left + w > R) left = R - w;
    if (top + h > B) top = B - h;
    for (bool moved = true; moved;) {
      moved = false;
      const QRect mine(left, top, w, h);
      for (const TGraphText& other : FGraphTexts)
        if (other.Area == sv && other.Box && other.Box != list && other.Rect.intersects(mine) &&
            top < other.Rect.top() + other.Rect.height()) {
          top = other.Rect.top() + other.Rect.height();
          moved = true;
        }
    }
    keepTo(B - top);
    w = width();
    h = height();
  }
  box = TTraceRect{left, top, left + w, top + h};
  if (h > 0) FGraphTexts.push_back({sv, list, QRect(left, top, w, h)});

  // Step 4: the lines.
  const TColor markerColour = vp->GetMarkerColor(number), auxColour = vp->GetMarkerAuxColor(number);
  const TMeasureList* traces = GetMeasureList(ChannelView->Traces());
  const bool channelActive = traces && traces->GetActive() == t;
  // The markers whose lines went show no hot areas.
  for (int j = 0; j <= count; ++j)
    if (TMarker* m = list->FindMarker(j < count ? j : TMarker::ReferenceTag)) {
      m->ReadoutLineRect = TTraceRect{};
      m->ReadoutRowsRect = TTraceRect{};
    }
  int y = top;
  for (const TReadoutLine& line : lines) {
    y += line.GapBefore;
    c.SetBrushStyle(TBrushStyle::Clear);
    const TColor colour = line.Kind == TReadoutLine::Marker && t->TraceDisplay == 1 ? auxColour : markerColour;
    if (!line.Lead.empty()) {
      if (line.Kind == TReadoutLine::Marker && channelActive && line.M->Tag == list->GetActiveIndex()) {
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
      if (line.Kind == TReadoutLine::Marker && !valuesOnly && i == 0)
        line.M->ReadoutLineRect = ToTraceRect(DrawFieldText(x, row, line.Fields[i].Text));
      else
        c.TextOut(x, row, line.Fields[i].Text);
    }
    const int rows = line.Fit.Lines * LineHeight;
    if (line.Kind == TReadoutLine::Marker) line.M->ReadoutRowsRect = TTraceRect{left, y, left + w, y + rows};
    y += rows;
  }
}
