// Every consumer of a trace's values over every input trace: one test per
// row of the consumer table (table/TraceConsumers.h), each running the row
// over all of InputTraces() and reporting where it gives other than the
// reference model (table/TraceReference.h) gives for its kind. The model's
// rows run on the model bench, those of the SCPI session and the
// automation bus on the whole program (simulated analyzers, sweeps held).
//
// A consumer joins with one row in the table's files (table/TraceConsumerKit.h
// lists the families); it is then a test here and a consumer of the fuzz
// target fuzz_trace_consumers.
#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include "TLB/AutomationProgramSupport.h"
#include "TraceConsumerProgram.h"
#include "TraceConsumers.h"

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

TEST_P(ModelConsumer, GivesWhatTheReferenceGives) {
  TModelBench bench;
  CheckEveryInput(ConsumerRows()[GetParam()], bench);
}

INSTANTIATE_TEST_SUITE_P(Table, ModelConsumer, ::testing::ValuesIn(RowsOf(false)), RowName);

// --- Rows of the remote roads, on the running program -------------------------

class RemoteConsumer : public tlb_test::AutomationProgramTest, public ::testing::WithParamInterface<size_t> {
 protected:
  void SetUp() override {
    AutomationProgramTest::SetUp();
    if (HasFatalFailure()) return;
    Bench = std::make_unique<TProgramBench>(Root, dir_.Path());
    ASSERT_EQ(Bench->Fault(), "");
  }
  void TearDown() override {
    Bench.reset();
    AutomationProgramTest::TearDown();
  }
  std::unique_ptr<TProgramBench> Bench;
};

TEST_P(RemoteConsumer, GivesWhatTheReferenceGives) { CheckEveryInput(ConsumerRows()[GetParam()], *Bench); }

INSTANTIATE_TEST_SUITE_P(Table, RemoteConsumer, ::testing::ValuesIn(RowsOf(true)), RowName);

}  // namespace
