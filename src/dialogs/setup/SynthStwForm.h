#pragma once
// The service form of the STW81200 synthesizer classes (TSynthHollin of
// model kind 4, TSynthGorsa of kinds 5 to 7, TSynthIvrel of kinds 8 and
// 9): the class's settings, the level control (DAC or attenuator patterns,
// read by the command builders at once), the power-down flags of device
// slot 0 and the register maps ST0..ST8 bit by bit; the Ivrel form also
// edits the ST4 band words.
#include "dialogs/setup/SynthServiceForm.h"

class TSynthHollin;
class TSynthGorsa;
class TSynthIvrel;

class TSynthStwForm final : public TSynthServiceForm {
 public:
  TSynthStwForm(QWidget* owner, TSynthHollin& synth);
  TSynthStwForm(QWidget* owner, TSynthGorsa& synth);
  TSynthStwForm(QWidget* owner, TSynthIvrel& synth);

  TStwFormPresenter& Stw() const { return static_cast<TStwFormPresenter&>(Presenter()); }

 private:
  enum class TKind { Hollin, Gorsa, Ivrel };
  void Build(TKind kind);
};
