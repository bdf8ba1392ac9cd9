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
  // switching from outside is then refused.
  bool ProcedureRunning = false;

  // --- connection, identity, settings ----------------------------------------
  void CheckDevice();
  bool IsConnected() const;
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
  void CheckModulePort(int modulePort) const;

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
