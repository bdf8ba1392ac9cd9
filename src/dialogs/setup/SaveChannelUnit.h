#pragma once
// The Save Channel dialog: the save type, the four channel slots A to D
// with their indicators (light green: the slot holds a state), and Clear
// States. A slot key stores the active channel at once, a filled slot
// included.
#include <array>

#include "dialogs/DialogFrame.h"

class TSaveChannelFrm : public TDialogFrame {
 public:
  explicit TSaveChannelFrm(QWidget* owner);

  void RefreshValues() override;
  void LayoutControls() override;

  // A slot key (its Tag is the slot index).
  void btStateMouseDown(ovra::platform::TSoftButton* key);
  void btClearStatesMouseDown();

  std::array<ovra::platform::TSoftButton*, 4> btState{};
  std::array<ovra::platform::TPanel*, 4> pnState{};
  ovra::platform::TSoftButton* btClearStates = nullptr;
};
