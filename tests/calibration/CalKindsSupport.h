#pragma once
// Helpers of the error-term computation tests: a fixture with the kit
// module, the calibration data module and a scanner that reports the
// analyzers in use; random smooth error boxes and the readings they give;
// filling standard sweeps into a store; the channel's correction formulas.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "calibration/CalSolutionsRefs.h"
#include "calibration/CalibratorDM.h"
#include "channel/CalRange.h"
#include "channel/ChannelServices.h"
#include "channel/Range.h"
#include "engine/EngineServices.h"

namespace ovra::test {

// The scanner as the channel model sees it: only the analyzer count matters.
class TFakeChannelScanner : public IChannelScanner {
 public:
  TFContainer* RangeOwner() override { return nullptr; }
  int32_t AnalyzerCount() const override { return Analyzers; }
  int32_t GetSweepState() const override { return 0; }
  bool GetRFOff() const override { return false; }
  double GetRefOffset(int32_t) const override { return 0.0; }
  bool BypassRipple() const override { return false; }
  int32_t Analyzers = 3;
};

// Kit module (kit 0, ideal standards, selected; AddDataKit for a data kit)
// and the calibration data module installed as Calibrator.
class CalKindsFixture : public CalDataKitTest {
 protected:
  void SetUp() override {
    saved_channel_ = ChannelServices;
    saved_engine_ = EngineServices;
    CalKitModuleTest::SetUp();
    module_cal_ = std::make_unique<TCalibrator>();
    ChannelServices.Scanner = &scanner_;
  }
  void TearDown() override {
    module_cal_.reset();
    ChannelServices = saved_channel_;
    EngineServices = saved_engine_;
    CalKitModuleTest::TearDown();
  }
  // Selects the automatic calibration module's kit for data-based standards.
  void AddDataKit() { kit_ = Kits().AddECalKit("Reference", 50.0); }

  TChannelServices saved_channel_;
  TEngineServices saved_engine_;
  TFakeChannelScanner scanner_;
  std::unique_ptr<TCalibrator> module_cal_;
};

// Channel ranges for the store's remote setters: n points from start to
// stop (MHz); they live as long as the maker.
class TTestRanges {
 public:
  TMultyRange& Make(int32_t n, double start = 100.0, double stop = 1000.0) {
    ranges_.push_back(std::make_unique<TMultyRange>(nullptr));
    TMultyRange& r = *ranges_.back();
    r.BeginUpdate();
    r.SetPointCount(n);
    r.SetStartFrequency(start);
    r.SetStopFrequency(stop);
    r.EndUpdate();
    return r;
  }
  void Clear() { ranges_.clear(); }

 private:
  std::vector<std::unique_ptr<TMultyRange>> ranges_;
};

// --- Error boxes -------------------------------------------------------------

// The error terms of one port over the grid. The tracking is split into an
// outgoing part T and an incoming part R: reflection tracking T R, and
// transmission tracking from port b to port a T_b R_a.
struct TPortBox {
  std::vector<TComplex> Ed, Es, El, T, R;
  TComplex Er(size_t i) const { return T[i] * R[i]; }
};

class TRandomSmooth {
 public:
  explicit TRandomSmooth(uint64_t seed) : rng_(seed) {}

  double Uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng_); }

  // offset + a few delayed phasors of total size ~scale.
  std::vector<TComplex> Smooth(const std::vector<double>& fMHz, double scale, TComplex offset = {}) {
    std::vector<TComplex> v(fMHz.size(), offset);
    for (int k = 0; k < 3; ++k) {
      const double a = Uniform(0.0, scale / 3.0), ph = Uniform(-3.14, 3.14), tau = Uniform(0.05e-3, 0.6e-3);
      for (size_t i = 0; i < fMHz.size(); ++i) {
        const double phase = ph - 2.0 * 3.141592653589793 * fMHz[i] * tau;
        v[i] += TComplex{a * std::cos(phase), a * std::sin(phase)};
      }
    }
    return v;
  }

  // Flags zero a term of the box.
  TPortBox Port(const std::vector<double>& f, bool ed = true, bool es = true, bool el = true) {
    TPortBox b;
    const std::vector<TComplex> zero(f.size());
    b.Ed = ed ? Smooth(f, 0.08) : zero;
    b.Es = es ? Smooth(f, 0.15) : zero;
    b.El = el ? Smooth(f, 0.12) : zero;
    b.T = Smooth(f, 0.1, {0.9, 0.1});
    b.R = Smooth(f, 0.1, {0.8, -0.2});
    return b;
  }

 private:
  std::mt19937_64 rng_;
};

inline TComplex Reflect(const TPortBox& p, size_t i, const TComplex& g) {
  return p.Ed[i] + p.Er(i) * g / (TComplex{1.0} - p.Es[i] * g);
}

// Readings with a two-port (s11 at the source side) between source port b
// and receiver port a: mR the reflection at b, mT the transmission into a.
inline void TwoPortReadings(const TPortBox& a, const TPortBox& b, size_t i, const TComplex& s11,
                            const TComplex& s21, const TComplex& s12, const TComplex& s22, TComplex& mR,
                            TComplex& mT) {
  const TComplex det = s11 * s22 - s21 * s12;
  const TComplex d = TComplex{1.0} - b.Es[i] * s11 - a.El[i] * s22 + b.Es[i] * a.El[i] * det;
  mR = b.Ed[i] + b.Er(i) * (s11 - a.El[i] * det) / d;
  mT = b.T[i] * a.R[i] * s21 / d;
}

// --- Store filling -------------------------------------------------------------

inline void PutSweep(TCalibr& c, int32_t k, int32_t i, int32_t j, const std::vector<TComplex>& v,
                     bool measured = true) {
  c.StdData[k][i][j] = v;
  c.DataHeld[k][i][j] = 1;
  c.Measured[k][i][j] = measured ? 1 : 0;
  c.RecordSweepGrid(j);
}

inline bool Held(const TCalibr& c, int32_t k, int32_t i, int32_t j) {
  return c.DataHeld[k][i][j] != 0 && !c.StdData[k][i][j].empty();
}

// --- The channel's correction ---------------------------------------------------

// Terms of a pair at a frequency, looked up as the channel does.
struct TLookup {
  TComplex T1{1.0}, T2, T3;
};
inline TLookup Terms(const TCalRange* r, double fMHz) {
  TLookup t;
  if (r) r->GetTerms(fMHz, t.T1, t.T2, t.T3);
  return t;
}

// The channel's one-port correction (m - T2) / (T1 + T3 (m - T2)).
inline TComplex CorrectReflection(const TComplex& m, const TLookup& t) {
  const TComplex d = m - t.T2;
  const TComplex den = t.T3 * d + t.T1;
  if (CAbs(den) > 1e-18) {
    const TComplex q = d / den;
    if (CAbs(q) > 1e-18) return q;
  }
  return m;
}

// The channel's transmission correction of a reading t (its magnitude):
// |(t - T3) / T1|, then for F1ST times |1 - sjj Es| and for F2ST and MATH
// times |(1 - sjj Es)(1 - sii El)|; sjj and sii are the corrected
// reflections of the source and the receiver, es the source match of the
// source port.
inline double CorrectTransmission(double t, const TLookup& pair, int32_t kind, const TComplex& sjj,
                                  const TComplex& sii, const TComplex& es) {
  TComplex v{t};
  if (CAbs(pair.T1) > 1e-18) {
    const double q = CAbs((v - pair.T3) / pair.T1);
    if (q > 1e-18) v = TComplex{q};
  }
  if (kind != kCalF1ST && kind != kCalF2ST && kind != kCalMATH) return v.re;
  const TComplex one{1.0};
  TComplex p = v;
  if (kind == kCalF1ST)
    p = p * (one - sjj * es);
  else
    p = p * ((one - sjj * es) * (one - sii * pair.T2));
  return CAbs(p) > 1e-18 ? CAbs(p) : v.re;
}

}  // namespace ovra::test
