// Rebuilding ports that share a point law, and the copy a one-sweep
// measurement sweeps: only the measured source's paths hold points, every
// port holds the points it would compute itself.
#include <gtest/gtest.h>

#include <cstring>

#include "ChannelFakes.h"
#include "trace/TraceMath.h"

using namespace channel_test;

namespace {

// A scanner whose analyzers have their own reference offsets.
class OffsetScanner : public FakeScanner {
 public:
  std::array<double, TMultyRange::MaxPorts> Offsets{};
  double GetRefOffset(int32_t slot) const override {
    return slot >= 0 && slot < TMultyRange::MaxPorts ? Offsets[static_cast<size_t>(slot)] : 0.0;
  }
};

// Every raw point of port p is what the port computes for its grid point,
// frequency and settings bit for bit, and no point failed.
void ExpectComputedPoints(const TMultyRange& r, int32_t p) {
  const TSingleRange& port = *r.Ports[static_cast<size_t>(p)];
  ASSERT_EQ(port.Count(), r.Count()) << "port " << p;
  EXPECT_TRUE(port.FailedPoints.empty()) << "port " << p;
  for (int32_t k = 0; k < r.Count(); ++k) {
    TPointSettings settings{};
    double f = 0.0;
    ASSERT_TRUE(port.ComputePointSettings(r.Points[static_cast<size_t>(k)].Frequency,
                                          static_cast<double>(r.Points[static_cast<size_t>(k)].IFBW), settings, f));
    const TRawPoint& raw = port.Points[static_cast<size_t>(k)];
    const TPointWords words = settings.ToWords();
    EXPECT_EQ(raw.Frequency, f) << "port " << p << " point " << k;
    EXPECT_EQ(std::memcmp(&raw.Settings, &words, sizeof words), 0) << "port " << p << " point " << k;
    EXPECT_TRUE(IsNoData(raw.Reference));
  }
}

class OneSweepCopyTest : public ChannelTest {
 protected:
  OneSweepCopyTest() { ChannelServices.Scanner = &Offsets; }
  TMultyRange* NewRange() { return TFObject::Create<TMultyRange>(Offsets.RangeOwner()); }
  OffsetScanner Offsets;
};

}  // namespace

TEST_F(OneSweepCopyTest, PortsOfAOneSweepCopySharePointsByLawAndOthersComputeTheirOwn) {
  Device.Model = 7;
  Offsets.Analyzers = 4;
  TMultyRange* s = NewRange();
  s->BeginUpdate();
  s->SetStartFrequency(100.0);
  s->SetStopFrequency(3000.0);
  s->SetPointCount(31);
  s->EndUpdate();
  auto* r = TFObject::Create<TMultyRange>(Offsets.RangeOwner(), *s, 1);
  for (int32_t p = 0; p < 4; ++p) ExpectComputedPoints(*r, p);

  // Port 2 under another frequency-offset law, port 3 on an analyzer with
  // another reference offset: each computes its own points again.
  r->FOMState = true;
  r->Ports[2]->FOMOffset = 12.5;
  r->Ports[2]->FOMMultiplier = 2;
  Offsets.Offsets[3] = 0.25;
  EXPECT_TRUE(r->Ports[1]->SamePointLaw(*r->Ports[0]));
  EXPECT_FALSE(r->Ports[2]->SamePointLaw(*r->Ports[0]));
  EXPECT_FALSE(r->Ports[3]->SamePointLaw(*r->Ports[0]));
  r->Rebuild(false);
  for (int32_t p = 0; p < 4; ++p) ExpectComputedPoints(*r, p);
  EXPECT_NE(r->Ports[2]->Points[5].Frequency, r->Ports[0]->Points[5].Frequency);
  EXPECT_EQ(r->Ports[1]->Points[5].Frequency, r->Ports[0]->Points[5].Frequency);
  r->Free();
}

TEST_F(OneSweepCopyTest, OneSweepCopyHoldsOnlyTheMeasuredSourcesPaths) {
  Device.Model = 7;
  Offsets.Analyzers = 3;
  TMultyRange* s = NewRange();
  s->BeginUpdate();
  s->SetStartFrequency(10.0);
  s->SetStopFrequency(1000.0);
  s->SetPointCount(21);
  s->EndUpdate();

  for (const int32_t source : {0, 2}) {
    SCOPED_TRACE(source);
    auto* full = TFObject::Create<TMultyRange>(Offsets.RangeOwner(), *s);
    auto* one = TFObject::Create<TMultyRange>(Offsets.RangeOwner(), *s, source);
    EXPECT_EQ(full->PathSource, -1);
    EXPECT_EQ(one->PathSource, source);
    ASSERT_EQ(one->Count(), full->Count());
    for (int32_t p = 0; p < TMultyRange::MaxPorts; ++p) {
      const TSingleRange& a = *one->Ports[static_cast<size_t>(p)];
      const TSingleRange& b = *full->Ports[static_cast<size_t>(p)];
      ASSERT_EQ(a.Count(), b.Count()) << p;
      for (int32_t k = 0; k < a.Count(); ++k) {
        EXPECT_EQ(a.Points[static_cast<size_t>(k)].Frequency, b.Points[static_cast<size_t>(k)].Frequency);
        EXPECT_EQ(std::memcmp(&a.Points[static_cast<size_t>(k)].Settings, &b.Points[static_cast<size_t>(k)].Settings,
                              sizeof(TPointWords)),
                  0);
      }
      for (int32_t q = 0; q < TMultyRange::MaxPorts; ++q) {
        const TSDataRange& path = *one->SData[static_cast<size_t>(q)][static_cast<size_t>(p)];
        const bool held = p == source && q < 3;
        ASSERT_EQ(path.Count(), held ? 21 : 0) << q << "," << p;
        for (int32_t k = 0; k < path.Count(); ++k) {
          const TSDataPoint& d = path.Points[static_cast<size_t>(k)];
          EXPECT_EQ(d.Frequency, one->Points[static_cast<size_t>(k)].Frequency);
          EXPECT_TRUE(IsNoData(d.Receiver));
          EXPECT_TRUE(IsNoData(d.ErrorCorrected));
          EXPECT_TRUE(IsNoData(d.Corrected));
        }
      }
    }
    // A path that holds nothing answers like a missing point.
    const int32_t other = source == 0 ? 1 : 0;
    EXPECT_TRUE(IsNoData(one->GetErrorCorrectedData(other, other, 3)));
    one->Free();
    full->Free();
  }

  // A port outside 0..15 gives every path its points.
  auto* all = TFObject::Create<TMultyRange>(Offsets.RangeOwner(), *s, 16);
  EXPECT_EQ(all->PathSource, -1);
  EXPECT_EQ(all->SData[2][1]->Count(), 21);
  all->Free();
}
