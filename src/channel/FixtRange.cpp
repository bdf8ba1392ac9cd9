/*
 * Lays out one point per channel point, in channel order, copying only the frequency.
 */
#include "channel/FixtRange.h"

#include "channel/Range.h"

TFixtRange::TFixtRange(TFObject* owner, const TMultyRange& channel) : TFObject(owner) {
  const size_t n = channel.Points.Count();
  Points.Reserve(n);
  for (size_t k = 0; k < n; ++k) Points.Add(TFixtPoint(channel.Points[k].Frequency));
}
