#pragma once
// The USB driver layer of the analyzers: the device-control interface of
// the general-purpose bulk driver the analyzers are served by.
//
// A device is opened by its driver name ("Ezusb-" followed by an index
// 0..16); every user opens its own handle. Requests are device-control
// calls with the codes and buffer layouts below:
//   descriptor   in: 18-byte buffer          out: the same 18 bytes
//   pipe reset   in: u32 pipe                out: none
//   pipe abort   in: u32 pipe                out: none   (wakes a transfer
//                blocked on that pipe through any handle of the device)
//   bulk read    in: u32 pipe (0)            out: receive buffer (blocks)
//   bulk write   in: u32 pipe (1)            out: the data to send (blocks
//                until the device took it)
//   vendor       in: 10-byte request block   out: data stage, either way
//   version      in: 6 zero bytes            out: major, minor, build u16
// Every call is synchronous and thread-safe; a call that fails returns
// false. A program without a driver installs none and finds no device.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/NamedLock.h"

namespace ovra::platform {

using UsbHandle = intptr_t;
inline constexpr UsbHandle kInvalidUsbHandle = -1;

// Device-control codes of the driver.
inline constexpr uint32_t kIoctlGetDeviceDescriptor = 0x222004;
inline constexpr uint32_t kIoctlResetPipe = 0x222035;
inline constexpr uint32_t kIoctlAbortPipe = 0x22203D;
inline constexpr uint32_t kIoctlBulkRead = 0x22204E;
inline constexpr uint32_t kIoctlBulkWrite = 0x222051;
inline constexpr uint32_t kIoctlVendorRequest = 0x222059;
inline constexpr uint32_t kIoctlGetDriverVersion = 0x222074;

// The 10-byte vendor request block (little-endian).
#pragma pack(push, 1)
struct TVendorRequestBlock {
  uint8_t Direction;    // 0 host to device, 1 device to host
  uint8_t RequestType;  // 2 = vendor
  uint8_t Recipient;    // 0 = device
  uint8_t RequestTypeReservedBits;
  uint8_t Request;
  uint8_t Alignment;
  uint16_t Value;
  uint16_t Index;
};
#pragma pack(pop)
static_assert(sizeof(TVendorRequestBlock) == 10);

class IUsbDriver {
 public:
  virtual ~IUsbDriver() = default;
  // Opens the device of that driver name; kInvalidUsbHandle when there is
  // no such device.
  virtual UsbHandle Open(const std::string& name) = 0;
  // Closes a handle; a transfer blocked on it returns false.
  virtual void Close(UsbHandle handle) = 0;
  // One device-control call. returned gets the byte count the driver
  // reports (0 on failure).
  virtual bool IoControl(UsbHandle handle, uint32_t code, const void* in, size_t inSize, void* out,
                         size_t outSize, size_t* returned) = 0;
  // True when the devices behind the driver belong to this program alone
  // (simulated ones): no other program can reach them, so the locks that
  // claim them must not exclude other programs.
  virtual bool PrivateDevices() const { return false; }
};

// The installed driver (nullptr: none, every open fails). Thread-safe.
void SetUsbDriver(std::shared_ptr<IUsbDriver> driver);
std::shared_ptr<IUsbDriver> GetUsbDriver();

// The lock a transport takes before it opens a device (name: the lock's
// name): machine-wide for the devices of a real driver, of process scope
// for the private devices of the installed driver.
std::unique_ptr<NamedLock> NewDeviceLock(const std::string& name);

}  // namespace ovra::platform
