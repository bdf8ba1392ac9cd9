#pragma once
// The recall channel dialog: four keys that load the in-memory channel
// slots A to D into the active channel window, each with a lamp that is
// light green while its slot holds a channel and silver while it is empty
// (an empty slot's key is disabled). It stays open, so several slots can
// be recalled one after another; its one closing key reads "Cancel" and
// answers 1. The channel store's change re-reads it.
#include <array>

#include "dialogs/DialogFrame.h"

class TRecallChannelFrm : public TDialogFrame {
 public:
  explicit TRecallChannelFrm(QWidget* owner);

  void RefreshValues() override;
  void LayoutControls() override;

  // The key of a slot (its Tag is the slot): recalls the slot into the
  // active channel window; an empty slot does nothing.
  void btStateAMouseDown(ovra::platform::TSoftButton* sender);

  // btStateA .. btStateD and their lamps pnStateA .. pnStateD.
  std::array<ovra::platform::TSoftButton*, 4> btState{};
  std::array<ovra::platform::TPanel*, 4> pnState{};
};
