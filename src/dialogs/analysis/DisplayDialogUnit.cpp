/*
 * Builds a dialog whose rows pair a getter with a setter and act directly on the global display
 * properties, the main window or its active channel window. A click or a keypad entry runs the
 * setter, and the row's text function reads the value back from its source, so the dialog keeps no
 * copy of the settings. The globals are tested for null at each use. Steps that can run other
 * code, such as setters and child dialogs, are followed by a guarded-pointer check before the
 * dialog touches itself again.
 */
#include "dialogs/analysis/DisplayDialogUnit.h"

#include <QPointer>

#include "app/DialogFactory.h"
#include "app/MainForm.h"
#include "core/NumberFormat.h"
#include "display/RangeViewFrame.h"

OVRA_REGISTER_DIALOG(TDisplayFrm);

using namespace ovra::platform;

namespace {

// Looked up at each call, not stored, so the caption row follows whichever channel window is
// active at that moment.
TRangeView* ActiveView() { return MainFrm ? MainFrm->GetActiveRangeView() : nullptr; }

// A display property's value, or nothing while the properties are absent.
template <class F>
auto VpOr(F read, decltype(read(*ViewProperties)) none) {
  // The fallback has the reader's own return type, so an int property takes 0 and a double one
  // 0.0.
  return ViewProperties ? read(*ViewProperties) : none;
}

std::optional<std::string> WidthText(double w) { return CaptionPrefix() + FloatToStr(w); }

}  // namespace

TDisplayFrm::TDisplayFrm(QWidget* owner) : TDialogFrame("TDisplayFrm", owner, TKeys::OkOnly) {
  SetCaption("Display");
  // Without display properties the getter gives false, so a click asks for true and the setter
  // drops it; the row still reads as off.
  AddToggle(
      "FullScreen", "Full Screen", [] { return VpOr([](TViewProperties& vp) { return vp.FullScreen; }, false); },
      [](bool on) {
        if (ViewProperties) ViewProperties->SetFullScreen(on);
      });
  AddToggle(
      "Top", "Top Panel", [] { return VpOr([](TViewProperties& vp) { return vp.TopPanelVisible; }, false); },
      [](bool on) {
        if (ViewProperties) ViewProperties->SetTopPanelVisible(on);
      });
  AddToggle(
      "Label", "Caption",
      [] {
        const TRangeView* v = ActiveView();
        return v && v->ShowCaption;
      },
      [](bool on) {
        if (TRangeView* v = ActiveView()) v->SetShowCaption(on);
      });
  // The button pointers have no initial value in the class, so each must be assigned before
  // LayoutControls first runs.
  btEdit = MakeButton("btEdit", "Edit", [this] { btEditMouseDown(); });
  AddKeypadRow("FontSize", "Font Size",
               {.Caption = "Font Size",
                .ValueKind = 5,
                .Unit = 0,
                .Get = [] { return static_cast<double>(VpOr([](TViewProperties& vp) { return vp.GetFontSize(); }, 0)); },
                .Set = [this](double v) { SetFontSizes(v); }},
               []() -> std::optional<std::string> {
                 // The text is absent without properties, whereas the keypad's getter has to
                 // return a number and gives 0.
                 if (!ViewProperties) return std::nullopt;
                 return CaptionPrefix() + std::to_string(ViewProperties->GetFontSize());
               });
  AddKeypadRow("LineWidth", "Data Width",
               {.Caption = CaptionPrefix() + "Line Width",
                .ValueKind = 5,
                .Unit = 0,
                .Get = [] { return VpOr([](TViewProperties& vp) { return vp.GetDataWidth(); }, 0.0); },
                .Set =
                    [](double v) {
                      if (!ViewProperties) return;
                      const int w = TruncToInt(v);
                      // Data and memory lines share this one entry: 3 sets both to 3. The row
                      // reads back the data width alone, so a differing memory width would not
                      // show here and is overwritten by the next entry.
                      ViewProperties->SetDataWidth(w);
                      ViewProperties->SetMemoryWidth(w);
                    }},
               []() -> std::optional<std::string> {
                 if (!ViewProperties) return std::nullopt;
                 return WidthText(ViewProperties->GetDataWidth());
               });
  AddKeypadRow("GridWidth", "Grid Width",
               {.Caption = CaptionPrefix() + "Grid Width",
                .ValueKind = 5,
                .Unit = 0,
                .Get = [] { return VpOr([](TViewProperties& vp) { return vp.GetGridWidth(); }, 0.0); },
                .Set =
                    [](double v) {
                      if (ViewProperties) ViewProperties->SetGridWidth(TruncToInt(v));
                    }},
               []() -> std::optional<std::string> {
                 if (!ViewProperties) return std::nullopt;
                 return WidthText(ViewProperties->GetGridWidth());
               });
  // The row names the label shown: ON while the main window does not
  // disable it.
  AddToggle(
      "FrequencyLabel", "Frequency / Distance Label", [] { return MainFrm && !MainFrm->DisableFrequencyLabel; },
      [](bool on) {
        // The stored flag is the opposite of the row's state, hence the negation here and in the
        // getter. With the label shown the getter gives true, the click passes false, and the flag
        // becomes true.
        if (MainFrm) MainFrm->SetDisableFrequencyLabel(!on);
      });
  AddToggle(
      "FixedGrid", "Fixed Grid", [] { return MainFrm && MainFrm->FixedGrid; },
      [](bool on) {
        if (MainFrm) MainFrm->SetFixedGrid(on);
      });
  AddToggle(
      "InvertColor", "Inverse Color",
      [] { return VpOr([](TViewProperties& vp) { return vp.InverseColor; }, false); },
      [](bool on) {
        if (ViewProperties) ViewProperties->SetInverseColor(on);
      });
  AddToggle(
      "Update", "Update", [] { return VpOr([](TViewProperties& vp) { return vp.EnableUpdate; }, false); },
      [](bool on) {
        if (ViewProperties) ViewProperties->SetEnableUpdate(on);
      });
  btColor = MakeButton("btColor", "Elements Color", [this] { btColorMouseDown(); });
  btCycle = MakeButton("btCycle", "Cycle Time", [this] { btCycleMouseDown(); });
  btPreset = MakeButton("btPreset", "Preset", [this] { btPresetMouseDown(); });
  btOk = MakeButton("btOk", "Ok", [this] { btOkMouseDown(); });
  MakeEscapeButton();
  Finish();
}

void TDisplayFrm::AddToggle(const std::string& name, const std::string& label, std::function<bool()> get,
                            std::function<void(bool)> set) {
  // The handler holds its own copies of both functions, because it runs on clicks long after
  // AddToggle has returned.
  AddRow(name, label, [this, get, set] {
    QPointer<TDisplayFrm> self(this);
    set(!get());
    // The guard turns null if the setter's effects destroyed the dialog; BringToFront and Refresh
    // would then use a dead object.
    if (!self) return;
    BringToFront();
    Refresh();
  }).Text = [get] { return std::optional<std::string>(OnOffText(get())); };
}

void TDisplayFrm::LayoutControls() {
  ++FLayouts;
  const int w = DialogWidth();
  // Nine rows: the caption takes the first and the controls rows 2 to 9. In GetDialogCellRect the
  // first number is the row, the third the cell and the fourth the cells in that row, so (3, w, 2,
  // 2, 0) is the right half of row 3. The names must match those given to AddRow, and a further
  // row needs a larger count here.
  SizeRows(w, 9);
  PlaceCaption(w);
  PlaceRow("FullScreen", GetDialogCellRect(2, w, 1, 2, 0));
  PlaceRow("Top", GetDialogCellRect(2, w, 2, 2, 0));
  PlaceRow("Label", GetDialogCellRect(3, w, 1, 2, 0));
  SetBounds(btEdit, GetDialogCellRect(3, w, 2, 2, 0));
  PlaceRow("FontSize", GetDialogCellRect(4, w, 1, 1, 0));
  PlaceRow("LineWidth", GetDialogCellRect(5, w, 1, 2, 0));
  PlaceRow("GridWidth", GetDialogCellRect(5, w, 2, 2, 0));
  PlaceRow("FrequencyLabel", GetDialogCellRect(6, w, 1, 2, 0));
  PlaceRow("FixedGrid", GetDialogCellRect(6, w, 2, 2, 0));
  PlaceRow("InvertColor", GetDialogCellRect(7, w, 1, 2, 0));
  PlaceRow("Update", GetDialogCellRect(7, w, 2, 2, 0));
  SetBounds(btColor, GetDialogCellRect(8, w, 1, 2, 0));
  SetBounds(btCycle, GetDialogCellRect(8, w, 2, 2, 0));
  SetBounds(btPreset, GetDialogCellRect(9, w, 1, 2, 0));
  SetBounds(btOk, GetDialogCellRect(9, w, 2, 2, 0));
}

// The graph font and the dialogs' font follow the one number; the dialog
// is laid out again for the new button font. The current size entered
// again changes nothing.
void TDisplayFrm::SetFontSizes(double value) {
  if (!ViewProperties) return;
  const int n = TruncToInt(value);
  // The comparison comes after truncation: at size 12 an entry of 12.7 becomes 12 and returns
  // without a new layout.
  if (n == ViewProperties->GetFontSize()) return;
  QPointer<TDisplayFrm> self(this);
  ViewProperties->SetFontSize(n);
  ViewProperties->SetButtonFontSize(n);
  // Laid out only after both sizes are set, so that the new button size is in force, and only if
  // the dialog outlived the setters.
  if (self) LayoutControls();
}

void TDisplayFrm::btEditMouseDown() {
  // The guarded pointer becomes null if the channel window is destroyed while the keyboard is
  // open, which the test after OpenChild relies on.
  QPointer<TRangeView> view = ActiveView();
  if (!view) return;
  std::string caption = view->MeasCaption;
  TDialogRequest request;
  request.FormClass = "TVirtualKeyboardFrm";
  request.Owner = this;
  // The keyboard gets the address of a local copy, so a cancelled edit leaves the window's own
  // caption as it was. The string has to stay alive until OpenChild returns.
  request.Text = &caption;
  // The edited text goes to the channel that was active when the keyboard
  // opened, and only after Apply.
  if (OpenChild(request) == mrOk && view) view->SetMeasCaption(caption);
}

void TDisplayFrm::RunHiddenChild(const std::string& formClass) {
  QPointer<TDisplayFrm> self(this);
  // The child's result is ignored, since nothing here depends on how it was closed. The guard is
  // tested afterwards because the dialog may be gone by then.
  RunHidden(this, [&] { OpenDialog({.FormClass = formClass}); });
  if (self) BringToFront();
}

void TDisplayFrm::btColorMouseDown() { RunHiddenChild("TColorFrm"); }

void TDisplayFrm::btCycleMouseDown() { RunHiddenChild("TCycleFrm"); }

// Every display property to its default, and the main window two thirds
// by three quarters of the first screen. Without a screen size the window
// keeps its size.
void TDisplayFrm::btPresetMouseDown() {
  QPointer<TDisplayFrm> self(this);
  if (ViewProperties) ViewProperties->Preset();
  if (MainFrm) MainFrm->SizeFromFirstScreen();
  // Resetting the properties and resizing the main window both come first, so the layout and the
  // re-read below work with the new values. They are skipped if the dialog was destroyed on the
  // way.
  if (!self) return;
  LayoutControls();
  Refresh();
  update();
}

// Every click took effect already: Ok answers as Escape does.
void TDisplayFrm::btOkMouseDown() { Close(mrCancel); }

bool TDisplayFrm::FormKeyDown(int key, const QString& text) {
  // Character 3 is the control code that Ctrl+C produces as text; it counts as the Cancel key
  // does.
  const bool cancelKey = key == Qt::Key_Cancel || text == QString(QChar(3));
  if (cancelKey || key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) {
    btOkMouseDown();
    return true;
  }
  // Other keys are reported as unhandled, without a call to the base class's FormKeyDown.
  return false;
}
