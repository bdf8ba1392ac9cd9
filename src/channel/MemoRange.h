#pragma once
// The frozen copy of a trace that a memory trace keeps.
//
// When a trace is stored to memory, the memory trace keeps the channel's
// stimulus description of that moment and one value per point. The range
// keeps its own stimulus axis when the channel changes later on, writes its
// stimulus and segment keys into the memory trace's state section and reads
// them back, and rebuilds its points from the binary point block that the
// memory trace stores next to them.
//
// A memory range has no owner: the memory trace holds it and destroys it.
#include <cstdint>
#include <string>

#include "channel/Segments.h"
#include "core/FPoint.h"
#include "core/FStorage.h"

class TMultyRange;
class TCustomIniFile;
class TMemoryStream;

class TMemoRange : public TFObject {
 public:
  // What the stored trace measured.
  enum TDataKind : int32_t {
    KindFinal = 0,      // the final S-parameter value
    KindReceiver = 1,   // the receiver reading
    KindReference = 2,  // the reference reading of the source port
    KindPower = 3,      // the measured power (stored in milliwatts)
  };

  // Copies the channel's stimulus and segment table and makes one point per
  // grid point of the channel, holding the data of the given kind for the
  // S-parameter (i, j): received at port i, j the source. A kind outside
  // 0..3 gives a range without points.
  TMemoRange(const TMultyRange& range, int32_t receiverPort, int32_t sourcePort, int32_t dataKind);
  ~TMemoRange() override;

  int32_t ReceiverPort = 0;
  int32_t SourcePort = 0;
  // Copies of the channel's fields of the same name, taken when built.
  int32_t SweepMode = 0;  // 5: power sweep at the fixed frequency
  int32_t NPoints = 0;
  int32_t CommonIFBW = 0;
  double CommonDelay = 0.0;
  double MinFrequency = 0.0;
  double MaxFrequency = 0.0;
  double OutputPower = 0.0;
  double PowerSlope = 0.0;
  double MinPower = 0.0;
  double MaxPower = 0.0;
  double FixedFreq = 0.0;
  bool SegmentListIFBW = false;
  bool SegmentListPower = false;
  bool SegmentListDelay = false;
  bool FOMState = false;
  bool FOMAdjust = false;
  int32_t FOMAdjPort = 0;
  TSegments Segments;

  // One point per stored point. Frequency holds the stimulus: the
  // frequency in MHz, or the source power in dBm in a power sweep.
  TPointList<TMemoPoint> Points;
  int32_t Count() const { return static_cast<int32_t>(Points.Count()); }

  // Copies the stimulus fields and the segment table of a channel.
  void CopyStimulus(const TMultyRange& range);

  // Frequency of point n in MHz: FixedFreq in a power sweep, else the
  // point's stored frequency. MinFrequency for an index without a point.
  double GetFrequency(int32_t n) const;

  // Stimulus keys (NPoints, SweepMode, MinFrequency, MaxFrequency,
  // OutputPower, MinPower, MaxPower, FixedFreq) and the segment keys.
  void SaveToIni(TCustomIniFile& ini, const std::string& section) const;
  // Reads them back, with the device's defaults for missing keys; the
  // values are stored as read. Ports and points are not touched.
  void LoadFromIni(TCustomIniFile& ini, const std::string& section);
  // SegmentCount and the six keys of every segment.
  void WriteSegmentKeys(TCustomIniFile& ini, const std::string& section) const;
  // Replaces the segment table; no or a non-positive count gives one
  // default segment.
  void ReadSegmentKeys(TCustomIniFile& ini, const std::string& section);

  // Replaces all points by the records of a point block (read from its
  // start, whatever the stream's position). Version 1: 12-byte records
  // (stimulus float, dB float, radians float); any other version: 16-byte
  // records (stimulus double, dB float, radians float). Little-endian. Only
  // whole records are read.
  void ReadRawData(TMemoryStream& stream, int32_t version);
  // The value of a record's decibels and radians: magnitude times (cos,
  // sin); an infinite magnitude keeps its zero parts (an infinite value
  // reads back infinite, never as no data).
  static TComplex ValueOfRecord(double dB, double phase);
};
