// Marker symbols on the trace (flag, pointer, handle, memory symbol, search
// range) and the read-out box (lines, marker functions, place, alignment).
#include <algorithm>
#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "channel/MemoRange.h"
#include "core/NoData.h"
#include "core/UnitsDM.h"
#include "display/GraphTestSupport.h"
#include "platform/qt/Canvas.h"
#include "timedomain/MemoryTrace.h"
#include "trace/MemoryList.h"

namespace {

using display_test::GraphTest;
using display_test::TTextWritten;

class PaintMarkerTest : public GraphTest {
 protected:
  TMarker* AddMarker(TMeasurement* t, double stimulus) {
    TMarkerList* ml = t->MarkerList;
    EXPECT_TRUE(ml->AddMarker());
    TMarker* m = ml->FindMarker(ml->GetCount() - 1);
    m->SetStimulus(stimulus);
    return m;
  }
  // One memory trace of t holding v at every point.
  TMemoryTrace* AddMemory(TMeasurement* t, double v) {
    auto* mem = TFObject::Create<TMemoryTrace>(t->MemoryList, t);
    mem->DisplayData.assign(mem->DisplayData.size() ? mem->DisplayData.size() : static_cast<size_t>(Count()),
                            TComplex{v, 0.0});
    mem->FormattedData = mem->DisplayData;
    return mem;
  }
  int H() const { return 2 * (Plane()->GetLineHeight() - 1); }  // flag height: twice the text height
  QRect Graph() const { return view_->GetSubView(0)->GraphRect; }
};

TEST_F(PaintMarkerTest, FlagFlipsAtTheTopAndLeavesTheHandleOutNearTheBottom) {
  TMeasurement* t = Trace();
  TMarker* m = AddMarker(t, 600.0);
  // Scale 10 per division, reference 0 in the middle: the graph shows
  // -50 .. +50.
  struct Case {
    double Value;
    bool Flipped;
    bool Handle;
  } cases[] = {{0.0, false, true}, {200.0, true, true}, {-200.0, false, false}, {49.0, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Value);
    Fill(0, c.Value);
    const QImage& img = Paint();
    const QRect g = Graph();
    const int T = g.top(), B = g.top() + g.height();
    EXPECT_EQ(m->DataLabelBelow, c.Flipped);
    const TTraceRect a = m->DataLabelRect;
    EXPECT_EQ(a.Bottom - a.Top, H());
    EXPECT_EQ(a.Right - a.Left, TextWidth("1"));
    if (c.Value > 100) { EXPECT_EQ(a.Top, T); }       // held at the top edge, hanging below
    if (c.Value < -100) { EXPECT_EQ(a.Top, B - H()); }  // held at the bottom edge
    // The handle on the bottom edge under the marker's column.
    const int xm = static_cast<int>((g.width()) * m->RelativeX + 0.5 + g.left());
    const int hh = (Plane()->GetLineHeight() - 1) / 2;
    const TTraceRect hr = m->AxisTabRect;
    EXPECT_EQ(hr.Left, xm - hh);
    EXPECT_EQ(hr.Right, xm + hh);
    EXPECT_EQ(hr.Bottom, B - 1);
    // The handle's base runs along the row above the bottom edge, away
    // from the flag's tip under the marker's column.
    const QRgb mc = Rgb(vp_->GetMarkerColor(0));
    const bool base = img.pixel(hr.Left + 1, hr.Bottom) == mc && img.pixel(hr.Right - 2, hr.Bottom) == mc;
    EXPECT_EQ(base, c.Handle);
  }
  SaveGrab(Paint(), "marker_symbol.png");
}

TEST_F(PaintMarkerTest, TrackingLabelsAndTheFilledActiveMarker) {
  TMeasurement* t0 = Trace();
  TMeasurement* t1 = AddTrace(0.0);
  TMarker* a = AddMarker(t0, 300.0);
  TMarker* b = AddMarker(t0, 800.0);
  TMarker* c = AddMarker(t1, 300.0);
  a->Tracking = true;
  a->MarkerSearch = 1;  // minimum
  b->Tracking = true;
  b->MarkerSearch = 7;  // a target search keeps the number
  t0->MarkerList->ActiveMarker = 1;
  t1->MarkerList->ActiveMarker = 0;
  List()->SetActive(0);
  Fill(0, 0.0);
  const QImage& img = Paint();
  EXPECT_EQ(a->DataLabelRect.Right - a->DataLabelRect.Left, TextWidth("Min"));
  EXPECT_EQ(b->DataLabelRect.Right - b->DataLabelRect.Left, TextWidth("2"));
  a->MarkerSearch = 0;
  Repaint();
  EXPECT_EQ(a->DataLabelRect.Right - a->DataLabelRect.Left, TextWidth("Max"));
  a->MarkerSearch = 3;
  Repaint();
  EXPECT_EQ(a->DataLabelRect.Right - a->DataLabelRect.Left, TextWidth("Pk"));
  // The active marker (2) of the active trace is filled: more of its
  // colour under its pointer than under marker 1 of the other trace,
  // which is active there but not on the channel's active trace.
  const QImage& img2 = Repaint();
  (void)img;
  auto pointerInk = [&](const TMarker* m, TColor colour) {
    const TTraceRect r = m->DataLabelRect;
    const int th = Plane()->GetLineHeight() - 1;
    return CountColour(img2, QRect(r.Left - 4, r.Bottom - th, r.Right - r.Left + 8, th), Rgb(colour));
  };
  const int filled = pointerInk(b, vp_->GetMarkerColor(0));
  const int hollow = pointerInk(c, vp_->GetMarkerColor(1));
  EXPECT_GT(filled, hollow + 5);
  SaveGrab(img2, "marker_active_filled.png");
}

TEST_F(PaintMarkerTest, MemorySymbolInTheAuxColourAndTheHandleOnce) {
  TMeasurement* t = Trace();
  TMarker* m = AddMarker(t, 600.0);
  Fill(0, 10.0);
  AddMemory(t, -20.0);
  // Data and memory: two symbols, the memory one at the memory's value.
  ASSERT_EQ(t->MemoryList->Count(), 1);
  t->TraceDisplay = 2;
  Paint();
  SaveGrab(Plane()->BackBuffer(), "marker_memory.png");
  const QRect g = Graph();
  const int T = g.top(), B = g.top() + g.height();
  auto rowOf = [&](double v) {
    return std::clamp(static_cast<int>((t->GetTopValue() - v) / t->GetScaleSpan() * (B - T) + 0.5) + T, T, B);
  };
  EXPECT_EQ(m->DataLabelRect.Top, rowOf(10.0) - H());
  EXPECT_EQ(m->MemoryLabelRect.Top, rowOf(-20.0) - H());
  EXPECT_GT(CountColour(Plane()->BackBuffer(), Q(m->MemoryLabelRect), Rgb(vp_->GetMarkerAuxColor(0))), 3);
  // Memory only: the data symbol is not drawn (its rectangle stays), the
  // memory symbol carries the handle.
  t->TraceDisplay = 1;
  m->DataLabelRect = TTraceRect{};
  const QImage& img = Repaint();
  EXPECT_EQ(m->DataLabelRect.Right, 0);
  EXPECT_GT(CountColour(img, Q(m->AxisTabRect).adjusted(0, 0, 1, 1), Rgb(vp_->GetMarkerAuxColor(0))), 3);
  // Memory values off: no memory symbol either.
  t->MarkerList->EnableMemoryValue = false;
  m->MemoryLabelRect = TTraceRect{};
  Repaint();
  EXPECT_EQ(m->MemoryLabelRect.Right, 0);
}

TEST_F(PaintMarkerTest, SearchRangeBoundsAreDottedLinesInTheAuxColour) {
  TMeasurement* t = Trace();
  TMarker* m = AddMarker(t, 600.0);
  m->SearchRangeOn = true;
  m->SearchStart = 300.0;
  m->SearchStop = 900.0;
  const QImage& img = Paint();
  const QRect g = Graph();
  const QRgb aux = Rgb(vp_->GetMarkerAuxColor(0));
  for (double s : {300.0, 900.0}) {
    const int x = Plane()->StimulusToX(t, s);
    int on = 0, off = 0;
    for (int y = g.top() + 1; y < g.top() + g.height() - 1; ++y) (img.pixel(x, y) == aux ? on : off)++;
    // Dotted: about every other pixel of the height.
    EXPECT_GT(on, g.height() / 4) << s;
    EXPECT_GT(off, g.height() / 4) << s;
  }
}

TEST_F(PaintMarkerTest, SmithFlagStandsAtTheScaledReflection) {
  TMeasurement* t = Trace();
  SetFormat(t, 11, 2.0);
  Fill(0, 0.5, -0.25);
  TMarker* m = AddMarker(t, 600.0);
  Paint(640, 440);
  const QRect g = Graph();
  const int r = std::min(g.width(), g.height()) / 2, cx = g.left() + g.width() / 2, cy = g.top() + g.height() / 2;
  const int hw = TextWidth("1") / 2;
  EXPECT_EQ(m->DataLabelRect.Left, cx + static_cast<int>(0.5 / 2.0 * r) - hw);
  EXPECT_EQ(m->DataLabelRect.Top, cy - H() - static_cast<int>(-0.25 / 2.0 * r));
  // Beyond the full scale: held on the bounding square.
  Fill(0, 5.0, 0.0);
  Repaint();
  EXPECT_EQ(m->DataLabelRect.Left, cx + r - hw);
}

// --- Read-out box ----------------------------------------------------------------

class ReadoutBoxTest : public PaintMarkerTest {
 protected:
  int LH() const { return Plane()->GetLineHeight(); }
  int CW() const { return Plane()->GetCharWidth(); }
  static int Height(const TTraceRect& r) { return r.Bottom - r.Top; }
  static int Width(const TTraceRect& r) { return r.Right - r.Left; }
  std::string Stim(const TMeasurement* t, double v) const {
    return FormatValueWithUnit(vp_->ArgumentDigits, t->GetStimulusUnit(), v);
  }
  std::string Resp(const TMeasurement* t, double v) const {
    return FormatValueWithUnit(vp_->ValueDigits, t->GetResponseUnit(), v);
  }
};

TEST_F(ReadoutBoxTest, MarkerLineWithAndWithoutReference) {
  TMeasurement* t = Trace();
  Fill(0, -3.0);
  TMarker* m = AddMarker(t, 100.0);
  Paint();
  SaveGrab(Plane()->BackBuffer(), "readout_one.png");
  const TTraceRect box = t->MarkerList->ReadoutBoxRect;
  EXPECT_EQ(Height(box), LH());
  // As wide as what it writes: the stimulus three characters in, a blank
  // and the value.
  EXPECT_EQ(Width(box), 3 * CW() + TextWidth(m->GetStimulusText()) + TextWidth(" ") + TextWidth(m->GetValueText()));
  EXPECT_EQ(m->ReadoutLineRect.Left, box.Left + 3 * CW());
  EXPECT_EQ(Width(m->ReadoutLineRect), TextWidth(m->GetStimulusText()));
  EXPECT_EQ(m->ReadoutLineRect.Top, box.Top);
  // With the reference on: "Δ1" and "R", every stimulus field four
  // characters in.
  t->MarkerList->SetEnableReference(true);
  TMarker* r = t->MarkerList->FindMarker(TMarker::ReferenceTag);
  ASSERT_EQ(r->Tag, TMarker::ReferenceTag);
  Repaint();
  SaveGrab(Plane()->BackBuffer(), "readout_reference.png");
  const TTraceRect box2 = t->MarkerList->ReadoutBoxRect;
  EXPECT_EQ(Height(box2), 2 * LH());
  EXPECT_EQ(m->ReadoutLineRect.Left, box2.Left + 4 * CW());
  EXPECT_EQ(r->ReadoutLineRect.Left, box2.Left + 4 * CW());
  EXPECT_EQ(r->ReadoutLineRect.Top, box2.Top + LH());
  auto written = [&](const TMarker* k) {
    return 4 * CW() + TextWidth(k->GetStimulusText()) + TextWidth(" ") + TextWidth(k->GetValueText());
  };
  EXPECT_EQ(Width(box2), std::max(written(m), written(r)));
}

TEST_F(ReadoutBoxTest, ActiveMarkerNumberIsInvertedOnlyOnTheActiveTrace) {
  TMeasurement* t0 = Trace();
  TMeasurement* t1 = AddTrace(0.0);
  view_->SetTraceLayout(1);  // two graph areas, one trace each
  AddMarker(t0, 300.0);
  AddMarker(t1, 300.0);
  List()->SetActive(0);
  const QImage& img = Paint(640, 600);
  auto numberInk = [&](const TMeasurement* t, int n) {
    const TTraceRect b = t->MarkerList->ReadoutBoxRect;
    return CountColour(img, QRect(b.Left, b.Top, TextWidth("1"), LH() - 1), Rgb(vp_->GetMarkerColor(n)));
  };
  // The inverted number is a box of the marker colour with the digit in
  // the background colour: most of its cell is marker colour.
  EXPECT_GT(numberInk(t0, 0), TextWidth("1") * (LH() - 1) / 2);
  EXPECT_LT(numberInk(t1, 1), TextWidth("1") * (LH() - 1) / 2);
}

TEST_F(ReadoutBoxTest, MarkerFunctionBlocks) {
  TMeasurement* t = Trace();
  // A resonance: -20 dB far off, 0 dB at 600 MHz.
  for (int i = 0; i < Count(); ++i) {
    const double f = 100.0 + 1000.0 * i / (Count() - 1);
    t->DisplayData[static_cast<size_t>(i)] = TComplex{-20.0 * std::min(1.0, std::abs(f - 600.0) / 200.0), 0.0};
  }
  t->DisplayChanged();
  AddMarker(t, 500.0);
  AddMarker(t, 700.0);
  AddMarker(t, 300.0);
  AddMarker(t, 900.0);
  TMarkerList* ml = t->MarkerList;
  struct Case {
    const char* Name;
    std::function<void()> On;
    int Lines, Gaps;  // result lines after the four marker lines, and blocks
  } cases[] = {
      {"statistics", [&] { ml->Statistics = true; }, 3, 1},
      {"statistics over a range", [&] { ml->StatRange = true; ml->StatStart = 0; ml->StatStop = 1; }, 4, 1},
      {"flatness", [&] { ml->Flatness = true; }, 9, 2},
      {"bandwidth", [&] { ml->BandwidthSearch = true; }, 15, 3},
      {"RF filter", [&] { ml->RFFilterStats = true; ml->StopbandStart = 2; ml->StopbandStop = 3; }, 20, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    c.On();
    Paint(800, 600);
    EXPECT_EQ(Height(ml->ReadoutBoxRect), (4 + c.Lines) * LH() + 4 * c.Gaps);
  }
  // The widest line: a function line when it is wider than the markers'.
  const std::string pp = "p-p    " + Resp(t, ml->StatPeakToPeak);
  EXPECT_GE(Width(ml->ReadoutBoxRect), TextWidth(pp));
  SaveGrab(Plane()->BackBuffer(), "readout_functions.png");
  // The bandwidth lines found the -3 dB points around 600 MHz; their marks
  // are three squares of the trace colour on the curve (the box, on its
  // ground, at the right end, away from them).
  double low = 0, high = 0, ref = 0;
  ASSERT_TRUE(t->SearchBandwidth(ml->GetBandwidthSettings(), low, high, ref));
  ml->XPosition = 100;
  const QImage& img = Repaint();
  for (double s : {low, (low + high) / 2, high}) {
    const int x = Plane()->StimulusToX(t, s), y = Plane()->ValueToY(t, t->InterpolateValue(s));
    const int u = 1 + 2;
    EXPECT_EQ(img.pixel(x - u, y - u), Rgb(vp_->GetMainColor(0))) << s;
    EXPECT_EQ(img.pixel(x + u + 1, y + u + 1), Rgb(vp_->GetMainColor(0))) << s;
  }
  // A memory-only trace shows no function lines at all.
  AddMemory(t, -10.0);
  t->TraceDisplay = 1;
  Repaint();
  EXPECT_EQ(Height(ml->ReadoutBoxRect), 4 * LH());
}

// A bandwidth that is not found reads as no data, never as 0 Hz; the loss
// is the reference value it was measured from.
TEST_F(ReadoutBoxTest, BandwidthWithoutCrossingShowsNoDataAndNoMarks) {
  TMeasurement* t = Trace();
  Fill(0, -10.0);
  TMarker* m = AddMarker(t, 600.0);
  TMarkerList* ml = t->MarkerList;
  ml->BandwidthSearch = true;
  const QImage& img = Paint();
  EXPECT_EQ(Height(ml->ReadoutBoxRect), 7 * LH() + 4);
  std::vector<std::string> texts;
  // The names as painted without their padding.
  for (const TTextWritten& w : Texts()) texts.push_back(w.Text.substr(0, w.Text.find_last_not_of(' ') + 1));
  for (const char* name : {"BW", "cent", "low", "high", "Q"}) {
    SCOPED_TRACE(name);
    const auto at = std::find(texts.begin(), texts.end(), name);
    ASSERT_NE(at, texts.end());
    ASSERT_NE(at + 1, texts.end());
    EXPECT_EQ(at[1], Stim(t, kNoData));
  }
  const auto loss = std::find(texts.begin(), texts.end(), "loss");
  ASSERT_NE(loss, texts.end());
  EXPECT_EQ(loss[1], Resp(t, -10.0));
  EXPECT_EQ(std::find(texts.begin(), texts.end(), Stim(t, 0.0)), texts.end());
  // No squares: the curve's row carries only the line itself.
  const int y = Plane()->ValueToY(t, -10.0);
  const int x = Plane()->StimulusToX(t, 600.0);
  EXPECT_NE(img.pixel(x - 3, y - 3), Rgb(vp_->GetMainColor(0)));
  (void)m;
}

// The numbers a read-out writes: none ends in its decimal point (a
// short's admittance has more integer digits than the read-out's digits),
// and a value that shows as zero shows without a minus sign.
TEST_F(ReadoutBoxTest, ValuesNeverEndInAPointNorShowAMinusBeforeZero) {
  // A log magnitude trace a hair below 0 dB.
  TMeasurement* t = Trace();
  Fill(0, -0.00001);
  AddMarker(t, 300.0);
  // A Smith chart (G+jB) trace at a short: y = 45301500 + j4545050 (the
  // admittance 906030 + j90901 S at 50 ohm).
  TMeasurement* s = AddTrace();
  SetFormat(s, 12, 1.0);
  const std::complex<double> y(45301500.0, 4545050.0), gamma = (1.0 - y) / (1.0 + y);
  s->DisplayData.assign(static_cast<size_t>(Count()), TComplex{gamma.real(), gamma.imag()});
  s->DisplayChanged();
  AddMarker(s, 300.0);
  const std::vector<TTextWritten> texts = PaintWatched(900, 600);
  SaveGrab(Plane()->BackBuffer(), "readout_point_and_zero.png");
  std::vector<std::string> values;
  for (const TTextWritten& w : texts)
    if (w.Text.find(" dB") != std::string::npos || w.Text.find(" S") != std::string::npos) values.push_back(w.Text);
  auto has = [&](const std::string& text) { return std::find(values.begin(), values.end(), text) != values.end(); };
  EXPECT_TRUE(has(" 0.0000 dB")) << ::testing::PrintToString(values);
  EXPECT_TRUE(has(" 906030 + j90901 S")) << ::testing::PrintToString(values);
  for (const std::string& v : values) {
    EXPECT_EQ(v.find(". "), std::string::npos) << v;
    EXPECT_EQ(v.find("-0.0000"), std::string::npos) << v;
  }
}

TEST_F(ReadoutBoxTest, PlacedByPercentagesAndKeptInsideTheGraph) {
  TMeasurement* t = Trace();
  AddMarker(t, 600.0);
  TMarkerList* ml = t->MarkerList;
  struct Case {
    double X, Y;
  } cases[] = {{0, 0}, {50, 0}, {100, 100}, {25, 75}, {140, -30}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.X) + " " + std::to_string(c.Y));
    ml->XPosition = c.X;
    ml->YPosition = c.Y;
    Paint();
    const QRect g = Graph();
    const int L = g.left(), T = g.top(), R = g.left() + g.width(), B = g.top() + g.height();
    const TTraceRect b = ml->ReadoutBoxRect;
    const int w = Width(b), h = Height(b);
    int left = static_cast<int>(c.X * 0.01 * (R - L - w) + 0.5 + L);
    int top = static_cast<int>(c.Y * 0.01 * (B - T - h) + 0.5 + T);
    left = std::max(left, L);
    top = std::max(top, T + 1);
    if (left + w > R) left = R - w;
    if (top + h > B) top = B - h;
    EXPECT_EQ(b.Left, left);
    EXPECT_EQ(b.Top, top);
  }
}

// A Smith chart's read-out is wider than a narrow graph: each marker's
// values wrap, whole (a complex value one text with its unit), onto rows
// under its stimulus (under its number where a value is wider than the
// room after the number), and the box keeps inside the graph; a press on a
// marker's second row picks that marker.
TEST_F(ReadoutBoxTest, ALineWiderThanTheGraphWrapsItsValuesUnderTheStimulus) {
  TMeasurement* t = Trace();
  SetFormat(t, 11, 1.0);
  Fill(0, 0.12, -0.35);
  TMarker* m1 = AddMarker(t, 1000.0);
  TMarker* m2 = AddMarker(t, 600.0);
  const std::vector<TTextWritten> texts = PaintWatched(240, 500);
  SaveGrab(Plane()->BackBuffer(), "readout_wrapped.png");
  const QRect g = Graph();
  const TTraceRect b = t->MarkerList->ReadoutBoxRect;
  ASSERT_GT(TextWidth("1   " + m1->GetStimulusText() + " " + m1->GetValueText()), g.width());
  EXPECT_GE(b.Left, g.left());
  EXPECT_LE(b.Right, g.left() + g.width());
  EXPECT_GE(b.Top, g.top() + 1);
  int rows = 0;
  for (TMarker* m : {m1, m2}) {
    SCOPED_TRACE(m->Tag);
    const TTraceRect r = m->ReadoutRowsRect, s = m->ReadoutLineRect;
    EXPECT_EQ(r.Top, b.Top + rows * LH());
    EXPECT_EQ(s.Top, r.Top);
    EXPECT_EQ(s.Left, b.Left + 3 * CW());
    EXPECT_GE(Height(r), 2 * LH());
    rows += Height(r) / LH();
    // Every value is written whole, after the stimulus, inside the box,
    // on the marker's rows.
    std::vector<std::string> values = m->GetValueFields();
    ASSERT_EQ(values.size(), 3u);
    values = {values[0] + " " + values[1], values[2]};
    int x = s.Right, y = s.Top;
    for (const std::string& v : values) {
      const auto it = std::find_if(texts.begin(), texts.end(), [&](const auto& w) {
        return w.Text == v && w.Rect.top() >= r.Top && w.Rect.top() < r.Bottom;
      });
      ASSERT_NE(it, texts.end()) << v;
      EXPECT_GE(it->Rect.left(), b.Left) << v;
      EXPECT_LE(it->Rect.left() + it->Rect.width(), b.Right) << v;
      EXPECT_TRUE(it->Rect.top() > y || (it->Rect.top() == y && it->Rect.left() > x)) << v << " keeps its order";
      x = it->Rect.left() + it->Rect.width();
      y = it->Rect.top();
    }
  }
  EXPECT_EQ(Height(b), rows * LH());
  // The second row of the second marker picks it.
  const QPoint second(b.Left + 2, m2->ReadoutRowsRect.Top + LH() + LH() / 2);
  Move(second);
  ASSERT_EQ(Plane()->GetDragMode(), dmReadoutBox);
  Press(second);
  EXPECT_EQ(t->MarkerList->GetActiveIndex(), m2->Tag);
  Release(second);
}

// Boxes that each stand alone keep clear of each other: the channel's
// active trace takes its place first, another goes below it. A box taller
// than its graph keeps the active marker's line and its first lines,
// whole, inside the graph, and the graph says how many it leaves out.
TEST_F(ReadoutBoxTest, BoxesStackInsteadOfOverlappingAndATallOneDropsItsLastLines) {
  TMeasurement* t0 = Trace();
  TMeasurement* t1 = AddTrace(-10.0);
  AddMarker(t0, 300.0);
  AddMarker(t1, 300.0);
  List()->SetActive(0);
  Paint(640, 400);
  const TTraceRect b0 = t0->MarkerList->ReadoutBoxRect, b1 = t1->MarkerList->ReadoutBoxRect;
  EXPECT_EQ(b0.Top, Graph().top() + 1);
  EXPECT_EQ(b1.Top, b0.Bottom);
  // Another trace made active takes the place at the top.
  List()->SetActive(1);
  Paint(640, 400);
  EXPECT_EQ(t1->MarkerList->ReadoutBoxRect.Top, Graph().top() + 1);
  EXPECT_EQ(t0->MarkerList->ReadoutBoxRect.Top, t1->MarkerList->ReadoutBoxRect.Bottom);
  List()->SetActive(0);
  // Ten markers in a low graph, the fifth active; the other trace's box
  // goes with its marker.
  for (int i = 1; i < 10; ++i) AddMarker(t0, 300.0 + 50 * i);
  t0->MarkerList->SetActiveMarker(4);
  const std::vector<TTextWritten> texts = PaintWatched(640, 150);
  const QRect g = Graph();
  const TTraceRect b = t0->MarkerList->ReadoutBoxRect;
  ASSERT_LT(g.height(), 11 * LH());
  EXPECT_GE(b.Top, g.top() + 1);
  EXPECT_LE(b.Bottom, g.top() + g.height());
  int shown = 0;
  for (int i = 0; i < 10; ++i) {
    const TMarker* m = t0->MarkerList->FindMarker(i);
    if (Height(m->ReadoutRowsRect) == 0) continue;
    EXPECT_TRUE(i == shown || i == 4) << "the active marker's and the first lines stay";
    ++shown;
  }
  EXPECT_GT(Height(t0->MarkerList->FindMarker(4)->ReadoutRowsRect), 0);
  EXPECT_GT(shown, 1);
  EXPECT_LT(shown, 10);
  EXPECT_EQ(Height(b), shown * LH());
  EXPECT_EQ(Width(t0->MarkerList->FindMarker(9)->ReadoutLineRect), 0);
  EXPECT_EQ(Height(t1->MarkerList->ReadoutBoxRect), 0);
  EXPECT_TRUE(std::any_of(texts.begin(), texts.end(),
                          [&](const TTextWritten& w) { return w.Text == "+" + std::to_string(11 - shown) + " more"; }))
      << shown << " of 11 shown";
}

// A trace with data and memory shown reads each marker's memory value
// beside its value, in every format, wherever the graph has room for it:
// next to an active Smith chart trace whose markers crowd the graph, a
// graph leaves memory values out only counted, with the other values it
// leaves out, in its "+N more".
TEST_F(ReadoutBoxTest, EveryFormatShowsItsMemoryValueBesideItsValueOrCountsIt) {
  const struct {
    int Format;
    const char* Name;
  } formats[] = {{0, "log magnitude"}, {7, "linear magnitude"}, {1, "phase"}, {4, "SWR"}, {11, "Smith"},
                 {15, "polar"}};
  const struct {
    int W, H;
    bool Roomy;
  } sizes[] = {{1100, 700, true}, {640, 400, false}, {420, 300, false}};
  TMeasurement* t0 = Trace();
  TMeasurement* smith = AddTrace();
  SetFormat(smith, 11, 1.0);
  for (TMeasurement* t : {t0, smith}) {
    AddMemory(t, 0.25);
    t->TraceDisplay = 2;
    for (double f : {300.0, 500.0, 700.0, 900.0}) AddMarker(t, f);
  }
  List()->SetActive(1);
  for (const auto& format : formats) {
    SetFormat(t0, format.Format, 1.0);
    Fill(0, 0.5, 0.2);
    for (const auto& size : sizes) {
      SCOPED_TRACE(std::string(format.Name) + " at " + std::to_string(size.W) + " x " + std::to_string(size.H));
      const std::vector<TTextWritten> texts = PaintWatched(size.W, size.H);
      SaveGrab(Plane()->BackBuffer(), "memory_values_" + std::to_string(format.Format) + "_" +
                                          std::to_string(size.W) + ".png");
      int set = 0, shown = 0;
      for (TMeasurement* t : {t0, smith})
        for (int i = 0; i < 4; ++i) {
          const TMarker* m = t->MarkerList->FindMarker(i);
          const TShownValues on = ShownValues(texts, m);
          EXPECT_TRUE(on.Value || !on.Memory) << "a memory value without its value";
          if (size.Roomy) {
            EXPECT_TRUE(on.Value && on.Memory) << (t == t0 ? format.Name : "Smith") << " marker " << i + 1;
          }
          set += 2;
          shown += on.Value + on.Memory;
        }
      std::string more;
      for (const TTextWritten& w : texts)
        if (IsLeftOut(w.Text)) more = w.Text;
      EXPECT_EQ(more, shown < set ? "+" + std::to_string(set - shown) + " more" : "") << shown << " of " << set;
    }
  }
}

TEST_F(ReadoutBoxTest, AlignedBoxesFollowTheFirstVisibleTrace) {
  TMeasurement* t0 = Trace();
  TMeasurement* t1 = AddTrace(0.0);
  TMeasurement* t2 = AddTrace(0.0);
  List()->SetMarkerCouple(true);
  AddMarker(t0, 300.0);
  // Coupled: every trace got the marker.
  ASSERT_EQ(t1->MarkerList->GetCount(), 1);
  ASSERT_EQ(t2->MarkerList->GetCount(), 1);
  // Horizontal: one row, each box two characters right of the one before,
  // the boxes after the first with values only and no stimulus field.
  view_->SetMarkerAlign(1);
  ASSERT_EQ(view_->MarkerAlign, 1);
  Paint(900, 500);
  SaveGrab(Plane()->BackBuffer(), "readout_horizontal.png");
  const TTraceRect b0 = t0->MarkerList->ReadoutBoxRect, b1 = t1->MarkerList->ReadoutBoxRect,
                   b2 = t2->MarkerList->ReadoutBoxRect;
  EXPECT_EQ(b1.Top, b0.Top);
  EXPECT_EQ(b2.Top, b0.Top);
  EXPECT_EQ(b1.Left, b0.Right + 2 * CW());
  EXPECT_EQ(b2.Left, b1.Right + 2 * CW());
  TMarker* m1 = t1->MarkerList->FindMarker(0);
  EXPECT_EQ(Width(m1->ReadoutLineRect), 0);
  EXPECT_EQ(Width(b1), TextWidth(m1->GetValueText()));
  // Vertical: one column under the first box, with full lines.
  view_->SetMarkerAlign(0);
  Repaint();
  const TTraceRect v0 = t0->MarkerList->ReadoutBoxRect, v1 = t1->MarkerList->ReadoutBoxRect,
                   v2 = t2->MarkerList->ReadoutBoxRect;
  EXPECT_EQ(v1.Top, v0.Bottom);
  EXPECT_EQ(v2.Top, v1.Bottom);
  EXPECT_EQ(v1.Left, v0.Left);
  EXPECT_GT(Width(m1->ReadoutLineRect), 0);
  // A trace switched off leaves the row: the third box follows the first.
  t1->TraceDisplay = 3;
  Repaint();
  EXPECT_EQ(t2->MarkerList->ReadoutBoxRect.Top, t0->MarkerList->ReadoutBoxRect.Bottom);
}

}  // namespace
