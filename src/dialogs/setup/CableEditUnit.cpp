#include "dialogs/setup/CableEditUnit.h"

#include <QPointer>

#include <algorithm>
#include <exception>

#include "app/DialogFactory.h"
#include "app/MainForm.h"
#include "core/LanguageDM.h"
#include "core/NumberFormat.h"
#include "core/UnitsDM.h"
#include "display/RangeViewFrame.h"
#include "platform/Paths.h"
#include "platform/qt/MessageBoxes.h"
#include "timedomain/CablesDM.h"

OVRA_REGISTER_DIALOG(TCableEditFrm);

using namespace ovra::platform;

namespace {

constexpr int kCableFileKind = 9;

const char* const kHeaders[] = {"", "Type", "Velocity Factor", "Loss", "Frequency"};

std::string LossText(double loss) {
  return Units ? Units->FormatValue(loss, Units->DecibelPerMetreUnits, 0) : FormatFloat("###0.######", loss);
}

std::string FrequencyText(double mhz) {
  return Units ? Units->FormatValue(mhz * 1e6, Units->FrequencyUnits, 0) : FormatFloat("###0.######", mhz);
}

}  // namespace

TCableEditFrm::TCableEditFrm(QWidget* owner) : TTableEditorFrm("TCableEditFrm", owner, TKeys::WithCancel) {
  SetCaption("Cable List");
  sgList->SetColCount(5);
  btSave = MakeButton("btSave", "Save Cable List", [this] { btSaveMouseDown(); });
  btRecall = MakeButton("btRecall", "Recall Cable List", [this] { btRecallMouseDown(); });
  btRestore = MakeButton("btRestore", "Restore Cable List", [this] { btRestoreMouseDown(); });
  btAdd = MakeButton("btAdd", "Add", [this] { btAddMouseDown(); });
  btDel = MakeButton("btDel", "Delete", [this] { btDelMouseDown(); });
  FocusNextOnMouseUp(btAdd);
  FocusNextOnMouseUp(btDel);
  FocusNextOnMouseUp(btRestore);
  MakeApply("Select");
  MakeCancel();
  Finish();
  Scroller->PlaceThumb();
}

int TCableEditFrm::SelectedCable() const {
  const int i = GetSelectedRow();
  return Cables && i >= 0 && i < Cables->Count() ? i : -1;
}

void TCableEditFrm::RefreshValues() {
  if (!Cables) return;
  const int n = Cables->Count();
  const int rows = std::max(2, n + 1);
  const bool resized = sgList->RowCount() != rows;
  sgList->SetColCount(5);
  // The grid keeps its current row within the new count.
  sgList->SetRowCount(rows);
  // The scroll track comes and goes with the rows.
  if (resized) LayoutControls();
  for (int c = 0; c < 5; ++c) sgList->SetCell(c, 0, TLangModule::Translate(kHeaders[c]));
  // An empty list shows one blank row.
  for (int c = 0; c < 5; ++c) sgList->SetCell(c, 1, std::string());
  for (int i = 0; i < n; ++i) {
    const TCableStd& cable = Cables->CableList[static_cast<size_t>(i)];
    const int row = i + 1;
    sgList->SetCell(0, row, std::to_string(row));
    sgList->SetCell(1, row, cable.Type);
    sgList->SetCell(2, row, FormatFloat("##0.0###", cable.VelocityFactor));
    sgList->SetCell(3, row, LossText(cable.Loss));
    sgList->SetCell(4, row, FrequencyText(cable.Frequency));
  }
}

void TCableEditFrm::LayoutControls() {
  const int G = Gap(), FH = FieldHeight();
  const int w3 = HWidth(3), w10 = HWidth(10), w15 = HWidth(15);
  const int w = w3 + w15 + 3 * w10 + 4 * G;
  SizeWindow(w, 9 * FH + 5 * G);
  PlaceCaption(w);
  int row = 2;
  const TRect g = LayoutListGrid(sgList, &row, 6, w);
  SetBounds(sgList, g);
  sgList->SetColWidth(0, w3);
  // The name takes what the numbers leave (less while the scroll track shows).
  sgList->SetColWidth(1, std::max(0, g.Width() - w3 - 3 * w10));
  for (int c = 2; c < 5; ++c) sgList->SetColWidth(c, w10);
  SetBounds(btSave, GetDialogCellRectOffset(g.Bottom, 1, w, 1, 3, 0));
  SetBounds(btRecall, GetDialogCellRectOffset(g.Bottom, 1, w, 2, 3, 0));
  SetBounds(btRestore, GetDialogCellRectOffset(g.Bottom, 1, w, 3, 3, 0));
  SetBounds(btAdd, GetDialogCellRectOffset(g.Bottom, 2, w, 1, 4, 0));
  SetBounds(btDel, GetDialogCellRectOffset(g.Bottom, 2, w, 2, 4, 0));
  SetBounds(btApply, GetDialogCellRectOffset(g.Bottom, 2, w, 3, 4, 0));
  SetBounds(btCancel, GetDialogCellRectOffset(g.Bottom, 2, w, 4, 4, 0));
  Scroller->PlaceThumb();
}

TCellEditor TCableEditFrm::CellEditor(int col, int row) {
  (void)row;
  if (SelectedCable() < 0) return {};
  // The closures address the cable of the current row when they run: the
  // list may change meanwhile (a state recalled remotely), and a row that
  // is gone is left alone.
  QPointer<TCableEditFrm> self(this);
  const auto selected = [self] { return self ? self->SelectedCable() : -1; };
  const auto keypad = [selected](const char* caption, int kind, int unit, double (TCables::*get)(int32_t) const,
                                 void (TCables::*set)(int32_t, double)) {
    return TCellEditor{.Kind = TCellEditor::Keypad,
                       .Value = {.Caption = caption,
                                 .ValueKind = kind,
                                 .Unit = unit,
                                 .Get = [selected, get] {
                                   const int i = selected();
                                   return i >= 0 ? (Cables->*get)(i) : 0.0;
                                 },
                                 .Set = [selected, set](double v) {
                                   const int i = selected();
                                   if (i >= 0) (Cables->*set)(i, v);
                                 }}};
  };
  switch (col) {
    case 1:
      // The name on the on-screen keyboard while the editor hides; a name
      // longer than the list's field is cut to its 39 characters.
      return {.Kind = TCellEditor::Keyboard,
              .GetText = [selected] {
                const int i = selected();
                return i >= 0 ? Cables->GetType(i) : std::string();
              },
              .SetText = [selected](const std::string& text) {
                const int i = selected();
                if (i >= 0) Cables->SetType(i, CutTypeName(text));
              }};
    case 2: return keypad("Velocity", 5, 0, &TCables::GetVelocityFactor, &TCables::SetVelocityFactor);
    case 3: return keypad("Cable Loss", 5, 0, &TCables::GetLoss, &TCables::SetLoss);
    case 4: return keypad("Frequency", 0, 1, &TCables::GetFrequency, &TCables::SetFrequency);
    default: return {};
  }
}

void TCableEditFrm::ApplyChoice() {
  const int i = SelectedCable();
  TRangeView* v = MainFrm ? MainFrm->GetActiveRangeView() : nullptr;
  // Without a cable Select only closes; the channel clamps what it takes.
  if (i < 0 || !v) return;
  const TCableStd cable = Cables->CableList[static_cast<size_t>(i)];
  v->SetCableType(cable.Type);
  v->SetVelocityFactor(cable.VelocityFactor);
  v->SetCableLoss(cable.Loss);
  v->SetCableLossFrequency(cable.Frequency);
}

void TCableEditFrm::btAddMouseDown() {
  // After the selected row, or at the end.
  if (Cables) Cables->AddCable(GetSelectedRow());
  TableChanged();
}

void TCableEditFrm::btDelMouseDown() {
  if (const int i = SelectedCable(); i >= 0) Cables->DeleteCable(i);
  TableChanged();
}

void TCableEditFrm::btRestoreMouseDown() {
  if (Cables) Cables->RestoreDefaults();
  TableChanged();
}

void TCableEditFrm::btSaveMouseDown() {
  SaveThroughChooser(
      "Save Cable List", kCableFileKind,
      [](const std::string& path) {
        if (!Cables) return;
        try {
          Cables->SaveToFile(path);
        } catch (const std::exception& e) {
          // The old file stays as it was (the list is written beside it first).
          MessageBoxes().ShowMessage("Unable to save the cable list \"" + ExtractFileName(path) + "\": " + e.what(),
                                     "");
        }
      },
      TQuestionName::WithExtension);
}

void TCableEditFrm::btRecallMouseDown() {
  RecallThroughChooser("Restore Cable List", kCableFileKind, [](const std::string& path) {
    // A file of another version, or one that cannot be read, leaves the
    // list as it was.
    if (Cables && !Cables->LoadFromFile(path))
      MessageBoxes().ShowMessage("Unable to read the cable list \"" + ExtractFileName(path) + "\"", "");
  });
}
