#pragma once
// The simulated analyzer rig: analyzers behind the USB driver layer.
//
// A rig holds analyzers at device indexes 0..16 ("Ezusb-" + index), each
// of a model row 0..9 with that row's USB identity, in boot state or with
// its firmware running, with a serial number and a memory image (identity
// block with the 0x55 marker and the serial; room for the factory
// calibration image). It serves the driver's device-control calls:
//   - descriptor and driver version;
//   - vendor request 8 (boot state): a firmware piece, value = offset,
//     index = length, at most 1024 bytes. A complete image that passes the
//     check (see SimFirmware.h) starts the firmware: the analyzer leaves
//     the bus and comes back in running state (removal, then arrival);
//   - vendor request 3: memory read, address = value + index * 65536;
//   - vendor request 6: the resynchronisation number; 16..19 are accepted;
//   - bulk write (pipe 1): whole 32-byte commands; a resynchronisation
//     command (0xFFFB, number at bytes 2-3) queues its echo;
//   - bulk read (pipe 0): blocks until replies are queued, returns one
//     queued transfer (or a run of streamed point replies);
//   - pipe abort wakes a transfer blocked on that pipe through any handle.
// Faults: unplug (every transfer fails, handles go stale), stalled writes,
// failing vendor requests, a descriptor or driver version that fails.
// Every call is thread-safe.
#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/DevicePresence.h"
#include "platform/UsbDriver.h"

namespace ovra::usbsim {

inline constexpr int kSimDeviceCount = 17;    // device indexes 0..16
inline constexpr int kSimModelCount = 10;     // model rows 0..9
inline constexpr size_t kSimMemorySize = 0x40000;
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
  // The commands received so far (taken out of the log).
  std::vector<Packet> TakeCommands(int deviceIndex);
  uint64_t CommandCount(int deviceIndex) const;
  // Byte counts of the bulk writes received so far.
  std::vector<size_t> TakeWriteSizes(int deviceIndex);
  void SetKeepCommands(int deviceIndex, bool keep);
  // While stalled a bulk write blocks until it is aborted or the device
  // goes away.
  void SetWriteStall(int deviceIndex, bool stalled);
  // Number of bulk writes currently blocked on the device.
  int BlockedWrites(int deviceIndex) const;
  int BlockedReads(int deviceIndex) const;

  // --- control pipe -------------------------------------------------------
  // Vendor request `request` fails from its (after+1)-th call on; -1 clears.
  void FailVendorRequest(int deviceIndex, uint8_t request, int after);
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

  // --- platform::IUsbDriver ----------------------------------------------
  platform::UsbHandle Open(const std::string& name) override;
  void Close(platform::UsbHandle handle) override;
  bool IoControl(platform::UsbHandle handle, uint32_t code, const void* in, size_t inSize, void* out,
                 size_t outSize, size_t* returned) override;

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
  bool FirmwarePieceLocked(Device& d, uint16_t offset, const uint8_t* data, size_t length, Pending& pending);
  void Announce(int deviceIndex, Pending pending);

  mutable std::mutex m_;
  std::condition_variable cv_;
  std::map<int, std::unique_ptr<Device>> devices_;
  std::map<platform::UsbHandle, Handle> handles_;
  platform::UsbHandle nextHandle_ = 1;
  std::vector<std::string> foreignIds_;
  bool presenceFails_ = false;
};

// Installs the rig as the USB driver and the presence source (nullptr
// removes both).
void InstallSimulator(std::shared_ptr<TSimRig> rig);

}  // namespace ovra::usbsim
