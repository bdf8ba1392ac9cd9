// Per-point hardware settings of a port: the settings block layout, the
// synthesizer calls of every model kind (paths, windows, spur avoidance),
// failed points, the reference-offset sweep and the scanner's accessors.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "ChannelFakes.h"
#include "channel/PointSettings.h"
#include "channel/Range.h"
#include "core/NoData.h"

namespace {

using channel_test::ChannelTest;
using channel_test::FakeSynthesizers;

// ---------------------------------------------------------------------------
// The settings block

TEST(PointSettingsLayout, FieldsSitAtTheirWords) {
  // Apart from the flags, selector and paths, a word gets its own index plus one, so a field at
  // the wrong place shows up as a wrong number. The three 7-word records fill words 0 to 20, the
  // two 6-word STW records words 21 to 32, and the selector and the two paths words 33 to 35.
  TPointSettings s;
  s.Signal = TRffcFields{1, 2, 3, 4, 5, 6, 7};
  s.Heterodyne = TRffcFields{8, 9, 10, 11, 12, 13, 14};
  s.Transfer = TRffcFields{15, 16, 17, 18, 19, 20, 21};
  // The sixth word packs the flags, one per byte: half step in byte 0, low band in byte 1, tripler
  // in byte 2. The temporary array lives until the end of the full expression, long enough for
  // FromWords to read through the pointer.
  s.StwSignal = TStwFields::FromWords(std::array<int32_t, 6>{22, 23, 24, 25, 26, 0x00010100}.data());
  s.StwHeterodyne = TStwFields::FromWords(std::array<int32_t, 6>{28, 29, 30, 31, 32, 0x00000001}.data());
  s.IFSelector = 0x5A;
  s.IFPath = 2;
  s.RefPath = 2;

  const TPointWords w = s.ToWords();
  for (int k = 0; k <= 25; ++k) EXPECT_EQ(w[k], k + 1) << "word " << k;
  EXPECT_EQ(w[26], 0x00010100) << "STW signal flags: low band (byte 1) and tripler (byte 2)";
  EXPECT_EQ(s.StwSignal.LowBand, 1);
  EXPECT_EQ(s.StwSignal.Tripler, 1);
  EXPECT_EQ(s.StwSignal.HalfStep, 0);
  for (int k = 27; k <= 31; ++k) EXPECT_EQ(w[k], k + 1) << "word " << k;
  EXPECT_EQ(w[32], 1) << "STW heterodyne half-step bit in byte 0";
  EXPECT_EQ(w[33] & 0xFF, 0x5A) << "IF-path selector in the first byte of word 33";
  EXPECT_EQ(w[34], 2);
  EXPECT_EQ(w[35], 2);

  // The structure is a byte-exact view of the stored words.
  TPointWords raw{};
  // The copy is valid only while the struct is trivially copyable and no larger than the word
  // array; a field of another width would shift what follows it and break the comparison.
  std::memcpy(raw.data(), &s, sizeof s);
  EXPECT_EQ(raw, w);
  EXPECT_EQ(TPointSettings::FromWords(w), s);
}

// ---------------------------------------------------------------------------
// A synthesizer double that records every call, answers each model kind's
// default settings and tunes ideally (optionally on a coarse grid, or
// failing on request).

enum class Op { Signal, Heterodyne, HeterodyneDivider, Transfer };

struct Call {
  Op What;
  int32_t Kind;
  double F;        // frequency asked for
  double Offset;   // reference offset (signal)
  int32_t Ref;     // reference path (STW)
  int32_t IF;      // IF path (STW)
  double Second;   // band-choosing / signal frequency
};

// Answers the model queries with fixed numbers per kind and funnels every tuning call through
// Tune, which logs it, fills the record and decides on failure. Tests read the log through Last
// and steer the double through Quantum, FailWhen and the two third-harmonic flags.
class ScriptedSynthesizers : public FakeSynthesizers {
 public:
  std::vector<Call> Calls;
  // Tuned frequencies land on this grid (0: exactly where asked).
  double Quantum = 0.0;
  // A call for which this answers true fails.
  std::function<bool(const Call&)> FailWhen;
  bool Heter3x = false;
  bool Signal3x = false;

  double ReferenceFrequency(int32_t kind, int32_t path) const override {
    switch (kind) {
      case 0: case 1: case 3: return 32.0;
      case 2: case 4: return 38.4;
      default: {
        static const double refs[3] = {40.0, 35.0, 40.029556325504};
        return refs[path >= 0 && path <= 2 ? path : 0];
      }
    }
  }
  double IntermediateFrequency(int32_t kind, int32_t path, double f) const override {
    switch (kind) {
      case 0: return 0.1822738665;
      // For kinds 1 and 3 the IF depends on the band of f: above 4800 up to and including 9600 it
      // is 0.24112892177, outside that 0.240760804141. At 6008 MHz the first applies, at 3000 and
      // 12008 the second.
      case 1: case 3: return (4800.0 < f && f <= 9600.0) ? 0.24112892177 : 0.240760804141;
      case 2: return 0.24375;
      case 4: return path == 1 ? 0.31 : 0.3;
      case 5: case 6: return 0.34103410341;
      default: {
        static const double ifs[3] = {0.342979635584, 0.32032032, 0.343347639458};
        return ifs[path >= 0 && path <= 2 ? path : 0];
      }
    }
  }
  bool HeterodyneThirdHarmonic(int32_t kind) const override { return (kind == 0 || kind == 2) && Heter3x; }
  bool SignalThirdHarmonic(int32_t kind) const override { return (kind == 0 || kind == 2) && Signal3x; }
  double TransferFrequency(int32_t kind) const override { return kind == 2 ? 2710.15 : 0.0; }
  bool BandEdges(int32_t kind, double& doubler, double& tripler) const override {
    if (kind != 1 && kind != 3) return false;
    doubler = 4800.0;
    tripler = 9600.0;
    return true;
  }
  double SwitchFrequency(int32_t kind) const override { return kind >= 5 ? 46.875 : 0.0; }
  double TriplerThreshold(int32_t kind) const override {
    return kind == 4 || kind >= 8 ? 6000.0 : kInfinity;
  }

  bool TuneSignalRffc(int32_t kind, double f, double o, TRffcFields& out) override {
    const double ref = ReferenceFrequency(kind, 0);
    // A reference moved by o scales the output by the same ratio: with a 32 MHz reference and an
    // offset of 0.25, a request for 1000 produces 1000 x 32.25 / 32 = 1007.8125.
    return Tune({Op::Signal, kind, f, o, 0, 0, 0.0}, f * (ref + o) / ref, out);
  }
  bool TuneHeterodyneRffc(int32_t kind, double h, double s, TRffcFields& out) override {
    return Tune({Op::Heterodyne, kind, h, 0.0, 0, 0, s}, h, out);
  }
  bool TuneTransferRffc(int32_t kind, double f, TRffcFields& out) override {
    return Tune({Op::Transfer, kind, f, 0.0, 0, 0, 0.0}, f, out);
  }
  bool TuneSignalStw(int32_t kind, int32_t r, int32_t i, double f, double o, TStwFields& out) override {
    const double ref = ReferenceFrequency(kind, r);
    return Tune({Op::Signal, kind, f, o, r, i, 0.0}, f * (ref + o) / ref, out);
  }
  bool TuneHeterodyneStw(int32_t kind, int32_t r, int32_t i, double h, double s, TStwFields& out) override {
    return Tune({Op::Heterodyne, kind, h, 0.0, r, i, s}, h, out);
  }
  bool TuneHeterodyneDividerStw(int32_t kind, int32_t r, int32_t i, double h, const TStwFields& signal,
                                TStwFields& out) override {
    // This variant is handed the signal's record rather than a frequency, so the frequency logged
    // in Second is decoded from that record.
    return Tune({Op::HeterodyneDivider, kind, h, 0.0, r, i, StwToFrequency(kind, r, signal)}, h, out);
  }

  // The last call of a kind, or nullptr.
  const Call* Last(Op what) const {
    // The search runs backwards because Calls may hold several calls of one kind. The pointer
    // leads into the vector and may dangle after the next recorded call or a clear, so use it
    // before tuning again.
    for (auto it = Calls.rbegin(); it != Calls.rend(); ++it)
      if (it->What == what) return &*it;
    return nullptr;
  }
  // Rounds half up to the nearest multiple of Quantum: with 0.004, 1000.001 / 0.004 = 250000.25,
  // which gives 250000 steps and thus 1000.0.
  double Grid(double f) const { return Quantum > 0.0 ? std::floor(f / Quantum + 0.5) * Quantum : f; }

 private:
  template <class Fields>
  bool Tune(const Call& call, double produced, Fields& out) {
    // Logged before FailWhen is asked, so a failing or throwing call still appears. The record is
    // filled even when the call fails, which lets tests prove that the port discards fields
    // written during a failed point.
    Calls.push_back(call);
    Ideal(Grid(produced), out);
    return !(FailWhen && FailWhen(call));
  }
};

class PointSettingsTest : public ChannelTest {
 protected:
  // Has to be in place before NewRange, because a channel computes its points as it is made.
  PointSettingsTest() { ChannelServices.Synthesizers = &Scripted; }

  // A channel on model kind `kind` sweeping start..stop in n points (its
  // ports are rebuilt by the caller).
  TMultyRange* Channel(int32_t kind, double start, double stop, int32_t n, int32_t ifbw = 10000) {
    Device.Model = kind;
    TMultyRange* r = NewRange();
    r->MinFrequency = start;
    r->MaxFrequency = stop;
    r->NPoints = n;
    r->CommonIFBW = ifbw;
    r->Rebuild(false);
    return r;
  }
  // Settings and achieved frequency of one point of port 0.
  bool Compute(int32_t kind, double f, int32_t ifbw = 10000) {
    // The channel is kept between calls of the same kind and replaced only when the kind changes.
    // Making one tunes its whole default grid, so the log is cleared afterwards and Last sees only
    // the calls of this point.
    if (!Range || Device.Model != kind) {
      Device.Model = kind;
      Range = NewRange();
    }
    Scripted.Calls.clear();
    return Range->Ports[0]->ComputePointSettings(f, ifbw, Settings, Frequency);
  }

  ScriptedSynthesizers Scripted;
  TMultyRange* Range = nullptr;
  TPointSettings Settings{};
  double Frequency = -1.0;
};

// ---------------------------------------------------------------------------
// Per-kind fields and paths

struct KindCase {
  const char* Name;
  int32_t Kind;
  double F;              // port frequency (no frequency offset)
  double Signal;         // frequency the signal is tuned to
  double Heterodyne;     // frequency the heterodyne is tuned to
  bool OwnDivider;       // STW: TuneHeterodyne rather than TuneHeterodyneDivider
  int32_t Ref;           // reference path of the STW calls
  int32_t IF;            // IF path of the STW calls
};

// GoogleTest finds this by argument-dependent lookup, which needs it in the namespace of KindCase;
// without it the parameter would be printed as raw bytes.
void PrintTo(const KindCase& c, std::ostream* os) { *os << c.Name; }

// These repeat the numbers ScriptedSynthesizers returns and have to change together with them, or
// the expected heterodynes below no longer match.
constexpr double kJassoIF = 0.1822738665;
constexpr double kKelmoIF1 = 0.240760804141;
constexpr double kKelmoIF2 = 0.24112892177;
constexpr double kFennoIF = 0.24375;
constexpr double kFennoT = 2710.15;
constexpr double kGorsaIF = 0.34103410341;
constexpr double kIF0 = 0.342979635584;
constexpr double kIF1 = 0.32032032;
constexpr double kIF2 = 0.343347639458;

// Worked rows: Fenno adds its transfer, so 100 becomes a signal of 2810.15 and a heterodyne of
// 2810.39375. In the Gorsa windows 1.12 moves to 1.139111 and 2.2 to 2.306222, while a point on
// either edge of the first window stays. For Brenn2, 1000 = 25 x 40 selects path 2 and 1010 does
// not. For Estrel, 9600 = 80 x 120 and 8460 = 141 x 60 select path 2 at the distances given, while
// 8400 = 70 x 120 with five IFs added stays on path 0.
const KindCase kKindCases[] = {
    {"Jasso", 0, 1000.0, 1000.0, 1000.0 + kJassoIF, false, 0, 0},
    {"KelmoFundamental", 1, 3000.0, 3000.0, 3000.0 + kKelmoIF1, false, 0, 0},
    {"KelmoDoublerIF", 1, 6008.0, 6008.0, 6008.0 + kKelmoIF2, false, 0, 0},
    {"DalmirTripler", 3, 12008.0, 12008.0, 12008.0 + kKelmoIF1, false, 0, 0},
    {"FennoThroughTransfer", 2, 100.0, kFennoT + 100.0, kFennoT + 100.0 + kFennoIF, false, 0, 0},
    {"Hollin", 4, 1000.0, 1000.0, 1000.3, false, 0, 0},
    {"HollinTripled", 4, 10000.0, 10000.0, 10000.3, false, 0, 0},
    {"GorsaWindow1", 5, 1.12, 1.139111, 1.139111 + kGorsaIF, false, 0, 0},
    {"GorsaWindow1Edge", 5, 1.139111, 1.139111, 1.139111 + kGorsaIF, false, 0, 0},
    {"GorsaWindow1LowEdge", 5, 1.083111, 1.083111, 1.083111 + kGorsaIF, false, 0, 0},
    {"GorsaWindow2", 5, 2.2, 2.306222, 2.306222 + kGorsaIF, false, 0, 0},
    {"BrennWindow3", 6, 2.222222 - 2 * kGorsaIF, 2.222222 - 2 * kGorsaIF + 0.084,
     2.222222 - 2 * kGorsaIF + 0.084 + kGorsaIF, false, 0, 0},
    {"GorsaAboveSwitchIsNotMoved", 5, 1000.0, 1000.0, 1000.0 + kGorsaIF, false, 0, 0},
    {"Brenn2IFHarmonic", 7, 3 * kIF0 + 0.01, 3 * kIF0 + 0.01, 3 * kIF0 + 0.01 + kIF1, false, 0, 1},
    {"Brenn2HalfHarmonic", 7, 5.5 * kIF0, 5.5 * kIF0, 5.5 * kIF0 + kIF1, false, 0, 1},
    {"Brenn2UnlistedHalfHarmonic", 7, 7.5 * kIF0, 7.5 * kIF0, 7.5 * kIF0 + kIF0, false, 0, 0},
    {"Brenn2Window1", 7, 1.12, 1.139111, 1.139111 + kIF0, false, 0, 0},
    {"Brenn2WindowResetsPaths", 7, 2.23, 2.306222, 2.306222 + kIF0, false, 0, 0},
    {"Brenn2ReferenceHarmonic", 7, 1000.0, 1000.0, 1000.0 + kIF2, false, 2, 2},
    {"Brenn2ReferenceHarmonicOneIFAway", 7, 1000.0 + kIF0, 1000.0 + kIF0, 1000.0 + kIF0 + kIF2, false, 2, 2},
    {"Brenn2ClearOfHarmonics", 7, 1010.0, 1010.0, 1010.0 + kIF0, false, 0, 0},
    {"Hollin2LowBand", 8, 3 * kIF0, 3 * kIF0, 3 * kIF0 + kIF1, false, 0, 1},
    {"Hollin2MidBand", 8, 3000.0, 3000.0, 3000.0 + kIF2, false, 2, 2},
    {"EstrelTripledReference", 9, 9600.0 + 5 * kIF0, 9600.0 + 5 * kIF0, 9600.0 + 5 * kIF0 + kIF2, false, 2, 2},
    {"EstrelBelow9000OnlyHalfTest", 9, 8400.0 + 5 * kIF0, 8400.0 + 5 * kIF0, 8400.0 + 5 * kIF0 + kIF0, false, 0,
     0},
    {"EstrelHalfTripledReference", 9, 8460.0 + kIF0, 8460.0 + kIF0, 8460.0 + kIF0 + kIF2, false, 2, 2},
};

class PointSettingsKinds : public PointSettingsTest, public ::testing::WithParamInterface<KindCase> {};

TEST_P(PointSettingsKinds, TunesTheKindsSynthesizersWithItsPaths) {
  const KindCase& c = GetParam();
  ASSERT_TRUE(Compute(c.Kind, c.F));
  const Call* signal = Scripted.Last(Op::Signal);
  ASSERT_NE(signal, nullptr);
  EXPECT_NEAR(signal->F, c.Signal, 1e-9);
  EXPECT_EQ(signal->Kind, c.Kind);
  const Call* het = Scripted.Last(c.OwnDivider ? Op::Heterodyne : Op::HeterodyneDivider);
  // Kinds 0 to 3 have no call that takes over the signal's divider, so their heterodyne is looked
  // up as the plain one, whatever the row says.
  if (c.Kind <= 3) het = Scripted.Last(Op::Heterodyne);
  ASSERT_NE(het, nullptr);
  EXPECT_NEAR(het->F, c.Heterodyne, 1e-9);
  if (c.Kind >= 4) {
    EXPECT_EQ(signal->Ref, c.Ref);
    EXPECT_EQ(signal->IF, c.IF);
    EXPECT_EQ(het->Ref, c.Ref);
    EXPECT_EQ(het->IF, c.IF);
  }
  if (c.Kind >= 7) {
    EXPECT_EQ(Settings.IFPath, c.IF) << "word 34";
    EXPECT_EQ(Settings.RefPath, c.Ref) << "word 35";
  }
  if (c.Kind >= 4 && c.Kind <= 6) {
    EXPECT_EQ(Settings.IFSelector, 0) << "first byte of word 33";
  }
  // The records hold what the module produced for each synthesizer.
  if (c.Kind <= 3) {
    EXPECT_NEAR(FakeSynthesizers::Decode(Settings.Signal.N, Settings.Signal.FracHigh), c.Signal, 1e-9);
    EXPECT_NEAR(FakeSynthesizers::Decode(Settings.Heterodyne.N, Settings.Heterodyne.FracHigh), c.Heterodyne, 1e-9);
  } else {
    EXPECT_NEAR(FakeSynthesizers::Decode(Settings.StwSignal.N, Settings.StwSignal.Frac), c.Signal, 1e-9);
    EXPECT_NEAR(FakeSynthesizers::Decode(Settings.StwHeterodyne.N, Settings.StwHeterodyne.Frac), c.Heterodyne,
                1e-9);
  }
  // The achieved frequency is the signal's, less the transfer frequency.
  EXPECT_NEAR(Frequency, c.Kind == 2 ? c.Signal - kFennoT : c.Signal, 1e-9);
}

// GoogleTest accepts only unique, non-empty names of letters, digits and underscores here, so a
// new row must be named accordingly.
INSTANTIATE_TEST_SUITE_P(Kinds, PointSettingsKinds, ::testing::ValuesIn(kKindCases),
                         [](const ::testing::TestParamInfo<KindCase>& info) { return std::string(info.param.Name); });

TEST_F(PointSettingsTest, KindsWithoutReferenceOffsetNeverPassOne) {
  struct OffsetScanner : channel_test::FakeScanner {
    double GetRefOffset(int32_t) const override { return 0.25; }
  } scanner;
  ChannelServices.Scanner = &scanner;
  const struct {
    int32_t Kind;
    double F;
    double Offset;
  } cases[] = {{0, 1000.0, 0.25}, {1, 1000.0, 0.25}, {2, 100.0, 0.0}, {3, 1000.0, 0.25},
               {4, 1000.0, 0.0},  {5, 1000.0, 0.25}, {7, 1010.0, 0.25}, {9, 1010.0, 0.25}};
  for (const auto& c : cases) {
    ASSERT_TRUE(Compute(c.Kind, c.F)) << c.Kind;
    EXPECT_EQ(Scripted.Last(Op::Signal)->Offset, c.Offset) << "kind " << c.Kind;
    // The module's correction by the offset is in the achieved frequency.
    const double ref = Scripted.ReferenceFrequency(c.Kind, 0);
    const double expected = c.Kind == 2 ? c.F : c.F * (ref + c.Offset) / ref;
    EXPECT_NEAR(Frequency, expected, 1e-9) << "kind " << c.Kind;
  }
}

TEST_F(PointSettingsTest, ThirdHarmonicFlagsChooseTheHeterodyne) {
  Scripted.Heter3x = true;
  ASSERT_TRUE(Compute(0, 1000.0));
  // With the heterodyne's third harmonic in use, three times its frequency has to lie one IF below
  // the signal: (1000 - 0.1822738665) / 3 = 333.2725754.
  EXPECT_NEAR(Scripted.Last(Op::Heterodyne)->F, (1000.0 - kJassoIF) / 3.0, 1e-9);
  Scripted.Signal3x = true;  // the heterodyne flag wins
  ASSERT_TRUE(Compute(0, 1000.0));
  EXPECT_NEAR(Scripted.Last(Op::Heterodyne)->F, (1000.0 - kJassoIF) / 3.0, 1e-9);
  Scripted.Heter3x = false;
  ASSERT_TRUE(Compute(0, 1000.0));
  // Three times the heterodyne less three times the signal then equals the IF, so only a third of
  // it is added to the signal: 1000.0607579555.
  EXPECT_NEAR(Scripted.Last(Op::Heterodyne)->F, 1000.0 + kJassoIF / 3.0, 1e-9);
  ASSERT_TRUE(Compute(2, 100.0));
  EXPECT_NEAR(Scripted.Last(Op::Heterodyne)->F, kFennoT + 100.0 + kFennoIF / 3.0, 1e-9);
  // Kelmo has no such flags.
  ASSERT_TRUE(Compute(1, 1000.0));
  EXPECT_NEAR(Scripted.Last(Op::Heterodyne)->F, 1000.0 + kKelmoIF1, 1e-9);
  EXPECT_EQ(Scripted.Last(Op::Heterodyne)->Second, 1000.0) << "the signal frequency chooses Kelmo's band";
}

// The achieved frequency is what the fields produce, not the grid
// frequency; for the Fenno model it is signal minus transfer.
TEST_F(PointSettingsTest, AchievedFrequencyComesFromTheRecords) {
  Scripted.Quantum = 0.004;
  ASSERT_TRUE(Compute(0, 1000.001));
  EXPECT_DOUBLE_EQ(Frequency, Scripted.Grid(1000.001));
  EXPECT_NE(Frequency, 1000.001);
  ASSERT_TRUE(Compute(2, 100.001));
  // The order matters: the transfer is tuned first, the signal is asked for on top of what the
  // transfer really produced, and the heterodyne on top of what both gave. Starting from the ideal
  // transfer would carry its rounding into the result.
  const double ft = Scripted.Grid(kFennoT);
  const double fs = Scripted.Grid(ft + 100.001);
  EXPECT_DOUBLE_EQ(Frequency, fs - ft);
  EXPECT_NEAR(Scripted.Last(Op::Signal)->F, ft + 100.001, 1e-9) << "the signal rides on the produced transfer";
  EXPECT_NEAR(Scripted.Last(Op::Heterodyne)->F, ft + (fs - ft) + kFennoIF, 1e-9);
}

// Above the tripler threshold (kinds 8, 9) a point is kept one synthesizer
// step away from the harmonics of half the reference.
TEST_F(PointSettingsTest, TriplerBandStepGuardMovesPointsOffReferenceHarmonics) {
  // One synthesizer step in MHz. Half of the 40 MHz reference is 20, and 6020 = 301 x 20: a point
  // on it goes one step up, a point half a step below goes to one step below, and 6030, 10 MHz
  // from the nearest harmonic, stays.
  const double s = 5.727e-5;
  ASSERT_TRUE(Compute(9, 6020.0));
  EXPECT_NEAR(Scripted.Last(Op::Signal)->F, 6020.0 + s, 1e-9);
  EXPECT_EQ(Settings.RefPath, 0);
  ASSERT_TRUE(Compute(9, 6020.0 - s / 2));
  EXPECT_NEAR(Scripted.Last(Op::Signal)->F, 6020.0 - s, 1e-9);
  ASSERT_TRUE(Compute(9, 6030.0));
  EXPECT_NEAR(Scripted.Last(Op::Signal)->F, 6030.0, 1e-12);
  // Kind 7 has no tripler: the same frequency only meets the mid-band test.
  ASSERT_TRUE(Compute(7, 6020.0));
  EXPECT_EQ(Scripted.Last(Op::Signal)->F, 6020.0);
}

// ---------------------------------------------------------------------------
// Reference-spur avoidance (kinds 0..3)

TEST_F(PointSettingsTest, SignalKeepsClearOfHalfReferenceHarmonics) {
  // 1120 = 70 x 16, with 16 half of the 32 MHz reference. At an IF bandwidth of 10 kHz the signal
  // keeps 12.5 kHz away: 1120.005 goes to 1120.0125, 1119.995 to 1119.9875, the harmonic itself
  // upwards, and 1120.02 is far enough already. With bandwidth 0 nothing moves. For kind 2 half
  // the reference is 19.2 and 96 = 5 x 19.2; kinds 4 and 5 are not shifted.
  const double m = 16.0 * 70;  // a multiple of Fref / 2
  const struct {
    int32_t Kind;
    double F;
    int32_t Ifbw;
    double Expected;
  } cases[] = {
      {0, m + 0.005, 10000, m + 0.0125},  {0, m - 0.005, 10000, m - 0.0125}, {0, m, 10000, m + 0.0125},
      {0, m + 0.02, 10000, m + 0.02},     {0, m + 0.005, 0, m + 0.005},     {1, m + 0.005, 10000, m + 0.0125},
      {3, m - 0.005, 10000, m - 0.0125},  {2, 96.005, 10000, 96.0125},      {4, 1152.0 + 0.005, 10000, 1152.005},
      {5, 1120.005, 10000, 1120.005},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(Compute(c.Kind, c.F, c.Ifbw));
    // For kind 2 the shift applies to the port frequency before the transfer is added, so the
    // transfer is taken off again to compare.
    const double offset = c.Kind == 2 ? kFennoT : 0.0;
    EXPECT_NEAR(Scripted.Last(Op::Signal)->F - offset, c.Expected, 1e-9) << "kind " << c.Kind << " f " << c.F;
  }
}

TEST_F(PointSettingsTest, SpurAvoidanceIsOffWithBypassRippleListSweepOrNearKelmoBandEdges) {
  Compute(0, 0.0);  // makes the channel
  TSingleRange& port = *Range->Ports[0];
  EXPECT_DOUBLE_EQ(port.AvoidReferenceSpur(1120.005, 0.01), 1120.0125);
  Scanner.Ripple = true;
  EXPECT_DOUBLE_EQ(port.AvoidReferenceSpur(1120.005, 0.01), 1120.005);
  Scanner.Ripple = false;
  Range->SweepMode = 3;
  EXPECT_DOUBLE_EQ(port.AvoidReferenceSpur(1120.005, 0.01), 1120.005);
  Range->SweepMode = 0;

  // The port reads the model at each call, so changing it here needs no new channel and keeps the
  // reference valid.
  Device.Model = 1;
  // 4800 is both a band edge and a multiple of 16.
  EXPECT_DOUBLE_EQ(port.AvoidReferenceSpur(4800.005, 0.01), 4800.005);
  EXPECT_DOUBLE_EQ(port.AvoidReferenceSpur(9599.995, 0.01), 9599.995);
  EXPECT_DOUBLE_EQ(port.AvoidReferenceSpur(4816.005, 0.01), 4816.0125);
}

// ---------------------------------------------------------------------------
// Frequency offset

TEST_F(PointSettingsTest, FrequencyOffsetTunesThePortFrequencyAndChoosesTheDivider) {
  Device.Model = 4;
  TMultyRange* r = NewRange();
  TSingleRange& port = *r->Ports[0];
  // The law is P(f) = 2f + 10, so 1000 is tuned as 2010, and its inverse C takes 2010 back to
  // (2010 - 10) / 2 = 1000.
  r->FOMState = true;
  port.FOMMultiplier = 2;
  port.FOMDivider = 1;
  port.FOMOffset = 10.0;
  TPointSettings s{};
  double f = 0.0;
  ASSERT_TRUE(port.ComputePointSettings(1000.0, 10000, s, f));
  EXPECT_DOUBLE_EQ(Scripted.Last(Op::Signal)->F, 2010.0);
  EXPECT_DOUBLE_EQ(f, 2010.0) << "the raw point holds the port frequency";
  const Call* het = Scripted.Last(Op::Heterodyne);
  ASSERT_NE(het, nullptr) << "with frequency offset the heterodyne picks its own divider";
  EXPECT_NEAR(het->F, 2010.0 + 0.3, 1e-9);  // P(C(fs)) + IF
  EXPECT_DOUBLE_EQ(het->Second, 1000.0) << "the channel frequency of the signal";

  // The reference-offset variant ignores the frequency offset and keeps the
  // signal's divider.
  Scripted.Calls.clear();
  ASSERT_TRUE(port.ComputePointSettingsAtRefOffset(1000.0, 0.0, 0.0, s, f));
  EXPECT_DOUBLE_EQ(Scripted.Last(Op::Signal)->F, 1000.0);
  EXPECT_EQ(Scripted.Last(Op::Heterodyne), nullptr);
  EXPECT_NEAR(Scripted.Last(Op::HeterodyneDivider)->F, 1000.3, 1e-9);
  EXPECT_DOUBLE_EQ(f, 1000.0);
}

// ---------------------------------------------------------------------------
// Failures

TEST_F(PointSettingsTest, FailedPointRepeatsThePreviousPointAndIsListed) {
  Scanner.Analyzers = 2;
  // The grid is 100, 150, 200, 250, 300, so only point 1 fails, and it does so on both ports
  // because the call does not tell them apart.
  Scripted.FailWhen = [](const Call& c) { return c.What == Op::Signal && std::fabs(c.F - 150.0) < 1e-9; };
  TMultyRange* r = Channel(0, 100.0, 300.0, 5);
  for (int p = 0; p < 2; ++p) {
    const TSingleRange& port = *r->Ports[p];
    ASSERT_EQ(port.Count(), 5);
    EXPECT_EQ(port.FailedPoints, std::vector<int32_t>{1});
    EXPECT_EQ(port.Points[1].Settings, port.Points[0].Settings);
    EXPECT_DOUBLE_EQ(port.Points[1].Frequency, port.Points[0].Frequency);
    EXPECT_DOUBLE_EQ(port.Points[2].Frequency, 200.0);
  }
  // A heterodyne that cannot be tuned fails the point as well, and the
  // signal fields it had already written are not kept.
  Scripted.FailWhen = [](const Call& c) { return c.What == Op::Heterodyne && c.F > 250.0; };
  // The heterodyne lies a little above the signal, so the points at 250 and 300 fail. Point 4
  // repeats point 3, which is itself a copy of point 2; a run of failures thus keeps the last good
  // point, 200.
  r->Rebuild(false);
  const TSingleRange& port = *r->Ports[0];
  EXPECT_EQ(port.FailedPoints, (std::vector<int32_t>{3, 4}));
  EXPECT_EQ(port.Points[3].Settings, port.Points[2].Settings);
  EXPECT_EQ(port.Points[4].Settings, port.Points[2].Settings);
  EXPECT_DOUBLE_EQ(port.Points[4].Frequency, 200.0);
  // The next rebuild starts with an empty list.
  Scripted.FailWhen = nullptr;
  r->Rebuild(false);
  EXPECT_TRUE(r->Ports[0]->FailedPoints.empty());
}

TEST_F(PointSettingsTest, FailedFirstPointHasZeroFieldsAndItsGridFrequency) {
  Scanner.Analyzers = 1;
  // Only the first of the points 100, 200, 300 fails. With no earlier point to repeat it gets
  // all-zero words, yet keeps its grid frequency instead of 0.
  Scripted.FailWhen = [](const Call& c) { return c.F < 150.0; };
  TMultyRange* r = Channel(5, 100.0, 300.0, 3);
  const TSingleRange& port = *r->Ports[0];
  EXPECT_EQ(port.FailedPoints, std::vector<int32_t>{0});
  EXPECT_EQ(port.Points[0].Settings, TPointWords{});
  EXPECT_DOUBLE_EQ(port.Points[0].Frequency, 100.0);
  EXPECT_DOUBLE_EQ(port.Points[1].Frequency, 200.0);
}

TEST_F(PointSettingsTest, UnusableFrequenciesFailWithoutReachingTheSynthesizer) {
  // Zero, negative down to the smallest subnormal, missing, infinite and absurdly large: each has
  // to be turned away before a tuning call, for all ten kinds.
  const double bad[] = {0.0, -5.0, kNoData,
                        kInfinity, -kInfinity, 1e300,
                        std::numeric_limits<double>::denorm_min() * -1};
  for (int32_t kind = 0; kind <= 9; ++kind) {
    for (double f : bad) {
      // Marks that must survive: a failed computation may not touch the caller's block or
      // frequency, not even in part.
      Settings.Signal.N = 77;
      Settings.StwSignal.N = 77;
      Frequency = 12.5;
      EXPECT_FALSE(Compute(kind, f)) << "kind " << kind << " f " << f;
      EXPECT_TRUE(Scripted.Calls.empty()) << "kind " << kind << " f " << f;
      EXPECT_EQ(Settings.Signal.N, 77);
      EXPECT_EQ(Settings.StwSignal.N, 77);
      EXPECT_EQ(Frequency, 12.5);
    }
  }
  // A non-finite reference offset fails too.
  Compute(5, 100.0);
  EXPECT_FALSE(Range->Ports[0]->ComputePointSettingsAtRefOffset(100.0, std::nan(""), 0.0, Settings, Frequency));
}

// A heterodyne frequency that the arithmetic pushes out of reach (a huge
// frequency offset) fails the point instead of reaching the module.
TEST_F(PointSettingsTest, UnusableDerivedFrequenciesFailThePoint) {
  // A record the module cannot turn back into a frequency.
  struct BrokenRecords : ScriptedSynthesizers {
    // The signal tunes, but its record cannot be turned back into a frequency. The heterodyne is
    // derived from that result, so it is not tuned at all and f keeps its 3.0.
    double RffcToFrequency(int32_t, const TRffcFields&) const override {
      return kNoData;
    }
  } broken;
  ChannelServices.Synthesizers = &broken;
  Device.Model = 0;
  TMultyRange* r = NewRange();
  TPointSettings s{};
  double f = 3.0;
  EXPECT_FALSE(r->Ports[0]->ComputePointSettings(1000.0, 10000, s, f));
  EXPECT_EQ(broken.Last(Op::Heterodyne), nullptr);
  EXPECT_EQ(f, 3.0);
}

TEST_F(PointSettingsTest, UnknownModelOrMissingModuleFailsEveryPoint) {
  Scanner.Analyzers = 1;
  // The grid of 201 points is built even for a model without a synthesizer; the points are all
  // listed as failed rather than left out.
  for (int32_t kind : {-1, 10, 1000}) {
    Device.Model = kind;
    TMultyRange* r = NewRange();
    TPointSettings s{};
    double f = 0.0;
    EXPECT_FALSE(r->Ports[0]->ComputePointSettings(100.0, 0, s, f));
    const TSingleRange& port = *r->Ports[0];
    ASSERT_EQ(port.Count(), 201);
    EXPECT_EQ(static_cast<int32_t>(port.FailedPoints.size()), 201);
  }
  Device.Model = 0;
  ChannelServices.Synthesizers = nullptr;
  TMultyRange* r = NewRange();
  EXPECT_EQ(static_cast<int32_t>(r->Ports[0]->FailedPoints.size()), r->Count());
}

TEST_F(PointSettingsTest, ErrorWhileBuildingAPortIsShownAndTheNextPortIsBuilt) {
  Scanner.Analyzers = 3;
  Device.Model = 0;
  TMultyRange* r = NewRange();
  r->MinFrequency = 100.0;
  r->MaxFrequency = 300.0;
  r->NPoints = 5;
  // Counting starts after NewRange, so the tunes of its default grid do not count. Port 0 takes
  // calls 1 to 5 and port 1 calls 6 to 8, which makes the 8th its point 2 and leaves it two
  // finished points.
  int calls = 0;
  // The 8th signal tune of the rebuild (port 1, point 2) throws.
  Scripted.FailWhen = [&](const Call& c) {
    if (c.What == Op::Signal && ++calls == 8) throw std::runtime_error("out of memory");
    return false;
  };
  r->Rebuild(false);
  ASSERT_EQ(Ui.Errors.size(), 1u);
  EXPECT_EQ(Ui.Errors[0], "out of memory");
  EXPECT_EQ(r->Ports[0]->Count(), 5);
  EXPECT_EQ(r->Ports[1]->Count(), 2) << "the port keeps the points made so far";
  EXPECT_EQ(r->Ports[2]->Count(), 5);
  EXPECT_FALSE(r->Rebuilding);
}

// ---------------------------------------------------------------------------
// Reference-offset sweep and copies

TEST_F(PointSettingsTest, RefSweepRunsTheOffsetLinearlyWithoutSpurShift) {
  Scanner.Analyzers = 2;
  Device.Model = 0;
  TMultyRange* r = NewRange();
  r->MinFrequency = 96.0;
  r->MaxFrequency = 1120.0;  // every point a multiple of 16 MHz
  r->NPoints = 65;
  r->Rebuild(false);
  Scripted.Calls.clear();
  std::array<double, 16> start{};
  std::array<double, 16> stop{};
  // Over 65 points the offset grows by 0.00064 / 64 = 0.00001 a point: -0.00016 at point 16 and 0
  // in the middle, at point 32. Port 0 keeps 0 for both ends.
  start[1] = -0.00032;
  stop[1] = 0.00032;
  r->RebuildWithOffsets(start, stop);

  std::vector<Call> port1;
  for (const Call& c : Scripted.Calls)
    if (c.What == Op::Signal) port1.push_back(c);
  ASSERT_EQ(port1.size(), 130u);  // port 0, then port 1
  port1.erase(port1.begin(), port1.begin() + 65);
  EXPECT_EQ(port1[0].Offset, -0.00032);
  EXPECT_EQ(port1[32].Offset, 0.0);
  EXPECT_EQ(port1[64].Offset, 0.00032);
  EXPECT_NEAR(port1[16].Offset, -0.00016, 1e-18);
  EXPECT_EQ(port1[0].F, 96.0) << "IF bandwidth 0: no reference-spur shift";
  EXPECT_NE(Scripted.Calls[0].F, 96.0) << "port 0 is built with the channel's IF bandwidth";
  // The heterodyne comes straight from the signal.
  const TSingleRange& port = *r->Ports[1];
  EXPECT_NEAR(port.Points[64].Frequency, 1120.0 * (32.0 + 0.00032) / 32.0, 1e-9);
}

TEST_F(PointSettingsTest, CopiedPortsMatchPortZeroWhateverTheirOwnOffsets) {
  // With one analyzer only port 0 is built in the first step; ports 1 and 2 join later and have to
  // take their points from it.
  Scanner.Analyzers = 1;
  TMultyRange* r = Channel(7, 10.0, 3000.0, 21);
  r->FOMState = true;
  // Had port 1 computed its own points, they would lie 5 MHz higher, since the mode is on.
  r->Ports[1]->FOMOffset = 5.0;
  Scanner.Analyzers = 3;
  r->Rebuild(true);
  for (int p = 1; p < 3; ++p) {
    ASSERT_EQ(r->Ports[p]->Count(), 21);
    for (int i = 0; i < 21; ++i) {
      EXPECT_EQ(r->Ports[p]->Points[i].Settings, r->Ports[0]->Points[i].Settings);
      EXPECT_EQ(r->Ports[p]->Points[i].Frequency, r->Ports[0]->Points[i].Frequency);
    }
    EXPECT_TRUE(r->Ports[p]->FailedPoints.empty());
  }
}

// ---------------------------------------------------------------------------
// The scanner's accessors

TEST_F(PointSettingsTest, ScannerAccessorsStayInsideTheirPorts) {
  Scanner.Analyzers = 2;
  TMultyRange* r = Channel(8, 100.0, 200.0, 3);
  TPointSettings s{};
  r->GetPointSettings(1, 2, s);
  EXPECT_EQ(s, TPointSettings::FromWords(r->Ports[1]->Points[2].Settings));
  // A port that does not exist answers port 0's first point.
  for (int32_t port : {-1, 16, 99}) {
    TPointSettings t{};
    r->GetPointSettings(port, 2, t);
    EXPECT_EQ(t, TPointSettings::FromWords(r->Ports[0]->Points[0].Settings));
    TPointWords w{};
    r->GetPointSettings(port, 2, w);
    EXPECT_EQ(w, r->Ports[0]->Points[0].Settings);
  }
  // A point the port does not hold leaves the block alone.
  TPointSettings u{};
  // A mark to see whether the block is written. Port 5 is a valid port but without an analyzer
  // holds no points; point 3 is one past the last of port 0.
  u.RefPath = 9;
  r->GetPointSettings(5, 0, u);  // port 5 holds no points
  EXPECT_EQ(u.RefPath, 9);
  r->GetPointSettings(0, 3, u);
  EXPECT_EQ(u.RefPath, 9);

  EXPECT_DOUBLE_EQ(r->GetPortPointFrequency(1, 1), r->Ports[1]->Points[1].Frequency);
  // Two fallbacks: a point or port out of range answers the channel's start, while a valid port
  // without points answers the lowest device frequency.
  EXPECT_DOUBLE_EQ(r->GetPortPointFrequency(1, 3), r->MinFrequency);
  EXPECT_DOUBLE_EQ(r->GetPortPointFrequency(1, -1), r->MinFrequency);
  EXPECT_DOUBLE_EQ(r->GetPortPointFrequency(16, 0), r->MinFrequency);
  EXPECT_DOUBLE_EQ(r->GetPortPointFrequency(5, 0), GetDeviceMinFrequency()) << "a port without points";

  r->SetScanStartPoint(2);
  EXPECT_EQ(r->ScanStartPoint, 2);
  r->SetScanStartPoint(-4);
  EXPECT_EQ(r->ScanStartPoint, 0);
}

TEST_F(PointSettingsTest, PointDelayFollowsTheSegmentsWithPerSegmentDelay) {
  TMultyRange* r = Channel(0, 100.0, 200.0, 3);
  r->CommonDelay = 1.5;
  r->Segments.Clear();
  // Three and five points: indices 0 to 2 take the delay 2.0, 3 to 7 take 7.0, and 8 and 9 lie
  // past the last segment and get the common 1.5.
  r->Segments.Add(TSegment{100.0, 110.0, 3, 1000, 2.0, 0.0});
  r->Segments.Add(TSegment{120.0, 130.0, 5, 1000, 7.0, 0.0});
  // Per-segment delays need both sweep mode 4 and the list flag; the last checks drop one at a
  // time and get the common delay. The fields are set without a rebuild, so the answer comes from
  // the segments and not from the 3 points of the grid.
  r->SweepMode = 4;
  r->SegmentListDelay = true;
  const double expected[] = {2.0, 2.0, 2.0, 7.0, 7.0, 7.0, 7.0, 7.0, 1.5, 1.5};
  for (int i = 0; i < 10; ++i) EXPECT_DOUBLE_EQ(r->GetPointDelay(i), expected[i]) << i;
  r->SegmentListDelay = false;
  EXPECT_DOUBLE_EQ(r->GetPointDelay(0), 1.5);
  r->SegmentListDelay = true;
  r->SweepMode = 0;
  EXPECT_DOUBLE_EQ(r->GetPointDelay(0), 1.5);
}

}  // namespace
