// Error terms kept at the points of each source port: replies filed with the
// kept terms give bit for bit what replies give that interpolate the terms
// themselves, across sweeps, calibration changes and grid changes.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "ChannelFakes.h"
#include "channel/CalRange.h"
#include "trace/TraceMath.h"

using namespace channel_test;

namespace {

constexpr int32_t kPorts = 3;

// A calibration module with its own ranges; Version 0 keeps nothing.
class TermsModule : public IChannelCalibration {
 public:
  std::array<std::unique_ptr<TCalRange>, kPorts> Factory;
  std::array<std::array<std::unique_ptr<TCalRange>, kPorts>, kPorts> User;
  uint32_t Version = 0;
  TCalRange* GetFactoryCalRange(int32_t port) override { return Factory[static_cast<size_t>(port)].get(); }
  TCalRange* GetCalRange(TCalibr*, int32_t i, int32_t j) override {
    return User[static_cast<size_t>(i)][static_cast<size_t>(j)].get();
  }
  bool SystemCorrectionOff() const override { return false; }
  bool CorrectionOff() const override { return false; }
  void PeriodicHook(TMultyRange*) override {}
  uint32_t TermsVersion() const override { return Version; }
};

TComplex Polar(double m, double a) { return {m * std::cos(a), m * std::sin(a)}; }

// Random non-trivial terms on a list of frequencies that is not the grid.
std::unique_ptr<TCalRange> RandomRange(int32_t i, int32_t j, int32_t kind, std::mt19937& rng) {
  std::vector<double> f;
  for (int k = 0; k < 9; ++k) f.push_back(60.0 + 61.3 * k);
  auto r = std::make_unique<TCalRange>(i, j, kind, f);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (TCalPoint& p : r->Points) {
    p.Term1 = Polar(i == j ? 0.9 + 0.05 * u(rng) : 0.5 + 0.1 * u(rng), 3.0 * u(rng));
    p.Term2 = Polar(0.05 + 0.02 * u(rng), 3.0 * u(rng));
    p.Term3 = Polar(0.05 + 0.02 * u(rng), 3.0 * u(rng));
  }
  return r;
}

// Two modules holding equal ranges: one keeps terms, one does not.
void FillModules(TermsModule& a, TermsModule& b, uint32_t seed) {
  for (TermsModule* m : {&a, &b}) {
    std::mt19937 rng(seed);
    for (int32_t i = 0; i < kPorts; ++i) {
      m->Factory[static_cast<size_t>(i)] = RandomRange(i, i, 7, rng);
      for (int32_t j = 0; j < kPorts; ++j) {
        // Pair (2, 0) one-path two-port, the others full two-port.
        const int32_t kind = i == j ? 7 : (i == 2 && j == 0 ? TCalRange::KindF1ST : TCalRange::KindF2ST);
        m->User[static_cast<size_t>(i)][static_cast<size_t>(j)] = RandomRange(i, j, kind, rng);
      }
    }
  }
}

class CalTermsCacheTest : public ChannelTest {
 protected:
  CalTermsCacheTest() { Scanner.SweepState = 2; }

  TMultyRange& Channel(int32_t points) {
    Scanner.Analyzers = kPorts;
    TMultyRange* r = NewRange();
    r->BeginUpdate();
    r->SetPointCount(points);
    r->SetStartFrequency(100.0);
    r->SetStopFrequency(500.0);
    r->EndUpdate();
    for (int32_t p = 0; p < kPorts; ++p) r->SetSourceEnabled(p, true);
    return *r;
  }

  // One sweep over every source port, the replies of each point in an
  // order that varies with the point (transmissions before and after the
  // source's own reply), through the given module.
  void Sweep(TMultyRange& r, TermsModule& module, uint32_t seed) {
    ChannelServices.Calibration = &module;
    r.SetCalibration(reinterpret_cast<TCalibr*>(&module));
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (int32_t s = 0; s < kPorts; ++s) r.ResetSourceProgress(s);
    for (int32_t s = 0; s < kPorts; ++s) {
      for (int32_t k = 0; k < r.Count(); ++k) {
        for (int32_t n = 0; n < kPorts; ++n) {
          const int32_t p = (n + k) % kPorts;
          r.StorePoint(p, s, k, Polar(0.3 + 0.1 * u(rng), 3.0 * u(rng)), Polar(1.0 + 0.1 * u(rng), 3.0 * u(rng)));
        }
      }
    }
  }

  static void ExpectSameBits(const TMultyRange& a, const TMultyRange& b) {
    ASSERT_EQ(a.Count(), b.Count());
    for (int32_t i = 0; i < kPorts; ++i)
      for (int32_t j = 0; j < kPorts; ++j)
        for (int32_t k = 0; k < a.Count(); ++k) {
          const TComplex x = a.GetErrorCorrectedData(i, j, k);
          const TComplex y = b.GetErrorCorrectedData(i, j, k);
          ASSERT_EQ(std::memcmp(&x, &y, sizeof x), 0) << i << "," << j << " point " << k;
          ASSERT_FALSE(IsNoData(x)) << i << "," << j << " point " << k;
        }
  }

  TermsModule Kept;
  TermsModule Plain;
};

}  // namespace

TEST_F(CalTermsCacheTest, KeptTermsFileBitForBitWhatPerReplyInterpolationFiles) {
  FillModules(Kept, Plain, 7);
  Kept.Version = 3;
  TMultyRange& kept = Channel(41);
  TMultyRange& plain = Channel(41);

  for (uint32_t sweep = 0; sweep < 2; ++sweep) {
    Sweep(kept, Kept, 100 + sweep);
    Sweep(plain, Plain, 100 + sweep);
    ExpectSameBits(kept, plain);
  }
  // The arrays were made at every point of each source port.
  for (int32_t s = 0; s < kPorts; ++s) {
    const TMultyRange::TPortTerms& cache = kept.TermsCache[static_cast<size_t>(s)];
    EXPECT_EQ(cache.Factory.Points.size(), 41u) << s;
    EXPECT_EQ(cache.Factory.Range, Kept.Factory[static_cast<size_t>(s)].get());
    for (int32_t i = 0; i < kPorts; ++i) EXPECT_EQ(cache.User[static_cast<size_t>(i)].Points.size(), 41u);
  }
  // Version 0 keeps nothing.
  for (const auto& cache : plain.TermsCache) EXPECT_TRUE(cache.Factory.Points.empty());

  // New terms under a new version are taken up at once.
  FillModules(Kept, Plain, 8);
  Kept.Version = 4;
  Sweep(kept, Kept, 200);
  Sweep(plain, Plain, 200);
  ExpectSameBits(kept, plain);

  // Another range object for a pair under the same version is taken up.
  {
    std::mt19937 a(55), b(55);
    Kept.User[1][0] = RandomRange(1, 0, TCalRange::KindF2ST, a);
    Plain.User[1][0] = RandomRange(1, 0, TCalRange::KindF2ST, b);
  }
  Sweep(kept, Kept, 300);
  Sweep(plain, Plain, 300);
  ExpectSameBits(kept, plain);

  // Another grid: the arrays follow the port's new frequencies.
  for (TMultyRange* r : {&kept, &plain}) {
    r->SetPointCount(17);
    r->SetStartFrequency(150.0);
  }
  Sweep(kept, Kept, 400);
  Sweep(plain, Plain, 400);
  ExpectSameBits(kept, plain);
  EXPECT_EQ(kept.TermsCache[1].Factory.Points.size(), 17u);
  for (int32_t k = 0; k < kept.Count(); ++k)
    EXPECT_EQ(kept.TermsCache[1].Frequencies[static_cast<size_t>(k)], kept.GetPortPointFrequency(1, k));
}

TEST_F(CalTermsCacheTest, PortPointsChangedWithoutAGridChangeAreNoticedPerPoint) {
  FillModules(Kept, Plain, 9);
  Kept.Version = 11;
  TMultyRange& kept = Channel(21);
  TMultyRange& plain = Channel(21);
  Sweep(kept, Kept, 1);
  Sweep(plain, Plain, 1);
  ExpectSameBits(kept, plain);
  // A port's achieved frequencies move (its points rebuilt by another
  // route): the arrays are made again at the new frequencies.
  for (TMultyRange* r : {&kept, &plain})
    for (auto& pt : r->Ports[2]->Points) pt.Frequency += 0.37;
  Sweep(kept, Kept, 2);
  Sweep(plain, Plain, 2);
  ExpectSameBits(kept, plain);
  EXPECT_EQ(kept.TermsCache[2].Frequencies[5], kept.GetPortPointFrequency(2, 5));
}
