#pragma once
// The layout of the signal-processor firmware images the simulated
// analyzers accept (the program carries images of this layout):
//   bytes 0-3   "ODSP"
//   bytes 4-7   total image length, u32 little-endian (48..65536)
//   bytes 8-39  the image name ("DSPFirmwareArvel", ...), NUL-padded
//   bytes 40..  filler
//   last 4      CRC-32 (reflected, polynomial 0xEDB88320) of all bytes
//               before it, little-endian
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ovra::usbsim {

inline constexpr size_t kSimFirmwareHeader = 40;
inline constexpr size_t kSimFirmwareMin = kSimFirmwareHeader + 8;
inline constexpr size_t kSimFirmwareMax = 65536;

uint32_t SimCrc32(const uint8_t* data, size_t size);
// A valid image of that name and size (size clamped to the limits).
std::vector<uint8_t> BuildSimFirmware(const std::string& name, size_t size);
// The image length its header announces (0 when the header is not there).
size_t SimFirmwareLength(const uint8_t* data, size_t size);
// True when the image is complete and valid for a loader that expects the
// given name (compared without regard to case); otherwise why not.
bool CheckSimFirmware(const std::vector<uint8_t>& image, const std::string& expectedName, std::string& why);
// The image as the resource text: one "0xHH" line per byte, CR LF.
std::string SimFirmwareText(const std::vector<uint8_t>& image);

}  // namespace ovra::usbsim
