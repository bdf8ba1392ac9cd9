/*
 * Shows and changes the recording settings held in the active channel window. State is toggled in
 * place, the file type has its own picker, and format and unit share PickChannelValue, which edits
 * a copy and writes it back. The row texts read the window's fields again at each refresh.
 */
#include "dialogs/analysis/TraceRecorderUnit.h"

#include <QPointer>

#include "app/DialogFactory.h"
#include "app/MainForm.h"
#include "core/FastIni.h"
#include "dialogs/analysis/FormatRecordUnit.h"
#include "dialogs/analysis/TouchStoneListUnit.h"
#include "dialogs/analysis/TraceHandle.h"
#include "dialogs/analysis/UnitListUnit.h"
#include "dialogs/setup/EngineTexts.h"
#include "display/RangeViewFrame.h"
#include "platform/Clock.h"
#include "platform/Paths.h"

OVRA_REGISTER_DIALOG(TTraceRecorderFrm);

using engine_texts::ValueText;
using namespace ovra::platform;

namespace {

// A value text of one integer of the active channel window; nothing (the
// panel keeps its text) without a channel or for a value outside the list.
std::optional<std::string> ChannelText(const std::vector<std::string>& table, int TRangeView::*field) {
  // The member pointer lets one function serve the type, format and unit rows, each with its own
  // name table.
  const TRangeView* v = ActiveChannel();
  if (!v) return std::nullopt;
  return ValueText(table, v->*field);
}

}  // namespace

TTraceRecorderFrm::TTraceRecorderFrm(QWidget* owner) : TDialogFrame("TTraceRecorderFrm", owner, TKeys::None) {
  SetCaption("Trace Recorder");
  AddRow("RecordState", "State", [this] { pnRecordStateMouseDown(); }).Text = [] {
    const TRangeView* v = ActiveChannel();
    return v ? std::optional<std::string>(OnOffText(v->RecorderState)) : std::nullopt;
  };
  AddRow("FileType", "Type", [this] { pnFileTypeMouseDown(); }).Text = [] {
    return ChannelText(kRecordTypes, &TRangeView::RecorderType);
  };
  AddRow("Format", "Touchstone Format", [this] { pnFormatMouseDown(); }).Text = [] {
    return ChannelText(kTouchstoneFormats, &TRangeView::RecorderFormat);
  };
  AddRow("Unit", "Unit", [this] { pnUnitMouseDown(); }).Text = [] {
    return ChannelText(kTouchstoneUnits, &TRangeView::RecorderUnit);
  };
  btOpenFolder = MakeButton("btOpenFolder", "Open Output Folder", [this] { btOpenFolderMouseDown(); });
  MakeOk();
  MakeEscapeButton();
  SetModalOnly(true);
  Finish();
}

void TTraceRecorderFrm::LayoutControls() {
  const int w = DialogWidth();
  SizeRows(w, 7);
  PlaceCaption(w);
  PlaceRow("RecordState", GetDialogCellRect(2, w, 1, 1, 0));
  PlaceRow("FileType", GetDialogCellRect(3, w, 1, 1, 0));
  PlaceRow("Format", GetDialogCellRect(4, w, 1, 1, 0));
  PlaceRow("Unit", GetDialogCellRect(5, w, 1, 1, 0));
  SetBounds(btOpenFolder, GetDialogCellRect(6, w, 1, 1, 0));
  SetBounds(btOk, GetDialogCellRect(7, w, 1, 1, 0));
}

bool TTraceRecorderFrm::FormKeyDown(int key, const QString& text) {
  (void)text;
  if (key == Qt::Key_Escape) {
    EscapeButtonClick();
    return true;
  }
  // Enter is reported as handled although nothing is done, so it does not press a key; other keys
  // are left unhandled.
  return key == Qt::Key_Return || key == Qt::Key_Enter;
}

void TTraceRecorderFrm::pnRecordStateMouseDown() {
  if (TRangeView* v = ActiveChannel()) v->RecorderState = !v->RecorderState;
  Refresh();
}

// Unlike the format and unit pickers, this one is given no integer to fill, so nothing is written
// back here.
void TTraceRecorderFrm::pnFileTypeMouseDown() { OpenChild({.FormClass = "TFormatRecordListFrm", .Owner = this}); }

void TTraceRecorderFrm::pnFormatMouseDown() { PickChannelValue("TTouchStoneListFrm", &TRangeView::RecorderFormat); }

void TTraceRecorderFrm::pnUnitMouseDown() { PickChannelValue("TUnitListFrm", &TRangeView::RecorderUnit); }

// The picker works on a local integer, so the window's field changes only after Open returns. Both
// the window and this dialog may be destroyed meanwhile, which is why each is held by a guarded
// pointer and tested again before use.
void TTraceRecorderFrm::PickChannelValue(const std::string& formClass, int TRangeView::*field) {
  // The window whose value the picker opens on takes the answer, even when
  // another channel became active while the picker ran.
  QPointer<TRangeView> view(ActiveChannel());
  if (!view) return;
  int value = view->*field;
  QPointer<TTraceRecorderFrm> self(this);
  // The lambda captures the local value and view by reference, so it has to finish before this
  // method returns.
  RunHidden(this, [&] {
    TDialogFactory::Instance().Open({.FormClass = formClass, .Owner = this, .Value = &value});
    // If the window has gone, the answer is dropped. A cancelled picker writes back the number
    // read before, which also overwrites a change made to the field in the meantime.
    if (view) view->*field = value;
  });
  // The dialog itself may have been closed while the picker ran; touching it without this test
  // would use a destroyed object.
  if (self) {
    BringToFront();
    Refresh();
  }
}

// No separator is added, so the path relies on GetExeFolder ending in one.
std::string TTraceRecorderFrm::OutputFolder() { return GetExeFolder() + "Record"; }

void TTraceRecorderFrm::btOpenFolderMouseDown() {
  // The folder is created first, because it may not exist before anything has been recorded.
  const std::string folder = OutputFolder();
  // Nothing is reported: not a folder that cannot be made, not a browser
  // that cannot show it, nor the want of one.
  (void)ForceDirectories(folder);
  // OpenDocument is tested as well as the main window, since the hook may be unset.
  if (MainFrm && MainFrm->OpenDocument) (void)MainFrm->OpenDocument(folder);
  SleepMs(100);
}

