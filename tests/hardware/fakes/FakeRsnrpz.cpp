// A stand-in for the R&S NRP-Z sensor driver library that behaves like one
// NRP-Z sensor on USB. Built twice: complete, and without the zeroing
// procedures (FAKE_RSNRPZ_INCOMPLETE) to show a library that lacks a symbol.
#include <cstdint>
#include <cstring>
#include <set>
#include <string>

#include "FakeCommon.h"

using ViStatus = int32_t;
using ViSession = uint32_t;
using ViInt32 = int32_t;
using ViBoolean = uint16_t;
using ViReal64 = double;

namespace {

constexpr ViStatus kErrorInvalidObject = static_cast<ViStatus>(0xBFFF000Eu);
constexpr ViStatus kErrorConnectionLost = static_cast<ViStatus>(0xBFFF00A6u);
constexpr ViStatus kErrorNoSensor = static_cast<ViStatus>(0xBFFA0001u);

// The live part of the fake driver, which fake_reset replaces as a whole. A handle counts as open
// while it is in the set, and numbers go up without reuse until a reset, so a closed handle stays
// recognisable.
struct State {
  std::set<ViSession> open;
  ViSession next = 0x100;
  int pollsLeft = 0;
  double lastFrequency = 0.0;
};

State& S() {
  static State state;
  return state;
}

// Common checks of a call on a session; returns 0 when the call may go on.
ViStatus Check(const char* fn, ViSession vi) {
  // The order of the checks decides which status wins: a closed handle comes before "vanished",
  // and "vanished" before fail_<procedure>.
  if (!S().open.count(vi)) {
    fake::Count("calls_on_closed");
    fake::Add(std::string(fn) + " on closed session");
    return kErrorInvalidObject;
  }
  if (fake::Int("vanished", 0)) return kErrorConnectionLost;
  std::string key = std::string("fail_") + fn;
  // The text is parsed with base 0, so "0xBFFF0015" gives 3221159957, which the cast turns into
  // the negative status -1073807339. A value of "0" lets the call go on.
  if (fake::Has(key)) return static_cast<ViStatus>(fake::Int(key, -1));
  return 0;
}

std::string Num(double v) {
  // 17 significant digits identify a double exactly: 50e6 is logged as 50000000, 0.1 as
  // 0.10000000000000001.
  char buf[64];
  std::snprintf(buf, sizeof(buf), "%.17g", v);
  return buf;
}

}  // namespace

FAKE_EXPORT void fake_reset() {
  fake::Config().clear();
  fake::Log().clear();
  fake::Counters().clear();
  // Sessions still open are forgotten too, and numbering restarts at 0x100.
  S() = State();
}

FAKE_EXPORT double fake_last_frequency() { return S().lastFrequency; }
FAKE_EXPORT int fake_open_sessions() { return static_cast<int>(S().open.size()); }

FAKE_EXPORT ViStatus rsnrpz_init(const char* resourceName, ViBoolean idQuery, ViBoolean resetDevice, ViSession* vi) {
  fake::Add("init " + std::string(resourceName) + " " + std::to_string(idQuery) + " " + std::to_string(resetDevice));
  // There is no session to pass to Check yet, so the failures are tested here, and *vi stays
  // untouched when one applies.
  if (!fake::Int("sensor", 1)) return kErrorNoSensor;
  if (fake::Has("fail_rsnrpz_init")) return static_cast<ViStatus>(fake::Int("fail_rsnrpz_init", -1));
  ViSession s = S().next++;
  S().open.insert(s);
  *vi = s;
  return 0;
}

FAKE_EXPORT ViStatus rsnrpz_chan_info(ViSession vi, ViInt32 channel, const char* infoType, ViInt32 arraySize,
                                      char info[]) {
  fake::Add("chan_info " + std::to_string(channel) + " " + infoType + " " + std::to_string(arraySize));
  if (ViStatus st = Check("rsnrpz_chan_info", vi)) return st;
  std::string type = fake::Str("type", "NRP-Z21");
  if (fake::Int("info_fill", 0)) {
    // Fills the whole buffer and leaves no terminator.
    std::memset(info, 'Z', static_cast<size_t>(arraySize));
    return 0;
  }
  // At most arraySize - 1 characters are copied and the last byte ends the text: with size 5,
  // "NRP-Z21" becomes "NRP-". The size must be at least 1.
  std::strncpy(info, type.c_str(), static_cast<size_t>(arraySize) - 1);
  info[arraySize - 1] = 0;
  return 0;
}

FAKE_EXPORT ViStatus rsnrpz_avg_configureAvgAuto(ViSession vi, ViInt32 channel, ViInt32 resolution) {
  fake::Add("avg_configureAvgAuto " + std::to_string(channel) + " " + std::to_string(resolution));
  return Check("rsnrpz_avg_configureAvgAuto", vi);
}

FAKE_EXPORT ViStatus rsnrpz_close(ViSession vi) {
  fake::Add("close");
  // Closing bypasses Check, so it still works when "vanished" is set, and a second close returns
  // the error without raising calls_on_closed.
  if (!S().open.erase(vi)) return kErrorInvalidObject;
  return 0;
}

FAKE_EXPORT ViStatus rsnrpz_chan_setCorrectionFrequency(ViSession vi, ViInt32 channel, ViReal64 frequency) {
  fake::Add("setCorrectionFrequency " + std::to_string(channel) + " " + Num(frequency));
  if (ViStatus st = Check("rsnrpz_chan_setCorrectionFrequency", vi)) return st;
  S().lastFrequency = frequency;
  return 0;
}

FAKE_EXPORT ViStatus rsnrpz_chans_initiate(ViSession vi) {
  fake::Add("initiate");
  if (ViStatus st = Check("rsnrpz_chans_initiate", vi)) return st;
  // "polls" is read here, so a test must set it before the measurement is initiated.
  S().pollsLeft = static_cast<int>(fake::Int("polls", 1));
  return 0;
}

FAKE_EXPORT ViStatus rsnrpz_chan_isMeasurementComplete(ViSession vi, ViInt32 channel, ViBoolean* complete) {
  // Polls are counted but not logged, which keeps the log independent of how often the caller
  // asks.
  fake::Count("polls");
  if (ViStatus st = Check("rsnrpz_chan_isMeasurementComplete", vi)) return st;
  (void)channel;
  // With polls = 3 the first two calls answer 0 (3 to 2, 2 to 1) and the third answers 1. Values
  // of 1 or less complete at once.
  if (fake::Int("never_complete", 0) || S().pollsLeft > 1) {
    if (S().pollsLeft > 1) --S().pollsLeft;
    *complete = 0;
  } else {
    *complete = 1;
  }
  return 0;
}

FAKE_EXPORT ViStatus rsnrpz_meass_fetchMeasurement(ViSession vi, ViInt32 channel, ViReal64* measurement) {
  fake::Add("fetchMeasurement " + std::to_string(channel));
  if (ViStatus st = Check("rsnrpz_meass_fetchMeasurement", vi)) return st;
  *measurement = fake::Real("power_w", 0.001);
  return 0;
}

#ifndef FAKE_RSNRPZ_INCOMPLETE
FAKE_EXPORT ViStatus rsnrpz_chans_zero(ViSession vi) {
  fake::Add("chans_zero");
  return Check("rsnrpz_chans_zero", vi);
}

FAKE_EXPORT ViStatus rsnrpz_chans_isZeroingComplete(ViSession vi, ViBoolean* complete) {
  fake::Add("chans_isZeroingComplete");
  *complete = 1;
  return Check("rsnrpz_chans_isZeroingComplete", vi);
}
#endif
