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
#include "core/NoData.h"

using namespace drawing_plane;
using ovra::platform::TBrushStyle;
using ovra::platform::TPenStyle;

namespace {

int Right(const QRect& r) { return r.left() + r.width(); }
int Bottom(const QRect& r) { return r.top() + r.height(); }

const char* const kDelta = "\xCE\x94";  // U+0394

// The reference marker while the list has it on, else null.
TMarker* ReferenceOf(const TMarkerList* list) {
  if (!list || !list->EnableReference) return nullptr;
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

TDrawingPlane::TPaintedMarkers TDrawingPlane::MarkersInPaintOrder(const TMarkerList* list) {
  TPaintedMarkers out;
  if (!list) return out;
  // The ordinary markers are numbered from 0 in list order, the reference
  // after them.
  const int count = std::min(list->GetCount(), static_cast<int>(out.Items.size()) - 1);
  for (int j = 0; j < count; ++j)
    if (TMarker* m = list->FindMarker(j); m && m->Tag == j) out.Items[static_cast<size_t>(out.Count++)] = m;
  if (TMarker* r = ReferenceOf(list)) out.Items[static_cast<size_t>(out.Count++)] = r;
  // The active marker (drawn filled on the channel's active trace) over
  // the others: where two stand on one spot, the one a user sees is the
  // one a press takes.
  const int active = list->GetActiveIndex();
  TMarker** const first = out.Items.data();
  TMarker** const last = first + out.Count;
  TMarker** const top = active == TMarker::ReferenceTag ? last : first + std::min(active, out.Count);
  if (top != last && (*top)->Tag == active) std::rotate(top, top + 1, last);
  return out;
}

void TDrawingPlane::DrawMarkers(TMeasurement* t) {
  for (TMarker* m : MarkersInPaintOrder(t->MarkerList)) {
    DrawMemoryMarkerSymbol(t, m);
    DrawMarkerSymbol(t, m);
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
  // A marker at a point without data has no value to stand on: no flag
  // (it would read as a value at the graph's edge or the chart's centre);
  // its tab on the stimulus axis still shows where it is and takes it.
  const TComplex pair = memory ? m->MemoryValuePair : m->ValuePair;
  const double value = memory ? m->MemoryValue : m->Value;
  if (IsPolar(t) ? IsNoData(pair.re) || IsNoData(pair.im) : IsNoData(value)) {
    (memory ? m->MemoryLabelRect : m->DataLabelRect) = TTraceRect{};
    m->AxisTabRect = TTraceRect{};
    if (IsPolar(t) || (memory && t->TraceDisplay != 1)) return;
    const int hh = th / 2;
    const TTraceRect hr{xm - hh, B - hh - 1, xm + hh, B - 1};
    m->AxisTabRect = hr;
    const TColor col = memory ? vp->GetMarkerAuxColor(number) : vp->GetMarkerColor(number);
    c.SetPenStyle(TPenStyle::Solid);
    c.SetPenWidth(1);
    c.SetPenColor(col);
    c.SetBrushStyle(TBrushStyle::Clear);
    const QPoint p[3] = {{hr.Left, hr.Bottom}, {hr.Left + hh, hr.Bottom - hh}, {hr.Left + 2 * hh, hr.Bottom}};
    c.Polygon(p, 3);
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
    const TComplex z = pair;
    const int dx = std::clamp(Pixel(z.re / S * r), -r, r);
    const int dy = std::clamp(Pixel(z.im / S * r), -r, r);
    left = cx + dx - hw;
    top = cy - H - dy;
  } else {
    const int y = Pixel((TopValue(t) - value) / S * (B - T) + 0.5) + T;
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
  // The numbers of the channel's active trace first, each flag's before
  // those of the flags drawn under it; each on a ground, inside its graph,
  // where no text took the place before it.
  std::reverse(FFlagNumbers.begin(), FFlagNumbers.end());
  std::stable_sort(FFlagNumbers.begin(), FFlagNumbers.end(),
                   [](const TFlagNumber& a, const TFlagNumber& b) { return a.Active && !b.Active; });
  c.SetBrushColor(vp->GetBackgroundColor());
  c.SetBrushStyle(TBrushStyle::Solid);
  for (const TFlagNumber& n : FFlagNumbers)
    if (FLayout.Take(n.Box)) {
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
    // A bandwidth not found reads as no data (never 0 Hz); the loss is the
    // reference value where the search got one.
    double low = 0, high = 0, bwRef = kNoData;
    readout.BandwidthFound = t->SearchBandwidth(list->GetBandwidthSettings(), low, high, bwRef);
    if (!readout.BandwidthFound) low = high = kNoData;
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
  // before it. A value of two parts is one field; the memory values start
  // a line of their own once the line wraps. Each line's fields are its
  // whole form; the short forms take some of them.
  using TFormFit = TReadoutLine::TFormFit;
  std::vector<TReadoutLine> lines;
  auto field = [](TReadoutLine& line, const std::string& text, bool aux, bool block = false, bool glued = false) {
    // The later a field, the lower its rank; a glued field goes with the
    // one before it.
    TFormFit& whole = line.Forms[TReadoutLine::Whole];
    const int rank = glued ? whole.Fields.back().Rank : -static_cast<int>(whole.Fields.size());
    whole.Fields.push_back({text, rank, glued, painted::TFieldAnchor::Left, block});
    whole.Aux.push_back(aux);
  };
  // A marker's first value is glued to its stimulus: a stimulus never
  // shows without the value read there.
  auto values = [&](TReadoutLine& line, const std::vector<std::string>& parts, bool aux, bool glueFirst) {
    std::vector<std::string> shown;
    for (size_t i = 0; i < parts.size(); ++i) {
      if (i == 1 && !shown.empty() && !parts[0].empty() && !parts[1].empty())
        shown.back() += " " + parts[1];
      else
        shown.push_back(parts[i]);
    }
    const bool first = line.Forms[TReadoutLine::Whole].Fields.empty();
    for (size_t i = 0; i < shown.size(); ++i)
      field(line, shown[i], aux, aux && i == 0 && !glueFirst && !first, i == 0 && glueFirst);
  };
  // The fields of a line's shortest form: a marker's stimulus (where it
  // shows one) and its first value, a result's label and value; and the
  // memory's first value beside a marker's data value, which the short
  // form adds.
  std::vector<painted::TReadoutBrief> briefs;
  auto markerLine = [&](TMarker* m) {
    TReadoutLine l;
    l.M = m;
    if (!readout.ValuesOnly) {
      l.Lead = m->Tag == TMarker::ReferenceTag ? "R" : ref ? std::string(kDelta) + std::to_string(m->Tag + 1)
                                                           : std::to_string(m->Tag + 1);
      l.LeadWidth = (ref ? 4 : 3) * CharWidth;
      field(l, m->GetStimulusText(), false);
    }
    const std::vector<TPaintedField>& fields = l.Forms[TReadoutLine::Whole].Fields;
    const bool lead = !fields.empty();
    const size_t head = lead ? 2 : 1;
    if (dataShown) values(l, m->GetValueFields(), false, lead);
    const size_t memory = fields.size();
    if (memShown) values(l, m->GetMemoryValueFields(), true, lead && !dataShown);
    painted::TReadoutBrief brief{std::min(fields.size(), head)};
    // A memory value of its own: after a data value.
    if (memory >= head && memory < fields.size()) {
      brief.Memory = static_cast<int>(memory);
      l.Forms[TReadoutLine::Whole].Memory = brief.Memory;
    }
    briefs.push_back(brief);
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
      briefs.push_back({l.Forms[TReadoutLine::Whole].Fields.size()});
      lines.push_back(std::move(l));
    }

  painted::FitReadoutForms(lines, briefs, width, readout.ValuesOnly, LineHeight,
                           [&](const std::string& text) { return c.TextWidth(text); });
  return lines;
}

std::vector<TDrawingPlane::TReadout> TDrawingPlane::SizeReadouts(TSubView* sv, const QRect& g, const QRect& a) {
  std::vector<TReadout> out;
  const TMeasureList* traces = GetMeasureList(ChannelView->Traces());
  const TMeasurement* channelActive = traces ? traces->GetActive() : nullptr;
  const bool oneTrace = ChannelView->OneMeasurementMarkers;
  const int align = ChannelView->MarkerAlign;
  const TMeasurement* current = sv->GetTraceCount() > 0 ? sv->GetTrace(sv->GetActiveIndex()) : nullptr;
  for (int i = 0; i < sv->GetTraceCount(); ++i) {
    TMeasurement* t = sv->GetTrace(i);
    if (t->TraceDisplay == 3 || !t->MarkerList || (oneTrace && t != channelActive)) continue;
    TReadout r;
    r.Trace = t;
    r.Position = sv->GetVisiblePosition(t);
    r.Alone = !(align == 0 || align == 1) || r.Position == 0 || oneTrace;
    r.ValuesOnly = align == 1 && ChannelView->Traces().MarkerCouple() && r.Position > 0 && !oneTrace;
    r.Room = QRect(g.left(), g.top() + 1, g.width(), g.height() - 1);
    r.Lines = ReadoutLines(r, g.width());
    // A graph too narrow for a marker's value (a complex one with its
    // unit) lends the box its side margins, inside the channel.
    const bool narrow = std::any_of(r.Lines.begin(), r.Lines.end(), [](const TReadoutLine& l) {
      return l.M && l.Form == TReadoutLine::Dropped;
    });
    if (narrow && a.width() > g.width()) {
      r.Room = QRect(a.left(), g.top() + 1, a.width(), g.height() - 1);
      r.Lines = ReadoutLines(r, a.width());
    }
    // The ranks: the channel's active trace's active marker, its other
    // lines, then the area's current trace's, then the others' in order;
    // a box's result lines after its markers.
    using painted::TReadoutLineKind;
    using painted::TReadoutTier;
    const TReadoutTier tier = t == channelActive ? TReadoutTier::ChannelActiveTrace
                              : t == current     ? TReadoutTier::AreaCurrentTrace
                                                 : TReadoutTier::OtherTrace;
    const int activeTag = t->MarkerList->GetActiveIndex();
    for (size_t j = 0; j < r.Lines.size(); ++j) {
      const TReadoutLine& l = r.Lines[j];
      const TReadoutLineKind kind = !l.M ? TReadoutLineKind::Result
                                    : tier == TReadoutTier::ChannelActiveTrace && l.M->Tag == activeTag
                                        ? TReadoutLineKind::ActiveMarker
                                        : TReadoutLineKind::Marker;
      r.Lines[j].Rank = painted::RankOf(tier, i, kind, static_cast<int>(j));
    }
    out.push_back(std::move(r));
  }
  painted::SortByRank(out);
  return out;
}

std::vector<TDrawingPlane::TReadout>& TDrawingPlane::SizedReadouts(TSubView* sv, const QRect& g, const QRect& a) {
  TSizedReadouts& sized = FSized[static_cast<size_t>(AreaIndex(sv))];
  if (sized.Graph != g.width() || sized.Area != a.width()) {
    sized = {g.width(), a.width(), SizeReadouts(sv, g, a)};
    return sized.Boxes;
  }
  // Where they stand: a box as wide as the graph in it, a wider one in the
  // area.
  for (TReadout& r : sized.Boxes) {
    const bool wide = r.Room.width() != g.width();
    r.Room = QRect(wide ? a.left() : g.left(), g.top() + 1, wide ? a.width() : g.width(), g.height() - 1);
  }
  return sized.Boxes;
}

int TDrawingPlane::ReadoutLinesWanted(TSubView* sv, const QRect& graph, const QRect& area, int least, int most,
                                      bool activeOnly) {
  if (sv->GetTraceCount() == 0 || most <= 0) return 0;
  return painted::ReadoutLinesWanted(SizedReadouts(sv, graph, area), graph.width(), least, most, LineHeight,
                                     BoxesApart(), activeOnly);
}

int TDrawingPlane::ReadoutLinesNeed(const QRect& client, int pixels, int& active) {
  // A paint sizes the boxes anew: the marker values may have changed.
  FSized.fill(TSizedReadouts{});
  active = 0;
  const int rows = AreaRows();
  if (rows <= 0 || LineHeight <= 0 || pixels < LineHeight) return 0;
  // The pixels over the least graphs go to the rows of graph areas alike:
  // the whole lines the status lines may take, and the rest; each graph
  // as wide as its column makes it, its side margins inside the channel.
  const int lines = pixels / LineHeight, least = FGraphMinimum + pixels % LineHeight / rows;
  const int width = TitleWidth(client.width());
  const int margins = 2 * CharWidth + 4 + (ChannelView->Traces().Count() > 9 ? 3 : 2) * CharWidth;
  const QRect graph(client.left() + 2 * CharWidth + 2, client.top(), std::max(0, width), least);
  const QRect area(client.left() + 1, client.top(), std::max(0, width + margins - 2), least);
  int most = 0, mostActive = 0;
  RowsMost([&](TSubView* sv) {
    const int wanted = ReadoutLinesWanted(sv, graph, area, least, lines / rows);
    most = std::max(most, wanted);
    // The active marker's values want no line where all the values want none.
    if (wanted > 0) mostActive = std::max(mostActive, ReadoutLinesWanted(sv, graph, area, least, wanted, true));
    return 0;
  });
  active = mostActive * rows;
  return most * rows;
}

QRect TDrawingPlane::WantedBox(TSubView* sv, const TReadout& r, QSize size) const {
  const QRect g = r.Room;
  const int L = g.left(), T = g.top() - 1, R = Right(g), B = Bottom(g);
  const std::vector<TReadout>& boxes = FReadouts[static_cast<size_t>(AreaIndex(sv))].Boxes;
  // The box of the visible trace at position n: where this paint placed
  // it or wants it, else as the last paint left it.
  auto boxOf = [&](int n) -> QRect {
    const TMeasurement* o = sv->GetVisibleTrace(n);
    for (const TReadout& b : boxes)
      if (b.Trace == o && (b.Placed || !b.Want.isNull())) return b.Placed ? b.Box : b.Want;
    const TTraceRect& b = o && o->MarkerList ? o->MarkerList->ReadoutBoxRect : r.Trace->MarkerList->ReadoutBoxRect;
    return QRect(b.Left, b.Top, b.Right - b.Left, b.Bottom - b.Top);
  };
  const int w = size.width(), h = size.height();
  int left = L, top = T + 1;
  if (r.Alone) {
    const TTraceRect& box = r.Trace->MarkerList->ReadoutBoxRect;
    left = Dragging ? box.Left : Pixel(r.Trace->MarkerList->XPosition * 0.01 * (R - L - w) + 0.5 + L);
    top = Dragging ? box.Top : Pixel(r.Trace->MarkerList->YPosition * 0.01 * (B - T - h) + 0.5 + T);
  } else if (ChannelView->MarkerAlign == 1) {
    top = boxOf(0).top();
    left = Right(boxOf(r.Position - 1)) + 2 * CharWidth;
  } else {
    top = Bottom(boxOf(r.Position - 1));
    left = boxOf(0).left();
  }
  left = std::max(L, std::min(left, R - w));
  top = std::max(T + 1, std::min(top, B - h));
  return QRect(left, top, w, h);
}

void TDrawingPlane::PlaceReadout(TSubView* sv, TReadout& r) {
  // An aligned box keeps the corner its neighbours give it as it shrinks.
  painted::PlaceBox(
      FLayout, r, [&](QSize size) { return r.Alone ? WantedBox(sv, r, size) : QRect(r.Want.topLeft(), size); },
      LineHeight, BoxesApart());
  r.Trace->MarkerList->ReadoutBoxRect = ToTraceRect(r.Box);
}

void TDrawingPlane::PlaceLeftOut(TSubView* sv, TAreaReadouts& area) {
  painted::PlaceLeftOut(FLayout, area, sv->GraphRect, LineHeight, LeftOutApart(), ScaleStripWidth(),
                        [&](const std::string& text) { return FCanvas->TextWidth(text); });
}

void TDrawingPlane::LayOutReadouts(const std::vector<TSubView*>& areas) {
  const TMeasureList* traces = GetMeasureList(ChannelView->Traces());
  const TMeasurement* channelActive = traces ? traces->GetActive() : nullptr;
  FitPassFailSign(areas);
  for (TSubView* sv : areas) {
    const size_t a = static_cast<size_t>(AreaIndex(sv));
    FReadouts[a] = TAreaReadouts{};
    if (sv->GetTraceCount() == 0 || sv->GraphRect.height() <= 0) continue;
    FReadouts[a].Boxes =
        std::move(SizedReadouts(sv, sv->GraphRect, sv->AreaRect.adjusted(1, 0, -1, 0) & FLayout.Bounds()));
    // What stands on the graph besides them (the channel's warning and its
    // sign) counts in the share of their texts.
    const QRect g = sv->GraphRect;
    long long others = 0;
    for (const QRect& other : {FWarning.Rect & g, FSignWant & g})
      others += static_cast<long long>(other.width()) * other.height();
    const long long share = static_cast<long long>(painted::kReadoutShare * g.width() * g.height()) - others;
    painted::PlanForms(FReadouts[a], share, g.height(), LineHeight, painted::FirstLineMost(g.width(), g.height()));
    // Where each box wants to stand with the lines it shows, in the order
    // of the area's traces: an aligned box follows where its neighbour
    // wants to stand.
    for (int k = 0; k < sv->GetTraceCount(); ++k)
      for (TReadout& r : FReadouts[a].Boxes)
        if (r.Position == k) r.Want = WantedBox(sv, r, painted::ReadoutSize(r, LineHeight));
  }
  FSized.fill(TSizedReadouts{});
  // The channel's active trace first, then the sign, then the others. A
  // graph whose active marker finds no room shows no other value either.
  auto place = [&](bool active) {
    for (TSubView* sv : areas) {
      const size_t a = static_cast<size_t>(AreaIndex(sv));
      const bool kept = painted::ActiveValuesKept(FReadouts[a], channelActive);
      for (TReadout& r : FReadouts[a].Boxes) {
        if ((r.Trace == channelActive) != active) continue;
        if (active || kept) {
          PlaceReadout(sv, r);
        } else {
          for (TReadoutLine& l : r.Lines) l.Form = TReadoutLine::Dropped;
          r.Trace->MarkerList->ReadoutBoxRect = TTraceRect{};
        }
      }
    }
  };
  // What each graph leaves out is said before the sign and the other
  // boxes take their places; counted again once they have them.
  place(true);
  for (TSubView* sv : areas) PlaceLeftOut(sv, FReadouts[static_cast<size_t>(AreaIndex(sv))]);
  PlacePassFailSign();
  place(false);
  for (TSubView* sv : areas) {
    TAreaReadouts& area = FReadouts[static_cast<size_t>(AreaIndex(sv))];
    area.LeftOut = painted::LeftOutCount(area.Boxes);
    if (area.More.isNull()) PlaceLeftOut(sv, area);
  }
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
  if (!r.Placed) return;
  const int number = TraceNumber(t);
  const TColor markerColour = vp->GetMarkerColor(number), auxColour = vp->GetMarkerAuxColor(number);
  const TMeasureList* traces = GetMeasureList(ChannelView->Traces());
  const bool channelActive = traces && traces->GetActive() == t;
  const int left = r.Box.left(), w = r.Box.width();
  // A ground behind each row of texts only, from the box's left to the end
  // of the row's last text: the curves show beside shorter rows. A box
  // that lies over its graph's side margins covers them whole (no part of
  // a reference arrow reads as a sign beside a value).
  const QRect g = GraphRectOf(t);
  c.SetBrushColor(vp->GetBackgroundColor());
  c.SetBrushStyle(TBrushStyle::Solid);
  if (!g.contains(r.Box)) c.FillRect(left, r.Box.top(), Right(r.Box), Bottom(r.Box));
  int y = r.Box.top();
  bool any = false;
  for (const TReadoutLine& line : r.Lines) {
    if (line.Rows() == 0) continue;
    y += any ? line.GapBefore : 0;
    any = true;
    const painted::TFittedLine& fit = line.Fit();
    std::vector<int> ends(static_cast<size_t>(line.Rows()), 0);
    ends[0] = c.TextWidth(line.Lead);
    for (size_t i = 0; i < line.Shown().size(); ++i)
      if (fit.Shown(i)) {
        int& end = ends[static_cast<size_t>(fit.Spots[i].Line)];
        end = std::max(end, fit.Spots[i].X + c.TextWidth(line.Shown()[i].Text));
      }
    c.SetBrushColor(vp->GetBackgroundColor());
    c.SetBrushStyle(TBrushStyle::Solid);
    for (size_t k = 0; k < ends.size(); ++k)
      c.FillRect(left, y + static_cast<int>(k) * LineHeight, left + ends[k], y + static_cast<int>(k + 1) * LineHeight);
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
    const std::vector<TPaintedField>& fields = line.Shown();
    for (size_t i = 0; i < fields.size(); ++i) {
      if (!fit.Shown(i)) continue;
      const int x = left + fit.Spots[i].X, row = y + fit.Spots[i].Line * LineHeight;
      c.SetFontColor(line.Now().Aux[i] ? auxColour : colour);
      if (line.M && !r.ValuesOnly && i == 0)
        line.M->ReadoutLineRect = ToTraceRect(DrawFieldText(x, row, fields[i].Text));
      else
        c.TextOut(x, row, fields[i].Text);
    }
    const int rows = line.Rows() * LineHeight;
    if (line.M) line.M->ReadoutRowsRect = TTraceRect{left, y, left + w, y + rows};
    y += rows;
  }
}

void TDrawingPlane::DrawLeftOut(const TAreaReadouts& area) {
  if (area.More.isEmpty() || area.LeftOut == 0) return;
  const TViewProperties* vp = ViewProperties;
  auto& c = *FCanvas;
  c.SetBrushColor(vp->GetBackgroundColor());
  c.SetBrushStyle(TBrushStyle::Solid);
  const std::string text = painted::LeftOutText(area.LeftOut, area.Form);
  c.FillRect(area.More.left(), area.More.top(), area.More.left() + c.TextWidth(text), Bottom(area.More));
  c.SetBrushStyle(TBrushStyle::Clear);
  c.SetFontColor(vp->GetFontColor());
  DrawFieldText(area.More.left(), area.More.top(), text);
}

void TDrawingPlane::DrawMarkerReadout(TMeasurement* t) {
  if (!t || !ChannelView) return;
  const int i = ChannelView->GetSubViewIndex(t);
  TSubView* sv = ChannelView->GetSubView(i < 0 ? 0 : i);
  FLayout.Reset(rect(), LayoutGap());
  LayOutReadouts({sv});
  for (const TReadout& r : FReadouts[static_cast<size_t>(AreaIndex(sv))].Boxes) DrawReadout(r);
}
