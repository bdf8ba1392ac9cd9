// The status texts of a channel window and the lines that show them: the
// caption at the top, the stimulus line at the bottom with the calibration
// status, sweep type, points, IF bandwidth, power and averaging spread
// between the start and stop items, and the frequency-offset lines.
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

void TDrawingPlane::DrawStatusLines(const QRect& client) {
  const TViewProperties* vp = ViewProperties;
  auto& c = *FCanvas;
  c.SetFont(vp->GetFontName(), vp->GetFontSize());
  c.SetFontColor(vp->GetFontColor());
  c.SetBrushStyle(TBrushStyle::Clear);
  const int x0 = GraphArea.left() + 2 * CharWidth + 1, x1 = Right(GraphArea) - 2 * CharWidth - 1, w = x1 - x0;
  // Caption line.
  const int maxChars = CharWidth > 0 ? std::max(0, w / CharWidth) : 0;
  if (CaptionText.size() > static_cast<size_t>(maxChars)) {
    // Whole characters: a cut never splits a UTF-8 sequence.
    size_t cut = 0;
    for (int k = 0; k < maxChars && cut < CaptionText.size(); ++k) {
      ++cut;
      while (cut < CaptionText.size() && (static_cast<unsigned char>(CaptionText[cut]) & 0xC0) == 0x80) ++cut;
    }
    CaptionText.resize(cut);
  }
  if (ChannelView->ShowCaption) {
    if (!CaptionText.empty())
      CaptionArea.Rect = DrawFieldText(x0 + w / 2 - c.TextWidth(CaptionText) / 2, 1, CaptionText);
    else
      CaptionArea.Rect = QRect(x0, 1, x1 - x0, LineHeight);
  } else {
    CaptionArea.Rect = QRect();
  }
  // Stimulus line.
  const int y = Bottom(client) - LineHeight;
  StimulusLabel1Area.Rect = DrawFieldText(x0, y, StimulusLabel1);
  StimulusValue1Area.Rect = DrawFieldText(Right(StimulusLabel1Area.Rect) + CharWidth, y, StimulusValue1);
  StimulusValue2Area.Rect = DrawFieldText(x1 - c.TextWidth(StimulusValue2), y, StimulusValue2);
  StimulusLabel2Area.Rect =
      DrawFieldText(StimulusValue2Area.Rect.left() - CharWidth - c.TextWidth(StimulusLabel2), y, StimulusLabel2);
  const int a = Right(StimulusValue1Area.Rect) + CharWidth;
  const int b = StimulusLabel2Area.Rect.left() - CharWidth;
  const int avail = b - a;
  const std::string* items[6] = {&CalStatusText, &SweepTypeText, &PointsText, &IfbwText, &PowerText, &AveragingText};
  THotArea* areas[6] = {&CalStatusArea, &SweepTypeArea, &PointsArea, &IfbwArea, &PowerArea, &AveragingArea};
  int widths[6];
  for (int i = 0; i < 6; ++i) widths[i] = c.TextWidth(*items[i]);
  int shown = 0, sum = 0;
  for (int n = 6; n >= 1; --n) {
    if (n == 6 && AveragingText.empty()) continue;
    int s = 0;
    for (int i = 0; i < n; ++i) s += widths[i];
    if (s + (n + 1) * CharWidth < avail) {
      shown = n;
      sum = s;
      break;
    }
  }
  if (shown > 0) {
    const int gap = static_cast<int>((avail - sum) / static_cast<double>(shown + 1) + 0.5);
    int x = a + gap;
    for (int i = 0; i < shown; ++i) {
      areas[i]->Rect = DrawFieldText(x, y, *items[i]);
      x += widths[i] + gap;
    }
  }
  // Frequency-offset lines.
  if (Range->FOMState) {
    for (int port = 0; port < 2; ++port) {
      const int ly = Bottom(GraphArea) + 1 + port * LineHeight;
      const std::string& caption = port == 0 ? Port1Caption : Port2Caption;
      const std::string& startText = port == 0 ? Port1StartText : Port2StartText;
      const std::string& stopText = port == 0 ? Port1StopText : Port2StopText;
      DrawFieldText(x0, ly, caption + " " + OffsetStartLabel + " " + startText);
      const std::string right = OffsetStopLabel + " " + stopText;
      DrawFieldText(x1 - c.TextWidth(right), ly, right);
      if (Range->FOMAdjust && Range->FOMAdjPort == port) {
        const std::string adj = AdjustLabel + " " + AdjustText;
        DrawFieldText((x0 + x1 - c.TextWidth(adj)) / 2, ly, adj);
      }
    }
  }
}
