#pragma once
// The System dialog: the instrument-wide settings and commands that belong
// to no channel (system correction, ripple avoidance, the reference
// oscillator, the analyzer model, standby, the power source) and the
// About, Preset, Network Setup, Plugins and Program Exit buttons. Which
// rows exist depends on the analyzer model. Program Exit ends with result
// 3, on which the main window closes.
#include "dialogs/DialogFrame.h"

class TSystemFrm : public TDialogFrame {
 public:
  explicit TSystemFrm(QWidget* owner);

  void RefreshValues() override;
  void LayoutControls() override;

  // The rows of a model index.
  static bool HasAvoidRipple(int modelIndex);     // beside System Correction
  static bool HasReferenceSource(int modelIndex);
  static bool HasReferenceOut(int modelIndex);    // beside Reference Source
  static bool HasPowerSource(int modelIndex);     // beside Standby Mode
  // The rows of the window, caption and Ok included.
  static int RowCount(int modelIndex);

  // Row actions.
  void pnFactoryOffMouseDown();
  void pnAvoidRippleMouseDown();
  void pnRefSourceMouseDown();
  void pnRefOutMouseDown();
  void pnModelMouseDown();
  void pnStandbyModeMouseDown();
  void pnPowerSourceMouseDown();
  // Buttons.
  void btAboutMouseDown();
  void btPresetMouseDown();
  void btNetworkSetupMouseDown();
  void btPluginsMouseDown();
  void btExitMouseDown();
  // Activated while hidden (after a sub-dialog): shows itself again.
  void FormActivate();

  ovra::platform::TSoftButton* btAbout = nullptr;
  ovra::platform::TSoftButton* btPreset = nullptr;
  ovra::platform::TSoftButton* btNetworkSetup = nullptr;
  ovra::platform::TSoftButton* btPlugins = nullptr;
  ovra::platform::TSoftButton* btExit = nullptr;

 protected:
  void changeEvent(QEvent* event) override;

 private:
  // Runs a sub-dialog (owner: the main window, or this dialog) while this
  // one is hidden.
  void RunChild(const std::string& formClass, QWidget* owner = nullptr);
};
