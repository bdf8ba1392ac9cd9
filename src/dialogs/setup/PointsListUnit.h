#pragma once
// The point-count picker of the active channel: six common counts and
// "More..." for any other count on the keypad.
#include "dialogs/ListPicker.h"

class TPointsListFrm : public TListPickerFrm {
 public:
  explicit TPointsListFrm(QWidget* owner);

  // "More...": the keypad on the point count (also while the digital panel
  // is off); the picker then closes as after Cancel, whatever the keypad
  // ended with.
  void btMoreMouseDown();

  ovra::platform::TSoftButton* btMore = nullptr;

 protected:
  void LayoutExtras(int offset, int width) override;
};
