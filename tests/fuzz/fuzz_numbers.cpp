// The number readers against the standard library, and the INI float text.
//
// Input: one byte choosing what the rest is, then the rest.
// - Text (any selector): the readers IniTextToFloat, TryStrToFloat,
//   ParseFloat and ParseFloatList agree with each other and, for text that
//   is one plain decimal number, with std::from_chars bit for bit (a value
//   beyond the range is refused, one below it reads as 0, decided by the
//   number's true magnitude, compared with strtod). IniTextToInt agrees
//   with from_chars for decimal text.
// - The first eight bytes of the rest as a double: FloatToIniText of a
//   finite value reads back finite, within one unit of its 15th digit.
#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "core/ConvertError.h"
#include "core/FastIni.h"
#include "core/FixtParam.h"
#include "core/NumberFormat.h"

namespace {

using ovra::fuzz::TInput;

bool Digit(char c) { return c >= '0' && c <= '9'; }

// [+-] digits [. digits] [(e|E) [+-] digits], at least one mantissa digit:
// the grammar every reader shares (without blanks or ',').
bool PlainNumber(std::string_view s) {
  size_t i = 0, n = s.size(), mant = 0;
  if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
  while (i < n && Digit(s[i])) ++i, ++mant;
  if (i < n && s[i] == '.') {
    ++i;
    while (i < n && Digit(s[i])) ++i, ++mant;
  }
  if (mant == 0) return false;
  if (i < n && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
    size_t e = 0;
    while (i < n && Digit(s[i])) ++i, ++e;
    if (e == 0) return false;
  }
  return i == n;
}

// What a plain number must read as: false when it is beyond the range.
bool Expected(std::string_view s, double& out) {
  const bool negative = s[0] == '-';
  const size_t start = (s[0] == '+' || s[0] == '-') ? 1 : 0;
  const std::string_view u = s.substr(start);
  double v = 0.0;
  const auto r = std::from_chars(u.data(), u.data() + u.size(), v, std::chars_format::general);
  if (r.ec == std::errc::result_out_of_range) {
    // strtod tells overflow from underflow (the text holds no hex, inf or nan).
    const std::string copy(u);
    errno = 0;
    const double t = std::strtod(copy.c_str(), nullptr);
    if (std::isinf(t)) return false;
    v = 0.0;
  } else {
    FUZZ_CHECK(r.ec == std::errc() && r.ptr == u.data() + u.size());
  }
  out = negative ? -v : v;
  return true;
}

bool Same(double a, double b) { return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b); }

void CheckText(std::string_view text) {
  double ini = 7.0, tsf = 7.0;
  const bool iniOk = IniTextToFloat(text, ini);
  const bool tsfOk = TryStrToFloat(text, tsf);
  // The same grammar (blanks around, no ','): the same answer.
  FUZZ_CHECK(iniOk == tsfOk);
  FUZZ_CHECK(iniOk ? Same(ini, tsf) : (ini == 7.0 && tsf == 7.0));
  double pf = 0.0;
  bool pfOk = true;
  try {
    pf = ParseFloat(text);
  } catch (const EConvertError&) {
    pfOk = false;
  }
  if (PlainNumber(text)) {
    double want = 0.0;
    const bool inRange = Expected(text, want);
    FUZZ_CHECK_MSG(iniOk == inRange, std::string(text.substr(0, 200)));
    if (inRange) FUZZ_CHECK_MSG(Same(ini, want), std::string(text.substr(0, 200)));
    FUZZ_CHECK(pfOk == inRange);
    if (inRange) FUZZ_CHECK(Same(pf, want));
    std::vector<double> list;
    bool listOk = true;
    try {
      ParseFloatList(std::string(text) + " " + std::string(text), list);
    } catch (const EConvertError&) {
      listOk = false;
    }
    FUZZ_CHECK(listOk == inRange);
    if (inRange) FUZZ_CHECK(list.size() == 2 && Same(list[0], want) && Same(list[1], want));
  } else if (pfOk && text.find(',') == std::string_view::npos) {
    // ParseFloat trims more kinds of blanks; where it reads a number without
    // ',' the others read the same number once those blanks are gone.
    double again = 7.0;
    size_t b = 0, e = text.size();
    while (b < e && static_cast<unsigned char>(text[b]) <= ' ') ++b;
    while (e > b && static_cast<unsigned char>(text[e - 1]) <= ' ') --e;
    FUZZ_CHECK(IniTextToFloat(text.substr(b, e - b), again) && Same(again, pf));
  }
  std::vector<double> list;
  try {
    ParseFloatList(text, list);
  } catch (const EConvertError&) {
  }
  for (double v : list) FUZZ_CHECK(std::isfinite(v));
  if (iniOk) FUZZ_CHECK(std::isfinite(ini));

  // Integers: decimal text against from_chars.
  int32_t i32 = 5;
  const bool intOk = IniTextToInt(text, i32);
  std::string_view t = text;
  while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
  if (!t.empty() && t[0] != '$') {
    std::string_view u = t;
    if (u[0] == '+') u.remove_prefix(1);
    int32_t want = 0;
    const auto r = std::from_chars(u.data(), u.data() + u.size(), want);
    const bool wantOk = !u.empty() && (u[0] != '-' || t[0] != '+') && r.ec == std::errc() && r.ptr == u.data() + u.size();
    FUZZ_CHECK_MSG(intOk == wantOk, std::string(text.substr(0, 200)));
    if (wantOk) FUZZ_CHECK(i32 == want);
  }
  if (!intOk) FUZZ_CHECK(i32 == 5);
}

void CheckFloatText(double v) {
  const std::string text = FloatToIniText(v);
  double back = 0.0;
  if (std::isnan(v)) {
    FUZZ_CHECK(text == "NAN");
    return;
  }
  if (std::isinf(v)) {
    FUZZ_CHECK(text == (v > 0 ? "INF" : "-INF"));
    return;
  }
  FUZZ_CHECK_MSG(IniTextToFloat(text, back), text);
  FUZZ_CHECK(std::isfinite(back));
  if (v == 0.0) {
    FUZZ_CHECK(back == 0.0);
    return;
  }
  // Within one unit of the 15th significant digit.
  const double unit = std::pow(10.0, std::floor(std::log10(std::fabs(v))) - 14);
  FUZZ_CHECK_MSG(std::fabs(back - v) <= unit, text);
  // Written again, the text stays.
  FUZZ_CHECK(FloatToIniText(back) == text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TInput in(data, size);
  const uint8_t mode = in.Byte();
  const std::string_view rest = in.Rest();
  CheckText(rest);
  if (mode & 1) {
    uint64_t bits = 0;
    std::memcpy(&bits, rest.data(), std::min<size_t>(rest.size(), 8));
    CheckFloatText(std::bit_cast<double>(bits));
  }
  return 0;
}

void OvraFuzzWriteSeeds(const std::string& folder) {
  int n = 0;
  auto seed = [&](uint8_t mode, const std::string& text) {
    ovra::fuzz::WriteSeed(folder, "seed" + std::to_string(n++), std::string(1, static_cast<char>(mode)) + text);
  };
  // Texts the program writes, and values at the edges of the range.
  const double values[] = {0.0, -0.0, 1.0, 0.1, 1.0 / 3.0, 1e15, 1e-5, 123456789012345.6, -2.5e-300,
                           std::numeric_limits<double>::max(), std::numeric_limits<double>::min(),
                           std::numeric_limits<double>::denorm_min(), 1.797693134862315e308, 9.999999999999999e22};
  for (double v : values) {
    seed(0, FloatToIniText(v));
    seed(0, FormatPrintf("%+.9E", v));
    seed(0, FormatPrintf("%.11E", v));
    seed(0, FloatToStr(v));
    std::string bits(8, '\0');
    std::memcpy(bits.data(), &v, 8);
    seed(1, bits);
  }
  for (const char* t : {"1e400", "1e-400", "0.000e999", " 12 ", "-2147483648", "2147483647", "$FFFFFFFF", "1,5",
                        "0.00000000000000000001e1000000", "1 2\t3;4", "+.5", "5."})
    seed(0, t);
}
