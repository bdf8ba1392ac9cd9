// The hint balloon of the graph item under the pointer: what a click would
// do, or the item's full value, in a rounded box placed at the item.
#include <algorithm>

#include "core/ConvertHelpers.h"
#include "core/LanguageDM.h"
#include "core/NumberFormat.h"
#include "display/DrawingPlane.h"
#include "display/DrawingPlaneTraceData.h"
#include "display/RangeViewFrame.h"
#include "display/SubView.h"
#include "display/TraceLinks.h"
#include "display/ViewPropertiesDM.h"
#include "trace/MarkersUnit.h"
#include "trace/MeasureList.h"
#include "trace/Measurement.h"

using namespace drawing_plane;
using ovra::platform::TBrushStyle;
using ovra::platform::TPenStyle;

namespace {

// Builds a rectangle from its four edges, the right and bottom ones exclusive: LTRB(10, 0, 30, 5)
// is 20 wide and 5 high.
QRect LTRB(int l, int t, int r, int b) { return QRect(l, t, r - l, b - t); }
QRect ToQRect(const TTraceRect& r) { return LTRB(r.Left, r.Top, r.Right, r.Bottom); }
// Qt's own QRect::right() is left + width - 1. This gives the exclusive edge back, so
// Right(LTRB(10, 0, 30, 5)) is 30, not 29, and edges survive a round trip. Bottom does the same
// for the height.
int Right(const QRect& r) { return r.left() + r.width(); }
int Bottom(const QRect& r) { return r.top() + r.height(); }

}  // namespace

// Works in two steps: the switch sets the text and the rectangle the hovered item wants, then the
// common tail finds a free place in FLayout, records it in HintRect and paints. The returns inside
// the switch skip the tail, and all but the hiNone one leave HintRect as it was.
void TDrawingPlane::DrawHoverHint() {
  const TViewProperties* vp = ViewProperties;
  if (!vp || !ChannelView) return;
  auto& c = *FCanvas;
  const std::string sep = " ";
  // Two text heights and 8 pixels: a text height of 12 gives 32. The sum is even, so hh / 2 above
  // and below a centre row adds up to hh exactly.
  const int hh = 2 * c.TextHeight("H") + 8;
  const int pad = vp->Gap;
  TSubView* sv = ChannelView->GetSubView(HoverSubView);
  const QRect g = sv->GraphRect, band = sv->LabelRect;
  const int L = g.left(), T = g.top(), R = Right(g), B = Bottom(g);
  // With no list or an empty one the trace is null; the cases that read its values return then.
  TMeasureList* list = GetMeasureList(ChannelView->Traces());
  TMeasurement* trace = list && list->Count() > 0 ? list->GetItem(HitTrace) : nullptr;
  const std::string tag = "Tr" + std::to_string(TraceNumber(trace) + 1);

  // The placement lambdas below capture both by reference, and width() measures the text as it
  // stands. A case must therefore set the text before it places the rectangle.
  std::string text;
  QRect rect;
  // Placements relative to an item's rectangle.
  auto width = [&] { return c.TextWidth(text) + 2 * pad; };
  auto above = [&](const QRect& a) { rect = LTRB(a.left(), a.top() - hh, a.left() + width(), a.top()); };
  // Lines up the right edges, so a longer text grows to the left.
  auto aboveRight = [&](const QRect& a) { rect = LTRB(Right(a) - width(), a.top() - hh, Right(a), a.top()); };
  // Counts one line down from the item's top, not from its bottom.
  auto belowLine = [&](const QRect& a) {
    rect = LTRB(a.left(), a.top() + LineHeight, a.left() + width(), a.top() + LineHeight + hh);
  };
  auto centredAt = [&](int x, int top) { rect = LTRB(x - width() / 2, top, x + width() / 2, top + hh); };
  auto leftStrip = [&](int cy) { rect = LTRB(L + LineHeight, cy - hh / 2, L + LineHeight + width(), cy + hh / 2); };
  auto field = [&](int f) { return trace ? ToQRect(trace->FieldAreas[static_cast<size_t>(f)].Rect) : QRect(); };
  // The blank that ends the format parts the number from the unit the callers append.
  auto number = [](double v) { return FormatFloat("###0.0### ", v); };
  // The row of the reference position, counted in divisions down from the graph's top: position 5
  // of 10 with T = 20 and B = 420 gives 5 * 400 / 10 + 20 = 220. At least one division keeps the
  // divisor from being zero, and no trace gives the top row.
  auto refRow = [&] {
    const int divisions = std::max(1, Divisions);
    return static_cast<int>(static_cast<int64_t>(trace ? trace->GetRefPosition() : 0) * (B - T) / divisions) + T;
  };
  // The marker an item of 25..28 names; null when it no longer exists.
  auto hitMarker = [&]() -> TMarker* {
    if (!trace || !trace->MarkerList) return nullptr;
    const TMarkerList* ml = trace->MarkerList;
    // Ordinary markers are numbered from 0 up to the count; the reference has a tag of its own and
    // counts only while it is switched on.
    const bool exists = HitMarker < ml->GetCount() || (HitMarker == TMarker::ReferenceTag && ml->EnableReference);
    if (HitMarker < 0 || !exists) return nullptr;
    return ml->FindMarker(HitMarker);
  };
  // The shown number starts at 1: HitMarker 0 reads "Marker 1".
  auto markerName = [&] {
    return "Marker" + sep + (HitMarker == TMarker::ReferenceTag ? std::string("R") : std::to_string(HitMarker + 1));
  };

  switch (HoverItem) {
    case hiNone:
      // An empty rectangle means that no balloon stands.
      HintRect.Rect = QRect();
      return;
    case hiCaption:
      text = "Caption";
      rect = LTRB(CaptionArea.Rect.left(), Bottom(CaptionArea.Rect), CaptionArea.Rect.left() + width(),
                  Bottom(CaptionArea.Rect) + hh);
      break;
    case hiCalStatus:
      text = ChannelView->GetCalStatusLongText();
      above(CalStatusArea.Rect);
      break;
    case hiStimulusLabel1:
      text = "Change" + sep + StimulusLabel1;
      above(StimulusLabel1Area.Rect);
      break;
    case hiStimulusValue1:
      text = StimulusLabel1 + sep + StimulusValue1;
      above(StimulusValue1Area.Rect);
      break;
    case hiSweepType:
      text = "Sweep" + sep + SweepTypeText;
      above(SweepTypeArea.Rect);
      break;
    case hiPoints:
      text = "Points" + sep + PointsText;
      above(PointsArea.Rect);
      break;
    case hiAveraging:
      text = "Averaging" + sep + AveragingText;
      above(AveragingArea.Rect);
      break;
    case hiIfbw:
      text = "IFBW" + sep + IfbwText;
      above(IfbwArea.Rect);
      break;
    case hiPower:
      text = "Power" + sep + PowerText;
      above(PowerArea.Rect);
      break;
    case hiStimulusLabel2:
      text = "Change" + sep + StimulusLabel2;
      aboveRight(StimulusLabel2Area.Rect);
      break;
    case hiStimulusValue2:
      text = StimulusLabel2 + sep + StimulusValue2;
      aboveRight(StimulusValue2Area.Rect);
      break;
    case hiBandStart:
      text = "Shift" + sep + "Start";
      // Leaves one text line free between the balloon and the band.
      rect = LTRB(band.left(), band.top() - LineHeight - hh, band.left() + width(), band.top() - LineHeight);
      break;
    case hiBandStop:
      text = "Shift" + sep + "Stop";
      rect = LTRB(Right(band) - width(), band.top() - LineHeight - hh, Right(band), band.top() - LineHeight);
      break;
    case hiBandCenter:
      text = "Shift" + sep + "Center";
      centredAt((band.left() + Right(band)) / 2, band.top() - LineHeight - hh);
      break;
    case hiFormat:
      if (!trace) return;
      text = tag + sep + "Meas" + sep + trace->GetFormatName();
      belowLine(field(FormatArea));
      break;
    case hiScale:
      if (!trace) return;
      // A polar trace shows its whole span, the others the value of one division.
      text = tag + sep + "Scale" + sep + number(IsPolar(trace) ? trace->GetScaleSpan() : trace->GetScaleDiv()) +
             trace->GetResponseUnit();
      belowLine(field(ScaleArea));
      break;
    case hiRefValue:
      if (!trace) return;
      text = tag + sep + "Ref Value" + sep + number(trace->GetRefValue()) + trace->GetResponseUnit();
      belowLine(field(RefValueArea));
      break;
    case hiDisplay: {
      if (!trace) return;
      static const char* const kEnglish[4] = {"Data", "Memory", "Data & Memory", "Trace Off"};
      // Keeps the index within the four names whatever the trace holds.
      const int mode = std::clamp(trace->TraceDisplay, 0, 3);
      text = tag + sep + TLangModule::Translate(kEnglish[mode]);
      const QRect a = field(DisplayArea);
      rect = LTRB(Right(a) - width(), a.top() + LineHeight, Right(a), a.top() + LineHeight + hh);
      break;
    }
    case hiMemoryIndex:
      return;  // no hint; the balloon's rectangle stays
    case hiScaleUp:
      text = "Change" + sep + "Scale";
      rect = LTRB(L + LineHeight, T, L + LineHeight + width(), T + hh);
      break;
    case hiRefValueStrip:
      text = "Change" + sep + "Ref Value";
      leftStrip((T + B) / 2);
      break;
    case hiScaleDown:
      text = "Change" + sep + "Scale";
      rect = LTRB(L + LineHeight, B - hh, L + LineHeight + width(), B);
      break;
    case hiRefArrowLeft:
      text = "Ref Position";
      leftStrip(refRow());
      break;
    case hiRefArrowRight: {
      text = "Ref Position";
      const int yr = refRow();
      // Mirrors leftStrip at the right edge of the graph.
      rect = LTRB(R - LineHeight - width(), yr - hh / 2, R - LineHeight, yr + hh / 2);
      break;
    }
    case hiMarkerReadout: {
      TMarker* m = hitMarker();
      if (!m) return;
      text = (HitMarker == TMarker::ReferenceTag ? std::string("R") : "M" + std::to_string(HitMarker + 1)) +
             m->GetStimulusText();
      belowLine(ToQRect(m->ReadoutLineRect));
      break;
    }
    case hiMarkerLabel:
    case hiMemoryMarkerLabel:
    case hiMarkerHandle: {
      TMarker* m = hitMarker();
      if (!m) return;
      text = markerName();
      const bool memory = HoverItem == hiMemoryMarkerLabel;
      const QRect a = ToQRect(HoverItem == hiMarkerHandle ? m->AxisTabRect : memory ? m->MemoryLabelRect : m->DataLabelRect);
      // DrawSymbol sets these flags when it hangs a marker's flag under its point; the balloon
      // then goes under the flag. A handle stands at the graph's bottom edge, so its balloon goes
      // above.
      const bool below = HoverItem != hiMarkerHandle && (memory ? m->MemoryLabelBelow : m->DataLabelBelow);
      centredAt((a.left() + Right(a)) / 2, below ? Bottom(a) : a.top() - hh);
      break;
    }
    default:
      return;
  }
  // An item can have nothing to say, such as an empty calibration text: its rectangle is recorded,
  // but no place is taken and nothing is painted.
  if (text.empty()) {
    HintRect.Rect = rect;
    return;
  }
  // Where the item puts the balloon, else at the nearest place inside the
  // channel where it covers no text; none where no place is free.
  rect = FLayout.TakeNearest(rect, std::max(1, LineHeight / 2), FLayout.Bounds());
  // Recorded before the empty check, so a balloon that found no place also replaces the previous
  // rectangle.
  HintRect.Rect = rect;
  if (rect.isEmpty()) return;
  // The balloon.
  const TColor bg = vp->GetBackgroundColor();
  c.SetBrushColor(bg);
  c.SetBrushStyle(TBrushStyle::Solid);
  c.SetPenStyle(TPenStyle::Solid);
  c.SetPenWidth(1);
  // The border is a shade of the background: darker with inverse colours, else brighter. Black
  // stays black however it is scaled, so it gets a fixed grey.
  if (vp->InverseColor)
    c.SetPenColor(ScaleColor(bg, 0.8));
  else
    c.SetPenColor(bg == 0 ? 0x3F3F3F : ScaleColor(bg, 5.0));
  c.SetFontColor(vp->GetFontColor());
  c.RoundRect(rect.left(), rect.top(), Right(rect), Bottom(rect), 9, 9);
  // The left pad is half of the 2 * pad that width() added. The text is centred in height: hh = 32
  // and LineHeight = 13 put it 10 pixels below the top.
  c.TextOut(rect.left() + pad, rect.top() + (hh - LineHeight + 1) / 2, text);
}
