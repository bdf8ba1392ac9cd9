/*
 * Turns numbers into text along two roads and reads them back. FormatPrintfV walks a printf
 * format, gathers each conversion in a TConversion and hands it with the next argument to a
 * formatter that ends in EmitField. FormatFloat picks a pattern section, counts its placeholders,
 * rounds the value for them and then walks the same section again to write the digits; it shares
 * the decimal form TDecimal with FloatToStr. Floating-point digits come from std::to_chars and are
 * parsed by std::from_chars, so the decimal point is '.' in every locale. The functions keep no
 * state between calls.
 */
#include "core/NumberFormat.h"
#include "core/NoData.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>
#include <vector>

// ---------------------------------------------------------------------------
// Arguments

int64_t TPrintfArg::AsSigned() const {
  switch (Kind) {
    case TKind::Signed:
      return Int;
    case TKind::Unsigned:
      // What C prints for an unsigned value passed to "%d": the bits of the
      // value read as the signed type of the same size.
      switch (Bytes) {
        // An unsigned 4-byte 4294967295 gives -1 here, while the same number held in 8 bytes stays
        // 4294967295.
        case 1: return static_cast<int8_t>(static_cast<uint8_t>(UInt));
        case 2: return static_cast<int16_t>(static_cast<uint16_t>(UInt));
        case 4: return static_cast<int32_t>(static_cast<uint32_t>(UInt));
        default: return static_cast<int64_t>(UInt);
      }
    case TKind::Float: {
      if (IsNoData(Float)) return 0;
      // The literal rounds to 2^63 as a double, so the test catches the first value that no longer
      // fits. Casting such a value to int64_t would be undefined, hence the clamping on both
      // sides.
      if (Float >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
      if (Float <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
      return static_cast<int64_t>(Float);
    }
    // Text is not parsed as a number; it counts as 0.
    case TKind::Text:
      return 0;
  }
  return 0;
}

uint64_t TPrintfArg::AsUnsigned() const {
  switch (Kind) {
    case TKind::Unsigned:
      return UInt;
    case TKind::Signed:
      // A negative int passed to "%u" prints as the unsigned value of the
      // same size, as in C.
      switch (Bytes) {
        // A 4-byte -1 gives 4294967295, a 1-byte -1 gives 255.
        case 1: return static_cast<uint8_t>(Int);
        case 2: return static_cast<uint16_t>(Int);
        case 4: return static_cast<uint32_t>(Int);
        default: return static_cast<uint64_t>(Int);
      }
    case TKind::Float: {
      // Unlike a negative integer, a negative floating value does not wrap around: it gives 0.
      if (IsNoData(Float) || Float <= 0.0) return 0;
      // The literal rounds to 2^64, the first double that does not fit in uint64_t.
      if (Float >= 18446744073709551615.0) return std::numeric_limits<uint64_t>::max();
      return static_cast<uint64_t>(Float);
    }
    case TKind::Text:
      return 0;
  }
  return 0;
}

double TPrintfArg::AsDouble() const {
  switch (Kind) {
    case TKind::Float: return Float;
    // Integers beyond 2^53 are rounded to the nearest double here.
    case TKind::Signed: return static_cast<double>(Int);
    case TKind::Unsigned: return static_cast<double>(UInt);
    case TKind::Text: return 0.0;
  }
  return 0.0;
}

namespace {

// ---------------------------------------------------------------------------
// printf-style formatting

struct TConversion {
  // The flags may contradict each other: left wins over zero in EmitField, and the formatters let
  // plus win over space.
  bool left = false;
  bool plus = false;
  bool space = false;
  bool alt = false;
  bool zero = false;
  int width = 0;
  int precision = -1;  // -1: not given
  int lengthBits = 0;  // 8 for "hh", 16 for "h", 0 otherwise
};

// Limits a '*' width or precision to a million either way, the same cap that written digits get.
// It also makes negating the result free of overflow.
int SaturatingInt(int64_t v) {
  if (v > 1000000) return 1000000;
  if (v < -1000000) return -1000000;
  return static_cast<int>(v);
}

// Pads prefix + body to the field width.
void EmitField(std::string& out, const TConversion& sp, std::string_view prefix, std::string_view body,
               bool zeroPadAllowed) {
  // The sign or "0x" comes separately from the body because zeros go between them and blanks go
  // before them: -5 in width 5 is "-0005" or "   -5". Text longer than the width is never cut.
  const size_t len = prefix.size() + body.size();
  const size_t width = static_cast<size_t>(std::max(sp.width, 0));
  if (len >= width) {
    out.append(prefix);
    out.append(body);
  } else if (sp.left) {
    out.append(prefix);
    out.append(body);
    out.append(width - len, ' ');
  } else if (sp.zero && zeroPadAllowed) {
    out.append(prefix);
    out.append(width - len, '0');
    out.append(body);
  } else {
    out.append(width - len, ' ');
    out.append(prefix);
    out.append(body);
  }
}

std::string UnsignedDigits(uint64_t v, int base, bool upper) {
  // The longest result, 64 digits in base 2, fits; to_chars adds no terminating zero, so the
  // string is built up to r.ptr.
  char buf[72];
  auto r = std::to_chars(buf, buf + sizeof buf, v, base);
  std::string s(buf, r.ptr);
  if (upper) {
    for (char& c : s) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  }
  return s;
}

// Works on sign and magnitude apart, so that precision zeros and field padding land between the
// sign and the digits. A null arg (the arguments ran out) formats as 0.
void FormatInteger(std::string& out, const TConversion& sp, char conv, const TPrintfArg* arg) {
  const bool isSigned = conv == 'd' || conv == 'i';
  bool negative = false;
  uint64_t magnitude = 0;
  if (isSigned) {
    int64_t v = arg ? arg->AsSigned() : 0;
    // "hh" and "h" cut the value to the short type before the sign is taken: 300 with "%hhd"
    // prints 44.
    if (sp.lengthBits == 8) v = static_cast<int8_t>(v);
    if (sp.lengthBits == 16) v = static_cast<int16_t>(v);
    negative = v < 0;
    // Negating in unsigned arithmetic also gives the right magnitude for the smallest int64_t,
    // whose negation would overflow as a signed value.
    magnitude = negative ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  } else {
    uint64_t v = arg ? arg->AsUnsigned() : 0;
    if (sp.lengthBits == 8) v = static_cast<uint8_t>(v);
    if (sp.lengthBits == 16) v = static_cast<uint16_t>(v);
    magnitude = v;
  }
  const int base = conv == 'o' ? 8 : (conv == 'x' || conv == 'X') ? 16 : 10;
  std::string body;
  // As in C, zero with an explicit precision of 0 has no digits at all.
  if (!(sp.precision == 0 && magnitude == 0)) body = UnsignedDigits(magnitude, base, conv == 'X');
  // The precision is the least number of digits: 7 with "%.3d" gives "007".
  if (sp.precision > 0 && static_cast<int>(body.size()) < sp.precision)
    body.insert(0, static_cast<size_t>(sp.precision) - body.size(), '0');
  std::string prefix;
  if (isSigned) {
    if (negative) prefix = "-";
    else if (sp.plus) prefix = "+";
    else if (sp.space) prefix = " ";
  } else if (sp.alt) {
    if (base == 16 && magnitude != 0) prefix = conv == 'X' ? "0X" : "0x";
    // Octal marks itself with one leading 0, unless precision zeros already supply it. The empty
    // body of "%#.0o" with 0 becomes "0".
    if (base == 8 && (body.empty() || body[0] != '0')) body.insert(0, "0");
  }
  // A given precision switches off the '0' flag for integers, as in C; the field is then filled
  // with blanks.
  EmitField(out, sp, prefix, body, sp.precision < 0);
}

// Digits of a finite, non-negative value in fixed notation.
std::string FixedDigits(double a, int precision) {
  // The largest double has 309 digits before the point, so the extra 340 characters hold them and
  // the point whatever the value.
  std::string buf(static_cast<size_t>(precision) + 340, '\0');
  auto r = std::to_chars(buf.data(), buf.data() + buf.size(), a, std::chars_format::fixed, precision);
  buf.resize(static_cast<size_t>(r.ptr - buf.data()));
  return buf;
}

// Digits of a finite, non-negative value in scientific notation
// ("d.ddde+XX", at least two exponent digits).
std::string ScientificDigits(double a, int precision) {
  // Besides the decimals there are only the first digit, the point and an exponent such as
  // "e+308".
  std::string buf(static_cast<size_t>(precision) + 40, '\0');
  auto r = std::to_chars(buf.data(), buf.data() + buf.size(), a, std::chars_format::scientific, precision);
  buf.resize(static_cast<size_t>(r.ptr - buf.data()));
  return buf;
}

// Reads the exponent back from ScientificDigits text: "1.5e-07" gives -7. from_chars accepts '-'
// but not '+', so the plus is stepped over first.
int ExponentOf(const std::string& sci) {
  const size_t e = sci.find('e');
  int x = 0;
  if (e != std::string::npos) {
    const char* b = sci.data() + e + 1;
    if (*b == '+') ++b;
    std::from_chars(b, sci.data() + sci.size(), x);
  }
  return x;
}

// Removes trailing zeros of the fraction (and a bare '.') before any exponent.
void StripFractionZeros(std::string& s) {
  // Without a point there is no fraction, and the zeros of "100" must stay.
  const size_t point = s.find('.');
  if (point == std::string::npos) return;
  size_t e = s.find('e');
  if (e == std::string::npos) e = s.size();
  size_t last = e;
  while (last > point + 1 && s[last - 1] == '0') --last;
  // Nothing but zeros followed the point, so the point goes too: "2.000" becomes "2" and
  // "1.500e+10" becomes "1.5e+10".
  if (last == point + 1) last = point;
  s.erase(last, e - last);
}

void FormatFloatConv(std::string& out, const TConversion& sp, char conv, const TPrintfArg* arg) {
  const double v = arg ? arg->AsDouble() : 0.0;
  const bool upper = conv == 'E' || conv == 'F' || conv == 'G';
  const char lower = static_cast<char>(upper ? conv - 'A' + 'a' : conv);
  std::string prefix;
  // signbit instead of v < 0 keeps the minus of -0.0. A NaN has a sign bit as well, but it is not
  // shown.
  if (std::signbit(v) && HasData(v)) prefix = "-";
  else if (sp.plus) prefix = "+";
  else if (sp.space) prefix = " ";

  if (!IsFinite(v)) {
    std::string body = IsNoData(v) ? "nan" : "inf";
    if (upper) body = IsNoData(v) ? "NAN" : "INF";
    // No zero padding here, or "inf" could come out as "00inf".
    EmitField(out, sp, prefix, body, false);
    return;
  }
  const double a = std::fabs(v);
  const int p = sp.precision < 0 ? 6 : sp.precision;
  std::string body;
  if (lower == 'f') {
    body = FixedDigits(a, p);
    if (sp.alt && p == 0) body += '.';
  } else if (lower == 'e') {
    body = ScientificDigits(a, p);
    if (sp.alt && p == 0) body.insert(1, ".");
  } else {  // 'g'
    // For 'g' the precision counts significant digits, and 0 is taken as 1.
    const int P = p == 0 ? 1 : p;
    // The exponent is read after rounding to P digits, since rounding can raise it: 999999.7 with
    // P = 6 becomes 1.00000e+06, so x is 6 and the scientific form is chosen.
    const int x = a == 0.0 ? 0 : ExponentOf(ScientificDigits(a, P - 1));
    if (P > x && x >= -4) {
      // Leaves P significant digits in fixed notation: 0.0001234 has x = -4, so P = 6 asks for 9
      // decimals, "0.000123400", which is then stripped to "0.0001234".
      body = FixedDigits(a, P - 1 - x);
      if (sp.alt && body.find('.') == std::string::npos) body += '.';
    } else {
      body = ScientificDigits(a, P - 1);
      if (sp.alt && body.find('.') == std::string::npos) body.insert(1, ".");
    }
    if (!sp.alt) StripFractionZeros(body);
  }
  // The body holds digits, a point and at most one exponent letter, so replacing every 'e' touches
  // nothing else.
  if (upper) std::replace(body.begin(), body.end(), 'e', 'E');
  EmitField(out, sp, prefix, body, true);
}

// "%s" also takes numbers, which are turned into text first. owned must outlive the view in text,
// so it is declared at function level. A missing argument gives an empty text, still padded to the
// width.
void FormatText(std::string& out, const TConversion& sp, const TPrintfArg* arg) {
  std::string owned;
  std::string_view text;
  if (arg) {
    if (arg->Kind == TPrintfArg::TKind::Text) {
      text = arg->Text;
    } else if (arg->Kind == TPrintfArg::TKind::Float) {
      owned = FloatToStr(arg->Float);
      text = owned;
    } else if (arg->Kind == TPrintfArg::TKind::Signed) {
      owned = std::to_string(arg->Int);
      text = owned;
    } else {
      owned = std::to_string(arg->UInt);
      text = owned;
    }
  }
  if (sp.precision >= 0 && text.size() > static_cast<size_t>(sp.precision))
    text = text.substr(0, static_cast<size_t>(sp.precision));
  EmitField(out, sp, {}, text, false);
}

// ---------------------------------------------------------------------------
// Decimal digits for the pattern formatter and FloatToStr

// value = 0.d1d2d3... x 10^exponent; digits hold no leading or trailing
// zeros and are empty for zero.
struct TDecimal {
  // 1250 is held as "125" with exponent 4, and 0.05 as "5" with exponent -1.
  std::string digits;
  int exponent = 0;
  bool negative = false;

  bool IsZero() const { return digits.empty(); }
  // Places outside the stored digits read as '0', on both sides. The callers rely on it for the
  // zeros after the point in 0.05 (negative index) and for the stripped zeros of 1250.
  char DigitAt(int index) const {
    return index >= 0 && index < static_cast<int>(digits.size()) ? digits[static_cast<size_t>(index)] : '0';
  }
  void StripZeros() {
    while (!digits.empty() && digits.back() == '0') digits.pop_back();
    // Zero has one form only, no digits and exponent 0, whatever was rounded away.
    if (digits.empty()) exponent = 0;
  }
  // Keeps the first keep digits, rounding half away from zero.
  void RoundAt(int keep) {
    if (IsZero() || keep >= static_cast<int>(digits.size())) return;
    // The last kept place lies more than one place left of the first digit, so the value is below
    // a tenth of its unit: 0.004 to one decimal has keep = -1 and becomes zero.
    if (keep < 0) {
      digits.clear();
      exponent = 0;
      return;
    }
    const bool up = digits[static_cast<size_t>(keep)] >= '5';
    digits.resize(static_cast<size_t>(keep));
    if (up) {
      int i = keep - 1;
      while (i >= 0 && digits[static_cast<size_t>(i)] == '9') digits[static_cast<size_t>(i--)] = '0';
      // The carry ran past the first digit, or keep was 0 and there is none. 9.96 to one decimal
      // turns "99" into "100" with exponent 2, which is 10; 0.06 turns "" into "1" with exponent
      // 0, which is 0.1.
      if (i < 0) {
        digits.insert(0, "1");
        ++exponent;
      } else {
        ++digits[static_cast<size_t>(i)];
      }
    }
    StripZeros();
  }
  // exponent digits stand before the point, so decimals more are kept: 12.345 to two decimals
  // keeps 2 + 2 digits and gives 12.35.
  void RoundToDecimals(int decimals) { RoundAt(exponent + decimals); }
};

// The value to 15 significant digits (correctly rounded from the binary
// value); not for infinities or NaN.
TDecimal ToDecimal15(double v) {
  TDecimal d;
  d.negative = std::signbit(v);
  const double a = std::fabs(v);
  if (a == 0.0) return d;
  // One digit before the point and 14 after it make 15. Later rounding starts from these digits,
  // not from the binary value: 2.675, stored slightly below that, reads as exactly 2.675 and gives
  // 2.68 with two decimals.
  const std::string s = ScientificDigits(a, 14);
  const size_t e = s.find('e');
  for (size_t i = 0; i < e; ++i)
    if (s[i] >= '0' && s[i] <= '9') d.digits += s[i];
  // The scientific form has one digit before the point and TDecimal has none, so 250 (2.5e+02)
  // gets exponent 3.
  d.exponent = ExponentOf(s) + 1;
  d.StripZeros();
  return d;
}

std::string NonFiniteText(double v) {
  if (IsNoData(v)) return "NAN";
  return v < 0 ? "-INF" : "INF";
}

// --- numeric patterns ---

struct TPatternInfo {
  // "#,##0.0#" gives intPh 4, intMin 1, decPh 2, decMin 1 and thousands set.
  int intPh = 0;     // digit placeholders before the decimal point
  int intMin = 0;    // integer digits always shown (from the first '0' on)
  int decPh = 0;     // digit placeholders after the decimal point
  int decMin = 0;    // decimals always shown (up to the last '0')
  bool thousands = false;
  bool scientific = false;
};

// Calls fn(kind, ch) for each element of a pattern section: kind 'q' for a
// literal character (also inside quotes), '0' or '#' for a digit
// placeholder, '.', ',' and 'E' (ch is the exponent's letter; the
// exponent's sign mode and zero count follow in expSign / expZeros).
template <class Fn>
void WalkSection(std::string_view s, Fn&& fn) {
  // ScanSection and RenderSection both read a section through this walk, so the placeholders
  // counted are exactly the ones filled later.
  bool seenPoint = false;
  bool seenExp = false;
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '"' || c == '\'') {
      size_t j = i + 1;
      while (j < s.size() && s[j] != c) fn('q', s[j++], 0, 0);
      // The loop's ++i then steps past the closing quote. An unclosed quote makes the rest of the
      // section literal.
      i = j;  // the closing quote (or the end)
      continue;
    }
    if (seenExp && (c == '0' || c == '#')) continue;  // digits after the exponent: ignored
    if (c == '0' || c == '#') {
      fn(c, c, 0, 0);
    } else if (c == '.') {
      // Further points are dropped, neither shown nor counted.
      if (!seenPoint) {
        seenPoint = true;
        fn('.', c, 0, 0);
      }
    } else if (c == ',') {
      fn(',', c, 0, 0);
    } else if ((c == 'E' || c == 'e') && !seenExp && i + 1 < s.size() && (s[i + 1] == '+' || s[i + 1] == '-')) {
      seenExp = true;
      const char sign = s[i + 1];
      int zeros = 0;
      size_t j = i + 2;
      while (j < s.size() && s[j] == '0') {
        ++zeros;
        ++j;
      }
      fn('E', c, sign, std::min(zeros, 4));
      // Continues after the exponent's zeros. An 'E' without a sign behind it does not get here
      // and is an ordinary literal.
      i = j - 1;
    } else {
      fn('q', c, 0, 0);
    }
  }
}

TPatternInfo ScanSection(std::string_view s) {
  TPatternInfo info;
  bool afterPoint = false;
  bool afterExp = false;
  int firstZero = -1;
  WalkSection(s, [&](char kind, char, char, int) {
    if (kind == '0' || kind == '#') {
      if (afterExp) return;
      if (!afterPoint) {
        // Remembers how many placeholders stand before the first '0'; from there on each place is
        // shown even if it holds a leading zero.
        if (kind == '0' && firstZero < 0) firstZero = info.intPh;
        ++info.intPh;
      } else {
        ++info.decPh;
        // Overwritten by each later '0', so a '#' before the last '0' is forced as well: "0.0#0"
        // always shows three decimals.
        if (kind == '0') info.decMin = info.decPh;
      }
    } else if (kind == '.') {
      if (!afterExp) afterPoint = true;
    } else if (kind == ',') {
      info.thousands = true;
    } else if (kind == 'E') {
      info.scientific = true;
      afterExp = true;
    }
  });
  // "#,##0" has its first '0' at index 3 of 4 placeholders, so one digit is always shown; "0##"
  // shows three.
  info.intMin = firstZero < 0 ? 0 : info.intPh - firstZero;
  return info;
}

// Returns one to three views into pattern (positive, negative, zero), which are valid only as long
// as its characters are. A ';' inside quotes does not split.
std::vector<std::string_view> SplitSections(std::string_view pattern) {
  std::vector<std::string_view> sections;
  size_t start = 0;
  char quote = 0;
  for (size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == ';') {
      sections.push_back(pattern.substr(start, i - start));
      start = i + 1;
      if (sections.size() == 2) break;
    }
  }
  // Runs for an empty or unsplit pattern too, so the caller can rely on sections[0].
  sections.push_back(pattern.substr(start));
  if (sections.size() == 3) {
    // a third ';' ends the zero section
    std::string_view z = sections[2];
    char q = 0;
    for (size_t i = 0; i < z.size(); ++i) {
      const char c = z[i];
      if (q) {
        if (c == q) q = 0;
      } else if (c == '"' || c == '\'') {
        q = c;
      } else if (c == ';') {
        sections[2] = z.substr(0, i);
        break;
      }
    }
  }
  return sections;
}

// Formats the magnitude of d (already rounded as the section shows it).
std::string RenderSection(std::string_view section, const TPatternInfo& info, const TDecimal& d, int expValue) {
  // Integer digits and decimals of the mantissa.
  std::string intDigits;
  std::string decDigits;
  if (info.scientific) {
    // A mantissa has at least one integer digit, even if the section has no placeholder for it.
    const int intCount = std::max(info.intPh, 1);
    for (int k = 0; k < intCount; ++k) intDigits += d.DigitAt(k);
    for (int j = 0; j < info.decPh; ++j) decDigits += d.DigitAt(intCount + j);
    // leading '#' placeholders of a zero mantissa show nothing
    if (d.IsZero()) intDigits.assign(static_cast<size_t>(std::min(info.intMin, intCount)), '0');
  } else {
    // A value below 1 yields no integer digits here; only intMin adds the zero. So 0.5 is "0.5"
    // with "0.##" but ".5" with "#.##".
    for (int k = 0; k < d.exponent; ++k) intDigits += d.DigitAt(k);
    for (int j = 0; j < info.decPh; ++j) decDigits += d.DigitAt(d.exponent + j);
    if (static_cast<int>(intDigits.size()) < info.intMin)
      intDigits.insert(0, static_cast<size_t>(info.intMin) - intDigits.size(), '0');
  }
  // Drops trailing zeros that stand on optional places: 1.5 with "0.0##" starts as "500" and ends
  // as "5".
  size_t shownDec = decDigits.size();
  while (shownDec > static_cast<size_t>(info.decMin) && decDigits[shownDec - 1] == '0') --shownDec;
  decDigits.resize(shownDec);

  const int nInt = static_cast<int>(intDigits.size());
  std::string out;
  bool intEmitted = false;
  int intIndex = 0;  // placeholder index before the point
  int decIndex = 0;
  bool afterPoint = false;
  bool afterExp = false;

  auto emitIntDigit = [&](int idx) {
    out += intDigits[static_cast<size_t>(idx)];
    // The separator follows a digit when a multiple of three digits remains to its right: 1234567
    // gets one after the 1 and one after the 4.
    const int right = nInt - 1 - idx;
    if (info.thousands && right > 0 && right % 3 == 0) out += ',';
  };
  auto emitOverflow = [&](int placeholders) {
    // digits that have no placeholder of their own go where the first one is
    const int extra = nInt - placeholders;
    // 12345 with the single placeholder of "0" writes 1234 here, and the placeholder itself then
    // takes the 5.
    for (int k = 0; k < extra; ++k) emitIntDigit(k);
    intEmitted = true;
  };

  WalkSection(section, [&](char kind, char ch, char expSign, int expZeros) {
    if (kind == 'q') {
      out += ch;
    } else if (kind == '0' || kind == '#') {
      if (afterExp) return;
      if (!afterPoint) {
        if (!intEmitted) emitOverflow(info.intPh);
        // Aligns digits and placeholders at their right ends. 42 in "####" gives -2 and -1 for the
        // first two, which show nothing, then 0 and 1. Literals keep their place: 1234 with
        // "00-00" is "12-34".
        const int idx = intIndex - (info.intPh - nInt);
        if (idx >= 0) emitIntDigit(idx);
        ++intIndex;
      } else {
        if (decIndex < static_cast<int>(decDigits.size())) out += decDigits[static_cast<size_t>(decIndex)];
        ++decIndex;
      }
    } else if (kind == '.') {
      if (afterExp) return;
      // Reached with a section such as ".00" that has no integer placeholder: 12.5 still shows its
      // 12 before the point.
      if (!intEmitted) emitOverflow(0);
      afterPoint = true;
      // With all decimals trimmed the point is left out too: 3 with "0.##" is "3".
      if (!decDigits.empty()) out += '.';
    } else if (kind == 'E') {
      if (!intEmitted) emitOverflow(0);
      afterExp = true;
      out += ch;
      // A '-' is always shown; a '+' only if the pattern asked for it with "E+".
      if (expValue < 0) out += '-';
      else if (expSign == '+') out += '+';
      std::string e = std::to_string(expValue < 0 ? -static_cast<int64_t>(expValue) : expValue);
      if (static_cast<int>(e.size()) < expZeros) e.insert(0, static_cast<size_t>(expZeros) - e.size(), '0');
      out += e;
    }
  });
  // A section without placeholders, point or exponent gets the integer digits after its literals.
  // A literal zero section has none to add, so its text stands alone.
  if (!intEmitted) emitOverflow(0);
  return out;
}

// Rounds |value| as the section shows it.
TDecimal RoundForSection(double value, const TPatternInfo& info, int& expValue) {
  TDecimal d = ToDecimal15(value);
  expValue = 0;
  if (info.scientific) {
    const int intCount = std::max(info.intPh, 1);
    d.RoundAt(intCount + info.decPh);
    // Taken after rounding, because a carry shifts the exponent: 9.996 with "0.00E+0" rounds to
    // "1" with exponent 2 and shows 1.00E+1. Zero keeps the exponent 0.
    if (!d.IsZero()) expValue = d.exponent - intCount;
  } else {
    d.RoundToDecimals(info.decPh);
  }
  return d;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// ---------------------------------------------------------------------------

std::string FormatPrintfV(std::string_view f, std::span<const TPrintfArg> args) {
  std::string out;
  out.reserve(f.size() + 16);
  size_t argIndex = 0;
  // Arguments are used strictly from left to right: a '*' width, a '*' precision, then the value.
  // Once they run out this gives null, which the users take as 0 or empty text.
  auto next = [&]() -> const TPrintfArg* { return argIndex < args.size() ? &args[argIndex++] : nullptr; };
  const size_t n = f.size();
  size_t i = 0;
  while (i < n) {
    const char c = f[i];
    if (c != '%') {
      out += c;
      ++i;
      continue;
    }
    // Kept so that an incomplete or unknown conversion can be copied out as written.
    const size_t start = i++;
    if (i < n && f[i] == '%') {
      out += '%';
      ++i;
      continue;
    }
    TConversion sp;
    for (; i < n; ++i) {
      const char fl = f[i];
      if (fl == '-') sp.left = true;
      else if (fl == '+') sp.plus = true;
      else if (fl == ' ') sp.space = true;
      else if (fl == '#') sp.alt = true;
      else if (fl == '0') sp.zero = true;
      else break;
    }
    if (i < n && f[i] == '*') {
      const TPrintfArg* a = next();
      int w = a ? SaturatingInt(a->AsSigned()) : 0;
      // A negative '*' width means left-aligned, as in C: -5 and 42 with "%*d" give "42" and three
      // blanks.
      if (w < 0) {
        sp.left = true;
        w = -w;
      }
      sp.width = w;
      ++i;
    } else {
      while (i < n && IsDigit(f[i])) sp.width = std::min(sp.width * 10 + (f[i++] - '0'), 1000000);
    }
    if (i < n && f[i] == '.') {
      ++i;
      if (i < n && f[i] == '*') {
        const TPrintfArg* a = next();
        const int p = a ? SaturatingInt(a->AsSigned()) : 0;
        // A negative '*' precision counts as not given, so the conversion uses its default.
        sp.precision = p < 0 ? -1 : p;
        ++i;
      } else {
        // A point without digits means precision 0, not the default.
        sp.precision = 0;
        while (i < n && IsDigit(f[i])) sp.precision = std::min(sp.precision * 10 + (f[i++] - '0'), 1000000);
      }
    }
    // length modifiers
    if (f.substr(i, 2) == "hh") {
      sp.lengthBits = 8;
      i += 2;
    } else if (f.substr(i, 3) == "I64" || f.substr(i, 3) == "I32") {
      // The size prefixes are only skipped, since the argument knows its own size. They must be
      // tested before the single 'I' below, or their digits would be taken for the conversion.
      i += 3;
    } else if (i < n && f[i] == 'h') {
      sp.lengthBits = 16;
      ++i;
    } else if (f.substr(i, 2) == "ll") {
      i += 2;
    } else if (i < n && std::strchr("lLqjztI", f[i]) != nullptr && f[i] != '\0') {
      // strchr also finds its string's terminating zero, so the condition excludes a '\0' in the
      // format.
      ++i;
    }
    if (i >= n) {
      // The format ended inside a conversion; its text is kept, so "50%" prints as "50%".
      out.append(f.substr(start));
      break;
    }
    const char conv = f[i++];
    switch (conv) {
      case 'd':
      case 'i':
      case 'u':
      case 'o':
      case 'x':
      case 'X':
        FormatInteger(out, sp, conv, next());
        break;
      case 'e':
      case 'E':
      case 'f':
      case 'F':
      case 'g':
      case 'G':
        FormatFloatConv(out, sp, conv, next());
        break;
      case 'c': {
        const TPrintfArg* a = next();
        const char ch = static_cast<char>(a ? a->AsSigned() : 0);
        EmitField(out, sp, {}, std::string_view(&ch, 1), false);
        break;
      }
      case 's':
        FormatText(out, sp, next());
        break;
      case 'n':
        // Nothing is written through the argument, but it is used up so that later conversions
        // still get theirs.
        next();
        break;
      default:
        out.append(f.substr(start, i - start));
        break;
    }
  }
  return out;
}

std::string FormatFloat(std::string_view pattern, double value) {
  // Comes before any pattern work, because ToDecimal15 needs a finite value.
  if (!IsFinite(value)) return NonFiniteText(value);
  if (pattern.empty()) return FloatToStr(value);
  const std::vector<std::string_view> sections = SplitSections(pattern);
  auto sectionOrEmpty = [&](size_t k) -> std::string_view { return k < sections.size() ? sections[k] : std::string_view(); };

  const bool negative = value < 0.0;
  std::string_view section = sections[0];
  bool ownNegative = false;
  // An empty negative section counts as absent: the first one is used and gets a minus at the end.
  if (negative && !sectionOrEmpty(1).empty()) {
    section = sections[1];
    ownNegative = true;
  }
  TPatternInfo info = ScanSection(section);
  int expValue = 0;
  TDecimal d = RoundForSection(value, info, expValue);
  // Zero is decided after rounding, so -0.04 with "0.0;(0.0);zero" shows "zero". The zero section
  // has its own placeholders and must be scanned anew.
  if (d.IsZero() && !sectionOrEmpty(2).empty()) {
    section = sections[2];
    info = ScanSection(section);
    d = RoundForSection(0.0, info, expValue);
    return RenderSection(section, info, d, expValue);
  }
  std::string text = RenderSection(section, info, d, expValue);
  // A section of its own for negative values carries its own sign or brackets. A value rounded to
  // zero gets no minus: -0.04 with "0.0" is "0.0".
  if (negative && !ownNegative && !d.IsZero()) text.insert(0, "-");
  return text;
}

std::string FloatToStr(double value) {
  if (!IsFinite(value)) return NonFiniteText(value);
  const TDecimal d = ToDecimal15(value);
  // Negative zero also gives "0", as the sign is added only below.
  if (d.IsZero()) return "0";
  std::string out;
  if (d.negative) out += '-';
  const int x = d.exponent - 1;  // exponent of the first digit
  const int n = static_cast<int>(d.digits.size());
  // Fixed notation covers magnitudes from 0.0001 up to below 1E15; outside it 0.00001 becomes
  // "1E-5" and 1.5e20 becomes "1.5E20".
  if (x >= -4 && x < 15) {
    if (d.exponent <= 0) {
      out += "0.";
      // Fills the places between the point and the first digit: 0.00012 has exponent -3, so three
      // zeros precede "12".
      out.append(static_cast<size_t>(-d.exponent), '0');
      out += d.digits;
    } else {
      for (int k = 0; k < d.exponent; ++k) out += d.DigitAt(k);
      if (n > d.exponent) {
        out += '.';
        out.append(d.digits, static_cast<size_t>(d.exponent), std::string::npos);
      }
    }
  } else {
    out += d.digits[0];
    if (n > 1) {
      out += '.';
      out.append(d.digits, 1, std::string::npos);
    }
    out += 'E';
    out += std::to_string(x);
  }
  return out;
}

// Checks the whole syntax by hand before converting. Only blanks are trimmed, and value is left
// untouched whenever the result is false.
bool TryStrToFloat(std::string_view text, double& value) {
  size_t b = 0;
  size_t e = text.size();
  while (b < e && text[b] == ' ') ++b;
  while (e > b && text[e - 1] == ' ') --e;
  std::string_view s = text.substr(b, e - b);
  if (s.empty()) return false;
  size_t i = 0;
  bool negative = false;
  if (s[0] == '+' || s[0] == '-') {
    negative = s[0] == '-';
    ++i;
  }
  // The sign stays outside the text given to from_chars and is applied at the end.
  const size_t numberStart = i;
  size_t mantissaDigits = 0;
  bool nonZeroDigit = false;
  while (i < s.size() && IsDigit(s[i])) {
    nonZeroDigit |= s[i] != '0';
    ++mantissaDigits;
    ++i;
  }
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && IsDigit(s[i])) {
      nonZeroDigit |= s[i] != '0';
      ++mantissaDigits;
      ++i;
    }
  }
  // "5." and ".5" pass, a lone "." or sign does not.
  if (mantissaDigits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t expDigits = 0;
    while (i < s.size() && IsDigit(s[i])) {
      ++expDigits;
      ++i;
    }
    if (expDigits == 0) return false;
  }
  if (i != s.size()) return false;

  // from_chars takes no '+' but the syntax is checked above; it reads the
  // general (fixed or scientific) form only, never "inf", "nan" or hex.
  double v = 0.0;
  const char* first = s.data() + numberStart;
  const char* last = s.data() + s.size();
  const auto r = std::from_chars(first, last, v, std::chars_format::general);
  if (r.ptr != last) return false;
  if (r.ec == std::errc::result_out_of_range) {
    // Zero times any power of ten is zero, however large the exponent: "0e999".
    if (!nonZeroDigit) {
      v = 0.0;
    } else {
      // Tell underflow from overflow by the position of the first
      // significant digit.
      long long pos = 0;  // decimal exponent of the first significant digit
      size_t k = 0;
      const std::string_view num(first, static_cast<size_t>(last - first));
      long long intDigits = 0;
      bool seenPoint = false;
      bool found = false;
      long long leadingFractionZeros = 0;
      for (; k < num.size() && num[k] != 'e' && num[k] != 'E'; ++k) {
        const char c = num[k];
        if (c == '.') {
          seenPoint = true;
          continue;
        }
        if (!found && c != '0') found = true;
        if (!seenPoint) {
          // Counts from the first nonzero digit on, so leading zeros do not raise the magnitude.
          if (found) ++intDigits;
        } else if (!found) {
          ++leadingFractionZeros;
        }
      }
      long long expo = 0;
      if (k < num.size()) {
        size_t j = k + 1;
        bool expNeg = false;
        // num[j] exists, since the syntax check above demanded at least one exponent digit.
        if (num[j] == '+' || num[j] == '-') expNeg = num[j++] == '-';
        // Saturates at 1e17, beyond any text's length.
        for (; j < num.size(); ++j)
          if (expo < 100000000000000000LL) expo = expo * 10 + (num[j] - '0');
        if (expNeg) expo = -expo;
      }
      // "12e400" has two integer digits, so pos = 1 + 400 and the text is refused. "0.001e-400"
      // has two zeros after the point, so pos = -3 - 400 and the result is 0. Out-of-range values
      // lie far from 1 on either side, so the sign of pos decides.
      pos = (intDigits > 0 ? intDigits - 1 : -(leadingFractionZeros + 1)) + expo;
      if (pos > 0) return false;  // beyond the range of a double
      v = 0.0;                    // too small: zero
    }
  } else if (r.ec != std::errc()) {
    return false;
  }
  if (!IsFinite(v)) return false;
  value = negative ? -v : v;
  return true;
}
