// The planner's decisions on a channel's lines, without painting: the form
// each trace title takes in its graph's width and lines, and how the
// status lines (stimulus, frequency offset, caption) share the lines the
// graphs leave.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "display/ReadoutPlanner.h"

namespace {

using painted::TTitleForm;

const std::string kEllipsis = "\xE2\x80\xA6";

// Every character (a UTF-8 code point) 7 pixels wide, as an average font's.
int Width(const std::string& text) {
  int n = 0;
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  return 7 * n;
}

// A log magnitude title with its display mode, as the display writes it.
painted::TTitleText LogMagnitude(const std::string& number = "Tr1") {
  using painted::TFieldAnchor;
  painted::TTitleText t;
  t.Whole = {{number, painted::kTitleRank},
             {"S11", painted::kTitleRank},
             {"Log Magnitude", painted::kTitleRank},
             {"10.0 dB/", painted::kTitleRank},
             {"0.0 dB", painted::kTitleRank, true},
             {"Dat", painted::kTitleDisplayRank, false, TFieldAnchor::Right}};
  t.Mnemonic = "MLOG";
  return t;
}

// The texts a plan shows, each line's in order, lines apart by " | ".
std::string Shown(const painted::TTitlePlan& p) {
  std::vector<std::string> lines(static_cast<size_t>(std::max(0, p.Fit.Lines)));
  for (size_t i = 0; i < p.Fields.size(); ++i)
    if (p.Fit.Shown(i)) {
      std::string& line = lines[static_cast<size_t>(p.Fit.Spots[i].Line)];
      line += (line.empty() ? "" : " ") + p.Fields[i].Text;
    }
  std::string out;
  for (const std::string& l : lines) out += (out.empty() ? "" : " | ") + l;
  return out;
}

const char* FormName(TTitleForm f) {
  switch (f) {
    case TTitleForm::Whole: return "whole";
    case TTitleForm::Short: return "short";
    case TTitleForm::Shortest: return "shortest";
    case TTitleForm::None: return "none";
  }
  return "?";
}

// One title in graphs of every kind of width and height: whole where it
// shows whole (wrapped between its fields where its lines allow), else its
// short form (the format's short name with an ellipsis for the scale left
// out), else its number and parameter with the ellipsis, else nothing;
// every form whole or not at all, inside the width, on the lines it says.
TEST(TitlePlanner, ATitleShowsWholeElseItsShortFormElseNothing) {
  const int space = Width(" ");
  const int whole = Width("Tr1 S11 Log Magnitude 10.0 dB/ 0.0 dB");
  const struct {
    const char* What;
    int Width, Lines;
    TTitleForm Form;
    std::string Shows;
  } cases[] = {
      {"room for all of it", whole + space + Width("Dat"), 1, TTitleForm::Whole,
       "Tr1 S11 Log Magnitude 10.0 dB/ 0.0 dB Dat"},
      {"the display mode goes first", whole + 2, 1, TTitleForm::Whole, "Tr1 S11 Log Magnitude 10.0 dB/ 0.0 dB"},
      {"a second line takes the display mode", whole + 2, 2, TTitleForm::Whole,
       "Tr1 S11 Log Magnitude 10.0 dB/ 0.0 dB | Dat"},
      {"wrapped whole on the lines it has", Width("10.0 dB/ 0.0 dB"), 3, TTitleForm::Whole,
       "Tr1 S11 | Log Magnitude | 10.0 dB/ 0.0 dB"},
      {"too few lines to wrap whole: short", Width("10.0 dB/ 0.0 dB"), 2, TTitleForm::Short, "Tr1 S11 MLOG" + kEllipsis},
      {"a field wider than the graph: short", Width("Log Magnitud"), 8, TTitleForm::Short,
       "Tr1 S11 | MLOG" + kEllipsis},
      {"the short form wrapped", Width("Tr1 S11"), 2, TTitleForm::Short, "Tr1 S11 | MLOG" + kEllipsis},
      {"no line for the short name: number and parameter", Width("Tr1 S11") + space, 1, TTitleForm::Shortest,
       "Tr1 S11" + kEllipsis},
      {"number and parameter wrapped", Width("S11") + space + 1, 2, TTitleForm::Shortest,
       "Tr1 | S11" + kEllipsis},
      {"one line, too narrow for both: nothing", Width("S11") + space + 1, 1, TTitleForm::None, ""},
      {"narrower than the parameter: nothing", Width("S11") + 3, 8, TTitleForm::None, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    const std::vector<painted::TTitlePlan> plans = painted::PlanTitles({LogMagnitude()}, {0}, c.Width, c.Lines, Width);
    ASSERT_EQ(plans.size(), 1u);
    const painted::TTitlePlan& p = plans[0];
    EXPECT_STREQ(FormName(p.Form), FormName(c.Form));
    EXPECT_EQ(Shown(p), c.Shows);
    EXPECT_EQ(p.Lines, p.Fit.Lines);
    EXPECT_LE(p.Lines, std::max(0, c.Lines));
    if (p.Form == TTitleForm::Short || p.Form == TTitleForm::Shortest) {
      EXPECT_TRUE(p.Fit.All()) << "a short form shows whole";
    }
    for (size_t i = 0; i < p.Fields.size(); ++i)
      if (p.Fit.Shown(i)) {
        EXPECT_GE(p.Fit.Spots[i].X, 0);
        EXPECT_LE(p.Fit.Spots[i].X + Width(p.Fields[i].Text), c.Width) << p.Fields[i].Text;
      }
  }
}

// A format without a short name has no short form: its number and
// parameter show in its place.
TEST(TitlePlanner, AFormatWithoutAShortNameShowsItsNumberAndParameter) {
  painted::TTitleText t = LogMagnitude();
  t.Mnemonic.clear();
  EXPECT_TRUE(painted::TitleFields(t, TTitleForm::Short).empty());
  const std::vector<painted::TTitlePlan> plans = painted::PlanTitles({t}, {0}, Width("Log Magnitud"), 8, Width);
  EXPECT_STREQ(FormName(plans[0].Form), "shortest");
  EXPECT_EQ(Shown(plans[0]), "Tr1 S11" + kEllipsis);
}

// Titles of one graph that share too few lines take them in the order
// given (the channel's active trace first), whichever trace that is; a
// title that fits one line whole keeps it before the others wrap.
TEST(TitlePlanner, TitlesTakeTheirLinesInTheOrderGiven) {
  const int narrow = Width("Tr1 S11 MLOG") + Width(kEllipsis);
  const std::vector<painted::TTitleText> two = {LogMagnitude("Tr1"), LogMagnitude("Tr2")};
  const struct {
    std::vector<int> Order;
    int Lines;
    std::string First, Second;
  } cases[] = {
      {{0, 1}, 1, "Tr1 S11 MLOG" + kEllipsis, ""},
      {{1, 0}, 1, "", "Tr2 S11 MLOG" + kEllipsis},
      {{1, 0}, 2, "Tr1 S11 MLOG" + kEllipsis, "Tr2 S11 MLOG" + kEllipsis},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.Order[0]) + " first, " + std::to_string(c.Lines) + " lines");
    const std::vector<painted::TTitlePlan> plans = painted::PlanTitles(two, c.Order, narrow, c.Lines, Width);
    EXPECT_EQ(Shown(plans[0]), c.First);
    EXPECT_EQ(Shown(plans[1]), c.Second);
    EXPECT_LE(plans[0].Lines + plans[1].Lines, c.Lines);
  }
  // The second title fits one line whole and keeps it; the first one, in
  // front of the order, wraps on what is left or shows its short form.
  std::vector<painted::TTitleText> mixed = {LogMagnitude("Tr1"), LogMagnitude("Tr2")};
  mixed[1].Whole = {{"Tr2", painted::kTitleRank}, {"S11", painted::kTitleRank}};
  const int width = Width("10.0 dB/ 0.0 dB");
  std::vector<painted::TTitlePlan> plans = painted::PlanTitles(mixed, {0, 1}, width, 2, Width);
  EXPECT_EQ(Shown(plans[1]), "Tr2 S11");
  EXPECT_EQ(Shown(plans[0]), "Tr1 S11 MLOG" + kEllipsis);
  plans = painted::PlanTitles(mixed, {0, 1}, width, 4, Width);
  EXPECT_EQ(Shown(plans[0]), "Tr1 S11 | Log Magnitude | 10.0 dB/ 0.0 dB");
  EXPECT_EQ(Shown(plans[1]), "Tr2 S11");
}

// The lines a graph's read-outs keep for their values (`keep`, the last of
// those left), `keepFirst` of them for the channel's active marker's: the
// first title in the order (the active trace's) may take any of them for
// its short form where it shows nothing else, and wraps whole on every
// line but the active marker's (before the other values show); the others
// take only the lines beyond the kept ones.
TEST(TitlePlanner, TheFirstTitleWrapsOnEveryLineButTheActiveMarkers) {
  const int narrow = Width("Tr1 S11 MLOG") + Width(kEllipsis);
  const std::vector<painted::TTitleText> two = {LogMagnitude("Tr1"), LogMagnitude("Tr2")};
  const std::string tr1 = "Tr1 S11 MLOG" + kEllipsis, tr2 = "Tr2 S11 MLOG" + kEllipsis;
  const int whole = Width("Tr1 S11 Log Magnitude 10.0 dB/");
  const std::string wrapped = "Tr2 S11 Log Magnitude | 10.0 dB/ 0.0 dB Dat";
  const struct {
    const char* What;
    int Width, Lines, Keep, KeepFirst;
    std::string First, Second;  // titles 1 and 0, in that order
  } cases[] = {
      {"no line kept", narrow, 2, 0, 0, tr2, tr1},
      {"one line kept: the second title gives its line", narrow, 2, 1, 0, tr2, ""},
      {"every line kept for the other values: the first takes them", narrow, 2, 2, 0, tr2, ""},
      {"one of them for the active marker: the first takes the other", narrow, 2, 2, 1, tr2, ""},
      {"every line for the active marker: the first's short form takes one", narrow, 2, 2, 2, tr2, ""},
      {"the first title wraps whole on every line but the active marker's", narrow, 4, 2, 0,
       "Tr2 S11 | Log Magnitude | 10.0 dB/ | 0.0 dB Dat", ""},
      {"a line beyond the kept ones and the first's", narrow, 7, 2, 0, "Tr2 S11 | Log Magnitude | 10.0 dB/ | 0.0 dB Dat",
       tr1},
      {"nothing left", narrow, 1, 0, 0, tr2, ""},
      {"the first title wraps whole on the other values' lines", whole, 3, 2, 0, wrapped, ""},
      {"its wrap keeps off the active marker's lines: the short form", whole, 3, 2, 2, tr2, ""},
      {"it wraps whole on lines beyond the active marker's", whole, 4, 2, 2, wrapped, ""},
      {"the second wraps on none of the kept lines", whole, 5, 2, 0, wrapped, tr1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    const std::vector<painted::TTitlePlan> plans =
        painted::PlanTitles(two, {1, 0}, c.Width, c.Lines, Width, c.Keep, c.KeepFirst);
    EXPECT_EQ(Shown(plans[1]), c.First);
    EXPECT_EQ(Shown(plans[0]), c.Second);
    EXPECT_LE(plans[0].Lines + plans[1].Lines, c.Lines);
    // No whole title stands on the active marker's lines, and no title but
    // the first on the other kept lines.
    if (plans[1].Form == painted::TTitleForm::Whole) {
      EXPECT_LE(plans[1].Lines, c.Lines - c.KeepFirst);
    }
    EXPECT_LE(plans[0].Lines, std::max(0, c.Lines - c.Keep - plans[1].Lines));
  }
}

// --- The status lines ---------------------------------------------------------

painted::TStatusTexts Texts(bool uncorrected = false) {
  painted::TStatusTexts t;
  t.StimulusLabel1 = "Start";
  t.StimulusValue1 = "100 MHz";
  t.StimulusLabel2 = "Stop";
  t.StimulusValue2 = "5 GHz";
  t.CalStatus = uncorrected ? "Offset: no Cor" : "Cor";
  t.Uncorrected = uncorrected;
  t.SweepType = "Lin";
  t.Points = "201";
  t.Ifbw = "10 kHz";
  t.Power = "High";
  return t;
}

painted::TStatusRoom Room(int width, int lines) {
  painted::TStatusRoom r;
  r.Width = width;
  r.CharWidth = 7;
  r.LineHeight = 16;
  r.Lines = lines;
  return r;
}

// The text of each stimulus item shown, by item, words of one item joined.
std::vector<std::string> Items(const painted::TStatusPlan& p) {
  std::vector<std::string> items(painted::kStimulusItems);
  for (size_t i = 0; i < p.Stimulus.size(); ++i)
    if (p.StimulusFit.Shown(i)) {
      std::string& item = items[static_cast<size_t>(p.StimulusItems[i])];
      item += (item.empty() ? "" : " ") + p.Stimulus[i].Text;
    }
  return items;
}

// The stimulus line in channels of every width and with every count of
// lines: it always takes a line (four at most); start and stop show
// together or not at all; what says that the channel is no corrected
// measurement ranks above them, whole or broken between its words; the
// lines start nearer the channel's edges only where its graphs' edges
// leave too little room.
TEST(StatusLinePlanner, TheStimulusLineKeepsItsEndsTogetherAndSaysThatNothingIsCorrected) {
  using namespace painted;
  int together = 0, neither = 0, broken = 0;
  for (bool uncorrected : {false, true})
    for (int width : {900, 400, 240, 160, 120, 100, 80})
      for (int lines : {0, 1, 2, 3, 6}) {
        SCOPED_TRACE(std::to_string(width) + " wide, " + std::to_string(lines) + " lines" +
                     (uncorrected ? ", uncorrected" : ""));
        const TStatusPlan p = PlanStatusLines(Texts(uncorrected), Room(width, lines), Width);
        const std::vector<std::string> items = Items(p);
        EXPECT_GE(p.StimulusLines, 1);
        EXPECT_LE(p.StimulusLines, std::max(1, std::min(4, lines)));
        EXPECT_EQ(items[kStartValue].empty(), items[kStopValue].empty());
        EXPECT_EQ(items[kStartLabel].empty(), items[kStartValue].empty());
        (items[kStartValue].empty() ? neither : together) += 1;
        const int room = width - 2 * (p.LinesLeft);
        for (size_t i = 0; i < p.Stimulus.size(); ++i)
          if (p.StimulusFit.Shown(i)) {
            EXPECT_LE(p.StimulusFit.Spots[i].X + Width(p.Stimulus[i].Text), room) << p.Stimulus[i].Text;
          }
        // Nearer the edges only where a text it must say needs it.
        const bool tight = Width("100 MHz") > width - 4 * 7 - 2 ||
                           (uncorrected && Width("Offset:") + 2 * 7 + 1 > width - 4 * 7 - 2);
        EXPECT_EQ(p.LinesLeft, tight ? 3 : 2 * 7 + 1);
        if (!uncorrected) continue;
        // Whole, or its words on fields of their own; with two lines it
        // always shows.
        if (lines >= 2) {
          EXPECT_EQ(items[kCalStatusItem], "Offset: no Cor");
        } else {
          EXPECT_TRUE(items[kCalStatusItem].empty() || items[kCalStatusItem] == "Offset: no Cor")
              << items[kCalStatusItem];
        }
        broken += std::count(p.StimulusItems.begin(), p.StimulusItems.end(), kCalStatusItem) > 1;
      }
  // Each happens over the table.
  EXPECT_GT(together, 0);
  EXPECT_GT(neither, 0);
  EXPECT_GT(broken, 0);
}

// The lines left over the graphs go in order of rank: the stimulus line,
// the lines of the active trace's short title, the lines the graphs want
// for the channel's active marker's values, a line for each port's
// offset, the caption, the stimulus bands, the titles' further lines,
// further offset and caption lines, and last a further stimulus line for
// the items of lowest rank its ends left out.
TEST(StatusLinePlanner, TheLinesLeftGoInTheirOrderOfRank) {
  painted::TStatusTexts t = Texts(true);
  t.Averaging = "3/16";
  t.ShowCaption = true;
  t.Caption = "Antenna under test in the chamber";
  t.Offsets = {{"Port1:", "95 MHz", "4.995 GHz", ""}, {"Port2:", "110 MHz", "5.01 GHz", "Adjust 15 MHz"}};
  t.OffsetStart = "Start";
  t.OffsetStop = "Stop";
  const int width = Width("Start 100 MHz Offset: no Cor Lin 201 10 kHz Stop 5 GHz") + 6 * 7 + 2 * 15;
  struct Case {
    int Lines, Short, Wraps;
    int Stimulus, Offsets, Caption;
    bool Bands;
    int Active = 0;  // lines for the active marker's values
  } const cases[] = {
      {0, 0, 0, 1, 0, 0, false},
      {1, 0, 0, 1, 0, 0, false},
      {2, 0, 0, 1, 1, 0, false},
      {3, 0, 0, 1, 2, 0, false},
      {4, 0, 0, 1, 2, 1, false},
      {5, 0, 0, 1, 2, 1, true},
      {6, 0, 1, 1, 2, 1, true},
      {20, 0, 0, 2, 2, 1, true},
      // A short title's lines rank right after the stimulus line's first,
      // which says that nothing is corrected.
      {2, 1, 0, 1, 0, 0, false},
      {3, 1, 0, 1, 1, 0, false},
      {6, 1, 0, 1, 2, 1, true},
      {4, 2, 0, 1, 1, 0, false},
      // The active marker's values rank after them, before the offsets.
      {3, 0, 0, 1, 1, 0, false, 1},
      {5, 0, 0, 1, 2, 0, false, 2},
      {2, 0, 0, 1, 0, 0, false, 3},
      {3, 1, 0, 1, 0, 0, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Lines) + " lines, " + std::to_string(c.Short) + " for short titles, " +
                 std::to_string(c.Active) + " for the active values");
    painted::TStatusRoom room = Room(width, c.Lines);
    room.ShortTitles = c.Short;
    room.ActiveReadouts = c.Active;
    room.Readouts = c.Active;
    room.TitleWraps = c.Wraps;
    const painted::TStatusPlan p = painted::PlanStatusLines(t, room, Width);
    EXPECT_EQ(p.StimulusLines, c.Stimulus);
    EXPECT_EQ(p.OffsetLines, c.Offsets);
    EXPECT_EQ(p.CaptionLines, c.Caption);
    EXPECT_EQ(p.Bands, c.Bands);
    EXPECT_EQ(Items(p)[painted::kAveragingItem].empty(), c.Stimulus == 1);
  }
  // Where what says that nothing is corrected takes two lines, a short
  // title's lines come after both, and before the ends of the range.
  const int narrow = Width("Start 100 MHz") + 2 * 15;
  const struct {
    int Lines, Stimulus;
  } broken[] = {{2, 2}, {3, 2}, {5, 4}};
  for (const auto& c : broken) {
    SCOPED_TRACE(std::to_string(c.Lines) + " lines, narrow");
    painted::TStatusRoom room = Room(narrow, c.Lines);
    room.ShortTitles = 1;
    const painted::TStatusPlan p = painted::PlanStatusLines(t, room, Width);
    EXPECT_EQ(p.StimulusLines, c.Stimulus);
    EXPECT_EQ(Items(p)[painted::kCalStatusItem], "Offset: no Cor");
    EXPECT_EQ(Items(p)[painted::kStartValue].empty(), c.Stimulus < 4);
    EXPECT_EQ(p.OffsetLines, 0);
  }
}

// The stimulus line's further line (the items of lowest rank) takes no
// line the graphs' read-outs want for their values; the titles' wraps give
// way to the read-outs, so the lines they were given count for them.
TEST(StatusLinePlanner, TheFurtherStimulusLineLeavesTheReadoutsTheirLines) {
  painted::TStatusTexts t = Texts();
  t.Averaging = "3/16";
  // The ends and the middle items up to the IF bandwidth on one line.
  const int width = Width("Start 100 MHz Cor Lin 201 10 kHz Stop 5 GHz") + 6 * 7 + 2 * 15;
  const struct {
    int Lines, Wraps, Readouts;
    bool Further;
  } cases[] = {
      {4, 0, 0, true},  {4, 0, 2, true},  {4, 0, 3, false}, {4, 0, 9, false}, {3, 1, 1, true}, {3, 1, 2, false},
      {4, 2, 2, true},  {4, 1, 3, false}, {2, 0, 0, true},  {2, 0, 1, false}, {1, 0, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.Lines) + " lines, " + std::to_string(c.Wraps) + " for wraps, " +
                 std::to_string(c.Readouts) + " for the read-outs");
    painted::TStatusRoom room = Room(width, c.Lines);
    room.BandRows = 0;
    room.TitleWraps = c.Wraps;
    room.Readouts = c.Readouts;
    const painted::TStatusPlan p = painted::PlanStatusLines(t, room, Width);
    EXPECT_EQ(p.StimulusLines, c.Further ? 2 : 1);
    EXPECT_EQ(Items(p)[painted::kAveragingItem].empty(), !c.Further);
  }
}

// An offset line drops the words "Start" and "Stop" before a frequency,
// keeps its port's name before its frequencies, and goes where it can
// show no frequency; a caption that loses words ends in an ellipsis.
TEST(StatusLinePlanner, OffsetLinesAndTheCaptionGiveWayByWholeWords) {
  painted::TStatusTexts t;
  t.StimulusValue1 = "1";
  t.StimulusValue2 = "5";
  t.Offsets = {{"Port1:", "95 MHz", "4.995 GHz", ""}};
  t.OffsetStart = "Start";
  t.OffsetStop = "Stop";
  t.ShowCaption = true;
  t.Caption = "Antenna under test";
  // The lines start a character and a pixel from the channel's edges (at
  // three pixels where the start frequency does not fit between those).
  const int edges = 2 * (2 * 7 + 1);
  const struct {
    int Width;
    std::string Offset, Caption;
  } cases[] = {
      {Width("Port1: Start 95 MHz Stop 4.995 GHz") + edges, "Port1: Start 95 MHz Stop 4.995 GHz",
       "Antenna under test"},
      {Width("Port1: 95 MHz 4.995 GHz") + edges, "Port1: 95 MHz 4.995 GHz", "Antenna under test"},
      {Width("Antenna under" + kEllipsis) + edges, "Port1: 95 MHz", "Antenna under" + kEllipsis},
      {Width("Port1: 95 MHz") - 1 + 2 * 3, "", "Antenna" + kEllipsis},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Width);
    // A line each for the stimulus line (short enough for one line at
    // every width here), the offset and the caption.
    painted::TStatusRoom room = Room(c.Width, 3);
    room.BandRows = 0;
    const painted::TStatusPlan p = painted::PlanStatusLines(t, room, Width);
    ASSERT_EQ(p.StimulusLines, 1);
    auto joined = [](const std::vector<TPaintedField>& f, const painted::TFittedLine& fit) {
      std::string s;
      for (size_t i = 0; i < f.size(); ++i)
        if (fit.Shown(i)) s += (s.empty() ? "" : " ") + f[i].Text;
      return s;
    };
    EXPECT_EQ(joined(p.Offset[0], p.OffsetFit[0]), c.Offset);
    EXPECT_EQ(p.OffsetLines, c.Offset.empty() ? 0 : 1);
    EXPECT_EQ(joined(p.Caption, p.CaptionFit), c.Caption);
  }
}

}  // namespace
