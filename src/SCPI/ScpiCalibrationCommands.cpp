// The calibration acquisition, calibration kit and automatic calibration
// module commands. A measurement (an acquisition, an automatic calibration,
// an orientation or a check) blocks its handler in the wait form's message
// loop: other sessions are served meanwhile, this session's further lines
// queue. A measurement that does not complete, and a SAVE without a method
// or lacking a standard, queue -200: the client is never told that a
// calibration step succeeded when it did not.
#include <algorithm>
#include <string>
#include <vector>

#include "SCPI/RemoteCalibrationSteps.h"
#include "SCPI/RemoteRefusal.h"
#include "SCPI/ScpiCalibrationHandlers.h"
#include "SCPI/ScpiChannelSupport.h"
#include "SCPI/TriggerOperations.h"
#include "calibration/CalibratorDM.h"
#include "calibration/Tavex/ECalUnit.h"
#include "calkit/CalStd.h"

using ScpiCalibration::CheckedCalibr;
using ScpiCalibration::ReadNumber;
using ScpiChannel::Fail;

namespace ScpiCalibration {

int32_t ReadNumber(const ScpiParameter& p, int64_t& value) {
  uint32_t m = 0;
  if (int32_t e = GetUnsigned(p, m)) return e;
  value = m;
  return 0;
}

TCalibr* CheckedCalibr(TDeviceFunctions& s, uint32_t channelSuffix) {
  if (Fail(s, s.CheckChannelIndex(channelSuffix))) return nullptr;
  TCalibr* c = RemoteSteps::ChannelCalibr(s.ChannelIndex);
  if (!c) Fail(s, 201);
  return c;
}

}  // namespace ScpiCalibration

namespace {

constexpr int32_t kExecutionError = 200;
constexpr int32_t kParameterError = 220;

using RemoteSteps::TMethodSelection;

// The method commands: what each stores and whether it names a pair.
struct TMethodCode {
  int32_t Code;
  TMethodSelection Selection;
  bool Pair;
};
constexpr TMethodCode kMethodCodes[] = {
    {280, TMethodSelection::EnhancedResponse, true}, {281, TMethodSelection::ResponseOpen, false},
    {282, TMethodSelection::ResponseShort, false},   {283, TMethodSelection::ResponseThru, true},
    {284, TMethodSelection::FullOnePort, false},     {285, TMethodSelection::FullTwoPort, true},
    // The COEFficient branch; its SOLT2 stores what the COLLect branch's does.
    {226, TMethodSelection::EnhancedResponse, true}, {227, TMethodSelection::ResponseOpen, false},
    {228, TMethodSelection::ResponseShort, false},   {229, TMethodSelection::ResponseThru, true},
    {230, TMethodSelection::FullOnePort, false},     {231, TMethodSelection::FullTwoPort, true},
};

// The acquisitions: standard code and whether it names a pair.
struct TAcquireCode {
  int32_t Code;
  int32_t Standard;
};
constexpr TAcquireCode kAcquireCodes[] = {
    {234, RemoteSteps::kAcquireLoad},
    {235, RemoteSteps::kAcquireOpen},
    {236, RemoteSteps::kAcquireShort},
    {237, RemoteSteps::kAcquireThru},
};

// Reads the port numbers a command carries (one, or a pair receiver
// first); false after queueing the getter's error.
bool ReadPorts(TDeviceFunctions& s, const TScpiCommand& c, bool pair, int64_t& a, int64_t& b) {
  if (Fail(s, ReadNumber(c.Params[0], a))) return false;
  if (!pair) {
    b = a;
    return true;
  }
  return !Fail(s, ReadNumber(c.Params[1], b));
}

// The checked port indexes of one port or of a pair: 222 for a port
// outside 1..16 or one the program lacks, then 220 for a pair of one port
// twice, each with the reason.
bool CheckPorts(TDeviceFunctions& s, bool pair, int64_t a, int64_t b, int32_t& r, int32_t& src) {
  std::string why;
  if (pair) return !ScpiChannel::FailSaying(s, RemoteSteps::PortPairFromNumbers(a, b, r, src, &why), why);
  if (ScpiChannel::FailSaying(s, RemoteSteps::PortFromNumber(a, src, &why), why)) return false;
  r = src;
  return true;
}

// A module port number check: 1..limit, else 220 saying so.
bool ModulePortInRange(TDeviceFunctions& s, int64_t n, int64_t limit) {
  if (n >= 1 && n <= limit) return true;
  ScpiChannel::FailSaying(s, kParameterError,
                          "Parameter error: a module port is one of 1 to " + std::to_string(limit) + " (" +
                              std::to_string(n) + " given)");
  return false;
}

// An analyzer port the module serves: 1..16 (else 220), and one
// of the program's (else 222 with the reason).
bool AnalyzerPortChecked(TDeviceFunctions& s, int64_t n) {
  if (n < 1 || n > 16) {
    ScpiChannel::FailSaying(s, kParameterError,
                            "Parameter error: a port is one of 1 to 16 (" + std::to_string(n) + " given)");
    return false;
  }
  return ScpiChannel::CheckedProgramPort(s, static_cast<double>(n));
}

// The module object (its settings are kept while no module is
// connected), or null after queueing 200 saying there is none.
TECal* CheckedModule(TDeviceFunctions& s) {
  TECal* m = RemoteSteps::CalibrationModule();
  if (!m) ScpiChannel::FailSaying(s, kExecutionError, "Execution error: no calibration module is connected");
  return m;
}

// The standard of "STAN#" after the channel and standard checks; null after
// queueing the error (200 without a kit).
TCalStd* CheckedStandard(TDeviceFunctions& s, const TScpiCommand& c) {
  if (!CheckedCalibr(s, c.Suffixes[0]) || Fail(s, s.CheckStandardIndex(c.Suffixes[1]))) return nullptr;
  TCalStd* std = RemoteSteps::SelectedKitStandard(s.StandardIndex);
  if (!std) Fail(s, kExecutionError);
  return std;
}

bool StandardChecked(TDeviceFunctions& s, const TScpiCommand& c) {
  return CheckedCalibr(s, c.Suffixes[0]) && !Fail(s, s.CheckStandardIndex(c.Suffixes[1]));
}

// A label as the reply; an empty one is no answer, and 403 says why.
void ReplyLabel(TDeviceFunctions& s, const std::string& label, const std::string& whyEmpty) {
  if (label.empty())
    ScpiChannel::FailSaying(s, 403, "Query ignored: " + whyEmpty);
  else
    s.ReplyString(label);
}

// The value of a STAN# code (set and query share it).
RemoteSteps::TKitValue KitValueOf(int32_t code) {
  using RemoteSteps::TKitValue;
  switch (code) {
    case 253: case 254: return TKitValue::C0;
    case 255: case 256: return TKitValue::C1;
    case 257: case 258: return TKitValue::C2;
    case 259: case 260: return TKitValue::C3;
    case 261: case 262: return TKitValue::Delay;
    case 263: case 264: return TKitValue::L0;
    case 265: case 266: return TKitValue::L1;
    case 267: case 268: return TKitValue::L2;
    case 269: case 270: return TKitValue::L3;
    case 273: case 274: return TKitValue::Loss;
    default: return TKitValue::Z0;
  }
}

// The measured standard sweeps the DATA commands carry: the standard code
// and whether it names a pair (receiver first).
struct TSweepCode {
  int32_t Code;  // the setting; its query is Code + 1
  int32_t Standard;
  bool Pair;
  const char* Name;
};
constexpr TSweepCode kSweepCodes[] = {
    {306, kStdThruMatch, true, "THRU match"}, {308, kStdThru, true, "THRU"}, {312, kStdLoad, false, "LOAD"},
    {314, kStdOpen, false, "OPEN"},           {316, kStdShort, false, "SHORT"},
};

const TSweepCode* SweepCodeOf(int32_t code) {
  for (const TSweepCode& k : kSweepCodes)
    if (k.Code == code || k.Code + 1 == code) return &k;
  return nullptr;
}

}  // namespace

namespace ScpiHandlers {

// --- Collection and acquisition ----------------------------------------------------

void CollectMethod(TDeviceFunctions& s, const TScpiCommand& c) {
  const TMethodCode* m = nullptr;
  for (const TMethodCode& k : kMethodCodes)
    if (k.Code == c.Code) m = &k;
  if (!m) return;
  int64_t a = 0, b = 0;
  if (!ReadPorts(s, c, m->Pair, a, b)) return;
  TCalibr* store = CheckedCalibr(s, c.Suffixes[0]);
  int32_t r = 0, src = 0;
  if (!store || !CheckPorts(s, m->Pair, a, b, r, src)) return;
  RemoteSteps::SelectCollectMethod(*store, m->Selection, r, src);
}

void CollectMethodTypeQuery(TDeviceFunctions& s, const TScpiCommand& c) {
  if (TCalibr* store = CheckedCalibr(s, c.Suffixes[0])) s.ReplyString(RemoteSteps::CollectMethodText(*store));
}

void AcquireStandard(TDeviceFunctions& s, const TScpiCommand& c) {
  // Parked: its acquisition goes on (it was checked and started before).
  if (ContinueClientWork(s)) return;
  const TAcquireCode* k = nullptr;
  for (const TAcquireCode& a : kAcquireCodes)
    if (a.Code == c.Code) k = &a;
  if (!k) return;
  const bool pair = k->Standard == RemoteSteps::kAcquireThru;
  int64_t a = 0, b = 0;
  if (!ReadPorts(s, c, pair, a, b)) return;
  int32_t r = 0, src = 0;
  if (!CheckedCalibr(s, c.Suffixes[0]) || !CheckPorts(s, pair, a, b, r, src)) return;
  RunMeasuringStep(s, [channel = s.ChannelIndex, standard = k->Standard, r, src](std::string* why) {
    return RemoteSteps::AcquireStandard(channel, standard, r, src, why);
  });
}

// A refused SAVE queues its own text (the missing standards, or that no
// method is selected); the rest of the line still runs, as after any
// handler error.
void CollectSave(TDeviceFunctions& s, const TScpiCommand& c) {
  TCalibr* store = CheckedCalibr(s, c.Suffixes[0]);
  if (!store) return;
  std::string message;
  s.HandlerStatus = RemoteSteps::SaveCollection(*store, message);
  if (s.HandlerStatus) s.PushError(s.HandlerStatus, message);
}

void CollectClear(TDeviceFunctions& s, const TScpiCommand& c) {
  if (TCalibr* store = CheckedCalibr(s, c.Suffixes[0])) RemoteSteps::ClearCollection(*store);
}

void CalibrationAccepted(TDeviceFunctions& s, const TScpiCommand& c) {
  for (const ScpiParameter& p : c.Params) {
    int32_t status = 0;
    if (p.Kind == kParamNumeric) {
      // Port and kit numbers are whole numbers, the arbitrary impedance a
      // real value.
      if (c.Code == 251) {
        double x = 0.0;
        status = GetReal(p, x);
      } else {
        int64_t n = 0;
        status = ReadNumber(p, n);
      }
    } else if (p.Kind == kParamBoolean) {
      bool on = false;
      status = GetBoolean(p, on);
    } else if (p.Kind == kParamChoice) {
      int32_t index = 0;
      status = GetChoiceIndex(p, index);
    } else if (p.Kind == kParamList) {
      // The list is read and dropped.
      std::vector<double> values;
      GetListValues(p, values);
    }
    if (Fail(s, status)) return;
  }
  if (c.Code == 251 || c.Code == 275) {
    StandardChecked(s, c);
    return;
  }
  if (!CheckedCalibr(s, c.Suffixes[0])) return;
  // The isolation commands name a pair of ports: the one port check, as
  // every command that names a port (they change nothing otherwise).
  if (c.Code == 233 || c.Code == 310) {
    int64_t a = 0, b = 0;
    int32_t r = 0, src = 0;
    if (!ReadPorts(s, c, true, a, b)) return;
    CheckPorts(s, true, a, b, r, src);
  }
}

// A measured standard sweep given as a list of numbers, real and imaginary
// part per point, filed for the port or pair on the channel's grid; the
// point count must be the channel's (222), and nothing changes otherwise.
void StandardData(TDeviceFunctions& s, const TScpiCommand& c) {
  const TSweepCode* k = SweepCodeOf(c.Code);
  if (!k) return;
  int64_t a = 0, b = 0;
  if (!ReadPorts(s, c, k->Pair, a, b)) return;
  std::vector<double> values;
  if (!ScpiChannel::ReadNumberList(c.Params[k->Pair ? 2 : 1], values)) {
    Fail(s, kParameterError);
    return;
  }
  TCalibr* store = CheckedCalibr(s, c.Suffixes[0]);
  int32_t r = 0, src = 0;
  if (!store || !CheckPorts(s, k->Pair, a, b, r, src)) return;
  TMultyRange* range = RemoteSteps::ChannelRange(s.ChannelIndex);
  if (!range) {
    Fail(s, 201);
    return;
  }
  std::string why;
  ScpiChannel::FailSaying(s, RemoteSteps::StandardSweepFromList(*store, *range, k->Standard, r, src, values, why), why);
}

// The sweep as that list, in the session's data format; a standard not
// measured is no answer, and the client hears why.
void StandardDataQuery(TDeviceFunctions& s, const TScpiCommand& c) {
  const TSweepCode* k = SweepCodeOf(c.Code);
  if (!k) return;
  int64_t a = 0, b = 0;
  if (!ReadPorts(s, c, k->Pair, a, b)) return;
  TCalibr* store = CheckedCalibr(s, c.Suffixes[0]);
  int32_t r = 0, src = 0;
  if (!store || !CheckPorts(s, k->Pair, a, b, r, src)) return;
  std::vector<double> out;
  if (Fail(s, RemoteSteps::StandardSweepToList(*store, k->Standard, r, src, out))) return;
  if (out.empty()) {
    const std::string where =
        k->Pair ? "ports " + std::to_string(a) + "," + std::to_string(b) : "port " + std::to_string(a);
    ScpiChannel::FailSaying(s, 403, std::string("Query ignored: the ") + k->Name + " of " + where + " is not measured");
    return;
  }
  s.ReplyArray(out, true);
}

// The program measures no isolation standard: the query is refused with the
// reason (the setting is taken and changes nothing).
void IsolationDataQuery(TDeviceFunctions& s, const TScpiCommand& c) {
  int64_t a = 0, b = 0;
  int32_t r = 0, src = 0;
  if (!ReadPorts(s, c, true, a, b) || !CheckedCalibr(s, c.Suffixes[0]) || !CheckPorts(s, true, a, b, r, src)) return;
  ScpiChannel::FailSaying(s, 403, "Query ignored: no isolation standard is measured");
}

void ReceiverStateQuery(TDeviceFunctions& s, const TScpiCommand& c) {
  if (CheckedCalibr(s, c.Suffixes[0])) s.ReplyBoolean(false);
}

void OffsetCalibration(TDeviceFunctions& s, const TScpiCommand&) { Fail(s, kExecutionError); }

// --- Calibration kit ------------------------------------------------------------------
// The kit is one for all channels: the channel suffix is only checked.

void KitSelect(TDeviceFunctions& s, const TScpiCommand& c) {
  int64_t n = 0;
  if (Fail(s, ReadNumber(c.Params[0], n))) return;
  if (CheckedCalibr(s, c.Suffixes[0])) Fail(s, RemoteSteps::SelectKitNumber(n));
}

void KitSelectQuery(TDeviceFunctions& s, const TScpiCommand& c) {
  if (CheckedCalibr(s, c.Suffixes[0])) s.ReplyInteger(RemoteSteps::SelectedKitNumber());
}

void KitLabel(TDeviceFunctions& s, const TScpiCommand& c) {
  const char* text = nullptr;
  int32_t length = 0;
  char quote = 0;
  if (Fail(s, GetText(c.Params[0], text, length, quote))) return;
  if (CheckedCalibr(s, c.Suffixes[0])) RemoteSteps::SetSelectedKitLabel(ScpiChannel::StringText(c.Params[0]));
}

void KitLabelQuery(TDeviceFunctions& s, const TScpiCommand& c) {
  if (!CheckedCalibr(s, c.Suffixes[0])) return;
  ReplyLabel(s, RemoteSteps::SelectedKitLabel(),
             RemoteSteps::SelectedKitStandard(0) ? "the selected kit has no label" : "no calibration kit is selected");
}

void KitReset(TDeviceFunctions& s, const TScpiCommand& c) {
  if (CheckedCalibr(s, c.Suffixes[0])) Fail(s, RemoteSteps::ResetSelectedKit());
}

void KitOrderQuery(TDeviceFunctions& s, const TScpiCommand& c) {
  for (const ScpiParameter& p : c.Params) {
    if (p.Kind != kParamNumeric) continue;
    int64_t n = 0;
    if (Fail(s, ReadNumber(p, n))) return;
  }
  if (!CheckedCalibr(s, c.Suffixes[0])) return;
  const int32_t slot = c.Code == 245 ? 0 : c.Code == 243 ? 1 : c.Code == 241 ? 2 : 3;
  s.ReplyInteger(RemoteSteps::StandardOrderNumber(slot));
}

void StandardValue(TDeviceFunctions& s, const TScpiCommand& c) {
  double v = 0.0;
  if (Fail(s, GetReal(c.Params[0], v))) return;
  if (TCalStd* std = CheckedStandard(s, c)) RemoteSteps::SetKitValue(*std, KitValueOf(c.Code), v);
}

void StandardValueQuery(TDeviceFunctions& s, const TScpiCommand& c) {
  if (TCalStd* std = CheckedStandard(s, c)) s.ReplyReal(RemoteSteps::GetKitValue(*std, KitValueOf(c.Code)));
}

void StandardLabel(TDeviceFunctions& s, const TScpiCommand& c) {
  const char* text = nullptr;
  int32_t length = 0;
  char quote = 0;
  if (Fail(s, GetText(c.Params[0], text, length, quote))) return;
  if (TCalStd* std = CheckedStandard(s, c)) RemoteSteps::SetStandardLabel(*std, ScpiChannel::StringText(c.Params[0]));
}

void StandardLabelQuery(TDeviceFunctions& s, const TScpiCommand& c) {
  if (TCalStd* std = CheckedStandard(s, c))
    ReplyLabel(s, std->Name, "standard " + std::to_string(s.StandardIndex + 1) + " of the selected kit has no label");
}

void StandardTypeQuery(TDeviceFunctions& s, const TScpiCommand& c) {
  if (StandardChecked(s, c)) s.ReplyString(RemoteSteps::StandardTypeName(s.StandardIndex));
}

void StandardArbitraryQuery(TDeviceFunctions& s, const TScpiCommand& c) {
  if (StandardChecked(s, c)) s.ReplyReal(0.0);
}

// The header has no channel suffix: the check sees channel 1.
void SystemImpedance(TDeviceFunctions& s, const TScpiCommand& c) {
  double v = 0.0;
  if (Fail(s, GetReal(c.Params[0], v))) return;
  if (CheckedCalibr(s, 1)) RemoteSteps::SetSystemImpedance(v);
}

void SystemImpedanceQuery(TDeviceFunctions& s, const TScpiCommand&) {
  if (CheckedCalibr(s, 1)) s.ReplyReal(RemoteSteps::SystemImpedance());
}

// --- Automatic calibration module -------------------------------------------------------
// Commands without a "SENSe#" suffix address the one module and check no
// channel. Analyzer ports go through the one port check; what needs a
// connected module says so (the module's own refusal).

namespace {

// Queues a refusal of a module step with its reason; true when it failed.
bool ModuleFailed(TDeviceFunctions& s, int32_t status, const std::string& why) {
  return ScpiChannel::FailSaying(s, status, why);
}

}  // namespace

void ModuleInformationQuery(TDeviceFunctions& s, const TScpiCommand&) {
  std::string text, why;
  if (!ModuleFailed(s, RemoteSteps::ModuleInformation(text, &why), why)) s.ReplyString(text);
}

void ModuleOrientationState(TDeviceFunctions& s, const TScpiCommand& c) {
  bool on = false;
  if (Fail(s, GetBoolean(c.Params[0], on))) return;
  if (TECal* m = CheckedModule(s)) m->SetAutoOrientation(on);
}

void ModuleOrientationStateQuery(TDeviceFunctions& s, const TScpiCommand&) {
  if (TECal* m = CheckedModule(s)) s.ReplyBoolean(m->AutoOrientation);
}

void ModuleOrientationExecute(TDeviceFunctions& s, const TScpiCommand& c) {
  if (ContinueClientWork(s)) return;
  int64_t a = 0, b = 0;
  if (!ReadPorts(s, c, true, a, b)) return;
  if (!AnalyzerPortChecked(s, a) || !AnalyzerPortChecked(s, b)) return;
  RunMeasuringStep(s, [r = static_cast<int32_t>(a - 1), src = static_cast<int32_t>(b - 1)](std::string* why) {
    return RemoteSteps::AutomaticOrientation(r, src, why);
  });
}

void ModulePath(TDeviceFunctions& s, const TScpiCommand& c) {
  int64_t a = 0, m = 0;
  if (!ReadPorts(s, c, true, a, m)) return;
  TECal* module = CheckedModule(s);
  if (!module || !ModulePortInRange(s, m < 1 ? 1 : m, module->GetPortCount()) || !AnalyzerPortChecked(s, a))
    return;
  // Module port 0 is kept within the module's ports.
  module->SetPath(static_cast<int>(a - 1), static_cast<int>(m - 1));
}

void ModulePathQuery(TDeviceFunctions& s, const TScpiCommand& c) {
  int64_t a = 0;
  if (Fail(s, ReadNumber(c.Params[0], a))) return;
  TECal* module = CheckedModule(s);
  if (!module || !AnalyzerPortChecked(s, a)) return;
  s.ReplyInteger(module->GetPath(static_cast<int>(a - 1)) + 1);
}

void ModuleCharacterization(TDeviceFunctions& s, const TScpiCommand& c) {
  int32_t index = 0;
  if (Fail(s, GetChoiceIndex(c.Params[0], index))) return;
  TECal* m = CheckedModule(s);
  std::string why;
  if (m)
    ModuleFailed(s, RemoteSteps::RunRefusable([&] { m->SetCharacterizationName("CHAR" + std::to_string(index)); }, &why),
                 why);
}

void ModuleCharacterizationQuery(TDeviceFunctions& s, const TScpiCommand&) {
  if (TECal* m = CheckedModule(s)) s.ReplyString(m->GetCharacterizationName());
}

void ModuleUserThru(TDeviceFunctions& s, const TScpiCommand& c) {
  bool on = false;
  Fail(s, GetBoolean(c.Params[0], on));
}

void ModuleUserThruQuery(TDeviceFunctions& s, const TScpiCommand&) { s.ReplyBoolean(false); }

void ModuleTemperatureQuery(TDeviceFunctions& s, const TScpiCommand&) {
  double t = 0.0;
  std::string why;
  if (!ModuleFailed(s, RemoteSteps::ModuleTemperature(t, &why), why)) s.ReplyReal(t);
}

// SOLT1 (code 518) and SOLT2 (519) of a channel.
void ModuleCalibration(TDeviceFunctions& s, const TScpiCommand& c) {
  if (ContinueClientWork(s)) return;
  const bool pair = c.Code == 519;
  int64_t a = 0, b = 0;
  if (!ReadPorts(s, c, pair, a, b)) return;
  if (!CheckedCalibr(s, c.Suffixes[0])) return;
  if (!AnalyzerPortChecked(s, a) || !AnalyzerPortChecked(s, b)) return;
  int32_t r = static_cast<int32_t>(a - 1), src = static_cast<int32_t>(b - 1);
  if (pair && !CheckPorts(s, true, a, b, r, src)) return;  // one port twice
  RunMeasuringStep(s, [channel = s.ChannelIndex, kind = pair ? RemoteSteps::kAutoTwoPort : RemoteSteps::kAutoOnePort,
                       r, src](std::string* why) { return RemoteSteps::AutomaticCalibration(channel, kind, r, src, why); });
}

void ModuleCheck(TDeviceFunctions& s, const TScpiCommand& c) {
  if (ContinueClientWork(s)) return;
  int64_t a = 0, b = 0;
  if (!ReadPorts(s, c, true, a, b)) return;
  if (!CheckedCalibr(s, c.Suffixes[0])) return;
  if (!AnalyzerPortChecked(s, a) || !AnalyzerPortChecked(s, b)) return;
  RunMeasuringStep(s, [channel = s.ChannelIndex, r = static_cast<int32_t>(a - 1),
                       src = static_cast<int32_t>(b - 1)](std::string* why) {
    return RemoteSteps::ModuleCheck(channel, r, src, why);
  });
}

void ModuleImpedance(TDeviceFunctions& s, const TScpiCommand& c) {
  static constexpr const char* kStates[] = {"OPEN", "SHOR", "LOAD", "LOAD2", "OPEN2"};
  int64_t n = 0;
  int32_t index = 0;
  if (Fail(s, ReadNumber(c.Params[0], n)) || Fail(s, GetChoiceIndex(c.Params[1], index))) return;
  if (index < 0 || index > 4) return;
  // The module port is checked by the module object against its ports.
  std::string why;
  ModuleFailed(s, RemoteSteps::SetModuleImpedanceState(n, kStates[index], &why), why);
}

void ModuleImpedanceQuery(TDeviceFunctions& s, const TScpiCommand& c) {
  int64_t n = 0;
  if (Fail(s, ReadNumber(c.Params[0], n))) return;
  std::string name, why;
  if (!ModuleFailed(s, RemoteSteps::ModuleImpedanceState(n, name, &why), why)) s.ReplyString(name);
}

void ModuleThru(TDeviceFunctions& s, const TScpiCommand& c) {
  int64_t a = 0, b = 0;
  if (!ReadPorts(s, c, true, a, b)) return;
  // Ports beyond the module's own (four at most) are refused by it (220).
  std::string why;
  ModuleFailed(s, RemoteSteps::SetModuleThruState(a, b, &why), why);
}

}  // namespace ScpiHandlers
