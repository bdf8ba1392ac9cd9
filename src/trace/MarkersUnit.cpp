/*
 * Places markers on a measured trace, reads the trace there, formats the readings and applies them
 * to other settings. A marker holds its place twice, as a stimulus and as a fraction of the axis;
 * moving it by one recomputes the other, re-reads the values and notifies the list. The list
 * numbers ordinary markers from 0 and may hold a reference marker, against which the others show
 * differences. Its notification couples other traces before the view repaints. An update refreshes
 * the reference, then the ordinary markers, then statistics and flatness, which depend on marker
 * places.
 */
#include "trace/MarkersUnit.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "channel/Range.h"
#include "core/FastIni.h"
#include "core/LanguageDM.h"
#include "core/UnitsDM.h"
#include "trace/LimitLine.h"
#include "trace/MeasureList.h"
#include "trace/MemoryList.h"
#include "trace/TraceMath.h"
#include "core/NoData.h"

using trace_math::SameValue;
using trace_math::StartsWithNoCase;

namespace {

// The program's unit tables, or tables of our own where the program has
// none (tools, tests).
const TUnits& UnitTables() {
  // Tested at each call, so the program's tables take over as soon as they exist, even after the
  // local ones have been used.
  if (Units) return *Units;
  static const TUnits own;
  return own;
}

// Clamp of the trace side: below lo (or NaN) gives lo, above hi gives hi.
double ClampValue(double x, double lo, double hi) {
  // The negated comparison is what sends NaN to lo: NaN >= lo is false, while a plain x < lo would
  // let NaN through.
  if (!(x >= lo)) return lo;
  if (x > hi) return hi;
  return x;
}

// The equivalent element of a reactance or susceptance as a read-out text.
std::string JoinFields(const std::vector<std::string>& fields) {
  // The separator depends on the text so far, so {"1", "2"} gives "1 2" without a leading blank.
  std::string text;
  for (const std::string& f : fields) text += (text.empty() ? "" : " ") + f;
  return text;
}

// The sign of the reactive part decides between inductance and capacitance, and EquivalentElement
// reports that choice back so that the matching unit table is used.
std::string EquivalentElementText(int digits, double reactive, double w, bool admittance) {
  const TUnits& u = UnitTables();
  bool inductance = false;
  const double element = EquivalentElement(reactive, w, admittance, inductance);
  return u.FormatValue(element, inductance ? u.InductanceUnits : u.CapacitanceUnits, digits);
}

// Pairs a remote text with the code stored in a marker.
struct TMnemonic {
  const char* Text;
  int32_t Code;
};
// Code 3 has no entry: GetSearchMnemonic writes PEAK for both 2 and 3, and PEAK reads back as 2.
constexpr TMnemonic kSearchParse[] = {{"MAX", 0}, {"MIN", 1},  {"PEAK", 2}, {"LPE", 4},
                                      {"RPE", 5}, {"TARG", 6}, {"LTAR", 7}, {"RTAR", 8}};
// Serves the peak polarity and the target transition alike; PolarityMnemonic is the reverse
// direction and must keep the same codes.
constexpr TMnemonic kPolarityParse[] = {{"POS", 0}, {"NEG", 1}, {"BOTH", 2}};

// The first entry that matches wins, so an entry that begins with another one's text would have to
// stand before it. On no match, code stays untouched and the caller must test the result.
template <size_t N>
bool ParseMnemonic(const std::string& text, const TMnemonic (&table)[N], int32_t& code) {
  for (const TMnemonic& m : table) {
    if (StartsWithNoCase(text, m.Text)) {
      code = m.Code;
      return true;
    }
  }
  return false;
}

// A code outside 0 to 2 gives an empty text, so a value loaded from a damaged file does not pass
// for a valid one.
std::string PolarityMnemonic(int32_t code) {
  switch (code) {
    case 0:
      return "POS";
    case 1:
      return "NEG";
    case 2:
      return "BOTH";
    default:
      return "";
  }
}

}  // namespace

// Takes a reactance X (L = X / w, C = -1 / (wX)) or, with admittance set, a susceptance B (C = B /
// w, L = -1 / (wB)). With w = 1e9, X = 50 gives 50 nH and X = -50 gives 20 pF; B = 0.02 gives 20
// pF and B = -0.02 gives 50 nH. The result is not negative for w above 0, as the sign went into
// the choice of element.
double EquivalentElement(double reactive, double w, bool admittance, bool& inductance) {
  double element;
  if (!admittance) {
    inductance = !(reactive < 0.0);  // NaN counts as an inductance
    element = inductance ? reactive / w : -1.0 / (w * reactive);
  } else {
    inductance = reactive < 0.0;
    element = inductance ? -1.0 / (w * reactive) : reactive / w;
  }
  // At w = 0 every element is infinite (0 / 0 included).
  if (w == 0.0) element = kInfinity;
  return element;
}

// --- TMarker ------------------------------------------------------------------

uint64_t TMarker::NextSerial() {
  // The counter is shared by the whole program and atomic, so markers made on different threads
  // get different numbers. The first one handed out is 1, which leaves 0 free.
  static std::atomic<uint64_t> last{0};
  return ++last;
}

// A new marker stands in the middle of the axis with the whole axis as its search range. It is
// evaluated at once but does not notify the list, so the code that creates it must couple and
// repaint.
TMarker::TMarker(TMarkerList* owner, int32_t tag)
    : TFObject(owner), Tag(tag), MarkerList(owner), Measurement(owner ? owner->Trace : nullptr) {
  RelativeX = 0.5;
  if (Measurement) {
    Argument = Measurement->StimulusAtPosition(0.5);
    Evaluate();
    double first = 0.0, last = 0.0;
    if (Axis(first, last)) {
      SearchStart = first;
      SearchStop = last;
    }
    FSearchAxes.Pin(ShownAxis());
  }
}

// On false, first and last keep what the caller put there, so callers must test the result before
// using them.
bool TMarker::Axis(double& first, double& last) const {
  const std::optional<TStimulusRange> whole = Measurement ? Measurement->WholeAxis() : std::nullopt;
  if (!whole) return false;
  first = whole->Start;
  last = whole->Stop;
  return true;
}

// Refreshes the cached readings at Argument without moving the marker or notifying anyone.
// Relative readings are worked out from these caches later, so the reference must have been
// evaluated too.
void TMarker::Evaluate() {
  if (!Measurement) return;
  // A trace without points reads no data.
  Value = Measurement->InterpolateValue(Argument);
  ValuePair = Measurement->InterpolatePair(Argument);
  TMemoryList* memories = Measurement->MemoryList;
  if (memories && memories->Count() > 0) {
    // The range check comes before GetActive is dereferenced. Without a valid active memory, the
    // memory readings keep their former contents.
    const int32_t active = memories->ActiveMemory;
    if (active >= 0 && active < memories->Count()) {
      const TMemoryTrace& memory = *memories->GetActive();
      MemoryValue = memory.InterpolateValue(Argument);
      MemoryValuePair = memory.InterpolatePair(Argument);
    }
  }
}

// Brings the marker in line with a changed axis or new data. The stimulus is what is kept and the
// fraction follows from it, so a marker holds its frequency when the span changes. Returns true
// only when tracking is on and the search succeeded.
bool TMarker::Update() {
  FollowSearchAxis();
  double first = 0.0, last = 0.0;
  if (!Axis(first, last)) {
    Evaluate();  // nothing to read: no data
    return false;
  }
  // An axis of 100 to 200 moves a marker from 250 to 200. The negated test also sends NaN to the
  // start. The fields are set directly, so this correction does not trigger coupling.
  if (!(Argument >= first)) Argument = first;
  if (Argument > last) Argument = last;
  RelativeX = Measurement->PositionOfStimulus(Argument);
  // Needed before the search: if the search finds the place where the marker already stands,
  // SetPosition returns early and does not read the new data.
  Evaluate();
  if (!Tracking) return false;
  return ExecuteSearch();
}

// A copy of the search fields, so that the measurement can search without knowing the marker.
TMarkerSearchSettings TMarker::SearchSettings() const {
  TMarkerSearchSettings s;
  s.MarkerSearch = MarkerSearch;
  s.PeakPolarity = PeakPolarity;
  s.PeakExcursion = PeakExcursion;
  s.TargetTrans = TargetTrans;
  s.TargetValue = TargetValue;
  return s;
}

// Moves the marker through SetPosition, which evaluates and notifies. The result is true also when
// the place found is the present one. The reason is written only on failure, and a null why is
// allowed.
bool TMarker::ExecuteSearch(std::string* why) {
  // Must come before SearchStart and SearchStop are read, since they may still belong to the axis
  // shown earlier.
  FollowSearchAxis();
  double first = 0.0, last = 0.0;
  if (!Axis(first, last)) {
    if (why) *why = "the trace has no points";
    return false;
  }
  const double start = SearchRangeOn ? SearchStart : first;
  const double stop = SearchRangeOn ? SearchStop : last;
  // In and out: the search receives the present place and overwrites it with the one found.
  double position = RelativeX;
  if (!Measurement->SearchTrace(SearchSettings(), position, start, stop)) {
    if (why) *why = Measurement->SearchFailure(SearchSettings(), start, stop);
    return false;
  }
  SetPosition(position);
  return true;
}

// The search runs even when the kind is unchanged, so repeating the same command searches again.
bool TMarker::SetSearchAndExecute(int32_t kind, std::string* why) {
  SetMarkerSearch(kind);
  return ExecuteSearch(why);
}

void TMarker::SettingsChanged() {
  if (MarkerList) MarkerList->SettingsChanged();
}

// A marker move given as a stimulus; the fraction is derived. Without an axis nothing happens, and
// a NaN lands on the start of the axis through the clamp.
void TMarker::SetStimulus(double x) {
  double first = 0.0, last = 0.0;
  if (!Axis(first, last)) return;
  x = ClampValue(x, first, last);
  // Stopping here for an unchanged place avoids a needless round of coupling and repainting.
  if (std::fabs(x - Argument) <= 1e-15) return;
  Argument = x;
  RelativeX = Measurement->PositionOfStimulus(x);
  Evaluate();
  SettingsChanged();
}

// The counterpart of SetStimulus: here the fraction is given and the stimulus is derived.
// CopyMarkersFrom ends up here too, and the early return keeps an already equal marker from asking
// for coupling again.
void TMarker::SetPosition(double p) {
  double first = 0.0, last = 0.0;
  if (!Axis(first, last)) return;
  p = ClampValue(p, 0.0, 1.0);
  if (SameValue(p, RelativeX)) return;
  RelativeX = p;
  Argument = Measurement->StimulusAtPosition(p);
  Evaluate();
  SettingsChanged();
}

// Takes over the fraction of the axis, not the stimulus, and leaves the search settings alone.
void TMarker::CopyPositionFrom(const TMarker& other) { SetPosition(other.RelativeX); }

bool TMarker::IsRelative() const { return RelativeTo() != nullptr; }

// Gives the reference this marker is measured against, or null when its readings are absolute. The
// reference itself is absolute.
const TMarker* TMarker::RelativeTo() const {
  if (!MarkerList || !MarkerList->EnableReference || Tag == ReferenceTag) return nullptr;
  const TMarker* r = MarkerList->GetReference();
  // GetReference falls back to another marker when no reference exists, so its number has to be
  // checked.
  return r && r->Tag == ReferenceTag && r != this ? r : nullptr;
}

// With the reference at 100, a marker at 130 reads 30; setting 20 through SetRelativeStimulus
// places it at 120.
double TMarker::GetRelativeStimulus() const {
  const TMarker* r = RelativeTo();
  return r ? Argument - r->Argument : Argument;
}

void TMarker::SetRelativeStimulus(double x) {
  const TMarker* r = RelativeTo();
  SetStimulus(r ? r->Argument + x : x);
}

// The difference to the reference is taken first and converted afterwards; SetRemoteStimulus
// undoes the two steps in reverse order.
double TMarker::GetRemoteStimulus() const {
  return Measurement ? Measurement->StimulusToRemote(GetRelativeStimulus()) : GetRelativeStimulus();
}

void TMarker::SetRemoteStimulus(double x) {
  SetRelativeStimulus(Measurement ? Measurement->StimulusFromRemote(x) : x);
}

// Real and imaginary parts are subtracted separately: a vector difference, not a difference of
// magnitudes.
TComplex TMarker::GetValuePair() const {
  const TMarker* r = RelativeTo();
  return r ? TComplex{ValuePair.re - r->ValuePair.re, ValuePair.im - r->ValuePair.im} : ValuePair;
}

std::string TMarker::GetStimulusText() const {
  const int32_t digits = Measurement ? TraceViewCalls::ArgumentDigits(Measurement->RangeView) : 8;
  const std::string unit = Measurement ? Measurement->GetStimulusUnit() : std::string();
  return FormatValueWithUnit(digits, unit, GetRelativeStimulus());
}

// Formats 0 to 7 and 17 show the scalar v, while the other known formats show fields made from the
// complex pair. The caller passes both, either absolute or as differences, since this method does
// not look at the reference.
std::vector<std::string> TMarker::ValueFields(double v, TComplex pair) const {
  if (!Measurement) return {};
  const int32_t n = TraceViewCalls::ValueDigits(Measurement->RangeView);
  const TComplex r = Measurement->GetReadout(pair);
  switch (Measurement->TraceFormat) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
    case 7:
    case 17:
      return {FormatValueWithUnit(n, Measurement->GetResponseUnit(), v)};
    case 8:
    case 9:
    case 10:
    case 13:
    case 14:
    case 15:
      return Measurement->ReadoutFields(n, r);
    case 11:
    case 12: {
      std::vector<std::string> fields = Measurement->ReadoutFields(n, r);
      // On the time-domain axis the stimulus is no frequency: no element;
      // an infinite value or no value has none either.
      if (!Measurement->EnableTransform && IsFinite(r)) {
        // Argument times 1e6 is the frequency in Hz. At 1000, w is about 6.283e9, so a reactance
        // of 50 reads as about 7.96 nH. The marker's own frequency is used even when the pair is a
        // difference.
        const double w = 2.0 * std::numbers::pi * Argument * 1e6;
        fields.push_back(EquivalentElementText(n, r.im, w, Measurement->TraceFormat == 12));
      }
      return fields;
    }
    default:
      return {};
  }
}

// The raw values are subtracted before formatting, so GetReadout is applied to the complex
// difference rather than to two finished readouts.
std::vector<std::string> TMarker::GetValueFields() const {
  const TMarker* r = RelativeTo();
  if (!r) return ValueFields(Value, ValuePair);
  return ValueFields(Value - r->Value, TComplex{ValuePair.re - r->ValuePair.re, ValuePair.im - r->ValuePair.im});
}

std::vector<std::string> TMarker::GetMemoryValueFields() const {
  const TMarker* r = RelativeTo();
  if (!r) return ValueFields(MemoryValue, MemoryValuePair);
  return ValueFields(MemoryValue - r->MemoryValue,
                     TComplex{MemoryValuePair.re - r->MemoryValuePair.re, MemoryValuePair.im - r->MemoryValuePair.im});
}

std::string TMarker::GetValueText() const { return JoinFields(GetValueFields()); }

std::string TMarker::GetMemoryValueText() const { return JoinFields(GetMemoryValueFields()); }

// Matches by beginning, so longer spellings such as CENTER are accepted. The limit offset has no
// text here, and an unknown text gives None, which ApplyToSetting treats as nothing to do.
TMarkerSetting TMarker::SettingOfText(const std::string& text) {
  static constexpr struct {
    const char* Text;
    TMarkerSetting Setting;
  } kTexts[] = {{"STAR", TMarkerSetting::Start},
                {"STOP", TMarkerSetting::Stop},
                {"CENT", TMarkerSetting::Center},
                {"RLEV", TMarkerSetting::RefLevel},
                {"DEL", TMarkerSetting::Delay}};
  for (const auto& t : kTexts)
    if (StartsWithNoCase(text, t.Text)) return t.Setting;
  return TMarkerSetting::None;
}

// Delay as the negative phase slope between two neighbouring points. Phase falling by 0.0628 rad
// over 1 MHz gives about 10 ns. An empty result means success; otherwise it is the reason and
// seconds is left untouched. Measurement must not be null, which both callers check first.
std::string TMarker::GroupDelay(double& seconds) const {
  const TMeasurement& t = *Measurement;
  if (t.ShowsTimeAxis()) return "the marker stands on the time axis, where the trace has no group delay";
  // The values the formats read: after data math, gate and conversion.
  const TComplexBuffer& data = t.ProcessedData;
  const TMultyRange* range = t.Range;
  // The shorter of the data and the grid bounds the index, because both are read at the same
  // positions.
  const size_t n = range ? std::min(data.size(), range->Points.Count()) : 0;
  if (n < 2) return "the group delay takes two points of the channel";
  // A reflection measured while the frequency offset is on is a level
  // without phase: it has no delay to take.
  if (t.MagnitudeOnly()) return "the trace holds a level without phase while the frequency offset is on";
  const std::string noData = "no measured data at the marker to take the delay from";
  if (IsNoData(Value)) return noData;
  // The grid runs upward: the pair whose interval holds the marker, the
  // first or last pair beyond the ends.
  size_t a = 0;
  while (a + 2 < n && range->Points[a + 1].Frequency <= Argument) ++a;
  // For points at 10, 20, 30 and 40, a marker at 25 gives a = 1 and b = 2, and one at 99 gives a =
  // 2 and b = 3. A marker exactly on 20 takes the interval above it. The loop bound keeps b below
  // n.
  const size_t b = a + 1;
  // The grid is in MHz; the factor makes the result come out in seconds.
  const double df = (range->Points[b].Frequency - range->Points[a].Frequency) * 1e6;
  const TComplex& za = data[a];
  const TComplex& zb = data[b];
  // The negated test catches a NaN step as well as two points at the same frequency, either of
  // which would spoil the division. A zero value has no phase.
  if (!(std::fabs(df) > 0.0) || CIsZero(za) || CIsZero(zb) || IsNoData(za) || IsNoData(zb)) return noData;
  // An infinite value has no phase to take a delay from.
  if (!IsFinite(za) || !IsFinite(zb)) {
    return "the data at the marker is infinite, without a phase to take the delay from";
  }
  // CArg jumps by a full turn at its branch, so the raw difference is wrapped before it counts as
  // a phase step.
  seconds = -trace_math::WrapPhase(CArg(zb) - CArg(za)) / (2.0 * std::numbers::pi * df);
  return {};
}

// Answers in advance whether ApplyToSetting would refuse, without changing anything. Axis settings
// are not refused here and give an empty text.
std::string TMarker::SettingRefusal(TMarkerSetting setting) const {
  if (!Measurement) return {};
  switch (setting) {
    case TMarkerSetting::RefLevel:
    case TMarkerSetting::LimitOffset:
      // No data or an infinite value is no level to stand the scale or the
      // limits on (an infinite offset would put every limit at infinity).
      if (IsNoData(Value)) {
        return std::string("no measured data at the marker to take the ") +
               (setting == TMarkerSetting::RefLevel ? "level" : "limit offset") + " from";
      }
      if (!IsFinite(Value)) return "the value at the marker is infinite";
      return {};
    case TMarkerSetting::Delay: {
      double seconds = 0.0;
      return GroupDelay(seconds);
    }
    default:
      return {};
  }
}

// An empty result means there is nothing to report: the setting was applied, or there was nothing
// to apply it to. A text gives the reason for a refusal, and the setting is then unchanged.
std::string TMarker::ApplyToSetting(TMarkerSetting setting) {
  if (!Measurement) return {};
  TMeasurement& t = *Measurement;
  // The range of the view takes precedence; the trace's own range stands in when the view gives
  // none.
  TMultyRange* range = TraceViewCalls::GetRange(t.RangeView);
  if (!range) range = t.Range;
  // The axis settings: the transform's on the time axis, else the sweep's.
  static constexpr struct {
    // One row holds both setters of a setting, so a further axis setting needs a single row and no
    // new branch.
    TMarkerSetting Setting;
    void (TMeasurement::*Transform)(double);
    void (TMultyRange::*Sweep)(double);
  } kAxis[] = {
      {TMarkerSetting::Start, &TMeasurement::SetTransformStartInUnits, &TMultyRange::SetStartFrequency},
      {TMarkerSetting::Stop, &TMeasurement::SetTransformStopInUnits, &TMultyRange::SetStopFrequency},
      {TMarkerSetting::Center, &TMeasurement::SetTransformCenterInUnits, &TMultyRange::SetCenterFrequency},
  };
  for (const auto& a : kAxis) {
    if (a.Setting != setting) continue;
    // Argument is in the unit of the axis shown, so the setter must match that axis: a time must
    // not reach the sweep, nor a frequency the transform.
    if (t.ShowsTimeAxis()) {
      (t.*a.Transform)(Argument);
    } else if (range) {
      (range->*a.Sweep)(Argument);
    }
    return {};
  }
  switch (setting) {
    case TMarkerSetting::RefLevel:
    case TMarkerSetting::LimitOffset: {
      std::string why = SettingRefusal(setting);
      if (!why.empty()) return why;
      if (setting == TMarkerSetting::RefLevel) {
        // The absolute value is used even when the marker shows a difference to the reference.
        t.SetRefValue(Value);
      } else if (t.LimitLine) {
        t.LimitLine->SetRelativeValue(Value);
      }
      return {};
    }
    case TMarkerSetting::Delay: {
      double seconds = 0.0;
      std::string why = GroupDelay(seconds);
      // The delay found is added to the one already set rather than replacing it.
      if (why.empty()) t.SetElectricalDelay(t.ElectricalDelay + seconds);
      return why;
    }
    default:
      return {};
  }
}

std::string TMarker::ApplyToSetting(const std::string& text) { return ApplyToSetting(SettingOfText(text)); }

void TMarker::SetSearchRangeOn(bool on) {
  if (on == SearchRangeOn) return;
  SearchRangeOn = on;
  SettingsChanged();
}

// Only the flag changes here; the search itself runs with the next Update.
void TMarker::SetTracking(bool on) {
  if (on == Tracking) return;
  Tracking = on;
  SettingsChanged();
}

TStimulusAxis TMarker::ShownAxis() const { return Measurement ? Measurement->ShownAxis() : TStimulusAxis{}; }

// Swaps the search bounds when the trace shows another axis, for instance time instead of
// frequency. It has to run before the bounds are used or set, as Update, ExecuteSearch and both
// setters do. It changes the fields without notifying.
void TMarker::FollowSearchAxis() {
  // An axis without a range of its own searches the whole axis.
  const auto v = FSearchAxes.Follow(
      ShownAxis(), [&] { return TStimulusRange{SearchStart, SearchStop}; },
      [&] { return Measurement ? Measurement->WholeAxis() : std::nullopt; });
  if (!v) return;
  SearchStart = v->Start;
  SearchStop = v->Stop;
}

// Following the axis first makes sure the new bound belongs to the axis now shown. Without points
// there is nothing to clamp to, so the value is taken as given unless it is no data. Start and
// stop are not put in order here.
void TMarker::SetSearchStart(double x) {
  FollowSearchAxis();
  double first = 0.0, last = 0.0;
  if (Axis(first, last)) {
    x = ClampValue(x, first, last);
  } else if (IsNoData(x)) {
    return;
  }
  if (x == SearchStart) return;
  SearchStart = x;
  SettingsChanged();
}

void TMarker::SetSearchStop(double x) {
  FollowSearchAxis();
  double first = 0.0, last = 0.0;
  if (Axis(first, last)) {
    x = ClampValue(x, first, last);
  } else if (IsNoData(x)) {
    return;
  }
  if (x == SearchStop) return;
  SearchStop = x;
  SettingsChanged();
}

void TMarker::SetMarkerSearch(int32_t kind) {
  if (kind == MarkerSearch) return;
  MarkerSearch = kind;
  SettingsChanged();
}

void TMarker::SetPeakPolarity(int32_t polarity) {
  if (polarity == PeakPolarity) return;
  PeakPolarity = polarity;
  SettingsChanged();
}

void TMarker::SetTargetTransition(int32_t transition) {
  if (transition == TargetTrans) return;
  TargetTrans = transition;
  SettingsChanged();
}

// With a measurement, the clamp turns a NaN into the lower limit; the no-data test also covers the
// case without a measurement, where no clamp takes place.
void TMarker::SetPeakExcursion(double excursion) {
  if (Measurement) excursion = ClampValue(excursion, Measurement->GetMin(), Measurement->GetMax());
  if (IsNoData(excursion) || excursion == PeakExcursion) return;
  PeakExcursion = excursion;
  SettingsChanged();
}

void TMarker::SetTargetValue(double target) {
  if (Measurement) target = ClampValue(target, Measurement->GetMin(), Measurement->GetMax());
  if (IsNoData(target) || target == TargetValue) return;
  TargetValue = target;
  SettingsChanged();
}

std::string TMarker::GetSearchMnemonic() const {
  switch (MarkerSearch) {
    case 0:
      return "MAX";
    case 1:
      return "MIN";
    case 2:
    case 3:
      return "PEAK";
    case 4:
      return "LPE";
    case 5:
      return "RPE";
    case 6:
      return "TARG";
    case 7:
      return "LTAR";
    case 8:
      return "RTAR";
    default:
      return "";
  }
}

// An unknown text leaves the search kind as it was, without a message.
void TMarker::SetSearchMnemonic(const std::string& text) {
  int32_t code = 0;
  if (ParseMnemonic(text, kSearchParse, code)) SetMarkerSearch(code);
}

std::string TMarker::GetPeakPolarityMnemonic() const { return PolarityMnemonic(PeakPolarity); }

void TMarker::SetPeakPolarityMnemonic(const std::string& text) {
  int32_t code = 0;
  if (ParseMnemonic(text, kPolarityParse, code)) SetPeakPolarity(code);
}

std::string TMarker::GetTargetTransitionMnemonic() const { return PolarityMnemonic(TargetTrans); }

void TMarker::SetTargetTransitionMnemonic(const std::string& text) {
  int32_t code = 0;
  if (ParseMnemonic(text, kPolarityParse, code)) SetTargetTransition(code);
}

// The key names are the file format that LoadFromIni reads back. Readings are not stored, since
// Evaluate gets them from the trace.
void TMarker::SaveToIni(TCustomIniFile& ini, const std::string& section) const {
  ini.WriteFloat(section, "RelativeX", RelativeX);
  ini.WriteFloat(section, "Argument", Argument);
  ini.WriteInteger(section, "Tag", Tag);
  ini.WriteBool(section, "SearchRangeOn", SearchRangeOn);
  ini.WriteBool(section, "Tracking", Tracking);
  ini.WriteFloat(section, "SearchStart", SearchStart);
  ini.WriteFloat(section, "SearchStop", SearchStop);
  ini.WriteInteger(section, "MarkerSearch", MarkerSearch);
  ini.WriteInteger(section, "PeakPolarity", PeakPolarity);
  ini.WriteFloat(section, "PeakExcursion", PeakExcursion);
  ini.WriteFloat(section, "TargetValue", TargetValue);
  ini.WriteInteger(section, "TargetTrans", TargetTrans);
  // Each axis's search range in its own unit, after the keys above.
  std::optional<TStimulusRange> frequency, time;
  // SearchStart and SearchStop hold the range of the shown axis alone, so they are handed over
  // together with that axis to obtain both ranges. An axis without a range writes no keys.
  FSearchAxes.Each({SearchStart, SearchStop}, ShownAxis(), frequency, time);
  const auto write = [&](const std::optional<TStimulusRange>& r, const char* start, const char* stop) {
    if (!r) return;
    ini.WriteFloat(section, start, r->Start);
    ini.WriteFloat(section, stop, r->Stop);
  };
  write(frequency, "SearchFrequencyStart", "SearchFrequencyStop");
  write(time, "SearchTimeStart", "SearchTimeStop");
}

// Sets the fields directly, without clamping, evaluating or notifying. An Update must follow
// before the readings fit the loaded place.
void TMarker::LoadFromIni(TCustomIniFile& ini, const std::string& section) {
  // Provisional: the list's load overwrites the number with the marker's place in the list.
  Tag = ini.ReadInteger(section, "Tag", 0);
  RelativeX = ini.ReadFloat(section, "RelativeX", 0.5);
  Argument = ini.ReadFloat(section, "Argument", 0.0);
  SearchRangeOn = ini.ReadBool(section, "SearchRangeOn", false);
  Tracking = ini.ReadBool(section, "Tracking", false);
  SearchStart = ini.ReadFloat(section, "SearchStart", 0.0);
  SearchStop = ini.ReadFloat(section, "SearchStop", 0.0);
  // Each axis's range where the file keeps it; an older file keeps the
  // range of the axis its trace shows alone.
  auto axisRange = [&](const char* start, const char* stop) -> std::optional<TStimulusRange> {
    // A range counts only when both of its keys exist; half a range is treated as none.
    if (!ini.ValueExists(section, start) || !ini.ValueExists(section, stop)) return std::nullopt;
    const TStimulusRange r{ini.ReadFloat(section, start, 0.0), ini.ReadFloat(section, stop, 0.0)};
    if (!IsFinite(r.Start) || !IsFinite(r.Stop)) return std::nullopt;
    return r;
  };
  FSearchAxes.Load(axisRange("SearchFrequencyStart", "SearchFrequencyStop"),
                   axisRange("SearchTimeStart", "SearchTimeStop"));
  MarkerSearch = ini.ReadInteger(section, "MarkerSearch", 0);
  PeakPolarity = ini.ReadInteger(section, "PeakPolarity", 0);
  PeakExcursion = ini.ReadFloat(section, "PeakExcursion", 1.0);
  TargetValue = ini.ReadFloat(section, "TargetValue", 0.0);
  TargetTrans = ini.ReadInteger(section, "TargetTrans", 2);
}

// Returns true only when the state flips, so a caller can limit repainting to that. The rectangle
// excludes its right and bottom edges: with Left 10 and Right 20, x = 10 is inside and x = 20 is
// not.
bool TMarker::UpdateHover(int32_t x, int32_t y) {
  const TTraceRect& r = ReadoutLineRect;
  const bool inside = r.Left <= x && x < r.Right && r.Top <= y && y < r.Bottom;
  if (inside == Hovered) return false;
  Hovered = inside;
  return true;
}

bool TMarker::ClearHover() {
  if (!Hovered) return false;
  Hovered = false;
  return true;
}

// --- TMarkerList -----------------------------------------------------------------

TMarkerList::TMarkerList(TMeasurement* owner) : TFContainer(owner), Trace(owner) {}

ITraceRangeView* TMarkerList::View() const { return Trace ? Trace->RangeView : nullptr; }

TMeasureList* TMarkerList::TraceList() const { return Trace ? Trace->GetList() : nullptr; }

// Counts ordinary markers. It relies on the reference being a child whenever EnableReference is
// set, so the flag and the child must change together: four children with the reference on give 3.
int32_t TMarkerList::GetCount() const {
  const int32_t n = static_cast<int32_t>(Children.size());
  if (n == 0) return 0;
  return EnableReference ? n - 1 : n;
}

// Works from counts, not from the markers' numbers, and so depends on ordinary markers being
// numbered without gaps.
bool TMarkerList::IsMarkerOn(int32_t n) const {
  const int32_t children = static_cast<int32_t>(Children.size());
  if (n == TMarker::ReferenceTag && EnableReference) return true;
  return EnableReference ? n < children - 1 : n < children;
}

// With no match, the last child is returned, and null only for an empty list. A caller that needs
// exactly number n must compare Tag, above all before deleting. The cast relies on the children
// being markers.
TMarker* TMarkerList::FindMarker(int32_t n) const {
  if (Children.empty()) return nullptr;
  for (TFObject* c : Children) {
    auto* m = static_cast<TMarker*>(c);
    if (m->Tag == n) return m;
  }
  return static_cast<TMarker*>(Children.back());
}

TMarker* TMarkerList::GetActive() const { return FindMarker(ActiveMarker); }

TMarker* TMarkerList::GetReference() const { return FindMarker(TMarker::ReferenceTag); }

// Unlike ActiveMarker, this does not return the number of a missing ordinary marker or of a
// reference that is off; it gives 0 instead.
int32_t TMarkerList::GetActiveIndex() const {
  if (ActiveMarker >= 0 && ActiveMarker < GetCount()) return ActiveMarker;
  if (ActiveMarker == TMarker::ReferenceTag && EnableReference) return ActiveMarker;
  return 0;
}

// Requires two different markers, in either order; UpdateStatistics sorts their places itself.
bool TMarkerList::StatRangeValid() const {
  return StatStart != StatStop && IsMarkerOn(StatStart) && IsMarkerOn(StatStop);
}

bool TMarkerList::FlatnessRangeValid() const {
  return FlatnessStart != FlatnessStop && IsMarkerOn(FlatnessStart) && IsMarkerOn(FlatnessStop);
}

// The flag is part of the test, so assigning this result back to RFFilterStats can switch the
// statistics off but not on.
bool TMarkerList::RFFilterStatsValid() const {
  return RFFilterStats && IsMarkerOn(PassbandStart) && IsMarkerOn(PassbandStop);
}

// Judged apart from the passband: missing stopband markers do not switch the filter statistics
// off.
bool TMarkerList::StopbandValid() const {
  return RFFilterStats && IsMarkerOn(StopbandStart) && IsMarkerOn(StopbandStop);
}

std::string TMarkerList::GetBandwidthTypeMnemonic() const { return BandwidthType == 0 ? "BPAS" : "NOTC"; }

std::string TMarkerList::GetBandwidthRefMnemonic() const {
  if (BandwidthRef == 0) return "MAX";
  if (BandwidthRef == 2) return "MIN";
  return "MARK";
}

// GetActive may fall back to another marker, so HasActiveMarker is false only for an empty list.
TBandwidthSettings TMarkerList::GetBandwidthSettings() const {
  TBandwidthSettings s;
  s.BandwidthSearch = BandwidthSearch;
  s.BandwidthType = BandwidthType;
  s.BandwidthRef = BandwidthRef;
  s.BandwidthValue = BandwidthValue;
  if (const TMarker* m = GetActive()) {
    s.HasActiveMarker = true;
    s.ActiveArgument = m->Argument;
  }
  return s;
}

// Announces a change that concerns this list alone; no coupling takes place.
void TMarkerList::Changed() {
  TraceViewCalls::RequestRepaint(View());
  TraceViewCalls::OnChange(View(), this);
}

// For marker moves and marker settings. Coupling comes first, so the repaint is requested after
// the other traces have been brought in line.
void TMarkerList::SettingsChanged() {
  if (TMeasureList* list = TraceList()) list->CoupleMarkers();
  Changed();
}

// The pointer is dead afterwards. Callers count on Children having shrunk, so a loop over Children
// must stop after this call or walk a copy.
void TMarkerList::DeleteOne(TMarker* marker) { marker->Free(); }

// Closes gaps in list order: after marker 1 is deleted, 0, 2, 3 become 0, 1, 2. The reference
// keeps its number wherever it stands among the children.
void TMarkerList::Renumber() {
  int32_t next = 0;
  for (TFObject* c : Children) {
    auto* m = static_cast<TMarker*>(c);
    if (m->Tag != TMarker::ReferenceTag) m->Tag = next++;
  }
}

// Switches off ranges whose markers are gone but keeps the stored marker numbers. IsMarkerOn goes
// by the count, so this may run before Renumber.
void TMarkerList::AfterDelete() {
  if (StatRange && !(IsMarkerOn(StatStart) && IsMarkerOn(StatStop))) StatRange = false;
  if (Flatness && !(IsMarkerOn(FlatnessStart) && IsMarkerOn(FlatnessStop))) Flatness = false;
}

bool TMarkerList::AddMarker() {
  // The first marker of an empty list puts the readout box back at its default place.
  if (Children.empty()) {
    XPosition = 50.0;
    YPosition = 0.0;
  }
  // The limit covers ordinary markers; the reference is not counted.
  if (GetCount() >= MaxMarkers) return false;
  // The count before creation is the next free number; after it, count - 1 names the new marker.
  TFObject::Create<TMarker>(this, GetCount());
  ActiveMarker = GetCount() - 1;
  if (TMeasureList* list = TraceList()) list->CoupleMarkers();
  Changed();
  return true;
}

void TMarkerList::DeleteActive() {
  if (Children.empty()) return;
  TMarker* active = GetActive();
  // Read before the deletion, as the marker is freed below and its number is still needed for the
  // coupled traces. It can differ from ActiveMarker when GetActive fell back.
  const int32_t n = active->Tag;
  if (n == TMarker::ReferenceTag) {
    SetEnableReference(false);
    ActiveMarker = std::max(GetCount() - 1, 0);
  } else {
    DeleteOne(active);
    // The marker before the deleted one becomes active: deleting 2 of 0 to 3 selects 1.
    if (ActiveMarker > 0) --ActiveMarker;
  }
  AfterDelete();
  Renumber();
  // Coupled lists get the number the marker had before renumbering, which is the one they still
  // use for it.
  if (TMeasureList* list = TraceList()) list->DeleteCoupledMarker(Trace, n);
  RFFilterStats = RFFilterStatsValid();
  Changed();
}

// Keeps the first count ordinary markers and leaves the reference alone. With five markers,
// TrimTo(2) deletes 4, 3 and 2, and an active marker 3 becomes 1. A negative count is taken as 0.
void TMarkerList::TrimTo(int32_t count) {
  const int32_t keep = std::max(count, 0);
  if (GetCount() <= keep) return;
  TMeasureList* list = TraceList();
  // The ordinary markers are numbered 0..count - 1 without gaps: the last
  // one goes first, so every number deleted is the highest there is, in
  // this list and in the coupled ones.
  for (int32_t n = GetCount() - 1; n >= keep; --n) {
    TMarker* m = FindMarker(n);
    // Without this test, FindMarker's fallback could hand over the wrong marker, even the
    // reference, for deletion.
    if (!m || m->Tag != n) break;
    DeleteOne(m);
    if (list) list->DeleteCoupledMarker(Trace, n);
  }
  if (ActiveMarker != TMarker::ReferenceTag && ActiveMarker >= GetCount()) {
    ActiveMarker = GetCount() > 0 ? GetCount() - 1 : (EnableReference ? TMarker::ReferenceTag : 0);
  }
  AfterDelete();
  Renumber();
  RFFilterStats = RFFilterStatsValid();
  Changed();
}

// Follows a deletion made in another trace's list. It acts only with coupling on and both traces
// on the same kind of axis. It does not pass the deletion on or call Changed, which keeps coupled
// lists from answering each other.
void TMarkerList::DeleteMarker(const TMeasurement* source, int32_t n) {
  TMeasureList* list = TraceList();
  if (!list || !list->MarkerCouple || !source || !Trace || Trace->ShowsTimeAxis() != source->ShowsTimeAxis()) return;
  if (!(n < GetCount() || n == TMarker::ReferenceTag)) return;
  if (n == TMarker::ReferenceTag) {
    if (!EnableReference) return;
    if (TMarker* r = GetReference(); r && r->Tag == TMarker::ReferenceTag) DeleteOne(r);
    EnableReference = false;
    if (ActiveMarker == TMarker::ReferenceTag) ActiveMarker = std::max(GetCount() - 1, 0);
  } else {
    TMarker* m = FindMarker(n);
    // The fallback of FindMarker must not lead to deleting a marker with another number.
    if (!m || m->Tag != n) return;
    DeleteOne(m);
    if (ActiveMarker == n && n > 0) --ActiveMarker;
  }
  AfterDelete();
  Renumber();
  RFFilterStats = RFFilterStatsValid();
}

// The number is stored unchecked; GetActive and GetActiveIndex cope with one that names no marker.
// The active marker is not coupled to other traces.
void TMarkerList::SetActiveMarker(int32_t n) {
  if (n == ActiveMarker) return;
  ActiveMarker = n;
  Changed();
}

// Creates or deletes the reference marker. Switching on makes it active; switching off hands
// activity to the last ordinary marker if the reference had it, or to 0 if there is none.
void TMarkerList::SetEnableReference(bool on) {
  if (on == EnableReference) return;
  if (on) {
    EnableReference = true;
    if (Children.empty()) {
      XPosition = 50.0;
      YPosition = 0.0;
    }
    TFObject::Create<TMarker>(this, TMarker::ReferenceTag);
    ActiveMarker = TMarker::ReferenceTag;
  } else {
    EnableReference = false;
    for (TFObject* c : Children) {
      auto* m = static_cast<TMarker*>(c);
      if (m->Tag == TMarker::ReferenceTag) {
        DeleteOne(m);
        // The loop must end here, because the deletion has changed the container it walks.
        break;
      }
    }
    if (ActiveMarker == TMarker::ReferenceTag) ActiveMarker = std::max(GetCount() - 1, 0);
    // Coupled traces drop their reference before the coupling below runs, so that it is not copied
    // back from one of them.
    if (TMeasureList* list = TraceList()) list->DeleteCoupledMarker(Trace, TMarker::ReferenceTag);
  }
  if (TMeasureList* list = TraceList()) list->CoupleMarkers();
  RFFilterStats = RFFilterStatsValid();
  Changed();
}

void TMarkerList::SetEnableMemoryValue(bool on) {
  if (on == EnableMemoryValue) return;
  EnableMemoryValue = on;
  Changed();
}

// Adds missing markers and takes over positions, but does not delete: with one marker here and
// three there, 1 and 2 are created, while surplus markers here stay. Traces on different kinds of
// axis are left alone, as their positions do not correspond.
void TMarkerList::CopyMarkersFrom(const TMarkerList& other) {
  if (&other == this || !Trace || !other.Trace || Trace->ShowsTimeAxis() != other.Trace->ShowsTimeAxis()) return;
  if (other.EnableReference) {
    if (!EnableReference) {
      EnableReference = true;
      TFObject::Create<TMarker>(this, TMarker::ReferenceTag);
    }
    TMarker* mine = GetReference();
    const TMarker* theirs = other.GetReference();
    if (mine && theirs) mine->CopyPositionFrom(*theirs);
  }
  const int32_t count = other.GetCount();
  for (int32_t i = 0; i < count; ++i) {
    // One creation per step is enough, since i rises by one and the earlier numbers already exist.
    if (GetCount() < i + 1) TFObject::Create<TMarker>(this, GetCount());
    TMarker* mine = FindMarker(i);
    const TMarker* theirs = other.FindMarker(i);
    if (mine && theirs) mine->CopyPositionFrom(*theirs);
  }
}

// Stores fractions of the axis for a later RestorePositions, which moves the markers through
// SetPosition and so notifies for those that really move.
void TMarkerList::SavePositions() {
  for (TFObject* c : Children) {
    auto* m = static_cast<TMarker*>(c);
    m->SavedRelativeX = m->RelativeX;
  }
}

void TMarkerList::RestorePositions() {
  // Each move may re-couple the channel; walk a copy of the children.
  const std::vector<TFObject*> markers = Children;
  for (TFObject* c : markers) {
    auto* m = static_cast<TMarker*>(c);
    m->SetPosition(m->SavedRelativeX);
  }
}

// Statistics and flatness come last because they span marker places, which clamping and tracking
// may have just changed.
void TMarkerList::Update() {
  if (EnableReference) {
    if (TMarker* r = GetReference(); r && r->Tag == TMarker::ReferenceTag) r->Update();
  }
  const int32_t count = GetCount();
  for (int32_t i = 0; i < count; ++i) {
    // A tracking search may re-couple the channel; look the marker up anew.
    TMarker* m = FindMarker(i);
    // The count was taken before the loop, so a number may have vanished meanwhile; the test keeps
    // the fallback marker from being updated in its place.
    if (m && m->Tag == i) m->Update();
  }
  UpdateStatistics();
  UpdateFlatness();
}

void TMarkerList::UpdateStatistics() {
  if (!Statistics || !Trace) return;
  TMeasurement::TStatistics s;
  // A stored range whose markers are gone counts as no range.
  if (StatRange && StatRangeValid()) {
    // StatRangeValid has just confirmed that both markers are on, which is why the pointers are
    // used without a test.
    double a = FindMarker(StatStart)->Argument;
    double b = FindMarker(StatStop)->Argument;
    if (a > b) std::swap(a, b);
    Trace->GetRangeStatistics(a, b, true, s);
  } else {
    Trace->GetStatistics(true, s);
  }
  StatMean = s.Mean;
  StatDeviation = s.Deviation;
  StatPeakToPeak = s.Maximum - s.Minimum;
}

void TMarkerList::UpdateFlatness() {
  // Without a valid range the last results stay.
  if (!Flatness || !Trace || !FlatnessRangeValid()) return;
  double a = FindMarker(FlatnessStart)->Argument;
  double b = FindMarker(FlatnessStop)->Argument;
  if (a > b) std::swap(a, b);
  TMeasurement::TFlatness f;
  Trace->GetFlatness(a, b, f);
  FlatnessSlope = f.Rise;
  FlatnessDevPlus = f.DeviationAbove;
  FlatnessDevMinus = f.DeviationBelow;
  // After the swap a is the lower stimulus, so the gain is read at the left marker whichever of
  // the two was named start.
  FlatnessGain = Trace->InterpolateValue(a);
}

TTraceRect TMarkerList::Area() const {
  ITraceRangeView* v = View();
  return TraceViewCalls::GetSubViewRect(v, TraceViewCalls::GetSubViewIndex(v, Trace));
}

// A percentage of the room the readout box can move in, not of the area's width; see
// GetDragXPosition.
void TMarkerList::SetXPosition(double x) {
  x = ClampValue(x, 0.0, 100.0);
  if (SameValue(x, XPosition)) return;
  XPosition = x;
  Changed();
}

void TMarkerList::SetYPosition(double y) {
  y = ClampValue(y, 0.0, 100.0);
  if (y == YPosition) return;
  YPosition = y;
  Changed();
}

double TMarkerList::GetDragXPosition() const {
  const TTraceRect a = Area();
  // The box's left edge can travel the area's width less its own. In an area 500 wide, a box 100
  // wide standing 200 from the left gives 200 / 400 = 50 percent. A box that fills the area has no
  // travel and gives 0.
  const double free = static_cast<double>(a.Right - a.Left) - (ReadoutBoxRect.Right - ReadoutBoxRect.Left);
  if (SameValue(free, 0.0)) return 0.0;
  return ClampValue((ReadoutBoxRect.Left - a.Left) / free * 100.0, 0.0, 100.0);
}

double TMarkerList::GetDragYPosition() const {
  const TTraceRect a = Area();
  const double free = static_cast<double>(a.Bottom - a.Top) - (ReadoutBoxRect.Bottom - ReadoutBoxRect.Top);
  if (SameValue(free, 0.0)) return 0.0;
  return ClampValue((ReadoutBoxRect.Top - a.Top) / free * 100.0, 0.0, 100.0);
}

// Takes the place of the drawn box over into the settings, after a drag for example. It raises
// OnChange without requesting a repaint.
void TMarkerList::StoreReadoutPosition() {
  const double x = GetDragXPosition();
  const double y = GetDragYPosition();
  if (SameValue(x, XPosition) && SameValue(y, YPosition)) return;
  XPosition = x;
  YPosition = y;
  TraceViewCalls::OnChange(View(), this);
}

void TMarkerList::SetStatistics(bool on) {
  if (on == Statistics) return;
  Statistics = on;
  Changed();
}

// Returns a reason when switching on is refused, otherwise an empty text. Switching off is not
// refused. With an invalid range, on is forced to false, so a range left on is switched off as
// well.
std::string TMarkerList::SetStatRange(bool on) {
  std::string refusal;
  if (!StatRangeValid()) {
    if (on) {
      // Marker numbers as a client and the dialog count them, from 1.
      auto number = [](int32_t stored) {
        // Stored 0 is shown as 1. The largest int32 value is shown as it stands, and the wider
        // type keeps the addition from overflowing.
        return std::to_string(stored == std::numeric_limits<int32_t>::max() ? int64_t{stored} : int64_t{stored} + 1);
      };
      const std::string a = number(StatStart), b = number(StatStop);
      auto markerOn = [this](int32_t n) { return n >= 0 && n <= TMarker::ReferenceTag && IsMarkerOn(n); };
      const bool aOn = markerOn(StatStart), bOn = markerOn(StatStop);
      refusal = "the statistics range runs between two markers that are on; ";
      if (StatStart == StatStop)
        refusal += "its start and stop both name marker " + a;
      else if (!aOn && !bOn)
        refusal += "markers " + a + " and " + b + " are not on";
      else
        refusal += "marker " + (aOn ? b : a) + " is not on";
    }
    on = false;
  }
  if (on == StatRange) return refusal;
  StatRange = on;
  Changed();
  return refusal;
}

void TMarkerList::SetStatStart(int32_t n) {
  if (n == StatStart) return;
  StatStart = n;
  // Choosing a marker that is not on ends the range; choosing a valid one later does not switch it
  // back on. The flatness setters do the same.
  if (!StatRangeValid()) StatRange = false;
  Changed();
}

void TMarkerList::SetStatStop(int32_t n) {
  if (n == StatStop) return;
  StatStop = n;
  if (!StatRangeValid()) StatRange = false;
  Changed();
}

// Unlike SetStatRange, an invalid marker pair turns the request into off without giving a reason.
void TMarkerList::SetFlatness(bool on) {
  if (!FlatnessRangeValid()) on = false;
  if (on == Flatness) return;
  Flatness = on;
  Changed();
}

void TMarkerList::SetFlatnessStart(int32_t n) {
  if (n == FlatnessStart) return;
  FlatnessStart = n;
  if (!FlatnessRangeValid()) Flatness = false;
  Changed();
}

void TMarkerList::SetFlatnessStop(int32_t n) {
  if (n == FlatnessStop) return;
  FlatnessStop = n;
  if (!FlatnessRangeValid()) Flatness = false;
  Changed();
}

void TMarkerList::SetBandwidthSearch(bool on) {
  if (on == BandwidthSearch) return;
  BandwidthSearch = on;
  Changed();
}

void TMarkerList::SetBandwidthType(int32_t type) {
  if (type == BandwidthType) return;
  BandwidthType = type;
  Changed();
}

void TMarkerList::SetBandwidthRef(int32_t ref) {
  if (ref == BandwidthRef) return;
  BandwidthRef = ref;
  Changed();
}

void TMarkerList::SetBandwidthValue(double value) {
  if (value == BandwidthValue || IsNoData(value)) return;
  BandwidthValue = value;
  Changed();
}

void TMarkerList::SetRFFilterStats(bool on) {
  if (on == RFFilterStats) return;
  // Without both passband markers the flag stays off, yet Changed is still called, so a control
  // that showed it as on can be refreshed.
  RFFilterStats = on && IsMarkerOn(PassbandStart) && IsMarkerOn(PassbandStop);
  Changed();
}

void TMarkerList::SetPassbandStart(int32_t n) {
  if (n == PassbandStart) return;
  PassbandStart = n;
  // A passband marker that is not on switches the filter statistics off; the stopband setters
  // leave the flag alone.
  RFFilterStats = RFFilterStatsValid();
  Changed();
}

void TMarkerList::SetPassbandStop(int32_t n) {
  if (n == PassbandStop) return;
  PassbandStop = n;
  RFFilterStats = RFFilterStatsValid();
  Changed();
}

void TMarkerList::SetStopbandStart(int32_t n) {
  if (n == StopbandStart) return;
  StopbandStart = n;
  Changed();
}

void TMarkerList::SetStopbandStop(int32_t n) {
  if (n == StopbandStop) return;
  StopbandStop = n;
  Changed();
}

void TMarkerList::SetBandwidthTypeMnemonic(const std::string& text) {
  // Any text that does not begin with BPAS selects the other type, so a misspelt one is not
  // refused.
  SetBandwidthType(StartsWithNoCase(text, "BPAS") ? 0 : 1);
}

void TMarkerList::SetBandwidthRefMnemonic(const std::string& text) {
  if (StartsWithNoCase(text, "MAX")) {
    SetBandwidthRef(0);
  } else if (StartsWithNoCase(text, "MIN")) {
    SetBandwidthRef(2);
  } else {
    // Any other text selects the marker as reference, matching GetBandwidthRefMnemonic, which
    // writes MARK for codes other than 0 and 2.
    SetBandwidthRef(1);
  }
}

namespace {
// For "Trace1" and marker 0 this gives "Trace1Marker0". Saving and loading must both use it, or
// markers would not be found again.
std::string MarkerSection(const std::string& section, int32_t n) { return section + "Marker" + std::to_string(n); }
}  // namespace

void TMarkerList::SaveToIni(TCustomIniFile& ini, const std::string& section) const {
  ini.WriteInteger(section, "ActiveMarker", ActiveMarker);
  const int32_t count = GetCount();
  ini.WriteInteger(section, "CountMarker", count);
  for (int32_t i = 0; i < count; ++i) {
    if (const TMarker* m = FindMarker(i)) m->SaveToIni(ini, MarkerSection(section, i));
  }
  ini.WriteBool(section, "EnableMemoryValue", EnableMemoryValue);
  ini.WriteBool(section, "EnableReference", EnableReference);
  if (EnableReference) {
    if (const TMarker* r = GetReference()) r->SaveToIni(ini, MarkerSection(section, TMarker::ReferenceTag));
  }
  ini.WriteFloat(section, "XPosition", XPosition);
  ini.WriteFloat(section, "YPosition", YPosition);
  ini.WriteBool(section, "Statistics", Statistics);
  ini.WriteBool(section, "StatRange", StatRange);
  ini.WriteInteger(section, "StatStart", StatStart);
  ini.WriteInteger(section, "StatStop", StatStop);
  ini.WriteBool(section, "Flatness", Flatness);
  ini.WriteInteger(section, "FlatnessStart", FlatnessStart);
  ini.WriteInteger(section, "FlatnessStop", FlatnessStop);
  ini.WriteBool(section, "BandwidthSearch", BandwidthSearch);
  ini.WriteInteger(section, "BandwidthType", BandwidthType);
  ini.WriteInteger(section, "BandwidthRef", BandwidthRef);
  ini.WriteFloat(section, "BandwidthValue", BandwidthValue);
  ini.WriteBool(section, "RFFilterStats", RFFilterStats);
  ini.WriteInteger(section, "PassbandStart", PassbandStart);
  ini.WriteInteger(section, "PassbandStop", PassbandStop);
  ini.WriteInteger(section, "StopbandStart", StopbandStart);
  ini.WriteInteger(section, "StopbandStop", StopbandStop);
}

// Rebuilds the list from the file, with defaults for missing keys. It neither couples nor calls
// Changed, and the markers' readings are not refreshed, so the caller has to follow up.
void TMarkerList::LoadFromIni(TCustomIniFile& ini, const std::string& section) {
  // Every marker goes, the reference with them.
  const std::vector<TFObject*> old = Children;
  // A copy is walked because Children shrinks with each deletion.
  for (auto it = old.rbegin(); it != old.rend(); ++it) DeleteOne(static_cast<TMarker*>(*it));
  EnableReference = false;
  ActiveMarker = 0;

  // A damaged count can neither go negative nor exceed the limit that AddMarker keeps.
  const int32_t count = std::clamp(ini.ReadInteger(section, "CountMarker", 0), 0, MaxMarkers);
  for (int32_t i = 0; i < count; ++i) TFObject::Create<TMarker>(this, i);
  // A trace's section without the key hides the memory values; no section
  // at all (the defaults a preset loads) leaves them shown, as a new list has.
  EnableMemoryValue = ini.ReadBool(section, "EnableMemoryValue", !ini.SectionExists(section));
  EnableReference = ini.ReadBool(section, "EnableReference", false);
  // Created after the ordinary markers, so it stands at index count, where the code below looks
  // for it.
  if (EnableReference) TFObject::Create<TMarker>(this, TMarker::ReferenceTag);
  // The markers in creation order: 0..count-1, then the reference.
  for (int32_t i = 0; i < count; ++i) Item(static_cast<size_t>(i))->LoadFromIni(ini, MarkerSection(section, i));
  if (EnableReference) {
    Item(static_cast<size_t>(count))->LoadFromIni(ini, MarkerSection(section, TMarker::ReferenceTag));
  }
  // A stored number does not decide which marker is which: the places in
  // the list do (an edited or damaged file keeps the numbering whole).
  for (int32_t i = 0; i < count; ++i) Item(static_cast<size_t>(i))->Tag = i;
  if (EnableReference) Item(static_cast<size_t>(count))->Tag = TMarker::ReferenceTag;

  XPosition = ini.ReadFloat(section, "XPosition", 50.0);
  YPosition = ini.ReadFloat(section, "YPosition", 0.0);
  Statistics = ini.ReadBool(section, "Statistics", false);
  // The range flags are taken as stored; UpdateStatistics and UpdateFlatness check the markers
  // again before using the ranges.
  StatRange = ini.ReadBool(section, "StatRange", false);
  StatStart = ini.ReadInteger(section, "StatStart", 0);
  StatStop = ini.ReadInteger(section, "StatStop", 1);
  Flatness = ini.ReadBool(section, "Flatness", false);
  FlatnessStart = ini.ReadInteger(section, "FlatnessStart", 0);
  FlatnessStop = ini.ReadInteger(section, "FlatnessStop", 1);
  BandwidthSearch = ini.ReadBool(section, "BandwidthSearch", false);
  BandwidthType = ini.ReadInteger(section, "BandwidthType", 0);
  BandwidthRef = ini.ReadInteger(section, "BandwidthRef", 0);
  BandwidthValue = ini.ReadFloat(section, "BandwidthValue", -3.0);
  RFFilterStats = ini.ReadBool(section, "RFFilterStats", false);
  PassbandStart = ini.ReadInteger(section, "PassbandStart", 0);
  PassbandStop = ini.ReadInteger(section, "PassbandStop", 1);
  StopbandStart = ini.ReadInteger(section, "StopbandStart", 2);
  StopbandStop = ini.ReadInteger(section, "StopbandStop", 3);
  // The active number names a marker that exists: the reference only while
  // it is on, else 0..count-1 (0 for a list without markers).
  const int32_t active = ini.ReadInteger(section, "ActiveMarker", 0);
  if (active == TMarker::ReferenceTag && EnableReference) {
    ActiveMarker = active;
  } else if (count > 0) {
    // With three markers, a stored 7 becomes 2 and a negative number becomes 0.
    ActiveMarker = std::clamp(active, 0, count - 1);
  } else {
    ActiveMarker = EnableReference ? TMarker::ReferenceTag : 0;
  }
}
