// Fixture simulation chain of a channel and its settings: port extension
// (delay and loss), conversion of reflections to the port impedance, and
// removal or addition of a two-port network in front of each port.
//
// The chain turns the ErrorCorrected value of a point of S-parameter (i, j)
// into its Corrected (final) value. Every step reads the final value, works
// on it and writes it back, so the steps compose in the order
// port extension -> Z conversion -> networks.
#include <array>
#include <cmath>
#include <exception>
#include <memory>
#include <numbers>
#include <vector>

#include "channel/FixtRange.h"
#include "channel/Range.h"
#include "channel/RangeInternal.h"
#include "core/ComplexMatrix.h"
#include "core/FixtParam.h"

using namespace range_detail;

namespace {

// Delays at or below this (s) count as no delay.
constexpr double kNoDelay = 1e-15;

bool ValidPort(int32_t p) { return p >= 0 && p < TMultyRange::MaxPorts; }

// Multiplies v by cos(theta) + j sin(theta).
inline TComplex Rotate(const TComplex& v, double theta) {
  return v * TComplex(std::cos(theta), std::sin(theta));
}

}  // namespace

// ===========================================================================
// Network data of a port

void TSingleRange::FreeDeembedRange() {
  TFObject::FreeAndNil(DeembRange);
}

void TSingleRange::FreeEmbedRange() {
  TFObject::FreeAndNil(EmbRange);
}

void TSingleRange::BuildFixtRange(TFixtRange*& slot, const TFixtParam& data) {
  TFObject::FreeAndNil(slot);
  slot = TFObject::Create<TFixtRange>(nullptr, *Range);
  TPointList<TFixtPoint>& points = slot->Points;
  for (size_t k = 0; k < points.Count(); ++k) {
    TFixtPoint& pt = points[k];
    data.Interpolate(pt.Frequency, pt.S11, pt.S21, pt.S12, pt.S22);
  }
}

TFixtRange* TSingleRange::GetDeembedRange() {
  // A range made for another grid (the grid changed without this port being
  // rebuilt) is made again, so the chain never reads past its points.
  if (DeembRange && DeembRange->Count() != Range->Count()) FreeDeembedRange();
  if (!DeembRange && DeembData->GetPointCount() > 0) BuildFixtRange(DeembRange, *DeembData);
  return DeembRange;
}

TFixtRange* TSingleRange::GetEmbedRange() {
  if (EmbRange && EmbRange->Count() != Range->Count()) FreeEmbedRange();
  if (!EmbRange && EmbData->GetPointCount() > 0) BuildFixtRange(EmbRange, *EmbData);
  return EmbRange;
}

namespace {

// Reads a network file into data. A file that leaves no usable points (none
// at all, a single frequency, unreadable, a conversion error) leaves the data
// set empty and clears the flag and the name, so no partial network stays in
// use; a file with points takes the name. A conversion error is passed on
// after that.
void LoadNetworkFile(TFixtParam& data, const std::string& fileName, bool& enabled, std::string& file) {
  std::exception_ptr error;
  try {
    data.LoadS2P(fileName);
  } catch (...) {
    error = std::current_exception();
  }
  if (data.GetPointCount() > 0) {
    file = fileName;
  } else {
    data.Clear();
    enabled = false;
    file.clear();
  }
  if (error) std::rethrow_exception(error);
}

}  // namespace

void TSingleRange::LoadDeembedFile(const std::string& fileName) {
  FreeDeembedRange();
  LoadNetworkFile(*DeembData, fileName, DeembEnabled, DeembFile);
}

void TSingleRange::LoadEmbedFile(const std::string& fileName) {
  FreeEmbedRange();
  LoadNetworkFile(*EmbData, fileName, EmbEnabled, EmbFile);
}

// ===========================================================================
// Port-level setters: store only

void TSingleRange::SetPortZ0(double ohm) {
  if (std::isnan(ohm)) return;
  ohm = Clamp(ohm, 0.001, 10000.0);
  if (!SameRangeValue(ohm, ZConvValue)) ZConvValue = ohm;
}

bool TSingleRange::SetDeembedEnabled(bool on) {
  const bool previous = DeembEnabled;
  if (DeembData->GetPointCount() <= 0) on = false;
  if (on != DeembEnabled) DeembEnabled = on;
  return previous;
}

bool TSingleRange::SetEmbedEnabled(bool on) {
  const bool previous = EmbEnabled;
  if (EmbData->GetPointCount() <= 0) on = false;
  if (on != EmbEnabled) EmbEnabled = on;
  return previous;
}

void TSingleRange::SetExtensionTime(double seconds) {
  if (!std::isfinite(seconds)) return;
  if (std::fabs(seconds - Extension) > kNoDelay) Extension = seconds;
}

void TSingleRange::SetLoss1Enabled(bool on) { ExtLoss1Enabled = on; }
void TSingleRange::SetLoss2Enabled(bool on) { ExtLoss2Enabled = on; }

namespace {
void StoreIfChanged(double& field, double value) {
  if (std::isfinite(value) && !SameRangeValue(field, value)) field = value;
}
}  // namespace

void TSingleRange::SetLoss1(double dB) { StoreIfChanged(ExtLoss1, dB); }
void TSingleRange::SetLoss1Frequency(double mhz) { StoreIfChanged(ExtFreq1, mhz); }
void TSingleRange::SetLoss2(double dB) { StoreIfChanged(ExtLoss2, dB); }
void TSingleRange::SetLoss2Frequency(double mhz) { StoreIfChanged(ExtFreq2, mhz); }
void TSingleRange::SetLossAtDC(double dB) { StoreIfChanged(ExtLossAtDC, dB); }

// ===========================================================================
// Predicates

bool TMultyRange::HasExtensionLoss(int32_t p) const {
  if (!HasPort(p)) return false;
  const TSingleRange& port = *Ports[static_cast<size_t>(p)];
  return !IsZero(port.ExtLossAtDC) || (port.ExtLoss1Enabled && port.ExtFreq1 > 0 && !IsZero(port.ExtLoss1)) ||
         (port.ExtLoss2Enabled && port.ExtFreq2 > 0 && !IsZero(port.ExtLoss2));
}

bool TMultyRange::IsPortExtensionActive(int32_t p) const {
  if (!PortExtensionsEnabled || !HasPort(p)) return false;
  return std::fabs(Ports[static_cast<size_t>(p)]->Extension) > kNoDelay || HasExtensionLoss(p);
}

bool TMultyRange::IsZConversionActive(int32_t p) const {
  return HasPort(p) && ZConvEnabled &&
         !SameRangeValue(Ports[static_cast<size_t>(p)]->ZConvValue, ChannelServiceCalls::SystemZ0());
}

bool TMultyRange::IsDeembedActive(int32_t p) const {
  if (!HasPort(p)) return false;
  const TSingleRange& port = *Ports[static_cast<size_t>(p)];
  return port.DeembEnabled && port.DeembData->GetPointCount() > 0;
}

bool TMultyRange::IsEmbedActive(int32_t p) const {
  if (!HasPort(p)) return false;
  const TSingleRange& port = *Ports[static_cast<size_t>(p)];
  return port.EmbEnabled && port.EmbData->GetPointCount() > 0;
}

bool TMultyRange::IsDeembedAndEmbedActive(int32_t p) const { return IsDeembedActive(p) && IsEmbedActive(p); }

// ===========================================================================
// The chain

namespace {

// The final value of (i, j) at point k, or null where there is none.
inline TComplex* FinalValue(TMultyRange& r, int32_t i, int32_t j, int32_t k) {
  if (!r.HasPath(i, j) || k < 0 || k >= r.Count()) return nullptr;
  TSDataRange& path = *r.SData[static_cast<size_t>(i)][static_cast<size_t>(j)];
  if (k >= path.Count()) return nullptr;
  return &path.Points[static_cast<size_t>(k)].Corrected;
}

// The network point k of a port's range, or null.
inline const TFixtPoint* NetworkPoint(TFixtRange* range, int32_t k) {
  if (!range || k < 0 || k >= range->Count()) return nullptr;
  return &range->Points[static_cast<size_t>(k)];
}

// T form of the two-port with the S-parameters of a network point.
inline void NetworkT(const TFixtPoint& n, TComplex t[4]) {
  const TComplex s[4] = {n.S11, n.S12, n.S21, n.S22};
  ConvertSToT(s, t);
}

}  // namespace

bool TMultyRange::GetExtensionLossFactor(int32_t p, int32_t k, double& factor) const {
  if (!HasExtensionLoss(p)) return false;
  const TSingleRange& port = *Ports[static_cast<size_t>(p)];
  const double f = (k >= 0 && k < Count()) ? Points[static_cast<size_t>(k)].Frequency : 0.0;
  double l1 = port.ExtLoss1, f1 = port.ExtFreq1, l2 = port.ExtLoss2, f2 = port.ExtFreq2;
  const double dc = port.ExtLossAtDC;

  double loss;
  double n = 0.5, l = 0.0, fr = 0.0;
  bool law = true;
  // The two-point law needs two non-zero losses: with a zero loss at either
  // point its exponent is infinite, and the law falls back to one point.
  if (port.ExtLoss1Enabled && f1 > 0 && port.ExtLoss2Enabled && f2 > 0 && !SameRangeValue(f1, f2) &&
      !IsZero(l2) && !IsZero(l1)) {
    if (f1 > f2) {
      std::swap(l1, l2);
      std::swap(f1, f2);
    }
    n = std::log10(std::fabs(l1 / l2)) / std::log10(f1 / f2);
    l = l1;
    fr = f1;
  } else if (port.ExtLoss1Enabled && f1 > 0) {
    l = l1;
    fr = f1;
  } else if (port.ExtLoss2Enabled && f2 > 0) {
    l = l2;
    fr = f2;
  } else {
    law = false;
  }
  if (law) {
    // The one-point law (exponent 0.5) is by far the common one.
    const double x = f / fr;
    loss = dc + (l - dc) * (n == 0.5 ? std::sqrt(x) : std::pow(x, n));
  } else {
    loss = dc;
  }
  if (std::isnan(loss)) loss = -180.0;
  loss = Clamp(loss, -180.0, 180.0);
  factor = std::pow(10.0, 0.05 * loss);
  return true;
}

void TMultyRange::ApplyPortExtension(int32_t i, int32_t j, int32_t k) {
  if (!PortExtensionsEnabled) return;
  TComplex* v = FinalValue(*this, i, j, k);
  if (!v || !HasPort(i) || !HasPort(j)) return;
  const double w = Points[static_cast<size_t>(k)].Frequency * 2.0 * std::numbers::pi * 1e6;
  auto rotate = [&](int32_t p) {
    const double delay = Ports[static_cast<size_t>(p)]->Extension;
    if (std::fabs(delay) > kNoDelay) *v = Rotate(*v, delay * w);
  };
  auto lose = [&](int32_t p) {
    double factor;
    if (GetExtensionLossFactor(p, k, factor)) *v = *v * factor;
  };
  if (i == j) {
    rotate(i);
    rotate(i);
    lose(i);
    lose(i);
  } else {
    rotate(j);
    rotate(i);
    lose(j);
    lose(i);
  }
}

void TMultyRange::ApplyZConversion(int32_t i, int32_t j, int32_t k) {
  if (i != j || !IsZConversionActive(i)) return;
  TComplex* v = FinalValue(*this, i, j, k);
  if (!v) return;
  // The reflection s referenced to Z0 is re-referenced to the port's
  // impedance Zp: with G = (Zp - Z0) / (Zp + Z0), s' = (s - G) / (1 - G s).
  const double z0 = ChannelServiceCalls::SystemZ0();
  const double zp = Ports[static_cast<size_t>(i)]->ZConvValue;
  const TComplex g((zp - z0) / (zp + z0), 0.0);
  *v = (*v - g) / (TComplex(1.0, 0.0) - g * *v);
}

void TMultyRange::DeembedReflection(int32_t p, int32_t k) {
  if (!IsDeembedActive(p)) return;
  TComplex* v = FinalValue(*this, p, p, k);
  const TFixtPoint* d = NetworkPoint(Ports[static_cast<size_t>(p)]->GetDeembedRange(), k);
  if (!v || !d) return;
  const TComplex m[4] = {*v, {1.0, 0.0}, {1.0, 0.0}, {0.0, 0.0}};
  TComplex tm[4], td[4], y[4], s[4];
  ConvertSToT(m, tm);
  NetworkT(*d, td);
  InvertMatrix2x2(td, td);
  MultiplyMatrix2x2(td, tm, y);
  ConvertTToS(y, s);
  *v = s[0];
}

void TMultyRange::EmbedReflection(int32_t p, int32_t k) {
  if (!IsEmbedActive(p)) return;
  TComplex* v = FinalValue(*this, p, p, k);
  const TFixtPoint* e = NetworkPoint(Ports[static_cast<size_t>(p)]->GetEmbedRange(), k);
  if (!v || !e) return;
  const TComplex m[4] = {*v, {1.0, 0.0}, {1.0, 0.0}, {0.0, 0.0}};
  TComplex tm[4], te[4], y[4], s[4];
  ConvertSToT(m, tm);
  NetworkT(*e, te);
  MultiplyMatrix2x2(te, tm, y);
  ConvertTToS(y, s);
  *v = s[0];
}

void TMultyRange::DeembedTransmission(int32_t i, int32_t j, int32_t k) {
  if (!HasPort(i) || !HasPort(j)) return;
  TComplex* v = FinalValue(*this, i, j, k);
  if (!v) return;
  TSingleRange& source = *Ports[static_cast<size_t>(j)];
  if (source.DeembEnabled) {
    if (const TFixtPoint* d = NetworkPoint(source.GetDeembedRange(), k)) {
      const double m = CAbs(d->S21);
      if (!IsZero(m)) *v = *v * (1.0 / m);
    }
  }
  TSingleRange& receiver = *Ports[static_cast<size_t>(i)];
  if (receiver.DeembEnabled) {
    if (const TFixtPoint* d = NetworkPoint(receiver.GetDeembedRange(), k)) {
      const double m = CAbs(d->S12);
      if (!IsZero(m)) *v = *v * (1.0 / m);
    }
  }
}

void TMultyRange::EmbedTransmission(int32_t i, int32_t j, int32_t k) {
  if (!HasPort(i) || !HasPort(j)) return;
  TComplex* v = FinalValue(*this, i, j, k);
  if (!v) return;
  TSingleRange& source = *Ports[static_cast<size_t>(j)];
  if (source.EmbEnabled) {
    if (const TFixtPoint* e = NetworkPoint(source.GetEmbedRange(), k)) *v = *v * CAbs(e->S21);
  }
  TSingleRange& receiver = *Ports[static_cast<size_t>(i)];
  if (receiver.EmbEnabled) {
    if (const TFixtPoint* e = NetworkPoint(receiver.GetEmbedRange(), k)) *v = *v * CAbs(e->S12);
  }
}

void TMultyRange::ApplyFixtureNetworks(int32_t i, int32_t j, int32_t k) {
  if (i != j) {
    EmbedTransmission(i, j, k);
    DeembedTransmission(i, j, k);
    return;
  }
  const int32_t p = i;
  if (!IsDeembedAndEmbedActive(p)) {
    EmbedReflection(p, k);
    DeembedReflection(p, k);
    return;
  }
  TComplex* v = FinalValue(*this, p, p, k);
  TSingleRange& port = *Ports[static_cast<size_t>(p)];
  const TFixtPoint* d = NetworkPoint(port.GetDeembedRange(), k);
  const TFixtPoint* e = NetworkPoint(port.GetEmbedRange(), k);
  if (!v || !d || !e) return;
  const TComplex m[4] = {*v, {1.0, 0.0}, {1.0, 0.0}, {0.0, 0.0}};
  TComplex tm[4], td[4], te[4], ted[4], y[4], s[4];
  ConvertSToT(m, tm);
  NetworkT(*d, td);
  InvertMatrix2x2(td, td);
  NetworkT(*e, te);
  MultiplyMatrix2x2(te, td, ted);
  MultiplyMatrix2x2(ted, tm, y);
  ConvertTToS(y, s);
  *v = s[0];
}

struct TMultyRange::TFixtureFactors {
  // What the chain does at one port, worked out once per rerun for every
  // point of the channel: the rotation of the port extension, the loss
  // factor, the impedance conversion and the network magnitudes a
  // transmission is scaled by. Each value is computed exactly as the
  // per-point steps compute it, so a rerun gives the same bits.
  struct TPortFactors {
    bool Exists = false;
    bool Rotates = false;
    std::vector<TComplex> Rotation;  // cos(theta) + j sin(theta)
    bool Loses = false;
    std::vector<double> Loss;
    bool ZConv = false;
    TComplex G;  // reflection coefficient of the port impedance
    bool Networks = false;  // a network acts on the port's reflection
    bool EmbOut = false, EmbIn = false, DeembOut = false, DeembIn = false;
    std::vector<double> EmbS21, EmbS12;  // |S21|, |S12| of the embedded network
    std::vector<double> DeembS21, DeembS12;  // 1 / |S21|, 1 / |S12| (1 where it counts as zero)
  };
  int32_t Points = 0;
  std::array<TPortFactors, MaxPorts> Port;
};

using TPortFactors = TMultyRange::TFixtureFactors::TPortFactors;

namespace {

// The factors' storage, kept from one rerun to the next so that a rerun
// does not allocate (and fault in) its arrays again. A rerun started from a
// handler of another rerun gets storage of its own.
class TFactorsLease {
 public:
  TFactorsLease() {
    static TMultyRange::TFixtureFactors* shared = new TMultyRange::TFixtureFactors();
    if (GInUse) {
      FOwn = std::make_unique<TMultyRange::TFixtureFactors>();
      FFactors = FOwn.get();
    } else {
      GInUse = true;
      FFactors = shared;
    }
  }
  ~TFactorsLease() {
    if (!FOwn) GInUse = false;
  }
  TFactorsLease(const TFactorsLease&) = delete;
  TFactorsLease& operator=(const TFactorsLease&) = delete;
  TMultyRange::TFixtureFactors& Get() { return *FFactors; }

 private:
  static inline bool GInUse = false;
  std::unique_ptr<TMultyRange::TFixtureFactors> FOwn;
  TMultyRange::TFixtureFactors* FFactors = nullptr;
};

}  // namespace

void TMultyRange::PrepareFixtureFactors(TFixtureFactors& f, uint32_t ports) {
  const int32_t n = Count();
  f.Points = n;
  const auto un = static_cast<size_t>(n);
  const double z0 = ChannelServiceCalls::SystemZ0();
  for (int32_t p = 0; p < MaxPorts; ++p) {
    TPortFactors& pf = f.Port[static_cast<size_t>(p)];
    // The arrays keep their storage from an earlier rerun.
    pf.Exists = pf.Rotates = pf.Loses = pf.ZConv = pf.Networks = false;
    pf.EmbOut = pf.EmbIn = pf.DeembOut = pf.DeembIn = false;
    pf.G = TComplex{};
    if (!(ports >> p & 1u) || !HasPort(p)) continue;
    TSingleRange& port = *Ports[static_cast<size_t>(p)];
    pf.Exists = true;
    if (PortExtensionsEnabled) {
      const double delay = port.Extension;
      if (std::fabs(delay) > kNoDelay) {
        pf.Rotates = true;
        pf.Rotation.resize(un);
        for (size_t k = 0; k < un; ++k) {
          const double w = Points[k].Frequency * 2.0 * std::numbers::pi * 1e6;
          const double theta = delay * w;
          pf.Rotation[k] = TComplex(std::cos(theta), std::sin(theta));
        }
      }
      if (HasExtensionLoss(p)) {
        pf.Loses = true;
        pf.Loss.resize(un);
        for (int32_t k = 0; k < n; ++k) GetExtensionLossFactor(p, k, pf.Loss[static_cast<size_t>(k)]);
      }
    }
    if (IsZConversionActive(p)) {
      pf.ZConv = true;
      pf.G = TComplex((port.ZConvValue - z0) / (port.ZConvValue + z0), 0.0);
    }
    pf.Networks = IsDeembedActive(p) || IsEmbedActive(p);
    auto magnitudes = [&](TFixtRange* range, bool invert, std::vector<double>& s21, std::vector<double>& s12) {
      s21.resize(un);
      s12.resize(un);
      for (size_t k = 0; k < un; ++k) {
        const TFixtPoint& pt = range->Points[k];
        const double a = CAbs(pt.S21);
        const double b = CAbs(pt.S12);
        s21[k] = !invert ? a : (IsZero(a) ? 1.0 : 1.0 / a);
        s12[k] = !invert ? b : (IsZero(b) ? 1.0 : 1.0 / b);
      }
    };
    if (port.EmbEnabled) {
      if (TFixtRange* e = port.GetEmbedRange(); e && e->Count() == n) {
        pf.EmbOut = pf.EmbIn = true;
        magnitudes(e, false, pf.EmbS21, pf.EmbS12);
      }
    }
    if (port.DeembEnabled) {
      if (TFixtRange* d = port.GetDeembedRange(); d && d->Count() == n) {
        pf.DeembOut = pf.DeembIn = true;
        magnitudes(d, true, pf.DeembS21, pf.DeembS12);
      }
    }
  }
}

void TMultyRange::RecalcFixtureChain(int32_t i, int32_t j) {
  if (!HasPath(i, j)) return;
  TFactorsLease lease;
  PrepareFixtureFactors(lease.Get(), (1u << i) | (1u << j));
  RecalcFixtureChain(i, j, lease.Get());
}

void TMultyRange::RecalcFixtureChain(int32_t i, int32_t j, const TFixtureFactors& f) {
  if (!HasPath(i, j)) return;
  TSDataRange& path = *SData[static_cast<size_t>(i)][static_cast<size_t>(j)];
  path.LastUpdatedPoint = 0;
  const TPortFactors& fi = f.Port[static_cast<size_t>(i)];
  const TPortFactors& fj = f.Port[static_cast<size_t>(j)];
  const bool extension = PortExtensionsEnabled && fi.Exists && fj.Exists;
  const bool networks = fi.Exists && fj.Exists;
  const TComplex one(1.0, 0.0);
  for (int32_t k = 0; k < Count(); ++k) {
    path.MeasuredCount = k;
    if (k < path.Count()) {
      TSDataPoint& pt = path.Points[static_cast<size_t>(k)];
      if (!CorrectionEnabled) {
        pt.Corrected = pt.ErrorCorrected;
      } else if (Count() != f.Points) {
        // The grid changed under a handler: the steps work it out per point.
        pt.Corrected = pt.ErrorCorrected;
        ApplyPortExtension(i, j, k);
        ApplyZConversion(i, j, k);
        ApplyFixtureNetworks(i, j, k);
      } else {
        const auto uk = static_cast<size_t>(k);
        TComplex v = pt.ErrorCorrected;
        if (i == j) {
          if (extension) {
            if (fi.Rotates) {
              v = v * fi.Rotation[uk];
              v = v * fi.Rotation[uk];
            }
            if (fi.Loses) {
              v = v * fi.Loss[uk];
              v = v * fi.Loss[uk];
            }
          }
          if (fi.ZConv) v = (v - fi.G) / (one - fi.G * v);
          pt.Corrected = v;
          if (fi.Networks) ApplyFixtureNetworks(i, j, k);
        } else {
          if (extension) {
            if (fj.Rotates) v = v * fj.Rotation[uk];
            if (fi.Rotates) v = v * fi.Rotation[uk];
            if (fj.Loses) v = v * fj.Loss[uk];
            if (fi.Loses) v = v * fi.Loss[uk];
          }
          if (networks && fj.EmbOut) v = v * fj.EmbS21[uk];
          if (networks && fi.EmbIn) v = v * fi.EmbS12[uk];
          if (networks && fj.DeembOut) v = v * fj.DeembS21[uk];
          if (networks && fi.DeembIn) v = v * fi.DeembS12[uk];
          pt.Corrected = v;
        }
      }
    }
    if (OnPointData) OnPointData(this);
  }
  if (OnDataChange) OnDataChange(this);
  if (OnSweepEnd) OnSweepEnd(this);
}

// ===========================================================================
// Settings

void TMultyRange::RerunPort(int32_t p) {
  // The factors of every port, once for the whole rerun.
  TFactorsLease lease;
  TFixtureFactors& f = lease.Get();
  PrepareFixtureFactors(f, ~0u);
  for (int32_t k = 0; k < ChannelServiceCalls::AnalyzerCount(); ++k) {
    RecalcFixtureChain(k, p, f);
    if (k != p) RecalcFixtureChain(p, k, f);
  }
}

void TMultyRange::RerunChannel() {
  TFactorsLease lease;
  TFixtureFactors& f = lease.Get();
  PrepareFixtureFactors(f, ~0u);
  for (int32_t s = 0; s < ChannelServiceCalls::AnalyzerCount(); ++s)
    for (int32_t r = 0; r < ChannelServiceCalls::AnalyzerCount(); ++r) RecalcFixtureChain(r, s, f);
}

void TMultyRange::SetZConversionEnabled(bool on) {
  if (on == ZConvEnabled) return;
  ZConvEnabled = on;
  RerunChannel();
  Fire(OnStimulusChange);
}

void TMultyRange::SetPortExtensionEnabled(bool on) {
  if (on == PortExtensionsEnabled) return;
  PortExtensionsEnabled = on;
  RerunChannel();
  AverageCount = 0;
  Fire(OnStimulusChange);
}

void TMultyRange::SetExtensionPort(int32_t port) {
  port = Clamp(port, 0, 16);
  if (port == ExtSelectPort) return;
  ExtSelectPort = port;
  Fire(OnStimulusChange);
}

namespace {
inline const TSingleRange* PortOf(const TMultyRange& r, int32_t p) {
  return (ValidPort(p) && r.Ports[static_cast<size_t>(p)]) ? r.Ports[static_cast<size_t>(p)].get() : nullptr;
}
inline TSingleRange* PortOf(TMultyRange& r, int32_t p) {
  return (ValidPort(p) && r.Ports[static_cast<size_t>(p)]) ? r.Ports[static_cast<size_t>(p)].get() : nullptr;
}
}  // namespace

double TMultyRange::GetPortZ0(int32_t port) const {
  const TSingleRange* s = PortOf(*this, port);
  return s ? s->ZConvValue : 0.0;
}

void TMultyRange::SetPortZ0(int32_t port, double ohm) {
  TSingleRange* s = PortOf(*this, port);
  if (!s) return;
  s->SetPortZ0(ohm);
  if (ZConvEnabled) RerunPort(port);
}

bool TMultyRange::GetDeembedEnabled(int32_t port) const {
  const TSingleRange* s = PortOf(*this, port);
  return s && s->DeembEnabled;
}

void TMultyRange::SetDeembedEnabled(int32_t port, bool on) {
  TSingleRange* s = PortOf(*this, port);
  if (!s) return;
  s->SetDeembedEnabled(on);
  RerunPort(port);
  Fire(OnStimulusChange);
}

std::string TMultyRange::GetDeembedFile(int32_t port) const {
  const TSingleRange* s = PortOf(*this, port);
  return s ? s->DeembFile : std::string();
}

namespace {
// Loads a network file through load, then reruns and notifies also when the
// file could not be read; a read error is passed on afterwards.
template <class Load>
void LoadAndRerun(TMultyRange& r, int32_t port, Load&& load) {
  std::exception_ptr error;
  try {
    load();
  } catch (...) {
    error = std::current_exception();
  }
  r.RerunPort(port);
  if (r.OnStimulusChange) r.OnStimulusChange(&r);
  if (error) std::rethrow_exception(error);
}
}  // namespace

void TMultyRange::SetDeembedFile(int32_t port, const std::string& fileName) {
  TSingleRange* s = PortOf(*this, port);
  if (!s) return;
  LoadAndRerun(*this, port, [&] { s->LoadDeembedFile(fileName); });
}

bool TMultyRange::GetEmbedEnabled(int32_t port) const {
  const TSingleRange* s = PortOf(*this, port);
  return s && s->EmbEnabled;
}

void TMultyRange::SetEmbedEnabled(int32_t port, bool on) {
  TSingleRange* s = PortOf(*this, port);
  if (!s) return;
  s->SetEmbedEnabled(on);
  RerunPort(port);
  Fire(OnStimulusChange);
}

std::string TMultyRange::GetEmbedFile(int32_t port) const {
  const TSingleRange* s = PortOf(*this, port);
  return s ? s->EmbFile : std::string();
}

void TMultyRange::SetEmbedFile(int32_t port, const std::string& fileName) {
  TSingleRange* s = PortOf(*this, port);
  if (!s) return;
  LoadAndRerun(*this, port, [&] { s->LoadEmbedFile(fileName); });
}

double TMultyRange::GetExtensionTime(int32_t port) const {
  const TSingleRange* s = PortOf(*this, port);
  return s ? s->Extension : 0.0;
}

void TMultyRange::SetExtensionTime(int32_t port, double seconds) {
  TSingleRange* s = PortOf(*this, port);
  if (!s) return;
  s->SetExtensionTime(seconds);
  Fire(OnStimulusChange);
  if (PortExtensionsEnabled) RerunPort(port);
}

bool TMultyRange::GetLoss1Enabled(int32_t port) const {
  const TSingleRange* s = PortOf(*this, port);
  return s && s->ExtLoss1Enabled;
}

bool TMultyRange::GetLoss2Enabled(int32_t port) const {
  const TSingleRange* s = PortOf(*this, port);
  return s && s->ExtLoss2Enabled;
}

double TMultyRange::GetLoss1(int32_t port) const {
  const TSingleRange* s = PortOf(*this, port);
  return s ? s->ExtLoss1 : 0.0;
}

double TMultyRange::GetLoss2(int32_t port) const {
  const TSingleRange* s = PortOf(*this, port);
  return s ? s->ExtLoss2 : 0.0;
}

double TMultyRange::GetLoss1Frequency(int32_t port) const {
  const TSingleRange* s = PortOf(*this, port);
  return s ? s->ExtFreq1 : 0.0;
}

double TMultyRange::GetLoss2Frequency(int32_t port) const {
  const TSingleRange* s = PortOf(*this, port);
  return s ? s->ExtFreq2 : 0.0;
}

double TMultyRange::GetLossAtDC(int32_t port) const {
  const TSingleRange* s = PortOf(*this, port);
  return s ? s->ExtLossAtDC : 0.0;
}

namespace {
// The common tail of the loss setters: notify, then rerun while port
// extension is on.
inline void LossChanged(TMultyRange& r, int32_t port) {
  if (r.OnStimulusChange) r.OnStimulusChange(&r);
  if (r.PortExtensionsEnabled) r.RerunPort(port);
}
// A new value counts when it is a number and not equal to the stored one.
inline bool Differs(double stored, double value) { return std::isfinite(value) && !SameRangeValue(stored, value); }
}  // namespace

void TMultyRange::SetLoss1Enabled(int32_t port, bool on) {
  TSingleRange* s = PortOf(*this, port);
  if (!s || on == s->ExtLoss1Enabled) return;
  s->SetLoss1Enabled(on);
  LossChanged(*this, port);
}

void TMultyRange::SetLoss2Enabled(int32_t port, bool on) {
  TSingleRange* s = PortOf(*this, port);
  if (!s || on == s->ExtLoss2Enabled) return;
  s->SetLoss2Enabled(on);
  LossChanged(*this, port);
}

void TMultyRange::SetLoss1(int32_t port, double dB) {
  TSingleRange* s = PortOf(*this, port);
  if (!s || !Differs(s->ExtLoss1, dB)) return;
  s->SetLoss1(dB);
  LossChanged(*this, port);
}

void TMultyRange::SetLoss2(int32_t port, double dB) {
  TSingleRange* s = PortOf(*this, port);
  if (!s || !Differs(s->ExtLoss2, dB)) return;
  s->SetLoss2(dB);
  LossChanged(*this, port);
}

void TMultyRange::SetLoss1Frequency(int32_t port, double mhz) {
  TSingleRange* s = PortOf(*this, port);
  if (!s || !Differs(s->ExtFreq1, mhz)) return;
  s->SetLoss1Frequency(mhz);
  LossChanged(*this, port);
}

void TMultyRange::SetLoss2Frequency(int32_t port, double mhz) {
  TSingleRange* s = PortOf(*this, port);
  if (!s || !Differs(s->ExtFreq2, mhz)) return;
  s->SetLoss2Frequency(mhz);
  LossChanged(*this, port);
}

void TMultyRange::SetLossAtDC(int32_t port, double dB) {
  TSingleRange* s = PortOf(*this, port);
  if (!s || !Differs(s->ExtLossAtDC, dB)) return;
  s->SetLossAtDC(dB);
  LossChanged(*this, port);
}
