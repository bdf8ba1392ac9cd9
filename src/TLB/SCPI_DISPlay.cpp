// The DISPlay subtree: channel layout, windows, traces, scales, titles,
// marker annotations, repaint, colours and the frequency annotation. The
// members take the steps and model setters of their text twins, which
// clamp every value; a window or trace object acts on the indexes it was
// made with (a trace the channel no longer has is its first trace).
#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "SCPI/RemoteChannelSteps.h"
#include "SCPI/RemoteSystemSteps.h"
#include "TLB/AutomationObject.h"
#include "TLB/MatlabHelper.h"
#include "TLB/TreeModel.h"
#include "app/MainForm.h"
#include "core/EAbort.h"
#include "display/RangeViewFrame.h"
#include "display/ViewPropertiesDM.h"
#include "trace/MarkersUnit.h"
#include "trace/MeasureList.h"
#include "trace/Measurement.h"

namespace ovra::tlb {

namespace {

using RemoteSteps::TDisplayColor;

// Gives the view properties or raises error 200 when none exist, so the enable, image and colour
// members can use the reference without a null check of their own.
TViewProperties& Properties() {
  if (!ViewProperties) OVRA_ABORT("Execution error", 200);
  return *ViewProperties;
}

// Finds the trace the object was made for, then its marker list. A trace without a list raises
// error 200, so the readout members below never dereference a null list.
TMarkerList& Readout(const TCall& c) {
  TMeasurement& t = IndexedTrace(c);
  if (!t.MarkerList) OVRA_ABORT("Execution error", 200);
  return *t.MarkerList;
}

// --- The instrument's display --------------------------------------------------------------
void SplitGet(TCall& c) { c.ReturnLong(RemoteSteps::ChannelLayoutNumber()); }
// MainWindow() is called for its effect alone, before the step runs; its result is dropped. The
// client's number goes to the step as it is.
void SplitPut(TCall& c) {
  MainWindow();
  RemoteSteps::SetChannelLayout(c.ValueLong());
}
// Reads the stored flag directly but writes through the setter, the pattern of most pairs below. A
// new member should not assign the field itself, or it would bypass whatever the setter does
// besides storing.
void EnableGet(TCall& c) { c.ReturnBool(Properties().EnableUpdate); }
void EnablePut(TCall& c) { Properties().SetEnableUpdate(c.ValueBool()); }
// Answers for the active trace, and false when there is none. The put names no trace and passes
// just the flag, so the two do not work on the same scope by construction.
void FailSignGet(TCall& c) {
  TMeasurement* t = MainWindow().GetActiveMeasurement();
  c.ReturnBool(t && t->ShowFailSign);
}
void FailSignPut(TCall& c) {
  MainWindow();
  RemoteSteps::SetFailSigns(c.ValueBool());
}
// The keyword that a client's text begins with (letter case ignored), or
// null when it begins with none of them.
template <size_t N>
const char* KeywordOf(const std::string& text, const char* const (&keywords)[N]) {
  // Keywords are tried in array order and the first match wins, so a keyword that begins another
  // one would have to stand after it. They must be written in capitals, because the client's text
  // alone is raised to upper case.
  for (const char* k : keywords) {
    // Counts the matching characters from the start again for each keyword.
    size_t i = 0;
    while (k[i] && i < text.size() && std::toupper(static_cast<unsigned char>(text[i])) == k[i]) ++i;
    // Reaching the keyword's terminator means all of it matched, and whatever follows in the text
    // is ignored. With NORM and INV, "invert" fails NORM at its first letter and then matches I,
    // N, V, giving "INV". "in" stops at i = 2 with V still unmatched, so it is no match.
    if (!k[i]) return k;
  }
  // An empty text ends here too, since no keyword is empty. Callers must test for null before
  // using the result.
  return nullptr;
}

// Returns the mnemonic kept by the view properties, which need not be the spelling the client
// wrote.
void ImageGet(TCall& c) { c.ReturnText(Properties().GetImageMnemonic()); }
// "NORMal", "INVert" and any other text beginning with a keyword; a text
// beginning with neither is refused naming them.
void ImagePut(TCall& c) {
  // This list and the one given to RequireOneOf must stay the same. A keyword added only there
  // would pass the check, find no match here and be dropped without an error.
  static constexpr const char* kImages[] = {"NORM", "INV"};
  RequireOneOf(c.ValueText(), {"NORM", "INV"});
  // The setter receives the matched keyword, not the client's text: "Inverted" arrives as "INV".
  // Properties() is first reached here, so an unknown text is refused before missing view
  // properties are noticed.
  if (const char* k = KeywordOf(c.ValueText(), kImages)) Properties().SetImageMnemonic(k);
}
void MaximizeGet(TCall& c) { c.ReturnBool(MainWindow().ViewMaximized); }
// Maximizing goes through a remote step, unlike the window's own MAXimize below, which calls the
// view's setter.
void MaximizePut(TCall& c) {
  MainWindow();
  RunRemoteStep(RemoteSteps::SetChannelMaximized, c.ValueBool());
}
// The main window stores the opposite sense, a disable flag, so both directions negate. A client's
// true becomes SetDisableFrequencyLabel(false) and reads back as true.
void FrequencyLabelGet(TCall& c) { c.ReturnBool(!MainWindow().DisableFrequencyLabel); }
void FrequencyLabelPut(TCall& c) { MainWindow().SetDisableFrequencyLabel(!c.ValueBool()); }

// A throttled repaint of each shown channel window; nothing while repaints
// are off (the text twin repaints regardless).
void UpdateImmediate(TCall&) {
  // The loop stops at the channel count or at 16, whichever is less, and a channel without a view
  // is skipped rather than treated as an error.
  TMainFrm& m = MainWindow();
  for (int32_t ch = 0; ch < m.ChannelCount && ch < 16; ++ch)
    if (TRangeView* v = m.GetRangeView(ch)) v->RequestRepaint();
}

// --- Colours -------------------------------------------------------------------------------------
template <TDisplayColor W>
void ColorGet(TCall& c) {
  // Called for its null check: error 200 is raised before the colour step runs.
  Properties();
  const std::array<double, 3> rgb = RemoteSteps::GetDisplayColor(W, c.Index(0));
  // The client gets an array of three doubles in the order red, green, blue.
  c.ReturnDoubles({rgb[0], rgb[1], rgb[2]});
}
// The colour kind is fixed at compile time, so one body serves four properties. Index slot 0 holds
// the trace number for the objects made by TRACe in kColor; the background and graticule
// properties pass that slot as well, though their path takes no trace number.
template <TDisplayColor W>
void ColorPut(TCall& c) {
  Properties();
  // The client's variant is flattened to doubles first. The number of values is not checked here;
  // the vector goes whole to SetDisplayColor, and its outcome is handed to RaiseRemoteStep.
  std::vector<double> values;
  VariantToDoubleVector(c.ValueVariant(), values);
  RaiseRemoteStep(RemoteSteps::SetDisplayColor(W, c.Index(0), values));
}
// Presets the view properties object as a whole; no colour is chosen here.
void ColorReset(TCall&) { Properties().Preset(); }

// --- Channel windows -------------------------------------------------------------------------------
void Activate(TCall& c) {
  // The view is looked up before the switch and its reference dropped, because SetActiveView takes
  // the channel and not the view.
  ChannelView(c);
  MainWindow().SetActiveView(c.Channel());
}
// The stored layout counts from 0 and the client's from 1, with a negative layout treated as the
// first: -1 and 0 both read as 1, and 3 reads as 4. The put leaves the reverse conversion to
// LayoutFromRemote.
void WindowSplitGet(TCall& c) { c.ReturnLong(std::max(ChannelView(c).TraceLayout, 0) + 1); }
void WindowSplitPut(TCall& c) { ChannelView(c).SetTraceLayout(RemoteSteps::LayoutFromRemote(c.ValueLong())); }
void WindowMaximizeGet(TCall& c) { c.ReturnBool(ChannelView(c).SubViewMaximized); }
void WindowMaximizePut(TCall& c) { ChannelView(c).SetSubViewMaximized(c.ValueBool()); }
void DivisionsGet(TCall& c) { c.ReturnLong(ChannelView(c).Divisions); }
void DivisionsPut(TCall& c) { ChannelView(c).SetDivisions(c.ValueLong()); }
void TitleGet(TCall& c) { c.ReturnText(ChannelView(c).MeasCaption); }
void TitlePut(TCall& c) { ChannelView(c).SetMeasCaption(c.ValueText()); }
void TitleStateGet(TCall& c) { c.ReturnBool(ChannelView(c).ShowCaption); }
void TitleStatePut(TCall& c) { ChannelView(c).SetShowCaption(c.ValueBool()); }
// The stimulus axis is always linear.
void SpacingGet(TCall& c) {
  // The answer is constant, but the window is still looked up, as in the other window members.
  ChannelView(c);
  c.ReturnText("LINear");
}
// The value is never read, so any text is accepted and changes nothing.
void SpacingPut(TCall& c) { ChannelView(c); }
void AlignGet(TCall& c) { c.ReturnText(ChannelView(c).GetMarkerAlignMnemonic()); }
// A text beginning with no alignment keyword is refused naming them, "HOR"
// while the markers are not coupled saying so.
void AlignPut(TCall& c) {
  static constexpr const char* kAlign[] = {"VERT", "HOR", "NONE"};
  // The window is resolved before the text is checked, so a failure to find it comes ahead of a
  // refused keyword.
  TRangeView& v = ChannelView(c);
  RequireOneOf(c.ValueText(), {"VERT", "HOR", "NONE"});
  // The step gets the bare keyword, so "Horizontal" is passed as "HOR". The coupling condition is
  // tested inside the step and not here, which is why this goes through RunRemoteStep instead of a
  // plain setter.
  if (const char* k = KeywordOf(c.ValueText(), kAlign)) RunRemoteStep(RemoteSteps::SetMarkerAlign, v, std::string(k));
}
void SingleGet(TCall& c) { c.ReturnBool(ChannelView(c).OneMeasurementMarkers); }
void SinglePut(TCall& c) { ChannelView(c).SetOneMeasurementMarkers(c.ValueBool()); }
void SweepMaximizedGet(TCall& c) { c.ReturnBool(ChannelView(c).SweepMaximizedOnly); }
void SweepMaximizedPut(TCall& c) { ChannelView(c).SetSweepMaximizedOnly(c.ValueBool()); }

// --- Traces -------------------------------------------------------------------------------------------
void DataShownGet(TCall& c) { c.ReturnBool(RemoteSteps::IsTraceShown(IndexedTrace(c), false)); }
// The middle argument selects the part of the trace: false for its data, true for its memory. The
// two pairs differ in nothing else.
void DataShownPut(TCall& c) { RunRemoteStep(RemoteSteps::SetTraceShown, IndexedTrace(c), false, c.ValueBool()); }
void MemoryShownGet(TCall& c) { c.ReturnBool(RemoteSteps::IsTraceShown(IndexedTrace(c), true)); }
void MemoryShownPut(TCall& c) { RunRemoteStep(RemoteSteps::SetTraceShown, IndexedTrace(c), true, c.ValueBool()); }
void AutoScale(TCall& c) { IndexedTrace(c).AutoScale(); }
// Scale values cross the interface in the trace's remote form. The get applies ValueToRemote and
// the put ValueFromRemote, and both must stay paired or a value read and written back would
// change.
void PerDivisionGet(TCall& c) {
  TMeasurement& t = IndexedTrace(c);
  c.ReturnDouble(t.ValueToRemote(t.GetScaleDiv()));
}
void PerDivisionPut(TCall& c) {
  TMeasurement& t = IndexedTrace(c);
  t.SetScaleDiv(t.ValueFromRemote(c.ValueDouble()));
}
// Uses the same conversion pair as the scale per division, so both are expressed alike to the
// client.
void RefLevelGet(TCall& c) {
  TMeasurement& t = IndexedTrace(c);
  c.ReturnDouble(t.ValueToRemote(t.GetRefValue()));
}
void RefLevelPut(TCall& c) {
  TMeasurement& t = IndexedTrace(c);
  t.SetRefValue(t.ValueFromRemote(c.ValueDouble()));
}
// A whole number that needs no conversion, unlike the level and the scale.
void RefPositionGet(TCall& c) { c.ReturnLong(IndexedTrace(c).GetRefPosition()); }
// A negative position is clamped to 0 by the trace.
void RefPositionPut(TCall& c) { IndexedTrace(c).SetRefPosition(c.ValueLong()); }
// This pair and the two position pairs go through Readout(), so they raise error 200 on a trace
// without a marker list.
void ReadoutMemoryGet(TCall& c) { c.ReturnBool(Readout(c).EnableMemoryValue); }
void ReadoutMemoryPut(TCall& c) { Readout(c).SetEnableMemoryValue(c.ValueBool()); }
void ReadoutXGet(TCall& c) { c.ReturnDouble(Readout(c).XPosition); }
void ReadoutXPut(TCall& c) { Readout(c).SetXPosition(c.ValueDouble()); }
void ReadoutYGet(TCall& c) { c.ReturnDouble(Readout(c).YPosition); }
void ReadoutYPut(TCall& c) { Readout(c).SetYPosition(c.ValueDouble()); }

// The number after each name is its dispatch id, which clients may have bound, so existing ones
// must not be renumbered. The number inside Check belongs to the error message instead. WINDow
// puts its channel into index slot 0, where the objects below it find it.
constexpr TMember kDisplay[] = {
    Prop("SPLit", 201, TArg::Long).Twin("DISPlay:SPLit").Bind(SplitGet, SplitPut),
    Child("WINDow", 202, "ISCPI_DISPlay_WINDow")
        .Opt("Ch")
        .Check(TCheck::Channel, 201, "Channel index out of range")
        .Into(0),
    Prop("ENABle", 203, TArg::Bool).Twin("DISPlay:ENABle").Bind(EnableGet, EnablePut),
    Child("UPDate_", 204, "ISCPI_DISPlay_UPDate"),
    Prop("FSIGn", 205, TArg::Bool).Twin("DISPlay:FSIGn").Bind(FailSignGet, FailSignPut),
    Child("COLor", 206, "ISCPI_DISPlay_COLor"),
    Prop("IMAGe", 207, TArg::Text).Twin("DISPlay:IMAGe").Bind(ImageGet, ImagePut),
    Prop("MAXimize", 208, TArg::Bool).DispEx().Twin("DISPlay:MAXimize").Bind(MaximizeGet, MaximizePut),
    Child("ANNotation", 209, "ISCPI_DISPlay_ANNotation"),
};

// TRACe is checked against the channel already held in slot 0 and stored in slot 1, so a trace
// object carries both indexes down to its scale, memory and annotation objects.
constexpr TMember kWindow[] = {
    Method("ACTivate", 201).Twin("DISPlay:WINDow#:ACTivate").Bind(Activate),
    Prop("SPLit", 202, TArg::Long).Twin("DISPlay:WINDow#:SPLit").Bind(WindowSplitGet, WindowSplitPut),
    Child("TRACe", 203, "ISCPI_DISPlay_WINDow_TRACe")
        .Opt("Tr")
        .Check(TCheck::TraceOfChannel, 202, "Trace index out of range")
        .Into(1),
    Child("Y", 204, "ISCPI_DISPlay_WINDow_Y"),
    Child("TITLe", 205, "ISCPI_DISPlay_WINDow_TITLe"),
    Child("X", 206, "ISCPI_DISPlay_WINDow_X"),
    Child("ANNotation", 207, "ISCPI_DISPlay_WINDow_ANNotation"),
    Prop("MAXimize", 208, TArg::Bool)
        .DispEx()
        .Twin("DISPlay:WINDow#:MAXimize")
        .Bind(WindowMaximizeGet, WindowMaximizePut),
    Child("SWEEp", 209, "ISCPI_DISPlay_WINDow_SWEEp"),
};

// STATe here is for the data trace; the memory trace has its own STATe under MEMory.
constexpr TMember kWindowTrace[] = {
    Child("Y", 201, "ISCPI_DISPlay_WINDow_TRACe_Y"),
    Prop("STATe", 202, TArg::Bool).Twin("DISPlay:WINDow#:TRACe#:STATe").Bind(DataShownGet, DataShownPut),
    Child("MEMory", 203, "ISCPI_DISPlay_WINDow_TRACe_MEMory"),
    Child("ANNotation", 204, "ISCPI_DISPlay_WINDow_TRACe_ANNotation"),
};

// A pure path level. The text commands may leave SCALe out, as the brackets in their twins show,
// but the object path has it as a separate object.
constexpr TMember kWindowTraceY[] = {
    Child("SCALe", 201, "ISCPI_DISPlay_WINDow_TRACe_Y_SCALe"),
};

constexpr TMember kWindowTraceScale[] = {
    Method("AUTO", 201).Twin("DISPlay:WINDow#:TRACe#:Y[:SCALe]:AUTO").Bind(AutoScale),
    Prop("PDIVision", 202, TArg::Double)
        .Twin("DISPlay:WINDow#:TRACe#:Y[:SCALe]:PDIVision")
        .Bind(PerDivisionGet, PerDivisionPut),
    Prop("RLEVel", 203, TArg::Double).Twin("DISPlay:WINDow#:TRACe#:Y[:SCALe]:RLEVel").Bind(RefLevelGet, RefLevelPut),
    Prop("RPOSition", 204, TArg::Long)
        .Twin("DISPlay:WINDow#:TRACe#:Y[:SCALe]:RPOSition")
        .Bind(RefPositionGet, RefPositionPut),
};

constexpr TMember kWindowTraceMemory[] = {
    Prop("STATe", 201, TArg::Bool)
        .Twin("DISPlay:WINDow#:TRACe#:MEMory[:STATe]")
        .Bind(MemoryShownGet, MemoryShownPut),
};

constexpr TMember kWindowTraceAnnotation[] = {
    Child("MARKer", 201, "ISCPI_DISPlay_WINDow_TRACe_ANNotation_MARKer"),
};

constexpr TMember kWindowTraceAnnotationMarker[] = {
    Child("POSition", 201, "ISCPI_DISPlay_WINDow_TRACe_ANNotation_MARKer_POSition"),
    Prop("MEMory", 202, TArg::Bool)
        .DispEx()
        .Twin("DISPlay:WINDow#:TRACe#:ANNotation:MARKer:MEMory")
        .Bind(ReadoutMemoryGet, ReadoutMemoryPut),
};

constexpr TMember kWindowTraceMarkerPosition[] = {
    Prop("X", 201, TArg::Double)
        .Twin("DISPlay:WINDow#:TRACe#:ANNotation:MARKer:POSition:X")
        .Bind(ReadoutXGet, ReadoutXPut),
    Prop("Y", 202, TArg::Double)
        .Twin("DISPlay:WINDow#:TRACe#:ANNotation:MARKer:POSition:Y")
        .Bind(ReadoutYGet, ReadoutYPut),
};

// Divisions belong to the window and hold for its traces together, while the scale, level and
// position above are set per trace.
constexpr TMember kWindowY[] = {
    Child("SCALe", 201, "ISCPI_DISPlay_WINDow_Y_SCALe"),
};

constexpr TMember kWindowYScale[] = {
    Prop("DIVisions", 201, TArg::Long).Twin("DISPlay:WINDow#:Y[:SCALe]:DIVisions").Bind(DivisionsGet, DivisionsPut),
};

constexpr TMember kWindowTitle[] = {
    Prop("DATA", 201, TArg::Text).Twin("DISPlay:WINDow#:TITLe:DATA").Bind(TitleGet, TitlePut),
    Prop("STATe", 202, TArg::Bool).Twin("DISPlay:WINDow#:TITLe[:STATe]").Bind(TitleStateGet, TitleStatePut),
};

constexpr TMember kWindowX[] = {
    Prop("SPACing", 201, TArg::Text).Twin("DISPlay:WINDow#:X:SPACing").Bind(SpacingGet, SpacingPut),
};

constexpr TMember kWindowAnnotation[] = {
    Child("MARKer", 201, "ISCPI_DISPlay_WINDow_ANNotation_MARKer"),
};

constexpr TMember kWindowAnnotationMarker[] = {
    Child("ALIGn", 201, "ISCPI_DISPlay_WINDow_ANNotation_MARKer_ALIGn"),
    Child("SINGle", 202, "ISCPI_DISPlay_WINDow_ANNotation_MARKer_SINGle"),
};

constexpr TMember kWindowMarkerAlign[] = {
    Prop("TYPE", 201, TArg::Text).Twin("DISPlay:WINDow#:ANNotation:MARKer:ALIGn[:TYPE]").Bind(AlignGet, AlignPut),
};

constexpr TMember kWindowMarkerSingle[] = {
    Prop("STATe", 201, TArg::Bool)
        .Twin("DISPlay:WINDow#:ANNotation:MARKer:SINGle[:STATe]")
        .Bind(SingleGet, SinglePut),
};

constexpr TMember kWindowSweep[] = {
    Prop("MAXimized", 201, TArg::Bool)
        .DispEx()
        .Twin("DISPlay:WINDow#:SWEEp:MAXimized")
        .Bind(SweepMaximizedGet, SweepMaximizedPut),
};

// No text twin is named, because the text command behaves differently from this method.
constexpr TMember kUpdate[] = {
    Method("IMMediate", 201).Bind(UpdateImmediate),
};

// The colour tables hold sixteen traces: other numbers make no object.
constexpr TMember kColor[] = {
    Prop("BACK", 201, TArg::Variant)
        .Twin("DISPlay:COLor:BACK")
        .Bind(ColorGet<TDisplayColor::Background>, ColorPut<TDisplayColor::Background>),
    Prop("GRATicule", 202, TArg::Variant)
        .Twin("DISPlay:COLor:GRATicule")
        .Bind(ColorGet<TDisplayColor::Grid>, ColorPut<TDisplayColor::Grid>),
    Method("RESet", 203).Twin("DISPlay:COLor:RESet").Bind(ColorReset),
    Child("TRACe", 204, "ISCPI_DISPlay_COLor_TRACe")
        .Opt("Tr")
        .Check(TCheck::Range, 202, "Trace index out of range")
        .Range(1, 16)
        .Into(0)
        .Only(),
};

// The four instances of the colour templates used in this table and kColor must match the member
// they are bound to in both get and put.
constexpr TMember kColorTrace[] = {
    Prop("DATA", 201, TArg::Variant)
        .Twin("DISPlay:COLor:TRACe#:DATA")
        .Bind(ColorGet<TDisplayColor::TraceData>, ColorPut<TDisplayColor::TraceData>),
    Prop("MEMory", 202, TArg::Variant)
        .Twin("DISPlay:COLor:TRACe#:MEMory")
        .Bind(ColorGet<TDisplayColor::TraceMemory>, ColorPut<TDisplayColor::TraceMemory>),
};

constexpr TMember kAnnotation[] = {
    Child("FREQuency", 201, "ISCPI_DISPlay_ANNotation_FREQuency"),
};

constexpr TMember kAnnotationFrequency[] = {
    Prop("STATe", 201, TArg::Bool).DispEx().Bind(FrequencyLabelGet, FrequencyLabelPut),
};

// The third argument of each Child above is looked up by name, so it must match an entry here
// letter for letter. A new level needs its member table, its Child and its entry.
constexpr TInterface kInterfaces[] = {
    Interface("ISCPI_DISPlay", kDisplay),
    Interface("ISCPI_DISPlay_WINDow", kWindow),
    Interface("ISCPI_DISPlay_WINDow_TRACe", kWindowTrace),
    Interface("ISCPI_DISPlay_WINDow_TRACe_Y", kWindowTraceY),
    Interface("ISCPI_DISPlay_WINDow_TRACe_Y_SCALe", kWindowTraceScale),
    Interface("ISCPI_DISPlay_WINDow_TRACe_MEMory", kWindowTraceMemory),
    Interface("ISCPI_DISPlay_WINDow_TRACe_ANNotation", kWindowTraceAnnotation),
    Interface("ISCPI_DISPlay_WINDow_TRACe_ANNotation_MARKer", kWindowTraceAnnotationMarker),
    Interface("ISCPI_DISPlay_WINDow_TRACe_ANNotation_MARKer_POSition", kWindowTraceMarkerPosition),
    Interface("ISCPI_DISPlay_WINDow_Y", kWindowY),
    Interface("ISCPI_DISPlay_WINDow_Y_SCALe", kWindowYScale),
    Interface("ISCPI_DISPlay_WINDow_TITLe", kWindowTitle),
    Interface("ISCPI_DISPlay_WINDow_X", kWindowX),
    Interface("ISCPI_DISPlay_WINDow_ANNotation", kWindowAnnotation),
    Interface("ISCPI_DISPlay_WINDow_ANNotation_MARKer", kWindowAnnotationMarker),
    Interface("ISCPI_DISPlay_WINDow_ANNotation_MARKer_ALIGn", kWindowMarkerAlign),
    Interface("ISCPI_DISPlay_WINDow_ANNotation_MARKer_SINGle", kWindowMarkerSingle),
    Interface("ISCPI_DISPlay_WINDow_SWEEp", kWindowSweep),
    Interface("ISCPI_DISPlay_UPDate", kUpdate),
    Interface("ISCPI_DISPlay_COLor", kColor),
    Interface("ISCPI_DISPlay_COLor_TRACe", kColorTrace),
    Interface("ISCPI_DISPlay_ANNotation", kAnnotation, kClassCreatable),
    Interface("ISCPI_DISPlay_ANNotation_FREQuency", kAnnotationFrequency, kClassCreatable),
};

}  // namespace

// A const at namespace scope has internal linkage by default; extern makes this one visible to
// other source files. It must stay outside the unnamed namespace for the same reason.
extern const TSubtree SubtreeDISPlay = Subtree(kInterfaces);

}  // namespace ovra::tlb
