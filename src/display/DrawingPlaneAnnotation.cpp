// The annotation line of a trace at the top of its graph area (number,
// parameter, format, scale, reference value, flags, display mode and active
// memory), each item recorded as a hot area of the trace, and the two
// reference-position arrows beside a graph.
#include <algorithm>

#include "calibration/CalibratorDM.h"
#include "channel/ChannelServices.h"
#include "channel/Range.h"
#include "core/NumberFormat.h"
#include "display/DrawingPlane.h"
#include "display/RangeViewFrame.h"
#include "display/SubView.h"
#include "display/ViewPropertiesDM.h"
#include "trace/MemoryList.h"
#include "trace/Measurement.h"

using ovra::platform::TBrushStyle;
using ovra::platform::TPenStyle;

namespace {

TTraceRect ToTraceRect(const QRect& r) {
  return TTraceRect{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

bool IsPolarFormat(const TMeasurement* t) { return t->TraceFormat >= 8 && t->TraceFormat <= 15; }

void Append(std::string& flags, const std::string& item) {
  if (item.empty()) return;
  if (!flags.empty()) flags += ' ';
  flags += item;
}

}  // namespace

std::string TDrawingPlane::TraceFlagsText(const TMeasurement* t) const {
  std::string flags;
  if (t->EnableGating) Append(flags, "Gat");
  if (t->ElectricalDelay != 0.0) Append(flags, "Del");
  if (t->Smoothing) Append(flags, "Smo");
  if (t->HoldType == 1) Append(flags, "Max Hold");
  else if (t->HoldType == 2) Append(flags, "Min Hold");
  if (t->PhaseOffset != 0.0) Append(flags, "PhO");
  if (t->ConversionOn) Append(flags, t->GetConversionName());
  if (t->MeasMode == 0 && !ChannelServiceCalls::CorrectionOff()) {
    if (const TCalibr* cal = ChannelView ? ChannelView->GetCalibr() : nullptr)
      Append(flags, cal->GetPairInfoText(t->RPort, t->SPort));
  }
  if (const TMultyRange* range = ChannelView ? ChannelView->GetRange() : nullptr) {
    if (range->IsPortExtensionActive(t->SPort)) Append(flags, "Pxt");
    if (range->IsEmbedActive(t->SPort)) Append(flags, "Emb");
    if (range->IsDeembedActive(t->SPort)) Append(flags, "Dmb");
    if (range->IsZConversionActive(t->SPort)) Append(flags, "Z0");
  }
  if (t->GetDataMath() != 4) Append(flags, t->GetDataMathName());
  return flags;
}

void TDrawingPlane::DrawTraceAnnotation(TSubView* sv, int index) {
  const TViewProperties* vp = ViewProperties;
  auto& c = *FCanvas;
  TMeasurement* t = sv->GetTrace(index);
  if (!t) return;
  auto area = [t](int f) -> TTraceRect& { return t->FieldAreas[static_cast<size_t>(f)].Rect; };
  const QRect g = sv->GraphRect;
  const int L = g.left(), T = g.top(), R = g.left() + g.width(), B = g.top() + g.height();
  const int sp = c.TextWidth(" ");
  const int y0 = LineHeight * index + sv->AreaRect.top() + 1;
  const int number = TraceNumber(t);
  const TColor main = vp->GetMainColor(number), bg = vp->GetBackgroundColor();
  const bool isActive = ChannelView->Traces().ActiveIndex() == number;

  // The trace number, inverted for the channel's active trace.
  c.SetBrushStyle(TBrushStyle::Solid);
  c.SetFontColor(isActive ? bg : main);
  c.SetBrushColor(isActive ? main : bg);
  const std::string label = "Tr" + std::to_string(number + 1);
  c.TextOut(L, y0, label);
  TTraceRect& whole = area(AnnotationArea);
  whole.Left = L;
  whole.Top = y0;
  whole.Bottom = y0 + LineHeight;
  int x = L + c.TextWidth(label) + sp;

  c.SetFontColor(main);
  c.SetBrushColor(bg);
  const auto field = [&](int f, const std::string& text) {
    const QRect r = DrawFieldText(x, y0, text);
    area(f) = ToTraceRect(r);
    x = r.left() + r.width() + sp;
  };
  field(ParamArea, t->GetParameterName());
  field(FormatArea, t->GetFormatName());
  const std::string unit = t->GetResponseUnit();
  if (IsPolarFormat(t)) {
    field(ScaleArea, FormatFloat("###0.0### ", t->GetScaleSpan()) + unit);
    field(RefValueArea, std::string());
  } else {
    field(ScaleArea, FormatFloat("###0.0### ", t->GetScaleDiv()) + unit + "/");
    field(RefValueArea, FormatFloat("###0.0### ", t->GetRefValue()) + unit);
  }
  const std::string flags = TraceFlagsText(t);
  if (!flags.empty()) {
    const std::string text = "[" + flags + "]";
    c.TextOut(x, y0, text);
    x += c.TextWidth(text) + sp;
  }
  whole.Right = x;

  // The display mode at the right end, with the active memory's index when
  // there is more than one memory to choose from.
  static const char* const kDisplay[4] = {"Dat", "Mem", "D&M", "Off"};
  const int mode = std::clamp(t->TraceDisplay, 0, 3);
  const std::string text = kDisplay[mode];
  const int memories = t->MemoryList ? t->MemoryList->Count() : 0;
  if (memories < 2 || mode == 0 || mode == 3) {
    if (c.TextWidth(text) < R - x) {
      area(DisplayArea) = ToTraceRect(DrawFieldText(R - c.TextWidth(text), y0, text));
      area(MemoryIndexArea) = TTraceRect{};
    }
  } else if (c.TextWidth(text + " [0]") < R - x) {
    area(DisplayArea) = ToTraceRect(DrawFieldText(R - c.TextWidth(text + " [0]"), y0, text));
    const std::string idx = "[" + std::to_string(t->MemoryList->ActiveMemory + 1) + "]";
    area(MemoryIndexArea) = ToTraceRect(DrawFieldText(R - c.TextWidth(idx), y0, idx));
  }

  // Reference arrows in the curve's colour; a trace that shows no data curve
  // (memory only or off) has no curve colour of its own, so its arrows take
  // the trace colour too.
  c.SetPenStyle(TPenStyle::Solid);
  c.SetPenColor(main);
  const int divisions = std::max(1, Divisions);
  const int yr = static_cast<int>(static_cast<int64_t>(t->GetRefPosition()) * (B - T) / divisions) + T;
  const int h = LineHeight / 2;
  const int xl = L - 2;
  DrawWideLine(1, xl, yr, xl - h, yr + h);
  DrawWideLine(1, xl - h, yr + h, xl - h, yr - h);
  DrawWideLine(1, xl - h, yr - h, xl, yr);
  area(RefArrowLeftArea) = TTraceRect{xl - h, yr - h, xl, yr + h};
  const int xr = R + 1;
  DrawWideLine(1, xr, yr, xr + h, yr + h);
  DrawWideLine(1, xr + h, yr + h, xr + h, yr - h);
  DrawWideLine(1, xr + h, yr - h, xr, yr);
  area(RefArrowRightArea) = TTraceRect{xr, yr - h, xr + h, yr + h};
}
