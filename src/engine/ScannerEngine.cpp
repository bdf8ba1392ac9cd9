// TScanner as an object: its hidden notification window (USB arrival and
// removal, suspend and resume), the transports it still holds when it goes,
// and its creation through the scanner data module.
#include "engine/ScannerEngine.h"

#include <algorithm>
#include <exception>

#include "channel/ChannelServices.h"
#include "core/EAbort.h"
#include "engine/EngineServices.h"
#include "hardware/DeviceDM.h"
#include "platform/Clock.h"
#include "platform/DevicePresence.h"

namespace {

constexpr uint32_t kWmPowerBroadcast = 0x218;
constexpr uint32_t kWmDeviceChange = 0x219;
constexpr uintptr_t kDbtDeviceArrival = 0x8000;
constexpr uintptr_t kDbtDeviceRemoveComplete = 0x8004;
constexpr uintptr_t kDbtDevNodesChanged = 0x0007;
constexpr uintptr_t kPbtSuspend = 4;
constexpr uintptr_t kPbtStandby = 5;
constexpr uintptr_t kPbtResumeSuspend = 7;
constexpr uintptr_t kPbtResumeStandby = 8;
// The analyzers need a moment after the system resumed before they answer.
constexpr uint32_t kResumeDelayMs = 200;

}  // namespace

// The hidden window: the platform's device-event subscription stands in for
// the window and its device-interface registration. Events reach
// ScannerWndProc in the form of the window messages they replace.
class TScannerWindow {
 public:
  explicit TScannerWindow(TScanner& scanner)
      : FSubscription([&scanner](ovra::platform::TDeviceEvent event, const std::string&) {
          using ovra::platform::TDeviceEvent;
          switch (event) {
            case TDeviceEvent::Arrival:
              scanner.ScannerWndProc(kWmDeviceChange, kDbtDeviceArrival, 0);
              break;
            case TDeviceEvent::Removal:
              scanner.ScannerWndProc(kWmDeviceChange, kDbtDeviceRemoveComplete, 0);
              break;
            case TDeviceEvent::NodesChanged:
              scanner.ScannerWndProc(kWmDeviceChange, kDbtDevNodesChanged, 0);
              break;
            case TDeviceEvent::Suspend:
              scanner.ScannerWndProc(kWmPowerBroadcast, kPbtSuspend, 0);
              break;
            case TDeviceEvent::Resume:
              scanner.ScannerWndProc(kWmPowerBroadcast, kPbtResumeSuspend, 0);
              break;
          }
        }) {}

 private:
  ovra::platform::TDeviceEventSubscription FSubscription;
};

// Frees the transports that the shutdown did not release, so that no reader
// or writer thread outlives the engine and no closure calls into it.
class TScannerTransportGuard {
 public:
  explicit TScannerTransportGuard(TScanner& scanner) : S(scanner) {}
  ~TScannerTransportGuard() {
    for (auto& t : S.FThreads) {
      if (!t) continue;
      t->OnClose = nullptr;
      t->OnConnect = nullptr;
      t->OnLoading = nullptr;
      t->OnNewHardware = nullptr;
      t->OnError = nullptr;
      t->SetOnData(nullptr);
      delete t;
      t = nullptr;
    }
  }

 private:
  TScanner& S;
};

void TScanner::TPartDeleter::operator()(TScannerWindow* p) const { delete p; }
void TScanner::TPartDeleter::operator()(TScannerTransportGuard* p) const { delete p; }

std::unique_ptr<TScannerWindow, TScanner::TPartDeleter> TScanner::MakeScannerWindow(TScanner& scanner) {
  try {
    return std::unique_ptr<TScannerWindow, TPartDeleter>(new TScannerWindow(scanner));
  } catch (const std::exception&) {
    OVRA_ABORT("Error -- AllocateHWnd(ScannerWndProc);", 0);
  }
}

std::unique_ptr<TScannerTransportGuard, TScanner::TPartDeleter> TScanner::MakeTransportGuard(TScanner& scanner) {
  return std::unique_ptr<TScannerTransportGuard, TPartDeleter>(new TScannerTransportGuard(scanner));
}

intptr_t TScanner::ScannerWndProc(uint32_t msg, uintptr_t wParam, intptr_t) {
  if (msg == kWmPowerBroadcast) {
    PowerBroadcast(wParam);
  } else if (msg == kWmDeviceChange && !FClosing) {
    if (wParam == kDbtDeviceArrival) {
      bool opened = false;
      for (int32_t s = 0; s < FSlotCount && s < kScannerSlots; ++s) {
        TScannerThreads* t = FThreads[static_cast<size_t>(s)];
        if (!t || FConnected[static_cast<size_t>(s)]) continue;
        // Open runs InitDevice, which may continue the chain and even free
        // transports (new hardware): look the slot up again every time.
        if (t->Open()) opened = true;
        if (FClosing) return 1;
      }
      // Still waiting: say for what (the searches just made saw the same).
      for (int32_t s = 0; !opened && s < FSlotCount && s < kScannerSlots; ++s) {
        TScannerThreads* t = FThreads[static_cast<size_t>(s)];
        if (t && !FConnected[static_cast<size_t>(s)] && t->FoundNothing()) {
          ReportMissingAnalyzers(&t->Passed());
          break;
        }
      }
      if (!opened && EngineServices.ECal) EngineServices.ECal->CheckDevice();
    } else if (wParam == kDbtDeviceRemoveComplete) {
      if (EngineServices.ECal) EngineServices.ECal->CheckDevice();
    }
  }
  return 1;
}

void TScanner::PowerBroadcast(uintptr_t event) {
  switch (event) {
    case kPbtResumeSuspend:
    case kPbtResumeStandby:
      ovra::platform::SleepMs(kResumeDelayMs);
      ConnectNext();
      break;
    case kPbtSuspend:
    case kPbtStandby:
      DisconnectAll();
      break;
    default:
      break;
  }
}

void InstallScannerEngine() {
  TScannerModule::SetEngineFactory(
      [](TScannerModule&) -> std::unique_ptr<IScannerEngine> { return std::make_unique<TScanner>(nullptr); });
}

TScanner* GetScanner() {
  return ScannerModule ? dynamic_cast<TScanner*>(ScannerModule->Scanner) : nullptr;
}

int32_t ProgramPortCount() {
  const int32_t configured = Device ? Device->AnalyzerCount : 0;
  return std::clamp(std::max(configured, ChannelServiceCalls::AnalyzerCount()), 1, 16);
}
