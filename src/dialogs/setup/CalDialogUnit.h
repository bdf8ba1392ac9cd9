#pragma once
// The Calibration dialog: the correction switch, the kit, the kind and the
// ports of a calibration by hand of the active channel, one button per
// standard of the kind with its indicator square, Retain F1 for the
// two-port kinds with scalar thru, and the way on to the port extension
// and autocalibration dialogs. Standards are measured under the wait form
// while the dialog hides; Apply computes the correction only when the
// store holds every standard the kind needs, and otherwise tells which are
// missing and changes nothing; Cancel releases what was measured.
#include <string>

#include "dialogs/DialogFrame.h"

class TCalibrationFrm : public TDialogFrame {
 public:
  explicit TCalibrationFrm(QWidget* owner);

  void RefreshValues() override;
  void LayoutControls() override;
  bool FormKeyDown(int key, const QString& text) override;

  // The rows of the dialog for a kind, caption and buttons included.
  static int RowCount(int kind);
  // The translated kind text ("None" for a code the dialog does not offer).
  static std::string KindText(int kind);
  // A standard button's caption: the caption prefix and the translated
  // standard, then the kit's name for it in brackets when the two differ.
  static std::string StandardCaption(const std::string& english, const std::string& kitName);

  // The buttons (mouse-down handlers).
  void btStandardMouseDown(int standard, bool receiverPort);
  void btThruMouseDown();
  void btApplyMouseDown();
  void btCancelMouseDown();
  void btPortExtensionMouseDown();
  void btAutoCalMouseDown();
  void pnCalTypeMouseDown();

  ovra::platform::TSoftButton *btOpen = nullptr, *btShort = nullptr, *btLoad = nullptr, *btThru = nullptr;
  ovra::platform::TSoftButton *btOpen2 = nullptr, *btShort2 = nullptr, *btLoad2 = nullptr;
  ovra::platform::TPanel *pnOpen = nullptr, *pnShort = nullptr, *pnLoad = nullptr, *pnThru = nullptr;
  ovra::platform::TPanel *pnOpen2 = nullptr, *pnShort2 = nullptr, *pnLoad2 = nullptr;
  ovra::platform::TSoftButton* btPortExtension = nullptr;
  ovra::platform::TSoftButton* btAutoCal = nullptr;
};
