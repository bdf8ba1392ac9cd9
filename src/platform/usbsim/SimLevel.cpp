/*
 * Models the radiated level as a function of level code and frequency. PointLevel extracts the
 * code from a point command with SimLevelCode and passes it to the DAC, Gorsa or Brenn law of the
 * model row; each of these adds the shared Response.
 */
#include "platform/usbsim/SimLevel.h"

#include <algorithm>
#include <cmath>

namespace ovra::usbsim {

namespace {
constexpr double kPi = 3.14159265358979323846;
// Below this the source is as good as off.
constexpr double kFloorDbm = -120.0;
}  // namespace

// Repeats after 13 variants. Variant 0 is not quite the default law: its first Brenn section
// becomes 0.25 * 1.006 = 0.2515 dB.
TSimLevelLaw TSimLevelLaw::Variant(int variant) {
  TSimLevelLaw l;
  const double v = static_cast<double>(variant % 13);
  l.DacFullLevelDbm += 0.08 * v;
  l.DacFullCode += 7.0 * v;
  l.DacZeroCode -= 5.0 * v;
  l.DacCompression += 0.004 * v;
  l.OpenLevelDbm -= 0.06 * v;
  for (size_t b = 0; b < l.GorsaSectionsDb.size(); ++b)
    l.GorsaSectionsDb[b] *= 1.0 + 0.006 * std::sin(v + 1.3 * static_cast<double>(b));
  for (size_t b = 0; b < l.BrennSectionsDb.size(); ++b)
    l.BrennSectionsDb[b] *= 1.0 + 0.006 * std::cos(v + 0.9 * static_cast<double>(b));
  l.SlopeDbPerGHz -= 0.004 * v;
  l.RipplePhase = 0.7 * v;
  return l;
}

double TSimLevelLaw::Response(double fMHz) const {
  return SlopeDbPerGHz * fMHz * 1e-3 + RippleDb * std::sin(2.0 * kPi * fMHz / RipplePeriodMHz + RipplePhase);
}

double TSimLevelLaw::DacLevel(int code, double fMHz) const {
  const double u = (DacZeroCode - code) / (DacZeroCode - DacFullCode);
  // Dividing by 1 - c makes the amplitude 1 at the full code. With the defaults, code 2100 gives u
  // = 0.5 and a = 0.516, about 5.75 dB below full level.
  const double a = u * (1.0 - DacCompression * u) / (1.0 - DacCompression);
  // Codes at or above the zero code end here, before the logarithm of a value that is not
  // positive.
  if (!(a > 0.0)) return kFloorDbm;
  return std::max(kFloorDbm, DacFullLevelDbm + Response(fMHz) + 20.0 * std::log10(a));
}

double TSimLevelLaw::GorsaSection(int section, double fMHz) const {
  return GorsaSectionsDb[static_cast<size_t>(section)] * (1.0 + SectionGrowthPerGHz * fMHz * 1e-3);
}

double TSimLevelLaw::BrennSection(int section, double fMHz) const {
  return BrennSectionsDb[static_cast<size_t>(section)] * (1.0 + SectionGrowthPerGHz * fMHz * 1e-3);
}

double TSimLevelLaw::GorsaLevel(int code, double fMHz) const {
  double att = 0.0;
  for (int b = 0; b < 5; ++b)
    if (code & (1 << b)) att += GorsaSection(b, fMHz);
  // This bit works inversely: code 32 attenuates nothing, code 0 adds the 10 dB step, and code 37
  // adds sections 0 and 2, nominally 2.5 dB.
  if (!(code & 32)) att += GorsaSection(5, fMHz);
  return OpenLevelDbm + Response(fMHz) - att;
}

double TSimLevelLaw::BrennLevel(int code, double fMHz) const {
  double att = 0.0;
  for (int b = 0; b < 7; ++b)
    if (code & (1 << b)) att += BrennSection(b, fMHz);
  if (!(code & 128)) att += BrennSection(7, fMHz);
  return OpenLevelDbm + Response(fMHz) - att;
}

int SimLevelCode(int row, const uint8_t* p) {
  switch (row) {
    case 4:
    case 8:
    case 9:
      // The upper four bits of byte 27 are ignored: bytes 0xE8, 0x53 give 0x3E8 = 1000.
      return p[26] | (p[27] & 0x0F) << 8;
    case 5:
    case 6:
      return p[26] & 0x3F;
    case 7:
      return (p[27] & 0x7F) | ((p[26] >> 5) & 1) << 7;
    default:
      return -1;
  }
}

// The packet must reach byte 27 for the rows that carry a code there. The row is not clamped;
// unknown rows give 0 dBm.
double TSimLevelLaw::PointLevel(int row, const uint8_t* p, double fMHz) const {
  const int code = SimLevelCode(row, p);
  switch (row) {
    case 4:
    case 8:
    case 9:
      return DacLevel(code, fMHz);
    case 5:
    case 6:
      return GorsaLevel(code, fMHz);
    case 7:
      return BrennLevel(code, fMHz);
    default:
      return 0.0;
  }
}

}  // namespace ovra::usbsim
