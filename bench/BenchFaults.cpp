// Page faults of every benchmark, for the comparison scripts.
//
// Linked into every benchmark program. With OVRA_BENCH_FAULTS set in the
// environment it registers a memory manager with Google Benchmark, which
// then runs each benchmark once more after timing it (as many iterations as
// the timed run, at most 16) between the manager's Start and Stop. This
// manager counts the process's minor page faults in that run (set-up in
// paused timing included) and reports them as the run's allocation count:
// the JSON output gives them per iteration as "allocs_per_iter", which
// bench/fairtime.py prints as our page faults per call; it counts the
// peer's in the same way, in an untimed pass after each timed run. Without
// the variable nothing is registered and the programs run as before.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdint>
#include <cstdlib>

namespace {

int64_t MinorFaults() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<int64_t>(u.ru_minflt);
}

class TFaultCounter final : public benchmark::MemoryManager {
 public:
  void Start() override { start_ = MinorFaults(); }
  void Stop(Result& result) override { result.num_allocs = MinorFaults() - start_; }
  void Stop(Result* result) override { Stop(*result); }

 private:
  int64_t start_ = 0;
};

[[maybe_unused]] const bool kRegistered = [] {
  const char* on = std::getenv("OVRA_BENCH_FAULTS");
  if (!on || !*on) return false;
  static TFaultCounter counter;
  benchmark::RegisterMemoryManager(&counter);
  return true;
}();

}  // namespace
