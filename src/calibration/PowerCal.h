#pragma once
// The power tables of the analyzers with a levelled source: one frequency
// row per item, as the factory measured the output level against the level
// codes. A table travels as a power table block:
//
//   int32 version (1), float64 temperature (degrees Celsius), char[20] date
//   and time text (ANSI, zero-terminated), int32 item count n, n items of
//   the table's fixed item size, uint32 CRC-32 (Crc32Update from 0) of every
//   byte before it. Little-endian.
//
// Items are decoded field by field at their block offsets (the Estrel item
// is not a multiple of 8 bytes long, so no C++ struct matches it byte for
// byte); the fields that are not interpreted are kept so that a table
// written back is the block it came from.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

inline constexpr size_t kPowerHeaderSize = 36;
inline constexpr size_t kPowerCrcSize = 4;
inline constexpr int32_t kPowerTableVersion = 1;
// Header fields (byte offsets).
inline constexpr size_t kPowHdrVersion = 0;      // int32
inline constexpr size_t kPowHdrTemperature = 4;  // float64
inline constexpr size_t kPowHdrDateText = 12;    // 20 bytes of text
inline constexpr size_t kPowHdrCount = 32;       // int32

// Model kind 4: output level at DAC codes 1000 + 60 k, k = 0..43.
struct HollinPowerItem {
  static constexpr size_t kSize = 376;
  static constexpr int32_t kLevels = 44;
  double Frequency = 0.0;              // MHz
  double Reserved[2] = {0.0, 0.0};
  double Level[kLevels] = {};          // dBm
};

// Model kinds 5 and 6: unattenuated level and the six attenuator sections.
struct GorsaPowerItem {
  static constexpr size_t kSize = 72;
  static constexpr int32_t kSections = 6;
  double Frequency = 0.0;              // MHz
  double Level = 0.0;                  // dBm, no section switched in
  double Reserved = 0.0;
  double Attenuation[kSections] = {};  // dB of section b
};

// Model kind 7: unattenuated level and the attenuator code for each
// attenuation of (k + 1) x 0.25 dB, k = 0..159.
struct Brennv2PowerItem {
  static constexpr size_t kSize = 184;
  static constexpr int32_t kCodes = 160;
  double Frequency = 0.0;              // MHz
  double Level = 0.0;                  // dBm without attenuation
  double Reserved = 0.0;
  uint8_t Code[kCodes] = {};
};

// Model kinds 8 and 9: 26 level points, each with its own DAC code.
struct EstrelPowerItem {
  static constexpr size_t kSize = 476;
  static constexpr int32_t kPoints = 26;
  double Frequency = 0.0;              // MHz
  double Level[kPoints] = {};          // dBm of level point k
  double Reserved[kPoints] = {};
  uint16_t Code[kPoints] = {};         // DAC code of level point k
};

using THollinPowerCal = std::vector<HollinPowerItem>;
using TGorsaPowerCal = std::vector<GorsaPowerItem>;
using TBrennv2PowerCal = std::vector<Brennv2PowerItem>;
using TEstrelPowerCal = std::vector<EstrelPowerItem>;

// Encoding and decoding of one item at its block layout (dst and src hold
// the item's kSize bytes).
void DecodePowerItem(const uint8_t* src, HollinPowerItem& item);
void DecodePowerItem(const uint8_t* src, GorsaPowerItem& item);
void DecodePowerItem(const uint8_t* src, Brennv2PowerItem& item);
void DecodePowerItem(const uint8_t* src, EstrelPowerItem& item);
void EncodePowerItem(const HollinPowerItem& item, uint8_t* dst);
void EncodePowerItem(const GorsaPowerItem& item, uint8_t* dst);
void EncodePowerItem(const Brennv2PowerItem& item, uint8_t* dst);
void EncodePowerItem(const EstrelPowerItem& item, uint8_t* dst);

// The table type a model kind reads and fills.
enum class TPowerTableKind { None, Hollin, Gorsa, Brennv2, Estrel };
TPowerTableKind PowerTableKindOf(int32_t modelKind);
// Item size of a table type (0 for None).
size_t PowerItemSize(TPowerTableKind kind);
