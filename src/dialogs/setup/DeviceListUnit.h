#pragma once
// The Device List dialog: the analyzer slots of the measurement engine in
// port order with their serial numbers, reference offsets and states;
// adding, removing and reordering analyzers, a slot's offset on the
// keypad (double-click), the synchronization and the adjust period
// pickers, and the reference adjustment at once. Never drawn translucent.
#include <string>

#include "dialogs/TableEditor.h"

class TDeviceListFrm : public TTableEditorFrm {
 public:
  explicit TDeviceListFrm(QWidget* owner);

  void RefreshValues() override;
  void LayoutControls() override;

  void btAddNextMouseDown();
  void btRemoveLastMouseDown();
  void btMoveUpMouseDown();
  void btMoveDownMouseDown();
  void btAdjustImmediateMouseDown();

  // The serial and offset texts of a slot's row (without the caption prefix).
  static std::string SerialText(uint32_t serial, uint32_t remembered);
  static std::string OffsetText(double hz);

  ovra::platform::TSoftButton* btAddNext;
  ovra::platform::TSoftButton* btRemoveLast;
  ovra::platform::TSoftButton* btMoveUp;
  ovra::platform::TSoftButton* btMoveDown;
  ovra::platform::TSoftButton* btAdjustImmediate;

 protected:
  TCellEditor CellEditor(int col, int row) override;

 private:
  void SetCell(int col, int row, const std::string& text);
};
