#pragma once
// The measurement engine: TScanner, the one object that owns the channel
// ranges (as children of its container), the device slots, the scan list of
// the enabled channels with one command list per slot, the sweep settings
// and the settings it writes into state files.
//
// Everything runs on the GUI thread. The transports of the slots move the
// command lists built here to the analyzers unchanged.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/FStorage.h"
#include "engine/CmdPackets.h"
#include "engine/SweepWatch.h"
#include "hardware/ScannerThreads.h"
#include "hardware/SynthFields.h"
#include "hardware/ScannerDM.h"

class TMultyRange;
class TCustomIniFile;
class TScannerThreads;
struct TPointSettings;

// The command list of one analyzer for one channel, sent whole.
using TOutBlock = std::vector<TCmdRequest>;

inline constexpr int kScannerSlots = 16;

// One entry of the scan list: a channel range (not owned) and the command
// list of every device slot; only the slots in use are filled.
struct TScanItem {
  TMultyRange* Range = nullptr;
  std::array<TOutBlock, kScannerSlots> Blocks;
};

using TScanList = std::vector<TScanItem>;

// The last timing command built: compared before a new one is appended.
struct TTimingCache {
  uint16_t IFBandwidthCode = 0;
  uint16_t DelayCode = 0;
  uint16_t IFPath = 0;
};

class TScannerChannelLink;
class IChannelScanner;

class TScannerWindow;
class TScannerTransportGuard;

class TScanner : public TFContainer, public IScannerEngine {
 public:
  using TNotifyEvent = std::function<void(TFObject* sender)>;

  // Sets every field to its default and installs the scanner as the channel
  // model's scanner service (ChannelServices.Scanner); the destructor
  // frees the child ranges, then removes the service (when it is still the
  // one installed).
  explicit TScanner(TFObject* owner = nullptr);
  ~TScanner() override;
  TScanner(const TScanner&) = delete;
  TScanner& operator=(const TScanner&) = delete;

  // The container's hooks: nothing of its own.
  void Init() override {}
  void BeforeAdd(TFObject* child) override { (void)child; }
  void Add(TFObject* child) override { TFContainer::Add(child); }
  void Remove(TFObject* child) override { TFContainer::Remove(child); }

  // --- Scan list (ScannerScanList.cpp) -------------------------------------
  // Rebuilds the scan list from the active child ranges, connects or
  // disconnects the power meter and fires OnScanListChange.
  void BuildScanList();
  // Rebuilds the command list of one slot of one item.
  void BuildItemCommands(int32_t item, int32_t slot);
  // Hands the current item's list of a connected slot to its transport.
  void SendItemCommands(int32_t slot);
  // The delay code of one packet (units of 5 microseconds), by model kind.
  uint16_t GetDelayCode(int32_t slot, uint16_t code, bool first, double delayMs) const;
  static uint16_t GetIFBandwidthCode(double hz) { return CmdPackets::IFBandwidthCode(hz); }
  // Appends a timing command unless delay, IF bandwidth and IF path all
  // equal the last one built and force is false.
  void AppendTimingCommand(int32_t item, int32_t slot, uint16_t extra, uint16_t ifPath, uint16_t delayCode,
                           uint16_t ifBandwidthCode, bool force);

  // --- Builders of the RFFC507x models (ScannerRffc.cpp) -------------------
  void BuildJassoCommands(int32_t item, int32_t slot, bool last, int32_t point);
  void BuildKelmoCommands(int32_t item, int32_t slot, bool last, int32_t point);
  void BuildFennoCommands(int32_t item, int32_t slot, bool last, int32_t point);
  void PackJassoPoint(int32_t hardwareVersion, const TPointSettings& s, TCmdRequest& c);
  void PackKelmoPoint(int32_t slot, const TPointSettings& s, TCmdRequest& c) const;
  void PackFennoPoint(int32_t slot, const TPointSettings& s, TCmdRequest& c) const;
  // The transfer synthesizer's group at bytes 16-25 of an auxiliary block.
  void PackFennoTransfer(const TPointSettings& s, TCmdRequest& block) const;

  // --- Builders of the STW81200 models (ScannerStw.cpp) --------------------
  void BuildHollinCommands(int32_t item, int32_t slot, bool powerCalSweep, bool last, int32_t point);
  void BuildGorsaCommands(int32_t item, int32_t slot, bool powerCalSweep, bool last, int32_t point);
  void BuildIvrelCommands(int32_t item, int32_t slot, bool powerCalSweep, bool last, int32_t point);
  void PackHollinPoint(int32_t slot, uint16_t dacCode, const TPointSettings& s, TCmdRequest& c) const;
  void PackGorsaPoint(int32_t slot, uint8_t attenuatorCode, const TPointSettings& s, TCmdRequest& c) const;
  void PackIvrelPoint(int32_t slot, uint16_t dacCode, const TPointSettings& s, TCmdRequest& c) const;
  // Level codes. pointCount is the grid point count of the range being
  // built (the test patterns of the service forms repeat over it).
  uint16_t GetHollinDacCode(int32_t slot, int32_t point, int32_t pointCount, double power, double frequency) const;
  uint16_t GetIvrelDacCode(int32_t slot, int32_t point, int32_t pointCount, double power, double frequency) const;
  uint8_t GetGorsaAttenuatorCode(int32_t slot, int32_t point, int32_t pointCount, double power,
                                 double frequency) const;

  // --- State files (ScannerState.cpp) --------------------------------------
  void SaveToIni(TCustomIniFile& ini) const;
  void LoadFromIni(TCustomIniFile& ini);

  // --- Service requests used here (ScannerUnit.cpp) ------------------------
  void SendReferenceSetting(int32_t slot);
  // Every slot in use, then a 150 ms wait.
  void SendReferenceSettings();
  void SendTriggerOutSetting(int32_t slot);
  void SendTriggerOutSettings();
  uint8_t GetTriggerOutMode(int32_t slot) const;
  bool GetSignalPowerDown(int32_t slot) const;
  bool GetHeterodynePowerDown(int32_t slot) const;
  void SetSignalPowerDown(int32_t slot, bool on);
  void SetHeterodynePowerDown(int32_t slot, bool on);

  // --- Small accessors ------------------------------------------------------
  // Model kind of the device module; -1 without one.
  static int32_t ModelKind();
  int32_t GetHardwareVersion(int32_t slot) const;
  // 0 hold, 1 waiting for a trigger, 2 measuring; 0 while no slot has a
  // transport.
  int32_t GetSweepState() const;
  bool GetRFOff() const { return FRFOff; }
  // The stored reference offset of a slot; 0 with an external or linked
  // reference and for a slot outside 0..15.
  double GetRefOffset(int32_t slot) const;
  bool GetBypassRipple() const { return FBypassRipple; }
  bool IsSlotConnected(int32_t slot) const;
  // Sends a command list to a connected slot's transport.
  void SendToSlot(int32_t slot, const TOutBlock& commands);

  // --- Fields ----------------------------------------------------------------
  // Per slot entries are indexed 0..15; only those below FSlotCount are in
  // use.
  std::array<TScannerThreads*, kScannerSlots> FThreads{};  // owned by the connection chain
  std::array<TInQueue, kScannerSlots> FInQueues;
  std::vector<TMultyRange*> FSuspendedRanges;
  std::array<uint32_t, kScannerSlots> FWaitStart{};
  std::array<double, kScannerSlots> FTemperature{};
  std::array<bool, kScannerSlots> FSignalPowerDown{};
  std::array<bool, kScannerSlots> FHeterodynePowerDown{};
  std::array<double, kScannerSlots> FRefOffset{};
  int32_t FRefAdjustPeriod = -1;
  uint32_t FLastRefAdjust = 0;
  std::array<uint32_t, kScannerSlots> FSerial{};
  std::array<int32_t, kScannerSlots> FHardwareVersion{};
  bool FConnecting = true;
  std::string FMissingText;
  // What the last failed search passed over, while the text reports it: a
  // change of the configured slots (Remove Last) composes the text anew.
  std::vector<TPassedAnalyzer> FMissingPassed;
  bool FClosing = false;
  bool FResyncing = false;
  // Item of a start that waits until every analyzer has echoed its
  // resynchronisation marker (-1: none), and whether it is the start of a
  // bus trigger already taken rather than a sweep start.
  int32_t FDeferredStart = -1;
  bool FDeferredTrigger = false;
  int32_t FSlotCount = 1;
  TScanList FScanList;
  int32_t FItemIndex = 0;
  int32_t FSourceSlot = 0;
  TTimingCache FLastTiming;
  std::array<bool, kScannerSlots> FSlotDone{};
  // Power measurement: the analyzers whose reply for the point being read
  // has come in.
  std::array<bool, kScannerSlots> FPowerPointIn{};
  std::array<bool, kScannerSlots> FSyncState{};
  std::array<bool, kScannerSlots> FSyncAnswered{};
  std::array<bool, kScannerSlots> FConnected{};
  int32_t FSweepState = 0;
  bool FPowerMeterNeeded = false;
  std::array<bool, kScannerSlots> FSlotStandby{};
  bool FStandby = false;
  bool FRFOff = false;
  std::array<uint8_t, kScannerSlots> FPowerCaps{};
  std::array<int32_t, kScannerSlots> FPowerSource{};
  int32_t FPowerSourceMode = 1;
  int32_t FTriggerMode = 2;
  int32_t FSyncSource = 1;
  int32_t FTriggerSource = 0;
  int32_t FTriggerEvent = 0;
  int32_t FTriggerInPolarity = 0;
  int32_t FTriggerInPosition = 0;
  double FTriggerDelay = 0.0;
  bool FTriggerOutEnable = false;
  int32_t FTriggerOutPolarity = 0;
  int32_t FTriggerOutPosition = 0;
  int32_t FReferenceSource = 0;
  bool FReferenceOutEnable = false;
  bool FLowPower = false;
  bool FBypassRipple = false;
  std::array<uint32_t, kScannerSlots> FLastReg4{};
  std::array<int32_t, kScannerSlots> FLastPath{};
  bool FDisplaySweepTime = false;
  int32_t FSweepTimeMethod = 0;
  int64_t FSweepTimer = 0;
  double FSweepTimeAvg = 0.0;
  double FSweepTimeMax = 0.0;
  bool FSweepTimeRestart = true;
  bool FTimerRestart = true;
  int32_t FSweepTimeCount = 0;
  bool FBusy = false;

  // Events, each fired with the scanner as sender and only when assigned.
  TNotifyEvent OnChange;
  TNotifyEvent OnLoading;
  TNotifyEvent OnConnect;
  TNotifyEvent OnDisconnect;
  TNotifyEvent OnNewHardware;
  TNotifyEvent OnSyncError;
  TNotifyEvent OnSyncDone;
  TNotifyEvent OnSweepComplete;
  TNotifyEvent OnSweepCompleteStatus;
  TNotifyEvent OnStateChangeStatus;
  TNotifyEvent OnStateChangeEvents;
  TNotifyEvent OnScanListChange;
  // The text of MissingAnalyzersText changed.
  TNotifyEvent OnMissingAnalyzers;

  // ===== Engine object, slots, sweep control, replies and synchronisation =====
  // (ScannerEngine.cpp, ScannerService.cpp, ScannerConnect.cpp,
  // ScannerSweep.cpp, ScannerReplies.cpp, ScannerSync.cpp)

  // --- The hidden notification window (ScannerEngine.cpp) -------------------
  // Device arrival and removal (WM_DEVICECHANGE 0x219, events 0x8000 and
  // 0x8004) and power notifications (WM_POWERBROADCAST 0x218). Every message
  // is answered with 1.
  intptr_t ScannerWndProc(uint32_t msg, uintptr_t wParam, intptr_t lParam);
  void PowerBroadcast(uintptr_t event);

  // --- IScannerEngine, the part the scanner data module calls -------------------
  int GetHardwareVersion(int slot) override { return static_cast<const TScanner*>(this)->GetHardwareVersion(slot); }
  std::string GetDeviceSerialText(int slot) override;
  bool AllDevicesConnected() override;
  void DisconnectAll() override;
  void ConnectNext() override;

  // --- Service requests (ScannerService.cpp) ----------------------------------
  void SendTriggerSetup(int32_t slot);
  // Bytes read; 0 when the slot is not connected.
  size_t ReadDeviceMemory(int32_t slot, uint32_t address, void* buffer, size_t length);
  void ReadPowerStatus(int32_t slot);
  // Reads the power status, then answers the capability flags.
  uint8_t GetPowerSourceStatus(int32_t slot);
  void SendPowerSource(int32_t slot, int32_t source);
  void SetPowerSource(int32_t source);
  bool IsPowerInsufficient();
  void SetDeviceStandby(int32_t slot, bool on);
  void SetStandby(bool on);
  // Blocks (without processing messages) until ms have passed on the clock
  // or the slot is no longer connected.
  void WaitDevice(uint32_t ms, int32_t slot);

  // --- Device slots and the connection chain (ScannerConnect.cpp) ------------
  bool IsDeviceConnected(int32_t slot) const;
  void InitDevice(TScannerThreads* transport);
  void DeviceLoading(TScannerThreads* transport);
  void DeviceLost(TScannerThreads* transport);
  void NewHardware(TScannerThreads* transport);
  // Adds a slot at the end of the chain and connects it. The instrument
  // takes 16 analyzers: with 16 it adds nothing and returns the reason;
  // empty otherwise.
  std::string AddDevice();
  void RemoveLastDevice();
  uint32_t GetDeviceSerial(int32_t slot) const;
  void SetHardwareVersion(int32_t slot, int32_t version);
  void SetRefOffset(int32_t slot, double value);
  double GetRefOffsetHz(int32_t slot) const;
  void SetRefOffsetHz(int32_t slot, double hz);
  bool MoveDeviceUp(int32_t slot);
  bool MoveDeviceDown(int32_t slot);
  void SwapSlots(int32_t a, int32_t b);
  double GetTemperature(int32_t slot) const;
  double GetMaxTemperature() const;
  void ReadSlotSerial(int32_t slot);
  void PresetHardwareVersion(int32_t slot);
  void SendInitCommand(int32_t slot);
  // The data handler of a slot (DataReady0 .. DataReady15).
  std::function<void()> DataReady(int32_t slot);
  // The slot a transport serves (its entry in FThreads); -1 for none.
  int32_t SlotOf(const TScannerThreads* transport) const;
  // While the chain waits for analyzers it cannot find: which configured
  // analyzers are not attached (the serial numbers the settings pin to
  // unconnected slots) and which attached ones are not configured; empty
  // once every configured analyzer is connected or before a search has
  // failed.
  const std::string& MissingAnalyzersText() const { return FMissingText; }
  // Composes the text from the analyzers a failed search passed over (null:
  // nothing to report) and fires OnMissingAnalyzers when it changed.
  void ReportMissingAnalyzers(const std::vector<TPassedAnalyzer>* passed);

  // --- Sweep control and settings (ScannerSweep.cpp) -------------------------
  void StartSweep(int32_t item);
  // After a change of a setting: prepares scan item 0 and starts there,
  // whatever the trigger mode (a change made in Hold runs one sweep).
  void RestartAtFirstItem();
  // The bus trigger; true when it was taken (the sweep waited for it and
  // starts). The channel it starts is measured whole: on the bus trigger
  // every further source port of the channel follows without a trigger of
  // its own; the next channel waits for its own trigger.
  bool Trigger();
  // Starts the current item on every analyzer by the sync source: free
  // run, USB start counter or trigger-bus handshake.
  void StartAllSlots();
  void StopSweep();
  bool AnyResyncPending();
  void SetSweepState(int32_t state);
  std::string GetSweepStateText() const;
  void SuspendRanges();
  void ResumeRanges();
  void ResetRanges();
  void RestartAveraging();
  void SetTriggerMode(int32_t mode);
  void SetTriggerSource(int32_t source);
  // 0 free, 1 USB, 2 trigger link. The first model's analyzers have no
  // trigger link: 2 there is refused, the method stays, and the reason is
  // returned; empty when taken.
  std::string SetSyncSource(int32_t source);
  void SetTriggerEvent(int32_t event);
  void SetTriggerInPolarity(int32_t polarity);
  void SetTriggerInPosition(int32_t position);
  void SetTriggerDelay(double seconds);
  void SetTriggerOutEnable(bool on);
  void SetTriggerOutPolarity(int32_t polarity);
  void SetTriggerOutPosition(int32_t position);
  void SetReferenceSource(int32_t source);
  void SetReferenceOutEnable(bool on);
  void SetRFOff(bool off);
  void SetLowPower(bool low);
  bool GetLowPower() const { return FLowPower; }
  void SetBypassRipple(bool on);
  void SetDisplaySweepTime(bool on);
  void SetSweepTimeMethod(int32_t method);
  bool IsTriggerSourceLocked(std::string& text) const;
  bool IsTriggerOutLocked(std::string& text) const;
  bool IsReferenceSourceLocked(std::string& text) const;
  bool IsReferenceOutLocked(std::string& text) const;
  std::string GetTriggerSourceText() const;
  void SetTriggerSourceText(const std::string& text);
  std::string GetReferenceSourceText() const;
  void SetReferenceSourceText(const std::string& text);
  std::string GetSyncSourceText() const;
  // "FREE", "USB", "TRIG" (EAbort 224 for another text), with the reason
  // of SetSyncSource.
  std::string SetSyncSourceText(const std::string& text);
  std::string GetPowerLevelText() const;
  void SetPowerLevelText(const std::string& text);
  void ResetSweepTime();
  void StartSweepTimer(bool force);
  double ReadSweepTimer() const;
  double GetSweepTime() const;
  // The sweep-time update at the end of a complete sweep.
  void UpdateSweepTime();

  // --- Replies and sweep completion (ScannerReplies.cpp) ---------------------
  void ProcessReplies(int32_t slot);
  // Files the replies queued for a slot (FInQueues) into the current item.
  void FileReplies(int32_t slot);
  int32_t ProcessReply(int32_t slot, const TReply& reply);
  void DeviceSweepDone(TMultyRange* range);
  bool PrepareScanItem(int32_t item);
  bool NextSourceSlot();
  bool CheckAutoRefAdjust();

  // --- Watches of remote waits (SweepWatch.cpp) ------------------------------
  // Stops every running watch of a sweep: with cause null the actor acting
  // now (TSweepActor) does, and the watches its party owns are not stopped
  // (a sweep it started is withdrawn); with a cause (an analyzer lost)
  // every one is stopped with it.
  void StopWatches(const std::string* cause);
  // The source became internal: the waits for the trigger's wait state
  // are stopped by the actor acting now.
  void StopTriggerWaits();
  // The work of that kind is measured whole (the channel a trigger
  // started, the single sweep): its running watches complete.
  void CompleteWatches(TSweepWatch::TWork work);
  // The scanner goes: every watch is stopped and let go.
  void ReleaseWatches();
  // The watches registered (TSweepWatch registers and removes itself).
  TSweepWatches FWatches;

  // --- Several analyzers (ScannerSync.cpp) -----------------------------------
  void SetSyncRole(int32_t slot, bool own);
  size_t ReadSyncCounter(int32_t slot, uint16_t& counter);
  void SetSyncStart(int32_t slot, uint16_t counter);
  void StartFree(bool rebuild);
  void StartUsbSync(bool rebuild);
  void StartBusSync(bool rebuild);
  void StartExternalTrigger(bool rebuild);
  // Whether a start on the trigger bus waits for the analyzers' handshake
  // (sync source 2 on the kinds that take part in it).
  bool BusHandshake() const;
  void SendBusSyncRequest(int32_t slot, bool master);
  void SyncReply(int32_t slot, bool inSync);
  void RecoverSync();

  // The hidden window (device and power notifications); made when the
  // scanner is constructed, raises EAbort when it cannot be set up.
  struct TPartDeleter {
    void operator()(TScannerWindow* p) const;
    void operator()(TScannerTransportGuard* p) const;
  };
  std::unique_ptr<TScannerWindow, TPartDeleter> FWindowProc = MakeScannerWindow(*this);
  // Frees the transports still present when the scanner goes (declared
  // after FThreads, so it runs first).
  std::unique_ptr<TScannerTransportGuard, TPartDeleter> FTransportGuard = MakeTransportGuard(*this);
  static std::unique_ptr<TScannerWindow, TPartDeleter> MakeScannerWindow(TScanner& scanner);
  static std::unique_ptr<TScannerTransportGuard, TPartDeleter> MakeTransportGuard(TScanner& scanner);

 private:
  // The item and slot exist, the item has a range and the point lies on
  // its grid.
  bool PointInRange(int32_t item, int32_t slot, int32_t point) const;
  // Appends one builder call for a point (or the end marker when last).
  void BuildPoint(int32_t kind, int32_t item, int32_t slot, bool last, int32_t point);
  // The point frame shared by every builder.
  struct TPointFrame {
    TMultyRange* Range = nullptr;
    TCmdRequest Packet;      // the point command (or end marker) being built
    int32_t Point = 0;
    int32_t Count = 0;       // grid point count
    bool Last = false;
    bool First = false;      // first point in sweep order
    double Frequency = 0.0;  // grid point frequency, MHz
    double Power = 0.0;      // grid point power, dBm
    double IFBandwidth = 0.0;
  };
  TPointFrame BeginPoint(int32_t item, int32_t slot, bool last, int32_t point, TPointSettings& s) const;
  void FinishPoint(TPointFrame& frame, int32_t item, int32_t slot, uint16_t ifPath, uint16_t extra);
  void BuildStwCommands(int32_t kind, int32_t item, int32_t slot, bool last, int32_t point);
  // Starts the analyzers on a trigger taken (Trigger), or on the next source
  // port of the channel a trigger started.
  void StartTriggeredPass();
  // Set while DeviceSweepDone starts the next source port of a channel on
  // the bus trigger: the start goes on as triggered.
  bool FTriggeredPass = false;

  std::unique_ptr<TScannerChannelLink> FChannelLink;
  // The list being built grows in this buffer, which keeps its storage
  // between builds; the finished list is then copied into storage of its
  // exact size.
  TOutBlock FBuildBuffer;
  // The IF bandwidth code of the last bandwidth converted.
  double FLastIFBandwidthHz = 0.0;
  uint16_t FLastIFBandwidthCode = 0;
};
