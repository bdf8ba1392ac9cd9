#pragma once
// The calibration kit editor: one kit's label and description and, in
// eighteen rows of four columns (Short, Open, Load, Thru), every value of
// its standards with the conversion of its row; the offset delay unit and
// the permittivity of all four standards, Save To File and Load From File
// (.ckd), and Restore (a built-in kit) or Erase (a user kit). Every edit
// goes to the kit at once; Ok only closes.
#include <string>

#include "dialogs/TableEditor.h"

class TCalKit;
class TCalStd;

class TCalKitFrm : public TTableEditorFrm {
 public:
  TCalKitFrm(QWidget* owner, int kitIndex);
  TCalKitFrm(QWidget* owner, const TDialogRequest& request) : TCalKitFrm(owner, request.Value ? *request.Value : 0) {}

  // Rows of the grid.
  enum : int {
    rName = 0,
    rC0, rC1, rC2, rC3, rL0, rL1, rL2, rL3,
    rDelay = 9,
    rZ0 = 10,
    rLoss = 11,
    rTouchstone = 12,
    rDatabase = 13,
    rFmin = 14,
    rFmax = 15,
    rMedia = 16,
    rHW = 17,
    kRows = 18
  };

  void RefreshValues() override;
  void LayoutControls() override;

  // The kit edited (null when the index names none).
  TCalKit* Kit() const;
  int KitIndex() const { return FKitIndex; }

  // The value a keypad row shows for standard k (column k + 1), before the
  // delay's rounding; the setter of the row with the row's conversion.
  double GetCellValue(int row, int k) const;
  void SetCellValue(int row, int k, double value);
  // The text of a cell.
  std::string CellText(int row, int k) const;
  // A Touchstone name without its folder, shortened to fit the cell:
  // while it is as wide as eleven "H" and two dots, its last three
  // characters give way to "..", down to three characters.
  static std::string ShortTouchstoneName(const std::string& path);
  // A number as the grid shows it (general format, 15 digits).
  static std::string NumberText(double value);

  void btRestoreMouseDown();
  void btSaveMouseDown();
  void btLoadMouseDown();
  void pnDelayUnitMouseDown();
  void pnEpsilonMouseDown();

  ovra::platform::TSoftButton* btRestore = nullptr;
  ovra::platform::TSoftButton* btSave = nullptr;
  ovra::platform::TSoftButton* btLoad = nullptr;

 protected:
  TCellEditor CellEditor(int col, int row) override;

 private:
  TCalStd* Std(int k) const;
  void EditText(bool label);
  void LoadTouchstone(int k);
  int FKitIndex;
};
