#pragma once
// The analyzer's USB driver functions: opening a device by its driver
// name, bulk transfers on the two pipes, vendor requests, pipe abort and
// reset, the device descriptor, the driver version, and the download of the
// signal-processor firmware from the program's resources.
//
// Every function is synchronous (one driver call) and reports failure as a
// false result; none retries or throws.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/UsbDriver.h"

using ovra::platform::kInvalidUsbHandle;
using ovra::platform::UsbHandle;

inline constexpr uint32_t kReadPipe = 0;   // bulk IN: replies
inline constexpr uint32_t kWritePipe = 1;  // bulk OUT: commands
inline constexpr uint8_t kDirHostToDevice = 0;
inline constexpr uint8_t kDirDeviceToHost = 1;
inline constexpr size_t kFirmwarePiece = 1024;
// Piece offsets travel as 16-bit values: no image may exceed 64 KiB.
inline constexpr size_t kFirmwareMaxSize = 65536;

bool OpenUsbDevice(UsbHandle& handle, const std::string& deviceName);
void CloseUsbDevice(UsbHandle& handle);  // sets the handle invalid
bool UsbBulkWrite(UsbHandle handle, const void* data, size_t count);
bool UsbBulkRead(UsbHandle handle, void* buffer, size_t size, size_t& countRead);
bool UsbDriverVersion(UsbHandle handle);
bool GetUsbDeviceDescriptor(UsbHandle handle, void* buffer, size_t size, size_t& count);
bool GetUsbDeviceIds(UsbHandle handle, uint16_t& vid, uint16_t& pid, uint16_t& rev);
bool UsbVendorRequest(UsbHandle handle, uint8_t request, uint16_t value, size_t* count, uint16_t length, void* data,
                      uint8_t direction, uint16_t index);
bool UsbAbortPipe(UsbHandle handle, uint32_t pipe);
bool UsbResetPipe(UsbHandle handle, uint32_t pipe);

// Reads the firmware image from the named resource: one byte per line,
// written "0x" and two hexadecimal digits. False (image emptied) when the
// resource is missing or empty, a line does not parse, or the image is
// larger than 64 KiB.
bool LoadDspFirmware(const std::string& resourceName, std::vector<uint8_t>& image);
// Downloads the image in pieces of at most 1024 bytes (vendor request 8,
// value = offset, index = length). Nothing is sent for an image that does
// not load; the first failed piece ends the download. True when every
// piece went out.
bool DownloadDspFirmware(UsbHandle handle, const std::string& resourceName);
