#pragma once
// The base of the table editors (segment table, cable list, kit standards,
// limit and ripple tables): a list with a fixed header row, its scroll
// track and drag scrolling, cell edits on the keypad, the keyboard or a
// picker, and save and recall through the file chooser.
//
// An editor makes its buttons and fills the table in RefreshValues; it
// tells in CellEditor what editing a cell does:
//
//   TCellEditor TLimitEditFrm::CellEditor(int col, int row) {
//     if (col == 1) return {.Kind = TCellEditor::Keypad,
//                           .Value = {.Caption = "Begin Stimulus", .ValueKind = 0, .Unit = 1,
//                                      .Get = ..., .Set = ...}};
//     if (col == 5) return {.Kind = TCellEditor::Custom, .Run = [this] { ...picker... }};
//     return {};   // nothing
//   }
//
// A double-click on a cell, or a typed digit, '-', '.' or ',', starts the
// edit of the current cell (not in the fixed rows). When the edit opens
// the keypad, the typed key is the keypad's first keystroke; otherwise the
// key is dropped, so it never comes back to the table. Enter, Escape and
// key 3 go to the form's keys first. The mouse-down that follows a
// double-click does not start drag scrolling. Every edit ends with a
// refresh.
//
// Save: the chooser with the editor's caption and file kind; a name
// without an extension gets the kind's; an existing file is replaced only
// after the Yes/No question "<name> already exist.\n\r" "Do you want to
// replace it?" (empty title). Recall: the chooser; a chosen file that
// exists is read; then the table is refreshed and laid out again.
#include <functional>
#include <string>

#include "dialogs/ListPicker.h"

struct TCellEditor {
  enum TKind { None, Keypad, Keyboard, Custom };
  TKind Kind = None;
  // Keypad: the value (Value); MoveDown moves the current row one down after it
  // (unless on the last row).
  TKeypadValue Value{};
  bool MoveDown = false;
  // Keyboard: the text edited on the on-screen keyboard (the editor hides
  // meanwhile); SetText runs only on Apply.
  std::function<std::string()> GetText{};
  std::function<void(const std::string&)> SetText{};
  // Custom: anything else (a picker through OpenChild, say).
  std::function<void()> Run{};
};

class TTableEditorFrm : public TDialogFrame {
 public:
  TTableEditorFrm(const std::string& formClass, QWidget* owner, TKeys keys, int fixedRows = 1);

  // The selected table row (the current row less the fixed rows).
  int GetSelectedRow() const;
  // Edits the current cell; typed: the key that started it (none for a
  // double-click).
  void EditCell(QChar typed = {});
  // The keys that start an edit: digits, '-', '.' and ','.
  static bool StartsEdit(QChar c);

  enum class TQuestionName {
    AsChosen,       // the name as the chooser gave it
    WithExtension,  // the name after the kind's extension was added
  };
  // Save through the chooser; true when written.
  bool SaveThroughChooser(const std::string& caption, int fileKind,
                          const std::function<void(const std::string& path)>& write,
                          TQuestionName question = TQuestionName::AsChosen);
  // Recall through the chooser; true when read. The table is refreshed and
  // laid out again in every case.
  bool RecallThroughChooser(const std::string& caption, int fileKind,
                            const std::function<void(const std::string& path)>& read);
  // After Add, Delete, Clear and Recall: re-read, lay out, place the thumb.
  void TableChanged();

  ovra::platform::TStringGrid* sgList;
  ovra::platform::TShape* VScrollBar;
  ovra::platform::TSoftButton* VScrollShape;
  TListScroller* Scroller;

 protected:
  // What editing the cell does (None: nothing).
  virtual TCellEditor CellEditor(int col, int row) = 0;
  // Runs before CellEditor (a table that grows a row for the edit).
  virtual void BeforeEdit(int col, int row) {
    (void)col;
    (void)row;
  }
};
