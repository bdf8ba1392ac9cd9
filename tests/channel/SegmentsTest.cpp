// Segment table of a channel: neighbour and point limits of every edit,
// insert and delete, the segment grid, the segment keys and .seg files.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "ChannelFakes.h"
#include "core/FastIni.h"
#include "platform/Paths.h"
#include "support/TempDir.h"

using namespace channel_test;

namespace {

// A model whose synthesizer reaches 3000 MHz (1 MHz minimum).
class Synth3000 : public FakeSynthesizers {
 public:
  double MinFrequency(int32_t) const override { return 1.0; }
  double MaxFrequency(int32_t) const override { return 3000.0; }
};

struct Seg {
  double Start, Stop;
  int32_t Points;
  int32_t IFBW = 10000;
  double Delay = 0.0;
  double Power = -5.0;
};

class SegmentsTest : public ChannelTest {
 protected:
  SegmentsTest() {
    Device.Model = 5;  // power -39..-3 dBm, default -5; 100 kHz IF bandwidth allowed
    ChannelServices.Synthesizers = &Synth;
    Scanner.Analyzers = 1;
    ovra::platform::SetProgramFolder(Dir.Path());
    R = NewRange();
  }
  ~SegmentsTest() override { ovra::platform::SetProgramFolder(""); }

  void SetTable(const std::vector<Seg>& table) {
    R->Segments.Clear();
    for (const Seg& s : table) R->Segments.Add(TSegment{s.Start, s.Stop, s.Points, s.IFBW, s.Delay, s.Power});
  }
  void ExpectSegment(int32_t i, double start, double stop) {
    EXPECT_DOUBLE_EQ(R->GetSegmentStart(i), start) << "segment " << i;
    EXPECT_DOUBLE_EQ(R->GetSegmentStop(i), stop) << "segment " << i;
  }

  Synth3000 Synth;
  ovra::test::TempDir Dir;
  TMultyRange* R = nullptr;
};

}  // namespace

TEST_F(SegmentsTest, FreshChannelHasOneDefaultSegmentThatCannotBeDeleted) {
  ASSERT_EQ(R->GetSegmentCount(), 1);
  ExpectSegment(0, 1.0, 1.0);
  EXPECT_EQ(R->GetSegmentPoints(0), 2);
  EXPECT_EQ(R->GetSegmentIFBW(0), 10000);
  EXPECT_EQ(R->GetSegmentDelay(0), 0.0);
  EXPECT_EQ(R->GetSegmentPower(0), -5.0);
  EXPECT_EQ(R->GetSegmentMinPoints(0), 2);  // the only segment
  R->DeleteSegment(0);
  EXPECT_EQ(R->GetSegmentCount(), 1);
  EXPECT_EQ(R->GetSegmentPoints(0), 2);
}

TEST_F(SegmentsTest, NeighbourLimitsAndPointLimits) {
  SetTable({{100, 200, 11}, {300, 400, 21}, {500, 500, 1}});
  EXPECT_EQ(R->GetSegmentMinStart(0), 1.0);
  EXPECT_EQ(R->GetSegmentMaxStop(0), 300.0);
  EXPECT_EQ(R->GetSegmentMinStart(1), 200.0);
  EXPECT_EQ(R->GetSegmentMaxStop(1), 500.0);
  EXPECT_EQ(R->GetSegmentMinStart(2), 400.0);
  EXPECT_EQ(R->GetSegmentMaxStop(2), 3000.0);
  EXPECT_EQ(R->GetSegmentCenter(1), 350.0);
  EXPECT_EQ(R->GetSegmentSpan(1), 100.0);
  EXPECT_EQ(R->GetSegmentPointTotal(), 33);
  EXPECT_EQ(R->GetSegmentMinPoints(0), 2);
  EXPECT_EQ(R->GetSegmentMinPoints(2), 1);  // zero span among several
  EXPECT_EQ(R->GetSegmentMaxPoints(1), 16001 - 33 + 21);
}

TEST_F(SegmentsTest, StartAndStopStayBetweenTheNeighbours) {
  SetTable({{100, 200, 11}, {300, 400, 21}});
  R->SegmentCenterPriority = true;
  R->SetSegmentStart(1, 150);
  ExpectSegment(1, 200, 400);
  EXPECT_FALSE(R->SegmentCenterPriority);
  R->SetSegmentStop(1, 5000);
  ExpectSegment(1, 200, 3000);
  R->SetSegmentStart(0, -50);
  ExpectSegment(0, 1, 200);
  R->SetSegmentStop(0, 999);  // up to the start of the next segment
  ExpectSegment(0, 1, 200);
  // A start beyond the stop drags the stop along; a stop below the start
  // drags the start.
  R->SetSegmentStart(1, 2500);
  ExpectSegment(1, 2500, 3000);
  R->SetSegmentStop(1, 2400);
  ExpectSegment(1, 2400, 2400);
  R->SetSegmentStart(1, std::nan(""));  // not a number changes nothing
  ExpectSegment(1, 2400, 2400);
}

TEST_F(SegmentsTest, OnePointSegmentKeepsStartEqualToStop) {
  SetTable({{100, 200, 11}, {300, 300, 1}});
  R->SetSegmentStart(1, 350);
  ExpectSegment(1, 350, 350);
  R->SetSegmentStop(1, 420);
  ExpectSegment(1, 420, 420);
  R->SetSegmentSpan(1, 50);  // a 1-point segment has no span
  ExpectSegment(1, 420, 420);
}

TEST_F(SegmentsTest, CenterAndSpanKeepTheSegmentInsideItsLimits) {
  SetTable({{100, 200, 11}, {300, 400, 21}});
  R->SetSegmentCenter(1, 230);  // room 60 up to the stop of the first
  ExpectSegment(1, 200, 260);
  EXPECT_TRUE(R->SegmentCenterPriority);
  R->SetSegmentSpan(1, 80);  // the center moves up to 240
  ExpectSegment(1, 200, 280);
  R->SetSegmentCenter(1, 350);
  ExpectSegment(1, 310, 390);
  R->SetSegmentSpan(1, 1e9);  // the whole room between the neighbours
  ExpectSegment(1, 200, 3000);
  R->SetSegmentSpan(1, -5);
  ExpectSegment(1, 1600, 1600);
  R->SetSegmentCenter(1, 99999);  // clamped to the device maximum: no room
  ExpectSegment(1, 3000, 3000);
}

TEST_F(SegmentsTest, RemoteCenterThenSpanGivesExactlyThatSegment) {
  SetTable({{100, 200, 11}, {300, 400, 21}, {2000, 2100, 5}});
  R->SetSegmentCenter(1, 700);
  R->SetSegmentSpan(1, 500);
  ExpectSegment(1, 450, 950);
}

TEST_F(SegmentsTest, PointsFollowTheMinimumAndThePointTotal) {
  SetTable({{100, 200, 11}, {300, 300, 3}, {500, 600, 100}});
  struct Case {
    int32_t Segment, Request, Expected;
  };
  const Case cases[] = {
      {1, 0, 1},                    // zero span among several: 1
      {0, 0, 2},                    // otherwise 2
      {0, -7, 2},
      {1, 20000, 16001 - 2 - 100},  // what the others leave
      {2, 16001, 100},              // nothing more is left
      {1, 5, 5},
      {2, 16001, 16001 - 2 - 5},
  };
  for (const Case& c : cases) {
    R->SetSegmentPoints(c.Segment, c.Request);
    EXPECT_EQ(R->GetSegmentPoints(c.Segment), c.Expected) << c.Segment << " <- " << c.Request;
  }
  EXPECT_LE(R->GetSegmentPointTotal(), 16001);
  // Only segment: at least 2 points.
  SetTable({{100, 100, 5}});
  R->SetSegmentPoints(0, 1);
  EXPECT_EQ(R->GetSegmentPoints(0), 2);
}

TEST_F(SegmentsTest, IFBandwidthDelayAndPowerAreSnappedAndClamped) {
  SetTable({{100, 200, 11}});
  struct IfCase {
    int32_t Model, Request, Expected;
  };
  const IfCase ifCases[] = {{5, 12, 10},          {5, 2, 1},          {5, 65000, 30000},
                            {5, 70000, 100000},   {5, 1000000, 100000}, {0, 1000000, 30000},
                            {5, -100, 0}};
  for (const IfCase& c : ifCases) {
    Device.Model = c.Model;
    R->SetSegmentIFBW(0, c.Request);
    EXPECT_EQ(R->GetSegmentIFBW(0), c.Expected) << c.Model << " " << c.Request;
  }
  Device.Model = 5;
  const double delays[][2] = {{0.0124, 0.01}, {0.0125, 0.015}, {-3, 0}, {999, 320}, {1.234, 1.235}};
  for (const auto& d : delays) {
    R->SetSegmentDelay(0, d[0]);
    EXPECT_NEAR(R->GetSegmentDelay(0), d[1], 1e-12) << d[0];
  }
  const double powers[][2] = {{-10.024, -10.0}, {-10.026, -10.05}, {5, -3}, {-100, -39}, {-4.975, -4.95}};
  for (const auto& p : powers) {
    R->SetSegmentPower(0, p[0]);
    EXPECT_NEAR(R->GetSegmentPower(0), p[1], 1e-12) << p[0];
  }
}

TEST_F(SegmentsTest, InsertAddsAZeroSpanCopyAtTheStopUnlessNoPointIsLeft) {
  SetTable({{100, 200, 11, 300, 1.5, -7}, {300, 400, 21}});
  ASSERT_TRUE(R->InsertSegment(0));
  ASSERT_EQ(R->GetSegmentCount(), 3);
  ExpectSegment(1, 200, 200);
  EXPECT_EQ(R->GetSegmentPoints(1), 11);
  EXPECT_EQ(R->GetSegmentIFBW(1), 300);
  EXPECT_EQ(R->GetSegmentDelay(1), 1.5);
  EXPECT_EQ(R->GetSegmentPower(1), -7.0);
  ExpectSegment(2, 300, 400);

  // Only what is left of the point total.
  SetTable({{100, 200, 15990}, {300, 400, 5}});
  ASSERT_TRUE(R->InsertSegment(1));
  EXPECT_EQ(R->GetSegmentPoints(2), 5);
  ASSERT_TRUE(R->InsertSegment(0));
  EXPECT_EQ(R->GetSegmentPoints(1), 1);
  EXPECT_EQ(R->GetSegmentPointTotal(), 16001);
  EXPECT_FALSE(R->InsertSegment(0));
  EXPECT_EQ(R->GetSegmentCount(), 4);
  // Inserting after the last segment appends.
  SetTable({{100, 200, 3}});
  ASSERT_TRUE(R->InsertSegment(0));
  ExpectSegment(1, 200, 200);
}

TEST_F(SegmentsTest, DeleteLeavesAtLeastTwoPointsOnTheLastSegment) {
  SetTable({{100, 200, 11}, {300, 300, 1}, {500, 600, 4}});
  R->DeleteSegment(0);
  ASSERT_EQ(R->GetSegmentCount(), 2);
  ExpectSegment(0, 300, 300);
  R->DeleteSegment(1);
  ASSERT_EQ(R->GetSegmentCount(), 1);
  EXPECT_EQ(R->GetSegmentPoints(0), 2);
  ExpectSegment(0, 300, 300);
}

TEST_F(SegmentsTest, EditsRebuildOnlyInSegmentSweepAndOnlyOnAChange) {
  SetTable({{100, 200, 11}, {300, 400, 21}});
  Listen(*R);
  R->SetSegmentStop(0, 250);
  R->SetSegmentPoints(1, 30);
  R->SetSegmentListPower(true);
  EXPECT_TRUE(Log.empty());  // linear sweep: silent
  EXPECT_TRUE(R->SegmentListPower);

  R->SetSweepMode(4);
  Log.clear();
  const std::vector<std::string> oneRebuild{"range"};
  auto expectRebuild = [&](const char* what, bool rebuilt) {
    EXPECT_EQ(Log, rebuilt ? oneRebuild : std::vector<std::string>{}) << what;
    Log.clear();
  };
  R->SetSegmentStart(1, 350);
  expectRebuild("start", true);
  R->SetSegmentStart(1, 350);
  expectRebuild("same start", false);
  R->SetSegmentCenter(1, 375);
  expectRebuild("same center", false);
  R->SetSegmentSpan(1, 20);
  expectRebuild("span", true);
  R->SetSegmentIFBW(1, 1000);
  expectRebuild("ifbw", true);
  R->SetSegmentDelay(1, 0.5);
  expectRebuild("delay", true);
  R->SetSegmentPower(1, -20);
  expectRebuild("power", true);
  R->SetSegmentListPower(true);
  expectRebuild("same flag", false);
  R->SetSegmentListDelay(true);
  expectRebuild("flag", true);
  ASSERT_TRUE(R->InsertSegment(1));
  expectRebuild("insert", true);
  R->DeleteSegment(2);
  expectRebuild("delete", true);
  R->ResetSegments();
  expectRebuild("reset", true);
}

TEST_F(SegmentsTest, SegmentGridFollowsTheTable) {
  SetTable({{100, 200, 3, 300, 0, -20}, {200, 200, 1, 1000, 0, -10}, {1000, 2000, 5, 3000, 0, -30}});
  R->SetSweepMode(4);
  ASSERT_EQ(R->Count(), 9);
  const double f[] = {100, 150, 200, 200, 1000, 1250, 1500, 1750, 2000};
  for (int k = 0; k < 9; ++k) {
    EXPECT_DOUBLE_EQ(R->Points[k].Frequency, f[k]) << k;
    EXPECT_EQ(R->Points[k].IFBW, 10000);  // the channel's IF bandwidth until switched over
  }
  R->SetSegmentListIFBW(true);
  R->SetSegmentListPower(true);
  const int32_t ifbw[] = {300, 300, 300, 1000, 3000, 3000, 3000, 3000, 3000};
  const double power[] = {-20, -20, -20, -10, -30, -30, -30, -30, -30};
  for (int k = 0; k < 9; ++k) {
    EXPECT_EQ(R->Points[k].IFBW, ifbw[k]) << k;
    EXPECT_EQ(R->Points[k].Power, power[k]) << k;
  }
  R->SetSegmentPoints(2, 2);
  EXPECT_EQ(R->Count(), 6);
  EXPECT_DOUBLE_EQ(R->Points[5].Frequency, 2000);
}

TEST_F(SegmentsTest, SegmentKeysAreWrittenInOrderWithPlainWrites) {
  SetTable({{100, 200.5, 11, 300, 0.005, -7.25}, {300, 400, 21, 100000, 0, -5}});
  TFastIni ini(std::string{});
  R->SaveSegmentsToIni(ini, "S");
  std::vector<std::string> lines;
  ini.GetStrings(lines);
  const std::vector<std::string> expected{
      "[S]",
      "SegmentCount=2",
      "SegmentStart0=100",
      "SegmentStop0=200.5",
      "SegmentPoints0=11",
      "SegmentIFBW0=300",
      "SegmentDelay0=0.005",
      "SegmentOutPower0=-7.25",
      "SegmentStart1=300",
      "SegmentStop1=400",
      "SegmentPoints1=21",
      "SegmentIFBW1=100000",
      "SegmentDelay1=0",
      "SegmentOutPower1=-5",
      "",
  };
  EXPECT_EQ(lines, expected);
}

TEST_F(SegmentsTest, KeysReadBackUnchangedAndStoreValuesAsFound) {
  SetTable({{100.123456789, 200.5, 11, 300, 0.005, -7.25}, {300, 300, 1, 100000, 12.5, -5}});
  TFastIni ini(std::string{});
  R->SaveSegmentsToIni(ini, "S");
  TMultyRange* copy = NewRange();
  copy->LoadSegmentsFromIni(ini, "S");
  ASSERT_EQ(copy->GetSegmentCount(), 2);
  for (int32_t i = 0; i < 2; ++i) {
    EXPECT_EQ(copy->GetSegmentStart(i), R->GetSegmentStart(i));
    EXPECT_EQ(copy->GetSegmentStop(i), R->GetSegmentStop(i));
    EXPECT_EQ(copy->GetSegmentPoints(i), R->GetSegmentPoints(i));
    EXPECT_EQ(copy->GetSegmentIFBW(i), R->GetSegmentIFBW(i));
    EXPECT_EQ(copy->GetSegmentDelay(i), R->GetSegmentDelay(i));
    EXPECT_EQ(copy->GetSegmentPower(i), R->GetSegmentPower(i));
  }

  // Out of order, beyond the device and off the IF bandwidth list: kept.
  TFastIni odd(std::string{});
  odd.SetStrings({"[S]", "SegmentCount=2", "SegmentStart0=5000", "SegmentStop0=4000", "SegmentPoints0=7",
                  "SegmentIFBW0=1234.9", "SegmentDelay0=999", "SegmentOutPower0=20", "SegmentStart1=10",
                  "SegmentIFBW1=-77.7"});
  copy->LoadSegmentsFromIni(odd, "S");
  ASSERT_EQ(copy->GetSegmentCount(), 2);
  EXPECT_EQ(copy->GetSegmentStart(0), 5000.0);
  EXPECT_EQ(copy->GetSegmentStop(0), 4000.0);
  EXPECT_EQ(copy->GetSegmentPoints(0), 7);
  EXPECT_EQ(copy->GetSegmentIFBW(0), 1234);  // read as a number, truncated
  EXPECT_EQ(copy->GetSegmentDelay(0), 999.0);
  EXPECT_EQ(copy->GetSegmentPower(0), 20.0);
  // Missing keys take the default segment's values.
  EXPECT_EQ(copy->GetSegmentStart(1), 10.0);
  EXPECT_EQ(copy->GetSegmentStop(1), 1.0);
  EXPECT_EQ(copy->GetSegmentPoints(1), 2);
  EXPECT_EQ(copy->GetSegmentIFBW(1), -77);
  EXPECT_EQ(copy->GetSegmentPower(1), -5.0);
}

TEST_F(SegmentsTest, CorruptCountsAndPointsAreBounded) {
  struct Case {
    std::vector<std::string> Lines;
    int32_t Count;
    int64_t MaxTotal;
  };
  const Case cases[] = {
      {{"[S]"}, 1, 2},                                           // no count: one default segment
      {{"[S]", "SegmentCount=0"}, 1, 2},
      {{"[S]", "SegmentCount=-5"}, 1, 2},
      {{"[S]", "SegmentCount=abc"}, 1, 2},
      {{"[S]", "SegmentCount=2000000000"}, 16001, 16001},       // no memory exhaustion
      {{"[S]", "SegmentCount=1", "SegmentPoints0=2147483647"}, 1, 16001},
      {{"[S]", "SegmentCount=2", "SegmentPoints0=-40", "SegmentPoints1=0"}, 2, 2},
      {{"[S]", "SegmentCount=3", "SegmentPoints0=16001", "SegmentPoints1=16001", "SegmentPoints2=9"}, 3, 16001},
      {{"[S]", "SegmentCount=1", "SegmentIFBW0=1e300"}, 1, 2},
  };
  for (const Case& c : cases) {
    TFastIni ini(std::string{});
    ini.SetStrings(c.Lines);
    R->LoadSegmentsFromIni(ini, "S");
    SCOPED_TRACE(c.Lines.back());
    ASSERT_EQ(R->GetSegmentCount(), c.Count);
    int64_t total = 0;
    for (int32_t i = 0; i < R->GetSegmentCount(); ++i) {
      EXPECT_GE(R->GetSegmentPoints(i), 1);
      total += R->GetSegmentPoints(i);
    }
    EXPECT_LE(total, c.MaxTotal);
  }
  // The IF bandwidth saturates instead of an undefined conversion.
  EXPECT_EQ(R->GetSegmentIFBW(0), 2147483647);
  // A huge table still sweeps: the grid holds at most the maximum point count.
  TFastIni huge(std::string{});
  huge.SetStrings({"[S]", "SegmentCount=1", "SegmentPoints0=99999999"});
  R->LoadSegmentsFromIni(huge, "S");
  R->SetSweepMode(4);
  EXPECT_EQ(R->Count(), 16001);
}

TEST_F(SegmentsTest, SegmentFileIsWrittenByteExactInTheProgramsSegmentFolder) {
  SetTable({{100, 200, 11, 300, 0.005, -7.25}});
  R->SegmentListIFBW = true;
  R->SegmentCenterPriority = true;
  R->SaveSegments("table");
  const std::string path = Dir.Path() + "Segment/table.seg";
  const std::string expected =
      "[SegmentSweepData]\r\n"
      "SegmentListPower=0\r\n"
      "SegmentListIFBW=1\r\n"
      "SegmentListDelay=0\r\n"
      "SegmentCenterPriority=1\r\n"
      "SegmentCount=1\r\n"
      "SegmentStart0=100\r\n"
      "SegmentStop0=200\r\n"
      "SegmentPoints0=11\r\n"
      "SegmentIFBW0=300\r\n"
      "SegmentDelay0=0.005\r\n"
      "SegmentOutPower0=-7.25\r\n"
      "\r\n";
  EXPECT_EQ(ovra::test::ReadFileBytes(path), expected);

  // A name with an extension keeps it; a name with a folder is used there.
  R->SaveSegments("other.txt");
  EXPECT_TRUE(ovra::platform::FileExists(Dir.Path() + "Segment/other.txt"));
  R->SaveSegments(Dir.Path() + "sub");
  EXPECT_TRUE(ovra::platform::FileExists(Dir.Path() + "sub.seg"));
  // '\' from a remote client or a file separates folders too.
  ovra::platform::ForceDirectories(Dir.Path() + "win");
  R->SaveSegments(Dir.Path() + "win\\back");
  EXPECT_TRUE(ovra::platform::FileExists(Dir.Path() + "win/back.seg"));
}

TEST_F(SegmentsTest, SavingReplacesTheOldFileWithoutKeepingItsKeys) {
  const std::string path = Dir.Path() + "t.seg";
  ovra::test::WriteFileBytes(path, "[SegmentSweepData]\r\nStale=1\r\n[Other]\r\nX=1\r\n");
  SetTable({{100, 200, 11}});
  R->SaveSegments(path);
  const std::string text = ovra::test::ReadFileBytes(path);
  EXPECT_EQ(text.find("Stale"), std::string::npos);
  EXPECT_EQ(text.find("[Other]"), std::string::npos);
  EXPECT_NE(text.find("SegmentCount=1\r\n"), std::string::npos);
}

TEST_F(SegmentsTest, SavingWhereNoFileCanBeWrittenThrowsAndLeavesWhatWasThere) {
  // The Segment folder cannot be made: a plain file is in its place.
  ovra::test::WriteFileBytes(Dir.Path() + "Segment", "keep");
  EXPECT_THROW(R->SaveSegments("x"), EFileError);
  EXPECT_EQ(ovra::test::ReadFileBytes(Dir.Path() + "Segment"), "keep");
  // The target is a folder.
  ovra::platform::ForceDirectories(Dir.Path() + "d.seg");
  EXPECT_THROW(R->SaveSegments(Dir.Path() + "d.seg"), EFileError);
  EXPECT_TRUE(ovra::platform::DirectoryExists(Dir.Path() + "d.seg"));
}

TEST_F(SegmentsTest, LoadingAFileRestoresTableAndFlagsThenRebuildsAndNotifies) {
  SetTable({{100, 200, 11, 300, 0.5, -7}, {250, 260, 1, 1000, 0, -10}});
  R->SegmentListPower = true;
  R->SegmentListDelay = true;
  R->SaveSegments("round");

  TMultyRange* other = NewRange();
  Listen(*other);
  ASSERT_TRUE(other->LoadSegments(Dir.Path() + "Segment/round.seg"));
  EXPECT_EQ(Log, (std::vector<std::string>{"range", "stim"}));  // also outside segment sweep
  ASSERT_EQ(other->GetSegmentCount(), 2);
  ExpectSegment(0, 100, 200);
  EXPECT_EQ(other->GetSegmentPoints(1), 1);
  EXPECT_EQ(other->GetSegmentIFBW(0), 300);
  EXPECT_EQ(other->GetSegmentDelay(0), 0.5);
  EXPECT_EQ(other->GetSegmentPower(1), -10.0);
  EXPECT_TRUE(other->SegmentListPower);
  EXPECT_FALSE(other->SegmentListIFBW);
  EXPECT_TRUE(other->SegmentListDelay);
  EXPECT_FALSE(other->SegmentCenterPriority);

  // Flags missing from the file keep their current values.
  ovra::test::WriteFileBytes(Dir.Path() + "bare.seg", "[SegmentSweepData]\r\nSegmentCount=0\r\n");
  other->SegmentListIFBW = true;
  ASSERT_TRUE(other->LoadSegments(Dir.Path() + "bare.seg"));
  EXPECT_TRUE(other->SegmentListIFBW);
  EXPECT_TRUE(other->SegmentListPower);
  ASSERT_EQ(other->GetSegmentCount(), 1);
  EXPECT_EQ(other->GetSegmentPoints(0), 2);
}

TEST_F(SegmentsTest, LoadingAFileThatCannotServeChangesNothing) {
  SetTable({{100, 200, 11}, {300, 400, 21}});
  R->SegmentListIFBW = true;
  R->SetSweepMode(4);
  ovra::test::WriteFileBytes(Dir.Path() + "nosection.seg", "[Other]\r\nSegmentCount=3\r\n");
  ovra::platform::ForceDirectories(Dir.Path() + "folder.seg");
  Listen(*R);
  const std::string names[] = {Dir.Path() + "missing.seg", Dir.Path() + "nosection.seg",
                               Dir.Path() + "folder.seg", "", "round"};
  for (const std::string& name : names) {
    EXPECT_FALSE(R->LoadSegments(name)) << name;
    ASSERT_EQ(R->GetSegmentCount(), 2);
    ExpectSegment(1, 300, 400);
    EXPECT_TRUE(R->SegmentListIFBW);
    EXPECT_EQ(R->Count(), 32);
  }
  EXPECT_TRUE(Log.empty());
}

TEST_F(SegmentsTest, CopiedChannelCarriesTheTable) {
  SetTable({{100, 200, 11}, {300, 400, 21}});
  TMultyRange* copy = CopyRange(*R);
  ASSERT_EQ(copy->GetSegmentCount(), 2);
  EXPECT_EQ(copy->GetSegmentStop(1), 400.0);
  copy->SetSegmentStop(1, 500);
  EXPECT_EQ(R->GetSegmentStop(1), 400.0);
}
