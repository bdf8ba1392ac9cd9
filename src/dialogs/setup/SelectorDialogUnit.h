#pragma once
// The analyzer model selector: Autodetect, one button per selectable
// hardware family with its indicator square, and the Extended toggle
// between the Corvat and the Dalmir. Every change of model ends in a
// restart: the analyzers are let go, a new instance is started, the model
// is written to the settings and the main window closes.
#include <functional>
#include <string>
#include <vector>

#include "dialogs/DialogFrame.h"

class TSelectorFrm : public TDialogFrame {
 public:
  explicit TSelectorFrm(QWidget* owner);

  void RefreshValues() override;
  void LayoutControls() override;

  // A model button (its Tag: 99 Autodetect, else the hardware family).
  void btModelMouseDown(ovra::platform::TSoftButton* sender);
  void pnExtendedMouseDown();
  // The restart with the model step between automatic detection switched
  // off and the main window closing.
  void ChangeModel(const std::function<void()>& modelStep);

  ovra::platform::TSoftButton* btAutodetect = nullptr;
  ovra::platform::TSoftButton* btArvel = nullptr;
  ovra::platform::TSoftButton* btCorvat = nullptr;
  ovra::platform::TSoftButton* btBrenn = nullptr;
  ovra::platform::TSoftButton* btEstrel = nullptr;
  ovra::platform::TPanel* pnAutodetect = nullptr;
  ovra::platform::TPanel* pnArvel = nullptr;
  ovra::platform::TPanel* pnCorvat = nullptr;
  ovra::platform::TPanel* pnBrenn = nullptr;
  ovra::platform::TPanel* pnEstrel = nullptr;

  // Closes the main window for the restart (TMainFrm::CloseForRestart
  // when null); tests replace it.
  static inline std::function<void()> CloseForRestart;

 private:
  std::vector<ovra::platform::TPanel*> Indicators() const;
};
