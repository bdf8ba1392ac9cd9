#include "dialogs/setup/DeviceListUnit.h"

#include <QPointer>

#include <cmath>
#include <cstdio>

#include "app/DialogFactory.h"
#include "calibration/CalibratorDM.h"
#include "dialogs/ModelRefusal.h"
#include "dialogs/setup/EngineTexts.h"
#include "dialogs/setup/StimulusTexts.h"
#include "engine/ScannerUnit.h"
#include "hardware/DeviceDM.h"
#include "platform/qt/WindowWaits.h"

OVRA_REGISTER_DIALOG(TDeviceListFrm);

using namespace engine_texts;
using namespace ovra::platform;

namespace {

constexpr int kSlotRows = 16;
const char* const kTitles[] = {"Port", "Serial No", "Ref.Offset", "State"};

int AnalyzerCount() { return Device ? Device->AnalyzerCount : 0; }

}  // namespace

std::string TDeviceListFrm::SerialText(uint32_t serial, uint32_t remembered) {
  char text[32];
  // An analyzer that has not answered shows the serial remembered for its
  // slot, marked.
  if (serial == 0 && remembered != 0)
    std::snprintf(text, sizeof text, "%08lu *", static_cast<unsigned long>(remembered));
  else
    std::snprintf(text, sizeof text, "%08lu", static_cast<unsigned long>(serial));
  return text;
}

std::string TDeviceListFrm::OffsetText(double hz) {
  return stimulus_texts::FrequencyText(std::floor(hz * 1000.0 + 0.5) * 0.001);
}

TDeviceListFrm::TDeviceListFrm(QWidget* owner) : TTableEditorFrm("TDeviceListFrm", owner, TKeys::OkOnly, 1) {
  SetCaption("Device List");
  // Only a double-click edits an offset; typed keys do not.
  sgList->OnKeyPress = nullptr;
  sgList->SetColCount(4);
  sgList->SetRowCount(1 + kSlotRows);
  btAddNext = MakeButton("btAddNext", "Add Next", [this] { btAddNextMouseDown(); });
  btRemoveLast = MakeButton("btRemoveLast", "Remove Last", [this] { btRemoveLastMouseDown(); });
  AddPickerRow("SyncMode", "Synchronization", {.FormClass = "TSyncModeFrm"}, [] {
    const TScanner* s = Scanner();
    return s ? ValueText(kSyncSources, s->FSyncSource) : std::nullopt;
  });
  btMoveUp = MakeButton("btMoveUp", "Move Up", [this] { btMoveUpMouseDown(); });
  btMoveDown = MakeButton("btMoveDown", "Move Down", [this] { btMoveDownMouseDown(); });
  AddPickerRow("AutoAdjust", "Frequency Adjust Period", {.FormClass = "TRefAdjustFrm"}, [] {
    const TScanner* s = Scanner();
    return s ? ValueText(kAdjustPeriods, s->FRefAdjustPeriod, -1) : std::nullopt;
  });
  btAdjustImmediate = MakeButton("btAdjustImmediate", "Adjust Immediate", [this] { btAdjustImmediateMouseDown(); });
  btAdjustImmediate->SetCaption(LabelText("Adjust Immediate"));
  MakeOk();
  SetModalOnly(true);
  NeverTranslucent = true;
  Finish();
}

void TDeviceListFrm::SetCell(int col, int row, const std::string& text) {
  // Only a changed cell is written (and repainted).
  if (sgList->Cell(col, row) != text) sgList->SetCell(col, row, text);
}

void TDeviceListFrm::RefreshValues() {
  if (sgList->RowCount() != 1 + kSlotRows) sgList->SetRowCount(1 + kSlotRows);
  for (int c = 0; c < 4; ++c) SetCell(c, 0, LabelText(kTitles[c]));
  const TScanner* s = Scanner();
  const int count = s ? AnalyzerCount() : 0;
  for (int i = 0; i < kSlotRows; ++i) {
    const int row = i + 1;
    if (i >= count) {
      for (int c = 0; c < 4; ++c) SetCell(c, row, std::string());
      continue;
    }
    SetCell(0, row, CaptionPrefix() + std::to_string(i + 1));
    SetCell(1, row, CaptionPrefix() + SerialText(s->GetDeviceSerial(i), Device->GetAnalyzerSerial(i)));
    SetCell(2, row, CaptionPrefix() + OffsetText(s->GetRefOffsetHz(i)));
    SetCell(3, row, LabelText(s->IsDeviceConnected(i) ? "Ready" : "Not Ready"));
  }
}

void TDeviceListFrm::LayoutControls() {
  const int G = Gap();
  const int a = HWidth(6), b = HWidth(11);
  const int w = a + 3 * b + 3 * G;
  SizeWindow(w, 11 * FieldHeight() + 7 * G);
  PlaceCaption(w);
  SetBounds(btAddNext, GetDialogCellRect(2, w, 1, 2, 0));
  SetBounds(btRemoveLast, GetDialogCellRect(2, w, 2, 2, 0));
  int row = 3;
  const TRect g = LayoutListGrid(sgList, &row, 6, w);
  SetBounds(sgList, g);
  sgList->SetColWidth(0, a);
  sgList->SetColWidth(1, b);
  sgList->SetColWidth(2, b);
  sgList->SetColWidth(3, g.Width() - a - 2 * b);
  PlaceRow("SyncMode", GetDialogCellRectOffset(g.Bottom, 1, w, 1, 2, 0));
  SetBounds(btMoveUp, GetDialogCellRectOffset(g.Bottom, 1, w, 3, 4, 0));
  SetBounds(btMoveDown, GetDialogCellRectOffset(g.Bottom, 1, w, 4, 4, 0));
  PlaceRow("AutoAdjust", GetDialogCellRectOffset(g.Bottom, 2, w, 1, 2, 0));
  SetBounds(btAdjustImmediate, GetDialogCellRectOffset(g.Bottom, 2, w, 2, 2, 0));
  SetBounds(btOk, GetDialogCellRectOffset(g.Bottom, 3, w, 1, 1, 0));
  Scroller->PlaceThumb();
}

// The engine ignores a request while another add or remove runs, and
// shows the hourglass meanwhile.
void TDeviceListFrm::btAddNextMouseDown() {
  if (TScanner* s = Scanner()) SayReason(s->AddDevice());
  Refresh();
}

void TDeviceListFrm::btRemoveLastMouseDown() {
  if (TScanner* s = Scanner()) s->RemoveLastDevice();
  Refresh();
}

// The selection moves with the analyzer; a refused move changes nothing.
void TDeviceListFrm::btMoveUpMouseDown() {
  TScanner* s = Scanner();
  if (!s) return;
  if (s->MoveDeviceUp(GetSelectedRow())) sgList->SetRow(sgList->Row() - 1);
  Refresh();
}

void TDeviceListFrm::btMoveDownMouseDown() {
  TScanner* s = Scanner();
  if (!s) return;
  if (s->MoveDeviceDown(GetSelectedRow())) sgList->SetRow(sgList->Row() + 1);
  Refresh();
}

// The outcome goes to the main window's reference offset panel; the sweep
// starts again from the first item whatever the trigger mode. Refused
// while another measurement runs (a remote client's, say), before the
// sweep is touched.
void TDeviceListFrm::btAdjustImmediateMouseDown() {
  if (!Calibrator) return;
  // A wait like every other (platform/qt/WindowWaits.h).
  RunWindowWork([self = QPointer<TDeviceListFrm>(this)] {
    if (!Calibrator) return;
    // One analyzer, or one not connected: the calibration module's reason.
    SayReason(Calibrator->AdjustReferenceNow());
    if (self) self->Refresh();
  });
}

TCellEditor TDeviceListFrm::CellEditor(int col, int row) {
  (void)col;
  const int slot = row - sgList->FixedRows;
  // A row without an analyzer has no offset to edit.
  if (slot < 0 || slot >= AnalyzerCount()) return {};
  // The engine stops the sweep, keeps the offset within its limits, saves
  // it and restarts; it reads 0 while the reference is external or linked.
  return {.Kind = TCellEditor::Keypad,
          .Value = {.Caption = "Reference Offset Value",
                    .ValueKind = 0,
                    .Unit = 3,
                    .Get = [slot] {
                      const TScanner* s = Scanner();
                      return s ? s->GetRefOffsetHz(slot) : 0.0;
                    },
                    .Set = [slot](double hz) {
                      if (TScanner* s = Scanner()) s->SetRefOffsetHz(slot, hz);
                    }}};
}
