#pragma once
// The button labels editor of the plugins: a list of the plugins (number,
// key caption, path) whose captions are edited with the on-screen keyboard.
// A double click or Enter on a caption opens the keyboard on it; a digit,
// '-', '.' or ',' typed on the list opens it with that character as its
// first key. The list scrolls by dragging it or the thumb of its painted
// scroll bar. Ok (or Escape) closes the editor; the captions changed live
// in the plugins module.
#include <QString>

#include <functional>
#include <string>

#include "platform/qt/DialogBase.h"
#include "platform/qt/EditBox.h"
#include "platform/qt/Panels.h"
#include "platform/qt/SoftKeys.h"
#include "platform/qt/StringGrid.h"

class TPlugins;

class TPluginEditFrm : public ovra::platform::TDialogForm {
 public:
  // plugins: the module whose captions are edited (GetPlugins() when null).
  explicit TPluginEditFrm(QWidget* owner, TPlugins* plugins = nullptr);

  void FillGrid();
  void ArrangeControls();
  void UpdateScrollBar();
  // The selected row and column without the fixed ones.
  int GetSelectedRow() const;
  int GetSelectedColumn() const;
  // Edits the selected caption; firstKey (when not empty) is typed into the
  // keyboard as its first key.
  void EditSelected(const QString& firstKey = QString());

  // Handlers.
  void sgListDblClick();
  void sgListKeyPress(int& key, const QString& text);
  void sgListMouseDown(int y);
  void sgListMouseMove(int y);
  void sgListMouseUp();
  void sgListTopLeftChanged();
  void VScrollShapeMouseDown(int y);
  void VScrollShapeMouseMove(int y);
  void VScrollShapeMouseUp();
  void btOkMouseDown();

  // Runs the on-screen keyboard on a text; true on Ok (tests replace it).
  std::function<bool(std::string& text, const QString& firstKey)> EditText;

  ovra::platform::TLabelPanel* TopPanel;
  ovra::platform::TStringGrid* sgList;
  ovra::platform::TShape* VScrollBar;
  ovra::platform::TSoftButton* VScrollShape;
  ovra::platform::TSoftButton* btOk;

  // The last mouse Y of a list or thumb drag (the title bar drags the form
  // through the dialog base).
  int FDragY = 0;
  bool FGridDragging = false;
  bool FThumbDragging = false;
  // The next mouse-down on the list follows a double click and is ignored.
  bool FIgnoreMouseDown = false;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  TPlugins* Module() const;
  TPlugins* FPlugins;
};
