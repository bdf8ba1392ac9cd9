/*
 * Holds one calibration standard as two alternatives, a set of model coefficients and a measured
 * data set, with a flag choosing between them. Construction fills the coefficients and then
 * snapshots them as defaults, which restoring copies back and the default test compares against.
 * Edits through the setters reach listeners by way of the global kit module, while loaders that
 * write the fields directly must announce the change themselves.
 */
#include "calkit/CalStd.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <exception>

#include "calkit/CalKitsDM.h"
#include "platform/Paths.h"

namespace {
}

bool SameWithin(double a, double b, double tol) {
  // A zero tolerance means relative to the smaller magnitude, but at least 1e-12. For 50 and
  // 50.00000000001 it becomes 5e-11, so their difference of 1e-11 counts as equal. NaN never
  // compares as equal.
  if (tol == 0.0) tol = std::max(std::min(std::fabs(a), std::fabs(b)) * 1e-12, 1e-12);
  return std::fabs(a - b) <= tol;
}

TCalStd::TCalStd(TFObject* owner, const std::string& name, double c0, double c1, double c2, double c3, double l0,
                 double l1, double l2, double l3, double offsetDelay, double offsetZ0, double offsetLoss)
    : TFObject(owner), FData(std::make_unique<TFixtParam>()) {
  Name = name;
  C0 = c0;
  C1 = c1;
  C2 = c2;
  C3 = c3;
  L0 = l0;
  L1 = l1;
  L2 = l2;
  L3 = l3;
  OffsetDelay = offsetDelay;
  OffsetZ0 = offsetZ0;
  OffsetLoss = offsetLoss;
  // This constructor takes no frequency range, medium or ratio, so these must be set before the
  // snapshot below copies them into the defaults.
  Fmin = 0.0;
  Fmax = 9.99e11;
  StdMedia = 0;
  HWRatio = 0.5;
  SetDefaultsFromCurrent();
}

TCalStd::TCalStd(TFObject* owner, const std::string& name, const TCalStdParams& p)
    : TFObject(owner), FData(std::make_unique<TFixtParam>()) {
  Name = name;
  C0 = p.C0;
  C1 = p.C1;
  C2 = p.C2;
  C3 = p.C3;
  L0 = p.L0;
  L1 = p.L1;
  L2 = p.L2;
  L3 = p.L3;
  OffsetDelay = p.OffsetDelay;
  OffsetZ0 = p.OffsetZ0;
  OffsetLoss = p.OffsetLoss;
  Fmin = p.Fmin;
  Fmax = p.Fmax;
  StdMedia = p.StdMedia;
  HWRatio = p.HWRatio;
  SetDefaultsFromCurrent();
}

TCalStd::~TCalStd() = default;

// Must run after the constructor has set the coefficients, since it copies whatever they hold.
// Unit, permittivity, file name and data flag are first forced to fixed values, so every standard
// starts as a model with the delay unit 0.
void TCalStd::SetDefaultsFromCurrent() {
  OffsetUnit = 0;
  OffsetEpsilon = calstd::kDefaultEpsilon;
  TouchstoneFile.clear();
  UseDatabaseStd = false;
  DefName = Name;
  DefC0 = C0;
  DefC1 = C1;
  DefC2 = C2;
  DefC3 = C3;
  DefL0 = L0;
  DefL1 = L1;
  DefL2 = L2;
  DefL3 = L3;
  DefOffsetDelay = OffsetDelay;
  DefOffsetZ0 = OffsetZ0;
  DefOffsetLoss = OffsetLoss;
  DefOffsetUnit = OffsetUnit;
  DefOffsetEpsilon = OffsetEpsilon;
  DefFmin = Fmin;
  DefFmax = Fmax;
  DefStdMedia = StdMedia;
  DefHWRatio = HWRatio;
}

void TCalStd::Changed() {
  // Without a module the change goes unannounced, so standards can be built and edited before it
  // exists.
  if (CalKitsModule) CalKitsModule->Fire(this);
}

// Fires no event; the caller announces the reset, as the module does once for the whole kit.
void TCalStd::RestoreDefaults() {
  Name = DefName;
  C0 = DefC0;
  C1 = DefC1;
  C2 = DefC2;
  C3 = DefC3;
  L0 = DefL0;
  L1 = DefL1;
  L2 = DefL2;
  L3 = DefL3;
  OffsetDelay = DefOffsetDelay;
  OffsetZ0 = DefOffsetZ0;
  OffsetLoss = DefOffsetLoss;
  OffsetUnit = DefOffsetUnit;
  OffsetEpsilon = DefOffsetEpsilon;
  Fmin = DefFmin;
  Fmax = DefFmax;
  StdMedia = DefStdMedia;
  HWRatio = DefHWRatio;
  UseDatabaseStd = false;
  TouchstoneFile.clear();
  FData->Clear();
}

bool TCalStd::IsDefault() const {
  using namespace calstd;
  // The coefficients use the same tolerances as their setters, so a difference too small for a
  // setter to store does not make the standard count as changed.
  return Name == DefName && SameWithin(C0, DefC0, kTolC0) && SameWithin(C1, DefC1, kTolC1) &&
         SameWithin(C2, DefC2, kTolC2) && SameWithin(C3, DefC3, kTolC3) && SameWithin(L0, DefL0, kTolL0) &&
         SameWithin(L1, DefL1, kTolL1) && SameWithin(L2, DefL2, kTolL2) && SameWithin(L3, DefL3, kTolL3) &&
         SameWithin(OffsetDelay, DefOffsetDelay, kTolOffsetDelay) && SameWithin(OffsetZ0, DefOffsetZ0, kTolOffsetZ0) &&
         SameWithin(OffsetLoss, DefOffsetLoss) && SameWithin(OffsetEpsilon, DefOffsetEpsilon) && !IsDataBased() &&
         SameWithin(Fmin, DefFmin) && SameWithin(Fmax, DefFmax) && StdMedia == DefStdMedia &&
         SameWithin(HWRatio, DefHWRatio);
}

// The flag alone is not enough: reading a file can set it while the data set has no points, and
// the model then still applies.
bool TCalStd::IsDataBased() const { return FData->GetPointCount() > 0 && UseDatabaseStd; }

void TCalStd::SetCoefficient(double& field, double v, double tol) {
  // A change within the tolerance is dropped entirely: the old value stays and no event fires.
  if (SameWithin(v, field, tol)) return;
  field = v;
  Changed();
}

void TCalStd::SetC0(double v) { SetCoefficient(C0, v, calstd::kTolC0); }
void TCalStd::SetC1(double v) { SetCoefficient(C1, v, calstd::kTolC1); }
void TCalStd::SetC2(double v) { SetCoefficient(C2, v, calstd::kTolC2); }
void TCalStd::SetC3(double v) { SetCoefficient(C3, v, calstd::kTolC3); }
void TCalStd::SetL0(double v) { SetCoefficient(L0, v, calstd::kTolL0); }
void TCalStd::SetL1(double v) { SetCoefficient(L1, v, calstd::kTolL1); }
void TCalStd::SetL2(double v) { SetCoefficient(L2, v, calstd::kTolL2); }
void TCalStd::SetL3(double v) { SetCoefficient(L3, v, calstd::kTolL3); }

void TCalStd::SetOffsetDelay(double v) {
  // The field always holds a delay; with unit 1 the input is a length, converted using the
  // permittivity current at this moment.
  if (OffsetUnit == 1) v = LengthToDelay(v, OffsetEpsilon);
  SetCoefficient(OffsetDelay, v, calstd::kTolOffsetDelay);
}

void TCalStd::SetOffsetZ0(double v) {
  // A value that is not a number becomes the lower limit.
  if (!(v >= 0.001)) v = 0.001;
  if (v > 10000.0) v = 10000.0;
  SetCoefficient(OffsetZ0, v, calstd::kTolOffsetZ0);
}

void TCalStd::SetOffsetLoss(double v) { SetCoefficient(OffsetLoss, v, 0.0); }

void TCalStd::SetOffsetUnit(int32_t v) {
  if (v == OffsetUnit) return;
  // The stored delay is not converted, only how it is entered and shown.
  OffsetUnit = v;
  Changed();
}

void TCalStd::SetOffsetEpsilon(double v) {
  // The negated test also catches NaN, which becomes 1.0 just as 0.5 does.
  if (!(v >= 1.0)) v = 1.0;
  if (v > 1000000.0) v = 1000000.0;
  if (v == OffsetEpsilon) return;
  OffsetEpsilon = v;
  Changed();
}

void TCalStd::SetFmin(double v) { SetCoefficient(Fmin, v, 0.0); }
void TCalStd::SetFmax(double v) { SetCoefficient(Fmax, v, 0.0); }

void TCalStd::SetMedia(int32_t v) {
  if (v == StdMedia) return;
  StdMedia = v;
  Changed();
}

void TCalStd::SetHWRatio(double v) { SetCoefficient(HWRatio, v, 0.0); }

double TCalStd::GetOffsetDelay() const {
  return OffsetUnit == 1 ? DelayToLength(OffsetDelay, OffsetEpsilon) : OffsetDelay;
}

void TCalStd::SetUseDatabaseStd(bool on) {
  // Data cannot be switched on without points. The event fires even when the flag ends up
  // unchanged.
  UseDatabaseStd = on && FData->GetPointCount() > 0;
  Changed();
}

void TCalStd::LoadTouchstone(const std::string& fileName, std::string* why) {
  std::string ext = ovra::platform::ExtractFileExt(ovra::platform::ExtractFileName(fileName));
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  bool ok = false;
  if (!fileName.empty()) {
    try {
      // The extension was upper-cased, so ".s1p" matches too; every other extension goes to the
      // two-port reader.
      ok = ext == ".S1P" ? FData->LoadS1P(fileName, why) : FData->LoadS2P(fileName, why);
    } catch (const std::exception& e) {
      // A file that does not read as Touchstone counts as not loaded; the
      // reader's message names the line.
      FData->Clear();
      ok = false;
      if (why) *why = e.what();
    }
  } else {
    // An empty name drops the data set and falls back to the model, which is what reading a
    // standard with neither data nor a file name relies on.
    FData->Clear();
  }
  if (ok) {
    TouchstoneFile = fileName;
    UseDatabaseStd = true;
  } else {
    TouchstoneFile.clear();
    UseDatabaseStd = false;
  }
  // Fires after a failed load as well, because the name and flag were reset.
  Changed();
}

// Neither fires an event nor touches the file name, so a caller can set the name and flag first
// and then announce once.
void TCalStd::SetOnePortData(const std::vector<double>& freqHz, const std::vector<TComplex>& values, bool port2) {
  FData->SetOnePortData(freqHz, values, port2);
  UseDatabaseStd = true;
}

void TCalStd::SetTwoPortData(const std::vector<double>& freqHz, const std::vector<TComplex>& s11,
                             const std::vector<TComplex>& s21, const std::vector<TComplex>& s12,
                             const std::vector<TComplex>& s22) {
  FData->SetTwoPortData(freqHz, s11, s21, s12, s22);
  // Set even for empty lists, as when a data section has no usable line; the point count then
  // keeps the standard on its model.
  UseDatabaseStd = true;
}
