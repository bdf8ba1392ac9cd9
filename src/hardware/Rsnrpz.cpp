#include "hardware/Rsnrpz.h"

#include "core/ProcessHelpers.h"
#include "hardware/LibraryBinding.h"

TRsnrpz* Rsnrpz = nullptr;

namespace {

// Binding order of the procedures.
const char* const kRsnrpzProcNames[TRsnrpz::ProcCount] = {
    "rsnrpz_init",
    "rsnrpz_chan_info",
    "rsnrpz_avg_configureAvgAuto",
    "rsnrpz_close",
    "rsnrpz_chan_setCorrectionFrequency",
    "rsnrpz_chans_initiate",
    "rsnrpz_chan_isMeasurementComplete",
    "rsnrpz_meass_fetchMeasurement",
    "rsnrpz_chans_zero",
    "rsnrpz_chans_isZeroingComplete"};

template <class F>
void Assign(F& proc, void* address) {
  proc = reinterpret_cast<F>(address);
}

}  // namespace

TRsnrpz::TRsnrpz() { DataModuleCreate(); }

TRsnrpz::~TRsnrpz() { DataModuleDestroy(); }

void TRsnrpz::DataModuleCreate() {}

void TRsnrpz::DataModuleDestroy() {
  if (FHandle) ovra::hardware::FreeLibraryHandle(FHandle);
  FLoaded = false;
  ClearProcs();
}

void TRsnrpz::ClearProcs() {
  rsnrpz_init = nullptr;
  rsnrpz_chan_info = nullptr;
  rsnrpz_avg_configureAvgAuto = nullptr;
  rsnrpz_close = nullptr;
  rsnrpz_chan_setCorrectionFrequency = nullptr;
  rsnrpz_chans_initiate = nullptr;
  rsnrpz_chan_isMeasurementComplete = nullptr;
  rsnrpz_meass_fetchMeasurement = nullptr;
  rsnrpz_chans_zero = nullptr;
  rsnrpz_chans_isZeroingComplete = nullptr;
}

bool TRsnrpz::Load() {
  if (FLoaded) return true;
  void* slots[ProcCount] = {};
  const char* const* n = kRsnrpzProcNames;
  bool ok = LoadLibraryProcs(FHandle, FLibraryName,
                             {{&slots[0], n[0]},
                              {&slots[1], n[1]},
                              {&slots[2], n[2]},
                              {&slots[3], n[3]},
                              {&slots[4], n[4]},
                              {&slots[5], n[5]},
                              {&slots[6], n[6]},
                              {&slots[7], n[7]},
                              {&slots[8], n[8]},
                              {&slots[9], n[9]}});
  if (!ok) {
    FLoadError = ovra::hardware::DescribeBindFailure(FHandle, "NRP-Z sensor", FLibraryName, kRsnrpzProcNames,
                                                     slots, ProcCount);
    ClearProcs();
    return false;
  }
  Assign(rsnrpz_init, slots[0]);
  Assign(rsnrpz_chan_info, slots[1]);
  Assign(rsnrpz_avg_configureAvgAuto, slots[2]);
  Assign(rsnrpz_close, slots[3]);
  Assign(rsnrpz_chan_setCorrectionFrequency, slots[4]);
  Assign(rsnrpz_chans_initiate, slots[5]);
  Assign(rsnrpz_chan_isMeasurementComplete, slots[6]);
  Assign(rsnrpz_meass_fetchMeasurement, slots[7]);
  Assign(rsnrpz_chans_zero, slots[8]);
  Assign(rsnrpz_chans_isZeroingComplete, slots[9]);
  FLoadError.clear();
  FLoaded = true;
  return FLoaded;
}
