#pragma once
// The calibration kit list: every kit of the kit module with its number,
// label and description; Ok or a double-click selects the kit for the
// calibrations (an empty user kit leaves the selection as it was), "Edit
// Cal Kit" opens the kit editor on the selected row.
#include "dialogs/ListPicker.h"

class TCalKitListFrm : public TDialogFrame {
 public:
  explicit TCalKitListFrm(QWidget* owner);

  void RefreshValues() override;
  void LayoutControls() override;
  void ApplyChoice() override;

  int GetSelectedRow() const { return sgList->Row() - sgList->FixedRows; }
  void btEditMouseDown();

  ovra::platform::TStringGrid* sgList;
  ovra::platform::TShape* VScrollBar;
  ovra::platform::TSoftButton* VScrollShape;
  TListScroller* Scroller;
  ovra::platform::TSoftButton* btEdit = nullptr;
};
