#pragma once
// Run-time binding of the R&S NRP-Z power sensor driver library.
//
// The library is not linked when the program is built: it is loaded by
// file name on first use, so the program runs without it and only the
// connection of an NRP-Z sensor fails. The procedure signatures follow the
// maker's published driver interface (a session is a ViSession, statuses
// of 0 or greater are successes).
#include <string>

#include "hardware/LibraryBinding.h"
#include "hardware/Visa.h"

using TrsnrpzInit = ViStatus (*)(const char* resourceName, ViBoolean idQuery, ViBoolean resetDevice,
                                 ViSession* vi);
using TrsnrpzChanInfo = ViStatus (*)(ViSession vi, ViInt32 channel, const char* infoType, ViInt32 arraySize,
                                     ViChar info[]);
using TrsnrpzAvgConfigureAvgAuto = ViStatus (*)(ViSession vi, ViInt32 channel, ViInt32 resolution);
using TrsnrpzClose = ViStatus (*)(ViSession vi);
using TrsnrpzChanSetCorrectionFrequency = ViStatus (*)(ViSession vi, ViInt32 channel, ViReal64 frequency);
using TrsnrpzChansInitiate = ViStatus (*)(ViSession vi);
using TrsnrpzChanIsMeasurementComplete = ViStatus (*)(ViSession vi, ViInt32 channel, ViBoolean* complete);
using TrsnrpzMeassFetchMeasurement = ViStatus (*)(ViSession vi, ViInt32 channel, ViReal64* measurement);
using TrsnrpzChansZero = ViStatus (*)(ViSession vi);
using TrsnrpzChansIsZeroingComplete = ViStatus (*)(ViSession vi, ViBoolean* complete);

class TRsnrpz final : public ovra::hardware::TLibraryModule<10> {
 public:
  // The library's usual file name on this system.
  static constexpr const char* DefaultLibraryName = "librsnrpz.so";

  TRsnrpz();
  ~TRsnrpz();

  // The bound procedures, in binding order (null until bound).
  TrsnrpzInit rsnrpz_init = nullptr;
  TrsnrpzChanInfo rsnrpz_chan_info = nullptr;
  TrsnrpzAvgConfigureAvgAuto rsnrpz_avg_configureAvgAuto = nullptr;
  TrsnrpzClose rsnrpz_close = nullptr;
  TrsnrpzChanSetCorrectionFrequency rsnrpz_chan_setCorrectionFrequency = nullptr;
  TrsnrpzChansInitiate rsnrpz_chans_initiate = nullptr;
  TrsnrpzChanIsMeasurementComplete rsnrpz_chan_isMeasurementComplete = nullptr;
  TrsnrpzMeassFetchMeasurement rsnrpz_meass_fetchMeasurement = nullptr;
  TrsnrpzChansZero rsnrpz_chans_zero = nullptr;
  TrsnrpzChansIsZeroingComplete rsnrpz_chans_isZeroingComplete = nullptr;

 protected:
  void AssignProcs(void* const (&addresses)[ProcCount]) override;
};

// The single instance, created before the VISA module and the power meter
// module.
extern TRsnrpz* Rsnrpz;
