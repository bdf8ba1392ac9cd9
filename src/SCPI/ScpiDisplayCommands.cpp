// The DISPlay commands: channel and trace layouts, the active and
// maximized channel, graph updating, fail signs, the inverse image and the
// colours, channel titles, marker read-outs, and the Y scale and display
// state of each trace. The model clamps every value; what it refuses it
// says, and the handlers pass its reason on.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "SCPI/RemoteChannelSteps.h"
#include "SCPI/RemoteSystemSteps.h"
#include "SCPI/ScpiChannelSupport.h"
#include "SCPI/ScpiFormat.h"
#include "SCPI/ScpiSystemHandlers.h"
#include "app/MainForm.h"
#include "display/RangeViewFrame.h"
#include "display/ViewPropertiesDM.h"
#include "trace/MarkersUnit.h"
#include "trace/Measurement.h"

using ScpiChannel::Fail;

namespace {

// The channel window of the window suffix (201 when outside the layout's
// channels or absent).
TRangeView* CheckedView(TDeviceFunctions& s, uint32_t suffix) {
  // The check must come first, because ChannelView looks the window up by the s.ChannelIndex that
  // CheckChannelIndex leaves behind. Handlers also rely on it after this returns: WindowActivate
  // passes s.ChannelIndex on, and WindowTitleQuery prints it. A null result means the error is
  // already queued, so callers just return.
  if (Fail(s, s.CheckChannelIndex(suffix))) return nullptr;
  TRangeView* v = RemoteSteps::ChannelView(s.ChannelIndex);
  if (!v) Fail(s, 201);
  return v;
}

// Inverts Fail, so true means the parameter was read and false means its error is already in the
// queue. Callers need only return on false. ReadUnsigned follows the same convention.
bool ReadBool(TDeviceFunctions& s, const TScpiCommand& c, bool& on) { return !Fail(s, GetBoolean(c.Params[0], on)); }

bool ReadUnsigned(TDeviceFunctions& s, const TScpiCommand& c, uint32_t& n) {
  return !Fail(s, GetUnsigned(c.Params[0], n));
}

// The remote number is unsigned 32-bit but the model's setters take a signed one. A plain cast
// would turn 4294967295 into -1, which a clamping setter would pull to its lower end; here it
// becomes 2147483647 and is pulled to the upper end instead.
int32_t Saturated(uint32_t n) { return static_cast<int32_t>(std::min<uint32_t>(n, INT32_MAX)); }

// Colour parts are held as doubles but answered as integers. The cast cuts the fraction off rather
// than rounding, so 127.9 is answered as 127.
void ReplyColor(TDeviceFunctions& s, const std::array<double, 3>& rgb) {
  const int32_t parts[3] = {static_cast<int32_t>(rgb[0]), static_cast<int32_t>(rgb[1]), static_cast<int32_t>(rgb[2])};
  std::string text;
  VariantArrayToIntegerText(parts, text);
  s.ReplyString(text);
}

// The setting and the query handler both find their colour here, so the two codes of a pair have
// to stay under the same case. A code without a case of its own counts as the trace memory colour,
// so a further colour command needs a case before it can use these handlers.
RemoteSteps::TDisplayColor ColorOfCode(int32_t code) {
  switch (code) {
    case 429:
    case 430: return RemoteSteps::TDisplayColor::Background;
    case 431:
    case 432: return RemoteSteps::TDisplayColor::Grid;
    case 434:
    case 435: return RemoteSteps::TDisplayColor::TraceData;
    default: return RemoteSteps::TDisplayColor::TraceMemory;
  }
}

// Tells the colours that belong to a trace from those of the whole display. The colour handlers
// test this before they touch c.Suffixes[0], so the suffix is read only for a trace colour.
bool IsTraceColor(RemoteSteps::TDisplayColor which) {
  return which == RemoteSteps::TDisplayColor::TraceData || which == RemoteSteps::TDisplayColor::TraceMemory;
}

}  // namespace

namespace ScpiHandlers {

// --- Global display settings -----------------------------------------------------------------

void DisplaySplit(TDeviceFunctions& s, const TScpiCommand& c) {
  uint32_t n = 0;
  if (ReadUnsigned(s, c, n)) RemoteSteps::SetChannelLayout(n);
}

void DisplaySplitQuery(TDeviceFunctions& s, const TScpiCommand&) {
  s.ReplyUnsigned(static_cast<uint32_t>(RemoteSteps::ChannelLayoutNumber()));
}

void DisplayMaximize(TDeviceFunctions& s, const TScpiCommand& c) {
  bool on = false;
  if (!ReadBool(s, c, on)) return;
  std::string why;
  // FailSaying takes the reason by reference, so it sees the text that SetChannelMaximized writes
  // while the arguments are being evaluated, whichever argument comes first. A zero status queues
  // nothing.
  ScpiChannel::FailSaying(s, RemoteSteps::SetChannelMaximized(on, &why), why);
}

// Without a main form the answer is false, so a waiting client still gets its line.
void DisplayMaximizeQuery(TDeviceFunctions& s, const TScpiCommand&) { s.ReplyBoolean(MainFrm && MainFrm->ViewMaximized); }

void DisplayEnable(TDeviceFunctions& s, const TScpiCommand& c) {
  bool on = false;
  // The parameter is read before ViewProperties is tested, so a bad value is queued even when
  // there are no display settings to change.
  if (ReadBool(s, c, on) && ViewProperties) ViewProperties->SetEnableUpdate(on);
}

// Updating counts as on while there are no view properties, so the query answers in that case too.
void DisplayEnableQuery(TDeviceFunctions& s, const TScpiCommand&) {
  s.ReplyBoolean(!ViewProperties || ViewProperties->EnableUpdate);
}

void DisplayUpdate(TDeviceFunctions&, const TScpiCommand&) { RemoteSteps::UpdateDisplay(); }

void DisplayFailSign(TDeviceFunctions& s, const TScpiCommand& c) {
  bool on = false;
  if (ReadBool(s, c, on)) RemoteSteps::SetFailSigns(on);
}

void DisplayFailSignQuery(TDeviceFunctions& s, const TScpiCommand&) {
  // The setter goes through RemoteSteps without naming a trace, while the query reads the flag of
  // one trace, the main form's active one. With no main form or no active trace the answer is
  // false.
  TMeasurement* t = MainFrm ? MainFrm->GetActiveMeasurement() : nullptr;
  s.ReplyBoolean(t && t->ShowFailSign);
}

void DisplayImage(TDeviceFunctions& s, const TScpiCommand& c) {
  // The display settings take the mnemonics themselves ("NORM", "INV").
  static constexpr const char* kImages[] = {"NORM", "INV"};
  int32_t index = 0;
  if (Fail(s, GetChoiceIndex(c.Params[0], index))) return;
  // The index picks the mnemonic, 0 for NORM and 1 for INV. The range test keeps the array access
  // in bounds should the choice list ever grow beyond the two names.
  if (index >= 0 && index <= 1 && ViewProperties) ViewProperties->SetImageMnemonic(kImages[index]);
}

void DisplayImageQuery(TDeviceFunctions& s, const TScpiCommand&) {
  s.ReplyString(ViewProperties ? ViewProperties->GetImageMnemonic() : std::string("NORM"));
}

void DisplayColor(TDeviceFunctions& s, const TScpiCommand& c) {
  const RemoteSteps::TDisplayColor which = ColorOfCode(c.Code);
  // A trace colour's suffix is checked against the traces of the channel
  // this session addressed last, before the list is read.
  if (IsTraceColor(which) && Fail(s, s.CheckTraceIndex(c.Suffixes[0]))) return;
  std::vector<double> values;
  GetListValues(c.Params[0], values);
  // CheckTraceIndex has set s.TraceIndex only for a trace colour. For the background and the grid
  // it may still hold the trace of an earlier command, so 0 is passed instead.
  Fail(s, RemoteSteps::SetDisplayColor(which, IsTraceColor(which) ? s.TraceIndex : 0, values));
}

void DisplayColorQuery(TDeviceFunctions& s, const TScpiCommand& c) {
  const RemoteSteps::TDisplayColor which = ColorOfCode(c.Code);
  if (IsTraceColor(which) && Fail(s, s.CheckTraceIndex(c.Suffixes[0]))) return;
  ReplyColor(s, RemoteSteps::GetDisplayColor(which, IsTraceColor(which) ? s.TraceIndex : 0));
}

void DisplayColorReset(TDeviceFunctions&, const TScpiCommand&) {
  if (ViewProperties) ViewProperties->Preset();
}

// --- Channel window settings -----------------------------------------------------------------

void WindowActivate(TDeviceFunctions& s, const TScpiCommand& c) {
  // CheckedView is called for its check and for the s.ChannelIndex it sets, so it has to stay to
  // the left of the use of that index.
  if (CheckedView(s, c.Suffixes[0]) && MainFrm) MainFrm->SetActiveView(s.ChannelIndex);
}

void WindowSplit(TDeviceFunctions& s, const TScpiCommand& c) {
  uint32_t n = 0;
  // The parameter is read before the window is looked up, as in the other window setters here.
  // When both are wrong, only the parameter's error is queued and the window is not touched.
  if (!ReadUnsigned(s, c, n)) return;
  if (TRangeView* v = CheckedView(s, c.Suffixes[0])) v->SetTraceLayout(RemoteSteps::LayoutFromRemote(n));
}

void WindowSplitQuery(TDeviceFunctions& s, const TScpiCommand& c) {
  // TraceLayout counts from 0 and the remote number from 1, so layout 0 is answered as 1 and
  // layout 3 as 4. A negative layout is raised to 0 first and answers 1, which also keeps the cast
  // to unsigned from wrapping.
  if (TRangeView* v = CheckedView(s, c.Suffixes[0])) s.ReplyUnsigned(static_cast<uint32_t>(std::max(v->TraceLayout, 0) + 1));
}

void WindowDivisions(TDeviceFunctions& s, const TScpiCommand& c) {
  uint32_t n = 0;
  if (!ReadUnsigned(s, c, n)) return;
  if (TRangeView* v = CheckedView(s, c.Suffixes[0])) v->SetDivisions(Saturated(n));
}

void WindowDivisionsQuery(TDeviceFunctions& s, const TScpiCommand& c) {
  if (TRangeView* v = CheckedView(s, c.Suffixes[0])) s.ReplyInteger(v->Divisions);
}

void WindowTitle(TDeviceFunctions& s, const TScpiCommand& c) {
  // The characters between the quotes, a doubled quote kept doubled, each
  // line end one blank.
  std::string title;
  if (Fail(s, GetFitText(c.Params[0], title, true))) return;
  if (TRangeView* v = CheckedView(s, c.Suffixes[0])) v->SetMeasCaption(title);
}

// A window without a title has nothing to answer: no line, and 403 says
// why.
void WindowTitleQuery(TDeviceFunctions& s, const TScpiCommand& c) {
  TRangeView* v = CheckedView(s, c.Suffixes[0]);
  // A null window has already queued its error, and the test of v first keeps a second one from
  // following. The stored index counts from 0, so for index 0 the client reads "Query ignored:
  // window 1 has no title".
  if (v && !ScpiChannel::IgnoredEmpty(s, v->MeasCaption.empty(),
                                      "window " + std::to_string(s.ChannelIndex + 1) + " has no title"))
    s.ReplyString(v->MeasCaption);
}

void WindowTitleState(TDeviceFunctions& s, const TScpiCommand& c) {
  bool on = false;
  if (!ReadBool(s, c, on)) return;
  if (TRangeView* v = CheckedView(s, c.Suffixes[0])) v->SetShowCaption(on);
}

void WindowTitleStateQuery(TDeviceFunctions& s, const TScpiCommand& c) {
  if (TRangeView* v = CheckedView(s, c.Suffixes[0])) s.ReplyBoolean(v->ShowCaption);
}

void WindowXSpacing(TDeviceFunctions& s, const TScpiCommand& c) {
  int32_t index = 0;
  if (Fail(s, GetChoiceIndex(c.Params[0], index))) return;
  CheckedView(s, c.Suffixes[0]);
}

void WindowXSpacingQuery(TDeviceFunctions& s, const TScpiCommand& c) {
  if (CheckedView(s, c.Suffixes[0])) s.ReplyString("LINear");
}

void WindowMarkerAlign(TDeviceFunctions& s, const TScpiCommand& c) {
  // The window takes the mnemonics themselves ("NONE", "VERT", "HOR").
  static constexpr const char* kAlign[] = {"NONE", "VERT", "HOR"};
  int32_t index = 0;
  if (Fail(s, GetChoiceIndex(c.Params[0], index))) return;
  TRangeView* v = CheckedView(s, c.Suffixes[0]);
  // An index past the three names must not reach kAlign. For a null window CheckedView has already
  // queued the error, so nothing is added here.
  if (!v || index < 0 || index > 2) return;
  std::string why;
  ScpiChannel::FailSaying(s, RemoteSteps::SetMarkerAlign(*v, kAlign[index], &why), why);
}

void WindowMarkerAlignQuery(TDeviceFunctions& s, const TScpiCommand& c) {
  if (TRangeView* v = CheckedView(s, c.Suffixes[0])) s.ReplyString(v->GetMarkerAlignMnemonic());
}

void WindowMarkerSingle(TDeviceFunctions& s, const TScpiCommand& c) {
  bool on = false;
  if (!ReadBool(s, c, on)) return;
  if (TRangeView* v = CheckedView(s, c.Suffixes[0])) v->SetOneMeasurementMarkers(on);
}

void WindowMarkerSingleQuery(TDeviceFunctions& s, const TScpiCommand& c) {
  if (TRangeView* v = CheckedView(s, c.Suffixes[0])) s.ReplyBoolean(v->OneMeasurementMarkers);
}

void WindowMaximize(TDeviceFunctions& s, const TScpiCommand& c) {
  bool on = false;
  if (!ReadBool(s, c, on)) return;
  // This acts on the traces within one channel's window; DisplayMaximize is the command for the
  // channel windows themselves.
  if (TRangeView* v = CheckedView(s, c.Suffixes[0])) v->SetSubViewMaximized(on);
}

void WindowMaximizeQuery(TDeviceFunctions& s, const TScpiCommand& c) {
  if (TRangeView* v = CheckedView(s, c.Suffixes[0])) s.ReplyBoolean(v->SubViewMaximized);
}

void WindowSweepMaximized(TDeviceFunctions& s, const TScpiCommand& c) {
  bool on = false;
  if (!ReadBool(s, c, on)) return;
  if (TRangeView* v = CheckedView(s, c.Suffixes[0])) v->SetSweepMaximizedOnly(on);
}

void WindowSweepMaximizedQuery(TDeviceFunctions& s, const TScpiCommand& c) {
  if (TRangeView* v = CheckedView(s, c.Suffixes[0])) s.ReplyBoolean(v->SweepMaximizedOnly);
}

// --- Trace settings ------------------------------------------------------------------------------

void WindowTraceAutoScale(TDeviceFunctions& s, const TScpiCommand& c) {
  if (TMeasurement* t = ScpiChannel::CheckedTrace(s, c.Suffixes[0], c.Suffixes[1])) t->AutoScale();
}

void WindowTraceScale(TDeviceFunctions& s, const TScpiCommand& c) {
  double x = 0.0;
  if (Fail(s, GetReal(c.Params[0], x))) return;
  TMeasurement* t = ScpiChannel::CheckedTrace(s, c.Suffixes[0], c.Suffixes[1]);
  if (!t) return;
  // One handler serves two commands: code 93 sets the scale per division, another code the
  // reference value. The trace has to be found first, because it converts the remote number into
  // its own units itself.
  if (c.Code == 93)
    t->SetScaleDiv(t->ValueFromRemote(x));
  else
    t->SetRefValue(t->ValueFromRemote(x));
}

void WindowTraceScaleQuery(TDeviceFunctions& s, const TScpiCommand& c) {
  TMeasurement* t = ScpiChannel::CheckedTrace(s, c.Suffixes[0], c.Suffixes[1]);
  // The mirror of WindowTraceScale, with code 94 as the query for 93. ValueToRemote undoes the
  // conversion made on setting, so both directions must go through the trace.
  if (t) s.ReplyReal(t->ValueToRemote(c.Code == 94 ? t->GetScaleDiv() : t->GetRefValue()));
}

void WindowTraceRefPosition(TDeviceFunctions& s, const TScpiCommand& c) {
  uint32_t n = 0;
  if (!ReadUnsigned(s, c, n)) return;
  if (TMeasurement* t = ScpiChannel::CheckedTrace(s, c.Suffixes[0], c.Suffixes[1])) t->SetRefPosition(Saturated(n));
}

void WindowTraceRefPositionQuery(TDeviceFunctions& s, const TScpiCommand& c) {
  // The position is signed in the model and answered unsigned. Without the lower bound of 0, a
  // position of -1 would be sent as 4294967295.
  if (TMeasurement* t = ScpiChannel::CheckedTrace(s, c.Suffixes[0], c.Suffixes[1]))
    s.ReplyUnsigned(static_cast<uint32_t>(std::max(t->GetRefPosition(), 0)));
}

void WindowTraceShown(TDeviceFunctions& s, const TScpiCommand& c) {
  bool on = false;
  if (!ReadBool(s, c, on)) return;
  TMeasurement* t = ScpiChannel::CheckedTrace(s, c.Suffixes[0], c.Suffixes[1]);
  if (!t) return;
  std::string why;
  // The second argument tells the two commands that share this handler apart, true for code 339.
  // WindowTraceShownQuery makes the same choice with 340, so the two comparisons must change
  // together.
  ScpiChannel::FailSaying(s, RemoteSteps::SetTraceShown(*t, c.Code == 339, on, &why), why);
}

void WindowTraceShownQuery(TDeviceFunctions& s, const TScpiCommand& c) {
  if (TMeasurement* t = ScpiChannel::CheckedTrace(s, c.Suffixes[0], c.Suffixes[1]))
    s.ReplyBoolean(RemoteSteps::IsTraceShown(*t, c.Code == 340));
}

void WindowTraceReadoutPosition(TDeviceFunctions& s, const TScpiCommand& c) {
  double x = 0.0;
  if (Fail(s, GetReal(c.Params[0], x))) return;
  TMeasurement* t = ScpiChannel::CheckedTrace(s, c.Suffixes[0], c.Suffixes[1]);
  // The read-out position is kept in the trace's marker list, so a trace without one leaves the
  // command without effect. A null trace has already queued its error.
  if (!t || !t->MarkerList) return;
  if (c.Code == 335)
    t->MarkerList->SetXPosition(x);
  else
    t->MarkerList->SetYPosition(x);
}

void WindowTraceReadoutPositionQuery(TDeviceFunctions& s, const TScpiCommand& c) {
  TMeasurement* t = ScpiChannel::CheckedTrace(s, c.Suffixes[0], c.Suffixes[1]);
  // Code 336 answers the horizontal position that 335 sets; another code answers the vertical one.
  if (t && t->MarkerList) s.ReplyReal(c.Code == 336 ? t->MarkerList->XPosition : t->MarkerList->YPosition);
}

void WindowTraceReadoutMemory(TDeviceFunctions& s, const TScpiCommand& c) {
  bool on = false;
  if (!ReadBool(s, c, on)) return;
  TMeasurement* t = ScpiChannel::CheckedTrace(s, c.Suffixes[0], c.Suffixes[1]);
  // The flag belongs to the marker list of this one trace, so other traces keep their own setting.
  if (t && t->MarkerList) t->MarkerList->SetEnableMemoryValue(on);
}

void WindowTraceReadoutMemoryQuery(TDeviceFunctions& s, const TScpiCommand& c) {
  TMeasurement* t = ScpiChannel::CheckedTrace(s, c.Suffixes[0], c.Suffixes[1]);
  if (t && t->MarkerList) s.ReplyBoolean(t->MarkerList->EnableMemoryValue);
}

}  // namespace ScpiHandlers
