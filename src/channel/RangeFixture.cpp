// Fixture simulation chain of a channel and its settings: port extension
// (delay and loss), conversion of reflections to the port impedance, and
// removal or addition of a two-port network in front of each port.
//
// The chain turns the ErrorCorrected value of a point of S-parameter (i, j)
// into its Corrected (final) value. Every step reads the final value, works
// on it and writes it back, so the steps compose in the order
// port extension -> Z conversion -> networks.
#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <exception>
#include <memory>
#include <numbers>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "channel/FixtRange.h"
#include "channel/Range.h"
#include "channel/RangeInternal.h"
#include "core/ComplexMatrix.h"
#include "core/FitText.h"
#include "core/FixtParam.h"
#include "core/TaskThreads.h"
#include "core/NoData.h"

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

// Freeing a network range counts as a change of what the chain reads: the
// network is built again, maybe from other data, on its next use. The task
// threads of a rerun under way let go of the networks first.
void TSingleRange::FreeDeembedRange() {
  if (!DeembRange) return;
  if (Range) {
    Range->HaltFixtureWork();
    ++Range->ChainInputsVersion;
  }
  TFObject::FreeAndNil(DeembRange);
}

void TSingleRange::FreeEmbedRange() {
  if (!EmbRange) return;
  if (Range) {
    Range->HaltFixtureWork();
    ++Range->ChainInputsVersion;
  }
  TFObject::FreeAndNil(EmbRange);
}

void TSingleRange::BuildFixtRange(TFixtRange*& slot, const TFixtParam& data) {
  if (Range) Range->HaltFixtureWork();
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
void LoadNetworkFile(TFixtParam& data, const std::string& fileName, bool& enabled, std::string& file,
                     std::string* why) {
  std::exception_ptr error;
  try {
    data.LoadS2P(fileName, why);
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

void TSingleRange::LoadDeembedFile(const std::string& fileName, std::string* why) {
  CheckFileNameFits(fileName);
  FreeDeembedRange();
  LoadNetworkFile(*DeembData, fileName, DeembEnabled, DeembFile, why);
}

void TSingleRange::LoadEmbedFile(const std::string& fileName, std::string* why) {
  CheckFileNameFits(fileName);
  FreeEmbedRange();
  LoadNetworkFile(*EmbData, fileName, EmbEnabled, EmbFile, why);
}

// ===========================================================================
// Port-level setters: store only

void TSingleRange::SetPortZ0(double ohm) {
  if (IsNoData(ohm)) return;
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
  if (!IsFinite(seconds)) return;
  if (std::fabs(seconds - Extension) > kNoDelay) Extension = seconds;
}

void TSingleRange::SetLoss1Enabled(bool on) { ExtLoss1Enabled = on; }
void TSingleRange::SetLoss2Enabled(bool on) { ExtLoss2Enabled = on; }

namespace {
void StoreIfChanged(double& field, double value) {
  if (IsFinite(value) && !SameRangeValue(field, value)) field = value;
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

// The arithmetic of the reflection steps, shared by the per-point steps and
// the tasks of a rerun so that both run the same compiled code: the values
// then agree to the last bit, even the sign a not-a-number result takes
// (which depends on how the compiler arranged the operations).

// v re-referenced to the impedance whose reflection coefficient is g.
[[gnu::noinline]] TComplex ToPortImpedance(const TComplex& v, const TComplex& g) {
  return (v - g) / (TComplex(1.0, 0.0) - g * v);
}

// T form of a reflection v, taken as the two-port [v 1; 1 0], as far as the
// reflection through a network needs it: its first column (T11, T21); the
// other two entries are left 0. ConvertSToT divides every entry by S21 = 1:
// T11 = 1 / 1 = 1 + 0j, T21 = v / 1, which is worked out here as CDiv does
// it, with the terms of its sum in the order of ConvertSToT's compiled code.
inline void ReflectionT(const TComplex& v, TComplex tm[4]) {
#if defined(__SSE2__)
  const __m128d a = _mm_set_sd(v.re), b = _mm_set_sd(v.im), zero = _mm_set_sd(0.0), one = _mm_set_sd(1.0);
  const __m128d re = _mm_div_sd(_mm_add_sd(a, _mm_mul_sd(b, zero)), one);
  const __m128d im = _mm_div_sd(_mm_sub_sd(b, _mm_mul_sd(a, zero)), one);
  tm[0] = TComplex(1.0, 0.0);
  tm[1] = TComplex(0.0, 0.0);
  tm[2] = TComplex(_mm_cvtsd_f64(re), _mm_cvtsd_f64(im));
  tm[3] = TComplex(0.0, 0.0);
#else
  const TComplex m[4] = {v, {1.0, 0.0}, {1.0, 0.0}, {0.0, 0.0}};
  ConvertSToT(m, tm);
#endif
}

// Reflection v seen through an embedded network e.
[[gnu::noinline]] TComplex EmbeddedReflection(const TComplex& v, const TFixtPoint& e) {
  TComplex tm[4], te[4], y[4], s[4];
  ReflectionT(v, tm);
  NetworkT(e, te);
  MultiplyMatrix2x2(te, tm, y);
  ConvertTToS(y, s);
  return s[0];
}

// Reflection v with a network d in front of it removed.
[[gnu::noinline]] TComplex DeembeddedReflection(const TComplex& v, const TFixtPoint& d) {
  TComplex tm[4], td[4], y[4], s[4];
  ReflectionT(v, tm);
  NetworkT(d, td);
  InvertMatrix2x2(td, td);
  MultiplyMatrix2x2(td, tm, y);
  ConvertTToS(y, s);
  return s[0];
}

// Both at once: d removed, then e embedded, as one cascade.
[[gnu::noinline]] TComplex DeembeddedEmbeddedReflection(const TComplex& v, const TFixtPoint& d, const TFixtPoint& e) {
  TComplex tm[4], td[4], te[4], ted[4], y[4], s[4];
  ReflectionT(v, tm);
  NetworkT(d, td);
  InvertMatrix2x2(td, td);
  NetworkT(e, te);
  MultiplyMatrix2x2(te, td, ted);
  MultiplyMatrix2x2(ted, tm, y);
  ConvertTToS(y, s);
  return s[0];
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
  if (IsNoData(loss)) loss = -180.0;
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
  *v = ToPortImpedance(*v, g);
}

void TMultyRange::DeembedReflection(int32_t p, int32_t k) {
  if (!IsDeembedActive(p)) return;
  TComplex* v = FinalValue(*this, p, p, k);
  const TFixtPoint* d = NetworkPoint(Ports[static_cast<size_t>(p)]->GetDeembedRange(), k);
  if (!v || !d) return;
  *v = DeembeddedReflection(*v, *d);
}

void TMultyRange::EmbedReflection(int32_t p, int32_t k) {
  if (!IsEmbedActive(p)) return;
  TComplex* v = FinalValue(*this, p, p, k);
  const TFixtPoint* e = NetworkPoint(Ports[static_cast<size_t>(p)]->GetEmbedRange(), k);
  if (!v || !e) return;
  *v = EmbeddedReflection(*v, *e);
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
  *v = DeembeddedEmbeddedReflection(*v, *d, *e);
}

// ===========================================================================
// Reruns
//
// A rerun (of the channel, of a port, of one S-parameter) works in two
// steps. First the final values of the S-parameters it covers are worked
// out and stored, split into tasks that the task threads and the calling
// thread share: the per-port factors at every point, then the S-parameters
// piece by piece. No handler runs meanwhile. Then the calling thread walks
// the S-parameters in the rerun's order and fires their events: for each,
// MeasuredCount = k and OnPointData for every point k, then OnDataChange and
// OnSweepEnd. Every point's final value is in place before its OnPointData.
//
// The networks of a reflection cost a cascade of T matrices per point, far
// more than any other step. Those of the reflections after the first
// S-parameter of the rerun are applied on the task threads while the
// calling thread fires the events of the S-parameters before them: the
// first step leaves such a reflection's values, extension and loss done, in
// a buffer of the rerun's own, the threads finish them there, and the
// calling thread copies them into the points when the reflection's turn
// comes, waiting for them (or working them out itself) if need be. The
// threads then read only the rerun's own data and the networks at the
// channel's points; a network is freed only after the threads have let go
// of it (HaltFixtureWork).
//
// A handler may change the channel: when it changes anything the chain
// reads (ChainInputsVersion moves, or CorrectionEnabled flips), the values
// worked out ahead no longer count, and the rest of the rerun works each
// point out with the per-point steps, as a finished point does.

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
    const TComplex* Rot = nullptr;   // Rotation, or that of an earlier port with the same delay
    bool Loses = false;
    std::vector<double> Loss;
    const double* LossAt = nullptr;  // Loss, or that of an earlier port with the same loss law
    bool ZConv = false;
    TComplex G;  // reflection coefficient of the port impedance
    // The networks acting on the port's reflection and their points at the
    // channel's points (null where the port has no range for the grid).
    bool Networks = false;
    bool DeembActive = false, EmbActive = false;
    const TFixtPoint* Deemb = nullptr;
    const TFixtPoint* Emb = nullptr;
    bool EmbOut = false, EmbIn = false, DeembOut = false, DeembIn = false;
    std::vector<double> EmbS21, EmbS12;  // |S21|, |S12| of the embedded network
    std::vector<double> DeembS21, DeembS12;  // 1 / |S21|, 1 / |S12| (1 where it counts as zero)
    TFixtRange* EmbRange = nullptr;
    TFixtRange* DeembRange = nullptr;
    // The arrays are worked out by the first computation that needs them
    // (Pending until then): those of the port's own rotation and loss, if
    // it has no earlier port's to share, and the network magnitudes. A port
    // sharing a rotation or a loss waits for the port it shares it with.
    bool Pending = false;
    bool OwnRotation = false, OwnLoss = false;
    int32_t RotationFrom = 0, LossFrom = 0;
  };
  // An S-parameter whose values a rerun works out.
  struct TPathWork {
    TSDataPoint* Points = nullptr;
    size_t Count = 0;  // points worked out: those of the path within the grid
    int32_t I = 0, J = 0;
    // A reflection whose networks the threads apply while events are
    // fired: its values go to Late + Points * LateSlot.
    bool Late = false;
    size_t LateSlot = 0;
  };
  int32_t Points = 0;
  uint64_t Version = 0;  // ChainInputsVersion the factors were set up at
  std::array<TPortFactors, MaxPorts> Port;
  std::vector<TPathWork> Paths;  // kept between reruns, as the arrays are
  std::vector<TComplex> Late;    // the late reflections' values, one block of Points each
  // While a computation runs: 1 when a piece of a pending port's arrays is
  // done, [slot of the port][piece].
  std::vector<uint8_t> PieceDone;
  // The late reflections in the order of their events, as indexes into
  // Paths, and the pieces of each that are done.
  std::vector<size_t> LateOrder;
  std::vector<uint32_t> LateDone;
  // The tasks of a computation, in the order they are taken.
  std::vector<uint32_t> Tasks;
};

using TPortFactors = TMultyRange::TFixtureFactors::TPortFactors;
using TPathWork = TMultyRange::TFixtureFactors::TPathWork;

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

// Points per task.
constexpr size_t kChunk = 1024;
// Below this many values in all a rerun's tasks run on the calling thread:
// waking the task threads would cost more than they save.
constexpr size_t kThreadedValues = 4096;
// How long the task threads wait awake for the tasks of a rerun being set up.
constexpr unsigned kPrepareMicros = 300;

// A short pause of a waiting loop.
inline void PauseBriefly() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#else
  std::this_thread::yield();
#endif
}

template <class Task>
void RunTasks(size_t tasks, size_t values, Task&& task) {
  if (values < kThreadedValues || tasks < 2) {
    for (size_t t = 0; t < tasks; ++t) task(t);
    return;
  }
  TTaskThreads::Instance().Run(tasks, task);
}

// The steps a value goes through before the networks of a reflection: the
// rotations (complex factors), then the scalings (real factors), each list
// in the chain's order. Arrays are indexed by point.
struct TSteps {
  std::array<const TComplex*, 2> Rotations{};
  std::array<const double*, 6> Scalings{};
  int Rotate = 0, Scale = 0;
  void AddRotation(const TComplex* a) { Rotations[static_cast<size_t>(Rotate++)] = a; }
  void AddScaling(const double* a) { Scalings[static_cast<size_t>(Scale++)] = a; }
};

// Points a loop over a path's points asks for ahead of the one it is at:
// the processor's own prefetching keeps too few of them coming.
constexpr size_t kAhead = 64;

// Asks for point k + kAhead (to be written, unless the points are const)
// while it lies before point n (the end of the points the loop goes over:
// those after it may be another thread's). Always inline: out of line, the
// compiler takes a function that only prefetches for one without effects,
// and drops its calls.
template <class T>
[[gnu::always_inline]] inline void FetchAhead(T* pts, size_t k, size_t n) {
  if (k + kAhead >= n) return;
  if constexpr (std::is_const_v<T>)
    __builtin_prefetch(&pts[k + kAhead], 0, 3);
  else
    __builtin_prefetch(&pts[k + kAhead], 1, 3);
}

// Points [from, to) of a path through the rotations and scalings,
// ErrorCorrected in, Corrected out; R and S are the numbers of steps, so
// that the loop holds no test of a step's switch.
template <int R, int S>
void RunSteps(TSDataPoint* pts, const TSteps& steps, size_t from, size_t to) {
  const TComplex* rot[R > 0 ? R : 1];
  const double* scale[S > 0 ? S : 1];
  for (int r = 0; r < R; ++r) rot[r] = steps.Rotations[static_cast<size_t>(r)];
  for (int q = 0; q < S; ++q) scale[q] = steps.Scalings[static_cast<size_t>(q)];
  for (size_t k = from; k < to; ++k) {
    FetchAhead(pts, k, to);
    TComplex v = pts[k].ErrorCorrected;
#pragma GCC unroll 2
    for (int r = 0; r < R; ++r) v = v * rot[r][k];
#pragma GCC unroll 6
    for (int q = 0; q < S; ++q) v = v * scale[q][k];
    pts[k].Corrected = v;
  }
}

template <int R>
void RunStepsOfRotations(TSDataPoint* pts, const TSteps& steps, size_t from, size_t to) {
  switch (steps.Scale) {
    case 0: RunSteps<R, 0>(pts, steps, from, to); break;
    case 1: RunSteps<R, 1>(pts, steps, from, to); break;
    case 2: RunSteps<R, 2>(pts, steps, from, to); break;
    case 3: RunSteps<R, 3>(pts, steps, from, to); break;
    case 4: RunSteps<R, 4>(pts, steps, from, to); break;
    case 5: RunSteps<R, 5>(pts, steps, from, to); break;
    default: RunSteps<R, 6>(pts, steps, from, to); break;
  }
}

void RunAllSteps(TSDataPoint* pts, const TSteps& steps, size_t from, size_t to) {
  switch (steps.Rotate) {
    case 0: RunStepsOfRotations<0>(pts, steps, from, to); break;
    case 1: RunStepsOfRotations<1>(pts, steps, from, to); break;
    default: RunStepsOfRotations<2>(pts, steps, from, to); break;
  }
}

// The impedance conversion and the networks of reflection port p at points
// [from, to), v[k] holding the value of point from + k, as ApplyZConversion
// and ApplyFixtureNetworks do them: both networks as one cascade, else the
// embedded one, then the de-embedded one.
void FinishReflection(const TPortFactors& fi, TComplex* v, size_t from, size_t to) {
  const size_t n = to - from;
  const TFixtPoint* const d = fi.DeembActive && fi.Deemb ? fi.Deemb + from : nullptr;
  const TFixtPoint* const e = fi.EmbActive && fi.Emb ? fi.Emb + from : nullptr;
  if (fi.ZConv)
    for (size_t k = 0; k < n; ++k) v[k] = ToPortImpedance(v[k], fi.G);
  if (!fi.Networks) return;
  if (fi.DeembActive && fi.EmbActive) {
    if (d && e)
      for (size_t k = 0; k < n; ++k) v[k] = DeembeddedEmbeddedReflection(v[k], d[k], e[k]);
    return;
  }
  if (e)
    for (size_t k = 0; k < n; ++k) v[k] = EmbeddedReflection(v[k], e[k]);
  if (d)
    for (size_t k = 0; k < n; ++k) v[k] = DeembeddedReflection(v[k], d[k]);
}

// The same on the points' final values.
void FinishReflection(const TPortFactors& fi, TSDataPoint* pts, size_t from, size_t to) {
  TComplex buffer[256];
  for (size_t a = from; a < to; a += 256) {
    const size_t n = std::min<size_t>(256, to - a);
    for (size_t k = 0; k < n; ++k) buffer[k] = pts[a + k].Corrected;
    FinishReflection(fi, buffer, a, a + n);
    for (size_t k = 0; k < n; ++k) pts[a + k].Corrected = buffer[k];
  }
}

// Points [from, to) of a path through the chain: ErrorCorrected in,
// Corrected out (for a late reflection: its buffer, the networks and the
// impedance conversion still to come). Every value meets the same
// operations in the same order as in the per-point steps.
void RunPiece(TMultyRange::TFixtureFactors& f, const TPathWork& w, bool correction, bool extensionOn, size_t from,
              size_t to) {
  TSDataPoint* pts = w.Points;
  TSteps steps;
  if (!correction) {
    RunAllSteps(pts, steps, from, to);
    return;
  }
  const TPortFactors& fi = f.Port[static_cast<size_t>(w.I)];
  const TPortFactors& fj = f.Port[static_cast<size_t>(w.J)];
  const bool extension = extensionOn && fi.Exists && fj.Exists;
  if (w.I != w.J) {
    if (extension) {
      if (fj.Rotates) steps.AddRotation(fj.Rot);
      if (fi.Rotates) steps.AddRotation(fi.Rot);
      if (fj.Loses) steps.AddScaling(fj.LossAt);
      if (fi.Loses) steps.AddScaling(fi.LossAt);
    }
    const bool networks = fi.Exists && fj.Exists;
    if (networks && fj.EmbOut) steps.AddScaling(fj.EmbS21.data());
    if (networks && fi.EmbIn) steps.AddScaling(fi.EmbS12.data());
    if (networks && fj.DeembOut) steps.AddScaling(fj.DeembS21.data());
    if (networks && fi.DeembIn) steps.AddScaling(fi.DeembS12.data());
    RunAllSteps(pts, steps, from, to);
    return;
  }
  // A reflection: the port's rotation and loss twice, then the impedance
  // conversion and the networks.
  const bool rotates = extension && fi.Rotates;
  const bool loses = extension && fi.Loses;
  if (w.Late) {
    TComplex* v = f.Late.data() + static_cast<size_t>(f.Points) * w.LateSlot;
    for (size_t k = from; k < to; ++k) {
      FetchAhead(pts, k, to);
      TComplex x = pts[k].ErrorCorrected;
      if (rotates) {
        x = x * fi.Rot[k];
        x = x * fi.Rot[k];
      }
      if (loses) {
        x = x * fi.LossAt[k];
        x = x * fi.LossAt[k];
      }
      v[k] = x;
    }
    return;
  }
  if (rotates) {
    steps.AddRotation(fi.Rot);
    steps.AddRotation(fi.Rot);
  }
  if (loses) {
    steps.AddScaling(fi.LossAt);
    steps.AddScaling(fi.LossAt);
  }
  RunAllSteps(pts, steps, from, to);
  FinishReflection(fi, pts, from, to);
}

// The loss law of a port, compared bit for bit: ports with the same law
// have the same loss factors.
bool SameLossLaw(const TSingleRange& a, const TSingleRange& b) {
  auto same = [](double x, double y) { return std::bit_cast<uint64_t>(x) == std::bit_cast<uint64_t>(y); };
  return a.ExtLoss1Enabled == b.ExtLoss1Enabled && a.ExtLoss2Enabled == b.ExtLoss2Enabled &&
         same(a.ExtLoss1, b.ExtLoss1) && same(a.ExtFreq1, b.ExtFreq1) && same(a.ExtLoss2, b.ExtLoss2) &&
         same(a.ExtFreq2, b.ExtFreq2) && same(a.ExtLossAtDC, b.ExtLossAtDC);
}

}  // namespace

// The late reflections of a rerun: their networks applied on the task
// threads while the calling thread fires events, piece by piece in the
// order of their events.
class TMultyRange::TFixtureWork {
 public:
  TFixtureWork(TMultyRange& channel, TFixtureFactors& factors)
      : FChannel(channel), FFactors(factors), FLane([this](size_t) { RunLane(); }) {}
  TFixtureWork(const TFixtureWork&) = delete;
  TFixtureWork& operator=(const TFixtureWork&) = delete;
  ~TFixtureWork() { Finish(); }

  // Ends the work: no piece begins any more, and the threads are let go.
  void Finish() {
    if (!FLaunched) return;
    Halt();
    TTaskThreads::Instance().Join(FLane);
    FChannel.FixtureWork = nullptr;
    FLaunched = false;
  }

  // Hands the late reflections to the task threads. Without them (another
  // job runs, or there is too little to do) the calling thread works each
  // out when its turn comes.
  void Start() {
    const size_t n = FFactors.LateOrder.size();
    FPieces = (static_cast<size_t>(FFactors.Points) + kChunk - 1) / kChunk;
    FTotal = n * FPieces;
    FFactors.LateDone.assign(n, 0);
    if (n * static_cast<size_t>(FFactors.Points) < kThreadedValues || FChannel.FixtureWork) return;
    FLaunched = TTaskThreads::Instance().Launch(std::min<size_t>(FTotal, 8), FLane);
    if (FLaunched) FChannel.FixtureWork = this;
  }

  // Waits until the values of late reflection x (in the order of events)
  // are done, taking pieces itself meanwhile; false when the work was
  // halted before they were.
  bool Await(size_t x) {
    std::atomic_ref<uint32_t> done(FFactors.LateDone[x]);
    for (int spin = 0; done.load(std::memory_order_acquire) < FPieces; ++spin) {
      if (FHalted.load(std::memory_order_acquire)) return false;
      if (RunOne()) continue;
      if (spin < 256)
        PauseBriefly();
      else
        std::this_thread::yield();
    }
    return true;
  }

  // Lets no piece begin any more and waits for those under way.
  void Halt() {
    FHalted.store(true, std::memory_order_seq_cst);
    while (FBusy.load(std::memory_order_seq_cst) != 0) std::this_thread::yield();
  }

 private:
  void RunLane() {
    while (RunOne()) {
    }
  }
  // Takes the next piece and works it out; false when none is left or the
  // work was halted.
  bool RunOne() {
    FBusy.fetch_add(1, std::memory_order_seq_cst);
    if (FHalted.load(std::memory_order_seq_cst)) {
      FBusy.fetch_sub(1, std::memory_order_release);
      return false;
    }
    const size_t t = FNext.fetch_add(1, std::memory_order_relaxed);
    if (t >= FTotal) {
      FBusy.fetch_sub(1, std::memory_order_release);
      return false;
    }
    const size_t x = t / FPieces;
    const TPathWork& w = FFactors.Paths[FFactors.LateOrder[x]];
    const size_t from = (t % FPieces) * kChunk;
    if (from < w.Count)
      FinishReflection(FFactors.Port[static_cast<size_t>(w.I)],
                       FFactors.Late.data() + static_cast<size_t>(FFactors.Points) * w.LateSlot + from, from,
                       std::min(w.Count, from + kChunk));
    std::atomic_ref<uint32_t>(FFactors.LateDone[x]).fetch_add(1, std::memory_order_release);
    FBusy.fetch_sub(1, std::memory_order_release);
    return true;
  }

  TMultyRange& FChannel;
  TFixtureFactors& FFactors;
  const std::function<void(size_t)> FLane;
  size_t FPieces = 0, FTotal = 0;
  bool FLaunched = false;
  std::atomic<size_t> FNext{0};
  std::atomic<int> FBusy{0};
  std::atomic<bool> FHalted{false};
};

void TMultyRange::HaltFixtureWork() {
  if (FixtureWork) FixtureWork->Halt();
}

void TMultyRange::PrepareFixtureFactors(TFixtureFactors& f, uint32_t ports) {
  const int32_t n = Count();
  f.Points = n;
  const auto un = static_cast<size_t>(n);
  const double z0 = ChannelServiceCalls::SystemZ0();
  // The flags, the networks at the channel's points (built here when
  // missing) and the arrays' sizes; the arrays themselves are worked out on
  // the task threads with the first values that need them.
  for (int32_t p = 0; p < MaxPorts; ++p) {
    TPortFactors& pf = f.Port[static_cast<size_t>(p)];
    // The arrays keep their storage from an earlier rerun.
    pf.Exists = pf.Rotates = pf.Loses = pf.ZConv = pf.Networks = false;
    pf.DeembActive = pf.EmbActive = false;
    pf.EmbOut = pf.EmbIn = pf.DeembOut = pf.DeembIn = false;
    pf.Rot = nullptr;
    pf.LossAt = nullptr;
    pf.Deemb = pf.Emb = nullptr;
    pf.EmbRange = pf.DeembRange = nullptr;
    pf.G = TComplex{};
    pf.Pending = pf.OwnRotation = pf.OwnLoss = false;
    pf.RotationFrom = pf.LossFrom = p;
    if (!(ports >> p & 1u) || !HasPort(p)) continue;
    TSingleRange& port = *Ports[static_cast<size_t>(p)];
    pf.Exists = true;
    if (PortExtensionsEnabled) {
      if (std::fabs(port.Extension) > kNoDelay) {
        pf.Rotates = true;
        // Ports with the same delay (bit for bit) have the same rotation.
        for (int32_t q = 0; q < p && !pf.Rot; ++q) {
          const TPortFactors& qf = f.Port[static_cast<size_t>(q)];
          if (qf.Rotates && std::bit_cast<uint64_t>(Ports[static_cast<size_t>(q)]->Extension) ==
                                std::bit_cast<uint64_t>(port.Extension)) {
            pf.Rot = qf.Rot;
            pf.RotationFrom = qf.RotationFrom;
          }
        }
        if (!pf.Rot) {
          pf.Rotation.resize(un);
          pf.Rot = pf.Rotation.data();
          pf.OwnRotation = true;
        }
      }
      if (HasExtensionLoss(p)) {
        pf.Loses = true;
        for (int32_t q = 0; q < p && !pf.LossAt; ++q) {
          const TPortFactors& qf = f.Port[static_cast<size_t>(q)];
          if (qf.Loses && SameLossLaw(*Ports[static_cast<size_t>(q)], port)) {
            pf.LossAt = qf.LossAt;
            pf.LossFrom = qf.LossFrom;
          }
        }
        if (!pf.LossAt) {
          pf.Loss.resize(un);
          pf.LossAt = pf.Loss.data();
          pf.OwnLoss = true;
        }
      }
    }
    if (IsZConversionActive(p)) {
      pf.ZConv = true;
      pf.G = TComplex((port.ZConvValue - z0) / (port.ZConvValue + z0), 0.0);
    }
    pf.DeembActive = IsDeembedActive(p);
    pf.EmbActive = IsEmbedActive(p);
    pf.Networks = pf.DeembActive || pf.EmbActive;
    if (port.EmbEnabled) {
      if (TFixtRange* e = port.GetEmbedRange(); e && e->Count() == n) {
        pf.EmbOut = pf.EmbIn = true;
        pf.EmbRange = e;
        pf.Emb = e->Points.Data();
        pf.EmbS21.resize(un);
        pf.EmbS12.resize(un);
      }
    }
    if (port.DeembEnabled) {
      if (TFixtRange* d = port.GetDeembedRange(); d && d->Count() == n) {
        pf.DeembOut = pf.DeembIn = true;
        pf.DeembRange = d;
        pf.Deemb = d->Points.Data();
        pf.DeembS21.resize(un);
        pf.DeembS12.resize(un);
      }
    }
    pf.Pending = pf.OwnRotation || pf.OwnLoss || pf.EmbRange || pf.DeembRange;
  }
  // Building a network range above may have counted as a change.
  f.Version = ChainInputsVersion;
}

void TMultyRange::FillFixtureFactors(TFixtureFactors& f, int32_t p, size_t from, size_t to) const {
  TPortFactors& pf = f.Port[static_cast<size_t>(p)];
  if (pf.OwnRotation) {
    const double delay = Ports[static_cast<size_t>(p)]->Extension;
    for (size_t k = from; k < to; ++k) {
      const double w = Points[k].Frequency * 2.0 * std::numbers::pi * 1e6;
      const double theta = delay * w;
      pf.Rotation[k] = TComplex(std::cos(theta), std::sin(theta));
    }
  }
  if (pf.OwnLoss)
    for (size_t k = from; k < to; ++k) GetExtensionLossFactor(p, static_cast<int32_t>(k), pf.Loss[k]);
  auto magnitudes = [&](const TFixtPoint* pts, bool invert, std::vector<double>& s21, std::vector<double>& s12) {
    for (size_t k = from; k < to; ++k) {
      FetchAhead(pts, k, to);
      const TFixtPoint& pt = pts[k];
      const double a = CAbs(pt.S21);
      const double b = CAbs(pt.S12);
      s21[k] = !invert ? a : (IsZero(a) ? 1.0 : 1.0 / a);
      s12[k] = !invert ? b : (IsZero(b) ? 1.0 : 1.0 / b);
    }
  };
  if (pf.EmbRange) magnitudes(pf.Emb, false, pf.EmbS21, pf.EmbS12);
  if (pf.DeembRange) magnitudes(pf.Deemb, true, pf.DeembS21, pf.DeembS12);
}

void TMultyRange::ComputeFixturePaths(TFixtureFactors& f) {
  const auto un = static_cast<size_t>(f.Points);
  const size_t pieces = (un + kChunk - 1) / kChunk;
  // The pending ports the listed paths need, and those they share arrays
  // with; each gets a slot, in the order of the ports.
  uint32_t used = 0;
  for (const TPathWork& w : f.Paths) used |= 1u << w.I | 1u << w.J;
  for (int32_t p = 0; p < MaxPorts; ++p)
    if (used >> p & 1u) {
      const TPortFactors& pf = f.Port[static_cast<size_t>(p)];
      used |= 1u << pf.RotationFrom | 1u << pf.LossFrom;
    }
  std::array<int32_t, MaxPorts> busy{};
  std::array<int32_t, MaxPorts> slot{};
  size_t nbusy = 0;
  for (int32_t p = 0; p < MaxPorts; ++p) {
    slot[static_cast<size_t>(p)] = -1;
    if ((used >> p & 1u) && f.Port[static_cast<size_t>(p)].Pending) {
      slot[static_cast<size_t>(p)] = static_cast<int32_t>(nbusy);
      busy[nbusy++] = p;
    }
  }
  // The last slot whose factors a path's ports need (-1: none).
  auto need = [&](const TPathWork& w) {
    int32_t last = -1;
    for (const int32_t p : {w.I, w.J}) {
      const TPortFactors& pf = f.Port[static_cast<size_t>(p)];
      for (const int32_t q : {p, pf.RotationFrom, pf.LossFrom}) last = std::max(last, slot[static_cast<size_t>(q)]);
    }
    return last;
  };
  // Paths in the order their factors come, the reflections (whose points
  // cost a cascade of T matrices each) first among those needing the same.
  std::sort(f.Paths.begin(), f.Paths.end(), [&](const TPathWork& a, const TPathWork& b) {
    const int32_t na = need(a), nb = need(b);
    if (na != nb) return na < nb;
    return (a.I == a.J) > (b.I == b.J);
  });
  // The late reflections' buffer, and their order of events.
  size_t late = 0;
  for (const TPathWork& w : f.Paths) late += w.Late ? 1 : 0;
  f.Late.resize(late * un);
  f.LateOrder.resize(late);
  for (size_t x = 0; x < f.Paths.size(); ++x)
    if (f.Paths[x].Late) f.LateOrder[f.Paths[x].LateSlot] = x;
  if (f.Paths.empty() || pieces == 0) return;

  // The tasks: the paths that need no factors; the factors of every slot,
  // piece by piece; then the paths in the order of the last slot they
  // need. A path's piece waits for its ports' factors at that piece, which
  // were taken before it, and seldom has to: the first paths need the first
  // slots. Entries: kFill | slot << 16 | piece, or path << 16 | piece.
  constexpr uint32_t kFill = 1u << 31;
  f.Tasks.clear();
  size_t x = 0;
  auto addPaths = [&](int32_t last) {
    for (; x < f.Paths.size() && need(f.Paths[x]) == last; ++x)
      for (size_t c = 0; c < pieces; ++c) f.Tasks.push_back(static_cast<uint32_t>(x << 16 | c));
  };
  auto addFill = [&](size_t b) {
    for (size_t c = 0; c < pieces; ++c) f.Tasks.push_back(static_cast<uint32_t>(kFill | b << 16 | c));
  };
  addPaths(-1);
  for (size_t b = 0; b < nbusy; ++b) addFill(b);
  for (size_t b = 0; b < nbusy; ++b) addPaths(static_cast<int32_t>(b));
  f.PieceDone.assign(nbusy * pieces, 0);
  size_t values = nbusy * un;
  for (const TPathWork& w : f.Paths) values += w.Count;
  const bool correction = CorrectionEnabled;
  const bool extension = PortExtensionsEnabled;

  auto await = [&](int32_t p, size_t c) {
    const int32_t b = slot[static_cast<size_t>(p)];
    if (b < 0) return;
    std::atomic_ref<uint8_t> done(f.PieceDone[static_cast<size_t>(b) * pieces + c]);
    for (int spin = 0; !done.load(std::memory_order_acquire); ++spin) {
      if (spin < 256)
        PauseBriefly();
      else
        std::this_thread::yield();
    }
  };
  auto awaitPort = [&](int32_t p, size_t c) {
    const TPortFactors& pf = f.Port[static_cast<size_t>(p)];
    await(p, c);
    await(pf.RotationFrom, c);
    await(pf.LossFrom, c);
  };
  RunTasks(f.Tasks.size(), values, [&](size_t t) {
    const uint32_t task = f.Tasks[t];
    const size_t c = task & 0xffffu;
    const size_t from = c * kChunk;
    if (task & kFill) {
      const size_t b = (task & ~kFill) >> 16;
      FillFixtureFactors(f, busy[b], from, std::min(un, from + kChunk));
      std::atomic_ref<uint8_t>(f.PieceDone[b * pieces + c]).store(1, std::memory_order_release);
      return;
    }
    const TPathWork& w = f.Paths[task >> 16];
    awaitPort(w.I, c);
    awaitPort(w.J, c);
    if (from < w.Count) RunPiece(f, w, correction, extension, from, std::min(w.Count, from + kChunk));
  });
  for (size_t b = 0; b < nbusy; ++b) f.Port[static_cast<size_t>(busy[b])].Pending = false;
}

bool TMultyRange::AddFixturePath(TFixtureFactors& f, int32_t i, int32_t j, bool late) {
  // Factors set up before a change of what the chain reads (the grid, a
  // network range they point into) are not used.
  if (!HasPath(i, j) || Count() != f.Points || ChainInputsVersion != f.Version) return false;
  TSDataRange& path = *SData[static_cast<size_t>(i)][static_cast<size_t>(j)];
  TPathWork w;
  w.Points = path.Points.Data();
  w.Count = static_cast<size_t>(std::min(path.Count(), f.Points));
  w.I = i;
  w.J = j;
  w.Late = late && i == j && CorrectionEnabled && f.Port[static_cast<size_t>(i)].Networks;
  if (w.Late) {
    w.LateSlot = 0;
    for (const TPathWork& other : f.Paths) w.LateSlot += other.Late ? 1 : 0;
  }
  f.Paths.push_back(w);
  return true;
}

const TComplex* TMultyRange::AwaitLateReflection(TFixtureFactors& f, TFixtureWork& work, size_t slot,
                                                 uint64_t version, bool correction) {
  const bool unchanged = ChainInputsVersion == version && CorrectionEnabled == correction;
  const bool done = unchanged && work.Await(slot);
  // After the last one, or once no value worked out ahead counts any more,
  // the task threads are free for other work.
  if (!unchanged || slot + 1 == f.LateOrder.size()) work.Finish();
  return done ? f.Late.data() + static_cast<size_t>(f.Points) * slot : nullptr;
}

int32_t TMultyRange::FirePointEvents(TSDataRange& path, uint64_t version, bool correction, const TComplex* values) {
  // The values are in place, or come from `values` point by point: the
  // events, up to the point whose handler changed what the chain reads.
  // Loops of their own, with little to keep across the calls, and unrolled:
  // a loop whose body is little more than a call runs faster with fewer
  // jumps back.
  const int32_t n = Count();
  if (values) {
    const int32_t m = std::min(n, path.Count());
    TSDataPoint* pts = path.Points.Data();
#pragma GCC unroll 4
    for (int32_t k = 0; k < n; ++k) {
      path.MeasuredCount = k;
      if (k < m) {
        FetchAhead(pts, static_cast<size_t>(k), static_cast<size_t>(m));
        pts[k].Corrected = values[k];
      }
      if (OnPointData) {
        OnPointData(this);
        if (ChainInputsVersion != version || CorrectionEnabled != correction) return k + 1;
      }
    }
    return n;
  }
#pragma GCC unroll 4
  for (int32_t k = 0; k < n; ++k) {
    path.MeasuredCount = k;
    if (OnPointData) {
      OnPointData(this);
      if (ChainInputsVersion != version || CorrectionEnabled != correction) return k + 1;
    }
  }
  return n;
}

void TMultyRange::AnnounceFixturePath(int32_t i, int32_t j, bool ready, uint64_t version, bool correction,
                                      const TComplex* values) {
  if (!HasPath(i, j)) return;
  TSDataRange& path = *SData[static_cast<size_t>(i)][static_cast<size_t>(j)];
  path.LastUpdatedPoint = 0;
  int32_t k = 0;
  if (ready && ChainInputsVersion == version && CorrectionEnabled == correction)
    k = FirePointEvents(path, version, correction, values);
  // Point by point through the steps, as a finished point goes.
  for (; k < Count(); ++k) {
    path.MeasuredCount = k;
    if (k < path.Count()) {
      TSDataPoint& pt = path.Points[static_cast<size_t>(k)];
      pt.Corrected = pt.ErrorCorrected;
      if (CorrectionEnabled) {
        ApplyPortExtension(i, j, k);
        ApplyZConversion(i, j, k);
        ApplyFixtureNetworks(i, j, k);
      }
    }
    if (OnPointData) OnPointData(this);
  }
  if (OnDataChange) OnDataChange(this);
  if (OnSweepEnd) OnSweepEnd(this);
}

void TMultyRange::RecalcFixtureChain(int32_t i, int32_t j) {
  if (!HasPath(i, j)) return;
  ++ChainInputsVersion;
  TFactorsLease lease;
  PrepareFixtureFactors(lease.Get(), (1u << i) | (1u << j));
  RecalcFixtureChain(i, j, lease.Get());
}

void TMultyRange::RecalcFixtureChain(int32_t i, int32_t j, TFixtureFactors& f) {
  if (!HasPath(i, j)) return;
  const uint64_t version = ChainInputsVersion;
  const bool correction = CorrectionEnabled;
  f.Paths.clear();
  const bool ready = AddFixturePath(f, i, j, false);
  ComputeFixturePaths(f);
  AnnounceFixturePath(i, j, ready, version, correction);
}

// ===========================================================================
// Settings

void TMultyRange::RerunPort(int32_t p) {
  ++ChainInputsVersion;
  const int32_t n = ChannelServiceCalls::AnalyzerCount();
  if (n > 1) TTaskThreads::Instance().Prepare(kPrepareMicros);
  // The factors of every port, once for the whole rerun.
  TFactorsLease lease;
  TFixtureFactors& f = lease.Get();
  PrepareFixtureFactors(f, ~0u);
  const uint64_t version = ChainInputsVersion;
  const bool correction = CorrectionEnabled;
  f.Paths.clear();
  std::array<std::array<bool, MaxPorts>, MaxPorts> ready{};
  auto add = [&](int32_t i, int32_t j, bool late) {
    if (AddFixturePath(f, i, j, late)) ready[static_cast<size_t>(i)][static_cast<size_t>(j)] = true;
  };
  for (int32_t k = 0; k < n; ++k) {
    add(k, p, k > 0);
    if (k != p) add(p, k, true);
  }
  ComputeFixturePaths(f);
  TFixtureWork work(*this, f);
  work.Start();
  auto announce = [&](int32_t i, int32_t j) {
    bool ok = HasPath(i, j) && ready[static_cast<size_t>(i)][static_cast<size_t>(j)];
    const TComplex* values = nullptr;
    if (ok && i == j)
      for (size_t x = 0; x < f.LateOrder.size(); ++x)
        if (f.Paths[f.LateOrder[x]].I == i) ok = (values = AwaitLateReflection(f, work, x, version, correction));
    AnnounceFixturePath(i, j, ok, version, correction, values);
  };
  for (int32_t k = 0; k < ChannelServiceCalls::AnalyzerCount(); ++k) {
    announce(k, p);
    if (k != p) announce(p, k);
  }
}

void TMultyRange::RerunChannel() {
  ++ChainInputsVersion;
  const int32_t n = ChannelServiceCalls::AnalyzerCount();
  if (n > 1) TTaskThreads::Instance().Prepare(kPrepareMicros);
  TFactorsLease lease;
  TFixtureFactors& f = lease.Get();
  PrepareFixtureFactors(f, ~0u);
  const uint64_t version = ChainInputsVersion;
  const bool correction = CorrectionEnabled;
  f.Paths.clear();
  std::array<std::array<bool, MaxPorts>, MaxPorts> ready{};
  for (int32_t s = 0; s < n; ++s)
    for (int32_t r = 0; r < n; ++r)
      if (AddFixturePath(f, r, s, s > 0 || r > 0)) ready[static_cast<size_t>(r)][static_cast<size_t>(s)] = true;
  ComputeFixturePaths(f);
  TFixtureWork work(*this, f);
  work.Start();
  size_t late = 0;
  for (int32_t s = 0; s < ChannelServiceCalls::AnalyzerCount(); ++s)
    for (int32_t r = 0; r < ChannelServiceCalls::AnalyzerCount(); ++r) {
      bool ok = HasPath(r, s) && ready[static_cast<size_t>(r)][static_cast<size_t>(s)];
      const TComplex* values = nullptr;
      if (ok && late < f.LateOrder.size() && f.Paths[f.LateOrder[late]].I == r && f.Paths[f.LateOrder[late]].J == s)
        ok = (values = AwaitLateReflection(f, work, late++, version, correction));
      AnnounceFixturePath(r, s, ok, version, correction, values);
    }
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
  RestartAverage();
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

std::string TMultyRange::SetDeembedEnabled(int32_t port, bool on) {
  TSingleRange* s = PortOf(*this, port);
  if (!s) return {};
  if (on && s->DeembData->GetPointCount() <= 0)
    return "port " + std::to_string(port + 1) + " has no de-embedding network loaded";
  s->SetDeembedEnabled(on);
  RerunPort(port);
  Fire(OnStimulusChange);
  return {};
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

std::string TMultyRange::SetEmbedEnabled(int32_t port, bool on) {
  TSingleRange* s = PortOf(*this, port);
  if (!s) return {};
  if (on && s->EmbData->GetPointCount() <= 0)
    return "port " + std::to_string(port + 1) + " has no port matching network loaded";
  s->SetEmbedEnabled(on);
  RerunPort(port);
  Fire(OnStimulusChange);
  return {};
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
inline bool Differs(double stored, double value) { return IsFinite(value) && !SameRangeValue(stored, value); }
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
