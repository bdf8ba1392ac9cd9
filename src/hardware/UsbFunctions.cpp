/*
 * Wraps the USB driver's control codes in small functions and loads the DSP firmware through them.
 * Requests pass through one helper that fetches the current driver for each call and fails when
 * there is no handle or driver. A firmware download reads and checks the whole text resource
 * first, then sends it in pieces by vendor requests.
 */
#include "hardware/UsbFunctions.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>

#include "core/ResourceFile.h"

using ovra::platform::GetUsbDriver;
using ovra::platform::IUsbDriver;

namespace {

bool Ioctl(UsbHandle handle, uint32_t code, const void* in, size_t inSize, void* out, size_t outSize,
           size_t* returned) {
  // The count is cleared before anything can fail, so a call that never reaches the driver reports
  // zero bytes.
  if (returned) *returned = 0;
  if (handle == kInvalidUsbHandle) return false;
  std::shared_ptr<IUsbDriver> driver = GetUsbDriver();
  if (!driver) return false;
  return driver->IoControl(handle, code, in, inSize, out, outSize, returned);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  // The cast to unsigned char is needed because tolower is undefined for negative char values.
  c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// "0x" followed by one or two hexadecimal digits, blanks around allowed.
bool ParseByteLine(const std::string& line, uint8_t& value) {
  size_t b = 0, e = line.size();
  while (b < e && (line[b] == ' ' || line[b] == '\t')) ++b;
  while (e > b && (line[e - 1] == ' ' || line[e - 1] == '\t')) --e;
  // The length test comes first and keeps the indexing in range. "0x" alone and "0x123" both fail,
  // and two digits at most keep the value within a byte: "0x1F" gives 1 * 16 + 15 = 31.
  if (e - b < 3 || e - b > 4 || line[b] != '0' || (line[b + 1] != 'x' && line[b + 1] != 'X')) return false;
  int v = 0;
  for (size_t i = b + 2; i < e; ++i) {
    const int d = HexDigit(line[i]);
    if (d < 0) return false;
    v = v * 16 + d;
  }
  value = static_cast<uint8_t>(v);
  return true;
}

}  // namespace

// An old value in handle is overwritten, not closed, so an open device must be closed first.
bool OpenUsbDevice(UsbHandle& handle, const std::string& deviceName) {
  handle = kInvalidUsbHandle;
  std::shared_ptr<IUsbDriver> driver = GetUsbDriver();
  if (!driver) return false;
  handle = driver->Open(deviceName);
  return handle != kInvalidUsbHandle;
}

void CloseUsbDevice(UsbHandle& handle) {
  if (handle == kInvalidUsbHandle) return;
  if (std::shared_ptr<IUsbDriver> driver = GetUsbDriver()) driver->Close(handle);
  // The handle is reset even when the driver is gone, which makes a second close do nothing.
  handle = kInvalidUsbHandle;
}

bool UsbBulkWrite(UsbHandle handle, const void* data, size_t count) {
  uint32_t pipe = kWritePipe;
  size_t written = 0;
  // The pipe number is the request's input and the payload travels in the output buffer, whose
  // parameter is not const; hence the const_cast.
  return Ioctl(handle, ovra::platform::kIoctlBulkWrite, &pipe, sizeof pipe, const_cast<void*>(data), count, &written);
}

bool UsbBulkRead(UsbHandle handle, void* buffer, size_t size, size_t& countRead) {
  uint32_t pipe = kReadPipe;
  return Ioctl(handle, ovra::platform::kIoctlBulkRead, &pipe, sizeof pipe, buffer, size, &countRead);
}

bool UsbDriverVersion(UsbHandle handle) {
  uint16_t version[3] = {0, 0, 0};
  size_t count = 0;
  if (!Ioctl(handle, ovra::platform::kIoctlGetDriverVersion, version, sizeof version, version, sizeof version,
             &count))
    return false;
  // Tells only whether a version was returned; the third word alone being nonzero does not count.
  return count != 0 && (version[0] != 0 || version[1] != 0);
}

bool GetUsbDeviceDescriptor(UsbHandle handle, void* buffer, size_t size, size_t& count) {
  return Ioctl(handle, ovra::platform::kIoctlGetDeviceDescriptor, buffer, size, buffer, size, &count);
}

bool GetUsbDeviceIds(UsbHandle handle, uint16_t& vid, uint16_t& pid, uint16_t& rev) {
  uint8_t desc[18] = {};
  size_t count = 0;
  if (!GetUsbDeviceDescriptor(handle, desc, sizeof desc, count)) return false;
  // Descriptor words are little-endian: bytes 0x34, 0x12 give 0x1234. The buffer starts zeroed, so
  // bytes the driver does not fill read as 0.
  vid = static_cast<uint16_t>(desc[8] | desc[9] << 8);
  pid = static_cast<uint16_t>(desc[10] | desc[11] << 8);
  rev = static_cast<uint16_t>(desc[12] | desc[13] << 8);
  return true;
}

bool UsbVendorRequest(UsbHandle handle, uint8_t request, uint16_t value, size_t* count, uint16_t length, void* data,
                      uint8_t direction, uint16_t index) {
  ovra::platform::TVendorRequestBlock block{};
  block.Direction = direction;
  block.RequestType = 2;
  block.Recipient = 0;
  block.RequestTypeReservedBits = 0;
  block.Request = request;
  block.Value = value;
  block.Index = index;
  size_t returned = 0;
  const bool ok =
      Ioctl(handle, ovra::platform::kIoctlVendorRequest, &block, sizeof block, data, data ? length : 0, &returned);
  // The count is stored on failure too, so the caller must look at the result first.
  if (count) *count = returned;
  return ok;
}

bool UsbAbortPipe(UsbHandle handle, uint32_t pipe) {
  return Ioctl(handle, ovra::platform::kIoctlAbortPipe, &pipe, sizeof pipe, nullptr, 0, nullptr);
}

bool UsbResetPipe(UsbHandle handle, uint32_t pipe) {
  return Ioctl(handle, ovra::platform::kIoctlResetPipe, &pipe, sizeof pipe, nullptr, 0, nullptr);
}

bool LoadDspFirmware(const std::string& resourceName, std::vector<uint8_t>& image) {
  image.clear();
  TResourceFile reader(resourceName);
  std::string line;
  size_t lines = 0;
  while (reader.ReadLine8(line) != 0) {
    // The first pass counts lines and stops an oversized resource before memory is reserved;
    // exactly kFirmwareMaxSize lines still pass.
    if (++lines > kFirmwareMaxSize) return false;
  }
  if (lines == 0) return false;
  reader.Reset();
  image.reserve(lines);
  for (size_t i = 0; i < lines; ++i) {
    uint8_t value = 0;
    // Each counted line must hold one byte. A line of any other form fails the whole load and
    // leaves the image empty.
    if (reader.ReadLine8(line) == 0 || !ParseByteLine(line, value)) {
      image.clear();
      return false;
    }
    image.push_back(value);
  }
  return true;
}

bool DownloadDspFirmware(UsbHandle handle, const std::string& resourceName) {
  std::vector<uint8_t> image;
  if (!LoadDspFirmware(resourceName, image)) return false;
  size_t offset = 0;
  bool ok = true;
  while (ok && offset < image.size()) {
    const size_t n = std::min(image.size() - offset, kFirmwarePiece);
    // The value field carries the piece's byte offset and the index repeats its length. A failed
    // piece ends the loop, but the pieces before it have already been sent.
    ok = UsbVendorRequest(handle, 8, static_cast<uint16_t>(offset), nullptr, static_cast<uint16_t>(n),
                          image.data() + offset, kDirHostToDevice, static_cast<uint16_t>(n));
    offset += n;
  }
  return ok;
}
