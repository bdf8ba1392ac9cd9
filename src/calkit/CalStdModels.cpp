#include "calkit/CalStdModels.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstddef>

#include "calkit/CalKitsDM.h"

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kPi = 3.141592653589793;

// exp(-a) * (cos b - j sin b). A line without delay and loss has a = b = 0,
// whose factor 1 - j*b is exact and needs no library call.
inline TComplex ExpMinus(double a, double b) {
  if (a == 0.0 && b == 0.0) return {1.0, -b};
  const double m = std::exp(-a);
  return {m * std::cos(b), -(m * std::sin(b))};
}

// Terminating reflection of the inductance polynomial, (jwL - Zs)/(jwL + Zs).
inline TComplex InductiveGamma(const TCalStd& s, double f, double omega, double zs) {
  const double l = ((s.L0 + f * s.L1) + f * f * s.L2) + f * f * f * s.L3;
  const double theta = std::atan2(omega * l, zs);
  return {-std::cos(2.0 * theta), std::sin(2.0 * theta)};
}

// Terminating reflection of the capacitance polynomial, (1 - jwCZs)/(1 + jwCZs).
inline TComplex CapacitiveGamma(const TCalStd& s, double f, double omega, double zs) {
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
  return ApplyOffsetLine(s.StdMedia, f, InductiveGamma(s, f, Omega(f), zs), s.OffsetDelay, s.OffsetZ0, s.OffsetLoss, zs,
                         s.HWRatio, s.Fmin);
}

TComplex OpenGamma(const TCalKit& kit, bool secondPort, double f) {
  const TCalStd& s = kit.StdAt(kSlotOpen);
  if (s.IsDataBased()) return DataReflection(s, secondPort, f);
  const double zs = CurrentSystemZ0();
  if (kit.StdAt(kSlotShort).StdMedia == 1)
    return ApplyOffsetLine(s.StdMedia, f, InductiveGamma(s, f, Omega(f), zs), s.OffsetDelay, s.OffsetZ0, s.OffsetLoss, zs,
                           s.HWRatio, s.Fmin);
  return ApplyOffsetLine(0, f, CapacitiveGamma(s, f, Omega(f), zs), s.OffsetDelay, s.OffsetZ0, s.OffsetLoss, zs, s.HWRatio,
                         s.Fmin);
}

TComplex LoadGamma(const TCalKit& kit, bool secondPort, double f) {
  const TCalStd& s = kit.StdAt(kSlotLoad);
  if (s.IsDataBased()) return DataReflection(s, secondPort, f);
  const double zs = CurrentSystemZ0();
  if (kit.StdAt(kSlotShort).StdMedia == 1)
    return ApplyOffsetLine(s.StdMedia, f, InductiveGamma(s, f, Omega(f), zs), s.OffsetDelay, s.OffsetZ0, s.OffsetLoss, zs,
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

namespace {

// The description of an offset line as it enters the computation, bit by
// bit (a coaxial line reads neither the guide's shape nor its cut-off).
struct TLineKey {
  uint64_t Media, Delay, Z0, Loss, Hw, CutOff;

  static TLineKey Of(int32_t media, double delay, double z0, double loss, double hw, double cutOff) {
    const bool guide = media == 1;
    return {guide ? 1u : 0u,
            std::bit_cast<uint64_t>(delay),
            std::bit_cast<uint64_t>(z0),
            std::bit_cast<uint64_t>(loss),
            std::bit_cast<uint64_t>(guide ? hw : 0.0),
            std::bit_cast<uint64_t>(guide ? cutOff : 0.0)};
  }
  bool Same(const TLineKey& o) const {
    return ((Media ^ o.Media) | (Delay ^ o.Delay) | (Z0 ^ o.Z0) | (Loss ^ o.Loss) | (Hw ^ o.Hw) |
            (CutOff ^ o.CutOff)) == 0;
  }
};

// The lines of a kit's standards at one frequency, each computed once
// however many standards share it.
class TKitLines {
 public:
  struct TLine {
    TComplex Rho;  // step from the system impedance into the line
    TComplex E;    // two-way factor
    TComplex P;    // one-way factor (thru only)
    double AlphaL = 0.0, BetaL = 0.0;
    bool HasP = false;
  };

  TKitLines(double f, double zs) : f_(f), omega_(Omega(f)), ghz_(RootGhz(f)), zs_(zs) {}
  double F() const { return f_; }
  double OmegaF() const { return omega_; }
  double Zs() const { return zs_; }

  TLine& Get(int32_t media, double delay, double z0, double loss, double hw, double cutOff) {
    const TLineKey key = TLineKey::Of(media, delay, z0, loss, hw, cutOff);
    for (std::size_t k = 0; k < count_; ++k)
      if (keys_[k].Same(key)) return lines_[k];
    const TOffsetLine l = OffsetLineParams(media, f_, omega_, ghz_, delay, z0, loss, hw, cutOff);
    TLine& line = lines_[count_];
    keys_[count_++] = key;
    line.Rho = LineStep(l, zs_);
    line.E = ExpMinus(2.0 * l.AlphaL, 2.0 * l.BetaL);
    line.AlphaL = l.AlphaL;
    line.BetaL = l.BetaL;
    line.HasP = false;
    return line;
  }
  const TComplex& OneWay(TLine& line) {
    if (!line.HasP) {
      line.P = ExpMinus(line.AlphaL, line.BetaL);
      line.HasP = true;
    }
    return line.P;
  }

 private:
  double f_, omega_, ghz_, zs_;
  std::array<TLineKey, 4> keys_;  // the first count_ are set
  std::array<TLine, 4> lines_;
  std::size_t count_ = 0;
};

// A one-port standard terminated by gamma behind its offset line.
inline TComplex OffsetReflection(TKitLines& lines, int32_t media, const TCalStd& s, const TComplex& gamma) {
  const TKitLines::TLine& line = lines.Get(media, s.OffsetDelay, s.OffsetZ0, s.OffsetLoss, s.HWRatio, s.Fmin);
  return LineInput(line.Rho, line.E, gamma);
}

}  // namespace

void KitModels(const TCalKit& kit, bool secondPort, double f, TKitModelValues& out) {
  if (!(f > 0.0)) {
    // At and below 0 Hz (and for NaN) each standard alone: a coaxial line
    // there takes its limit form.
    out.Short = ShortGamma(kit, secondPort, f);
    out.Open = OpenGamma(kit, secondPort, f);
    out.Load = LoadGamma(kit, secondPort, f);
    ThruSMatrix(kit, secondPort, f, out.Thru11, out.Thru21, out.Thru12, out.Thru22);
    return;
  }
  TKitLines lines(f, CurrentSystemZ0());
  const double omega = lines.OmegaF();
  const double zs = lines.Zs();
  const TCalStd& sh = kit.StdAt(kSlotShort);
  const bool waveguideKit = sh.StdMedia == 1;

  out.Short = sh.IsDataBased() ? DataReflection(sh, secondPort, f)
                               : OffsetReflection(lines, sh.StdMedia, sh, InductiveGamma(sh, f, omega, zs));
  const TCalStd& op = kit.StdAt(kSlotOpen);
  if (op.IsDataBased())
    out.Open = DataReflection(op, secondPort, f);
  else if (waveguideKit)
    out.Open = OffsetReflection(lines, op.StdMedia, op, InductiveGamma(op, f, omega, zs));
  else
    out.Open = OffsetReflection(lines, 0, op, CapacitiveGamma(op, f, omega, zs));
  const TCalStd& ld = kit.StdAt(kSlotLoad);
  if (ld.IsDataBased())
    out.Load = DataReflection(ld, secondPort, f);
  else if (waveguideKit)
    out.Load = OffsetReflection(lines, ld.StdMedia, ld, InductiveGamma(ld, f, omega, zs));
  else
    out.Load = OffsetReflection(lines, 0, ld, TComplex(0.0, 0.0));

  const TCalStd& th = kit.StdAt(kSlotThru);
  if (th.IsDataBased()) {
    TComplex a11, a21, a12, a22;
    DataThru(th, f, a11, a21, a12, a22);
    out.Thru11 = secondPort ? a22 : a11;
    out.Thru21 = secondPort ? a12 : a21;
    out.Thru12 = secondPort ? a21 : a12;
    out.Thru22 = secondPort ? a11 : a22;
    return;
  }
  TKitLines::TLine& line = lines.Get(th.StdMedia, th.OffsetDelay, th.OffsetZ0, th.OffsetLoss, th.HWRatio, th.Fmin);
  LineThru(line.Rho, lines.OneWay(line), line.E, out.Thru11, out.Thru21);
  out.Thru12 = out.Thru21;
  out.Thru22 = out.Thru11;
}
