// The SOURce subtree of one channel: output power, slope, power sweep
// range, the instrument-wide output level, and the port power correction
// objects, which accept every call and change nothing.
//
// Powers travel in dBm and the slope in dB per GHz, as the model keeps
// them; the model clamps every value itself. An analyzer whose power is
// fixed refuses any other power (and a span or slope other than 0).
#include "SCPI/RemoteChannelSteps.h"
#include "TLB/AutomationObject.h"
#include "TLB/TreeModel.h"
#include "channel/Range.h"
#include "engine/ScannerUnit.h"

namespace ovra::tlb {

namespace {

void SetPower(TCall& c, RemoteSteps::TPowerSetting setting) {
  RunRemoteStep(RemoteSteps::SetChannelPower, ChannelRange(c), setting, c.ValueDouble());
}

void CenterGet(TCall& c) { c.ReturnDouble(ChannelRange(c).GetCenterPower()); }
void CenterPut(TCall& c) { SetPower(c, RemoteSteps::TPowerSetting::Center); }
void SpanGet(TCall& c) { c.ReturnDouble(ChannelRange(c).GetPowerSpan()); }
void SpanPut(TCall& c) { SetPower(c, RemoteSteps::TPowerSetting::Span); }
void StartGet(TCall& c) { c.ReturnDouble(ChannelRange(c).MinPower); }
void StartPut(TCall& c) { SetPower(c, RemoteSteps::TPowerSetting::Start); }
void StopGet(TCall& c) { c.ReturnDouble(ChannelRange(c).MaxPower); }
void StopPut(TCall& c) { SetPower(c, RemoteSteps::TPowerSetting::Stop); }
void AmplitudeGet(TCall& c) { c.ReturnDouble(ChannelRange(c).OutputPower); }
void AmplitudePut(TCall& c) { SetPower(c, RemoteSteps::TPowerSetting::Level); }
void SlopeGet(TCall& c) { c.ReturnDouble(ChannelRange(c).PowerSlope); }
void SlopePut(TCall& c) { SetPower(c, RemoteSteps::TPowerSetting::Slope); }

// The output level of the whole instrument: "ROFF...", "LOW..." or
// "HIGH..." in any case; anything else is 224.
void LevelStateGet(TCall& c) { c.ReturnText(Scanner().GetPowerLevelText()); }
void LevelStatePut(TCall& c) { Scanner().SetPowerLevelText(c.ValueText()); }

// Port power correction: always on, no data, nothing to acquire. The port
// of the object goes through the one port check all the same.
void CheckedPort(TCall& c) { RequireProgramPort(int64_t{c.Index(1)} + 1); }
void CorrectionStateGet(TCall& c) {
  CheckedPort(c);
  c.ReturnBool(true);
}

constexpr TMember kSource[] = {
    Child("POWer", 201, "ISCPI_SOURce_POWer"),
};

constexpr TMember kPower[] = {
    Prop("CENTer", 201, TArg::Double).Twin("SOURce#:POWer:CENTer").Bind(CenterGet, CenterPut),
    Child("LEVel", 202, "ISCPI_SOURce_POWer_LEVel"),
    Prop("SPAN", 203, TArg::Double).Twin("SOURce#:POWer:SPAN").Bind(SpanGet, SpanPut),
    Prop("STARt", 204, TArg::Double).Twin("SOURce#:POWer:STARt").Bind(StartGet, StartPut),
    Prop("STOP", 205, TArg::Double).Twin("SOURce#:POWer:STOP").Bind(StopGet, StopPut),
    // Any port number gives an object; its members check the port.
    Child("PORT", 206, "ISCPI_SOURce_POWer_PORT").Opt("Pt").Into(1),
};

constexpr TMember kLevel[] = {
    Child("IMMediate", 201, "ISCPI_SOURce_POWer_LEVel_IMMediate"),
    Child("SLOPe", 202, "ISCPI_SOURce_POWer_LEVel_SLOPe"),
    Prop("STATe", 203, TArg::Text).DispEx().Twin("SOURce#:POWer[:LEV]:STATe").Bind(LevelStateGet, LevelStatePut),
};

constexpr TMember kLevelImmediate[] = {
    Prop("AMPLitude", 201, TArg::Double)
        .Twin("SOURce#:POWer[:LEVel][:IMMediate][:AMPLitude]")
        .Bind(AmplitudeGet, AmplitudePut),
};

constexpr TMember kLevelSlope[] = {
    Prop("DATA", 201, TArg::Double).Twin("SOURce#:POWer[:LEVel]:SLOPe[:DATA]").Bind(SlopeGet, SlopePut),
};

constexpr TMember kPort[] = {
    Child("CORRection", 201, "ISCPI_SOURce_POWer_PORT_CORRection"),
};

// DATA answers nothing: the caller's VARIANT stays as it was passed.
constexpr TMember kPortCorrection[] = {
    Prop("STATe", 201, TArg::Bool).Twin("SOURce#:POWer:PORT#:CORRection[:STATe]").Bind(CorrectionStateGet, CheckedPort),
    Child("COLLect", 202, "ISCPI_SOURce_POWer_PORT_CORRection_COLLect"),
    Prop("DATA", 203, TArg::Variant).Twin("SOURce#:POWer:PORT#:CORRection:DATA").Bind(CheckedPort, CheckedPort),
};

constexpr TMember kPortCollect[] = {
    Method("ACQuire", 201).Twin("SOURce#:POWer:PORT#:CORRection:COLLect[:ACQuire]").Bind(CheckedPort),
};

constexpr TInterface kInterfaces[] = {
    Interface("ISCPI_SOURce", kSource),
    Interface("ISCPI_SOURce_POWer", kPower),
    Interface("ISCPI_SOURce_POWer_LEVel", kLevel),
    Interface("ISCPI_SOURce_POWer_LEVel_IMMediate", kLevelImmediate),
    Interface("ISCPI_SOURce_POWer_LEVel_SLOPe", kLevelSlope),
    Interface("ISCPI_SOURce_POWer_PORT", kPort),
    Interface("ISCPI_SOURce_POWer_PORT_CORRection", kPortCorrection),
    Interface("ISCPI_SOURce_POWer_PORT_CORRection_COLLect", kPortCollect),
};

}  // namespace

extern const TSubtree SubtreeSOURce = Subtree(kInterfaces);

}  // namespace ovra::tlb
