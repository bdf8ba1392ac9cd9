#pragma once
// Register field records of one synthesizer for one frequency point, as the
// synthesizer classes compute them and the channel model keeps them with
// each point (in consecutive 32-bit words of the point's settings block).
// Plain values, copied whole; no header beyond <cstdint> so that the
// channel model can include this file.
#include <array>
#include <cstdint>
#include <cstring>
#include <type_traits>

// The ten 16-bit register words of one RFFC507x-type synthesizer, each in
// the low half of a 32-bit slot (index 0 LF .. 9 PLL_BIAS).
using TRffcRegMap = std::array<int32_t, 10>;

// One RFFC507x-type synthesizer: seven signed 32-bit words, in this order.
struct TRffcFields {
  int32_t RefDivider = 0;  // reference divider R (written as 1)
  int32_t N = 0;           // integer part of the feedback divide ratio
  int32_t DividerExp = 0;  // output divider exponent k (output = VCO / 2^k)
  int32_t Prescaler = 0;   // 2 or 4
  int32_t FracHigh = 0;    // upper 16 bits of the 24-bit fraction
  int32_t FracLow = 0;     // lower 8 bits of the 24-bit fraction
  int32_t BandCode = 0;    // multiplier band code (46, 50, 28) or 0

  static constexpr size_t kWords = 7;

  std::array<int32_t, kWords> ToWords() const {
    return {RefDivider, N, DividerExp, Prescaler, FracHigh, FracLow, BandCode};
  }
  static TRffcFields FromWords(const int32_t* w) {
    TRffcFields f;
    f.RefDivider = w[0];
    f.N = w[1];
    f.DividerExp = w[2];
    f.Prescaler = w[3];
    f.FracHigh = w[4];
    f.FracLow = w[5];
    f.BandCode = w[6];
    return f;
  }
  void StoreWords(int32_t* w) const {
    const auto a = ToWords();
    std::memcpy(w, a.data(), sizeof a);
  }
  friend bool operator==(const TRffcFields&, const TRffcFields&) = default;
};
static_assert(sizeof(TRffcFields) == 7 * 4);
static_assert(std::is_standard_layout_v<TRffcFields> && std::is_trivially_copyable_v<TRffcFields>);

// One STW81200-type synthesizer: six 32-bit words; the sixth carries three
// flag bytes (HalfStep, LowBand, Tripler) and a zero byte.
struct TStwFields {
  int32_t RefDivider = 0;  // reference divider R (written as 1)
  int32_t N = 0;           // integer part
  int32_t Frac = 0;        // fractional numerator, 0 .. Mod - 1
  int32_t Mod = 0;         // fractional modulus
  int32_t DividerExp = 0;  // output divider exponent D, 0..6
  uint8_t HalfStep = 0;    // adds HalfStep / (2 x Mod) to the fraction
  uint8_t LowBand = 0;     // the x64 low-frequency path is in use
  uint8_t Tripler = 0;     // the x3 multiplier is in use
  uint8_t Reserved = 0;

  static constexpr size_t kWords = 6;

  // The flag word as stored: byte 0 HalfStep, byte 1 LowBand, byte 2 Tripler.
  int32_t FlagWord() const {
    return static_cast<int32_t>(static_cast<uint32_t>(HalfStep) | static_cast<uint32_t>(LowBand) << 8 |
                                static_cast<uint32_t>(Tripler) << 16 | static_cast<uint32_t>(Reserved) << 24);
  }
  std::array<int32_t, kWords> ToWords() const { return {RefDivider, N, Frac, Mod, DividerExp, FlagWord()}; }
  static TStwFields FromWords(const int32_t* w) {
    TStwFields f;
    f.RefDivider = w[0];
    f.N = w[1];
    f.Frac = w[2];
    f.Mod = w[3];
    f.DividerExp = w[4];
    const auto flags = static_cast<uint32_t>(w[5]);
    f.HalfStep = static_cast<uint8_t>(flags);
    f.LowBand = static_cast<uint8_t>(flags >> 8);
    f.Tripler = static_cast<uint8_t>(flags >> 16);
    f.Reserved = static_cast<uint8_t>(flags >> 24);
    return f;
  }
  void StoreWords(int32_t* w) const {
    const auto a = ToWords();
    std::memcpy(w, a.data(), sizeof a);
  }
  friend bool operator==(const TStwFields&, const TStwFields&) = default;
};
static_assert(sizeof(TStwFields) == 6 * 4);
static_assert(std::is_standard_layout_v<TStwFields> && std::is_trivially_copyable_v<TStwFields>);
