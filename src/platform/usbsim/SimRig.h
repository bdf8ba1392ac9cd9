#pragma once
// The simulated analyzer rig: analyzers behind the USB driver layer.
//
// A rig holds analyzers at device indexes 0..16 ("Ezusb-" + index), each
// of a model row 0..9 with that row's USB identity, in boot state or with
// its firmware running, with a serial number and a memory image (identity
// block with the 0x55 marker and the serial; a measuring analyzer also
// carries its factory calibration image, SimFactoryImage.h). It serves the
// driver's device-control calls:
//   - descriptor and driver version;
//   - vendor request 8 (boot state): a firmware piece, value = offset,
//     index = length, at most 1024 bytes. A complete image that passes the
//     check (see SimFirmware.h) starts the firmware: the analyzer leaves
//     the bus and comes back in running state (removal, then arrival);
//   - vendor request 3: memory read, address = value + index * 65536;
//   - vendor request 6: the resynchronisation number; 16..19 below;
//   - bulk write (pipe 1): whole 32-byte commands; a resynchronisation
//     command (0xFFFB, number at bytes 2-3) queues its echo;
//   - bulk read (pipe 0): blocks until replies are queued, returns one
//     queued transfer (or a run of streamed point replies);
//   - pipe abort wakes a transfer blocked on that pipe through any handle.
// Faults: unplug (every transfer fails, handles go stale), stalled writes,
// failing vendor requests, a descriptor or driver version that fails.
//
// An analyzer added with a TSimAnalyzerSetup (or switched on with
// SetMeasuring) runs the firmware's measurement side as well (a bare
// AddAnalyzer only logs its commands):
//   - commands run in order from the analyzer's command memory: register
//     blocks (synthesizer power), timing (delay, IF bandwidth), auxiliary
//     blocks (reference path, transfer synthesizer), init, reference and
//     trigger output settings; each point command is decoded to its
//     stimulus frequency and answered with the receiver and the reference
//     reading of the device under test seen through the analyzer's raw
//     error terms (SimDut.h); the end marker is answered with 0xFFFF; a
//     resynchronisation drops the commands not yet run and the readings
//     not yet taken, and its echo follows the replies already made;
//   - the radiated level follows each point's level code through the
//     analyzer's level law (SimLevel.h); the readings scale with it. At low
//     output power (the timing command's flag on row 0, band byte 45 on
//     rows 1 and 3, a level below -7.5 dBm on rows 4 and 5) the raw error
//     terms are the low-power ones;
//   - every analyzer's frequencies are off by its true reference error;
//   - an analyzer whose signal synthesizer is powered down measures the
//     transmission from the analyzer joined to it by a two-port when that
//     one radiates in the same pass (a list closed by its end marker),
//     falling off with the difference between the frequency the other end
//     transmits at that point (a listening point waits until the other end
//     got to it) and the one it receives at as
//     10^(-0.6 (difference / IF bandwidth)^2) (-3 dB at half the
//     bandwidth), never below the isolation floor; a
//     listening point waits until the other end, when the program uses it
//     (initialised or swept, not in standby), has been told for that pass
//     whether it radiates, so the order the lists arrive in does not
//     matter; a start role given while both ends are idle begins the same
//     pass on both (the program gives every analyzer its role right before
//     the lists of a sweep);
//   - trigger setup arms the following list: it waits for InjectTrigger
//     (once per sweep, or once per point when the setup asks for it);
//   - vendor requests 19 (start role: 2 waits for the synchronised start),
//     16 (synchronisation counter: milliseconds of the rig's clock modulo
//     2048), 17 (start counter: a waiting analyzer starts when its counter
//     reaches it; at once in fast mode), 18 (standby and power source;
//     three reply bytes for model rows 8 and 9, one otherwise);
//   - a bus synchronisation request is answered with 0xFFF2 (byte 4 = 0
//     in sync); temperature reports (0xFFF4) about once a second on the
//     installed clock when switched on;
//   - speed: fast (a reply is ready as soon as its command arrived) or
//     realistic (each point takes its delay plus one IF bandwidth period
//     on the installed clock, platform/Clock.h);
//   - faults on demand: a lost-synchronisation mark, unplug after a number
//     of delivered point replies, a stalled measurement, garbage on the
//     reply pipe, bus synchronisation answers out of sync.
// Every call is thread-safe.
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/DevicePresence.h"
#include "platform/UsbDriver.h"
#include "platform/usbsim/SimDut.h"
#include "platform/usbsim/SimFactoryImage.h"
#include "platform/usbsim/SimLevel.h"
#include "platform/usbsim/SimPackets.h"

namespace ovra::usbsim {

inline constexpr int kSimDeviceCount = 17;    // device indexes 0..16
inline constexpr int kSimModelCount = 10;     // model rows 0..9
// Room for the largest factory image (end limit 0xF7FFF) and its CRC.
inline constexpr size_t kSimMemorySize = 0x100000;
inline constexpr size_t kSimPacketSize = 32;

// The USB identity an analyzer of each model row carries.
struct TSimModelIdentity {
  uint16_t Vid;
  uint16_t Pid;
  uint16_t BootRev;
  uint16_t RunRev;
  const char* FirmwareName;  // the image its boot loader accepts
  uint32_t IdentityAddress;  // start of the identity block in memory
};
const TSimModelIdentity& SimModelIdentity(int row);  // row clamped to 0..9

using Packet = std::array<uint8_t, kSimPacketSize>;

struct TSimVendorCall {
  uint8_t Request;
  uint8_t Direction;
  uint16_t Value;
  uint16_t Index;
  size_t Length;
  bool Succeeded;
};

enum class TSimSpeed { Fast, Realistic };

// How an analyzer is built and what hangs on its port.
struct TSimAnalyzerSetup {
  int Model = 0;
  bool Boot = false;
  uint32_t Serial = 0;
  TSimErrorModel Errors;                      // raw error terms
  std::shared_ptr<const ISimOnePort> Dut;     // nullptr: an open port
  double TemperatureC = 35.0;
  bool Standby = false;                       // in standby at power-up
  uint8_t PowerCaps = 1;                      // bit 0 external supply, bit 1 USB Type-C
  uint8_t PowerSource = 1;                    // 0 none, 1 external, 2 USB Type-C
  TSimLevelLaw Level;                         // levelled models: code to level
  double ReferenceError = 0.0;                // true reference / nominal - 1
  bool FactoryImage = true;                   // memory holds the factory image
  int32_t HardwareVersion = 0;                // in the image; 0: the row's usual
};

// The factory image of an analyzer built from a setup (its own terms and
// level law).
TSimFactoryImage SimFactoryImageFor(const TSimAnalyzerSetup& setup);

// The firmware state of an analyzer, for tests.
struct TSimAnalyzerState {
  bool Measuring = false;
  bool Standby = false;
  uint8_t PowerSource = 0;
  bool SignalOn = true;
  bool HeterodyneOn = true;
  int SyncRole = 1;
  uint16_t StartCounter = 0;
  bool StartPending = false;
  bool Armed = false;
  bool ArmedPerPoint = false;
  int32_t TriggerDelayCode = 0;
  uint8_t ReferenceInput = 0;
  uint8_t ReferenceOutput = 0;
  uint8_t TriggerOut[3] = {0, 0, 0};
  double IFBandwidthHz = 0.0;
  uint16_t DelayCode = 0;
  int RefPath = 0;
  double LastStimulusMHz = 0.0;
  double LastLevelDbm = 0.0;    // radiated at the last point
  double LastOffsetHz = 0.0;    // how far off the last point it heard the other end transmit
  bool LastLowPower = false;    // the last point ran at low output power
  uint64_t PointsMeasured = 0;
  uint64_t EndMarkers = 0;
  uint64_t InitCommands = 0;
  size_t HeldCommands = 0;  // waiting for a trigger or a start
  size_t PendingReplies = 0;
};

// Another kind of device on the rig's bus (the automatic calibration
// module, SimECal.h). The rig hands it the driver calls made through the
// handles opened on its device index; it never calls it with the rig's own
// lock held, so the device may call back into the rig.
class ISimBusDevice {
 public:
  virtual ~ISimBusDevice() = default;
  // The hardware ID for the presence list; empty while off the bus.
  virtual std::string HardwareId() const = 0;
  // A session number for a new handle; 0 when the device cannot be opened.
  virtual uint64_t OpenSession() = 0;
  // One device-control call through a handle of that session.
  virtual bool IoControl(uint64_t session, uint32_t code, const void* in, size_t inSize, void* out,
                         size_t outSize, size_t* returned) = 0;
};

class TSimRig : public platform::IUsbDriver, public platform::IDevicePresenceSource {
 public:
  TSimRig();
  ~TSimRig() override;

  // --- building the rig -------------------------------------------------
  // Plugs an analyzer in (replacing one at that index). announce: post an
  // arrival event.
  bool AddAnalyzer(int deviceIndex, int modelRow, bool bootState, uint32_t serial, bool announce = false);
  void RemoveAnalyzer(int deviceIndex);
  // Pulls the cable: transfers in progress fail, handles go stale, the
  // device cannot be opened; a removal event is posted.
  void Unplug(int deviceIndex);
  // Plugs an unplugged analyzer back in (in the state it had); arrival.
  void Replug(int deviceIndex);
  bool Present(int deviceIndex) const;
  bool Running(int deviceIndex) const;
  int ModelRow(int deviceIndex) const;
  // Another USB device's hardware ID for the presence list.
  void AddForeignHardwareId(const std::string& hardwareId);
  void SetPresenceFails(bool fails);

  // --- memory -----------------------------------------------------------
  void WriteMemory(int deviceIndex, uint32_t address, const std::vector<uint8_t>& bytes);
  std::vector<uint8_t> ReadMemory(int deviceIndex, uint32_t address, size_t count) const;

  // --- reply pipe ---------------------------------------------------------
  // Queues bytes as one bulk IN transfer (split at 4096 bytes).
  void QueueTransfer(int deviceIndex, const std::vector<uint8_t>& bytes);
  void QueuePacket(int deviceIndex, const Packet& packet);
  // Streams point replies (code = running index mod 16128) as fast as they
  // are read: count packets (0 stops).
  void StartStream(int deviceIndex, uint64_t packetCount);
  uint64_t StreamRemaining(int deviceIndex) const;
  size_t QueuedTransfers(int deviceIndex) const;

  // --- command pipe -------------------------------------------------------
  // The logs of what the analyzers received (commands, bulk write sizes,
  // vendor requests) are test aids: off unless switched on, so that a
  // program sweeping for hours keeps none. SetKeepLogs switches them for
  // every analyzer, present and added later; SetKeepCommands for one.
  // Switching a log off empties it.
  void SetKeepLogs(bool keep);
  void SetKeepCommands(int deviceIndex, bool keep);
  // The commands received so far (taken out of the log).
  std::vector<Packet> TakeCommands(int deviceIndex);
  uint64_t CommandCount(int deviceIndex) const;
  // Byte counts of the bulk writes received so far.
  std::vector<size_t> TakeWriteSizes(int deviceIndex);
  // While stalled a bulk write blocks until it is aborted or the device
  // goes away.
  void SetWriteStall(int deviceIndex, bool stalled);
  // Number of bulk writes currently blocked on the device.
  int BlockedWrites(int deviceIndex) const;
  int BlockedReads(int deviceIndex) const;

  // --- control pipe -------------------------------------------------------
  // Vendor request `request` fails from its (after+1)-th call on; -1 clears.
  void FailVendorRequest(int deviceIndex, uint8_t request, int after);
  // The vendor requests received so far (kept while the logs are on).
  std::vector<TSimVendorCall> TakeVendorCalls(int deviceIndex);
  void SetDescriptorFails(int deviceIndex, bool fails);
  void SetDriverVersion(int deviceIndex, uint16_t major, uint16_t minor, uint16_t build);
  uint16_t LastResyncNumber(int deviceIndex) const;
  int FirmwareStarts(int deviceIndex) const;
  // Why the last complete firmware image was refused ("" when none was).
  std::string FirmwareError(int deviceIndex) const;
  int OpenHandles(int deviceIndex) const;
  // Opens beyond this many handles of the device fail (-1: no limit).
  void SetMaxHandles(int deviceIndex, int maxHandles);

  // --- the measuring firmware ----------------------------------------------
  // Plugs in an analyzer that measures (replacing one at that index).
  bool AddAnalyzer(int deviceIndex, const TSimAnalyzerSetup& setup, bool announce = false);
  void SetMeasuring(int deviceIndex, bool measuring);
  void SetDut(int deviceIndex, std::shared_ptr<const ISimOnePort> dut);
  void SetErrorModel(int deviceIndex, const TSimErrorModel& model);
  void SetLevelLaw(int deviceIndex, const TSimLevelLaw& law);
  // The true reference frequency error (relative, e.g. 1.5e-6).
  void SetReferenceError(int deviceIndex, double relative);
  // Writes a factory image into the analyzer's memory.
  void WriteFactoryImage(int deviceIndex, const TSimFactoryImage& image);
  // Joins two analyzers by a two-port (port 1 at a); replaces what either
  // port ended in. Disconnect leaves the port open again.
  void ConnectTwoPort(int a, int b, std::shared_ptr<const ISimTwoPort> net);
  void DisconnectPort(int deviceIndex);
  void SetSpeed(TSimSpeed speed);
  TSimSpeed Speed() const;
  // Complex Gaussian noise on every receiver reading, sigma = relative x
  // |reference reading|; seeded per analyzer from seed and its index.
  void SetNoise(double relative, uint64_t seed);
  void SetTemperatureReports(bool on);
  void SetTemperature(int deviceIndex, double celsius);
  // The external trigger input of one analyzer (or every analyzer).
  void InjectTrigger(int deviceIndex);
  void InjectTriggerAll();
  // Lets the analyzers look at the clock again (after a FakeClock moved);
  // readers blocked on the pipe re-check on their own within a few ms.
  void Poke();
  // The reading an analyzer would answer for a stimulus now (no noise).
  std::pair<TComplex, TComplex> Reading(int deviceIndex, double fMHz) const;
  TSimAnalyzerState State(int deviceIndex) const;
  // Synchronisation counter of the rig (all analyzers share the bus clock).
  uint16_t SyncCounter() const;

  // --- faults ------------------------------------------------------------
  // The point reply after `after` more point replies carries the
  // lost-synchronisation mark (-1 clears).
  void LoseSyncAfter(int deviceIndex, int64_t after);
  // The cable is pulled once `points` more point replies were delivered
  // (0 acts like 1: after the next one; -1 clears).
  void UnplugAfterPoints(int deviceIndex, int64_t points);
  // A stalled analyzer keeps taking commands but measures nothing.
  void SetMeasureStall(int deviceIndex, bool stalled);
  // Random bytes on the reply pipe (one transfer, any length).
  void QueueGarbage(int deviceIndex, size_t bytes, uint64_t seed);
  // The next `count` bus synchronisation answers report out of sync.
  void SetBusOutOfSync(int deviceIndex, int count);

  // --- other devices on the bus -------------------------------------------
  // Puts a device of another kind at an index (it takes precedence over an
  // analyzer there); nullptr takes it away. Nothing is announced.
  void AttachBusDevice(int deviceIndex, std::shared_ptr<ISimBusDevice> device);
  // Posts the arrival (or removal) events of a device index.
  void AnnounceDevice(int deviceIndex, bool arrival);
  // Handles currently open on a bus device.
  int OpenBusHandles(int deviceIndex) const;

  // --- a hand on the bench ------------------------------------------------
  // Runs before the commands of every bulk write are taken, outside the
  // rig's lock, so it may change the rig (a watched rig file swapping the
  // devices under test, SimRigConfig.h); an empty function removes it.
  void SetBeforeCommands(std::function<void()> hook);

  // --- platform::IUsbDriver ----------------------------------------------
  platform::UsbHandle Open(const std::string& name) override;
  void Close(platform::UsbHandle handle) override;
  bool IoControl(platform::UsbHandle handle, uint32_t code, const void* in, size_t inSize, void* out,
                 size_t outSize, size_t* returned) override;
  // A rig's analyzers and modules live in this program: another program
  // on the machine has its own rig and must not be kept from it.
  bool PrivateDevices() const override { return true; }

  // --- platform::IDevicePresenceSource -----------------------------------
  bool PresentHardwareIds(std::vector<std::string>& ids) override;

 private:
  struct Device;
  struct Handle {
    int deviceIndex;
    uint64_t generation;
    bool closed;
  };
  enum class Pending { None, Removal, Reenumerate };

  Device* FindLocked(int deviceIndex) const;
  // The device behind a live handle, or nullptr.
  Device* DeviceOfLocked(platform::UsbHandle handle, Handle** h);
  bool BulkRead(platform::UsbHandle handle, uint8_t* out, size_t size, size_t* returned);
  bool BulkWrite(platform::UsbHandle handle, const uint8_t* data, size_t size);
  bool Vendor(platform::UsbHandle handle, const platform::TVendorRequestBlock& block, uint8_t* data,
              size_t length, size_t* returned);
  void ExecuteCommandLocked(Device& d, const Packet& cmd);
  // Runs what the analyzer's command memory allows at time now.
  void RunLocked(Device& d, int64_t now);
  // One command of a measuring analyzer; false when it has to wait.
  bool StepLocked(Device& d, const Packet& cmd, int64_t now);
  // What a point command programs: stimulus, radiated level, low power.
  struct PointPhysics {
    double f = 0.0;
    double level = 0.0;
    bool low = false;
  };
  // partnerRadiates: 1 / 0 for a listening analyzer, -1 to look now; far:
  // what the other end's point of the same index programs, when known.
  std::pair<TComplex, TComplex> MeasureLocked(const Device& d, int partnerRadiates, const PointPhysics& own,
                                              const PointPhysics* far) const;

  // The analyzer at the other end of d's two-port when it takes part.
  const Device* PartnerLocked(const Device& d) const;
  void ClosePassLocked(Device& d);
  void AlignPassesLocked(Device& d);
  void QueueReplyLocked(Device& d, const Packet& reply, int64_t readyNs);
  // Moves ready replies (and a due temperature report) into out.
  size_t TakeRepliesLocked(Device& d, uint8_t* out, size_t size, int64_t now, bool& unplug);
  // Whether a blocked reader must look at the clock again by itself.
  bool TimedWorkLocked(const Device& d) const;
  void UnplugLocked(Device& d);
  uint16_t CounterAt(int64_t now) const;
  bool FirmwarePieceLocked(Device& d, uint16_t offset, const uint8_t* data, size_t length, Pending& pending);
  void Announce(int deviceIndex, Pending pending);

  mutable std::mutex m_;
  bool keepLogs_ = false;  // for analyzers added from now on
  std::condition_variable cv_;
  std::map<int, std::unique_ptr<Device>> devices_;
  std::map<platform::UsbHandle, Handle> handles_;
  platform::UsbHandle nextHandle_ = 1;
  std::vector<std::string> foreignIds_;
  bool presenceFails_ = false;
  struct Link {
    std::shared_ptr<const ISimTwoPort> net;
    int other;
    bool port1;
  };
  std::map<int, Link> links_;
  struct BusHandle {
    int deviceIndex;
    uint64_t session;
    std::shared_ptr<ISimBusDevice> device;
  };
  std::map<int, std::shared_ptr<ISimBusDevice>> busDevices_;
  std::atomic<bool> anyBusDevice_{false};  // lets analyzer calls skip the bus lookup
  std::shared_ptr<const std::function<void()>> beforeCommands_;
  std::atomic<bool> anyBeforeCommands_{false};
  std::map<platform::UsbHandle, BusHandle> busHandles_;
  TSimSpeed speed_ = TSimSpeed::Fast;
  double noise_ = 0.0;
  uint64_t seed_ = 1;
  bool temperatureReports_ = false;
  int64_t epochNs_ = 0;
  uint64_t readingGeneration_ = 1;  // bumped when a reading could change
};

// Installs the rig as the USB driver and the presence source (nullptr
// removes both).
void InstallSimulator(std::shared_ptr<TSimRig> rig);

}  // namespace ovra::usbsim
