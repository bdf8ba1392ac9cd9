// The owner of a channel's painted area: a place is given out only inside
// the channel and where no place given out before lies (nor nearer to one
// side by side than the gap); a text that asks near a taken place gets the
// nearest free one, or none.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "display/ChannelLayout.h"

namespace {

using painted::TChannelLayout;

// A channel of 200 x 100 with a status line along its bottom (0..200 x
// 90..100) and a read-out box at (50, 10) of 40 x 20.
TChannelLayout Channel() {
  TChannelLayout l;
  l.Reset(QRect(0, 0, 200, 100));
  EXPECT_TRUE(l.Take(QRect(0, 90, 200, 10)));
  EXPECT_TRUE(l.Take(QRect(50, 10, 40, 20)));
  return l;
}

TEST(ChannelLayout, APlaceIsGivenOutOnlyInsideTheChannelAndWhereNothingStands) {
  const struct {
    const char* what;
    QRect r;
    bool taken;
  } rows[] = {
      {"free", QRect(100, 40, 30, 10), true},
      {"touching a place is not meeting it", QRect(90, 10, 10, 20), true},
      {"meeting the box by one pixel", QRect(89, 29, 10, 10), false},
      {"over the status line", QRect(10, 85, 30, 10), false},
      {"sticking out of the channel", QRect(190, 40, 20, 10), false},
      {"above the channel", QRect(10, -1, 20, 10), false},
      {"an empty rectangle takes nothing", QRect(10, 40, 0, 10), false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    TChannelLayout l = Channel();
    EXPECT_EQ(l.Free(row.r), row.taken);
    EXPECT_EQ(l.Take(row.r), row.taken);
    // What was given out is never given out again, nor a place meeting it.
    EXPECT_FALSE(l.Free(row.r));
    if (row.taken) {
      EXPECT_FALSE(l.Take(row.r.adjusted(1, 1, 1, 1)));
    }
  }
}

TEST(ChannelLayout, TextsSideBySideKeepTheGapApart) {
  // With a gap of 4: a place 4 pixels beside the box is free, 3 is not;
  // one touching it from above or below is (numbers never read together
  // across lines).
  const struct {
    const char* what;
    QRect r;
    bool free;
  } rows[] = {
      {"four pixels right of the box", QRect(94, 10, 10, 20), true},
      {"three pixels right of the box", QRect(93, 10, 10, 20), false},
      {"four pixels left of the box", QRect(36, 15, 10, 10), true},
      {"three pixels left of the box", QRect(37, 15, 10, 10), false},
      {"touching the box from below", QRect(50, 30, 40, 10), true},
      {"touching the box from above", QRect(50, 0, 40, 10), true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    TChannelLayout l;
    l.Reset(QRect(0, 0, 200, 100), 4);
    ASSERT_TRUE(l.Take(QRect(50, 10, 40, 20)));
    EXPECT_EQ(l.Free(row.r), row.free);
    EXPECT_EQ(l.Take(row.r), row.free);
  }
  // A new paint starts empty.
  TChannelLayout l;
  l.Reset(QRect(0, 0, 200, 100), 4);
  ASSERT_TRUE(l.Take(QRect(50, 10, 40, 20)));
  l.Reset(QRect(0, 0, 10, 10));
  EXPECT_TRUE(l.Free(QRect(0, 0, 10, 10)));
  EXPECT_EQ(l.Bounds(), QRect(0, 0, 10, 10));
}

TEST(ChannelLayout, ATextMovesByWholeStepsToTheNearestFreePlace) {
  const QRect all(0, 0, 200, 100);
  const struct {
    const char* what;
    QRect taken;  // one more place given out before, when not empty
    QRect want;
    int step;
    QRect within;
    QRect got;
  } rows[] = {
      {"free where it asks", {}, QRect(100, 40, 30, 10), 10, all, QRect(100, 40, 30, 10)},
      {"up before down at the same distance", QRect(150, 40, 20, 10), QRect(150, 40, 20, 10), 10, all,
       QRect(150, 30, 20, 10)},
      {"down where the step up is taken", {}, QRect(60, 20, 20, 10), 10, all, QRect(60, 30, 20, 10)},
      {"up from the status line", {}, QRect(100, 85, 20, 10), 10, all, QRect(100, 75, 20, 10)},
      {"down where above is out of the room", {}, QRect(60, 15, 20, 10), 10, QRect(0, 10, 200, 80),
       QRect(60, 35, 20, 10)},
      {"none where every step is taken", {}, QRect(60, 12, 20, 10), 10, QRect(0, 0, 200, 40), QRect()},
      {"a free place outside the room is not taken", {}, QRect(100, 60, 20, 10), 10, QRect(0, 0, 200, 50),
       QRect(100, 40, 20, 10)},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    TChannelLayout l = Channel();
    if (!row.taken.isEmpty()) {
      ASSERT_TRUE(l.Take(row.taken));
    }
    EXPECT_EQ(l.TakeNear(row.want, row.step, row.within), row.got);
  }
}

TEST(ChannelLayout, ABalloonGoesBesideOrAboveWhatStandsWhereItAsks) {
  const QRect all(0, 0, 200, 100);
  const struct {
    const char* what;
    QRect want;
    QRect within;
    QRect got;
  } rows[] = {
      {"free where it asks", QRect(120, 40, 50, 20), all, QRect(120, 40, 50, 20)},
      {"beside the box to the right, the nearest", QRect(80, 10, 30, 20), all, QRect(90, 10, 30, 20)},
      {"beside the box to the left, the nearest", QRect(52, 12, 30, 20), QRect(0, 0, 200, 32), QRect(20, 12, 30, 20)},
      {"held inside the room", QRect(185, 40, 30, 20), all, QRect(170, 40, 30, 20)},
      {"above the status line", QRect(10, 80, 30, 20), all, QRect(10, 70, 30, 20)},
      {"too wide for the room", QRect(0, 40, 250, 20), all, QRect()},
      {"free where it asks but wider than the room", QRect(120, 40, 50, 20), QRect(100, 0, 40, 100), QRect()},
      {"no room at all", QRect(50, 10, 40, 20), QRect(50, 10, 40, 20), QRect()},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    TChannelLayout l = Channel();
    const QRect got = l.TakeNearest(row.want, 5, row.within);
    EXPECT_EQ(got, row.got);
    // Given out: no longer free.
    if (!got.isEmpty()) {
      EXPECT_FALSE(l.Free(got));
    }
  }
}

// The nearest free place, as a search of every spot of the room finds it
// (the distance, then further left, then further up), on channels crowded
// at random: the search that looks at a few rows finds the same one. With
// ownGaps, every place and the request take a gap of their own: two side
// by side keep the largest of the layout's and their own gaps apart.
void ExpectTheNearestFreePlaceOfASearchOfEverySpot(bool ownGaps) {
  std::mt19937 random(ownGaps ? 11 : 7);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
  int found = 0, none = 0;
  for (int round = 0; round < 400; ++round) {
    SCOPED_TRACE(round);
    const int gap = pick(0, 3);
    TChannelLayout l;
    l.Reset(QRect(0, 0, 60, 40), gap);
    std::vector<std::pair<QRect, int>> places;
    for (int k = pick(0, 14); k > 0; --k) {
      const QRect p(pick(-5, 55), pick(-5, 35), pick(2, 20), pick(2, 12));
      const int apart = ownGaps ? pick(0, 6) : 0;
      if (l.Take(p, apart)) places.push_back({p, std::max(gap, apart)});
    }
    const QRect want(pick(-10, 60), pick(-10, 40), pick(1, 25), pick(1, 15));
    const int apart = ownGaps ? pick(0, 6) : 0;
    const QRect within = pick(0, 1) ? l.Bounds() : QRect(pick(0, 20), pick(0, 10), pick(20, 60), pick(15, 40));
    // Every spot of the room, checked against the places with the gap.
    std::tuple<int, int, int> best{1 << 30, 0, 0};
    const QRect room = within & l.Bounds();
    for (int y = room.top(); y + want.height() <= room.top() + room.height(); ++y)
      for (int x = room.left(); x + want.width() <= room.left() + room.width(); ++x) {
        const QRect at(x, y, want.width(), want.height());
        bool free = true;
        for (const auto& [p, g] : places) {
          const int keep = std::max({gap, g, apart});
          free = free && !p.intersects(at.adjusted(-keep, 0, keep, 0));
        }
        if (free) best = std::min(best, {std::abs(x - want.left()) + std::abs(y - want.top()), x, y});
      }
    const QRect got = l.TakeNearest(want, pick(0, 1) ? 0 : pick(1, 6), within, apart);
    if (std::get<0>(best) == 1 << 30) {
      EXPECT_TRUE(got.isEmpty()) << got.x() << "," << got.y();
      ++none;
      continue;
    }
    EXPECT_EQ(got, QRect(std::get<1>(best), std::get<2>(best), want.width(), want.height()));
    ++found;
  }
  // Both outcomes were tried.
  EXPECT_GT(found, 100);
  EXPECT_GT(none, 10);
}

TEST(ChannelLayout, TheNearestFreePlaceIsTheOneASearchOfEverySpotFinds) {
  ExpectTheNearestFreePlaceOfASearchOfEverySpot(false);
}

TEST(ChannelLayout, PlacesWithGapsOfTheirOwnKeepTheLargerGapApart) {
  // A box that keeps 10 pixels: a text 6 pixels beside it is refused,
  // though the layout's gap is 4; one 10 pixels beside it is free; a text
  // that keeps 10 itself is refused 6 pixels beside a place of the
  // layout's gap.
  TChannelLayout l;
  l.Reset(QRect(0, 0, 200, 100), 4);
  ASSERT_TRUE(l.Take(QRect(50, 10, 40, 20), 10));
  EXPECT_FALSE(l.Free(QRect(96, 10, 10, 20)));
  EXPECT_TRUE(l.Free(QRect(100, 10, 10, 20)));
  EXPECT_TRUE(l.Take(QRect(100, 40, 10, 20)));
  EXPECT_FALSE(l.Free(QRect(116, 40, 10, 20), 10));
  EXPECT_TRUE(l.Free(QRect(116, 40, 10, 20)));
  // Touching from above or below stays free.
  EXPECT_TRUE(l.Free(QRect(50, 30, 40, 10), 10));
  ExpectTheNearestFreePlaceOfASearchOfEverySpot(true);
}

}  // namespace
