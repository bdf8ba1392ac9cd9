/*
 * Runs a cell edit, and a save or recall, for editors that supply the table-specific parts through
 * virtual methods and callbacks. A double-click or a typed key reaches EditCell, which asks
 * CellEditor for a descriptor and carries it out by its kind, then refreshes the table. Save and
 * recall both pass a local name string to the file chooser as a request and hand the resulting
 * path to the caller's function. Child dialogs run before the calling method goes on, so guarded
 * pointers tell whether the editor still exists afterwards.
 */
#include "dialogs/TableEditor.h"

#include <QPointer>

#include "app/MainForm.h"
#include "core/LanguageDM.h"
#include "platform/Paths.h"
#include "platform/qt/MessageBoxes.h"

using namespace ovra::platform;

TTableEditorFrm::TTableEditorFrm(const std::string& formClass, QWidget* owner, TKeys keys, int fixedRows)
    : TDialogFrame(formClass, owner, keys) {
  sgList = MakeListGrid(this, fixedRows);
  VScrollBar = MakeScrollTrack(this);
  VScrollShape = MakeScrollThumb(this);
  Scroller = new TListScroller(sgList, VScrollBar, VScrollShape);
  Scroller->DragScroll = true;
  Scroller->SwallowAfterDblClick = true;
  sgList->OnDblClick = [this](TStringGrid*) { EditCell(); };
  sgList->OnKeyPress = [this](TStringGrid*, int& key, const QString& text) {
    // Other keys leave here with key unchanged, so navigation keys keep working in the grid.
    if (text.size() != 1 || !StartsEdit(text.at(0))) return;
    // The key is spent here: it goes on to a keypad or nowhere.
    key = 0;
    EditCell(text.at(0));
  };
}

// With one fixed row, grid row 3 is table row 2; a current row inside the header gives a negative
// result.
int TTableEditorFrm::GetSelectedRow() const { return sgList->Row() - sgList->FixedRows; }

bool TTableEditorFrm::StartsEdit(QChar c) {
  const ushort u = c.unicode();
  return (u >= '0' && u <= '9') || u == '-' || u == '.' || u == ',';
}

void TTableEditorFrm::EditCell(QChar typed) {
  // Column and row are read before BeforeEdit, so a hook that adds rows does not change which cell
  // CellEditor is asked about.
  const int col = sgList->Col(), row = sgList->Row();
  if (row < sgList->FixedRows || col < sgList->FixedCols) return;
  Scroller->MarkDoubleClick();
  // The form may be destroyed while a child dialog runs; the pointer then turns null and the
  // members must not be touched.
  QPointer<TTableEditorFrm> self(this);
  BeforeEdit(col, row);
  const TCellEditor editor = CellEditor(col, row);
  switch (editor.Kind) {
    case TCellEditor::Keypad:
      if (OpenKeypad(editor.Value, typed) && self) {
        // In a grid of 5 rows the selection moves from row 3 to row 4 and then stays there.
        if (editor.MoveDown && sgList->Row() < sgList->RowCount() - 1) sgList->SetRow(sgList->Row() + 1);
        Scroller->ReleaseList();
      }
      break;
    case TCellEditor::Keyboard: {
      std::string text = editor.GetText ? editor.GetText() : std::string();
      TDialogRequest request;
      request.FormClass = "TVirtualKeyboardFrm";
      request.Text = &text;
      // The child writes into the local text, so a cancelled edit leaves the table's value as it
      // was.
      if (OpenChild(request) == mrOk && editor.SetText) editor.SetText(text);
      break;
    }
    case TCellEditor::Custom:
      if (editor.Run) editor.Run();
      break;
    case TCellEditor::None: break;
  }
  if (self) Refresh();
}

bool TTableEditorFrm::SaveThroughChooser(const std::string& caption, int fileKind,
                                         const std::function<void(const std::string& path)>& write,
                                         TQuestionName question) {
  std::string name;
  TDialogRequest request;
  request.FormClass = "TDriveListFrm";
  request.Caption = TLangModule::Translate(caption);
  request.Text = &name;
  request.FileKind = fileKind;
  if (OpenChild(request) != mrOk || name.empty()) return false;
  const std::string chosen = ExtractFileName(name);
  // The extension is added before the existence check, so that the question concerns the very file
  // that write would receive.
  if (ExtractFileExt(name).empty() && MainFrm) name += MainFrm->GetFileKindExtension(fileKind);
  if (FileExists(name)) {
    const std::string shown = question == TQuestionName::AsChosen ? chosen : ExtractFileName(name);
    if (MessageBoxes().AskYesNo(shown + " already exist.\n\r" + "Do you want to replace it?", "") !=
        IMessageBoxes::Yes)
      return false;
  }
  if (write) write(name);
  return true;
}

bool TTableEditorFrm::RecallThroughChooser(const std::string& caption, int fileKind,
                                           const std::function<void(const std::string& path)>& read) {
  std::string name;
  TDialogRequest request;
  request.FormClass = "TDriveListFrm";
  request.Caption = TLangModule::Translate(caption);
  request.Text = &name;
  request.FileKind = fileKind;
  QPointer<TTableEditorFrm> self(this);
  // Stays false on cancel, an empty name or a file that does not exist; the table is still read
  // again.
  bool done = false;
  try {
    if (OpenChild(request) == mrOk && !name.empty() && FileExists(name) && read) {
      read(name);
      done = true;
    }
  } catch (...) {
    // The table is read again also when reading the file threw.
    if (self) TableChanged();
    throw;
  }
  if (self) TableChanged();
  return done;
}

void TTableEditorFrm::TableChanged() {
  // The contents are read first, so that the layout and the thumb follow the current rows.
  Refresh();
  LayoutControls();
  Scroller->PlaceThumb();
}
