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
    // While the frequency offset is on the channel keeps a reflection as
    // the receiver's uncorrected magnitude: no correction applies to it,
    // whatever the calibration.
    CalStatusText = Tr("Offset: no Cor");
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
  // The fewest readings any point holds: every point is averaged at least so far.
  if (r->AverageEnabled)
    AveragingText = std::to_string(r->GetAveragedReadings()) + "/" + std::to_string(r->AverageFactor);
}

painted::TFittedLine TDrawingPlane::FitFields(const std::vector<TPaintedField>& fields,
                                                     const painted::TLineRoom& room) const {
  std::vector<painted::TLineField> measured;
  measured.reserve(fields.size());
  for (const TPaintedField& f : fields) measured.push_back({FCanvas->TextWidth(f.Text), f.Rank, f.Glued, f.Anchor, f.Block});
  return painted::FitLine(measured, room);
}

std::vector<QRect> TDrawingPlane::DrawFields(const std::vector<TPaintedField>& fields,
                                             const painted::TFittedLine& fit, int x, int y) {
  std::vector<QRect> rects(fields.size());
  for (size_t i = 0; i < fields.size(); ++i)
    if (fit.Shown(i)) rects[i] = DrawFieldText(x + fit.Spots[i].X, y + fit.Spots[i].Line * LineHeight, fields[i].Text);
  return rects;
}

void TDrawingPlane::FitStatusLines(const QRect& client) {
  // The graphs keep the least height in which their curves can be read,
  // with a line for each title that can show whole; the planner gives the lines
  // left to the status lines (display/ReadoutPlanner.h).
  const int rows = AreaRows();
  FGraphMinimum = GraphMinimum(client.height() / std::max(1, rows));
  MeasureTitles(client.width());
  painted::TStatusTexts texts;
  texts.StimulusLabel1 = StimulusLabel1;
  texts.StimulusValue1 = StimulusValue1;
  texts.StimulusLabel2 = StimulusLabel2;
  texts.StimulusValue2 = StimulusValue2;
  texts.CalStatus = CalStatusText;
  const int status = ChannelView->GetCalStatus();
  texts.Uncorrected = Range->FOMState || status == 0 || status == 1;
  texts.SweepType = SweepTypeText;
  texts.Points = PointsText;
  texts.Ifbw = IfbwText;
  texts.Power = PowerText;
  texts.Averaging = AveragingText;
  texts.ShowCaption = ChannelView->ShowCaption;
  texts.Caption = CaptionText;
  if (Range->FOMState) {
    // The program's ports (the first two).
    const int ports = std::min(2, ProgramPortCount());
    for (int port = 0; port < ports; ++port) {
      const bool adjust = Range->FOMAdjust && Range->FOMAdjPort == port;
      texts.Offsets.push_back({port == 0 ? Port1Caption : Port2Caption, port == 0 ? Port1StartText : Port2StartText,
                               port == 0 ? Port1StopText : Port2StopText,
                               adjust ? AdjustLabel + " " + AdjustText : std::string()});
    }
    texts.OffsetStart = OffsetStartLabel;
    texts.OffsetStop = OffsetStopLabel;
  }
  painted::TStatusRoom room;
  room.Left = client.left();
  room.Width = client.width();
  room.CharWidth = CharWidth;
  room.LineHeight = LineHeight;
  const int over = client.height() - 2 - GraphAreasNeed(client.height());
  room.Lines = LineHeight > 0 ? over / LineHeight : 0;
  room.BandRows = rows;
  room.ShortTitles = ShortTitlesNeed();
  room.TitleWraps = TitleWrapsNeed();
  room.Readouts = ReadoutLinesNeed(client, over, room.ActiveReadouts);
  static_cast<painted::TStatusPlan&>(FStatus) =
      painted::PlanStatusLines(texts, room, [this](const std::string& text) { return FCanvas->TextWidth(text); });
  FBands = FStatus.Bands;
}

void TDrawingPlane::PlaceStatusLines(const QRect& client) {
  TStatusLines& st = FStatus;
  const int x0 = st.LinesLeft;
  // Each field's line rectangle, taken where its text box is free: the
  // stimulus lines first, then the frequency-offset lines and the caption
  // (a channel too low for all of them shows what ranks highest).
  auto place = [&](const std::vector<TPaintedField>& fields, const painted::TFittedLine& fit, int y,
                   std::vector<QRect>& rects) {
    rects.assign(fields.size(), QRect());
    for (size_t i = 0; i < fields.size(); ++i) {
      if (!fit.Shown(i)) continue;
      const int x = x0 + fit.Spots[i].X, row = y + fit.Spots[i].Line * LineHeight;
      if (FLayout.Take(FieldBox(x, row, fields[i].Text)))
        rects[i] = QRect(x, row, FCanvas->TextWidth(fields[i].Text), LineHeight);
    }
  };
  // One pixel above the bottom row, which the active channel's frame takes.
  place(st.Stimulus, st.StimulusFit, Bottom(client) - st.StimulusLines * LineHeight - 1, st.StimulusRects);
  int y = Bottom(GraphArea);
  for (int port = 0; port < 2; ++port) {
    st.OffsetRects[port].clear();
    if (st.Offset[port].empty()) continue;
    place(st.Offset[port], st.OffsetFit[port], y, st.OffsetRects[port]);
    y += st.OffsetFit[port].Lines * LineHeight;
  }
  place(st.Caption, st.CaptionFit, 1, st.CaptionRects);
}

void TDrawingPlane::DrawStatusLines(const QRect&) {
  const TViewProperties* vp = ViewProperties;
  auto& c = *FCanvas;
  c.SetFont(vp->GetFontName(), vp->GetFontSize());
  c.SetFontColor(vp->GetFontColor());
  c.SetBrushStyle(TBrushStyle::Clear);
  const TStatusLines& st = FStatus;
  const int x0 = st.LinesLeft, x1 = Right(GraphArea) - (x0 - GraphArea.left());
  auto draw = [&](const std::vector<TPaintedField>& fields, const std::vector<QRect>& rects) {
    std::vector<QRect> out(fields.size());
    for (size_t i = 0; i < fields.size() && i < rects.size(); ++i)
      if (!rects[i].isEmpty()) out[i] = DrawFieldText(rects[i].left(), rects[i].top(), fields[i].Text);
    return out;
  };
  // Caption lines: the whole caption area stays clickable when no word
  // shows.
  if (ChannelView->ShowCaption && st.CaptionLines > 0) {
    QRect area;
    for (const QRect& r : draw(st.Caption, st.CaptionRects)) area |= r;
    CaptionArea.Rect = area.isNull() ? QRect(x0, 1, x1 - x0, LineHeight) : area;
  } else {
    CaptionArea.Rect = QRect();
  }
  // Stimulus lines. An item that does not show has no hot area: where it
  // stood before, another item may stand now. An item written in several
  // fields covers them all.
  const std::vector<QRect> rects = draw(st.Stimulus, st.StimulusRects);
  THotArea* areas[10] = {&StimulusLabel1Area, &StimulusValue1Area, &CalStatusArea, &SweepTypeArea, &PointsArea,
                         &IfbwArea,           &PowerArea,          &AveragingArea, &StimulusLabel2Area,
                         &StimulusValue2Area};
  for (THotArea* a : areas) a->Rect = QRect();
  for (size_t i = 0; i < rects.size() && i < st.StimulusItems.size(); ++i)
    if (!rects[i].isEmpty()) areas[st.StimulusItems[i]]->Rect |= rects[i];
  // Frequency-offset lines, between the graph area and the stimulus.
  for (int port = 0; port < 2; ++port) draw(st.Offset[port], st.OffsetRects[port]);
}
