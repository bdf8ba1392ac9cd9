// The CALCulate subtree of one channel: the trace list, the selected trace
// with its data, data math, smoothing, conversion, electrical delay, phase
// offset and max hold, and the trace-indexed data. Markers, limits,
// fixtures and transforms have their own sources.
//
// The "SELected" objects act on the channel's active trace at the moment
// of each call; PARameter and TRACe objects on the trace of their second
// index, or on the first trace once the list has become shorter. Mnemonic
// texts go to the trace model as the client wrote them: it takes any text
// that begins with one of its mnemonics and refuses the rest (209, 210,
// 217). Data arrays hold two doubles per point.
#include <vector>

#include "SCPI/RemoteChannelSteps.h"
#include "SCPI/TraceRemoteSteps.h"
#include "TLB/AutomationObject.h"
#include "TLB/MatlabHelper.h"
#include "TLB/TreeModel.h"
#include "trace/MeasureList.h"
#include "trace/Measurement.h"

namespace ovra::tlb {

namespace {

using RemoteSteps::TTraceArray;

constexpr const char* kTraceRange = "Trace index out of range";

// --- Trace list -----------------------------------------------------------------------------
void CountGet(TCall& c) { c.ReturnLong(ChannelTraces(c).Count()); }
// Kept within 1..16 before any trace is added or deleted.
void CountPut(TCall& c) { RemoteSteps::SetTraceCount(ChannelTraces(c), c.ValueLong()); }
void DefineGet(TCall& c) { c.ReturnText(IndexedTrace(c).GetParameterName()); }
// A name not beginning with "S" is 208, one naming a port the program
// lacks 222 with the reason; either changes nothing.
void DefinePut(TCall& c) { RunRemoteStep(RemoteSteps::DefineTraceParameter, IndexedTrace(c), c.ValueText()); }
void Select(TCall& c) { RemoteSteps::SelectTrace(c.Channel(), IndexedTraceNumber(c)); }
void SourcePortGet(TCall& c) { c.ReturnLong(IndexedTrace(c).SPort + 1); }
// Ports 1..16 the program has; any other number is refused (with the
// reason for a port the program lacks) before the trace is touched.
void SourcePortPut(TCall& c) { RunRemoteStep(RemoteSteps::SetTraceSourcePort, IndexedTrace(c), c.ValueLong()); }

// --- Data arrays ------------------------------------------------------------------------------
// Where the text query answers nothing (a memory array of a trace without
// memory) the member fails with the same reason.
template <TTraceArray Kind, bool Indexed>
void DataGet(TCall& c) {
  TMeasurement& t = Indexed ? IndexedTrace(c) : SelectedTrace(c);
  std::vector<double> values;
  std::string why;
  RaiseRemoteStep(RemoteSteps::TraceArray(t, Kind, values, &why), why);
  c.ReturnDoubles(values);
}

// Written back as the text command does: a count other than twice the
// point count, a memory array for a trace without memory, or an element
// that is no number is refused and the trace stays as it was.
template <TTraceArray Kind, bool Indexed>
void DataPut(TCall& c) {
  TMeasurement& t = Indexed ? IndexedTrace(c) : SelectedTrace(c);
  std::vector<double> values;
  VariantToDoubleVector(c.ValueVariant(), values);
  std::string why;
  const int32_t status = RemoteSteps::SetTraceArray(t, Kind, values, &why);
  RaiseRemoteStep(status, why);
}

template <TTraceArray Kind, bool Indexed>
constexpr TMember DataMember(const char* name, DISPID id, const char* twin) {
  return Prop(name, id, TArg::Variant).DispExPut().Twin(twin).Bind(DataGet<Kind, Indexed>, DataPut<Kind, Indexed>);
}

// --- Selected trace ---------------------------------------------------------------------------
void FormatGet(TCall& c) { c.ReturnText(SelectedTrace(c).GetFormatMnemonic()); }
void FormatPut(TCall& c) {
  std::string why;
  RaiseRemoteStep(TraceRemote::SetTraceFormat(SelectedTrace(c), c.ValueText(), why), why);
}
void MathGet(TCall& c) { c.ReturnText(SelectedTrace(c).GetDataMathMnemonic()); }
void MathPut(TCall& c) { RunRemoteStep(RemoteSteps::SetTraceDataMath, SelectedTrace(c), c.ValueText()); }
void Memorize(TCall& c) { RemoteSteps::MemorizeTrace(SelectedTrace(c)); }
void DeleteMemory(TCall& c) { RemoteSteps::DeleteTraceMemory(SelectedTrace(c)); }
void ApertureGet(TCall& c) { c.ReturnDouble(SelectedTrace(c).SmoAperture); }
void AperturePut(TCall& c) { SelectedTrace(c).SetSmoAperture(c.ValueDouble()); }
void SmoothingGet(TCall& c) { c.ReturnBool(SelectedTrace(c).Smoothing); }
void SmoothingPut(TCall& c) { SelectedTrace(c).SetSmoothing(c.ValueBool()); }
void ConversionGet(TCall& c) { c.ReturnText(SelectedTrace(c).GetConversionMnemonic()); }
void ConversionPut(TCall& c) { SelectedTrace(c).SetConversionMnemonic(c.ValueText()); }
void ConversionStateGet(TCall& c) { c.ReturnBool(SelectedTrace(c).ConversionOn); }
void ConversionStatePut(TCall& c) { SelectedTrace(c).SetConversionOn(c.ValueBool()); }
void DelayGet(TCall& c) { c.ReturnDouble(SelectedTrace(c).ElectricalDelay); }
void DelayPut(TCall& c) { SelectedTrace(c).SetElectricalDelay(c.ValueDouble()); }
void PhaseGet(TCall& c) { c.ReturnDouble(SelectedTrace(c).PhaseOffset); }
void PhasePut(TCall& c) { SelectedTrace(c).SetPhaseOffset(c.ValueDouble()); }
void MaxHoldGet(TCall& c) { c.ReturnBool(SelectedTrace(c).IsMaxHold()); }
// On: max hold; off: no hold at all.
void MaxHoldPut(TCall& c) {
  TMeasurement& t = SelectedTrace(c);
  if (c.ValueBool())
    t.SetMaxHold();
  else
    t.SetHoldType(0);
}

constexpr TMember kCalculate[] = {
    Child("PARameter", 201, "ISCPI_CALCulate_PARameter")
        .Opt("Tr")
        .Check(TCheck::TraceOfChannel, 202, kTraceRange)
        .Into(1),
    Child("SELected", 202, "ISCPI_CALCulate_SELected"),
    Child("FSIMulator", 203, "ISCPI_CALCulate_FSIMulator"),
    Child("TRACe", 204, "ISCPI_CALCulate_TRACe").Opt("Tr").Check(TCheck::TraceOfChannel, 202, kTraceRange).Into(1),
};

constexpr TMember kParameter[] = {
    Prop("COUNt", 201, TArg::Long).Twin("CALCulate#:PARameter:COUNt").Bind(CountGet, CountPut),
    Prop("DEFine", 202, TArg::Text).Twin("CALCulate#:PARameter#:DEFine").Bind(DefineGet, DefinePut),
    Method("SELect", 203).Twin("CALCulate#:PARameter#:SELect").Bind(Select),
    Prop("SPORt", 204, TArg::Long).Twin("CALCulate#:PARameter#:SPORt").Bind(SourcePortGet, SourcePortPut),
};

constexpr TMember kTrace[] = {
    Child("DATA", 201, "ISCPI_CALCulate_TRACe_DATA"),
};

constexpr TMember kTraceData[] = {
    DataMember<TTraceArray::Formatted, true>("FDATa", 201, "CALCulate#:TRACe#:DATA:FDATa"),
    DataMember<TTraceArray::FormattedMemory, true>("FMEMory", 202, "CALCulate#:TRACe#:DATA:FMEMory"),
    DataMember<TTraceArray::Data, true>("SDATa", 203, "CALCulate#:TRACe#:DATA:SDATa"),
    DataMember<TTraceArray::DataMemory, true>("SMEMory", 204, "CALCulate#:TRACe#:DATA:SMEMory"),
};

constexpr TMember kSelected[] = {
    Prop("FORMat", 201, TArg::Text).Twin("CALCulate#[:SELected]:FORMat").Bind(FormatGet, FormatPut),
    Child("DATA", 202, "ISCPI_CALCulate_SELected_DATA"),
    Child("LIMit", 203, "ISCPI_CALCulate_SELected_LIMit"),
    Child("MARKer", 204, "ISCPI_CALCulate_SELected_MARKer")
        .Opt("Mk")
        .Check(TCheck::Range, 203, "Marker index out of range")
        .Range(1, 16)
        .Into(1),
    Child("MATH", 205, "ISCPI_CALCulate_SELected_MATH"),
    Child("MSTatistics", 206, "ISCPI_CALCulate_SELected_MSTatistics"),
    Child("SMOothing", 207, "ISCPI_CALCulate_SELected_SMOothing"),
    Child("RLIMit", 208, "ISCPI_CALCulate_SELected_RLIMit"),
    Child("CORRection", 209, "ISCPI_CALCulate_SELected_CORRection"),
    Child("FILTer", 210, "ISCPI_CALCulate_SELected_FILTer"),
    Child("FUNCtion", 211, "ISCPI_CALCulate_SELected_FUNCtion"),
    Child("TRANsform", 212, "ISCPI_CALCulate_SELected_TRANsform"),
    Child("CONVersion", 213, "ISCPI_CALCulate_SELected_CONVersion"),
    Child("MAXHold", 214, "ISCPI_CALCulate_SELected_MAXhold"),
};

constexpr TMember kSelectedData[] = {
    DataMember<TTraceArray::Formatted, false>("FDATa", 201, "CALCulate#[:SELected]:DATA:FDATa"),
    DataMember<TTraceArray::FormattedMemory, false>("FMEMory", 202, "CALCulate#[:SELected]:DATA:FMEMory"),
    DataMember<TTraceArray::Data, false>("SDATa", 203, "CALCulate#[:SELected]:DATA:SDATa"),
    DataMember<TTraceArray::DataMemory, false>("SMEMory", 204, "CALCulate#[:SELected]:DATA:SMEMory"),
};

constexpr TMember kMath[] = {
    Prop("FUNCtion", 201, TArg::Text).Twin("CALCulate#[:SELected]:MATH:FUNCtion").Bind(MathGet, MathPut),
    Method("MEMorize", 202).Twin("CALCulate#[:SELected]:MATH:MEMorize").Bind(Memorize),
    Method("DELete", 203).DispEx().Twin("CALCulate#[:SELected]:MATH:DELete").Bind(DeleteMemory),
};

constexpr TMember kSmoothing[] = {
    Prop("APERture", 201, TArg::Double).Twin("CALCulate#[:SELected]:SMOothing:APERture").Bind(ApertureGet, AperturePut),
    Prop("STATe", 202, TArg::Bool).Twin("CALCulate#[:SELected]:SMOothing[:STATe]").Bind(SmoothingGet, SmoothingPut),
};

constexpr TMember kConversion[] = {
    Prop("FUNCtion", 201, TArg::Text)
        .Twin("CALCulate#[:SELected]:CONVersion:FUNCtion")
        .Bind(ConversionGet, ConversionPut),
    Prop("STATe", 202, TArg::Bool)
        .Twin("CALCulate#[:SELected]:CONVersion[:STATe]")
        .Bind(ConversionStateGet, ConversionStatePut),
};

constexpr TMember kCorrection[] = {
    Child("EDELay", 201, "ISCPI_CALCulate_SELected_CORRection_EDELay"),
    Child("OFFSet", 202, "ISCPI_CALCulate_SELected_CORRection_OFFSet"),
};

constexpr TMember kDelay[] = {
    Prop("TIME", 201, TArg::Double).Twin("CALCulate#[:SELected]:CORRection:EDELay:TIME").Bind(DelayGet, DelayPut),
};

constexpr TMember kOffset[] = {
    Prop("PHASe", 201, TArg::Double).Twin("CALCulate#[:SELected]:CORRection:OFFSet:PHASe").Bind(PhaseGet, PhasePut),
};

constexpr TMember kMaxHold[] = {
    Prop("STATe", 201, TArg::Bool).Bind(MaxHoldGet, MaxHoldPut),
};

constexpr TInterface kInterfaces[] = {
    Interface("ISCPI_CALCulate", kCalculate),
    Interface("ISCPI_CALCulate_PARameter", kParameter),
    Interface("ISCPI_CALCulate_TRACe", kTrace),
    Interface("ISCPI_CALCulate_TRACe_DATA", kTraceData),
    Interface("ISCPI_CALCulate_SELected", kSelected),
    Interface("ISCPI_CALCulate_SELected_DATA", kSelectedData),
    Interface("ISCPI_CALCulate_SELected_MATH", kMath),
    Interface("ISCPI_CALCulate_SELected_SMOothing", kSmoothing),
    Interface("ISCPI_CALCulate_SELected_CONVersion", kConversion),
    Interface("ISCPI_CALCulate_SELected_CORRection", kCorrection),
    Interface("ISCPI_CALCulate_SELected_CORRection_EDELay", kDelay),
    Interface("ISCPI_CALCulate_SELected_CORRection_OFFSet", kOffset),
    Interface("ISCPI_CALCulate_SELected_MAXhold", kMaxHold, kClassCreatable),
};

}  // namespace

extern const TSubtree SubtreeCALCulate = Subtree(kInterfaces);

}  // namespace ovra::tlb
