#pragma once
// The bench of the consumer table's remote rows: the whole running program
// (simulated analyzers, sweeps held) with a SCPI text session and the
// automation root. The table test starts the program per row with its
// fixture; a process that runs no tests (the fuzz target) starts it once
// with StartedProgram().
#include <memory>
#include <string>
#include <vector>

#include "TLB/AutomationClient.h"
#include "TraceConsumers.h"

namespace scpi_test {
struct TClient;
}

namespace trace_consumers {

// The program's channels 1 and 2 (both shown, sweeps held), a text session
// of its own and the automation root.
class TProgramBench : public TBench {
 public:
  // Holds the sweeps and shows the two channels; Fault() says what failed.
  // folder: where rows write their files (with a trailing '/').
  TProgramBench(tlb_test::TObject root, std::string folder);
  ~TProgramBench() override;
  TProgramBench(const TProgramBench&) = delete;
  TProgramBench& operator=(const TProgramBench&) = delete;
  // Empty when the program is ready for the rows.
  const std::string& Fault() const { return FaultText; }

  bool Has(TRoad) const override { return true; }
  TMeasurement& Load(int32_t channel, const TTrace& trace) override;
  TMultyRange& Range(int32_t channel) override;
  TMeasurement& Trace(int32_t channel) override;
  // The program takes no sweeps from a row: a row that asks for one raises.
  void Sweep(int32_t channel, const std::vector<TComplex>& readings, size_t count, bool whole) override;
  std::string ScratchFile(const std::string& name) override;
  std::string Scpi(const std::string& message, std::vector<std::string>* errors) override;
  bool Bus(const std::string& path, const std::string& member, TBusKind kind, const std::vector<double>& values,
           std::vector<double>& out, std::string& why) override;
  bool BusText(const std::string& path, const std::string& member, const std::string& text,
               std::string& why) override;

 private:
  // The object at path from the root, or false with why.
  bool Walk(const std::string& path, tlb_test::TObject& o, std::string& why);

  std::unique_ptr<scpi_test::TClient> Client;
  tlb_test::TObject Root;
  std::string Folder;
  std::string FaultText;
};

// The whole program started once for the process (its folder a temporary
// one, the program ended and the folder removed at exit), and its bench;
// null, with what failed in why, when it did not start.
TProgramBench* StartedProgram(std::string& why);

// What the program says when its memory has reached the line above which
// it saves no state (a state saved then is refused), else empty. In the
// process of StartedProgram, that memory is the blocks the process holds
// (the program's, the test's or fuzzer's), not the sanitizer's shadow of
// them nor the freed blocks it holds back.
std::string CriticalMemory();

}  // namespace trace_consumers
