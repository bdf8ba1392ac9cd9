// The kinds of consumer of the table and what each must give on an input:
// the reference model's answer (TraceReference.h) in the shape of the
// kind's rows (see TraceConsumerKit.h).
#include <algorithm>
#include <cmath>

#include "TraceConsumerKit.h"

namespace trace_consumers {

namespace ref = trace_reference;

// --- What the trace shows ------------------------------------------------------

TView LogMagnitude() { return InFormat(0); }

// Only infinite readings are replaced; the count and order of the points stay, so the values still
// line up with the input's frequencies.
TView Swept() {
  TView v = LogMagnitude();
  v.Values = [](const TTrace& in) {
    std::vector<TComplex> out = in.Values();
    for (TComplex& z : out)
      if (ref::IsInfinite(z)) z = ref::kComplexNoData;
    return out;
  };
  return v;
}

TView InFormat(int32_t format, int32_t conversion) {
  TView v;
  v.Format = format;
  v.Conversion = conversion;
  return v;
}

// Points count from zero, so point 0 is scaled by 0.8 and point 1 by 1.25, about 1.94 dB down and
// up. The first sweep starts from the measured values, the second is the input's own; HeldView
// relies on that order when it replaces entry 1.
std::vector<std::vector<TComplex>> HoldSweeps(const TTrace& in) {
  std::vector<TComplex> first = in.Measured;
  for (size_t k = 0; k < first.size(); ++k) first[k] = ref::Multiplied(first[k], TComplex{k % 2 ? 1.25 : 0.8, 0.0});
  return {first, in.Values()};
}

TView HeldView(int32_t hold) {
  TView v = LogMagnitude();
  v.Hold = hold;
  // The hold is captured by value because the view keeps this function after HeldView has
  // returned.
  v.Values = [hold](const TTrace& in) {
    std::vector<std::vector<TComplex>> sweeps = HoldSweeps(in);
    // An analyzer reads finite voltages: an infinite reading is none.
    sweeps[1] = Swept().Values(in);
    std::vector<TComplex> held = sweeps[0];
    for (size_t s = 1; s < sweeps.size(); ++s) {
      // Readings are compared in log magnitude, but the complex value is what is held, so the view
      // can still be formatted like any other. The curve of the held values is built anew for each
      // sweep because the sweep before may have changed them. The comparison is strict: an equal
      // reading leaves the earlier one in place.
      const ref::TCurve before = ref::CurveOf(in.Frequencies, held, 0), now = ref::CurveOf(in.Frequencies, sweeps[s], 0);
      for (size_t k = 0; k < held.size(); ++k)
        if (ref::HasData(now.Y[k]) && (hold == 1 ? now.Y[k] > before.Y[k] : now.Y[k] < before.Y[k]))
          held[k] = sweeps[s][k];
    }
    return held;
  };
  return v;
}

std::vector<TShown> HoldViews() { return {{HeldView(1), ", max hold"}, {HeldView(2), ", min hold"}}; }

// A view without a Values function shows the input unchanged.
std::vector<TComplex> ViewValues(const TView& view, const TTrace& input) {
  return view.Values ? view.Values(input) : input.Values();
}

ref::TCurve CurveOf(const TView& view, const TTrace& input) {
  return ref::CurveOf(input.Frequencies, ViewValues(view, input), view.Format, view.Conversion);
}

bool IsPairFormat(int32_t format) { return format >= 8 && format <= 15; }

// For a chart the interpolation runs on the converted complex values and the read-out is taken
// last. Interpolating the read-outs instead would give other numbers, since a read-out need not be
// linear in the value.
TComplex PairAt(const TView& view, const TTrace& input, double x) {
  const ref::TCurve c = CurveOf(view, input);
  if (!IsPairFormat(view.Format)) return TComplex{ref::ReadAt(c, x), 0.0};
  // A chart reads the straight line between the two points' values in the
  // chart's plane.
  const std::vector<double>& f = input.Frequencies;
  const std::vector<TComplex> v = ViewValues(view, input);
  std::vector<TComplex> z(v.size());
  for (size_t k = 0; k < v.size(); ++k) z[k] = ref::Converted(v[k], view.Conversion);
  // Outside the axis a marker reads the end point. This needs at least one frequency, in ascending
  // order.
  x = std::clamp(x, f.front(), f.back());
  // The conversion is not passed here because the values in z are already converted; passing it
  // would apply it twice.
  const auto readout = [&](const TComplex& w) { return ref::Readouts({x}, {w}, view.Format)[0]; };
  // A place on a point takes that point's own value, so missing data or an infinity at a neighbour
  // cannot reach it. Where a frequency is measured twice, the first match is read.
  for (size_t k = 0; k < f.size(); ++k)
    if (ref::OnPoint(c, k, x)) return readout(z[k]);
  // Finds the interval that holds x and stops at the last one, so z[i + 1] stays in range given
  // two points or more. With points 1, 2, 3 and x = 2.5, i moves to 1, since 2 < 2.5, and stops
  // there: the interval is 2 to 3.
  size_t i = 0;
  while (i + 2 < f.size() && f[i + 1] < x) ++i;
  // Beside a point that reads no data in the chart's read-out (an infinite
  // reflection has no impedance), no data; beside an infinite one the
  // nearer point.
  const auto none = [&](const TComplex& w) { return ref::IsNoData(w) || ref::IsNoData(readout(w).re); };
  // This test comes before the one for infinities: beside missing data even an infinite neighbour
  // gives no data.
  if (none(z[i]) || none(z[i + 1])) return ref::kComplexNoData;
  // No line can be drawn to an infinity, so the nearer point is read; halfway between the two, the
  // lower one wins.
  if (ref::IsInfinite(z[i]) || ref::IsInfinite(z[i + 1])) return readout(x - f[i] <= f[i + 1] - x ? z[i] : z[i + 1]);
  const double t = (x - f[i]) / (f[i + 1] - f[i]);
  return readout(TComplex{z[i].re + t * (z[i + 1].re - z[i].re), z[i].im + t * (z[i + 1].im - z[i].im)});
}

// --- Kinds ------------------------------------------------------------------------

namespace {

// Builds a kind that is judged against an expected result; Checked builds the other sort, which is
// judged by a function.
TKindOf Kind(std::string name, std::function<TResult(const TTrace&)> expected) {
  TKindOf k;
  k.Name = std::move(name);
  k.Expected = std::move(expected);
  return k;
}

std::vector<double> Numbers(const TComplex& pair, int32_t format) {
  if (IsPairFormat(format)) return {pair.re, pair.im};
  return {pair.re};
}

// No place found gives Nothing(). Otherwise the figure, if asked for, is what the curve reads at
// the place, which for a frequency measured twice need not be the value of the point that was
// found.
TResult Found(std::optional<double> at, const ref::TCurve& c, bool value) {
  if (!at) return Nothing();
  TResult r;
  r.Stimuli = {*at};
  if (value) r.Figures = {ref::ReadAt(c, *at)};
  return r;
}

// A point found as the greatest of candidates by measure: the candidates
// whose measure equals its within rounding are as right (a value computed
// in another order may differ in its last digit).
void AddTies(TResult& r, const ref::TCurve& c, const std::vector<size_t>& candidates,
             const std::function<double(size_t)>& measure, size_t which = 0) {
  // A result without the stimulus asked for, such as a search that found nothing, gets no ties.
  if (r.Stimuli.size() <= which) return;
  // Ties runs parallel to Stimuli: entry n lists the stimuli accepted in place of stimulus n.
  r.Ties.resize(r.Stimuli.size());
  double best = ref::kNoData;
  // The exact comparison works for a stimulus copied from the curve's own points. If no candidate
  // stands there, best stays without data and no ties are added; if several share the frequency,
  // the last one sets it.
  for (size_t i : candidates)
    if (c.X[i] == r.Stimuli[which]) best = measure(i);
  if (!ref::IsFinite(best)) return;
  // The tolerance is relative, with a floor for small values: 5e-11 for a best of 50, 1e-12 for a
  // best of 0.5. The point already found is listed too.
  for (size_t i : candidates)
    if (ref::IsFinite(measure(i)) && std::fabs(measure(i) - best) <= 1e-12 * std::max(1.0, std::fabs(best)))
      r.Ties[which].push_back(c.X[i]);
}

std::vector<size_t> WithData(const ref::TCurve& c, double a, double b) {
  std::vector<size_t> out;
  for (size_t i : ref::PointsIn(c, a, b))
    if (ref::HasData(c.Y[i])) out.push_back(i);
  return out;
}

// The marks may stand in either order; Lower and Upper give kinds that need an ascending range its
// ends.
double Lower(const TTrace& in, TMark a, TMark b) { return std::min(in.Mark(a), in.Mark(b)); }
double Upper(const TTrace& in, TMark a, TMark b) { return std::max(in.Mark(a), in.Mark(b)); }

}  // namespace

TKindOf FormatValues(const TView& view) {
  return Kind("the values of a format", [view](const TTrace& in) {
    TResult r;
    for (const TComplex& p : ref::Readouts(in.Frequencies, ViewValues(view, in), view.Format, view.Conversion))
      r.Points.push_back(Numbers(p, view.Format));
    return r;
  });
}

TKindOf ValuePairs(std::function<std::vector<TComplex>(const TTrace&)> values) {
  return Kind("the values carried", [values](const TTrace& in) {
    TResult r;
    r.Complex = true;
    for (const TComplex& z : values(in)) r.Points.push_back({z.re, z.im});
    return r;
  });
}

// Stimuli and delays are matched by index, so PairDelays must give a delay for every stimulus
// DelayStimuli returns.
TKindOf GroupDelays() {
  return Kind("the group delay where it stands", [](const TTrace& in) {
    const std::vector<double> x = ref::DelayStimuli(in.Frequencies);
    const std::vector<double> delay = ref::PairDelays(in.Frequencies, in.Values());
    TResult r;
    for (size_t k = 0; k < x.size(); ++k) r.Points.push_back({x[k], delay[k]});
    return r;
  });
}

std::vector<double> AtPoints(const TTrace& in) { return in.Frequencies; }

// Frequencies 1, 2, 4 give 1.1, 1.5, 2.2, 3 and 4. The input needs at least one frequency, as the
// last is read without a check.
std::vector<double> BetweenPoints(const TTrace& in) {
  std::vector<double> out;
  const std::vector<double>& f = in.Frequencies;
  for (size_t k = 0; k + 1 < f.size(); ++k)
    for (const double t : {0.1, 0.5}) out.push_back(f[k] + t * (f[k + 1] - f[k]));
  out.push_back(f.back());
  return out;
}

// Both numbers are kept for scalar formats too, the second being 0, unlike FormatValues, which
// gives one number there.
TKindOf MarkerReadings(const TView& view, std::function<std::vector<double>(const TTrace&)> where) {
  return Kind("a marker's reading", [view, where](const TTrace& in) {
    TResult r;
    for (double x : where(in)) {
      const TComplex p = PairAt(view, in, x);
      r.Points.push_back({p.re, p.im});
    }
    return r;
  });
}

TKindOf MarkerSearch(const TView& view, const TSearch& s) {
  return Kind("a marker search", [view, s](const TTrace& in) {
    const ref::TCurve c = CurveOf(view, in);
    const double x = in.MarkerAt(s.From);
    double a = c.X.front(), b = c.X.back();
    if (s.Range) {
      // The range is cut to the trace, and the marks are taken as they stand, not sorted. On a
      // trace from 1 to 10, marks at 3 and 7 search 3 to 7, while 7 and 3 give a width of -4 and
      // so Nothing.
      a = std::max(a, in.Mark(kA));
      b = std::min(b, in.Mark(kD));
      // The width must exceed a relative tolerance, 1e-6 at an upper end of 1000. Written as a
      // negation, the test also turns away a width that is not a number.
      if (!(b - a > 1e-9 * std::max(1.0, std::fabs(b)))) return Nothing();
    }
    std::optional<double> at;
    // The marker's place x matters to the nearest, left and right searches; types 0, 1 and 3 look
    // at the range alone.
    switch (s.Type) {
      case 0:
      case 1:
        at = ref::Extreme(c, s.Type == 0, a, b);
        break;
      case 2:
        at = ref::PeakNearest(c, s.Polarity, s.Excursion, x, a, b);
        break;
      case 3:
        at = ref::PeakHighest(c, s.Polarity, s.Excursion, a, b);
        break;
      case 4:
        at = ref::PeakLeft(c, s.Polarity, s.Excursion, x, a, b);
        break;
      case 5:
        at = ref::PeakRight(c, s.Polarity, s.Excursion, x, a, b);
        break;
      case 6:
        at = ref::CrossingNearest(c, s.Transition, s.Level, x, a, b);
        break;
      case 7:
        at = ref::CrossingLeft(c, s.Transition, s.Level, x, a, b);
        break;
      default:
        at = ref::CrossingRight(c, s.Transition, s.Level, x, a, b);
        break;
    }
    TResult r = Found(at, c, s.Value);
    // Ties are added just for searches decided by value. The nearest, left and right ones are
    // decided by position, so an equal value elsewhere is no substitute.
    if (s.Type <= 1) AddTies(r, c, WithData(c, a, b), [&c, &s](size_t i) { return s.Type == 0 ? c.Y[i] : -c.Y[i]; });
    if (s.Type == 3)
      AddTies(r, c, ref::AllPeaks(c, s.Polarity, s.Excursion, a, b), [&c, &s](size_t i) {
        // The measure follows the polarity: with 2, peaks at -30 and -50 rank by 30 and 50, so the
        // one at -50 is the greater; with 1, the lowest value ranks first.
        return s.Polarity == 1 ? -c.Y[i] : s.Polarity == 2 ? std::fabs(c.Y[i]) : c.Y[i];
      });
    return r;
  });
}

// A type that matches none of the names below gives an empty result, not an error.
TKindOf Analysis(const TView& view, const std::string& type, bool domain) {
  return Kind("an analysis", [view, type, domain](const TTrace& in) {
    const ref::TCurve c = CurveOf(view, in);
    // The ends keep the order of the marks, because the peak and target searches below depend on
    // it; the maximum and minimum sort them for themselves.
    const double a = domain ? in.Mark(kA) : c.X.front(), b = domain ? in.Mark(kD) : c.X.back();
    const ref::TStatistics s = domain ? ref::Statistics(c, a, b) : ref::Statistics(c);
    TResult r;
    if (type == "PTP") r.Figures = {s.Max - s.Min};
    if (type == "STDEV") r.Figures = {s.Deviation};
    if (type == "MEAN") r.Figures = {s.Mean};
    if (type == "MAX" || type == "MIN") {
      // Over the range's points whichever end was given first, as the
      // figures (the peaks and targets take the range in its order).
      // The figure is the value of the point found (of a frequency
      // measured twice, the one that is the extreme), not what a marker
      // reads at its stimulus.
      const double lo = std::min(a, b), hi = std::max(a, b);
      const std::optional<size_t> point = ref::ExtremePoint(c, type == "MAX", lo, hi);
      TResult found = Found(point ? std::optional<double>(c.X[*point]) : std::nullopt, c, false);
      // Set after Found, which was told to leave the figure out, so that the value comes from the
      // point's index and not from a reading at its stimulus.
      if (point) found.Figures = {c.Y[*point]};
      AddTies(found, c, WithData(c, lo, hi), [&c, &type](size_t i) { return type == "MAX" ? c.Y[i] : -c.Y[i]; });
      return found;
    }
    std::vector<size_t> peaks;
    if (type == "APE") peaks = ref::AllPeaks(c, 2, 3.0, a, b);
    if (type == "PEAK")
      if (const std::optional<size_t> p = ref::ExtremePeak(c, 2, 3.0, a, b)) peaks = {*p};
    // Figures and stimuli are added together, so equal positions in the two lists belong to the
    // same peak. With no peak both stay empty.
    for (size_t i : peaks) {
      r.Figures.push_back(c.Y[i]);
      r.Stimuli.push_back(c.X[i]);
    }
    if (type == "ATAR")
      for (double x : ref::AllCrossings(c, 2, -6.0, a, b)) {
        // The figure is the target level itself, not a value read back from the curve at the
        // crossing.
        r.Figures.push_back(-6.0);
        r.Stimuli.push_back(x);
      }
    return r;
  });
}

TKindOf Bandwidth(const TView& view, int32_t type, int32_t ref, double level) {
  return Kind("a bandwidth", [view, type, ref, level](const TTrace& in) {
    // The parameter ref has the same name as the namespace alias. Before :: the language looks up
    // only namespaces, types and templates, so ref::Bandwidth still means the model, while the
    // plain ref is the parameter.
    const ref::TBandwidth w = ref::Bandwidth(CurveOf(view, in), type, ref, level, in.MarkerAt(kB));
    TResult r;
    // Without a band the three figures keep their places and the reference is still given, but
    // there is no centre to list as a stimulus.
    if (!w.Found) {
      r.Figures = {ref::kNoData, ref::kNoData, w.Reference};
      return r;
    }
    // Edges at 90 and 110 give a width of 20, a centre of 100 and a Q of 100 / 20 = 5.
    const double width = w.Right - w.Left, centre = 0.5 * (w.Left + w.Right);
    r.Figures = {width, centre / width, w.Reference};
    r.Stimuli = {centre};
    return r;
  });
}

namespace {

TResult StatisticsResult(const ref::TStatistics& s) {
  TResult r;
  // Minimum and maximum come first, in the same order as their stimuli; Statistics relies on this
  // when it matches figure k with tie list k.
  r.Figures = {s.Min, s.Max, s.Mean, s.Deviation};
  if (ref::HasData(s.Min)) r.Stimuli = {s.MinAt, s.MaxAt};
  return r;
}

}  // namespace

TKindOf Statistics(const TView& view, bool range) {
  return Kind("statistics", [view, range](const TTrace& in) {
    const ref::TCurve c = CurveOf(view, in);
    TResult r = StatisticsResult(range ? ref::Statistics(c, in.Mark(kA), in.Mark(kD)) : ref::Statistics(c));
    // No rule says which of equal extremes the statistics name: any of them
    // (values equal within rounding too), the range's ends among them.
    if (!r.Stimuli.empty()) {
      // The samples are the places where an extreme may lie. In a range the two ends count with
      // their interpolated values, and points strictly inside are added, so an end on a point is
      // not listed twice. With points 1, 2, 3, 4 and a range of 1.5 to 3, the samples stand at
      // 1.5, 3 and 2.
      std::vector<std::pair<double, double>> samples;
      if (range) {
        const double a = std::clamp(std::min(in.Mark(kA), in.Mark(kD)), c.X.front(), c.X.back());
        const double b = std::clamp(std::max(in.Mark(kA), in.Mark(kD)), c.X.front(), c.X.back());
        samples = {{a, ref::ReadAt(c, a)}, {b, ref::ReadAt(c, b)}};
        for (size_t i = 0; i < c.Count(); ++i)
          if (c.X[i] > a && c.X[i] < b) samples.push_back({c.X[i], c.Y[i]});
      } else {
        for (size_t i = 0; i < c.Count(); ++i) samples.push_back({c.X[i], c.Y[i]});
      }
      // The plain equality lets two equal infinities match; their difference is not a number and
      // would fail the tolerance.
      const auto near = [](double v, double w) {
        return v == w || (ref::IsFinite(v) && ref::IsFinite(w) && std::fabs(v - w) <= 1e-12 * std::max(1.0, std::fabs(w)));
      };
      r.Ties.resize(2);
      for (const auto& [x, y] : samples)
        for (size_t k = 0; k < 2; ++k)
          if (near(y, r.Figures[k])) r.Ties[k].push_back(x);
    }
    return r;
  });
}

TKindOf MarkerStatistics(const TView& view, bool range) {
  return Kind("marker statistics", [view, range](const TTrace& in) {
    const ref::TCurve c = CurveOf(view, in);
    // The range ends come from MarkerAt, where Statistics takes the marks themselves.
    const ref::TStatistics s =
        range ? ref::Statistics(c, in.MarkerAt(kA), in.MarkerAt(kD)) : ref::Statistics(c);
    TResult r;
    r.Figures = {s.Mean, s.Deviation, s.Max - s.Min};
    return r;
  });
}

TKindOf Flatness(const TView& view) {
  return Kind("flatness", [view](const TTrace& in) {
    const ref::TFlatness f = ref::Flatness(CurveOf(view, in), Lower(in, kA, kD), Upper(in, kA, kD));
    TResult r;
    r.Figures = {f.Value, f.LineStart, f.LineStop, f.Rise, f.Above, f.Below};
    if (ref::HasData(f.Value)) r.Stimuli = {f.Stimulus};
    return r;
  });
}

TKindOf MarkerFlatness(const TView& view, bool gain) {
  return Kind("marker flatness", [view, gain](const TTrace& in) {
    const ref::TCurve c = CurveOf(view, in);
    // Sorted, so that the gain is read at the lower marker whichever mark it was set on.
    const double a = std::min(in.MarkerAt(kA), in.MarkerAt(kD)), b = std::max(in.MarkerAt(kA), in.MarkerAt(kD));
    TResult r;
    if (gain) {
      r.Figures = {ref::ReadAt(c, a)};
      return r;
    }
    const ref::TFlatness f = ref::Flatness(c, a, b);
    r.Figures = {f.Rise, f.Above, f.Below};
    return r;
  });
}

TKindOf FilterFigures(const TView& view) {
  return Kind("RF filter figures", [view](const TTrace& in) {
    // The passband's ends go first, then the stopband's, each pair sorted on its own.
    const ref::TFilter f = ref::Filter(CurveOf(view, in), Lower(in, kB, kC), Upper(in, kB, kC), Lower(in, kA, kD),
                                       Upper(in, kA, kD));
    TResult r;
    r.Figures = {f.Loss, f.Ripple, f.Rejection};
    return r;
  });
}

TKindOf LimitTest(const TView& view, TSegments segments) {
  return Kind("a limit test", [view, segments](const TTrace& in) {
    const ref::TLimitOutcome o = ref::LimitTest(CurveOf(view, in), segments(in));
    TResult r;
    r.Verdict = o.Verdict;
    // No verdict means no figures at all, which keeps it apart from a test with no failing point,
    // whose figures are {0}.
    if (o.Verdict == ref::kNoVerdict) return r;
    r.Figures = o.Failing;
    // The count closes the list: failures at 2 and 3 give {2, 3, 2}.
    r.Figures.push_back(static_cast<double>(o.Failing.size()));
    return r;
  });
}

TKindOf LimitReport(const TView& view, TSegments segments) {
  return Kind("a limit report of every point", [view, segments](const TTrace& in) {
    const std::vector<ref::TLimitPoint> p = ref::LimitReport(CurveOf(view, in), segments(in));
    TResult r;
    // No limit reads 0.
    const auto limit = [](double v) { return ref::IsNoData(v) ? 0.0 : v; };
    for (const ref::TLimitPoint& row : p) r.Points.push_back({row.Stimulus, row.Result, limit(row.Upper), limit(row.Lower)});
    return r;
  });
}

TSegments LimitLines(double argumentOffset, double valueOffset) {
  return [argumentOffset, valueOffset](const TTrace& in) {
    // The offset is added after sorting, so it moves the whole range without changing its width.
    const double a = Lower(in, kA, kD) + argumentOffset, b = Upper(in, kA, kD) + argumentOffset;
    // Equal values at both ends make each line flat. Code 2 is the upper line and 1 the lower; a
    // value offset of 0.5 puts them at -0.5 and -9.5.
    return std::vector<ref::TLimitSegment>{{a, b, -1.0 + valueOffset, -1.0 + valueOffset, 2},
                                           {a, b, -10.0 + valueOffset, -10.0 + valueOffset, 1}};
  };
}

TKindOf RippleTest(const TView& view, TRippleSegments segments) {
  return Kind("a ripple test", [view, segments](const TTrace& in) {
    const ref::TRippleOutcome o = ref::RippleTest(CurveOf(view, in), segments(in));
    TResult r;
    r.Verdict = o.Verdict;
    if (o.Verdict == ref::kNoVerdict) return r;
    // Ripple and flag alternate per segment: ripples 4 and 6 with flags 0 and 1 give {4, 0, 6, 1}.
    // Fails must be as long as Ripple.
    for (size_t i = 0; i < o.Ripple.size(); ++i) {
      r.Figures.push_back(o.Ripple[i]);
      r.Figures.push_back(o.Fails[i]);
    }
    return r;
  });
}

TRippleSegments RippleLines() {
  return [](const TTrace& in) {
    return std::vector<ref::TRippleSegment>{{Lower(in, kA, kD), Upper(in, kA, kD), 5.0},
                                            {Lower(in, kB, kC), Upper(in, kB, kC), 3.0}};
  };
}

std::vector<double> SettingPlaces(const TTrace& in) {
  const std::vector<double>& f = in.Frequencies;
  // Kept as a double for the half steps: five points have their middle at 2, with places beside it
  // at 1.5 and 2.5.
  const double m = static_cast<double>(f.size() / 2);
  // Half a step beside the middle point, within the axis (on two points
  // the middle one is the last).
  const auto beside = [&f](double p) { return std::clamp(GridPosition(f, p), f.front(), f.back()); };
  return {f.front(), f[f.size() / 2], f.back(), in.MarkerAt(kB), in.MarkerAt(kC), beside(m - 0.5), beside(m + 0.5)};
}

TKindOf MarkerSettings(const TView& view, const std::string& setting) {
  return Kind("a setting from a marker", [view, setting](const TTrace& in) {
    const ref::TCurve c = CurveOf(view, in);
    const std::vector<TComplex> values = ViewValues(view, in);
    const size_t n = in.Count();
    TResult r;
    for (const double x : SettingPlaces(in)) {
      // The start, stop and centre settings take the marker's stimulus unchanged.
      double v = x;
      if (setting == "RLEV" || setting == "LIM") {
        v = ref::ReadAt(c, x);
        // An infinite level cannot be set, so it is expected as a refusal, which reads as no data.
        if (!ref::IsFinite(v)) v = ref::kNoData;
      }
      // The delay that leaves no group delay between the marker's point
      // (the one at or before it) and the next one (at the last point:
      // the one before it), in seconds.
      if (setting == "DEL") {
        // Finds the last point at or before x, with a small tolerance for rounding. On points 1,
        // 2, 3, x = 2.5 stops at index 1 and uses the pair 1 and 2; x = 3 stops at index 2 and
        // steps back to the same pair. At least two points are needed, or i - 1 would wrap around.
        size_t i = 0;
        while (i + 1 < n && c.X[i + 1] <= x + 1e-9 * std::fabs(x)) ++i;
        v = ref::DelayOf(in.Frequencies, values, i + 1 < n ? i : i - 1, i + 1 < n ? i + 1 : i) * 1e-9;
      }
      r.Points.push_back({v});
    }
    return r;
  });
}

TKindOf Averaging(std::function<std::vector<std::vector<TComplex>>(const TTrace&)> sweeps, int32_t factor) {
  return Kind("averaging", [sweeps, factor](const TTrace& in) {
    TResult r;
    for (const TComplex& z : ref::Averaged(sweeps(in), factor)) r.Points.push_back({z.re, z.im});
    return r;
  });
}

TKindOf Held(int32_t hold, double factor) {
  return Kind("a hold", [hold, factor](const TTrace& in) {
    const ref::TCurve first = ref::CurveOf(in.Frequencies, Scaled(in.Measured, TComplex{factor, 0.0}), 0);
    const ref::TCurve second = CurveOf(Swept(), in);
    TResult r;
    for (size_t k = 0; k < in.Count(); ++k) {
      const double a = first.Y[k], b = second.Y[k];
      // A point of the second sweep without data never replaces the first. With the first at -1.94
      // dB and the second at 0 dB, a max hold gives 0 and a min hold keeps -1.94. Equal readings
      // give the same value either way.
      const bool takes = ref::HasData(b) && (hold == 1 ? b > a : b < a);
      r.Points.push_back({takes ? b : a});
    }
    return r;
  });
}

TKindOf Smoothed(const TView& view) {
  return Kind("smoothing", [view](const TTrace& in) {
    // Scalar formats are smoothed after formatting, so a log magnitude is averaged in dB and not
    // as a voltage.
    const std::vector<TComplex> p = ref::Readouts(in.Frequencies, ViewValues(view, in), view.Format, view.Conversion);
    const bool pair = IsPairFormat(view.Format);
    // The raw formatted values: a chart smooths its complex values.
    std::vector<TComplex> f(p.size());
    for (size_t k = 0; k < p.size(); ++k)
      f[k] = pair ? ref::Converted(ViewValues(view, in)[k], view.Conversion) : TComplex{p[k].re, 0.0};
    const int32_t n = static_cast<int32_t>(f.size());
    // The half width is a tenth of the points, rounded to the nearest: 201 points give 20 on each
    // side, a window of 41. Below five points it is 0 and nothing is smoothed.
    const int32_t h = static_cast<int32_t>(std::floor(n * 20.0 * 0.005 + 0.5));
    TResult r;
    for (int32_t c = 0; c < n; ++c) {
      TComplex sum{0.0, 0.0};
      // The weights really used are summed, since the mean is divided by them. With a half width
      // of 1, a first point of 2 beside a 4 gives (2 + 0.5 * 4) / 1.5, about 2.67, so the
      // shortened window does not pull the ends toward zero.
      double weights = 0.0;
      for (int32_t k = -h; k <= h; ++k) {
        const int32_t q = c + k;
        // Points without data, infinite and zero ones stay out of it.
        if (q < 0 || q >= n || !ref::IsFinite(f[q]) || (f[q].re == 0.0 && f[q].im == 0.0)) continue;
        // Dividing by h + 1 keeps the outermost weight above zero: for h = 1 the weights are 0.5,
        // 1, 0.5.
        const double w = (std::cos(k * std::acos(-1.0) / (h + 1)) + 1.0) * 0.5;
        sum = TComplex{sum.re + w * f[q].re, sum.im + w * f[q].im};
        weights += w;
      }
      // A point without data stays so (nothing is measured there), and an
      // infinite value infinite.
      const TComplex s = !ref::IsFinite(f[c]) ? f[c] : weights > 0.0 ? TComplex{sum.re / weights, sum.im / weights} : f[c];
      // A chart's value is already converted, so only the format is applied now; scalar values
      // were formatted before smoothing and go out as they are.
      r.Points.push_back(pair ? Numbers(ref::Readouts({0.0}, {s}, view.Format)[0], view.Format)
                              : std::vector<double>{s.re});
    }
    return r;
  });
}

// Sets Check and leaves Expected unset, the reverse of Kind.
TKindOf Checked(std::string name,
                std::function<std::vector<std::string>(const TTrace& input, const TResult& got)> check) {
  TKindOf k;
  k.Name = std::move(name);
  k.Check = std::move(check);
  return k;
}

}  // namespace trace_consumers
