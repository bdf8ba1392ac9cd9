#pragma once
// The output level of a simulated analyzer with a levelled source: how the
// level code of each point command sets the radiated level (dBm), per
// analyzer. The factory power table an analyzer carries (SimFactoryImage.h)
// describes this law.
//
//   DAC models (rows 4, 8, 9): a 12-bit code at bytes 26-27; the level falls
//     as the code rises: amplitude u (1 - c u) / (1 - c) with
//     u = (ZeroCode - code) / (ZeroCode - FullCode), c the compression.
//   Gorsa and Brenn v1 (rows 5, 6): a 6-bit attenuator code at byte 26;
//     bits 0-4 switch sections 0-4 in when set, bit 5 switches section 5
//     (the 10 dB step) in when clear.
//   Brenn v2 (row 7): an 8-bit code, bits 0-6 at byte 27 and bit 7 as bit 5
//     of byte 26; bits 0-6 switch sections 0-6 in when set, bit 7 switches
//     the 10 dB step in when clear.
// Every level carries the same frequency response (slope and ripple); the
// sections grow slightly with frequency. The models without a level code
// (rows 0-3) radiate 0 dBm.
#include <array>
#include <cstdint>

namespace ovra::usbsim {

struct TSimLevelLaw {
  double DacFullLevelDbm = 5.0;   // at FullCode, before the frequency response
  double DacFullCode = 400.0;
  double DacZeroCode = 3800.0;    // the output vanishes here
  double DacCompression = 0.06;
  double OpenLevelDbm = 1.5;      // attenuator models, nothing switched in
  std::array<double, 6> GorsaSectionsDb = {0.5, 1.0, 2.0, 4.0, 8.0, 10.0};
  std::array<double, 8> BrennSectionsDb = {0.25, 0.5, 1.0, 2.0, 4.0, 8.0, 16.0, 10.0};
  double SectionGrowthPerGHz = 0.004;  // relative
  double SlopeDbPerGHz = -0.1;
  double RippleDb = 0.35;
  double RipplePeriodMHz = 2300.0;
  double RipplePhase = 0.0;

  // Slightly different laws for the analyzers of a rig.
  static TSimLevelLaw Variant(int variant);

  // The frequency response common to every code (dB).
  double Response(double fMHz) const;
  double DacLevel(int code, double fMHz) const;
  // The attenuation (dB) of one section at a frequency.
  double GorsaSection(int section, double fMHz) const;
  double BrennSection(int section, double fMHz) const;
  double GorsaLevel(int code, double fMHz) const;
  double BrennLevel(int code, double fMHz) const;
  // The level a point command of a model row radiates at its stimulus.
  double PointLevel(int modelRow, const uint8_t* packet, double fMHz) const;
};

// The level code a point command of a model row carries (-1 for rows
// without one).
int SimLevelCode(int modelRow, const uint8_t* packet);

}  // namespace ovra::usbsim
