#pragma once
// Stimuli kept per axis.
//
// A trace shows its values over the frequency axis, or over the time axis
// while its transform is on. A setting made of stimuli (a marker's search
// range, the trace's analysis range, its limit and ripple tables) belongs
// to the axis it was set on: a range of 1800-2200 MHz is no range of the
// time axis, and a limit at 3 m is no limit at 3 MHz. The setting's fields
// hold its value on the axis the trace shows, in the unit that axis is
// shown in (MHz; ns, m or ft); TAxisKept keeps the value of each axis in
// that axis's own unit (MHz, seconds) and, when the trace shows another
// axis or another unit, gives the value the fields take there: the one
// kept for that axis, or a fresh one where the axis has none yet.
//
// A kept type T offers ScaleStimuli(T&, double factor), which multiplies
// every stimulus it holds by the factor (its other numbers stay).
#include <optional>

// The axis a trace shows: the frequency axis (MHz), or the time axis with
// the display units of one second (ns, or one-way metres or feet).
struct TStimulusAxis {
  bool Time = false;
  double UnitsPerSecond = 1.0;
  bool operator==(const TStimulusAxis&) const = default;
  // From the unit the axis is shown in to the axis's own unit (MHz: 1).
  double OwnPerShown() const { return Time ? 1.0 / UnitsPerSecond : 1.0; }
};

// A range of stimuli (a search or analysis range).
struct TStimulusRange {
  double Start = 0.0;
  double Stop = 0.0;
};

inline void ScaleStimuli(TStimulusRange& r, double factor) {
  r.Start *= factor;
  r.Stop *= factor;
}

template <class T>
class TAxisKept {
 public:
  // The fields are on the given axis now (a new setting's fields).
  void Pin(const TStimulusAxis& on) {
    FOn = on;
    FOnKnown = true;
    FFromKept = false;
  }

  // Puts the fields on the axis shown: nothing while they are on it,
  // otherwise the value they take there (fields() is the value they hold
  // now, kept for the axis they were on; fresh() gives an axis without a
  // value of its own one, or nothing to leave the fields as they are).
  template <class Fields, class Fresh>
  std::optional<T> Follow(const TStimulusAxis& shown, Fields fields, Fresh fresh) {
    if (!FFromKept && (!FOnKnown || shown == FOn)) {
      Pin(shown);  // an older store's fields belong to the axis shown
      return std::nullopt;
    }
    if (!FFromKept) Keep(FOn, fields());
    Pin(shown);
    const std::optional<T>& kept = shown.Time ? FTime : FFrequency;
    if (!kept) return fresh();
    T v = *kept;
    ScaleStimuli(v, 1.0 / shown.OwnPerShown());
    return v;
  }

  // A value set on the axis `from` of another trace (in the unit shown
  // there) becomes the value of that axis here: what the fields take when
  // they are on an axis of that kind (in their own unit), else it is kept
  // for when the trace shows that axis. Run after Follow.
  std::optional<T> Take(const TStimulusAxis& from, T value) {
    ScaleStimuli(value, from.OwnPerShown());
    if (from.Time == FOn.Time) {
      ScaleStimuli(value, 1.0 / FOn.OwnPerShown());
      return value;
    }
    (from.Time ? FTime : FFrequency) = std::move(value);
    return std::nullopt;
  }

  // The value of each axis in its own unit (nothing for an axis without
  // one): the fields' value (held as `fields`) for the axis they are on
  // (the axis shown until Follow tells), the kept one for the other.
  void Each(const T& fields, const TStimulusAxis& shown, std::optional<T>& frequency,
            std::optional<T>& time) const {
    frequency = FFrequency;
    time = FTime;
    if (FFromKept) return;  // the kept values stand for the fields
    const TStimulusAxis on = FOnKnown ? FOn : shown;
    T v = fields;
    ScaleStimuli(v, on.OwnPerShown());
    (on.Time ? time : frequency) = std::move(v);
  }

  // The values of a stored setting, each axis's in its own unit. Where it
  // holds any, the next Follow takes the fields from them; where it holds
  // none (an older store), the fields stay as read and belong to the axis
  // the trace shows at the next Follow.
  void Load(std::optional<T> frequency, std::optional<T> time) {
    FFrequency = std::move(frequency);
    FTime = std::move(time);
    FOnKnown = false;
    FFromKept = FFrequency.has_value() || FTime.has_value();
  }

 private:
  void Keep(const TStimulusAxis& on, T v) {
    ScaleStimuli(v, on.OwnPerShown());
    (on.Time ? FTime : FFrequency) = std::move(v);
  }

  std::optional<T> FFrequency, FTime;
  // The axis the fields are on; a new setting's fields are on the
  // frequency axis until pinned elsewhere.
  TStimulusAxis FOn;
  bool FOnKnown = true;
  // The fields are to be taken from the kept values (a store that holds
  // them) at the next Follow.
  bool FFromKept = false;
};
