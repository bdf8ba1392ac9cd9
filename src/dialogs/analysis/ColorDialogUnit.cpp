/*
 * Lets the user pick the colours of traces, markers and screen elements, and stores them in the
 * view properties. Each colour button carries a tag, and that tag alone selects the colour to read
 * in DrawnColor and the one to write in StoreColor. A press reads the drawn colour, runs the
 * colour chooser on it, converts the choice back to the normal scheme and stores it, then
 * announces the change. Trace and marker colours belong to the active trace, which the first row
 * switches.
 */
#include "dialogs/analysis/ColorDialogUnit.h"

#include <cstdio>

#include "SCPI/RemoteSystemSteps.h"
#include "app/DialogFactory.h"
#include "app/MainForm.h"
#include "core/ConvertHelpers.h"
#include "platform/qt/ColorChooser.h"
#include "trace/MeasureList.h"

OVRA_REGISTER_DIALOG(TColorFrm);

using namespace ovra::platform;

namespace {

TMeasureList* ActiveTraces() { return MainFrm ? MainFrm->GetActiveMeasureList() : nullptr; }

// Zero-based; without a trace list it gives 0, so the dialog then shows trace 1 and edits the
// colours of the first trace.
int ActiveTraceIndex() {
  const TMeasureList* list = ActiveTraces();
  return list ? list->ActiveMeasurement : 0;
}

// The colour of an element as drawn (inverted under the inverse scheme).
TColor DrawnColor(const TViewProperties& vp, int tag, int trace) {
  // The tag numbers here, in StoreColor and in the constructor's MakeColorButton calls must agree.
  // The marker, tag 7, is handled by the default branch in both switches.
  switch (tag) {
    case 0: return vp.GetMainColor(trace);
    case 1: return vp.GetAuxColor(trace);
    case 2: return vp.GetBackgroundColor();
    case 3: return vp.GetGridColor();
    case 4: return vp.GetXAxisColor();
    case 5: return vp.GetFontColor();
    case 6: return vp.GetNewButtonColor();
    default: return vp.GetMarkerColor(trace);
  }
}

// Stores a colour in the normal scheme. The background, grid and trace
// colours take the steps the remote display commands take (the background
// is written without a change notice there too).
void StoreColor(TViewProperties& vp, int tag, int trace, TColor color) {
  using RemoteSteps::TDisplayColor;
  // The remote steps take a colour as three numbers, while the setters of the other elements take
  // the TColor itself.
  const std::array<double, 3> rgb = RemoteSteps::ColorToRemote(color);
  switch (tag) {
    case 0: RemoteSteps::SetDisplayColor(TDisplayColor::TraceData, trace, rgb); break;
    case 1: RemoteSteps::SetDisplayColor(TDisplayColor::TraceMemory, trace, rgb); break;
    case 2: RemoteSteps::SetDisplayColor(TDisplayColor::Background, trace, rgb); break;
    case 3: RemoteSteps::SetDisplayColor(TDisplayColor::Grid, trace, rgb); break;
    case 4: vp.SetXAxisColor(color); break;
    case 5: vp.SetFontColor(color); break;
    case 6: vp.SetNewButtonColor(color); break;
    default: vp.SetMarkerColor(trace, color); break;
  }
}

}  // namespace

TColorFrm::TColorFrm(QWidget* owner) : TDialogFrame("TColorFrm", owner, TKeys::OkOnly) {
  SetCaption("Interface Elements Color");
  AddRow("ActiveTrace", "Active Trace", [this] { pnActiveTraceMouseDown(); }).Text =
      []() -> std::optional<std::string> {
    char text[16];
    // Index 0 is shown as trace 1.
    std::snprintf(text, sizeof text, "%i", ActiveTraceIndex() + 1);
    return CaptionPrefix() + text;
  };
  btDataTrace = MakeColorButton("btDataTrace", "Data Trace", 0);
  btMemoryTrace = MakeColorButton("btMemoryTrace", "Memory Trace", 1);
  btBackground = MakeColorButton("btBackground", "Background", 2);
  btGrid = MakeColorButton("btGrid", "Grid", 3);
  btXAxis = MakeColorButton("btXAxis", "X Axis", 4);
  btFont = MakeColorButton("btFont", "Font", 5);
  btButton = MakeColorButton("btButton", "Button", 6);
  btMarker = MakeColorButton("btMarker", "Marker", 7);
  MakeOk();
  MakeEscapeButton();
  Finish();
}

TSoftButton* TColorFrm::MakeColorButton(const char* name, const std::string& english, int tag) {
  TSoftButton* b = MakeButton(name, english);
  b->SetCaption(LabelText(english));
  b->Tag = tag;
  // One handler serves all the buttons and learns from the sender's tag which element is meant.
  b->OnMouseDown = [this](TSoftButton* sender) { btMouseDown(sender); };
  return b;
}

void TColorFrm::LayoutControls() {
  const int w = 2 * HWidth(12) + 3 * Gap();
  SizeRows(w, 11);
  PlaceCaption(w);
  PlaceRow("ActiveTrace", GetDialogCellRect(2, w, 1, 1, 0));
  int row = 3;
  // The order on screen differs from the tag order: Marker follows the two trace buttons. The
  // eight colour buttons and Ok fill cells 3 to 11, which is why SizeRows gets 11; a further
  // button needs both changed.
  for (TSoftButton* b : {btDataTrace, btMemoryTrace, btMarker, btBackground, btGrid, btXAxis, btFont, btButton, btOk})
    SetBounds(b, GetDialogCellRect(row++, w, 1, 1, 0));
}

// The channel's next trace becomes active, after the last the first.
void TColorFrm::pnActiveTraceMouseDown() {
  if (TMeasureList* list = ActiveTraces()) {
    const int i = list->ActiveMeasurement;
    // With three traces the index goes 0, 1, 2 and back to 0. An empty list also gives 0.
    list->SetActive(i < list->Count() - 1 ? i + 1 : 0);
  }
  Refresh();
}

void TColorFrm::btMouseDown(TSoftButton* sender) {
  if (!sender || !ViewProperties) return;
  const int tag = sender->Tag;
  // The trace is fixed before the chooser opens, so the choice goes to the trace whose colour was
  // offered, even if another becomes active meanwhile.
  const int trace = ActiveTraceIndex();
  TColor color = DrawnColor(*ViewProperties, tag, trace);
  // Cancelling leaves before anything is stored or announced.
  if (!ColorChooser().Choose(this, color)) return;
  // The global pointer is read again, because it may have changed while the chooser was open.
  TViewProperties* vp = ViewProperties;
  if (!vp) return;
  // Only the low 24 bits, the three colour components, are kept.
  color &= 0xFFFFFFu;
  // The user chose among colours as drawn, but the normal scheme is what is stored. Without this
  // step the inverse scheme would show the opposite of the choice.
  if (vp->InverseColor) color = InvertColor(color);
  StoreColor(*vp, tag, trace, color);
  // Also after the setters that fired it: the background's store fires
  // nothing, and every element is shown the same way.
  if (vp->OnChange) vp->OnChange(vp);
}
