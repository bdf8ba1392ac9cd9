// Every text a channel paints takes its place from the one layout of the
// channel: a channel with a caption, the frequency offset on, two
// analyzers sweeping below 3 kHz IF bandwidth ("Ref.Offset!"), a log
// magnitude trace and an active Smith chart trace in one graph, each with
// data and memory and four markers, painted at the sizes a channel gets in
// the main window (its opening size and its smallest, one, two and four
// channels side by side and stacked, two by two, sixteen), with the
// pointer off the window, on the chart, on the graph off the chart, on a
// stimulus item (its hint) and dragging the stimulus band. Every text the
// paint writes is read as Qt's painter takes it:
// - each lies inside the channel's frame, and the letters of no two meet;
// - each one's letters are still there in the back buffer after the paint;
// - a text stands on a ground of its own: no pixel of a curve, a grid line
//   or a symbol lies in the rows of its letters, nor anywhere in the place
//   of a value on a graph; a channel too low for a graph draws none;
// and what each must keep: the pointer read-out on its chart only, whole
// with its unit or not at all; the active trace's read-out before the
// other's; an offset line with its port; a shortened caption with its
// ellipsis; the memory values of a wrapped read-out line on a line of
// their own; the hint, the drag value and the warning wherever there is
// room for them.
#include <QFontMetrics>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "display/GraphTestSupport.h"
#include "engine/ScannerEngine.h"
#include "engine/ScannerUnit.h"
#include "hardware/ScannerDM.h"
#include "timedomain/MemoryTrace.h"
#include "trace/MemoryList.h"

namespace {

using display_test::GraphTest;
using display_test::Letters;
using display_test::TTextWritten;
using painted::TChannelLayout;

struct ChannelSize {
  const char* What;
  int W, H;
  bool Roomy;  // room for the pointer read-out, the warning, the hint and the drag text
};

const ChannelSize kSizes[] = {
    {"opening size, one channel", 475, 516, true},     {"opening size, two side by side", 237, 516, true},
    {"opening size, four side by side", 118, 516, false}, {"opening size, two stacked", 475, 258, true},
    {"opening size, four stacked", 475, 129, false},   {"opening size, two by two", 237, 258, true},
    {"smallest window, one channel", 400, 400, true},  {"smallest window, two side by side", 200, 400, true},
    {"smallest window, two stacked", 400, 200, true},  {"smallest window, two by two", 200, 200, false},
    {"sixteen on 1920 x 1080", 375, 237, true},        {"sixteen on 1280 x 800", 215, 172, false},
    {"sixteen in the smallest window", 100, 100, false},
};

enum TPointer { Off, OnChart, OffChart, OnStartValue, BandDrag };
const char* const kPointer[] = {"pointer off the window", "pointer on the chart",
                                "pointer on the graph off the chart", "pointer on the start value",
                                "stimulus band dragged"};

const char* const kCaption = "Channel 1 antenna under test";

class ChannelTexts : public GraphTest {
 protected:
  void SetUp() override {
    GraphTest::SetUp();
    // Two analyzers sweep, the reference internal and the sync over USB.
    InstallScannerEngine();
    previous_ = ScannerModule;
    ScannerModule = &module_;
    module_.DataModuleCreate();
    TScanner* s = GetScanner();
    ASSERT_TRUE(s);
    s->FSlotCount = 2;
    for (int i = 0; i < 2; ++i) {
      s->FConnected[static_cast<size_t>(i)] = true;
      s->FThreads[static_cast<size_t>(i)] = reinterpret_cast<TScannerThreads*>(&transport_);
    }
    // The frequency offset on: port 1 five MHz below the channel, port 2
    // ten above it.
    TMultyRange* r = view_->GetRange();
    r->SetPortOffset(0, -5.0);
    r->SetPortOffset(1, 10.0);
    r->SetFOMState(true);
    ASSERT_TRUE(r->FOMState);
    SetAxis(100.0, 5000.0);
    for (auto& p : r->Points) p.IFBW = 1000;
    view_->ShowCaption = true;
    view_->MeasCaption = kCaption;
    // A log magnitude trace falling across the graph and a Smith chart
    // trace circling, each with a memory, four markers, data and memory
    // shown.
    const int n = Count();
    TMeasurement* t0 = Trace(0);
    Fill(0, 0.0);
    for (int i = 0; i < n; ++i) t0->DisplayData[static_cast<size_t>(i)] = TComplex{45.0 - 90.0 * i / (n - 1), 0.0};
    t0->DisplayChanged();
    TMeasurement* smith = AddTrace();
    SetFormat(smith, 11, 1.0);
    for (int i = 0; i < n; ++i) {
      const double a = 6.0 * i / (n - 1);
      smith->DisplayData[static_cast<size_t>(i)] = TComplex{0.9 * std::cos(a), 0.9 * std::sin(a)};
    }
    smith->DisplayChanged();
    for (TMeasurement* t : {t0, smith}) {
      auto* mem = TFObject::Create<TMemoryTrace>(t->MemoryList, t);
      mem->DisplayData.assign(static_cast<size_t>(n), TComplex{0.3, -0.2});
      mem->FormattedData = mem->DisplayData;
      t->TraceDisplay = 2;
      t->MarkerList->EnableMemoryValue = true;
      for (double f : {300.0, 1125.0, 2400.0, 4000.0}) {
        ASSERT_TRUE(t->MarkerList->AddMarker());
        t->MarkerList->FindMarker(t->MarkerList->GetCount() - 1)->SetStimulus(f);
      }
    }
    List()->SetActive(1);
  }
  void TearDown() override {
    TScanner* s = GetScanner();
    for (int i = 0; i < 2; ++i) {
      s->FThreads[static_cast<size_t>(i)] = nullptr;
      s->FConnected[static_cast<size_t>(i)] = false;
    }
    view_.reset();
    module_.DataModuleDestroy();
    ScannerModule = previous_;
    GraphTest::TearDown();
  }

  // Brings the pointer into the state, paints into the back buffer and
  // answers what the paint writes.
  std::vector<TTextWritten> PaintWith(const ChannelSize& size, TPointer pointer) {
    TDrawingPlane* p = Plane();
    p->Dragging = false;
    p->ButtonDown = false;
    p->SetDragMode(dmNone);
    p->ClearHover();
    Paint(size.W, size.H);
    const QRect g = view_->GetSubView(0)->GraphRect, band = view_->GetSubView(0)->LabelRect;
    switch (pointer) {
      case Off: break;
      case OnChart: {
        // A point of the chart over no item (a read-out box is one), where
        // the chart shows one.
        const int r = std::min(g.width(), g.height()) / 2;
        chartFree_ = false;
        for (int k = 0; k < 400 && !chartFree_; ++k) {
          const QPoint d((k % 20 - 10) * r / 10, (k / 20 - 10) * r / 10);
          if (d.x() * d.x() + d.y() * d.y() > r * r) continue;
          Move(Centre(g) + d);
          chartFree_ = p->GetDragMode() == dmNone && p->HoverItem == hiNone;
        }
        break;
      }
      case OffChart: {
        // A corner of the graph, off the chart, over no item.
        const int r = std::min(g.width(), g.height()) / 2;
        for (const QPoint at : {g.topLeft() + QPoint(2, 2), QPoint(g.right() - 2, g.top() + 2),
                                QPoint(g.left() + 2, g.bottom() - 2), g.bottomRight() - QPoint(2, 2)}) {
          const QPoint d = at - Centre(g);
          if (d.x() * d.x() + d.y() * d.y() <= r * r) continue;
          Move(at);
          if (p->GetDragMode() == dmNone && p->HoverItem == hiNone) break;
        }
        break;
      }
      case OnStartValue: Move(Centre(p->StimulusValue1Area.Rect)); break;
      case BandDrag: {
        const QPoint from(band.left() + 1, band.top() + 1), to(g.left() + g.width() / 3, band.top() + 1);
        Move(from);
        Press(from);
        Move(to);
        break;
      }
    }
    Paint(size.W, size.H);
    return Texts();
  }
  static bool Has(const std::vector<TTextWritten>& texts, const std::string& text) {
    return FindText(texts, text) != nullptr;
  }
  // The texts of the layout's places of one kind.
  static std::vector<const TTextWritten*> OfKind(const std::vector<TTextWritten>& texts, const TChannelLayout& l,
                                                 TChannelLayout::TKind kind) {
    std::vector<const TTextWritten*> out;
    for (const TTextWritten& t : texts)
      for (const auto& place : l.Places())
        if (place.Kind == kind && place.Rect.contains(t.Rect.center())) {
          out.push_back(&t);
          break;
        }
    return out;
  }

  // Whether a place of that size inside `within` meets no text placed
  // before a text of kind `from` (the places of that kind and later ones
  // left out). A free place slides left and up until it meets a text or
  // the edge: trying those places finds one wherever one is.
  static bool Room(const TChannelLayout& l, QSize size, const QRect& within, TChannelLayout::TKind from) {
    std::vector<int> xs{within.left()}, ys{within.top()};
    for (const auto& p : l.Places()) {
      xs.push_back(p.Rect.left() + p.Rect.width());
      ys.push_back(p.Rect.top() + p.Rect.height());
    }
    for (int x : xs)
      for (int y : ys) {
        const QRect r(QPoint(x, y), size);
        if (!within.contains(r) || !l.Bounds().contains(r)) continue;
        if (std::none_of(l.Places().begin(), l.Places().end(),
                         [&](const auto& p) { return p.Kind < from && p.Rect.intersects(r); }))
          return true;
      }
    return false;
  }

  bool chartFree_ = false;
  TScannerModule module_;
  TScannerModule* previous_ = nullptr;
  char transport_ = 0;  // stands for a connected analyzer's transport; never used
};

TEST_F(ChannelTexts, EveryTextTakesItsPlaceFromTheChannelsLayout) {
  const QRgb background = Rgb(vp_->GetBackgroundColor());
  for (const ChannelSize& size : kSizes)
    for (TPointer pointer : {Off, OnChart, OffChart, OnStartValue, BandDrag}) {
      SCOPED_TRACE(std::string(size.What) + ", " + kPointer[pointer]);
      const std::vector<TTextWritten> texts = PaintWith(size, pointer);
      const QImage img = Plane()->BackBuffer().copy();
      SaveGrab(img, "texts_" + std::to_string(size.W) + "x" + std::to_string(size.H) + "_" +
                        std::to_string(pointer) + ".png");
      ASSERT_FALSE(texts.empty());
      const QRect frame(1, 1, size.W - 2, size.H - 2);
      std::vector<QRect> bands;
      for (int i = 0; i < view_->GetSubViewCount(); ++i) bands.push_back(view_->GetSubView(i)->LabelRect);
      for (size_t i = 0; i < texts.size(); ++i) {
        const TTextWritten& a = texts[i];
        EXPECT_TRUE(frame.contains(a.Rect)) << "\"" << a.Text << "\" leaves the channel at " << a.Rect.x() << ","
                                            << a.Rect.y() << " " << a.Rect.width() << "x" << a.Rect.height();
        for (size_t j = i + 1; j < texts.size(); ++j)
          EXPECT_FALSE(Letters(a).intersects(Letters(texts[j]))) << "\"" << a.Text << "\" and \"" << texts[j].Text
                                                                 << "\"";
        // Its letters in the back buffer, and nothing else in the rows of
        // its letters but its ground: the background, or the band's colour
        // under a band label (a text in the background colour is written on
        // a ground of the trace's colour: the active marker's or trace's
        // number).
        const QImage alone = display_test::LetterPixels(a);
        const bool inBand = std::any_of(bands.begin(), bands.end(), [&](const QRect& b) { return b.contains(a.Rect); });
        const QRgb ground = inBand ? Rgb(vp_->GetXAxisColor()) : background;
        const QRect letters = Letters(a);
        int painted = 0, crossed = 0;
        for (int y = 0; y < alone.height(); ++y)
          for (int x = 0; x < alone.width(); ++x) {
            const QRgb at = img.pixel(a.Rect.left() + x, a.Rect.top() + y);
            if (alone.pixel(x, y) == QColor(Qt::white).rgb())
              painted += at != a.Color;
            else if (letters.contains(a.Rect.left() + x, a.Rect.top() + y))
              crossed += a.Color != background && at != ground;
          }
        EXPECT_EQ(painted, 0) << "\"" << a.Text << "\" was painted over";
        EXPECT_EQ(crossed, 0) << "\"" << a.Text << "\" is crossed by something drawn";
      }
      const TChannelLayout& layout = Plane()->GetLayout();
      // A channel too low for a graph shows no curve, nor a grid: nothing of
      // a trace's colours but in the boxes of its texts.
      if (view_->GetSubView(0)->GraphRect.height() <= 0) {
        int strays = 0;
        for (int y = 0; y < img.height(); ++y)
          for (int x = 0; x < img.width(); ++x) {
            const QRgb at = img.pixel(x, y);
            if (at != Rgb(vp_->GetMainColor(0)) && at != Rgb(vp_->GetMainColor(1)) && at != Rgb(vp_->GetGridColor()))
              continue;
            strays += std::none_of(texts.begin(), texts.end(), [&](const TTextWritten& t) { return t.Rect.contains(x, y); });
          }
        EXPECT_EQ(strays, 0) << "a graph drawn where the channel has no room for one";
      }
      // The places of the values on the graphs stand on a ground: nothing
      // but their own letters there, between their words too (a text in
      // the background colour stands on a box of the trace's colour).
      for (const auto& place : layout.Places()) {
        if (place.Kind != TChannelLayout::Readout && place.Kind != TChannelLayout::PointerReadout &&
            place.Kind != TChannelLayout::Warning && place.Kind != TChannelLayout::DragText &&
            place.Kind != TChannelLayout::MarkerNumber && place.Kind != TChannelLayout::SweepPort)
          continue;
        std::vector<bool> own(static_cast<size_t>(place.Rect.width() * place.Rect.height()), false);
        for (const TTextWritten& t : texts) {
          if (!place.Rect.intersects(t.Rect)) continue;
          const QImage alone = display_test::LetterPixels(t);
          for (int y = 0; y < t.Rect.height(); ++y)
            for (int x = 0; x < t.Rect.width(); ++x) {
              const QPoint at = t.Rect.topLeft() + QPoint(x, y) - place.Rect.topLeft();
              if (at.x() < 0 || at.y() < 0 || at.x() >= place.Rect.width() || at.y() >= place.Rect.height()) continue;
              if (t.Color == background || alone.pixel(x, y) == QColor(Qt::white).rgb())
                own[static_cast<size_t>(at.y() * place.Rect.width() + at.x())] = true;
            }
        }
        int foreign = 0;
        for (int y = 0; y < place.Rect.height(); ++y)
          for (int x = 0; x < place.Rect.width(); ++x)
            foreign += !own[static_cast<size_t>(y * place.Rect.width() + x)] &&
                       img.pixel(place.Rect.left() + x, place.Rect.top() + y) != background;
        EXPECT_EQ(foreign, 0) << "something drawn in the place of kind " << place.Kind << " at " << place.Rect.x()
                              << "," << place.Rect.y() << " " << place.Rect.width() << "x" << place.Rect.height();
      }
      // The pointer read-out: on the chart only, whole with its unit.
      const std::vector<const TTextWritten*> readout = OfKind(texts, layout, TChannelLayout::PointerReadout);
      if (pointer == OnChart) {
        // Its two parts as the pointer reads them: on one line, or on two
        // where the graph is narrower.
        const QRect g = view_->GetSubView(0)->GraphRect;
        const int rho = std::min(g.width(), g.height()) / 2;
        const double dx = Plane()->HoverX - (g.left() + g.width() / 2), dy = Plane()->HoverY - (g.top() + g.height() / 2);
        const double span = Trace(1)->GetScaleSpan();
        const TComplex z = Trace(1)->GetReadout(TComplex{span * dx / rho, -span * dy / rho});
        const TComplexParts parts = FormatComplexPartsWithUnit(vp_->ValueDigits, "Ohm", z.re, z.im);
        const int lh = Plane()->GetLineHeight(), w1 = TextWidth(parts.Real), w2 = TextWidth(parts.Imaginary);
        const bool oneLine = w1 + TextWidth(" ") + w2 <= g.width() - 1;
        const QSize need = oneLine ? QSize(w1 + TextWidth(" ") + w2, lh) : QSize(std::max(w1, w2), 2 * lh);
        const bool room = chartFree_ && std::max(w1, w2) <= g.width() - 1 &&
                          Room(layout, need, g, TChannelLayout::PointerReadout);
        ASSERT_EQ(readout.size(), room ? 2u : 0u);
        if (room) {
          EXPECT_EQ(readout[0]->Text, parts.Real);
          EXPECT_EQ(readout[1]->Text, parts.Imaginary);
          EXPECT_NE(parts.Imaginary.find(" Ohm"), std::string::npos) << parts.Imaginary;
        }
      } else {
        EXPECT_TRUE(readout.empty()) << readout.front()->Text;
      }
      // The hint shows wherever the channel has room for its balloon; the
      // warning and the drag text show where the channel is roomy.
      if (pointer == OnStartValue) {
        const std::string hint = "Start 100 MHz";
        const QSize balloon(TextWidth(hint) + 2 * vp_->Gap, 2 * (Plane()->GetLineHeight() - 1) + 8);
        EXPECT_TRUE(Has(texts, hint) || !Room(layout, balloon, layout.Bounds(), TChannelLayout::Hint));
      }
      if (pointer == BandDrag && !view_->GetSubView(0)->LabelRect.isEmpty()) {
        // The new start, in the graph wherever it has room for it.
        const std::string start = Units->FormatValue(Plane()->PointerStimulus * 1e6, Units->FrequencyUnits, 0);
        const QSize need(TextWidth(start), Plane()->GetLineHeight() - 1);
        const bool room = Room(layout, need, view_->GetSubView(0)->GraphRect, TChannelLayout::DragText);
        const std::vector<const TTextWritten*> shown = OfKind(texts, layout, TChannelLayout::DragText);
        ASSERT_EQ(shown.size(), room ? 1u : 0u) << start;
        if (room) {
          EXPECT_EQ(shown[0]->Text, start);
          EXPECT_TRUE(view_->GetSubView(0)->GraphRect.contains(shown[0]->Rect));
        }
      }
      if (size.Roomy) {
        EXPECT_TRUE(Has(texts, "Ref.Offset!"));
      }
      // The active trace's read-out goes last.
      const TMarker* first = Trace(1)->MarkerList->FindMarker(0);
      bool otherShows = false;
      for (int m = 0; m < 4; ++m) otherShows = otherShows || Q(Trace(0)->MarkerList->FindMarker(m)->ReadoutRowsRect).height() > 0;
      if (otherShows) {
        EXPECT_GT(Q(first->ReadoutRowsRect).height(), 0) << "the active trace's read-out went first";
      }
      // Wrapped, a marker's memory values start a line of their own, at the
      // stimulus' column.
      for (int t = 0; t < 2; ++t)
        for (int m = 0; m < 4; ++m) {
          const TMarker* mk = Trace(t)->MarkerList->FindMarker(m);
          const QRect rows = Q(mk->ReadoutRowsRect);
          const std::vector<std::string> memory = mk->GetMemoryValueFields();
          if (rows.height() <= Plane()->GetLineHeight() || memory.empty()) continue;
          for (const TTextWritten& w : texts)
            if (w.Text == memory.front() && rows.contains(w.Rect.center())) {
              EXPECT_EQ(w.Rect.left(), Q(mk->ReadoutLineRect).left()) << "trace " << t << " marker " << m;
            }
        }
      // A marker's stimulus never shows without the value read there.
      for (int t = 0; t < 2; ++t)
        for (int m = 0; m < 4; ++m) {
          const TMarker* mk = Trace(t)->MarkerList->FindMarker(m);
          const QRect rows = Q(mk->ReadoutRowsRect);
          bool stimulus = false, value = false;
          for (const TTextWritten& w : texts) {
            if (!rows.contains(w.Rect.center())) continue;
            stimulus = stimulus || w.Text == mk->GetStimulusText();
            value = value || w.Text == mk->GetValueFields().front();
          }
          EXPECT_TRUE(value || !stimulus) << "trace " << t << " marker " << m << " shows " << mk->GetStimulusText();
        }
      // The frequency-offset lines: no frequency without its port, no stop
      // without its start.
      for (const auto& [port, start, stop] : {std::tuple<std::string, std::string, std::string>{"Port1:", "95 MHz", "4.995 GHz"},
                                               {"Port2:", "110 MHz", "5.01 GHz"}}) {
        EXPECT_TRUE(Has(texts, port) || (!Has(texts, start) && !Has(texts, stop))) << port;
        EXPECT_TRUE(Has(texts, start) || !Has(texts, stop)) << port;
      }
      // The caption whole, or shortened with an ellipsis.
      std::string caption;
      for (const TTextWritten* t : OfKind(texts, layout, TChannelLayout::Status))
        if (t->Rect.top() < Plane()->GetGraphArea().top()) caption += (caption.empty() ? "" : " ") + t->Text;
      EXPECT_TRUE(caption == kCaption || (caption.empty() && !size.Roomy) ||
                  (caption.size() > 3 && caption.compare(caption.size() - 3, 3, "\xE2\x80\xA6") == 0))
          << caption;
    }
}

}  // namespace
