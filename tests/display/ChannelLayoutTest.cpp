// The owner of a channel's painted area: a place is given out only inside
// the channel and where no place given out before lies; a text that asks
// near a taken place gets the nearest free one, or none.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display/ChannelLayout.h"

namespace {

using painted::TChannelLayout;

// A channel of 200 x 100 with a status line along its bottom (0..200 x
// 90..100) and a read-out box at (50, 10) of 40 x 20.
TChannelLayout Channel() {
  TChannelLayout l;
  l.Reset(QRect(0, 0, 200, 100));
  EXPECT_TRUE(l.Take(QRect(0, 90, 200, 10), TChannelLayout::Status));
  EXPECT_TRUE(l.Take(QRect(50, 10, 40, 20), TChannelLayout::Readout));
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
    EXPECT_EQ(l.Take(row.r, TChannelLayout::Hint), row.taken);
    EXPECT_EQ(l.Places().size(), row.taken ? 3u : 2u);
    // What was given out is never given out again.
    if (row.taken) {
      EXPECT_FALSE(l.Take(row.r, TChannelLayout::Hint));
      EXPECT_EQ(l.Meets(row.r)->Kind, TChannelLayout::Hint);
    }
  }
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
      ASSERT_TRUE(l.Take(row.taken, TChannelLayout::TraceNumber));
    }
    EXPECT_EQ(l.TakeNear(row.want, row.step, row.within, TChannelLayout::TraceNumber), row.got);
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
    const QRect got = l.TakeNearest(row.want, 5, row.within, TChannelLayout::Hint);
    EXPECT_EQ(got, row.got);
    if (!got.isEmpty()) {
      EXPECT_EQ(l.Places().back().Rect, got);
    }
  }
}

TEST(ChannelLayout, LabelsThatKeepApartByTheirOwnRuleArePutWhereverTheyMeet) {
  TChannelLayout l = Channel();
  l.Put(QRect(0, 0, 20, 12), TChannelLayout::ScaleLabel);
  l.Put(QRect(0, 10, 20, 12), TChannelLayout::ScaleLabel);
  EXPECT_EQ(l.Places().size(), 4u);
  EXPECT_FALSE(l.Free(QRect(5, 20, 5, 5)));
  l.Reset(QRect(0, 0, 10, 10));
  EXPECT_TRUE(l.Places().empty());
  EXPECT_EQ(l.Bounds(), QRect(0, 0, 10, 10));
}

}  // namespace
