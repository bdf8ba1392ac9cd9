// The trace's section of a state and the trace list's keys.
//
// A trace writes its settings, then at fixed places the keys of its marker
// list, memory list, limit line and ripple line into one section, and last
// the limit and ripple tables of each axis. Reading takes the memories
// before the markers (a marker reads its memory value).
// A damaged file cannot put a value outside its setter's range into the
// trace: such a value is brought back into the range (a code outside its
// table to the default).
#include <algorithm>
#include <cmath>
#include <string>

#include "core/FastIni.h"
#include "trace/FormatList.h"
#include "trace/LimitLine.h"
#include "trace/MarkersUnit.h"
#include "trace/MeasureList.h"
#include "trace/Measurement.h"
#include "trace/MemoryList.h"
#include "core/NoData.h"

namespace {

// Replaces a bad code instead of moving it to the nearest end, because neighbouring codes are
// separate choices, not nearby amounts. With the range 0..3 and fallback 0, a stored 7 gives 0,
// not 3.
int32_t CodeOr(int32_t v, int32_t lo, int32_t hi, int32_t fallback) { return v < lo || v > hi ? fallback : v; }

// Refuses NaN and both infinities but sets no limit on size: a finite value passes as stored.
double FiniteOr(double v, double fallback) { return IsFinite(v) ? v : fallback; }

// Clamped into lo..hi; NaN gives fallback.
double ClampOr(double v, double lo, double hi, double fallback) {
  // This test has to come before the clamp: comparisons with NaN are false, so std::clamp would
  // hand the NaN back. An infinity needs no test, as it clamps to an end of the range.
  if (IsNoData(v)) return fallback;
  return std::clamp(v, lo, hi);
}

}  // namespace

// Writes the fields as they stand, without range checks; those are made in LoadFromIni. A list or
// line object that is null is skipped and leaves no keys, and the loader makes the same null
// tests. A key added here needs its read there under the same spelling, with a default.
void TMeasurement::SaveToIni(TCustomIniFile& ini, const std::string& section) const {
  ini.WriteInteger(section, "TraceFormat", TraceFormat);
  ini.WriteBool(section, "EnableGating", EnableGating);
  ini.WriteFloat(section, "GatingStart", GatingStart);
  ini.WriteFloat(section, "GatingStop", GatingStop);
  ini.WriteInteger(section, "GatingType", GatingType);
  ini.WriteInteger(section, "GatingShape", GatingShape);
  ini.WriteBool(section, "EnableTransform", EnableTransform);
  ini.WriteFloat(section, "TransformStart", TransformStart);
  ini.WriteFloat(section, "TransformStop", TransformStop);
  ini.WriteInteger(section, "ResponseType", ResponseType);
  ini.WriteFloat(section, "Beta", Beta);
  ini.WriteBool(section, "TimeCenterPriority", TimeCenterPriority);
  ini.WriteBool(section, "GatingCenterPriority", GatingCenterPriority);
  ini.WriteBool(section, "ConversionOn", ConversionOn);
  ini.WriteInteger(section, "ConversionType", ConversionType);
  ini.WriteInteger(section, "MeasMode", MeasMode);
  ini.WriteInteger(section, "RPort", RPort);
  ini.WriteInteger(section, "SPort", SPort);
  ini.WriteFloat(section, "PhaseOffset", PhaseOffset);
  ini.WriteFloat(section, "ElectricalDelay", ElectricalDelay);
  ini.WriteFloat(section, "SmoAperture", SmoAperture);
  ini.WriteBool(section, "Smoothing", Smoothing);
  ini.WriteInteger(section, "HoldType", HoldType);
  ini.WriteInteger(section, "MetricSystem", MetricSystem);
  // One set of three keys per format record, numbered by the record's index: record 2 gives
  // RefPosition2, ScaleDiv2 and RefValue2. The condition also ends the loop at once when there is
  // no FormatList, and stops at the shorter of RecordCount and the list's real length.
  for (int32_t i = 0; i < TFormatList::RecordCount && FormatList && i < static_cast<int32_t>(FormatList->Count());
       ++i) {
    const TFormat* f = FormatList->GetItem(i);
    const std::string k = std::to_string(i);
    ini.WriteInteger(section, "RefPosition" + k, f->RefPosition);
    ini.WriteFloat(section, "ScaleDiv" + k, f->ScaleDiv);
    ini.WriteFloat(section, "RefValue" + k, f->RefValue);
  }
  if (MarkerList) MarkerList->SaveToIni(ini, section);
  if (MemoryList) MemoryList->SaveToIni(ini, section);
  ini.WriteInteger(section, "TraceDisplay", TraceDisplay);
  ini.WriteInteger(section, "DataMath", DataMath);
  ini.WriteBool(section, "LimitTest", LimitTest);
  ini.WriteBool(section, "ShowLimit", ShowLimit);
  ini.WriteBool(section, "ShowFailSign", ShowFailSign);
  if (LimitLine) LimitLine->SaveToIni(ini, section);
  ini.WriteBool(section, "RippleTest", RippleTest);
  ini.WriteBool(section, "ShowRippleLimit", ShowRippleLimit);
  ini.WriteBool(section, "ShowRippleFailSign", ShowRippleFailSign);
  if (RippleLine) RippleLine->SaveToIni(ini, section);
  // Each axis's limit and ripple table, after the keys above.
  if (LimitLine) LimitLine->SaveAxesToIni(ini, section);
  if (RippleLine) RippleLine->SaveAxesToIni(ini, section);
}

// Sets the whole trace from one section. A missing key gives the default named in its read, so
// loading an empty section resets these settings rather than keeping the old ones; the format
// records are the exception and keep what they hold. Values are looked up by name, so the order
// here need not match SaveToIni, but some steps depend on earlier ones.
void TMeasurement::LoadFromIni(TCustomIniFile& ini, const std::string& section) {
  // Format 16 is read as 0, like every code outside the table.
  TraceFormat = ini.ReadInteger(section, "TraceFormat", 0);
  if (TraceFormat == 16 || TraceFormat < 0 || TraceFormat >= FormatCount) TraceFormat = 0;
  ConversionOn = ini.ReadBool(section, "ConversionOn", false);
  ConversionType = CodeOr(ini.ReadInteger(section, "ConversionType", 0), 0, 3, 0);
  MeasMode = CodeOr(ini.ReadInteger(section, "MeasMode", 0), 0, 3, 0);
  // Ports are clamped to the nearest end, unlike the codes above: 20 becomes 15 and -1 becomes 0.
  RPort = std::clamp(ini.ReadInteger(section, "RPort", 0), 0, 15);
  SPort = std::clamp(ini.ReadInteger(section, "SPort", 0), 0, 15);
  EnableGating = ini.ReadBool(section, "EnableGating", false);
  // Each end falls back on its own, so a NaN start becomes -1e-8 while a good stop is kept.
  GatingStart = FiniteOr(ini.ReadFloat(section, "GatingStart", -1e-8), -1e-8);
  GatingStop = FiniteOr(ini.ReadFloat(section, "GatingStop", 1e-8), 1e-8);
  GatingType = CodeOr(ini.ReadInteger(section, "GatingType", 0), 0, 1, 0);
  // The default is 1 here, not 0, both for a missing key and for a code outside 0..3.
  GatingShape = CodeOr(ini.ReadInteger(section, "GatingShape", 1), 0, 3, 1);
  EnableTransform = ini.ReadBool(section, "EnableTransform", false);
  TransformStart = FiniteOr(ini.ReadFloat(section, "TransformStart", -1e-8), -1e-8);
  TransformStop = FiniteOr(ini.ReadFloat(section, "TransformStop", 1e-8), 1e-8);
  ResponseType = CodeOr(ini.ReadInteger(section, "ResponseType", 0), 0, 2, 0);
  // A stored 20 gives 13, the nearest end, while NaN gives the default 6.
  Beta = ClampOr(ini.ReadFloat(section, "Beta", 6.0), 0.0, 13.0, 6.0);
  SetTimeCenterPriority(ini.ReadBool(section, "TimeCenterPriority", false));
  GatingCenterPriority = ini.ReadBool(section, "GatingCenterPriority", false);
  PhaseOffset = FiniteOr(ini.ReadFloat(section, "PhaseOffset", 0.0), 0.0);
  ElectricalDelay = ClampOr(ini.ReadFloat(section, "ElectricalDelay", 0.0), -10.0, 10.0, 0.0);
  SmoAperture = ClampOr(ini.ReadFloat(section, "SmoAperture", 1.0), 0.01, 20.0, 1.0);
  Smoothing = ini.ReadBool(section, "Smoothing", false);
  // The EnableMaxHold key looked up next wins over this one: a section with HoldType 2 and
  // EnableMaxHold true ends with 1. SaveToIni writes HoldType alone, so a section it has newly
  // made does not meet that case.
  HoldType = CodeOr(ini.ReadInteger(section, "HoldType", 0), 0, 2, 0);
  // The older form of the hold setting.
  if (ini.ReadBool(section, "EnableMaxHold", false)) HoldType = 1;
  MetricSystem = CodeOr(ini.ReadInteger(section, "MetricSystem", 1), 0, 2, 1);
  for (int32_t i = 0; i < TFormatList::RecordCount && FormatList && i < static_cast<int32_t>(FormatList->Count());
       ++i) {
    TFormat* f = FormatList->GetItem(i);
    const std::string k = std::to_string(i);
    f->RefPosition = ini.ReadInteger(section, "RefPosition" + k, f->RefPosition);
    // The record's present value serves twice, as the default for a missing key and as the
    // fallback for a stored NaN or infinity, so either case leaves the scale unchanged.
    f->ScaleDiv = FiniteOr(ini.ReadFloat(section, "ScaleDiv" + k, f->ScaleDiv), f->ScaleDiv);
    f->RefValue = FiniteOr(ini.ReadFloat(section, "RefValue" + k, f->RefValue), f->RefValue);
  }
  // Memories first: the markers read their memory values.
  if (MemoryList) MemoryList->LoadFromIni(ini, section);
  if (MarkerList) MarkerList->LoadFromIni(ini, section);
  // Read after the memory list is loaded, because the check that follows counts the memories.
  // Without one, codes 1 and 2 drop to 0, while 3 is kept.
  TraceDisplay = CodeOr(ini.ReadInteger(section, "TraceDisplay", 0), 0, 3, 0);
  // Showing a memory needs one.
  if ((TraceDisplay == 1 || TraceDisplay == 2) && (!MemoryList || MemoryList->Count() == 0)) TraceDisplay = 0;
  // The default is the last code, 4, so a missing or unknown value does not become 0.
  DataMath = CodeOr(ini.ReadInteger(section, "DataMath", 4), 0, 4, 4);
  LimitTest = ini.ReadBool(section, "LimitTest", false);
  ShowLimit = ini.ReadBool(section, "ShowLimit", false);
  ShowFailSign = ini.ReadBool(section, "ShowFailSign", false);
  if (LimitLine) LimitLine->LoadFromIni(ini, section);
  RippleTest = ini.ReadBool(section, "RippleTest", false);
  ShowRippleLimit = ini.ReadBool(section, "ShowRippleLimit", false);
  ShowRippleFailSign = ini.ReadBool(section, "ShowRippleFailSign", false);
  if (RippleLine) RippleLine->LoadFromIni(ini, section);
  // The axis tables come in a second pass, once both lines have read their own keys, in the same
  // order as they were saved.
  if (LimitLine) LimitLine->LoadAxesFromIni(ini, section);
  if (RippleLine) RippleLine->LoadAxesFromIni(ini, section);
  // Called last so that it works on the loaded settings and tables, not on a mixture of old and
  // new ones.
  FollowAxis();
}

// --- Trace list ----------------------------------------------------------------

void TMeasureList::SaveToIni(TCustomIniFile& ini, const std::string& section) const {
  ini.WriteInteger(section, "ActiveMeasurement", ActiveMeasurement);
  // The loader creates as many traces as this count says, so it must agree with the number of
  // sections written below.
  ini.WriteInteger(section, "CountMeasurement", Count());
  ini.WriteBool(section, "MarkerCouple", MarkerCouple);
  ini.WriteBool(section, "FunctionDomainCouple", FunctionDomainCouple);
  for (int32_t i = 0; i < Count(); ++i) {
    // The cast is unchecked and relies on each child of the list being a TMeasurement. The section
    // name is the list's own plus the index: for a list section "A", the third trace goes to
    // "AMeasurement2".
    static_cast<const TMeasurement*>(Children[static_cast<size_t>(i)])
        ->SaveToIni(ini, section + "Measurement" + std::to_string(i));
  }
}

// Replaces the present traces with the stored ones; pointers to the old traces are invalid
// afterwards. The freeing loop ends only because Free takes the child out of Children.
void TMeasureList::LoadFromIni(TCustomIniFile& ini, const std::string& section) {
  // At least one trace is made, even for a stored 0 or a missing key. This also keeps n - 1 from
  // going below 0, which the clamp of the active index needs.
  const int32_t n = std::clamp(ini.ReadInteger(section, "CountMeasurement", 1), 1, MaxTraces);
  while (!Children.empty()) Children.back()->Free();
  // Creates all the traces and numbers them before any is loaded, so the list has its full length
  // when the first one reads its settings.
  for (int32_t i = 0; i < n; ++i) {
    TMeasurement* t = TFObject::Create<TMeasurement>(this, 0, 0, 0, 0);
    t->TraceIndex = i;
  }
  // A stored index that names no trace would be used as one.
  ActiveMeasurement = std::clamp(ini.ReadInteger(section, "ActiveMeasurement", 0), 0, n - 1);
  MarkerCouple = ini.ReadBool(section, "MarkerCouple", false);
  FunctionDomainCouple = ini.ReadBool(section, "FunctionDomainCouple", false);
  // The names must be built exactly as in SaveToIni. Stored sections with an index of n or more
  // are not read.
  for (int32_t i = 0; i < n; ++i) GetItem(i)->LoadFromIni(ini, section + "Measurement" + std::to_string(i));
}
