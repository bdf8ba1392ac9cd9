// Limit and ripple tables from remote number arrays (the LIMit:DATA and
// RLIMit:DATA settings and their automation twins), and the reports.
//
// Input: one flag byte (bit 0 the ripple table, bit 1 group delay format so
// values cross in seconds, bit 2 the count made to fit the length, bit 3 the
// limit test on), then the array as little-endian doubles. Properties:
// - a load answers 0 or 214; on 214 the table and its offsets read back as
//   before;
// - a loaded table reads back with the count the array gave, type codes in
//   range, each start at or below its stop (unless one is not a number), and
//   values inside the format's limits;
// - the point report holds four numbers per point with a result of -1, 0
//   or 1; the failing-point report holds as many stimuli as the count says;
//   the ripple report holds three numbers per tested segment.
#include <cmath>
#include <cstring>
#include <vector>

#include "FuzzChannel.h"
#include "FuzzSupport.h"
#include "SCPI/TraceRemoteSteps.h"
#include "trace/LimitLine.h"
#include "trace/MeasureList.h"
#include "trace/Measurement.h"
#include "trace/TraceServices.h"

namespace {

// A trace of 41 points from 100 to 500 MHz with a fixed wavy curve.
struct TFuzzTrace {
  ovra::fuzz::TFuzzChannels Channels{2, 401};
  TPlainTraceView View;
  std::unique_ptr<TMeasureList> List;
  TMeasurement* Trace = nullptr;
  explicit TFuzzTrace(bool groupDelay) {
    View.Range = &Channels.NewRange(41, 100.0, 500.0);
    List = std::make_unique<TMeasureList>(&View);
    List->AddMeasurement(0, 0, 0, 0);
    Trace = List->GetItem(0);
    if (groupDelay) Trace->SetTraceFormat(TMeasurement::FormatGroupDelay);
    TComplexBuffer data(Trace->DisplayData.size());
    for (size_t j = 0; j < data.size(); ++j) data[j] = TComplex{static_cast<double>((j * 7) % 11) - 5.0, 0.0};
    Trace->SetFormattedData(data);
  }
};

std::string Bytes(uint8_t flags, const std::vector<double>& values) {
  std::string s(1, static_cast<char>(flags));
  for (double v : values) s.append(reinterpret_cast<const char*>(&v), sizeof v);
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ovra::fuzz::TInput in(data, size);
  const uint8_t flags = in.Byte();
  const bool ripple = flags & 1;
  const int32_t per = ripple ? 4 : 5;
  std::vector<double> values;
  while (in.Left() >= sizeof(double)) {
    double v = 0.0;
    std::memcpy(&v, in.Take(sizeof v).data(), sizeof v);
    values.push_back(v);
  }
  if ((flags & 4) && !values.empty()) values[0] = static_cast<double>((values.size() - 1) / per);
  if (ovra::fuzz::SkipLongTable(static_cast<int64_t>(values.size() / per))) return ovra::fuzz::kRejectInput;

  TFuzzTrace fuzz(flags & 2);
  TMeasurement& t = *fuzz.Trace;
  t.LimitTest = t.RippleTest = flags & 8;
  // An earlier table, so that a refused array has something to keep.
  FUZZ_CHECK(TraceRemote::LimitTableFromArray(t, std::vector<double>{1, 1, 150e6, 350e6, -2, 3}) == 0);
  FUZZ_CHECK(TraceRemote::RippleTableFromArray(t, std::vector<double>{1, 1, 150e6, 350e6, 4}) == 0);
  t.LimitLine->SetRelativeValue(0.5);
  const std::vector<double> limitBefore = TraceRemote::LimitTableToArray(t);
  const std::vector<double> rippleBefore = TraceRemote::RippleTableToArray(t);

  const int32_t status =
      ripple ? TraceRemote::RippleTableFromArray(t, values) : TraceRemote::LimitTableFromArray(t, values);
  FUZZ_CHECK(status == 0 || status == TraceRemote::kInvalidLimitData);
  const double lo = t.GetMin(), hi = t.GetMax();
  auto ordered = [](double a, double b) { return std::isnan(a) || std::isnan(b) || a <= b; };
  if (status != 0) {
    FUZZ_CHECK(TraceRemote::LimitTableToArray(t) == limitBefore);
    FUZZ_CHECK(TraceRemote::RippleTableToArray(t) == rippleBefore);
    FUZZ_CHECK(t.LimitLine->RelativeValue == 0.5);
  } else if (ripple) {
    FUZZ_CHECK(static_cast<double>(t.RippleLine->Count()) == std::trunc(values[0]));
    for (const RippleSegment& s : t.RippleLine->Segments) {
      FUZZ_CHECK(s.RippleType == 0 || s.RippleType == 1);
      FUZZ_CHECK(ordered(s.BegArgument, s.EndArgument));
      FUZZ_CHECK(s.RippleLimit >= lo && s.RippleLimit <= hi);
    }
  } else {
    FUZZ_CHECK(static_cast<double>(t.LimitLine->Count()) == std::trunc(values[0]));
    FUZZ_CHECK(t.LimitLine->RelativeValue == 0.0 && t.LimitLine->RelativeArgument == 0.0);
    for (const LimitSegment& s : t.LimitLine->Segments) {
      FUZZ_CHECK(s.LimitType >= 0 && s.LimitType <= 2);
      FUZZ_CHECK(ordered(s.BegArgument, s.EndArgument));
      FUZZ_CHECK(s.BegValue >= lo && s.BegValue <= hi && s.EndValue >= lo && s.EndValue <= hi);
    }
  }

  const std::vector<double> all = TraceRemote::LimitReportAll(t);
  FUZZ_CHECK(all.size() == 4 * t.FormattedData.size());
  for (size_t k = 0; k < all.size(); k += 4) FUZZ_CHECK(all[k + 1] == -1.0 || all[k + 1] == 0.0 || all[k + 1] == 1.0);
  FUZZ_CHECK(TraceRemote::LimitFailStimuli(t).size() == static_cast<size_t>(TraceRemote::LimitFailCount(t)));
  const std::vector<double> report = TraceRemote::RippleReport(t);
  FUZZ_CHECK(report.size() == 1 + 3 * static_cast<size_t>(report[0]));
  return 0;
}

void OvraFuzzWriteSeeds(const std::string& folder) {
  int n = 0;
  auto seed = [&](uint8_t flags, const std::vector<double>& v) {
    ovra::fuzz::WriteSeed(folder, "seed" + std::to_string(n++), Bytes(flags, v));
  };
  seed(8, {1, 1, 1e8, 4e8, -1, -1});
  seed(8, {3, 1, 1e8, 2e8, 0, 1, 2, 3e8, 2e8, -4, -4, 0, 1e8, 5e8, 1e300, -1e300});
  seed(2 | 8, {1, 2, 1e8, 5e8, 1e-9, 2e-9});
  seed(0, {2, 1, 1e8, 2e8, 0, 0, 3, 1e8, 2e8, 0, 0});
  seed(4, {0, 1.9, 2e8, 1e8, 5, 5, 0, 0, 0, 0, 0});
  seed(1 | 8, {2, 1, 1e8, 3e8, 1, 0, 2e8, 4e8, 0.5});
  seed(1, {1, 2, 1e8, 2e8, 1});
  // Many segments, more than the fuzzer keeps.
  std::vector<double> longTable{300};
  for (int i = 0; i < 300; ++i) {
    for (double v : {1.0, 1e8 + i * 1e6, 1e8 + i * 1e6 + 5e5, -1.0, 1.0}) longTable.push_back(v);
  }
  seed(8, longTable);
}
