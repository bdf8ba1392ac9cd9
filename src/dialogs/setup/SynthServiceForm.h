#pragma once
// What the synthesizer service forms share: a tool window with a close
// button, centred on the screen, whose controls are found by their names
// (the presenter of hardware/SynthForms.h reads and fills them), register
// grids that open the numeric keypad on a bit, and the Enter key moving
// from edit to edit.
//
// The forms are made by the dialog factory under the names of their
// synthesizer classes ("TSynthJasso", "TSynthKelmo", "TSynthFenno",
// "TSynthHollin", "TSynthGorsa", "TSynthIvrel") and shown modally. Apply
// closes with 1, and the settings are read back as the form hides; an
// error of that read is shown in the application's error box.
#include <QString>

#include <map>
#include <memory>
#include <string>

#include "hardware/SynthForms.h"
#include "platform/qt/DialogBase.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;

namespace ovra::platform {
class TEditBox;
class TStringGrid;
}  // namespace ovra::platform

// The forms' road to the measurement engine (the scanner of the program).
class TScannerFormLink final : public ISynthFormScanner {
 public:
  bool GetSignalPowerDown(int32_t slot) const override;
  bool GetHeterodynePowerDown(int32_t slot) const override;
  void SetSignalPowerDown(int32_t slot, bool on) override;
  void SetHeterodynePowerDown(int32_t slot, bool on) override;
  void StopSweep() override;
  void ResetRanges() override;
  void PrepareScanItem(int32_t item) override;
  void StartSweep(int32_t item) override;
};

class TSynthServiceForm : public ovra::platform::TDialogForm, public ISynthFormView {
 public:
  TSynthServiceForm(const std::string& formClass, QWidget* owner);
  ~TSynthServiceForm() override;

  TSynthFormPresenter& Presenter() const { return *FPresenter; }

  // --- ISynthFormView ---------------------------------------------------------------------
  bool FormVisible() const override { return isVisible(); }
  std::string Text(const std::string& control) const override;
  void SetText(const std::string& control, const std::string& text) override;
  bool Checked(const std::string& control) const override;
  void SetChecked(const std::string& control, bool on) override;
  std::string Cell(const std::string& grid, int col, int row) const override;
  void SetCell(const std::string& grid, int col, int row, const std::string& text) override;
  int CurrentCol(const std::string& grid) const override;
  int CurrentRow(const std::string& grid) const override;

  // Controls by name (null when the form has none of that name).
  ovra::platform::TEditBox* Edit(const std::string& name) const;
  QCheckBox* CheckBox(const std::string& name) const;
  QRadioButton* Radio(const std::string& name) const;
  ovra::platform::TStringGrid* Grid(const std::string& name) const;

  // Opens the keypad on the grid's current cell, modally; a digit given
  // reaches the keypad's entry as its first key.
  void OpenKeypad(const std::string& grid, const QString& firstKey = {});

  QPushButton* SetDefaults_Button = nullptr;
  QPushButton* ButtonApply = nullptr;
  QPushButton* ButtonCancel = nullptr;

 protected:
  // Made by the derived form once its presenter exists.
  void SetPresenter(std::unique_ptr<TSynthFormPresenter> presenter);

  // Control makers: each registers the control under its name.
  ovra::platform::TEditBox* AddEdit(const std::string& name, bool enabled = true);
  QCheckBox* AddCheckBox(const std::string& name, const QString& caption);
  QRadioButton* AddRadio(const std::string& name, const QString& caption);
  // A register grid with its fixed titles.
  ovra::platform::TStringGrid* AddGrid(const std::string& name, const std::vector<std::string>& rowTitles,
                                       const std::vector<std::string>& colTitles, int titleWidth, int hexWidth);
  // The three buttons; cancelResult is the modal result of Cancel.
  void MakeButtons(int cancelResult);

  void hideEvent(QHideEvent* event) override;

  TScannerFormLink FScannerLink;

 private:
  void FormShow();
  bool FormKeyDown(int key);
  std::unique_ptr<TSynthFormPresenter> FPresenter;
  std::map<std::string, QWidget*> FControls;
  bool FShown = false;
};
