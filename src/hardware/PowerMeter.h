#pragma once
// External power meter for the traces that measure power.
//
// Three kinds of meter are supported, chosen by PowerMeterType: an R&S
// NRP-Z power sensor through the sensor driver library (0), a power meter
// on a GPIB bus through VISA (1) and a USB power sensor through VISA (2).
// The module connects on demand, measures the power at a frequency, keeps
// a status text for the main window and is closed at exit.
//
// Everything runs on the GUI thread. A reading pauses between its looks at
// the meter as a wait of the program (platform/Waits.h): it serves events,
// so any handler - a sweep, a remote command, even the shutdown - can run
// while it waits, and it counts as a running wait, so that a client's wait
// that begins meanwhile parks instead of nesting in the reading. The module
// therefore refuses a second reading while one is in progress (see
// Measuring) and ends a reading whose meter was disconnected or closed
// during the wait without touching the closed session again.
#include <cstdint>
#include <functional>
#include <string>

#include "channel/ChannelServices.h"
#include "hardware/Rsnrpz.h"
#include "hardware/Visa.h"

class TPowerMeter;

// What the channel model's power readings see of the module; installed into
// ChannelServices while the module exists.
class TPowerMeterChannelLink : public IChannelPowerMeter {
 public:
  explicit TPowerMeterChannelLink(TPowerMeter& owner) : FOwner(owner) {}
  bool MeasureDbm(double frequencyMHz, double& levelDbm) override;
  bool Closing() const override;

 private:
  TPowerMeter& FOwner;
};

class TPowerMeter {
 public:
  using TChangeEvent = std::function<void(TPowerMeter* Sender)>;

  // Settings defaults ([Power Meter] of System/Setup.dat).
  static constexpr int DefaultPowerMeterType = 0;
  static constexpr int DefaultGpibAddress = 7;
  static constexpr int DefaultGpibBoard = 0;
  // Time allowed for an NRP-Z or USB sensor reading.
  static constexpr uint32_t MeasureTimeoutMs = 20000;

  // The library modules default to the globals Rsnrpz and Visa. The module
  // installs itself as the channel model's power meter
  // (ChannelServices.PowerMeter) and removes itself when destroyed.
  explicit TPowerMeter(TRsnrpz* rsnrpz = Rsnrpz, TVisa* visa = Visa);
  ~TPowerMeter();
  TPowerMeter(const TPowerMeter&) = delete;
  TPowerMeter& operator=(const TPowerMeter&) = delete;

  // Reads the settings when System/Setup.dat exists.
  void DataModuleCreate();

  // True when a meter is connected (at once when already connected).
  bool Connect();
  void Disconnect();
  // Power at frequencyMHz in W; false (result untouched) when no reading
  // could be taken.
  bool Measure(double& result, double frequencyMHz);
  // The same in dBm: 10 * log10(|P| * 1000).
  bool MeasureDbm(double& result, double frequencyMHz);
  // Marks the module closing and disconnects.
  void Close();
  // Exit-time save of [Power Meter]; also marks the module closing.
  void SaveSettings();

  // 0 NRP-Z sensor, 1 GPIB power meter, 2 USB power sensor.
  int PowerMeterType = DefaultPowerMeterType;
  int GpibBoard = DefaultGpibBoard;
  int GpibAddress = DefaultGpibAddress;
  // Fired after each change of StatusText.
  TChangeEvent OnChange;

  const std::string& StatusText() const { return FStatusText; }
  // The kind of StatusText, for the status bar: 0 off ("Not Ready"),
  // 1 ready ("Ready"), 2 busy ("Waiting", "Measure"), 3 error ("Error").
  int StatusNumber() const { return FStatusNumber; }
  const std::string& IdentityText() const { return FIdentityText; }
  // 0 not connected, 1 connected.
  int State() const { return FState; }
  bool Closing() const { return FClosing; }
  // True while a reading is in progress (also during its nested wait).
  // A reading requested meanwhile fails at once without touching the
  // meter; a sweep can check this before it asks.
  bool Measuring() const { return FMeasuring; }

  TRsnrpz* RsnrpzModule() const { return FRsnrpz; }
  TVisa* VisaModule() const { return FVisa; }

  // Per kind, used by the operations above.
  bool ConnectNrpz();
  bool ConnectGpib();
  bool ConnectUsb();
  void DisconnectNrpz();
  void DisconnectGpib();
  void DisconnectUsb();
  bool MeasureNrpz(double& result, double frequencyHz);
  bool MeasureGpib(double& result, double frequencyHz);
  bool MeasureUsb(double& result, double frequencyHz);

 private:
  void SetStatus(int number, const std::string& text);
  bool LoadRsnrpz();
  bool LoadVisa();
  // True while the sessions opened when the reading began are still open.
  bool SessionAlive(uint64_t session) const { return FState == 1 && !FClosing && FSessionId == session; }
  bool WriteBytes(const char* text, uint32_t count);

  TRsnrpz* FRsnrpz;
  TVisa* FVisa;
  ViSession FResourceManager = 0;
  ViSession FInstrument = 0;
  std::string FStatusText;
  int FStatusNumber = 0;
  std::string FIdentityText;
  int FState = 0;
  bool FClosing = false;
  bool FMeasuring = false;
  // Why the last library load failed, for the status text.
  std::string FLoadError;
  // Counts connections, so a reading notices a reconnection during its wait.
  uint64_t FSessionId = 0;
  TPowerMeterChannelLink FChannelLink{*this};
};

// The single instance, created after the library modules.
extern TPowerMeter* PowerMeter;
