/*
 * Decodes the 32-byte command packets a simulated analyzer receives into frequencies, point
 * indexes and bandwidths. A point goes through a group decoder that unpacks bit fields, then a
 * formula that turns them into MHz with the reference from SimReferenceMHz. Auxiliary blocks must
 * be applied first, because kinds 2 and 7 to 9 tune from what ApplyAuxBlock left in TSimTuneState.
 * Zero stands for a packet that gives no usable value.
 */
#include "platform/usbsim/SimPackets.h"

#include <cmath>
#include <cstring>

namespace ovra::usbsim {

uint16_t SimGet16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t SimGet32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
void SimPut16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void SimPutFloat(uint8_t* p, float v) { std::memcpy(p, &v, 4); }
float SimGetFloat(const uint8_t* p) {
  float v;
  std::memcpy(&v, p, 4);
  return v;
}

TSimRffcGroup DecodeRffcGroup(const uint8_t* g) {
  TSimRffcGroup r;
  const uint16_t ctrl = SimGet16(g + 2);
  const uint16_t div = SimGet16(g + 4);
  r.RefDivider = (ctrl >> 12) & 7;
  r.N = (div >> 7) & 0x1FF;
  r.DividerExp = (div >> 4) & 7;
  const int code = (div >> 2) & 3;
  // Zero marks a code without a prescaler, and RffcGroupFrequency then returns 0 instead of a
  // wrong frequency.
  r.Prescaler = code == 1 ? 2 : code == 2 ? 4 : 0;
  r.FracHigh = SimGet16(g + 6);
  r.FracLow = g[9];
  return r;
}

double RffcGroupFrequency(const TSimRffcGroup& g, double referenceMHz) {
  if (g.RefDivider == 0 || g.Prescaler == 0) return 0.0;
  const double fraction = (static_cast<double>(g.FracHigh) * 256.0 + g.FracLow) * 0x1p-24;
  return g.Prescaler * (g.N + fraction) * (referenceMHz / g.RefDivider) / std::ldexp(1.0, g.DividerExp);
}

TSimStwGroup DecodeStwGroup(const uint8_t* st0) {
  TSimStwGroup r;
  const uint32_t w0 = SimGet32(st0), w1 = SimGet32(st0 + 4), w2 = SimGet32(st0 + 8);
  r.N = w0 & 0x1FFFF;
  r.DividerExp = static_cast<int>((w1 >> 21) & 7);
  r.Frac = w1 & 0x1FFFFF;
  r.Mod = w2 & 0x1FFFFF;
  r.LowBand = (w2 >> 24) & 1;
  return r;
}

double StwGroupFrequency(const TSimStwGroup& g, double referenceMHz) {
  if (g.Mod == 0) return 0.0;
  const double ratio = g.N + static_cast<double>(g.Frac) / g.Mod;
  return referenceMHz * ratio / std::ldexp(1.0, g.DividerExp);
}

double SimReferenceMHz(int modelKind, int refPath) {
  static constexpr double kPaths[3] = {40.0, 35.0, 40.029556325504};
  switch (modelKind) {
    case 0:
    case 1:
    case 3:
      return 32.0;
    case 2:
    case 4:
      return 38.4;
    case 5:
    case 6:
      return kPaths[0];
    case 7:
    case 8:
    case 9:
      return kPaths[refPath >= 0 && refPath <= 2 ? refPath : 0];
    default:
      return 0.0;
  }
}

double DecodePointFrequency(int kind, const uint8_t* p, const TSimTuneState& state) {
  if (kind >= 0 && kind <= 3) {
    const double ref = SimReferenceMHz(kind, 0);
    double f = RffcGroupFrequency(DecodeRffcGroup(p + 2), ref);
    if (kind == 1 || kind == 3) {
      // The multiplier band the point's band byte selects.
      if (p[22] == 50) f *= 2.0;
      else if (p[22] == 28) f *= 3.0;
    }
    // The point synthesizer sits above the stimulus by the transfer frequency. The test keeps an
    // undecodable group at 0 rather than turning it negative.
    if (kind == 2) f = f > 0.0 ? f - state.TransferMHz : 0.0;
    return f;
  }
  if (kind >= 4 && kind <= 9) {
    const TSimStwGroup g = DecodeStwGroup(p + 2);
    const double base = StwGroupFrequency(g, SimReferenceMHz(kind, state.RefPath));
    if (kind == 4) return p[28] & 1 ? base * 3.0 : base;
    // The low band wins over the tripler bit below, so a base of 6400 MHz gives 100 MHz even when
    // bit 2 of byte 28 is set.
    if (g.LowBand) return base / 64.0;
    if (kind >= 8 && (p[28] & 4)) return base * 3.0;
    return base;
  }
  return 0.0;
}

// With 5 in bytes 0-1 and 1 in bytes 30-31 the index is 16133.
uint32_t DecodePointIndex(const uint8_t* p) { return SimGet16(p) + kSimPointModulus * SimGet16(p + 30); }

void ApplyAuxBlock(int kind, const uint8_t* p, TSimTuneState& state) {
  if (kind == 2) {
    state.TransferMHz = RffcGroupFrequency(DecodeRffcGroup(p + 16), SimReferenceMHz(2, 0));
  } else if (kind >= 7 && kind <= 9) {
    state.RefPath = p[2] <= 2 ? p[2] : 0;
  }
}

double DecodeIFBandwidth(uint16_t code) {
  if (code == 0) return 0.0;
  // The cast gives the exponent its sign: 0x0301 is 1000 Hz, while 0xFF05 is 0.5 Hz.
  const int e = static_cast<int8_t>(code >> 8);
  const int m = code & 0xFF;
  return m * std::pow(10.0, e);
}

}  // namespace ovra::usbsim
