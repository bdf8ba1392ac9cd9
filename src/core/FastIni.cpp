#include "core/FastIni.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/ChunkedRead.h"
#include "core/FitText.h"
#include "core/TaskThreads.h"
#include "core/TextCodec.h"
#include "platform/Paths.h"
#include "platform/SafeFile.h"
#include "core/NoData.h"

// ---------------------------------------------------------------------------
// THashedStringList

namespace {

constexpr size_t kMinBuckets = 256;

// Characters with a code of 32 or below count as blanks.
std::string_view TrimBlanks(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= 32) ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= 32) --e;
  return s.substr(b, e - b);
}

size_t BucketCountFor(size_t n) {
  size_t b = kMinBuckets;
  while (b < n) b <<= 1;
  return b;
}

}  // namespace

std::string_view THashedStringList::NamePart(std::string_view line) {
  const void* eq = std::memchr(line.data(), '=', line.size());
  if (!eq) return {};
  return line.substr(0, static_cast<size_t>(static_cast<const char*>(eq) - line.data()));
}

uint32_t THashedStringList::HashOf(std::string_view key) {
  uint32_t h = 0;
  auto step = [&h](uint32_t c) {
    h += 0x13A29653u;
    h *= c;
    h += h >> 16;
  };
  const unsigned char* p = reinterpret_cast<const unsigned char*>(key.data());
  size_t n = key.size();
  size_t i = 0;
  while (i < n) {
    unsigned char c = p[i];
    if (c < 0x80) {
      step(c);
      ++i;
      continue;
    }
    // Decode one UTF-8 sequence into its UTF-16 code units; a byte that
    // starts no valid sequence counts as a unit of its own value.
    uint32_t cp = 0;
    size_t len = 0;
    if ((c & 0xE0) == 0xC0) { cp = c & 0x1F; len = 2; }
    else if ((c & 0xF0) == 0xE0) { cp = c & 0x0F; len = 3; }
    else if ((c & 0xF8) == 0xF0) { cp = c & 0x07; len = 4; }
    bool ok = len > 0 && i + len <= n;
    for (size_t k = 1; ok && k < len; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) ok = false;
      else cp = (cp << 6) | (p[i + k] & 0x3F);
    }
    if (!ok) {
      step(c);
      ++i;
      continue;
    }
    if (cp >= 0x10000) {
      cp -= 0x10000;
      step(0xD800 + (cp >> 10));
      step(0xDC00 + (cp & 0x3FF));
    } else {
      step(cp);
    }
    i += len;
  }
  return h;
}

void THashedStringList::Insert(Index& index, bool byName, int32_t i) {
  std::string_view key = FItems[static_cast<size_t>(i)];
  if (byName) {
    const void* eq = std::memchr(key.data(), '=', key.size());
    if (!eq) return;
    key = key.substr(0, static_cast<size_t>(static_cast<const char*>(eq) - key.data()));
  }
  uint32_t h = HashOf(key);
  size_t b = h & (index.Heads.size() - 1);
  index.Hashes[static_cast<size_t>(i)] = h;
  // Later lines go in front, so a chain walk meets the highest index first.
  index.Next[static_cast<size_t>(i)] = index.Heads[b];
  index.Heads[b] = i;
}

void THashedStringList::Rebuild(Index& index, bool byName) {
  size_t n = FItems.size();
  index.Heads.assign(BucketCountFor(n), -1);
  index.Next.assign(n, -1);
  index.Hashes.assign(n, 0);
  for (size_t i = 0; i < n; ++i) Insert(index, byName, static_cast<int32_t>(i));
  index.Valid = true;
}

int32_t THashedStringList::Find(Index& index, bool byName, std::string_view key) {
  if (!index.Valid) Rebuild(index, byName);
  uint32_t h = HashOf(key);
  for (int32_t i = index.Heads[h & (index.Heads.size() - 1)]; i >= 0; i = index.Next[static_cast<size_t>(i)]) {
    if (index.Hashes[static_cast<size_t>(i)] != h) continue;
    const std::string_view line = FItems[static_cast<size_t>(i)];
    std::string_view k = byName ? NamePart(line) : line;
    if (k == key) return i;
  }
  return -1;
}

void THashedStringList::Add(std::string line) {
  FOwned.push_back(std::move(line));
  AddView(FOwned.back());
}

void THashedStringList::AddView(std::string_view line) {
  FItems.push_back(line);
  int32_t i = static_cast<int32_t>(FItems.size() - 1);
  // An append keeps a valid index valid: the new line simply goes in front
  // of its chain. The table is rebuilt larger once it gets crowded.
  for (int pass = 0; pass < 2; ++pass) {
    Index& index = pass == 0 ? FValueHash : FNameHash;
    if (!index.Valid) continue;
    if (FItems.size() > index.Heads.size() * 2) {
      index.Valid = false;
      continue;
    }
    index.Next.push_back(-1);
    index.Hashes.push_back(0);
    Insert(index, pass == 1, i);
  }
}

void THashedStringList::Delete(size_t index) {
  if (index >= FItems.size()) return;
  FItems.erase(FItems.begin() + static_cast<std::ptrdiff_t>(index));
  FValueHash.Valid = false;
  FNameHash.Valid = false;
}

void THashedStringList::Clear() {
  std::vector<std::string_view>().swap(FItems);
  std::deque<std::string>().swap(FOwned);
  FValueHash = Index{};
  FNameHash = Index{};
}

int32_t THashedStringList::IndexOf(std::string_view text) { return Find(FValueHash, false, text); }

int32_t THashedStringList::IndexOfName(std::string_view name) { return Find(FNameHash, true, name); }

// ---------------------------------------------------------------------------
// Number, hexadecimal and date text forms

namespace {

int HexValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Decodes hexadecimal text into the stream from its position on, as the
// store's binary reader does. Returns the bytes from the position to the
// stream's end.
int32_t DecodeHexInto(std::string_view text, TMemoryStream& stream) {
  if (text.empty()) return 0;
  size_t n = text.size() / 2;
  size_t p = stream.Position();
  // A position beyond the end still gets room for all n bytes.
  size_t newSize = std::max(stream.Size() + n, p + n);
  stream.SetSize(newSize);
  uint8_t* dst = stream.Data() + p;
  const unsigned char* src = reinterpret_cast<const unsigned char*>(text.data());
  static const auto kTable = [] {
    std::array<int8_t, 256> t{};
    for (int c = 0; c < 256; ++c) t[static_cast<size_t>(c)] = static_cast<int8_t>(HexValue(static_cast<unsigned char>(c)));
    return t;
  }();
  size_t k = 0;
  for (; k < n; ++k) {
    int hi = kTable[src[2 * k]];
    int lo = kTable[src[2 * k + 1]];
    if ((hi | lo) < 0) break;
    dst[k] = static_cast<uint8_t>((hi << 4) | lo);
  }
  // After a malformed pair the rest of the decoded range is zero, never
  // whatever the stream held there before.
  if (k < n) std::memset(dst + k, 0, n - k);
  stream.SetPosition(p);
  size_t result = stream.Size() - p;
  return result > static_cast<size_t>(std::numeric_limits<int32_t>::max()) ? std::numeric_limits<int32_t>::max()
                                                                          : static_cast<int32_t>(result);
}

// Upper-case hexadecimal digits of n bytes into out (2 n characters).
void EncodeHexInto(const uint8_t* data, size_t n, char* out) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  size_t i = 0;
#if defined(__SSE2__)
  // Sixteen bytes at a time: each nibble n becomes n + '0', plus 7 above 9.
  const __m128i low4 = _mm_set1_epi8(0x0F), nine = _mm_set1_epi8(9), zero = _mm_set1_epi8('0'),
                letters = _mm_set1_epi8('A' - '0' - 10);
  auto digits = [&](__m128i v) {
    return _mm_add_epi8(_mm_add_epi8(v, zero), _mm_and_si128(_mm_cmpgt_epi8(v, nine), letters));
  };
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
    const __m128i hi = digits(_mm_and_si128(_mm_srli_epi16(v, 4), low4));
    const __m128i lo = digits(_mm_and_si128(v, low4));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i), _mm_unpacklo_epi8(hi, lo));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i + 16), _mm_unpackhi_epi8(hi, lo));
  }
#endif
  for (; i < n; ++i) {
    out[2 * i] = kDigits[data[i] >> 4];
    out[2 * i + 1] = kDigits[data[i] & 0x0F];
  }
}

std::string EncodeHex(const uint8_t* data, size_t n) {
  std::string out(2 * n, '\0');
  EncodeHexInto(data, n, out.data());
  return out;
}

// Days since 1970-01-01 <-> civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int64_t& y, int& m, int& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = yoe + era * 400 + (m <= 2);
}

constexpr int64_t kUnixEpochDay = 25569;  // 1970-01-01 as a day number
constexpr int64_t kMsPerDay = 86400000;

// Splits a date-time into its day number and milliseconds of the day.
bool SplitDateTime(TDateTime dt, int64_t& day, int64_t& ms) {
  if (!IsFinite(dt) || std::fabs(dt) > 3.0e6) return false;
  double whole = std::trunc(dt);
  day = static_cast<int64_t>(whole);
  ms = static_cast<int64_t>(std::llround(std::fabs(dt - whole) * kMsPerDay));
  if (ms >= kMsPerDay) ms = kMsPerDay - 1;
  return true;
}

TDateTime JoinDateTime(int64_t day, int64_t ms) {
  double t = static_cast<double>(ms) / kMsPerDay;
  return day >= 0 ? static_cast<double>(day) + t : static_cast<double>(day) - t;
}

std::string DateText(int64_t day) {
  int64_t y;
  int m, d;
  CivilFromDays(day - kUnixEpochDay, y, m, d);
  if (y < 1 || y > 9999) return {};
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", static_cast<int>(y), m, d);
  return buf;
}

std::string TimeText(int64_t ms) {
  int64_t s = ms / 1000;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", static_cast<int>(s / 3600), static_cast<int>(s / 60 % 60),
                static_cast<int>(s % 60));
  return buf;
}

// Reads exactly `digits` decimal digits.
bool TakeNumber(std::string_view& s, size_t minDigits, size_t maxDigits, int& value) {
  size_t k = 0;
  value = 0;
  while (k < s.size() && k < maxDigits && s[k] >= '0' && s[k] <= '9') value = value * 10 + (s[k++] - '0');
  if (k < minDigits) return false;
  s.remove_prefix(k);
  return true;
}

bool TakeChar(std::string_view& s, char c) {
  if (s.empty() || s[0] != c) return false;
  s.remove_prefix(1);
  return true;
}

// "yyyy-mm-dd"
bool ParseDate(std::string_view& s, int64_t& day) {
  int y, m, d;
  if (!TakeNumber(s, 4, 4, y) || !TakeChar(s, '-') || !TakeNumber(s, 1, 2, m) || !TakeChar(s, '-') ||
      !TakeNumber(s, 1, 2, d))
    return false;
  if (y < 1 || m < 1 || m > 12 || d < 1) return false;
  static constexpr int kDays[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  if (d > kDays[m - 1] || (m == 2 && d == 29 && !leap)) return false;
  day = DaysFromCivil(y, m, d) + kUnixEpochDay;
  return true;
}

// "hh:nn[:ss[.zzz]]"
bool ParseTime(std::string_view& s, int64_t& ms) {
  int h, n, sec = 0, milli = 0;
  if (!TakeNumber(s, 1, 2, h) || !TakeChar(s, ':') || !TakeNumber(s, 1, 2, n)) return false;
  if (TakeChar(s, ':')) {
    if (!TakeNumber(s, 1, 2, sec)) return false;
    if (TakeChar(s, '.') && !TakeNumber(s, 1, 3, milli)) return false;
  }
  if (h > 23 || n > 59 || sec > 59) return false;
  ms = ((int64_t(h) * 60 + n) * 60 + sec) * 1000 + milli;
  return true;
}

}  // namespace

std::string FloatToIniText(double value) {
  if (IsNoData(value)) return "NAN";
  if (IsInfinite(value)) return value > 0 ? "INF" : "-INF";
  if (value == 0.0) return "0";
  // 15 significant digits, correctly rounded, independent of the locale.
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific, 14);
  std::string_view sci(buf, static_cast<size_t>(res.ptr - buf));  // d.ddddddddddddddde[+-]xx
  size_t ePos = sci.find('e');
  std::string digits;
  digits.push_back(sci[0]);
  digits.append(sci.substr(2, ePos - 2));
  int exp = 0;
  std::from_chars(sci.data() + ePos + (sci[ePos + 1] == '+' ? 2 : 1), sci.data() + sci.size(), exp);
  // Between 1.797693134862315E308 and the largest double the 15 digits
  // round up past the range and the text would not read back: such values
  // are written as the largest 15-digit text that does.
  if (exp == 308 && digits > "179769313486231") digits = "179769313486231";
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

  std::string out;
  if (value < 0) out.push_back('-');
  if (exp < -4 || exp >= 15) {
    out.push_back(digits[0]);
    if (digits.size() > 1) {
      out.push_back('.');
      out.append(digits, 1);
    }
    out.push_back('E');
    if (exp < 0) out.push_back('-');
    out.append(std::to_string(std::abs(exp)));
  } else if (exp >= 0) {
    size_t intDigits = static_cast<size_t>(exp) + 1;
    if (digits.size() <= intDigits) {
      out.append(digits);
      out.append(intDigits - digits.size(), '0');
    } else {
      out.append(digits, 0, intDigits);
      out.push_back('.');
      out.append(digits, intDigits);
    }
  } else {
    out.append("0.");
    out.append(static_cast<size_t>(-exp - 1), '0');
    out.append(digits);
  }
  return out;
}

bool IniTextToInt(std::string_view text, int32_t& value) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  if (text.empty()) return false;
  if (text[0] == '$') {
    text.remove_prefix(1);
    if (text.empty()) return false;
    uint64_t v = 0;
    for (char c : text) {
      int h = HexValue(static_cast<unsigned char>(c));
      if (h < 0) return false;
      v = (v << 4) | static_cast<uint64_t>(h);
      if (v > 0xFFFFFFFFull) return false;
    }
    // Hexadecimal text gives the 32-bit pattern: $FFFFFFFF is -1.
    value = static_cast<int32_t>(static_cast<uint32_t>(v));
    return true;
  }
  bool negative = false;
  if (text[0] == '+' || text[0] == '-') {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return false;
  int64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
    if (v > int64_t(1) << 31) return false;
  }
  if (negative) v = -v;
  if (v > std::numeric_limits<int32_t>::max() || v < std::numeric_limits<int32_t>::min()) return false;
  value = static_cast<int32_t>(v);
  return true;
}

bool IniTextToFloat(std::string_view text, double& value) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  // Grammar: [+-] digits [. digits] [(E|e) [+-] digits], at least one
  // mantissa digit.
  size_t i = 0, n = text.size();
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  size_t mantStart = i;
  size_t intDigits = 0, fracDigits = 0;
  while (i < n && text[i] >= '0' && text[i] <= '9') ++i, ++intDigits;
  if (i < n && text[i] == '.') {
    ++i;
    while (i < n && text[i] >= '0' && text[i] <= '9') ++i, ++fracDigits;
  }
  if (intDigits + fracDigits == 0) return false;
  size_t mantEnd = i;
  // The exponent saturates far beyond any text's length, so that the
  // magnitude decided below is right however the number is spelled.
  constexpr int64_t kExpLimit = 100000000000000000;  // 1e17: ten times it still fits
  int64_t expValue = 0;
  if (i < n && (text[i] == 'E' || text[i] == 'e')) {
    ++i;
    bool expNeg = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) expNeg = text[i++] == '-';
    size_t expDigits = 0;
    while (i < n && text[i] >= '0' && text[i] <= '9') {
      if (expValue < kExpLimit) expValue = expValue * 10 + (text[i] - '0');
      ++i, ++expDigits;
    }
    if (expDigits == 0) return false;
    if (expNeg) expValue = -expValue;
  }
  if (i != n) return false;

  // from_chars takes no leading '+'; hand it the unsigned number.
  std::string_view number = text.substr(mantStart);
  double v = 0.0;
  auto res = std::from_chars(number.data(), number.data() + number.size(), v, std::chars_format::general);
  if (res.ec == std::errc::result_out_of_range) {
    // Tell underflow (reads as 0) from overflow (an error) by the decimal
    // exponent of the first significant digit.
    std::string_view mant = text.substr(mantStart, mantEnd - mantStart);
    int64_t lead = -1;  // index of the first significant digit, '.' skipped
    int64_t pos = 0;
    for (char c : mant) {
      if (c == '.') continue;
      if (c != '0') {
        lead = pos;
        break;
      }
      ++pos;
    }
    if (lead >= 0 && static_cast<int64_t>(intDigits) - 1 - lead + expValue >= 0) return false;
    v = 0.0;
  } else if (res.ec != std::errc() || res.ptr != number.data() + number.size()) {
    return false;
  }
  value = negative ? -v : v;
  return true;
}

// ---------------------------------------------------------------------------
// TCustomIniFile: typed values on top of ReadString and WriteString

int32_t TCustomIniFile::ReadInteger(const std::string& section, const std::string& ident, int32_t def) {
  std::string text = ReadString(section, ident, std::string());
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'X' || text[1] == 'x')) text.replace(0, 2, "$");
  int32_t v;
  return IniTextToInt(text, v) ? v : def;
}

void TCustomIniFile::WriteInteger(const std::string& section, const std::string& ident, int32_t value) {
  WriteString(section, ident, std::to_string(value));
}

bool TCustomIniFile::ReadBool(const std::string& section, const std::string& ident, bool def) {
  return ReadInteger(section, ident, def ? 1 : 0) != 0;
}

void TCustomIniFile::WriteBool(const std::string& section, const std::string& ident, bool value) {
  WriteString(section, ident, value ? "1" : "0");
}

int32_t TCustomIniFile::ReadBinaryStream(const std::string& section, const std::string& name, TMemoryStream& value) {
  std::string text = ReadString(section, name, std::string());
  return DecodeHexInto(text, value);
}

TDateTime TCustomIniFile::ReadDate(const std::string& section, const std::string& name, TDateTime def) {
  std::string text = ReadString(section, name, std::string());
  std::string_view s = TrimBlanks(text);
  int64_t day;
  if (!ParseDate(s, day) || !s.empty()) return def;
  return static_cast<double>(day);
}

TDateTime TCustomIniFile::ReadDateTime(const std::string& section, const std::string& name, TDateTime def) {
  std::string text = ReadString(section, name, std::string());
  std::string_view s = TrimBlanks(text);
  int64_t day = 0, ms = 0;
  std::string_view t = s;
  if (ParseTime(t, ms) && t.empty()) return JoinDateTime(0, ms);
  if (!ParseDate(s, day)) return def;
  if (!s.empty()) {
    if (s[0] != ' ' && s[0] != 'T') return def;
    s.remove_prefix(1);
    if (!ParseTime(s, ms) || !s.empty()) return def;
  }
  return JoinDateTime(day, ms);
}

double TCustomIniFile::ReadFloat(const std::string& section, const std::string& name, double def) {
  std::string text = ReadString(section, name, std::string());
  if (text.empty()) return def;
  // Either ',' or '.' is taken as the decimal separator.
  std::replace(text.begin(), text.end(), ',', '.');
  double v;
  return IniTextToFloat(text, v) ? v : def;
}

TDateTime TCustomIniFile::ReadTime(const std::string& section, const std::string& name, TDateTime def) {
  std::string text = ReadString(section, name, std::string());
  std::string_view s = TrimBlanks(text);
  int64_t ms;
  if (!ParseTime(s, ms) || !s.empty()) return def;
  return JoinDateTime(0, ms);
}

void TCustomIniFile::WriteBinaryStream(const std::string& section, const std::string& name, TMemoryStream& value) {
  size_t pos = value.Position();
  size_t n = value.Size() > pos ? value.Size() - pos : 0;
  WriteString(section, name, n ? EncodeHex(value.Data() + pos, n) : std::string());
}

void TCustomIniFile::WriteDate(const std::string& section, const std::string& name, TDateTime value) {
  int64_t day, ms;
  WriteString(section, name, SplitDateTime(value, day, ms) ? DateText(day) : std::string());
}

void TCustomIniFile::WriteDateTime(const std::string& section, const std::string& name, TDateTime value) {
  int64_t day, ms;
  std::string text;
  if (SplitDateTime(value, day, ms)) {
    text = DateText(day);
    if (!text.empty()) text += " " + TimeText(ms);
  }
  WriteString(section, name, text);
}

void TCustomIniFile::WriteFloat(const std::string& section, const std::string& name, double value) {
  WriteString(section, name, FloatToIniText(value));
}

void TCustomIniFile::WriteTime(const std::string& section, const std::string& name, TDateTime value) {
  int64_t day, ms;
  WriteString(section, name, SplitDateTime(value, day, ms) ? TimeText(ms) : std::string());
}

// ---------------------------------------------------------------------------
// TFastIni

TFastIni::TFastIni(const std::string& fileName) : TCustomIniFile(fileName) { LoadValues(); }

TFastIni::~TFastIni() = default;

THashedStringList* TFastIni::FindSection(std::string_view section) {
  int32_t i = FSections.IndexOf(section);
  return i < 0 ? nullptr : FSectionLists[static_cast<size_t>(i)].get();
}

bool TFastIni::FindValue(std::string_view section, std::string_view ident, std::string_view& value) {
  THashedStringList* lines = FindSection(section);
  if (!lines) return false;
  int32_t k = lines->IndexOfName(ident);
  if (k < 0) return false;
  value = (*lines)[static_cast<size_t>(k)].substr(ident.size() + 1);
  return true;
}

THashedStringList& TFastIni::AddSection(const std::string& section) {
  FSections.Add(section);
  FSectionLists.push_back(std::make_unique<THashedStringList>());
  return *FSectionLists.back();
}

THashedStringList& TFastIni::SectionForWrite(const std::string& section) {
  THashedStringList* lines = FindSection(section);
  return lines ? *lines : AddSection(section);
}

bool TFastIni::SectionExists(const std::string& section) { return FSections.IndexOf(section) >= 0; }

std::string TFastIni::ReadString(const std::string& section, const std::string& ident, const std::string& def) {
  std::string_view v;
  return FindValue(section, ident, v) ? std::string(v) : def;
}

void TFastIni::WriteString(const std::string& section, const std::string& ident, const std::string& value) {
  std::string line;
  line.reserve(ident.size() + 1 + value.size());
  line.append(ident).push_back('=');
  line.append(value);
  SectionForWrite(section).Add(std::move(line));
}

void TFastIni::WriteRawString(const std::string& section, const std::string& value) {
  SectionForWrite(section).Add(value);
}

int32_t TFastIni::ReadBinaryStream(const std::string& section, const std::string& name, TMemoryStream& value) {
  // Decodes straight from the stored line: binary blocks can be large.
  std::string_view v;
  if (!FindValue(section, name, v)) return 0;
  return DecodeHexInto(v, value);
}

void TFastIni::WriteBinaryStream(const std::string& section, const std::string& name, TMemoryStream& value) {
  // The line is made in place: binary blocks can be large.
  const size_t pos = value.Position();
  const size_t n = value.Size() > pos ? value.Size() - pos : 0;
  std::string line(name.size() + 1 + 2 * n, '\0');
  std::memcpy(line.data(), name.data(), name.size());
  line[name.size()] = '=';
  if (n) EncodeHexInto(value.Data() + pos, n, line.data() + name.size() + 1);
  SectionForWrite(section).Add(std::move(line));
}

void TFastIni::ReadSection(const std::string& section, std::vector<std::string>& names) {
  names.clear();
  THashedStringList* lines = FindSection(section);
  if (!lines) return;
  names.reserve(lines->Count());
  for (std::string_view line : lines->Items()) names.emplace_back(THashedStringList::NamePart(line));
}

void TFastIni::ReadSections(std::vector<std::string>& sections) {
  sections.clear();
  sections.reserve(FSections.Count());
  for (std::string_view name : FSections.Items()) sections.emplace_back(name);
}

void TFastIni::ReadSectionValues(const std::string& section, std::vector<std::string>& lines) {
  lines.clear();
  THashedStringList* list = FindSection(section);
  if (!list) return;
  lines.reserve(list->Count());
  for (std::string_view line : list->Items()) lines.emplace_back(line);
}

void TFastIni::EraseSection(const std::string& section) {
  int32_t i = FSections.IndexOf(section);
  if (i < 0) return;
  FSections.Delete(static_cast<size_t>(i));
  FSectionLists.erase(FSectionLists.begin() + i);
}

void TFastIni::DeleteKey(const std::string& section, const std::string& ident) {
  int32_t i = FSections.IndexOf(section);
  if (i < 0) return;
  THashedStringList& lines = *FSectionLists[static_cast<size_t>(i)];
  int32_t k = lines.IndexOfName(ident);
  if (k < 0) return;
  lines.Delete(static_cast<size_t>(k));
  if (lines.Count() == 0) {
    FSections.Delete(static_cast<size_t>(i));
    FSectionLists.erase(FSectionLists.begin() + i);
  }
}

bool TFastIni::ValueExists(const std::string& section, const std::string& ident) {
  THashedStringList* lines = FindSection(section);
  return lines && lines->IndexOfName(ident) >= 0;
}

void TFastIni::Clear() {
  FSections.Clear();
  FSectionLists.clear();
  FLead.clear();
  FFileText.reset();
  FCutShort = false;
  FCutNote.clear();
  FDamagedLine = 0;
  FRowBeforeDamage = 0;
  FNoSetting = false;
}

namespace {

// The line (from 1) on which offset lies in text: one more than the line
// ends before it (CR LF, a lone CR or a lone LF).
size_t LineAt(std::string_view text, size_t offset) {
  size_t line = 1;
  for (size_t i = 0; i < offset && i < text.size(); ++i)
    if (text[i] == '\n' || (text[i] == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n'))) ++line;
  return line;
}

// What is wrong with a file whose text (up to a NUL, when nul says one
// ended it) lost its closing line: a NUL that ended the text early, nothing
// at all, lines after the closing line, or the closing line missing.
std::string CutShortNote(std::string_view text, bool nul) {
  const std::string closing = "\"" + std::string(kIniClosingMark) + "\"";
  if (nul) return "Line " + std::to_string(LineAt(text, text.size())) + " holds a NUL character.";
  if (text.empty()) return "The file is empty.";
  if (TrimBlanks(text).empty()) return "The file holds nothing but blanks.";
  size_t closingLine = 0;
  size_t line = 1;
  for (size_t from = 0; from <= text.size();) {
    size_t to = text.find_first_of("\r\n", from);
    if (to == std::string_view::npos) to = text.size();
    if (TrimBlanks(text.substr(from, to - from)) == kIniClosingMark) closingLine = line;
    if (to == text.size()) break;
    from = to + (text[to] == '\r' && to + 1 < text.size() && text[to + 1] == '\n' ? 2 : 1);
    ++line;
  }
  if (closingLine != 0)
    return "Lines follow the closing line " + closing + " (line " + std::to_string(closingLine) +
           "), which must be the file's last line.";
  return "The file's last line must be " + closing + ".";
}

}  // namespace

TIniLoadTuning& IniLoadTuning() {
  static TIniLoadTuning tuning;
  return tuning;
}

void TFastIni::LoadValues() {
  Clear();
  if (FFileName.empty() || !ovra::platform::FileExists(FFileName)) return;
  if (LoadLarge()) return;
  std::string bytes;
  std::string error;
  if (!ovra::platform::ReadWholeFile(FFileName, bytes, &error)) throw EFileError(error);
  ParseFileBytes(bytes);
}

void TFastIni::ParseFileBytes(std::string_view bytes) {
  auto startsWith = [&bytes](const char* mark, size_t n) {
    return bytes.size() >= n && std::memcmp(bytes.data(), mark, n) == 0;
  };
  std::string text;
  std::string_view view;
  // A NUL character ends the text.
  bool nulCut = false;
  auto cutAtNul = [&nulCut](std::string_view& v) {
    if (const void* nul = std::memchr(v.data(), 0, v.size())) {
      v = v.substr(0, static_cast<size_t>(static_cast<const char*>(nul) - v.data()));
      nulCut = true;
    }
  };
  if (startsWith("\xEF\xBB\xBF", 3)) {
    view = bytes.substr(3);
    cutAtNul(view);
  } else if (startsWith("\xFF\xFE", 2) || startsWith("\xFE\xFF", 2)) {
    text = Utf16ToUtf8(bytes.substr(2), bytes[0] == '\xFE');
    view = text;
    cutAtNul(view);
  } else {
    // Cut before the conversion, which makes no NUL.
    view = bytes;
    cutAtNul(view);
    if (!IsAscii(view)) {
      text = Cp1252ToUtf8(view);
      view = text;
    }
  }
  // A file that stops inside the byte-order mark lost its end too.
  const bool inMark = bytes.size() < 3 && std::string_view("\xEF\xBB\xBF").starts_with(bytes);
  FCutShort = inMark || IniTextCutShort(view);
  if (FCutShort) FCutNote = CutShortNote(view, nulCut);
  const bool textLines = ParseText(view);
  FNoSetting = FSections.Count() == 0 && (textLines || nulCut);
  KeepLeadOnlyWithSections();
}

void TFastIni::KeepLeadOnlyWithSections() {
  if (FSections.Count() == 0) FLead.clear();
}

namespace {

// What a file line holds once trimmed.
enum class TLineKind : uint8_t { None, Section, Text, Key };
struct TLineParts {
  TLineKind Kind = TLineKind::None;
  std::string_view A;  // the section name, the whole line, or the key's name
  std::string_view B;  // the key's value
};

// Blanks around a line, and around the name and the value of a key, are
// dropped; so are empty lines and comments. A line with "=" but no blank
// to drop is kept as it stands.
TLineParts ClassifyLine(std::string_view line) {
  line = TrimBlanks(line);
  if (line.empty() || line[0] == ';') return {};
  if (line.size() >= 2 && line.front() == '[' && line.back() == ']')
    return {TLineKind::Section, TrimBlanks(line.substr(1, line.size() - 2)), {}};
  const void* eq = std::memchr(line.data(), '=', line.size());
  if (!eq) return {TLineKind::Text, line, {}};
  size_t at = static_cast<size_t>(static_cast<const char*>(eq) - line.data());
  std::string_view name = TrimBlanks(line.substr(0, at));
  std::string_view value = TrimBlanks(line.substr(at + 1));
  if (name.size() == at && value.size() == line.size() - at - 1) return {TLineKind::Text, line, {}};
  return {TLineKind::Key, name, value};
}

// Follows the lines of a file that carries the end marks, in order, and
// notes the first one its writer cannot have written there. The writer
// puts key lines and rows (lines without "=", written as they stand) in
// sections of their own and nothing before the first header, so one
// changed character that breaks a header ("[Open]" read as "[OpenU") or a
// key ("=" read as another character) leaves a row among keys, a row that
// begins with "[", a line before the first header or, where rows follow,
// a key among rows. Comments and blank lines may stand anywhere: lines that
// begin with ";", which the store drops, and lines that begin with "#",
// which people add as comments too (the store keeps them as lines of their
// own, which no key name matches and no table reads as a row of numbers).
class TLineCheck {
 public:
  void Take(const TLineParts& parts) {
    ++FLine;
    if (FDamaged != 0 || parts.Kind == TLineKind::None) return;
    if (parts.Kind != TLineKind::Section && !parts.A.empty() && parts.A.front() == '#') return;
    if (parts.Kind == TLineKind::Section) {
      FInSection = true;
      FSectionHolds = TLineKind::None;
      return;
    }
    // A line kept as it stands may still hold "=": then it is a key.
    const bool key =
        parts.Kind == TLineKind::Key || std::memchr(parts.A.data(), '=', parts.A.size()) != nullptr;
    const TLineKind kind = key ? TLineKind::Key : TLineKind::Text;
    if (!FInSection || (!key && parts.A.front() == '[') ||
        (FSectionHolds != TLineKind::None && FSectionHolds != kind)) {
      FDamaged = FLine;
      if (key) FRowBefore = FLastRow;
    } else {
      FSectionHolds = kind;
      if (!key) FLastRow = FLine;
    }
  }
  // The first damaged line (from 1), or 0.
  size_t Damaged() const { return FDamaged; }
  // When that line is a key among rows, the last row before it (either of
  // the two may be the one that changed); else 0.
  size_t RowBefore() const { return FRowBefore; }

 private:
  size_t FLine = 0;
  size_t FDamaged = 0;
  size_t FRowBefore = 0;
  size_t FLastRow = 0;
  bool FInSection = false;
  TLineKind FSectionHolds = TLineKind::None;  // Key or Text once a line said
};

// A line that is no blank line, comment or section header.
bool IsTextLine(const TLineParts& parts) {
  return (parts.Kind == TLineKind::Text || parts.Kind == TLineKind::Key) && (parts.A.empty() || parts.A.front() != '#');
}

// The list line of a Text or Key line.
std::string LineText(const TLineParts& parts) {
  if (parts.Kind == TLineKind::Text) return std::string(parts.A);
  std::string key;
  key.reserve(parts.A.size() + 1 + parts.B.size());
  key.append(parts.A).push_back('=');
  key.append(parts.B);
  return key;
}

// A header starts a section; other lines go to the current one, or before
// the first header to lead.
void AddLine(TFastIni& ini, const TLineParts& parts, THashedStringList*& current, std::vector<std::string>& lead) {
  if (parts.Kind == TLineKind::None) return;
  if (parts.Kind == TLineKind::Section) {
    current = &ini.AddSection(std::string(parts.A));
    return;
  }
  if (!current) {
    lead.push_back(LineText(parts));
    return;
  }
  current->Add(LineText(parts));
}

// One chunk of a large file: read, checked and searched for line ends on
// its own thread.
struct TLoadChunk {
  size_t Begin = 0, End = 0;
  bool NonAscii = false;                  // a byte of 128 or above
  size_t FirstNul = std::string::npos;    // the first NUL (file offset)
  std::vector<size_t> Breaks;             // offsets of every CR and LF, in order
};

// Gathers into locals and stores once: the chunks lie side by side, and
// threads writing next to each other all along would share cache lines.
void ScanChunk(const char* data, TLoadChunk& c) {
  size_t i = c.Begin;
  unsigned char high = 0;
  std::vector<size_t> breaks;
  size_t firstNul = std::string::npos;
  auto one = [&](size_t at) {
    const unsigned char ch = static_cast<unsigned char>(data[at]);
    high |= ch;
    if (ch == '\r' || ch == '\n')
      breaks.push_back(at);
    else if (ch == 0 && firstNul == std::string::npos)
      firstNul = at;
  };
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n'), zero = _mm_setzero_si128();
  __m128i acc = zero;
  for (; i + 16 <= c.End; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
    acc = _mm_or_si128(acc, v);
    const __m128i hit =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)), _mm_cmpeq_epi8(v, zero));
    unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hit));
    while (mask) {
      one(i + static_cast<size_t>(std::countr_zero(mask)));
      mask &= mask - 1;
    }
  }
  if (_mm_movemask_epi8(acc) != 0) high |= 0x80;
#endif
  for (; i < c.End; ++i) one(i);
  c.NonAscii = (high & 0x80) != 0;
  c.FirstNul = firstNul;
  c.Breaks = std::move(breaks);
}

}  // namespace

bool TFastIni::LoadLarge() {
  const TIniLoadTuning tuning = IniLoadTuning();
  ovra::platform::TFileReader file;
  if (!file.Open(FFileName)) return false;
  const uint64_t size64 = file.Size();
  if (size64 < tuning.ParallelFrom || size64 == 0 || size64 > std::numeric_limits<size_t>::max() / 2) return false;
  const size_t size = static_cast<size_t>(size64);
  const size_t chunkBytes = std::max<size_t>(tuning.ChunkBytes, 1);

  // Read and scan the chunks: every CR and LF found, NUL and bytes beyond
  // ASCII noted. Left uninitialised: every byte is read over.
  std::unique_ptr<char[]> buffer(new char[size]);
  std::vector<TLoadChunk> chunks((size + chunkBytes - 1) / chunkBytes);
  for (size_t k = 0; k < chunks.size(); ++k) {
    chunks[k].Begin = k * chunkBytes;
    chunks[k].End = std::min(size, chunks[k].Begin + chunkBytes);
  }
  char* data = buffer.get();
  // A failed or short read, or a file that grew meanwhile, is read again
  // the plain way, which also reports the error.
  if (!ReadInChunks(file, data, size, chunkBytes, [&](size_t k, size_t, size_t) { ScanChunk(data, chunks[k]); }))
    return false;
  bool nonAscii = false;
  size_t end = size;
  for (const TLoadChunk& c : chunks) {
    nonAscii = nonAscii || c.NonAscii;
    if (c.FirstNul < end) end = c.FirstNul;
  }
  const std::string_view bytes(data, size);
  size_t begin = 0;
  if (bytes.starts_with("\xEF\xBB\xBF")) {
    begin = 3;
  } else if (nonAscii || bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF")) {
    // Text to convert first: the plain way, from the bytes read.
    ParseFileBytes(bytes);
    return true;
  }
  if (end < begin) end = begin;
  FCutShort = IniTextCutShort(bytes.substr(begin, end - begin));
  if (FCutShort) FCutNote = CutShortNote(bytes.substr(begin, end - begin), end < size);

  // The lines: one from the start of the text, one after every CR or LF
  // but the CR of a CR LF, each to the next CR or LF; the text ends at the
  // first NUL. Each chunk takes the lines after its own line ends, on its
  // own thread; in chunk order they are the file's lines in order.
  const size_t n = chunks.size();
  std::vector<size_t> firstBreakFrom(n + 1, std::string::npos);
  for (size_t k = n; k-- > 0;)
    firstBreakFrom[k] = chunks[k].Breaks.empty() ? firstBreakFrom[k + 1] : chunks[k].Breaks.front();
  std::vector<std::vector<TLineParts>> lines(n);
  TTaskThreads::Instance().Run(n, [&](size_t k) {
    std::vector<TLineParts> out;  // moved in at the end, as in ScanChunk
    const std::vector<size_t>& breaks = chunks[k].Breaks;
    out.reserve(breaks.size() + 1);
    auto take = [&](size_t from, size_t to) {
      to = std::min(to, end);
      out.push_back(ClassifyLine(bytes.substr(from, to - from)));
    };
    if (k == 0 && begin < end) take(begin, firstBreakFrom[0]);
    for (size_t i = 0; i < breaks.size(); ++i) {
      const size_t q = breaks[i];
      if (q >= end) break;
      if (data[q] == '\r' && q + 1 < end && data[q + 1] == '\n') continue;
      if (q + 1 >= end) break;
      take(q + 1, i + 1 < breaks.size() ? breaks[i + 1] : firstBreakFrom[k + 1]);
    }
    lines[k] = std::move(out);
  });

  bool textLines = false;
  for (const std::vector<TLineParts>& chunkLines : lines)
    textLines = textLines || std::any_of(chunkLines.begin(), chunkLines.end(), IsTextLine);
  if (IniTextMarked(bytes.substr(begin, end - begin))) {
    TLineCheck check;
    for (const std::vector<TLineParts>& chunkLines : lines)
      for (const TLineParts& l : chunkLines) check.Take(l);
    FDamagedLine = check.Damaged();
    FRowBeforeDamage = check.RowBefore();
  }

  // The lines before the first section, as ParseLine keeps them.
  for (size_t k = 0, i = 0; k < n; ++k, i = 0) {
    for (; i < lines[k].size() && lines[k][i].Kind != TLineKind::Section; ++i)
      if (lines[k][i].Kind == TLineKind::Text || lines[k][i].Kind == TLineKind::Key)
        FLead.push_back(LineText(lines[k][i]));
    if (i < lines[k].size()) break;
  }

  // The sections in order, each with the run of lines after its header;
  // each list is sized once for its run. A line kept as it stands points
  // into the file's text, which the store keeps.
  struct TRun {
    THashedStringList* List;
    size_t FromChunk, FromLine;  // the first line after the header
    size_t ToChunk, ToLine;      // the next header, or the end
  };
  std::vector<TRun> runs;
  for (size_t k = 0; k < n; ++k) {
    for (size_t i = 0; i < lines[k].size(); ++i) {
      if (lines[k][i].Kind != TLineKind::Section) continue;
      if (!runs.empty()) {
        runs.back().ToChunk = k;
        runs.back().ToLine = i;
      }
      runs.push_back({&AddSection(std::string(lines[k][i].A)), k, i + 1, n, 0});
    }
  }
  for (const TRun& run : runs) {
    auto each = [&](auto&& f) {
      for (size_t k = run.FromChunk; k <= run.ToChunk && k < n; ++k) {
        const size_t from = k == run.FromChunk ? run.FromLine : 0;
        const size_t to = k == run.ToChunk ? run.ToLine : lines[k].size();
        for (size_t i = from; i < to; ++i) f(lines[k][i]);
      }
    };
    size_t count = 0;
    each([&](const TLineParts& l) { count += l.Kind == TLineKind::Text || l.Kind == TLineKind::Key; });
    run.List->Reserve(count);
    each([&](const TLineParts& l) {
      if (l.Kind == TLineKind::Text)
        run.List->AddView(l.A);
      else if (l.Kind == TLineKind::Key)
        run.List->Add(LineText(l));
    });
  }
  FNoSetting = runs.empty() && (textLines || end < size);
  KeepLeadOnlyWithSections();
  FFileText = std::move(buffer);
  return true;
}

bool TFastIni::ParseText(std::string_view text) {
  THashedStringList* current = nullptr;
  std::optional<TLineCheck> check;
  if (IniTextMarked(text)) check.emplace();
  bool textLines = false;
  auto line = [&](std::string_view l) {
    const TLineParts parts = ClassifyLine(l);
    if (check) check->Take(parts);
    textLines = textLines || IsTextLine(parts);
    AddLine(*this, parts, current, FLead);
  };
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    // The line ends at CR LF, a lone CR or a lone LF.
    const char* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
    const char* stop = lf ? lf : end;
    const char* cr = static_cast<const char*>(std::memchr(p, '\r', static_cast<size_t>(stop - p)));
    if (cr) {
      line(std::string_view(p, static_cast<size_t>(cr - p)));
      p = (cr + 1 < end && cr[1] == '\n') ? cr + 2 : cr + 1;
    } else {
      line(std::string_view(p, static_cast<size_t>(stop - p)));
      p = lf ? lf + 1 : end;
    }
  }
  if (check) {
    FDamagedLine = check->Damaged();
    FRowBeforeDamage = check->RowBefore();
  }
  return textLines;
}

void TFastIni::ParseLine(std::string_view line, THashedStringList*& current) {
  AddLine(*this, ClassifyLine(line), current, FLead);
}

void TFastIni::SetStrings(const std::vector<std::string>& lines) {
  Clear();
  THashedStringList* current = nullptr;
  for (const std::string& line : lines) ParseLine(line, current);
  KeepLeadOnlyWithSections();
}

namespace {

// What the writer needs to know of a line: whether it is ASCII (else it is
// encoded first), and whether it holds a character that ends a line for
// the reader (CR, LF) or the whole text (NUL), the characters of
// IsLineEndChar, sixteen at a time. One pass over the line.
struct TLineScan {
  bool Ascii = true;
  bool LineEnd = false;
};

TLineScan ScanLine(std::string_view text) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  size_t i = 0;
  unsigned char high = 0;
  bool end = false;
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n'), zero = _mm_setzero_si128();
  __m128i acc = zero, hits = zero;
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    acc = _mm_or_si128(acc, v);
    hits = _mm_or_si128(
        hits, _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)), _mm_cmpeq_epi8(v, zero)));
  }
  if (_mm_movemask_epi8(acc) != 0) high = 0x80;
  end = _mm_movemask_epi8(hits) != 0;
#endif
  for (; i < n; ++i) {
    high |= p[i];
    end = end || IsLineEndChar(static_cast<char>(p[i]));
  }
  return {(high & 0x80) == 0, end};
}

// Appends a line of the store as the file holds it, made fit by the rule
// every kept text follows (FitText.h): each line end inside it (CR LF, a
// lone CR or a lone LF, as the reader splits) and each NUL becomes one
// blank, so that no text makes a line its reader would split, cut or
// refuse. Never longer than the line.
void AppendFileLine(std::string& out, std::string_view line, bool lineEnd) {
  if (lineEnd)
    AppendFitText(out, line);
  else
    out.append(line);
}

std::string FileLine(std::string_view line) {
  std::string out;
  out.reserve(line.size());
  AppendFileLine(out, line, ScanLine(line).LineEnd);
  return out;
}

}  // namespace

void TFastIni::GetStrings(std::vector<std::string>& lines) {
  if (!FEndMark)
    for (const std::string& line : FLead) lines.push_back(FileLine(line));
  for (size_t i = 0; i < FSections.Count(); ++i) {
    lines.push_back("[" + FileLine(FSections[i]) + "]");
    for (std::string_view line : FSectionLists[i]->Items()) lines.push_back(FileLine(line));
    lines.emplace_back();
  }
}

bool TFastIni::TextPieces(size_t longLine, std::string& buffer, std::vector<std::string_view>& pieces) {
  // Long lines are scanned once, here; one that holds a line end is mended
  // into the buffer (never longer than it was), so that the buffer never
  // moves once reserved.
  std::vector<TLineScan> longScans;
  size_t gathered = FEndMark ? kIniOpeningMark.size() + kIniClosingMark.size() + 4 : 0;
  // A file with the end mark holds nothing before its first section.
  const std::vector<std::string> noLead;
  const std::vector<std::string>& lead = FEndMark ? noLead : FLead;
  for (const std::string& line : lead) gathered += line.size() + 2;
  for (size_t i = 0; i < FSections.Count(); ++i) {
    gathered += FSections[i].size() + 6;
    for (std::string_view line : FSectionLists[i]->Items()) {
      if (line.size() >= longLine) {
        longScans.push_back(ScanLine(line));
        if (!longScans.back().LineEnd) line = {};
      }
      gathered += line.size() + 2;
    }
  }
  buffer.clear();
  buffer.reserve(gathered);
  pieces.clear();
  bool ascii = true;
  size_t runStart = 0;
  auto endRun = [&] {
    if (buffer.size() > runStart) pieces.emplace_back(buffer.data() + runStart, buffer.size() - runStart);
    runStart = buffer.size();
  };
  if (FEndMark) buffer.append(kIniOpeningMark).append("\r\n");
  for (const std::string& line : lead) {
    const TLineScan scan = ScanLine(line);
    ascii = ascii && scan.Ascii;
    AppendFileLine(buffer, line, scan.LineEnd);
    buffer.append("\r\n");
  }
  size_t nextLong = 0;
  for (size_t i = 0; i < FSections.Count(); ++i) {
    const TLineScan name = ScanLine(FSections[i]);
    ascii = ascii && name.Ascii;
    buffer.push_back('[');
    AppendFileLine(buffer, FSections[i], name.LineEnd);
    buffer.append("]\r\n");
    for (std::string_view line : FSectionLists[i]->Items()) {
      const bool isLong = line.size() >= longLine;
      const TLineScan scan = isLong ? longScans[nextLong++] : ScanLine(line);
      ascii = ascii && scan.Ascii;
      if (isLong && !scan.LineEnd) {
        endRun();
        pieces.push_back(line);
      } else {
        AppendFileLine(buffer, line, scan.LineEnd);
      }
      buffer.append("\r\n");
    }
    buffer.append("\r\n");
  }
  if (FEndMark) buffer.append(kIniClosingMark).append("\r\n");
  endRun();
  return ascii;
}

std::string TFastIni::RenderFile() {
  std::string out;
  std::vector<std::string_view> pieces;
  if (TextPieces(std::string::npos, out, pieces)) return out;
  std::string ansi;
  // A line before the first section may begin with characters whose
  // Windows-1252 bytes read as a byte-order mark ("\xFE\xFF" is "þÿ"); such
  // a file is written as UTF-8 with its mark, as is text the code page
  // cannot hold.
  const auto marked = [](std::string_view b) {
    return b.starts_with("\xFE\xFF") || b.starts_with("\xFF\xFE") || b.starts_with("\xEF\xBB\xBF");
  };
  if (Utf8ToCp1252(out, ansi) && !marked(ansi)) return ansi;
  return "\xEF\xBB\xBF" + out;
}

void TFastIni::UpdateFile() {
  if (FSections.Count() == 0) {
    if (!FFileName.empty()) ovra::platform::DeleteFileIfExists(FFileName);
    return;
  }
  std::string error;
  bool written = false;
  if (!FFileName.empty()) {
    std::string buffer;
    std::vector<std::string_view> pieces;
    if (TextPieces(16 * 1024, buffer, pieces)) {
      size_t next = 0;
      written = ovra::platform::WriteFileAtomicPieces(
          FFileName,
          [&](std::string_view& piece) {
            if (next == pieces.size()) return false;
            piece = pieces[next++];
            return true;
          },
          &error);
    } else {
      // Text to encode: the whole file is made first.
      written = ovra::platform::WriteFileAtomic(FFileName, RenderFile(), &error);
    }
  }
  if (!written)
    throw EFileError(error.empty() ? std::string("Cannot create file \"") + FFileName + "\"" : error);
}

void TFastIni::Rename(const std::string& fileName, bool reload) {
  FFileName = fileName;
  if (reload) LoadValues();
}

// ---------------------------------------------------------------------------
// Free functions

bool IniTextMarked(std::string_view text) {
  const std::string_view all = TrimBlanks(text);
  return TrimBlanks(all.substr(0, all.find_first_of("\r\n"))) == kIniOpeningMark;
}

std::string TFastIni::DamageNote() const {
  if (FCutShort) return FCutNote;
  if (FRowBeforeDamage != 0)
    return "Lines " + std::to_string(FRowBeforeDamage) + " and " + std::to_string(FDamagedLine) +
           " mix a row without \"=\" and a key in one section.";
  if (FDamagedLine != 0)
    return "Line " + std::to_string(FDamagedLine) + " is neither a section header, a key nor a comment.";
  return {};
}

bool IniTextCutShort(std::string_view text) {
  const std::string_view all = TrimBlanks(text);
  const size_t firstEnd = all.find_first_of("\r\n");
  const std::string_view first = TrimBlanks(all.substr(0, firstEnd));
  // Without the opening line the file makes no promise about its end;
  // a text that stops inside that line (or holds nothing) lost its end.
  if (first != kIniOpeningMark) return firstEnd == std::string_view::npos && kIniOpeningMark.starts_with(first);
  const size_t lastStart = all.find_last_of("\r\n");
  const std::string_view last = lastStart == std::string_view::npos ? all : all.substr(lastStart + 1);
  return TrimBlanks(last) != kIniClosingMark;
}

bool WriteFloatIfChanged(TCustomIniFile& ini, const std::string& section, const std::string& ident, double value,
                         double def) {
  if (!(std::fabs(value - def) > 1e-47)) return false;
  ini.WriteFloat(section, ident, value);
  return true;
}

bool WriteIntegerIfChanged(TCustomIniFile& ini, const std::string& section, const std::string& ident, int32_t value,
                           int32_t def) {
  if (value == def) return false;
  ini.WriteInteger(section, ident, value);
  return true;
}

bool WriteBoolIfChanged(TCustomIniFile& ini, const std::string& section, const std::string& ident, bool value,
                        bool def) {
  if (value == def) return false;
  ini.WriteBool(section, ident, value);
  return true;
}

bool WriteStringIfChanged(TCustomIniFile& ini, const std::string& section, const std::string& ident,
                          const std::string& value, const std::string& def) {
  if (value == def) return false;
  ini.WriteString(section, ident, value);
  return true;
}

std::string GetExeFolder() { return ovra::platform::IncludeTrailingSeparator(ovra::platform::GetProgramFolder()); }
