// The trace definition, format and data commands and the fixture simulator
// commands of a channel. "[:SELected]" commands act on the channel's active
// trace, "PARameter#" and "TRACe#" ones on trace #; data arrays go out in
// the session's data format and come in as number lists.
#include <string>

#include "SCPI/ScpiChannelHandlers.h"
#include "SCPI/ScpiChannelSupport.h"
#include "SCPI/TraceRemoteSteps.h"
#include "channel/Range.h"
#include "trace/MeasureList.h"
#include "trace/Measurement.h"

using ScpiChannel::CheckedActiveTrace;
using ScpiChannel::CheckedRange;
using ScpiChannel::CheckedTrace;
using ScpiChannel::CheckedTraces;
using ScpiChannel::Fail;
using RemoteSteps::TTraceArray;

namespace {

// The array a data command moves, by its code.
struct TDataCode {
  // The command code, the key DataCode searches for.
  int32_t Code;
  // True when the second suffix names the trace, false when the channel's active trace is meant.
  bool ByTraceSuffix;
  // Which of the four arrays is moved: formatted or plain data, of the trace or of its memory.
  TTraceArray Kind;
};
// Four groups of four codes, each in the order formatted, formatted memory, data, data memory.
// Code 583, for example, is the formatted memory of the trace named by its suffix. The table does
// not say whether a code reads or writes; that follows from which of TraceDataQuery and TraceData
// the code is bound to.
constexpr TDataCode kDataCodes[] = {
    {30, false, TTraceArray::Formatted},  {31, false, TTraceArray::FormattedMemory},
    {32, false, TTraceArray::Data},       {33, false, TTraceArray::DataMemory},
    {527, true, TTraceArray::Formatted},  {528, true, TTraceArray::FormattedMemory},
    {529, true, TTraceArray::Data},       {530, true, TTraceArray::DataMemory},
    {578, false, TTraceArray::Formatted}, {579, false, TTraceArray::FormattedMemory},
    {580, false, TTraceArray::Data},      {581, false, TTraceArray::DataMemory},
    {582, true, TTraceArray::Formatted},  {583, true, TTraceArray::FormattedMemory},
    {584, true, TTraceArray::Data},       {585, true, TTraceArray::DataMemory},
};

// A linear search over the sixteen rows. The pointer returned refers to the constant table, so it
// stays valid and nobody frees it; null means the code is no data command.
const TDataCode* DataCode(int32_t code) {
  for (const TDataCode& d : kDataCodes)
    if (d.Code == code) return &d;
  return nullptr;
}

// The trace a data command addresses, after its checks.
TMeasurement* DataTrace(TDeviceFunctions& s, const TScpiCommand& c, const TDataCode& d) {
  // The second suffix is looked at just for the codes that name a trace; for the others it is
  // ignored.
  return d.ByTraceSuffix ? CheckedTrace(s, c.Suffixes[0], c.Suffixes[1]) : CheckedActiveTrace(s, c.Suffixes[0]);
}

// A choice turned into the mnemonic of the same position and handed to the
// trace's keyword setter.
template <size_t N>
void SetKeyword(TDeviceFunctions& s, const TScpiCommand& c, const char* const (&keywords)[N],
                void (TMeasurement::*set)(const std::string&)) {
  // The parameter is read first, so a bad choice is reported before the channel is checked.
  int32_t index = 0;
  if (Fail(s, GetChoiceIndex(c.Params[0], index))) return;
  TMeasurement* t = CheckedActiveTrace(s, c.Suffixes[0]);
  // A missing trace or an index beyond the keyword table leaves the trace unchanged. The table
  // must keep the order of the command's choice list, because the position is the sole link
  // between the two.
  if (t && index >= 0 && static_cast<size_t>(index) < N) (t->*set)(keywords[index]);
}

// Calls get only when the active trace passed its checks, so a query on a bad channel sends no
// reply line.
template <class Get>
void ReplyTrace(TDeviceFunctions& s, const TScpiCommand& c, Get&& get) {
  if (TMeasurement* t = CheckedActiveTrace(s, c.Suffixes[0])) get(*t);
}

// The member pointer picks the setter, so one function serves smoothing aperture, electrical delay
// and phase offset. The value is passed on unscaled, and no range is checked here.
void SetReal(TDeviceFunctions& s, const TScpiCommand& c, void (TMeasurement::*set)(double)) {
  double v = 0.0;
  if (Fail(s, GetReal(c.Params[0], v))) return;
  if (TMeasurement* t = CheckedActiveTrace(s, c.Suffixes[0])) (t->*set)(v);
}

// The Boolean counterpart of SetReal, with the same order: parameter, then trace, then setter.
void SetFlag(TDeviceFunctions& s, const TScpiCommand& c, void (TMeasurement::*set)(bool)) {
  bool on = false;
  if (Fail(s, GetBoolean(c.Params[0], on))) return;
  if (TMeasurement* t = CheckedActiveTrace(s, c.Suffixes[0])) (t->*set)(on);
}

// The fixture commands: channel and port checks (the one check of a port
// against the instrument among them), then the range.
TMultyRange* CheckedPortRange(TDeviceFunctions& s, const TScpiCommand& c) {
  // The callers use s.PortIndex after this call, so they must do so only when the result is not
  // null; after a failed check the index need not belong to this command.
  TMultyRange* r = CheckedRange(s, c.Suffixes[0]);
  // The tests stop at the first failure, so a bad channel is not followed by a second complaint
  // about the port.
  if (!r || Fail(s, s.CheckPortIndex(c.Suffixes[1])) || !ScpiChannel::CheckedProgramPort(s, c.Suffixes[1]))
    return nullptr;
  return r;
}

// Shared by the two file commands: embedding is false from DeembedFile and true from EmbedFile.
// The name is read before the channel and port are checked, so an unreadable name ends the command
// first.
void LoadNetwork(TDeviceFunctions& s, const TScpiCommand& c, bool embedding) {
  std::string name;
  if (!ScpiChannel::ReadFileName(s, c.Params[0], name)) return;
  TMultyRange* r = CheckedPortRange(s, c);
  if (!r) return;
  // A name refused says why, as on the automation road.
  std::string why;
  ScpiChannel::FailSaying(s, RemoteSteps::LoadFixtureNetwork(*r, s.PortIndex, embedding, name, &why), why);
}

// The file name of a port's network; without one nothing is answered and
// the reason is queued.
void ReplyNetworkFile(TDeviceFunctions& s, const std::string& name, const char* network) {
  // The index counts from 0 and the message from 1, so PortIndex 0 is reported as "port 1".
  // IgnoredEmpty returns true for an empty name, and the reply is then skipped; a client waiting
  // for a line gets none.
  if (!ScpiChannel::IgnoredEmpty(s, name.empty(),
                                 "port " + std::to_string(s.PortIndex + 1) + " has no " + network + " network loaded"))
    s.ReplyString(name);
}

// Switches the de-embedding or the embedding network of one port. Switching can be refused, so the
// status and its reason go to the queue, as when a file is loaded.
void SetNetworkState(TDeviceFunctions& s, const TScpiCommand& c, bool embedding) {
  bool on = false;
  if (Fail(s, GetBoolean(c.Params[0], on))) return;
  TMultyRange* r = CheckedPortRange(s, c);
  if (!r) return;
  std::string why;
  ScpiChannel::FailSaying(s, RemoteSteps::SwitchFixtureNetwork(*r, s.PortIndex, embedding, on, &why), why);
}

}  // namespace

namespace ScpiHandlers {

// --- Trace list and measured parameter ----------------------------------------------------------

void ParameterCount(TDeviceFunctions& s, const TScpiCommand& c) {
  // The count is read without its sign.
  uint32_t n = 0;
  // A count sent as -3 is thus taken as 3 and not refused for its sign.
  if (Fail(s, GetMagnitude(c.Params[0], n))) return;
  if (TMeasureList* l = CheckedTraces(s, c.Suffixes[0])) RemoteSteps::SetTraceCount(*l, n);
}

void ParameterCountQuery(TDeviceFunctions& s, const TScpiCommand& c) {
  if (TMeasureList* l = CheckedTraces(s, c.Suffixes[0])) s.ReplyInteger(l->Count());
}

void ParameterDefine(TDeviceFunctions& s, const TScpiCommand& c) {
  const char* text = nullptr;
  int32_t length = 0;
  char quote = 0;
  if (Fail(s, GetText(c.Params[0], text, length, quote))) return;
  std::string why;
  // The text comes as a pointer and a length, so the view is built from both and does not rely on
  // a closing zero. The length is held at 0 or more first, since a negative one cast to size_t
  // would become a huge size.
  if (TMeasurement* t = CheckedTrace(s, c.Suffixes[0], c.Suffixes[1]))
    ScpiChannel::FailSaying(
        s, RemoteSteps::DefineTraceParameter(*t, std::string_view(text, static_cast<size_t>(std::max(length, 0))), &why),
        why);
}

void ParameterDefineQuery(TDeviceFunctions& s, const TScpiCommand& c) {
  if (TMeasurement* t = CheckedTrace(s, c.Suffixes[0], c.Suffixes[1])) s.ReplyString(t->GetParameterName());
}

void ParameterSelect(TDeviceFunctions& s, const TScpiCommand& c) {
  // The trace pointer is used just as proof that the checks passed; SelectTrace works on the
  // channel and trace indices held in the session, so it must come after CheckedTrace.
  if (CheckedTrace(s, c.Suffixes[0], c.Suffixes[1])) RemoteSteps::SelectTrace(s.ChannelIndex, s.TraceIndex);
}

// The port number goes to the step as the client sent it, without a shift to the zero-based form
// here.
void ParameterSourcePort(TDeviceFunctions& s, const TScpiCommand& c) {
  int32_t port = 0;
  if (Fail(s, GetInteger(c.Params[0], port))) return;
  std::string why;
  if (TMeasurement* t = CheckedTrace(s, c.Suffixes[0], c.Suffixes[1]))
    ScpiChannel::FailSaying(s, RemoteSteps::SetTraceSourcePort(*t, port, &why), why);
}

void ParameterSourcePortQuery(TDeviceFunctions& s, const TScpiCommand& c) {
  // SPort counts from 0 and the reply from 1, so a stored 0 is answered as 1.
  if (TMeasurement* t = CheckedTrace(s, c.Suffixes[0], c.Suffixes[1])) s.ReplyInteger(t->SPort + 1);
}

// --- Data arrays ------------------------------------------------------------------------------------

void TraceDataQuery(TDeviceFunctions& s, const TScpiCommand& c) {
  // The code alone tells which array is wanted and how the trace is addressed. An unlisted code
  // ends the command with no reply.
  const TDataCode* d = DataCode(c.Code);
  if (!d) return;
  TMeasurement* t = DataTrace(s, c, *d);
  if (!t) return;
  // GUI thread only; the storage of the last array is used again.
  static std::vector<double> values;
  std::string why;
  // Nothing to answer (no memory): no line, and the queue says why.
  if (ScpiChannel::FailSaying(s, RemoteSteps::TraceArray(*t, d->Kind, values, &why), why)) return;
  // Reached only when TraceArray has succeeded, so numbers left in the reused storage by an
  // earlier query are not sent after a failure.
  s.ReplyArray(values, true);
}

// Here the trace is checked before the parameter is read, the reverse of the single-value setters,
// so a bad channel or trace is reported before a bad list.
void TraceData(TDeviceFunctions& s, const TScpiCommand& c) {
  const TDataCode* d = DataCode(c.Code);
  if (!d) return;
  TMeasurement* t = DataTrace(s, c, *d);
  if (!t) return;
  // The list is read in full into its own array before the trace is touched, so a list that cannot
  // be read leaves the trace as it was.
  std::vector<double> values;
  // A range item is no point value: the list is refused whatever its count.
  if (!ScpiChannel::ReadNumberList(c.Params[0], values)) {
    Fail(s, 220);
    return;
  }
  std::string why;
  // The number of values is not compared with the trace here; the step gets the whole list, and
  // its status and reason are passed on.
  const int32_t status = RemoteSteps::SetTraceArray(*t, d->Kind, values, &why);
  ScpiChannel::FailSaying(s, status, why);
}

// --- Format, data math, conversion ---------------------------------------------------------------

void TraceFormat(TDeviceFunctions& s, const TScpiCommand& c) {
  // The position in this table is the parsed choice index: 0 is "MLOG", 7 is "SADM" and 19 is
  // "DRLO". A new format must stand at the same place here and in the command's choice list.
  static constexpr const char* kFormats[] = {"MLOG", "PHAS", "GDEL", "SLIN", "SLOG", "SCOM", "SMIT",
                                             "SADM", "PLIN", "PLOG", "POL",  "MLIN", "SWR",  "REAL",
                                             "IMAG", "UPH",  "RLOS", "CLOS", "DSWR", "DRLO"};
  int32_t index = 0;
  if (Fail(s, GetChoiceIndex(c.Params[0], index))) return;
  TMeasurement* t = CheckedActiveTrace(s, c.Suffixes[0]);
  // The bound comes from the table's own size, so it follows added formats. An index outside it
  // changes nothing and queues no error here.
  if (!t || index < 0 || static_cast<size_t>(index) >= std::size(kFormats)) return;
  std::string why;
  // A format can be refused for the trace, so this goes through a step with a status and not
  // through SetKeyword.
  ScpiChannel::FailSaying(s, TraceRemote::SetTraceFormat(*t, kFormats[index], why), why);
}

void TraceFormatQuery(TDeviceFunctions& s, const TScpiCommand& c) {
  ReplyTrace(s, c, [&](TMeasurement& t) { s.ReplyString(t.GetFormatMnemonic()); });
}

void MathFunction(TDeviceFunctions& s, const TScpiCommand& c) {
  static constexpr const char* kMath[] = {"NORM", "SUBT", "DIV", "ADD", "MULT"};
  int32_t index = 0;
  if (Fail(s, GetChoiceIndex(c.Params[0], index))) return;
  TMeasurement* t = CheckedActiveTrace(s, c.Suffixes[0]);
  // The limit 4 is the last position of the five entries in kMath and is written by hand, so it
  // has to be raised when an entry is added.
  if (!t || index < 0 || index > 4) return;
  std::string why;
  ScpiChannel::FailSaying(s, RemoteSteps::SetTraceDataMath(*t, kMath[index], &why), why);
}

void MathFunctionQuery(TDeviceFunctions& s, const TScpiCommand& c) {
  ReplyTrace(s, c, [&](TMeasurement& t) { s.ReplyString(t.GetDataMathMnemonic()); });
}

// Fills the memory that the memory arrays of the data commands are read from; MathDelete drops it
// again.
void MathMemorize(TDeviceFunctions& s, const TScpiCommand& c) {
  if (TMeasurement* t = CheckedActiveTrace(s, c.Suffixes[0])) RemoteSteps::MemorizeTrace(*t);
}

void MathDelete(TDeviceFunctions& s, const TScpiCommand& c) {
  if (TMeasurement* t = CheckedActiveTrace(s, c.Suffixes[0])) RemoteSteps::DeleteTraceMemory(*t);
}

void ConversionFunction(TDeviceFunctions& s, const TScpiCommand& c) {
  // Chooses the conversion without switching it on; the switch is the separate Conversion command
  // below.
  static constexpr const char* kConversions[] = {"IMP", "ADM", "INV", "CONJ"};
  SetKeyword(s, c, kConversions, &TMeasurement::SetConversionMnemonic);
}

void ConversionFunctionQuery(TDeviceFunctions& s, const TScpiCommand& c) {
  ReplyTrace(s, c, [&](TMeasurement& t) { s.ReplyString(t.GetConversionMnemonic()); });
}

// Switches the conversion and leaves the chosen function alone, so the two commands can be sent in
// either order as far as these handlers go.
void Conversion(TDeviceFunctions& s, const TScpiCommand& c) { SetFlag(s, c, &TMeasurement::SetConversionOn); }
void ConversionQuery(TDeviceFunctions& s, const TScpiCommand& c) {
  ReplyTrace(s, c, [&](TMeasurement& t) { s.ReplyBoolean(t.ConversionOn); });
}

// --- Smoothing, electrical delay, phase offset ----------------------------------------------------

void SmoothingAperture(TDeviceFunctions& s, const TScpiCommand& c) { SetReal(s, c, &TMeasurement::SetSmoAperture); }
void SmoothingApertureQuery(TDeviceFunctions& s, const TScpiCommand& c) {
  ReplyTrace(s, c, [&](TMeasurement& t) { s.ReplyReal(t.SmoAperture); });
}
// The switch is apart from the aperture: this handler does not touch SmoAperture, and setting the
// aperture does not go through SetSmoothing.
void Smoothing(TDeviceFunctions& s, const TScpiCommand& c) { SetFlag(s, c, &TMeasurement::SetSmoothing); }
void SmoothingQuery(TDeviceFunctions& s, const TScpiCommand& c) {
  ReplyTrace(s, c, [&](TMeasurement& t) { s.ReplyBoolean(t.Smoothing); });
}
void ElectricalDelay(TDeviceFunctions& s, const TScpiCommand& c) { SetReal(s, c, &TMeasurement::SetElectricalDelay); }
// Answers the trace's field without scaling, as the setter passes its number on without scaling.
void ElectricalDelayQuery(TDeviceFunctions& s, const TScpiCommand& c) {
  ReplyTrace(s, c, [&](TMeasurement& t) { s.ReplyReal(t.ElectricalDelay); });
}
void PhaseOffset(TDeviceFunctions& s, const TScpiCommand& c) { SetReal(s, c, &TMeasurement::SetPhaseOffset); }
void PhaseOffsetQuery(TDeviceFunctions& s, const TScpiCommand& c) {
  ReplyTrace(s, c, [&](TMeasurement& t) { s.ReplyReal(t.PhaseOffset); });
}

// --- Fixture simulator -------------------------------------------------------------------------------

void DeembedFile(TDeviceFunctions& s, const TScpiCommand& c) { LoadNetwork(s, c, false); }
// With no network loaded there is no reply line, just the queued reason naming the port and
// "de-embedding".
void DeembedFileQuery(TDeviceFunctions& s, const TScpiCommand& c) {
  if (TMultyRange* r = CheckedPortRange(s, c)) ReplyNetworkFile(s, r->GetDeembedFile(s.PortIndex), "de-embedding");
}
// The false chooses the de-embedding side; EmbedState passes true to the same helper.
void DeembedState(TDeviceFunctions& s, const TScpiCommand& c) { SetNetworkState(s, c, false); }
void DeembedStateQuery(TDeviceFunctions& s, const TScpiCommand& c) {
  if (TMultyRange* r = CheckedPortRange(s, c)) s.ReplyBoolean(r->GetDeembedEnabled(s.PortIndex));
}
void EmbedFile(TDeviceFunctions& s, const TScpiCommand& c) { LoadNetwork(s, c, true); }
// Mirrors DeembedFileQuery for the embedding side, which the queued reason calls "port matching".
void EmbedFileQuery(TDeviceFunctions& s, const TScpiCommand& c) {
  if (TMultyRange* r = CheckedPortRange(s, c)) ReplyNetworkFile(s, r->GetEmbedFile(s.PortIndex), "port matching");
}
void EmbedState(TDeviceFunctions& s, const TScpiCommand& c) { SetNetworkState(s, c, true); }
void EmbedStateQuery(TDeviceFunctions& s, const TScpiCommand& c) {
  if (TMultyRange* r = CheckedPortRange(s, c)) s.ReplyBoolean(r->GetEmbedEnabled(s.PortIndex));
}

// This switch belongs to the channel as a whole: the port suffix is neither checked nor used,
// whereas the impedance below is kept per port.
void ZConversion(TDeviceFunctions& s, const TScpiCommand& c) {
  bool on = false;
  if (Fail(s, GetBoolean(c.Params[0], on))) return;
  if (TMultyRange* r = CheckedRange(s, c.Suffixes[0])) r->SetZConversionEnabled(on);
}

void ZConversionQuery(TDeviceFunctions& s, const TScpiCommand& c) {
  if (TMultyRange* r = CheckedRange(s, c.Suffixes[0])) s.ReplyBoolean(r->ZConvEnabled);
}

// The impedance is read before the channel and port are checked, and s.PortIndex is used only once
// CheckedPortRange has accepted the port. The number goes to the range as sent.
void ZConversionZ0(TDeviceFunctions& s, const TScpiCommand& c) {
  double ohm = 0.0;
  if (Fail(s, GetReal(c.Params[0], ohm))) return;
  if (TMultyRange* r = CheckedPortRange(s, c)) r->SetPortZ0(s.PortIndex, ohm);
}

void ZConversionZ0Query(TDeviceFunctions& s, const TScpiCommand& c) {
  if (TMultyRange* r = CheckedPortRange(s, c)) s.ReplyReal(r->GetPortZ0(s.PortIndex));
}

}  // namespace ScpiHandlers
