#include "calkit/CalStdModels.h"

#include <cmath>

#include "calkit/CalKitsDM.h"

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kPi = 3.141592653589793;

// exp(-a) * (cos b - j sin b)
inline TComplex ExpMinus(double a, double b) {
  const double m = std::exp(-a);
  return {m * std::cos(b), -(m * std::sin(b))};
}

// Terminating reflection of the inductance polynomial, (jwL - Zs)/(jwL + Zs).
inline TComplex InductiveGamma(const TCalStd& s, double f, double zs) {
  const double omega = kTwoPi * f;
  const double l = ((s.L0 + f * s.L1) + f * f * s.L2) + f * f * f * s.L3;
  const double theta = std::atan2(omega * l, zs);
  return {-std::cos(2.0 * theta), std::sin(2.0 * theta)};
}

// Terminating reflection of the capacitance polynomial, (1 - jwCZs)/(1 + jwCZs).
inline TComplex CapacitiveGamma(const TCalStd& s, double f, double zs) {
  const double omega = kTwoPi * f;
  const double c = ((s.C0 + f * s.C1) + f * f * s.C2) + f * f * f * s.C3;
  const double theta = std::atan2(c * (omega * zs), 1.0);
  return {std::cos(2.0 * theta), -std::sin(2.0 * theta)};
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

TOffsetLine OffsetLineParams(int32_t media, double f, double delay, double z0, double loss, double hw, double cutOff) {
  TOffsetLine line;
  const double omega = kTwoPi * f;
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
    const double ghz = std::sqrt(f * 1e-9);
    line.AlphaL = ghz * (loss * delay / (2.0 * z0));
    line.BetaL = omega * delay + line.AlphaL;
    const double k = (loss / (2.0 * omega)) * ghz;
    line.Zc = TComplex(z0 + k, -k);
  }
  return line;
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
  const TComplex zsc(zs, 0.0);
  const TComplex rho = (line.Zc - zsc) / (line.Zc + zsc);
  const TComplex e = ExpMinus(2.0 * line.AlphaL, 2.0 * line.BetaL);
  const TComplex one(1.0, 0.0);
  const TComplex n = rho * ((one - e) - rho * gamma) + e * gamma;
  const TComplex d = one - rho * (e * rho + gamma * (one - e));
  return n / d;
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
  const TComplex zsc(zs, 0.0);
  const TComplex rho = (line.Zc - zsc) / (line.Zc + zsc);
  const TComplex p = ExpMinus(line.AlphaL, line.BetaL);
  const TComplex p2 = ExpMinus(2.0 * line.AlphaL, 2.0 * line.BetaL);
  const TComplex one(1.0, 0.0);
  const TComplex rho2 = rho * rho;
  const TComplex d = one - rho2 * p2;
  s21 = ((one - rho2) * p) / d;
  s11 = (rho * (one - p2)) / d;
}

}  // namespace

TComplex ThruParameter(const TCalKit& kit, bool secondPort, double f) {
  const TCalStd& s = kit.StdAt(kSlotThru);
  if (s.IsDataBased()) {
    TComplex s11, s21, s12, s22;
    DataThru(s, f, s11, s21, s12, s22);
    return secondPort ? s12 : s21;
  }
  TComplex s11, s21;
  ModelThru(s, f, s11, s21);
  return s21;
}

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
