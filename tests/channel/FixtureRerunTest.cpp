// A rerun of the fixture chain works the per-port factors out once; every
// final value is bit for bit what the per-point steps give (the steps a
// finished point runs), whatever mix of settings the ports have. A part the
// steps make a NaN is a NaN on the rerun too, of either sign: no build
// fixes which NaN an operation with two NaN operands gives.
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <numbers>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "ChannelFakes.h"
#include "FixtureTestSupport.h"
#include "core/FixtParam.h"
#include "core/NoData.h"

using namespace channel_test;

namespace {

// A network that varies over the band, so its interpolation matters.
void VaryingNetwork(TFixtParam& data, double phase, double zeroFromMHz = 1e30) {
  std::vector<double> f;
  std::vector<TComplex> s11, s21, s12, s22;
  for (int k = 0; k < 31; ++k) {
    const double mhz = 500.0 + 60.0 * k;
    const double a = -phase * mhz * 1e-3;
    f.push_back(mhz * 1e6);
    s11.push_back(CPolar(0.05, a));
    s21.push_back(mhz >= zeroFromMHz ? TComplex{} : CPolar(0.9 - 0.001 * k, a));
    s12.push_back(CPolar(0.8 + 0.002 * k, a));
    s22.push_back(CPolar(0.04, -a));
  }
  data.SetTwoPortData(f, s11, s21, s12, s22);
}

class FixtureRerunTest : public FixtureTest {
 protected:
  // Every path and point: ErrorCorrected through the per-point steps.
  static std::vector<TComplex> PerPoint(TMultyRange& r, int32_t n) {
    std::vector<TComplex> out;
    for (int32_t j = 0; j < n; ++j)
      for (int32_t i = 0; i < n; ++i)
        for (int32_t k = 0; k < r.Count(); ++k) {
          Pt(r, i, j, k).Corrected = Pt(r, i, j, k).ErrorCorrected;
          r.ApplyPortExtension(i, j, k);
          r.ApplyZConversion(i, j, k);
          r.ApplyFixtureNetworks(i, j, k);
          out.push_back(Final(r, i, j, k));
        }
    return out;
  }
  static std::vector<TComplex> Finals(TMultyRange& r, int32_t n) {
    std::vector<TComplex> out;
    for (int32_t j = 0; j < n; ++j)
      for (int32_t i = 0; i < n; ++i)
        for (int32_t k = 0; k < r.Count(); ++k) out.push_back(Final(r, i, j, k));
    return out;
  }
  // What the per-point steps make of point k of (i, j) now; the point is
  // left as it was.
  static TComplex Steps(TMultyRange& r, int32_t i, int32_t j, int32_t k) {
    TSDataPoint& pt = Pt(r, i, j, k);
    const TComplex kept = pt.Corrected;
    pt.Corrected = pt.ErrorCorrected;
    if (r.CorrectionEnabled) {
      r.ApplyPortExtension(i, j, k);
      r.ApplyZConversion(i, j, k);
      r.ApplyFixtureNetworks(i, j, k);
    }
    const TComplex out = pt.Corrected;
    pt.Corrected = kept;
    return out;
  }
  // The same value to the bit; a NaN matches any NaN. With two NaN
  // operands the processor passes one of them on, the first in the
  // instruction's order, and the compiler orders the operands of a sum or a
  // product as it likes: the per-point steps themselves give -NaN in one
  // build type and NaN in another for the same input. The text formats
  // write either as "NAN".
  static bool SamePart(double a, double b) {
    return std::isnan(a) ? std::isnan(b) : std::memcmp(&a, &b, sizeof(double)) == 0;
  }
  static bool Same(TComplex a, TComplex b) { return SamePart(a.re, b.re) && SamePart(a.im, b.im); }
  // Every step on at n ports, in a different mix at each: delays (ports
  // 0, 2, 3, 5, ... share one), one-point, two-point and DC-only loss laws
  // (the even ports share one), impedances off the system's, de-embedding
  // and embedding together, alone (one with a vanishing transmission over
  // part of the band), or none.
  TMultyRange* EveryStepChannel(int32_t n, int32_t points) {
    TMultyRange* r = MakeChannel(n, 600.0, 2100.0, points);
    for (int32_t p = 0; p < n; ++p) {
      TSingleRange& port = *r->Ports[static_cast<size_t>(p)];
      port.Extension = p % 3 == 1 ? -2.1e-10 - 1e-11 * p : 1.3e-10;
      if (p % 2 == 0) {
        port.ExtLoss1Enabled = true;
        port.ExtLoss1 = 0.5;
      } else if (p % 4 == 1) {
        port.ExtLoss1Enabled = port.ExtLoss2Enabled = true;
        port.ExtLoss1 = 0.3;
        port.ExtFreq1 = 700.0;
        port.ExtLoss2 = 0.9;
        port.ExtFreq2 = 1900.0;
      } else {
        port.ExtLossAtDC = 0.7;
      }
      port.ZConvValue = p % 2 == 0 ? 75.0 : 30.0;
      if (p % 4 == 0 || p % 4 == 1) {
        VaryingNetwork(*port.DeembData, 1.0 + 0.1 * p, p % 4 == 1 ? 1500.0 : 1e30);
        port.DeembEnabled = true;
      }
      if (p % 4 == 0 || p % 4 == 2) {
        VaryingNetwork(*port.EmbData, 2.0 - 0.1 * p);
        port.EmbEnabled = true;
      }
      for (int32_t i = 0; i < n; ++i)
        for (int32_t k = 0; k < r->Count(); ++k) SetEC(*r, i, p, k, CPolar(0.5 + 0.01 * i, 0.01 * k + i - p));
    }
    // Values no measurement should give, but which the chain must carry the
    // same way on either route: zeros of both signs, infinities, NaN, the
    // extremes of the double range.
    const double inf = kInfinity;
    const double nan = kNoData;
    const TComplex odd[] = {{0.0, -0.0}, {-0.0, 0.0}, {inf, 1.0}, {1.0, -inf}, {nan, 0.5}, {0.25, -nan},
                            {1e308, -1e308}, {5e-324, -5e-324}, {inf, nan}, {-inf, -inf}, {-nan, nan}, {nan, -nan}};
    for (int32_t i = 0; i < n; ++i)
      for (int32_t j = 0; j < n; ++j)
        for (size_t x = 0; x < std::size(odd); ++x) {
          const int32_t k = static_cast<int32_t>((x * 7 + 3 * i + 5 * j) % static_cast<size_t>(r->Count()));
          SetEC(*r, i, j, k, odd[x]);
        }
    r->PortExtensionsEnabled = true;
    r->ZConvEnabled = true;
    return r;
  }
  // Puts a value no step gives into every final value.
  static void Scramble(TMultyRange& r, int32_t n) {
    for (int32_t j = 0; j < n; ++j)
      for (int32_t i = 0; i < n; ++i)
        for (int32_t k = 0; k < r.Count(); ++k) Pt(r, i, j, k).Corrected = TComplex(-7.0, 7.0);
  }
  // Every final value is what the steps give now.
  static void ExpectSteps(TMultyRange& r, int32_t n) {
    for (int32_t j = 0; j < n; ++j)
      for (int32_t i = 0; i < n; ++i)
        for (int32_t k = 0; k < r.Count(); ++k)
          ASSERT_TRUE(Same(Final(r, i, j, k), Steps(r, i, j, k))) << "(" << i << ", " << j << ") point " << k;
  }
};

}  // namespace

TEST_F(FixtureRerunTest, RerunGivesThePerPointStepsBitForBit) {
  constexpr int32_t n = 4;
  TMultyRange* r = MakeChannel(n, 600.0, 2100.0, 57);
  for (int32_t i = 0; i < n; ++i)
    for (int32_t j = 0; j < n; ++j)
      for (int32_t k = 0; k < r->Count(); ++k) SetEC(*r, i, j, k, CPolar(0.5 + 0.01 * i, 0.01 * k + i - j));
  // Port 0: everything; port 1: delay and two-point loss, de-embedding with
  // a transmission that vanishes over part of the band; port 2: loss at DC
  // only and embedding; port 3: nothing but its impedance.
  TSingleRange& p0 = *r->Ports[0];
  VaryingNetwork(*p0.DeembData, 1.0);
  VaryingNetwork(*p0.EmbData, 2.0);
  p0.DeembEnabled = p0.EmbEnabled = true;
  p0.Extension = 1.3e-10;
  p0.ExtLoss1Enabled = true;
  p0.ExtLoss1 = 0.5;
  p0.ZConvValue = 75.0;
  TSingleRange& p1 = *r->Ports[1];
  VaryingNetwork(*p1.DeembData, 1.5, 1500.0);
  p1.DeembEnabled = true;
  p1.Extension = -2.1e-10;
  p1.ExtLoss1Enabled = p1.ExtLoss2Enabled = true;
  p1.ExtLoss1 = 0.3;
  p1.ExtFreq1 = 700.0;
  p1.ExtLoss2 = 0.9;
  p1.ExtFreq2 = 1900.0;
  TSingleRange& p2 = *r->Ports[2];
  VaryingNetwork(*p2.EmbData, 0.7);
  p2.EmbEnabled = true;
  p2.ExtLossAtDC = 0.7;
  r->Ports[3]->ZConvValue = 30.0;

  for (const bool extension : {true, false})
    for (const bool zconv : {true, false}) {
      SCOPED_TRACE(::testing::Message() << "extension " << extension << " zconv " << zconv);
      r->PortExtensionsEnabled = extension;
      r->ZConvEnabled = zconv;
      int events = 0;
      r->OnPointData = [&](TFObject*) { ++events; };
      r->RerunChannel();
      EXPECT_EQ(events, n * n * r->Count());
      const std::vector<TComplex> rerun = Finals(*r, n);
      r->OnPointData = nullptr;
      const std::vector<TComplex> steps = PerPoint(*r, n);
      ASSERT_EQ(rerun.size(), steps.size());
      for (size_t x = 0; x < rerun.size(); ++x)
        ASSERT_TRUE(Same(rerun[x], steps[x])) << "value " << x;
      // One port's rerun and one pair's recalculation agree as well.
      r->RerunPort(1);
      r->RecalcFixtureChain(2, 0);
      const std::vector<TComplex> again = Finals(*r, n);
      for (size_t x = 0; x < again.size(); ++x)
        ASSERT_TRUE(Same(again[x], steps[x])) << "value " << x;
    }
}

TEST_F(FixtureRerunTest, GridChangedByAHandlerMidRerunFallsBackToTheSteps) {
  TMultyRange* r = MakeChannel(2, 600.0, 2100.0, 21);
  r->Ports[0]->Extension = 1e-10;
  r->PortExtensionsEnabled = true;
  bool changed = false;
  r->OnPointData = [&](TFObject*) {
    if (!changed && r->GetMeasuredCount(1, 0) == 5) {
      changed = true;
      r->BeginUpdate();
      r->SetPointCount(31);
      r->EndUpdate();
    }
  };
  r->RecalcFixtureChain(1, 0);
  EXPECT_TRUE(changed);
  EXPECT_EQ(r->GetMeasuredCount(1, 0), 30);
  // The points after the change went through the steps on the new grid.
  TComplex ec = Pt(*r, 1, 0, 20).ErrorCorrected;
  if (std::isnan(ec.re)) {  // the new grid's point has no data yet: give it some and run the steps again
    SetEC(*r, 1, 0, 20, TComplex{0.3, -0.2});
    r->RecalcFixtureChain(1, 0);
    ec = Pt(*r, 1, 0, 20).ErrorCorrected;
  }
  const double theta = 1e-10 * (r->Points[20].Frequency * 2.0 * std::numbers::pi * 1e6);
  const TComplex want = ec * TComplex(std::cos(theta), std::sin(theta));
  EXPECT_EQ(Final(*r, 1, 0, 20), want);
}

// Large channels take the task threads, small ones do not; a point count
// just past a whole number of the threads' pieces leaves a short last one.
// Either way every value is the per-point steps' to the bit, and every
// handler finds its point's final value in place, with the events in the
// rerun's order.
TEST_F(FixtureRerunTest, RerunOnAnyChannelSizeGivesThePerPointStepsWithEachValueInPlaceAtItsEvent) {
  const std::vector<std::pair<int32_t, int32_t>> sizes = {{2, 3}, {3, 57}, {5, 1001}, {4, 2049}, {16, 333}};
  for (const auto& size : sizes)
    for (const bool correction : {true, false}) {
      // Named copies: the handlers below capture them.
      const int32_t n = size.first, points = size.second;
      SCOPED_TRACE(::testing::Message() << n << " ports, " << points << " points, correction " << correction);
      TMultyRange* r = EveryStepChannel(n, points);
      ASSERT_EQ(r->Count(), points);
      r->SetCorrectionEnabled(correction);
      // The order of the events: (r, s) for s outer, r inner.
      std::vector<std::pair<int32_t, int32_t>> order;
      for (int32_t j = 0; j < n; ++j)
        for (int32_t i = 0; i < n; ++i) order.emplace_back(i, j);
      std::vector<TComplex> want;
      for (const auto& [i, j] : order)
        for (int32_t k = 0; k < points; ++k) want.push_back(Steps(*r, i, j, k));
      Scramble(*r, n);

      size_t point = 0, path = 0;
      std::string fault;
      r->OnPointData = [&](TFObject*) {
        const auto [i, j] = order[path];
        const int32_t k = r->GetMeasuredCount(i, j);
        if (fault.empty() && (path >= order.size() || k != static_cast<int32_t>(point % points) ||
                              !Same(Final(*r, i, j, k), want[point])))
          fault = "point event " + std::to_string(point);
        ++point;
      };
      r->OnDataChange = [&](TFObject*) {
        if (fault.empty() && point != (path + 1) * static_cast<size_t>(points)) fault = "data change early";
      };
      r->OnSweepEnd = [&](TFObject*) { ++path; };
      r->RerunChannel();
      EXPECT_EQ(fault, "");
      EXPECT_EQ(point, order.size() * static_cast<size_t>(points));
      EXPECT_EQ(path, order.size());
      r->OnPointData = nullptr;
      r->OnDataChange = nullptr;
      r->OnSweepEnd = nullptr;
      ExpectSteps(*r, n);

      // A port's rerun and one pair's recalculation give the same.
      Scramble(*r, n);
      for (int32_t p = 0; p < n; ++p) r->RerunPort(p);
      ExpectSteps(*r, n);
      Scramble(*r, n);
      for (const auto& [i, j] : order) r->RecalcFixtureChain(i, j);
      ExpectSteps(*r, n);
      r->Free();
    }
}

// A handler that changes the point count while later S-parameters wait
// for their events: the rest of the rerun goes point by point through the
// steps on the new grid, whether it grew or shrank.
TEST_F(FixtureRerunTest, PointCountChangedByAHandlerSendsTheRestThroughTheStepsOnTheNewGrid) {
  constexpr int32_t n = 4;
  for (const int32_t count : {1201, 2001}) {
    SCOPED_TRACE(::testing::Message() << "new point count " << count);
    TMultyRange* r = EveryStepChannel(n, 1501);
    // Path 5 of the rerun's order is (1, 1).
    int64_t events = 0;
    bool changed = false;
    r->OnPointData = [&](TFObject*) {
      ++events;
      if (!changed && r->GetMeasuredCount(1, 1) == 700 && r->GetLastUpdatedPoint(1, 1) == 0) {
        changed = true;
        r->BeginUpdate();
        r->SetPointCount(count);
        r->EndUpdate();
        for (int32_t j = 0; j < n; ++j)
          for (int32_t i = 0; i < n; ++i)
            for (int32_t k = 0; k < r->Count(); ++k)
              r->SetErrorCorrectedData(i, j, k, CPolar(0.4 + 0.02 * j, 0.003 * k - i));
      }
    };
    r->RerunChannel();
    ASSERT_TRUE(changed);
    ASSERT_EQ(r->Count(), count);
    EXPECT_EQ(events, 5 * 1501 + count + 10 * count);
    r->OnPointData = nullptr;
    // (1, 1) from point 701 on, and every pair after it.
    for (int32_t k = 701; k < count; ++k) ASSERT_TRUE(Same(Final(*r, 1, 1, k), Steps(*r, 1, 1, k))) << k;
    for (int32_t j = 1; j < n; ++j)
      for (int32_t i = j == 1 ? 2 : 0; i < n; ++i) {
        EXPECT_EQ(r->GetMeasuredCount(i, j), count - 1);
        for (int32_t k = 0; k < count; ++k)
          ASSERT_TRUE(Same(Final(*r, i, j, k), Steps(*r, i, j, k))) << "(" << i << ", " << j << ") " << k;
      }
    r->Free();
  }
}

// A handler may start another rerun, with or without changing a setting
// first: when the outer rerun is over, every value is what the steps give
// with the settings as they are then.
TEST_F(FixtureRerunTest, RerunStartedFromAHandlerLeavesTheValuesOfTheSettingsInForce) {
  constexpr int32_t n = 4;
  const std::vector<std::string> cases = {"channel rerun", "extension time", "port impedance", "embedding off",
                                          "network file"};
  WriteNetworkFile("other.s2p", {500, 3000}, {0.1, 0.02}, {0.7, 0.1}, {0.6, -0.1}, {0.03, 0});
  for (const std::string& what : cases) {
    SCOPED_TRACE(what);
    TMultyRange* r = EveryStepChannel(n, 1501);
    int64_t events = 0;
    bool started = false;
    r->OnPointData = [&](TFObject*) {
      ++events;
      // Once, at point 100 of (3, 0), the fourth pair of the rerun.
      if (started || r->GetMeasuredCount(3, 0) != 100 || r->GetLastUpdatedPoint(3, 0) != 0) return;
      started = true;
      if (what == "channel rerun") r->RerunChannel();
      if (what == "extension time") r->SetExtensionTime(2, 0.7e-10);
      if (what == "port impedance") r->SetPortZ0(0, 60.0);
      if (what == "embedding off") r->SetEmbedEnabled(0, false);
      // Port 2's embedded network is freed while the rerun's reflections of
      // ports 1 to 3 are still to come.
      if (what == "network file") r->SetEmbedFile(2, "other.s2p");
    };
    r->RerunChannel();
    EXPECT_TRUE(started);
    EXPECT_GT(events, int64_t{n} * n * 1501);
    r->OnPointData = nullptr;
    ExpectSteps(*r, n);
    r->Free();
  }
}

// A handler that switches the correction off, by its setter or by the
// field, or stores a new error-corrected value of a point still to come:
// the rest of the rerun follows, as the steps do point by point.
TEST_F(FixtureRerunTest, HandlerChangingWhatTheChainReadsIsFollowedByTheRestOfTheRerun) {
  constexpr int32_t n = 4;
  for (const std::string what : {"correction setter", "correction field", "error-corrected value"}) {
    SCOPED_TRACE(what);
    TMultyRange* r = EveryStepChannel(n, 1501);
    bool done = false;
    r->OnPointData = [&](TFObject*) {
      if (done || r->GetMeasuredCount(1, 0) != 10 || r->GetLastUpdatedPoint(1, 0) != 0) return;
      done = true;
      if (what == "correction setter") r->SetCorrectionEnabled(false);
      if (what == "correction field") r->CorrectionEnabled = false;
      if (what == "error-corrected value") {
        r->SetErrorCorrectedData(1, 0, 11, TComplex(0.25, -0.5));
        r->SetErrorCorrectedData(2, 3, 7, TComplex(-0.125, 0.75));
      }
    };
    r->RerunChannel();
    ASSERT_TRUE(done);
    r->OnPointData = nullptr;
    if (what == "error-corrected value") {
      ExpectSteps(*r, n);
    } else {
      // Corrected up to point 10 of (1, 0), copied from there on.
      const TComplex first = Final(*r, 0, 0, 0);
      r->CorrectionEnabled = true;
      EXPECT_TRUE(Same(first, Steps(*r, 0, 0, 0)));
      EXPECT_TRUE(Same(Final(*r, 1, 0, 10), Steps(*r, 1, 0, 10)));
      for (int32_t k = 11; k < r->Count(); ++k) ASSERT_TRUE(Same(Final(*r, 1, 0, k), Pt(*r, 1, 0, k).ErrorCorrected));
      for (int32_t j = 1; j < n; ++j)
        for (int32_t i = 0; i < n; ++i)
          for (int32_t k = 0; k < r->Count(); ++k)
            ASSERT_TRUE(Same(Final(*r, i, j, k), Pt(*r, i, j, k).ErrorCorrected));
    }
    r->Free();
  }
}

// A handler that throws ends the rerun there: the exception reaches the
// caller, nothing is left running, and the next rerun is whole.
TEST_F(FixtureRerunTest, HandlerThrowingEndsTheRerunAndTheNextOneIsWhole) {
  constexpr int32_t n = 4;
  TMultyRange* r = EveryStepChannel(n, 1501);
  for (const int32_t at : {0, 1, 5, 15}) {
    SCOPED_TRACE(::testing::Message() << "throwing in pair " << at << " of the rerun");
    Scramble(*r, n);
    const int32_t i = at % n, j = at / n;
    r->OnPointData = [&](TFObject*) {
      if (r->GetMeasuredCount(i, j) == 9 && r->GetLastUpdatedPoint(i, j) == 0) throw std::runtime_error("stop");
    };
    EXPECT_THROW(r->RerunChannel(), std::runtime_error);
    r->OnPointData = nullptr;
    r->RerunChannel();
    ExpectSteps(*r, n);
  }
  r->Free();
}
