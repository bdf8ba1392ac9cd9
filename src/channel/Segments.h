#pragma once
// The segment table of a channel: the frequency segments a segment sweep
// visits, in ascending order. Editing with its limits, and the segment
// keys and files, are operations of the channel range (TMultyRange).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class TCustomIniFile;

// One segment. Frequencies in MHz, delay in ms, power in dBm.
struct TSegment {
  double Start = 0.0;   // first point of the segment
  double Stop = 0.0;    // last point of the segment
  int32_t Points = 0;   // number of points
  int32_t IFBW = 0;     // Hz; used when the channel takes per-segment IF bandwidths
  double Delay = 0.0;   // ms; used when the channel takes per-segment delays
  double Power = 0.0;   // dBm; used when the channel takes per-segment powers
};

// The ordered table, index 0 first.
class TSegments {
 public:
  size_t Count() const { return FItems.size(); }
  TSegment& operator[](size_t i) { return FItems[i]; }
  const TSegment& operator[](size_t i) const { return FItems[i]; }

  void Add(const TSegment& segment);
  // Inserts before position i (i = Count() appends).
  void Insert(size_t i, const TSegment& segment);
  // Removes segment i; the later ones move down by one.
  void Delete(size_t i);
  // Empties the table and gives its storage back.
  void Clear();
  // Sum of the points of all segments (64-bit: values read from a file are
  // stored as found and may be large).
  int64_t PointTotal() const;

  // The table's keys in a state section: "SegmentCount", then per segment
  // "SegmentStart<i>", "SegmentStop<i>", "SegmentPoints<i>", "SegmentIFBW<i>",
  // "SegmentDelay<i>", "SegmentOutPower<i>".
  void WriteKeys(TCustomIniFile& ini, const std::string& section) const;
  // Reads the keys back. The table is never left empty (no count gives one
  // defaultSegment), every segment keeps at least one point and all of them
  // together at most maxTotal, so a hand-edited or damaged file can neither
  // empty the table nor make a grid exhaust memory; every other value is
  // stored as found. Tables written by WriteKeys read back unchanged.
  void ReadKeys(TCustomIniFile& ini, const std::string& section, const TSegment& defaultSegment, int32_t maxTotal);

  auto begin() const { return FItems.begin(); }
  auto end() const { return FItems.end(); }

 private:
  std::vector<TSegment> FItems;
};
