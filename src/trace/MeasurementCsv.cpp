#include "trace/MeasurementCsv.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/DataFileName.h"
#include "core/FastIni.h"
#include "platform/Paths.h"
#include "platform/SafeFile.h"
#include "trace/MeasureList.h"
#include "trace/Measurement.h"

namespace {

// to_chars is independent of the locale and gives the C library's "%.8e"
// (at least two exponent digits); only the letter differs.
void AppendExact(std::string& out, double value) {
  char buf[40];
  const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, 8);
  for (char* p = buf; p != r.ptr; ++p)
    if (*p == 'e') *p = 'E';
  out.append(buf, r.ptr);
}

// Powers of ten that a double holds exactly (5^22 < 2^53).
constexpr int kMaxExactPow = 22;
constexpr double kPow10[kMaxExactPow + 1] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                             1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                             1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

const char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// The nine significant digits of a (> 0) and its decimal exponent, by one
// exactly rounded scaling with an exact power of ten: the scaled value is
// off by at most half a unit in its last place (below 6e-8 under 1e9), so
// the rounding to an integer is certain unless the fraction lies within
// 1e-6 of one half. Then, and outside the exact powers, false: the exact
// conversion decides.
bool FastDigits(double a, uint32_t& digits, int& exponent) {
  int be = 0;
  std::frexp(a, &be);
  // floor(log10(a)) or one less.
  int e = static_cast<int>(std::floor((be - 1) * 0.30102999566398120));
  for (int pass = 0; pass < 3; ++pass) {
    const int k = 8 - e;
    if (k > kMaxExactPow || k < -kMaxExactPow) return false;
    const double m = k >= 0 ? a * kPow10[k] : a / kPow10[-k];
    if (m < 1e8) {
      --e;
      continue;
    }
    if (m >= 1e9) {
      ++e;
      continue;
    }
    uint32_t r = static_cast<uint32_t>(m);
    const double frac = m - static_cast<double>(r);
    if (frac > 0.5 - 1e-6 && frac < 0.5 + 1e-6) return false;
    if (frac > 0.5) ++r;
    if (r == 1000000000u) {
      r = 100000000u;
      ++e;
    }
    digits = r;
    exponent = e;
    return true;
  }
  return false;
}

}  // namespace

void AppendCsvNumber(std::string& out, double value) {
  if (std::isnan(value)) {
    out += "NAN";
    return;
  }
  if (std::isinf(value)) {
    out += value < 0 ? "-INF" : "INF";
    return;
  }
  const double a = std::fabs(value);
  uint32_t d = 0;
  int e = 0;
  if (a == 0.0 || a < 1e-290 || a > 1e290 || !FastDigits(a, d, e)) {
    AppendExact(out, value);
    return;
  }
  // "-d.ddddddddE+ee": the nine digits, then the exponent (two digits at
  // least).
  char buf[24];
  char* p = buf;
  if (std::signbit(value)) *p++ = '-';
  char dig[9];
  for (int i = 8; i > 0; i -= 2) {
    const uint32_t two = d % 100;
    d /= 100;
    dig[i - 1] = kDigitPairs[2 * two];
    dig[i] = kDigitPairs[2 * two + 1];
  }
  dig[0] = static_cast<char>('0' + d);
  *p++ = dig[0];
  *p++ = '.';
  std::memcpy(p, dig + 1, 8);
  p += 8;
  *p++ = 'E';
  *p++ = e < 0 ? '-' : '+';
  unsigned ue = static_cast<unsigned>(e < 0 ? -e : e);
  if (ue >= 100) {
    *p++ = static_cast<char>('0' + ue / 100);
    ue %= 100;
  }
  *p++ = kDigitPairs[2 * ue];
  *p++ = kDigitPairs[2 * ue + 1];
  out.append(buf, p);
}

void AppendCsvField(std::string& out, double value) {
  // Not-a-number counts as not negative; a negative zero prints its sign.
  const bool negative = !std::isnan(value) && std::signbit(value);
  out += negative ? ", " : ",  ";
  AppendCsvNumber(out, value);
}

std::string ResolveCsvFileName(const std::string& fileName, bool createFolder) {
  const std::string name = ResolveDataFileName(fileName, "CSV", ".csv", createFolder);
  if (name.empty()) throw EFileError("\"" + fileName + "\" is not a file name");
  return name;
}

namespace {

// Numbers of one point of a trace: the read-out pair, the first in remote
// units; false past the trace's data.
bool PointValues(const TMeasurement& t, size_t i, double& first, double& second) {
  if (i >= t.DisplayData.size()) return false;
  const TComplex r = t.GetReadout(t.GetValuePair(static_cast<int32_t>(i)));
  first = t.ValueToRemote(r.re);
  second = r.im;
  return true;
}

void AppendTraceFields(std::string& out, const TMeasurement& t, size_t i) {
  double a = 0, b = 0;
  if (!PointValues(t, i, a, b)) a = b = std::nan("");
  AppendCsvField(out, a);
  AppendCsvField(out, b);
}

void AppendStimulus(std::string& out, const TMeasurement& t, size_t i) {
  AppendCsvNumber(out, t.StimulusToRemote(t.GetStimulus(static_cast<int32_t>(i))));
}

void WriteCsv(const std::string& fileName, const std::string& text) {
  const std::string path = ResolveCsvFileName(fileName, true);
  std::string why;
  if (!ovra::platform::WriteFileAtomic(path, text, &why))
    throw EFileError("Cannot write \"" + path + "\": " + why);
}

}  // namespace

std::string TraceCsvText(const TMeasurement& trace) {
  std::string out;
  const size_t n = trace.DisplayData.size();
  out.reserve(n * 52);
  for (size_t i = 0; i < n; ++i) {
    AppendStimulus(out, trace, i);
    AppendTraceFields(out, trace, i);
    out += "\r\n";
  }
  return out;
}

std::string ChannelCsvText(const TMeasureList& list) {
  std::string out;
  const TMeasurement* active = list.GetActive();
  if (!active) return out;
  const size_t n = active->DisplayData.size();
  const int32_t count = list.Count();
  out.reserve(n * (16 + 36 * static_cast<size_t>(count)));
  for (size_t i = 0; i < n; ++i) {
    AppendStimulus(out, *active, i);
    for (int32_t k = 0; k < count; ++k) AppendTraceFields(out, *list.GetItem(k), i);
    out += "\r\n";
  }
  return out;
}

void TMeasurement::SaveToCsv(const std::string& fileName) const { WriteCsv(fileName, TraceCsvText(*this)); }

void SaveChannelCsv(const TMeasureList& list, const std::string& fileName) {
  WriteCsv(fileName, ChannelCsvText(list));
}
