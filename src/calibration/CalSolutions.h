#pragma once
// Error terms of the calibration error model at one frequency point.
//
// Each routine takes the raw readings of the calibration standards at the
// point and the point's frequency in MHz, asks the selected calibration kit
// for the actual values of the standards at that frequency in Hz, and writes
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

// Three-term one-port from Short, Open and Load; secondPort is handed to the
// kit models (second-port data of data-based standards).
void SolveOnePort(bool secondPort, const TComplex& mL, const TComplex& mO, const TComplex& mS, double freqMHz,
                  TComplex& er, TComplex& ed, TComplex& es);
// Two-term model (Es taken as 0) from Open and Load.
void SolveOpenLoad(const TComplex& mL, const TComplex& mO, double freqMHz, TComplex& er, TComplex& ed);
// Two-term model (Es taken as 0) from Short and Load.
void SolveShortLoad(const TComplex& mL, const TComplex& mS, double freqMHz, TComplex& er, TComplex& ed);
// Model without directivity (Ed taken as 0) from Short and Open.
void SolveShortOpen(const TComplex& mO, const TComplex& mS, double freqMHz, TComplex& er, TComplex& es);
// Er = mO / Go.
void SolveOpenResponse(const TComplex& mO, double freqMHz, TComplex& er);
// Er = mS / Gs.
void SolveShortResponse(const TComplex& mS, double freqMHz, TComplex& er);
// Et = |mT / T|.
void SolveThruResponse(const TComplex& mT, double freqMHz, TComplex& et);
// Et = |mT / (1 + Es (mR - Ed) / Er) / T| with the source port's one-port terms.
void SolveEnhancedResponse(const TComplex& es, const TComplex& ed, const TComplex& er, const TComplex& mT,
                           const TComplex& mR, double freqMHz, TComplex& et);
// Load match and transmission tracking for a Thru of known S-parameters;
// swapPorts asks the kit for the Thru with its ports exchanged.
void SolveTwoPortThru(bool swapPorts, const TComplex& mR, const TComplex& mT, const TComplex& ex, const TComplex& er,
                      const TComplex& es, const TComplex& ed, double freqMHz, TComplex& et, TComplex& el);

// The actual values of the selected kit's standards at n calibration
// frequencies freqMHz[0..n) (the kit models' batch form, one call for the
// whole list), into out[0..n): each value bit for bit what the routines
// above ask the kit for at that frequency with the same flag (the ideal
// standards without a usable kit). The routines below take them instead of
// the frequency.
void StandardValues(bool secondPort, const double* freqMHz, std::size_t n, TKitModelValues* out);

// The routines above with the standards' actual values g given: each gives
// bit for bit what its twin gives at the frequency of g. The flags of the
// twins are those of g: the reflections of SolveOnePort and the thru of
// SolveTwoPortThru come with the port's flag, every other routine reads
// values taken with the flag off.
void SolveOnePort(const TKitModelValues& g, const TComplex& mL, const TComplex& mO, const TComplex& mS, TComplex& er,
                  TComplex& ed, TComplex& es);
void SolveOpenLoad(const TKitModelValues& g, const TComplex& mL, const TComplex& mO, TComplex& er, TComplex& ed);
void SolveShortLoad(const TKitModelValues& g, const TComplex& mL, const TComplex& mS, TComplex& er, TComplex& ed);
void SolveShortOpen(const TKitModelValues& g, const TComplex& mO, const TComplex& mS, TComplex& er, TComplex& es);
void SolveOpenResponse(const TKitModelValues& g, const TComplex& mO, TComplex& er);
void SolveShortResponse(const TKitModelValues& g, const TComplex& mS, TComplex& er);
void SolveThruResponse(const TKitModelValues& g, const TComplex& mT, TComplex& et);
void SolveEnhancedResponse(const TKitModelValues& g, const TComplex& es, const TComplex& ed, const TComplex& er,
                           const TComplex& mT, const TComplex& mR, TComplex& et);
void SolveTwoPortThru(const TKitModelValues& g, const TComplex& mR, const TComplex& mT, const TComplex& ex,
                      const TComplex& er, const TComplex& es, const TComplex& ed, TComplex& et, TComplex& el);
