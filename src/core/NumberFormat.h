#pragma once
// Locale-free number formatting and parsing.
//
// Every number the program shows, writes or reads goes through these
// routines, so neither the C locale nor the user's regional settings can
// change a reply, a file or a read-out. The decimal point is always '.'.
//
// - FormatPrintf: printf-style formats ("%+.9E", "% .9lf", "%05d",
//   "%.15G", "%.*f" ...) with the C run-time's output: at least two exponent
//   digits, exact rounding of the binary value, "inf"/"nan" ("INF"/"NAN" for
//   the upper-case conversions).
// - FormatFloat: pattern formatting ("###0.######", "0.00", "#,##0.0",
//   "0.00E+00", sections "pos;neg;zero"): the value is first taken to 15
//   significant digits and then rounded half away from zero to the places
//   the pattern shows.
// - FloatToStr: the shortest general text with at most 15 significant
//   digits ("0.1", "1234.5", "1E-5", "1.5E-10", "1E15").
// - TryStrToFloat: optional sign, digits with one optional '.', optional
//   exponent; no hexadecimal, "inf", "nan" or ','.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

// One argument of FormatPrintf: an integer (with its signedness and size,
// so "%u" of a negative int prints what C prints), a floating-point number
// or a text.
class TPrintfArg {
 public:
  enum class TKind : uint8_t { Signed, Unsigned, Float, Text };

  template <class T>
    requires std::is_integral_v<T>
  TPrintfArg(T v) : Bytes(static_cast<uint8_t>(sizeof(T))) {
    if constexpr (std::is_signed_v<T>) {
      Kind = TKind::Signed;
      Int = static_cast<int64_t>(v);
    } else {
      Kind = TKind::Unsigned;
      UInt = static_cast<uint64_t>(v);
    }
  }
  TPrintfArg(double v) : Kind(TKind::Float), Float(v) {}
  TPrintfArg(float v) : Kind(TKind::Float), Float(v) {}
  TPrintfArg(long double v) : Kind(TKind::Float), Float(static_cast<double>(v)) {}
  TPrintfArg(const char* s) : Kind(TKind::Text), Text(s ? s : "") {}
  TPrintfArg(std::string_view s) : Kind(TKind::Text), Text(s) {}
  TPrintfArg(const std::string& s) : Kind(TKind::Text), Text(s) {}

  TKind Kind = TKind::Signed;
  uint8_t Bytes = 8;  // size of the integer type the value came from
  int64_t Int = 0;
  uint64_t UInt = 0;
  double Float = 0.0;
  std::string_view Text;

  // The argument as the conversions need it (a float given to "%d" is
  // truncated with saturation, an integer given to "%f" converted).
  int64_t AsSigned() const;
  uint64_t AsUnsigned() const;
  double AsDouble() const;
};

// printf with the given arguments; a conversion without an argument prints
// as 0 (or an empty text), "%n" is ignored, an unknown conversion is copied.
std::string FormatPrintfV(std::string_view format, std::span<const TPrintfArg> args);

template <class... A>
std::string FormatPrintf(std::string_view format, const A&... args) {
  if constexpr (sizeof...(A) == 0) {
    return FormatPrintfV(format, {});
  } else {
    const TPrintfArg list[] = {TPrintfArg(args)...};
    return FormatPrintfV(format, std::span<const TPrintfArg>(list, sizeof...(A)));
  }
}

// The value printed by a numeric pattern ('0' digit always shown, '#' digit
// shown when significant, '.' decimal point, ',' thousands grouping,
// "E+00"/"E-00" exponent, quoted literals, ';' between the sections for
// positive, negative and zero values). An empty pattern gives FloatToStr.
// Not-a-number gives "NAN", infinities "INF" and "-INF".
std::string FormatFloat(std::string_view pattern, double value);

// The shortest general text with at most 15 significant digits: plain
// notation for 0.0001 <= |x| < 1E15 (and 0), otherwise scientific with an
// exponent without "+" and leading zeros.
std::string FloatToStr(double value);

// Converts text to a double: blanks around the number are skipped; then an
// optional sign, digits with at most one '.', at least one digit, and an
// optional exponent ("E" or "e", optional sign, digits). Returns false and
// leaves value unchanged for anything else, and for a number beyond the
// range of a double; a number too small for a double gives 0.
bool TryStrToFloat(std::string_view text, double& value);
