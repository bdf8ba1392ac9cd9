// The scan list and the frame every command builder shares: which channels
// get items, the order of points in forward and reverse sweeps, end
// markers, one-point channels, timing commands, per-slot lists and the
// scanner's channel services.
#include <gtest/gtest.h>

#include "EngineTestSupport.h"

using namespace engine_test;

namespace {

class ScanListTest : public EngineTest {
 protected:
  ScanListTest() {
    SetModel(0);
    Jasso->MeasureDelay = 100;     // 20 units
    Jasso->BackScanDelay = 20000;  // 4000 units
  }

  // Gives every point of a port distinct signal fields (N = 100 + i).
  static void Mark(TMultyRange* r, int32_t port) {
    for (int32_t i = 0; i < r->Count(); ++i) {
      TPointSettings s;
      s.Signal.RefDivider = 1;
      s.Signal.N = 100 + i;
      s.Signal.Prescaler = 2;
      s.Heterodyne.N = 200 + port;
      Inject(r, port, i, s);
    }
  }
  // N of the signal group of a point command.
  static int SignalN(const TCmdRequest& c) { return U16(c, 6) >> 7; }
};

TEST_F(ScanListTest, OneItemPerActiveRangeInChildOrderAndEventAlwaysFires) {
  int fired = 0;
  Scan->OnScanListChange = [&](TFObject* sender) {
    EXPECT_EQ(sender, Scan.get());
    ++fired;
  };
  Scan->BuildScanList();
  EXPECT_TRUE(Scan->FScanList.empty());
  EXPECT_EQ(fired, 1);

  TMultyRange* a = NewRange(3, 100, 200);
  TMultyRange* b = NewRange(4, 100, 200);
  TMultyRange* c = NewRange(5, 100, 200);
  b->SetActive(false);
  Scan->BuildScanList();
  ASSERT_EQ(Scan->FScanList.size(), 2u);
  EXPECT_EQ(Scan->FScanList[0].Range, a);
  EXPECT_EQ(Scan->FScanList[1].Range, c);
  EXPECT_EQ(fired, 2);
  EXPECT_FALSE(Scan->FPowerMeterNeeded);
}

TEST_F(ScanListTest, InactiveRangeMeasuringPowerStillNeedsThePowerMeter) {
  TMultyRange* a = NewRange(3, 100, 200);
  a->SetActive(false);
  a->PowerMeasurement = true;
  Scan->BuildScanList();
  EXPECT_TRUE(Scan->FScanList.empty());
  EXPECT_TRUE(Scan->FPowerMeterNeeded);
}

TEST_F(ScanListTest, ForwardSweepListsBlocksTimingPointsAndEndMarker) {
  TMultyRange* r = NewRange(3, 100, 200);
  Mark(r, 0);
  Scan->BuildScanList();
  const TOutBlock& l = List(0, 0);
  EXPECT_EQ(Codes(l), (std::vector<uint16_t>{0xFFFD, 0xFFFC, 0, 0xFFFC, 1, 2, 0xFFFC, 0xFFFF}));
  // Timing: first point at least 2.5 ms, then point delay + measure delay,
  // then the back-scan delay before the end marker.
  EXPECT_EQ(U16(l[1], 2), 500);
  EXPECT_EQ(U16(l[3], 2), 220);
  EXPECT_EQ(U16(l[6], 2), 4000);
  for (const auto& t : {l[1], l[3], l[6]}) EXPECT_EQ(U16(t, 4), 0x030A);
  EXPECT_EQ(SignalN(l[2]), 100);
  EXPECT_EQ(SignalN(l[4]), 101);
  EXPECT_EQ(SignalN(l[5]), 102);
  // The end marker repeats the final point's payload, high part zero.
  for (size_t b = 2; b < 30; ++b) EXPECT_EQ(l[7].Bytes[b], l[5].Bytes[b]) << b;
  EXPECT_EQ(U16(l[7], 30), 0);
  EXPECT_EQ(l.capacity(), l.size());
}

TEST_F(ScanListTest, ReverseSweepRunsLastToFirstAndEndsOnPointZero) {
  TMultyRange* r = NewRange(4, 100, 200);
  r->SetSweepReverse(true);
  Mark(r, 0);
  Scan->BuildScanList();
  const TOutBlock& l = List(0, 0);
  EXPECT_EQ(Codes(l), (std::vector<uint16_t>{0xFFFD, 0xFFFC, 3, 0xFFFC, 2, 1, 0, 0xFFFC, 0xFFFF}));
  EXPECT_EQ(U16(l[1], 2), 500);  // the first point in sweep order is point 3
  EXPECT_EQ(SignalN(l[2]), 103);
  for (size_t b = 2; b < 30; ++b) EXPECT_EQ(l[8].Bytes[b], l[6].Bytes[b]) << b;
}

TEST_F(ScanListTest, OnePointChannelRepeatsBlocksAndForcedTimingBeforeEndMarker) {
  TMultyRange* r = NewRange(2, 100, 200);
  const TParamPoint p0 = r->Points[0];
  r->Points.DeleteAll();
  r->Points.Add(p0);
  Mark(r, 0);
  Scan->BuildScanList();
  const TOutBlock& l = List(0, 0);
  EXPECT_EQ(Codes(l), (std::vector<uint16_t>{0xFFFD, 0xFFFC, 0, 0xFFFD, 0xFFFC, 0xFFFF}));
  EXPECT_EQ(U16(l[4], 2), 4000);
  EXPECT_TRUE(SamePacket(l[3], l[0]));
}

TEST_F(ScanListTest, EqualTimingIsSentOnceEvenAcrossBuilds) {
  Jasso->BackScanDelay = 0;  // the end marker keeps the point timing
  TMultyRange* r = NewRange(5, 100, 200);
  Scan->BuildScanList();
  EXPECT_EQ(Codes(List(0, 0)), (std::vector<uint16_t>{0xFFFD, 0xFFFC, 0, 0xFFFC, 1, 2, 3, 4, 0xFFFF}));
  // A rebuild forces the first point's timing again; the cache carries over.
  Scan->BuildScanList();
  EXPECT_EQ(Codes(List(0, 0)), (std::vector<uint16_t>{0xFFFD, 0xFFFC, 0, 0xFFFC, 1, 2, 3, 4, 0xFFFF}));
  (void)r;
}

TEST_F(ScanListTest, RangeWithoutGridPointsGetsNoItemAndNoPointMinusOne) {
  TMultyRange* r = NewRange(3, 100, 200);
  r->Points.DeleteAll();
  int fired = 0;
  Scan->OnScanListChange = [&](TFObject*) { ++fired; };
  Scan->BuildScanList();
  EXPECT_TRUE(Scan->FScanList.empty());
  EXPECT_EQ(fired, 1);
  // Built directly, an item of such a range holds nothing.
  Scan->FScanList.emplace_back();
  Scan->FScanList[0].Range = r;
  Scan->BuildItemCommands(0, 0);
  EXPECT_TRUE(List(0, 0).empty());
}

TEST_F(ScanListTest, PowerMeasurementBuildsOnlyTheScanStartPoint) {
  TMultyRange* r = NewRange(5, 100, 200);
  Mark(r, 0);
  r->PowerMeasurement = true;
  r->ScanStartPoint = 3;
  Scan->BuildScanList();
  const TOutBlock& l = List(0, 0);
  EXPECT_EQ(Codes(l), (std::vector<uint16_t>{0xFFFC, 3}));
  EXPECT_EQ(SignalN(l[1]), 103);
  r->ScanStartPoint = 0;
  Scan->BuildItemCommands(0, 0);
  EXPECT_EQ(Codes(List(0, 0)), (std::vector<uint16_t>{0xFFFD, 0xFFFC, 0}));
  // A start point beyond the grid builds nothing rather than a stray point.
  r->ScanStartPoint = 5;
  Scan->BuildItemCommands(0, 0);
  EXPECT_TRUE(List(0, 0).empty());
}

TEST_F(ScanListTest, EverySlotInUseGetsItsPortsSettings) {
  Scan->FSlotCount = 3;
  TMultyRange* r = NewRange(3, 100, 200);
  for (int p = 0; p < 3; ++p) Mark(r, p);
  Scan->BuildScanList();
  for (int slot = 0; slot < 3; ++slot) {
    const TOutBlock& l = List(0, slot);
    ASSERT_EQ(l.size(), 8u) << slot;
    EXPECT_EQ(U16(l[2], 12 + 4) >> 7, 200 + slot);  // heterodyne N of point 0
  }
  for (int slot = 3; slot < kScannerSlots; ++slot) EXPECT_TRUE(List(0, slot).empty());
}

TEST_F(ScanListTest, DelayCodesSaturateInsteadOfWrapping) {
  Jasso->MeasureDelay = 327600;  // 65520 units
  Jasso->BackScanDelay = 0;
  TMultyRange* r = NewRange(3, 100, 200);
  r->SetCommonDelay(320.0);  // 64000 units
  Scan->BuildScanList();
  const TOutBlock& l = List(0, 0);
  ASSERT_EQ(l[1].Code(), kCmdTiming);
  EXPECT_EQ(U16(l[1], 2), 0xFFFF);
}

TEST_F(ScanListTest, DelayCodeRulesPerModelKind) {
  Kelmo->MeasureDelay = 500;        // 100
  Kelmo->BackScanDelay = 50000;     // 10000
  Gorsa->GorsaMeasureDelay = 1000;  // 200 (kind 5)
  Ivrel->MeasureDelay = 200;        // 40
  Ivrel->SwitchDelay = 3000;        // 600
  struct Case {
    int kind;
    bool first;
    uint16_t code;
    uint16_t want;
  } cases[] = {
      {1, false, 5, 300},       {1, true, 0, 1500},          {1, false, 0xFFFF, 10000},
      {5, false, 5, 400},       {5, true, 0, 1500},          {5, false, 0xFFFF, 400},
      {9, false, 5, 240},       {9, true, 0, 2100},          {9, false, 0xFFFF, 240},
      {11, true, 0xFFFF, 200},  // outside the table: the point delay alone
  };
  for (const auto& c : cases) {
    SetModel(c.kind);
    EXPECT_EQ(Scan->GetDelayCode(0, c.code, c.first, 1.0), c.want) << c.kind << " " << c.first << " " << c.code;
  }
}

TEST_F(ScanListTest, ScannerIsTheChannelServiceAndOwnerOfTheRanges) {
  ASSERT_NE(ChannelServices.Scanner, nullptr);
  EXPECT_EQ(ChannelServices.Scanner->RangeOwner(), Scan.get());
  TMultyRange* r = NewRange(3, 100, 200);
  ASSERT_EQ(Scan->Count(), 1u);
  EXPECT_EQ((*Scan)[0], r);
  Scan->FSlotCount = 4;
  EXPECT_EQ(ChannelServiceCalls::AnalyzerCount(), 4);
  Scan->FRFOff = true;
  Scan->FBypassRipple = true;
  EXPECT_TRUE(ChannelServiceCalls::RFOff());
  EXPECT_TRUE(ChannelServiceCalls::BypassRipple());
  Scan->FRefOffset[2] = 0.0001;
  EXPECT_DOUBLE_EQ(ChannelServiceCalls::RefOffset(2), 0.0001);
  Scan->FReferenceSource = 1;
  EXPECT_EQ(ChannelServiceCalls::RefOffset(2), 0.0);
  EXPECT_EQ(ChannelServiceCalls::RefOffset(99), 0.0);
  Scan->FSweepState = 2;  // no transport open: hold
  EXPECT_EQ(ChannelServiceCalls::SweepState(), 0);

  auto* link = ChannelServices.Scanner;
  Scan.reset();  // frees the ranges and withdraws the service
  EXPECT_NE(ChannelServices.Scanner, link);
  EXPECT_EQ(ChannelServices.Scanner, nullptr);
}

TEST_F(ScanListTest, DirectRebuildOfASlotGivesTheSameListInExactStorage) {
  TMultyRange* r = NewRange(50, 100, 200);
  Mark(r, 0);
  Scan->BuildScanList();
  const TOutBlock first = List(0, 0);
  for (int k = 0; k < 3; ++k) {
    Scan->BuildItemCommands(0, 0);
    EXPECT_TRUE(SameList(List(0, 0), first));
    EXPECT_EQ(List(0, 0).capacity(), List(0, 0).size());
  }
  // A longer sweep in the same slot grows into fresh exact storage.
  r->SetPointCount(80);
  Scan->BuildItemCommands(0, 0);
  EXPECT_EQ(List(0, 0).size(), 80u + 5u);  // register block, three timing commands, end marker
  EXPECT_EQ(List(0, 0).capacity(), List(0, 0).size());
}

TEST_F(ScanListTest, SendingToASlotWithoutTransportDoesNothing) {
  TMultyRange* r = NewRange(3, 100, 200);
  Scan->BuildScanList();
  r->ScanStartPoint = 2;
  Scan->SendItemCommands(0);
  Scan->SendItemCommands(-1);
  Scan->SendItemCommands(16);
  EXPECT_EQ(r->ScanStartPoint, 2);
}

}  // namespace
