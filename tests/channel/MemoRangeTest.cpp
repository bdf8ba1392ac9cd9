// Memory range: the frozen stimulus and values of a stored trace, its keys
// and its binary point block.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "channel/ChannelFakes.h"
#include "channel/MemoRange.h"
#include "channel/Range.h"
#include "core/FastIni.h"
#include "core/MemoryStream.h"
#include "core/NoData.h"

namespace {

using channel_test::ChannelTest;

// Builds a small channel whose data kinds can be told apart by value, so a test can freeze a pair
// into a TMemoRange and see where its points came from. The byte helpers assemble the stored point
// block independently of the class that reads it.
class MemoRange : public ChannelTest {
 protected:
  MemoRange() {
    Scanner.Analyzers = 2;
    Scanner.SweepState = 2;
  }

  // Five points, 100..500 MHz, with distinct data in pair (1, 0).
  TMultyRange& Channel() {
    TMultyRange* r = NewRange();
    r->SetPointCount(5);
    r->SetStartFrequency(100.0);
    r->SetStopFrequency(500.0);
    // The real parts start at 1 (received), 2 (corrected) and 3 (reference) and the imaginary
    // parts differ too, so the value frozen for point 0 identifies its source. The reference data
    // belongs to source port 0 alone, not to the pair.
    for (int32_t k = 0; k < 5; ++k) {
      r->SetReceiverData(1, 0, k, TComplex{1.0 + k, 0.5});
      r->SetCorrectedData(1, 0, k, TComplex{2.0 + k, -0.5});
      r->SetReferenceData(0, k, TComplex{3.0 + k, 0.25});
    }
    return *r;
  }

  static std::vector<uint8_t> Le32(float v) {
    uint32_t u;
    std::memcpy(&u, &v, 4);
    // Shifting puts the lowest byte first whatever the byte order of the host, so the block comes
    // out little-endian.
    return {static_cast<uint8_t>(u), static_cast<uint8_t>(u >> 8), static_cast<uint8_t>(u >> 16),
            static_cast<uint8_t>(u >> 24)};
  }
  static std::vector<uint8_t> Le64(double v) {
    uint64_t u;
    std::memcpy(&u, &v, 8);
    std::vector<uint8_t> b(8);
    for (int i = 0; i < 8; ++i) b[static_cast<size_t>(i)] = static_cast<uint8_t>(u >> (8 * i));
    return b;
  }
  static void Append(std::vector<uint8_t>& to, const std::vector<uint8_t>& bytes) {
    to.insert(to.end(), bytes.begin(), bytes.end());
  }
  // The record the memory trace writes for a point, in either version.
  static void AppendRecord(std::vector<uint8_t>& to, int32_t version, double stimulus, const TComplex& v) {
    // A record is the stimulus, the level in dB and the angle in radians. Version 1 stores the
    // stimulus as a float, 4 + 4 + 4 = 12 bytes; any other version stores a double, 8 + 4 + 4 = 16
    // bytes.
    if (version == 1)
      Append(to, Le32(static_cast<float>(stimulus)));
    else
      Append(to, Le64(stimulus));
    // A zero value becomes minus infinity dB here and a value without data stays NaN; the decoding
    // tests below rely on both.
    Append(to, Le32(static_cast<float>(20.0 * std::log10(CAbs(v)))));
    Append(to, Le32(static_cast<float>(std::atan2(v.im, v.re))));
  }

  std::string IniPath() const {
    return (std::filesystem::temp_directory_path() / "ovra-memorange-test-never-written.ini").string();
  }
};

// Kind 0 freezes the corrected value, or the received one while RFOff is set; kind 1 the received
// value, kind 2 the reference of the source port and kind 3 the measured power.
TEST_F(MemoRange, FreezesTheStimulusAndTheValuesOfEachKind) {
  TMultyRange& r = Channel();
  struct Case {
    int32_t kind;
    bool rfOff;
    TComplex first;  // value of point 0
  } cases[] = {
      {0, false, {2.0, -0.5}}, {0, true, {1.0, 0.5}}, {1, false, {1.0, 0.5}},
      {2, false, {3.0, 0.25}}, {3, false, {std::nan(""), 0.0}},  // no power reading yet: no data
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    Scanner.RFOff = c.rfOff;
    TMemoRange m(r, 1, 0, c.kind);
    EXPECT_EQ(m.ReceiverPort, 1);
    EXPECT_EQ(m.SourcePort, 0);
    EXPECT_EQ(m.Owner, nullptr);
    ASSERT_EQ(m.Count(), 5);
    if (std::isnan(c.first.re)) {
      EXPECT_TRUE(std::isnan(m.Points[0].Value.re));
    } else {
      EXPECT_NEAR(m.Points[0].Value.re, c.first.re, 1e-22);
    }
    EXPECT_EQ(m.Points[0].Value.im, c.first.im);
    for (int32_t k = 0; k < 5; ++k) EXPECT_EQ(m.GetFrequency(k), 100.0 + 100.0 * k);
  }
  r.SetMeasuredPower(0, 4, 10.0);
  TMemoRange power(r, 1, 0, 3);
  EXPECT_NEAR(power.Points[4].Value.re, 10.0, 1e-12);  // 10 dBm = 10 mW
}

TEST_F(MemoRange, KeepsItsStimulusWhenTheChannelChangesLater) {
  TMultyRange& r = Channel();
  r.SetIFBandwidth(1000);
  r.SegmentListPower = true;
  r.FOMAdjPort = 3;
  TMemoRange m(r, 1, 0, 0);
  // From here on the channel has 11 points instead of 5 and no longer starts at 100 MHz, so a
  // range that looked back at its channel would fail the checks below.
  r.SetStartFrequency(1000.0);
  r.SetPointCount(11);
  EXPECT_EQ(m.NPoints, 5);
  EXPECT_EQ(m.MinFrequency, 100.0);
  EXPECT_EQ(m.MaxFrequency, 500.0);
  EXPECT_EQ(m.CommonIFBW, 1000);
  EXPECT_TRUE(m.SegmentListPower);
  EXPECT_EQ(m.FOMAdjPort, 3);
  EXPECT_EQ(m.Segments.Count(), r.Segments.Count());
  EXPECT_EQ(m.Count(), 5);
  EXPECT_EQ(m.GetFrequency(4), 500.0);
}

TEST_F(MemoRange, PowerSweepStoresPowersAndAnswersTheFixedFrequency) {
  Device.Model = 5;  // a model with a power range (-39..-3 dBm)
  TMultyRange& r = Channel();
  r.SetSweepMode(5);
  r.SetStartPower(-20.0);
  r.SetStopPower(-3.0);
  r.SetFixedFrequency(1234.5);
  for (int32_t k = 0; k < r.Count(); ++k) {
    r.SetCorrectedData(1, 0, k, TComplex{0.5, 0.0});
    // In a power sweep the stimulus of a point is its power, and the memory range keeps it in the
    // Frequency field of its own points.
    r.Points[static_cast<size_t>(k)].Power = -20.0 + 0.1 * k;  // the swept source powers
  }
  Scanner.RFOff = true;  // the final values all the same in a power sweep
  TMemoRange m(r, 1, 0, 0);
  ASSERT_EQ(m.Count(), r.Count());
  for (int32_t k = 0; k < m.Count(); ++k) {
    EXPECT_EQ(m.Points[static_cast<size_t>(k)].Frequency, static_cast<float>(r.Points[static_cast<size_t>(k)].Power));
    EXPECT_EQ(m.Points[static_cast<size_t>(k)].Value.re, 0.5);
    EXPECT_EQ(m.GetFrequency(k), 1234.5);
  }
}

TEST_F(MemoRange, UnknownKindGivesNoPoints) {
  TMultyRange& r = Channel();
  // The header fields are copied whatever the kind, so NPoints still says 5 while the point list
  // is empty. The two can disagree, and Count() is the one that gives the length of the list.
  for (int32_t kind : {4, 99, -1}) {
    TMemoRange m(r, 1, 0, kind);
    EXPECT_EQ(m.Count(), 0);
    EXPECT_EQ(m.NPoints, 5);
  }
}

TEST_F(MemoRange, FrequencyIsKeptInSinglePrecision) {
  TMultyRange& r = Channel();
  r.Points[1].Frequency = 1234.56789;
  TMemoRange m(r, 1, 0, 1);
  // Floats near 1234 lie about 0.00012 apart; 1234.56789 lands on 1234.567871, which GetFrequency
  // then returns.
  EXPECT_EQ(m.Points[1].Frequency, 1234.56789f);
  EXPECT_NEAR(m.GetFrequency(1), 1234.567871, 1e-6);
  r.Points[2].Frequency = 1e300;  // beyond single precision: infinite, not undefined
  TMemoRange big(r, 1, 0, 1);
  EXPECT_TRUE(std::isinf(big.Points[2].Frequency));
}

TEST_F(MemoRange, KeysRoundTripAndMissingKeysTakeTheDeviceDefaults) {
  TMultyRange& r = Channel();
  r.SetFixedFrequency(777.0);
  TMemoRange m(r, 1, 0, 0);
  m.CommonIFBW = 30;
  TSegment extra = TMultyRange::DefaultSegment();
  extra.Start = 200.0;
  extra.Stop = 300.0;
  extra.Points = 7;
  extra.IFBW = 300;
  extra.Delay = 1.5;
  extra.Power = -7.0;
  m.Segments.Clear();
  m.Segments.Add(TMultyRange::DefaultSegment());
  m.Segments.Add(extra);
  TFastIni ini(IniPath());
  m.SaveToIni(ini, "Memory0");
  EXPECT_EQ(ini.ReadInteger("Memory0", "SegmentCount", 0), 2);
  EXPECT_EQ(ini.ReadInteger("Memory0", "SegmentIFBW1", 0), 300);

  // Kind 9 gives no points, and the fields zeroed next can get their values back only from the
  // keys.
  TMemoRange back(r, 0, 0, 9);
  back.NPoints = 0;
  back.MinFrequency = back.MaxFrequency = back.FixedFreq = 0.0;
  back.LoadFromIni(ini, "Memory0");
  EXPECT_EQ(back.NPoints, 5);
  EXPECT_EQ(back.SweepMode, 0);
  EXPECT_EQ(back.MinFrequency, 100.0);
  EXPECT_EQ(back.MaxFrequency, 500.0);
  EXPECT_EQ(back.OutputPower, m.OutputPower);
  EXPECT_EQ(back.MinPower, m.MinPower);
  EXPECT_EQ(back.MaxPower, m.MaxPower);
  EXPECT_EQ(back.FixedFreq, 777.0);
  EXPECT_EQ(back.CommonIFBW, r.CommonIFBW);  // not saved: kept from construction
  ASSERT_EQ(back.Segments.Count(), 2u);
  const TSegment& s = back.Segments[1];
  EXPECT_EQ(s.Start, 200.0);
  EXPECT_EQ(s.Stop, 300.0);
  EXPECT_EQ(s.Points, 7);
  EXPECT_EQ(s.IFBW, 300);
  EXPECT_EQ(s.Delay, 1.5);
  EXPECT_EQ(s.Power, -7.0);

  // With no section to read, the fields take a whole-device sweep of 201 points, the middle of the
  // range as fixed frequency and a single 2-point segment. Loading keys leaves the frozen points
  // alone, so the 5 from construction remain.
  TMemoRange empty(r, 0, 0, 0);
  empty.LoadFromIni(ini, "Nothing");
  EXPECT_EQ(empty.NPoints, 201);
  EXPECT_EQ(empty.SweepMode, 0);
  EXPECT_EQ(empty.MinFrequency, GetDeviceMinFrequency());
  EXPECT_EQ(empty.MaxFrequency, GetDeviceMaxFrequency());
  EXPECT_EQ(empty.OutputPower, GetDefaultPower());
  EXPECT_EQ(empty.MinPower, GetDeviceMinPower());
  EXPECT_EQ(empty.MaxPower, GetDeviceMaxPower());
  EXPECT_EQ(empty.FixedFreq, (GetDeviceMinFrequency() + GetDeviceMaxFrequency()) * 0.5);
  ASSERT_EQ(empty.Segments.Count(), 1u);
  EXPECT_EQ(empty.Segments[0].Points, 2);
  EXPECT_EQ(empty.Count(), 5);  // the points are not touched
}

TEST_F(MemoRange, ReadRawDataReadsWholeRecordsOfEitherVersion) {
  TMultyRange& r = Channel();
  TMemoRange m(r, 1, 0, 0);
  // Counts follow from whole records, 12 bytes in version 1 and 16 otherwise: 40 / 16 = 2 with 8
  // bytes dropped, 40 / 12 = 3 with 4 dropped, 13 / 12 = 1, and 15 bytes hold no version 2 record
  // at all.
  struct Case {
    int32_t version;
    size_t bytes;
    int32_t points;
  } cases[] = {{2, 40, 2}, {1, 40, 3}, {0, 40, 2}, {2, 15, 0}, {1, 13, 1}, {2, 0, 0}, {1, 36, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "version " << c.version << ", " << c.bytes << " bytes");
    TMemoryStream stream(std::vector<uint8_t>(c.bytes, 0));
    stream.SetPosition(c.bytes);  // read from the start whatever the position
    // The same range is read into for each case; a read replaces the earlier points instead of
    // adding to them.
    m.ReadRawData(stream, c.version);
    EXPECT_EQ(m.Count(), c.points);
    for (const TMemoPoint& p : m.Points) EXPECT_EQ(p.Value.re, 1.0);  // 0 dB, 0 rad
  }
}

TEST_F(MemoRange, ReadRawDataDecodesTheWrittenRecords) {
  TMultyRange& r = Channel();
  TMemoRange m(r, 1, 0, 0);
  const TComplex values[] = {{0.5, 0.25}, {-0.01, 0.002}, {3.0, -4.0}};
  const double stimuli[] = {100.123456789, 2500.5, -12.25};
  for (int32_t version : {1, 2}) {
    SCOPED_TRACE(version);
    std::vector<uint8_t> bytes;
    for (int k = 0; k < 3; ++k) AppendRecord(bytes, version, stimuli[k], values[k]);
    bytes.push_back(0xAB);  // a stray byte of an incomplete record
    TMemoryStream stream(bytes);
    m.ReadRawData(stream, version);
    ASSERT_EQ(m.Count(), 3);
    for (int k = 0; k < 3; ++k) {
      const TMemoPoint& p = m.Points[static_cast<size_t>(k)];
      EXPECT_EQ(p.Frequency, static_cast<float>(stimuli[k]));
      // Level and angle are floats, so the error grows with the magnitude and the tolerance is
      // scaled by it: 5e-6 for 3 - 4i, about 1e-8 for the value near -40 dB.
      EXPECT_NEAR(p.Value.re, values[k].re, 1e-6 * CAbs(values[k]));
      EXPECT_NEAR(p.Value.im, values[k].im, 1e-6 * CAbs(values[k]));
    }
  }
}

// Values that are no measurement come back as they were written: no data
// (NaN decibels) as no data, an infinite value (+inf dB) infinite with the
// parts its angle gives, never the no data of infinity times a zero cosine
// or sine; zero (-inf dB) as zero.
TEST_F(MemoRange, ReadRawDataKeepsInfiniteValuesAndNoData) {
  TMultyRange& r = Channel();
  TMemoRange m(r, 1, 0, 0);
  const double inf = kInfinity;
  // The float nearest to pi/2 has a cosine of about -4e-8, and infinity times that would be minus
  // infinity, while a zero sine would give NaN. The entries on an axis therefore need the other
  // part to come back as exactly 0; the diagonal one has the angle pi/4 and keeps both parts
  // infinite.
  const TComplex values[] = {{inf, 0.0}, {-inf, 0.0}, {0.0, inf}, {0.0, -inf}, {inf, inf},
                             {std::nan(""), std::nan("")}, {0.0, 0.0}};
  std::vector<uint8_t> bytes;
  for (const TComplex& v : values) AppendRecord(bytes, 2, 100.0, v);
  TMemoryStream stream(bytes);
  m.ReadRawData(stream, 2);
  ASSERT_EQ(m.Count(), 7);
  for (int k = 0; k < 5; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(m.Points[static_cast<size_t>(k)].Value, values[k]);
  }
  EXPECT_TRUE(std::isnan(m.Points[5].Value.re) && std::isnan(m.Points[5].Value.im));
  EXPECT_EQ(m.Points[6].Value, (TComplex{0.0, 0.0}));
}

}  // namespace
