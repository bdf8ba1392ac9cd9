// The painted lines of a channel (the stimulus line, the trace titles, the
// marker read-outs and the scale) at the widths a channel gets in the main
// window: at its opening size (853 x 600, a graph area of 475 x 516) and at
// its smallest (400 x 400), with one, two and four channels side by side.
// Every text a paint writes is read as Qt's painter takes it: each lies wholly inside the
// channel, the letters of no two meet, each one's letters are still there
// in the back buffer after the whole paint, and a read-out shows a value
// only after its stimulus and the values before it.
#include <QFontMetrics>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <string>
#include <vector>

#include "core/UnitsDM.h"
#include "display/GraphTestSupport.h"

namespace {

using display_test::GraphTest;
using display_test::Letters;
using display_test::TTextWritten;

struct ChannelSize {
  const char* What;
  int W, H;
  bool Roomy;  // wide enough for every field of the titles and the stimulus line
};

const ChannelSize kSizes[] = {
    {"opening size, one channel", 475, 516, true},  {"opening size, two side by side", 237, 516, true},
    {"opening size, four side by side", 118, 129, false}, {"smallest window, one channel", 400, 400, true},
    {"smallest window, two side by side", 200, 400, true}, {"smallest window, four side by side", 100, 100, false},
};

class PaintedLinesFit : public GraphTest {
 protected:
  void SetUp() override {
    GraphTest::SetUp();
    // The analyzer's whole range; a log magnitude trace with smoothing (a
    // bracketed tag) and a Smith chart in one graph, a marker on each.
    SetAxis(85.0, 5400.0);
    Trace(0)->Smoothing = true;
    Fill(0, -4.24);
    TMeasurement* smith = AddTrace();
    SetFormat(smith, 11, 1.0);
    Fill(1, 0.12, -0.35);
    for (TMeasurement* t : {Trace(0), smith}) {
      EXPECT_TRUE(t->MarkerList->AddMarker());
      t->MarkerList->FindMarker(0)->SetStimulus(1125.0);
    }
    List()->SetActive(0);
  }
  // Whether every pixel the text sets on its own is in the back buffer in
  // the text's colour: nothing was written over it.
  static bool LettersIntact(const QImage& img, const TTextWritten& t) {
    const QImage alone = display_test::LetterPixels(t);
    const QRgb want = t.Color;
    for (int y = 0; y < alone.height(); ++y)
      for (int x = 0; x < alone.width(); ++x)
        if (alone.pixel(x, y) == QColor(Qt::white).rgb() && img.pixel(t.Rect.left() + x, t.Rect.top() + y) != want)
          return false;
    return true;
  }
  static bool Has(const std::vector<TTextWritten>& texts, const std::string& text) {
    return std::any_of(texts.begin(), texts.end(), [&](const TTextWritten& t) { return t.Text == text; });
  }
  static const TTextWritten* Find(const std::vector<TTextWritten>& texts, const std::string& text) {
    for (const TTextWritten& t : texts)
      if (t.Text == text) return &t;
    return nullptr;
  }
};

TEST_F(PaintedLinesFit, TextsStayWholeInsideTheChannelAndNeverOverlapAtEveryWidth) {
  for (const ChannelSize& size : kSizes) {
    SCOPED_TRACE(size.What);
    const std::vector<TTextWritten> texts = PaintWatched(size.W, size.H);
    const QImage& img = Plane()->BackBuffer();
    SaveGrab(img, std::string("fit_") + std::to_string(size.W) + "x" + std::to_string(size.H) + ".png");
    ASSERT_FALSE(texts.empty());
    const QRect channel(0, 0, size.W, size.H);
    for (size_t i = 0; i < texts.size(); ++i) {
      const TTextWritten& a = texts[i];
      EXPECT_TRUE(channel.contains(a.Rect)) << "\"" << a.Text << "\" leaves the channel at " << a.Rect.x() << ","
                                            << a.Rect.y() << " " << a.Rect.width() << "x" << a.Rect.height();
      EXPECT_TRUE(LettersIntact(img, a)) << "\"" << a.Text << "\" was painted over";
      for (size_t j = i + 1; j < texts.size(); ++j)
        EXPECT_FALSE(Letters(a).intersects(Letters(texts[j]))) << "\"" << a.Text << "\" and \"" << texts[j].Text << "\"";
    }
    // A read-out shows its values after its stimulus and in their order,
    // never a later value without the ones before; the two parts of a
    // complex value are one text, never one without the other.
    for (int i = 0; i < List()->Count(); ++i) {
      const TMarker* m = List()->GetItem(i)->MarkerList->FindMarker(0);
      const std::vector<std::string> values = m->GetValueFields();
      std::vector<std::string> parts{m->GetStimulusText()};
      for (size_t k = 0; k < values.size(); ++k) {
        if (k == 1 && values.size() >= 2) {
          parts.back() += " " + values[1];
          EXPECT_FALSE(Has(texts, values[0])) << "trace " << i << " shows the real part alone";
          EXPECT_FALSE(Has(texts, values[1])) << "trace " << i << " shows the imaginary part alone";
        } else {
          parts.push_back(values[k]);
        }
      }
      // The stimulus shows whole or in its short form (without the zeros
      // that end its fraction).
      auto shortForm = [](std::string v) {
        const size_t blank = v.find(' ', v.find_first_not_of(' '));
        std::string number = v.substr(0, blank);
        if (number.find('.') != std::string::npos) {
          while (number.back() == '0') number.pop_back();
          if (number.back() == '.') number.pop_back();
        }
        return number + (blank == std::string::npos ? "" : v.substr(blank));
      };
      bool before = true;
      for (const std::string& part : parts) {
        const bool shown = Has(texts, part) || (part == parts.front() && Has(texts, shortForm(part)));
        EXPECT_TRUE(before || !shown) << "trace " << i << " shows \"" << part << "\" without what comes before it";
        before = before && shown;
      }
    }
    // The stimulus line: a value never without its label, and a label
    // never without its value.
    for (const auto& [label, value] : {std::pair<std::string, std::string>{"Start", "85 MHz"}, {"Stop", "5.4 GHz"}})
      EXPECT_EQ(Has(texts, label), Has(texts, value)) << label;
    // The start frequency shows at every width; in a channel too low for
    // the stimulus line (on as many as four lines) beside a readable graph
    // (two lines high) and its titles' lines it gives way to the graph.
    const QRect g = view_->GetSubView(0)->GraphRect;
    const int lh = Plane()->GetLineHeight();
    const int titles = g.top() - view_->GetSubView(0)->AreaRect.top();
    EXPECT_TRUE((Has(texts, "Start") && Has(texts, "85 MHz")) ||
                (g.height() >= 2 * lh && size.H < titles + g.height() + 4 * lh))
        << "the start frequency shows at every width";
    if (!size.Roomy) continue;
    // Where there is room, nothing of the stimulus line and titles goes.
    for (const char* text : {"Start", "85 MHz", "Stop", "5.4 GHz", "Tr1", "Tr2", "S11", "Log Magnitude",
                             "Smith (R+jX)", "[Smo]", "Dat"})
      EXPECT_TRUE(Has(texts, text)) << text;
    // Both read-outs show their stimulus.
    for (int i = 0; i < List()->Count(); ++i)
      EXPECT_TRUE(Has(texts, List()->GetItem(i)->MarkerList->FindMarker(0)->GetStimulusText())) << "trace " << i;
  }
}

// The two channels side by side of the opening size: start and stop do
// not fit one line together, so the stop goes onto a second line, against
// the right end as on one line; the graph gives up that line.
TEST_F(PaintedLinesFit, StartAndStopWrapOntoTwoLinesWhereTheyDoNotFitOne) {
  const std::vector<TTextWritten> texts = PaintWatched(237, 516);
  TDrawingPlane* p = Plane();
  const int lh = p->GetLineHeight(), cw = p->GetCharWidth();
  const TTextWritten* start = Find(texts, "Start");
  const TTextWritten* stop = Find(texts, "5.4 GHz");
  ASSERT_TRUE(start && stop);
  // Start on the first line, stop on the last (the middle items, which
  // rank lower, take a line between them in a channel this tall).
  const int lines = (stop->Rect.top() - start->Rect.top()) / lh + 1;
  EXPECT_EQ((stop->Rect.top() - start->Rect.top()) % lh, 0);
  EXPECT_GE(lines, 2);
  EXPECT_EQ(start->Rect.left(), 2 * cw + 1);
  EXPECT_EQ(stop->Rect.right() + 1, 237 - 2 * cw - 1);
  // The last line a pixel above the channel's bottom row, which the
  // active channel's frame takes.
  EXPECT_EQ(p->StimulusValue2Area.Rect.top(), 516 - lh - 1);
  EXPECT_EQ(p->GetGraphArea().bottom() + 1, 516 - lines * lh - 1);
  // One line, as of old, where everything fits one.
  const std::vector<TTextWritten> wide = PaintWatched(900, 516);
  EXPECT_EQ(Find(wide, "Start")->Rect.top(), Find(wide, "5.4 GHz")->Rect.top());
  EXPECT_EQ(Plane()->GetGraphArea().bottom() + 1, 516 - lh - 1);
}

// A sweep of no span labels its two ends with the same number: in a band
// too narrow for both, the right one goes whole instead of running into
// the left one; each shows whole where the band holds it.
TEST_F(PaintedLinesFit, TheEndLabelsOfTheStimulusBandKeepApart) {
  SetAxis(1000.1234, 1000.1234);
  const std::string label = "1000.1234";
  for (const int w : {640, 150}) {
    SCOPED_TRACE(w);
    const std::vector<TTextWritten> texts = PaintWatched(w, 400);
    const QRect band = view_->GetSubView(0)->LabelRect;
    std::vector<QRect> ends;
    for (const TTextWritten& t : texts)
      if (t.Text == label && t.Rect.top() == band.top()) ends.push_back(t.Rect);
    const bool room = 2 * TextWidth(label) + Plane()->GetCharWidth() < band.width();
    ASSERT_EQ(ends.size(), room ? 2u : 1u);
    EXPECT_EQ(ends[0].left(), band.left());
    if (room) {
      EXPECT_EQ(ends[1].left() + ends[1].width(), band.left() + band.width() - 1);
    }
  }
}

}  // namespace
