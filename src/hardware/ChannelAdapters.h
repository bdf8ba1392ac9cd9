#pragma once
// What the channel model asks of the device module and of the synthesizer
// modules, answered by the real ones: the model kind, point limits and
// identity texts of the global Device, and the frequency limits, steps,
// settings and tuning of the six synthesizer globals (SynthJasso,
// SynthKelmo, SynthFenno, SynthHollin, SynthGorsa, SynthIvrel).
//
// The adapters hold no state of their own: every call reads the globals as
// they are at that moment, so a setting changed on a service form takes
// effect at the channel's next call, and a module that does not exist (yet)
// answers like a model without limits (0) and cannot tune.
//
// Model kind -> synthesizer module: 0 Jasso; 1 and 3 Kelmo; 2 Fenno;
// 4 Hollin; 5, 6 and 7 Gorsa; 8 and 9 Ivrel.
#include <cstdint>
#include <string>

#include "channel/ChannelServices.h"

class TChannelDeviceAdapter : public IChannelDevice {
 public:
  // The configured model kind; -1 (no model) while there is no device module.
  int32_t ModelIndex() const override;
  int32_t MinPointCount() const override;
  int32_t MaxPointCount() const override;
  std::string GetMakerName() const override;
  std::string GetModelName() const override;
  std::string GetSerialText(int32_t slot) const override;
  std::string GetSoftwareVersion() const override;
  std::string GetHardwareVersionText(int32_t slot) const override;
};

class TChannelSynthAdapter : public IChannelSynthesizers {
 public:
  double MinFrequency(int32_t modelKind) const override;
  double MaxFrequency(int32_t modelKind) const override;
  double FrequencyStep(int32_t modelKind, double frequency) const override;

  double ReferenceFrequency(int32_t modelKind, int32_t refPath) const override;
  double IntermediateFrequency(int32_t modelKind, int32_t ifPath, double frequency) const override;
  bool HeterodyneThirdHarmonic(int32_t modelKind) const override;
  bool SignalThirdHarmonic(int32_t modelKind) const override;
  double TransferFrequency(int32_t modelKind) const override;
  bool BandEdges(int32_t modelKind, double& doubler, double& tripler) const override;
  double SwitchFrequency(int32_t modelKind) const override;
  double TriplerThreshold(int32_t modelKind) const override;

  bool TuneSignalRffc(int32_t modelKind, double f, double refOffset, TRffcFields& out) override;
  bool TuneHeterodyneRffc(int32_t modelKind, double h, double signalFrequency, TRffcFields& out) override;
  bool TuneTransferRffc(int32_t modelKind, double f, TRffcFields& out) override;
  double RffcToFrequency(int32_t modelKind, const TRffcFields& fields) const override;

  bool TuneSignalStw(int32_t modelKind, int32_t refPath, int32_t ifPath, double f, double refOffset,
                     TStwFields& out) override;
  bool TuneHeterodyneStw(int32_t modelKind, int32_t refPath, int32_t ifPath, double h, double signalFrequency,
                         TStwFields& out) override;
  bool TuneHeterodyneDividerStw(int32_t modelKind, int32_t refPath, int32_t ifPath, double h,
                                const TStwFields& signal, TStwFields& out) override;
  double StwToFrequency(int32_t modelKind, int32_t refPath, const TStwFields& fields) const override;
};

// The program's two adapters.
TChannelDeviceAdapter& ChannelDeviceAdapter();
TChannelSynthAdapter& ChannelSynthAdapter();

// Installs both adapters into ChannelServices (Device and Synthesizers);
// called once the device module exists, before the first channel is made.
// Installing again changes nothing.
void InstallChannelAdapters();
// Removes them again, each only where it is still the one installed.
void RemoveChannelAdapters();
