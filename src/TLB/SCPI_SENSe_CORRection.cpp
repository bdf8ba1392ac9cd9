// The SENSe:CORRection branch of one channel: user correction, error
// coefficients and collection methods, port extension and the cable
// settings of the distance transform. COLLect, IMPedance and RECeiver are
// declared with the calibration acquisition objects.
//
// Each member takes the steps of its text command (SCPI/RemoteCalibration
// Steps.h) and differs where its interface does: ports 1..16 checked as
// the tree checks them, an error-term name of any case, the method
// members' pairs given as arrays, the
// port-extension members selecting their port for editing.
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "SCPI/RemoteCalibrationSteps.h"
#include "TLB/AutomationObject.h"
#include "TLB/CalibrationMembers.h"
#include "TLB/MatlabHelper.h"
#include "TLB/TreeModel.h"
#include "calibration/CalibratorDM.h"
#include "channel/Range.h"
#include "core/EAbort.h"
#include "display/RangeViewFrame.h"
#include "trace/MeasureList.h"
#include "trace/Measurement.h"

namespace ovra::tlb {

namespace {

using namespace ovra::automation;
using RemoteSteps::TMethodSelection;

// --- Correction state, clearing, the kind of a trace ------------------------------------

// The switch is instrument-wide; the object's channel has to be there.
void StateGet(TCall& c) {
  ChannelCalibr(c);
  c.ReturnBool(RemoteSteps::CorrectionOn());
}
void StatePut(TCall& c) {
  ChannelCalibr(c);
  RemoteSteps::SetCorrectionOn(c.ValueBool());
}
void Clear(TCall& c) {
  ChannelCalibr(c);
  RemoteSteps::ClearChannelCalibration(c.Channel());
}
// The kind, receiver port and source port of trace Tr as a record of three
// elements.
void TypeGet(TCall& c) {
  TCalibr& store = ChannelCalibr(c);
  const int32_t tr = c.Long(0);
  TMeasureList& traces = ChannelTraces(c);
  if (tr < 1 || tr > traces.Count()) OVRA_ABORT("Trace index out of range", 202);
  const TMeasurement* trace = traces.GetItem(tr - 1);
  if (!trace) OVRA_ABORT("Trace index out of range", 202);
  const std::string text = RemoteSteps::TraceCalibrationText(store, *trace);
  // "KIND,receiver,source"
  const size_t a = text.find(','), b = text.find(',', a == std::string::npos ? a : a + 1);
  std::vector<TVariant> record;
  record.push_back(TVariant::Text(text.substr(0, a)));
  record.push_back(TVariant::Long(a == std::string::npos ? 0 : std::atoi(text.c_str() + a + 1)));
  record.push_back(TVariant::Long(b == std::string::npos ? 0 : std::atoi(text.c_str() + b + 1)));
  c.ReturnVariant(TVariant::Array(TSafeArray::FromVariants(std::move(record))));
}

// --- Error coefficients -------------------------------------------------------------------

// The term named by Str for pair (Rpt, Spt): ports outside 1..16 are 114,
// a port the program lacks 222 (the one port check); a name none of the
// six, or one that does not fit the pair, 220; each with its reason.
TErrorTermName CheckedTerm(const TCall& c, int32_t& r, int32_t& s) {
  const std::optional<TErrorTermName> term = ErrorTermFromText(c.Text(0));
  const int32_t a = c.Long(1), b = c.Long(2);
  if (a < 1 || a > 16 || b < 1 || b > 16) OVRA_ABORT("Header suffix out of range", 114);
  if (!term) OVRA_ABORT("Parameter error: \"" + c.Text(0) + "\" is none of ER, ED, ES, ET, EX, EL", 220);
  std::string why;
  RaiseCalibrationStep(RemoteSteps::ErrorTermPairFault(*term, a, b, &why), why);
  r = a - 1;
  s = b - 1;
  return *term;
}
// The term written and not yet saved where there is one, else the pair's
// correction's; nothing without either.
void CoefficientGet(TCall& c) {
  TCalibr& store = ChannelCalibr(c);
  int32_t r = 0, s = 0;
  const TErrorTermName term = CheckedTerm(c, r, s);
  std::vector<double> out;
  std::string why;
  RemoteSteps::ErrorTermToList(store, term, r, s, out, why);
  c.ReturnDoubles(out);
}
// Writes the term as the text command does (kept for the pair's SAVE); the
// array's own errors apply, and a count other than a real and an imaginary
// part per point of the channel is 222 naming both.
void CoefficientPut(TCall& c) {
  TCalibr& store = ChannelCalibr(c);
  int32_t r = 0, s = 0;
  const TErrorTermName term = CheckedTerm(c, r, s);
  std::vector<double> values;
  VariantToDoubleVector(c.ValueVariant(), values);
  std::string why;
  RaiseCalibrationStep(RemoteSteps::WriteCoefficientTable(store, ChannelRange(c), term, r, s, values, why), why);
}
void CoefficientSave(TCall& c) { SaveCollectionOf(c, true); }

// (a, b) F1ST only.
void MethodEnhanced(TCall& c) { SelectMethodPair(c, TMethodSelection::EnhancedResponsePair); }
void MethodSolt1(TCall& c) { SelectMethodOnePort(c, TMethodSelection::FullOnePort); }
// (b, a) then (a, b) F2ST.
void MethodSolt2(TCall& c) { SelectMethodPair(c, TMethodSelection::FullTwoPortPair); }
void ResponseOpen(TCall& c) { SelectMethodOnePort(c, TMethodSelection::ResponseOpen); }
void ResponseShort(TCall& c) { SelectMethodOnePort(c, TMethodSelection::ResponseShort); }
void ResponseThru(TCall& c) { SelectMethodPair(c, TMethodSelection::ResponseThru); }

// --- Port extension ------------------------------------------------------------------------
// Every port member first selects its port for editing (the port-extension
// dialog shows it), then checks the loss point.

void ExtensionStateGet(TCall& c) { c.ReturnBool(ChannelRange(c).PortExtensionsEnabled); }
void ExtensionStatePut(TCall& c) { ChannelRange(c).SetPortExtensionEnabled(c.ValueBool()); }

TMultyRange& SelectedPort(TCall& c) {
  TMultyRange& range = ChannelRange(c);
  if (c.Index(1) < 0 || c.Index(1) > 15) OVRA_ABORT("Header suffix out of range", 114);
  RequireProgramPort(int64_t{c.Index(1)} + 1);
  range.SetExtensionPort(c.Index(1));
  return range;
}
int32_t LossPoint(int64_t number) {
  int32_t point = 0;
  RaiseCalibrationStep(RemoteSteps::LossPointFromNumber(number, point));
  return point;
}
using RemoteSteps::TExtensionValue;
void TimeGet(TCall& c) { c.ReturnDouble(RemoteSteps::GetExtensionValue(SelectedPort(c), c.Index(1), TExtensionValue::Time)); }
void TimePut(TCall& c) {
  RemoteSteps::SetExtensionValue(SelectedPort(c), c.Index(1), TExtensionValue::Time, c.ValueDouble());
}
void LdcGet(TCall& c) {
  c.ReturnDouble(RemoteSteps::GetExtensionValue(SelectedPort(c), c.Index(1), TExtensionValue::LossAtDC));
}
void LdcPut(TCall& c) {
  RemoteSteps::SetExtensionValue(SelectedPort(c), c.Index(1), TExtensionValue::LossAtDC, c.ValueDouble());
}
void PointValueGet(TCall& c, TExtensionValue what) {
  TMultyRange& range = SelectedPort(c);
  const int32_t point = LossPoint(c.Long(0));
  c.ReturnDouble(RemoteSteps::GetExtensionValue(range, c.Index(1), what, point));
}
void PointValuePut(TCall& c, TExtensionValue what) {
  TMultyRange& range = SelectedPort(c);
  const int32_t point = LossPoint(c.Long(0));
  RemoteSteps::SetExtensionValue(range, c.Index(1), what, c.ValueDouble(), point);
}
void LossGet(TCall& c) { PointValueGet(c, TExtensionValue::Loss); }
void LossPut(TCall& c) { PointValuePut(c, TExtensionValue::Loss); }
void FrequencyGet(TCall& c) { PointValueGet(c, TExtensionValue::Frequency); }
void FrequencyPut(TCall& c) { PointValuePut(c, TExtensionValue::Frequency); }
// The loss point is the object's third index (0 or 1).
void IncludeGet(TCall& c) {
  TMultyRange& range = SelectedPort(c);
  const int32_t point = LossPoint(int64_t{c.Index(2)} + 1);
  c.ReturnBool(RemoteSteps::GetExtensionLossIncluded(range, c.Index(1), point));
}
void IncludePut(TCall& c) {
  TMultyRange& range = SelectedPort(c);
  const int32_t point = LossPoint(int64_t{c.Index(2)} + 1);
  RemoteSteps::SetExtensionLossIncluded(range, c.Index(1), point, c.ValueBool());
}

// --- Cable settings of the distance read-out --------------------------------------------------
using RemoteSteps::TCableValue;
void CableStateGet(TCall& c) { c.ReturnBool(ChannelView(c).EnableCableLoss); }
void CableStatePut(TCall& c) { ChannelView(c).SetEnableCableLoss(c.ValueBool()); }
template <TCableValue What>
void CableGet(TCall& c) {
  c.ReturnDouble(RemoteSteps::GetCableValue(ChannelView(c), What));
}
template <TCableValue What>
void CablePut(TCall& c) {
  RemoteSteps::SetCableValue(ChannelView(c), What, c.ValueDouble());
}

constexpr TMember kCorrection[] = {
    Prop("STATe", 201, TArg::Bool).Twin("SENSe#:CORRection:STATe").Bind(StateGet, StatePut),
    Child("COLLect", 202, "ISCPI_SENSe_CORRection_COLLect"),
    Method("CLEar", 203).Twin("SENSe#:CORRection:CLEar").Bind(Clear),
    Child("COEFficient", 204, "ISCPI_SENSe_CORRection_COEFficient"),
    Child("EXTension", 205, "ISCPI_SENSe_CORRection_EXTension"),
    Child("IMPedance", 206, "ISCPI_SENSe_CORRection_IMPedance").Only(),
    Get("TYPE", 207, TArg::Variant).Opt("Tr").Twin("SENSe#:CORRection:TYPE#").Bind(TypeGet),
    Child("RECeiver", 208, "ISCPI_SENSe_CORRection_RECeiver").Opt("Pt").Into(1),
    Child("TRANsform", 209, "ISCPI_SENSe_CORRection_TRANsform"),
};

constexpr TMember kCoefficient[] = {
    Prop("DATA", 201, TArg::Variant)
        .Arg("Str", TArg::Text)
        .Arg("Rpt", TArg::Long)
        .Arg("Spt", TArg::Long)
        .Twin("SENSe#:CORRection:COEFficient[:DATA]").Bind(CoefficientGet, CoefficientPut),
    Child("METHod", 202, "ISCPI_SENSe_CORRection_COEFficient_METHod"),
    Method("SAVE", 203).Twin("SENSe#:CORRection:COEFficient:SAVE").Bind(CoefficientSave),
};

constexpr TMember kCoefficientMethod[] = {
    Put("ERESponse", 201, TArg::Variant).Twin("SENSe#:CORRection:COEFficient:METHod:ERESponse").Bind(MethodEnhanced),
    Child("RESPonse", 202, "ISCPI_SENSe_CORRection_COEFficient_METHod_RESPonse"),
    Put("SOLT1", 203, TArg::Long).Twin("SENSe#:CORRection:COEFficient:METHod:SOLT1").Bind(MethodSolt1),
    Put("SOLT2", 204, TArg::Variant).Twin("SENSe#:CORRection:COEFficient:METHod:SOLT2").Bind(MethodSolt2),
};

constexpr TMember kCoefficientResponse[] = {
    Put("OPEN", 201, TArg::Long).Twin("SENSe#:CORRection:COEFficient:METHod[:RESPonse]:OPEN").Bind(ResponseOpen),
    Put("SHORt", 202, TArg::Long).Twin("SENSe#:CORRection:COEFficient:METHod[:RESPonse]:SHORt").Bind(ResponseShort),
    Put("THRU", 203, TArg::Variant).Twin("SENSe#:CORRection:COEFficient:METHod[:RESPonse]:THRU").Bind(ResponseThru),
};

constexpr TMember kExtension[] = {
    Child("PORT", 201, "ISCPI_SENSe_CORRection_EXTension_PORT").Opt("Pt").Into(1),
    Prop("STATe", 202, TArg::Bool).Twin("SENSe#:CORRection:EXTension[:STATe]").Bind(ExtensionStateGet, ExtensionStatePut),
};

constexpr TMember kExtensionPort[] = {
    Prop("TIME", 201, TArg::Double).Twin("SENSe#:CORRection:EXTension:PORT#:TIME").Bind(TimeGet, TimePut),
    Child("INCLude", 202, "ISCPI_SENSe_CORRection_EXTension_PORT_INCLude").Opt("Il").Into(2),
    Prop("LDC", 203, TArg::Double).Twin("SENSe#:CORRection:EXTension:PORT#:LDC").Bind(LdcGet, LdcPut),
    Prop("LOSS", 204, TArg::Double).Arg("Ls", TArg::Long).Twin("SENSe#:CORRection:EXTension:PORT#:LOSS#").Bind(LossGet, LossPut),
    Prop("FREQuency", 205, TArg::Double).Arg("Fq", TArg::Long).Twin("SENSe#:CORRection:EXTension:PORT#:FREQuency#").Bind(FrequencyGet, FrequencyPut),
};

constexpr TMember kExtensionInclude[] = {
    Prop("STATe", 201, TArg::Bool).Twin("SENSe#:CORRection:EXTension:PORT#:INCLude#[:STATe]").Bind(IncludeGet, IncludePut),
};

constexpr TMember kTransform[] = {
    Child("DISTance", 201, "ISCPI_SENSe_CORRection_TRANsform_DISTance"),
};

constexpr TMember kTransformDistance[] = {
    Prop("STATe", 201, TArg::Bool).DispEx().Twin("SENSe#:CORRection:TRANsform:TIME:STATe").Bind(CableStateGet, CableStatePut),
    Prop("RVELocity", 202, TArg::Double).DispEx().Twin("SENSe#:CORRection:TRANsform:TIME:RVELocity").Bind(CableGet<TCableValue::VelocityFactor>, CablePut<TCableValue::VelocityFactor>),
    Prop("LOSS", 203, TArg::Double).DispEx().Twin("SENSe#:CORRection:TRANsform:TIME:LOSS").Bind(CableGet<TCableValue::Loss>, CablePut<TCableValue::Loss>),
    Prop("FREQuency", 204, TArg::Double).DispEx().Twin("SENSe#:CORRection:TRANsform:TIME:FREQuency").Bind(CableGet<TCableValue::Frequency>, CablePut<TCableValue::Frequency>),
};

constexpr TInterface kInterfaces[] = {
    Interface("ISCPI_SENSe_CORRection", kCorrection),
    Interface("ISCPI_SENSe_CORRection_COEFficient", kCoefficient),
    Interface("ISCPI_SENSe_CORRection_COEFficient_METHod", kCoefficientMethod),
    Interface("ISCPI_SENSe_CORRection_COEFficient_METHod_RESPonse", kCoefficientResponse),
    Interface("ISCPI_SENSe_CORRection_EXTension", kExtension),
    Interface("ISCPI_SENSe_CORRection_EXTension_PORT", kExtensionPort),
    Interface("ISCPI_SENSe_CORRection_EXTension_PORT_INCLude", kExtensionInclude),
    Interface("ISCPI_SENSe_CORRection_TRANsform", kTransform, kClassCreatable),
    Interface("ISCPI_SENSe_CORRection_TRANsform_DISTance", kTransformDistance, kClassCreatable),
};

}  // namespace

extern const TSubtree SubtreeSENSeCorrection = Subtree(kInterfaces);

}  // namespace ovra::tlb
