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
#include "display/TraceLinks.h"
#include "display/ViewPropertiesDM.h"
#include "trace/MeasureList.h"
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

std::vector<TDrawingPlane::TTitle> TDrawingPlane::FitTitles(TSubView* sv, int width, int lines, int keep,
                                                            int keepFirst) {
  using painted::kTitleDisplayRank;
  using painted::kTitleRank;
  using painted::TFieldAnchor;
  const int k = sv->GetTraceCount();
  std::vector<painted::TTitleText> texts(static_cast<size_t>(std::max(0, k)));
  std::vector<std::vector<int>> areas(texts.size());
  for (int i = 0; i < k; ++i) {
    const TMeasurement* t = sv->GetTrace(i);
    painted::TTitleText& title = texts[static_cast<size_t>(i)];
    // In the order of the line: the number, the parameter and the format
    // first, as the short forms take them.
    auto add = [&](std::string text, int rank, int area, TFieldAnchor anchor = TFieldAnchor::Left, bool glued = false) {
      title.Whole.push_back({std::move(text), rank, glued, anchor});
      areas[static_cast<size_t>(i)].push_back(area);
    };
    add("Tr" + std::to_string(TraceNumber(t) + 1), kTitleRank, -1);
    add(t->GetParameterName(), kTitleRank, ParamArea);
    add(t->GetFormatName(), kTitleRank, FormatArea);
    title.Mnemonic = t->GetFormatMnemonic();
    const std::string unit = t->GetResponseUnit();
    if (IsPolarFormat(t)) {
      add(FormatFloat("###0.0### ", t->GetScaleSpan()) + unit, kTitleRank, ScaleArea);
      add(std::string(), kTitleRank, RefValueArea, TFieldAnchor::Left, true);
    } else {
      add(FormatFloat("###0.0### ", t->GetScaleDiv()) + unit + "/", kTitleRank, ScaleArea);
      add(FormatFloat("###0.0### ", t->GetRefValue()) + unit, kTitleRank, RefValueArea, TFieldAnchor::Left, true);
    }
    const std::string flags = TraceFlagsText(t);
    if (!flags.empty()) add("[" + flags + "]", kTitleRank, -1);
    // The display mode at the right end, with the active memory's index
    // when there is more than one memory to choose from.
    static const char* const kDisplay[4] = {"Dat", "Mem", "D&M", "Off"};
    const int mode = std::clamp(t->TraceDisplay, 0, 3);
    add(kDisplay[mode], kTitleDisplayRank, DisplayArea, TFieldAnchor::Right);
    const int memories = t->MemoryList ? t->MemoryList->Count() : 0;
    if (memories >= 2 && (mode == 1 || mode == 2))
      add("[" + std::to_string(t->MemoryList->ActiveMemory + 1) + "]", kTitleDisplayRank, MemoryIndexArea,
          TFieldAnchor::Right, true);
  }
  const std::vector<painted::TTitlePlan> plans = painted::PlanTitles(
      texts, TitleRanks(sv), width, lines, [this](const std::string& text) { return FCanvas->TextWidth(text); },
      keep, keepFirst);
  std::vector<TTitle> titles(plans.size());
  for (size_t i = 0; i < plans.size(); ++i) {
    static_cast<painted::TTitlePlan&>(titles[i]) = plans[i];
    titles[i].Areas = std::move(areas[i]);
  }
  return titles;
}

std::vector<int> TDrawingPlane::TitleRanks(TSubView* sv) const {
  const TMeasureList* list = GetMeasureList(ChannelView->Traces());
  const TMeasurement* channelActive = list ? list->GetActive() : nullptr;
  const int k = sv->GetTraceCount(), current = sv->GetActiveIndex();
  auto tier = [&](int i) { return sv->GetTrace(i) == channelActive ? 0 : i == current ? 1 : 2; };
  std::vector<int> order(static_cast<size_t>(std::max(0, k)));
  for (int i = 0; i < k; ++i) order[static_cast<size_t>(i)] = i;
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return tier(a) < tier(b); });
  return order;
}

void TDrawingPlane::DrawTraceAnnotation(TSubView* sv, int index) {
  const TViewProperties* vp = ViewProperties;
  auto& c = *FCanvas;
  TMeasurement* t = sv->GetTrace(index);
  const std::vector<TTitle>& titles = FTitles[static_cast<size_t>(AreaIndex(sv))];
  if (!t || index < 0 || static_cast<size_t>(index) >= titles.size()) return;
  auto area = [t](int f) -> TTraceRect& { return t->FieldAreas[static_cast<size_t>(f)].Rect; };
  const QRect g = sv->GraphRect;
  const int L = g.left(), T = g.top(), R = g.left() + g.width(), B = g.top() + g.height();
  const int sp = c.TextWidth(" ");
  const int y0 = TitleTop(sv, index);
  const TTitle& title = titles[static_cast<size_t>(index)];
  const int number = TraceNumber(t);
  const TColor main = vp->GetMainColor(number), bg = vp->GetBackgroundColor();
  const bool isActive = ChannelView->Traces().ActiveIndex() == number;

  TTraceRect& whole = area(AnnotationArea);
  const int x0 = title.Left;
  whole = TTraceRect{x0, y0, x0, y0 + title.Lines * LineHeight};
  for (size_t i = 0; i < title.Fields.size(); ++i) {
    const int f = title.Areas[i];
    if (!title.Placed[i]) {
      // A right-end item that does not show keeps its earlier rectangle.
      if (f != DisplayArea && f != MemoryIndexArea && f >= 0) area(f) = TTraceRect{};
      continue;
    }
    const int x = x0 + title.Fit.Spots[i].X, y = y0 + title.Fit.Spots[i].Line * LineHeight;
    const std::string& text = title.Fields[i].Text;
    c.SetBrushStyle(TBrushStyle::Solid);
    if (i == 0) {
      // The trace number, inverted for the channel's active trace.
      c.SetFontColor(isActive ? bg : main);
      c.SetBrushColor(isActive ? main : bg);
      c.TextOut(x, y, text);
    } else {
      c.SetFontColor(main);
      c.SetBrushColor(bg);
      if (f < 0)
        c.TextOut(x, y, text);
      else
        area(f) = ToTraceRect(DrawFieldText(x, y, text));
    }
    if (f != DisplayArea && f != MemoryIndexArea) whole.Right = std::max(whole.Right, x + c.TextWidth(text) + sp);
  }
  // The whole form's fields a short form leaves out.
  for (size_t i = title.Fields.size(); i < title.Areas.size(); ++i) {
    const int f = title.Areas[i];
    if (f != DisplayArea && f != MemoryIndexArea && f >= 0) area(f) = TTraceRect{};
  }
  const bool indexShown = !title.Areas.empty() && title.Areas.back() == MemoryIndexArea;
  if (!indexShown && title.Placed.back()) area(MemoryIndexArea) = TTraceRect{};

  // Reference arrows (none beside a graph of no height) in the curve's
  // colour; a trace that shows no data curve (memory only or off) has no
  // curve colour of its own, so its arrows take the trace colour too.
  if (B <= T) {
    area(RefArrowLeftArea) = area(RefArrowRightArea) = TTraceRect{};
    return;
  }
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
