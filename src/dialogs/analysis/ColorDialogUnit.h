#pragma once
// The colour dialog: the data, memory and marker colours of the active
// trace's number (the same colours serve that trace number in every
// channel) and the background, grid, X axis, font and soft-key highlight
// colours. A colour is picked on the colour chooser preset with the colour
// as drawn; under the inverse scheme the choice is stored inverted, so the
// element shows exactly the colour picked. After every store the display
// properties' change event fires, which repaints the channel windows.
#include "dialogs/DialogFrame.h"

class TColorFrm : public TDialogFrame {
 public:
  explicit TColorFrm(QWidget* owner);

  void LayoutControls() override;

  void pnActiveTraceMouseDown();
  // The colour of the element the button's Tag names (0 data, 1 memory,
  // 2 background, 3 grid, 4 X axis, 5 font, 6 soft-key highlight,
  // 7 marker).
  void btMouseDown(ovra::platform::TSoftButton* sender);

  ovra::platform::TSoftButton* btDataTrace;
  ovra::platform::TSoftButton* btMemoryTrace;
  ovra::platform::TSoftButton* btBackground;
  ovra::platform::TSoftButton* btGrid;
  ovra::platform::TSoftButton* btXAxis;
  ovra::platform::TSoftButton* btFont;
  ovra::platform::TSoftButton* btButton;
  ovra::platform::TSoftButton* btMarker;

 private:
  ovra::platform::TSoftButton* MakeColorButton(const char* name, const std::string& english, int tag);
};
