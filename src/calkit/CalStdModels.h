#pragma once
// Actual reflection of a kit's Short, Open and Load and the S-parameters of
// its Thru at one frequency in Hz, referenced to the system impedance of the
// kit module.
//
// A data-based standard is interpolated from its data set. Otherwise the
// standard is a terminating element (inductance polynomial, capacitance
// polynomial or match) behind a lossy offset line, coaxial or waveguide.
// The functions read the current values at every call and keep nothing.
#include <cstddef>
#include <cstdint>

#include "calkit/CalKit.h"
#include "core/Complex.h"

TComplex ShortGamma(const TCalKit& kit, bool secondPort, double f);
TComplex OpenGamma(const TCalKit& kit, bool secondPort, double f);
TComplex LoadGamma(const TCalKit& kit, bool secondPort, double f);

// Reflection at the input of an offset line (media 1 waveguide, otherwise
// coaxial) of delay (s), impedance z0 (ohm) and loss (ohm/s), terminated by
// gamma, in a system of impedance zs; hw and cutOff (Hz) describe a guide.
TComplex ApplyOffsetLine(int32_t media, double f, const TComplex& gamma, double delay, double z0, double loss,
                         double zs, double hw, double cutOff);

// All four S-parameters of the Thru; secondPort exchanges the two ports (S21
// is then S12 of a data set).
void ThruSMatrix(const TCalKit& kit, bool secondPort, double f, TComplex& s11, TComplex& s21, TComplex& s12,
                 TComplex& s22);

// The actual values of every standard of a kit at one frequency.
struct TKitModelValues {
  TComplex Short, Open, Load;
  TComplex Thru11, Thru21, Thru12, Thru22;
};

// Every standard of the kit at n frequencies f[0..n), into out[0..n): Short,
// Open and Load reflections and the Thru's S-parameters, each bit for bit
// what the functions above give. The work of a frequency is done once for
// all of them (angular frequency, skin-effect root, system impedance), and
// standards whose offset lines are described alike share their line's
// terms. The kit is taken apart once for the batch (lines without delay and loss, and the standards behind them whose
// terminations have all coefficients zero, are the same at every frequency
// of a sweep and are computed once), and blocks of kKitModelsBlock
// frequencies run on the kept task threads (a batch of one block, of a kit
// whose standards are all constant, or one given while another job runs,
// runs on the caller alone). The kit and the system impedance must not change
// during the call; it only reads them. Allocates nothing.
inline constexpr std::size_t kKitModelsBlock = 256;
void KitModels(const TCalKit& kit, bool secondPort, const double* f, std::size_t n, TKitModelValues* out);
