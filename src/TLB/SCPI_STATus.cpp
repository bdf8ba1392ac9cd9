// The STATus subtree: the status registers that the text sessions share.
// The objects hold no register values; every member looks its register up
// when called. The CHANnel objects take any channel number: the register
// lookup refuses an index outside 0..13 with 201.
#include <cstdint>

#include "SCPI/GpibDM.h"
#include "TLB/AutomationObject.h"
#include "TLB/TreeModel.h"
#include "core/EAbort.h"

namespace ovra::tlb {

namespace {

using TRegisterOf = TSCPIRegisters* (*)(const TCall&);

// The lookup runs on each call and yields null when there is no GPIB module; Require then turns
// that null into error 302. The call argument goes unused here, but the signature must match
// TRegisterOf so that this function can be a template argument next to the channel lookups.
TSCPIRegisters* Oper(const TCall&) { return GetGpib() ? GetGpib()->GetOperationRegister() : nullptr; }
TSCPIRegisters* Ques(const TCall&) { return GetGpib() ? GetGpib()->GetQuestionableRegister() : nullptr; }
TSCPIRegisters* QuesLimit(const TCall&) { return GetGpib() ? GetGpib()->GetQuestionableLimitRegister() : nullptr; }
TSCPIRegisters* QuesRipple(const TCall&) { return GetGpib() ? GetGpib()->GetQuestionableRippleRegister() : nullptr; }
// The channel comes from the call's first index, which the CHANnel row of kLimit fills through
// Into(0). It is passed on as given, with no check here. A missing module still ends as 302 in
// Require, so a client can tell it from a refused channel.
TSCPIRegisters* LimitChannel(const TCall& c) {
  return GetGpib() ? GetGpib()->GetLimitChannelRegister(c.Channel()) : nullptr;
}
TSCPIRegisters* RippleChannel(const TCall& c) {
  return GetGpib() ? GetGpib()->GetRippleChannelRegister(c.Channel()) : nullptr;
}

// The one place where a null register becomes an error. ReadWord and WriteWord dereference the
// result at once, so each lookup has to pass through here first.
TSCPIRegisters& Require(TSCPIRegisters* r) {
  if (!r) OVRA_ABORT("Status Reporting System Creation Error", 302);
  return *r;
}

// A word read as a signed 16-bit number; a put keeps the low 16 bits.
template <TRegisterOf R, uint16_t (TSCPIRegisters::*W)() const>
void ReadWord(TCall& c) {
  // The cast to int16_t comes before the widening to a long, so bit 15 becomes the sign: 0x7FFF
  // reads as 32767, 0x8000 as -32768 and 0xFFFF as -1. Without it the same words would read as
  // 32768 and 65535.
  c.ReturnLong(static_cast<int16_t>((Require(R(c)).*W)()));
}
// Takes both the signed and the unsigned spelling of a word: -1 becomes 0xFFFFFFFF and then
// 0xFFFF, the same word as 65535. Higher bits are dropped without an error, so 65536 writes 0 and
// 65537 writes 1. Going through uint32_t keeps the conversion of negative values well defined.
template <TRegisterOf R, void (TSCPIRegisters::*S)(uint16_t)>
void WriteWord(TCall& c) {
  (Require(R(c)).*S)(static_cast<uint16_t>(static_cast<uint32_t>(c.ValueLong()) & 0xFFFFu));
}

// These variable templates pair a register lookup with an accessor at compile time, so the member
// tables below can stay constexpr and no binding carries state. Condition and Event have no put
// partner, which is why their rows use Get and not Prop.
template <TRegisterOf R>
constexpr TBinding Condition = &ReadWord<R, &TSCPIRegisters::GetCondition>;
template <TRegisterOf R>
constexpr TBinding Event = &ReadWord<R, &TSCPIRegisters::GetEvent>;
template <TRegisterOf R>
constexpr TBinding EnableGet = &ReadWord<R, &TSCPIRegisters::GetEnable>;
// A get and its put are separate bindings, and nothing ties their lookups together. Both halves of
// a row must name the same one, or the property would read one register and write another.
template <TRegisterOf R>
constexpr TBinding EnablePut = &WriteWord<R, &TSCPIRegisters::SetEnable>;
template <TRegisterOf R>
constexpr TBinding NtrGet = &ReadWord<R, &TSCPIRegisters::GetNTransition>;
template <TRegisterOf R>
constexpr TBinding NtrPut = &WriteWord<R, &TSCPIRegisters::SetNTransition>;
template <TRegisterOf R>
constexpr TBinding PtrGet = &ReadWord<R, &TSCPIRegisters::GetPTransition>;
template <TRegisterOf R>
constexpr TBinding PtrPut = &WriteWord<R, &TSCPIRegisters::SetPTransition>;

// Without a GPIB module this does nothing and the call succeeds, whereas the register members fail
// with 302 in that state.
void Preset(TCall&) {
  if (TGPIB* g = GetGpib()) g->PresetRegisters();
}

// Member numbers start again at 201 in each table, so they identify a member only within its own
// interface.
constexpr TMember kStatus[] = {
    Method("PRESet", 201).Twin("STATus:PRESet").Bind(Preset),
    Child("OPERation", 202, "ISCPI_STATus_OPERation"),
    Child("QUEStionable", 203, "ISCPI_STATus_QUEStionable"),
};

// The brackets in [:EVENt] mark a node that a text command may leave out, so STATus:OPERation
// alone names the event register, not the condition.
constexpr TMember kOperation[] = {
    Get("CONDition", 201, TArg::Long).Twin("STATus:OPERation:CONDition").Bind(Condition<Oper>),
    Prop("ENABle", 202, TArg::Long).Twin("STATus:OPERation:ENABle").Bind(EnableGet<Oper>, EnablePut<Oper>),
    Get("EVENt", 203, TArg::Long).Twin("STATus:OPERation[:EVENt]").Bind(Event<Oper>),
    Prop("NTRansition", 204, TArg::Long).Twin("STATus:OPERation:NTRansition").Bind(NtrGet<Oper>, NtrPut<Oper>),
    Prop("PTRansition", 205, TArg::Long).Twin("STATus:OPERation:PTRansition").Bind(PtrGet<Oper>, PtrPut<Oper>),
};

constexpr TMember kQuestionable[] = {
    Get("CONDition", 201, TArg::Long).Twin("STATus:QUEStionable:CONDition").Bind(Condition<Ques>),
    Prop("ENABle", 202, TArg::Long).Twin("STATus:QUEStionable:ENABle").Bind(EnableGet<Ques>, EnablePut<Ques>),
    Get("EVENt", 203, TArg::Long).Twin("STATus:QUEStionable[:EVENt]").Bind(Event<Ques>),
    Prop("NTRansition", 204, TArg::Long).Twin("STATus:QUEStionable:NTRansition").Bind(NtrGet<Ques>, NtrPut<Ques>),
    Prop("PTRansition", 205, TArg::Long).Twin("STATus:QUEStionable:PTRansition").Bind(PtrGet<Ques>, PtrPut<Ques>),
    Child("LIMit", 206, "ISCPI_STATus_QUEStionable_LIMit"),
    Child("RLIMit", 207, "ISCPI_STATus_QUEStionable_RLIMit"),
};

// The numbers differ from those of kQuestionable: EVENt is 205 here and 203 there, and the
// transition members move down by one. Rows can't be copied between the two tables without
// renumbering them.
constexpr TMember kLimit[] = {
    Get("CONDition", 201, TArg::Long).Twin("STATus:QUEStionable:LIMit:CONDition").Bind(Condition<QuesLimit>),
    Prop("ENABle", 202, TArg::Long)
        .Twin("STATus:QUEStionable:LIMit:ENABle")
        .Bind(EnableGet<QuesLimit>, EnablePut<QuesLimit>),
    Prop("NTRansition", 203, TArg::Long)
        .Twin("STATus:QUEStionable:LIMit:NTRansition")
        .Bind(NtrGet<QuesLimit>, NtrPut<QuesLimit>),
    Prop("PTRansition", 204, TArg::Long)
        .Twin("STATus:QUEStionable:LIMit:PTRansition")
        .Bind(PtrGet<QuesLimit>, PtrPut<QuesLimit>),
    Get("EVENt", 205, TArg::Long).Twin("STATus:QUEStionable:LIMit[:EVENt]").Bind(Event<QuesLimit>),
    Child("CHANnel", 206, "ISCPI_STATus_QUEStionable_LIMit_CHANnel").Opt("Ch").Into(0),
};

// Carries the same names and numbers as kLimit; what differs is the lookup, QuesRipple, and the
// interface of the CHANnel child.
constexpr TMember kRipple[] = {
    Get("CONDition", 201, TArg::Long).Twin("STATus:QUEStionable:RLIMit:CONDition").Bind(Condition<QuesRipple>),
    Prop("ENABle", 202, TArg::Long)
        .Twin("STATus:QUEStionable:RLIMit:ENABle")
        .Bind(EnableGet<QuesRipple>, EnablePut<QuesRipple>),
    Prop("NTRansition", 203, TArg::Long)
        .Twin("STATus:QUEStionable:RLIMit:NTRansition")
        .Bind(NtrGet<QuesRipple>, NtrPut<QuesRipple>),
    Prop("PTRansition", 204, TArg::Long)
        .Twin("STATus:QUEStionable:RLIMit:PTRansition")
        .Bind(PtrGet<QuesRipple>, PtrPut<QuesRipple>),
    Get("EVENt", 205, TArg::Long).Twin("STATus:QUEStionable:RLIMit[:EVENt]").Bind(Event<QuesRipple>),
    Child("CHANnel", 206, "ISCPI_STATus_QUEStionable_RLIMit_CHANnel").Opt("Ch").Into(0),
};

// Numbered like kOperation, with EVENt at 203, and not like the parent table kLimit. The lookup
// reads the channel from the call, so one table serves every channel number.
constexpr TMember kLimitChannel[] = {
    Get("CONDition", 201, TArg::Long)
        .Twin("STATus:QUEStionable:LIMit:CHANnel#:CONDition")
        .Bind(Condition<LimitChannel>),
    Prop("ENABle", 202, TArg::Long)
        .Twin("STATus:QUEStionable:LIMit:CHANnel#:ENABle")
        .Bind(EnableGet<LimitChannel>, EnablePut<LimitChannel>),
    Get("EVENt", 203, TArg::Long).Twin("STATus:QUEStionable:LIMit:CHANnel#[:EVENt]").Bind(Event<LimitChannel>),
    Prop("NTRansition", 204, TArg::Long)
        .Twin("STATus:QUEStionable:LIMit:CHANnel#:NTRansition")
        .Bind(NtrGet<LimitChannel>, NtrPut<LimitChannel>),
    Prop("PTRansition", 205, TArg::Long)
        .Twin("STATus:QUEStionable:LIMit:CHANnel#:PTRansition")
        .Bind(PtrGet<LimitChannel>, PtrPut<LimitChannel>),
};

constexpr TMember kRippleChannel[] = {
    Get("CONDition", 201, TArg::Long)
        .Twin("STATus:QUEStionable:RLIMit:CHANnel#:CONDition")
        .Bind(Condition<RippleChannel>),
    Prop("ENABle", 202, TArg::Long)
        .Twin("STATus:QUEStionable:RLIMit:CHANnel#:ENABle")
        .Bind(EnableGet<RippleChannel>, EnablePut<RippleChannel>),
    Get("EVENt", 203, TArg::Long).Twin("STATus:QUEStionable:RLIMit:CHANnel#[:EVENt]").Bind(Event<RippleChannel>),
    Prop("NTRansition", 204, TArg::Long)
        .Twin("STATus:QUEStionable:RLIMit:CHANnel#:NTRansition")
        .Bind(NtrGet<RippleChannel>, NtrPut<RippleChannel>),
    Prop("PTRansition", 205, TArg::Long)
        .Twin("STATus:QUEStionable:RLIMit:CHANnel#:PTRansition")
        .Bind(PtrGet<RippleChannel>, PtrPut<RippleChannel>),
};

// A Child row refers to its interface by this text, so a renamed interface needs the same change
// in the row that returns it.
constexpr TInterface kInterfaces[] = {
    Interface("ISCPI_STATus", kStatus),
    Interface("ISCPI_STATus_OPERation", kOperation),
    Interface("ISCPI_STATus_QUEStionable", kQuestionable),
    Interface("ISCPI_STATus_QUEStionable_LIMit", kLimit),
    Interface("ISCPI_STATus_QUEStionable_RLIMit", kRipple),
    Interface("ISCPI_STATus_QUEStionable_LIMit_CHANnel", kLimitChannel),
    Interface("ISCPI_STATus_QUEStionable_RLIMit_CHANnel", kRippleChannel),
};

}  // namespace

// A const object at namespace scope has internal linkage by default; extern lets other source
// files refer to the subtree.
extern const TSubtree SubtreeSTATus = Subtree(kInterfaces);

}  // namespace ovra::tlb
