#pragma once
// The Display dialog: the display properties of the whole program (full
// screen, top bar, font size, line widths, inverse colours, graph
// updating), the frequency label and fixed grid of the main window, and the
// caption of the active channel window, edited on the on-screen keyboard.
// It opens the colour dialog and the Cycle Time dialog, and Preset puts
// every display property back to its default with the main window sized
// from the first screen. Every click takes effect at once; Ok closes with
// result 2, as Escape does. The display properties' change event makes an
// open dialog re-read.
#include "dialogs/DialogFrame.h"

class TDisplayFrm : public TDialogFrame {
 public:
  explicit TDisplayFrm(QWidget* owner);

  void LayoutControls() override;
  bool FormKeyDown(int key, const QString& text) override;

  void btEditMouseDown();
  void btColorMouseDown();
  void btCycleMouseDown();
  void btPresetMouseDown();
  void btOkMouseDown();
  // The Font Size keypad's setter: the value truncated; only a size other
  // than the current one sets the graph and button font sizes and lays the
  // dialog out again.
  void SetFontSizes(double value);

  // How many times the dialog was laid out (the first time by the
  // constructor).
  int LayoutCount() const { return FLayouts; }

  ovra::platform::TSoftButton* btEdit;
  ovra::platform::TSoftButton* btColor;
  ovra::platform::TSoftButton* btCycle;
  ovra::platform::TSoftButton* btPreset;

 private:
  // A toggle: the setter with the negated state, the dialog in front,
  // re-read and repainted.
  void AddToggle(const std::string& name, const std::string& label, std::function<bool()> get,
                 std::function<void(bool)> set);
  // A sub-dialog with this dialog hidden meanwhile; repainted afterwards.
  void RunHiddenChild(const std::string& formClass);
  int FLayouts = 0;
};
