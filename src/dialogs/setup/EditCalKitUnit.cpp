/*
 * Edits one calibration kit in place: its texts, and a grid with one row per property and one
 * column for each of four standards. The dialog keeps only the kit's index; Kit() and Std() look
 * the objects up again when needed. Values pass from the standard through GetCellValue and
 * CellText into the grid, and from the keypad through SetCellValue into the standard's setters, so
 * both directions must use the same scales. Offset unit, permittivity and media are written to all
 * four standards together.
 */
#include "dialogs/setup/EditCalKitUnit.h"

#include <QPointer>
#include <QString>

#include <algorithm>
#include <cmath>
#include <exception>

#include "app/DialogFactory.h"
#include "calkit/CalKitFiles.h"
#include "calkit/CalKitsDM.h"
#include "core/EAbort.h"
#include "core/LanguageDM.h"
#include "core/NumberFormat.h"
#include "platform/Paths.h"
#include "platform/qt/MessageBoxes.h"

OVRA_REGISTER_DIALOG(TCalKitFrm);

using namespace ovra::platform;

namespace {

constexpr int kKitFileKind = 11;
constexpr int kOnePortTouchstoneKind = 0;
constexpr int kTwoPortTouchstoneKind = 4;
// Built-in kits are 0..30; user kits follow.
constexpr int kLastBuiltInKit = 30;

// The scale of each keypad row: the grid shows the value divided by it,
// the setter receives the keypad's number multiplied by it.
double RowScale(int row) {
  // A C0 of 5e-14 F shows as 50 (5e-14 / 1e-15), and typing 50 stores 50 * 1e-15 F. The delay is
  // not listed, because its factor depends on the standard's offset unit. A scale changed here
  // needs the matching exponent in the row's label too.
  switch (row) {
    case TCalKitFrm::rC0: return 1e-15;
    case TCalKitFrm::rC1: return 1e-27;
    case TCalKitFrm::rC2: return 1e-36;
    case TCalKitFrm::rC3: return 1e-45;
    case TCalKitFrm::rL0: return 1e-12;
    case TCalKitFrm::rL1: return 1e-24;
    case TCalKitFrm::rL2: return 1e-33;
    case TCalKitFrm::rL3: return 1e-42;
    case TCalKitFrm::rLoss: return 1e9;
    case TCalKitFrm::rFmin:
    case TCalKitFrm::rFmax: return 1e6;
    default: return 1.0;
  }
}

// The range test relies on the row constants from rC0 to rLoss being consecutive, with delay and
// Z0 among them. A non-numeric row inserted there would open the keypad.
bool KeypadRow(int row) {
  return (row >= TCalKitFrm::rC0 && row <= TCalKitFrm::rLoss) || row == TCalKitFrm::rFmin ||
         row == TCalKitFrm::rFmax || row == TCalKitFrm::rHW;
}

// Without a language module the dialog counts as English.
bool EnglishMode() { return !LangModule || LangModule->EnglishMode; }

}  // namespace

std::string TCalKitFrm::NumberText(double value) { return FloatToStr(value); }

std::string TCalKitFrm::ShortTouchstoneName(const std::string& path) {
  QString name = QString::fromStdString(ExtractFileName(path));
  const int limit = ButtonTextWidth("HHHHHHHHHHH..");
  // At most one pass per character, and never below three characters: a
  // font in which even ".." is too wide cannot keep it going.
  while (name.size() > 3 && ButtonTextWidth(name.toStdString()) >= limit) {
    // Three characters go and two dots come, so each pass shortens the name by one: "abcdefgh"
    // becomes "abcde..", then "abcd..", the old dots being cut off with one more letter.
    name.chop(3);
    name += "..";
  }
  return name.toStdString();
}

TCalKitFrm::TCalKitFrm(QWidget* owner, int kitIndex)
    : TTableEditorFrm("TCalKitFrm", owner, TKeys::OkOnly, 0), FKitIndex(kitIndex) {
  SetCaption("Calibration Kit Editor");
  AddRow("Label", "Label", [this] { EditText(true); }).Text = [this]() -> std::optional<std::string> {
    const TCalKit* kit = Kit();
    return CaptionPrefix() + (kit ? kit->Label : std::string());
  };
  AddRow("Description", "Description", [this] { EditText(false); }).Text = [this]() -> std::optional<std::string> {
    const TCalKit* kit = Kit();
    return CaptionPrefix() + (kit ? kit->Description : std::string());
  };
  // Standard 0 speaks for the whole kit here and in the permittivity row, since both click
  // handlers write the same value to all four standards.
  AddRow("DelayUnit", "Offset Delay Unit", [this] { pnDelayUnitMouseDown(); }).Text =
      [this]() -> std::optional<std::string> {
    const TCalStd* s = Std(0);
    return LabelText(s && s->OffsetUnit != 0 ? "Meters" : "Seconds");
  };
  AddRow("Epsilon", "Offset Permittivity", [this] { pnEpsilonMouseDown(); }).Text =
      [this]() -> std::optional<std::string> {
    const TCalStd* s = Std(0);
    return CaptionPrefix() + (s ? NumberText(s->OffsetEpsilon) : std::string());
  };
  btSave = MakeButton("btSave", "Save To File", [this] { btSaveMouseDown(); });
  btLoad = MakeButton("btLoad", "Load From File", [this] { btLoadMouseDown(); });
  // The caption stays empty here because RefreshValues chooses it from the kind of kit.
  btRestore = MakeButton("btRestore", "", [this] { btRestoreMouseDown(); });
  FocusNextOnMouseUp(btRestore);
  MakeOk();
  MakeEscapeButton();
  SetModalOnly(true);

  sgList->FixedCols = 1;
  sgList->SetColCount(5);
  sgList->SetRowCount(kRows);
  sgList->SetRow(0);
  sgList->SetTopRow(0);
  sgList->SetCol(1);
  // The current cell is the one edited: only it is drawn selected.
  sgList->OnDrawCell = [](TStringGrid* g, QPainter& canvas, int col, int row, const QRect& cell,
                          TGridDrawState state) {
    state.Selected = state.Selected && col == g->Col();
    // QRect::right() and bottom() name the last pixel inside the cell, so one is added to each to
    // get the edge just past it: left 10 and width 50 give right() 59, passed on as 60.
    DrawListGridCell(g, canvas, col, row, TRect{cell.left(), cell.top(), cell.right() + 1, cell.bottom() + 1}, state);
  };
  // The array is indexed by row number, so its order must follow the row constants. RefreshValues
  // later rewrites the delay and F min labels to suit the unit and the media.
  static const char* const kLabels[kRows] = {"Standard Type",
                                             "C0 [e-15 F]",
                                             "C1 [e-27 F/Hz]",
                                             "C2 [e-36 F/Hz^2]",
                                             "C3 [e-45 F/Hz^3]",
                                             "L0 [e-12 H]",
                                             "L1 [e-24 H/Hz]",
                                             "L2 [e-33 H/Hz^2]",
                                             "L3 [e-42 H/Hz^3]",
                                             "Offset Delay [ps]",
                                             "Offset Z0 [Ohm]",
                                             "Offset Loss [GOhm/s]",
                                             "Touchstone File",
                                             "Use Database Std",
                                             "F min, [MHz]",
                                             "F max, [MHz]",
                                             "Media",
                                             "H/W"};
  for (int r = 0; r < kRows; ++r) sgList->SetCell(0, r, TLangModule::Translate(kLabels[r]));
  Finish();
}

// Returns null when there is no kit module, no kit list or an index outside the list. Callers test
// the result each time instead of keeping the pointer while another dialog is open.
TCalKit* TCalKitFrm::Kit() const {
  TCalKits* kits = CalKitsModule ? CalKitsModule->Kits : nullptr;
  if (!kits || FKitIndex < 0 || FKitIndex >= kits->Count()) return nullptr;
  return &kits->Kit(FKitIndex);
}

// Standards are numbered 0 to 3 and stand in grid columns 1 to 4; any other number gives null,
// which is how the label column (k = -1) is turned away.
TCalStd* TCalKitFrm::Std(int k) const {
  const TCalKit* kit = Kit();
  return kit && k >= 0 && k <= 3 ? kit->Std(k) : nullptr;
}

// Gives the number in the units of the row's label, unrounded, for both the grid text and the
// keypad's starting value. A missing standard or a row without a number gives 0.
double TCalKitFrm::GetCellValue(int row, int k) const {
  const TCalStd* s = Std(k);
  if (!s) return 0.0;
  switch (row) {
    case rC0: return s->C0 / RowScale(row);
    case rC1: return s->C1 / RowScale(row);
    case rC2: return s->C2 / RowScale(row);
    case rC3: return s->C3 / RowScale(row);
    case rL0: return s->L0 / RowScale(row);
    case rL1: return s->L1 / RowScale(row);
    case rL2: return s->L2 / RowScale(row);
    case rL3: return s->L3 / RowScale(row);
    // With offset unit 1 the delay is a length in metres shown in millimetres, so 0.03 gives 30;
    // otherwise it is in seconds shown in picoseconds, so 3e-11 gives 30.
    case rDelay: return s->OffsetUnit == 1 ? s->GetOffsetDelay() * 1000.0 : s->GetOffsetDelay() / 1e-12;
    case rZ0: return s->OffsetZ0;
    case rLoss: return s->OffsetLoss / RowScale(row);
    case rFmin: return s->Fmin * 1e-6;
    case rFmax: return s->Fmax * 1e-6;
    case rHW: return s->HWRatio;
    default: return 0.0;
  }
}

// The inverse of GetCellValue: x arrives in the label's units and is turned back into the
// standard's own. A factor changed in one method must change in the other, or opening the keypad
// and confirming would alter the value.
void TCalKitFrm::SetCellValue(int row, int k, double x) {
  TCalStd* s = Std(k);
  if (!s) return;
  // The setters keep their limits and fire the kit module's change event.
  switch (row) {
    case rC0: s->SetC0(x * RowScale(row)); break;
    case rC1: s->SetC1(x * RowScale(row)); break;
    case rC2: s->SetC2(x * RowScale(row)); break;
    case rC3: s->SetC3(x * RowScale(row)); break;
    case rL0: s->SetL0(x * RowScale(row)); break;
    case rL1: s->SetL1(x * RowScale(row)); break;
    case rL2: s->SetL2(x * RowScale(row)); break;
    case rL3: s->SetL3(x * RowScale(row)); break;
    // The unit is read at the moment of storing: 30 becomes 0.03 m with unit 1, or 3e-11 s
    // otherwise.
    case rDelay: s->SetOffsetDelay(s->OffsetUnit == 1 ? x * 0.001 : x * 1e-12); break;
    case rZ0: s->SetOffsetZ0(x); break;
    case rLoss: s->SetOffsetLoss(x * RowScale(row)); break;
    case rFmin: s->SetFmin(x * RowScale(row)); break;
    case rFmax: s->SetFmax(x * RowScale(row)); break;
    case rHW: s->SetHWRatio(x); break;
    default: break;
  }
}

std::string TCalKitFrm::CellText(int row, int k) const {
  const TCalStd* s = Std(k);
  if (!s) return {};
  switch (row) {
    case rName: return s->Name.empty() ? std::string() : TLangModule::Translate(s->Name);
    // Rounds to three decimals for display only: 33.3564 becomes floor(33356.4 + 0.5) * 0.001 =
    // 33.356. The keypad still starts from the unrounded number.
    case rDelay: return NumberText(std::floor(GetCellValue(row, k) * 1000.0 + 0.5) * 0.001);
    case rTouchstone: return ShortTouchstoneName(s->TouchstoneFile);
    // Grid cells carry no caption prefix, so it is cut from the front of the on/off text. This
    // needs that text to begin with the prefix; substr throws if the text is shorter than it.
    case rDatabase: return OnOffText(s->IsDataBased()).substr(CaptionPrefix().size());
    case rMedia: return TLangModule::Translate(s->StdMedia != 0 ? "Waveguide" : "Coaxial");
    default: return KeypadRow(row) ? NumberText(GetCellValue(row, k)) : std::string();
  }
}

void TCalKitFrm::RefreshValues() {
  const TCalKit* kit = Kit();
  // Index 30 is the last kit that can be restored; from 31 on the same button is captioned as
  // erasing the kit.
  const bool user = FKitIndex > kLastBuiltInKit;
  if (EnglishMode())
    btRestore->SetCaption(TLangModule::Translate(user ? "Erase Cal Kit" : "Restore Cal Kit"));
  else
    btRestore->SetCaption(user ? "\u0421\u0442\u0435\u0440\u0435\u0442\u044C \u043A\u043E\u043C\u043F\u043B\u0435\u043A\u0442 "
                                 "\u043C\u0435\u0440"
                               : "\u0412\u043E\u0441\u0441\u0442\u0430\u043D\u043E\u0432\u0438\u0442\u044C \u043A\u043E"
                                 "\u043C\u043F\u043B\u0435\u043A\u0442 \u043C\u0435\u0440");
  const TCalStd* s0 = Std(0);
  const TCalStd* s1 = Std(1);
  // These labels also serve as keypad captions, because CellEditor takes the caption from column
  // 0, so the unit shown there follows the standard.
  sgList->SetCell(0, rDelay,
                  TLangModule::Translate(s0 && s0->OffsetUnit != 0 ? "Offset Delay [mm]" : "Offset Delay [ps]"));
  sgList->SetCell(0, rFmin, TLangModule::Translate(s1 && s1->StdMedia == 1 ? "F cut off, [MHz]" : "F min, [MHz]"));
  for (int k = 0; k < 4; ++k)
    for (int row = 0; row < kRows; ++row) {
      // Cells are compared first, so an unchanged one is not written again.
      const std::string text = CellText(row, k);
      if (sgList->Cell(k + 1, row) != text) sgList->SetCell(k + 1, row, text);
    }
  // Enabled only for an existing kit that differs from its defaults; btRestoreMouseDown tests this
  // state again before acting.
  btRestore->setEnabled(kit && !kit->IsDefault());
}

void TCalKitFrm::LayoutControls() {
  const int G = Gap(), FH = FieldHeight();
  const int column = HWidth(13);
  const int w = HWidth(20) + 4 * column + 2 * G;
  SizeWindow(w, 7 * G + 11 * FH);
  PlaceCaption(w);
  PlaceRow("Label", GetDialogCellRect(2, w, 1, 2, 0));
  PlaceRow("Description", GetDialogCellRect(2, w, 2, 2, 0));
  int row = 3;
  const TRect grid = LayoutListGrid(sgList, &row, 6, w);
  SetBounds(sgList, grid);
  // The label column takes whatever the four standard columns leave over, and the clamp keeps its
  // width from going negative.
  sgList->SetColWidth(0, std::max(0, grid.Width() - 4 * column));
  for (int c = 1; c <= 4; ++c) sgList->SetColWidth(c, column);
  // The rows below are placed relative to the grid's bottom edge, so the grid has to be laid out
  // before them.
  PlaceRow("DelayUnit", GetDialogCellRectOffset(grid.Bottom, 1, w, 1, 2, 0));
  PlaceRow("Epsilon", GetDialogCellRectOffset(grid.Bottom, 1, w, 2, 2, 0));
  SetBounds(btSave, GetDialogCellRectOffset(grid.Bottom, 2, w, 1, 2, 0));
  SetBounds(btLoad, GetDialogCellRectOffset(grid.Bottom, 2, w, 2, 2, 0));
  SetBounds(btRestore, GetDialogCellRectOffset(grid.Bottom, 3, w, 1, 2, 0));
  SetBounds(btOk, GetDialogCellRectOffset(grid.Bottom, 3, w, 2, 2, 0));
  sgList->SetTopRow(sgList->TopRow());
  Scroller->PlaceThumb();
}

TCellEditor TCalKitFrm::CellEditor(int col, int row) {
  const int k = col - 1;
  TCalStd* s = Std(k);
  if (!s) return {};
  // The callbacks may run after this method has returned, so they hold a guarded pointer and the
  // standard's number, not the standard itself. If the dialog or the standard is gone, reading
  // gives an empty text or 0 and writing does nothing.
  QPointer<TCalKitFrm> self(this);
  if (row == rName) {
    return {.Kind = TCellEditor::Keyboard,
            .GetText = [self, k] {
              const TCalStd* st = self ? self->Std(k) : nullptr;
              // The raw name is edited, not the translated one shown in the grid, so a translation
              // is not stored in the kit.
              return st ? st->Name : std::string();
            },
            .SetText = [self, k](const std::string& text) {
              TCalStd* st = self ? self->Std(k) : nullptr;
              if (!st) return;
              st->Name = text;
              // Announced, so that the open views show the new name.
              st->Changed();
            }};
  }
  if (KeypadRow(row)) {
    return {.Kind = TCellEditor::Keypad,
            .Value = {.Caption = sgList->Cell(0, row),
                      .ValueKind = 5,
                      .Unit = 0,
                      .Get = [self, row, k] { return self ? self->GetCellValue(row, k) : 0.0; },
                      .Set = [self, row, k](double v) {
                        if (self) self->SetCellValue(row, k, v);
                      }}};
  }
  switch (row) {
    case rTouchstone: return {.Kind = TCellEditor::Custom, .Run = [self, k] {
                                if (self) self->LoadTouchstone(k);
                              }};
    case rDatabase:
      return {.Kind = TCellEditor::Custom, .Run = [self, k] {
                if (TCalStd* st = self ? self->Std(k) : nullptr) st->SetUseDatabaseStd(!st->IsDataBased());
              }};
    case rMedia:
      return {.Kind = TCellEditor::Custom, .Run = [self, k] {
                if (!self) return;
                const TCalStd* st = self->Std(k);
                if (!st) return;
                // The clicked standard decides the new media for all four: if it is coaxial (0),
                // every standard becomes waveguide (1), even where the others differed before.
                const int media = st->StdMedia == 0 ? 1 : 0;
                for (int i = 0; i < 4; ++i)
                  if (TCalStd* each = self->Std(i)) each->SetMedia(media);
              }};
    default: return {};
  }
}

void TCalKitFrm::LoadTouchstone(int k) {
  TCalStd* s = Std(k);
  if (!s) return;
  std::string name = ExtractFileName(s->TouchstoneFile);
  TDialogRequest request;
  request.FormClass = "TDriveListFrm";
  request.Caption = TLangModule::Translate("Load Touchstone File");
  request.Text = &name;
  // Only the fourth standard (k = 3) takes a two-port file; the first three take one-port files.
  request.FileKind = k == 3 ? kTwoPortTouchstoneKind : kOnePortTouchstoneKind;
  QPointer<TCalKitFrm> self(this);
  // The dialog may be destroyed while its child is open, so self is tested before any member is
  // touched. The standard is then looked up again, as the earlier pointer may no longer hold.
  if (OpenChild(request) != mrOk || !self) return;
  // A chosen file that does not exist does nothing.
  if (name.empty() || !FileExists(name)) return;
  s = Std(k);
  if (!s) return;
  // A file that gives no data says why, naming the line that does not read.
  std::string why;
  s->LoadTouchstone(name, &why);
  // Success is judged by the file name the standard keeps: if it is not the chosen one after the
  // call, the load counts as refused and the reason is shown.
  if (s->TouchstoneFile != name) MessageBoxes().ShowMessage("Invalid Touchstone File Format!\n" + why, "");
  if (self) Refresh();
}

void TCalKitFrm::EditText(bool label) {
  TCalKit* kit = Kit();
  if (!kit) return;
  // The keyboard works on a local copy, so cancelling leaves the kit untouched. On Ok the kit is
  // fetched again and the text goes through its setter.
  std::string text = label ? kit->Label : kit->Description;
  TDialogRequest request;
  request.FormClass = "TVirtualKeyboardFrm";
  request.Text = &text;
  QPointer<TCalKitFrm> self(this);
  if (OpenChild(request) != mrOk || !self) return;
  if (TCalKit* k = Kit()) {
    if (label)
      k->SetLabel(text);
    else
      k->SetDescription(text);
  }
  Refresh();
}

void TCalKitFrm::pnDelayUnitMouseDown() {
  const TCalStd* s0 = Std(0);
  if (!s0) return;
  // The new unit is derived once from standard 0 and then given to every standard, so a kit with
  // mixed units ends up with a single one. Toggling each standard separately would keep them
  // mixed.
  const int unit = s0->OffsetUnit == 0 ? 1 : 0;
  for (int k = 0; k < 4; ++k)
    if (TCalStd* s = Std(k)) s->SetOffsetUnit(unit);
  Refresh();
}

void TCalKitFrm::pnEpsilonMouseDown() {
  QPointer<TCalKitFrm> self(this);
  TKeypadValue value{.Caption = Row("Epsilon")->Label->Caption(),
                     .ValueKind = 5,
                     .Unit = 0,
                     .Get = [self] {
                       const TCalStd* s = self ? self->Std(0) : nullptr;
                       return s ? s->OffsetEpsilon : 1.0;
                     },
                     .Set = [self](double x) {
                       if (!self) return;
                       // The model keeps 1 .. 1000000.
                       for (int k = 0; k < 4; ++k)
                         if (TCalStd* s = self->Std(k)) s->SetOffsetEpsilon(x);
                     },
                     // The permittivity opens the keypad whatever UseDigitalPanel says.
                     .AlwaysOpen = true};
  // The setter above may run while the keypad is open, and the dialog may be gone when this
  // returns, hence the test before refreshing.
  OpenKeypad(value);
  if (self) Refresh();
}

void TCalKitFrm::btRestoreMouseDown() {
  TCalKit* kit = Kit();
  if (!kit || !btRestore->isEnabled()) return;
  kit->RestoreDefaults();
  // Announced, so that the open views show the restored kit.
  if (CalKitsModule) CalKitsModule->Fire(kit);
  TCalKits* kits = CalKitsModule ? CalKitsModule->Kits : nullptr;
  // When the erased kit is a user kit and also the active one, kit 0 is selected instead. A
  // restored built-in kit stays active.
  if (kits && kits->ActiveKitIndex == FKitIndex && FKitIndex > kLastBuiltInKit) kits->SelectKit(0);
  Refresh();
}

void TCalKitFrm::btSaveMouseDown() {
  SaveThroughChooser("Save Cal Kit", kKitFileKind, [this](const std::string& path) {
    const TCalKit* kit = Kit();
    if (!kit) return;
    try {
      // The kit is looked up inside the callback, once a path is known. A failed export is
      // reported here, so the exception does not travel on into the chooser.
      ExportCalKit(*kit, path);
    } catch (const std::exception& e) {
      // The old file stays as it was (the kit is written beside it first).
      MessageBoxes().ShowMessage("Unable to save the calibration kit \"" + ExtractFileName(path) + "\": " + e.what(),
                                 "");
    }
  });
}

void TCalKitFrm::btLoadMouseDown() {
  RecallThroughChooser("Load Cal Kit", kKitFileKind, [this](const std::string& path) {
    TCalKit* kit = Kit();
    if (!kit) return;
    try {
      // Handlers are tried in order, so the EAbort one must stay first: its message is complete
      // and shown alone, while other exceptions get the file name put in front.
      ImportCalKit(*kit, path);
    } catch (const EAbort& e) {
      MessageBoxes().ShowMessage(e.what(), "");  // names the file and why it was refused
    } catch (const std::exception& e) {
      // A file that cannot be read leaves the kit as it was.
      MessageBoxes().ShowMessage("Unable to read the calibration kit \"" + ExtractFileName(path) + "\": " + e.what(),
                                 "");
    }
  });
}
