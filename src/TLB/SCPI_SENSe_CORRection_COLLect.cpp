// The calibration acquisition branch (SENSe:CORRection:COLLect with the
// kit, IMPedance and RECeiver objects) and the automatic calibration module
// objects below COLLect:ECAL.
//
// Each member takes the steps of its text command (SCPI/RemoteCalibration
// Steps.h). Ports are numbers 1..16, receiver first in a pair. Unlike the
// text commands, these members find their kit standard by the object's
// index, and the raw standard data travel only for port 1 and the THRU of
// receiver 2 and source 1.
#include <algorithm>
#include <string>
#include <vector>

#include "SCPI/RemoteCalibrationSteps.h"
#include "SCPI/RemoteRefusal.h"
#include "SCPI/RemoteSystemSteps.h"
#include "TLB/AutomationObject.h"
#include "TLB/CalibrationMembers.h"
#include "TLB/MatlabHelper.h"
#include "TLB/TreeModel.h"
#include "calibration/CalibratorDM.h"
#include "calibration/Tavex/ECalUnit.h"
#include "calkit/CalStd.h"
#include "core/EAbort.h"

namespace ovra::tlb {

namespace {

using namespace ovra::automation;
using RemoteSteps::TKitValue;
using RemoteSteps::TMethodSelection;

// --- Collection methods and acquisitions ----------------------------------------------



void CollectClear(TCall& c) { RemoteSteps::ClearCollection(ChannelCalibr(c)); }
// A SAVE without a method or lacking a standard is an error (200) naming
// what is missing; it changes nothing.
void CollectSave(TCall& c) { SaveCollectionOf(c); }
// Answers the name of the collection method now selected for the object's channel; the method
// objects themselves are write-only, so this is how a script reads the choice back.
void MethodType(TCall& c) { c.ReturnText(RemoteSteps::CollectMethodText(ChannelCalibr(c))); }
// Enhanced response takes a port pair, as do SOLT2 and the THRU response, so it goes through
// SelectMethodPair; the methods that concern a single port go through SelectMethodOnePort.
void MethodEnhanced(TCall& c) { SelectMethodPair(c, TMethodSelection::EnhancedResponsePair); }
void MethodSolt1(TCall& c) { SelectMethodOnePort(c, TMethodSelection::FullOnePort); }
void MethodSolt2(TCall& c) { SelectMethodPair(c, TMethodSelection::FullTwoPort); }
// The response methods differ from SOLT1 only in the selection constant. Choosing one measures
// nothing; the sweeps come from the ACQuire members.
void ResponseOpen(TCall& c) { SelectMethodOnePort(c, TMethodSelection::ResponseOpen); }
void ResponseShort(TCall& c) { SelectMethodOnePort(c, TMethodSelection::ResponseShort); }
void ResponseThru(TCall& c) { SelectMethodPair(c, TMethodSelection::ResponseThru); }

// The measurement blocks in the wait form's message loop; one that was
// cancelled or failed (an analyzer lost) files nothing and is an error.
void AcquireOnePort(TCall& c, int32_t standard) {
  // The result is dropped on purpose: the call stands here so that a channel it refuses is
  // reported before the port value is read and before any measurement starts.
  ChannelCalibr(c);
  // The script gives a port number from 1, while the acquisition steps work with indexes from 0,
  // so port 1 becomes index 0.
  const int32_t p = PortIndexOf(c.ValueLong());
  std::string why;
  // A one-port standard has no separate source, so the same index is passed as receiver and as
  // source. The step's result and its reason go together into RaiseCalibrationStep, which turns a
  // failure into the script's error.
  RaiseCalibrationStep(RemoteSteps::AcquireStandard(c.Channel(), standard, p, p, &why), why);
}
// These use the kAcquire constants, which name what to measure. The stored sweeps further down are
// addressed with the kStd constants; the two sets belong to different steps and must not be mixed.
void AcquireLoad(TCall& c) { AcquireOnePort(c, RemoteSteps::kAcquireLoad); }
void AcquireOpen(TCall& c) { AcquireOnePort(c, RemoteSteps::kAcquireOpen); }
void AcquireShort(TCall& c) { AcquireOnePort(c, RemoteSteps::kAcquireShort); }
// Receiver first; each value minus 1 truncated toward zero.
void AcquireThru(TCall& c) {
  // Called for its checks alone, as in AcquireOnePort; the measurement itself is given
  // c.Channel().
  ChannelCalibr(c);
  int32_t r = 0, s = 0;
  // Fills r and s with indexes from 0, receiver in r. The pair 2,1 gives r = 1 and s = 0.
  ReadTwoPortIndexes(c.ValueVariant(), r, s);
  std::string why;
  // The pair check wants port numbers, so 1 is added back, and it writes the accepted pair into r
  // and s again. Widening to 64 bits before the addition keeps the largest 32-bit index from
  // overflowing. For r = 1, s = 0 it receives 2 and 1.
  RaiseCalibrationStep(RemoteSteps::PortPairFromNumbers(int64_t{r} + 1, int64_t{s} + 1, r, s, &why), why);
  // Reached only when the pair was accepted, so a refused pair never starts a sweep.
  RaiseCalibrationStep(RemoteSteps::AcquireStandard(c.Channel(), RemoteSteps::kAcquireThru, r, s, &why), why);
}
// Bound wherever a member has to exist without having an effect. It neither reads the value nor
// checks the arguments, and when bound as a get it sets no result.
void Accepted(TCall&) {}

// --- Measured standard sweeps ------------------------------------------------------------
// Only the one-port standards of port 1 and the THRU of receiver 2 and
// source 1 travel; other ports are 222.

void CheckOnePort(const TCall& c) {
  // Long(0) is the port number as the script wrote it, counted from 1. Passing this check is what
  // allows the callers to use the fixed indexes 0, 0 afterwards.
  if (c.Long(0) != 1)
    OVRA_ABORT("Data out of range: these members carry the standards of port 1 only (" + std::to_string(c.Long(0)) +
                   " given)",
               222);
}
// Shared by the LOAD, OPEN and SHORt gets. The channel is resolved before the port is checked, so
// when both are wrong the channel's error is the one raised.
void OnePortSweepGet(TCall& c, int32_t standard) {
  TCalibr& store = ChannelCalibr(c);
  CheckOnePort(c);
  std::vector<double> out;
  // Indexes 0, 0 are port 1 as receiver and source. This step supplies no reason text, so a
  // failure is raised from the result alone.
  RaiseCalibrationStep(RemoteSteps::StandardSweepToList(store, standard, 0, 0, out));
  c.ReturnDoubles(out);
}
// A real and an imaginary part for each of the channel's points; another
// count is refused naming both.
void SweepPut(TCall& c, int32_t standard, int32_t r, int32_t s) {
  // Resolved before the value is converted, so a refused channel is reported ahead of malformed
  // data.
  TCalibr& store = ChannelCalibr(c);
  std::vector<double> values;
  VariantToDoubleVector(c.ValueVariant(), values);
  std::string why;
  // The channel's range is passed along because it decides how many values are right: a channel of
  // 201 points needs 402 numbers. The port indexes come from the caller, which must have checked
  // the port arguments already.
  RaiseCalibrationStep(RemoteSteps::StandardSweepFromList(store, ChannelRange(c), standard, r, s, values, why), why);
}
// Here the port check comes first and SweepPut resolves the channel afterwards, the reverse of
// OnePortSweepGet. With both wrong, a put therefore reports the port.
void OnePortSweepPut(TCall& c, int32_t standard) {
  CheckOnePort(c);
  SweepPut(c, standard, 0, 0);
}
// The kStd constant picks the slot among the channel's stored standards; a get and its put must
// name the same one, or a script would not read back what it wrote.
void LoadGet(TCall& c) { OnePortSweepGet(c, kStdLoad); }
void LoadPut(TCall& c) { OnePortSweepPut(c, kStdLoad); }
void OpenGet(TCall& c) { OnePortSweepGet(c, kStdOpen); }
void OpenPut(TCall& c) { OnePortSweepPut(c, kStdOpen); }
void ShortGet(TCall& c) { OnePortSweepGet(c, kStdShort); }
void ShortPut(TCall& c) { OnePortSweepPut(c, kStdShort); }

// The order of the arguments matters: receiver 2 with source 1 passes, while 1,2 is refused with
// 222 like any other pair.
void CheckThruPair(const TCall& c) {
  if (c.Long(0) != 2 || c.Long(1) != 1)
    OVRA_ABORT("Data out of range: these members carry the THRU of ports 2,1 only (" + std::to_string(c.Long(0)) +
                   "," + std::to_string(c.Long(1)) + " given)",
               222);
  // The right pair of arguments does not yet mean that port 2 exists, so the common port check is
  // run for it as well. It takes the number as a double, counted from 1.
  RunRemoteStep(RemoteSteps::ProgramPortPresent, 2.0);
}
// Serves both THRU sweeps, the match and the transmission; the standard constant tells them apart.
void ThruSweepGet(TCall& c, int32_t standard) {
  TCalibr& store = ChannelCalibr(c);
  CheckThruPair(c);
  std::vector<double> out;
  // Receiver index 1 and source index 0 are the ports 2 and 1 that CheckThruPair has just insisted
  // on. If the permitted pair changes, these indexes and those in ThruSweepPut have to change with
  // it.
  RaiseCalibrationStep(RemoteSteps::StandardSweepToList(store, standard, 1, 0, out));
  c.ReturnDoubles(out);
}
// The pair is checked before SweepPut looks at the channel or the data, so a wrong pair leaves the
// stored sweeps alone.
void ThruSweepPut(TCall& c, int32_t standard) {
  CheckThruPair(c);
  SweepPut(c, standard, 1, 0);
}
// The match and the transmission of one THRU are kept as separate standards, so writing one of
// them does not fill the other.
void MatchGet(TCall& c) { ThruSweepGet(c, kStdThruMatch); }
void MatchPut(TCall& c) { ThruSweepPut(c, kStdThruMatch); }
void TransmissionGet(TCall& c) { ThruSweepGet(c, kStdThru); }
void TransmissionPut(TCall& c) { ThruSweepPut(c, kStdThru); }

// --- The selected calibration kit ------------------------------------------------------------
// The kit is one for the instrument; a standard object follows later kit
// selections (its slot is looked up at each call).

void KitLabelGet(TCall& c) { c.ReturnText(RemoteSteps::SelectedKitLabel()); }
// Acts on whichever kit is selected at the moment of the call; no channel is involved, since the
// selection is shared by all of them.
void KitLabelPut(TCall& c) { RemoteSteps::SetSelectedKitLabel(c.ValueText()); }
// Resets only the selected kit, so a script that wants another one reset has to select that kit
// first.
void KitReset(TCall&) { RaiseCalibrationStep(RemoteSteps::ResetSelectedKit()); }
void KitSelectGet(TCall& c) { c.ReturnLong(RemoteSteps::SelectedKitNumber()); }
// An invalid kit number is ignored.
void KitSelectPut(TCall& c) { RaiseCalibrationStep(RemoteSteps::SelectKitNumber(c.ValueLong())); }

// The order gets answer the fixed numbers of the text queries.
void OrderLoad(TCall& c) { c.ReturnLong(RemoteSteps::StandardOrderNumber(2)); }
// The argument is the position in a fixed order: short 0, open 1, load 2, THRU 3. The port
// arguments the members declare are not read, and the puts are bound to Accepted, so a write does
// not alter what is answered.
void OrderOpen(TCall& c) { c.ReturnLong(RemoteSteps::StandardOrderNumber(1)); }
void OrderShort(TCall& c) { c.ReturnLong(RemoteSteps::StandardOrderNumber(0)); }
void OrderThru(TCall& c) { c.ReturnLong(RemoteSteps::StandardOrderNumber(3)); }

// Common entry of the standard members. It returns a reference, so the setters change the selected
// kit's own standard and not a copy.
TCalStd& Standard(const TCall& c) {
  // Index(0) is the number given to the STAN object, which its table entry limits to 1..4. A null
  // result becomes error 200 here, so callers can use the reference without a test.
  TCalStd* s = RemoteSteps::SelectedKitStandard(c.Index(0));
  if (!s) OVRA_ABORT("Execution error", 200);
  return *s;
}

// The value is a template parameter because Bind takes a handler that receives only the call. Each
// instantiation in kStandard, such as KitValueGet<TKitValue::C0>, is thus a handler of its own.
template <TKitValue What>
void KitValueGet(TCall& c) {
  // Standard raises before GetKitValue runs if the kit has no such standard.
  c.ReturnDouble(RemoteSteps::GetKitValue(Standard(c), What));
}
// Must be instantiated with the same TKitValue as the get beside it in kStandard, since nothing
// else ties the two together.
template <TKitValue What>
void KitValuePut(TCall& c) {
  RemoteSteps::SetKitValue(Standard(c), What, c.ValueDouble());
}

void ArbitraryGet(TCall& c) {
  // Only the lookup's error matters here: a missing standard still raises 200, while an existing
  // one answers the constant 0. The put is Accepted, so a written value is not kept.
  Standard(c);
  c.ReturnDouble(0.0);
}
void StandardLabelGet(TCall& c) { c.ReturnText(Standard(c).Name); }
// The label is read straight from the Name field but written through the step, the same one-sided
// pattern as HWRatio, Fmax and Fmin with their setters.
void StandardLabelPut(TCall& c) { RemoteSteps::SetStandardLabel(Standard(c), c.ValueText()); }
// The name follows from the object's index alone. The kit is not consulted, so unlike its
// neighbours this get does not pass through the lookup that raises 200.
void StandardTypeGet(TCall& c) { c.ReturnText(RemoteSteps::StandardTypeName(c.Index(0))); }
void MediaGet(TCall& c) { c.ReturnText(RemoteSteps::StandardMediaText(Standard(c))); }
// "COAX..." or "WAVE..." in any case; any other text changes nothing.
void MediaPut(TCall& c) {
  // Looked up before the text is examined, so a missing standard is reported whatever text was
  // given.
  TCalStd& standard = Standard(c);
  RequireOneOf(c.ValueText(), {"COAX", "WAVE"});
  RemoteSteps::SetStandardMediaText(standard, c.ValueText());
}
// Read from the field directly, while the put goes through SetHWRatio; new code should also write
// through the setter and leave the field alone.
void HwRatioGet(TCall& c) { c.ReturnDouble(Standard(c).HWRatio); }
void HwRatioPut(TCall& c) { Standard(c).SetHWRatio(c.ValueDouble()); }
// Fmax and Fmin travel exactly as the standard holds them, with no unit conversion in either
// direction.
void FmaxGet(TCall& c) { c.ReturnDouble(Standard(c).Fmax); }
void FmaxPut(TCall& c) { Standard(c).SetFmax(c.ValueDouble()); }
void FminGet(TCall& c) { c.ReturnDouble(Standard(c).Fmin); }
void FminPut(TCall& c) { Standard(c).SetFmin(c.ValueDouble()); }

// Impedance belongs to no channel: neither handler asks for one, and the text header has no
// channel suffix.
void ImpedanceGet(TCall& c) { c.ReturnDouble(RemoteSteps::SystemImpedance()); }
void ImpedancePut(TCall& c) { RemoteSteps::SetSystemImpedance(c.ValueDouble()); }

// A constant answer. The put is Accepted, so after writing true the state still reads false.
void ReceiverStateGet(TCall& c) { c.ReturnBool(false); }

// --- The automatic calibration module ----------------------------------------------------------
// A calibration or orientation that does not complete is an error (200);
// ports outside 1..16 never reach the module.

void InformationGet(TCall& c) {
  // Two strings are kept apart: text is returned on success, why only feeds the error when the
  // module gives no information.
  std::string text, why;
  RaiseCalibrationStep(RemoteSteps::ModuleInformation(text, &why), why);
  c.ReturnText(text);
}
// An analyzer port 1..16 (220 outside) that the program has
// (the one port check, 222 with the reason).
int32_t AnalyzerPort(int32_t number) {
  // The plain range test comes first, so 0 or 17 gives 220 and never gets as far as the 222 check
  // below.
  if (number < 1 || number > 16)
    OVRA_ABORT("Parameter error: a port is one of 1 to 16 (" + std::to_string(number) + " given)", 220);
  // Tests a number within 1..16 against the ports the program really has; the step takes its
  // number as a double.
  RunRemoteStep(RemoteSteps::ProgramPortPresent, static_cast<double>(number));
  // Callers receive an index from 0: port 16 comes back as 15.
  return number - 1;
}
void PathGet(TCall& c) {
  // Validated before Module() is called, so a bad port number is reported without asking for the
  // module.
  const int32_t p = AnalyzerPort(c.Long(0));
  // GetPath answers a module port counted from 0, and 1 is added for the script: index 0 reads as
  // 1.
  c.ReturnLong(Module().GetPath(p) + 1);
}
// The module port is kept within the module's ports.
void PathPut(TCall& c) {
  // The two numbers are treated differently: a wrong analyzer port is an error, while a wrong
  // module port is quietly moved into range.
  const int32_t p = AnalyzerPort(c.Long(0));
  TECal& m = Module();
  // The inner max keeps the upper bound at 1 or more, because std::clamp is undefined when the
  // upper bound lies below the lower one, as with a port count of 0. On a two-port module the
  // value 5 becomes 2 and the value 0 becomes 1.
  const int64_t port = std::clamp<int64_t>(c.ValueLong(), 1, std::max(1, m.GetPortCount()));
  // Back to an index from 0, so the clamped port 2 is stored as 1.
  m.SetPath(p, static_cast<int>(port - 1));
}
void ModuleSolt1(TCall& c) {
  // Called for its checks only, ahead of the port and the module run; the calibration is given
  // c.Channel().
  ChannelCalibr(c);
  const int32_t p = AnalyzerPort(c.ValueLong());
  std::string why;
  // A one-port calibration passes its index twice, the same convention as AcquireOnePort.
  RaiseCalibrationStep(RemoteSteps::AutomaticCalibration(c.Channel(), RemoteSteps::kAutoOnePort, p, p, &why), why);
}
void ModuleSolt2(TCall& c) {
  ChannelCalibr(c);
  int32_t r = 0, s = 0;
  ReadTwoPortIndexes(c.ValueVariant(), r, s);
  // The pair was read as indexes, so 1 is added to obtain numbers again. The returned index is not
  // needed; each port is tested singly before the two are judged as a pair.
  AnalyzerPort(r + 1);
  AnalyzerPort(s + 1);
  // A pair of one port twice: 220 with the reason.
  std::string why;
  RaiseCalibrationStep(RemoteSteps::PortPairFromNumbers(int64_t{r} + 1, int64_t{s} + 1, r, s, &why), why);
  // Runs only after both ports and their pairing were accepted, with r and s as
  // PortPairFromNumbers left them.
  RaiseCalibrationStep(RemoteSteps::AutomaticCalibration(c.Channel(), RemoteSteps::kAutoTwoPort, r, s, &why), why);
}
void CharacterizationGet(TCall& c) { c.ReturnText(Module().GetCharacterizationName()); }
// Exactly "CHAR0".."CHAR3"; anything else is 220 with the reason.
void CharacterizationPut(TCall& c) {
  // Fetched outside the refusable step, so an error from Module() itself is raised as it is and
  // not reported as a refused name.
  TECal& m = Module();
  std::string why;
  // RunRefusable turns a refusal by the setter into a result and a reason, which are then raised
  // like those of any other step.
  RaiseCalibrationStep(RemoteSteps::RunRefusable([&] { m.SetCharacterizationName(c.ValueText()); }, &why), why);
}
void OrientationStateGet(TCall& c) { c.ReturnBool(Module().AutoOrientation); }
// Sets the flag only; the orientation itself is run by OrientationExecute.
void OrientationStatePut(TCall& c) { Module().SetAutoOrientation(c.ValueBool()); }
void OrientationExecute(TCall& c) {
  int32_t r = 0, s = 0;
  // No channel is consulted here or below: orientation concerns the module and the two ports,
  // receiver first.
  ReadTwoPortIndexes(c.ValueVariant(), r, s);
  AnalyzerPort(r + 1);
  AnalyzerPort(s + 1);
  std::string why;
  // Uses the indexes as read; the two checks above only test them and do not change r or s.
  RaiseCalibrationStep(RemoteSteps::AutomaticOrientation(r, s, &why), why);
}
// Always false, and the put is Accepted, so a written state is not remembered.
void UserThruGet(TCall& c) { c.ReturnBool(false); }

// A Child names its interface by the same string under which kInterfaces lists the table, so a
// renamed interface has to be changed in both places.
constexpr TMember kCollect[] = {
    Child("ACQuire", 201, "ISCPI_SENSe_CORRection_COLLect_ACQuire"),
    Child("CKIT", 202, "ISCPI_SENSe_CORRection_COLLect_CKIT"),
    Child("METHod", 203, "ISCPI_SENSe_CORRection_COLLect_METHod"),
    Method("CLEar", 204).Twin("SENSe#:CORRection:COLLect:CLEar").Bind(CollectClear),
    Method("SAVE", 205).Twin("SENSe#:CORRection:COLLect:SAVE").Bind(CollectSave),
    Child("DATA", 206, "ISCPI_SENSe_CORRection_COLLect_DATA"),
    Child("ECAL", 207, "ISCPI_SENSe_CORRection_COLLect_ECAL"),
};

// Assigning a port, or a pair for THRU, is what starts the measurement; there is nothing to read
// back. ISOLation accepts its value and measures nothing.
constexpr TMember kAcquire[] = {
    Put("ISOLation", 201, TArg::Variant).Twin("SENSe#:CORRection:COLLect[:ACQuire]:ISOLation").Bind(Accepted),
    Put("LOAD", 202, TArg::Long).Twin("SENSe#:CORRection:COLLect[:ACQuire]:LOAD").Bind(AcquireLoad),
    Put("OPEN", 203, TArg::Long).Twin("SENSe#:CORRection:COLLect[:ACQuire]:OPEN").Bind(AcquireOpen),
    Put("SHORt", 204, TArg::Long).Twin("SENSe#:CORRection:COLLect[:ACQuire]:SHORt").Bind(AcquireShort),
    Put("THRU", 205, TArg::Variant).Twin("SENSe#:CORRection:COLLect[:ACQuire]:THRU").Bind(AcquireThru),
};

// Single-port methods take a Long and pair methods a Variant, matching the helper each handler
// uses to read its value.
constexpr TMember kMethod[] = {
    Child("RESPonse", 201, "ISCPI_SENSe_CORRection_COLLect_METHod_RESPonse"),
    Put("ERESponse", 202, TArg::Variant).Twin("SENSe#:CORRection:COLLect:METHod:ERESponse").Bind(MethodEnhanced),
    Put("SOLT1", 203, TArg::Long).Twin("SENSe#:CORRection:COLLect:METHod:SOLT1").Bind(MethodSolt1),
    Put("SOLT2", 204, TArg::Variant).Twin("SENSe#:CORRection:COLLect:METHod:SOLT2").Bind(MethodSolt2),
    Get("TYPE", 205, TArg::Text).Twin("SENSe#:CORRection:COLLect:METHod:TYPE").Bind(MethodType),
};

constexpr TMember kMethodResponse[] = {
    Put("OPEN", 201, TArg::Long).Twin("SENSe#:CORRection:COLLect:METHod[:RESPonse]:OPEN").Bind(ResponseOpen),
    Put("SHORt", 202, TArg::Long).Twin("SENSe#:CORRection:COLLect:METHod[:RESPonse]:SHORt").Bind(ResponseShort),
    Put("THRU", 203, TArg::Variant).Twin("SENSe#:CORRection:COLLect:METHod[:RESPonse]:THRU").Bind(ResponseThru),
};

// The order of the Arg calls fixes the positions the handlers read: Pt is Long(0), and Rpt and Spt
// are Long(0) and Long(1). ISOLation is accepted both ways, without the port checks of its
// neighbours.
constexpr TMember kData[] = {
    Prop("ISOLation", 201, TArg::Variant)
        .Arg("Rpt", TArg::Long)
        .Arg("Spt", TArg::Long)
        .Twin("SENSe#:CORRection:COLLect:DATA:ISOLation").Bind(Accepted, Accepted),
    Prop("LOAD", 202, TArg::Variant).Arg("Pt", TArg::Long).Twin("SENSe#:CORRection:COLLect:DATA:LOAD").Bind(LoadGet, LoadPut),
    Prop("OPEN", 203, TArg::Variant).Arg("Pt", TArg::Long).Twin("SENSe#:CORRection:COLLect:DATA:OPEN").Bind(OpenGet, OpenPut),
    Prop("SHORt", 204, TArg::Variant).Arg("Pt", TArg::Long).Twin("SENSe#:CORRection:COLLect:DATA:SHORt").Bind(ShortGet, ShortPut),
    Child("THRU", 205, "ISCPI_SENSe_CORRection_COLLect_DATA_THRU"),
};

// Rpt has to stay ahead of Spt, because CheckThruPair expects the receiver in Long(0) and the
// source in Long(1).
constexpr TMember kDataThru[] = {
    Prop("MATCh", 201, TArg::Variant)
        .Arg("Rpt", TArg::Long)
        .Arg("Spt", TArg::Long)
        .Twin("SENSe#:CORRection:COLLect:DATA:THRU:MATCh").Bind(MatchGet, MatchPut),
    Prop("TRANsmission", 202, TArg::Variant)
        .Arg("Rpt", TArg::Long)
        .Arg("Spt", TArg::Long)
        .Twin("SENSe#:CORRection:COLLect:DATA:THRU:TRANsmission").Bind(TransmissionGet, TransmissionPut),
};

// STAN checks its number against 1..4 and stores it in index 0, which is where Standard looks.
// STAN(5) is refused with 114 before a standard is looked up.
constexpr TMember kKit[] = {
    Child("ORDer", 201, "ISCPI_SENSe_CORRection_COLLect_CKIT_ORDer"),
    Prop("LABel", 202, TArg::Text).Twin("SENSe#:CORRection:COLLect:CKIT:LABel").Bind(KitLabelGet, KitLabelPut),
    Method("RESet", 203).Twin("SENSe#:CORRection:COLLect:CKIT:RESet").Bind(KitReset),
    Prop("SELect", 204, TArg::Long).Twin("SENSe#:CORRection:COLLect:CKIT[:SELect]").Bind(KitSelectGet, KitSelectPut),
    Child("STAN", 205, "ISCPI_SENSe_CORRection_COLLect_CKIT_STAN")
        .Opt("Std")
        .Check(TCheck::Range, 114, "Header suffix out of range")
        .Range(1, 4)
        .Into(0)
        .Only(),
};

constexpr TMember kKitOrder[] = {
    Prop("LOAD", 201, TArg::Long).Arg("Cpt", TArg::Long).Twin("SENSe#:CORRection:COLLect:CKIT:ORDer:LOAD").Bind(OrderLoad, Accepted),
    Prop("OPEN", 202, TArg::Long).Arg("Cpt", TArg::Long).Twin("SENSe#:CORRection:COLLect:CKIT:ORDer:OPEN").Bind(OrderOpen, Accepted),
    Prop("SHORt", 203, TArg::Long).Arg("Cpt", TArg::Long).Twin("SENSe#:CORRection:COLLect:CKIT:ORDer:SHORt").Bind(OrderShort, Accepted),
    Prop("THRU", 204, TArg::Long)
        .Arg("Cpt_m", TArg::Long)
        .Arg("Cpt_n", TArg::Long)
        .Twin("SENSe#:CORRection:COLLect:CKIT:ORDer:THRU").Bind(OrderThru, Accepted),
};

// ARBitrary and TYPE have a working get but an Accepted put. MEDIa, HWRatio and the FREQuency
// object carry no Twin, so they name no text command.
constexpr TMember kStandard[] = {
    Prop("ARBitrary", 201, TArg::Double).Twin("SENSe#:CORRection:COLLect:CKIT:STAN#:ARBitrary").Bind(ArbitraryGet, Accepted),
    Prop("C0", 202, TArg::Double).Twin("SENSe#:CORRection:COLLect:CKIT:STAN#:C0").Bind(KitValueGet<TKitValue::C0>, KitValuePut<TKitValue::C0>),
    Prop("C1", 203, TArg::Double).Twin("SENSe#:CORRection:COLLect:CKIT:STAN#:C1").Bind(KitValueGet<TKitValue::C1>, KitValuePut<TKitValue::C1>),
    Prop("C2", 204, TArg::Double).Twin("SENSe#:CORRection:COLLect:CKIT:STAN#:C2").Bind(KitValueGet<TKitValue::C2>, KitValuePut<TKitValue::C2>),
    Prop("C3", 205, TArg::Double).Twin("SENSe#:CORRection:COLLect:CKIT:STAN#:C3").Bind(KitValueGet<TKitValue::C3>, KitValuePut<TKitValue::C3>),
    Prop("Delay", 206, TArg::Double).Twin("SENSe#:CORRection:COLLect:CKIT:STAN#:DELay").Bind(KitValueGet<TKitValue::Delay>, KitValuePut<TKitValue::Delay>),
    Prop("L0", 207, TArg::Double).Twin("SENSe#:CORRection:COLLect:CKIT:STAN#:L0").Bind(KitValueGet<TKitValue::L0>, KitValuePut<TKitValue::L0>),
    Prop("L1", 208, TArg::Double).Twin("SENSe#:CORRection:COLLect:CKIT:STAN#:L1").Bind(KitValueGet<TKitValue::L1>, KitValuePut<TKitValue::L1>),
    Prop("L2", 209, TArg::Double).Twin("SENSe#:CORRection:COLLect:CKIT:STAN#:L2").Bind(KitValueGet<TKitValue::L2>, KitValuePut<TKitValue::L2>),
    Prop("L3", 210, TArg::Double).Twin("SENSe#:CORRection:COLLect:CKIT:STAN#:L3").Bind(KitValueGet<TKitValue::L3>, KitValuePut<TKitValue::L3>),
    Prop("LABel", 211, TArg::Text).Twin("SENSe#:CORRection:COLLect:CKIT:STAN#:LABel").Bind(StandardLabelGet, StandardLabelPut),
    Prop("LOSS", 212, TArg::Double).Twin("SENSe#:CORRection:COLLect:CKIT:STAN#:LOSS").Bind(KitValueGet<TKitValue::Loss>, KitValuePut<TKitValue::Loss>),
    Prop("TYPE", 213, TArg::Text).Twin("SENSe#:CORRection:COLLect:CKIT:STAN#:TYPE").Bind(StandardTypeGet, Accepted),
    Prop("Z0", 214, TArg::Double).Twin("SENSe#:CORRection:COLLect:CKIT:STAN#:Z0").Bind(KitValueGet<TKitValue::Z0>, KitValuePut<TKitValue::Z0>),
    Child("FREQuency", 215, "ISCPI_SENSe_CORRection_COLLect_CKIT_STAN_FREQuency").DispExGet(),
    Prop("MEDIa", 216, TArg::Text).DispEx().Bind(MediaGet, MediaPut),
    Prop("HWRatio", 217, TArg::Double).DispEx().Bind(HwRatioGet, HwRatioPut),
};

// These handlers also go through Standard, so the object depends on index 0 set by the STAN object
// above it.
constexpr TMember kStandardFrequency[] = {
    Prop("MAXimum", 201, TArg::Double).DispEx().Bind(FmaxGet, FmaxPut),
    Prop("MINimum", 202, TArg::Double).DispEx().Bind(FminGet, FminPut),
};

constexpr TMember kImpedance[] = {
    Child("INPut", 201, "ISCPI_SENSe_CORRection_IMPedance_INPut"),
};

constexpr TMember kImpedanceInput[] = {
    Prop("MAGNitude", 201, TArg::Double).Twin("SENSe:CORRection:IMPedance[:INPut][:MAGNitude]").Bind(ImpedanceGet, ImpedancePut),
};

constexpr TMember kReceiver[] = {
    Child("COLLect", 201, "ISCPI_SENSe_CORRection_RECeiver_COLLect"),
    Prop("STATe", 202, TArg::Bool).Twin("SENSe#:CORRection:RECeiver#[:STATe]").Bind(ReceiverStateGet, Accepted),
};

// Accepted without effect: assigning a port here starts no sweep, unlike ACQuire below COLLect.
constexpr TMember kReceiverCollect[] = {
    Put("ACQuire", 201, TArg::Long).Twin("SENSe#:CORRection:RECeiver#:COLLect:ACQuire").Bind(Accepted),
};

// The automatic calibration module.
constexpr TMember kEcal[] = {
    Child("ORIentation", 201, "ISCPI_SENSe_CORRection_COLLect_ECAL_ORIentation"),
    Child("UTHRu", 202, "ISCPI_SENSe_CORRection_COLLect_ECAL_UTHRu"),
    Get("INFormation", 203, TArg::Text).Twin("SENSe:CORRection:COLLect:ECAL:INFormation").Bind(InformationGet),
    Prop("PATH", 204, TArg::Long).Arg("Cpt", TArg::Long).Twin("SENSe:CORRection:COLLect:ECAL:PATH").Bind(PathGet, PathPut),
    Put("SOLT1", 205, TArg::Long).Twin("SENSe#:CORRection:COLLect:ECAL:SOLT1").Bind(ModuleSolt1),
    Put("SOLT2", 206, TArg::Variant).Twin("SENSe#:CORRection:COLLect:ECAL:SOLT2").Bind(ModuleSolt2),
    Prop("UCHar", 207, TArg::Text).Twin("SENSe:CORRection:COLLect:ECAL:UCHar").Bind(CharacterizationGet, CharacterizationPut),
};

// STATe holds the automatic choice, while assigning a pair to EXECute runs an orientation at once.
constexpr TMember kEcalOrientation[] = {
    Prop("STATe", 201, TArg::Bool).DispEx().Twin("SENSe:CORRection:COLLect:ECAL:ORIentation:STATe").Bind(OrientationStateGet, OrientationStatePut),
    Put("EXECute", 202, TArg::Variant).Twin("SENSe:CORRection:COLLect:ECAL:ORIentation:EXECute").Bind(OrientationExecute),
};

constexpr TMember kEcalUserThru[] = {
    Prop("STATe", 201, TArg::Bool).DispExPut().Twin("SENSe:CORRection:COLLect:ECAL:UTHRu:STATe").Bind(UserThruGet, Accepted),
};

// Ties each interface name to its member table. The FREQuency object of a standard is the only
// entry marked kClassCreatable.
constexpr TInterface kInterfaces[] = {
    Interface("ISCPI_SENSe_CORRection_COLLect", kCollect),
    Interface("ISCPI_SENSe_CORRection_COLLect_ACQuire", kAcquire),
    Interface("ISCPI_SENSe_CORRection_COLLect_METHod", kMethod),
    Interface("ISCPI_SENSe_CORRection_COLLect_METHod_RESPonse", kMethodResponse),
    Interface("ISCPI_SENSe_CORRection_COLLect_DATA", kData),
    Interface("ISCPI_SENSe_CORRection_COLLect_DATA_THRU", kDataThru),
    Interface("ISCPI_SENSe_CORRection_COLLect_CKIT", kKit),
    Interface("ISCPI_SENSe_CORRection_COLLect_CKIT_ORDer", kKitOrder),
    Interface("ISCPI_SENSe_CORRection_COLLect_CKIT_STAN", kStandard),
    Interface("ISCPI_SENSe_CORRection_COLLect_CKIT_STAN_FREQuency", kStandardFrequency, kClassCreatable),
    Interface("ISCPI_SENSe_CORRection_IMPedance", kImpedance),
    Interface("ISCPI_SENSe_CORRection_IMPedance_INPut", kImpedanceInput),
    Interface("ISCPI_SENSe_CORRection_RECeiver", kReceiver),
    Interface("ISCPI_SENSe_CORRection_RECeiver_COLLect", kReceiverCollect),
    Interface("ISCPI_SENSe_CORRection_COLLect_ECAL", kEcal),
    Interface("ISCPI_SENSe_CORRection_COLLect_ECAL_ORIentation", kEcalOrientation),
    Interface("ISCPI_SENSe_CORRection_COLLect_ECAL_UTHRu", kEcalUserThru),
};

}  // namespace

// The extern is needed: a const object at namespace scope is otherwise private to its source file,
// and no other file could link to this subtree.
extern const TSubtree SubtreeSENSeCollect = Subtree(kInterfaces);

}  // namespace ovra::tlb
