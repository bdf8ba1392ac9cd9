/*
 * Builds command packets by writing fields at fixed byte offsets, and turns physical values and
 * reply bytes into and out of their coded forms. The Make functions start from a fresh packet with
 * its code set and return it by value. PackStwPoint and SetEndMarker instead change a packet the
 * caller owns and leave its other bytes alone, so a point's index and payload can be written
 * separately. No state is kept between calls.
 */
#include "engine/CmdPackets.h"

#include <cmath>

namespace CmdPackets {

// Reverses SetPointIndex: point 20000 is stored as code 3872 and quotient 1, and 3872 + 16128
// gives 20000 again. It makes sense only for point packets, since register blocks use bytes 30 and
// 31 as flags.
uint32_t GetPointIndex(const TCmdRequest& c) {
  return static_cast<uint32_t>(Get16(c, 0)) + static_cast<uint32_t>(Get16(c, 30)) * kPointCodeModulus;
}

void SetEndMarker(TCmdRequest& c) {
  Put16(c, 0, kCmdEndMarker);
  Put16(c, 30, 0);
}

// --- RFFC507x ---

namespace {

// Words 1, 2, 3, 4, 5, 7, 8 of a map: the words of the register block.
void PutBlockWords(TCmdRequest& c, size_t offset, const TRffcRegMap& map) {
  // Words 0 and 6 are left out because RffcGroupWords sends them with every group. Seven words
  // take 14 bytes, so blocks at offsets 2 and 16 adjoin and end at byte 29.
  static constexpr int kWords[7] = {1, 2, 3, 4, 5, 7, 8};
  for (size_t i = 0; i < 7; ++i) Put16(c, offset + 2 * i, static_cast<uint16_t>(map[kWords[i]]));
}

}  // namespace

TCmdRequest MakeRffcRegisterBlock(const TRffcRegMap& signalMap, const TRffcRegMap& heterMap, bool signalPoweredDown,
                                  bool heterPoweredDown) {
  TCmdRequest c = MakeCommand(kCmdRegisterBlock);
  PutBlockWords(c, 2, signalMap);
  PutBlockWords(c, 16, heterMap);
  Put8(c, 30, signalPoweredDown ? 0 : 1);
  Put8(c, 31, heterPoweredDown ? 0 : 1);
  return c;
}

TCmdRequest MakeFennoTransferBlock(const TRffcRegMap& transferMap, const TRffcFields& transfer) {
  TCmdRequest c = MakeCommand(kCmdAuxBlock);
  PutBlockWords(c, 2, transferMap);
  PackRffcGroup(c, 16, transferMap, transfer);
  return c;
}

// --- STW81200 ---

std::array<uint32_t, 3> StwGroupWords(int modelKind, const TStwPointWords& map, const TStwFields& f) {
  const uint32_t k = (static_cast<uint32_t>(f.DividerExp) & 7u) << 21;
  // ST0 keeps the map's bits from 17 up, while ST1 and ST2 keep only bits 24-31. Masking each
  // field stops an oversized value from reaching its neighbours.
  uint32_t st0 = (map[0] & ~0x1FFFFu) | (static_cast<uint32_t>(f.N) & 0x1FFFFu);
  uint32_t st1 = (map[1] & 0xFF000000u) | k | (static_cast<uint32_t>(f.Frac) & 0x1FFFFFu);
  uint32_t st2 = (map[2] & 0xFF000000u) | k | (static_cast<uint32_t>(f.Mod) & 0x1FFFFFu);
  // Exactly one of the two bits ends up set here; kind 4 keeps bit 24 of both words as the map has
  // it.
  if (modelKind >= 5 && modelKind <= 9) {
    constexpr uint32_t kBit24 = 1u << 24;
    st1 = f.LowBand == 0 ? (st1 | kBit24) : (st1 & ~kBit24);
    st2 = f.LowBand != 0 ? (st2 | kBit24) : (st2 & ~kBit24);
  }
  return {st0, st1, st2};
}

void PackStwPoint(TCmdRequest& c, int modelKind, const TStwPointWords& signalMap, const TStwFields& signal,
                  const TStwPointWords& heterMap, const TStwFields& heter, uint16_t dacCode, uint8_t attenuatorCode,
                  bool signalPoweredDown) {
  const auto sig = StwGroupWords(modelKind, signalMap, signal);
  const auto het = StwGroupWords(modelKind, heterMap, heter);
  for (size_t i = 0; i < 3; ++i) {
    Put32(c, 2 + 4 * i, sig[i]);
    Put32(c, 14 + 4 * i, het[i]);
  }
  uint8_t b26 = 0, b27 = 0, b28 = 0;
  // A powered-down signal synthesizer clears the low-band flag in the power field, but not the
  // bits StwGroupWords has already derived from LowBand.
  const bool signalLow = signal.LowBand != 0 && !signalPoweredDown;
  switch (modelKind) {
    case 4:
      b26 = static_cast<uint8_t>(dacCode & 0xFF);
      b27 = static_cast<uint8_t>((dacCode >> 8) & 0x0F);
      b28 = static_cast<uint8_t>(signal.Tripler & 1);
      break;
    case 8:
    case 9:
      b26 = static_cast<uint8_t>(dacCode & 0xFF);
      b27 = static_cast<uint8_t>((dacCode >> 8) & 0x0F);
      b28 = static_cast<uint8_t>((signal.Tripler != 0 ? 4 : 0) | (heter.LowBand != 0 ? 2 : 0) | (signalLow ? 1 : 0));
      break;
    case 5:
    case 6:
      b26 = static_cast<uint8_t>((signalLow ? 0x80 : 0) | (attenuatorCode & 0x3F));
      b27 = static_cast<uint8_t>(heter.LowBand != 0 ? 0x80 : 0);
      break;
    case 7:
      // The 8-bit attenuator code is split: bit 7 moves to bit 5 of byte 26 and the low seven bits
      // go to byte 27. Code 0x95 gives 0x20 and 0x15 before the low-band flags are added.
      b26 = static_cast<uint8_t>((signalLow ? 0x80 : 0) | ((attenuatorCode >> 7) & 1) << 5);
      b27 = static_cast<uint8_t>((heter.LowBand != 0 ? 0x80 : 0) | (attenuatorCode & 0x7F));
      break;
    default:
      break;
  }
  Put8(c, 26, b26);
  Put8(c, 27, b27);
  Put8(c, 28, b28);
  // The packet may hold an earlier payload, so unused bytes are written as zero too.
  Put8(c, 29, 0);
}

TCmdRequest MakeStwRegisterBlock(uint16_t selector, uint32_t st3, bool poweredDown, uint32_t st4,
                                 const std::array<uint32_t, 4>& st5to8) {
  TCmdRequest c = MakeCommand(kCmdRegisterBlock);
  Put16(c, 2, selector);
  constexpr uint32_t kBit25 = 1u << 25;
  // The bit is forced both ways, so whatever st3 holds there is ignored.
  Put32(c, 4, poweredDown ? (st3 | kBit25) : (st3 & ~kBit25));
  Put32(c, 8, st4);
  for (size_t i = 0; i < 4; ++i) Put32(c, 12 + 4 * i, st5to8[i]);
  return c;
}

TCmdRequest MakeReferencePathBlock(uint8_t path) {
  TCmdRequest c = MakeCommand(kCmdAuxBlock);
  Put8(c, 2, path);
  return c;
}

// --- Timing ---

TCmdRequest MakeTimingCommand(uint16_t delayCode, uint16_t ifBandwidthCode, uint16_t ifPath, uint16_t extra) {
  TCmdRequest c = MakeCommand(kCmdTiming);
  Put16(c, 2, delayCode);
  Put16(c, 4, ifBandwidthCode);
  Put16(c, 6, ifPath);
  Put16(c, 8, extra);
  return c;
}

uint16_t IFBandwidthCode(double hz) {
  // Written as a negated comparison so that NaN is rejected as well.
  if (!(hz > 0.0) || !std::isfinite(hz)) return 0;
  // The exponent leaves two digits before the decimal point: 300000 Hz gives e = 4, m = 30 and
  // code 0x041E. Below 10 Hz e is negative and its low byte is sent in two's complement, so 3 Hz
  // gives 0xFF1E.
  const int32_t e = static_cast<int32_t>(std::floor(std::log10(hz))) - 1;
  // Dividing by a negative power of ten would divide by an inexact value.
  const double m = e >= 0 ? hz / std::pow(10.0, e) : hz * std::pow(10.0, -e);
  if (!(m >= 0.0 && m < 1000.0)) return 0;  // a denormal input: 10^-e overflows
  const int32_t mantissa = static_cast<int32_t>(std::round(m));
  return static_cast<uint16_t>(static_cast<uint32_t>(e) << 8 | static_cast<uint32_t>(mantissa));
}

// --- Control commands ---

TCmdRequest MakeInitCommand() { return MakeCommand(kCmdInit); }

TCmdRequest MakeResyncCommand(uint16_t number) {
  TCmdRequest c = MakeCommand(kCmdResync);
  Put16(c, 2, number);
  return c;
}

int32_t TriggerDelayCode(double seconds) {
  const double units = std::round(seconds * 1e7);
  // NaN and out-of-range values are handled before the cast, which would be undefined for them. A
  // delay of 0.0015 s gives 15000.
  if (std::isnan(units)) return 0;
  if (units >= 2147483647.0) return 2147483647;
  if (units <= -2147483648.0) return -2147483647 - 1;
  return static_cast<int32_t>(units);
}

TCmdRequest MakeTriggerSetup(int modelKind, uint8_t event, uint8_t polarity, uint8_t position, double delaySeconds) {
  TCmdRequest c = MakeCommand(kCmdTriggerSetup);
  if (modelKind >= 5 && modelKind <= 9) {
    Put8(c, 2, event);
    Put8(c, 3, polarity);
    Put8(c, 4, position);
    // A negative delay travels as two's complement, so -100 ns becomes 0xFFFFFFFF. Byte 5 stays
    // zero.
    Put32(c, 6, static_cast<uint32_t>(TriggerDelayCode(delaySeconds)));
  }
  return c;
}

TCmdRequest MakeReferenceSetting(bool fromInput, bool driveOutput) {
  TCmdRequest c = MakeCommand(kCmdReference);
  Put8(c, 2, fromInput ? 1 : 0);
  Put8(c, 3, driveOutput ? 1 : 0);
  return c;
}

TCmdRequest MakeTriggerOutputSetting(uint8_t mode, uint8_t polarity, uint8_t position) {
  TCmdRequest c = MakeCommand(kCmdTriggerOutput);
  Put8(c, 2, mode);
  Put8(c, 3, polarity);
  Put8(c, 4, position);
  return c;
}

TCmdRequest MakeBusSyncRequest(bool master) {
  TCmdRequest c = MakeCommand(kCmdBusSync);
  Put8(c, 2, 1);
  Put8(c, 3, master ? 1 : 0);
  return c;
}

// --- Reply fields ---

double ReplyTemperature(const TReply& r) {
  // Byte 4 carries the sign and the top two bits of byte 5 add quarters upwards: 0x19 and 0x40
  // give 101 quarters, or 25.25, while 0xFF and 0xC0 give -4 + 3 = -1 quarter, or -0.25.
  const int32_t t = static_cast<int8_t>(r.Bytes[4]) * 4 + (r.Bytes[5] >> 6);
  return t * 0.25;
}

bool ReplyBusInSync(const TReply& r) { return r.Bytes[4] == 0; }

}  // namespace CmdPackets
