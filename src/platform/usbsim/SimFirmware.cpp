/*
 * Generates and checks signal-processor firmware images and renders them as resource text.
 * BuildSimFirmware writes header, name and filler, then the checksum over everything before it.
 * CheckSimFirmware tests size, header, name and checksum in that order and reports the first
 * failure, so the later reads can rely on the size already being in range.
 */
#include "platform/usbsim/SimFirmware.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>

namespace ovra::usbsim {

uint32_t SimCrc32(const uint8_t* data, size_t size) {
  // Built on the first call and shared afterwards; each entry is the effect of shifting one byte
  // through the reflected polynomial.
  static const auto table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < size; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

namespace {
// Shifting byte by byte gives little-endian order whatever the host uses.
void PutU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t GetU32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
bool SameText(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}
}  // namespace

// Names over 32 bytes are cut. The filler depends on the size alone, so equal arguments give
// identical images.
std::vector<uint8_t> BuildSimFirmware(const std::string& name, size_t size) {
  size = std::clamp(size, kSimFirmwareMin, kSimFirmwareMax);
  std::vector<uint8_t> image(size, 0);
  std::memcpy(image.data(), "ODSP", 4);
  PutU32(image.data() + 4, static_cast<uint32_t>(size));
  std::memcpy(image.data() + 8, name.data(), std::min<size_t>(name.size(), 32));
  uint32_t x = 0x12345678u ^ static_cast<uint32_t>(size);
  // Stops short of the last four bytes, which take the CRC. At the minimum size of 48, the filler
  // is bytes 40 to 43.
  for (size_t i = kSimFirmwareHeader; i + 4 < size; ++i) {
    x = x * 1664525u + 1013904223u;
    // Takes the top byte because the low bits of such a generator repeat after short periods.
    image[i] = static_cast<uint8_t>(x >> 24);
  }
  PutU32(image.data() + size - 4, SimCrc32(image.data(), size - 4));
  return image;
}

// Returns the announced length without comparing it with the size passed in; that is left to the
// caller.
size_t SimFirmwareLength(const uint8_t* data, size_t size) {
  if (size < 8 || std::memcmp(data, "ODSP", 4) != 0) return 0;
  return GetU32(data + 4);
}

bool CheckSimFirmware(const std::vector<uint8_t>& image, const std::string& expectedName, std::string& why) {
  if (image.size() < kSimFirmwareMin || image.size() > kSimFirmwareMax) {
    why = "bad image size";
    return false;
  }
  // A missing signature gives length 0, which fails here too because the size is at least 48.
  if (SimFirmwareLength(image.data(), image.size()) != image.size()) {
    why = "bad header";
    return false;
  }
  std::string name(reinterpret_cast<const char*>(image.data() + 8), 32);
  // Cuts the NUL padding. A name filling all 32 bytes has no NUL in the image, but c_str()
  // supplies one.
  name.resize(std::strlen(name.c_str()));
  if (!SameText(name, expectedName)) {
    why = "image for another model: " + name;
    return false;
  }
  if (GetU32(image.data() + image.size() - 4) != SimCrc32(image.data(), image.size() - 4)) {
    why = "checksum mismatch";
    return false;
  }
  why.clear();
  return true;
}

std::string SimFirmwareText(const std::vector<uint8_t>& image) {
  static const char* hex = "0123456789ABCDEF";
  std::string text;
  // Each byte becomes six characters: four for 0xHH and two for the line end.
  text.reserve(image.size() * 6);
  for (uint8_t b : image) {
    text += "0x";
    text += hex[b >> 4];
    text += hex[b & 15];
    text += "\r\n";
  }
  return text;
}

}  // namespace ovra::usbsim
