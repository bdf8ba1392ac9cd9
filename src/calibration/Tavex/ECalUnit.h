#pragma once
// The automatic calibration module object: follows the module's
// connection, keeps its identity and the user's settings for it, reads its
// characterizations (headers, frequency grids, standard data with
// temperature compensation) and hands them to the module's calibration
// kit, erases user characterizations, switches the module and answers the
// questions of the dialogs and remote commands.
//
// One TECal exists, created by the main window; GUI thread only. Interface
// errors raise EAbort ("Parameter error" 220, "Execution error" 200);
// module I/O failures never raise.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "calibration/Tavex/ECalBase.h"
#include "core/Complex.h"
#include "engine/EngineServices.h"

class TCalKit;

static_assert(sizeof(double) == 8, "module records hold IEEE doubles");

#pragma pack(push, 1)
// A segment of a format-2 characterization grid.
struct TCharSegment {
  int16_t Points;
  double StartFrequency;  // Hz
  double StopFrequency;   // Hz
};
static_assert(sizeof(TCharSegment) == 18);

// The header of a characterization (298 bytes, then its CRC-32).
struct TCharHeader {
  char Date[12];
  char Time[10];
  char Location[20];
  char Operator[20];
  char Analyzer[20];
  double StartFrequency;  // Hz, format 1
  double StopFrequency;   // Hz, format 1
  int32_t Points;         // format 1
  double Temperature;     // degrees Celsius; 0 = none
  int16_t Connector[4];   // connector type of ports A..D; negative = none
  char Adapter[4][20];
  int16_t Format;  // 1 one linear range, 2 segments
  int16_t SegmentCount;
  TCharSegment Segments[5];
  uint8_t Reserved[6];
};
static_assert(sizeof(TCharHeader) == 298);

// The header of the temperature-compensation table (76 bytes, then CRC).
struct TTermoHeader {
  uint8_t Reserved1[22];
  double StartFrequency;  // Hz
  double StopFrequency;   // Hz
  int32_t Count;
  uint8_t Reserved2[34];
};
static_assert(sizeof(TTermoHeader) == 76);
#pragma pack(pop)

// --- free helpers --------------------------------------------------------------
inline constexpr int kECalTypeCount = 15;
// Standard kinds of a characterization.
enum : int { kECalShort = 0, kECalOpen = 1, kECalLoad = 2, kECalLoad2 = 3, kECalOpen2 = 4 };
// Largest grid any characterization area can hold one data block of.
inline constexpr int kECalMaxCharPoints = (1500000 - 128 - 302 - 8) / 6;

int PortMask(int port);
int PortIndexFromMask(int mask);
int ThruIndexFromMask(int mask);
int ThruMaskFromIndex(int index);
int ThruStateFromMask(int mask);
// Thru pair index of two module ports 0..3 (either order; 0 for the same
// port or a port outside 0..3).
int ThruPairIndex(int a, int b);
bool ModuleHasStandard(int type, int kind);
int GetFactoryAreaEnd(int type);
std::string GetModuleModelName(int type);
int GetSwitchSettleTime(int type);
double GetCharStartFrequency(const TCharHeader& header);
double GetCharStopFrequency(const TCharHeader& header);
// A text field of a header: up to its first zero byte, at most width.
std::string CharHeaderText(const char* field, size_t width);
// Decodes one data block (6 N + 4 bytes: limits, then 24-bit codes) into
// values; N is values.size() (bytes beyond the buffer are not read: a
// buffer shorter than 6 N + 4 leaves the list untouched and gives false).
bool DecodeECalBlock(const uint8_t* bytes, size_t size, std::vector<TComplex>& values);

// Error display of the module panel: hides an error 10 s after it was shown.
void StartECalStateTimer();
void HideECalStateTimerProc();

// The automatic orientation's reading of one module port: the drop (dB)
// of the reflection at the source port from SHORT to LOAD gives 1 (this
// module port is cabled there: above 6 dB), 0 (no response: up to 0.3 dB,
// or exactly 6 dB) or -1 (unclear: between 0.3 and 6 dB, both exclusive).
int OrientationResponse(double dropDb);
// A thru candidate connects when the transmission level (dB) is above
// -30 dB (exactly -30 dB is no connection).
bool OrientationThru(double levelDb);

class TECalProcedureScope;

class TECal {
 public:
  TECal();
  ~TECal();
  TECal(const TECal&) = delete;
  TECal& operator=(const TECal&) = delete;

  // --- fields -------------------------------------------------------------
  std::unique_ptr<TECalBase> Transport;
  std::function<void()> OnChange;
  std::array<int32_t, 16> Path{};
  bool AutoOrientation = true;
  int32_t Characterization = 0;
  int32_t SwitchState = 0;
  std::array<std::vector<TComplex>, 16> CheckData;  // 4 x 4, receiving by sending module port
  bool Termocompensation = true;
  std::string SerialNumber = "00000000";
  int32_t ModuleType = 0;
  // Set while a module procedure (calibration, orientation, check) runs;
  // switching, the settings and a second procedure are then refused.
  bool ProcedureRunning = false;

  // Module port (0..3) per analyzer port: the type of Path and of the
  // orientation's result table (-1: none found).
  using TOrientation = std::array<int32_t, 16>;

  // --- connection, identity, settings ----------------------------------------
  void CheckDevice();
  bool IsConnected() const;
  // Raises EAbort 200 "no calibration module is connected" without one:
  // what needs the module (its information, its manual states, a
  // procedure asked for remotely) says so, once, here.
  void CheckConnected() const;
  // Why a procedure between analyzer ports a and b (indexes) cannot run:
  // no module connected, a port outside 0..15 or whose analyzer is not
  // connected; empty when it can start. The procedures answer false in
  // these cases without a word; a caller that must tell asks here first.
  std::string ProcedureRefusal(int a, int b) const;
  // The error text the last procedure showed on the module panel ("AutoCal
  // Module Reading Error"); empty when it showed none.
  static std::string LastProcedureError();
  int GetPortCount() const;
  std::string GetModelName() const;
  std::string GetSerialNumber() const;
  bool GetTemperature(double& degrees);
  std::string GetConnectorName(int index) const;
  int GetPath(int analyzerPort) const;
  void SetPath(int analyzerPort, int modulePort);
  void SetAutoOrientation(bool on);
  void SetCharacterization(int n);
  std::string GetCharacterizationName() const;
  void SetCharacterizationName(const std::string& name);
  void SetTermocompensation(bool on);
  std::string GetInfoText();
  void ModuleChanged();
  void ReadIdentity();

  // --- characterization data --------------------------------------------------
  void GetCharacterizationArea(int n, uint32_t& address, uint32_t& length) const;
  uint32_t GetCharacterizationAddress(int n) const;
  int GetStandardBlock(int portBit, int kind) const;
  int GetThruBlock(int pathBit) const;
  int GetCheckBlock() const;
  static void ClearCharHeader(TCharHeader& header);
  bool ReadCharHeader(uint32_t address, TCharHeader& header);
  bool ReadSelectedCharHeader(TCharHeader& header);
  void BuildCharFrequencies(const TCharHeader& header, std::vector<double>& frequencies) const;
  int ReadStandardData(int block, const std::vector<double>& frequencies, double charTemperature,
                       std::vector<TComplex>& values);
  void DecodeStandardData(const std::vector<uint8_t>& bytes, std::vector<TComplex>& values) const;
  bool ReadCoefficientBlock(uint32_t& address, int count, std::vector<double>& values);
  bool ApplyTermocompensation(int block, const std::vector<double>& frequencies, double charTemperature,
                              std::vector<TComplex>& values);
  bool HasTermocompensationData();
  int ReadPortStandards(TCalKit* kit, int portBit, double charTemperature, bool port2,
                        const std::vector<double>& frequencies);
  int ReadThruStandard(TCalKit* kit, int pathBit, double charTemperature, int analyzerPortOfSecond,
                       int analyzerPortOfFirst, const std::vector<double>& frequencies);
  double GetUsableStopFrequency(const TCharHeader& header) const;
  double GetModuleImpedance() const;
  void SetKitOnePortStandard(TCalKit* kit, int standard, bool port2, const std::vector<TComplex>& values,
                             const std::vector<double>& frequencies) const;
  void SetKitThruStandard(TCalKit* kit, int standard, const std::vector<double>& frequencies,
                          const std::vector<TComplex>& s11, const std::vector<TComplex>& s21,
                          const std::vector<TComplex>& s12, const std::vector<TComplex>& s22) const;
  void ClearCharacterization(int n);
  void EraseCharacterization();
  void EraseAllUserCharacterizations();
  std::string GetCharacterizationDisplayName(int n) const;

  // --- automatic calibration (ECalCalibrate.cpp) --------------------------------
  // Every procedure runs on the GUI thread, processes messages while it
  // waits (the wait form, the settling waits, the module reads) and
  // returns its result; failures are shown in the module's status panel.
  // A procedure asked for while one runs, or while a one-sweep measurement
  // of the calibration module runs, raises "Execution error" (200) before
  // anything is touched.
  //
  // Calibrates port b (kind 4, where a is taken as b) or the pair of a
  // and b (kinds 8 and 9, b the source) of a channel with the module's
  // characterized standards as a temporary kit; the kind is the
  // calibration module's ECalType. False, with nothing done or shown,
  // for a channel or port outside 0..15, a port whose analyzer is not
  // connected, a channel without its window or no module. The flag has
  // no effect. The channel's sweep is restored (restarted unless the
  // trigger mode is hold), the module kit removed and the previous kit
  // selected on every exit; the module stays in its last state.
  bool Calibrate(int channel, int a, bool flag, int b);
  // Clears the pairs of the kind, runs its sequence, and on failure clears
  // the calibrated pairs and shows "AutoCal Error".
  bool RunCalibration(int channel, int a, int b);
  // The sequences of kinds 4, 8 and 9: switch, settle, measure, then
  // compute. The first failing step ends them with false.
  bool CalibrateOnePort(int channel, int b);
  bool CalibrateOnePath(int channel, int a, int b);
  bool CalibrateTwoPort(int channel, int a, int b);
  // Reads the selected characterization, checks that the channel's
  // stimulus lies within it (100 Hz slack at either end) and builds the
  // module kit from the standards of the module ports of a and b (and the
  // thru between them).
  bool PrepareModuleKit(int channel, int a, int b);

  // --- automatic orientation (ECalOrient.cpp) --------------------------------------
  // Finds the module port cabled to b (and for a != b the one cabled to a)
  // by measurement and writes them into Path. The caller has stopped the
  // sweep and detached the scanner's sweep-complete handler.
  bool DetectOrientation(TOrientation& result, int a, int b);
  // The table maps b (and a) to existing, distinct module ports; otherwise
  // the error is shown (naming Path or a result table) and false.
  bool CheckOrientation(int a, int b, const TOrientation& table);
  // The orientation as a command of its own, with the sweep stopped and
  // restored around it.
  bool AutoOrient(int a, int b);

  // --- confidence check (ECalCheck.cpp) ---------------------------------------------
  // Switches the module to its check standard and gives every trace of
  // the channel between a and b a memory of the standard's characterized
  // S-parameter, with data math divide. The sweep always runs afterwards.
  // True when the memories were put in; nothing of the traces changes on
  // failure.
  bool ConfidenceCheck(int channel, int a, int b);
  // Reads the check standard's data of the module ports of a and b into
  // CheckData (only when every block read) and the characterization's grid
  // into frequencies (Hz).
  bool ReadCheckStandard(int channel, int a, int b, std::vector<double>& frequencies);

  // --- switch states --------------------------------------------------------------
  bool SetSwitchState(int state, int settleMilliseconds);
  bool IsStateValid(int state) const;
  int GetLoadState(int modulePort) const;
  int GetOpen2State(int modulePort) const;
  int GetSettleTime() const;
  bool WaitSettle(int milliseconds);
  void SelectSwitchState(int state);
  std::string GetImpedanceStateName(int modulePort) const;
  void SetImpedanceState(int modulePort, const std::string& name);
  void SetThruState(int modulePort1, int modulePort2);

 private:
  void Fire() {
    if (OnChange) OnChange();
  }
  // Raises "Execution error" while a module procedure or a one-sweep
  // measurement runs.
  void CheckSwitchAllowed() const;
  // Raises "Execution error" while a module procedure runs: its settings
  // and memory stay as the procedure found them.
  void CheckSettingAllowed() const;
  // Raises "Execution error" while a procedure or a one-sweep measurement
  // runs.
  void CheckProcedureAllowed() const;
  void CheckModulePort(int modulePort) const;
  // Stores a path entry (clamped to the module's ports), firing OnChange
  // when it changed.
  void StorePath(int analyzerPort, int modulePort);
  // SetSwitchState with the type's settle time.
  bool Switch(int state);
  // One standard of a sequence: measured on the channel under the wait
  // form and filed, with the module still connected and its kit selected.
  bool Measure(int channel, int standard, int receiver, int source);
  // The channel's stimulus lies within the characterization (100 Hz slack).
  bool ChannelWithinCharacterization(int channel, const TCharHeader& header) const;
  // The identity block reads with a valid CRC.
  bool IdentityReadable();

  friend class TECalProcedureScope;
  // The module kit was added by the running procedure.
  bool FKitAdded = false;
  // The module was lost while a procedure ran: its kit goes when the
  // procedure ends, not under its feet.
  bool FKitRemovalDeferred = false;
  // Counts the module's comings and goings: a standard swept while the
  // module went (even when it came back) presented nothing known.
  uint32_t FConnectionChanges = 0;

  // The engine's view of this object (EngineServices.ECal).
  class TEngineLink : public IEngineECal {
   public:
    explicit TEngineLink(TECal& owner) : owner_(owner) {}
    void CheckDevice() override { owner_.CheckDevice(); }

   private:
    TECal& owner_;
  };
  TEngineLink FEngineLink{*this};
};
