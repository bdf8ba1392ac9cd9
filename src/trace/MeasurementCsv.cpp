#include "trace/MeasurementCsv.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "core/DataFileName.h"
#include "core/FastIni.h"
#include "platform/Paths.h"
#include "platform/SafeFile.h"
#include "trace/MeasureList.h"
#include "trace/Measurement.h"

void AppendCsvNumber(std::string& out, double value) {
  if (std::isnan(value)) {
    out += "NAN";
    return;
  }
  if (std::isinf(value)) {
    out += value < 0 ? "-INF" : "INF";
    return;
  }
  // to_chars is independent of the locale and gives the C library's
  // "%.8e" (at least two exponent digits); only the letter differs.
  char buf[40];
  const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, 8);
  for (char* p = buf; p != r.ptr; ++p)
    if (*p == 'e') *p = 'E';
  out.append(buf, r.ptr);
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

void SaveToCsv(const TMeasurement& trace, const std::string& fileName) { WriteCsv(fileName, TraceCsvText(trace)); }

void SaveChannelCsv(const TMeasureList& list, const std::string& fileName) {
  WriteCsv(fileName, ChannelCsvText(list));
}
