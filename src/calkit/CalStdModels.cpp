#include "calkit/CalStdModels.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>

#include "calkit/CalKitsDM.h"
#include "calkit/VectorMath.h"
#include "core/TaskThreads.h"

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kPi = 3.141592653589793;

// The most frequencies evaluated together: the arrays of one group stay in
// the first-level cache.
constexpr std::size_t kLanes = 64;

// Every exponential, sine, cosine and arc tangent of the models comes from
// the array routines of vector_math, whether one frequency is evaluated or
// a batch: a value does not depend on the batch it is computed in.

// exp(-a[i]) * (cos b[i] - j sin b[i]) for n <= kLanes values. A line
// without delay and loss has a = b = 0, whose factor 1 - j*b is exact and
// needs no library call.
void ExpMinus(const double* a, const double* b, TComplex* out, std::size_t n) {
  double na[kLanes], m[kLanes], sn[kLanes], cs[kLanes];
  bool library = false;
  for (std::size_t i = 0; i < n; ++i) {
    na[i] = -a[i];
    library = library || !(a[i] == 0.0 && b[i] == 0.0);
  }
  if (library) {
    vector_math::Exp(na, m, n);
    vector_math::SinCos(b, sn, cs, n);
  }
  for (std::size_t i = 0; i < n; ++i)
    out[i] = a[i] == 0.0 && b[i] == 0.0 ? TComplex{1.0, -b[i]} : TComplex{m[i] * cs[i], -(m[i] * sn[i])};
}

inline TComplex ExpMinus(double a, double b) {
  TComplex e;
  ExpMinus(&a, &b, &e, 1);
  return e;
}

// Terminating reflection of the inductance polynomial, (jwL - Zs)/(jwL + Zs),
// for n <= L frequencies f and their angular frequencies omega (L sizes the
// arrays of the values in between: 1 for one frequency).
template <std::size_t L>
void InductiveGamma(const TCalStd& s, const double* f, const double* omega, double zs, TComplex* out,
                    std::size_t n) {
  double y[L], x[L], theta[L], sn[L], cs[L];
  for (std::size_t i = 0; i < n; ++i) {
    const double l = ((s.L0 + f[i] * s.L1) + f[i] * f[i] * s.L2) + f[i] * f[i] * f[i] * s.L3;
    y[i] = omega[i] * l;
    x[i] = zs;
  }
  vector_math::Atan2(y, x, theta, n);
  for (std::size_t i = 0; i < n; ++i) theta[i] = 2.0 * theta[i];
  vector_math::SinCos(theta, sn, cs, n);
  for (std::size_t i = 0; i < n; ++i) out[i] = {-cs[i], sn[i]};
}

// Terminating reflection of the capacitance polynomial, (1 - jwCZs)/(1 + jwCZs),
// for n <= L frequencies, as InductiveGamma.
template <std::size_t L>
void CapacitiveGamma(const TCalStd& s, const double* f, const double* omega, double zs, TComplex* out,
                     std::size_t n) {
  double y[L], x[L], theta[L], sn[L], cs[L];
  for (std::size_t i = 0; i < n; ++i) {
    const double c = ((s.C0 + f[i] * s.C1) + f[i] * f[i] * s.C2) + f[i] * f[i] * f[i] * s.C3;
    y[i] = c * (omega[i] * zs);
    x[i] = 1.0;
  }
  vector_math::Atan2(y, x, theta, n);
  for (std::size_t i = 0; i < n; ++i) theta[i] = 2.0 * theta[i];
  vector_math::SinCos(theta, sn, cs, n);
  for (std::size_t i = 0; i < n; ++i) out[i] = {cs[i], -sn[i]};
}

// A coaxial line at f <= 0: the skin-effect terms vanish except for the
// product of attenuation and line impedance, which tends to a series
// resistance. Returns that resistance, Loss^2 * delay * 1e-9 / (4 pi Z0).
inline double CoaxialDcResistance(double delay, double z0, double loss) {
  if (loss == 0.0) return 0.0;
  return loss * 1e-9 * (loss * delay / (2.0 * z0)) / kTwoPi;
}

inline bool CoaxialAtDc(int32_t media, double f) { return media != 1 && f <= 0.0; }

// Reflection of a data-based standard. A one-port set holding S22 alone is
// read from S22 whatever the flag says.
TComplex DataReflection(const TCalStd& s, bool secondPort, double f) {
  const TFixtParam& d = s.Data();
  const bool s11Missing = d.S11.size() != d.Freq.size();
  const bool s22Present = !d.S22.empty() && d.S22.size() == d.Freq.size();
  return d.InterpolateReflection(f * 1e-6, secondPort || (s11Missing && s22Present));
}

// The line of an offset: attenuation (Np), phase (rad) and impedance.
struct TOffsetLine {
  double AlphaL = 0.0;
  double BetaL = 0.0;
  TComplex Zc;
};

// omega = 2 pi f; ghz = sqrt(f * 1e-9) (read only by the coaxial line).
inline TOffsetLine OffsetLineParams(int32_t media, double f, double omega, double ghz, double delay, double z0,
                                    double loss, double hw, double cutOff) {
  TOffsetLine line;
  if (media == 1) {
    // A guide without a positive cut-off has none.
    double fc = cutOff > 0.0 ? cutOff : 0.0;
    if (f <= fc) f = fc + 1.0;
    const double ratio = fc / f;
    const double r2 = ratio * ratio;
    // sqrt(1 - (fc/f)^2), formed from f - fc so that it keeps its digits
    // close to the cut-off, where 1 - (fc/f)^2 would cancel.
    const double root = std::sqrt((f - fc) * (f + fc)) / f;
    const double lossDelay = loss * delay;
    // Without loss the guide has no attenuation, also when the cut-off is 0.
    line.AlphaL =
        lossDelay == 0.0 ? 0.0 : ((std::sqrt(f / fc) * lossDelay * 120.0 * kPi) * (1.0 + 2.0 * hw * r2)) / root;
    line.BetaL = root * omega * delay;
    line.Zc = TComplex(z0, 0.0);
  } else {
    line.AlphaL = ghz * (loss * delay / (2.0 * z0));
    line.BetaL = omega * delay + line.AlphaL;
    const double k = (loss / (2.0 * omega)) * ghz;
    line.Zc = TComplex(z0 + k, -k);
  }
  return line;
}

inline double Omega(double f) { return kTwoPi * f; }
inline double RootGhz(double f) { return std::sqrt(f * 1e-9); }

inline TComplex InductiveGamma(const TCalStd& s, double f, double zs) {
  const double omega = Omega(f);
  TComplex g;
  InductiveGamma<1>(s, &f, &omega, zs, &g, 1);
  return g;
}

inline TComplex CapacitiveGamma(const TCalStd& s, double f, double zs) {
  const double omega = Omega(f);
  TComplex g;
  CapacitiveGamma<1>(s, &f, &omega, zs, &g, 1);
  return g;
}

inline TOffsetLine OffsetLineParams(int32_t media, double f, double delay, double z0, double loss, double hw,
                                    double cutOff) {
  return OffsetLineParams(media, f, Omega(f), media == 1 ? 0.0 : RootGhz(f), delay, z0, loss, hw, cutOff);
}

// Impedance step from the system impedance into the line.
inline TComplex LineStep(const TOffsetLine& line, double zs) {
  const TComplex zsc(zs, 0.0);
  return (line.Zc - zsc) / (line.Zc + zsc);
}

// Reflection at the input of a line of step rho and two-way factor e,
// terminated by gamma.
inline TComplex LineInput(const TComplex& rho, const TComplex& e, const TComplex& gamma) {
  const TComplex one(1.0, 0.0);
  const TComplex n = rho * ((one - e) - rho * gamma) + e * gamma;
  const TComplex d = one - rho * (e * rho + gamma * (one - e));
  return n / d;
}

// Reflection and transmission of a line section of step rho, one-way factor
// p and two-way factor p2 between two ports of the system impedance.
inline void LineThru(const TComplex& rho, const TComplex& p, const TComplex& p2, TComplex& s11, TComplex& s21) {
  const TComplex one(1.0, 0.0);
  const TComplex rho2 = rho * rho;
  const TComplex d = one - rho2 * p2;
  s21 = ((one - rho2) * p) / d;
  s11 = (rho * (one - p2)) / d;
}

}  // namespace

TComplex ApplyOffsetLine(int32_t media, double f, const TComplex& gamma, double delay, double z0, double loss,
                         double zs, double hw, double cutOff) {
  if (CoaxialAtDc(media, f)) {
    // The line is a series resistance r (relative to zs) in front of gamma.
    const double r = CoaxialDcResistance(delay, z0, loss) / zs;
    return (TComplex(r) + gamma * (2.0 - r)) / (TComplex(2.0 + r) - gamma * r);
  }
  const TOffsetLine line = OffsetLineParams(media, f, delay, z0, loss, hw, cutOff);
  return LineInput(LineStep(line, zs), ExpMinus(2.0 * line.AlphaL, 2.0 * line.BetaL), gamma);
}

TComplex ShortGamma(const TCalKit& kit, bool secondPort, double f) {
  const TCalStd& s = kit.StdAt(kSlotShort);
  if (s.IsDataBased()) return DataReflection(s, secondPort, f);
  const double zs = CurrentSystemZ0();
  return ApplyOffsetLine(s.StdMedia, f, InductiveGamma(s, f, zs), s.OffsetDelay, s.OffsetZ0, s.OffsetLoss, zs,
                         s.HWRatio, s.Fmin);
}

TComplex OpenGamma(const TCalKit& kit, bool secondPort, double f) {
  const TCalStd& s = kit.StdAt(kSlotOpen);
  if (s.IsDataBased()) return DataReflection(s, secondPort, f);
  const double zs = CurrentSystemZ0();
  if (kit.StdAt(kSlotShort).StdMedia == 1)
    return ApplyOffsetLine(s.StdMedia, f, InductiveGamma(s, f, zs), s.OffsetDelay, s.OffsetZ0, s.OffsetLoss, zs,
                           s.HWRatio, s.Fmin);
  return ApplyOffsetLine(0, f, CapacitiveGamma(s, f, zs), s.OffsetDelay, s.OffsetZ0, s.OffsetLoss, zs, s.HWRatio,
                         s.Fmin);
}

TComplex LoadGamma(const TCalKit& kit, bool secondPort, double f) {
  const TCalStd& s = kit.StdAt(kSlotLoad);
  if (s.IsDataBased()) return DataReflection(s, secondPort, f);
  const double zs = CurrentSystemZ0();
  if (kit.StdAt(kSlotShort).StdMedia == 1)
    return ApplyOffsetLine(s.StdMedia, f, InductiveGamma(s, f, zs), s.OffsetDelay, s.OffsetZ0, s.OffsetLoss, zs,
                           s.HWRatio, s.Fmin);
  return ApplyOffsetLine(0, f, TComplex(0.0, 0.0), s.OffsetDelay, s.OffsetZ0, s.OffsetLoss, zs, s.HWRatio, s.Fmin);
}

namespace {

// S-parameters of a data-based Thru before any port exchange.
void DataThru(const TCalStd& s, double f, TComplex& s11, TComplex& s21, TComplex& s12, TComplex& s22) {
  const TFixtParam& d = s.Data();
  const double mhz = f * 1e-6;
  if (!d.TwoPort && d.S11.size() != d.Freq.size() && !d.S22.empty() && d.S22.size() == d.Freq.size()) {
    // A one-port set of the second port: its reflection is S22.
    s11 = TComplex();
    s21 = TComplex();
    s12 = TComplex();
    s22 = d.InterpolateReflection(mhz, true);
    return;
  }
  d.Interpolate(mhz, s11, s21, s12, s22);
}

// The model Thru: a line section of impedance Zc between two ports of Zs.
void ModelThru(const TCalStd& s, double f, TComplex& s11, TComplex& s21) {
  const double zs = CurrentSystemZ0();
  if (CoaxialAtDc(s.StdMedia, f)) {
    const double r = CoaxialDcResistance(s.OffsetDelay, s.OffsetZ0, s.OffsetLoss);
    s11 = TComplex(r / (r + 2.0 * zs));
    s21 = TComplex(2.0 * zs / (r + 2.0 * zs));
    return;
  }
  const TOffsetLine line = OffsetLineParams(s.StdMedia, f, s.OffsetDelay, s.OffsetZ0, s.OffsetLoss, s.HWRatio, s.Fmin);
  LineThru(LineStep(line, zs), ExpMinus(line.AlphaL, line.BetaL), ExpMinus(2.0 * line.AlphaL, 2.0 * line.BetaL), s11,
           s21);
}

}  // namespace

void ThruSMatrix(const TCalKit& kit, bool secondPort, double f, TComplex& s11, TComplex& s21, TComplex& s12,
                 TComplex& s22) {
  const TCalStd& s = kit.StdAt(kSlotThru);
  if (s.IsDataBased()) {
    TComplex a11, a21, a12, a22;
    DataThru(s, f, a11, a21, a12, a22);
    if (secondPort) {
      s11 = a22;
      s21 = a12;
      s12 = a21;
      s22 = a11;
    } else {
      s11 = a11;
      s21 = a21;
      s12 = a12;
      s22 = a22;
    }
    return;
  }
  ModelThru(s, f, s11, s21);
  s12 = s21;
  s22 = s11;
}

namespace {

// Whether the offsets of a in mediaA and of b in mediaB describe the same
// line as it enters the computation, bit by bit (a coaxial line reads
// neither the guide's shape nor its cut-off).
inline bool SameLine(int32_t mediaA, const TCalStd& a, int32_t mediaB, const TCalStd& b) {
  const auto bits = [](double v) { return std::bit_cast<uint64_t>(v); };
  const bool guide = mediaA == 1;
  if (guide != (mediaB == 1)) return false;
  if (((bits(a.OffsetDelay) ^ bits(b.OffsetDelay)) | (bits(a.OffsetZ0) ^ bits(b.OffsetZ0)) |
       (bits(a.OffsetLoss) ^ bits(b.OffsetLoss))) != 0)
    return false;
  return !guide || ((bits(a.HWRatio) ^ bits(b.HWRatio)) | (bits(a.Fmin) ^ bits(b.Fmin))) == 0;
}

// How the standards of one kit are computed, taken from the kit once per
// call (for a whole batch of frequencies in the batch form): which standard
// is data-based, how each other one terminates, and the distinct offset
// lines, each with the standards that share it.
class TKitPlan {
 public:
  // How a standard ends: its data set, a terminating element behind its
  // offset line, or (the Thru) a line section between the two ports.
  enum class TEnd { Data, Inductive, Capacitive, Match, Section };

  TKitPlan(const TCalKit& kit, bool secondPort) : kit_(kit), second_(secondPort), zs_(CurrentSystemZ0()) {
    const bool waveguideKit = kit.StdAt(kSlotShort).StdMedia == 1;
    for (int slot = 0; slot < 4; ++slot) {
      const TCalStd& s = kit.StdAt(slot);
      std_[slot] = &s;
      if (s.IsDataBased()) {
        end_[slot] = TEnd::Data;
        continue;
      }
      int32_t media = s.StdMedia;
      if (slot == kSlotThru) {
        end_[slot] = TEnd::Section;
      } else if (slot == kSlotShort || waveguideKit) {
        end_[slot] = TEnd::Inductive;
      } else {
        // Open and Load of a coaxial kit: behind a coaxial line whatever
        // their own media says.
        media = 0;
        end_[slot] = slot == kSlotOpen ? TEnd::Capacitive : TEnd::Match;
      }
      line_[slot] = LineOf(media, s);
      if (slot == kSlotThru) lines_[line_[slot]].OneWay = true;
    }
    FoldConstants();
  }

  // Every standard is the same at every frequency of the fixed band.
  bool AllConstant() const { return allConstant_; }

  // All standards at the n <= L <= kLanes frequencies f, into out (L sizes
  // the arrays of the values in between).
  template <std::size_t L>
  void Evaluate(const double* f, std::size_t n, TKitModelValues* out) const {
    // The frequencies above 0 Hz go together; at and below 0 Hz (and for
    // NaN) each standard is evaluated alone: a coaxial line there takes its
    // limit form.
    double fp[L];
    std::size_t at[L];
    std::size_t m = 0;
    for (std::size_t i = 0; i < n; ++i) {
      if (f[i] > 0.0) {
        fp[m] = f[i];
        at[m++] = i;
        continue;
      }
      TKitModelValues& o = out[i];
      o.Short = ShortGamma(kit_, second_, f[i]);
      o.Open = OpenGamma(kit_, second_, f[i]);
      o.Load = LoadGamma(kit_, second_, f[i]);
      ThruSMatrix(kit_, second_, f[i], o.Thru11, o.Thru21, o.Thru12, o.Thru22);
    }
    if (m == 0) return;
    // Inside the fixed band every constant part takes its value.
    bool fixed = true;
    for (std::size_t i = 0; i < m; ++i) fixed = fixed && InFixedBand(fp[i]);
    if (fixed && allConstant_) {
      for (std::size_t i = 0; i < m; ++i) out[at[i]] = constants_;
      return;
    }
    double omega[L], ghz[L];
    for (std::size_t i = 0; i < m; ++i) {
      omega[i] = Omega(fp[i]);
      ghz[i] = RootGhz(fp[i]);
    }
    // Per line: the step from the system impedance into it, its two-way
    // factor and (the thru's) its one-way factor.
    TComplex rho[4][L], e[4][L], p[4][L];
    for (std::size_t k = 0; k < count_; ++k) {
      const TLine& l = lines_[k];
      if (fixed && l.Constant) {
        for (std::size_t i = 0; i < m; ++i) {
          rho[k][i] = l.Rho;
          e[k][i] = l.E;
          p[k][i] = l.P;
        }
        continue;
      }
      const TCalStd& s = *l.Std;
      double a1[L], b1[L], a2[L], b2[L];
      for (std::size_t i = 0; i < m; ++i) {
        const TOffsetLine line = OffsetLineParams(l.Media, fp[i], omega[i], ghz[i], s.OffsetDelay, s.OffsetZ0,
                                                  s.OffsetLoss, s.HWRatio, s.Fmin);
        rho[k][i] = LineStep(line, zs_);
        a1[i] = line.AlphaL;
        b1[i] = line.BetaL;
        a2[i] = 2.0 * line.AlphaL;
        b2[i] = 2.0 * line.BetaL;
      }
      ExpMinus(a2, b2, e[k], m);
      if (l.OneWay) ExpMinus(a1, b1, p[k], m);
    }
    TComplex TKitModelValues::* const reflections[3] = {&TKitModelValues::Short, &TKitModelValues::Open,
                                                        &TKitModelValues::Load};
    for (int slot = 0; slot < 3; ++slot) {
      const TCalStd& s = *std_[slot];
      TComplex TKitModelValues::* const field = reflections[slot];
      const TConstant& c = constant_[slot];
      if (fixed && c.Value) {
        for (std::size_t i = 0; i < m; ++i) out[at[i]].*field = c.Out;
        continue;
      }
      TComplex gamma[L];
      if (fixed && c.End) {
        for (std::size_t i = 0; i < m; ++i) gamma[i] = c.Gamma;
      } else {
        switch (end_[slot]) {
          case TEnd::Data:
            for (std::size_t i = 0; i < m; ++i) out[at[i]].*field = DataReflection(s, second_, fp[i]);
            continue;
          case TEnd::Inductive:
            InductiveGamma<L>(s, fp, omega, zs_, gamma, m);
            break;
          case TEnd::Capacitive:
            CapacitiveGamma<L>(s, fp, omega, zs_, gamma, m);
            break;
          case TEnd::Match:
          case TEnd::Section:
            for (std::size_t i = 0; i < m; ++i) gamma[i] = TComplex(0.0, 0.0);
            break;
        }
      }
      const std::size_t k = line_[slot];
      for (std::size_t i = 0; i < m; ++i) out[at[i]].*field = LineInput(rho[k][i], e[k][i], gamma[i]);
    }
    if (end_[kSlotThru] == TEnd::Data) {
      for (std::size_t i = 0; i < m; ++i) {
        TKitModelValues& o = out[at[i]];
        TComplex a11, a21, a12, a22;
        DataThru(*std_[kSlotThru], fp[i], a11, a21, a12, a22);
        o.Thru11 = second_ ? a22 : a11;
        o.Thru21 = second_ ? a12 : a21;
        o.Thru12 = second_ ? a21 : a12;
        o.Thru22 = second_ ? a11 : a22;
      }
      return;
    }
    const std::size_t k = line_[kSlotThru];
    const TConstant& c = constant_[kSlotThru];
    for (std::size_t i = 0; i < m; ++i) {
      TKitModelValues& o = out[at[i]];
      if (fixed && c.Value) {
        o.Thru11 = c.Out;
        o.Thru21 = c.Out21;
      } else {
        LineThru(rho[k][i], p[k][i], e[k][i], o.Thru11, o.Thru21);
      }
      o.Thru12 = o.Thru21;
      o.Thru22 = o.Thru11;
    }
  }

 private:
  // A line as the offset of Std in Media.
  struct TLine {
    const TCalStd* Std;
    int32_t Media;
    bool OneWay;  // the Thru's line: its one-way factor too
    bool Constant = false;  // its step and factors in the fixed band
    TComplex Rho, E, P;
  };

  // The parts of a standard that are the same at every frequency of the
  // fixed band: its termination (End, Gamma) and, behind a constant line,
  // its value (Value; Out, or Out and Out21 of the thru).
  struct TConstant {
    bool End = false, Value = false;
    TComplex Gamma, Out, Out21;
  };

  // The band of frequencies (Hz) over which a line without delay and loss,
  // and a termination whose coefficients are all zero, give the same value
  // bit for bit at every frequency: each term of the frequency that enters
  // them is finite and positive there (the angular frequency, the root, the
  // powers in the coefficient polynomials), so that what it multiplies stays
  // a zero of the same sign. Outside it, or for a batch that reaches out of
  // it, everything is computed.
  static bool InFixedBand(double f) { return f >= 1.0 && f <= 1e30; }

  // Finds the constant lines and standards and computes their values once,
  // at a frequency inside the fixed band, through the same routines that
  // compute them at every other frequency.
  void FoldConstants() {
    constexpr double kAt = 1e9;
    const double omega = Omega(kAt), ghz = RootGhz(kAt);
    for (std::size_t k = 0; k < count_; ++k) {
      TLine& l = lines_[k];
      const TCalStd& s = *l.Std;
      if (!(s.OffsetDelay == 0.0 && s.OffsetLoss == 0.0)) continue;
      const TOffsetLine line =
          OffsetLineParams(l.Media, kAt, omega, ghz, s.OffsetDelay, s.OffsetZ0, s.OffsetLoss, s.HWRatio, s.Fmin);
      l.Rho = LineStep(line, zs_);
      l.E = ExpMinus(2.0 * line.AlphaL, 2.0 * line.BetaL);
      l.P = ExpMinus(line.AlphaL, line.BetaL);
      l.Constant = true;
    }
    for (int slot = 0; slot < 4; ++slot) {
      const TCalStd& s = *std_[slot];
      TConstant& c = constant_[slot];
      switch (end_[slot]) {
        case TEnd::Data:
          continue;
        case TEnd::Inductive:
          c.End = s.L0 == 0.0 && s.L1 == 0.0 && s.L2 == 0.0 && s.L3 == 0.0;
          if (c.End) c.Gamma = InductiveGamma(s, kAt, zs_);
          break;
        case TEnd::Capacitive:
          // y = c (omega zs) keeps its zero only while omega zs is finite.
          c.End = s.C0 == 0.0 && s.C1 == 0.0 && s.C2 == 0.0 && s.C3 == 0.0 && std::fabs(zs_) <= 1e200;
          if (c.End) c.Gamma = CapacitiveGamma(s, kAt, zs_);
          break;
        case TEnd::Match:
        case TEnd::Section:
          c.End = true;
          c.Gamma = TComplex(0.0, 0.0);
          break;
      }
      const TLine& l = lines_[line_[slot]];
      c.Value = c.End && l.Constant;
      if (!c.Value) continue;
      if (slot == kSlotThru)
        LineThru(l.Rho, l.P, l.E, c.Out, c.Out21);
      else
        c.Out = LineInput(l.Rho, l.E, c.Gamma);
    }
    allConstant_ = constant_[kSlotShort].Value && constant_[kSlotOpen].Value && constant_[kSlotLoad].Value &&
                   constant_[kSlotThru].Value;
    constants_.Short = constant_[kSlotShort].Out;
    constants_.Open = constant_[kSlotOpen].Out;
    constants_.Load = constant_[kSlotLoad].Out;
    constants_.Thru11 = constants_.Thru22 = constant_[kSlotThru].Out;
    constants_.Thru21 = constants_.Thru12 = constant_[kSlotThru].Out21;
  }

  // The index of the line described as s's offset in media, added when no
  // line so far is described alike.
  std::size_t LineOf(int32_t media, const TCalStd& s) {
    for (std::size_t k = 0; k < count_; ++k)
      if (SameLine(lines_[k].Media, *lines_[k].Std, media, s)) return k;
    lines_[count_] = {&s, media, false, false, {}, {}, {}};
    return count_++;
  }

  const TCalKit& kit_;
  const bool second_;
  const double zs_;
  std::array<const TCalStd*, 4> std_;
  std::array<TEnd, 4> end_;
  std::array<std::size_t, 4> line_;  // of the standards that are not data-based
  std::array<TLine, 4> lines_;  // the first count_ are set
  std::size_t count_ = 0;
  std::array<TConstant, 4> constant_;
  // Every standard constant in the fixed band, with these values there.
  bool allConstant_ = false;
  TKitModelValues constants_;
};

}  // namespace

void KitModels(const TCalKit& kit, bool secondPort, const double* f, std::size_t n, TKitModelValues* out) {
  if (n == 0) return;
  const TKitPlan plan(kit, secondPort);
  const std::size_t blocks = (n + kKitModelsBlock - 1) / kKitModelsBlock;
  auto block = [&](std::size_t b) {
    const std::size_t end = std::min(n, (b + 1) * kKitModelsBlock);
    for (std::size_t i = b * kKitModelsBlock; i < end; i += kLanes)
      plan.Evaluate<kLanes>(f + i, std::min(kLanes, end - i), out + i);
  };
  // A kit of constant standards is copied faster than its blocks are
  // handed out.
  if (plan.AllConstant()) {
    for (std::size_t b = 0; b < blocks; ++b) block(b);
    return;
  }
  // The plan and the kit are only read; each block writes its own values.
  TTaskThreads::Instance().Run(blocks, block);
}
