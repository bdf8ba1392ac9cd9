// Automatic port extension: settings and their events, the span of each
// method, the delay from the phase slope, loss points, the OPEN/SHORT
// combination and the values set on the active channel.
#include <cmath>
#include <fstream>
#include <sstream>
#include <memory>
#include <numbers>

#include "channel/ChannelFakes.h"
#include "calibration/CalibrationServices.h"
#include "calibration/CalibratorDM.h"
#include "channel/Range.h"
#include "core/UnitsDM.h"

namespace {

constexpr double kPi = std::numbers::pi;

// Every window index gets the same calibration store and range, so a test has one channel
// whichever index the calibrator asks for. Range is a borrowed pointer: the fixture's channel_
// owns the object, and it stays null until SetUp assigns it.
class OneChannel : public ICalibrationWindows {
 public:
  TCalibr* GetCalibr(int32_t) override { return &Store; }
  TMultyRange* GetRange(int32_t) override { return Range; }
  int32_t ActiveChannel() const override { return 0; }
  TCalibr Store;
  TMultyRange* Range = nullptr;
};

class Markers : public IActiveMarkers {
 public:
  bool HasMarker() override { return Has; }
  void AddMarker() override { Has = true; }
  // The stimulus is written even when the result is false, so a caller has to go by the return
  // value and not by mhz.
  bool ActiveMarkerStimulus(double& mhz) override {
    mhz = Stimulus;
    return Has;
  }
  bool Has = false;
  double Stimulus = 0;
};

class AutoPortExtTest : public channel_test::ChannelTest {
 protected:
  // Both global service tables are copied before anything replaces their entries, so TearDown can
  // put them back for other tests. OnChange is hooked last, so nothing that happens during setup
  // is counted in Changes.
  void SetUp() override {
    Scanner.Analyzers = 2;
    savedEngine_ = EngineServices;
    module_cal_ = std::make_unique<TCalibrator>();
    saved_ = CalibrationServices;
    channel_ = MakeRange(11, 100, 1100);
    Win.Range = channel_.get();
    CalibrationServices.Windows = &Win;
    CalibrationServices.Markers = &Mk;
    Cal().OnChange = [this](TCalibrator*) { ++Changes; };
  }
  // The sweeps and the channel are destroyed while the calibrator still exists, and the engine
  // services are restored only after the calibrator is gone, so each destructor runs with the
  // environment its object lived in.
  void TearDown() override {
    Cal().AutoExtOpenSweep.reset();
    Cal().AutoExtShortSweep.reset();
    channel_.reset();
    CalibrationServices = saved_;
    module_cal_.reset();
    EngineServices = savedEngine_;
  }
  TCalibrator& Cal() { return *module_cal_; }
  // Frequencies are in MHz and the points are evenly spaced: 11 points from 100 to 1100 give a
  // step of 100 MHz. The three settings are made inside one BeginUpdate/EndUpdate pair, which must
  // stay balanced.
  static std::unique_ptr<TMultyRange> MakeRange(int32_t n, double start, double stop) {
    auto r = std::make_unique<TMultyRange>(nullptr);
    r->BeginUpdate();
    r->SetPointCount(n);
    r->SetStartFrequency(start);
    r->SetStopFrequency(stop);
    r->EndUpdate();
    return r;
  }
  // A held sweep at port 0 whose point i reads value(f in MHz, i).
  template <typename F>
  std::unique_ptr<TMultyRange> Held(int32_t n, double start, double stop, F value) {
    auto r = MakeRange(n, start, stop);
    for (int32_t i = 0; i < n; ++i)
      r->SetErrorCorrectedData(0, 0, i, value(r->Points[static_cast<size_t>(i)].Frequency, i));
    return r;
  }
  // Written out with cos and sin because callers pass negative magnitudes to turn the phase by
  // half a cycle, and std::polar is undefined for those.
  static TComplex Polar(double mag, double phase) { return {mag * std::cos(phase), mag * std::sin(phase)}; }
  // A reflection of magnitude mag behind a line of delay t (round trip).
  static auto Line(double t, double mag, double sign = 1.0) {
    // The captures are by value because the lambda outlives this call. The factor 1e6 turns MHz
    // into Hz: with t = 1 ns, a 100 MHz step turns the phase by -0.1 cycle, or -36 degrees.
    return [=](double fMHz, int32_t) { return Polar(sign * mag, -2 * kPi * fMHz * 1e6 * t); };
  }

  OneChannel Win;
  Markers Mk;
  int Changes = 0;
  std::unique_ptr<TMultyRange> channel_;

 private:
  TCalibrationServices saved_;
  TEngineServices savedEngine_;
  std::unique_ptr<TCalibrator> module_cal_;
};

TEST_F(AutoPortExtTest, SettersFireOnlyOnChangeAndMethodDiscardsTheSweeps) {
  // This differs from the current 1000 by only about 1e-10 MHz, so it must count as equal and fire
  // no event.
  Cal().SetAutoExtFrequency1(1000.0 * (1 + 1e-13));
  Cal().SetAutoExtIncludeLoss(false);
  Cal().SetAutoExtAdjustMismatch(false);
  EXPECT_EQ(Changes, 0);
  Cal().SetAutoExtFrequency1(1500.0);
  // NaN is refused without an event, which is why the four calls here give three changes and the
  // second frequency stays at 1000.
  Cal().SetAutoExtFrequency2(NAN);
  Cal().SetAutoExtIncludeLoss(true);
  Cal().SetAutoExtAdjustMismatch(true);
  EXPECT_EQ(Changes, 3);
  EXPECT_EQ(Cal().AutoExtFrequency1, 1500.0);
  EXPECT_EQ(Cal().AutoExtFrequency2, 1000.0);
  // Assigning the member directly raises no event, so the count of 3 checked below still covers
  // setter calls alone.
  Cal().AutoExtOpenSweep = MakeRange(5, 100, 200);
  Cal().SetAutoExtMethod(0);  // the method it has: sweeps stay
  Cal().SetAutoExtMethod(3);  // refused
  Cal().SetAutoExtMethod(-1);
  EXPECT_TRUE(Cal().IsAutoExtOpenMeasured());
  EXPECT_EQ(Cal().AutoExtMethod, 0);
  EXPECT_EQ(Changes, 3);
  Cal().SetAutoExtMethod(1);
  EXPECT_FALSE(Cal().IsAutoExtOpenMeasured());
  EXPECT_EQ(Changes, 4);
  Cal().Preset();
  EXPECT_EQ(Cal().AutoExtMethod, 0);
  EXPECT_FALSE(Cal().AutoExtIncludeLoss);
}

TEST_F(AutoPortExtTest, LinearPhaseGivesHalfTheRoundTripDelayWithOneOrBothStandards) {
  const double t = 1.2345678e-9;
  // Pass 0 holds only the open, pass 1 only the short and pass 2 both; the expected delay is the
  // same in all three.
  for (int held = 0; held < 3; ++held) {
    SCOPED_TRACE(held);
    if (held != 1) Cal().AutoExtOpenSweep = Held(201, 100, 300, Line(t, 0.9));
    // The sign of -1 shifts every phase by the same half cycle. The slope does not change, so the
    // short gives the same delay as the open.
    if (held != 0) Cal().AutoExtShortSweep = Held(201, 100, 300, Line(t, 0.9, -1.0));
    Changes = 0;
    Cal().ApplyAutoExtension();
    EXPECT_DOUBLE_EQ(channel_->GetExtensionTime(0), RoundToSignificant(6, t / 2));
    EXPECT_TRUE(channel_->PortExtensionsEnabled);
    // A successful apply uses up the sweeps, so each pass has to load its own, and the whole
    // operation reports a single change.
    EXPECT_FALSE(Cal().IsAutoExtOpenMeasured() || Cal().IsAutoExtShortMeasured());
    EXPECT_EQ(Changes, 1);
  }
}

TEST_F(AutoPortExtTest, MethodZeroUsesTheWholeSweepAndItsQuarterPoints) {
  Cal().SetAutoExtIncludeLoss(true);
  Cal().SetAutoExtAdjustMismatch(true);
  // Magnitude falls point by point: the loss at a point names the point.
  auto v = [](double, int32_t i) { return Polar(std::pow(10.0, -0.01 * i), 0.0); };
  // The 23 points are 50 MHz apart. Magnitude 10^(-0.01 i) is a loss of 0.2 dB per index, and the
  // constant zero phase makes the expected delay 0.
  Cal().AutoExtOpenSweep = Held(23, 100, 1200, v);
  Cal().ApplyAutoExtension();
  // i1 = 0, i2 = N - 2 = 21, q = 5: points 5 and 16; one standard halves.
  EXPECT_DOUBLE_EQ(channel_->GetLoss1(0), RoundToSignificant(6, 0.5 * 0.2 * 5));
  // The upper point is 21 - 5 = 16, at 900 MHz; its 3.2 dB round-trip loss is halved to 1.6 dB.
  EXPECT_DOUBLE_EQ(channel_->GetLoss2(0), RoundToSignificant(6, 0.5 * 0.2 * 16));
  EXPECT_DOUBLE_EQ(channel_->GetLoss1Frequency(0), 100 + 50.0 * 5);
  EXPECT_DOUBLE_EQ(channel_->GetLoss2Frequency(0), 100 + 50.0 * 16);
  EXPECT_TRUE(channel_->GetLoss1Enabled(0));
  EXPECT_TRUE(channel_->GetLoss2Enabled(0));
  EXPECT_DOUBLE_EQ(channel_->GetLossAtDC(0), 0.0);
  EXPECT_DOUBLE_EQ(channel_->GetExtensionTime(0), 0.0);
}

TEST_F(AutoPortExtTest, MethodOneAtDefaultsWidensToOneIntervalAndBothStandardsAverage) {
  Cal().SetAutoExtMethod(1);
  Cal().SetAutoExtIncludeLoss(true);
  // 11 points 100 .. 2100 MHz: 1000 MHz lies inside (900, 1100], m = 4.
  auto open = [](double f, int32_t i) { return Polar(std::pow(10.0, -0.05 * i), -2 * kPi * f * 1e6 * 2e-9); };
  // The short loses 0.6 dB per point against 1 dB for the open and has half its delay, so using
  // only one standard, or weighting them unequally, would miss the expected values.
  auto shrt = [](double f, int32_t i) { return Polar(-std::pow(10.0, -0.03 * i), -2 * kPi * f * 1e6 * 1e-9); };
  Cal().AutoExtOpenSweep = Held(11, 100, 2100, open);
  Cal().AutoExtShortSweep = Held(11, 100, 2100, shrt);
  Cal().ApplyAutoExtension();
  EXPECT_DOUBLE_EQ(channel_->GetLoss1Frequency(0), 900.0);
  EXPECT_DOUBLE_EQ(channel_->GetLoss2Frequency(0), 1100.0);
  // The factor 0.25 is one half for averaging the two standards times one half for the round trip:
  // (4 + 2.4) * 0.25 = 1.6 dB.
  EXPECT_NEAR(channel_->GetLoss1(0), RoundToSignificant(6, (1.0 * 4 + 0.6 * 4) * 0.25), 1e-12);
  EXPECT_NEAR(channel_->GetLoss2(0), RoundToSignificant(6, (1.0 * 5 + 0.6 * 5) * 0.25), 1e-12);
  EXPECT_NEAR(channel_->GetExtensionTime(0), RoundToSignificant(6, (2e-9 + 1e-9) * 0.25), 1e-21);
}

TEST_F(AutoPortExtTest, MethodTwoNeedsAMarkerAndSwitchesLossTwoOff) {
  Cal().SetAutoExtMethod(2);
  Cal().SetAutoExtIncludeLoss(true);
  // Switched on beforehand so that the later false proves the method cleared it.
  channel_->SetLoss2Enabled(0, true);
  Cal().AutoExtShortSweep = Held(11, 100, 1100, Line(1e-9, 0.5, -1));
  Changes = 0;
  Cal().ApplyAutoExtension();  // no marker: nothing
  // The refused apply keeps the sweep, so the same measurement can be applied once a marker
  // exists.
  EXPECT_TRUE(Cal().IsAutoExtShortMeasured());
  EXPECT_EQ(Changes, 0);
  EXPECT_EQ(channel_->GetExtensionTime(0), 0.0);
  Mk.Has = true;
  Mk.Stimulus = 650.0;  // interval (600, 700]: widened to points 5 and 6
  Cal().ApplyAutoExtension();
  EXPECT_FALSE(channel_->GetLoss2Enabled(0));
  EXPECT_DOUBLE_EQ(channel_->GetLoss1Frequency(0), 600.0);
  EXPECT_DOUBLE_EQ(channel_->GetExtensionTime(0), RoundToSignificant(6, 0.5e-9));
}

TEST_F(AutoPortExtTest, NothingIsAppliedWhenTheSweepOrPortCannotGiveIt) {
  Cal().SetAutoExtIncludeLoss(true);
  Cal().SetAutoExtAdjustMismatch(true);
  // Fewer than two points.
  // Fewer than two points (a one-point segment sweep).
  Cal().AutoExtOpenSweep = Held(11, 100, 1100, Line(1e-9, 0.5));
  Cal().AutoExtShortSweep = Held(11, 100, 1100, Line(1e-9, 0.5));
  // The short is cut to a single point while the open stays usable. One unusable standard must
  // block the whole apply, leaving both sweeps held.
  Cal().AutoExtShortSweep->Points.DeleteAll();
  Cal().AutoExtShortSweep->Points.Add(TParamPoint(500.0, 0.0, 10000));
  Changes = 0;
  Cal().ApplyAutoExtension();
  EXPECT_TRUE(Cal().IsAutoExtOpenMeasured());
  EXPECT_EQ(Changes, 0);
  EXPECT_FALSE(channel_->PortExtensionsEnabled);
  EXPECT_TRUE(Cal().IsAutoExtShortMeasured());
  // With the short gone the remaining sweep is valid, so the next refusal can only come from the
  // port number.
  Cal().AutoExtShortSweep.reset();
  // An extension port of 16.
  channel_->SetExtensionPort(16);
  Cal().ApplyAutoExtension();
  EXPECT_TRUE(Cal().IsAutoExtOpenMeasured());
  EXPECT_EQ(Changes, 0);
  // Zero magnitude at the loss points and at point 0: no infinite loss is
  // set; the delay still comes from the other intervals.
  channel_->SetExtensionPort(0);
  // Nonzero values are set first so that an overwrite would show; both must survive the apply.
  channel_->SetLoss1(0, 1.5);
  channel_->SetLossAtDC(0, 0.25);
  // For 11 points the span ends at index 9 and the quarter is 2, so the loss points are 2 and 7.
  // Point 2 is zero and point 7 is not, hence Loss1 stays put while Loss2 is still computed.
  Cal().AutoExtOpenSweep = Held(11, 100, 1100, [](double f, int32_t i) {
    return i == 0 || i == 2 ? TComplex{} : Polar(0.5, -2 * kPi * f * 1e6 * 1e-9);
  });
  Cal().ApplyAutoExtension();
  EXPECT_EQ(channel_->GetLoss1(0), 1.5);
  EXPECT_EQ(channel_->GetLossAtDC(0), 0.25);
  EXPECT_TRUE(std::isfinite(channel_->GetLoss2(0)));
  EXPECT_DOUBLE_EQ(channel_->GetExtensionTime(0), RoundToSignificant(6, 0.5e-9));
}

TEST_F(AutoPortExtTest, ZeroSpanGivesNoDelay) {
  Cal().AutoExtOpenSweep = Held(5, 100, 1100, Line(1e-9, 0.5));
  // The data keep their changing phases but every frequency becomes 500 MHz, so a slope would mean
  // dividing by a zero span.
  for (auto& p : Cal().AutoExtOpenSweep->Points) p.Frequency = 500.0;
  // Starting from 3 ns shows that a delay of 0 is actually written, not that the old value is left
  // alone.
  channel_->SetExtensionTime(0, 3e-9);
  Cal().ApplyAutoExtension();
  EXPECT_EQ(channel_->GetExtensionTime(0), 0.0);
}

}  // namespace

// --- Against numpy's phase slope ----------------------------------------------

namespace {

TEST_F(AutoPortExtTest, DelayOfDispersiveLinesMatchesNumpysPhaseSlope) {
  std::ifstream in(std::string(OVRA_TEST_DATA_DIR) + "/calibration/autoportext_delay.txt");
  ASSERT_TRUE(in) << "reference file missing";
  std::string line;
  int cases = 0;
  // Reads one line made of a key followed by numbers. The key check is an EXPECT because an ASSERT
  // cannot be used in a function that returns a value.
  auto values = [](const std::string& text, const char* key) {
    std::istringstream ss(text);
    std::string k;
    ss >> k;
    EXPECT_EQ(k, key);
    std::vector<double> v;
    std::string tok;
    while (ss >> tok) v.push_back(std::strtod(tok.c_str(), nullptr));
    return v;
  };
  while (std::getline(in, line)) {
    // A case is its header line followed by four lines in fixed order: f, re, im, delay. Lines
    // between cases are skipped.
    if (line.rfind("case ", 0) != 0) continue;
    std::string fl, rl, il, dl;
    std::getline(in, fl);
    std::getline(in, rl);
    std::getline(in, il);
    std::getline(in, dl);
    const auto f = values(fl, "f"), re = values(rl, "re"), im = values(il, "im"), d = values(dl, "delay");
    ASSERT_EQ(f.size(), re.size());
    ASSERT_EQ(d.size(), 1u);
    const int32_t n = static_cast<int32_t>(f.size());
    auto r = MakeRange(n, f.front(), f.back());
    ASSERT_EQ(r->Count(), n);
    for (int32_t i = 0; i < n; ++i) {
      // MakeRange spaces the points evenly, so each frequency is replaced by the one from the
      // file.
      r->Points[static_cast<size_t>(i)].Frequency = f[static_cast<size_t>(i)];
      r->SetErrorCorrectedData(0, 0, i, TComplex{re[static_cast<size_t>(i)], im[static_cast<size_t>(i)]});
    }
    // Computed before the sweep is moved into the calibrator, since r is null afterwards.
    const double got = TCalibrator::AutoExtDelay(*r, 0, f.front(), f.back());
    EXPECT_NEAR(got, d[0], std::fabs(d[0]) * 1e-12) << "case " << cases;
    // Applied through method 0: half of it, six digits.
    Cal().AutoExtOpenSweep = std::move(r);
    Cal().ApplyAutoExtension();
    EXPECT_DOUBLE_EQ(channel_->GetExtensionTime(0), RoundToSignificant(6, 0.5 * got));
    ++cases;
  }
  // Without this count, a file holding no cases would skip the loop and pass.
  EXPECT_EQ(cases, 4);
}

}  // namespace
