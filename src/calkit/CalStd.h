#pragma once
// One standard of a calibration kit: a short, open, load or thru (or one of
// the extra standards of the automatic calibration module's kit).
//
// A standard is either a model (an offset line terminated by an inductance
// or capacitance polynomial, by a match, or for the thru the line alone) or
// a measured data set. Every model value is held twice: the current value,
// which everything reads and writes, and the default fixed at construction,
// which restoring returns to and which decides whether a kit needs a file.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/Complex.h"
#include "core/ConvertHelpers.h"
#include "core/FStorage.h"
#include "core/FixtParam.h"

// Values of the second constructor, in this order.
struct TCalStdParams {
  double C0 = 0.0, C1 = 0.0, C2 = 0.0, C3 = 0.0;
  double L0 = 0.0, L1 = 0.0, L2 = 0.0, L3 = 0.0;
  double OffsetDelay = 0.0;
  double OffsetZ0 = 50.0;
  double OffsetLoss = 0.0;
  double Fmin = 0.0;
  double Fmax = 9.99e11;
  int32_t StdMedia = 0;
  double HWRatio = 0.5;
};

// Coefficient scales (the unit each is shown in); a thousandth of the scale
// is the tolerance of its setter and of the default comparison.
namespace calstd {
inline constexpr double kTolC0 = 1e-18, kTolC1 = 1e-30, kTolC2 = 1e-39, kTolC3 = 1e-48;
inline constexpr double kTolL0 = 1e-15, kTolL1 = 1e-27, kTolL2 = 1e-36, kTolL3 = 1e-45;
inline constexpr double kTolOffsetDelay = 1e-15;
inline constexpr double kTolOffsetZ0 = 0.001;
inline constexpr double kDefaultEpsilon = 1.000649;
}  // namespace calstd

// |a - b| <= tol; a tolerance of 0 stands for the default resolution
// max(min(|a|, |b|) * 1e-12, 1e-12).
bool SameWithin(double a, double b, double tol = 0.0);


class TCalStd : public TFObject {
 public:
  // First constructor: coefficients, offset delay, impedance and loss; Fmin
  // 0, Fmax 9.99e11, coaxial, height-to-width ratio 0.5.
  TCalStd(TFObject* owner, const std::string& name, double c0, double c1, double c2, double c3, double l0,
          double l1, double l2, double l3, double offsetDelay, double offsetZ0, double offsetLoss);
  // Second constructor: every value from the record.
  TCalStd(TFObject* owner, const std::string& name, const TCalStdParams& params);
  ~TCalStd() override;

  void Init() override {}

  // Current value first, then its default.
  std::string Name, DefName;
  double C0 = 0.0, DefC0 = 0.0;
  double C1 = 0.0, DefC1 = 0.0;
  double C2 = 0.0, DefC2 = 0.0;
  double C3 = 0.0, DefC3 = 0.0;
  double L0 = 0.0, DefL0 = 0.0;
  double L1 = 0.0, DefL1 = 0.0;
  double L2 = 0.0, DefL2 = 0.0;
  double L3 = 0.0, DefL3 = 0.0;
  double OffsetDelay = 0.0, DefOffsetDelay = 0.0;  // seconds, whatever OffsetUnit says
  double OffsetZ0 = 50.0, DefOffsetZ0 = 50.0;      // ohm
  double OffsetLoss = 0.0, DefOffsetLoss = 0.0;    // ohm/s
  int32_t OffsetUnit = 0, DefOffsetUnit = 0;       // 0 seconds, 1 metres
  double OffsetEpsilon = calstd::kDefaultEpsilon, DefOffsetEpsilon = calstd::kDefaultEpsilon;
  double Fmin = 0.0, DefFmin = 0.0;                // Hz; cut-off of a waveguide
  double Fmax = 9.99e11, DefFmax = 9.99e11;        // Hz
  int32_t StdMedia = 0, DefStdMedia = 0;           // 0 coaxial, 1 waveguide
  double HWRatio = 0.5, DefHWRatio = 0.5;
  std::string TouchstoneFile;
  bool UseDatabaseStd = false;

  // The measured S-parameters (frequencies in MHz); owned for the whole life.
  TFixtParam& Data() { return *FData; }
  const TFixtParam& Data() const { return *FData; }

  void RestoreDefaults();
  bool IsDefault() const;
  bool IsDataBased() const;

  void SetC0(double v);
  void SetC1(double v);
  void SetC2(double v);
  void SetC3(double v);
  void SetL0(double v);
  void SetL1(double v);
  void SetL2(double v);
  void SetL3(double v);
  // In metres when OffsetUnit is 1, else in seconds.
  void SetOffsetDelay(double v);
  void SetOffsetZ0(double v);
  void SetOffsetLoss(double v);
  void SetOffsetUnit(int32_t v);
  void SetOffsetEpsilon(double v);
  void SetFmin(double v);
  void SetFmax(double v);
  void SetMedia(int32_t v);
  void SetHWRatio(double v);
  // The offset delay in the standard's delay unit (seconds or metres).
  double GetOffsetDelay() const;

  void SetUseDatabaseStd(bool on);
  // Reads the standard's data from a Touchstone file (".s1p" one port, any
  // other two) and uses them; a file that gives none leaves the standard
  // without data and its model in use, with the reader's reason (naming
  // the line that does not read, where one does not) in why when given.
  void LoadTouchstone(const std::string& fileName, std::string* why = nullptr);
  void SetOnePortData(const std::vector<double>& freqHz, const std::vector<TComplex>& values, bool port2);
  void SetTwoPortData(const std::vector<double>& freqHz, const std::vector<TComplex>& s11,
                      const std::vector<TComplex>& s21, const std::vector<TComplex>& s12,
                      const std::vector<TComplex>& s22);

  // Announces a change of this standard through the kit module.
  void Changed();

 private:
  void SetCoefficient(double& field, double v, double tol);
  void SetDefaultsFromCurrent();
  std::unique_ptr<TFixtParam> FData;
};
