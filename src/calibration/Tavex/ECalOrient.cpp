// The automatic orientation: which module port is cabled to each analyzer
// port, found from the raw receiver levels at 100 MHz while the module
// steps through SHORT, the per-port LOAD states and the thrus.
#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <utility>

#include "calibration/CalibrationServices.h"
#include "calibration/Tavex/ECalProcedure.h"
#include "channel/Range.h"
#include "core/LanguageDM.h"

using namespace ecal_procedure;

namespace {

constexpr double kOrientCenterMHz = 100.0;
constexpr int32_t kOrientIFBandwidth = 1000;
constexpr int kOrientSettleMs = 100;
constexpr double kDropUnclearDb = 0.3;
constexpr double kDropClearDb = 6.0;
constexpr double kThruLevelDb = -30.0;

// The state that puts a LOAD on module port A, B, C, D (SHORT elsewhere).
constexpr int kLoadStates[4] = {4, 5, 9, 10};

// The thru states tried for the module port c found at b, in order, each
// with the module port it would put at a.
constexpr std::pair<int, int> kThruCandidates[4][3] = {
    {{3, 1}, {11, 2}, {12, 3}},
    {{3, 0}, {13, 2}, {14, 3}},
    {{11, 0}, {13, 1}, {15, 3}},
    {{12, 0}, {14, 1}, {15, 2}},
};

}  // namespace

int OrientationResponse(double dropDb) {
  if (dropDb > kDropUnclearDb && dropDb < kDropClearDb) return -1;
  if (dropDb > kDropClearDb) return 1;
  return 0;
}

bool OrientationThru(double levelDb) { return levelDb > kThruLevelDb; }

bool TECal::DetectOrientation(TOrientation& result, int a, int b) {
  ShowProgress("Auto-Orientation");
  const int remembered = SwitchState;
  result.fill(-1);
  TScanner* scanner = Scanner();
  if (!scanner || !ValidIndex(a) || !ValidIndex(b)) {
    ShowError("Auto-Orientation Error");
    return false;
  }
  const bool lowPower = scanner->GetLowPower();
  scanner->SuspendRanges();
  // A range of its own: two points at 100 MHz, b the only source.
  TMultyRange* temp = TFObject::Create<TMultyRange>(scanner);
  const auto restore = [&] {
    SetSwitchState(remembered, kOrientSettleMs);
    scanner->StopSweep();
    temp->Free();
    scanner->SetLowPower(lowPower);
    scanner->ResumeRanges();
  };

  bool ok = false;
  try {
    temp->BeginUpdate();
    temp->SetPointCount(2);
    temp->SetCenterFrequency(kOrientCenterMHz);
    temp->SetSpan(0.0);
    temp->SetIFBandwidth(kOrientIFBandwidth);
    temp->SetSweepMode(0);
    const int32_t analyzers = std::clamp(scanner->FSlotCount, 0, TMultyRange::MaxPorts);
    for (int32_t p = 0; p < analyzers; ++p) temp->SetSourceEnabled(p, p == b);
    temp->EndUpdate();
    scanner->SetLowPower(false);
    const std::string caption = TLangModule::Translate("Auto-Orientation");
    temp->SetActive(true);
    scanner->BuildScanList();
    scanner->PrepareScanItem(0);

    // The raw level (dB) at receiver r, source b, with the module in state s.
    const auto level = [&](int state, int receiver, double& db) {
      if (!SetSwitchState(state, kOrientSettleMs)) return false;
      if (!CalibrationServiceCalls::ExecuteSweep(caption, true)) return false;
      db = 20.0 * std::log10(CAbs(temp->GetReceiverData(receiver, b, 0)));
      return true;
    };
    const auto detect = [&] {
      double reference = 0.0;
      if (!level(0, b, reference)) return false;
      const int ports = std::min(GetPortCount(), 4);
      for (int port = 0; port < ports; ++port) {
        double db = 0.0;
        if (!level(kLoadStates[port], b, db)) return false;
        const int response = OrientationResponse(reference - db);
        if (response < 0) return false;  // unclear
        if (response == 0) continue;
        if (result[static_cast<size_t>(b)] >= 0) return false;  // two module ports responded
        result[static_cast<size_t>(b)] = port;
      }
      const int c = result[static_cast<size_t>(b)];
      if (c < 0) return false;
      StorePath(b, c);
      if (a == b) return true;
      const int candidates = GetPortCount() == 4 ? 3 : 1;
      for (int i = 0; i < candidates; ++i) {
        double db = 0.0;
        if (!level(kThruCandidates[c][i].first, a, db)) return false;
        if (OrientationThru(db) && result[static_cast<size_t>(a)] < 0)
          result[static_cast<size_t>(a)] = kThruCandidates[c][i].second;
      }
      if (result[static_cast<size_t>(a)] < 0) return false;
      StorePath(a, result[static_cast<size_t>(a)]);
      return true;
    };
    ok = detect();
  } catch (...) {
    restore();
    throw;
  }
  if (ok)
    HideState();
  else
    ShowError("Auto-Orientation Error");
  restore();
  return ok;
}

bool TECal::CheckOrientation(int a, int b, const TOrientation& table) {
  const int ports = GetPortCount();
  const auto maps = [&](int port) {
    return ValidIndex(port) && table[static_cast<size_t>(port)] >= 0 && table[static_cast<size_t>(port)] < ports;
  };
  bool ok = maps(b);
  if (ok && a != b) ok = maps(a) && table[static_cast<size_t>(a)] != table[static_cast<size_t>(b)];
  if (ok) return true;
  ShowError(&table == &Path ? "Orientation Settings Error for Analyzer Port(s)"
                            : "Auto-Orientation Error for Analyzer Port(s)");
  return false;
}

bool TECal::AutoOrient(int a, int b) {
  CheckProcedureAllowed();
  TScanner* scanner = Scanner();
  if (!ValidIndex(a) || !ValidIndex(b) || !scanner) return false;
  if (!scanner->IsDeviceConnected(a) || !scanner->IsDeviceConnected(b) || !IsConnected()) return false;
  TSweepPause pause(*scanner, false);
  TECalProcedureScope running(*this);
  TOrientation result;
  const bool ok = DetectOrientation(result, a, b);
  if (!ok) ShowError("Auto-Orientation Error");
  return ok;
}
