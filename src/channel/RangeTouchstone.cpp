// Touchstone export and import of a channel, and the binary data block of a
// port pair kept in state files.
#include <cctype>
#include <cmath>
#include <cstring>
#include <ctime>
#include <numbers>
#include <string>
#include <vector>

#include "channel/CalRange.h"
#include "channel/Range.h"
#include "channel/RangeInternal.h"
#include "core/FixtParam.h"
#include "core/LanguageDM.h"
#include "core/MemoryStream.h"
#include "core/NoData.h"
#include "core/NumberFormat.h"
#include "core/TaskThreads.h"
#include "platform/Paths.h"
#include "platform/SafeFile.h"

using namespace range_detail;

namespace {

// Value of a getter that finds no point: no data.

const char* const kUnitText[4] = {"HZ ", "KHZ ", "MHZ ", "GHZ "};
const double kUnitFactor[4] = {1e6, 1e3, 1.0, 1e-3};

const char* const kBoundsQuestion =
    "The frequency bounds of the TouchStone file exceeds the analyzer capability. Change the analyzer "
    "settings as possible?\nPress YES to change the analyzer settings as possible and load the TouchStone file "
    "data partially.\nPress NO to load the TouchStone file data partially.";
const char* const kGridQuestion =
    "The frequency grid of the TouchStone file differ from theanalyzer settings. Change the analyzer "
    "settings?\nPress YES to change the analyzer settings.\nPress NO to interpolate the TouchStrone file data.";

// The point record k of pair (i, j), or null.
TSDataPoint* PairPoint(const TMultyRange& r, int32_t i, int32_t j, int32_t k) {
  if (!r.HasPath(i, j) || k < 0 || k >= r.Count()) return nullptr;
  TSDataRange& path = *r.SData[static_cast<size_t>(i)][static_cast<size_t>(j)];
  return k < path.Count() ? &path.Points[static_cast<size_t>(k)] : nullptr;
}

TRawPoint* PortPoint(const TMultyRange& r, int32_t p, int32_t k) {
  if (!r.HasPort(p) || k < 0 || k >= r.Count()) return nullptr;
  TSingleRange& port = *r.Ports[static_cast<size_t>(p)];
  return k < port.Count() ? &port.Points[static_cast<size_t>(k)] : nullptr;
}

// What a file gives pair (i, j) at point k: the value a client wrote into a
// trace of the pair, else the final value.
TComplex FileValue(const TMultyRange& r, int32_t i, int32_t j, int32_t k) {
  TComplex written;
  if (r.WrittenValue && r.WrittenValue(i, j, k, written)) return written;
  const TSDataPoint* pt = PairPoint(r, i, j, k);
  return pt ? pt->Corrected : kComplexNoData;
}

// One number of a data line: 9 significant digits, at least two exponent
// digits, "-0" written as "0".
std::string DataNumber(double v) { return FormatPrintf("%.8E", v + 0.0); }

// The date and time line of an exported file when no service supplies it:
// local time as yyyy-mm-dd hh:nn:ss, the date alone at midnight.
std::string DefaultDateTimeText() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::string text = FormatPrintf("%04d-%02d-%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
  if (local.tm_hour != 0 || local.tm_min != 0 || local.tm_sec != 0)
    text += FormatPrintf(" %02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
  return text;
}

std::string UpperExtension(const std::string& fileName) {
  std::string ext = ovra::platform::ExtractFileExt(ovra::platform::NormalizePath(fileName));
  for (char& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return ext;
}

IChannelQuestions::TAnswer Ask(const std::string& text) {
  if (!ChannelServices.Questions) return IChannelQuestions::Cancel;  // the default button
  return ChannelServices.Questions->AskYesNoCancel(text, TLangModule::Translate("Warning"));
}

}  // namespace

std::string TMultyRange::GetTouchFormatMnemonic(int32_t format) {
  switch (format) {
    case 0: return "RI";
    case 1: return "MA";
    case 2: return "DB";
    default: return std::string();
  }
}

std::string TMultyRange::GetTouchFormatCaption(int32_t format) {
  switch (format) {
    case 0: return "Re/Im";
    case 1: return "Mag/Ang";
    case 2: return "dB/Ang";
    default: return std::string();
  }
}

// ===========================================================================
// Writing

bool TMultyRange::CanWriteTouchstone(int32_t fileType, int32_t unit, int32_t format, int32_t port1, int32_t port2,
                                     std::string* why) const {
  auto refuse = [why](const std::string& reason) {
    if (why) *why = reason;
    return false;
  };
  // Indexes the callers never pass are refused instead of writing a file
  // no reader accepts.
  if (unit < 0 || unit > 3) return refuse(FormatPrintf("no frequency unit %d", unit));
  if (format < 0 || format > 2) return refuse(FormatPrintf("no number format %d", format));
  const bool twoPorts = fileType == 1;
  const int32_t ports[2] = {port1, port2};
  // A file for a port the channel does not measure (one analyzer a port)
  // would hold filler values only; a two-port file of one port twice would
  // show its reflection as the transmission, which readers take at its
  // word.
  const int32_t analyzers = ChannelServiceCalls::AnalyzerCount();
  for (int32_t p = 0; p < (twoPorts ? 2 : 1); ++p)
    if (!HasPort(ports[p]) || (analyzers > 0 && ports[p] >= analyzers))
      return refuse(FormatPrintf("the channel has no port %d", ports[p] + 1));
  if (twoPorts && port1 == port2)
    return refuse(FormatPrintf("the two ports of a two-port file must differ (port %d given twice)", port1 + 1));
  // A point no sweep has measured has no value a Touchstone file can hold
  // (the format knows no missing value): the file is refused, naming how
  // much is missing, rather than written with filler a reader takes for a
  // measurement. An infinite value (a quotient by zero) has none either:
  // written, it is a text no reader takes as a number (this program's
  // own reader refuses the file), and any finite stand-in would read as a
  // measurement.
  // While the frequency offset is on (and the output too) the channel keeps
  // a reflection as the receiver's level without phase: no S-parameter a
  // file could give as one.
  if (FOMState && !ChannelServiceCalls::RFOff())
    return refuse(FormatPrintf("S%d%d holds a level without phase while the frequency offset is on", port1 + 1,
                               port1 + 1));
  for (int32_t c = 0; c < (twoPorts ? 2 : 1); ++c) {
    for (int32_t r = 0; r < (twoPorts ? 2 : 1); ++r) {
      int32_t missing = 0, infinite = 0;
      for (int32_t k = 0; k < Count(); ++k) {
        const TComplex z = FileValue(*this, ports[r], ports[c], k);
        if (IsNoData(z)) {
          ++missing;
        } else if (!IsFinite(z)) {
          ++infinite;
        }
      }
      if (missing > 0)
        return refuse(FormatPrintf("S%d%d has no measured data at %d of %d points", ports[r] + 1, ports[c] + 1,
                                   missing, Count()));
      if (infinite > 0)
        return refuse(FormatPrintf("S%d%d is infinite at %d of %d points", ports[r] + 1, ports[c] + 1, infinite,
                                   Count()));
    }
  }

  return true;
}

bool TMultyRange::WriteTouchstone(const std::string& fileName, int32_t fileType, int32_t unit, int32_t format,
                                  int32_t port1, int32_t port2, std::string* why) {
  auto refuse = [why](const std::string& reason) {
    if (why) *why = reason;
    return false;
  };
  if (!CanWriteTouchstone(fileType, unit, format, port1, port2, why)) return false;
  const bool twoPorts = fileType == 1;
  const int32_t ports[2] = {port1, port2};
  const int32_t portCount = twoPorts ? 2 : 1;
  // Readers go by the extension: a .s1p name on two ports, or .s2p on one,
  // would be read as another network than the one written.
  {
    const std::string ext = UpperExtension(fileName);
    if (IsTouchstoneName(fileName) && ext != (twoPorts ? ".S2P" : ".S1P")) {
      std::string lower = ext;
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      return refuse("the extension " + lower + " does not fit a " + (twoPorts ? "two-port" : "one-port") +
                    " file (" + (twoPorts ? ".s2p" : ".s1p") + ")");
    }
  }

  const IChannelDevice* device = ChannelServices.Device;
  std::string out;
  out.reserve(static_cast<size_t>(Count()) * (twoPorts ? 140 : 50) + 512);
  const char* const eol = "\r\n";

  out += "! ";
  out += device ? device->GetMakerName() : std::string("WEXA INSTRUMENTS");
  out += ", ";
  out += device ? device->GetModelName() : std::string();
  out += ", ";
  out += device ? device->GetSerialText(0) : std::string("00000000");
  out += ", ";
  out += device ? device->GetSoftwareVersion() : std::string();
  out += "/";
  out += device ? device->GetHardwareVersionText(0) : std::string("1.0");
  out += eol;

  out += "! Date: ";
  out += ChannelServices.Questions ? ChannelServices.Questions->DateTimeText() : DefaultDateTimeText();
  out += eol;
  out += "! Data: Format [Calibration Info]";
  out += eol;

  out += "! Frequency\t";
  for (int32_t c = 0; c < portCount; ++c) {
    for (int32_t r = 0; r < portCount; ++r) {
      const int32_t i = ports[r], j = ports[c];
      std::string head = FormatPrintf("S%d%d: ", i + 1, j + 1) + GetTouchFormatCaption(format);
      if (const TCalRange* cal = GetCalRange(i, j)) {
        const std::string kind = cal->GetKindMnemonic();
        if (!kind.empty()) head += " " + kind;
      }
      if (head.size() < 31) head.append(31 - head.size(), ' ');
      out += '\t';
      out += head;
    }
  }
  out += eol;

  out += "# ";
  out += kUnitText[unit];
  out += "S ";
  out += GetTouchFormatMnemonic(format);
  out += " R ";
  out += FormatPrintf("%g", ChannelServiceCalls::SystemZ0());
  out += eol;

  auto value = [&out](double v) {
    out += '\t';
    if (!(v < 0)) out += ' ';
    out += DataNumber(v);
  };
  for (int32_t k = 0; k < Count(); ++k) {
    out += DataNumber(Points[static_cast<size_t>(k)].Frequency * kUnitFactor[unit]);
    for (int32_t c = 0; c < portCount; ++c) {
      for (int32_t r = 0; r < portCount; ++r) {
        const TComplex z = FileValue(*this, ports[r], ports[c], k);
        switch (format) {
          case 0:
            value(z.re);
            value(z.im);
            break;
          case 1:
            value(CAbs(z));
            value(CArg(z) * 180.0 / std::numbers::pi);
            break;
          default:
            // A zero magnitude is written as -400 dB rather than as an
            // infinity no reader accepts.
            value(20.0 * std::log10(std::max(CAbs(z), 1e-20)));
            value(CArg(z) * 180.0 / std::numbers::pi);
            break;
        }
      }
    }
    out += eol;
  }

  std::string error;
  if (ovra::platform::WriteFileAtomic(ovra::platform::NormalizePath(fileName), out, &error)) return true;
  // The system's reason ("Read-only file system", "No space left on
  // device"), without the name the caller reports itself.
  const size_t colon = error.rfind("\": ");
  return refuse(colon == std::string::npos ? error : error.substr(colon + 3));
}

// ===========================================================================
// Reading

bool TMultyRange::IsTouchstoneName(const std::string& fileName) {
  const std::string ext = UpperExtension(fileName);
  return ext.size() >= 4 && ext[1] == 'S' && ext.back() == 'P' &&
         ext.find_first_not_of("0123456789", 2) == ext.size() - 1;
}

bool TMultyRange::IsOnePortTouchstone(const std::string& fileName) { return UpperExtension(fileName) == ".S1P"; }

int32_t TMultyRange::TouchstoneReceiverPort(const std::string& fileName, int32_t r, int32_t s) {
  return IsOnePortTouchstone(fileName) ? s : r;
}

bool TMultyRange::LoadTouchstoneFile(const std::string& fileName, TFixtParam& data, std::string* why) {
  // The loaders accept a file only with at least two points whose lists
  // all have one value a frequency.
  return IsOnePortTouchstone(fileName) ? data.LoadS1P(fileName, why) : data.LoadS2P(fileName, why);
}

bool TMultyRange::ReadTouchstone(const std::string& fileName, TFixtParam& data) {
  std::string why;
  if (!LoadTouchstoneFile(fileName, data, &why)) {
    // The format message, then what is wrong with the file.
    if (ChannelServices.Questions)
      ChannelServices.Questions->ShowMessage("Invalid Touchstone File Format!\n" + why, "");
    return false;
  }
  // The grid the file stands on: a frequency listed twice (touching
  // segments measure their shared frequency twice) is one stimulus.
  std::vector<double> grid;
  grid.reserve(data.Freq.size());
  for (const double f : data.Freq)
    if (grid.empty() || !SameRangeValue(f, grid.back())) grid.push_back(f);
  const int32_t n = static_cast<int32_t>(grid.size());
  const double f0 = grid.front();
  const double fN = grid.back();

  // A grid counts as logarithmic when its first steps (at most nine) lie on
  // the geometric series from f0 to fN. Two points say nothing about the
  // spacing; such a grid is taken as linear.
  bool logarithmic = false;
  if (n >= 3 && f0 > 0 && fN > 0) {
    logarithmic = true;
    const double span = std::log2(fN / f0);
    const int32_t last = std::min(9, n - 1);
    for (int32_t k = 1; k <= last && logarithmic; ++k) {
      const double expected = f0 * std::pow(2.0, span * k / (n - 1));
      if (std::fabs(grid[static_cast<size_t>(k)] - expected) > 1e-5) logarithmic = false;
    }
  }

  // A file on the channel's own grid asks nothing and changes nothing: the
  // sweep is not rebuilt, so the data it holds (a held sweep) stay.
  IChannelQuestions::TAnswer answer = IChannelQuestions::No;
  if (GetDeviceMinFrequency() > f0 || GetDeviceMaxFrequency() < fN) {
    answer = Ask(kBoundsQuestion);
  } else if (!SameRangeValue(f0, MinFrequency) || !SameRangeValue(fN, MaxFrequency) ||
             SweepMode != (logarithmic ? 1 : 0)) {
    answer = Ask(kGridQuestion);
  } else if (n != Count()) {
    answer = IChannelQuestions::Yes;  // the same span in other points: taken without a question
  }
  if (answer == IChannelQuestions::Cancel) return false;
  if (answer != IChannelQuestions::No) {
    BeginUpdate();
    SetSweepMode(logarithmic ? 1 : 0);
    SetStartFrequency(f0);
    SetStopFrequency(fN);
    SetPointCount(n);
    EndUpdate();
  }
  return true;
}

void TMultyRange::LoadFromParam(int32_t p2, int32_t p1, const TFixtParam& data) {
  const bool samePort = p1 == p2;
  ++ChainInputsVersion;
  for (int32_t k = 0; k < Count(); ++k) {
    TComplex s11, s21, s12, s22;
    data.Interpolate(Points[static_cast<size_t>(k)].Frequency, s11, s21, s12, s22);
    auto store = [&](int32_t i, int32_t j, const TComplex& v) {
      if (TSDataPoint* pt = PairPoint(*this, i, j, k)) pt->ErrorCorrected = v;
    };
    store(p1, p1, s11);
    // Into a single port only the reflection of the file's port 1 goes; the
    // transmissions and S22 of the file have no place there.
    if (samePort) continue;
    store(p2, p1, s21);
    store(p1, p2, s12);
    store(p2, p2, s22);
  }
  RecalcFixtureChain(p1, p1);
  if (samePort) return;
  RecalcFixtureChain(p2, p1);
  RecalcFixtureChain(p1, p2);
  RecalcFixtureChain(p2, p2);
}

void TMultyRange::LoadSParameters(int32_t r, int32_t s, const TFixtParam& data) {
  LoadFromParam(r, s, data);
  Fire(OnDataChange);
  Fire(OnSweepEnd);
}

// ===========================================================================
// Data blocks

namespace {

constexpr size_t kRecordSize = 20;

void PutFloat(uint8_t* at, double v) {
  const float f = static_cast<float>(v);
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  for (int b = 0; b < 4; ++b) at[b] = static_cast<uint8_t>(bits >> (8 * b));
}

double GetFloat(const uint8_t* at) {
  uint32_t bits = 0;
  for (int b = 0; b < 4; ++b) bits |= static_cast<uint32_t>(at[b]) << (8 * b);
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

}  // namespace

void TMultyRange::WriteDataBlock(int32_t i, int32_t j, TMemoryStream& stream) const {
  // Every pair, reflection or transmission, is written as the same 20-byte
  // record, so that the reader restores transmissions too: final value,
  // receiver magnitude of (i, j), reference magnitude of the source port j,
  // measured power.
  const size_t count = static_cast<size_t>(std::max(Count(), 0));
  stream.SetSize(0);
  stream.SetPosition(0);
  stream.SetSize(count * kRecordSize);
  const TSDataRange* path = HasPath(i, j) ? SData[static_cast<size_t>(i)][static_cast<size_t>(j)].get() : nullptr;
  const TSingleRange* port = HasPort(j) ? Ports[static_cast<size_t>(j)].get() : nullptr;
  const size_t pathPoints = path ? std::min(count, static_cast<size_t>(std::max(path->Count(), 0))) : 0;
  const size_t portPoints = port ? std::min(count, static_cast<size_t>(std::max(port->Count(), 0))) : 0;
  uint8_t* out = stream.Data();
  auto write = [&](size_t from, size_t to) {
    uint8_t* record = out + from * kRecordSize;
    for (size_t k = from; k < to; ++k, record += kRecordSize) {
      const TSDataPoint* pt = k < pathPoints ? &path->Points[k] : nullptr;
      const TRawPoint* src = k < portPoints ? &port->Points[k] : nullptr;
      const TComplex z = pt ? pt->Corrected : kComplexNoData;
      const TComplex receiver = pt ? pt->Receiver : kComplexNoData;
      const TComplex reference = src ? src->Reference : kComplexNoData;
      PutFloat(record + 0, z.re);
      PutFloat(record + 4, z.im);
      PutFloat(record + 8, CAbs(receiver));
      PutFloat(record + 12, CAbs(reference));
      PutFloat(record + 16, Points[k].MeasuredPower);
    }
  };
  // A long block is written in parts side by side: the points are read
  // from three lists of large records, so the time goes into memory reads.
  constexpr size_t kPart = 4096;
  const size_t parts = (count + kPart - 1) / kPart;
  TTaskThreads::Instance().Run(parts, [&](size_t k) { write(k * kPart, std::min(count, (k + 1) * kPart)); });
  stream.SetPosition(count * kRecordSize);
}

bool TMultyRange::ReadDataBlock(int32_t i, int32_t j, TMemoryStream& stream) {
  if (!HasPath(i, j) || stream.Size() / kRecordSize != static_cast<size_t>(Count())) return false;
  stream.SetPosition(0);
  TSDataRange& path = *SData[static_cast<size_t>(i)][static_cast<size_t>(j)];
  ++ChainInputsVersion;
  for (int32_t k = 0; k < Count(); ++k) {
    uint8_t record[kRecordSize];
    if (stream.Read(record, kRecordSize) != kRecordSize) break;
    const TComplex z(GetFloat(record + 0), GetFloat(record + 4));
    if (TSDataPoint* pt = PairPoint(*this, i, j, k)) {
      pt->ErrorCorrected = z;
      pt->Corrected = z;
      pt->Receiver = TComplex(GetFloat(record + 8), 0.0);
    }
    if (TRawPoint* src = PortPoint(*this, j, k)) src->Reference = TComplex(GetFloat(record + 12), 0.0);
    Points[static_cast<size_t>(k)].MeasuredPower = GetFloat(record + 16);
    path.MeasuredCount = k;
    if (OnPointData) OnPointData(this);
  }
  return true;
}
