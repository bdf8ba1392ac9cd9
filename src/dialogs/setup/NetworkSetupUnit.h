#pragma once
// The Network Setup dialog: the SCPI socket server of the remote-control
// module switched on and off, and its TCP port, editable while the server
// is off.
#include "dialogs/DialogFrame.h"

class TNetworkFrm : public TDialogFrame {
 public:
  explicit TNetworkFrm(QWidget* owner);

  void LayoutControls() override;

  void pnPortMouseDown();
  void pnInterfaceStateMouseDown();
  // Activated while hidden (after a sub-dialog): shows itself again.
  void FormActivate();

  // The port a keypad value stands for: truncated towards zero; 0 when it
  // is no TCP port (outside 1..65535), so the current port stays.
  static int PortOfKeypadValue(double value);

 protected:
  void changeEvent(QEvent* event) override;
};
