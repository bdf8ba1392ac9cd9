// Calibration range: interval search, polar interpolation of the error
// terms, neutral answers and kind mnemonics.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "channel/CalRange.h"
#include "core/FStorage.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

TComplex Polar(double mag, double deg) {
  return TComplex{mag * std::cos(deg * kPi / 180), mag * std::sin(deg * kPi / 180)};
}

void ExpectComplexNear(const TComplex& a, const TComplex& b, double tol = 1e-12) {
  EXPECT_NEAR(a.re, b.re, tol);
  EXPECT_NEAR(a.im, b.im, tol);
}

// Points at 100, 200, 300 MHz. Term1 is real 1, 2, 3 (magnitude follows
// t linearly); Term2 has magnitude 1 at 0, 90, 180 degrees (phase follows
// t); Term3 is 0, 0.1, 0.2 (a line through a zero value).
std::unique_ptr<TCalRange> MakeThreePointRange(int32_t kind = 4) {
  auto r = std::make_unique<TCalRange>(0, 0, kind, std::vector<double>{100.0, 200.0, 300.0});
  for (int k = 0; k < 3; ++k) {
    r->Points[k].Term1 = TComplex{1.0 + k, 0.0};
    r->Points[k].Term2 = Polar(1.0, 90.0 * k);
    r->Points[k].Term3 = TComplex{0.1 * k, 0.0};
  }
  return r;
}

}  // namespace

TEST(CalRange, ConstructorMakesOneNeutralPointPerFrequency) {
  TCalRange r(3, 1, 9, {10.0, 20.0, 20.0, 40.0});
  EXPECT_EQ(r.ReceiverPort, 3);
  EXPECT_EQ(r.SourcePort, 1);
  EXPECT_EQ(r.CalKind, 9);
  EXPECT_EQ(r.Owner, nullptr);
  ASSERT_EQ(r.Count(), 4);
  const double f[] = {10.0, 20.0, 20.0, 40.0};
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(r.Points[k].Frequency, f[k]);
    ExpectComplexNear(r.Points[k].Term1, TComplex{1.0, 0.0}, 0.0);
    ExpectComplexNear(r.Points[k].Term2, TComplex{}, 0.0);
    ExpectComplexNear(r.Points[k].Term3, TComplex{}, 0.0);
  }
}

TEST(CalRange, FindIntervalPicksTheSurroundingPointsAndTheEdgeIntervals) {
  const auto holder = MakeThreePointRange();
  const TCalRange& r = *holder;
  struct Case {
    double x;
    int32_t a;
  };
  const Case cases[] = {{50, 0}, {100, 0}, {100.5, 0}, {150, 0}, {200, 0}, {200.0001, 1},
                        {250, 1}, {300, 1}, {400, 1}, {-1e300, 0}, {1e300, 1}};
  for (const Case& c : cases) EXPECT_EQ(r.FindInterval(c.x), c.a) << "x = " << c.x;
}

TEST(CalRange, GetTermsInterpolatesMagnitudeAndPhaseAndExtrapolates) {
  const auto holder = MakeThreePointRange();
  const TCalRange& r = *holder;
  struct Case {
    double x;
    double t1;     // expected magnitude of Term1
    double phase;  // expected phase of Term2, degrees
    double t3;     // expected Term3 (real)
  };
  const Case cases[] = {
      {150, 1.5, 45, 0.05},   // points 0 and 1, t = 0.5
      {200, 2.0, 90, 0.1},    // points 0 and 1, t = 1
      {100, 1.0, 0, 0.0},     // t = 0
      {50, 0.5, -45, -0.05},  // t = -0.5, extrapolated from the first two
      {400, 4.0, 270, 0.3},   // points 1 and 2, t = 2
      {275, 2.75, 157.5, 0.175},
  };
  for (const Case& c : cases) {
    TComplex t1, t2, t3;
    r.GetTerms(c.x, t1, t2, t3);
    SCOPED_TRACE(c.x);
    ExpectComplexNear(t1, TComplex{c.t1, 0.0}, 1e-12);
    // Polar interpolation keeps magnitude 1 between unit terms (a straight
    // line would pass inside the unit circle).
    ExpectComplexNear(t2, Polar(1.0, c.phase), 1e-12);
    ExpectComplexNear(t3, TComplex{c.t3, 0.0}, 1e-12);
  }
}

TEST(CalRange, EqualFrequenciesGiveThePointTermsWithoutDividingByZero) {
  // A power sweep at one frequency: every calibration point at 500 MHz.
  TCalRange r(0, 0, 2, {500.0, 500.0, 500.0});
  for (int k = 0; k < 3; ++k) r.Points[k].Term1 = TComplex{10.0 + k, 1.0};
  TComplex t1, t2, t3;
  r.GetTerms(400.0, t1, t2, t3);
  ExpectComplexNear(t1, TComplex{10.0, 1.0});
  r.GetTerms(500.0, t1, t2, t3);
  ExpectComplexNear(t1, TComplex{10.0, 1.0});
  r.GetTerms(600.0, t1, t2, t3);  // above: the last interval, point n - 2
  ExpectComplexNear(t1, TComplex{11.0, 1.0});
  EXPECT_FALSE(std::isnan(t2.re) || std::isnan(t3.re));
}

TEST(CalRange, KindNoneAnswersNeutralTermsWhateverThePointsHold) {
  const auto holder = MakeThreePointRange(TCalRange::KindNone);
  const TCalRange& r = *holder;
  TComplex t1{5, 5}, t2{5, 5}, t3{5, 5};
  r.GetTerms(150.0, t1, t2, t3);
  ExpectComplexNear(t1, TComplex{1.0, 0.0}, 0.0);
  ExpectComplexNear(t2, TComplex{}, 0.0);
  ExpectComplexNear(t3, TComplex{}, 0.0);
}

TEST(CalRange, RangesWithFewerThanTwoPointsAnswerWithoutReadingPastTheEnd) {
  TCalRange empty(0, 0, 4, {});
  TComplex t1{5, 5}, t2{5, 5}, t3{5, 5};
  empty.GetTerms(150.0, t1, t2, t3);
  ExpectComplexNear(t1, TComplex{1.0, 0.0}, 0.0);
  ExpectComplexNear(t2, TComplex{}, 0.0);
  ExpectComplexNear(t3, TComplex{}, 0.0);
  EXPECT_EQ(empty.FindInterval(150.0), 0);

  TCalRange one(0, 0, 4, {300.0});
  one.Points[0].Term1 = TComplex{0.9, 0.1};
  one.Points[0].Term2 = TComplex{0.01, -0.02};
  one.Points[0].Term3 = TComplex{0.03, 0.04};
  for (double x : {100.0, 300.0, 900.0}) {
    one.GetTerms(x, t1, t2, t3);
    ExpectComplexNear(t1, TComplex{0.9, 0.1}, 0.0);
    ExpectComplexNear(t2, TComplex{0.01, -0.02}, 0.0);
    ExpectComplexNear(t3, TComplex{0.03, 0.04}, 0.0);
  }
}

TEST(CalRange, IntervalSearchMatchesAnOrderedLookupOnLargeListsWithRepeats) {
  std::mt19937 rng(7);
  std::vector<double> f;
  double v = 1.0;
  for (int k = 0; k < 5000; ++k) {
    if (rng() % 5 != 0) v += 0.5 + (rng() % 100) * 0.01;  // every fifth point repeats
    f.push_back(v);
  }
  TCalRange r(0, 0, 4, f);
  const int32_t n = r.Count();
  std::uniform_real_distribution<double> pick(f.front() - 10, f.back() + 10);
  for (int trial = 0; trial < 20000; ++trial) {
    const double x = trial % 7 == 0 ? f[rng() % f.size()] : pick(rng);
    int32_t expected;
    if (x < f[0] || x <= f[1]) {
      expected = 0;
    } else if (x > f[n - 1]) {
      expected = n - 2;
    } else {
      // f[a] < x <= f[a + 1]: a + 1 is the first point at or above x.
      expected = static_cast<int32_t>(std::lower_bound(f.begin(), f.end(), x) - f.begin()) - 1;
    }
    ASSERT_EQ(r.FindInterval(x), expected) << "x = " << x;
  }
}

// Sweeps look their frequencies up in order, which the search takes a
// shortcut for: ascending, descending and jumping lookups, exact point
// frequencies and repeats must all give what the plain search gives.
TEST(CalRange, IntervalSearchInSweepOrderMatchesTheOrderedLookup) {
  std::vector<double> f;
  for (int k = 0; k < 400; ++k) f.push_back(k % 9 == 4 ? f.back() : 10.0 + k);  // repeats among them
  TCalRange r(0, 0, 4, f);
  const int32_t n = r.Count();
  auto expected = [&](double x) -> int32_t {
    if (x < f[0] || x <= f[1]) return 0;
    if (x > f[n - 1]) return n - 2;
    return static_cast<int32_t>(std::lower_bound(f.begin(), f.end(), x) - f.begin()) - 1;
  };
  std::vector<double> xs;
  for (double x = 5.0; x < 420.0; x += 0.37) xs.push_back(x);                       // ascending, between points
  for (int k = 0; k < n; ++k) xs.push_back(f[static_cast<size_t>(k)]);               // every point exactly
  for (double x = 415.0; x > 0.0; x -= 0.53) xs.push_back(x);                        // descending
  for (double x : {300.0, 12.0, 399.9, 10.0, 11.0, 409.0, 409.5, 13.0}) xs.push_back(x);  // jumps
  for (double x : {12.5, 12.0, 15.5, 15.0, 14.0}) xs.push_back(x);  // back onto the start of the last interval
  for (double x : xs) ASSERT_EQ(r.FindInterval(x), expected(x)) << "x = " << x;
}

TEST(CalRange, KindMnemonics) {
  const char* expected[] = {"", "", "RO", "RS", "F1", "", "", "ST", "F1ST", "F2ST", "MATH", "", ""};
  for (int32_t kind = 0; kind < 13; ++kind) {
    EXPECT_EQ(TCalRange::KindMnemonic(kind), expected[kind]) << kind;
    TCalRange r(0, 0, kind, {1.0, 2.0});
    EXPECT_EQ(r.GetKindMnemonic(), expected[kind]);
  }
  EXPECT_EQ(TCalRange::KindMnemonic(-1), "");
}

TEST(CalRange, FreeingARangeLeavesEveryContainerAlone) {
  TFContainer container;
  TFObject* sibling = TFObject::Create<TFContainer>(&container);
  TCalRange* r = TFObject::Create<TCalRange>(0, 1, 8, std::vector<double>{1.0, 2.0});
  EXPECT_EQ(r->Owner, nullptr);
  r->Free();
  ASSERT_EQ(container.Count(), 1u);
  EXPECT_EQ(container[0], sibling);
}
