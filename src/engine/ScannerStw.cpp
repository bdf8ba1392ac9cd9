// Command builders of the models with two STW81200 synthesizers (model
// kinds 4 Hollin, 5 Gorsa, 6 and 7 Brenn, 8 Hollin second version, 9
// Estrel): the point command with the merged ST0-ST2 words and the level
// code, the two register blocks that open the sweep (kinds 8 and 9 also
// whenever the ST4 band word changes), the reference path block of kinds
// 7-9, and the level code from the power calibration or the service form's
// test patterns.
#include <algorithm>
#include <cmath>

#include "channel/Range.h"
#include "engine/ScannerUnit.h"
#include "hardware/PowerCalCodes.h"
#include "hardware/SynthezGorsa.h"
#include "hardware/SynthezHollin.h"
#include "hardware/SynthezIvrel.h"

namespace {

// Output power of the Hollin model (it has no power setting of its own).
constexpr double kHollinPower = 0.0;
constexpr double kHollinLowPower = -15.0;

// Standard attenuator codes: 10 dB step out, no attenuation; the Gorsa
// model's low-power code.
constexpr int32_t kGorsaStandardCode = 32;
constexpr int32_t kGorsaLowPowerCode = 63;
constexpr int32_t kBrennV2StandardCode = 128;
constexpr int32_t kNoModeAttenuatorCode = 32;

// Selectors of the two register blocks.
constexpr uint16_t kSignalSelector = 1;
constexpr uint16_t kHeterodyneSelector = 2;

bool StwMaps(int32_t kind, TStwRegMap& signal, TStwRegMap& heter) {
  signal = {};
  heter = {};
  switch (kind) {
    case 4:
      if (!SynthHollin) return false;
      SynthHollin->GetSignalRegMap(signal);
      SynthHollin->GetHeterRegMap(heter);
      return true;
    case 5:
    case 6:
    case 7:
      if (!SynthGorsa) return false;
      SynthGorsa->GetSignalRegMap(signal);
      SynthGorsa->GetHeterRegMap(heter);
      return true;
    case 8:
    case 9:
      if (!SynthIvrel) return false;
      SynthIvrel->GetSignalRegMap(signal);
      SynthIvrel->GetHeterRegMap(heter);
      return true;
    default:
      return false;
  }
}

CmdPackets::TStwPointWords PointWords(const TStwRegMap& m) { return {m[0], m[1], m[2]}; }
std::array<uint32_t, 4> HighWords(const TStwRegMap& m) { return {m[5], m[6], m[7], m[8]}; }

// The step of the square-wave patterns: a twentieth of the sweep.
int32_t PatternStep(int32_t n) { return std::max(n / 20, 1); }

bool OddStep(int32_t point, int32_t n) { return ((point / PatternStep(n)) & 1) != 0; }

// floor(fmod(point + n/4, n/2) x span / (n/2)): a sawtooth over half the
// sweep, rising from 0 towards span.
double Ramp(int32_t point, int32_t n, double span) {
  const double half = n * 0.5;
  if (!(half > 0.0)) return 0.0;
  const double v = std::floor(std::fmod(point + n * 0.25, half) * span / half);
  return std::isfinite(v) ? v : 0.0;
}

// A code into lo..hi; a NaN gives lo.
int32_t BoundCode(double v, int32_t lo, int32_t hi) {
  if (!(v >= lo)) return lo;
  if (v > hi) return hi;
  return static_cast<int32_t>(std::trunc(v));
}

uint16_t DacCode(TStwLevelMode mode, int32_t c, int32_t u, int32_t d, int32_t point, int32_t n, bool estrel,
                 int32_t slot, double power, double frequency) {
  int32_t code = c;
  switch (mode) {
    case TStwLevelMode::Standard:
      if (estrel)
        PowerCalCodes().GetEstrelDacCode(slot, code, power, frequency);
      else
        PowerCalCodes().GetHollinDacCode(slot, code, power, frequency);
      break;
    case TStwLevelMode::DacMeandr:
      code = OddStep(point, n) ? u : d;
      break;
    case TStwLevelMode::DacRamp:
      code = BoundCode(Ramp(point, n, static_cast<double>(u) - d) + d, 0, Stw::kMaxDacCode);
      break;
    default:  // constant code, or no mode selected
      break;
  }
  return static_cast<uint16_t>(std::clamp(code, 0, Stw::kMaxDacCode));
}

}  // namespace

uint16_t TScanner::GetHollinDacCode(int32_t slot, int32_t point, int32_t pointCount, double power,
                                    double frequency) const {
  if (!SynthHollin) return 0;
  const TSynthHollin& h = *SynthHollin;
  return DacCode(h.LevelMode, h.ConstantCode, h.UpCode, h.DownCode, point, pointCount, false, slot, power,
                 frequency);
}

uint16_t TScanner::GetIvrelDacCode(int32_t slot, int32_t point, int32_t pointCount, double power,
                                   double frequency) const {
  if (!SynthIvrel) return 0;
  const TSynthIvrel& v = *SynthIvrel;
  return DacCode(v.LevelMode, v.ConstantCode, v.UpCode, v.DownCode, point, pointCount, true, slot, power,
                 frequency);
}

uint8_t TScanner::GetGorsaAttenuatorCode(int32_t slot, int32_t point, int32_t pointCount, double power,
                                         double frequency) const {
  const int32_t kind = ModelKind();
  const int32_t m = kind == 7 ? 127 : 31;  // step mask
  const int32_t t = kind == 7 ? 128 : 32;  // the 10 dB step
  const int32_t k = SynthGorsa ? SynthGorsa->ConstantCode : TSynthGorsa::kInitialConstantCode;
  const TStwLevelMode mode = SynthGorsa ? SynthGorsa->LevelMode : TStwLevelMode::Standard;
  const bool no10dB = SynthGorsa && SynthGorsa->Attenuator10dB;
  auto rule10dB = [&](int32_t c) { return no10dB ? (c & ~t) : c; };

  int32_t code = kNoModeAttenuatorCode;
  switch (mode) {
    case TStwLevelMode::Standard:
      if (kind == 5) {
        code = FLowPower ? kGorsaLowPowerCode : kGorsaStandardCode;
      } else if (kind == 6) {
        code = kGorsaStandardCode;
        PowerCalCodes().GetGorsaAttenuatorCode(slot, code, power, frequency);
      } else if (kind == 7) {
        code = kBrennV2StandardCode;
        PowerCalCodes().GetBrennv2AttenuatorCode(slot, code, power, frequency);
      } else {
        code = kGorsaStandardCode;
      }
      break;
    case TStwLevelMode::Constant:
      code = rule10dB((k & m) | t);
      break;
    case TStwLevelMode::AttMeandr:
      code = rule10dB(OddStep(point, pointCount) ? t : (m | t));
      break;
    case TStwLevelMode::Att10dBMeandr:
      code = OddStep(point, pointCount) ? ((k & m) | t) : (k & m);
      break;
    case TStwLevelMode::AttRamp:
      code = rule10dB(BoundCode(Ramp(point, pointCount, m), 0, m) | t);
      break;
    default:  // no mode selected (or a pattern of the DAC models)
      break;
  }
  return static_cast<uint8_t>(std::clamp(code, 0, 255));
}

void TScanner::PackHollinPoint(int32_t slot, uint16_t dacCode, const TPointSettings& s, TCmdRequest& c) const {
  TStwRegMap signal, heter;
  StwMaps(4, signal, heter);
  CmdPackets::PackStwPoint(c, 4, PointWords(signal), s.StwSignal, PointWords(heter), s.StwHeterodyne, dacCode, 0,
                           GetSignalPowerDown(slot));
}

void TScanner::PackGorsaPoint(int32_t slot, uint8_t attenuatorCode, const TPointSettings& s, TCmdRequest& c) const {
  int32_t kind = ModelKind();
  if (kind < 5 || kind > 7) kind = 5;
  TStwRegMap signal, heter;
  StwMaps(kind, signal, heter);
  CmdPackets::PackStwPoint(c, kind, PointWords(signal), s.StwSignal, PointWords(heter), s.StwHeterodyne, 0,
                           attenuatorCode, GetSignalPowerDown(slot));
}

void TScanner::PackIvrelPoint(int32_t slot, uint16_t dacCode, const TPointSettings& s, TCmdRequest& c) const {
  int32_t kind = ModelKind();
  if (kind != 8 && kind != 9) kind = 9;
  TStwRegMap signal, heter;
  StwMaps(kind, signal, heter);
  CmdPackets::PackStwPoint(c, kind, PointWords(signal), s.StwSignal, PointWords(heter), s.StwHeterodyne, dacCode,
                           0, GetSignalPowerDown(slot));
}

void TScanner::BuildHollinCommands(int32_t item, int32_t slot, bool powerCalSweep, bool last, int32_t point) {
  (void)powerCalSweep;
  BuildStwCommands(4, item, slot, last, point);
}

void TScanner::BuildGorsaCommands(int32_t item, int32_t slot, bool powerCalSweep, bool last, int32_t point) {
  (void)powerCalSweep;
  const int32_t kind = ModelKind();
  BuildStwCommands(kind >= 5 && kind <= 7 ? kind : 5, item, slot, last, point);
}

void TScanner::BuildIvrelCommands(int32_t item, int32_t slot, bool powerCalSweep, bool last, int32_t point) {
  (void)powerCalSweep;
  const int32_t kind = ModelKind();
  BuildStwCommands(kind == 8 || kind == 9 ? kind : 9, item, slot, last, point);
}

void TScanner::BuildStwCommands(int32_t kind, int32_t item, int32_t slot, bool last, int32_t point) {
  if (!PointInRange(item, slot, point)) return;
  TPointSettings s;
  TPointFrame f = BeginPoint(item, slot, last, point, s);
  const auto uslot = static_cast<size_t>(slot);
  const double frequency = f.Range->GetPortPointFrequency(slot, point);

  uint16_t dac = 0;
  uint8_t attenuator = 0;
  if (kind == 4) {
    const double wanted = FLowPower ? kHollinLowPower : kHollinPower;
    dac = GetHollinDacCode(slot, point, f.Count, wanted, frequency);
  } else if (kind >= 8) {
    dac = GetIvrelDacCode(slot, point, f.Count, f.Power, frequency);
  } else {
    attenuator = GetGorsaAttenuatorCode(slot, point, f.Count, f.Power, frequency);
  }

  TStwRegMap signal, heter;
  StwMaps(kind, signal, heter);
  const bool signalDown = GetSignalPowerDown(slot);
  const bool heterDown = GetHeterodynePowerDown(slot);
  CmdPackets::PackStwPoint(f.Packet, kind, PointWords(signal), s.StwSignal, PointWords(heter), s.StwHeterodyne, dac,
                           attenuator, signalDown);

  TOutBlock& block = FScanList[static_cast<size_t>(item)].Blocks[uslot];
  const bool ivrel = kind == 8 || kind == 9;
  uint32_t st4 = signal[4];
  bool changed = false;
  if (ivrel) {
    st4 = SynthIvrel ? SynthIvrel->GetReg4ForFreq(f.Frequency) : signal[4];
    changed = st4 != FLastReg4[uslot];
  }
  if (f.First || changed) {
    if (ivrel) FLastReg4[uslot] = st4;
    block.push_back(CmdPackets::MakeStwRegisterBlock(kSignalSelector, signal[3], signalDown, st4, HighWords(signal)));
    block.push_back(
        CmdPackets::MakeStwRegisterBlock(kHeterodyneSelector, heter[3], heterDown, heter[4], HighWords(heter)));
  }

  if (kind >= 7 && (f.First || s.RefPath != FLastPath[uslot])) {
    FLastPath[uslot] = s.RefPath;
    block.push_back(CmdPackets::MakeReferencePathBlock(static_cast<uint8_t>(s.RefPath & 0xFF)));
  }

  const uint16_t ifPath = kind >= 7 ? static_cast<uint16_t>(s.IFPath) : (s.IFSelector != 0 ? 1 : 0);
  FinishPoint(f, item, slot, ifPath, 0);
}
