// The status texts of a channel window and the lines that show them: the
// caption at the top, the stimulus line at the bottom with the calibration
// status, sweep type, points, IF bandwidth, power and averaging spread
// between the start and stop items, and the frequency-offset lines.
#include <algorithm>
#include <cmath>

#include "channel/ChannelServices.h"
#include "channel/Range.h"
#include "core/LanguageDM.h"
#include "core/NumberFormat.h"
#include "core/UnitsDM.h"
#include "display/DrawingPlane.h"
#include "display/RangeViewFrame.h"
#include "display/ViewPropertiesDM.h"
#include "engine/ScannerEngine.h"
#include "engine/ScannerUnit.h"

using ovra::platform::TBrushStyle;

namespace {

int Right(const QRect& r) { return r.left() + r.width(); }
int Bottom(const QRect& r) { return r.top() + r.height(); }

// A frequency given in MHz, in the unit that suits it ("1.5 GHz").
std::string FormatFrequency(double mhz) {
  const double hz = mhz * 1e6;
  if (Units && !Units->FrequencyUnits.empty()) return Units->FormatValue(hz, Units->FrequencyUnits, 0);
  static const struct {
    double Factor;
    const char* Name;
  } table[] = {{1e9, "GHz"}, {1e6, "MHz"}, {1e3, "kHz"}, {1.0, "Hz"}};
  for (const auto& u : table)
    if (std::abs(hz) / u.Factor >= 1.0 || u.Factor == 1.0) return FormatFloat("###0.######", hz / u.Factor) + " " + u.Name;
  return {};
}

std::string FormatPower(double dbm) {
  if (Units && !Units->DbmUnits.empty()) return Units->FormatValue(dbm, Units->DbmUnits, 0);
  return FormatFloat("###0.######", dbm) + " dBm";
}

std::string Tr(const char* word) { return TLangModule::Translate(word); }

}  // namespace

QRect TDrawingPlane::DrawFieldText(int x, int y, const std::string& text) {
  auto& c = *FCanvas;
  const int th = c.TextHeight("H");
  c.TextOut(x, y + std::max(1, (LineHeight - th) / 2), text);
  return QRect(x, y, c.TextWidth(text), LineHeight);
}

void TDrawingPlane::UpdateStatusTexts() {
  const TMultyRange* r = Range;
  CalStatusText = ChannelView->GetCalStatusText();
  CaptionText = ChannelView->MeasCaption;
  const double start = r->MinFrequency, stop = r->MaxFrequency;
  if (r->FOMState) {
    Port1Caption = "Port1:";
    Port2Caption = "Port2:";
    OffsetStartLabel = Tr("Start");
    OffsetStopLabel = Tr("Stop");
    AdjustLabel = Tr("Adjust");
    Port1StartText = FormatFrequency(r->GetPortFrequency(0, start));
    Port1StopText = FormatFrequency(r->GetPortFrequency(0, stop));
    Port2StartText = FormatFrequency(r->GetPortFrequency(1, start));
    Port2StopText = FormatFrequency(r->GetPortFrequency(1, stop));
    AdjustText = FormatFrequency(r->GetPortAdjValue(r->FOMAdjPort));
  }
  SweepTypeText = r->SweepMode == 0 ? Tr("Lin") : r->SweepMode == 1 ? Tr("Log") : r->SweepMode == 4 ? Tr("Segm") : "";
  const bool segments = r->SweepMode == 4 && r->GetSegmentCount() > 0;
  if (segments) {
    StimulusLabel1 = Tr("Start");
    StimulusLabel2 = Tr("Stop");
    StimulusValue1 = FormatFrequency(r->GetSegmentStart(0));
    StimulusValue2 = FormatFrequency(r->GetSegmentStop(r->GetSegmentCount() - 1));
    PointsText = std::to_string(r->GetSegmentPointTotal());
    IfbwText = r->SegmentListIFBW ? "" : FormatFrequency(r->CommonIFBW / 1e6);
  } else {
    if (r->FreqCenterPriority) {
      StimulusLabel1 = Tr("Center");
      StimulusLabel2 = Tr("Span");
      StimulusValue1 = FormatFrequency((start + stop) * 0.5);
      StimulusValue2 = FormatFrequency(stop - start);
    } else {
      StimulusLabel1 = Tr("Start");
      StimulusLabel2 = Tr("Stop");
      StimulusValue1 = FormatFrequency(start);
      StimulusValue2 = FormatFrequency(stop);
    }
    PointsText = std::to_string(r->NPoints);
    IfbwText = FormatFrequency(r->CommonIFBW / 1e6);
  }
  const TScanner* scanner = GetScanner();
  const int model = ChannelServiceCalls::ModelIndex();
  auto rated = [&](double high, double low) {
    std::string t = FormatPower(r->OutputPower);
    if (r->OutputPower > high || r->OutputPower < low) t += Tr(", typ.");
    return t;
  };
  if (scanner && scanner->GetRFOff())
    PowerText = Tr("RF Off");
  else if (r->SweepMode == 4 && r->SegmentListPower)
    PowerText.clear();
  else if (model == 2)
    PowerText = "Rated";
  else if (model == 6 || model == 7)
    PowerText = rated(-3.0, -35.0);
  else if (model == 8 || model == 9)
    PowerText = rated(3.0, -15.0);
  else
    PowerText = scanner && scanner->GetLowPower() ? Tr("Low") : Tr("High");
  AveragingText.clear();
  if (r->AverageEnabled) AveragingText = std::to_string(r->AverageCount) + "/" + std::to_string(r->AverageFactor);
}

ovra::platform::TFittedLine TDrawingPlane::FitFields(const std::vector<TPaintedField>& fields,
                                                     const ovra::platform::TLineRoom& room) const {
  std::vector<ovra::platform::TLineField> measured;
  measured.reserve(fields.size());
  for (const TPaintedField& f : fields) measured.push_back({FCanvas->TextWidth(f.Text), f.Rank, f.Glued, f.Anchor});
  return ovra::platform::FitLine(measured, room);
}

std::vector<QRect> TDrawingPlane::DrawFields(const std::vector<TPaintedField>& fields,
                                             const ovra::platform::TFittedLine& fit, int x, int y) {
  std::vector<QRect> rects(fields.size());
  for (size_t i = 0; i < fields.size(); ++i)
    if (fit.Shown(i)) rects[i] = DrawFieldText(x + fit.Spots[i].X, y + fit.Spots[i].Line * LineHeight, fields[i].Text);
  return rects;
}

namespace {

// Lines a status line may take: a third of the channel's height (to the
// nearest line), one to four.
int StatusLineBudget(int height, int lineHeight) {
  return lineHeight > 0 ? std::clamp((2 * height + 3 * lineHeight) / (6 * lineHeight), 1, 4) : 1;
}

// The words of a caption, the later ones going first.
std::vector<TPaintedField> CaptionWords(const std::string& caption) {
  std::vector<TPaintedField> words;
  size_t i = 0;
  while (i < caption.size()) {
    while (i < caption.size() && caption[i] == ' ') ++i;
    const size_t end = std::min(caption.find(' ', i), caption.size());
    if (end > i) words.push_back({caption.substr(i, end - i), -static_cast<int>(words.size())});
    i = end;
  }
  return words;
}

}  // namespace

void TDrawingPlane::FitStatusLines(const QRect& client) {
  using ovra::platform::TFieldAnchor;
  const int x0 = client.left() + 2 * CharWidth + 1, x1 = Right(client) - 2 * CharWidth - 1, w = x1 - x0;
  const int budget = StatusLineBudget(client.height(), LineHeight);
  TStatusLines& st = FStatus;
  // Caption: its words, centred, broken into lines.
  st.Caption = ChannelView->ShowCaption ? CaptionWords(CaptionText) : std::vector<TPaintedField>{};
  st.CaptionFit = FitFields(st.Caption, {w, CharWidth, std::max(1, budget / 2), true});
  st.CaptionLines = ChannelView->ShowCaption ? std::max(1, st.CaptionFit.Lines) : 0;
  // Stimulus: start and stop at the two ends, each with its label; the
  // middle items spread between them and go from the right end first.
  // Only start and stop make the line wrap, when they do not fit one line
  // together; the middle items then fill the lines they leave room on.
  constexpr int kEnds = 10;
  st.Stimulus = {{StimulusLabel1, kEnds, false, TFieldAnchor::Left}, {StimulusValue1, kEnds, true, TFieldAnchor::Left},
                 {CalStatusText, 6, false, TFieldAnchor::Spread},    {SweepTypeText, 5, false, TFieldAnchor::Spread},
                 {PointsText, 4, false, TFieldAnchor::Spread},       {IfbwText, 3, false, TFieldAnchor::Spread},
                 {PowerText, 2, false, TFieldAnchor::Spread}};
  if (!AveragingText.empty()) st.Stimulus.push_back({AveragingText, 1, false, TFieldAnchor::Spread});
  st.Stimulus.push_back({StimulusLabel2, kEnds, false, TFieldAnchor::Right});
  st.Stimulus.push_back({StimulusValue2, kEnds, true, TFieldAnchor::Right});
  st.StimulusFit = FitFields(st.Stimulus, {w, CharWidth, budget, false, kEnds});
  st.StimulusLines = std::max(1, st.StimulusFit.Lines);
  // Frequency offset: per port the start at the left, the adjustment
  // between, the stop at the right.
  st.OffsetLines = 0;
  for (int port = 0; port < 2; ++port) {
    st.Offset[port].clear();
    st.OffsetFit[port] = {};
    if (!Range->FOMState) continue;
    const std::string& caption = port == 0 ? Port1Caption : Port2Caption;
    const std::string& startText = port == 0 ? Port1StartText : Port2StartText;
    const std::string& stopText = port == 0 ? Port1StopText : Port2StopText;
    st.Offset[port].push_back({caption + " " + OffsetStartLabel + " " + startText, 2, false, TFieldAnchor::Left});
    if (Range->FOMAdjust && Range->FOMAdjPort == port)
      st.Offset[port].push_back({AdjustLabel + " " + AdjustText, 1, false, TFieldAnchor::Spread});
    st.Offset[port].push_back({OffsetStopLabel + " " + stopText, 2, false, TFieldAnchor::Right});
    st.OffsetFit[port] = FitFields(st.Offset[port], {w, CharWidth, std::max(1, budget / 2), false, 2});
    st.OffsetLines += std::max(1, st.OffsetFit[port].Lines);
  }
}

void TDrawingPlane::DrawStatusLines(const QRect& client) {
  const TViewProperties* vp = ViewProperties;
  auto& c = *FCanvas;
  c.SetFont(vp->GetFontName(), vp->GetFontSize());
  c.SetFontColor(vp->GetFontColor());
  c.SetBrushStyle(TBrushStyle::Clear);
  const int x0 = GraphArea.left() + 2 * CharWidth + 1, x1 = Right(GraphArea) - 2 * CharWidth - 1;
  const TStatusLines& st = FStatus;
  // Caption lines: the whole caption area stays clickable when no word
  // shows.
  if (ChannelView->ShowCaption) {
    QRect area;
    for (const QRect& r : DrawFields(st.Caption, st.CaptionFit, x0, 1)) area |= r;
    CaptionArea.Rect = area.isNull() ? QRect(x0, 1, x1 - x0, LineHeight) : area;
  } else {
    CaptionArea.Rect = QRect();
  }
  // Stimulus lines. An item that does not show has no hot area: where it
  // stood before, another item may stand now.
  const std::vector<QRect> rects =
      DrawFields(st.Stimulus, st.StimulusFit, x0, Bottom(client) - st.StimulusLines * LineHeight);
  THotArea* areas[10] = {&StimulusLabel1Area, &StimulusValue1Area, &CalStatusArea, &SweepTypeArea, &PointsArea,
                         &IfbwArea,           &PowerArea,          &AveragingArea, &StimulusLabel2Area,
                         &StimulusValue2Area};
  const size_t n = st.Stimulus.size();
  for (size_t i = 0; i < n; ++i) areas[i == n - 2 ? 8 : i == n - 1 ? 9 : i]->Rect = rects[i];
  if (n < 10) AveragingArea.Rect = QRect();
  // Frequency-offset lines, between the graph area and the stimulus.
  int y = Bottom(GraphArea) + 1;
  for (int port = 0; port < 2; ++port) {
    if (st.Offset[port].empty()) continue;
    DrawFields(st.Offset[port], st.OffsetFit[port], x0, y);
    y += std::max(1, st.OffsetFit[port].Lines) * LineHeight;
  }
}
