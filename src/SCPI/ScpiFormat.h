#pragma once
// Text and block forms of SCPI replies.
//
// FormatReal writes "%+.9E" exactly as C's printf does (sign always, one
// digit, point, nine digits, "E", exponent sign and at least two digits;
// "+INF", "-INF", "+NAN", "-NAN"), without going through printf.
// Blocks are IEEE 488.2 definite-length blocks: "#6" and six digits of byte
// count below 1,000,000 bytes, else "#8" and eight digits, then the values as
// IEEE 754 doubles (REAL) or singles (REAL32), least significant byte first
// (NORMal) or most significant byte first (SWAPped).
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "core/NoData.h"


// Longest "%+.9E" text: sign, digit, point, 9 digits, "E", sign, 3 digits.
inline constexpr size_t kRealTextMax = 17;

// Writes value as "%+.9E" into out (at least kRealTextMax bytes); returns
// the length. No terminating NUL.
size_t FormatReal(double value, char* out);
std::string FormatRealText(double value);

// Every value as "%+.9E", joined by ","; an empty array gives "".
void VariantArrayToText(std::span<const double> values, std::string& text);
// Every value as "%d", joined by ",".
void VariantArrayToIntegerText(std::span<const int32_t> values, std::string& text);
// Every text as it is, joined by ",".
void VariantArrayToStringText(std::span<const std::string> values, std::string& text);

// Writes a block of values into buffer. Returns its length (header and
// data, without LF), or 0 when the array is empty, when the data reaches
// 100,000,000 bytes, or when header, data and a following LF do not fit in
// capacity. swapped: most significant byte first.
size_t VariantArrayToBlock(std::span<const double> values, char* buffer, size_t capacity, bool real64, bool swapped);
