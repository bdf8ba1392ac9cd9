// The frozen stimulus and values of a memory trace.
#include "channel/MemoRange.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>

#include "channel/Range.h"
#include "channel/RangeInternal.h"
#include "core/FastIni.h"
#include "core/MemoryStream.h"
#include "core/NoData.h"

using namespace range_detail;

namespace {

uint32_t LoadLe32(const uint8_t* p) {
  // Assembling the value byte by byte makes the result independent of the host's byte order and of
  // p's alignment: bytes 01 02 00 00 give 513. The casts come before the shifts so that a high top
  // byte is not shifted into the sign of an int.
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
uint64_t LoadLe64(const uint8_t* p) {
  return static_cast<uint64_t>(LoadLe32(p)) | (static_cast<uint64_t>(LoadLe32(p + 4)) << 32);
}
float LoadFloat(const uint8_t* p) { return std::bit_cast<float>(LoadLe32(p)); }
double LoadDouble(const uint8_t* p) { return std::bit_cast<double>(LoadLe64(p)); }

}  // namespace

TMemoRange::TMemoRange(const TMultyRange& range, int32_t receiverPort, int32_t sourcePort, int32_t dataKind)
    : TFObject(nullptr) {
  CopyStimulus(range);
  ReceiverPort = receiverPort;
  SourcePort = sourcePort;
  // An unknown kind leaves a range with its stimulus and ports but no points. The switch below
  // relies on this check, since its default branch treats whatever remains as power.
  if (dataKind < KindFinal || dataKind > KindPower) return;

  const int32_t i = receiverPort;
  const int32_t j = sourcePort;
  const bool powerSweep = range.SweepMode == 5;
  // Read once before the loop, so that all points are frozen under the same RF state.
  const bool rfOff = ChannelServiceCalls::RFOff();
  const int32_t n = range.Count();
  Points.Reserve(static_cast<size_t>(n));
  for (int32_t k = 0; k < n; ++k) {
    const TParamPoint& p = range.Points[static_cast<size_t>(k)];
    // In a power sweep the point's Frequency field holds a power, which is why GetFrequency must
    // not return it in that mode.
    const double x = powerSweep ? p.Power : p.Frequency;
    TComplex value;
    switch (dataKind) {
      case KindFinal:
        // With the RF output off, a frequency sweep freezes the receiver data without correction;
        // a power sweep takes the corrected data either way.
        value = !powerSweep && rfOff ? range.GetReceiverData(i, j, k) : range.GetCorrectedData(i, j, k);
        break;
      case KindReceiver:
        value = range.GetReceiverData(i, j, k);
        break;
      case KindReference:
        value = range.GetReferenceData(j, k);
        break;
      default:  // KindPower: milliwatts
        // Converts dBm to a real value: 0 dBm gives 1, 10 dBm gives 10 and -30 dBm gives 0.001.
        value = TComplex{std::pow(10.0, range.GetMeasuredPower(j, k) / 10.0), 0.0};
        break;
    }
    Points.Emplace(ToSingleValue(x), value);
  }
}

TMemoRange::~TMemoRange() {
  Segments.Clear();
  Points.DeleteAll();
}

void TMemoRange::CopyStimulus(const TMultyRange& range) {
  SweepMode = range.SweepMode;
  NPoints = range.NPoints;
  CommonIFBW = range.CommonIFBW;
  CommonDelay = range.CommonDelay;
  MinFrequency = range.MinFrequency;
  MaxFrequency = range.MaxFrequency;
  OutputPower = range.OutputPower;
  PowerSlope = range.PowerSlope;
  MinPower = range.MinPower;
  MaxPower = range.MaxPower;
  FixedFreq = range.FixedFreq;
  SegmentListIFBW = range.SegmentListIFBW;
  SegmentListPower = range.SegmentListPower;
  SegmentListDelay = range.SegmentListDelay;
  FOMState = range.FOMState;
  FOMAdjust = range.FOMAdjust;
  FOMAdjPort = range.FOMAdjPort;
  // Cleared first so that a second copy replaces the segments instead of appending to them.
  Segments.Clear();
  for (int32_t k = 0; k < range.GetSegmentCount(); ++k) {
    TSegment segment;
    range.GetSegment(k, segment);
    Segments.Add(segment);
  }
}

double TMemoRange::GetFrequency(int32_t n) const {
  // Tested before the index, so a power sweep answers its fixed frequency even for an index
  // outside the points.
  if (SweepMode == 5) return FixedFreq;
  if (n < 0 || n >= Count()) return MinFrequency;
  // The stimulus is kept in single precision, so 100.1 comes back as about 100.0999985.
  return static_cast<double>(Points[static_cast<size_t>(n)].Frequency);
}

// ---------------------------------------------------------------------------
// Keys

void TMemoRange::SaveToIni(TCustomIniFile& ini, const std::string& section) const {
  ini.WriteInteger(section, "NPoints", NPoints);
  ini.WriteInteger(section, "SweepMode", SweepMode);
  ini.WriteFloat(section, "MinFrequency", MinFrequency);
  ini.WriteFloat(section, "MaxFrequency", MaxFrequency);
  ini.WriteFloat(section, "OutputPower", OutputPower);
  ini.WriteFloat(section, "MinPower", MinPower);
  ini.WriteFloat(section, "MaxPower", MaxPower);
  ini.WriteFloat(section, "FixedFreq", FixedFreq);
  WriteSegmentKeys(ini, section);
}

void TMemoRange::LoadFromIni(TCustomIniFile& ini, const std::string& section) {
  // The device limits serve as defaults for absent keys, so the same incomplete section can load
  // differently with another device.
  const double fmin = GetDeviceMinFrequency();
  const double fmax = GetDeviceMaxFrequency();
  // The key names must stay the same as those in SaveToIni; a name changed on one side only would
  // silently load the default.
  NPoints = ini.ReadInteger(section, "NPoints", 201);
  SweepMode = ini.ReadInteger(section, "SweepMode", 0);
  MinFrequency = ini.ReadFloat(section, "MinFrequency", fmin);
  MaxFrequency = ini.ReadFloat(section, "MaxFrequency", fmax);
  OutputPower = ini.ReadFloat(section, "OutputPower", GetDefaultPower());
  MinPower = ini.ReadFloat(section, "MinPower", GetDeviceMinPower());
  MaxPower = ini.ReadFloat(section, "MaxPower", GetDeviceMaxPower());
  // Without a key the fixed frequency is the middle of the device's range: limits of 100 and 900
  // give 500.
  FixedFreq = ini.ReadFloat(section, "FixedFreq", (fmax + fmin) * 0.5);
  ReadSegmentKeys(ini, section);
}

void TMemoRange::WriteSegmentKeys(TCustomIniFile& ini, const std::string& section) const {
  Segments.WriteKeys(ini, section);
}

void TMemoRange::ReadSegmentKeys(TCustomIniFile& ini, const std::string& section) {
  // The same rules as the channel's segment keys.
  Segments.ReadKeys(ini, section, TMultyRange::DefaultSegment(), ChannelServiceCalls::MaxPointCount());
}

// ---------------------------------------------------------------------------
// Point block

void TMemoRange::ReadRawData(TMemoryStream& stream, int32_t version) {
  // Rewinding makes the whole block count, wherever the caller left the position; the count below
  // is taken from the full size.
  stream.SetPosition(0);
  Points.DeleteAll();
  // Version 1 stores three floats per record; any other version stores the stimulus as a double,
  // followed by two floats. A 40-byte version 1 block therefore gives three points, and its last 4
  // bytes are dropped.
  const size_t recordSize = version == 1 ? 12 : 16;
  const size_t count = stream.Size() / recordSize;  // an incomplete last record is ignored
  Points.Reserve(count);
  // Sized for the larger layout, so one buffer serves both versions.
  uint8_t record[16];
  for (size_t k = 0; k < count; ++k) {
    if (stream.Read(record, recordSize) != recordSize) break;  // only whole records
    float stimulus;
    float dB;
    float phase;
    if (version == 1) {
      stimulus = LoadFloat(record);
      dB = LoadFloat(record + 4);
      phase = LoadFloat(record + 8);
    } else {
      stimulus = ToSingleValue(LoadDouble(record));
      dB = LoadFloat(record + 8);
      phase = LoadFloat(record + 12);
    }
    Points.Emplace(stimulus, ValueOfRecord(dB, phase));
  }
}

// Turns a level in dB and an angle in radians into a complex value: -20 dB at angle 0 gives 0.1 +
// 0j, and -inf dB gives magnitude 0.
TComplex TMemoRange::ValueOfRecord(double dB, double phase) {
  const double m = std::pow(10.0, 0.05 * dB);
  const double c = std::cos(phase), s = std::sin(phase);
  if (!IsInfinite(m)) return TComplex{m * c, m * s};
  // An infinite value (written as +inf dB) stays infinite: a part whose
  // cosine or sine is zero (to the single precision of the angle, about
  // 1e-7 at pi) is 0, not the no data of infinity times zero.
  constexpr double kZero = 1e-6;
  // For +inf dB at a single-precision pi, the sine is about -9e-8, so the result is -inf + 0j
  // rather than infinite in both parts.
  return TComplex{std::fabs(c) < kZero ? 0.0 : m * c, std::fabs(s) < kZero ? 0.0 : m * s};
}
