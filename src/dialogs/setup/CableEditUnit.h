#pragma once
// The cable list editor: the application-wide list of coaxial cable types
// (name, velocity factor, loss and the frequency of that loss), edited in
// place; Add, Delete, the built-in list restored, .cbl files saved and
// recalled, and Select, which copies the selected cable into the active
// channel window. Every edit acts on the list at once; Cancel undoes
// nothing.
#include <string>

#include "dialogs/TableEditor.h"

class TCableEditFrm : public TTableEditorFrm {
 public:
  explicit TCableEditFrm(QWidget* owner);

  void RefreshValues() override;
  void LayoutControls() override;
  // Select: the selected cable into the active channel window.
  void ApplyChoice() override;

  // The selected cable; -1 when the current row holds none.
  int SelectedCable() const;

  void btAddMouseDown();
  void btDelMouseDown();
  void btRestoreMouseDown();
  void btSaveMouseDown();
  void btRecallMouseDown();

  ovra::platform::TSoftButton* btSave = nullptr;
  ovra::platform::TSoftButton* btRecall = nullptr;
  ovra::platform::TSoftButton* btRestore = nullptr;
  ovra::platform::TSoftButton* btAdd = nullptr;
  ovra::platform::TSoftButton* btDel = nullptr;

 protected:
  TCellEditor CellEditor(int col, int row) override;
};
