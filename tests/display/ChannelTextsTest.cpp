// Every text a channel paints takes its place from the one layout of the
// channel: a channel with a caption, the frequency offset on, two
// analyzers sweeping below 3 kHz IF bandwidth ("Ref.Offset!"), a failed
// limit test with its sign, a log magnitude trace and an active Smith
// chart trace in one graph, each with data and memory and four markers,
// painted at the sizes a channel gets in the main window (its opening size
// and its smallest, one, two and four channels side by side and stacked,
// two by two, sixteen), with the pointer off the window, on the chart, on
// the graph off the chart, on a stimulus item (its hint) and dragging the
// stimulus band. Every text the paint writes is read as Qt's painter takes
// it:
// - each lies inside the channel's frame, and the letters of no two meet;
//   two side by side keep a gap (a flag's "2" and a read-out's "2" never
//   read "22");
// - each one's letters are still there in the back buffer after the paint;
// - a text stands on a ground of its own: no pixel of a curve, a grid line
//   or a symbol lies in the rows of its letters, nor anywhere in a read-out
//   box or the sign;
// and what the user reads first is kept: the graph a readable height and
// the most of its area; the active trace's active marker's value wherever
// any marker value shows, each value whole with its unit (a complex value
// one text), and the number of values left out said; the pointer read-out
// on its chart only, whole with its unit or not at all; a title whole or
// not at all; an offset line with its port; a shortened caption with its
// ellipsis; the memory values of a wrapped read-out line on a line of their
// own; the hint, the drag value and the warning at roomy sizes.
#include <QFontMetrics>
#include <QImage>

#include <algorithm>
#include <cctype>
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
#include "trace/LimitLine.h"
#include "trace/MemoryList.h"

namespace {

using display_test::GraphTest;
using display_test::Letters;
using display_test::TTextWritten;

struct ChannelSize {
  const char* What;
  int W, H;
  bool Roomy;  // room for the pointer read-out, the warning, the hint, the drag text and the caption
  // A graph wide enough for the active marker's value (a complex one with
  // its unit) on a row of its own.
  bool Wide = true;
};

const ChannelSize kSizes[] = {
    {"opening size, one channel", 475, 516, true},     {"opening size, two side by side", 237, 516, true},
    {"opening size, four side by side", 118, 516, false, false}, {"opening size, two stacked", 475, 258, true},
    {"opening size, four stacked", 475, 129, false},   {"opening size, two by two", 237, 258, true},
    {"smallest window, one channel", 400, 400, true},  {"smallest window, two side by side", 200, 400, true, false},
    {"smallest window, two stacked", 400, 200, true},  {"smallest window, two by two", 200, 200, false, false},
    {"sixteen on 1920 x 1080", 375, 237, true},        {"sixteen on 1280 x 800", 215, 172, false},
    {"sixteen in the smallest window", 100, 100, false, false},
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
    // The third marker of the Smith chart is its active one.
    smith->MarkerList->SetActiveMarker(2);
    // An upper limit the log magnitude curve crosses: the test fails, and
    // the channel shows its sign.
    t0->LimitTest = true;
    t0->ShowLimit = true;
    t0->ShowFailSign = true;
    t0->LimitLine->Segments = {LimitSegment{100, 5000, 0, 0, 2}};
    t0->LimitLine->FailSegments = {FailSegment{0, 0, n / 2}};
    t0->LimitLine->Tested = true;  // as a test of measured data leaves it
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
  // The texts of b that a does not write (the same text at the same place).
  static std::vector<TTextWritten> Added(const std::vector<TTextWritten>& a, const std::vector<TTextWritten>& b) {
    std::vector<TTextWritten> out;
    for (const TTextWritten& t : b)
      if (std::none_of(a.begin(), a.end(), [&](const TTextWritten& u) { return u.Text == t.Text && u.Rect == t.Rect; }))
        out.push_back(t);
    return out;
  }
  // A stimulus as the short form of a read-out line writes it: without
  // the zeros that end its fraction ("2400 MHz").
  static std::string Short(const std::string& v) {
    const size_t blank = v.find(' ', v.find_first_not_of(' '));
    std::string number = v.substr(0, blank);
    if (number.find('.') != std::string::npos) {
      while (number.back() == '0') number.pop_back();
      if (number.back() == '.') number.pop_back();
    }
    return number + (blank == std::string::npos ? "" : v.substr(blank));
  }
  // --- What each paint is held to, one decision each ---------------------------

  // Each text lies inside the channel's frame and the letters of no two
  // meet (side by side they keep a gap); each one's letters are still there
  // after the paint, and nothing else is drawn in the rows of its letters
  // but its ground.
  void ExpectTextsApartAndWhole(const std::vector<TTextWritten>& texts, const QImage& img, const ChannelSize& size) {
    const QRgb background = Rgb(vp_->GetBackgroundColor());
    const QRect frame(1, 1, size.W - 2, size.H - 2);
    std::vector<QRect> bands;
    for (int i = 0; i < view_->GetSubViewCount(); ++i) bands.push_back(view_->GetSubView(i)->LabelRect);
    for (size_t i = 0; i < texts.size(); ++i) {
      const TTextWritten& a = texts[i];
      EXPECT_TRUE(frame.contains(a.Rect)) << "\"" << a.Text << "\" leaves the channel at " << a.Rect.x() << ","
                                          << a.Rect.y() << " " << a.Rect.width() << "x" << a.Rect.height();
      for (size_t j = i + 1; j < texts.size(); ++j) {
        const TTextWritten& b = texts[j];
        EXPECT_FALSE(Letters(a).intersects(Letters(b))) << "\"" << a.Text << "\" and \"" << b.Text << "\"";
        // Side by side on the same rows, two texts keep a gap: their
        // letters never run together into one word or number.
        const QRect la = Letters(a), lb = Letters(b);
        if (la.top() < lb.bottom() && lb.top() < la.bottom() && !la.intersects(lb)) {
          const int apart = std::max(lb.left() - la.right(), la.left() - lb.right()) - 1;
          EXPECT_GE(apart, 2) << "\"" << a.Text << "\" and \"" << b.Text << "\" run together";
        }
      }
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
  }

  // The grounds of the read-outs, the sign and the count hold nothing but
  // their letters.
  void ExpectGroundsHoldOnlyTheirTexts(const std::vector<TTextWritten>& texts, const QImage& img) {
    const QRgb background = Rgb(vp_->GetBackgroundColor());
    // The texts of the read-outs, the sign and the "+N more" stand on a
    // ground: nothing but their own letters in their boxes, between their
    // words too (a text in the background colour stands on a box of the
    // trace's colour).
    std::vector<QRect> boxes;
    for (int t = 0; t < 2; ++t) boxes.push_back(Q(Trace(t)->MarkerList->ReadoutBoxRect));
    std::vector<QRect> grounds;
    for (const TTextWritten& t : texts)
      if (t.Text == "Fail" || t.Text.find(" more") != std::string::npos ||
          std::any_of(boxes.begin(), boxes.end(), [&](const QRect& b) { return b.contains(t.Rect.center()); }))
        grounds.push_back(t.Rect);
    for (const QRect& place : grounds) {
      std::vector<bool> own(static_cast<size_t>(place.width() * place.height()), false);
      for (const TTextWritten& t : texts) {
        if (!place.intersects(t.Rect)) continue;
        const QImage alone = display_test::LetterPixels(t);
        for (int y = 0; y < t.Rect.height(); ++y)
          for (int x = 0; x < t.Rect.width(); ++x) {
            const QPoint at = t.Rect.topLeft() + QPoint(x, y) - place.topLeft();
            if (at.x() < 0 || at.y() < 0 || at.x() >= place.width() || at.y() >= place.height()) continue;
            if (t.Color == background || alone.pixel(x, y) == QColor(Qt::white).rgb())
              own[static_cast<size_t>(at.y() * place.width() + at.x())] = true;
          }
      }
      int foreign = 0;
      for (int y = 0; y < place.height(); ++y)
        for (int x = 0; x < place.width(); ++x)
          foreign += !own[static_cast<size_t>(y * place.width() + x)] &&
                     img.pixel(place.left() + x, place.top() + y) != background;
      EXPECT_EQ(foreign, 0) << "something drawn in the ground at " << place.x() << "," << place.y() << " "
                            << place.width() << "x" << place.height();
    }
  }

  // What stands on the graph leaves its curves room.
  void ExpectCurvesKeepTheirRoom(const std::vector<TTextWritten>& texts, const std::vector<TTextWritten>& added) {
    const QRect g = view_->GetSubView(0)->GraphRect;
    std::vector<QRect> boxes;
    for (int t = 0; t < 2; ++t) boxes.push_back(Q(Trace(t)->MarkerList->ReadoutBoxRect));
    // What stands on the graph leaves its curves room: the read-outs'
    // texts cover 40% of it at most (but for one line of the active
    // marker's, which may take two thirds of its height), and all its
    // texts but those that follow the pointer two thirds.
    if (g.height() > 0) {
      long readouts = 0;
      int lines = 0;
      for (int t = 0; t < 2; ++t)
        for (int m = 0; m < 4; ++m) lines += Q(Trace(t)->MarkerList->FindMarker(m)->ReadoutRowsRect).height() > 0;
      for (const TTextWritten& t : texts)
        if (std::any_of(boxes.begin(), boxes.end(), [&](const QRect& b) { return b.contains(t.Rect.center()); }))
          readouts += static_cast<long>(t.Rect.width()) * t.Rect.height();
      EXPECT_TRUE(lines <= 1 || 5 * readouts <= 2L * g.width() * g.height())
          << readouts << " of " << g.width() * g.height() << " pixels under read-outs";
      std::vector<bool> covered(static_cast<size_t>(g.width() * g.height()), false);
      auto cover = [&](const QRect& r) {
        const QRect in = r & g;
        for (int y = in.top(); y <= in.bottom(); ++y)
          for (int x = in.left(); x <= in.right(); ++x)
            covered[static_cast<size_t>((y - g.top()) * g.width() + x - g.left())] = true;
      };
      // The texts that follow the pointer come and go with it.
      for (const TTextWritten& t : Added(added, texts))
        if (g.contains(t.Rect.center())) cover(t.Rect);
      const long n = std::count(covered.begin(), covered.end(), true);
      const long area = static_cast<long>(g.width()) * g.height();
      EXPECT_LE(3 * n, 2 * area) << n << " of " << area << " pixels covered";
    }
  }

  // Which marker values show, the active one's first, and what the graph
  // says it leaves out.
  void ExpectValuesKeptAndCounted(const std::vector<TTextWritten>& texts, const ChannelSize& size) {
    const QRect g = view_->GetSubView(0)->GraphRect;
    // The marker values and the memory values beside them: each whole
    // with its unit where it shows (both parts of a complex value one
    // text after the stimulus); the active trace's active marker's
    // wherever any shows; the others counted in the "+N more" of the
    // graph.
    int shown = 0, set = 0;
    bool activeShown = false;
    for (int t = 0; t < 2; ++t)
      for (int m = 0; m < 4; ++m) {
        const TMarker* mk = Trace(t)->MarkerList->FindMarker(m);
        const std::string value = Whole(mk->GetValueFields());
        bool stimulus = false;
        for (const TTextWritten* w : OnRows(texts, mk)) {
          stimulus = stimulus || w->Text == mk->GetStimulusText() || w->Text == Short(mk->GetStimulusText());
          // No part of a value without the rest of it.
          EXPECT_TRUE(w->Text != mk->GetValueFields().front() || w->Text == value)
              << "trace " << t << " marker " << m << " splits its value: " << w->Text;
        }
        const auto [whole, memoryShown] = ShownValues(texts, mk);
        EXPECT_TRUE(whole || !stimulus) << "trace " << t << " marker " << m << " shows " << mk->GetStimulusText();
        EXPECT_TRUE(whole || !memoryShown) << "trace " << t << " marker " << m << " shows its memory value alone";
        set += 2;
        shown += whole + memoryShown;
        if (t == 1 && m == Trace(1)->MarkerList->GetActiveIndex()) activeShown = whole;
      }
    if (shown > 0) {
      EXPECT_TRUE(activeShown) << shown << " of " << set << " values shown, not the active marker's";
    }
    std::string more;
    for (const TTextWritten& t : texts)
      if (IsLeftOut(t.Text)) more = t.Text;
    if (shown < set) {
      // The count, with its words where the channel is roomy; a channel
      // that has no place for the count says at least that values are
      // left out.
      const std::string n = "+" + std::to_string(set - shown);
      EXPECT_TRUE(more == n + " more" || ((more == n || more == "+") && !size.Roomy))
          << more << ": " << shown << " of " << set << " shown";
    }
    if (shown == set) {
      EXPECT_EQ(more, "");
    }
    // Roomy channels show the active value (where the graph is wide
    // enough for it) with the sign on; the sign stands inside the graph.
    if (size.Roomy) {
      EXPECT_TRUE(activeShown || !size.Wide);
      const TTextWritten* sign = FindText(texts, "Fail");
      ASSERT_TRUE(sign);
      EXPECT_TRUE(g.contains(sign->Rect));
    }
  }

  // What follows the pointer: the pointer read-out, the hint, the drag
  // value; and the warning of a roomy channel.
  void ExpectPointerTexts(const std::vector<TTextWritten>& texts, const std::vector<TTextWritten>& added,
                          const ChannelSize& size, TPointer pointer) {
    const QRect g = view_->GetSubView(0)->GraphRect;
    const int lh = Plane()->GetLineHeight();
    // What follows the pointer ranks last: it shows wherever the channel
    // is roomy, of the full width, and its graph eight lines high at
    // least (elsewhere the graph's own texts may leave it no room).
    const bool spacious = size.Roomy && size.W >= 400 && g.height() >= 8 * lh;
    // The pointer read-out: on the chart only, whole with its unit.
    std::vector<TTextWritten> readout;
    for (const TTextWritten& t : added)
      if (t.Text.find("Ohm") != std::string::npos || (!readout.empty() && readout.back().Rect.bottom() + 1 == t.Rect.top()))
        readout.push_back(t);
    if (pointer == OnChart && chartFree_ && spacious) {
      ASSERT_FALSE(readout.empty()) << "no read-out on the chart";
      EXPECT_NE(readout.back().Text.find("Ohm"), std::string::npos) << readout.back().Text;
      for (const TTextWritten& t : readout) EXPECT_TRUE(g.contains(t.Rect)) << t.Text;
    } else if (pointer != OnChart) {
      EXPECT_TRUE(readout.empty()) << readout.front().Text;
    }
    // The hint; the drag value in the graph.
    if (pointer == OnStartValue && spacious) {
      EXPECT_TRUE(Has(texts, "Start 100 MHz"));
    }
    if (pointer == BandDrag && !view_->GetSubView(0)->LabelRect.isEmpty()) {
      const std::string start = Units->FormatValue(Plane()->PointerStimulus * 1e6, Units->FrequencyUnits, 0);
      const TTextWritten* shownStart = nullptr;
      for (const TTextWritten& t : added)
        if (t.Text == start) shownStart = &t;
      if (spacious) {
        ASSERT_TRUE(shownStart) << start;
      }
      if (shownStart) {
        EXPECT_TRUE(g.contains(shownStart->Rect));
      }
    }
    if (size.Roomy) {
      EXPECT_TRUE(Has(texts, "Ref.Offset!"));
    }
  }

  // Where a read-out line wraps, its memory values.
  void ExpectWrappedMemoryValuesInTheirColumn(const std::vector<TTextWritten>& texts) {
    const int lh = Plane()->GetLineHeight();
    // Wrapped, a marker's memory values start a line of their own, at the
    // stimulus' column; under the marker's number where its value, too
    // wide for the room after the number, hangs there.
    for (int t = 0; t < 2; ++t)
      for (int m = 0; m < 4; ++m) {
        const TMarker* mk = Trace(t)->MarkerList->FindMarker(m);
        const QRect rows = Q(mk->ReadoutRowsRect), stimulus = Q(mk->ReadoutLineRect);
        const std::string memory = Whole(mk->GetMemoryValueFields()), value = Whole(mk->GetValueFields());
        if (rows.height() <= lh || memory.empty()) continue;
        int column = stimulus.left();
        for (const TTextWritten* w : OnRows(texts, mk))
          if ((w->Text == value || w->Text == Close(value)) && w->Rect.top() > stimulus.top()) {
            column = w->Rect.left();
            break;
          }
        for (const TTextWritten* w : OnRows(texts, mk))
          if (w->Text == memory || w->Text == Close(memory)) {
            EXPECT_EQ(w->Rect.left(), column) << "trace " << t << " marker " << m;
          }
      }
  }

  // Titles whole or in a short form, never in parts.
  void ExpectTitlesWholeOrShort(const std::vector<TTextWritten>& texts) {
    // A title shows whole (its trace's number, its parameter, its
    // format, its scale with the reference value), or its short form
    // (the number, the parameter, the format's short name) or nothing:
    // never a scale without its format and reference, never a
    // parameter without its number.
    for (int t = 0; t < 2; ++t) {
      const TMeasurement* tr = Trace(t);
      const bool number = Has(texts, "Tr" + std::to_string(t + 1));
      auto shows = [&](int f) { return !Q(tr->FieldAreas[static_cast<size_t>(f)].Rect).isEmpty(); };
      const bool whole = shows(ScaleArea);
      EXPECT_EQ(shows(ParamArea), number) << "trace " << t << ": a parameter without its number";
      EXPECT_TRUE(!whole || (number && shows(FormatArea))) << "trace " << t << ": a scale without its format";
      if (!tr->IsPolarFormat()) {
        EXPECT_EQ(shows(RefValueArea), whole) << "trace " << t << ": a scale without its reference";
      }
    }
  }

  // The frequency-offset lines keep their ports and frequencies together.
  void ExpectOffsetLinesWithTheirPorts(const std::vector<TTextWritten>& texts) {
    // The frequency-offset lines: no frequency without its port, no stop
    // without its start, no port without a frequency.
    for (const auto& [port, start, stop] : {std::tuple<std::string, std::string, std::string>{"Port1:", "95 MHz", "4.995 GHz"},
                                             {"Port2:", "110 MHz", "5.01 GHz"}}) {
      EXPECT_TRUE(Has(texts, port) || (!Has(texts, start) && !Has(texts, stop))) << port;
      EXPECT_TRUE(Has(texts, start) || !Has(texts, stop)) << port;
      EXPECT_TRUE(!Has(texts, port) || Has(texts, start)) << port << " without a frequency";
    }
  }

  // The caption, whole or shortened with its ellipsis.
  void ExpectCaptionWholeOrShortened(const std::vector<TTextWritten>& texts, const ChannelSize& size) {
    // The caption whole, or shortened with an ellipsis; gone only where
    // the channel is not roomy or its stimulus line wraps to say that
    // no correction applies.
    std::string caption;
    for (const TTextWritten& t : texts)
      if (t.Rect.top() < Plane()->GetGraphArea().top()) caption += (caption.empty() ? "" : " ") + t.Text;
    const QRect status = Plane()->CalStatusArea.Rect, start = Plane()->StimulusValue1Area.Rect;
    const QRect stop = Plane()->StimulusValue2Area.Rect;
    const bool statusWraps = !status.isEmpty() && (start.isEmpty() || stop.isEmpty() || start.top() != stop.top());
    EXPECT_TRUE(caption == kCaption || (caption.empty() && (!size.Roomy || statusWraps)) ||
                (caption.size() > 3 && caption.compare(caption.size() - 3, 3, "\xE2\x80\xA6") == 0))
        << caption;
  }

  bool chartFree_ = false;
  TScannerModule module_;
  TScannerModule* previous_ = nullptr;
  char transport_ = 0;  // stands for a connected analyzer's transport; never used
};

TEST_F(ChannelTexts, EveryTextTakesItsPlaceFromTheChannelsLayout) {
  for (const ChannelSize& size : kSizes) {
    // The texts with the pointer off the window: what the pointer adds to
    // them is its own.
    const std::vector<TTextWritten> still = PaintWith(size, Off);
    for (TPointer pointer : {Off, OnChart, OffChart, OnStartValue, BandDrag}) {
      SCOPED_TRACE(std::string(size.What) + ", " + kPointer[pointer]);
      const std::vector<TTextWritten> texts = PaintWith(size, pointer);
      const std::vector<TTextWritten> added = Added(still, texts);
      const QImage img = Plane()->BackBuffer().copy();
      SaveGrab(img, "texts_" + std::to_string(size.W) + "x" + std::to_string(size.H) + "_" +
                        std::to_string(pointer) + ".png");
      ASSERT_FALSE(texts.empty());
      ExpectTextsApartAndWhole(texts, img, size);
      // The graph keeps a height in which its curves can be read: a third
      // of the channel and two lines at least; the status lines, the
      // caption and the titles give way first.
      const int lh = Plane()->GetLineHeight();
      EXPECT_GE(view_->GetSubView(0)->GraphRect.height(), std::max(size.H / 3, 2 * lh))
          << "the graph of a channel " << size.H << " high";
      ExpectGroundsHoldOnlyTheirTexts(texts, img);
      ExpectCurvesKeepTheirRoom(texts, added);
      ExpectValuesKeptAndCounted(texts, size);
      ExpectPointerTexts(texts, added, size, pointer);
      ExpectWrappedMemoryValuesInTheirColumn(texts);
      ExpectTitlesWholeOrShort(texts);
      ExpectOffsetLinesWithTheirPorts(texts);
      ExpectCaptionWholeOrShortened(texts, size);
    }
  }
}

// The frequency-offset lines are those of the program's ports: a program
// of one analyzer, which has no port 2 (its offset commands are refused),
// shows no "Port2:" line. A line that cannot show all it says drops the
// words "Start" and "Stop" before any frequency: the words show only
// beside both frequencies of their port.
TEST_F(ChannelTexts, OffsetLinesShowTheProgramsPortsAndDropTheirWordsBeforeAFrequency) {
  TDrawingPlane* p = Plane();
  const struct {
    const char *Name, *Start, *Stop;
  } ports[] = {{"Port1:", "95 MHz", "4.995 GHz"}, {"Port2:", "110 MHz", "5.01 GHz"}};
  for (int analyzers : {1, 2}) {
    GetScanner()->FSlotCount = analyzers;
    for (const ChannelSize& size : kSizes) {
      SCOPED_TRACE(std::string(size.What) + ", " + std::to_string(analyzers) + " analyzer(s)");
      const std::vector<TTextWritten> texts = PaintWith(size, Off);
      SaveGrab(Plane()->BackBuffer(), "offset_" + std::to_string(analyzers) + "_" + std::to_string(size.W) + "x" +
                                          std::to_string(size.H) + ".png");
      // The stimulus line's top: the offset lines stand above it.
      int stimulus = size.H;
      for (const THotArea* a : {&p->StimulusLabel1Area, &p->StimulusValue1Area, &p->StimulusLabel2Area,
                                &p->StimulusValue2Area})
        if (!a->Rect.isEmpty()) stimulus = std::min(stimulus, a->Rect.top());
      std::vector<int> tops;
      for (const auto& port : ports) {
        const TTextWritten* name = FindText(texts, port.Name);
        tops.push_back(name ? name->Rect.top() : -1);
      }
      if (analyzers == 1) {
        EXPECT_EQ(tops[1], -1) << "a Port2: line on a program of one port";
      } else if (size.Roomy) {
        EXPECT_NE(tops[1], -1) << "no Port2: line on a program of two ports";
      }
      for (size_t i = 0; i < 2; ++i) {
        if (tops[i] < 0) continue;
        const int end = i == 0 && tops[1] > tops[0] ? tops[1] : stimulus;
        bool words = false;
        int frequencies = 0;
        for (const TTextWritten& t : texts) {
          if (t.Rect.top() < tops[i] || t.Rect.top() >= end) continue;
          words = words || t.Text == "Start" || t.Text == "Stop";
          frequencies += t.Text == ports[i].Start || t.Text == ports[i].Stop;
        }
        EXPECT_TRUE(!words || frequencies == 2) << ports[i].Name << " shows its words with " << frequencies
                                                << " of its frequencies";
      }
    }
  }
}

// What a graph leaves out is said on its own: "+N more" stands three
// characters at least from any text beside it (more than the blanks inside
// a read-out line, so it never reads as a part of one), and off the strip
// along the graph's left edge where a press changes the scale or the
// reference value (a press on it grabs no handle, nor a marker it covers).
// Two traces' read-out
// boxes side by side stand two characters apart at least, as boxes
// aligned side by side do.
TEST_F(ChannelTexts, TheCountOfWhatIsLeftOutAndTheBoxesStandApart) {
  TDrawingPlane* p = Plane();
  int counted = 0, sideBySide = 0;
  std::vector<ChannelSize> sizes(std::begin(kSizes), std::end(kSizes));
  // Maximized with four stacked on 1920 x 1080: wide and low.
  sizes.push_back({"maximized, four stacked", 1650, 235, true});
  for (int layout : {0, 2}) {
    view_->SetTraceLayout(layout);
    for (const ChannelSize& size : sizes) {
      SCOPED_TRACE(std::string(size.What) + ", layout " + std::to_string(layout));
      const std::vector<TTextWritten> texts = PaintWith(size, Off);
      const int cw = p->GetCharWidth();
      auto rows = [](const QRect& a, const QRect& b) { return a.top() < b.bottom() && b.top() < a.bottom(); };
      auto apart = [](const QRect& a, const QRect& b) {
        return std::max(b.left() - (a.left() + a.width()), a.left() - (b.left() + b.width()));
      };
      for (const TTextWritten& more : texts) {
        if (!IsLeftOut(more.Text)) continue;
        ++counted;
        for (const TTextWritten& t : texts)
          if (&t != &more && rows(t.Rect, more.Rect)) {
            EXPECT_GE(apart(t.Rect, more.Rect), 3 * cw) << "\"" << more.Text << "\" beside \"" << t.Text << "\"";
          }
        Plane()->ClearHover();
        Move(Centre(more.Rect));
        EXPECT_EQ(p->GetDragMode(), dmNone) << "a press on \"" << more.Text << "\" would grab a handle ("
                                            << p->GetDragMode() << ")";
        Plane()->ClearHover();
      }
      const QRect a = Q(Trace(0)->MarkerList->ReadoutBoxRect), b = Q(Trace(1)->MarkerList->ReadoutBoxRect);
      if (!a.isEmpty() && !b.isEmpty() && rows(a, b)) {
        ++sideBySide;
        EXPECT_GE(apart(a, b), 2 * cw) << "two traces' read-outs side by side";
      }
    }
  }
  view_->SetTraceLayout(0);
  EXPECT_GT(counted, 0);
  EXPECT_GT(sideBySide, 0);
}

// The pointer read-out at points whose values are known: the chart's
// centre reads 50 ohm; its right edge, an open, reads out whole with its
// unit (an infinite value is a reading too).
TEST_F(ChannelTexts, ThePointerReadsTheValueUnderIt) {
  const ChannelSize size{"opening size, one channel", 475, 516, true};
  const std::vector<TTextWritten> still = PaintWith(size, Off);
  const QRect g = view_->GetSubView(0)->GraphRect;
  const int rho = std::min(g.width(), g.height()) / 2;
  const QPoint centre(g.left() + g.width() / 2, g.top() + g.height() / 2);
  // The read-out's texts, joined, with the pointer at p.
  auto readAt = [&](QPoint p) {
    Plane()->ClearHover();
    Move(p);
    EXPECT_EQ(Plane()->GetDragMode(), dmNone) << "an item at " << p.x() << "," << p.y();
    Paint(size.W, size.H);
    std::string text;
    for (const TTextWritten& t : Added(still, Texts())) {
      EXPECT_TRUE(g.contains(t.Rect)) << t.Text;
      text += (text.empty() ? "" : " ") + t.Text;
    }
    return text;
  };
  const std::string middle = readAt(centre);
  SaveGrab(Plane()->BackBuffer(), "pointer_centre.png");
  ASSERT_FALSE(middle.empty());
  // "50.000 + j0.0000 Ohm": the real part 50, the imaginary 0.
  EXPECT_NEAR(std::stod(middle), 50.0, 0.01) << middle;
  const size_t j = middle.find('j');
  ASSERT_NE(j, std::string::npos) << middle;
  EXPECT_NEAR(std::stod(middle.substr(j + 1)), 0.0, 0.01) << middle;
  EXPECT_EQ(middle.substr(middle.size() - 4), " Ohm") << middle;
  const std::string open = readAt(centre + QPoint(rho, 0));
  SaveGrab(Plane()->BackBuffer(), "pointer_open.png");
  ASSERT_FALSE(open.empty());
  EXPECT_EQ(open.substr(open.size() - 3), "Ohm") << open;
  // Off the chart, by a pixel: nothing.
  EXPECT_EQ(readAt(centre + QPoint(rho + 2, 0)), "");
}

// The averaging progress ranks lowest on the stimulus line, with the
// power: where the ends' line leaves no room for them, they take a further
// line once every other line had its share, so a channel with lines to
// spare shows them (and the graph keeps its least height).
TEST_F(ChannelTexts, TheAveragingProgressTakesALineLeftOver) {
  TMultyRange* r = view_->GetRange();
  r->SetFOMState(false);
  r->AverageEnabled = true;
  r->AverageCount = 3;
  r->AverageFactor = 16;
  // The progress counts the readings every point holds so far.
  const std::string said = std::to_string(r->GetAveragedReadings()) + "/16";
  int shown = 0;
  for (const ChannelSize& size : kSizes) {
    SCOPED_TRACE(size.What);
    const std::vector<TTextWritten> texts = PaintWith(size, Off);
    const QRect g = view_->GetSubView(0)->GraphRect;
    const TTextWritten* progress = FindText(texts, said);
    if (progress) {
      ++shown;
      EXPECT_GT(progress->Rect.top(), g.bottom()) << "on the stimulus line";
      EXPECT_TRUE(FindText(texts, "201") && FindText(texts, "10 kHz")) << "the higher ranks show with it";
    }
    // One channel in the window has lines to spare.
    if (size.W >= 400 && size.H >= 400) {
      EXPECT_TRUE(progress) << "in a channel of " << size.W << " x " << size.H;
    }
  }
  EXPECT_GT(shown, 0);
}

// The averaging progress ranks below every marker value: the channel shows
// as many values with it as without it, in channels of every width (where
// the stimulus line holds its other items on the line of its ends and the
// progress would need a line of its own) and of two heights; and it shows
// wherever the values leave it a line.
TEST_F(ChannelTexts, TheAveragingProgressCostsNoMarkerValue) {
  TMultyRange* r = view_->GetRange();
  r->SetFOMState(false);
  r->AverageCount = 3;
  r->AverageFactor = 16;
  const std::string said = std::to_string(r->GetAveragedReadings()) + "/16";
  auto values = [&](const std::vector<TTextWritten>& texts) {
    int n = 0;
    for (int t = 0; t < 2; ++t)
      for (int m = 0; m < 4; ++m) {
        const TShownValues v = ShownValues(texts, Trace(t)->MarkerList->FindMarker(m));
        n += v.Value + v.Memory;
      }
    return n;
  };
  int progress = 0, apart = 0;
  for (int h : {300, 400})
    for (int w = 300; w <= 700; w += 10) {
      const ChannelSize size{"", w, h, false};
      SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
      r->AverageEnabled = false;
      const int without = values(PaintWith(size, Off));
      const int graph = view_->GetSubView(0)->GraphRect.height();
      r->AverageEnabled = true;
      const std::vector<TTextWritten> texts = PaintWith(size, Off);
      EXPECT_EQ(values(texts), without);
      progress += FindText(texts, said) != nullptr;
      apart += FindText(texts, said) && view_->GetSubView(0)->GraphRect.height() < graph;
    }
  EXPECT_GT(progress, 0);
  EXPECT_GT(apart, 0) << "the progress takes a line of its own somewhere";
}

// The channel's active marker keeps its values and the active trace its
// title where room is short, at the sizes a channel gets in the main
// window (the active marker the Smith chart's third, at 2400 MHz):
// - two by two in the smallest window, the memory's value beside the value
//   however long it reads (75.001 + j147.65 Ohm), on a row of its own;
// - sixteen on 1280 x 810, the title whole (its format's name and its
//   scale) beside the values and memory values, which read "no data" where
//   the frequency offset leaves the chart nothing to show;
// - sixteen in the smallest window, the title in a short form: the graph,
//   too narrow for any, lends it its side margins.
TEST_F(ChannelTexts, TheActiveMarkersValuesAndTheActiveTitleKeepTheirPlace) {
  const TComplex z{75.001, 147.65};
  const TComplex longValue = (z - TComplex{50.0, 0.0}) / (z + TComplex{50.0, 0.0});
  const struct {
    ChannelSize Size;
    bool NoData;
    bool Memory;  // the active marker's memory value shows
    bool Whole;   // the active title shows whole
  } cases[] = {
      {{"smallest window, two by two", 200, 200, false, false}, false, true, false},
      {{"sixteen on 1280 x 810", 223, 181, false}, true, true, true},
      {{"sixteen in the smallest window", 100, 100, false, false}, false, false, false},
  };
  TMeasurement* smith = Trace(1);
  TMemoryTrace* memory = smith->MemoryList->GetActive();
  const TComplexBuffer data = smith->DisplayData;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Size.What);
    smith->DisplayData = data;
    if (c.NoData) smith->DisplayData.assign(data.size(), kComplexNoData);
    smith->DisplayChanged();
    memory->DisplayData.assign(memory->DisplayData.size(), c.NoData ? kComplexNoData : longValue);
    memory->FormattedData = memory->DisplayData;
    const std::vector<TTextWritten> texts = PaintWith(c.Size, Off);
    SaveGrab(Plane()->BackBuffer().copy(), "active_values_" + std::to_string(c.Size.W) + "x" +
                                               std::to_string(c.Size.H) + ".png");
    const TMarker* active = smith->MarkerList->GetActive();
    ASSERT_TRUE(active);
    const auto [value, memoryShown] = ShownValues(texts, active);
    if (c.Memory) {
      EXPECT_TRUE(value) << "the active marker's value";
      EXPECT_TRUE(memoryShown) << Whole(active->GetMemoryValueFields());
    }
    auto shows = [&](int f) { return !Q(smith->FieldAreas[static_cast<size_t>(f)].Rect).isEmpty(); };
    EXPECT_TRUE(Has(texts, "Tr2")) << "the active title's number";
    EXPECT_TRUE(shows(ParamArea)) << "the active title's parameter";
    if (c.Whole) {
      EXPECT_TRUE(shows(ScaleArea)) << "the active title whole";
    }
    for (const TTextWritten& t : texts) {
      EXPECT_TRUE(QRect(1, 1, c.Size.W - 2, c.Size.H - 2).contains(t.Rect)) << t.Text;
    }
  }
}

}  // namespace

