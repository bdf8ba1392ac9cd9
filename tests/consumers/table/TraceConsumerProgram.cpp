// The running program's bench of the consumer table (TraceConsumerProgram.h).
#include "TraceConsumerProgram.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "SCPI/RemoteChannelSteps.h"
#include "SCPI/ScpiSessionSupport.h"
#include "TLB/AutomationProgramSupport.h"
#include "channel/Range.h"
#include "trace/MeasureList.h"
#include "trace/Measurement.h"

namespace trace_consumers {

TProgramBench::TProgramBench(tlb_test::TObject root, std::string folder)
    : Root(std::move(root)), Folder(std::move(folder)) {
  TScanner* s = GetScanner();
  if (!s) {
    FaultText = "the program has no scanner";
    return;
  }
  s->SetTriggerMode(0);
  if (!app_test::PumpUntil([&] { return s->GetSweepState() == 0; })) {
    FaultText = "the sweeps do not stop";
    return;
  }
  Client = std::make_unique<scpi_test::TClient>(4096, 1 << 20);
  Client->Write("DISP:SPL 2\n");
  if (!Client->Errors().empty()) FaultText = "DISP:SPL 2: " + Client->Errors()[0];
}

TProgramBench::~TProgramBench() = default;

TMeasurement& TProgramBench::Load(int32_t channel, const TTrace& trace) {
  TMultyRange& r = Range(channel);
  r.SetAverageEnabled(false);
  SetGrid(r, trace);
  app_test::PumpUntil([] { return false; }, 1);
  // A fresh trace: one more, then the old one deleted (as the trace list
  // deletes the trace a user picked).
  TMeasureList& list = *RemoteSteps::ChannelTraces(channel);
  RemoteSteps::SetTraceCount(list, 2);
  list.SetActive(0);
  list.DeleteActive();
  SetValues(r, trace.Values());
  TMeasurement& t = Trace(channel);
  t.UpdateRange();
  return t;
}

TMultyRange& TProgramBench::Range(int32_t channel) { return *RemoteSteps::ChannelRange(channel); }

TMeasurement& TProgramBench::Trace(int32_t channel) { return *RemoteSteps::ActiveTrace(channel); }

void TProgramBench::Sweep(int32_t channel, const std::vector<TComplex>& readings, size_t count, bool whole) {
  // The program's analyzers correct a reading with terms of their own: the
  // readings arrive as corrected values, point by point, through the
  // channel's chain and its events to the window's traces, as a sweep's do.
  // An analyzer reads finite voltages: an infinite reading is none.
  namespace ref = trace_reference;
  TMultyRange& r = Range(channel);
  TSDataRange& path = *r.SData[0][0];
  count = std::min({count, readings.size(), static_cast<size_t>(std::max(r.Count(), 0))});
  for (size_t k = 0; k < count; ++k) {
    const auto point = static_cast<int32_t>(k);
    r.SetErrorCorrectedData(0, 0, point, ref::IsInfinite(readings[k]) ? ref::kComplexNoData : readings[k]);
    path.LastUpdatedPoint = point;
    r.FinishPoint(0, 0, point);
  }
  if (whole) r.SweepDone();
}

std::string TProgramBench::ScratchFile(const std::string& name) { return Folder + name; }

std::string TProgramBench::Scpi(const std::string& message, std::vector<std::string>* errors) {
  const size_t before = Client->Connection.Sent.size();
  Client->Write(message + "\n");
  std::string out = Client->Connection.Sent.substr(before);
  if (!out.empty() && out.back() == '\n') out.pop_back();
  for (const auto& e : Client->Session->ErrorQueue())
    if (errors) errors->push_back(std::to_string(e.Number) + ", " + e.Text);
  Client->Session->ClearErrorQueue();
  return out;
}

bool TProgramBench::Walk(const std::string& path, tlb_test::TObject& o, std::string& why) {
  using namespace ovra::automation;
  o = Root;
  size_t from = 0;
  while (from < path.size()) {
    size_t dot = path.find('.', from);
    if (dot == std::string::npos) dot = path.size();
    std::string name = path.substr(from, dot - from);
    std::vector<TVariant> args;
    const size_t open = name.find('(');
    if (open != std::string::npos) {
      args.push_back(TVariant::Long(std::stoi(name.substr(open + 1))));
      name.resize(open);
    }
    const tlb_test::TResult r = o.Get(name, std::move(args));
    if (!r.Ok()) {
      why = path + ": " + r.Description();
      return false;
    }
    o = tlb_test::TObject(r.Value);
    from = dot + 1;
  }
  return true;
}

bool TProgramBench::BusText(const std::string& path, const std::string& member, const std::string& text,
                            std::string& why) {
  tlb_test::TObject o = Root;
  if (!Walk(path, o, why)) return false;
  const tlb_test::TResult r = o.Put(member, ovra::automation::TVariant::Text(text));
  if (!r.Ok()) why = member + ": " + r.Description();
  return r.Ok();
}

bool TProgramBench::Bus(const std::string& path, const std::string& member, TBusKind kind,
                        const std::vector<double>& values, std::vector<double>& out, std::string& why) {
  using namespace ovra::automation;
  tlb_test::TObject o = Root;
  if (!Walk(path, o, why)) return false;
  tlb_test::TResult r;
  switch (kind) {
    case TBusKind::Get:
      r = o.Get(member);
      break;
    case TBusKind::Put:
      r = o.Put(member, values.size() == 1 ? TVariant::Double(values[0])
                                           : TVariant::Array(TSafeArray::FromDoubles(values)));
      break;
    case TBusKind::Call:
      r = o.Call(member);
      break;
  }
  if (!r.Ok()) {
    why = member + ": " + r.Description();
    return false;
  }
  out.clear();
  if (r.Value.Type() == (VT_ARRAY | VT_R8)) {
    const TSafeArray& a = *r.Value.RawArray();
    out.assign(a.R8Data(), a.R8Data() + a.ElementCount());
  } else if (r.Value.Type() != VT_EMPTY) {
    double v = 0;
    if (VariantToDouble(r.Value, v) == S_OK) out.push_back(v);
  }
  return true;
}

namespace {

// The table test's program fixture, set up and torn down by hand in a
// process that runs no tests.
class TProgramProcess : public tlb_test::AutomationProgramTest {
 public:
  void TestBody() override {}
  // What failed, or empty.
  std::string Begin() {
    SetUp();
    if (HasFailure() || !MainFrm || !Root) return "the program did not start (see the failures above)";
    Bench = std::make_unique<TProgramBench>(Root, dir_.Path());
    return Bench->Fault();
  }
  void End() {
    Bench.reset();
    TearDown();
  }
  std::unique_ptr<TProgramBench> Bench;
};

TProgramProcess* Process = nullptr;

}  // namespace

TProgramBench* StartedProgram(std::string& why) {
  static const std::string fault = [] {
    Process = new TProgramProcess;
    std::string f = Process->Begin();
    std::atexit([] {
      Process->End();
      delete Process;
      Process = nullptr;
    });
    return f;
  }();
  why = fault;
  return fault.empty() ? Process->Bench.get() : nullptr;
}

}  // namespace trace_consumers
