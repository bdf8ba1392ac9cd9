// The fitting rule of the painted lines: fields keep their order and are
// never cut; a line too narrow wraps between fields or lets whole fields
// go, the lowest rank first, so that a read-out keeps its leading value;
// no two fields of a line overlap and none leaves the line. And the scale
// labels at places of their own, which go whole when they would overlap.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "display/PaintedLines.h"

namespace {

using namespace painted;

constexpr TFieldAnchor L = TFieldAnchor::Left, S = TFieldAnchor::Spread, R = TFieldAnchor::Right;

// What holds for every fitted line: the fields shown are those of the
// highest ranks, the lines are no more than allowed, every field lies
// inside its line, fields on a line keep their order at least a gap
// apart, a spread field keeps at least a gap from the ends of its line and
// from the blocks anchored there, and a field wider than a line never
// shows.
void ExpectWellFitted(const std::vector<TLineField>& f, const TLineRoom& room, const TFittedLine& fit) {
  ASSERT_EQ(fit.Spots.size(), f.size());
  EXPECT_LE(fit.Lines, room.MaxLines);
  for (size_t i = 0; i < f.size(); ++i) {
    if (!fit.Shown(i) || f[i].Anchor != TFieldAnchor::Spread) continue;
    const TFieldSpot& a = fit.Spots[i];
    EXPECT_GE(a.X, room.Gap) << "spread field " << i << " keeps a gap from the left end";
    EXPECT_LE(a.X + f[i].Width + room.Gap, room.Width) << "spread field " << i << " keeps a gap from the right end";
  }
  int lowestShown = INT_MAX, highestGone = INT_MIN;
  for (size_t i = 0; i < f.size(); ++i) {
    if (!fit.Shown(i)) {
      highestGone = std::max(highestGone, f[i].Rank);
      continue;
    }
    lowestShown = std::min(lowestShown, f[i].Rank);
    const TFieldSpot& a = fit.Spots[i];
    EXPECT_LE(f[i].Width, room.Width) << "field " << i;
    EXPECT_GE(a.X, 0) << "field " << i;
    EXPECT_LE(a.X + f[i].Width, room.Width) << "field " << i;
    EXPECT_GE(a.Line, 0);
    EXPECT_LT(a.Line, fit.Lines);
    for (size_t j = i + 1; j < f.size(); ++j) {
      if (!fit.Shown(j)) continue;
      const TFieldSpot& b = fit.Spots[j];
      EXPECT_GE(b.Line, a.Line) << "fields " << i << ", " << j << " keep their order";
      if (b.Line == a.Line) {
        EXPECT_GE(b.X, a.X + f[i].Width + room.Gap) << "fields " << i << ", " << j << " overlap";
      }
    }
  }
  if (lowestShown != INT_MAX && highestGone != INT_MIN) {
    EXPECT_GE(lowestShown, highestGone) << "a field shows while one of higher rank went";
  }
}

std::string Shown(const TFittedLine& fit) {
  std::string s;
  for (size_t i = 0; i < fit.Spots.size(); ++i)
    s += fit.Shown(i) ? static_cast<char>('0' + fit.Spots[i].Line) : '-';
  return s;
}

// A stimulus line: "Start" and its value at the left, six middle items,
// "Stop" and its value at the right (widths of a 9-pixel monospace font).
std::vector<TLineField> StimulusLine() {
  return {{45, 10, false, L}, {54, 10, true, L},  {18, 6, false, S}, {27, 5, false, S}, {27, 4, false, S},
          {54, 3, false, S},  {36, 2, false, S},  {36, 1, false, S}, {36, 10, false, R}, {63, 10, true, R}};
}

TEST(PaintedLines, AWideLineIsTheStatusLineOfOld) {
  // Start at the left end, its value a gap after it, stop and its value
  // against the right end, the middle spread in equal gaps between.
  const std::vector<TLineField> f = StimulusLine();
  const TLineRoom room{1000, 9, 1};
  const TFittedLine fit = FitLine(f, room);
  ExpectWellFitted(f, room, fit);
  EXPECT_EQ(Shown(fit), "0000000000");
  EXPECT_EQ(fit.Spots[0].X, 0);
  EXPECT_EQ(fit.Spots[1].X, 45 + 9);
  EXPECT_EQ(fit.Spots[9].X, 1000 - 63);
  EXPECT_EQ(fit.Spots[8].X, 1000 - 63 - 9 - 36);
  const int a = 45 + 9 + 54 + 9, b = 1000 - 63 - 9 - 36 - 9, sum = 18 + 27 + 27 + 54 + 36 + 36;
  const int gap = static_cast<int>((b - a - sum) / 7.0 + 0.5);
  int x = a + gap;
  for (size_t i = 2; i < 8; ++i) {
    EXPECT_EQ(fit.Spots[i].X, x) << i;
    x += f[i].Width + gap;
  }
}

TEST(PaintedLines, TableOfWidthsAndFields) {
  const struct {
    const char* what;
    std::vector<TLineField> fields;
    TLineRoom room;
    std::string shown;  // per field: its line, or '-' when it goes
  } rows[] = {
      {"one line: the middle goes from the right end as the line narrows", StimulusLine(), {400, 9, 1}, "00000---00"},
      {"narrower", StimulusLine(), {300, 9, 1}, "000-----00"},
      {"no middle item left", StimulusLine(), {230, 9, 1}, "00------00"},
      {"start and stop no longer fit one line: stop goes when only one is allowed", StimulusLine(), {200, 9, 1},
       "00--------"},
      {"two lines: stop wraps, the middle fills what room is left", StimulusLine(), {200, 9, 4, false, 10},
       "00001---11"},
      {"a label and its value too wide for a line together take a line each, the middle fills the room left",
       StimulusLine(), {100, 9, 4, false, 10}, "011-----23"},
      {"a value wider than a line goes with its label and everything of lower rank", StimulusLine(),
       {62, 9, 4, false, 10}, "01--------"},
      {"a read-out: its values wrap under the first field", {{117, 3}, {63, 2}, {117, 1}, {81, 0}}, {200, 9, 9},
       "0012"},
      {"a read-out of one line: the later values go whole", {{117, 3}, {63, 2}, {117, 1}, {81, 0}}, {200, 9, 1},
       "00--"},
      {"a later value that never fits goes, and the ones after it", {{117, 3}, {63, 2}, {230, 1}, {81, 0}},
       {200, 9, 9}, "00--"},
      {"a read-out whose leading value does not fit shows nothing", {{117, 3}, {63, 2}, {81, 1}}, {100, 9, 9}, "---"},
      {"a title: wrapped between fields, the display mode at the right end",
       {{27, 10}, {27, 9}, {117, 8}, {72, 5}, {54, 4}, {36, 6}, {27, 7, false, R}}, {300, 9, 3}, "0000111"},
      {"a title on one line: reference, scale, then flags go before the display mode",
       {{27, 10}, {27, 9}, {117, 8}, {72, 5}, {54, 4}, {36, 6}, {27, 7, false, R}}, {300, 9, 1}, "000--00"},
      {"a spread field alone needs a gap at both ends of its line", {{10, 2, false, L}, {82, 1, false, S}},
       {100, 9, 2}, "0-"},
      {"and shows where it has them", {{10, 2, false, L}, {81, 1, false, S}}, {100, 9, 2}, "01"},
      {"a spread field that cannot stand alone goes with every field of lower rank",
       {{10, 3, false, L}, {95, 2, false, S}, {10, 1, false, R}}, {100, 9, 3}, "0--"},
      {"a block starts a line of its own once the fields wrap: memory values after the data",
       {{40, 9}, {60, 8}, {30, 7}, {30, 6, false, L, true}, {30, 5}}, {110, 9, 9}, "00122"},
      {"but shares the one line where everything fits it",
       {{40, 9}, {60, 8}, {30, 7}, {30, 6, false, L, true}, {30, 5}}, {300, 9, 9}, "00000"},
      {"equal gaps rounded down where rounding up would crowd the right end",
       {{20, 1, false, S}, {20, 1, false, S}, {20, 1, false, S}}, {102, 10, 1}, "000"},
      {"nothing fits no room", {{10, 1}}, {0, 9, 3}, "-"},
      {"no line allowed", {{10, 1}}, {100, 9, 0}, "-"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const TFittedLine fit = FitLine(row.fields, row.room);
    ExpectWellFitted(row.fields, row.room, fit);
    EXPECT_EQ(Shown(fit), row.shown);
  }
}

TEST(PaintedLines, StopStaysAtTheRightEndAndAReadOutWrapsUnderItsFirstField) {
  const std::vector<TLineField> f = StimulusLine();
  const TLineRoom room{200, 9, 4, false, 10};
  const TFittedLine fit = FitLine(f, room);
  ASSERT_EQ(Shown(fit), "00001---11");
  EXPECT_EQ(fit.Spots[9].X + f[9].Width, 200);
  EXPECT_EQ(fit.Spots[8].X + f[8].Width + 9, fit.Spots[9].X);
  // A read-out's second line starts where its first did.
  const std::vector<TLineField> readout{{117, 3}, {63, 2}, {117, 1}};
  const TFittedLine r = FitLine(readout, {200, 9, 9});
  EXPECT_EQ(r.Spots[1].X, 117 + 9);
  EXPECT_EQ(r.Spots[2].X, 0);
  EXPECT_EQ(r.Spots[2].Line, 1);
}

TEST(PaintedLines, CentredLinesOfWords) {
  const std::vector<TLineField> words{{40, 0}, {30, -1}, {50, -2}};
  const TFittedLine fit = FitLine(words, {100, 10, 2, true});
  EXPECT_EQ(Shown(fit), "001");
  EXPECT_EQ(fit.Spots[0].X, 50 - 80 / 2);
  EXPECT_EQ(fit.Spots[1].X, fit.Spots[0].X + 50);
  EXPECT_EQ(fit.Spots[2].X, 50 - 50 / 2);
}

// Many lines of many widths: whatever the rule decides, it is well fitted.
TEST(PaintedLines, EveryFitOfAManyLinesTableIsWellFitted) {
  uint32_t seed = 12345;
  auto next = [&](int n) {
    seed = seed * 1103515245u + 12345u;
    return static_cast<int>((seed >> 16) % static_cast<uint32_t>(n));
  };
  for (int trial = 0; trial < 400; ++trial) {
    std::vector<TLineField> f(static_cast<size_t>(1 + next(10)));
    for (size_t i = 0; i < f.size(); ++i) {
      TLineField& x = f[i];
      x.Width = next(150);
      x.Block = next(6) == 0;
      // Glued fields go together: they share a rank.
      x.Glued = i > 0 && next(4) == 0;
      x.Rank = x.Glued ? f[i - 1].Rank : next(5);
      x.Anchor = static_cast<TFieldAnchor>(next(3));
    }
    const TLineRoom room{next(300), next(12), next(5), next(2) == 0, next(3) == 0 ? 3 : INT_MIN};
    SCOPED_TRACE(trial);
    ExpectWellFitted(f, room, FitLine(f, room));
  }
}

TEST(PaintedLines, ScaleLabelsGoWholeWhereTheyWouldOverlapOrStickOut) {
  const struct {
    const char* what;
    std::vector<TLabelSpan> spans;
    int low, high, gap;
    std::vector<bool> keep;
  } rows[] = {
      {"room for all", {{0, 10}, {20, 30}, {40, 50}}, 0, 60, 0, {true, true, true}},
      {"every other one where they would overlap", {{0, 10}, {6, 16}, {12, 22}, {18, 28}}, 0, 60, 0,
       {true, false, true, false}},
      {"touching is not overlapping; a gap asks for more", {{0, 10}, {10, 20}}, 0, 60, 0, {true, true}},
      {"with a gap", {{0, 10}, {10, 20}, {25, 30}}, 0, 60, 5, {true, false, true}},
      {"outside the band", {{-5, 5}, {10, 20}, {55, 65}}, 0, 60, 0, {false, true, false}},
      {"not allowed where something else is written", {{0, 10}, {20, 30, false}, {25, 35}}, 0, 60, 0,
       {true, false, true}},
      {"a band too small for any", {{0, 10}}, 0, 8, 0, {false}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(KeepLabelsApart(row.spans, row.low, row.high, row.gap), row.keep);
  }
}

}  // namespace
