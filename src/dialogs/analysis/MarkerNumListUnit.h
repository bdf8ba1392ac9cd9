#pragma once
// The marker number picker of the marker function dialogs: sixteen rows,
// the reference marker first, then markers 1 to 15, whatever markers exist.
// It reads and writes the number through the caller's getter and setter
// (the request's GetValue and SetValue): row 0 stands for number 15, row r
// for number r - 1.
#include <functional>

#include "dialogs/ListPicker.h"

class TMarkerNumListFrm : public TListPickerFrm {
 public:
  TMarkerNumListFrm(QWidget* owner, std::function<void(double)> setter, std::function<double()> getter);
  TMarkerNumListFrm(QWidget* owner, const TDialogRequest& request)
      : TMarkerNumListFrm(owner, request.SetValue, request.GetValue) {}

  // The list from its first row when that shows the selected row, else
  // scrolled just far enough to show it.
  void LayoutControls() override;
};
