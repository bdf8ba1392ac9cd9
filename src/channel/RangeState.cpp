// The range keys of a channel's state section: the sweep description, the
// segment table and the settings of every port, written in a fixed order
// and read back with a default for every missing or unusable value.
#include <cmath>
#include <exception>
#include <string>

#include "channel/Range.h"
#include "channel/RangeInternal.h"
#include "core/FastIni.h"
#include "core/FixtParam.h"
#include "platform/Paths.h"

using namespace range_detail;

namespace {

std::string Key(const char* base, int32_t p) { return std::string(base) + std::to_string(p); }

bool KnownSweepMode(int32_t mode) { return mode == 0 || mode == 1 || mode == 3 || mode == 4 || mode == 5; }

}  // namespace

// ===========================================================================
// Ports

void TSingleRange::SaveToIni(TCustomIniFile& ini, const std::string& section, int32_t p) const {
  ini.WriteFloat(section, Key("FOMOffset", p), FOMOffset);
  ini.WriteInteger(section, Key("FOMMultiplier", p), FOMMultiplier);
  ini.WriteInteger(section, Key("FOMDivider", p), FOMDivider);
  ini.WriteFloat(section, Key("FOMAdjValue", p), FOMAdjValue);
  ini.WriteFloat(section, Key("ZConvValue", p), ZConvValue);
  ini.WriteBool(section, Key("DeembEnabled", p), DeembEnabled);
  ini.WriteString(section, Key("DeembFile", p), DeembFile);
  ini.WriteBool(section, Key("EmbEnabled", p), EmbEnabled);
  ini.WriteString(section, Key("EmbFile", p), EmbFile);
  ini.WriteFloat(section, Key("Extension", p), Extension);
  ini.WriteBool(section, Key("ExtLoss1Enabled", p), ExtLoss1Enabled);
  ini.WriteFloat(section, Key("ExtLoss1", p), ExtLoss1);
  ini.WriteFloat(section, Key("ExtFreq1", p), ExtFreq1);
  ini.WriteBool(section, Key("ExtLoss2Enabled", p), ExtLoss2Enabled);
  ini.WriteFloat(section, Key("ExtLoss2", p), ExtLoss2);
  ini.WriteFloat(section, Key("ExtFreq2", p), ExtFreq2);
  ini.WriteFloat(section, Key("ExtLossAtDC", p), ExtLossAtDC);
}

void TSingleRange::LoadFromIni(TCustomIniFile& ini, const std::string& section, int32_t p) {
  // The offset is kept within plus or minus the device's maximum frequency
  // (not limited while no model is known).
  const double fmax = GetDeviceMaxFrequency();
  FOMOffset = ini.ReadFloat(section, Key("FOMOffset", p), 0.0);
  if (fmax > 0) FOMOffset = Clamp(FOMOffset, -fmax, fmax);
  FOMMultiplier = Clamp(ini.ReadInteger(section, Key("FOMMultiplier", p), 1), -1000, 1000);
  FOMDivider = Clamp(ini.ReadInteger(section, Key("FOMDivider", p), 1), 0, 1000);
  FOMAdjValue = ini.ReadFloat(section, Key("FOMAdjValue", p), 0.0);
  ZConvValue = Clamp(ini.ReadFloat(section, Key("ZConvValue", p), 50.0), 0.001, 10000.0);

  // The networks are stored by name and read again. A file that leaves no
  // usable network clears its flag and name (LoadEmbedFile) and is noted
  // for the caller to say, so that a network never goes off unheard; a
  // conversion error in a file is passed on once every key of the port is
  // read.
  std::exception_ptr error;
  auto load = [&](const char* fileKey, const char* enabledKey, const char* what,
                  void (TSingleRange::*loadFile)(const std::string&, std::string*), TFixtParam& data, bool& enabled) {
    const std::string file = ini.ReadString(section, Key(fileKey, p), "");
    std::string why;
    bool raised = false;
    try {
      (this->*loadFile)(file, &why);
    } catch (...) {
      raised = true;
      if (!error) error = std::current_exception();
    }
    const bool wanted = ini.ReadBool(section, Key(enabledKey, p), false);
    enabled = wanted && data.GetPointCount() > 0;
    if (raised || file.empty() || data.GetPointCount() > 0 || !Range) return;
    constexpr int32_t kFileNameNotFound = 256, kExecutionError = 200;
    TLoadNote note;
    note.Number = ovra::platform::FileExists(CompleteFixtureFileName(file)) ? kExecutionError : kFileNameNotFound;
    note.Text = "port " + std::to_string(p + 1) + ": " + what + " network " +
                (why.empty() ? "\"" + file + "\" holds no network" : why) + ", so " +
                (wanted ? std::string(what) + " is off" : std::string("the name is dropped"));
    Range->LoadNotes.push_back(std::move(note));
  };
  load("EmbFile", "EmbEnabled", "embedding", &TSingleRange::LoadEmbedFile, *EmbData, EmbEnabled);
  load("DeembFile", "DeembEnabled", "de-embedding", &TSingleRange::LoadDeembedFile, *DeembData, DeembEnabled);

  // Port 0 keeps its present extension settings for missing keys.
  const bool keep = p == 0;
  Extension = ini.ReadFloat(section, Key("Extension", p), keep ? Extension : 0.0);
  ExtLoss1Enabled = ini.ReadBool(section, Key("ExtLoss1Enabled", p), keep ? ExtLoss1Enabled : false);
  ExtLoss1 = ini.ReadFloat(section, Key("ExtLoss1", p), keep ? ExtLoss1 : 0.0);
  ExtFreq1 = ini.ReadFloat(section, Key("ExtFreq1", p), keep ? ExtFreq1 : 1000.0);
  ExtLoss2Enabled = ini.ReadBool(section, Key("ExtLoss2Enabled", p), keep ? ExtLoss2Enabled : false);
  ExtLoss2 = ini.ReadFloat(section, Key("ExtLoss2", p), keep ? ExtLoss2 : 0.0);
  ExtFreq2 = ini.ReadFloat(section, Key("ExtFreq2", p), keep ? ExtFreq2 : 1000.0);
  ExtLossAtDC = ini.ReadFloat(section, Key("ExtLossAtDC", p), keep ? ExtLossAtDC : 0.0);

  if (error) std::rethrow_exception(error);
}

// ===========================================================================
// Channel

void TMultyRange::SaveToIni(TCustomIniFile& ini, const std::string& section) const {
  ini.WriteInteger(section, "NPoints", NPoints);
  ini.WriteInteger(section, "SweepMode", SweepMode);
  ini.WriteInteger(section, "CommonIFBW", CommonIFBW);
  ini.WriteFloat(section, "MinFrequency", MinFrequency);
  ini.WriteFloat(section, "MaxFrequency", MaxFrequency);
  ini.WriteFloat(section, "OutputPower", OutputPower);
  ini.WriteFloat(section, "PowerSlope", PowerSlope);
  ini.WriteFloat(section, "MinPower", MinPower);
  ini.WriteFloat(section, "MaxPower", MaxPower);
  ini.WriteFloat(section, "FixedFreq", FixedFreq);
  ini.WriteFloat(section, "CommonDelay", CommonDelay);
  ini.WriteBool(section, "FOMState", FOMState);
  ini.WriteBool(section, "FOMAdjust", FOMAdjust);
  ini.WriteInteger(section, "FOMAdjPort", FOMAdjPort);
  ini.WriteBool(section, "FOMAutoAdjust", FOMAutoAdjust);
  ini.WriteInteger(section, "FOMAdjPeriod", FOMAdjPeriod);
  ini.WriteBool(section, "SegmentListPower", SegmentListPower);
  ini.WriteBool(section, "SegmentListIFBW", SegmentListIFBW);
  ini.WriteBool(section, "SegmentListDelay", SegmentListDelay);
  ini.WriteBool(section, "SegmentCenterPriority", SegmentCenterPriority);

  SaveSegmentsToIni(ini, section);

  ini.WriteBool(section, "ZConvEnabled", ZConvEnabled);
  ini.WriteInteger(section, "AverageFactor", AverageFactor);
  ini.WriteBool(section, "AverageEnabled", AverageEnabled);
  ini.WriteBool(section, "PortExtensionsEnabled", PortExtensionsEnabled);
  ini.WriteInteger(section, "ExtSelectPort", ExtSelectPort);
  ini.WriteBool(section, "FreqCenterPriority", FreqCenterPriority);

  for (int32_t p = 0; p < MaxPorts; ++p)
    if (HasPort(p)) Ports[static_cast<size_t>(p)]->SaveToIni(ini, section, p);
}

void TMultyRange::LoadFromIni(TCustomIniFile& ini, const std::string& section) {
  const double fmin = GetDeviceMinFrequency();
  const double fmax = GetDeviceMaxFrequency();
  const double pmin = GetDeviceMinPower();
  const double pmax = GetDeviceMaxPower();

  // Values outside what the setters allow are brought into range here; the
  // frequency and power ranges are clamped by the rebuild.
  NPoints = Clamp(ini.ReadInteger(section, "NPoints", 201), ChannelServiceCalls::MinPointCount(),
                  ChannelServiceCalls::MaxPointCount());
  SweepMode = ini.ReadInteger(section, "SweepMode", 0);
  if (!KnownSweepMode(SweepMode)) SweepMode = 0;
  CommonIFBW = NearestIFBandwidth(ini.ReadInteger(section, "CommonIFBW", 10000));
  MinFrequency = ini.ReadFloat(section, "MinFrequency", fmin);
  MaxFrequency = ini.ReadFloat(section, "MaxFrequency", fmax);
  OutputPower = ini.ReadFloat(section, "OutputPower", GetDefaultPower());
  if (OutputPower > pmax) OutputPower = pmax;
  if (OutputPower < pmin) OutputPower = pmin;
  PowerSlope = Clamp(ini.ReadFloat(section, "PowerSlope", 0.0), 0.0, 2.0);
  MinPower = ini.ReadFloat(section, "MinPower", pmin);
  MaxPower = ini.ReadFloat(section, "MaxPower", pmax);
  FixedFreq = Clamp(ini.ReadFloat(section, "FixedFreq", (fmin + fmax) / 2), fmin, fmax);
  CommonDelay = Clamp(ini.ReadFloat(section, "CommonDelay", 0.0), 0.0, 320.0);
  FOMState = ini.ReadBool(section, "FOMState", false);
  FOMAdjust = ini.ReadBool(section, "FOMAdjust", false);
  FOMAdjPort = Clamp(ini.ReadInteger(section, "FOMAdjPort", 0), 0, MaxPorts - 1);
  FOMAutoAdjust = ini.ReadBool(section, "FOMAutoAdjust", false);
  FOMAdjPeriod = ini.ReadInteger(section, "FOMAdjPeriod", 2);
  SegmentListPower = ini.ReadBool(section, "SegmentListPower", false);
  SegmentListIFBW = ini.ReadBool(section, "SegmentListIFBW", false);
  SegmentListDelay = ini.ReadBool(section, "SegmentListDelay", false);
  SegmentCenterPriority = ini.ReadBool(section, "SegmentCenterPriority", false);

  LoadSegmentsFromIni(ini, section);

  ZConvEnabled = ini.ReadBool(section, "ZConvEnabled", false);
  AverageFactor = Clamp(ini.ReadInteger(section, "AverageFactor", 10), 1, 999);
  AverageEnabled = ini.ReadBool(section, "AverageEnabled", false);
  PortExtensionsEnabled = ini.ReadBool(section, "PortExtensionsEnabled", false);
  ExtSelectPort = Clamp(ini.ReadInteger(section, "ExtSelectPort", 0), 0, 16);
  FreqCenterPriority = ini.ReadBool(section, "FreqCenterPriority", false);

  // A fixture file that cannot be read stops nothing: every port is read,
  // the channel rebuilt, and then the first error is passed on.
  LoadNotes.clear();
  std::exception_ptr error;
  for (int32_t p = 0; p < MaxPorts; ++p) {
    if (!HasPort(p)) continue;
    try {
      Ports[static_cast<size_t>(p)]->LoadFromIni(ini, section, p);
    } catch (...) {
      if (!error) error = std::current_exception();
    }
  }

  Rebuild(false);
  Fire(OnStimulusChange);
  if (error) std::rethrow_exception(error);
}
