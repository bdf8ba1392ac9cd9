#pragma once
// The 32-byte command packets the engine sends to an analyzer and the
// fields it reads from its 32-byte replies. Every multi-byte field is
// little-endian; bytes a layout does not name stay zero, because every
// packet starts from 32 zero bytes.
//
// TCmdRequest and TReply themselves are the transport's records
// (hardware/ScannerThreads.h): the transport moves them unchanged.
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "hardware/ScannerThreads.h"
#include "hardware/SynthFields.h"

// Command codes. Point commands use 0x0000..0x3EFF (the point index modulo
// 16128; the quotient travels in bytes 30-31).
inline constexpr uint32_t kPointCodeModulus = 0x3F00;  // 16128
inline constexpr uint16_t kMaxPointCode = 0x3EFF;
inline constexpr uint16_t kCmdEndMarker = 0xFFFF;
inline constexpr uint16_t kCmdInit = 0xFFFE;
inline constexpr uint16_t kCmdRegisterBlock = 0xFFFD;
inline constexpr uint16_t kCmdTiming = 0xFFFC;
inline constexpr uint16_t kCmdResync = 0xFFFB;
inline constexpr uint16_t kCmdAuxBlock = 0xFFFA;
inline constexpr uint16_t kCmdTriggerOutput = 0xFFF7;
inline constexpr uint16_t kCmdReference = 0xFFF5;
inline constexpr uint16_t kCmdTriggerSetup = 0xFFF3;
inline constexpr uint16_t kCmdBusSync = 0xFFF2;

// Reply codes (a vocabulary of its own that shares some values).
inline constexpr uint16_t kReplyEndMarker = 0xFFFF;
inline constexpr uint16_t kReplyResyncEcho = 0xFFFB;
inline constexpr uint16_t kReplyTemperature = 0xFFF4;
inline constexpr uint16_t kReplyBusSync = 0xFFF2;

// The largest point delay code (units of 5 microseconds).
inline constexpr uint16_t kMaxDelayCode = 0xFFFF;

namespace CmdPackets {

// The helpers a command list uses at every point are defined inline here:
// the builders run them for every point of every slot at every sweep.

// Little-endian field access.
inline void Put8(TCmdRequest& c, size_t offset, uint8_t v) { c.Bytes[offset] = v; }
inline void Put16(TCmdRequest& c, size_t offset, uint16_t v) {
  c.Bytes[offset] = static_cast<uint8_t>(v);
  c.Bytes[offset + 1] = static_cast<uint8_t>(v >> 8);
}
inline void Put32(TCmdRequest& c, size_t offset, uint32_t v) {
  for (size_t i = 0; i < 4; ++i) c.Bytes[offset + i] = static_cast<uint8_t>(v >> (8 * i));
}
inline uint16_t Get16(const TCmdRequest& c, size_t offset) {
  return static_cast<uint16_t>(c.Bytes[offset] | c.Bytes[offset + 1] << 8);
}
inline uint32_t Get32(const TCmdRequest& c, size_t offset) {
  uint32_t v = 0;
  for (size_t i = 0; i < 4; ++i) v |= static_cast<uint32_t>(c.Bytes[offset + i]) << (8 * i);
  return v;
}

// A packet of 32 zero bytes with a code.
inline TCmdRequest MakeCommand(uint16_t code) {
  TCmdRequest c;
  Put16(c, 0, code);
  return c;
}

// Point index encoding: code = n mod 16128, bytes 30-31 = n div 16128
// (bounded to 16 bits). The payload is left as it is.
inline void SetPointIndex(TCmdRequest& c, uint32_t point) {
  Put16(c, 0, static_cast<uint16_t>(point % kPointCodeModulus));
  const uint32_t high = point / kPointCodeModulus;
  Put16(c, 30, static_cast<uint16_t>(high > 0xFFFF ? 0xFFFF : high));
}
uint32_t GetPointIndex(const TCmdRequest& c);
// Turns a packet into the end marker: code 0xFFFF, bytes 30-31 zero; the
// payload (bytes 2-29) is kept, so it repeats the last point's.
void SetEndMarker(TCmdRequest& c);

// --- RFFC507x models (kinds 0-3) ---

// 1 for prescaler 2, 2 for prescaler 4, else 0.
inline uint16_t PrescalerCode(int32_t prescaler) {
  if (prescaler == 2) return 1;
  if (prescaler == 4) return 2;
  return 0;
}
// The five 16-bit values of one synthesizer group (10 bytes at dest):
// map word 0; map word 6 with bits 12-14 = RefDivider & 7;
// (N & 0x1FF) << 7 | (DividerExp & 7) << 4 | prescaler code << 2;
// FracHigh; FracLow << 8.
inline std::array<uint16_t, 5> RffcGroupWords(const TRffcRegMap& map, const TRffcFields& f) {
  const auto word = [&](int i) { return static_cast<uint16_t>(map[i]); };
  const uint16_t pllCtrl =
      static_cast<uint16_t>((word(6) & ~0x7000u) | (static_cast<uint32_t>(f.RefDivider) & 7u) << 12);
  const uint16_t divider = static_cast<uint16_t>((static_cast<uint32_t>(f.N) & 0x1FFu) << 7 |
                                                 (static_cast<uint32_t>(f.DividerExp) & 7u) << 4 |
                                                 static_cast<uint32_t>(PrescalerCode(f.Prescaler)) << 2);
  return {word(0), pllCtrl, divider, static_cast<uint16_t>(f.FracHigh),
          static_cast<uint16_t>(static_cast<uint32_t>(f.FracLow) << 8)};
}
inline void PackRffcGroup(TCmdRequest& c, size_t offset, const TRffcRegMap& map, const TRffcFields& f) {
  const auto words = RffcGroupWords(map, f);
  for (size_t i = 0; i < words.size(); ++i) Put16(c, offset + 2 * i, words[i]);
}
// Point payload: signal group at bytes 2-11, heterodyne group at 12-21,
// byte 22 = band byte (kinds 1 and 3; 0 for the others), 23-29 zero.
inline void PackRffcPoint(TCmdRequest& c, const TRffcRegMap& signalMap, const TRffcFields& signal,
                          const TRffcRegMap& heterMap, const TRffcFields& heter, uint8_t bandByte) {
  PackRffcGroup(c, 2, signalMap, signal);
  PackRffcGroup(c, 12, heterMap, heter);
  Put8(c, 22, bandByte);
  for (size_t i = 23; i < 30; ++i) c.Bytes[i] = 0;
}
// Register block 0xFFFD: words 1, 2, 3, 4, 5, 7, 8 of the signal map
// (bytes 2-15) and of the heterodyne map (16-29); byte 30 = 1 when the
// signal synthesizer is not powered down, byte 31 likewise for the
// heterodyne.
TCmdRequest MakeRffcRegisterBlock(const TRffcRegMap& signalMap, const TRffcRegMap& heterMap, bool signalPoweredDown,
                                  bool heterPoweredDown);
// Auxiliary block 0xFFFA of model kind 2: words 1, 2, 3, 4, 5, 7, 8 of the
// transfer map (bytes 2-15), then the transfer group at bytes 16-25.
TCmdRequest MakeFennoTransferBlock(const TRffcRegMap& transferMap, const TRffcFields& transfer);

// --- STW81200 models (kinds 4-9) ---

// ST0, ST1 and ST2 of one synthesizer's map.
using TStwPointWords = std::array<uint32_t, 3>;

// ST0 with bits 0-16 = N; ST1 with bits 21-23 = DividerExp, 0-20 = Frac;
// ST2 with bits 21-23 = DividerExp, 0-20 = Mod; map bits 24-31 kept. For
// model kinds 5-9 bit 24 of ST1 is set when LowBand is 0 and bit 24 of ST2
// when it is not.
std::array<uint32_t, 3> StwGroupWords(int modelKind, const TStwPointWords& map, const TStwFields& f);
// Point payload: signal ST0-ST2 at bytes 2-13, heterodyne at 14-25, the
// power field of the model kind at 26-29 (DAC code for kinds 4, 8, 9;
// attenuator code for 5, 6, 7; low-band and tripler bits).
void PackStwPoint(TCmdRequest& c, int modelKind, const TStwPointWords& signalMap, const TStwFields& signal,
                  const TStwPointWords& heterMap, const TStwFields& heter, uint16_t dacCode, uint8_t attenuatorCode,
                  bool signalPoweredDown);
// Register block 0xFFFD of one synthesizer: selector (1 signal, 2
// heterodyne), ST3 with bit 25 = powered down, ST4, ST5..ST8.
TCmdRequest MakeStwRegisterBlock(uint16_t selector, uint32_t st3, bool poweredDown, uint32_t st4,
                                 const std::array<uint32_t, 4>& st5to8);
// Auxiliary block 0xFFFA of model kinds 7-9: the point's reference path.
TCmdRequest MakeReferencePathBlock(uint8_t path);

// --- Timing ---

// Timing command 0xFFFC: delay code, IF bandwidth code, IF path, extra.
TCmdRequest MakeTimingCommand(uint16_t delayCode, uint16_t ifBandwidthCode, uint16_t ifPath, uint16_t extra);
// For B > 0 Hz: e = floor(log10 B) - 1, m = B / 10^e rounded half away
// from zero, code = (e << 8) | m in 16 bits. 0 for B <= 0 or not finite.
uint16_t IFBandwidthCode(double hz);

// Point delay in ms to 5-microsecond units: trunc(ms x 200), saturated to
// 0..0xFFFF (a NaN or negative delay gives 0).
inline uint16_t DelayCodeFromMs(double ms) {
  const double units = std::trunc(ms * 200.0);
  if (!(units > 0.0)) return 0;
  return units >= kMaxDelayCode ? kMaxDelayCode : static_cast<uint16_t>(units);
}
// A synthesizer delay in microseconds to 5-microsecond units:
// trunc(us x 0.2), saturated to 0..0xFFFF.
inline uint16_t DelayUnitsFromMicroseconds(int32_t us) {
  const double units = std::trunc(us * 0.2);
  if (!(units > 0.0)) return 0;
  return units >= kMaxDelayCode ? kMaxDelayCode : static_cast<uint16_t>(units);
}
// a + b, saturated at 0xFFFF instead of wrapping.
inline uint16_t AddDelayCodes(uint16_t a, uint16_t b) {
  const uint32_t sum = static_cast<uint32_t>(a) + b;
  return static_cast<uint16_t>(sum > kMaxDelayCode ? kMaxDelayCode : sum);
}

// The synthesizer delays a model adds to a point's delay (microseconds).
struct TDelaySettings {
  int32_t MeasureDelay = 0;
  int32_t BackScanDelay = 0;  // kinds 0-4: minimum of the end marker
  int32_t SwitchDelay = 0;    // kinds 8, 9: added at the first point
};
// The delay code of one packet: the point delay plus the model's measure
// delay, at least 500 (kind 0) or 1500 (other kinds) units at the first
// point in sweep order (kinds 8 and 9 then add the switch delay), and at
// least the back-scan delay at the end marker (kinds 0-4). Every sum
// saturates at 0xFFFF. A kind outside 0..9 adds nothing.
inline uint16_t PointDelayCode(int modelKind, double delayMs, bool first, bool endMarker, const TDelaySettings& s) {
  uint16_t d = DelayCodeFromMs(delayMs);
  if (modelKind < 0 || modelKind > 9) return d;
  d = AddDelayCodes(d, DelayUnitsFromMicroseconds(s.MeasureDelay));
  if (first) {
    const uint16_t minimum = modelKind == 0 ? 500 : 1500;
    if (d < minimum) d = minimum;
    if (modelKind == 8 || modelKind == 9) d = AddDelayCodes(d, DelayUnitsFromMicroseconds(s.SwitchDelay));
  }
  if (endMarker && modelKind <= 4) {
    const uint16_t backScan = DelayUnitsFromMicroseconds(s.BackScanDelay);
    if (d < backScan) d = backScan;
  }
  return d;
}

// --- Control commands ---

TCmdRequest MakeInitCommand();
// 0xFFFB with the resynchronisation number at bytes 2-3.
TCmdRequest MakeResyncCommand(uint16_t number);
// Trigger delay in units of 100 ns: seconds x 10^7 rounded half away from
// zero, saturated to the 32-bit range (NaN gives 0).
int32_t TriggerDelayCode(double seconds);
// 0xFFF3. Kinds 5-9: event, polarity and position at bytes 2-4 and the
// delay code at 6-9; kinds 0-4: the code alone.
TCmdRequest MakeTriggerSetup(int modelKind, uint8_t event, uint8_t polarity, uint8_t position, double delaySeconds);
// 0xFFF5: byte 2 = 1 to take the reference from the input, byte 3 = 1 to
// drive the reference output.
TCmdRequest MakeReferenceSetting(bool fromInput, bool driveOutput);
// 0xFFF7 (kinds 5-9): mode, polarity, position at bytes 2-4.
TCmdRequest MakeTriggerOutputSetting(uint8_t mode, uint8_t polarity, uint8_t position);
// 0xFFF2: byte 2 = 1, byte 3 = 1 for the bus master (slot 0).
TCmdRequest MakeBusSyncRequest(bool master);

// --- Reply fields ---

// Model kind 2: the code itself; others: (code & 0x3FFF) + second word x
// 16128.
inline uint32_t ReplyPointIndex(const TReply& r, int modelKind) {
  if (modelKind == 2) return r.Code();
  return (r.Code() & 0x3FFFu) + static_cast<uint32_t>(r.SecondWord()) * kPointCodeModulus;
}
// Code other than 0xFFFF and 0xFFFF at bytes 20-21: the analyzer lost its
// synchronisation.
inline bool ReplyLostSync(const TReply& r) { return r.Code() != kReplyEndMarker && r.Word(20) == 0xFFFF; }
// Temperature report: (byte 4 signed x 4 + byte 5 >> 6) quarter degrees.
double ReplyTemperature(const TReply& r);
// Bus synchronisation answer: byte 4 = 0 means in sync.
bool ReplyBusInSync(const TReply& r);

}  // namespace CmdPackets
