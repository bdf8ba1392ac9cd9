#include "channel/Segments.h"

void TSegments::Add(const TSegment& segment) { FItems.push_back(segment); }

void TSegments::Clear() { std::vector<TSegment>().swap(FItems); }

int64_t TSegments::PointTotal() const {
  int64_t total = 0;
  for (const TSegment& s : FItems) total += s.Points;
  return total;
}
