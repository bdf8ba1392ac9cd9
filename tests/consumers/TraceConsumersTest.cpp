// Every consumer of a trace's values over every input trace: one test per
// row of the consumer table (table/TraceConsumers.h), each running the row
// over all of InputTraces() and reporting every property it breaks. The
// model's rows run on the model bench, those of the SCPI session and the
// automation bus on the whole program (simulated analyzers, sweeps held).
//
// A consumer joins with one row in table/TraceConsumerRows.cpp; it is then
// a test here and a consumer of the fuzz target fuzz_trace_consumers.
#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include "SCPI/RemoteChannelSteps.h"
#include "SCPI/ScpiSessionSupport.h"
#include "TLB/AutomationProgramSupport.h"
#include "TraceConsumers.h"
#include "channel/Range.h"
#include "trace/MeasureList.h"
#include "trace/Measurement.h"

namespace {

using namespace trace_consumers;

std::vector<size_t> RowsOf(bool remote) {
  std::vector<size_t> out;
  for (size_t i = 0; i < ConsumerRows().size(); ++i)
    if ((ConsumerRows()[i].Road != TRoad::Model) == remote) out.push_back(i);
  return out;
}

std::string RowName(const ::testing::TestParamInfo<size_t>& info) {
  std::string s;
  for (char ch : ConsumerRows()[info.param].Name) s += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  return s;
}

void CheckEveryInput(const TRow& row, TBench& bench) {
  for (const TTrace& input : InputTraces()) {
    for (const std::string& failure : CheckRow(row, bench, input)) ADD_FAILURE() << failure;
  }
}

// --- Rows of the model -------------------------------------------------------

class ModelConsumer : public ::testing::TestWithParam<size_t> {};

TEST_P(ModelConsumer, TakesNothingFromPointsWithoutData) {
  TModelBench bench;
  CheckEveryInput(ConsumerRows()[GetParam()], bench);
}

INSTANTIATE_TEST_SUITE_P(Table, ModelConsumer, ::testing::ValuesIn(RowsOf(false)), RowName);

// --- Rows of the remote roads, on the running program -------------------------

using tlb_test::TObject;

// The program's channels 1 and 2 (both shown, sweeps held), a text session
// and the automation root.
class TProgramBench : public TBench {
 public:
  TProgramBench(scpi_test::TClient& client, TObject root, std::string folder)
      : Client(client), Root(std::move(root)), Folder(std::move(folder)) {}

  bool Has(TRoad) const override { return true; }

  TMeasurement& Load(int32_t channel, const TTrace& trace) override {
    TMultyRange& r = Range(channel);
    r.SetAverageEnabled(false);
    SetGrid(r, trace);
    app_test::PumpUntil([] { return false; }, 1);
    // A fresh trace: one more, then the old one deleted (as the trace
    // list deletes the trace a user picked).
    TMeasureList& list = *RemoteSteps::ChannelTraces(channel);
    RemoteSteps::SetTraceCount(list, 2);
    list.SetActive(0);
    list.DeleteActive();
    SetValues(r, trace.Values());
    TMeasurement& t = Trace(channel);
    t.UpdateRange();
    return t;
  }
  TMultyRange& Range(int32_t channel) override { return *RemoteSteps::ChannelRange(channel); }
  TMeasurement& Trace(int32_t channel) override { return *RemoteSteps::ActiveTrace(channel); }
  void Sweep(int32_t, const std::vector<TComplex>&) override {
    ADD_FAILURE() << "the program bench takes no sweeps of its own (a model row?)";
  }
  std::string ScratchFile(const std::string& name) override { return Folder + name; }

  std::string Scpi(const std::string& message, std::vector<std::string>* errors) override {
    const size_t before = Client.Connection.Sent.size();
    Client.Write(message + "\n");
    std::string out = Client.Connection.Sent.substr(before);
    if (!out.empty() && out.back() == '\n') out.pop_back();
    for (const auto& e : Client.Session->ErrorQueue())
      if (errors) errors->push_back(std::to_string(e.Number) + ", " + e.Text);
    Client.Session->ClearErrorQueue();
    return out;
  }

  // The object at path from the root, or false with why.
  bool Walk(const std::string& path, TObject& o, std::string& why) {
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
      o = TObject(r.Value);
      from = dot + 1;
    }
    return true;
  }

  bool BusText(const std::string& path, const std::string& member, const std::string& text,
               std::string& why) override {
    TObject o = Root;
    if (!Walk(path, o, why)) return false;
    const tlb_test::TResult r = o.Put(member, ovra::automation::TVariant::Text(text));
    if (!r.Ok()) why = member + ": " + r.Description();
    return r.Ok();
  }

  bool Bus(const std::string& path, const std::string& member, TBusKind kind, const std::vector<double>& values,
           std::vector<double>& out, std::string& why) override {
    using namespace ovra::automation;
    TObject o = Root;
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

  scpi_test::TClient& Client;
  TObject Root;
  std::string Folder;
};

class RemoteConsumer : public tlb_test::AutomationProgramTest, public ::testing::WithParamInterface<size_t> {
 protected:
  void SetUp() override {
    AutomationProgramTest::SetUp();
    if (HasFatalFailure()) return;
    TScanner* s = GetScanner();
    s->SetTriggerMode(0);
    ASSERT_TRUE(Until([&] { return s->GetSweepState() == 0; }));
    Client = std::make_unique<scpi_test::TClient>(4096, 1 << 20);
    Client->Write("DISP:SPL 2\n");
    ASSERT_TRUE(Client->Errors().empty()) << Client->Errors()[0];
  }
  void TearDown() override {
    Client.reset();
    AutomationProgramTest::TearDown();
  }
  std::unique_ptr<scpi_test::TClient> Client;
};

TEST_P(RemoteConsumer, TakesNothingFromPointsWithoutData) {
  TProgramBench bench(*Client, Root, dir_.Path());
  CheckEveryInput(ConsumerRows()[GetParam()], bench);
}

INSTANTIATE_TEST_SUITE_P(Table, RemoteConsumer, ::testing::ValuesIn(RowsOf(true)), RowName);

}  // namespace
