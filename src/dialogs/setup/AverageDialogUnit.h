#pragma once
// The Average dialog: the IF bandwidth and the sweep averaging of the
// active channel, and the smoothing of its active trace. The whole
// background drags the window.
#include "dialogs/DialogFrame.h"

class TAveragingFrm : public TDialogFrame {
 public:
  explicit TAveragingFrm(QWidget* owner);

  void LayoutControls() override;

 protected:
  // The background's mouse goes to the caption's drag.
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void ForwardToCaption(QMouseEvent* event);
  // Set by a press on the bare background until its release.
  bool FBackgroundHeld = false;
  // The caption passes the forwarded event back to the form: no loop.
  bool FForwarding = false;
};
