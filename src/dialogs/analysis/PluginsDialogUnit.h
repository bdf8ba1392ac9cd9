#pragma once
// The Plugins dialog: seven buttons that start the plugin programs found
// in the Plugins folder, captioned with their labels ("..." where there is
// no plugin), and the button that opens the labels editor.
#include <array>

#include "dialogs/DialogFrame.h"

class TPluginsFrm : public TDialogFrame {
 public:
  static constexpr int kButtons = 7;

  explicit TPluginsFrm(QWidget* owner);

  void RefreshValues() override;
  void LayoutControls() override;

  // A plugin button (its Tag is the plugin index).
  void btPluginMouseDown(ovra::platform::TSoftButton* sender);
  void btEditLabelsMouseDown();

  std::array<ovra::platform::TSoftButton*, kButtons> btPlugin{};  // bt1 .. bt7
  ovra::platform::TSoftButton* btEditLabels = nullptr;
};
