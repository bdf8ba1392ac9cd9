#pragma once
// Error terms of the calibration error model at one frequency point.
//
// Each routine takes the raw readings of the calibration standards at the
// point and the actual values of the standards there (StandardValues, the
// selected kit evaluated for a whole frequency list at once), and writes
// every output (NaN + NaN j where a quotient has a zero or NaN divisor; no
// input is checked, nothing traps). They keep no state and allocate nothing.
//
// Terms: Ed directivity, Es source match, Er reflection tracking of a port;
// Et transmission tracking, El load match, Ex isolation of a port pair.
// Readings: mS, mO, mL reflection with the Short, Open, Load connected;
// mT transmission and mR source reflection with the Thru connected.
//
// One-port model:   m = Ed + Er G / (1 - Es G)
// Two-port model:   mT - Ex = Et T21 / (1 - Es T11 - El T22 + Es El (T11 T22 - T21 T12))
//
// Every transmission tracking is a magnitude: real part |Et| (non-negative
// or NaN), imaginary part exactly 0.
//
// The actual values come from the kit selected in CalKitsModule. Without a
// kit module or a selected kit the standards are ideal: Short -1, Open 1,
// Load 0 and a flush Thru (S11 = S22 = 0, S21 = S12 = 1).
#include <cstddef>

#include "core/Complex.h"

class TCalKit;
struct TKitModelValues;

// The kit the routines read, or nullptr (ideal standards).
const TCalKit* SelectedCalKit();

// The actual values of the selected kit's standards at n calibration
// frequencies freqMHz[0..n) (the kit models' batch form, one call for the
// whole list, in Hz), into out[0..n): each value bit for bit what the kit's
// single-point models give at that frequency with the same flag (the ideal
// standards without a usable kit). secondPort selects the second-port data
// of data-based standards and exchanges the ports of the Thru.
void StandardValues(bool secondPort, const double* freqMHz, std::size_t n, TKitModelValues* out);

// The routines with the standards' actual values g given. The reflections
// of SolveOnePort and the thru of SolveTwoPortThru come with the port's
// flag (the thru's ports exchanged for the reverse direction), every other
// routine reads values taken with the flag off.
//
// Three-term one-port from Short, Open and Load.
void SolveOnePort(const TKitModelValues& g, const TComplex& mL, const TComplex& mO, const TComplex& mS, TComplex& er,
                  TComplex& ed, TComplex& es);
// Two-term model (Es taken as 0) from Open and Load.
void SolveOpenLoad(const TKitModelValues& g, const TComplex& mL, const TComplex& mO, TComplex& er, TComplex& ed);
// Two-term model (Es taken as 0) from Short and Load.
void SolveShortLoad(const TKitModelValues& g, const TComplex& mL, const TComplex& mS, TComplex& er, TComplex& ed);
// Model without directivity (Ed taken as 0) from Short and Open.
void SolveShortOpen(const TKitModelValues& g, const TComplex& mO, const TComplex& mS, TComplex& er, TComplex& es);
// Er = mO / Go.
void SolveOpenResponse(const TKitModelValues& g, const TComplex& mO, TComplex& er);
// Er = mS / Gs.
void SolveShortResponse(const TKitModelValues& g, const TComplex& mS, TComplex& er);
// Et = |mT / T|.
void SolveThruResponse(const TKitModelValues& g, const TComplex& mT, TComplex& et);
// Et = |mT / (1 + Es (mR - Ed) / Er) / T| with the source port's one-port terms.
void SolveEnhancedResponse(const TKitModelValues& g, const TComplex& es, const TComplex& ed, const TComplex& er,
                           const TComplex& mT, const TComplex& mR, TComplex& et);
// Load match and transmission tracking for a Thru of known S-parameters.
void SolveTwoPortThru(const TKitModelValues& g, const TComplex& mR, const TComplex& mT, const TComplex& ex,
                      const TComplex& er, const TComplex& es, const TComplex& ed, TComplex& et, TComplex& el);
