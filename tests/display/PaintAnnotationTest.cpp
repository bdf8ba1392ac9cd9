// The annotation line of a trace at the top of its graph area: the items and
// their hot areas, the bracketed settings, the display mode and active
// memory at the right end, the inverted label of the active trace, and the
// reference arrows beside the graph.
#include <QImage>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "channel/Range.h"
#include "core/NumberFormat.h"
#include "display/DrawingPlane.h"
#include "display/GuiTestSupport.h"
#include "display/TextRecorder.h"
#include "display/RangeViewFrame.h"
#include "display/SubView.h"
#include "display/TraceLinks.h"
#include "display/ViewPropertiesDM.h"
#include "platform/qt/Canvas.h"
#include "platform/qt/Fonts.h"
#include "platform/qt/Panels.h"
#include "trace/FormatList.h"
#include "trace/MeasureList.h"
#include "trace/Measurement.h"
#include "trace/MemoryList.h"

namespace {

using ovra::platform::ToQColor;

class AnnotationTest : public ovra::test::GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    saved_ = DisplayServices;
    DisplayServices = TDisplayServices{};
    vp_ = std::make_unique<TViewProperties>();
    ViewProperties = vp_.get();
    view_ = std::make_unique<TRangeView>();
    view_->Divisions = 10;
    TMultyRange* range = view_->GetRange();
    const int n = range->Count();
    range->SweepMode = 0;
    for (int i = 0; i < n; ++i) range->Points[static_cast<size_t>(i)].Frequency = 100.0 + 1000.0 * i / std::max(1, n - 1);
    Trace()->DisplayData.assign(static_cast<size_t>(n), TComplex{});
    Trace()->HoldType = 0;
    TFormat* f = Trace()->FormatList->GetItem(Trace()->TraceFormat);
    f->ScaleDiv = 10;
    f->RefValue = 0;
    f->RefPosition = 5;
  }
  void TearDown() override {
    view_.reset();
    ViewProperties = nullptr;
    vp_.reset();
    DisplayServices = saved_;
    GuiTest::TearDown();
  }
  TMeasureList* List() { return GetMeasureList(view_->Traces()); }
  TMeasurement* Trace(int i = 0) { return List()->GetItem(i); }
  TDrawingPlane* Plane() { return view_->DrawingPlane(); }
  const QImage& Paint(int w, int h) {
    view_->resize(w, h);
    view_->show();
    Plane()->resize(w, h);
    Plane()->RepaintGraph();
    return Plane()->BackBuffer();
  }
  int Width(const std::string& text) const {
    return ovra::platform::TextWidth(ovra::platform::SubstituteFont(vp_->GetFontName(), vp_->GetFontSize()), text);
  }
  static TTraceRect Area(const TMeasurement* t, int f) { return t->FieldAreas[static_cast<size_t>(f)].Rect; }
  void SaveGrab(const QImage& img, const std::string& name) {
    const QByteArray dir = qgetenv("OVRA_PAINT_GRABS");
    if (!dir.isEmpty()) img.save(QString::fromUtf8(dir) + "/" + QString::fromStdString(name));
  }
  // Two memories of trace 0, the second active.
  void AddTwoMemories() {
    TMemoryList* list = Trace()->MemoryList;
    TFObject::Create<TMemoryTrace>(list, Trace());
    TFObject::Create<TMemoryTrace>(list, Trace());
    ASSERT_EQ(list->Count(), 2);
    list->ActiveMemory = 1;
  }

  std::unique_ptr<TViewProperties> vp_;
  std::unique_ptr<TRangeView> view_;
  TDisplayServices saved_;
};

TEST_F(AnnotationTest, ItemsFollowEachOtherOneBlankApartWithTheirHotAreas) {
  TMeasurement* t = Trace();
  ASSERT_EQ(t->GetResponseUnit(), "dB");
  const QImage& img = Paint(640, 400);
  SaveGrab(img, "paint_annotation.png");
  const TSubView* sv = view_->GetSubView(0);
  const QRect g = sv->GraphRect;
  const int L = g.left(), R = g.left() + g.width(), lh = Plane()->GetLineHeight(), sp = Width(" ");
  const int y0 = sv->AreaRect.top() + 1;
  const TTraceRect all = Area(t, AnnotationArea);
  EXPECT_EQ(all.Left, L);
  EXPECT_EQ(all.Top, y0);
  EXPECT_EQ(all.Bottom, y0 + lh);
  // Each field starts one blank after the previous and is as wide as its text.
  struct Item {
    int field;
    std::string text;
  } items[] = {{ParamArea, t->GetParameterName()},
               {FormatArea, t->GetFormatName()},
               {ScaleArea, "10.0 dB/"},
               {RefValueArea, "0.0 dB"}};
  int x = L + Width("Tr1") + sp;
  for (const Item& it : items) {
    SCOPED_TRACE(it.text);
    const TTraceRect r = Area(t, it.field);
    EXPECT_EQ(r.Left, x);
    EXPECT_EQ(r.Right - r.Left, Width(it.text));
    EXPECT_EQ(r.Top, y0);
    EXPECT_EQ(r.Bottom, y0 + lh);
    x = r.Right + sp;
  }
  EXPECT_EQ(t->GetParameterName(), "S11");
  // No setting on: no brackets, the line ends after the reference value.
  EXPECT_EQ(Plane()->TraceFlagsText(t), "");
  EXPECT_EQ(all.Right, x);
  // "Dat" right-aligned on the graph's right edge, no memory index.
  const TTraceRect d = Area(t, DisplayArea);
  EXPECT_EQ(d.Right, R);
  EXPECT_EQ(d.Left, R - Width("Dat"));
  const TTraceRect m = Area(t, MemoryIndexArea);
  EXPECT_EQ(m.Left | m.Top | m.Right | m.Bottom, 0);
  // Text pixels of the trace colour in the line.
  const QRgb main = ToQColor(vp_->GetMainColor(0)).rgb();
  int ink = 0;
  for (int y = y0; y < y0 + lh; ++y)
    for (int xx = Area(t, ParamArea).Left; xx < all.Right; ++xx) ink += img.pixel(xx, y) == main;
  EXPECT_GT(ink, 20);
}

TEST_F(AnnotationTest, PolarFormatsShowTheFullScaleWithoutSlashAndAnEmptyReference) {
  TMeasurement* t = Trace();
  t->TraceFormat = 13;
  Paint(640, 400);
  const std::string scale = FormatFloat("###0.0### ", t->GetScaleSpan()) + t->GetResponseUnit();
  EXPECT_EQ(scale.find('/'), std::string::npos);
  const TTraceRect s = Area(t, ScaleArea), r = Area(t, RefValueArea);
  EXPECT_EQ(s.Right - s.Left, Width(scale));
  EXPECT_EQ(r.Left, s.Right + Width(" "));
  EXPECT_EQ(r.Right, r.Left);
  EXPECT_EQ(r.Bottom - r.Top, Plane()->GetLineHeight());
}

TEST_F(AnnotationTest, FlagsAreListedInTheirOrderAndBracketedAfterTheReference) {
  struct Case {
    bool gating;
    double delay;
    bool smoothing;
    int hold;
    double phase;
    std::string want;
  } cases[] = {
      {false, 0, false, 0, 0, ""},
      {true, 0, false, 0, 0, "Gat"},
      {false, 1e-9, true, 0, 0, "Del Smo"},
      {false, 0, false, 1, 0, "Max Hold"},
      {false, 0, false, 2, 10, "Min Hold PhO"},
      {true, -1e-9, true, 1, -5, "Gat Del Smo Max Hold PhO"},
  };
  TMeasurement* t = Trace();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    t->EnableGating = c.gating;
    t->ElectricalDelay = c.delay;
    t->Smoothing = c.smoothing;
    t->HoldType = c.hold;
    t->PhaseOffset = c.phase;
    EXPECT_EQ(Plane()->TraceFlagsText(t), c.want);
    Paint(900, 400);
    const int sp = Width(" ");
    const int afterRef = Area(t, RefValueArea).Right + sp;
    const int want = c.want.empty() ? afterRef : afterRef + Width("[" + c.want + "]") + sp;
    EXPECT_EQ(Area(t, AnnotationArea).Right, want);
  }
}

TEST_F(AnnotationTest, NarrowGraphWrapsTheTitleBetweenItemsAndKeepsTheDisplayModeAtTheRightEnd) {
  TMeasurement* t = Trace();
  t->Smoothing = true;
  Paint(170, 600);
  const TSubView* sv = view_->GetSubView(0);
  const QRect g = sv->GraphRect;
  const int L = g.left(), R = g.left() + g.width(), lh = Plane()->GetLineHeight(), sp = Width(" ");
  const int y0 = sv->AreaRect.top() + 1;
  ASSERT_GT(Width("Tr1 S11 Log Magnitude 10.0 dB/ 0.0 dB [Smo] Dat"), R - L);
  // Every item shows whole, in its order, inside the graph's width; a
  // line ends where the next item would not fit.
  const int items[] = {ParamArea, FormatArea, ScaleArea, RefValueArea, DisplayArea};
  TTraceRect before{L, y0, L + Width("Tr1"), y0 + lh};
  for (int f : items) {
    const TTraceRect a = Area(t, f);
    SCOPED_TRACE(f);
    EXPECT_GE(a.Left, L);
    EXPECT_LE(a.Right, R);
    EXPECT_TRUE(a.Top == before.Top ? a.Left >= before.Right + sp : a.Top == before.Top + lh);
    before = a;
  }
  EXPECT_EQ(Area(t, DisplayArea).Right, R);
  EXPECT_EQ(Area(t, FormatArea).Right - Area(t, FormatArea).Left, Width("Log Magnitude"));
  // The title takes its lines above the graph, the whole of them clickable.
  const int lines = (Area(t, DisplayArea).Top - y0) / lh + 1;
  EXPECT_GE(lines, 2);
  EXPECT_EQ(g.top(), sv->AreaRect.top() + lines * lh + 1);
  EXPECT_EQ(Area(t, AnnotationArea).Bottom, y0 + lines * lh);
  // A lower window allows the title fewer lines: where they do not hold
  // what the curve shows, the title shows its short form (a format with
  // part of its scale, or a number alone, would mislead): the number, the
  // parameter and the format's short name with an ellipsis for the scale.
  int h = 300;
  for (; h > 100 && Area(t, RefValueArea).Right != 0; h -= 10) Paint(170, h);
  ASSERT_EQ(Area(t, RefValueArea).Right, 0) << "the reference value shows down to a channel 100 high";
  EXPECT_EQ(Area(t, ScaleArea).Right, 0) << h;
  EXPECT_GT(Area(t, ParamArea).Right, 0) << h;
  EXPECT_EQ(Area(t, FormatArea).Right - Area(t, FormatArea).Left, Width("MLOG\xE2\x80\xA6")) << h;
  EXPECT_LE(Area(t, AnnotationArea).Right, Area(t, FormatArea).Right + Width(" "));
}

// A title shows whole, in its short form or not at all, in graphs of every
// width and height: where any of it shows, either the number, the
// parameter, the format, the scale with its reference value and the flags,
// or the number, the parameter and the format's short name with an
// ellipsis for what is left out, or the number and the parameter with the
// ellipsis; each once and inside the graph's width, or inside the channel
// where the graph is too narrow for the short form on a line (it lends the
// title its side margins); the display mode at the right end shows only
// beside a whole title.
TEST_F(AnnotationTest, ATitleShowsWholeInItsShortFormOrNotAtAll) {
  TMeasurement* t = Trace();
  t->Smoothing = true;
  const std::string ellipsis = "\xE2\x80\xA6";
  const std::vector<std::set<std::string>> forms = {{"Tr1", "S11", "Log Magnitude", "10.0 dB/", "0.0 dB", "[Smo]"},
                                                    {"Tr1", "S11", "MLOG" + ellipsis},
                                                    {"Tr1", "S11" + ellipsis},
                                                    {}};
  std::set<std::string> any;
  for (const auto& form : forms) any.insert(form.begin(), form.end());
  std::vector<int> seen(forms.size());
  for (int w : {640, 400, 300, 240, 200, 170, 130, 100, 80, 60, 45}) {
    for (int h : {600, 300, 200, 150, 120, 100, 80}) {
      SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
      Paint(w, h);
      const std::vector<display_test::TTextWritten> texts =
          display_test::TTextRecorder::Record(w, h, Plane()->OnPaint);
      const QRect g = view_->GetSubView(0)->GraphRect;
      std::set<std::string> painted;
      for (const auto& x : texts)
        if (any.count(x.Text)) {
          EXPECT_TRUE(painted.insert(x.Text).second) << x.Text << " twice";
          const bool lent = g.width() < Width("Tr1 S11 MLOG" + ellipsis);
          EXPECT_GE(x.Rect.left(), lent ? 1 : g.left()) << x.Text;
          EXPECT_LE(x.Rect.left() + x.Rect.width(), lent ? w - 1 : g.left() + g.width()) << x.Text;
        }
      const auto form = std::find(forms.begin(), forms.end(), painted);
      std::string shown;
      for (const std::string& text : painted) shown += " " + text;
      ASSERT_NE(form, forms.end()) << "a title of" << shown;
      seen[static_cast<size_t>(form - forms.begin())] += 1;
      const bool display = std::any_of(texts.begin(), texts.end(), [](const auto& x) { return x.Text == "Dat"; });
      EXPECT_TRUE(!display || form == forms.begin()) << "the display mode without its whole title";
    }
  }
  // The whole title, its short form and nothing each happen over the table.
  EXPECT_GT(seen[0], 0);
  EXPECT_GT(seen[1], 0);
  EXPECT_GT(seen[3], 0);
}

// Two traces in one graph, in channels of every size, the caption on and
// off: where the titles do not all find their lines, the channel's active
// trace keeps its title (the other's goes), whichever trace it is, as long
// as it needs no more lines than the other; the titles that show stand in
// the traces' order.
TEST_F(AnnotationTest, TheActiveTracesTitleKeepsItsLinesFirst) {
  List()->AddMeasurement(0, 0, 0, 0);
  Trace(1)->DisplayData.assign(Trace()->DisplayData.size(), TComplex{});
  const struct {
    int Formats[2];
    int Active;
  } cases[] = {{{0, 11}, 1}, {{11, 11}, 0}, {{11, 11}, 1}};
  int both = 0, one = 0;
  for (const auto& c : cases)
    for (bool caption : {false, true}) {
      for (int t : {0, 1}) Trace(t)->TraceFormat = c.Formats[t];
      List()->SetActive(c.Active);
      view_->ShowCaption = caption;
      view_->MeasCaption = "Channel 1 antenna under test";
      for (int w : {640, 375, 300, 240, 215, 200, 170}) {
        for (int h : {516, 300, 237, 200, 172, 150, 120}) {
          SCOPED_TRACE(std::string(caption ? "caption, " : "") + "formats " + std::to_string(c.Formats[0]) + ", " +
                       std::to_string(c.Formats[1]) + ", trace " + std::to_string(c.Active + 1) + " active, " +
                       std::to_string(w) + " x " + std::to_string(h));
          const QImage& img = Paint(w, h);
          SaveGrab(img, "titles_" + std::to_string(c.Formats[0]) + std::to_string(caption) +
                            std::to_string(c.Active) + "_" + std::to_string(w) + "x" + std::to_string(h) + ".png");
          auto shows = [&](int t) { return Area(Trace(t), FormatArea).Right > Area(Trace(t), FormatArea).Left; };
          const bool mine = shows(c.Active), other = shows(1 - c.Active);
          EXPECT_TRUE(mine || !other) << "trace " << 2 - c.Active << "'s title instead of the active trace's";
          if (mine && other) {
            EXPECT_LT(Area(Trace(0), FormatArea).Top, Area(Trace(1), FormatArea).Top);
          }
          both += mine && other;
          one += mine != other;
        }
      }
    }
  // Both happen over the table.
  EXPECT_GT(both, 0);
  EXPECT_GT(one, 0);
}

TEST_F(AnnotationTest, NarrowGraphKeepsTheEarlierRightEndAreas) {
  TMeasurement* t = Trace();
  t->FieldAreas[DisplayArea].Rect = TTraceRect{1, 2, 3, 4};
  t->FieldAreas[MemoryIndexArea].Rect = TTraceRect{5, 6, 7, 8};
  // So low a window that its title has one line, which holds what the
  // curve shows but not the display mode: the display mode goes.
  const int w = Width("Tr1 S11 Log Magnitude 10.0 dB/ 0.0 dB") + Width(" Dat") / 2 + 4 * Plane()->GetCharWidth() + 4;
  Paint(w, 100);
  ASSERT_EQ(Area(t, AnnotationArea).Bottom - Area(t, AnnotationArea).Top, Plane()->GetLineHeight());
  ASSERT_GT(Area(t, RefValueArea).Right, 0) << "the title shows";
  const TTraceRect d = Area(t, DisplayArea), m = Area(t, MemoryIndexArea);
  EXPECT_EQ(d.Left, 1);
  EXPECT_EQ(d.Bottom, 4);
  EXPECT_EQ(m.Left, 5);
  EXPECT_EQ(m.Bottom, 8);
  // A wide window draws the text again and clears the index.
  Paint(640, 400);
  EXPECT_GT(Area(t, DisplayArea).Left, 100);
  EXPECT_EQ(Area(t, MemoryIndexArea).Right, 0);
}

TEST_F(AnnotationTest, TwoMemoriesShowTheActiveIndexAfterTheDisplayMode) {
  AddTwoMemories();
  TMeasurement* t = Trace();
  struct Case {
    int display;
    std::string text;
    bool index;
  } cases[] = {{0, "Dat", false}, {1, "Mem", true}, {2, "D&M", true}, {3, "Off", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    t->TraceDisplay = c.display;
    const QImage& img = Paint(640, 400);
    if (c.display == 2) SaveGrab(img, "paint_annotation_memories.png");
    const QRect g = view_->GetSubView(0)->GraphRect;
    const int R = g.left() + g.width();
    const TTraceRect d = Area(t, DisplayArea), m = Area(t, MemoryIndexArea);
    EXPECT_EQ(d.Right - d.Left, Width(c.text));
    if (c.index) {
      EXPECT_EQ(d.Left, R - Width(c.text + " [0]"));
      EXPECT_EQ(m.Right, R);
      EXPECT_EQ(m.Left, R - Width("[2]"));
    } else {
      EXPECT_EQ(d.Right, R);
      EXPECT_EQ(m.Left | m.Top | m.Right | m.Bottom, 0);
    }
  }
}

TEST_F(AnnotationTest, ActiveTraceLabelIsInvertedAndTheOthersAreNot) {
  List()->AddMeasurement(0, 0, 0, 0);
  ASSERT_EQ(List()->Count(), 2);
  List()->SetActive(1);
  TFormat* f = Trace(1)->FormatList->GetItem(Trace(1)->TraceFormat);
  f->RefPosition = 5;
  Trace(1)->DisplayData.assign(static_cast<size_t>(view_->GetRange()->Count()), TComplex{});
  const QImage& img = Paint(640, 400);
  SaveGrab(img, "paint_annotation_two_traces.png");
  const QRgb bg = ToQColor(vp_->GetBackgroundColor()).rgb();
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const TMeasurement* t = Trace(i);
    const TTraceRect a = Area(t, AnnotationArea);
    const QRgb main = ToQColor(vp_->GetMainColor(i)).rgb();
    ASSERT_NE(main, bg);
    // The top-left pixel of the label's box carries the brush.
    const bool active = i == 1;
    EXPECT_EQ(img.pixel(a.Left, a.Top), active ? main : bg);
    // Both colours inside the label's box of the active trace; the fields
    // keep the trace colour on the background.
    int inLabel = 0, inField = 0;
    const TTraceRect p = Area(t, ParamArea);
    for (int y = a.Top; y < a.Bottom; ++y) {
      for (int x = a.Left; x < a.Left + Width("Tr" + std::to_string(i + 1)); ++x) inLabel += img.pixel(x, y) == main;
      for (int x = p.Left; x < p.Right; ++x) inField += img.pixel(x, y) == main;
    }
    const int labelArea = Width("Tr1") * (a.Bottom - a.Top);
    if (active) EXPECT_GT(inLabel, labelArea / 2);
    else EXPECT_LT(inLabel, labelArea / 2);
    EXPECT_LT(inField, (p.Right - p.Left) * (p.Bottom - p.Top) / 2);
    EXPECT_GT(inField, 5);
  }
  // The second trace's line lies one line below the first.
  EXPECT_EQ(Area(Trace(1), AnnotationArea).Top, Area(Trace(0), AnnotationArea).Top + Plane()->GetLineHeight());
}

TEST_F(AnnotationTest, ReferenceArrowsFollowTheReferencePosition) {
  TMeasurement* t = Trace();
  TFormat* f = t->FormatList->GetItem(t->TraceFormat);
  for (int pos : {0, 3, 10}) {
    SCOPED_TRACE(pos);
    f->RefPosition = pos;
    ASSERT_EQ(t->GetRefPosition(), pos);
    const QImage& img = Paint(640, 400);
    const QRect g = view_->GetSubView(0)->GraphRect;
    const int L = g.left(), T = g.top(), R = g.left() + g.width(), B = g.top() + g.height();
    const int yr = pos * (B - T) / 10 + T;
    const int h = Plane()->GetLineHeight() / 2;
    const TTraceRect l = Area(t, RefArrowLeftArea), r = Area(t, RefArrowRightArea);
    EXPECT_EQ(l.Left, L - 2 - h);
    EXPECT_EQ(l.Right, L - 2);
    EXPECT_EQ(l.Top, yr - h);
    EXPECT_EQ(l.Bottom, yr + h);
    EXPECT_EQ(r.Left, R + 1);
    EXPECT_EQ(r.Right, R + 1 + h);
    EXPECT_EQ(r.Top, yr - h);
    EXPECT_EQ(r.Bottom, yr + h);
    // The flat sides carry the trace colour; the tips touch the graph's
    // edges within the pixel the rasterizer may leave out of a diagonal.
    const QRgb main = ToQColor(vp_->GetMainColor(0)).rgb();
    EXPECT_EQ(img.pixel(L - 2 - h, yr), main);
    EXPECT_EQ(img.pixel(R + 1 + h, yr), main);
    EXPECT_TRUE(img.pixel(L - 2, yr) == main || img.pixel(L - 3, yr + 1) == main);
    EXPECT_TRUE(img.pixel(R + 1, yr) == main || img.pixel(R + 2, yr + 1) == main);
    // Nothing of the arrow lies inside the graph.
    EXPECT_NE(img.pixel(L + 1, yr + h / 2), main);
  }
}

TEST_F(AnnotationTest, ArrowsOfATraceWithoutDataCurveTakeTheTraceColour) {
  TMeasurement* t = Trace();
  t->TraceDisplay = 3;
  const QImage& img = Paint(640, 400);
  const QRect g = view_->GetSubView(0)->GraphRect;
  const int T = g.top(), B = g.top() + g.height();
  const int yr = 5 * (B - T) / 10 + T;
  const int h = Plane()->GetLineHeight() / 2;
  const QRgb main = ToQColor(vp_->GetMainColor(0)).rgb();
  EXPECT_EQ(img.pixel(g.left() - 2 - h, yr), main);
  EXPECT_EQ(img.pixel(g.left() + g.width() + 1 + h, yr), main);
  EXPECT_EQ(Area(t, RefArrowLeftArea).Top, yr - h);
  // "Off" at the right end.
  const TTraceRect d = Area(t, DisplayArea);
  EXPECT_EQ(d.Right - d.Left, Width("Off"));
}

}  // namespace

namespace {

TEST_F(AnnotationTest, PortExtensionAndImpedanceFlagsFollowTheTraceSettings) {
  TMultyRange* range = view_->GetRange();
  TMeasurement* t = Trace();
  ASSERT_TRUE(range->HasPort(t->SPort));
  t->Smoothing = true;
  range->PortExtensionsEnabled = true;
  range->Ports[static_cast<size_t>(t->SPort)]->Extension = 1e-9;
  range->ZConvEnabled = true;
  range->Ports[static_cast<size_t>(t->SPort)]->ZConvValue = 75.0;
  EXPECT_TRUE(range->IsPortExtensionActive(t->SPort));
  EXPECT_TRUE(range->IsZConversionActive(t->SPort));
  EXPECT_EQ(Plane()->TraceFlagsText(t), "Smo Pxt Z0");
  range->PortExtensionsEnabled = false;
  range->ZConvEnabled = false;
  EXPECT_EQ(Plane()->TraceFlagsText(t), "Smo");
}

}  // namespace
