#include "hardware/PowerMeter.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <exception>
#include <utility>

#include "core/FastIni.h"
#include "core/LanguageDM.h"
#include "core/SettingsWriteLog.h"
#include "platform/Clock.h"
#include "platform/Paths.h"
#include "platform/Waits.h"

TPowerMeter* PowerMeter = nullptr;

namespace {

const char* const kSection = "Power Meter";
const char* const kKeyType = "PowerMeterType";
const char* const kKeyAddress = "GpibAddress";
const char* const kKeyBoard = "GpibBoard";
// Where the run-time libraries are found (file name or path).
const char* const kKeyVisaLibrary = "VisaLibrary";
const char* const kKeyRsnrpzLibrary = "RsnrpzLibrary";

// The NRP-Z sensors' correction frequency range, in Hz.
constexpr double kNrpzMinFrequencyHz = 1e7;
constexpr double kNrpzMaxFrequencyHz = 1.8e10;
// Everything the NRP-Z sensors are asked is on their first channel.
constexpr ViInt32 kNrpzChannel = 1;
constexpr ViUInt32 kVisaTimeoutMs = 5000;
// The replies read by viRead (GPIB) are at most this long.
constexpr ViUInt32 kReadSize = 256;
// Upper bound of the USB instruments examined, whatever the library reports.
constexpr ViUInt32 kMaxUsbMatches = 256;
const char* const kUsbSensorModel = "U8481A";

// A reading's pause between its looks at the meter, a wait of the program
// like every other: while it serves other work it counts as a running
// wait, so a client's wait that begins meanwhile parks rather than running
// inside the reading (which could then return only after that wait); inside
// work of its own it gives way. whole: for ms at least; otherwise one pass
// of up to ms, which any event ends earlier (the meter is looked at again
// then). False when the work it runs in was abandoned (the program ends).
bool PauseReading(uint32_t ms, bool whole) {
  const uint32_t start = ovra::platform::GetTickMs();
  bool passed = false;
  const auto over = [&] {
    if (!whole) return std::exchange(passed, true);
    return static_cast<uint32_t>(ovra::platform::GetTickMs() - start) >= ms;
  };
  return ovra::platform::Await(over, false, ms) == ovra::platform::TAwaited::Settled;
}

std::string SetupFileName() {
  return ovra::platform::JoinPath(ovra::platform::GetProgramFolder(), "System/Setup.dat");
}

// "%le" of C's printf, without any dependence on the process locale.
std::string FormatLe(double value) {
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof(buf), value, std::chars_format::scientific, 6);
  return std::string(buf, res.ptr);
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// A whole reply read as one finite decimal number ('.' as separator,
// surrounding blanks and line ends allowed). False for anything else.
bool ParseReplyNumber(const std::string& text, double& value) {
  size_t b = 0, e = text.size();
  while (b < e && IsBlank(text[b])) ++b;
  while (e > b && IsBlank(text[e - 1])) --e;
  if (b < e && text[b] == '+') ++b;
  if (b >= e) return false;
  double v = 0.0;
  auto res = std::from_chars(text.data() + b, text.data() + e, v, std::chars_format::general);
  if (res.ec != std::errc() || res.ptr != text.data() + e) return false;
  if (!std::isfinite(v)) return false;
  value = v;
  return true;
}

// The text of a reply of count bytes in buf (which holds at least count + 1
// bytes): terminated after the bytes read, so it ends at the first zero.
std::string ReplyText(unsigned char* buf, ViUInt32 count) {
  count = std::min(count, kReadSize);
  buf[count] = 0;
  const char* p = reinterpret_cast<const char*>(buf);
  return std::string(p, ::strnlen(p, count));
}

double DbmToWatt(double dbm) { return std::pow(10.0, dbm * 0.1) * 0.001; }

// Clears a flag when the scope ends, however it ends.
class TFlagScope {
 public:
  explicit TFlagScope(bool& flag) : FFlag(flag) { FFlag = true; }
  ~TFlagScope() { FFlag = false; }
  TFlagScope(const TFlagScope&) = delete;
  TFlagScope& operator=(const TFlagScope&) = delete;

 private:
  bool& FFlag;
};

}  // namespace

TPowerMeter::TPowerMeter(TRsnrpz* rsnrpz, TVisa* visa) : FRsnrpz(rsnrpz), FVisa(visa) {
  FStatusText = TLangModule::Translate("Not Ready");
  DataModuleCreate();
  ChannelServices.PowerMeter = &FChannelLink;
}

TPowerMeter::~TPowerMeter() {
  if (ChannelServices.PowerMeter == &FChannelLink) ChannelServices.PowerMeter = nullptr;
  // A meter still connected is left in local mode with its sessions closed.
  OnChange = nullptr;
  try {
    Disconnect();
  } catch (...) {
  }
}

void TPowerMeter::DataModuleCreate() {
  std::string fileName = SetupFileName();
  if (!ovra::platform::FileExists(fileName)) return;
  try {
    TFastIni ini(fileName);
    PowerMeterType = ini.ReadInteger(kSection, kKeyType, DefaultPowerMeterType);
    GpibAddress = ini.ReadInteger(kSection, kKeyAddress, DefaultGpibAddress);
    GpibBoard = ini.ReadInteger(kSection, kKeyBoard, DefaultGpibBoard);
    if (FVisa) FVisa->SetLibraryName(ini.ReadString(kSection, kKeyVisaLibrary, TVisa::DefaultLibraryName));
    if (FRsnrpz)
      FRsnrpz->SetLibraryName(ini.ReadString(kSection, kKeyRsnrpzLibrary, TRsnrpz::DefaultLibraryName));
  } catch (const std::exception&) {
    // An unreadable settings file keeps the defaults.
  }
}

void TPowerMeter::SaveSettings() {
  OnChange = nullptr;
  FClosing = true;
  try {
    std::string folder = ovra::platform::JoinPath(ovra::platform::GetProgramFolder(), "System");
    ovra::platform::ForceDirectories(folder);
    TFastIni ini(SetupFileName());
    ini.EraseSection(kSection);
    WriteIntegerIfChanged(ini, kSection, kKeyType, PowerMeterType, DefaultPowerMeterType);
    WriteIntegerIfChanged(ini, kSection, kKeyAddress, GpibAddress, DefaultGpibAddress);
    WriteIntegerIfChanged(ini, kSection, kKeyBoard, GpibBoard, DefaultGpibBoard);
    if (FVisa) WriteStringIfChanged(ini, kSection, kKeyVisaLibrary, FVisa->LibraryName(), TVisa::DefaultLibraryName);
    if (FRsnrpz)
      WriteStringIfChanged(ini, kSection, kKeyRsnrpzLibrary, FRsnrpz->LibraryName(), TRsnrpz::DefaultLibraryName);
    ini.UpdateFile();
  } catch (const std::exception& e) {
    // The settings stay in memory; the user is told at the end.
    NoteSettingsNotWritten(e.what());
  }
}

void TPowerMeter::SetStatus(int number, const std::string& text) {
  FStatusNumber = number;
  FStatusText = text;
  if (OnChange) OnChange(this);
}

bool TPowerMeter::LoadRsnrpz() {
  if (!FRsnrpz) {
    FLoadError = "NRP-Z sensor library not available";
    return false;
  }
  if (FRsnrpz->Load()) return true;
  FLoadError = FRsnrpz->LoadError();
  return false;
}

bool TPowerMeter::LoadVisa() {
  if (!FVisa) {
    FLoadError = "VISA library not available";
    return false;
  }
  if (FVisa->Load()) return true;
  FLoadError = FVisa->LoadError();
  return false;
}

bool TPowerMeter::Connect() {
  if (FClosing) return false;
  if (FState == 1) return true;
  SetStatus(2, "Waiting");
  FLoadError.clear();
  bool ok = false;
  try {
    switch (PowerMeterType) {
      case 0: ok = ConnectNrpz(); break;
      case 1: ok = ConnectGpib(); break;
      case 2: ok = ConnectUsb(); break;
      default: ok = false; break;
    }
  } catch (...) {
    ok = false;
  }
  if (ok) {
    FState = 1;
    ++FSessionId;
    SetStatus(1, TLangModule::Translate("Ready"));
  } else if (!FLoadError.empty()) {
    // An absent library is named, so the user sees why nothing connects.
    SetStatus(3, TLangModule::Translate("Error") + " (" + FLoadError + ")");
  } else {
    SetStatus(3, TLangModule::Translate("Error"));
  }
  return ok;
}

void TPowerMeter::Disconnect() {
  if (FState == 0) return;
  switch (PowerMeterType) {
    case 0: DisconnectNrpz(); break;
    case 1: DisconnectGpib(); break;
    case 2: DisconnectUsb(); break;
    default: break;
  }
  FState = 0;
  SetStatus(0, TLangModule::Translate("Not Ready"));
}

void TPowerMeter::Close() {
  FClosing = true;
  Disconnect();
}

bool TPowerMeter::Measure(double& result, double frequencyMHz) {
  // A reading asked for from inside the nested wait of another one would
  // interleave its commands with those of the reading in progress.
  if (FMeasuring) return false;
  if (!Connect()) return false;
  SetStatus(2, TLangModule::Translate("Measure"));
  // The change handler may have disconnected or closed the module.
  if (FState != 1 || FClosing) return false;
  if (!std::isfinite(frequencyMHz)) return false;
  TFlagScope measuring(FMeasuring);
  double frequencyHz = frequencyMHz * 1e6;
  try {
    switch (PowerMeterType) {
      case 0: return MeasureNrpz(result, frequencyHz);
      case 1: return MeasureGpib(result, frequencyHz);
      case 2: return MeasureUsb(result, frequencyHz);
      default: return false;
    }
  } catch (...) {
    return false;
  }
}

bool TPowerMeter::MeasureDbm(double& result, double frequencyMHz) {
  double p = 0.0;
  if (!Measure(p, frequencyMHz)) return false;
  result = 10.0 * std::log10(std::fabs(p) * 1000.0);
  return true;
}

bool TPowerMeterChannelLink::MeasureDbm(double frequencyMHz, double& levelDbm) {
  return FOwner.MeasureDbm(levelDbm, frequencyMHz);
}

bool TPowerMeterChannelLink::Closing() const { return FOwner.Closing(); }

// ---------------------------------------------------------------------------
// NRP-Z sensor

bool TPowerMeter::ConnectNrpz() {
  FIdentityText.clear();
  if (!LoadRsnrpz()) return false;
  TRsnrpz& r = *FRsnrpz;
  ViSession session = 0;
  if (r.rsnrpz_init("USB::0x0aad::*::*", 1, 1, &session) < 0) return false;
  FInstrument = session;
  // One spare byte keeps the text terminated even when the library fills
  // the whole buffer.
  char info[257] = {};
  if (r.rsnrpz_chan_info(FInstrument, kNrpzChannel, "Type", 256, info) < 0) {
    r.rsnrpz_close(FInstrument);
    return false;
  }
  FIdentityText.assign(info, ::strnlen(info, 256));
  if (r.rsnrpz_avg_configureAvgAuto(FInstrument, kNrpzChannel, 3) < 0) {
    r.rsnrpz_close(FInstrument);
    return false;
  }
  return true;
}

void TPowerMeter::DisconnectNrpz() {
  if (!LoadRsnrpz()) return;
  FRsnrpz->rsnrpz_close(FInstrument);
}

bool TPowerMeter::MeasureNrpz(double& result, double frequencyHz) {
  if (!LoadRsnrpz()) return false;
  TRsnrpz& r = *FRsnrpz;
  const uint64_t session = FSessionId;
  double f = std::clamp(frequencyHz, kNrpzMinFrequencyHz, kNrpzMaxFrequencyHz);
  r.rsnrpz_chan_setCorrectionFrequency(FInstrument, kNrpzChannel, f);
  if (r.rsnrpz_chans_initiate(FInstrument) < 0) return false;
  const uint32_t start = ovra::platform::GetTickMs();
  ViBoolean complete = 0;
  do {
    complete = 0;
    if (r.rsnrpz_chan_isMeasurementComplete(FInstrument, kNrpzChannel, &complete) < 0) return false;
    // The pause may have disconnected or closed the meter.
    if (!PauseReading(100, false) || !SessionAlive(session)) return false;
    if (static_cast<uint32_t>(ovra::platform::GetTickMs() - start) > MeasureTimeoutMs) return false;
  } while (complete == 0);
  double watt = 0.0;
  if (r.rsnrpz_meass_fetchMeasurement(FInstrument, kNrpzChannel, &watt) < 0) return false;
  if (!std::isfinite(watt)) return false;
  result = watt;
  return true;
}

// ---------------------------------------------------------------------------
// GPIB power meter

bool TPowerMeter::WriteBytes(const char* text, uint32_t count) {
  return FVisa->viWrite(FInstrument, reinterpret_cast<const unsigned char*>(text), count, nullptr) == VI_SUCCESS;
}

bool TPowerMeter::ConnectGpib() {
  FIdentityText.clear();
  if (!LoadVisa()) return false;
  TVisa& v = *FVisa;
  ViSession rm = 0;
  if (v.viOpenDefaultRM(&rm) != VI_SUCCESS) return false;
  FResourceManager = rm;
  std::string resource = "GPIB" + std::to_string(GpibBoard) + "::" + std::to_string(GpibAddress) + "::INSTR";
  ViSession instrument = 0;
  if (v.viOpen(FResourceManager, resource.c_str(), 0, 0, &instrument) != VI_SUCCESS) {
    v.viClose(FResourceManager);
    return false;
  }
  FInstrument = instrument;
  bool ok = false;
  do {
    if (!WriteBytes("SP\n", 3)) break;
    unsigned char buf[kReadSize + 1] = {};
    ViUInt32 count = 0;
    if (v.viRead(FInstrument, buf, kReadSize, &count) != VI_SUCCESS) break;
    std::string reply = ReplyText(buf, count);
    size_t cut = reply.find(" /");
    FIdentityText = cut == std::string::npos ? std::string() : reply.substr(0, cut);
    if (!WriteBytes("C1\n", 3) || !WriteBytes("W4\n", 3) || !WriteBytes("N1\n", 3) || !WriteBytes("A0\n", 3) ||
        !WriteBytes("U1\n", 3) || !WriteBytes("KF1\n", 4))
      break;
    if (v.viSetAttribute(FInstrument, VI_ATTR_TMO_VALUE, kVisaTimeoutMs) != VI_SUCCESS) break;
    ok = true;
  } while (false);
  if (!ok) {
    v.viClose(FInstrument);
    v.viClose(FResourceManager);
  }
  return ok;
}

void TPowerMeter::DisconnectGpib() {
  if (!LoadVisa()) return;
  FVisa->viGpibControlREN(FInstrument, VI_GPIB_REN_ADDRESS_GTL);
  FVisa->viClose(FInstrument);
  FVisa->viClose(FResourceManager);
}

bool TPowerMeter::MeasureGpib(double& result, double frequencyHz) {
  if (!LoadVisa()) return false;
  TVisa& v = *FVisa;
  const uint64_t session = FSessionId;
  std::string df = "DF " + FormatLe(frequencyHz) + "\n";
  WriteBytes(df.c_str(), static_cast<uint32_t>(df.size()));
  if (!WriteBytes("X1\n", 3)) return false;
  if (!PauseReading(100, true) || !SessionAlive(session)) return false;
  unsigned char buf[kReadSize + 1] = {};
  ViUInt32 count = 0;
  if (v.viRead(FInstrument, buf, kReadSize, &count) != VI_SUCCESS) return false;
  double dbm = 0.0;
  if (!ParseReplyNumber(ReplyText(buf, count), dbm)) return false;
  result = DbmToWatt(dbm);
  return true;
}

// ---------------------------------------------------------------------------
// USB power sensor

bool TPowerMeter::ConnectUsb() {
  FIdentityText.clear();
  if (!LoadVisa()) return false;
  TVisa& v = *FVisa;
  ViSession rm = 0;
  if (v.viOpenDefaultRM(&rm) != VI_SUCCESS) return false;
  FResourceManager = rm;
  ViFindList findList = 0;
  ViUInt32 matches = 0;
  char desc[VI_FIND_BUFLEN + 1] = {};
  if (v.viFindRsrc(FResourceManager, "USB?*INSTR", &findList, &matches, desc) != VI_SUCCESS) {
    v.viClose(FResourceManager);
    return false;
  }
  matches = std::min(matches, kMaxUsbMatches);
  for (ViUInt32 i = 0; i < matches; ++i) {
    if (i > 0 && v.viFindNext(findList, desc) != VI_SUCCESS) break;
    desc[VI_FIND_BUFLEN] = 0;
    ViSession instrument = 0;
    if (v.viOpen(FResourceManager, desc, 0, 0, &instrument) != VI_SUCCESS) continue;
    bool ok = false;
    do {
      if (v.viFlush(instrument, VI_READ_BUF_DISCARD) != VI_SUCCESS) break;
      if (v.viClear(instrument) != VI_SUCCESS) break;
      char maker[101] = {}, model[101] = {}, serial[101] = {};
      if (v.viQueryf(instrument, "*IDN?\n", "%100[^,],%100[^,],%100[^,]%*T", maker, model, serial) != VI_SUCCESS)
        break;
      model[100] = 0;
      if (std::strcmp(model, kUsbSensorModel) != 0) break;
      FIdentityText = model;
      if (v.viSetAttribute(instrument, VI_ATTR_TMO_VALUE, kVisaTimeoutMs) != VI_SUCCESS) break;
      if (v.viPrintf(instrument, "SYST:PRES DEF\n") != VI_SUCCESS) break;
      if (v.viPrintf(instrument, "INIT:CONT OFF\n") != VI_SUCCESS) break;
      if (v.viPrintf(instrument, "*CLS\n") != VI_SUCCESS) break;
      ok = true;
    } while (false);
    if (ok) {
      FInstrument = instrument;
      return true;
    }
    // Release the instrument at once rather than when the resource manager
    // session ends.
    v.viClose(instrument);
  }
  v.viClose(FResourceManager);
  return false;
}

void TPowerMeter::DisconnectUsb() {
  if (!LoadVisa()) return;
  FVisa->viClose(FInstrument);
  FVisa->viClose(FResourceManager);
}

bool TPowerMeter::MeasureUsb(double& result, double frequencyHz) {
  if (!LoadVisa()) return false;
  TVisa& v = *FVisa;
  const uint64_t session = FSessionId;
  if (v.viPrintf(FInstrument, ":FREQ %le;:INIT;*OPC\n", frequencyHz) != VI_SUCCESS) return false;
  const uint32_t start = ovra::platform::GetTickMs();
  ViInt32 esr = 0;
  do {
    esr = 0;
    if (v.viQueryf(FInstrument, "*ESR?\n", "%ld", &esr) != VI_SUCCESS) return false;
    // The pause may have disconnected or closed the meter.
    if (!PauseReading(100, false) || !SessionAlive(session)) return false;
    if (static_cast<uint32_t>(ovra::platform::GetTickMs() - start) > MeasureTimeoutMs) return false;
  } while ((esr & 1) == 0);
  double dbm = 0.0;
  if (v.viQueryf(FInstrument, "FETC?\n", "%le", &dbm) != VI_SUCCESS) return false;
  if (!std::isfinite(dbm)) return false;
  result = DbmToWatt(dbm);
  return true;
}
