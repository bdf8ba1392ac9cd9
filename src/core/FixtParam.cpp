#include "core/FixtParam.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <span>
#include <system_error>
#include <thread>
#include <functional>
#include <exception>
#include <limits>
#include <cstdio>

#include "core/ChunkedRead.h"
#include "core/FitText.h"
#include "core/Pow10Table.h"
#include "core/TaskThreads.h"
#include "platform/Paths.h"
#include "platform/SafeFile.h"
#include "core/NoData.h"

namespace {

constexpr bool IsBlankOrControl(char c) { return static_cast<unsigned char>(c) <= ' '; }

std::string_view Trim(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && IsBlankOrControl(s[b])) ++b;
  while (e > b && IsBlankOrControl(s[e - 1])) --e;
  return s.substr(b, e - b);
}

// The piece is shown with its line ends and NULs by their signs: the reason
// travels as one C string (an error's text, a box, a reply), which a raw NUL
// would end before the line and the file are named.
std::string NotANumberMessage(std::string_view piece) {
  return "'" + ShowLineEnds(piece) + "' is not a valid floating point value";
}

// Eight characters as one little-endian word, the first in the lowest byte.
inline uint64_t LoadEight(const char* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}
// The high bit of every byte of v that is not an ASCII digit; exact up to and
// including the first such byte (later bytes may be marked wrongly).
inline uint64_t NonDigitBytes(uint64_t v) {
  return ((v + 0x4646464646464646ULL) | (v - 0x3030303030303030ULL)) & 0x8080808080808080ULL;
}
inline bool IsEightDigits(uint64_t v) { return NonDigitBytes(v) == 0; }
// Number of leading characters of the word that are digits (0 to 8).
inline int LeadingDigits(uint64_t v) { return std::countr_zero(NonDigitBytes(v)) >> 3; }
// Value of eight digit values 0..9, one a byte, the most significant first.
inline uint64_t CombineEightDigits(uint64_t v) {
  v = (v * 10) + (v >> 8);  // pairs of digits
  v = (((v & 0x000000FF000000FFULL) * (100 + (1000000ULL << 32))) +
       (((v >> 16) & 0x000000FF000000FFULL) * (1 + (10000ULL << 32)))) >>
      32;
  return static_cast<uint32_t>(v);
}
inline uint64_t ParseEightDigits(uint64_t v) { return CombineEightDigits(v - 0x3030303030303030ULL); }
// Value of the first n (0 to 8) characters of the word, all digits: they are
// moved to the top, zeros fill the bytes below (two shifts, as n may be 0).
inline uint64_t ParseLeadingDigits(uint64_t v, int n) {
  const int half = 4 * (8 - n);
  return CombineEightDigits(((v - 0x3030303030303030ULL) << half) << half);
}
// Number of leading '0' characters of the word (0 to 8).
inline int LeadingZeroChars(uint64_t v) { return std::countr_zero(v ^ 0x3030303030303030ULL) >> 3; }
constexpr uint64_t kPowersOfTen[9] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};
static_assert(std::endian::native == std::endian::little, "eight-digit parsing assumes a little-endian machine");

// The nearest double to w * 2^e2 for w with its bit 63 set, rounding from
// the bit below the 53 kept ones (ties are left to the callers); false when
// the result is subnormal or overflows.
inline bool RoundToDouble(uint64_t w, int e2, double& out) {
  const uint64_t m54 = w >> 10;
  uint64_t m53 = (m54 >> 1) + (m54 & 1);
  int biased = e2 + 63 + 1023;
  if (m53 == (uint64_t{1} << 53)) {
    m53 >>= 1;
    ++biased;
  }
  if (biased <= 0 || biased >= 2047) return false;
  out = std::bit_cast<double>((static_cast<uint64_t>(biased) << 52) | (m53 & ((uint64_t{1} << 52) - 1)));
  return true;
}

// Decimal significand w (nonzero, at most 19 digits) times 10^q as the
// nearest double, by the slower means of FastDecimalToDouble: exactly with
// one IEEE multiplication for small w and q >= 0; from the full product of w
// with the 128-bit table value of 10^q; exactly with one IEEE division for
// small w and q < 0 (values a double holds exactly, such as 0.5, which the
// product cannot tell from a tie). False when none of these decides it.
[[gnu::noinline]] bool SlowDecimalToDouble(uint64_t w, long q, double& out) {
  static constexpr double kExact[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                        1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  const bool exactSignificand = w <= (uint64_t{1} << 53);
  if (exactSignificand && q >= 0 && q <= 22) {
    out = static_cast<double>(w) * kExact[q];
    return true;
  }
  if (q >= ovra::pow10::kPow10MinExp && q <= ovra::pow10::kPow10MaxExp) {
    const auto& p = ovra::pow10::kPow10[q - ovra::pow10::kPow10MinExp];
    const int lz = std::countl_zero(w);
    const uint64_t wn = w << lz;
    // Top 128 bits of the 192-bit product wn * (hi, lo): the table value is
    // within one unit of its last bit, so these are within two units of the
    // true product, and decide the rounding unless the bits below the 53
    // kept ones and the round bit are all zeros or all ones.
    using u128 = unsigned __int128;
    const u128 top = static_cast<u128>(wn) * p.hi + ((static_cast<u128>(wn) * p.lo) >> 64);
    const uint64_t hi = static_cast<uint64_t>(top >> 64);
    const uint64_t mid = static_cast<uint64_t>(top);
    const int upper = static_cast<int>(hi >> 63);
    const uint64_t mask = (uint64_t{1} << (upper + 9)) - 1;
    const uint64_t dropped = hi & mask;
    if (!((dropped == 0 && mid <= 2) || (dropped == mask && mid >= ~uint64_t{0} - 2)))
      return RoundToDouble(upper ? hi : (hi << 1) | (mid >> 63), p.e2 - lz + upper, out);
  }
  if (exactSignificand && q < 0 && q >= -22) {
    out = static_cast<double>(w) / kExact[-q];
    return true;
  }
  return false;
}

// Decimal significand w (nonzero, at most 19 digits) times 10^q as the
// nearest double, when that can be decided quickly. Most of the time the
// upper word of the product of w with the 128-bit table value of 10^q
// decides it; else SlowDecimalToDouble tries. False when the result is
// subnormal or overflows, or it cannot be decided: the caller then converts
// the text with the standard library.
[[gnu::always_inline]] inline bool FastDecimalToDouble(uint64_t w, long q, double& out) {
  if (q >= ovra::pow10::kPow10MinExp && q <= ovra::pow10::kPow10MaxExp) {
    const auto& p = ovra::pow10::kPow10[q - ovra::pow10::kPow10MinExp];
    const int lz = __builtin_clzll(w);
    const uint64_t wn = w << lz;
    using u128 = unsigned __int128;
    const u128 top = static_cast<u128>(wn) * p.hi;
    // Normalised so that bit 63 is set; the bits below the 53 kept ones and
    // the round bit are then the low ten. The rest of the product (the low
    // half of the table value, and the table's own error) adds less than
    // one unit to this word: when those ten bits lie in 1 .. 1021, it can
    // neither change the kept bits nor make a tie.
    const uint64_t hi = static_cast<uint64_t>(top >> 64);
    // (Computed without branches: bit 63 of the product is as often set as not.)
    const unsigned shift = static_cast<unsigned>(~hi >> 63);  // 1 when bit 63 is clear
    const uint64_t norm = (hi << shift) | ((static_cast<uint64_t>(top) >> 63) & shift);
    const uint64_t dropped = norm & 0x3FF;
    // A shifted word has a unit less of room: its lowest bit comes from below.
    if (dropped - 1 <= 0x3FF - 3 - shift && RoundToDouble(norm, p.e2 - lz + 1 - static_cast<int>(shift), out))
      return true;
  }
  return SlowDecimalToDouble(w, q, out);
}

constexpr bool IsDigit(char c) { return static_cast<unsigned>(c - '0') <= 9; }

// Converts a plain decimal number: optional sign, digits with at most one
// decimal point (at least one digit), optional exponent "e"/"E" with optional
// sign and at least one digit. The decimal point is '.', or also ',' when
// commaIsPoint. Nothing else is accepted: no blanks, no "inf" or "nan", no
// hexadecimal. Values too large for a double fail; values too small for one
// become zero.
//
// ScanDecimal reads such a number from the start of [begin, end) and returns
// where it stopped (nullptr when no number starts there); it never reads at
// or past end. ParseDecimal wants the whole text to be the number.
//
// The digits are gathered in one pass into a 64-bit significand (eight at a
// time where eight follow); numbers of up to 19 significant digits, the usual
// case, are then converted by FastDecimalToDouble, everything else by
// std::from_chars.
[[gnu::noinline]] const char* ScanDecimal(const char* begin, const char* end, bool commaIsPoint, double& out) {
  const char* p = begin;
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  const char* const mantissa = p;

  // Integer part: zeros before the first significant digit count for nothing.
  while (p < end && *p == '0') ++p;
  const char* const intSignificant = p;
  uint64_t w = 0;  // the significant digits (meaningful while there are at most 19)
  while (p < end && IsDigit(*p)) w = w * 10 + static_cast<unsigned>(*p++ - '0');
  const std::ptrdiff_t intSignificantDigits = p - intSignificant;
  bool anyDigit = p > mantissa;

  std::ptrdiff_t fracLeadingZeros = 0;  // zeros after the point before the first significant digit
  std::ptrdiff_t fracSignificantDigits = 0;
  bool hasComma = false;
  if (p < end && (*p == '.' || (commaIsPoint && *p == ','))) {
    hasComma = *p == ',';
    const char* const fracBegin = ++p;
    if (intSignificantDigits == 0)
      while (p < end && *p == '0') ++p;
    const char* const fracSignificant = p;
    while (end - p >= 8) {
      uint64_t chunk;
      std::memcpy(&chunk, p, 8);
      if (!IsEightDigits(chunk)) break;
      w = w * 100000000 + ParseEightDigits(chunk);
      p += 8;
    }
    while (p < end && IsDigit(*p)) w = w * 10 + static_cast<unsigned>(*p++ - '0');
    fracLeadingZeros = fracSignificant - fracBegin;
    fracSignificantDigits = p - fracSignificant;
    anyDigit = anyDigit || p > fracBegin;
  }
  if (!anyDigit) return nullptr;

  // The exponent saturates far beyond any text's length: with the counts of
  // digits and zeros below it then still tells overflow from underflow
  // however the number is spelled.
  constexpr long kExponentLimit = 100000000000000000L;  // 1e17: ten times it still fits
  long exponent = 0;
  if (p < end && (*p == 'e' || *p == 'E')) {
    ++p;
    bool expNegative = false;
    if (p < end && (*p == '+' || *p == '-')) expNegative = *p++ == '-';
    const char* const expDigits = p;
    while (p < end && IsDigit(*p)) {
      if (exponent < kExponentLimit) exponent = exponent * 10 + (*p - '0');
      ++p;
    }
    if (p == expDigits) return nullptr;
    if (expNegative) exponent = -exponent;
  }
  const char* const stop = p;

  const std::ptrdiff_t significantDigits = intSignificantDigits + fracSignificantDigits;
  if (significantDigits == 0) {
    out = negative ? -0.0 : 0.0;
    return stop;
  }
  double v = 0.0;
  if (significantDigits <= 19 &&
      FastDecimalToDouble(w, exponent - fracLeadingZeros - fracSignificantDigits, v)) {
    out = negative ? -v : v;
    return stop;
  }

  // from_chars takes neither '+' nor ','; hand it the mantissa with '.'.
  std::string_view digits(mantissa, static_cast<std::size_t>(stop - mantissa));
  std::string copy;
  if (hasComma) {
    copy.assign(digits);
    std::replace(copy.begin(), copy.end(), ',', '.');
    digits = copy;
  }
  const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), v, std::chars_format::general);
  if (r.ec == std::errc::result_out_of_range) {
    // Decimal exponent of the leading significant digit: below zero means
    // the value is too small for a double, not too large.
    const long lead = intSignificantDigits > 0 ? static_cast<long>(intSignificantDigits) - 1
                                               : -static_cast<long>(fracLeadingZeros) - 1;
    if (exponent + lead >= 0) return nullptr;
    v = 0.0;
  } else if (r.ec != std::errc() || r.ptr != digits.data() + digits.size()) {
    return nullptr;
  }
  out = negative ? -v : v;
  return stop;
}

// ScanDecimal for the numbers of data lines, '.' or ',' as the decimal
// point. The common forms (at most 19 significant digits, at most three
// exponent digits, not within 64 characters of end, a decimal point) are
// read here, the fraction a word of eight characters at a time, with
// branches that follow the layout of a file's columns; anything else goes to
// ScanDecimal, which gives the same result for every text. Reads at most 64 characters from begin.
[[gnu::always_inline]] inline const char* ScanDataNumber(const char* begin, const char* end, double& out) {
  if (end - begin < 64) return ScanDecimal(begin, end, true, out);
  const char* p = begin;
  const bool negative = *p == '-';
  p += negative || *p == '+';
  uint64_t w = 0;
  int significant = 0;  // digits in w from its first non-zero one (or more)
  bool anyDigit = true;
  if (IsDigit(p[0]) && p[1] == '.') {
    // An analyzer's export: one digit, the point, nine digits and a
    // two-digit exponent ("1.234567890E-01"), in one go.
    const uint64_t digits = LoadEight(p + 2);
    if (IsEightDigits(digits) && IsDigit(p[10]) && (p[11] | 0x20) == 'e' && (p[12] == '-' || p[12] == '+') &&
        IsDigit(p[13]) && IsDigit(p[14]) && !IsDigit(p[15])) {
      const uint64_t m = (static_cast<uint64_t>(p[0] - '0') * 100000000 + ParseEightDigits(digits)) * 10 +
                         static_cast<unsigned>(p[10] - '0');
      const long e = (p[13] - '0') * 10 + (p[14] - '0');
      double v = 0.0;
      if (m != 0 && !FastDecimalToDouble(m, (p[12] == '-' ? -e : e) - 9, v)) return ScanDecimal(begin, end, true, out);
      out = std::bit_cast<double>(std::bit_cast<uint64_t>(v) | (static_cast<uint64_t>(negative) << 63));
      return p + 15;
    }
    // One integer digit, by far the most common form.
    w = static_cast<unsigned>(p[0] - '0');
    significant = w != 0;
    p += 1;
  } else {
    const char* const intBegin = p;
    while (IsDigit(*p) && p - intBegin <= 19) w = 10 * w + static_cast<unsigned>(*p++ - '0');
    if (p - intBegin > 19) return ScanDecimal(begin, end, true, out);
    significant = w ? static_cast<int>(p - intBegin) : 0;
    anyDigit = p > intBegin;
  }
  // A decimal comma (read like the point) takes the general scanner.
  if (*p == ',') return ScanDecimal(begin, end, true, out);
  long scale = 0;
  if (*p == '.') {
    const char* const fracBegin = ++p;
    // Eight digits at a time while there are eight, then the rest of them
    // (at most 23 in all). Zeros before the first significant digit are
    // gathered too (they add nothing to w) and only counted, so that where
    // the next number starts does not wait for them.
    uint64_t word = LoadEight(p);
    const int zeros = w == 0 ? LeadingZeroChars(word) : 0;
    int n = LeadingDigits(word);
    if (n == 8) {
      w = w * 100000000 + ParseEightDigits(word);
      word = LoadEight(p + 8);
      n = LeadingDigits(word);
      p += 8;
      if (n == 8) {
        w = w * 100000000 + ParseEightDigits(word);
        word = LoadEight(p + 8);
        n = LeadingDigits(word);
        p += 8;
      }
    }
    significant += static_cast<int>(p - fracBegin) + n - zeros;
    if (significant > 19 || n == 8 || zeros == 8) return ScanDecimal(begin, end, true, out);
    w = w * kPowersOfTen[n] + ParseLeadingDigits(word, n);
    p += n;
    anyDigit = anyDigit || p > fracBegin;
    scale = fracBegin - p;
  }
  if (!anyDigit) return ScanDecimal(begin, end, true, out);
  if ((*p | 0x20) == 'e') {
    const char* x = p + 1;
    const bool expNegative = *x == '-';
    x += expNegative || *x == '+';
    const uint64_t word = LoadEight(x);
    const int n = LeadingDigits(word);
    if (n == 0 || n > 3) return ScanDecimal(begin, end, true, out);
    const long exponent = static_cast<long>(ParseLeadingDigits(word, n));
    scale += expNegative ? -exponent : exponent;
    p = x + n;
  }
  double v = 0.0;
  if (w != 0 && !FastDecimalToDouble(w, scale, v)) return ScanDecimal(begin, end, true, out);
  // The sign without a branch: signs in data columns follow no pattern.
  out = std::bit_cast<double>(std::bit_cast<uint64_t>(v) | (static_cast<uint64_t>(negative) << 63));
  return p;
}

bool ParseDecimal(std::string_view s, bool commaIsPoint, double& out) {
  const char* end = s.data() + s.size();
  return ScanDecimal(s.data(), end, commaIsPoint, out) == end;
}

struct TSeparatorTable {
  bool sep[256] = {};
  constexpr TSeparatorTable() {
    for (unsigned char c : {' ', '\t', '!', ':', ';', '|', '"'}) sep[c] = true;
  }
};
constexpr TSeparatorTable kSeparators;

constexpr bool IsListSeparator(char c) { return kSeparators.sep[static_cast<unsigned char>(c)]; }

// Calls piece(view) for every non-empty piece of the text.
template <class F>
void ForEachPiece(std::string_view text, F&& piece) {
  std::size_t p = 0;
  const std::size_t n = text.size();
  while (p < n) {
    while (p < n && IsListSeparator(text[p])) ++p;
    const std::size_t b = p;
    while (p < n && !IsListSeparator(text[p])) ++p;
    if (p > b) piece(text.substr(b, p - b));
  }
}

// How a character of a data line is read: part of a piece, a list
// separator, the line feed, a carriage return, the "!" of a comment, or a
// control character (which only the general rules handle).
enum TCharClass : uint8_t { kPieceChar, kSeparatorChar, kLineFeedChar, kReturnChar, kCommentChar, kControlChar };
struct TCharClassTable {
  TCharClass cls[256] = {};
  constexpr TCharClassTable() {
    for (int c = 0; c < ' '; ++c) cls[c] = kControlChar;
    for (unsigned char c : {' ', '\t', ':', ';', '|', '"'}) cls[c] = kSeparatorChar;
    cls[static_cast<unsigned char>('\n')] = kLineFeedChar;
    cls[static_cast<unsigned char>('\r')] = kReturnChar;
    cls[static_cast<unsigned char>('!')] = kCommentChar;
    cls[0x7F] = kControlChar;
  }
};
constexpr TCharClassTable kCharClasses;
constexpr TCharClass CharClass(char c) { return kCharClasses.cls[static_cast<unsigned char>(c)]; }

// Reads the values of the data line that starts at `line`, when the line is
// of the plain kind nearly every file holds: numbers and list separators,
// possibly a "!" comment, ended by "\n", "\r\n" or the end of the text, at
// most kMaxDataLineLength characters before its comment. Blank and comment
// lines give no values. Stores the first values.size() values, counts all in
// count, and returns where the next line starts; nullptr when the line is
// of any other kind (control characters, a piece that is not a number, a
// long line), which the caller then reads by the general rules.
[[gnu::noinline]] const char* ScanPlainLine(const char* line, const char* end, std::span<double> values,
                                            std::size_t& count) {
  count = 0;
  const char* c = line;
  const char* contentEnd = end;  // end of the line before a comment and the line break
  const char* next = end;        // start of the next line
  while (c < end) {
    const TCharClass cls = CharClass(*c);
    if (cls == kSeparatorChar) {
      ++c;
      continue;
    }
    if (cls == kPieceChar) {
      double x = 0.0;
      c = ScanDataNumber(c, end, x);
      // The number must end at a separator, a comment or the line's end.
      if (!c || (c < end && (CharClass(*c) == kPieceChar || CharClass(*c) == kControlChar))) return nullptr;
      if (count < values.size()) values[count] = x;
      ++count;
      continue;
    }
    if (cls == kLineFeedChar) {
      contentEnd = c;
      next = c + 1;
    } else if (cls == kReturnChar && (c + 1 == end || c[1] == '\n')) {
      contentEnd = c;
      next = c + (c + 1 == end ? 1 : 2);
    } else if (cls == kCommentChar) {
      contentEnd = c;
      const void* nl = std::memchr(c, '\n', static_cast<std::size_t>(end - c));
      next = nl ? static_cast<const char*>(nl) + 1 : end;
    } else {
      return nullptr;  // a control character
    }
    break;
  }
  if (static_cast<std::size_t>(contentEnd - line) > kMaxDataLineLength) return nullptr;
  return next;
}

bool SameFrequency(double a, double b) {
  const double tol = std::max(1e-12 * std::min(std::fabs(a), std::fabs(b)), 1e-12);
  return std::fabs(a - b) <= tol;
}

bool HasFolderPart(std::string_view name) {
  if (name.find_first_of("/\\") != std::string_view::npos) return true;
  // A Windows drive prefix ("C:dut") names a folder as well.
  return name.size() >= 2 && name[1] == ':' &&
         ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
}

std::string Upper(std::string_view s) {
  std::string u(s);
  for (char& c : u)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return u;
}

enum class TValueFormat { RI, MA, DB };

TComplex MakeValue(double a, double b, TValueFormat format) {
  switch (format) {
    case TValueFormat::RI:
      return {a, b};
    case TValueFormat::MA: {
      const double phi = b * (1.0 / 180.0) * std::numbers::pi;
      return {a * std::cos(phi), a * std::sin(phi)};
    }
    case TValueFormat::DB: {
      const double m = std::pow(10.0, a * 0.05);
      const double phi = b * (1.0 / 180.0) * std::numbers::pi;
      return {m * std::cos(phi), m * std::sin(phi)};
    }
  }
  return {a, b};
}

// ---------------------------------------------------------------------------
// Data blocks: the data lines of a file cut into runs of whole lines, each
// read on its own (on a worker thread when there are several) and joined in
// file order by the loader.

struct TDataBlockFormat {
  std::size_t Wanted;  // values of a used line: 3 or 9
  double Factor;       // frequency unit to hertz
  TValueFormat Format;
};

struct TDataRows {
  std::vector<double> Freq;
  std::array<std::vector<TComplex>, 4> S;
};

struct TDataBlock {
  const char* Begin = nullptr;
  const char* End = nullptr;
  TDataRows Rows;
  std::size_t Lines = 0;  // lines read (all of the block unless it failed)
  // The frequency of the first line that reached the duplicate test, which
  // a block read alone decides without the point stored before it.
  bool HasFirstFrequency = false;
  double FirstFrequency = 0.0;
  // The first bad line: its number within the block and what is wrong.
  bool Failed = false;
  std::size_t FailLine = 0;
  std::string FailMessage;
  // The first line of numbers skipped for holding neither 3 nor 9 of them
  // as the kind of file wants: its number within the block and its count.
  bool HasSkipped = false;
  std::size_t SkippedLine = 0;
  std::size_t SkippedCount = 0;
  std::exception_ptr Fatal;  // anything else a worker met (out of memory)
};

// Room for the points of [c, end): about one per line, the number of lines
// estimated from the first 16 kB (a text that has fewer data lines further
// on takes more room than it needs, one with more lets the lists grow), and
// never more than the shortest data lines could hold.
std::size_t EstimateRows(const char* c, const char* end, std::size_t wanted) {
  const std::size_t rest = static_cast<std::size_t>(end - c);
  const std::size_t sample = std::min<std::size_t>(rest, 16384);
  std::size_t lines = 1;
  for (const char *s = c, *e = c + sample;
       (s = static_cast<const char*>(std::memchr(s, '\n', static_cast<std::size_t>(e - s)))) != nullptr; ++s)
    ++lines;
  std::size_t estimate = lines;
  if (sample < rest) estimate = lines * (rest / sample) + lines * (rest % sample) / sample + lines / 16;
  return std::min(estimate, rest / (2 * wanted) + 1);
}

// Reads the data lines of a block, as the loader reads a file's: stops at
// the first bad line. last, when given, is the point stored before the
// block. Throws nothing but std::bad_alloc.
void ReadDataBlock(TDataBlock& b, const TDataBlockFormat& fmt, const double* last) {
  TDataRows& r = b.Rows;
  const bool twoPort = fmt.Wanted == 9;
  const std::size_t pairs = twoPort ? 4 : 1;
  r.Freq.clear();
  for (auto& s : r.S) s.clear();
  b.Lines = 0;
  b.HasFirstFrequency = false;
  b.Failed = false;
  b.FailMessage.clear();
  b.HasSkipped = false;
  {
    const std::size_t estimate = EstimateRows(b.Begin, b.End, fmt.Wanted);
    r.Freq.reserve(estimate);
    for (std::size_t k = 0; k < pairs; ++k) r.S[k].reserve(estimate);
  }
  auto fail = [&](std::string what) {
    b.Failed = true;
    b.FailLine = b.Lines;
    b.FailMessage = std::move(what);
  };
  bool haveLast = last != nullptr;
  double lastFreq = haveLast ? *last : 0.0;
  std::array<double, 9> v{};
  const char* c = b.Begin;
  const char* const end = b.End;
  while (c < end) {
    ++b.Lines;
    std::size_t nv = 0;
    const char* next = ScanPlainLine(c, end, v, nv);
    if (!next) {
      // Any other line: trimmed, skipped when blank or a comment, cut at a
      // "!" comment, limited in length, and every piece a number.
      TTextLineReader rest(std::string_view(c, static_cast<std::size_t>(end - c)));
      std::string_view line = Trim(rest.NextLine());
      next = c + rest.Position();
      nv = 0;
      if (!line.empty() && line.front() != '!') {
        const std::size_t bang = line.find('!');
        if (bang != std::string_view::npos) line = Trim(line.substr(0, bang));
        if (line.size() > kMaxDataLineLength)
          return fail("Line longer than " + std::to_string(kMaxDataLineLength) + " characters");
        const char* p = line.data();
        const char* const e = p + line.size();
        while (p < e) {
          while (p < e && IsListSeparator(*p)) ++p;
          if (p == e) break;
          double x = 0.0;
          const char* stop = ScanDecimal(p, e, false, x);
          if (!stop || (stop < e && !IsListSeparator(*stop))) {
            const char* pb = p;
            while (p < e && !IsListSeparator(*p)) ++p;
            return fail(NotANumberMessage(std::string_view(pb, static_cast<std::size_t>(p - pb))));
          }
          if (nv < v.size()) v[nv] = x;
          ++nv;
          p = stop;
        }
      }
    }
    c = next;
    if (nv != fmt.Wanted) {
      // Blank or comment lines, other networks, continued or incomplete
      // lines. The first line of numbers is noted: a file that gives too
      // few points is then refused with what its lines hold.
      if (nv != 0 && !b.HasSkipped) {
        b.HasSkipped = true;
        b.SkippedLine = b.Lines;
        b.SkippedCount = nv;
      }
      continue;
    }
    const double f = v[0] * fmt.Factor;
    const double fMHz = f * 1e-6;
    if (!IsFinite(fMHz)) return fail("Frequency out of range");
    if (!b.HasFirstFrequency) {
      b.HasFirstFrequency = true;
      b.FirstFrequency = fMHz;
    }
    // Touchstone frequencies increase: a lower one is a damaged or foreign
    // file, whose points would otherwise be drawn over the wrong span. A
    // frequency repeated is a frequency measured twice (a segment sweep's
    // touching segments, where one segment's stop is the next one's
    // start): both points are kept, as the file lists them.
    if (haveLast && !(fMHz > lastFreq) && !SameFrequency(fMHz, lastFreq)) {
      char text[160];
      std::snprintf(text, sizeof text, "Frequencies must increase: %.9g Hz follows %.9g Hz", fMHz * 1e6,
                    lastFreq * 1e6);
      return fail(text);
    }
    std::array<TComplex, 4> s;
    for (std::size_t k = 0; k < pairs; ++k) {
      s[k] = MakeValue(v[1 + 2 * k], v[2 + 2 * k], fmt.Format);
      if (!IsFinite(s[k].re) || !IsFinite(s[k].im)) return fail("Value out of range");
    }
    r.Freq.push_back(fMHz);
    haveLast = true;
    lastFreq = fMHz;
    r.S[0].push_back(s[0]);
    if (twoPort) {
      r.S[1].push_back(s[1]);
      r.S[2].push_back(s[2]);
      r.S[3].push_back(s[3]);
    }
  }
}

TTouchstoneReadOptions gReadOptions;

// How long the worker threads wait awake for the chunks of a large file.
constexpr unsigned kPrepareMicros = 300;

// The most blocks a file's data lines are cut into: as the options say, else
// four for each thread the task threads run a job on (a reader that the
// system holds back keeps only a small part of the file, and the others take
// the rest), and one when the process has a single processor: cutting the
// data would only add the joining of the blocks.
std::size_t MaxDataBlocks() {
  if (gReadOptions.MaxBlocks != 0) return gReadOptions.MaxBlocks;
  const std::size_t threads = TTaskThreads::Instance().Size();
  return threads == 1 ? 1 : 4 * threads;
}

// Cuts [begin, end) into blocks of whole lines ('\n' ends a line), as many
// as the options and the size allow.
std::vector<TDataBlock> SplitDataBlocks(const char* begin, const char* end) {
  const std::size_t bytes = static_cast<std::size_t>(end - begin);
  std::size_t count = MaxDataBlocks();
  const std::size_t minBytes = std::max<std::size_t>(gReadOptions.MinBlockBytes, 1);
  count = std::max<std::size_t>(1, std::min(count, bytes / minBytes));
  std::vector<TDataBlock> blocks;
  blocks.reserve(count);
  const char* b = begin;
  for (std::size_t k = 1; k <= count && b < end; ++k) {
    const char* e = end;
    if (k < count) {
      const char* cut = begin + bytes / count * k;
      if (cut < b) cut = b;
      const void* nl = std::memchr(cut, '\n', static_cast<std::size_t>(end - cut));
      e = nl ? static_cast<const char*>(nl) + 1 : end;
    }
    blocks.emplace_back();
    blocks.back().Begin = b;
    blocks.back().End = e;
    b = e;
  }
  if (blocks.empty()) {
    blocks.emplace_back();
    blocks.back().Begin = blocks.back().End = end;
  }
  return blocks;
}

// Reads the whole file: a file large enough for several blocks in chunks
// on the worker threads (woken while it is opened), which then read its
// blocks, a smaller one at once. False when the file cannot be opened; one
// that changed while being read is read again the plain way.
bool ReadDataFile(const std::string& name, ovra::platform::TFileBytes& text) {
  ovra::platform::TFileReader file;
  if (!file.Open(name)) return false;
  const uint64_t size = file.Size();
  if (size <= std::numeric_limits<std::size_t>::max() / 2) {
    const auto n = static_cast<std::size_t>(size);
    const bool several = MaxDataBlocks() != 1 && n >= 2 * std::max<std::size_t>(gReadOptions.MinBlockBytes, 1);
    if (several) TTaskThreads::Instance().Prepare(kPrepareMicros);
    text.Data.reset(new char[n]);
    text.Size = n;
    if (ReadInChunks(file, text.Data.get(), n, several ? gReadOptions.ReadChunkBytes : std::max<std::size_t>(n, 1))) return true;
  }
  return ovra::platform::ReadWholeFile(name, text);
}

// Reads every block, several at the same time when there are several.
void ReadDataBlocks(std::vector<TDataBlock>& blocks, const TDataBlockFormat& fmt) {
  auto read = [&blocks, &fmt](std::size_t k) {
    TDataBlock& b = blocks[k];
    try {
      ReadDataBlock(b, fmt, nullptr);
    } catch (...) {
      b.Fatal = std::current_exception();
    }
  };
  if (blocks.size() == 1) {
    read(0);
    return;
  }
  TTaskThreads::Instance().Run(blocks.size(), read);
}

}  // namespace

void SetTouchstoneReadOptions(const TTouchstoneReadOptions& options) { gReadOptions = options; }
TTouchstoneReadOptions GetTouchstoneReadOptions() { return gReadOptions; }

// ---------------------------------------------------------------------------
// Lines and numbers

TTextLineReader::TTextLineReader(std::string_view text) : text_(text) {}

std::string_view TTextLineReader::NextLine() {
  if (pos_ >= text_.size()) return {};
  const char* begin = text_.data() + pos_;
  const std::size_t rest = text_.size() - pos_;
  const void* nl = std::memchr(begin, '\n', rest);
  std::size_t len = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - begin) : rest;
  pos_ += nl ? len + 1 : len;
  ++line_;
  if (len > 0 && begin[len - 1] == '\r') --len;
  return {begin, len};
}

bool ReadDataLine(TTextLineReader& in, std::string_view& line) {
  while (!in.Eof()) {
    const std::string_view l = Trim(in.NextLine());
    if (l.empty() || l.front() == '!') continue;
    line = l;
    return true;
  }
  return false;
}

bool ReadDataLine(TTextLineReader& in, std::string& line) {
  std::string_view v;
  if (!ReadDataLine(in, v)) return false;
  line.assign(v);
  return true;
}

double ParseFloat(std::string_view text) {
  const std::string_view t = Trim(text);
  double v = 0.0;
  if (!ParseDecimal(t, true, v)) throw EConvertError(NotANumberMessage(t));
  return v;
}

void ParseFloatList(std::string_view text, std::vector<double>& values) {
  values.clear();
  ForEachPiece(text, [&](std::string_view piece) { values.push_back(ParseFloat(piece)); });
}

// ---------------------------------------------------------------------------
// File names

std::string GetDataFolder() { return ovra::platform::GetProgramFolder(); }

std::string GetFixtureSimFolder() { return GetDataFolder() + "FixtureSim/"; }

std::string& SetDefaultExtension(std::string& fileName, const std::string& ext) {
  const std::size_t sep = fileName.find_last_of("/\\:");
  const std::size_t start = sep == std::string::npos ? 0 : sep + 1;
  if (start >= fileName.size()) return fileName;  // no file-name part
  if (fileName.find('.', start) != std::string::npos) return fileName;
  fileName += ext;
  return fileName;
}

std::string CompleteFixtureFileName(const std::string& fileName) {
  std::string name = fileName;
  SetDefaultExtension(name, ".s2p");
  if (!HasFolderPart(name)) return GetFixtureSimFolder() + name;
  return ovra::platform::NormalizePath(name);
}

// ---------------------------------------------------------------------------
// TFixtParam

TFixtParam::TFixtParam(const TFixtParam& other)
    : Freq(other.Freq), S11(other.S11), S21(other.S21), S12(other.S12), S22(other.S22), TwoPort(other.TwoPort) {
  FrequenciesChanged();
}

TFixtParam& TFixtParam::operator=(const TFixtParam& other) {
  if (this != &other) {
    Freq = other.Freq;
    S11 = other.S11;
    S21 = other.S21;
    S12 = other.S12;
    S22 = other.S22;
    TwoPort = other.TwoPort;
    FrequenciesChanged();
  }
  return *this;
}

int TFixtParam::GetPointCount() const {
  const std::size_t n = Freq.size();
  if (n < 2) return 0;
  int count = 0;
  if (TwoPort) {
    if (S11.size() == n && S21.size() == n && S12.size() == n && S22.size() == n) count = static_cast<int>(n);
  } else if (S11.size() == n || S22.size() == n) {
    count = static_cast<int>(n);
  }
  return count;
}

void TFixtParam::Clear() {
  std::vector<double>().swap(Freq);
  std::vector<TComplex>().swap(S11);
  std::vector<TComplex>().swap(S21);
  std::vector<TComplex>().swap(S12);
  std::vector<TComplex>().swap(S22);
  FrequenciesChanged();
}

void TFixtParam::SetOnePortData(const std::vector<double>& freqHz, const std::vector<TComplex>& values, bool port2) {
  std::vector<double>().swap(Freq);
  std::vector<TComplex>().swap(port2 ? S22 : S11);
  std::vector<TComplex>().swap(S21);
  std::vector<TComplex>().swap(S12);
  S11.shrink_to_fit();
  S22.shrink_to_fit();
  TwoPort = false;
  if (freqHz.size() >= 2 && values.size() == freqHz.size()) {
    std::vector<TComplex>& target = port2 ? S22 : S11;
    Freq.reserve(freqHz.size());
    target.reserve(values.size());
    for (std::size_t k = 0; k < freqHz.size(); ++k) {
      Freq.push_back(freqHz[k] * 1e-6);
      target.push_back(values[k]);
    }
  }
  FrequenciesChanged();
}

void TFixtParam::SetTwoPortData(const std::vector<double>& freqHz, const std::vector<TComplex>& s11,
                                const std::vector<TComplex>& s21, const std::vector<TComplex>& s12,
                                const std::vector<TComplex>& s22) {
  Clear();
  TwoPort = true;
  const std::size_t n = freqHz.size();
  if (n < 2 || s11.size() != n || s21.size() != n || s12.size() != n || s22.size() != n) return;
  Freq.reserve(n);
  for (double f : freqHz) Freq.push_back(f * 1e-6);
  S11 = s11;
  S21 = s21;
  S12 = s12;
  S22 = s22;
  FrequenciesChanged();
}

bool TFixtParam::LoadS1P(const std::string& fileName, std::string* why) { return Load(fileName, false, why); }

bool TFixtParam::LoadS2P(const std::string& fileName, std::string* why) { return Load(fileName, true, why); }

bool TFixtParam::Load(const std::string& fileName, bool twoPort, std::string* why) {
  Clear();
  TwoPort = twoPort;
  const std::string name = CompleteFixtureFileName(fileName);
  auto refuse = [&](const std::string& reason) {
    if (why) *why = "\"" + name + "\" " + reason;
    return false;
  };
  ovra::platform::TFileBytes text;
  // A missing file, a folder or a file that cannot be read: nothing to load.
  if (!ReadDataFile(name, text)) return refuse("cannot be read");

  std::string_view all = text.View();
  if (all.substr(0, 3) == "\xEF\xBB\xBF") all.remove_prefix(3);  // UTF-8 byte order mark
  TTextLineReader in(all);
  std::string_view line;
  if (!ReadDataLine(in, line)) return refuse("holds no option line");
  const std::size_t optionLineNo = in.LineNumber();
  auto badOptionLine = [&] {
    return refuse("has the option line \"" + std::string(line.substr(0, 80)) + "\" (line " +
                  std::to_string(optionLineNo) + "), not \"# <unit> S <format> R <impedance>\"");
  };

  // Option line: "# <unit> S <format> R <impedance>", exactly six tokens.
  std::array<std::string_view, 6> tok;
  std::size_t count = 0;
  {
    std::size_t p = 0;
    while (p < line.size()) {
      while (p < line.size() && (line[p] == ' ' || line[p] == '\t')) ++p;
      const std::size_t b = p;
      while (p < line.size() && line[p] != ' ' && line[p] != '\t') ++p;
      if (p > b) {
        if (count < tok.size()) tok[count] = line.substr(b, p - b);
        ++count;
      }
    }
  }
  if (count != 6 || tok[0] != "#" || Upper(tok[2]) != "S") return badOptionLine();
  double factor = 0.0;
  const std::string unit = Upper(tok[1]);
  if (unit == "HZ") factor = 1.0;
  else if (unit == "KHZ") factor = 1e3;
  else if (unit == "MHZ") factor = 1e6;
  else if (unit == "GHZ") factor = 1e9;
  else return badOptionLine();
  TValueFormat format;
  const std::string fmt = Upper(tok[3]);
  if (fmt == "RI") format = TValueFormat::RI;
  else if (fmt == "MA") format = TValueFormat::MA;
  else if (fmt == "DB") format = TValueFormat::DB;
  else return badOptionLine();

  // The data lines are read in blocks of whole lines, on worker threads when
  // the file is large enough; the blocks are then joined in file order.
  const TDataBlockFormat blockFormat{twoPort ? std::size_t{9} : std::size_t{3}, factor, format};
  const char* const begin = all.data() + in.Position();
  const char* const end = all.data() + all.size();
  std::vector<TDataBlock> blocks = SplitDataBlocks(begin, end);
  ReadDataBlocks(blocks, blockFormat);

  std::size_t lineNo = in.LineNumber();  // lines before the block being joined
  // A bad line empties the set, so that no half-read network stays in use.
  auto fail = [&](const std::string& what, std::size_t line) {
    Clear();
    throw EConvertError(what + " (line " + std::to_string(line) + " of \"" + name + "\")");
  };
  bool skipped = false;  // the first line skipped for its count of numbers
  std::size_t skippedLine = 0, skippedCount = 0;
  std::size_t total = 0;
  for (const TDataBlock& b : blocks) total += b.Rows.Freq.size();
  if (blocks.size() > 1) {
    Freq.reserve(total);
    S11.reserve(total);
    if (twoPort) {
      S21.reserve(total);
      S12.reserve(total);
      S22.reserve(total);
    }
  }
  for (TDataBlock& b : blocks) {
    if (b.Fatal) std::rethrow_exception(b.Fatal);
    // A block read without knowing the point stored before it decided its
    // first duplicate and order tests alone; when its first frequency does
    // not lie above the point before the block, the block is read again
    // here, after it.
    if (!Freq.empty() && b.HasFirstFrequency &&
        (SameFrequency(b.FirstFrequency, Freq.back()) || !(b.FirstFrequency > Freq.back()))) {
      const double last = Freq.back();
      ReadDataBlock(b, blockFormat, &last);
    }
    if (blocks.size() == 1) {
      Freq.swap(b.Rows.Freq);
      S11.swap(b.Rows.S[0]);
      if (twoPort) {
        S21.swap(b.Rows.S[1]);
        S12.swap(b.Rows.S[2]);
        S22.swap(b.Rows.S[3]);
      }
    } else {
      Freq.insert(Freq.end(), b.Rows.Freq.begin(), b.Rows.Freq.end());
      S11.insert(S11.end(), b.Rows.S[0].begin(), b.Rows.S[0].end());
      if (twoPort) {
        S21.insert(S21.end(), b.Rows.S[1].begin(), b.Rows.S[1].end());
        S12.insert(S12.end(), b.Rows.S[2].begin(), b.Rows.S[2].end());
        S22.insert(S22.end(), b.Rows.S[3].begin(), b.Rows.S[3].end());
      }
    }
    if (b.HasSkipped && !skipped) {
      skipped = true;
      skippedLine = lineNo + b.SkippedLine;
      skippedCount = b.SkippedCount;
    }
    if (b.Failed) fail(b.FailMessage, lineNo + b.FailLine);
    lineNo += b.Lines;
  }
  FrequenciesChanged();
  if (Freq.size() >= 2) return true;
  const char* const kind = twoPort ? "two-port" : "one-port";
  const std::size_t wanted = twoPort ? 9 : 3;
  std::string reason = Freq.empty() ? "holds no data point" : "holds a single data point";
  reason += std::string(" of a ") + kind + " file (" + std::to_string(wanted) + " numbers a line)";
  if (skipped)
    reason += ": line " + std::to_string(skippedLine) + " holds " + std::to_string(skippedCount) +
              (skippedCount == 1 ? " number" : " numbers");
  return refuse(reason);
}

void TFixtParam::FrequenciesChanged() {
  // Only the inner frequencies decide the neighbour pair; NaN counts as out
  // of order.
  bool ascending = true;
  const std::size_t n = Freq.size();
  for (std::size_t k = 1; k + 2 < n; ++k) {
    if (!(Freq[k] <= Freq[k + 1])) {
      ascending = false;
      break;
    }
  }
  ascending_ = ascending;
  orderData_ = Freq.data();
  orderSize_ = Freq.size();
}

bool TFixtParam::FrequenciesAscending() const {
  // Lists changed behind the set's back are searched from the start.
  return ascending_ && orderData_ == Freq.data() && orderSize_ == Freq.size();
}

void TFixtParam::FindPair(double x, std::size_t& j, std::size_t& i) const {
  const std::size_t n = Freq.size();
  // The pair is (k, k + 1) for the first inner k + 1 (1 .. n - 2) whose
  // frequency lies above x, else the last pair. On ascending frequencies a
  // binary search finds the same point as the scan from the start.
  if (IsNoData(x)) {
    i = 1;
  } else if (n > 3 && FrequenciesAscending()) {
    const double* first = Freq.data() + 1;
    const double* last = Freq.data() + (n - 1);
    i = static_cast<std::size_t>(std::upper_bound(first, last, x) - Freq.data());
  } else {
    i = 1;
    while (i < n - 1 && x >= Freq[i]) ++i;
  }
  j = i - 1;
  // x on a frequency listed twice (measured twice) reads the first of its
  // points: the pair of the two, which reads its left point; just above
  // it the pair from the last of them on.
  while (j > 0 && Freq[j - 1] == Freq[j] && x == Freq[j]) {
    --i;
    --j;
  }
}

TComplex TFixtParam::InterpolateList(const std::vector<TComplex>& list, double x, std::size_t j,
                                     std::size_t i) const {
  if (list.size() != Freq.size()) return kMissingData;
  const double fj = Freq[j], fi = Freq[i];
  if (std::fabs(fi - fj) <= 1e-15) return list[j];
  const double t = (x - fj) / (fi - fj);
  return InterpolateComplex(list[j], list[i], t);
}

void TFixtParam::Interpolate(double freqMHz, TComplex& s11, TComplex& s21, TComplex& s12, TComplex& s22) const {
  s11 = s21 = s12 = s22 = kMissingData;
  if (Freq.size() < 2) return;
  std::size_t j = 0, i = 1;
  FindPair(freqMHz, j, i);
  s11 = InterpolateList(S11, freqMHz, j, i);
  if (TwoPort) {
    s21 = InterpolateList(S21, freqMHz, j, i);
    s12 = InterpolateList(S12, freqMHz, j, i);
    s22 = InterpolateList(S22, freqMHz, j, i);
  } else {
    s21 = s12 = s22 = TComplex(0.0, 0.0);
  }
}

TComplex TFixtParam::InterpolateReflection(double freqMHz, bool port2) const {
  if (Freq.size() < 2) return kMissingData;
  std::size_t j = 0, i = 1;
  FindPair(freqMHz, j, i);
  const std::vector<TComplex>& list = (port2 && !S22.empty()) ? S22 : S11;
  return InterpolateList(list, freqMHz, j, i);
}

TComplex InterpolateComplex(const TComplex& a, const TComplex& b, double t) {
  if (CIsZero(a) || CIsZero(b)) return a + t * (b - a);
  // At the end points the value is the point itself: return it as it is
  // rather than through its magnitude and phase, which would only add
  // rounding (and this is the common case of a calibration made on the
  // channel's own grid).
  if (t == 0.0) return a;
  if (t == 1.0) return b;
  // Magnitude and phase are interpolated apart. The phase step from a to b
  // is the angle of b * conj(a), which lies in -pi..pi as the difference of
  // the two angles does once it is brought into that range; the result is
  // a turned by t times that step and scaled to the interpolated magnitude.
  // A magnitude that becomes negative gives the point opposite the phase.
  const double ma = CAbs(a);
  const double mb = CAbs(b);
  const double cross = b.im * a.re - b.re * a.im;
  const double dot = b.re * a.re + b.im * a.im;
  double d = std::atan2(cross, dot);
  if (cross == 0.0 && dot < 0.0) {
    // An exact half turn goes the way the difference of the two angles
    // points, as it always has.
    d = std::atan2(b.im, b.re) - std::atan2(a.im, a.re);
    while (d > std::numbers::pi) d -= 2.0 * std::numbers::pi;
    while (d < -std::numbers::pi) d += 2.0 * std::numbers::pi;
  }
  const double magnitude = ma + t * (mb - ma);
  const double scale = magnitude / ma;
  const double theta = t * d;
  const double c = std::cos(theta);
  const double sn = std::sin(theta);
  return {scale * (a.re * c - a.im * sn), scale * (a.re * sn + a.im * c)};
}
