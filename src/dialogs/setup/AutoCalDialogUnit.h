#pragma once
// The Autocalibration dialog: the module found, its characterization and
// temperature compensation, the automatic calibration kind, the analyzer
// ports and the orientation of the module's ports, and the module's
// procedures (calibration, automatic orientation, confidence check) and
// characterization information. Every setting acts at once; there is only
// Cancel. A re-read that finds no module closes the dialog.
#include "dialogs/DialogFrame.h"

class TAutoCalFrm : public TDialogFrame {
 public:
  // target: passed unchanged as the flag of the module's calibration (0:
  // the active channel's calibration store).
  TAutoCalFrm(QWidget* owner, int target = 0);
  TAutoCalFrm(QWidget* owner, const TDialogRequest& request)
      : TAutoCalFrm(owner, request.Value ? *request.Value : 0) {}

  void RefreshValues() override;
  void LayoutControls() override;
  bool FormKeyDown(int key, const QString& text) override;

  // The ports every procedure is given: the first is the source port for
  // Full 1-Port and the receiver port otherwise, the second the source.
  static int FirstPort();
  static int SecondPort();
  // The orientation text of an analyzer port ("AUTO" or "Port A".."Port D").
  static std::string OrientationText(int analyzerPort);

  void pnCalTypeMouseDown();
  void OrientationMouseDown(bool receiver);
  void btAutoCalMouseDown();
  void btAutoOrientationMouseDown();
  void btConfidenceMouseDown();
  void btCharInfoMouseDown();

  ovra::platform::TSoftButton* btAutoCal = nullptr;
  ovra::platform::TSoftButton* btAutoOrientation = nullptr;
  ovra::platform::TSoftButton* btConfidence = nullptr;
  ovra::platform::TSoftButton* btCharInfo = nullptr;

 private:
  int FTarget;
};
