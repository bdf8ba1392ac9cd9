// The channel window's state section (state files and channel slots) and
// the recording of finished sweeps into numbered files.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <set>

#include "calibration/CalibratorDM.h"
#include "channel/ChannelServices.h"
#include "channel/Range.h"
#include "core/FastIni.h"
#include "core/MemoryStream.h"
#include "core/NumberFormat.h"
#include "display/RangeViewFrame.h"
#include "display/TraceLinks.h"
#include "engine/ScannerEngine.h"
#include "platform/FileList.h"
#include "platform/Paths.h"
#include "trace/MeasureList.h"
#include "trace/Measurement.h"
#include "trace/MeasurementCsv.h"
#include "core/NoData.h"

namespace {

constexpr int kPorts = 16;

// Calibration blocks and trace data by save type.
bool WantsCalibration(int saveType) { return saveType == 1 || saveType == 3; }
bool WantsTraceData(int saveType) { return saveType == 2 || saveType == 3; }

// "RangeData" + r x 100 + s: the two numbers one after the other.
std::string PairKey(const char* prefix, int r, int s) {
  return prefix + std::to_string(r * 100) + std::to_string(s);
}

// The trace list's own state keys; the list writes its traces' sections.
template <class L>
void SaveList(L& list, TCustomIniFile& ini, const std::string& section) {
  if constexpr (requires { list.SaveToIni(ini, section); }) list.SaveToIni(ini, section);
  else if constexpr (requires { list.SaveToIni(&ini, section); }) list.SaveToIni(&ini, section);
}
template <class L>
void LoadList(L& list, TCustomIniFile& ini, const std::string& section) {
  if constexpr (requires { list.LoadFromIni(ini, section); }) list.LoadFromIni(ini, section);
  else if constexpr (requires { list.LoadFromIni(&ini, section); }) list.LoadFromIni(&ini, section);
}

// The port pairs the traces measure.
std::array<std::array<bool, kPorts>, kPorts> UsedPairs(const IViewTraceList& traces) {
  std::array<std::array<bool, kPorts>, kPorts> used{};
  for (int k = 0; k < traces.Count(); ++k) {
    const int r = traces.RPort(k), s = traces.SPort(k);
    if (r >= 0 && r < kPorts && s >= 0 && s < kPorts) used[static_cast<size_t>(r)][static_cast<size_t>(s)] = true;
  }
  return used;
}

double ClampRead(double v, double lo, double hi, double fallback) {
  if (IsNoData(v)) return fallback;
  return std::clamp(v, lo, hi);
}

// Re-attaches the calibration hook however the load ends.
class TCalibrationHookGuard {
 public:
  TCalibrationHookGuard(IViewCalibration* c, std::function<void()> hook) : C(c), Hook(std::move(hook)) {
    if (C) C->SetOnChange(nullptr);
  }
  ~TCalibrationHookGuard() {
    if (C) C->SetOnChange(Hook);
  }
  TCalibrationHookGuard(const TCalibrationHookGuard&) = delete;
  TCalibrationHookGuard& operator=(const TCalibrationHookGuard&) = delete;

 private:
  IViewCalibration* C;
  std::function<void()> Hook;
};

}  // namespace

void TRangeView::SaveToIni(TCustomIniFile* ini, const std::string& S, int saveType) {
  if (!ini) return;
  ini->WriteInteger(S, "Divisions", Divisions);
  ini->WriteString(S, "MeasCaption", MeasCaption);
  ini->WriteBool(S, "ShowCaption", ShowCaption);
  ini->WriteBool(S, "OneMeasurementMarkers", OneMeasurementMarkers);
  ini->WriteInteger(S, "MarkerAlign", MarkerAlign);
  ini->WriteInteger(S, "TraceLayout", TraceLayout);
  ini->WriteInteger(S, "ActiveSubView", ActiveSubView);
  ini->WriteBool(S, "SubViewMaximized", SubViewMaximized);
  ini->WriteBool(S, "SweepMaximizedOnly", SweepMaximizedOnly);
  ini->WriteString(S, "Type", CableType);
  ini->WriteFloat(S, "VelocityFactor", VelocityFactor);
  ini->WriteFloat(S, "Loss", CableLoss);
  ini->WriteFloat(S, "Frequency", CableLossFrequency);
  ini->WriteBool(S, "EnableCableLoss", EnableCableLoss);
  if (TMeasureList* list = GetMeasureList(Traces())) SaveList(*list, *ini, S);
  FRange->SaveToIni(*ini, S + "Range");

  const bool cal = WantsCalibration(saveType), data = WantsTraceData(saveType);
  if (!cal && !data) return;
  const auto used = UsedPairs(Traces());
  TCalibr* calibr = GetCalibr();
  TMemoryStream stream;
  for (int r = 0; r < kPorts; ++r)
    for (int s = 0; s < kPorts; ++s) {
      if (data && used[static_cast<size_t>(r)][static_cast<size_t>(s)]) {
        stream.Clear();
        FRange->WriteDataBlock(r, s, stream);
        stream.SetPosition(0);
        ini->WriteBinaryStream(S, PairKey("RangeData", r, s), stream);
      }
      if (cal && calibr) {
        stream.Clear();
        if (calibr->WritePairBlock(r, s, stream)) {
          stream.SetPosition(0);
          ini->WriteBinaryStream(S, PairKey("CalData", r, s), stream);
        }
      }
    }
}

void TRangeView::LoadFromIni(TCustomIniFile* ini, const std::string& S, int saveType) {
  if (!ini) return;
  // 1. Display and cable settings, stored as read but within the ranges
  // the painters and the distance conversion can work with.
  {
    int d = ini->ReadInteger(S, "Divisions", 10);
    Divisions = std::clamp(d, 4, 20);
  }
  MeasCaption = ini->ReadString(S, "MeasCaption", "");
  ShowCaption = ini->ReadBool(S, "ShowCaption", false);
  OneMeasurementMarkers = ini->ReadBool(S, "OneMeasurementMarkers", false);
  MarkerAlign = std::clamp(ini->ReadInteger(S, "MarkerAlign", 2), 0, 2);
  CableType = ini->ReadString(S, "Type", "...");
  VelocityFactor = ClampRead(ini->ReadFloat(S, "VelocityFactor", VelocityFactor), 0.01, 1.0, VelocityFactor);
  CableLoss = ClampRead(ini->ReadFloat(S, "Loss", CableLoss), 0.0, 1000.0, CableLoss);
  CableLossFrequency =
      ClampRead(ini->ReadFloat(S, "Frequency", CableLossFrequency), 0.001, 10000.0, CableLossFrequency);
  EnableCableLoss = ini->ReadBool(S, "EnableCableLoss", EnableCableLoss);

  IViewCalibration* calibration = GetCalibration();
  const auto hook = [this] { CalibrationChanged(); };
  // 2. Every pair of the calibration emptied, without events.
  {
    TCalibrationHookGuard guard(calibration, hook);
    if (calibration)
      for (int i = 0; i < kPorts; ++i)
        for (int j = 0; j < kPorts; ++j) calibration->ClearPair(i, j);
  }
  // 3.-6. The range (out of the sweep meanwhile), the layout, the traces.
  struct TActiveGuard {
    TMultyRange* R;
    bool On;
    bool Armed = true;
    ~TActiveGuard() {
      if (Armed) R->SetActive(On);
    }
  } activeGuard{FRange, FRange->Active};
  FRange->SetActive(false);
  FRange->LoadFromIni(*ini, S + "Range");
  TraceLayout = std::clamp(ini->ReadInteger(S, "TraceLayout", 0), 0, 11);
  ActiveSubView = std::clamp(ini->ReadInteger(S, "ActiveSubView", 0), 0, 15);
  SubViewMaximized = ini->ReadBool(S, "SubViewMaximized", false);
  SweepMaximizedOnly = ini->ReadBool(S, "SweepMaximizedOnly", false);
  TMeasureList* list = GetMeasureList(Traces());
  if (list) LoadList(*list, *ini, S);
  Traces().UpdateSourcePorts();
  for (int k = 0; k < Traces().Count(); ++k) Traces().UpdateRange(k);
  LayoutSubViews();
  UpdateCalibrationStatus();
  if (list) FRange->SetPowerMeasurement(list->HasPowerMeasurement());
  activeGuard.Armed = false;
  FRange->SetActive(activeGuard.On);

  // 7. Trace data and calibration blocks.
  const bool cal = WantsCalibration(saveType), data = WantsTraceData(saveType);
  if (cal || data) {
    const auto used = UsedPairs(Traces());
    TCalibrationHookGuard guard(calibration, hook);
    TCalibr* calibr = GetCalibr();
    for (int r = 0; r < kPorts; ++r)
      for (int s = 0; s < kPorts; ++s) {
        if (data && used[static_cast<size_t>(r)][static_cast<size_t>(s)]) {
          if (TScanner* scanner = GetScanner()) scanner->SetTriggerMode(0);
          TMemoryStream stream;
          if (ini->ReadBinaryStream(S, PairKey("RangeData", r, s), stream) > 0) {
            stream.SetPosition(0);
            FRange->ReadDataBlock(r, s, stream);
            DataChanged(nullptr);
          }
        }
        if (cal && calibr) {
          TMemoryStream stream;
          if (ini->ReadBinaryStream(S, PairKey("CalData", r, s), stream) > 0) {
            stream.SetPosition(0);
            calibr->ReadPairBlock(r, s, 2, stream);
          }
        }
      }
  }
  // 8. One calibration change for the whole load.
  CalibrationChanged();
}

bool TRangeView::CalibrationBlocksIntact(TCustomIniFile& ini, const std::string& S, int saveType) {
  if (!WantsCalibration(saveType) || !ini.SectionExists(S)) return true;
  TMemoryStream stream;
  for (int r = 0; r < kPorts; ++r)
    for (int s = 0; s < kPorts; ++s) {
      stream.Clear();
      if (ini.ReadBinaryStream(S, PairKey("CalData", r, s), stream) > 0 &&
          CheckCalBlock(2, stream.Data(), stream.Size()) == TCalBlockState::Damaged)
        return false;
    }
  return true;
}

int TRangeView::GetNextRecordNumber(const std::string& folder, const std::string& mask) {
  const std::vector<std::string> names = DisplayServices.ListFiles ? DisplayServices.ListFiles(folder, mask)
                                                                   : ovra::platform::ListFiles(folder, mask);
  // The number sits after "ch", the channel index and "_".
  const size_t at = mask.find('_');
  std::set<int> numbers;
  int next = 0;
  for (const std::string& name : names) {
    if (at == std::string::npos || name.size() < at + 6) continue;
    int number = 0;
    bool digits = true;
    for (size_t k = at + 1; k < at + 6; ++k) {
      if (name[k] < '0' || name[k] > '9') {
        digits = false;
        break;
      }
      number = number * 10 + (name[k] - '0');
    }
    if (!digits) continue;
    numbers.insert(number);
    if (number >= next) next = number + 1;
  }
  if (next <= 99998) return next;
  // The numbers have run out at the top: the lowest one not in use, so a
  // wrapped recorder does not write over the same file each time.
  for (int n = 0; n <= 99998; ++n)
    if (!numbers.count(n)) return n;
  return 0;
}

void TRangeView::RecordSweep() {
  static const char* const kSub[3] = {"CSV", "S1P", "S2P"};
  static const char* const kExt[3] = {"csv", "s1p", "s2p"};
  if (RecorderType < 0 || RecorderType > 2) return;
  const auto t = static_cast<size_t>(RecorderType);
  const int c = Tag;
  try {
    // What is to be written is settled first: a file that would be refused
    // makes no folder.
    TMeasurement* active = nullptr;
    int port1 = 0, port2 = 0;
    if (RecorderType == 0) {
      TMeasureList* list = GetMeasureList(Traces());
      active = list ? list->GetActive() : nullptr;
      if (!active) return;
    } else {
      // The active trace's source port is the file's port 1, so that an
      // S21 trace is the file's S21. A reflection trace names one port
      // only: a two-port file then takes the channel's lowest other port as
      // its port 2, and is refused on a channel of one port.
      const int a = Traces().ActiveIndex();
      port1 = Traces().SPort(a);
      port2 = Traces().RPort(a);
      if (RecorderType == 2 && port2 == port1) {
        const int ports = ChannelServiceCalls::AnalyzerCount();  // one analyzer a port
        if (ports < 2)
          throw EFileError(FormatPrintf("a two-port file needs a second port: the active trace measures port %d only "
                                        "and the channel has %d port%s",
                                        port1 + 1, ports, ports == 1 ? "" : "s"));
        port2 = port1 == 0 ? 1 : 0;
      }
      std::string why;
      if (!FRange->CanWriteTouchstone(RecorderType - 1, RecorderUnit, RecorderFormat, port1, port2, &why))
        throw EFileError(why);
    }
    const std::string folder = GetExeFolder() + "Record/" + kSub[t];
    if (!ovra::platform::ForceDirectories(folder)) throw EFileError("Cannot create the folder " + folder);
    char mask[64], name[64];
    std::snprintf(mask, sizeof mask, "ch%d_?????.%s", c, kExt[t]);
    const int n = GetNextRecordNumber(folder, mask);
    std::snprintf(name, sizeof name, "ch%d_%05d.%s", c, n, kExt[t]);
    const std::string path = folder + "/" + name;
    if (active) {
      active->SaveToCsv(path);
    } else {
      std::string why;
      if (!FRange->WriteTouchstone(path, RecorderType - 1, RecorderUnit, RecorderFormat, port1, port2, &why))
        throw EFileError("Cannot write " + path + ": " + why);
    }
    RecorderError.clear();  // recording again: an old reason no longer holds
  } catch (const std::exception& e) {
    // The sweep goes on; the recorder stops until it is switched on again,
    // and says why once.
    RecorderState = false;
    RecorderError = FormatPrintf("Recording failed on channel %d: ", c + 1) + e.what();
    if (DisplayServices.Shell) DisplayServices.Shell->ReportSweepError(RecorderError);
  }
}
