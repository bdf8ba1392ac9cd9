#include "core/FixtParam.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <system_error>

#include "core/Pow10Table.h"
#include "platform/Paths.h"
#include "platform/SafeFile.h"

namespace {

constexpr bool IsBlankOrControl(char c) { return static_cast<unsigned char>(c) <= ' '; }

std::string_view Trim(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && IsBlankOrControl(s[b])) ++b;
  while (e > b && IsBlankOrControl(s[e - 1])) --e;
  return s.substr(b, e - b);
}

std::string NotANumberMessage(std::string_view piece) {
  return "'" + std::string(piece) + "' is not a valid floating point value";
}

// Eight ASCII digits read as one little-endian word.
inline bool IsEightDigits(uint64_t v) {
  return (((v + 0x4646464646464646ULL) | (v - 0x3030303030303030ULL)) & 0x8080808080808080ULL) == 0;
}
inline uint64_t ParseEightDigits(uint64_t v) {
  v -= 0x3030303030303030ULL;
  v = (v * 10) + (v >> 8);  // pairs of digits
  v = (((v & 0x000000FF000000FFULL) * (100 + (1000000ULL << 32))) +
       (((v >> 16) & 0x000000FF000000FFULL) * (1 + (10000ULL << 32)))) >>
      32;
  return static_cast<uint32_t>(v);
}
static_assert(std::endian::native == std::endian::little, "eight-digit parsing assumes a little-endian machine");

// Decimal significand w (nonzero, at most 19 digits) times 10^q as the
// nearest double, when that can be decided quickly: exactly with one IEEE
// operation for small w and q, else from a 128-bit product with the table of
// powers of ten. False when the rounding is too close to call from the
// product, or the result is subnormal or overflows: the caller then
// converts the text with the standard library.
bool FastDecimalToDouble(uint64_t w, int q, double& out) {
  static constexpr double kExact[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                        1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  if (w <= (uint64_t{1} << 53) && q >= -22 && q <= 22) {
    const double d = static_cast<double>(w);
    out = q >= 0 ? d * kExact[q] : d / kExact[-q];
    return true;
  }
  using ovra::pow10::kPow10;
  if (q < ovra::pow10::kPow10MinExp || q > ovra::pow10::kPow10MaxExp) return false;
  const auto& p = kPow10[q - ovra::pow10::kPow10MinExp];
  const int lz = std::countl_zero(w);
  const uint64_t wn = w << lz;
  // Top 128 bits of the 192-bit product wn * (hi, lo); exact for the table
  // value, which itself is within one unit of 5^q: the result is within two
  // units of its last bit.
  using u128 = unsigned __int128;
  const u128 top = static_cast<u128>(wn) * p.hi + ((static_cast<u128>(wn) * p.lo) >> 64);
  const uint64_t hi = static_cast<uint64_t>(top >> 64);
  const uint64_t mid = static_cast<uint64_t>(top);
  const int upper = static_cast<int>(hi >> 63);
  const int dropBits = upper + 9;  // bits of hi below the 53 bits and the round bit
  const uint64_t mask = (uint64_t{1} << dropBits) - 1;
  const uint64_t dropped = hi & mask;
  if ((dropped == 0 && mid <= 2) || (dropped == mask && mid >= ~uint64_t{0} - 2)) return false;
  const uint64_t m54 = hi >> dropBits;
  uint64_t m53 = (m54 >> 1) + (m54 & 1);
  int biased = 63 + upper + p.e2 - lz + 1023;
  if (m53 == (uint64_t{1} << 53)) {
    m53 >>= 1;
    ++biased;
  }
  if (biased <= 0 || biased >= 2047) return false;
  out = std::bit_cast<double>((static_cast<uint64_t>(biased) << 52) | (m53 & ((uint64_t{1} << 52) - 1)));
  return true;
}

// Converts a plain decimal number: optional sign, digits with at most one
// decimal point (at least one digit), optional exponent "e"/"E" with optional
// sign and at least one digit. The decimal point is '.', or also ',' when
// commaIsPoint. Nothing else is accepted: no blanks, no "inf" or "nan", no
// hexadecimal. Values too large for a double fail; values too small for one
// become zero.
//
// ScanDecimal reads such a number from the start of [begin, end) and returns
// where it stopped (nullptr when no number starts there); ParseDecimal wants
// the whole text to be the number.
const char* ScanDecimal(const char* begin, const char* end, bool commaIsPoint, double& out) {
  const std::string_view s(begin, static_cast<std::size_t>(end - begin));
  const std::size_t n = s.size();
  std::size_t p = 0;
  bool negative = false;
  if (p < n && (s[p] == '+' || s[p] == '-')) negative = s[p++] == '-';
  const std::size_t mantissaStart = p;
  std::size_t intDigits = 0, fracDigits = 0;
  std::size_t significantIntDigits = 0;  // integer digits from the first non-zero one
  std::size_t leadingFracZeros = 0;      // zeros after the point before the first non-zero
  bool seenNonZero = false;
  uint64_t w = 0;       // the first 19 significant digits
  int kept = 0;         // significant digits in w
  bool truncated = false;
  int scale = 0;        // power of ten of w's last digit, before the exponent
  while (p < n && static_cast<unsigned>(s[p] - '0') <= 9) {
    const unsigned d = static_cast<unsigned>(s[p] - '0');
    if (d != 0) seenNonZero = true;
    if (seenNonZero) {
      ++significantIntDigits;
      if (kept < 19) {
        w = w * 10 + d;
        ++kept;
      } else {
        if (d != 0) truncated = true;
        ++scale;
      }
    }
    ++intDigits;
    ++p;
  }
  bool hasComma = false;
  if (p < n && (s[p] == '.' || (commaIsPoint && s[p] == ','))) {
    hasComma = s[p] == ',';
    ++p;
    while (p < n) {
      // Eight digits at a time once the significant digits have begun.
      if (seenNonZero && kept + 8 <= 19 && p + 8 <= n) {
        uint64_t chunk;
        std::memcpy(&chunk, s.data() + p, 8);
        if (IsEightDigits(chunk)) {
          w = w * 100000000 + ParseEightDigits(chunk);
          kept += 8;
          scale -= 8;
          fracDigits += 8;
          p += 8;
          continue;
        }
      }
      const unsigned d = static_cast<unsigned>(s[p] - '0');
      if (d > 9) break;
      if (!seenNonZero) {
        if (d == 0) ++leadingFracZeros;
        else seenNonZero = true;
      }
      if (seenNonZero) {
        if (kept < 19) {
          w = w * 10 + d;
          ++kept;
          --scale;
        } else if (d != 0) {
          truncated = true;
        }
      } else {
        --scale;
      }
      ++fracDigits;
      ++p;
    }
  }
  if (intDigits + fracDigits == 0) return nullptr;
  long exponent = 0;
  if (p < n && (s[p] == 'e' || s[p] == 'E')) {
    ++p;
    bool expNegative = false;
    if (p < n && (s[p] == '+' || s[p] == '-')) expNegative = s[p++] == '-';
    std::size_t expDigits = 0;
    while (p < n && static_cast<unsigned>(s[p] - '0') <= 9) {
      if (exponent < 100000) exponent = exponent * 10 + (s[p] - '0');
      ++expDigits;
      ++p;
    }
    if (expDigits == 0) return nullptr;
    if (expNegative) exponent = -exponent;
  }
  const char* stop = begin + p;

  double v = 0.0;
  if (!seenNonZero) {
    out = negative ? -0.0 : 0.0;
    return stop;
  }
  if (!truncated && FastDecimalToDouble(w, static_cast<int>(exponent + scale), v)) {
    out = negative ? -v : v;
    return stop;
  }

  // from_chars takes neither '+' nor ','; hand it the mantissa with '.'.
  std::string_view digits = s.substr(mantissaStart, p - mantissaStart);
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
    const long lead = significantIntDigits > 0 ? static_cast<long>(significantIntDigits) - 1
                                               : -static_cast<long>(leadingFracZeros) - 1;
    if (exponent + lead >= 0) return nullptr;
    v = 0.0;
  } else if (r.ec != std::errc() || r.ptr != digits.data() + digits.size()) {
    return nullptr;
  }
  out = negative ? -v : v;
  return stop;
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

}  // namespace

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

bool TFixtParam::LoadS1P(const std::string& fileName) { return Load(fileName, false); }

bool TFixtParam::LoadS2P(const std::string& fileName) { return Load(fileName, true); }

bool TFixtParam::Load(const std::string& fileName, bool twoPort) {
  Clear();
  TwoPort = twoPort;
  const std::string name = CompleteFixtureFileName(fileName);
  std::string text;
  // A missing file, a folder or a file that cannot be read: nothing to load.
  if (!ovra::platform::ReadWholeFile(name, text)) return false;

  std::string_view all(text);
  if (all.substr(0, 3) == "\xEF\xBB\xBF") all.remove_prefix(3);  // UTF-8 byte order mark
  TTextLineReader in(all);
  std::string_view line;
  if (!ReadDataLine(in, line)) return false;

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
  if (count != 6 || tok[0] != "#" || Upper(tok[2]) != "S") return false;
  double factor = 0.0;
  const std::string unit = Upper(tok[1]);
  if (unit == "HZ") factor = 1.0;
  else if (unit == "KHZ") factor = 1e3;
  else if (unit == "MHZ") factor = 1e6;
  else if (unit == "GHZ") factor = 1e9;
  else return false;
  TValueFormat format;
  const std::string fmt = Upper(tok[3]);
  if (fmt == "RI") format = TValueFormat::RI;
  else if (fmt == "MA") format = TValueFormat::MA;
  else if (fmt == "DB") format = TValueFormat::DB;
  else return false;

  // Room for the points: at most one per remaining line.
  std::size_t lines = 1;
  for (const char *c = all.data() + in.Position(), *e = all.data() + all.size();
       (c = static_cast<const char*>(std::memchr(c, '\n', static_cast<std::size_t>(e - c)))) != nullptr; ++c)
    ++lines;
  Freq.reserve(lines);
  S11.reserve(lines);
  if (twoPort) {
    S21.reserve(lines);
    S12.reserve(lines);
    S22.reserve(lines);
  }

  // A bad line empties the set, so that no half-read network stays in use.
  auto fail = [&](const std::string& what) {
    const std::size_t lineNo = in.LineNumber();
    Clear();
    throw EConvertError(what + " (line " + std::to_string(lineNo) + " of \"" + name + "\")");
  };

  const std::size_t wanted = twoPort ? 9 : 3;
  const std::size_t pairs = twoPort ? 4 : 1;
  std::array<double, 9> v{};
  while (ReadDataLine(in, line)) {
    // Whatever follows a "!" is a comment.
    const std::size_t bang = line.find('!');
    if (bang != std::string_view::npos) line = Trim(line.substr(0, bang));
    if (line.size() > kMaxDataLineLength)
      fail("Line longer than " + std::to_string(kMaxDataLineLength) + " characters");
    std::size_t nv = 0;
    const char* c = line.data();
    const char* const e = c + line.size();
    while (c < e) {
      while (c < e && IsListSeparator(*c)) ++c;
      if (c == e) break;
      double x = 0.0;
      const char* stop = ScanDecimal(c, e, false, x);
      if (!stop || (stop < e && !IsListSeparator(*stop))) {
        const char* b = c;
        while (c < e && !IsListSeparator(*c)) ++c;
        fail(NotANumberMessage(std::string_view(b, static_cast<std::size_t>(c - b))));
      }
      if (nv < v.size()) v[nv] = x;
      ++nv;
      c = stop;
    }
    if (nv != wanted) continue;  // other networks, continued or incomplete lines
    const double f = v[0] * factor;
    const double fMHz = f * 1e-6;
    if (!std::isfinite(fMHz)) fail("Frequency out of range");
    if (!Freq.empty() && SameFrequency(fMHz, Freq.back())) continue;
    std::array<TComplex, 4> s;
    for (std::size_t k = 0; k < pairs; ++k) {
      s[k] = MakeValue(v[1 + 2 * k], v[2 + 2 * k], format);
      if (!std::isfinite(s[k].re) || !std::isfinite(s[k].im)) fail("Value out of range");
    }
    Freq.push_back(fMHz);
    S11.push_back(s[0]);
    if (twoPort) {
      S21.push_back(s[1]);
      S12.push_back(s[2]);
      S22.push_back(s[3]);
    }
  }
  FrequenciesChanged();
  return Freq.size() >= 2;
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
  if (std::isnan(x)) {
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
  const double pa = std::atan2(a.im, a.re);
  const double pb = std::atan2(b.im, b.re);
  double d = pb - pa;
  while (d > std::numbers::pi) d -= 2.0 * std::numbers::pi;
  while (d < -std::numbers::pi) d += 2.0 * std::numbers::pi;
  const double phase = pa + t * d;
  const double ma = CAbs(a);
  const double magnitude = ma + t * (CAbs(b) - ma);
  return {magnitude * std::cos(phase), magnitude * std::sin(phase)};
}
