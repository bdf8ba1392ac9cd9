#pragma once
// The simulated automatic calibration module: a device of its own on the
// rig's bus ("Ezusb-" + index, the analyzers' vendor ID, its own product
// ID) that answers vendor requests only:
//   1  device to host, 2 bytes: temperature (fraction in 1/256 degree,
//      then whole degrees, signed)
//   2  device to host: memory read, address = value << 16 | index, 1..4096
//      bytes that stay inside one 4096-byte page
//   3  host to device: memory write, same addressing; the module is busy
//      for a set time on the installed clock afterwards
//   5  host to device, no data: switch state; value and index are the two
//      control words, a pair that names no state or a state the type
//      lacks is refused
//   6  device to host, 2 bytes: busy word (0 ready)
//   7  host to device, no data: accepted and counted
// Every request is logged.
//
// Its memory is built by BuildSimECalMemory from a TSimECalSpec: identity
// block, factory characterization (either header format), every numbered
// data block of the type, the temperature-compensation table and the user
// areas, blank or filled; all records sealed with CRC-32.
//
// Physics: the analyzers cabled to module ports (SetCable, hidden from the
// host) see, in each switch state, what the module presents at those
// ports: its standards (TSimECalStandards) at the module's temperature,
// optionally off their characterization by a true deviation; a thru state
// joins the two analyzers on its ports with the thru, state 6 with the
// check standard; ports not involved present the LOAD. The module turns
// its state into terminations and two-ports of the rig (SimRig.h).
//
// Faults: the n-th request fails, short replies, stuck busy, a corrupted
// record (CorruptByte), a refused state, unplug after a number of
// requests (or at any time), an unreadable temperature.
#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "core/Complex.h"
#include "platform/usbsim/SimRig.h"

namespace ovra::usbsim {

inline constexpr uint16_t kSimECalVid = 0x25F3;  // the analyzers' vendor ID
inline constexpr uint16_t kSimECalPid = 0x0201;  // the module's own product ID
inline constexpr uint16_t kSimECalRev = 0x0100;
inline constexpr int kSimECalTypeCount = 15;
inline constexpr int kSimECalStateCount = 18;
inline constexpr uint32_t kSimECalPage = 4096;

// What the simulator knows of a module type (its own copy of the family's
// table).
struct TSimECalType {
  int Ports;
  bool Load2;
  bool Open2;
  uint32_t FactoryEnd;
  uint32_t UserBase;
  uint32_t UserSize;
};
// Types outside 0..14 give a 2-port row without areas.
TSimECalType SimECalType(int type);
bool SimECalStateValid(int type, int state);
// Control words of a state 0..17, and the state of a pair of words (-1).
void SimECalSwitchWords(int state, uint16_t& value, uint16_t& index);
int SimECalStateFromWords(uint16_t value, uint16_t index);
// Number of data blocks of a type (18 or 60) and what block k holds:
// kind 0..4 (SHORT, OPEN, LOAD, LOAD2, OPEN2) at port, or a thru element
// (pair, element 0..3 = S11, S21, S12, S22), or a check element S(r, c).
struct TSimECalBlock {
  enum class What { None, OnePort, Thru, Check } Is = What::None;
  int Kind = 0, Port = 0;  // one-port
  int Pair = 0, Element = 0;  // thru
  int R = 0, C = 0;  // check
};
int SimECalBlockCount(int type);
TSimECalBlock SimECalBlockContent(int type, int block);
// Module ports of thru pair 0..5 (A-B, A-C, A-D, B-C, B-D, C-D).
void SimECalPairPorts(int pair, int& first, int& second);

// The module's standards, smooth functions of frequency (Hz) at the
// reference temperature, and their drift with temperature.
struct TSimECalStandards {
  double ReferenceC = 25.0;  // temperature of the values below
  double DriftScale = 1.0;   // 0: no drift
  TComplex OnePort(int kind, int port, double fHz) const;
  std::array<TComplex, 4> Thru(int pair, double fHz) const;  // port 1 at the pair's first port
  TComplex Check(int r, int c, double fHz) const;
  // Drift of the value of block k: dB per degree and degrees per degree.
  double DriftDb(int type, int block, double fHz) const;
  double DriftDeg(int type, int block, double fHz) const;
  // The value of block k at fHz and temperature t.
  TComplex BlockValue(int type, int block, double fHz, double t) const;
};

struct TSimECalSegment {
  int Points = 0;
  double StartHz = 0.0, StopHz = 0.0;
};

// One characterization area.
struct TSimECalCharSpec {
  bool Present = true;  // false: the area stays blank
  int Format = 1;       // 1 one linear range, 2 segments
  double StartHz = 300e3, StopHz = 1e9;
  int Points = 201;
  std::vector<TSimECalSegment> Segments;  // format 2 (1..5 of them)
  double TemperatureC = 25.0;
  std::array<int16_t, 4> Connectors = {0, 1, -1, -1};
  std::string Date = "2026-01-15", Time = "10:30:00", Location = "Lab", Operator = "QA", Analyzer = "Hollin";
  std::array<std::string, 4> Adapters;
};

struct TSimECalTermoSpec {
  bool Present = true;
  double StartHz = 300e3, StopHz = 1e9;
  int Count = 41;
};

struct TSimECalSpec {
  int Type = 0;
  std::string Serial = "EC123456";  // 8 bytes are written, padded with zero bytes
  TSimECalCharSpec Factory;
  std::array<TSimECalCharSpec, 3> User;  // blank unless Present is set
  TSimECalTermoSpec Termo;
  TSimECalStandards Standards;
  TSimECalSpec() {
    for (auto& u : User) u.Present = false;
  }
};

// The frequencies of a characterization's grid (the host's rule).
std::vector<double> SimECalGrid(const TSimECalCharSpec& c);
// The memory of the described module (erased bytes are 0xFF).
std::vector<uint8_t> BuildSimECalMemory(const TSimECalSpec& spec);
// Start address and length of characterization n (0 factory, 1..3 user).
void SimECalArea(int type, int n, uint32_t& address, uint32_t& length);
// Encodes one data block (limits from the values, 24-bit codes) as a CRC
// record of 6N + 4 bytes plus its CRC.
std::vector<uint8_t> SimECalEncodeBlock(const std::vector<TComplex>& values);
// Encodes one coefficient block (limits from the values, 16-bit codes).
std::vector<uint8_t> SimECalEncodeCoefficients(const std::vector<double>& values);
// Appends the CRC-32 of the bytes.
void SimECalSeal(std::vector<uint8_t>& record);

class TSimECal : public ISimBusDevice, public std::enable_shared_from_this<TSimECal> {
 public:
  TSimECal(TSimRig* rig, int deviceIndex, const TSimECalSpec& spec);
  ~TSimECal() override;

  // Builds a module and puts it on the rig's bus at the index
  // (announce: arrival events).
  static std::shared_ptr<TSimECal> Plug(const std::shared_ptr<TSimRig>& rig, int deviceIndex,
                                        const TSimECalSpec& spec, bool announce = false);

  int DeviceIndex() const { return index_; }
  const TSimECalSpec& Spec() const { return spec_; }
  // Off the bus: handles go stale, requests fail; removal events.
  void Unplug();
  // Back on the bus; arrival events.
  void Replug();
  bool Plugged() const;

  // --- memory -------------------------------------------------------------
  std::vector<uint8_t> ReadMemory(uint32_t address, size_t count) const;
  void WriteMemory(uint32_t address, const std::vector<uint8_t>& bytes);
  // Flips the bits of one byte (a record there then fails its CRC).
  void CorruptByte(uint32_t address);
  size_t MemorySize() const;

  // --- the bench ------------------------------------------------------------
  // Which analyzer (rig device index) is cabled to a module port; -1: none.
  void SetCable(int modulePort, int analyzerIndex);
  int Cable(int modulePort) const;
  void SetTemperature(double celsius);
  double Temperature() const;
  // The true standard of a kind (0..4) is its characterization x factor.
  void SetDeviation(int kind, TComplex factor);
  int State() const;
  // What a cabled module port would present as a one-port now (fHz).
  TComplex Presented(int modulePort, double fHz) const;

  // --- faults ---------------------------------------------------------------
  // The n-th request from now fails (1: the next one); 0 clears.
  void FailRequest(int n);
  // Device-to-host replies come back one byte short.
  void SetShortReplies(bool on);
  void SetStuckBusy(bool on);
  // How long a write keeps the module busy (milliseconds of the clock).
  void SetWriteBusyMs(int ms);
  void SetRefusedState(int state, bool refused);
  // The module leaves the bus once n more requests were served (0 clears).
  void UnplugAfterRequests(int n);
  void SetTemperatureFails(bool fails);
  void SetDescriptorFails(bool fails);

  // --- log ------------------------------------------------------------------
  // The log of the vendor requests is a test aid, off unless switched on
  // (switching it off empties it); the counts are always kept.
  void SetKeepLog(bool keep);
  std::vector<TSimVendorCall> TakeCalls();
  uint64_t RequestCount() const;
  int Request7Count() const;

  // --- ISimBusDevice --------------------------------------------------------
  std::string HardwareId() const override;
  uint64_t OpenSession() override;
  bool IoControl(uint64_t session, uint32_t code, const void* in, size_t inSize, void* out, size_t outSize,
                 size_t* returned) override;

 private:
  bool VendorLocked(const platform::TVendorRequestBlock& b, uint8_t* data, size_t length, size_t* returned,
                    bool& stateChanged);
  // Puts the terminations and two-ports of the current state on the rig.
  void ApplyPhysics();

  TSimRig* rig_;
  const int index_;
  const TSimECalSpec spec_;
  mutable std::mutex m_;
  std::mutex applyM_;  // taken before m_ and the rig's lock
  std::vector<uint8_t> memory_;
  bool plugged_ = true;
  uint64_t generation_ = 1;
  int state_ = 0;
  std::array<int, 4> cables_ = {-1, -1, -1, -1};
  std::array<TComplex, 5> deviation_ = {TComplex(1), TComplex(1), TComplex(1), TComplex(1), TComplex(1)};
  double temperatureC_ = 25.0;
  bool temperatureFails_ = false;
  bool descriptorFails_ = false;
  int64_t busyUntilNs_ = 0;
  int writeBusyMs_ = 15;
  bool stuckBusy_ = false;
  bool shortReplies_ = false;
  int failIn_ = 0;
  int unplugIn_ = 0;
  std::set<int> refused_;
  bool keepLog_ = false;
  std::vector<TSimVendorCall> calls_;
  uint64_t requests_ = 0;
  int request7_ = 0;
  std::array<int, 4> applied_ = {-1, -1, -1, -1};  // analyzers the last apply touched
};

}  // namespace ovra::usbsim
