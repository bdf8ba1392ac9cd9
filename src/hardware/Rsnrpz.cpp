/*
 * Binds ten procedures of the NRP-Z sensor library to typed entries; loading waits for the base
 * class's Load.
 */
#include "hardware/Rsnrpz.h"

TRsnrpz* Rsnrpz = nullptr;

namespace {

// Binding order of the procedures.
const char* const kRsnrpzProcNames[10] = {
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

}  // namespace

TRsnrpz::TRsnrpz() : TLibraryModule("NRP-Z sensor", DefaultLibraryName, kRsnrpzProcNames) { DataModuleCreate(); }

// Must happen here: DataModuleDestroy calls AssignProcs, which is pure virtual by the time the
// base destructor runs.
TRsnrpz::~TRsnrpz() { DataModuleDestroy(); }

// Indexes must follow kRsnrpzProcNames, since the cast checks no signature. An all-null array
// arrives after a failed Load and on destruction, clearing the entries.
void TRsnrpz::AssignProcs(void* const (&a)[ProcCount]) {
  Assign(rsnrpz_init, a[0]);
  Assign(rsnrpz_chan_info, a[1]);
  Assign(rsnrpz_avg_configureAvgAuto, a[2]);
  Assign(rsnrpz_close, a[3]);
  Assign(rsnrpz_chan_setCorrectionFrequency, a[4]);
  Assign(rsnrpz_chans_initiate, a[5]);
  Assign(rsnrpz_chan_isMeasurementComplete, a[6]);
  Assign(rsnrpz_meass_fetchMeasurement, a[7]);
  Assign(rsnrpz_chans_zero, a[8]);
  Assign(rsnrpz_chans_isZeroingComplete, a[9]);
}
