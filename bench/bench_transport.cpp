// Transport throughput against the simulated analyzer:
//  - reader to GUI thread: replies per second while the analyzer streams
//    point replies as fast as they are read (the reader cuts them into
//    replies, the GUI thread takes them over on each posted message);
//  - writer: time to send a 16001-point command list.
#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "hardware/DeviceDM.h"
#include "hardware/ScannerThreads.h"
#include "platform/NamedLock.h"
#include "platform/qt/QtGuiThread.h"
#include "platform/usbsim/SimRig.h"

namespace {

struct Rig {
  std::shared_ptr<ovra::usbsim::TSimRig> sim = std::make_shared<ovra::usbsim::TSimRig>();
  TDevice device;
  std::unique_ptr<TScannerThreads> transport;
  std::vector<TReply> engineQueue;  // stands for the engine's queue of the slot
  uint64_t taken = 0;

  Rig() {
    ovra::usbsim::InstallSimulator(sim);
    Device = &device;
    sim->AddAnalyzer(0, 0, false, 1);
    sim->SetKeepCommands(0, false);
    transport = std::make_unique<TScannerThreads>(0);
    transport->OnData = [this] {
      if (transport->LockReplies()) {
        const TInQueue& q = transport->GetReplies();
        engineQueue.insert(engineQueue.end(), q.begin(), q.end());
        taken += q.size();
        transport->ReleaseReplies();
      }
      engineQueue.clear();  // the engine files them and empties its queue
    };
    if (!transport->Open()) std::abort();
  }
  ~Rig() {
    transport.reset();
    Device = nullptr;
    ovra::usbsim::InstallSimulator(nullptr);
  }
};

void BM_ReaderToGuiThread(benchmark::State& state) {
  Rig rig;
  const uint64_t perRound = static_cast<uint64_t>(state.range(0));
  for (auto _ : state) {
    const uint64_t target = rig.taken + perRound;
    rig.sim->StartStream(0, perRound);
    while (rig.taken < target) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * perRound));
  state.counters["replies_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations() * perRound), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReaderToGuiThread)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WriterCommandList16001(benchmark::State& state) {
  Rig rig;
  std::vector<TCmdRequest> list(16001);
  for (size_t i = 0; i < list.size(); ++i) {
    list[i].SetCode(static_cast<uint16_t>(i % 16128));
    list[i].SetWord(30, static_cast<uint16_t>(i / 16128));
  }
  for (auto _ : state) {
    const uint64_t target = rig.sim->CommandCount(0) + list.size();
    rig.transport->SendCommands(list);
    while (rig.sim->CommandCount(0) < target) std::this_thread::yield();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * list.size()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * list.size() * 32));
}
BENCHMARK(BM_WriterCommandList16001)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ovra::platform::InstallQtGuiPoster();
  char lockDir[] = "/tmp/ovra-bench-XXXXXX";
  if (mkdtemp(lockDir)) ovra::platform::SetNamedLockFolder(lockDir);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
