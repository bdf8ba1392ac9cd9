/*
 * Talks to a USB calibration module: finds and locks it, sets its switches, reads its temperature,
 * and reads or writes its memory. CheckDevice is the polled entry that moves between closed and
 * open; the other requests return false until it has set IsOpen. Memory transfers are cut at page
 * boundaries and advance the caller's address as they go, so consecutive calls continue where the
 * last one stopped.
 */
#include "calibration/Tavex/ECalBase.h"

#include <algorithm>
#include <cstring>

#include "core/Crc32.h"
#include "core/ProcessHelpers.h"
#include "hardware/UsbFunctions.h"
#include "platform/Clock.h"

// Write sets this text ahead of each request, so it still reads "Busy Req Error" after a
// successful write. It has meaning only once a request inside Write has failed.
std::string EcalBaseLastError;

namespace {

// The position in this table is the state number, so the order must not change. The first word
// travels as the request's value, the second as its index: state 4 sends 0x000C and 0x0009, state
// 9 the same two swapped.
constexpr TECalSwitchWords kStates[kECalStateCount] = {
    {"Short All Ports", 0x0009, 0x0009},   {"Open All Ports", 0x0012, 0x0012},
    {"Load All Ports", 0x0024, 0x0024},    {"Thru A-B", 0x0040, 0x0000},
    {"Short All Load A", 0x000C, 0x0009},  {"Short All Load B", 0x0021, 0x0009},
    {"Confidence Check", 0x0080, 0x0000},  {"Load 2 All Ports", 0x0900, 0x0900},
    {"Open 2 All Ports", 0x1200, 0x1200},  {"Short All Load C", 0x0009, 0x000C},
    {"Short All Load D", 0x0009, 0x0021},  {"Thru A-C", 0x4000, 0x0000},
    {"Thru A-D", 0xC000, 0x0000},          {"Thru B-C", 0x0000, 0x4000},
    {"Thru B-D", 0x0000, 0xC000},          {"Thru C-D", 0x0000, 0x0040},
    {"Short All Open2 A", 0x0208, 0x0009}, {"Short All Open2 B", 0x1001, 0x0009},
};

constexpr uint8_t kReqTemperature = 1;
constexpr uint8_t kReqRead = 2;
constexpr uint8_t kReqWrite = 3;
constexpr uint8_t kReqSwitch = 5;
constexpr uint8_t kReqBusy = 6;
constexpr uint8_t kReqSeven = 7;
constexpr double kWriteTimeoutSeconds = 10.0;

// Bytes from address up to the next page boundary, at most count.
uint32_t PieceAt(uint32_t address, uint32_t count) {
  // An address on a boundary gets a whole page; one 10 bytes short of it gets 10 at most, and the
  // next piece then starts aligned.
  return std::min<uint32_t>(kECalPageSize - address % kECalPageSize, count);
}

}  // namespace

// Out-of-range states are clamped, not rejected: -1 gives state 0.
const TECalSwitchWords& ECalSwitchWords(int state) { return kStates[std::clamp(state, 0, kECalStateCount - 1)]; }

TECalBase::TECalBase() = default;

TECalBase::~TECalBase() { CloseHandles(); }

// The lock is taken before the device with the same number is opened, and is kept in FMutex only
// for a confirmed module. Every other candidate is closed and unlocked before the next is tried.
bool TECalBase::Open() {
  for (int n = 0; n < kECalDeviceCount; ++n) {
    auto mutex = ovra::platform::NewDeviceLock("TernelRunningMutex-" + std::to_string(n));
    if (!mutex->TryLock()) continue;  // an analyzer transport or another module transport has it
    FDeviceName = "Ezusb-" + std::to_string(n);
    if (OpenUsbDevice(FDevice, FDeviceName)) {
      if (IsModule()) {
        FMutex = std::move(mutex);
        return true;
      }
      CloseUsbDevice(FDevice);
    }
    FDevice = ovra::platform::kInvalidUsbHandle;
    mutex->Unlock();
  }
  return false;
}

bool TECalBase::IsModule() {
  if (!UsbDriverVersion(FDevice)) return false;
  uint16_t vid = 0, pid = 0, rev = 0;
  if (!GetUsbDeviceIds(FDevice, vid, pid, rev)) return false;
  return vid == kECalVendorId && pid == kECalProductId;
}

void TECalBase::CloseHandles() {
  // The device is closed before its lock is released, so the next holder of the lock never meets
  // this handle still open.
  CloseUsbDevice(FDevice);
  if (FMutex) {
    FMutex->Unlock();
    FMutex.reset();
  }
}

void TECalBase::CheckDevice() {
  // An open module is probed again by its ids. If it no longer answers, this call only closes it;
  // the next call searches anew. Listeners are notified on a change of state only.
  if (IsOpen) {
    if (IsModule()) return;
    CloseHandles();
    IsOpen = false;
    FireChange();
    return;
  }
  if (Open()) {
    IsOpen = true;
    FireChange();
  }
}

void TECalBase::Close() {
  if (!IsOpen) return;
  CloseHandles();
  IsOpen = false;
  FireChange();
}

bool TECalBase::SetSwitchState(int state) {
  if (!IsOpen) return false;
  const TECalSwitchWords& w = ECalSwitchWords(state);
  return UsbVendorRequest(FDevice, kReqSwitch, w.Value, nullptr, 0, nullptr, kDirHostToDevice, w.Index);
}

bool TECalBase::ReadTemperature(double& degrees) {
  if (!IsOpen) return false;
  uint8_t reply[2] = {0, 0};
  size_t count = 0;
  if (!UsbVendorRequest(FDevice, kReqTemperature, 0, &count, 2, reply, kDirDeviceToHost, 0)) return false;
  if (count != 2) return false;
  // The second byte is whole degrees, signed; the first adds 1/256ths. Bytes 0x80, 0x19 give 25.5,
  // and 0x80, 0xFF give -1 + 0.5 = -0.5.
  degrees = static_cast<double>(static_cast<int8_t>(reply[1])) + static_cast<double>(reply[0]) / 256.0;
  return true;
}

bool TECalBase::Request7() {
  if (!IsOpen) return false;
  return UsbVendorRequest(FDevice, kReqSeven, 0, nullptr, 0, nullptr, kDirHostToDevice, 0);
}

bool TECalBase::Read(uint32_t& address, void* buffer, uint32_t count) {
  if (!IsOpen) return false;
  if (uint64_t(address) + count > 0x100000000ull) return false;  // would wrap past the last address
  uint8_t* out = static_cast<uint8_t*>(buffer);
  while (count > 0) {
    const uint32_t piece = PieceAt(address, count);
    size_t got = 0;
    // The 32-bit address is split over two 16-bit fields: 0x00012340 goes out as value 0x0001 and
    // index 0x2340.
    if (!UsbVendorRequest(FDevice, kReqRead, static_cast<uint16_t>(address >> 16), &got,
                          static_cast<uint16_t>(piece), out, kDirDeviceToHost, static_cast<uint16_t>(address)))
      return false;
    if (got != piece) return false;
    address += piece;
    out += piece;
    count -= piece;
  }
  return true;
}

bool TECalBase::ReadWithCrc(uint32_t& address, void* buffer, uint32_t count) {
  if (!Read(address, buffer, count)) return false;
  uint8_t stored[4] = {0, 0, 0, 0};
  if (!Read(address, stored, 4)) return false;
  const uint32_t crc = uint32_t(stored[0]) | uint32_t(stored[1]) << 8 | uint32_t(stored[2]) << 16 |
                       uint32_t(stored[3]) << 24;
  // The stored CRC follows the data, low byte first, so address ends 4 bytes past the data. On a
  // mismatch the buffer is already filled and address already moved.
  return Crc32Update(0, buffer, count) == crc;
}

bool TECalBase::Write(uint32_t& address, const void* data, uint32_t count) {
  if (!IsOpen) return false;
  if (uint64_t(address) + count > 0x100000000ull) return false;  // would wrap past the last address
  const uint8_t* in = static_cast<const uint8_t*>(data);
  while (count > 0) {
    const uint32_t piece = PieceAt(address, count);
    EcalBaseLastError = "Write Error";
    // The driver's buffer argument is not const; the request only reads it.
    if (!UsbVendorRequest(FDevice, kReqWrite, static_cast<uint16_t>(address >> 16), nullptr,
                          static_cast<uint16_t>(piece), const_cast<uint8_t*>(in), kDirHostToDevice,
                          static_cast<uint16_t>(address)))
      return false;
    int64_t stopwatch = 0;
    StartStopwatch(stopwatch);
    for (;;) {
      ovra::platform::SleepMs(10);
      EcalBaseLastError = "Busy Req Error";
      uint8_t busy[2] = {0xFF, 0xFF};
      size_t got = 0;
      if (!UsbVendorRequest(FDevice, kReqBusy, 0, &got, 2, busy, kDirDeviceToHost, 0)) return false;
      if (got != 2) {
        EcalBaseLastError = "Busy Req Num Bytes Returned != 2";
        return false;
      }
      double seconds = 0.0;
      ReadStopwatch(stopwatch, seconds);
      // The time is checked before the busy reply, so a module that reports ready only after the
      // limit still counts as timed out.
      if (seconds > kWriteTimeoutSeconds) {
        EcalBaseLastError = "Write Timeout 10 s";
        return false;
      }
      if ((busy[0] | busy[1] << 8) == 0) break;
    }
    // Advanced only once the busy word reads zero; after a failure address still points at the
    // start of the unconfirmed piece.
    address += piece;
    in += piece;
    count -= piece;
  }
  return true;
}
