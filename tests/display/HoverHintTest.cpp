// The hint balloon of the hovered graph item: its text, where it stands
// beside the item, its frame colour, and the items without a hint.
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>

#include "core/NumberFormat.h"
#include "display/GraphTestSupport.h"
#include "timedomain/MemoryTrace.h"
#include "trace/MemoryList.h"

namespace {

using display_test::GraphTest;

class HoverHintTest : public GraphTest {
 protected:
  void SetUp() override {
    GraphTest::SetUp();
    view_->GetRange()->AverageEnabled = true;
    view_->GetRange()->AverageFactor = 16;
    view_->ShowCaption = true;
    Trace()->MarkerList->AddMarker();
    Paint(900, 500);
  }
  int HH() const { return 2 * (Plane()->GetLineHeight() - 1) + 8; }
  int W(const std::string& text) const { return TextWidth(text) + 2 * vp_->Gap; }
  static QRect LTRB(int l, int t, int r, int b) { return QRect(l, t, r - l, b - t); }
  static int Right(const QRect& r) { return r.left() + r.width(); }
  static int Bottom(const QRect& r) { return r.top() + r.height(); }
  QRect Field(int f) { return Q(Trace()->FieldAreas[static_cast<size_t>(f)].Rect); }
  // The hint of an item after a paint.
  QRect Hint(int item, int marker = 0) {
    Plane()->HoverItem = item;
    Plane()->HitTrace = 0;
    Plane()->HitMarker = marker;
    Plane()->HoverSubView = 0;
    Repaint();
    return Plane()->HintRect.Rect;
  }
};

TEST_F(HoverHintTest, TextAndPlaceOfEveryItem) {
  TDrawingPlane* p = Plane();
  const int lh = p->GetLineHeight(), hh = HH();
  TMeasurement* t = Trace();
  TMarker* m = t->MarkerList->FindMarker(0);
  const QRect g = view_->GetSubView(0)->GraphRect, band = view_->GetSubView(0)->LabelRect;
  const int L = g.left(), T = g.top(), R = Right(g), B = Bottom(g);
  auto above = [&](const QRect& a, const std::string& s) { return LTRB(a.left(), a.top() - hh, a.left() + W(s), a.top()); };
  auto aboveRight = [&](const QRect& a, const std::string& s) {
    return LTRB(Right(a) - W(s), a.top() - hh, Right(a), a.top());
  };
  auto belowLine = [&](const QRect& a, const std::string& s) {
    return LTRB(a.left(), a.top() + lh, a.left() + W(s), a.top() + lh + hh);
  };
  auto centred = [&](int x, int top, const std::string& s) { return LTRB(x - W(s) / 2, top, x + W(s) / 2, top + hh); };
  const int yr = t->GetRefPosition() * (B - T) / 10 + T;
  const std::string scale = FormatFloat("###0.0### ", t->GetScaleDiv()) + "dB";
  const std::string ref = FormatFloat("###0.0### ", t->GetRefValue()) + "dB";
  struct Case {
    int Item;
    std::string Text;
    std::function<QRect(const std::string&)> Place;
  } cases[] = {
      {1, "Caption", [&](const std::string& s) { const QRect a = p->CaptionArea.Rect; return LTRB(a.left(), Bottom(a), a.left() + W(s), Bottom(a) + hh); }},
      {2, "No Calibration", [&](const std::string& s) { return above(p->CalStatusArea.Rect, s); }},
      {3, "Change Start", [&](const std::string& s) { return above(p->StimulusLabel1Area.Rect, s); }},
      {4, "Start 100 MHz", [&](const std::string& s) { return above(p->StimulusValue1Area.Rect, s); }},
      {5, "Sweep Lin", [&](const std::string& s) { return above(p->SweepTypeArea.Rect, s); }},
      {6, "Points " + p->PointsText, [&](const std::string& s) { return above(p->PointsArea.Rect, s); }},
      {7, "Averaging " + p->AveragingText, [&](const std::string& s) { return above(p->AveragingArea.Rect, s); }},
      {8, "IFBW 10 kHz", [&](const std::string& s) { return above(p->IfbwArea.Rect, s); }},
      {9, "Power " + p->PowerText, [&](const std::string& s) { return above(p->PowerArea.Rect, s); }},
      {10, "Change Stop", [&](const std::string& s) { return aboveRight(p->StimulusLabel2Area.Rect, s); }},
      {11, "Stop 1.1 GHz", [&](const std::string& s) { return aboveRight(p->StimulusValue2Area.Rect, s); }},
      {12, "Shift Start", [&](const std::string& s) { return LTRB(band.left(), band.top() - lh - hh, band.left() + W(s), band.top() - lh); }},
      {13, "Shift Stop", [&](const std::string& s) { return LTRB(Right(band) - W(s), band.top() - lh - hh, Right(band), band.top() - lh); }},
      {14, "Shift Center", [&](const std::string& s) { return centred((band.left() + Right(band)) / 2, band.top() - lh - hh, s); }},
      {15, "Tr1 Meas " + t->GetFormatName(), [&](const std::string& s) { return belowLine(Field(FormatArea), s); }},
      {16, "Tr1 Scale " + scale, [&](const std::string& s) { return belowLine(Field(ScaleArea), s); }},
      {17, "Tr1 Ref Value " + ref, [&](const std::string& s) { return belowLine(Field(RefValueArea), s); }},
      {18, "Tr1 Data", [&](const std::string& s) { const QRect a = Field(DisplayArea); return LTRB(Right(a) - W(s), a.top() + lh, Right(a), a.top() + lh + hh); }},
      {20, "Change Scale", [&](const std::string& s) { return LTRB(L + lh, T, L + lh + W(s), T + hh); }},
      {21, "Change Ref Value", [&](const std::string& s) { const int c = (T + B) / 2; return LTRB(L + lh, c - hh / 2, L + lh + W(s), c + hh / 2); }},
      {22, "Change Scale", [&](const std::string& s) { return LTRB(L + lh, B - hh, L + lh + W(s), B); }},
      {23, "Ref Position", [&](const std::string& s) { return LTRB(L + lh, yr - hh / 2, L + lh + W(s), yr + hh / 2); }},
      {24, "Ref Position", [&](const std::string& s) { return LTRB(R - lh - W(s), yr - hh / 2, R - lh, yr + hh / 2); }},
      {25, "M1" + m->GetStimulusText(), [&](const std::string& s) { return belowLine(Q(m->ReadoutLineRect), s); }},
      {26, "Marker 1", [&](const std::string& s) { const QRect a = Q(m->DataLabelRect); return centred((a.left() + Right(a)) / 2, a.top() - hh, s); }},
      {28, "Marker 1", [&](const std::string& s) { const QRect a = Q(m->AxisTabRect); return centred((a.left() + Right(a)) / 2, a.top() - hh, s); }},
  };
  ASSERT_EQ(p->StimulusLabel1, "Start");
  ASSERT_EQ(p->StimulusValue1, "100 MHz");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Item);
    const QRect got = Hint(c.Item);
    // Where the item puts it when no text stands there; else as near as a
    // place is free, the same size, covering no text.
    const QRect want = c.Place(c.Text);
    // What the paint wrote besides the balloon's text, the stimulus band
    // and the read-out box; a place beside one of them keeps a character
    // apart.
    std::vector<QRect> taken{band, Q(t->MarkerList->ReadoutBoxRect)};
    for (const display_test::TTextWritten& w : Texts())
      if (!(w.Text == c.Text && got.contains(w.Rect))) taken.push_back(w.Rect);
    const int gap = std::max(2, p->GetCharWidth());
    auto meets = [&](const QRect& r) {
      return std::any_of(taken.begin(), taken.end(),
                         [&](const QRect& w) { return w.intersects(r.adjusted(-gap, 0, gap, 0)); });
    };
    const QRect frame = p->rect().adjusted(1, 1, -1, -1);
    if (!meets(want) && frame.contains(want)) {
      EXPECT_EQ(got, want) << c.Text;
    } else {
      EXPECT_EQ(got.size(), want.size()) << c.Text;
      EXPECT_FALSE(meets(got)) << c.Text;
      EXPECT_LT(std::abs(got.left() - want.left()) + std::abs(got.top() - want.top()), 8 * lh) << c.Text;
    }
    // The balloon carries its text in the font colour.
    EXPECT_GT(CountColour(Plane()->BackBuffer(), got.adjusted(vp_->Gap, 2, -vp_->Gap, -2), Rgb(vp_->GetFontColor())),
              10);
  }
  SaveGrab(Plane()->BackBuffer(), "hint_marker_handle.png");
}

TEST_F(HoverHintTest, CentreSpanDisplayModesAndTheFlippedMarker) {
  // A channel entered as centre and span shows "Center" in both hints of
  // the left value.
  view_->GetRange()->FreqCenterPriority = true;
  Hint(4);
  const std::string centre = "Center " + Plane()->StimulusValue1;
  EXPECT_EQ(Plane()->HintRect.Rect.width(), W(centre));
  EXPECT_EQ(Hint(3).width(), W("Change Center"));
  EXPECT_EQ(Hint(10).width(), W("Change Span"));
  // Data & Memory of the first trace, ending at the display text's right.
  TMeasurement* t = Trace();
  TFObject::Create<TMemoryTrace>(t->MemoryList, t);
  t->TraceDisplay = 2;
  const QRect d = Hint(18);
  EXPECT_EQ(d.width(), W("Tr1 Data & Memory"));
  EXPECT_EQ(Right(d), Right(Field(DisplayArea)));
  // A flag hanging below its point puts its balloon under it.
  Fill(0, 500.0);
  TMarker* m = t->MarkerList->FindMarker(0);
  const QRect f = Hint(26);
  ASSERT_TRUE(m->DataLabelBelow);
  EXPECT_EQ(f.top(), m->DataLabelRect.Bottom);
}

TEST_F(HoverHintTest, ItemsWithoutHintAndTheBalloonFrame) {
  // Item 0 clears the balloon; item 19 (the active memory index) leaves
  // the last rectangle; a marker that no longer exists shows nothing.
  const QRect last = Hint(3);
  ASSERT_FALSE(last.isEmpty());
  EXPECT_EQ(Hint(19), last);
  EXPECT_EQ(Hint(26, 7), last);
  EXPECT_EQ(Hint(25, 15), last);  // no reference marker
  EXPECT_TRUE(Hint(0).isEmpty());
  // On a black background the frame is dark grey (63, 63, 63), not black.
  const QRect r = Hint(3);
  const QImage& img = Plane()->BackBuffer();
  EXPECT_EQ(img.pixel(r.left() + r.width() / 2, r.top()), qRgb(63, 63, 63));
  EXPECT_EQ(img.pixel(r.left() + r.width() / 2, r.top() + r.height() - 1), qRgb(63, 63, 63));
}

}  // namespace
