// The channel range as an object: construction on n analyzers, copying,
// destruction, rebuilding, update nesting, flags and accessors.
#include <gtest/gtest.h>

#include <stdexcept>

#include "ChannelFakes.h"
#include "trace/TraceMath.h"

using namespace channel_test;

namespace {

// Counts of the points held by the ports and paths of a range.
void ExpectPortsAndPaths(const TMultyRange& r, int32_t n, int32_t points) {
  // The loops run to MaxPorts, not to n, so points left behind on a port that is no longer
  // connected fail the check as well.
  for (int32_t p = 0; p < TMultyRange::MaxPorts; ++p) {
    EXPECT_EQ(r.Ports[p]->Count(), p < n ? points : 0) << "port " << p;
    EXPECT_EQ(r.Ports[p]->Index, p);
    for (int32_t q = 0; q < TMultyRange::MaxPorts; ++q) {
      // SData is indexed receiver first, then source, so q is the receiver here and p the source.
      // Swapping the two would still compile, which is why both stored port numbers are checked.
      const TSDataRange& path = *r.SData[q][p];
      EXPECT_EQ(path.ReceiverPort, q);
      EXPECT_EQ(path.SourcePort, p);
      // A path needs both of its ends connected. With n = 2, SData[1][0] holds points, while
      // SData[2][0] and SData[0][2] are empty. This does not hold for a full rebuild after the
      // count has shrunk, so that test makes its own checks instead of calling this helper.
      EXPECT_EQ(path.Count(), (p < n && q < n) ? points : 0) << "path " << q << "," << p;
    }
  }
}

}  // namespace

class NewRangeOnAnalyzers : public ChannelTest, public ::testing::WithParamInterface<int32_t> {};

// The grid belongs to the range and has 201 points even with no analyzer at all. What varies with
// the parameter is how many ports and paths hold points of that grid.
TEST_P(NewRangeOnAnalyzers, HoldsDefaultGridAndPointsOfConnectedPortsOnly) {
  const int32_t n = GetParam();
  Scanner.Analyzers = n;
  TMultyRange* r = NewRange();

  EXPECT_EQ(r->NPoints, 201);
  ASSERT_EQ(r->Count(), 201);
  EXPECT_DOUBLE_EQ(r->MinFrequency, 85.0);
  EXPECT_DOUBLE_EQ(r->MaxFrequency, 5400.0);
  EXPECT_DOUBLE_EQ(r->Points[0].Frequency, 85.0);
  EXPECT_DOUBLE_EQ(r->Points[200].Frequency, 5400.0);
  // The fixed frequency starts in the middle of the limits: (85 + 5400) / 2 = 2742.5.
  EXPECT_DOUBLE_EQ(r->FixedFreq, (85.0 + 5400.0) * 0.5);
  EXPECT_EQ(r->CommonIFBW, 10000);
  EXPECT_EQ(r->AverageFactor, 10);
  EXPECT_EQ(r->FOMAdjPeriod, 2);
  EXPECT_TRUE(r->CorrectionEnabled);
  EXPECT_FALSE(r->Active);
  EXPECT_FALSE(r->Rebuilding);
  EXPECT_EQ(r->GetSegmentCount(), 1);
  // The default segment has no width: its two points both lie at 85, so it is valid as a table
  // entry but spans no band.
  EXPECT_EQ(r->Segments[0].Points, 2);
  EXPECT_DOUBLE_EQ(r->Segments[0].Start, 85.0);
  EXPECT_DOUBLE_EQ(r->Segments[0].Stop, 85.0);
  EXPECT_EQ(r->RebuildTime, ovra::platform::GetTickMs());
  ExpectPortsAndPaths(*r, n, 201);

  // Fresh records carry their start values.
  if (n > 0) {
    // This needs the guard on n: with no analyzer the point lists of port 0 and its paths are
    // empty, and index 7 would lie outside them.
    const TSDataPoint& d = r->SData[0][0]->Points[7];
    EXPECT_DOUBLE_EQ(d.Frequency, r->Points[7].Frequency);
    EXPECT_TRUE(IsNoData(d.Receiver));
    EXPECT_TRUE(IsNoData(d.Corrected));
    EXPECT_TRUE(IsNoData(r->Ports[0]->Points[7].Reference));
  }
  // NaN compares unequal to everything, itself included, so an equality check could not detect it.
  EXPECT_TRUE(std::isnan(r->Points[5].MeasuredPower));  // no reading yet
}

// The values take in both ends of the range: 0 leaves all ports empty and 16 equals MaxPorts, so
// no port is left empty.
INSTANTIATE_TEST_SUITE_P(AnalyzerCounts, NewRangeOnAnalyzers, ::testing::Values(0, 1, 3, 16));

// Creating a range enters it in the scanner's container in order of creation, and Free takes it
// out again. The later range then moves up to index 0.
TEST_F(ChannelTest, RangeJoinsTheScannerAndLeavesItWhenFreed) {
  TMultyRange* a = NewRange();
  TMultyRange* b = NewRange();
  ASSERT_EQ(Scanner.Container.Count(), 2u);
  EXPECT_EQ(Scanner.Container[0], a);
  EXPECT_EQ(Scanner.Container[1], b);
  a->Free();
  ASSERT_EQ(Scanner.Container.Count(), 1u);
  EXPECT_EQ(Scanner.Container[0], b);
}

// The analyzer count is brought into 0..16 at both ends: 40 fills sixteen ports and -3 counts as
// none. The second half also shows that a full rebuild empties ports that held points before.
TEST_F(ChannelTest, AnalyzerCountAboveSixteenIsBounded) {
  Scanner.Analyzers = 40;
  TMultyRange* r = NewRange();
  ExpectPortsAndPaths(*r, 16, 201);
  Scanner.Analyzers = -3;
  r->Rebuild(false);
  ExpectPortsAndPaths(*r, 0, 201);
}

TEST_F(ChannelTest, UpdateNestingDefersToOneRebuildAtTheOutermostEnd) {
  Scanner.Analyzers = 2;
  TMultyRange* r = NewRange();
  Listen(*r);
  const int32_t cursorsBefore = Ui.BusyShown;

  // Two opens bring the update count to 2. The first EndUpdate lowers it to 1 and must do nothing
  // visible; the second lowers it from 1 to 0, and that step runs the rebuild.
  r->BeginUpdate();
  r->BeginUpdate();
  r->SetSweepMode(1);
  r->SetPointCount(11);
  EXPECT_EQ(r->Count(), 201) << "no rebuild while an update is open";
  // Events and rebuilds are separate: a setter reports its stimulus change at once, even while the
  // rebuild it asks for is held back.
  EXPECT_EQ(Log, (std::vector<std::string>{"stim", "stim"})) << "each setter still fires its own event";
  r->EndUpdate();
  EXPECT_EQ(r->Count(), 201);
  EXPECT_EQ(Ui.BusyShown, cursorsBefore);
  r->EndUpdate();

  EXPECT_EQ(r->Count(), 11);
  EXPECT_EQ(r->Ports[1]->Count(), 11);
  EXPECT_EQ(r->SData[1][0]->Count(), 11);
  EXPECT_EQ(Ui.BusyShown, cursorsBefore + 1) << "exactly one rebuild";
  // The outermost EndUpdate adds the last two entries. The range event comes before the stimulus
  // event, so a stimulus handler already sees the new grid.
  EXPECT_EQ(Log, (std::vector<std::string>{"stim", "stim", "range", "stim"}));
}

// A rebuild with the argument true renews just the ports and paths. The grid does not change, so
// it neither waits for the open update nor fires an event.
TEST_F(ChannelTest, PortsOnlyRebuildRunsInsideAnUpdateWithoutRangeChange) {
  TMultyRange* r = NewRange();
  Listen(*r);
  r->BeginUpdate();
  Scanner.Analyzers = 2;
  r->Rebuild(true);
  EXPECT_TRUE(Log.empty());
  ExpectPortsAndPaths(*r, 2, 201);
  r->EndUpdate();
}

// Rebuilds are held back while the count is positive, not whenever it differs from zero. One
// EndUpdate too many therefore cannot block the channel: at -1, SetPointCount still rebuilds.
TEST_F(ChannelTest, EndUpdateBelowZeroLetsRebuildsRun) {
  TMultyRange* r = NewRange();
  Listen(*r);
  r->EndUpdate();  // unbalanced: count -1, no rebuild (it was not 1)
  EXPECT_EQ(r->UpdateCount, -1);
  EXPECT_TRUE(Log.empty());
  r->SetPointCount(3);
  EXPECT_EQ(r->Count(), 3);
}

// A channel made before any analyzer connected must give its first port
// points for the grid when the first analyzer arrives, and every further
// port copies them.
TEST_F(ChannelTest, PortsOnlyRebuildAfterFirstConnectBuildsPortZero) {
  TMultyRange* r = NewRange();
  ExpectPortsAndPaths(*r, 0, 201);
  Scanner.Analyzers = 1;
  r->Rebuild(true);
  ExpectPortsAndPaths(*r, 1, 201);
  // Index 200 is the last of 201 points, so it must land on the upper limit. That shows port 0 was
  // built on the whole grid, not merely given the right number of points.
  EXPECT_DOUBLE_EQ(r->Ports[0]->Points[200].Frequency, 5400.0);
  Scanner.Analyzers = 3;
  r->Rebuild(true);
  ExpectPortsAndPaths(*r, 3, 201);
  EXPECT_DOUBLE_EQ(r->Ports[2]->Points[100].Frequency, r->Ports[0]->Points[100].Frequency);
}

// The values 77 and 123.0 are planted because the grid would not produce them. Finding them on
// port 1 proves that its points are copied from port 0 and not computed again.
TEST_F(ChannelTest, PortsOnlyRebuildKeepsPortZeroAndCopiesIt) {
  Scanner.Analyzers = 1;
  TMultyRange* r = NewRange();
  r->Ports[0]->Points[4].Settings[3] = 77;
  r->Ports[0]->Points[4].Frequency = 123.0;
  Scanner.Analyzers = 2;
  r->Rebuild(true);
  EXPECT_EQ(r->Ports[0]->Points[4].Settings[3], 77) << "port 0 keeps its points";
  EXPECT_EQ(r->Ports[1]->Points[4].Settings[3], 77);
  EXPECT_DOUBLE_EQ(r->Ports[1]->Points[4].Frequency, 123.0);
  // The copy takes over settings and frequency, while the reading starts out as no data.
  EXPECT_TRUE(IsNoData(r->Ports[1]->Points[4].Reference));
}

TEST_F(ChannelTest, ShrinkingAnalyzerCountKeepsPathsIntoRemainingSources) {
  Scanner.Analyzers = 3;
  TMultyRange* r = NewRange();
  // Each planted value marks a path with a different fate: [2][0] and [2][1] run from the dropped
  // receiver into remaining sources, [0][2] has the dropped source, and [1][0] joins two remaining
  // ports.
  r->SData[2][0]->Points[5].Receiver = TComplex(0.5, 0.25);
  r->SData[2][1]->Points[6].Corrected = TComplex(0.1, 0.2);
  r->SData[0][2]->Points[5].Receiver = TComplex(0.7, 0.0);
  r->SData[1][0]->Points[5].Receiver = TComplex(0.3, 0.0);

  // Going from 3 to 2 drops port 2, both as a receiver and as a source. The two roles are treated
  // differently below.
  Scanner.Analyzers = 2;
  r->Rebuild(false);

  // The paths among the remaining ports are rebuilt on the grid: fresh points.
  EXPECT_EQ(r->SData[1][0]->Count(), 201);
  EXPECT_TRUE(IsNoData(r->SData[1][0]->Points[5].Receiver));
  // The paths from a dropped receiver into a remaining source are left as
  // they were.

  EXPECT_EQ(r->SData[2][0]->Count(), 201);
  EXPECT_EQ(r->SData[2][0]->Points[5].Receiver, TComplex(0.5, 0.25));
  EXPECT_EQ(r->SData[2][1]->Points[6].Corrected, TComplex(0.1, 0.2));
  // All paths of the dropped source lose their points, whichever receiver they belong to, and so
  // does the value planted in [0][2].
  for (int q = 0; q < 16; ++q) EXPECT_EQ(r->SData[q][2]->Count(), 0) << q;
  EXPECT_EQ(r->Ports[2]->Count(), 0);
  EXPECT_EQ(r->SData[1][1]->Count(), 201);
}

TEST_F(ChannelTest, RebuildResetsAverageCountAndStampsTime) {
  TMultyRange* r = NewRange();
  r->AverageCount = 4;
  // The clock has to move first, or a stamp left over from construction would equal the current
  // tick and the check below would prove nothing.
  Clock.AdvanceMs(1234);
  r->Rebuild(true);
  EXPECT_EQ(r->AverageCount, 0);
  EXPECT_EQ(r->RebuildTime, ovra::platform::GetTickMs());
}

// The handler runs in the middle of the rebuild, so its exception leaves through the rebuild. The
// flag and the busy cursor must be put back on that way out too, or the channel would stay marked
// as rebuilding.
TEST_F(ChannelTest, RebuildingAndCursorAreRestoredWhenAHandlerThrows) {
  Scanner.Analyzers = 1;
  TMultyRange* r = NewRange();
  bool rebuildingInHandler = false;
  r->OnRangeChange = [&](TFObject*) {
    rebuildingInHandler = r->Rebuilding;
    EXPECT_EQ(Ui.Cursor, 1);
    throw std::runtime_error("handler failed");
  };
  EXPECT_THROW(r->SetPointCount(11), std::runtime_error);
  EXPECT_TRUE(rebuildingInHandler);
  EXPECT_FALSE(r->Rebuilding);
  EXPECT_EQ(Ui.Cursor, 0);
  // Equal counts mean that each time the busy cursor was shown it was also restored, including the
  // time that ended in the exception.
  EXPECT_EQ(Ui.BusyShown, Ui.Restored);
}

// At its end a rebuild puts back the value the flag had before instead of clearing it. Otherwise a
// rebuild inside a longer operation would end the outer one's protection too early.
TEST_F(ChannelTest, RebuildKeepsAnOuterRebuildingFlag) {
  TMultyRange* r = NewRange();
  r->Rebuilding = true;  // e.g. a power reading waiting in a nested loop
  r->SetPointCount(11);
  EXPECT_TRUE(r->Rebuilding);
}

// Unlike Rebuild(false), this call does not wait for the open update: the new points are there
// before any EndUpdate.
TEST_F(ChannelTest, RebuildWithOffsetsBuildsWhileUpdatingAndFiresNothing) {
  Scanner.Analyzers = 2;
  TMultyRange* r = NewRange();
  Listen(*r);
  r->BeginUpdate();
  // The field is written directly because SetPointCount would log a stimulus event, and the log
  // must still be empty at the end.
  r->NPoints = 65;
  r->AverageCount = 3;
  // The average count is reset but the time stamp must stay. Moving the clock by 50 ms makes a new
  // stamp distinguishable from the old one.
  const uint32_t stamp = r->RebuildTime;
  Clock.AdvanceMs(50);
  std::array<double, 16> a{}, b{};
  a.fill(-0.00032);
  b.fill(0.00032);
  r->RebuildWithOffsets(a, b);
  EXPECT_EQ(r->Count(), 65);
  ExpectPortsAndPaths(*r, 2, 65);
  EXPECT_EQ(r->AverageCount, 0);
  EXPECT_EQ(r->RebuildTime, stamp);
  EXPECT_TRUE(Log.empty());
  EXPECT_FALSE(r->Rebuilding);
  EXPECT_EQ(Ui.Cursor, 0);
}

// The copy takes the channel-wide settings and the segment table. Port settings, source switches,
// handlers, calibration and the active state start from their defaults, so nearly everything set
// here differs from its default to make the two groups tell apart.
TEST_F(ChannelTest, CopyKeepsStimulusAndSegmentsWithDefaultPortSettings) {
  Device.Model = 7;
  Scanner.Analyzers = 2;
  TMultyRange* s = NewRange();
  s->SetSweepMode(1);
  s->SetStartFrequency(10.0);
  s->SetStopFrequency(1000.0);
  s->SetPointCount(51);
  s->SetIFBandwidth(300);
  s->SetOutputPower(-12.0);
  s->SetAverageEnabled(true);
  s->SetAverageFactor(7);
  s->SegmentListPower = true;
  TSegment extra{2000.0, 3000.0, 5, 100, 1.5, -20.0};
  s->Segments.Add(extra);
  s->FOMState = true;
  s->ExtSelectPort = 3;
  s->FreqCenterPriority = true;
  s->SetActive(true);
  s->SetCorrectionEnabled(false);
  // The pointer just has to differ from null, so that the nullptr found in the copy shows the
  // attachment was not carried over.
  s->SetCalibration(reinterpret_cast<TCalibr*>(0x10));
  s->Ports[1]->FOMOffset = 5.0;
  s->Ports[0]->ZConvValue = 75.0;
  s->SetSourceEnabled(1, true);
  s->OnRangeChange = [](TFObject*) {};

  TMultyRange* c = CopyRange(*s);
  EXPECT_EQ(Scanner.Container.Count(), 2u);
  EXPECT_EQ(c->SweepMode, 1);
  EXPECT_DOUBLE_EQ(c->MinFrequency, 10.0);
  EXPECT_DOUBLE_EQ(c->MaxFrequency, 1000.0);
  EXPECT_EQ(c->NPoints, 51);
  EXPECT_EQ(c->CommonIFBW, 300);
  EXPECT_DOUBLE_EQ(c->OutputPower, -12.0);
  EXPECT_TRUE(c->AverageEnabled);
  EXPECT_EQ(c->AverageFactor, 7);
  EXPECT_TRUE(c->SegmentListPower);
  ASSERT_EQ(c->GetSegmentCount(), 2);
  EXPECT_DOUBLE_EQ(c->Segments[1].Stop, 3000.0);
  EXPECT_EQ(c->Segments[1].IFBW, 100);
  EXPECT_TRUE(c->FOMState);
  EXPECT_EQ(c->ExtSelectPort, 3);
  EXPECT_TRUE(c->FreqCenterPriority);
  // The same grid.
  ASSERT_EQ(c->Count(), s->Count());
  // The frequencies are compared exactly, not approximately: the copy has to measure at the very
  // same points.
  for (int32_t i = 0; i < c->Count(); ++i) EXPECT_EQ(c->Points[i].Frequency, s->Points[i].Frequency);
  ExpectPortsAndPaths(*c, 2, 51);
  // Not copied.
  EXPECT_FALSE(c->Active);
  EXPECT_TRUE(c->CorrectionEnabled);
  EXPECT_EQ(c->Calibration, nullptr);
  EXPECT_FALSE(c->OnRangeChange);
  EXPECT_DOUBLE_EQ(c->Ports[1]->FOMOffset, 0.0);
  EXPECT_DOUBLE_EQ(c->Ports[0]->ZConvValue, 50.0);
  EXPECT_FALSE(c->GetSourceEnabled(1));
  EXPECT_EQ(c->AverageCount, 0);
}

TEST_F(ChannelTest, ActiveAndSourceFlagsResetAveraging) {
  Scanner.Analyzers = 2;
  TMultyRange* r = NewRange();
  Listen(*r);

  // The two setters differ when nothing changes. SetActive leaves the average count alone, while
  // SetSourceEnabled resets it anyway and merely holds back the event.
  r->AverageCount = 5;
  r->SetActive(false);  // unchanged
  EXPECT_EQ(r->AverageCount, 5);
  r->SetActive(true);
  EXPECT_EQ(r->AverageCount, 0);

  r->AverageCount = 5;
  r->SetSourceEnabled(1, false);  // unchanged flag: count reset, no event
  EXPECT_EQ(r->AverageCount, 0);
  EXPECT_TRUE(Log.empty());
  r->SetSourceEnabled(1, true);
  EXPECT_TRUE(r->GetSourceEnabled(1));
  EXPECT_EQ(Log, (std::vector<std::string>{"range"}));
  // Port numbers outside 0..15 are ignored by the setter and read as false by the getter, so the
  // log stays at the one entry from port 1.
  r->SetSourceEnabled(16, true);  // no such port
  r->SetSourceEnabled(-1, true);
  EXPECT_FALSE(r->GetSourceEnabled(16));
  EXPECT_EQ(Log.size(), 1u);
}

// Switching the power measurement makes earlier results unusable, so the scan position, the
// average count and the paths' measured counts all go back to 0. Setting the same value again
// fires no second event.
TEST_F(ChannelTest, PowerMeasurementResetsScanProgress) {
  Scanner.Analyzers = 1;
  TMultyRange* r = NewRange();
  Listen(*r);
  r->ScanStartPoint = 9;
  r->AverageCount = 2;
  r->SData[0][0]->MeasuredCount = 17;
  r->SetPowerMeasurement(true);
  EXPECT_EQ(r->ScanStartPoint, 0);
  EXPECT_EQ(r->AverageCount, 0);
  EXPECT_EQ(r->GetMeasuredCount(0, 0), 0);
  EXPECT_EQ(Log, (std::vector<std::string>{"range"}));
  r->SetPowerMeasurement(true);
  EXPECT_EQ(Log.size(), 1u);
}

TEST_F(ChannelTest, ResetSourceProgressClearsTheSourceColumn) {
  Scanner.Analyzers = 2;
  TMultyRange* r = NewRange();
  // Column 0 is filled as well, so that a reset reaching beyond source 1 would show.
  for (int i = 0; i < 16; ++i) {
    r->SData[i][1]->LastUpdatedPoint = 10;
    r->SData[i][1]->MeasuredCount = 10;
    r->SData[i][0]->LastUpdatedPoint = 10;
  }
  r->ResetSourceProgress(1);
  for (int i = 0; i < 16; ++i) {
    // -1 stands for no point updated yet, because 0 is already the index of a real point. The
    // getters give the same -1 and 0 for ports that do not exist.
    EXPECT_EQ(r->GetLastUpdatedPoint(i, 1), -1);
    EXPECT_EQ(r->GetMeasuredCount(i, 1), 0);
    EXPECT_EQ(r->GetLastUpdatedPoint(i, 0), 10);
  }
  r->ResetSourceProgress(16);  // outside: nothing
  EXPECT_EQ(r->GetLastUpdatedPoint(16, 0), -1);
  EXPECT_EQ(r->GetMeasuredCount(0, -1), 0);
}

TEST_F(ChannelTest, CalibrationLookupsGoThroughTheCalibrationModule) {
  TMultyRange* r = NewRange();
  EXPECT_EQ(r->GetCalRange(0, 1), nullptr) << "no calibration attached";
  // The address serves as a mark to recognise the store by; the test compares it and does not read
  // through it.
  auto* store = reinterpret_cast<TCalibr*>(0x40);
  r->SetCalibration(store);
  r->SetCalibration(nullptr);
  EXPECT_EQ(r->Calibration, store) << "none keeps the previous store";
  EXPECT_EQ(r->GetCalRange(2, 1), Calibration.Answer);
  ASSERT_EQ(Calibration.Lookups.size(), 1u);
  EXPECT_EQ(Calibration.Lookups[0].Store, store);
  EXPECT_EQ(Calibration.Lookups[0].I, 2);
  EXPECT_EQ(Calibration.Lookups[0].J, 1);
  EXPECT_EQ(r->GetFactoryCalRange(3), Calibration.FactoryAnswer);
  EXPECT_EQ(Calibration.FactoryLookups, std::vector<int32_t>{3});
  // A port number out of range gives null while the module is still installed, so this null comes
  // from the bounds check and not from the missing service tested next.
  EXPECT_EQ(r->GetCalRange(16, 0), nullptr);
  ChannelServices.Calibration = nullptr;
  EXPECT_EQ(r->GetCalRange(2, 1), nullptr);
  EXPECT_EQ(r->GetFactoryCalRange(3), nullptr);
}

TEST_F(ChannelTest, RangeWorksWithoutAnyServiceInstalled) {
  ChannelServices = TChannelServices{};
  // With no scanner installed there is none to supply the owner, so the test brings its own
  // container.
  TFContainer owner;
  TMultyRange* r = TFObject::Create<TMultyRange>(&owner);
  EXPECT_EQ(r->Count(), 201);
  // Without a device both limits are 0, and all 201 points collapse onto 0. A start of 100 is then
  // brought back to 0 too.
  EXPECT_DOUBLE_EQ(r->MinFrequency, 0.0);
  EXPECT_DOUBLE_EQ(r->Points[200].Frequency, 0.0);
  ExpectPortsAndPaths(*r, 0, 201);
  r->SetStartFrequency(100.0);
  EXPECT_DOUBLE_EQ(r->MinFrequency, 0.0);
}

TEST_F(ChannelTest, HasPortAndPathAreBoundsSafe) {
  TMultyRange* r = NewRange();
  EXPECT_TRUE(r->HasPort(0));
  EXPECT_TRUE(r->HasPort(15));
  EXPECT_FALSE(r->HasPort(16));
  EXPECT_FALSE(r->HasPort(-1));
  EXPECT_TRUE(r->HasPath(15, 15));
  EXPECT_FALSE(r->HasPath(15, 16));
  EXPECT_FALSE(r->HasPath(-1, 0));
}

TEST_F(ChannelTest, RawPointAccessorsStayInsideThePortsPoints) {
  Scanner.Analyzers = 1;
  TMultyRange* r = NewRange();
  r->Ports[0]->Points[3].Settings[0] = 42;
  TPointWords w{};
  // The -1 is a marker: if it is still there after a call, the accessor left the buffer alone for
  // that index.
  w[0] = -1;
  r->Ports[0]->GetRawPointSettings(3, w);
  EXPECT_EQ(w[0], 42);
  w[0] = -1;
  r->Ports[0]->GetRawPointSettings(201, w);
  EXPECT_EQ(w[0], -1);
  r->Ports[0]->GetRawPointSettings(-1, w);
  EXPECT_EQ(w[0], -1);
  // Where there is no such point the accessor answers 85. Port 5 is not connected, so even its
  // index 0 is outside.
  EXPECT_DOUBLE_EQ(r->Ports[0]->GetRawPointFrequency(201), 85.0);
  EXPECT_DOUBLE_EQ(r->Ports[5]->GetRawPointFrequency(0), 85.0);
}

// A rebuild on an unchanged point count reuses the lists' storage; the
// records must still come out as fresh records of the new grid.
TEST_F(ChannelTest, RebuildOnTheSameCountGivesFreshRecords) {
  Scanner.Analyzers = 2;
  TMultyRange* r = NewRange();
  r->SData[1][0]->Points[3].Receiver = TComplex(0.5, 0.5);
  r->SData[1][0]->Points[3].ErrorCorrected = TComplex(0.5, 0.5);
  r->SData[0][1]->Points[3].Corrected = TComplex(0.5, 0.5);
  r->Ports[1]->Points[3].Reference = TComplex(2.0, 1.0);
  r->Ports[1]->Points[3].Settings[5] = 5;
  r->Points[3].MeasuredPower = -3.0;

  r->SetStartFrequency(1000.0);
  ASSERT_EQ(r->Count(), 201);
  const double f3 = r->Points[3].Frequency;
  // Point k lies at start + span * k / (count - 1), which gives 1000 + 4400 * 3 / 200 = 1066 for
  // point 3.
  EXPECT_DOUBLE_EQ(f3, 1000.0 + (5400.0 - 1000.0) * 3 / 200);
  EXPECT_TRUE(std::isnan(r->Points[3].MeasuredPower));
  EXPECT_TRUE(IsNoData(r->SData[1][0]->Points[3].Receiver));
  EXPECT_TRUE(IsNoData(r->SData[1][0]->Points[3].ErrorCorrected));
  EXPECT_TRUE(IsNoData(r->SData[0][1]->Points[3].Corrected));
  EXPECT_EQ(r->SData[0][1]->Points[3].Frequency, f3);
  EXPECT_TRUE(IsNoData(r->Ports[1]->Points[3].Reference));
  EXPECT_EQ(r->Ports[1]->Points[3].Settings[5], 0);
  EXPECT_EQ(r->Ports[1]->Points[3].Frequency, f3);
}

TEST_F(ChannelTest, ResetSegmentsRebuildsOnlyInSegmentSweep) {
  Scanner.Analyzers = 1;
  TMultyRange* r = NewRange();
  Listen(*r);
  // Adding to the table directly bypasses the setters, so neither a rebuild nor an event comes
  // from this line.
  r->Segments.Add({1000.0, 2000.0, 11, 100, 0.0, 0.0});
  r->ResetSegments();
  EXPECT_EQ(r->GetSegmentCount(), 1);
  EXPECT_TRUE(Log.empty());
  r->Segments.Add({1000.0, 2000.0, 11, 100, 0.0, 0.0});
  r->SetSweepMode(4);
  // Mode 4 sweeps the segment table: 2 points from the default segment and 11 from the added one
  // make 13.
  EXPECT_EQ(r->Count(), 13);
  Log.clear();
  r->ResetSegments();
  EXPECT_EQ(Log, (std::vector<std::string>{"range"}));
  ASSERT_EQ(r->Count(), 2);
  // Both points of the default segment lie at 85, so the last one is at the start frequency and
  // not at the upper limit.
  EXPECT_EQ(r->Points[1].Frequency, 85.0);
  TSegment s;
  r->GetSegment(0, s);
  EXPECT_EQ(s.Points, 2);
  EXPECT_EQ(s.IFBW, 10000);
  EXPECT_EQ(s.Power, GetDefaultPower());
}
