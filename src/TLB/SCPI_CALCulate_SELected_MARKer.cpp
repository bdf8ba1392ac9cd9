// The marker, search and statistics objects below CALCulate:SELected.
//
// Every member finds the channel's active trace and its marker list anew
// on each call and takes the step or setter of its text twin
// (SCPI/TraceRemoteSteps.h). A member on marker m acts only on that marker:
// when it is not on, or when the active marker is asked for on a list
// without markers, the call fails with 204 "Marker not active" and nothing
// is touched. Marker state, ACTivate and COUNt keep their own rules
// (switching on creates markers). Free texts go to the model's mnemonic
// setters unchanged; texts that match nothing change nothing.
#include <array>
#include <string>
#include <vector>

#include "SCPI/TraceRemoteSteps.h"
#include "TLB/AutomationObject.h"
#include "TLB/TreeModel.h"
#include "core/EAbort.h"
#include "trace/MarkersUnit.h"
#include "trace/MeasureList.h"
#include "trace/Measurement.h"

namespace ovra::tlb {

namespace {

// The list is looked up through the active trace on every use, so the reference is good for the
// current call only. Do not store it: another trace may be active at the next call. The trace must
// hold a list, because the pointer is dereferenced without a test.
TMarkerList& Markers(const TCall& c) { return *SelectedTrace(c).MarkerList; }
// The second index of the object carries the marker number. It is passed on as it stands; no range
// check is made here.
int32_t MarkerNumber(const TCall& c) { return c.Index(1); }

// Turns a step's result code into a failed call. kMarkerNotActive is picked out first because it
// has its own number and text, 204; any other code goes on to RaiseRemoteStep without a reason
// text.
void RaiseMarkerStep(int32_t code) {
  if (code == TraceRemote::kMarkerNotActive) OVRA_ABORT("Marker not active", 204);
  RaiseRemoteStep(code);
}

// The object's marker m (204 when it is not on).
TMarker& AddressedMarker(const TCall& c) {
  // Stays null unless the step fills it in. The dereference below relies on RaiseMarkerStep
  // leaving this function by an error whenever the step reports one, so the raise has to stay
  // between the two.
  TMarker* m = nullptr;
  RaiseMarkerStep(TraceRemote::AddressMarker(Markers(c), MarkerNumber(c), m));
  return *m;
}

// The active marker (204 on a list without markers).
TMarker& ActiveMarker(const TCall& c) {
  // Same pattern as AddressedMarker, but the marker number in the object's index plays no part:
  // the list alone decides which marker comes back.
  TMarker* m = nullptr;
  RaiseMarkerStep(TraceRemote::AddressActiveMarker(Markers(c), m));
  return *m;
}

// The trace steps give results of fixed size as std::array, while the handlers here hand
// ReturnDoubles a vector. N is deduced from the argument, so one helper serves the readout, the
// bandwidth data and the statistics.
template <size_t N>
std::vector<double> Vector(const std::array<double, N>& a) {
  // The braces pick the vector's iterator-pair constructor, as array iterators do not convert to
  // double. The result holds N values, for example 4 for the bandwidth data, and not two.
  return {a.begin(), a.end()};
}

// --- marker m and the marker list -----------------------------------------------------------
void Activate(TCall& c) { TraceRemote::ActivateMarker(Markers(c), MarkerNumber(c)); }
// Coupling is kept with the channel's traces and not in a marker or its list, so the marker number
// is ignored. The result of SelectedTrace is dropped; the call stays so that this member goes
// through the same trace lookup as its neighbours.
void CoupleGet(TCall& c) {
  SelectedTrace(c);
  c.ReturnBool(ChannelTraces(c).MarkerCouple);
}
// One write changes the flag for the whole channel, whichever marker object it came through.
void CouplePut(TCall& c) {
  SelectedTrace(c);
  ChannelTraces(c).SetMarkerCouple(c.ValueBool());
}
// Does not go through AddressedMarker, which would fail with 204 for a marker that is off. Here
// such a marker has to read as false.
void StateGet(TCall& c) { c.ReturnBool(TraceRemote::IsMarkerOn(Markers(c), MarkerNumber(c))); }
// For the same reason the number goes straight to the step: a marker that is off must be reachable
// to be switched on.
void StatePut(TCall& c) { TraceRemote::SwitchMarker(Markers(c), MarkerNumber(c), c.ValueBool()); }
// Absolute stimulus, never relative to the reference marker.
void XGet(TCall& c) {
  // The marker is resolved before the trace is asked to convert, so a marker that is off fails
  // with 204 before any value is worked out.
  TMarker& m = AddressedMarker(c);
  c.ReturnDouble(SelectedTrace(c).StimulusToRemote(m.Argument));
}
// The client's value is in the remote unit and goes through StimulusFromRemote before it is
// stored, the reverse of XGet. Both directions must use the same trace, or a written value would
// not read back.
void XPut(TCall& c) {
  TMarker& m = AddressedMarker(c);
  m.SetStimulus(SelectedTrace(c).StimulusFromRemote(c.ValueDouble()));
}
// AddressedMarker runs first as the innermost call, so the readout is taken only from a marker
// that is on.
void YGet(TCall& c) { c.ReturnDoubles(Vector(TraceRemote::MarkerReadout(AddressedMarker(c)))); }
// DELay sets the trace's electrical delay from the group delay at the
// marker, or fails with the reason it cannot be measured there.
void SetPut(TCall& c) {
  // Three checks in a fixed order: the marker must be on, the text must be in the list, and then
  // the step may still refuse with its own reason. The trace setting is touched only in the last
  // of them.
  TMarker& m = AddressedMarker(c);
  RequireOneOf(c.ValueText(), {"STAR", "STOP", "CENT", "RLEV", "DEL"});
  std::string why;
  // Zero means done. Any other code becomes the error number of the call, with the text the step
  // left in why.
  if (const int32_t err = TraceRemote::MarkerToSetting(m, c.ValueText(), why)) OVRA_ABORT(why, err);
}
// Counts for the whole list; the marker number of the object is not used.
void CountGet(TCall& c) { c.ReturnLong(Markers(c).GetCount()); }
// Clamped to 0..15 before any marker is added or deleted.
void CountPut(TCall& c) { TraceRemote::SetMarkerCount(Markers(c), c.ValueLong()); }

// --- bandwidth search -----------------------------------------------------------------------
void BandwidthData(TCall& c) {
  // The marker is not resolved here: the step takes the trace and the number and reports a marker
  // that is off through its code. The array is returned only after RaiseMarkerStep has let the
  // code pass, so the initial zeros are never sent as a result of a failed call.
  std::array<double, 4> r{};
  RaiseMarkerStep(TraceRemote::MarkerBandwidthData(SelectedTrace(c), MarkerNumber(c), r));
  c.ReturnDoubles(Vector(r));
}
// The switch belongs to the marker list, so BWIDth reached through marker 1 or marker 5 reads and
// writes the same flag, and no marker has to be on.
void BandwidthStateGet(TCall& c) { c.ReturnBool(Markers(c).BandwidthSearch); }
void BandwidthStatePut(TCall& c) { Markers(c).SetBandwidthSearch(c.ValueBool()); }
// The threshold belongs to the marker list.
void ThresholdGet(TCall& c) {
  // The stored number is in the trace's own terms and ValueToRemote gives the client's. The trace
  // is kept in a reference because both the conversion and the list are taken from it.
  TMeasurement& t = SelectedTrace(c);
  c.ReturnDouble(t.ValueToRemote(t.MarkerList->BandwidthValue));
}
// Converts with ValueFromRemote before storing, matching ThresholdGet. The value applies to every
// marker of the list.
void ThresholdPut(TCall& c) {
  TMeasurement& t = SelectedTrace(c);
  t.MarkerList->SetBandwidthValue(t.ValueFromRemote(c.ValueDouble()));
}
void BandwidthTypeGet(TCall& c) { c.ReturnText(Markers(c).GetBandwidthTypeMnemonic()); }
void BandwidthTypePut(TCall& c) {
  // The mnemonic setter ignores text it does not know, so without this check a misspelt type would
  // look accepted while the old one stayed in force.
  RequireOneOf(c.ValueText(), {"BPAS", "NOTC"});
  Markers(c).SetBandwidthTypeMnemonic(c.ValueText());
}
void BandwidthRefGet(TCall& c) { c.ReturnText(Markers(c).GetBandwidthRefMnemonic()); }
void BandwidthRefPut(TCall& c) {
  // Refuses unknown text before the setter, which would otherwise drop it silently. The list has
  // to keep step with the mnemonics the setter accepts.
  RequireOneOf(c.ValueText(), {"MAX", "MARK", "MIN"});
  Markers(c).SetBandwidthRefMnemonic(c.ValueText());
}
void ReferenceStateGet(TCall& c) { c.ReturnBool(Markers(c).EnableReference); }
// Goes through the setter and not the field that the getter reads, so whatever the model ties to
// the change takes place. The other puts here follow the same rule.
void ReferenceStatePut(TCall& c) { Markers(c).SetEnableReference(c.ValueBool()); }

// --- marker search --------------------------------------------------------------------------
// A search that finds nothing leaves the marker and fails with the reason.
void SearchExecute(TCall& c) {
  // The step writes the reason here when it fails. The marker is resolved as the step's argument,
  // so one that is off gives 204 before any search starts.
  std::string why;
  if (const int32_t err = TraceRemote::ExecuteMarkerSearch(AddressedMarker(c), why)) OVRA_ABORT(why, err);
}
// The excursion is converted as a trace value, with the same pair of calls as the target, and not
// as a stimulus.
void ExcursionGet(TCall& c) {
  TMarker& m = AddressedMarker(c);
  c.ReturnDouble(SelectedTrace(c).ValueToRemote(m.PeakExcursion));
}
// Reaches only the marker named by the object; the excursion for trace analysis is a separate
// setting, handled by FunctionExcursionPut.
void ExcursionPut(TCall& c) {
  TMarker& m = AddressedMarker(c);
  m.SetPeakExcursion(SelectedTrace(c).ValueFromRemote(c.ValueDouble()));
}
void PolarityGet(TCall& c) { c.ReturnText(AddressedMarker(c).GetPeakPolarityMnemonic()); }
// The marker is checked before the text, so a wrong text sent to a marker that is off reports 204
// and not the text error. TransitionPut and SearchTypePut keep the same order.
void PolarityPut(TCall& c) {
  TMarker& m = AddressedMarker(c);
  RequireOneOf(c.ValueText(), {"POS", "NEG", "BOTH"});
  m.SetPeakPolarityMnemonic(c.ValueText());
}
void TargetGet(TCall& c) {
  TMarker& m = AddressedMarker(c);
  c.ReturnDouble(SelectedTrace(c).ValueToRemote(m.TargetValue));
}
// Takes the value in the remote unit and stores it converted, so that TargetGet returns it in the
// terms it was sent.
void TargetPut(TCall& c) {
  TMarker& m = AddressedMarker(c);
  m.SetTargetValue(SelectedTrace(c).ValueFromRemote(c.ValueDouble()));
}
void TrackingGet(TCall& c) { c.ReturnBool(AddressedMarker(c).Tracking); }
// Changes tracking for this marker alone, and fails with 204 when it is off, unlike the list-wide
// switches above.
void TrackingPut(TCall& c) { AddressedMarker(c).SetTracking(c.ValueBool()); }
void TransitionGet(TCall& c) { c.ReturnText(AddressedMarker(c).GetTargetTransitionMnemonic()); }
void TransitionPut(TCall& c) {
  TMarker& m = AddressedMarker(c);
  RequireOneOf(c.ValueText(), {"POS", "NEG", "BOTH"});
  m.SetTargetTransitionMnemonic(c.ValueText());
}
void SearchTypeGet(TCall& c) { c.ReturnText(AddressedMarker(c).GetSearchMnemonic()); }
void SearchTypePut(TCall& c) {
  TMarker& m = AddressedMarker(c);
  // A new search type has to be added here as well as in the model: text missing from this list
  // never reaches SetSearchMnemonic.
  RequireOneOf(c.ValueText(), {"MAX", "MIN", "PEAK", "LPE", "RPE", "TARG", "LTAR", "RTAR"});
  m.SetSearchMnemonic(c.ValueText());
}

// The search range of the active marker.
void SearchStartGet(TCall& c) {
  // Uses the active marker whatever number the object carries. With marker 1 active, the DOMain
  // object reached through marker 3 still reads the range of marker 1.
  TMarker& m = ActiveMarker(c);
  c.ReturnDouble(SelectedTrace(c).StimulusToRemote(m.SearchStart));
}
// Writes to the marker that is active now, so a client that wants to set another marker's range
// has to activate that one first.
void SearchStartPut(TCall& c) {
  TMarker& m = ActiveMarker(c);
  m.SetSearchStart(SelectedTrace(c).StimulusFromRemote(c.ValueDouble()));
}
void SearchStopGet(TCall& c) {
  TMarker& m = ActiveMarker(c);
  c.ReturnDouble(SelectedTrace(c).StimulusToRemote(m.SearchStop));
}
// Only the stop is handed over here; it is not compared with the start in this handler.
void SearchStopPut(TCall& c) {
  TMarker& m = ActiveMarker(c);
  m.SetSearchStop(SelectedTrace(c).StimulusFromRemote(c.ValueDouble()));
}
// Switches the range on or off for the active marker, under the same rule as its start and stop.
void SearchRangeGet(TCall& c) { c.ReturnBool(ActiveMarker(c).SearchRangeOn); }
void SearchRangePut(TCall& c) { ActiveMarker(c).SetSearchRangeOn(c.ValueBool()); }
// The marker search range is never coupled: reads false, a put changes
// nothing.
void NeverCoupledGet(TCall& c) {
  // The lookup result is dropped on purpose; the answer does not depend on the trace.
  SelectedTrace(c);
  c.ReturnBool(false);
}
// The value sent is not even read, so the call ends the same way for true and false.
void NeverCoupledPut(TCall& c) { SelectedTrace(c); }

// --- trace analysis -------------------------------------------------------------------------
void FunctionData(TCall& c) { c.ReturnDoubles(TraceRemote::FunctionResults(SelectedTrace(c))); }
// Hands nothing back to the client; results are read separately through DATA and POINts. Which
// analysis runs follows from the text stored by FunctionTypePut, so the type has to be set first.
void FunctionExecute(TCall& c) { SelectedTrace(c).ExecuteFunction(); }
// Unlike the marker's excursion, no ValueToRemote is applied here: the trace's own getter and
// setter are used as they are. The same holds for the analysis target, start and stop.
void FunctionExcursionGet(TCall& c) { c.ReturnDouble(SelectedTrace(c).GetFunctionPeakExcursion()); }
void FunctionExcursionPut(TCall& c) { SelectedTrace(c).SetFunctionPeakExcursion(c.ValueDouble()); }
void FunctionPoints(TCall& c) { c.ReturnLong(TraceRemote::FunctionPointCount(SelectedTrace(c))); }
// The trace keeps the polarity as a code, so it is translated to text on the way out and back in
// FunctionPolarityPut.
void FunctionPolarityGet(TCall& c) {
  c.ReturnText(TraceRemote::PolarityMnemonic(SelectedTrace(c).FunctionPeakPolarity));
}
void FunctionPolarityPut(TCall& c) {
  TMeasurement& t = SelectedTrace(c);
  // The check runs before PolarityCode, so only text that passed the list is ever translated to a
  // code.
  RequireOneOf(c.ValueText(), {"POS", "NEG", "BOTH"});
  t.SetFunctionPeakPolarity(TraceRemote::PolarityCode(c.ValueText()));
}
void FunctionTargetGet(TCall& c) { c.ReturnDouble(SelectedTrace(c).GetFunctionTarget()); }
void FunctionTargetPut(TCall& c) { SelectedTrace(c).SetFunctionTarget(c.ValueDouble()); }
// Shares the polarity mnemonics, since a transition takes the same three words: POS, NEG and BOTH.
void FunctionTransitionGet(TCall& c) {
  c.ReturnText(TraceRemote::PolarityMnemonic(SelectedTrace(c).FunctionTargetTransition));
}
void FunctionTransitionPut(TCall& c) {
  TMeasurement& t = SelectedTrace(c);
  RequireOneOf(c.ValueText(), {"POS", "NEG", "BOTH"});
  t.SetFunctionTargetTransition(TraceRemote::PolarityCode(c.ValueText()));
}
void FunctionTypeGet(TCall& c) { c.ReturnText(SelectedTrace(c).FunctionType); }
// Stored as written: EXECute runs the analyses whose names begin it; a
// text none of them begins would run nothing.
void FunctionTypePut(TCall& c) {
  TMeasurement& t = SelectedTrace(c);
  // Runs before the store, so a refused text leaves the earlier type in place.
  RequireOneOf(c.ValueText(), {"PTP", "STDEV", "MEAN", "MAX", "MIN", "PEAK", "APE", "ATAR"});
  t.SetFunctionType(c.ValueText());
}
// The coupling flag sits with the channel's traces while the range itself is reached through the
// trace. As in CoupleGet, the trace is looked up and its result dropped.
void FunctionCoupleGet(TCall& c) {
  SelectedTrace(c);
  c.ReturnBool(ChannelTraces(c).FunctionDomainCouple);
}
void FunctionCouplePut(TCall& c) {
  SelectedTrace(c);
  ChannelTraces(c).SetFunctionDomainCouple(c.ValueBool());
}
// Read through a getter and not a field, so the model decides which range applies to this trace.
void FunctionStartGet(TCall& c) { c.ReturnDouble(SelectedTrace(c).GetFunctionStart()); }
void FunctionStartPut(TCall& c) { SelectedTrace(c).SetFunctionStart(c.ValueDouble()); }
void FunctionStopGet(TCall& c) { c.ReturnDouble(SelectedTrace(c).GetFunctionStop()); }
void FunctionStopPut(TCall& c) { SelectedTrace(c).SetFunctionStop(c.ValueDouble()); }
void FunctionDomainGet(TCall& c) { c.ReturnBool(SelectedTrace(c).FunctionDomain); }
void FunctionDomainPut(TCall& c) { SelectedTrace(c).SetFunctionDomain(c.ValueBool()); }

// --- marker statistics ----------------------------------------------------------------------
void StatisticsData(TCall& c) { c.ReturnDoubles(Vector(TraceRemote::MarkerStatistics(SelectedTrace(c)))); }
// The statistics switch, its range switch and the two range markers all live in the marker list
// and need no marker number.
void StatisticsStateGet(TCall& c) { c.ReturnBool(Markers(c).Statistics); }
void StatisticsStatePut(TCall& c) { Markers(c).SetStatistics(c.ValueBool()); }
void StatRangeGet(TCall& c) { c.ReturnBool(Markers(c).StatRange); }
void StatRangePut(TCall& c) {
  // This switch can be refused, so it goes through a step that gives a reason, while the
  // statistics switch above uses a plain setter.
  std::string why;
  RaiseRemoteStep(TraceRemote::SetStatisticsRange(Markers(c), c.ValueBool(), why), why);
}
// 1-based in and out.
void StatStartGet(TCall& c) { c.ReturnLong(TraceRemote::StatMarkerToRemote(Markers(c).StatStart)); }
// Both directions go through the StatMarker steps. Dropping one of the pair would make a written
// marker number read back as a different one.
void StatStartPut(TCall& c) { Markers(c).SetStatStart(TraceRemote::StatMarkerFromRemote(c.ValueLong())); }
void StatStopGet(TCall& c) { c.ReturnLong(TraceRemote::StatMarkerToRemote(Markers(c).StatStop)); }
void StatStopPut(TCall& c) { Markers(c).SetStatStop(TraceRemote::StatMarkerFromRemote(c.ValueLong())); }

// Each row ties a member name and dispatch id to its handlers. Clients may hold the ids, so they
// must not be renumbered; row order is free. COUPle and COUNt ignore the marker number, which is
// why their text twins carry no # after MARKer. SET_ can only be written.
constexpr TMember kMarker[] = {
    Method("ACTivate", 201).Twin("CALCulate#[:SELected]:MARKer#:ACTivate").Bind(Activate),
    Child("BWIDth", 202, "ISCPI_CALCulate_SELected_MARKer_BWIDth"),
    Prop("COUPle", 203, TArg::Bool).Twin("CALCulate#[:SELected]:MARKer:COUPle").Bind(CoupleGet, CouplePut),
    Child("REFerence", 204, "ISCPI_CALCulate_SELected_MARKer_REFerence"),
    Prop("STATe", 205, TArg::Bool).Twin("CALCulate#[:SELected]:MARKer#[:STATe]").Bind(StateGet, StatePut),
    Prop("X", 206, TArg::Double).Twin("CALCulate#[:SELected]:MARKer#:X").Bind(XGet, XPut),
    Get("Y", 207, TArg::Variant).Twin("CALCulate#[:SELected]:MARKer#:Y").Bind(YGet),
    Child("FUNCtion", 208, "ISCPI_CALCulate_SELected_MARKer_FUNCtion"),
    Put("SET_", 209, TArg::Text).Twin("CALCulate#[:SELected]:MARKer#:SET").Bind(SetPut),
    Prop("COUNt", 210, TArg::Long).Twin("CALCulate#[:SELected]:MARKer:COUNt").Bind(CountGet, CountPut),
};

// Only DATA depends on the marker number. The other members act on the shared list, THReshold
// included, although its twin is written with MARKer#.
constexpr TMember kBandwidth[] = {
    Get("DATA", 201, TArg::Variant).Twin("CALCulate#[:SELected]:MARKer#:BWIDth:DATA").Bind(BandwidthData),
    Prop("STATe", 202, TArg::Bool).Twin("CALCulate#[:SELected]:MARKer:BWIDth[:STATe]").Bind(BandwidthStateGet, BandwidthStatePut),
    Prop("THReshold", 203, TArg::Double).Twin("CALCulate#[:SELected]:MARKer#:BWIDth:THReshold").Bind(ThresholdGet, ThresholdPut),
    Prop("TYPE", 204, TArg::Text).Twin("CALCulate#[:SELected]:MARKer:BWIDth:TYPE").Bind(BandwidthTypeGet, BandwidthTypePut),
    Prop("REFerence", 205, TArg::Text).Twin("CALCulate#[:SELected]:MARKer:BWIDth:REFerence").Bind(BandwidthRefGet, BandwidthRefPut),
};

// Reached through a numbered marker object, yet its handlers switch the reference for the whole
// list.
constexpr TMember kReference[] = {
    Prop("STATe", 201, TArg::Bool).Twin("CALCulate#[:SELected]:MARKer:REFerence[:STATe]").Bind(ReferenceStateGet, ReferenceStatePut),
};

// Members bound here act on the object's own marker and fail with 204 when it is off. The DOMain
// child departs from that and follows the active marker.
constexpr TMember kMarkerFunction[] = {
    Child("DOMain", 201, "ISCPI_CALCulate_SELected_MARKer_FUNCtion_DOMain"),
    Method("EXECute", 202).Twin("CALCulate#[:SELected]:MARKer#:FUNCtion:EXECute").Bind(SearchExecute),
    Prop("PEXCursion", 203, TArg::Double).Twin("CALCulate#[:SELected]:MARKer#:FUNCtion:PEXCursion").Bind(ExcursionGet, ExcursionPut),
    Prop("PPOLarity", 204, TArg::Text).Twin("CALCulate#[:SELected]:MARKer#:FUNCtion:PPOLarity").Bind(PolarityGet, PolarityPut),
    Prop("TARGet", 205, TArg::Double).Twin("CALCulate#[:SELected]:MARKer#:FUNCtion:TARGet").Bind(TargetGet, TargetPut),
    Prop("TRACking", 206, TArg::Bool).Twin("CALCulate#[:SELected]:MARKer#:FUNCtion:TRACking").Bind(TrackingGet, TrackingPut),
    Prop("TTRansition", 207, TArg::Text).Twin("CALCulate#[:SELected]:MARKer#:FUNCtion:TTRansition").Bind(TransitionGet, TransitionPut),
    Prop("TYPE", 208, TArg::Text).Twin("CALCulate#[:SELected]:MARKer#:FUNCtion:TYPE").Bind(SearchTypeGet, SearchTypePut),
};

// COUPle has no text twin; it is bound only so that clients can read and write it without an
// error.
constexpr TMember kMarkerDomain[] = {
    Prop("STARt", 201, TArg::Double).Twin("CALCulate#[:SELected]:MARKer:FUNCtion:DOMain:STARt").Bind(SearchStartGet, SearchStartPut),
    Prop("STATe", 202, TArg::Bool).Twin("CALCulate#[:SELected]:MARKer:FUNCtion:DOMain[:STATe]").Bind(SearchRangeGet, SearchRangePut),
    Prop("STOP", 203, TArg::Double).Twin("CALCulate#[:SELected]:MARKer:FUNCtion:DOMain:STOP").Bind(SearchStopGet, SearchStopPut),
    Prop("COUPle", 204, TArg::Bool).Bind(NeverCoupledGet, NeverCoupledPut),
};

// Trace analysis, which needs no marker. Several names match those of the marker's FUNCtion
// object, but the handlers differ and so do the stored settings.
constexpr TMember kFunction[] = {
    Get("DATA", 201, TArg::Variant).Twin("CALCulate#[:SELected]:FUNCtion:DATA").Bind(FunctionData),
    Child("DOMain", 202, "ISCPI_CALCulate_SELected_FUNCtion_DOMain"),
    Method("EXECute", 203).Twin("CALCulate#[:SELected]:FUNCtion:EXECute").Bind(FunctionExecute),
    Prop("PEXCursion", 204, TArg::Double).Twin("CALCulate#[:SELected]:FUNCtion:PEXCursion").Bind(FunctionExcursionGet, FunctionExcursionPut),
    Get("POINts", 205, TArg::Long).Twin("CALCulate#[:SELected]:FUNCtion:POINts").Bind(FunctionPoints),
    Prop("PPOLarity", 206, TArg::Text).Twin("CALCulate#[:SELected]:FUNCtion:PPOLarity").Bind(FunctionPolarityGet, FunctionPolarityPut),
    Prop("TARGet", 207, TArg::Double).Twin("CALCulate#[:SELected]:FUNCtion:TARGet").Bind(FunctionTargetGet, FunctionTargetPut),
    Prop("TTRansition", 208, TArg::Text).Twin("CALCulate#[:SELected]:FUNCtion:TTRansition").Bind(FunctionTransitionGet, FunctionTransitionPut),
    Prop("TYPE", 209, TArg::Text).Twin("CALCulate#[:SELected]:FUNCtion:TYPE").Bind(FunctionTypeGet, FunctionTypePut),
};

// Here COUPle is a real, channel-wide setting, unlike the fixed one of the marker's DOMain object.
constexpr TMember kFunctionDomain[] = {
    Prop("COUPle", 201, TArg::Bool).Twin("CALCulate#[:SELected]:FUNCtion:DOMain:COUPle").Bind(FunctionCoupleGet, FunctionCouplePut),
    Prop("STARt", 202, TArg::Double).Twin("CALCulate#[:SELected]:FUNCtion:DOMain:STARt").Bind(FunctionStartGet, FunctionStartPut),
    Prop("STATe", 203, TArg::Bool).Twin("CALCulate#[:SELected]:FUNCtion:DOMain[:STATe]").Bind(FunctionDomainGet, FunctionDomainPut),
    Prop("STOP", 204, TArg::Double).Twin("CALCulate#[:SELected]:FUNCtion:DOMain:STOP").Bind(FunctionStopGet, FunctionStopPut),
};

// The statistics range is split over two further levels: its switch sits on DOMain, its first and
// last marker on the MARKer child below that.
constexpr TMember kStatistics[] = {
    Get("DATA", 201, TArg::Variant).Twin("CALCulate#[:SELected]:MSTatistics:DATA").Bind(StatisticsData),
    Prop("STATe", 202, TArg::Bool).Twin("CALCulate#[:SELected]:MSTatistics[:STATe]").Bind(StatisticsStateGet, StatisticsStatePut),
    Child("DOMain", 203, "ISCPI_CALCulate_SELected_MSTatistics_DOMain"),
};

constexpr TMember kStatisticsDomain[] = {
    Child("MARKer", 201, "ISCPI_CALCulate_SELected_MSTatistics_DOMain_MARKer").DispExGet(),
    Prop("STATe", 202, TArg::Bool).DispEx().Twin("CALCulate#[:SELected]:MSTatistics:DOMain[:STATe]").Bind(StatRangeGet, StatRangePut),
};

// Plain marker numbers, counted from 1, and not stimulus values as in the other DOMain objects.
constexpr TMember kStatisticsMarkers[] = {
    Prop("STARt", 201, TArg::Long).DispEx().Twin("CALCulate#[:SELected]:MSTatistics:DOMain[:MARKer]:STARt").Bind(StatStartGet, StatStartPut),
    Prop("STOP", 202, TArg::Long).DispEx().Twin("CALCulate#[:SELected]:MSTatistics:DOMain[:MARKer]:STOP").Bind(StatStopGet, StatStopPut),
};

// The names are the link between levels: the string in a Child row has to equal one listed here,
// letter for letter. MARKer, FUNCtion and MSTatistics are the tops, named by no Child row in the
// tables above.
constexpr TInterface kInterfaces[] = {
    Interface("ISCPI_CALCulate_SELected_MARKer", kMarker),
    Interface("ISCPI_CALCulate_SELected_MARKer_BWIDth", kBandwidth),
    Interface("ISCPI_CALCulate_SELected_MARKer_REFerence", kReference),
    Interface("ISCPI_CALCulate_SELected_MARKer_FUNCtion", kMarkerFunction),
    Interface("ISCPI_CALCulate_SELected_MARKer_FUNCtion_DOMain", kMarkerDomain),
    Interface("ISCPI_CALCulate_SELected_FUNCtion", kFunction),
    Interface("ISCPI_CALCulate_SELected_FUNCtion_DOMain", kFunctionDomain),
    Interface("ISCPI_CALCulate_SELected_MSTatistics", kStatistics),
    Interface("ISCPI_CALCulate_SELected_MSTatistics_DOMain", kStatisticsDomain),
    Interface("ISCPI_CALCulate_SELected_MSTatistics_DOMain_MARKer", kStatisticsMarkers),
};

}  // namespace

// A const object at namespace scope has internal linkage by default; extern makes this one visible
// to other translation units. The tables it is built from have static storage, so they last as
// long as the program.
extern const TSubtree SubtreeCALCulateMarkers = Subtree(kInterfaces);

}  // namespace ovra::tlb
