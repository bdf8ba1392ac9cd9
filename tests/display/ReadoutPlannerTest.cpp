// The read-out planner's decisions, without painting: which form each line
// of a graph's read-outs takes within the share of the graph their texts
// may cover, where a box stands, and what the graph says it leaves out.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "display/ReadoutPlanner.h"

namespace {

using painted::TReadout;
using painted::TReadoutLine;
using painted::TReadoutLineKind;
using painted::TReadoutTier;

// Stands for a marker: the planner only tells marker lines from result
// lines by it.
TMarker* const kMarker = reinterpret_cast<TMarker*>(static_cast<uintptr_t>(64));

// A marker line whose forms cover the pixels given (0: the form shows
// nothing), each on one row; with a memory value, the whole and the short
// form show it as their third field.
TReadoutLine MarkerLine(painted::TReadoutRank rank, long long whole, long long brief, long long shortest, bool memory) {
  TReadoutLine l;
  l.M = kMarker;
  l.Rank = rank;
  auto form = [](long long cover, size_t fields, int memoryField) {
    TReadoutLine::TFormFit f;
    f.Fields.resize(fields);
    f.Aux.assign(fields, false);
    f.Cover = cover;
    f.Width = static_cast<int>(cover);
    f.Memory = memoryField;
    if (cover > 0) {
      f.Fit.Lines = 1;
      f.Fit.Spots.assign(fields, painted::TFieldSpot{true, 0, 0});
    }
    return f;
  };
  l.Forms[TReadoutLine::Whole] = form(whole, memory ? 4 : 3, memory ? 2 : -1);
  l.Forms[TReadoutLine::Short] = form(brief, memory ? 3 : 2, memory ? 2 : -1);
  l.Forms[TReadoutLine::Shortest] = form(shortest, 2, -1);
  return l;
}

painted::TReadoutRank Rank(TReadoutTier tier, int trace, int line) {
  return painted::RankOf(tier, trace, TReadoutLineKind::Marker, line);
}

int MemoryShown(const painted::TAreaReadouts& area) {
  int n = 0;
  for (const TReadout& r : area.Boxes)
    for (const TReadoutLine& l : r.Lines) n += l.MemoryShown();
  return n;
}

// Two traces of four markers each, data and memory shown: the active
// trace's lines are long in their whole form (a complex value and its
// equivalent element, on more rows), the other's short. Where the share
// holds every memory value but not every whole form, the memory values
// show first: no value is left out while the details of higher ranks
// take the share.
TEST(ReadoutPlanner, MemoryValuesTakeTheShareBeforeTheWholeForms) {
  painted::TAreaReadouts area;
  area.Boxes.resize(2);
  for (int j = 0; j < 4; ++j) {
    area.Boxes[0].Lines.push_back(MarkerLine(Rank(TReadoutTier::ChannelActiveTrace, 0, j), 3000, 800, 500, true));
    area.Boxes[1].Lines.push_back(MarkerLine(Rank(TReadoutTier::OtherTrace, 1, j), 700, 500, 300, true));
  }
  struct Case {
    const char* What;
    long long Share;
    int Whole;      // lines in their whole form
    int Memories;   // memory values shown
  } const cases[] = {
      {"room for everything", 4 * 3000 + 4 * 700, 8, 8},
      {"room for every memory value and two whole forms", 4 * 800 + 4 * 500 + 2 * 2200, 2, 8},
      {"room for every memory value only", 4 * 800 + 4 * 500, 0, 8},
      {"room for the active trace's memory values", 4 * 800 + 4 * 300, 0, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    painted::TAreaReadouts a = area;
    painted::PlanForms(a, c.Share, 1000, 20);
    int whole = 0;
    long long used = 0;
    for (const TReadout& r : a.Boxes)
      for (const TReadoutLine& l : r.Lines) {
        whole += l.Form == TReadoutLine::Whole;
        used += l.Cover();
        EXPECT_NE(l.Form, TReadoutLine::Dropped);
      }
    EXPECT_EQ(whole, c.Whole);
    EXPECT_EQ(MemoryShown(a), c.Memories);
    EXPECT_LE(used, c.Share);
    EXPECT_EQ(painted::LeftOutCount(a.Boxes), 8 - c.Memories);
    // The higher ranks first: the active trace's lines take their whole
    // form before the other's, and their memory values before its.
    for (size_t j = 0; j < 4; ++j) {
      EXPECT_TRUE(a.Boxes[1].Lines[j].Form != TReadoutLine::Whole || a.Boxes[0].Lines[3].Form == TReadoutLine::Whole);
      EXPECT_TRUE(!a.Boxes[1].Lines[j].MemoryShown() || a.Boxes[0].Lines[3].MemoryShown());
    }
  }
}

// Lines go from the lowest rank while their shortest forms cover more than
// the share; the first line stays where its box is two rows at most and
// leaves the graph two thirds of its height.
TEST(ReadoutPlanner, LinesOfLowestRankGoFirstAndTheFirstStaysWhereItMay) {
  painted::TAreaReadouts area;
  area.Boxes.resize(1);
  for (int j = 0; j < 3; ++j)
    area.Boxes[0].Lines.push_back(MarkerLine(Rank(TReadoutTier::ChannelActiveTrace, 0, j), 900, 600, 400, false));
  painted::TAreaReadouts a = area;
  painted::PlanForms(a, 850, 1000, 20);
  EXPECT_EQ(a.Boxes[0].Lines[0].Form, TReadoutLine::Shortest);
  EXPECT_EQ(a.Boxes[0].Lines[1].Form, TReadoutLine::Shortest);
  EXPECT_EQ(a.Boxes[0].Lines[2].Form, TReadoutLine::Dropped);
  // A share smaller than the first line: it stays in a tall graph, and
  // goes in one lower than its row takes a third of.
  a = area;
  painted::PlanForms(a, 100, 1000, 20);
  EXPECT_EQ(a.Boxes[0].Lines[0].Form, TReadoutLine::Shortest);
  EXPECT_EQ(a.Boxes[0].Lines[1].Form, TReadoutLine::Dropped);
  a = area;
  painted::PlanForms(a, 100, 25, 20);
  EXPECT_EQ(a.Boxes[0].Lines[0].Form, TReadoutLine::Dropped);
  EXPECT_EQ(painted::LeftOutCount(a.Boxes), 3);
}

// Every character 10 pixels wide.
int Width(const std::string& text) { return 10 * static_cast<int>(text.size()); }

// A marker line as a box of a trace with data and memory shown builds it:
// its lead, its stimulus glued to its first value, the equivalent element,
// the memory's values starting a block of their own.
std::vector<TReadoutLine> SmithLine(std::vector<painted::TReadoutBrief>& briefs) {
  TReadoutLine l;
  l.M = kMarker;
  l.Lead = "1";
  l.LeadWidth = 30;
  auto& whole = l.Forms[TReadoutLine::Whole];
  whole.Fields = {{"300.00000 MHz", 0},
                  {"12.0 - j4.0 Ohm", 0, true},
                  {"1.07 pF", -2},
                  {"11.0 - j4.0 Ohm", -3, false, painted::TFieldAnchor::Left, true},
                  {"1.06 pF", -4}};
  whole.Aux = {false, false, false, true, true};
  whole.Memory = 3;
  briefs = {{2, 3}};
  return {l};
}

// The forms of a line fitted to rooms of three widths: each form keeps
// its fields whole, the short forms write the stimulus without the zeros
// that end its fraction, the short form adds the memory's value to the
// shortest's, and the shortest writes a complex value close, or the value
// under the stimulus, where that is what fits.
TEST(ReadoutPlanner, TheFormsOfALineFitTheirRoom) {
  struct Case {
    const char* What;
    int Width;
    int WholeRows, ShortRows, ShortestRows;
    const char* ShortestValue;
    bool MemoryBeside;  // the short form writes the memory's value on the rows of the shortest
  } const cases[] = {
      {"wide", 1000, 1, 1, 1, "12.0 - j4.0 Ohm", true},
      // 30 + 70 + 10 + 150 = 260 for the shortest on one row; the memory's
      // value on a row of its own.
      {"the shortest on one row", 270, 3, 2, 1, "12.0 - j4.0 Ohm", false},
      // 30 + 70 + 10 + 130 = 240 with the value written close.
      {"the value written close", 245, 5, 2, 1, "12.0-j4.0 Ohm", false},
      {"the value under the stimulus", 190, 5, 3, 2, "12.0 - j4.0 Ohm", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    std::vector<painted::TReadoutBrief> briefs;
    std::vector<TReadoutLine> lines = SmithLine(briefs);
    painted::FitReadoutForms(lines, briefs, c.Width, false, 20, Width);
    const TReadoutLine& l = lines[0];
    EXPECT_EQ(l.Forms[TReadoutLine::Whole].Fit.Lines, c.WholeRows);
    EXPECT_EQ(l.Forms[TReadoutLine::Short].Fit.Lines, c.ShortRows);
    EXPECT_EQ(l.Forms[TReadoutLine::Shortest].Fit.Lines, c.ShortestRows);
    EXPECT_EQ(l.Form, TReadoutLine::Whole);
    const auto& shortest = l.Forms[TReadoutLine::Shortest];
    ASSERT_EQ(shortest.Fields.size(), 2u);
    EXPECT_EQ(shortest.Fields[0].Text, "300 MHz");
    EXPECT_EQ(shortest.Fields[1].Text, c.ShortestValue);
    const auto& brief = l.Forms[TReadoutLine::Short];
    ASSERT_EQ(brief.Fields.size(), 3u);
    EXPECT_EQ(brief.Memory, 2);
    EXPECT_EQ(brief.Fields[2].Text, "11.0 - j4.0 Ohm");
    EXPECT_TRUE(brief.Fit.Shown(2)) << "the short form shows the memory's value";
    EXPECT_EQ(brief.Fit.Spots[2].Line < c.ShortestRows, c.MemoryBeside);
    EXPECT_TRUE(l.Forms[TReadoutLine::Whole].Fit.Shown(3)) << "the whole form shows the memory's value";
    // Every form's width holds what it writes, and its ground covers each
    // row from the box's left to its last text.
    for (const auto& f : l.Forms) {
      if (!f.Shows()) continue;
      long long ends = 0;
      std::vector<long long> rows(static_cast<size_t>(f.Fit.Lines), 0);
      rows[0] = Width(l.Lead);
      for (size_t i = 0; i < f.Fields.size(); ++i)
        if (f.Fit.Shown(i)) {
          const int end = f.Fit.Spots[i].X + Width(f.Fields[i].Text);
          EXPECT_LE(end, std::max(c.Width, f.Width));
          EXPECT_LE(end, f.Width);
          rows[static_cast<size_t>(f.Fit.Spots[i].Line)] =
              std::max<long long>(rows[static_cast<size_t>(f.Fit.Spots[i].Line)], end);
        }
      for (long long e : rows) ends += e;
      EXPECT_EQ(f.Cover, ends * 20);
    }
  }
}

// A memory value too wide for a row even of its own is written close, as
// its value is, where that makes it fit: the short form shows it.
TEST(ReadoutPlanner, AMemoryValueTooWideForItsRowIsWrittenClose) {
  const struct {
    int Width;
    const char* Memory;  // as the short form writes it
  } cases[] = {{270, "11.0 - j4.0 Ohm"}, {150, "11.0 - j4.0 Ohm"}, {140, "11.0-j4.0 Ohm"}, {130, "11.0-j4.0 Ohm"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Width);
    std::vector<painted::TReadoutBrief> briefs;
    std::vector<TReadoutLine> lines = SmithLine(briefs);
    painted::FitReadoutForms(lines, briefs, c.Width, false, 20, Width);
    const auto& brief = lines[0].Forms[TReadoutLine::Short];
    ASSERT_TRUE(brief.Shows());
    EXPECT_TRUE(brief.Memory >= 0 && brief.Fit.Shown(static_cast<size_t>(brief.Memory)));
    const bool shown = brief.Memory >= 0 && brief.Fit.Shown(static_cast<size_t>(brief.Memory));
    EXPECT_EQ(shown ? brief.Fields[static_cast<size_t>(brief.Memory)].Text : std::string(), c.Memory);
    if (shown) {
      EXPECT_LE(brief.Fit.Spots[static_cast<size_t>(brief.Memory)].X + Width(c.Memory), c.Width);
    }
  }
}

// Stands for a trace: the planner tells the boxes of the channel's active
// trace by it.
TMeasurement* const kTrace = reinterpret_cast<TMeasurement*>(static_cast<uintptr_t>(128));

// A box of the channel's active trace with four marker lines 20 pixels
// high each: the shortest form 100 pixels wide, the short one with its
// memory value 150, the whole one on two rows.
std::vector<TReadout> FourLines(int width) {
  TReadout r;
  r.Trace = kTrace;
  r.Room = QRect(0, 1, width, 100);
  for (int j = 0; j < 4; ++j) {
    TReadoutLine l = MarkerLine(painted::RankOf(TReadoutTier::ChannelActiveTrace, 0,
                                                j == 0 ? TReadoutLineKind::ActiveMarker : TReadoutLineKind::Marker, j),
                                6000, 3000, 2000, true);
    l.Forms[TReadoutLine::Whole].Width = 150;
    l.Forms[TReadoutLine::Whole].Fit.Lines = 2;
    l.Forms[TReadoutLine::Short].Width = 150;
    l.Forms[TReadoutLine::Shortest].Width = 100;
    r.Lines.push_back(l);
  }
  return {r};
}

// The values a graph's read-outs show grow with its height: within 40 % of
// the graph the first line's value with its memory's beside it (3000
// pixels), the other lines' values in their shortest form (2000 pixels a
// line), then the memory values beside them (1000 more each); the lines a
// graph wants are the fewest that show all it can.
TEST(ReadoutPlanner, TheLinesAGraphWantsShowEveryValueItCan) {
  const int width = 200;  // a share of 80 pixels a row of the graph
  const struct {
    int Height, Values;
  } cases[] = {{40, 2}, {60, 2}, {100, 5}, {120, 5}, {140, 7}, {150, 8}, {400, 8}};
  // The same boxes each time: counting leaves them as they were.
  std::vector<TReadout> boxes = FourLines(width);
  for (const auto& c : cases) EXPECT_EQ(painted::ShownValues(boxes, width, c.Height, 20, 14), c.Values) << c.Height;
  for (const TReadoutLine& l : boxes[0].Lines) EXPECT_EQ(l.Form, TReadoutLine::Whole);
  EXPECT_FALSE(boxes[0].Placed);
  // Of ten lines over 60 pixels, five (160 pixels) show all eight.
  EXPECT_EQ(painted::ReadoutLinesWanted(boxes, width, 60, 10, 20, 14), 5);
  EXPECT_EQ(painted::ReadoutLinesWanted(boxes, width, 60, 3, 20, 14), 2);
  // The first line's two values show at 60 pixels already.
  EXPECT_EQ(painted::ReadoutLinesWanted(boxes, width, 60, 10, 20, 14, true), 0);
  EXPECT_EQ(painted::ReadoutLinesWanted(boxes, width, 150, 10, 20, 14), 0);
  std::vector<TReadout> none;
  EXPECT_EQ(painted::ReadoutLinesWanted(none, width, 60, 10, 20, 14), 0);
  // A box that finds no place shows nothing: a graph lower than its first
  // line.
  EXPECT_EQ(painted::ShownValues(boxes, width, 15, 20, 14), 0);
}

// The channel's active marker keeps its values, the memory's beside the
// data's included: its line takes its short form before any other line
// shows a value, within the share or beyond it where its box leaves the
// graph a third of its height (two rows for its stimulus and value, one
// for the memory's value); else its shortest form stands where that does;
// else nothing. Its short form covers 7000 pixels on three rows of 20, its
// shortest 4000 on two; three other lines 2000 each on one row, 3000 with
// their memory values.
TEST(ReadoutPlanner, TheActiveMarkerKeepsItsMemoryValueBeforeOtherValues) {
  painted::TAreaReadouts area;
  area.Boxes.resize(1);
  area.Boxes[0].Trace = kTrace;
  for (int j = 0; j < 4; ++j) {
    const TReadoutLineKind kind = j == 0 ? TReadoutLineKind::ActiveMarker : TReadoutLineKind::Marker;
    TReadoutLine l = j == 0 ? MarkerLine(painted::RankOf(TReadoutTier::ChannelActiveTrace, 0, kind, j), 9000, 7000, 4000, true)
                            : MarkerLine(painted::RankOf(TReadoutTier::ChannelActiveTrace, 0, kind, j), 9000, 3000, 2000, true);
    if (j == 0) {
      l.Forms[TReadoutLine::Short].Fit.Lines = 3;
      l.Forms[TReadoutLine::Shortest].Fit.Lines = 2;
    }
    for (auto& f : l.Forms) f.Width = 150;
    area.Boxes[0].Lines.push_back(l);
  }
  const struct {
    const char* What;
    long long Share;
    int GraphHeight;
    TReadoutLine::TForm Active;
    int Others;  // other lines shown
    long long Most = 7000;  // what the first line may cover beyond the share
  } cases[] = {
      {"room for the active values and two other lines", 12000, 1000, TReadoutLine::Short, 2},
      {"room for two other values or the active memory: the memory", 8500, 1000, TReadoutLine::Short, 0},
      {"no share, three rows leave a third of the graph", 100, 90, TReadoutLine::Short, 0},
      {"no share, three rows that cover more than the first line may", 100, 90, TReadoutLine::Shortest, 0, 6999},
      {"no share, two rows leave a third of it", 100, 80, TReadoutLine::Shortest, 0},
      {"no share, a graph too low for two rows", 100, 50, TReadoutLine::Dropped, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    painted::TAreaReadouts a = area;
    painted::PlanForms(a, c.Share, c.GraphHeight, 20, c.Most);
    const std::vector<TReadoutLine>& lines = a.Boxes[0].Lines;
    EXPECT_EQ(lines[0].Form, c.Active);
    EXPECT_EQ(lines[0].MemoryShown(), c.Active == TReadoutLine::Short);
    int others = 0;
    for (size_t j = 1; j < lines.size(); ++j) others += lines[j].Form != TReadoutLine::Dropped;
    EXPECT_EQ(others, c.Others);
  }
  // A graph 200 pixels wide (a share of 80 pixels a row) shows the active
  // marker's two values from a height of 90 pixels (its short form within
  // the share); above a least graph of 80 it wants a line of 20 for them,
  // above one of 100 none.
  std::vector<TReadout> boxes = area.Boxes;
  boxes[0].Room = QRect(0, 1, 200, 100);
  EXPECT_EQ(painted::ShownValues(boxes, 200, 80, 20, 14, true), 1);
  EXPECT_EQ(painted::ShownValues(boxes, 200, 90, 20, 14, true), 2);
  EXPECT_EQ(painted::ReadoutLinesWanted(boxes, 200, 80, 5, 20, 14, true), 1);
  EXPECT_EQ(painted::ReadoutLinesWanted(boxes, 200, 100, 5, 20, 14, true), 0);
  // A box whose room holds the active marker's three rows and no more:
  // the other line goes before the memory's value does.
  TReadout box = area.Boxes[0];
  box.Room = QRect(0, 0, 200, 70);
  box.Lines[0].Form = TReadoutLine::Short;
  box.Lines[1].Form = TReadoutLine::Shortest;
  box.Lines[2].Form = box.Lines[3].Form = TReadoutLine::Dropped;
  painted::TChannelLayout layout;
  layout.Reset(QRect(0, 0, 200, 70));
  painted::PlaceBox(layout, box, [](QSize size) { return QRect(QPoint(0, 0), size); }, 20, 14);
  EXPECT_TRUE(box.Placed);
  EXPECT_EQ(box.Lines[0].Form, TReadoutLine::Short);
  EXPECT_EQ(box.Lines[1].Form, TReadoutLine::Dropped);
}

TEST(ReadoutPlanner, AStimulusLosesOnlyTheZerosThatEndItsFraction) {
  const struct {
    const char* In;
    const char* Out;
  } cases[] = {{"2400.0000 MHz", "2400 MHz"}, {" 300.50000 MHz", " 300.5 MHz"}, {"85 MHz", "85 MHz"},
               {"1.0000 GHz", "1 GHz"},       {"100.0 ns", "100 ns"},           {"no data", "no data"}};
  for (const auto& c : cases) EXPECT_EQ(painted::WithoutTrailingZeros(c.In), c.Out) << c.In;
}

}  // namespace
