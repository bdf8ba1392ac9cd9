// The running program's bench of the consumer table (TraceConsumerProgram.h).
#include "TraceConsumerProgram.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <utility>

// The blocks the program holds: the sanitizers' allocators count them
// (where one runs, glibc's allocator is not the one in use).
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define OVRA_SANITIZER_HEAP 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define OVRA_SANITIZER_HEAP 1
#endif
#ifdef OVRA_SANITIZER_HEAP
// Declared here: GCC ships no <sanitizer/allocator_interface.h>, its
// runtimes have the function all the same.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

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

void TProgramBench::Sweep(int32_t, const std::vector<TComplex>&, size_t, bool) {
  throw std::logic_error("the program bench takes no sweeps of its own (a model row?)");
}

std::string TProgramBench::ScratchFile(const std::string& name) { return Folder + name; }

std::string TProgramBench::Scpi(const std::string& message, std::vector<std::string>* errors) {
  // The replies of this message alone: what the client was sent before is
  // let go, so that a process that runs rows for hours holds no more of it.
  Client->Connection.Sent.clear();
  Client->Write(message + "\n");
  std::string out = std::move(Client->Connection.Sent);
  Client->Connection.Sent.clear();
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

// The bytes of the blocks allocated and not freed, in the whole process.
uint64_t LiveHeapBytes() {
#ifdef OVRA_SANITIZER_HEAP
  return __sanitizer_get_current_allocated_bytes();
#else
  const struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
#endif
}

}  // namespace

TProgramBench* StartedProgram(std::string& why) {
  static const std::string fault = [] {
    Process = new TProgramProcess;
    std::string f = Process->Begin();
    // The program's line above which no state is saved is drawn for the
    // program's private memory. A process that fuzzes holds far more than
    // the program does: the sanitizer's shadow of every block and the
    // freed blocks it keeps back (a quarter of a gigabyte), the fuzzer's
    // tables of its inputs. Measured so, a fuzzing process reaches the line
    // after some fifteen to twenty-five thousand inputs, and every state
    // saved then is refused with -310: the blocks the process holds are
    // measured instead (CriticalMemory), the program's and the fuzzer's,
    // some sixty megabytes after a thousand inputs.
    if (f.empty() && MainFrm) MainFrm->MemoryUsage = LiveHeapBytes;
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

std::string CriticalMemory() {
  std::string why;
  if (MainFrm) MainFrm->IsMemoryCritical(false, &why);
  return why;
}

}  // namespace trace_consumers
