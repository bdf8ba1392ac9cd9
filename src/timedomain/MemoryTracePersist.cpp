// The memory trace's state section: its own settings, the stored grid's
// keys and the stored points as "RawData" records.
//
// A record of version 2 (the one written) is 16 little-endian bytes: the
// stimulus as a double, 20 log10 |z| and atan2(im, re) as singles. Version 1
// (read only) has a single stimulus instead, 12 bytes. The number of
// points is the number of whole records.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "channel/MemoRange.h"
#include "core/FastIni.h"
#include "core/MemoryStream.h"
#include "timedomain/MemoryTrace.h"
#include "trace/Measurement.h"
#include "core/NoData.h"

namespace {

void StoreLe32(uint8_t* p, uint32_t v) {
  for (int k = 0; k < 4; ++k) p[k] = static_cast<uint8_t>(v >> (8 * k));
}

void StoreLe64(uint8_t* p, uint64_t v) {
  for (int k = 0; k < 8; ++k) p[k] = static_cast<uint8_t>(v >> (8 * k));
}

// The setters' ranges of the memory's own settings; a value outside is
// brought back (an unusable one to the construction default).
int32_t ClampPort(int32_t p) { return std::clamp(p, 0, 15); }

double ClampFinite(double v, double lo, double hi, double fallback) {
  if (IsNoData(v)) return fallback;
  return std::clamp(v, lo, hi);
}

double FiniteOr(double v, double fallback) { return IsFinite(v) ? v : fallback; }

}  // namespace

void TMemoryTrace::PackRecord(float stimulus, const TComplex& value, uint8_t* record) {
  // hypot: no overflow for large parts.
  double dB = 20.0 * std::log10(std::hypot(value.re, value.im));
  // Below 1e-6 dB (a magnitude within 1.2e-7 of 1, about the single
  // precision of a magnitude) the value is 0 dB: a point read back from a
  // record (magnitude x (cos, sin), off by rounding) then writes the same
  // record again, which a decibel value near 0 in single precision would
  // not.
  if (std::fabs(dB) < 1e-6) dB = 0.0;
  const double phase = std::atan2(value.im, value.re);
  StoreLe64(record, std::bit_cast<uint64_t>(static_cast<double>(stimulus)));
  StoreLe32(record + 8, std::bit_cast<uint32_t>(ToSingleValue(dB)));
  StoreLe32(record + 12, std::bit_cast<uint32_t>(ToSingleValue(phase)));
}

void TMemoryTrace::SaveToIni(TCustomIniFile& ini, const std::string& section) const {
  ini.WriteInteger(section, "Tag", Tag);
  ini.WriteInteger(section, "MeasMode", MeasMode);
  // The ports too, so that a reloaded transmission memory refills from its
  // own parameter.
  ini.WriteInteger(section, "RPort", RPort);
  ini.WriteInteger(section, "SPort", SPort);
  ini.WriteFloat(section, "PhaseOffset", PhaseOffset);
  ini.WriteFloat(section, "ElectricalDelay", ElectricalDelay);
  ini.WriteBool(section, "Smoothing", Smoothing);
  ini.WriteFloat(section, "SmoAperture", SmoAperture);
  ini.WriteFloat(section, "Beta", Beta);
  ini.WriteBool(section, "EnableGating", EnableGating);
  ini.WriteFloat(section, "GatingStart", GatingStart);
  ini.WriteFloat(section, "GatingStop", GatingStop);
  ini.WriteInteger(section, "GatingType", GatingType);
  ini.WriteInteger(section, "GatingShape", GatingShape);
  if (Range) Range->SaveToIni(ini, section);

  TMemoryStream stream;
  const size_t n = Range ? Range->Points.Count() : 0;
  stream.SetSize(16 * n);
  uint8_t* out = stream.Data();
  for (size_t k = 0; k < n; ++k) PackRecord(Range->Points[k].Frequency, Range->Points[k].Value, out + 16 * k);
  stream.SetPosition(0);
  ini.WriteInteger(section, "TracePointVersion", 2);
  ini.WriteBinaryStream(section, "RawData", stream);
}

void TMemoryTrace::LoadFromIni(TCustomIniFile& ini, const std::string& section) {
  Tag = ini.ReadInteger(section, "Tag", 0);
  MeasMode = ini.ReadInteger(section, "MeasMode", 0);
  if (MeasMode < 0 || MeasMode > 3) MeasMode = 0;
  PhaseOffset = FiniteOr(ini.ReadFloat(section, "PhaseOffset", PhaseOffset), PhaseOffset);
  ElectricalDelay = ClampFinite(ini.ReadFloat(section, "ElectricalDelay", ElectricalDelay), -10.0, 10.0, 0.0);
  Smoothing = ini.ReadBool(section, "Smoothing", Smoothing);
  SmoAperture = ClampFinite(ini.ReadFloat(section, "SmoAperture", SmoAperture), 0.01, 20.0, 0.01);
  Beta = ClampFinite(ini.ReadFloat(section, "Beta", Beta), 0.0, 13.0, 6.0);
  EnableGating = ini.ReadBool(section, "EnableGating", EnableGating);
  GatingStart = FiniteOr(ini.ReadFloat(section, "GatingStart", GatingStart), -1e-8);
  GatingStop = FiniteOr(ini.ReadFloat(section, "GatingStop", GatingStop), 1e-8);
  GatingType = ini.ReadInteger(section, "GatingType", GatingType);
  if (GatingType < 0 || GatingType > 1) GatingType = 0;
  GatingShape = ini.ReadInteger(section, "GatingShape", GatingShape);
  if (GatingShape < 0 || GatingShape > 3) GatingShape = 1;
  RPort = ClampPort(ini.ReadInteger(section, "RPort", 0));
  SPort = ClampPort(ini.ReadInteger(section, "SPort", 0));
  if (Range) {
    Range->LoadFromIni(ini, section);
    const int32_t version = ini.ReadInteger(section, "TracePointVersion", 1);
    TMemoryStream stream;
    ini.ReadBinaryStream(section, "RawData", stream);
    const size_t recordSize = version == 1 ? 12 : 16;
    const size_t limit = recordSize * static_cast<size_t>(MaxLoadedPoints);
    if (stream.Size() > limit) stream.SetSize(limit);
    Range->ReadRawData(stream, version);
    Range->ReceiverPort = RPort;
    Range->SourcePort = SPort;
  }
  ResizeBuffers(Range ? static_cast<size_t>(Range->Count()) : 0);
  Recalculate();
}
