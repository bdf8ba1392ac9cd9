// The marker commands, the trace analysis and the marker statistics on the
// active trace of a channel.
#include <array>
#include <string>
#include <vector>

#include "SCPI/ScpiAnalysisHandlers.h"
#include "SCPI/ScpiChannelSupport.h"
#include "SCPI/ScpiParameters.h"
#include "SCPI/TraceRemoteSteps.h"
#include "trace/MarkersUnit.h"
#include "trace/MeasureList.h"
#include "trace/Measurement.h"

namespace {

using ScpiChannel::Fail;
using ScpiChannel::FailSaying;

// The channel suffix checked (201) and the channel's active trace.
TMeasurement* ActiveTrace(TDeviceFunctions& s, const TScpiCommand& c) {
  // A null result tells the caller to stop without a word, since the error is already reported.
  // Handlers that read s.ChannelIndex do so only after this call has succeeded.
  return ScpiChannel::CheckedActiveTrace(s, c.Suffixes[0]);
}

// --- parameters (read before any check) ------------------------------------------

bool ReadBool(TDeviceFunctions& s, const TScpiCommand& c, bool& v) { return !Fail(s, GetBoolean(c.Params[0], v)); }
// Fail is true when it was given an error number, so these readers return true only when v holds a
// usable value. The getter writes v on success alone, which leaves the caller's initial value in
// place otherwise.
bool ReadReal(TDeviceFunctions& s, const TScpiCommand& c, double& v) { return !Fail(s, GetReal(c.Params[0], v)); }
// A stimulus: MINimum / MAXimum where allowed, powers in dBm.
bool ReadStimulus(TDeviceFunctions& s, const TScpiCommand& c, double& v) {
  // MINimum arrives as -1e100 and MAXimum as 1e100. Watts and dBW are already turned into dBm
  // here: 0.001 W gives 0 and 1 W gives 30. What axis the number belongs to is settled later by
  // OnAxis, once the trace is known.
  return !Fail(s, GetNumericOrMinMax(c.Params[0], v));
}
// The stimulus read on the axis trace t shows, in its remote unit (a time
// suffix gives a time); 107 for the unit of the other axis.
bool OnAxis(TDeviceFunctions& s, const TScpiCommand& c, const TMeasurement& t, double& v) {
  // v is passed twice, as the number sent and as the place for the converted one, so the caller
  // goes on with the same variable. For MINimum and MAXimum the parameter is a choice, on which
  // the parser stored no unit.
  if (TraceRemote::StimulusSent(t, c.Params[0].Unit, v, v)) return true;
  // Fail is called here just to report the error; the false below makes the calling lambda skip
  // its setter, so the stored limit or position stays as it was.
  Fail(s, 107);
  return false;
}
// GetInteger cuts fraction digits instead of rounding, so 2.9 is read as 2, and a magnitude above
// 2147483647 gives 106.
bool ReadInteger(TDeviceFunctions& s, const TScpiCommand& c, int32_t& v) {
  return !Fail(s, GetInteger(c.Params[0], v));
}
// The model text of the chosen alternative; null after a parameter error.
template <size_t N>
const char* ReadChoice(TDeviceFunctions& s, const TScpiCommand& c, const char* const (&texts)[N]) {
  // The index is the position of the matched alternative in the command's parameter description.
  // The texts array therefore has to list its entries in that same order; a swapped pair would set
  // the wrong mode without an error.
  int32_t index = 0;
  if (Fail(s, GetChoiceIndex(c.Params[0], index))) return nullptr;
  // An index beyond the array also gives null, so a description with more alternatives than texts
  // cannot read past the end.
  return index >= 0 && static_cast<size_t>(index) < N ? texts[index] : nullptr;
}

// Shared by the peak polarity and the target transition of a marker. The trace analysis commands
// don't use these texts: they store the index itself.
constexpr const char* kPolarities[] = {"POS", "NEG", "BOTH"};

// --- addressing -----------------------------------------------------------------

// The channel's active trace and its marker named by the header's marker
// suffix: 201, 203, or 204 when that marker is not on.
TMarker* AddressedMarker(TDeviceFunctions& s, const TScpiCommand& c, TMeasurement*& t) {
  // The order decides which error is reported: first the channel and its trace, then the marker
  // suffix, then whether the marker is on. t is set before the marker is looked up, but callers
  // use it only when the returned marker is not null.
  t = ActiveTrace(s, c);
  if (!t) return nullptr;
  // This has to precede the lookup, which takes its marker from s.MarkerIndex and not from the raw
  // suffix.
  if (Fail(s, s.CheckMarkerIndex(c.Suffixes[1]))) return nullptr;
  TMarker* m = nullptr;
  if (Fail(s, TraceRemote::AddressMarker(*t->MarkerList, s.MarkerIndex, m))) return nullptr;
  return m;
}

// The channel's active trace and its active marker (204 without markers).
TMarker* ActiveMarker(TDeviceFunctions& s, const TScpiCommand& c, TMeasurement*& t) {
  // No marker suffix is read on this path; the trace's own active marker is the target. The search
  // range commands use it.
  t = ActiveTrace(s, c);
  if (!t) return nullptr;
  TMarker* m = nullptr;
  if (Fail(s, TraceRemote::AddressActiveMarker(*t->MarkerList, m))) return nullptr;
  return m;
}

// f runs before this function returns and isn't kept, which is why the handlers' lambdas may
// capture locals such as the parsed value by reference. Without a trace f is not called, so a
// setter changes nothing and a query sends no reply.
template <class F>
void OnTrace(TDeviceFunctions& s, const TScpiCommand& c, F f) {
  if (TMeasurement* t = ActiveTrace(s, c)) f(*t);
}

// For commands that need an existing marker: f gets references, as both pointers are known to be
// set by then.
template <class F>
void OnMarker(TDeviceFunctions& s, const TScpiCommand& c, F f) {
  TMeasurement* t = nullptr;
  if (TMarker* m = AddressedMarker(s, c, t)) f(*t, *m);
}

// Same contract as OnMarker, but a marker suffix in the header would have no effect here.
template <class F>
void OnActiveMarker(TDeviceFunctions& s, const TScpiCommand& c, F f) {
  TMeasurement* t = nullptr;
  if (TMarker* m = ActiveMarker(s, c, t)) f(*t, *m);
}

// The marker suffix checked, for the commands on the whole marker list that
// carry one.
template <class F>
void OnTraceWithMarkerSuffix(TDeviceFunctions& s, const TScpiCommand& c, F f) {
  // Only the suffix is checked, not whether that marker is on, so f must cope with a marker that
  // doesn't exist yet. f finds the checked number in s.MarkerIndex.
  TMeasurement* t = ActiveTrace(s, c);
  if (!t || Fail(s, s.CheckMarkerIndex(c.Suffixes[1]))) return;
  f(*t);
}

}  // namespace

namespace ScpiHandlers {

// --- the marker list --------------------------------------------------------------

void MarkerBandwidthState(TDeviceFunctions& s, const TScpiCommand& c) {
  bool on = false;
  // The value is read before the trace is looked up, so a command with both a bad value and a bad
  // channel suffix reports the value.
  if (ReadBool(s, c, on)) OnTrace(s, c, [&](TMeasurement& t) { t.MarkerList->SetBandwidthSearch(on); });
}

void MarkerBandwidthStateQuery(TDeviceFunctions& s, const TScpiCommand& c) {
  OnTrace(s, c, [&](TMeasurement& t) { s.ReplyBoolean(t.MarkerList->BandwidthSearch); });
}

void MarkerCouple(TDeviceFunctions& s, const TScpiCommand& c) {
  bool on = false;
  // The trace itself isn't needed, because the coupling belongs to the channel's trace list. The
  // call still has to stand here: it reports a bad channel suffix and comes before s.ChannelIndex
  // is used.
  if (!ReadBool(s, c, on) || !ActiveTrace(s, c)) return;
  if (TMeasureList* list = RemoteSteps::ChannelTraces(s.ChannelIndex)) list->SetMarkerCouple(on);
}

void MarkerCoupleQuery(TDeviceFunctions& s, const TScpiCommand& c) {
  if (!ActiveTrace(s, c)) return;
  TMeasureList* list = RemoteSteps::ChannelTraces(s.ChannelIndex);
  // With no list the reply is false, so the controller waiting for an answer still gets one.
  s.ReplyBoolean(list && list->MarkerCouple);
}

void MarkerReferenceState(TDeviceFunctions& s, const TScpiCommand& c) {
  bool on = false;
  if (ReadBool(s, c, on)) OnTrace(s, c, [&](TMeasurement& t) { t.MarkerList->SetEnableReference(on); });
}

void MarkerReferenceStateQuery(TDeviceFunctions& s, const TScpiCommand& c) {
  OnTrace(s, c, [&](TMeasurement& t) { s.ReplyBoolean(t.MarkerList->EnableReference); });
}

void MarkerCount(TDeviceFunctions& s, const TScpiCommand& c) {
  int32_t n = 0;
  // n is handed on as sent, zero and negative numbers included; this handler sets no limits of its
  // own.
  if (ReadInteger(s, c, n)) OnTrace(s, c, [&](TMeasurement& t) { TraceRemote::SetMarkerCount(*t.MarkerList, n); });
}

void MarkerCountQuery(TDeviceFunctions& s, const TScpiCommand& c) {
  OnTrace(s, c, [&](TMeasurement& t) { s.ReplyInteger(t.MarkerList->GetCount()); });
}

// Accepted for compatibility: the marker search range is never coupled.
void MarkerDomainCouple(TDeviceFunctions& s, const TScpiCommand& c) {
  bool on = false;
  // The value is read and dropped. Both calls remain so that a wrong parameter or channel suffix
  // is still reported.
  if (ReadBool(s, c, on)) ActiveTrace(s, c);
}

void MarkerDomainCoupleQuery(TDeviceFunctions& s, const TScpiCommand& c) {
  // The fixed answer matches the set command, which stores nothing.
  if (ActiveTrace(s, c)) s.ReplyBoolean(false);
}

void MarkerBandwidthType(TDeviceFunctions& s, const TScpiCommand& c) {
  // Static storage keeps the texts alive after the call; their order follows the alternatives in
  // the command's description, as ReadChoice needs.
  static constexpr const char* kTexts[] = {"BPAS", "NOTC"};
  if (const char* text = ReadChoice(s, c, kTexts))
    OnTrace(s, c, [&](TMeasurement& t) { t.MarkerList->SetBandwidthTypeMnemonic(text); });
}

void MarkerBandwidthTypeQuery(TDeviceFunctions& s, const TScpiCommand& c) {
  OnTrace(s, c, [&](TMeasurement& t) { s.ReplyString(t.MarkerList->GetBandwidthTypeMnemonic()); });
}

void MarkerBandwidthRef(TDeviceFunctions& s, const TScpiCommand& c) {
  static constexpr const char* kTexts[] = {"MAX", "MARK", "MIN"};
  if (const char* text = ReadChoice(s, c, kTexts))
    OnTrace(s, c, [&](TMeasurement& t) { t.MarkerList->SetBandwidthRefMnemonic(text); });
}

void MarkerBandwidthRefQuery(TDeviceFunctions& s, const TScpiCommand& c) {
  OnTrace(s, c, [&](TMeasurement& t) { s.ReplyString(t.MarkerList->GetBandwidthRefMnemonic()); });
}

// --- the search range of the active marker ---------------------------------------

void MarkerDomainStart(TDeviceFunctions& s, const TScpiCommand& c) {
  double x = 0.0;
  if (ReadStimulus(s, c, x))
    OnActiveMarker(s, c, [&](TMeasurement& t, TMarker& m) {
      // The conversion has to wait until the trace is known. OnAxis first brings x to the remote
      // unit of the axis shown, then StimulusFromRemote turns it into the form the marker stores;
      // leaving out either step would mix units.
      if (OnAxis(s, c, t, x)) m.SetSearchStart(t.StimulusFromRemote(x));
    });
}

void MarkerDomainStartQuery(TDeviceFunctions& s, const TScpiCommand& c) {
  // SearchStart is held in the model's form, so it goes back through StimulusToRemote, the
  // counterpart of the conversion in the set command.
  OnActiveMarker(s, c, [&](TMeasurement& t, TMarker& m) { s.ReplyReal(t.StimulusToRemote(m.SearchStart)); });
}

void MarkerDomainStop(TDeviceFunctions& s, const TScpiCommand& c) {
  double x = 0.0;
  if (ReadStimulus(s, c, x))
    OnActiveMarker(s, c, [&](TMeasurement& t, TMarker& m) {
      // Start and stop are not compared here; the stop is passed on even when it lies below the
      // start.
      if (OnAxis(s, c, t, x)) m.SetSearchStop(t.StimulusFromRemote(x));
    });
}

void MarkerDomainStopQuery(TDeviceFunctions& s, const TScpiCommand& c) {
  OnActiveMarker(s, c, [&](TMeasurement& t, TMarker& m) { s.ReplyReal(t.StimulusToRemote(m.SearchStop)); });
}

void MarkerDomainState(TDeviceFunctions& s, const TScpiCommand& c) {
  bool on = false;
  // Only the switch is passed on; the limits have their own commands.
  if (ReadBool(s, c, on)) OnActiveMarker(s, c, [&](TMeasurement&, TMarker& m) { m.SetSearchRangeOn(on); });
}

void MarkerDomainStateQuery(TDeviceFunctions& s, const TScpiCommand& c) {
  OnActiveMarker(s, c, [&](TMeasurement&, TMarker& m) { s.ReplyBoolean(m.SearchRangeOn); });
}

// --- one marker ------------------------------------------------------------------

void MarkerState(TDeviceFunctions& s, const TScpiCommand& c) {
  bool on = false;
  if (!ReadBool(s, c, on)) return;
  // OnMarker would be wrong here, since it refuses a marker that is off with 204 and so no marker
  // could be switched on.
  OnTraceWithMarkerSuffix(s, c, [&](TMeasurement& t) { TraceRemote::SwitchMarker(*t.MarkerList, s.MarkerIndex, on); });
}

void MarkerStateQuery(TDeviceFunctions& s, const TScpiCommand& c) {
  // A marker that is off is a valid answer to this query, so it replies false where MarkerXQuery
  // would report 204.
  OnTraceWithMarkerSuffix(
      s, c, [&](TMeasurement& t) { s.ReplyBoolean(TraceRemote::IsMarkerOn(*t.MarkerList, s.MarkerIndex)); });
}

void MarkerActivate(TDeviceFunctions& s, const TScpiCommand& c) {
  // No parameter is read, and a marker that is off is not refused here: what happens to it is left
  // to ActivateMarker.
  OnTraceWithMarkerSuffix(s, c, [&](TMeasurement& t) { TraceRemote::ActivateMarker(*t.MarkerList, s.MarkerIndex); });
}

void MarkerX(TDeviceFunctions& s, const TScpiCommand& c) {
  double x = 0.0;
  if (ReadStimulus(s, c, x)) {
    OnMarker(s, c, [&](TMeasurement& t, TMarker& m) {
      // SetRemoteStimulus takes the remote unit directly, unlike SetSearchStart, so
      // StimulusFromRemote must not be applied as well.
      if (OnAxis(s, c, t, x)) m.SetRemoteStimulus(x);
    });
  }
}

void MarkerXQuery(TDeviceFunctions& s, const TScpiCommand& c) {
  OnMarker(s, c, [&](TMeasurement&, TMarker& m) { s.ReplyReal(m.GetRemoteStimulus()); });
}

void MarkerYQuery(TDeviceFunctions& s, const TScpiCommand& c) {
  OnMarker(s, c, [&](TMeasurement&, TMarker& m) {
    // The reply has two numbers whatever the trace format, as the array size is fixed.
    const std::array<double, 2> r = TraceRemote::MarkerReadout(m);
    s.ReplyArray(r, false);
  });
}

// DELay sets the trace's electrical delay from the group delay at the
// marker; where there is none to measure, the reason is queued.
void MarkerSet(TDeviceFunctions& s, const TScpiCommand& c) {
  static constexpr const char* kTexts[] = {"STAR", "STOP", "CENT", "RLEV", "DEL"};
  if (const char* text = ReadChoice(s, c, kTexts))
    OnMarker(s, c, [&](TMeasurement&, TMarker& m) {
      // MarkerToSetting fills in why while the arguments of the outer call are being evaluated.
      // C++ sets no order for arguments, so the text arrives complete only if FailSaying takes the
      // string by reference.
      std::string why;
      FailSaying(s, TraceRemote::MarkerToSetting(m, text, why), why);
    });
}

// A search that finds nothing leaves the marker and queues the reason.
void MarkerExecute(TDeviceFunctions& s, const TScpiCommand& c) {
  OnMarker(s, c, [&](TMeasurement&, TMarker& m) {
    std::string why;
    FailSaying(s, TraceRemote::ExecuteMarkerSearch(m, why), why);
  });
}

void MarkerSearchType(TDeviceFunctions& s, const TScpiCommand& c) {
  // Eight texts, one per alternative of the command; a new search type needs an entry at the same
  // position in both places.
  static constexpr const char* kTexts[] = {"MAX", "MIN", "PEAK", "LPE", "RPE", "TARG", "LTAR", "RTAR"};
  if (const char* text = ReadChoice(s, c, kTexts))
    OnMarker(s, c, [&](TMeasurement&, TMarker& m) { m.SetSearchMnemonic(text); });
}

void MarkerSearchTypeQuery(TDeviceFunctions& s, const TScpiCommand& c) {
  OnMarker(s, c, [&](TMeasurement&, TMarker& m) { s.ReplyString(m.GetSearchMnemonic()); });
}

void MarkerPeakExcursion(TDeviceFunctions& s, const TScpiCommand& c) {
  double v = 0.0;
  // The excursion is a response value, not a stimulus, hence ValueFromRemote and no axis check. It
  // needs the trace, which is why it is converted inside the lambda.
  if (ReadReal(s, c, v))
    OnMarker(s, c, [&](TMeasurement& t, TMarker& m) { m.SetPeakExcursion(t.ValueFromRemote(v)); });
}

void MarkerPeakExcursionQuery(TDeviceFunctions& s, const TScpiCommand& c) {
  OnMarker(s, c, [&](TMeasurement& t, TMarker& m) { s.ReplyReal(t.ValueToRemote(m.PeakExcursion)); });
}

void MarkerPeakPolarity(TDeviceFunctions& s, const TScpiCommand& c) {
  if (const char* text = ReadChoice(s, c, kPolarities))
    OnMarker(s, c, [&](TMeasurement&, TMarker& m) { m.SetPeakPolarityMnemonic(text); });
}

void MarkerPeakPolarityQuery(TDeviceFunctions& s, const TScpiCommand& c) {
  OnMarker(s, c, [&](TMeasurement&, TMarker& m) { s.ReplyString(m.GetPeakPolarityMnemonic()); });
}

void MarkerTarget(TDeviceFunctions& s, const TScpiCommand& c) {
  double v = 0.0;
  // Converted like the excursion; MarkerTargetQuery applies the opposite conversion.
  if (ReadReal(s, c, v)) OnMarker(s, c, [&](TMeasurement& t, TMarker& m) { m.SetTargetValue(t.ValueFromRemote(v)); });
}

void MarkerTargetQuery(TDeviceFunctions& s, const TScpiCommand& c) {
  OnMarker(s, c, [&](TMeasurement& t, TMarker& m) { s.ReplyReal(t.ValueToRemote(m.TargetValue)); });
}

void MarkerTargetTransition(TDeviceFunctions& s, const TScpiCommand& c) {
  if (const char* text = ReadChoice(s, c, kPolarities))
    OnMarker(s, c, [&](TMeasurement&, TMarker& m) { m.SetTargetTransitionMnemonic(text); });
}

void MarkerTargetTransitionQuery(TDeviceFunctions& s, const TScpiCommand& c) {
  OnMarker(s, c, [&](TMeasurement&, TMarker& m) { s.ReplyString(m.GetTargetTransitionMnemonic()); });
}

void MarkerTracking(TDeviceFunctions& s, const TScpiCommand& c) {
  bool on = false;
  if (ReadBool(s, c, on)) OnMarker(s, c, [&](TMeasurement&, TMarker& m) { m.SetTracking(on); });
}

void MarkerTrackingQuery(TDeviceFunctions& s, const TScpiCommand& c) {
  OnMarker(s, c, [&](TMeasurement&, TMarker& m) { s.ReplyBoolean(m.Tracking); });
}

// The threshold belongs to the trace's marker list: the suffix is checked
// and plays no further part.
void MarkerThreshold(TDeviceFunctions& s, const TScpiCommand& c) {
  double v = 0.0;
  // Works with a marker that is off, because only its suffix is checked. The value is stored as
  // the list's BandwidthValue, so setting it through one marker changes what the query returns for
  // the others on this trace.
  if (ReadReal(s, c, v))
    OnTraceWithMarkerSuffix(s, c, [&](TMeasurement& t) { t.MarkerList->SetBandwidthValue(t.ValueFromRemote(v)); });
}

void MarkerThresholdQuery(TDeviceFunctions& s, const TScpiCommand& c) {
  OnTraceWithMarkerSuffix(s, c, [&](TMeasurement& t) { s.ReplyReal(t.ValueToRemote(t.MarkerList->BandwidthValue)); });
}

void MarkerBandwidthDataQuery(TDeviceFunctions& s, const TScpiCommand& c) {
  OnTraceWithMarkerSuffix(s, c, [&](TMeasurement& t) {
    // On an error the reply is left out altogether; the zeros that r starts with are not sent as
    // if they were a result.
    std::array<double, 4> r{};
    if (!Fail(s, TraceRemote::MarkerBandwidthData(t, s.MarkerIndex, r))) s.ReplyArray(r, false);
  });
}

// --- marker statistics ------------------------------------------------------------

void StatisticsDataQuery(TDeviceFunctions& s, const TScpiCommand& c) {
  OnTrace(s, c, [&](TMeasurement& t) {
    // The handler doesn't look at the Statistics switch, so the three numbers are replied whether
    // the statistics are on or off.
    const std::array<double, 3> r = TraceRemote::MarkerStatistics(t);
    s.ReplyArray(r, false);
  });
}

void StatisticsState(TDeviceFunctions& s, const TScpiCommand& c) {
  bool on = false;
  if (ReadBool(s, c, on)) OnTrace(s, c, [&](TMeasurement& t) { t.MarkerList->SetStatistics(on); });
}

void StatisticsStateQuery(TDeviceFunctions& s, const TScpiCommand& c) {
  OnTrace(s, c, [&](TMeasurement& t) { s.ReplyBoolean(t.MarkerList->Statistics); });
}

void StatisticsDomainState(TDeviceFunctions& s, const TScpiCommand& c) {
  bool on = false;
  if (!ReadBool(s, c, on)) return;
  OnTrace(s, c, [&](TMeasurement& t) {
    std::string why;
    // Unlike the plain switches this one can be refused, and the refusal carries a text as in
    // MarkerSet.
    FailSaying(s, TraceRemote::SetStatisticsRange(*t.MarkerList, on, why), why);
  });
}

void StatisticsDomainStateQuery(TDeviceFunctions& s, const TScpiCommand& c) {
  OnTrace(s, c, [&](TMeasurement& t) { s.ReplyBoolean(t.MarkerList->StatRange); });
}

void StatisticsStart(TDeviceFunctions& s, const TScpiCommand& c) {
  int32_t n = 0;
  // The marker number on the remote side and the stored one are kept apart: the set commands go
  // through StatMarkerFromRemote and the queries through StatMarkerToRemote. Skipping one of the
  // two would make a query disagree with what was set.
  if (ReadInteger(s, c, n))
    OnTrace(s, c, [&](TMeasurement& t) { t.MarkerList->SetStatStart(TraceRemote::StatMarkerFromRemote(n)); });
}

void StatisticsStartQuery(TDeviceFunctions& s, const TScpiCommand& c) {
  OnTrace(s, c, [&](TMeasurement& t) { s.ReplyInteger(TraceRemote::StatMarkerToRemote(t.MarkerList->StatStart)); });
}

void StatisticsStop(TDeviceFunctions& s, const TScpiCommand& c) {
  int32_t n = 0;
  if (ReadInteger(s, c, n))
    OnTrace(s, c, [&](TMeasurement& t) { t.MarkerList->SetStatStop(TraceRemote::StatMarkerFromRemote(n)); });
}

void StatisticsStopQuery(TDeviceFunctions& s, const TScpiCommand& c) {
  OnTrace(s, c, [&](TMeasurement& t) { s.ReplyInteger(TraceRemote::StatMarkerToRemote(t.MarkerList->StatStop)); });
}

// --- trace analysis ----------------------------------------------------------------

void FunctionType(TDeviceFunctions& s, const TScpiCommand& c) {
  static constexpr const char* kTexts[] = {"PTP", "STDEV", "MEAN", "MAX", "MIN", "PEAK", "APE", "ATAR"};
  // The mnemonic itself is handed to the trace, not an index, so the spelling here matters as well
  // as the order.
  if (const char* text = ReadChoice(s, c, kTexts)) OnTrace(s, c, [&](TMeasurement& t) { t.SetFunctionType(text); });
}

void FunctionTypeQuery(TDeviceFunctions& s, const TScpiCommand& c) {
  OnTrace(s, c, [&](TMeasurement& t) { s.ReplyString(t.FunctionType); });
}

void FunctionExecute(TDeviceFunctions& s, const TScpiCommand& c) {
  // No error is taken from the analysis here. A search that finds nothing shows only later, when
  // FunctionDataQuery meets an empty result.
  OnTrace(s, c, [&](TMeasurement& t) { t.ExecuteFunction(); });
}

void FunctionDataQuery(TDeviceFunctions& s, const TScpiCommand& c) {
  OnTrace(s, c, [&](TMeasurement& t) {
    const std::vector<double> results = TraceRemote::FunctionResults(t);
    // IgnoredEmpty returns true for an empty result, and then no array is sent; the text explains
    // the missing reply.
    if (!ScpiChannel::IgnoredEmpty(s, results.empty(),
                                   "the trace holds no analysis result (FUNC:EXEC runs the analysis; a search "
                                   "that finds nothing leaves none)"))
      s.ReplyArray(results, true);
  });
}

void FunctionPointsQuery(TDeviceFunctions& s, const TScpiCommand& c) {
  OnTrace(s, c, [&](TMeasurement& t) { s.ReplyInteger(TraceRemote::FunctionPointCount(t)); });
}

void FunctionDomainState(TDeviceFunctions& s, const TScpiCommand& c) {
  bool on = false;
  if (ReadBool(s, c, on)) OnTrace(s, c, [&](TMeasurement& t) { t.SetFunctionDomain(on); });
}

void FunctionDomainStateQuery(TDeviceFunctions& s, const TScpiCommand& c) {
  OnTrace(s, c, [&](TMeasurement& t) { s.ReplyBoolean(t.FunctionDomain); });
}

void FunctionDomainStart(TDeviceFunctions& s, const TScpiCommand& c) {
  double x = 0.0;
  if (ReadStimulus(s, c, x)) OnTrace(s, c, [&](TMeasurement& t) {
    // SetFunctionStart is given the remote value as it is, whereas the marker's search start is
    // converted first. The query mirrors this with GetFunctionStart and no conversion.
    if (OnAxis(s, c, t, x)) t.SetFunctionStart(x);
  });
}

void FunctionDomainStartQuery(TDeviceFunctions& s, const TScpiCommand& c) {
  OnTrace(s, c, [&](TMeasurement& t) { s.ReplyReal(t.GetFunctionStart()); });
}

void FunctionDomainStop(TDeviceFunctions& s, const TScpiCommand& c) {
  double x = 0.0;
  if (ReadStimulus(s, c, x)) OnTrace(s, c, [&](TMeasurement& t) {
    if (OnAxis(s, c, t, x)) t.SetFunctionStop(x);
  });
}

void FunctionDomainStopQuery(TDeviceFunctions& s, const TScpiCommand& c) {
  OnTrace(s, c, [&](TMeasurement& t) { s.ReplyReal(t.GetFunctionStop()); });
}

void FunctionDomainCouple(TDeviceFunctions& s, const TScpiCommand& c) {
  bool on = false;
  // Checked in the same order as MarkerCouple: value, then trace, then the channel's list that
  // holds the setting.
  if (!ReadBool(s, c, on) || !ActiveTrace(s, c)) return;
  if (TMeasureList* list = RemoteSteps::ChannelTraces(s.ChannelIndex)) list->SetFunctionDomainCouple(on);
}

void FunctionDomainCoupleQuery(TDeviceFunctions& s, const TScpiCommand& c) {
  if (!ActiveTrace(s, c)) return;
  TMeasureList* list = RemoteSteps::ChannelTraces(s.ChannelIndex);
  s.ReplyBoolean(list && list->FunctionDomainCouple);
}

void FunctionPeakExcursion(TDeviceFunctions& s, const TScpiCommand& c) {
  double v = 0.0;
  // v goes to the trace unconverted, unlike a marker's excursion, which the handler itself passes
  // through ValueFromRemote.
  if (ReadReal(s, c, v)) OnTrace(s, c, [&](TMeasurement& t) { t.SetFunctionPeakExcursion(v); });
}

void FunctionPeakExcursionQuery(TDeviceFunctions& s, const TScpiCommand& c) {
  OnTrace(s, c, [&](TMeasurement& t) { s.ReplyReal(t.GetFunctionPeakExcursion()); });
}

void FunctionTarget(TDeviceFunctions& s, const TScpiCommand& c) {
  double v = 0.0;
  if (ReadReal(s, c, v)) OnTrace(s, c, [&](TMeasurement& t) { t.SetFunctionTarget(v); });
}

void FunctionTargetQuery(TDeviceFunctions& s, const TScpiCommand& c) {
  OnTrace(s, c, [&](TMeasurement& t) { s.ReplyReal(t.GetFunctionTarget()); });
}

void FunctionPeakPolarity(TDeviceFunctions& s, const TScpiCommand& c) {
  int32_t index = 0;
  // The index is stored as the setting, so the order of the alternatives in the command's
  // description is also the coding PolarityMnemonic turns back into text. Reordering them would
  // change the meaning of stored values.
  if (Fail(s, GetChoiceIndex(c.Params[0], index))) return;
  OnTrace(s, c, [&](TMeasurement& t) { t.SetFunctionPeakPolarity(index); });
}

void FunctionPeakPolarityQuery(TDeviceFunctions& s, const TScpiCommand& c) {
  OnTrace(s, c, [&](TMeasurement& t) { s.ReplyString(TraceRemote::PolarityMnemonic(t.FunctionPeakPolarity)); });
}

void FunctionTargetTransition(TDeviceFunctions& s, const TScpiCommand& c) {
  int32_t index = 0;
  // Uses the same coding as the peak polarity, and its query the same PolarityMnemonic.
  if (Fail(s, GetChoiceIndex(c.Params[0], index))) return;
  OnTrace(s, c, [&](TMeasurement& t) { t.SetFunctionTargetTransition(index); });
}

void FunctionTargetTransitionQuery(TDeviceFunctions& s, const TScpiCommand& c) {
  OnTrace(s, c, [&](TMeasurement& t) { s.ReplyString(TraceRemote::PolarityMnemonic(t.FunctionTargetTransition)); });
}

}  // namespace ScpiHandlers
