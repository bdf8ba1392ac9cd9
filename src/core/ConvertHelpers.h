#pragma once
// Small shared helpers: colour arithmetic for painting, the spin-button
// stepping rule, offset delay <-> physical length, and linear interpolation
// in an evenly spaced table.
//
// Colours are 32-bit values 0x00BBGGRR (red in the lowest byte). A value
// with the top bit set names a system colour (index in the lowest byte);
// every colour function first turns it into its current RGB value.
#include <cstdint>
#include <functional>
#include <span>

// The RGB value of a colour: system colours resolved, others unchanged.
uint32_t ColorToRGB(uint32_t color);

// Supplies the current RGB value of system colour index (0..30) to
// ColorToRGB; an empty function restores the built-in Windows defaults.
void SetSystemColorSource(std::function<uint32_t(int index)> source);

uint8_t GetRed(uint32_t color);
uint8_t GetGreen(uint32_t color);
uint8_t GetBlue(uint32_t color);
// red + green * 256 + blue * 65536
uint32_t MakeColor(uint8_t red, uint8_t green, uint8_t blue);
// Each part replaced by 255 minus it.
uint32_t InvertColor(uint32_t color);
// Each part multiplied by factor, truncated and capped at 255 (a negative
// or NaN factor gives 0).
uint32_t ScaleColor(uint32_t color, double factor);
// g = alpha clamped to 0..255 / 255; each part trunc(a * g + b * (1 - g)).
// A NaN alpha counts as 0.
uint32_t BlendColor(uint32_t a, uint32_t b, double alpha);
// The integer mean (r + g + b) div 3 in all three parts.
uint32_t GrayColor(uint32_t color);

// Steps value by direction (+1 or -1) steps of at least step and at least
// a tenth of the value's own decade, rounding to a multiple of that step
// (halves upward): 250 up by 1 gives 260, 0.5 up by 1 gives 2. When that
// step comes out zero, negative, infinite or not a number (step 0 at value
// 0), the value is left unchanged instead of becoming NaN.
void StepValue(double& value, int32_t direction, double step);

// Physical length (m) of an offset delay (s) in a medium of the given
// relative permittivity, and back.
double DelayToLength(double delay, double permittivity);
double LengthToDelay(double length, double permittivity);

// Linear interpolation in table, whose samples lie evenly from xmin to
// xmax: the first sample at or below xmin, the last at or above xmax.
// Never reads outside the table: NaN for a NaN x or an empty table, the
// only sample of a one-sample table.
double InterpolateUniform(std::span<const double> table, double xmin, double xmax, double x);
