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
  if (r->AverageEnabled) AveragingText = std::to_string(r->AverageCount) + "/" + std::to_string(r->AverageFactor);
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

namespace {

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

// The text without its last character (UTF-8).
void DropLastCharacter(std::string& s) {
  while (!s.empty() && (static_cast<unsigned char>(s.back()) & 0xC0) == 0x80) s.pop_back();
  if (!s.empty()) s.pop_back();
}

const char* const kEllipsis = "\xE2\x80\xA6";  // U+2026

}  // namespace

std::vector<TPaintedField> TDrawingPlane::CaptionFields(const std::string& caption, const painted::TLineRoom& room,
                                                        painted::TFittedLine& fit) const {
  const std::vector<TPaintedField> words = CaptionWords(caption);
  fit = FitFields(words, room);
  if (fit.All()) return words;
  // Fewer words, the last one shown followed by an ellipsis.
  for (size_t n = words.size() - 1; n >= 1; --n) {
    std::vector<TPaintedField> some(words.begin(), words.begin() + static_cast<std::ptrdiff_t>(n));
    some.back().Text += kEllipsis;
    fit = FitFields(some, room);
    if (fit.All()) return some;
  }
  // The first word cut to what fits with the ellipsis.
  for (std::string first = words.front().Text; !first.empty();) {
    DropLastCharacter(first);
    const std::vector<TPaintedField> cut{{first + kEllipsis, 0}};
    fit = FitFields(cut, room);
    if (fit.All()) return cut;
  }
  fit = {};
  return {};
}

void TDrawingPlane::FitStatusLines(const QRect& client) {
  using painted::TFieldAnchor;
  int x0 = client.left() + 2 * CharWidth + 1, x1 = Right(client) - 2 * CharWidth - 1;
  TStatusLines& st = FStatus;
  // The graphs keep the least height in which their curves can be read,
  // with a title line for each trace; the lines left go, in this order, to
  // the stimulus line (it always shows, on up to four lines where what it
  // must say does not fit one), a line for each port's frequency offset, a
  // line for the caption, the stimulus bands of the graphs, the titles
  // where they wrap, then more lines for the offset lines and the caption
  // where they wrap. What finds no line gives way: an offset line or the
  // caption is not shown.
  const bool caption = ChannelView->ShowCaption, offset = Range->FOMState;
  const int rows = AreaRows();
  FGraphMinimum = GraphMinimum(client.height() / std::max(1, rows));
  MeasureTitles(client.width());
  int lines = LineHeight > 0 ? (client.height() - 2 - GraphAreasNeed(client.height())) / LineHeight : 0;
  auto take = [&](int want) {
    const int got = std::clamp(lines, 0, want);
    lines -= got;
    return got;
  };
  // Stimulus: start and stop at the two ends, each with its label; the
  // middle items spread between them and go from the right end first.
  // What the line must say makes it wrap: start and stop where they do
  // not fit one line together, and, above them, a calibration status that
  // says the channel is no corrected measurement (no calibration, the
  // correction off, the frequency offset on), broken between its words
  // where it does not fit a line whole. The middle items fill the lines
  // they leave room on. Start and stop show together or not at all.
  constexpr int kEnds = 10, kUncorrected = 11;
  const int status = ChannelView->GetCalStatus();
  const bool uncorrected = offset || status == 0 || status == 1;
  // The room a text between the ends takes: a character from either end.
  auto between = [&](const std::string& text) { return FCanvas->TextWidth(text) + 2 * CharWidth + 1; };
  // A channel too narrow at the graphs' left and right for what the line
  // must say writes its lines from nearer its edges.
  int widest = 0;
  for (const std::string* text : {&StimulusLabel1, &StimulusValue1, &StimulusLabel2, &StimulusValue2})
    widest = std::max(widest, FCanvas->TextWidth(*text));
  if (uncorrected)
    for (const TPaintedField& word : CaptionWords(CalStatusText)) widest = std::max(widest, between(word.Text));
  if (widest > x1 - x0) {
    x0 = client.left() + 3;
    x1 = Right(client) - 3;
  }
  const int w = x1 - x0;
  st.LinesLeft = x0;
  st.Stimulus = {{StimulusLabel1, kEnds, false, TFieldAnchor::Left}, {StimulusValue1, kEnds, true, TFieldAnchor::Left}};
  st.StimulusItems = {0, 1};
  if (uncorrected && between(CalStatusText) > w) {
    // Its words on as few lines as hold them, the lines as even as they
    // can be; each line's words one field.
    const std::vector<TPaintedField> words = CaptionWords(CalStatusText);
    auto broken = [&](int width) {
      std::vector<std::string> parts;
      for (const TPaintedField& word : words) {
        if (!parts.empty() && between(parts.back() + " " + word.Text) <= width)
          parts.back() += " " + word.Text;
        else
          parts.push_back(word.Text);
      }
      return parts;
    };
    std::vector<std::string> parts = broken(w);
    for (int narrower = w - 1; narrower > 0; --narrower) {
      std::vector<std::string> even = broken(narrower);
      if (even.size() > parts.size()) break;
      parts = std::move(even);
    }
    for (size_t i = 0; i < parts.size(); ++i) {
      st.Stimulus.push_back({parts[i], kUncorrected, i > 0, TFieldAnchor::Spread});
      st.StimulusItems.push_back(2);
    }
  } else {
    st.Stimulus.push_back({CalStatusText, uncorrected ? kUncorrected : 6, false, TFieldAnchor::Spread});
    st.StimulusItems.push_back(2);
  }
  const struct {
    const std::string& Text;
    int Rank, Item;
  } middle[] = {{SweepTypeText, 5, 3}, {PointsText, 4, 4}, {IfbwText, 3, 5}, {PowerText, 2, 6}, {AveragingText, 1, 7}};
  for (const auto& item : middle) {
    if (item.Item == 7 && item.Text.empty()) continue;
    st.Stimulus.push_back({item.Text, item.Rank, false, TFieldAnchor::Spread});
    st.StimulusItems.push_back(item.Item);
  }
  st.Stimulus.push_back({StimulusLabel2, kEnds, false, TFieldAnchor::Right});
  st.Stimulus.push_back({StimulusValue2, kEnds, true, TFieldAnchor::Right});
  st.StimulusItems.push_back(8);
  st.StimulusItems.push_back(9);
  const painted::TLineRoom room{w, CharWidth, std::clamp(lines, 1, 4), false, kEnds};
  st.StimulusFit = FitFields(st.Stimulus, room);
  const size_t stop = st.Stimulus.size() - 1;
  if (st.StimulusFit.Shown(1) != st.StimulusFit.Shown(stop)) {
    // One end alone says no range: the other fields take the lines.
    std::vector<TPaintedField> rest(st.Stimulus.begin() + 2, st.Stimulus.end() - 2);
    const painted::TFittedLine fit = FitFields(rest, room);
    st.StimulusFit.Spots.assign(st.Stimulus.size(), painted::TFieldSpot{});
    std::copy(fit.Spots.begin(), fit.Spots.end(), st.StimulusFit.Spots.begin() + 2);
    st.StimulusFit.Lines = fit.Lines;
  }
  st.StimulusLines = std::max(1, st.StimulusFit.Lines);
  lines -= st.StimulusLines;
  // Frequency offset: per port of the program (the first two) its name and
  // start at the left, the adjustment between, the stop at the right;
  // without the words "Start" and "Stop" where the line cannot show them
  // all: the words go before any frequency. The port's name goes last, so
  // that no frequency shows without the port it belongs to.
  const int blank = FCanvas->TextWidth(" ");
  const int ports = offset ? std::min(2, ProgramPortCount()) : 0;
  int portLines[2] = {0, 0};
  for (int port = 0; port < ports; ++port) portLines[port] = take(1);
  st.CaptionLines = caption ? take(1) : 0;
  FBands = take(rows) == rows;
  // The graphs' titles where they wrap (LayOutSubView gives them their
  // lines from what their areas have over the least graph).
  take(TitleWrapsNeed());
  for (int port = 0; port < 2; ++port)
    if (portLines[port] > 0) portLines[port] += take(2);
  if (st.CaptionLines > 0) st.CaptionLines += take(1);
  st.OffsetLines = 0;
  for (int port = 0; port < 2; ++port) {
    st.Offset[port].clear();
    st.OffsetFit[port] = {};
    if (portLines[port] == 0) continue;
    const std::string& name = port == 0 ? Port1Caption : Port2Caption;
    const std::string& startText = port == 0 ? Port1StartText : Port2StartText;
    const std::string& stopText = port == 0 ? Port1StopText : Port2StopText;
    const bool adjust = Range->FOMAdjust && Range->FOMAdjPort == port;
    auto fields = [&](bool words) {
      std::vector<TPaintedField> f{{name, 4, false, TFieldAnchor::Left}};
      if (words) f.push_back({OffsetStartLabel, 3, false, TFieldAnchor::Left});
      f.push_back({startText, 3, words, TFieldAnchor::Left});
      if (adjust) f.push_back({AdjustLabel + " " + AdjustText, 1, false, TFieldAnchor::Spread});
      if (words) f.push_back({OffsetStopLabel, 2, false, TFieldAnchor::Right});
      f.push_back({stopText, 2, words, TFieldAnchor::Right});
      return f;
    };
    const painted::TLineRoom room{w, blank, portLines[port], false, 2};
    st.Offset[port] = fields(true);
    st.OffsetFit[port] = FitFields(st.Offset[port], room);
    if (!st.OffsetFit[port].All()) {
      st.Offset[port] = fields(false);
      st.OffsetFit[port] = FitFields(st.Offset[port], room);
    }
    // A port's name alone says nothing: a line without a frequency goes.
    bool frequency = false;
    for (size_t i = 0; i < st.Offset[port].size(); ++i)
      frequency = frequency || (st.OffsetFit[port].Shown(i) && (st.Offset[port][i].Text == startText ||
                                                                st.Offset[port][i].Text == stopText));
    if (st.OffsetFit[port].Lines == 0 || !frequency) {
      st.Offset[port].clear();
      st.OffsetFit[port] = {};
      continue;
    }
    st.OffsetLines += st.OffsetFit[port].Lines;
  }
  // Caption: its words, centred, broken into lines; one that loses words
  // says so.
  st.Caption.clear();
  st.CaptionFit = {};
  if (st.CaptionLines > 0) st.Caption = CaptionFields(CaptionText, {w, CharWidth, st.CaptionLines, true}, st.CaptionFit);
  // An empty caption keeps its line, which stays clickable.
  const bool words = !CaptionWords(CaptionText).empty();
  st.CaptionLines = words ? st.CaptionFit.Lines : std::min(st.CaptionLines, 1);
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
