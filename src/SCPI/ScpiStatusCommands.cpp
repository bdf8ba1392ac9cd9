// The STATus commands: read and program the shared status registers of the
// remote-control module. Words are replied as signed 16-bit numbers; a
// setting stores the low 16 bits of its integer.
#include <cstdint>

#include "SCPI/GpibDM.h"
#include "SCPI/ScpiHandlers.h"
#include "SCPI/ScpiParameters.h"

namespace {

enum TRegister : uint8_t { kOperation, kQuestionable, kQuesLimit, kQuesRipple, kChannelLimit, kChannelRipple };
enum TWord : uint8_t { kEvent, kCondition, kEnable, kNTransition, kPTransition };

struct TStatusCode {
  TRegister Register;
  TWord Word;
  bool Set;
};

// Codes of a block of eight in the order event?, condition?, enable,
// enable?, NTR, NTR?, PTR, PTR?.
constexpr TStatusCode kBlock[8] = {{kOperation, kEvent, false},      {kOperation, kCondition, false},
                                   {kOperation, kEnable, true},      {kOperation, kEnable, false},
                                   {kOperation, kNTransition, true}, {kOperation, kNTransition, false},
                                   {kOperation, kPTransition, true}, {kOperation, kPTransition, false}};

bool Decode(int32_t code, TStatusCode& out) {
  auto block = [&](TRegister r, int32_t index) {
    out = kBlock[index];
    out.Register = r;
    return true;
  };
  // OPERation: 15..18 then 153..156; QUEStionable: 19..22 then 157..160.
  if (code >= 15 && code <= 18) return block(kOperation, code - 15);
  if (code >= 153 && code <= 156) return block(kOperation, code - 153 + 4);
  if (code >= 19 && code <= 22) return block(kQuestionable, code - 19);
  if (code >= 157 && code <= 160) return block(kQuestionable, code - 157 + 4);
  if (code >= 161 && code <= 168) return block(kQuesLimit, code - 161);
  if (code >= 169 && code <= 176) return block(kChannelLimit, code - 169);
  if (code >= 207 && code <= 214) return block(kQuesRipple, code - 207);
  if (code >= 215 && code <= 222) return block(kChannelRipple, code - 215);
  return false;
}

uint16_t ReadWord(const TSCPIRegisters& r, TWord w) {
  switch (w) {
    case kEvent: return r.GetEvent();
    case kCondition: return r.GetCondition();
    case kEnable: return r.GetEnable();
    case kNTransition: return r.GetNTransition();
    case kPTransition: return r.GetPTransition();
  }
  return 0;
}

void WriteWord(TSCPIRegisters& r, TWord w, uint16_t v) {
  switch (w) {
    case kEnable: r.SetEnable(v); break;
    case kNTransition: r.SetNTransition(v); break;
    case kPTransition: r.SetPTransition(v); break;
    default: break;
  }
}

bool Fail(TDeviceFunctions& s, int32_t status) {
  s.HandlerStatus = status;
  if (status) s.ReportHandlerError();
  return status != 0;
}

}  // namespace

namespace ScpiHandlers {

void StatusRegister(TDeviceFunctions& s, const TScpiCommand& c) {
  TStatusCode what{};
  if (!Decode(c.Code, what)) return;
  int32_t value = 0;
  if (what.Set && Fail(s, GetInteger(c.Params[0], value))) return;
  const bool channel = what.Register == kChannelLimit || what.Register == kChannelRipple;
  if (channel && Fail(s, s.CheckChannelIndex(c.Suffixes[0]))) return;
  TGPIB* gpib = GetGpib();
  // A word read from the limit and ripple registers (and the questionable
  // register they sum into) tells the tests as they stand: a test switched
  // on or changed while the sweep is held counts before the next sweep.
  if (gpib && !what.Set && what.Register != kOperation) gpib->UpdateLimitStatus();
  TSCPIRegisters* r = nullptr;
  if (gpib) {
    switch (what.Register) {
      case kOperation: r = gpib->GetOperationRegister(); break;
      case kQuestionable: r = gpib->GetQuestionableRegister(); break;
      case kQuesLimit: r = gpib->GetQuestionableLimitRegister(); break;
      case kQuesRipple: r = gpib->GetQuestionableRippleRegister(); break;
      // Channels 15 and 16 have no register: the lookup raises 201.
      case kChannelLimit: r = gpib->GetLimitChannelRegister(s.ChannelIndex); break;
      case kChannelRipple: r = gpib->GetRippleChannelRegister(s.ChannelIndex); break;
    }
  }
  if (!r) {
    // No registers: the channel limit event and condition read 0 and its
    // enable setting does nothing; everything else is 302.
    if (c.Code == 169 || c.Code == 170) {
      s.ReplyInteger(0);
      return;
    }
    if (c.Code == 171) return;
    Fail(s, 302);
    return;
  }
  if (what.Set)
    WriteWord(*r, what.Word, static_cast<uint16_t>(static_cast<uint32_t>(value) & 0xFFFF));
  else
    s.ReplyInteger(static_cast<int16_t>(ReadWord(*r, what.Word)));
}

void StatusPreset(TDeviceFunctions&, const TScpiCommand&) {
  if (TGPIB* gpib = GetGpib()) gpib->PresetRegisters();
}

}  // namespace ScpiHandlers
