#pragma once
// The service form of the RFFC507x synthesizer classes (TSynthJasso of
// model kind 0, TSynthKelmo of kinds 1 and 3, TSynthFenno of kind 2): the
// class's settings, the power-down flags of device slot 0, the
// third-harmonic choice and the register maps bit by bit. One design; the
// Kelmo form has the multiplier edges and no third-harmonic boxes, the
// Fenno form the transfer frequency and the transfer synthesizer's grid.
#include "dialogs/setup/SynthServiceForm.h"

class TSynthJasso;
class TSynthKelmo;
class TSynthFenno;

class TSynthRffcForm final : public TSynthServiceForm {
 public:
  TSynthRffcForm(QWidget* owner, TSynthJasso& synth);
  TSynthRffcForm(QWidget* owner, TSynthKelmo& synth);
  TSynthRffcForm(QWidget* owner, TSynthFenno& synth);

  TRffcFormPresenter& Rffc() const { return static_cast<TRffcFormPresenter&>(Presenter()); }

 private:
  enum class TKind { Jasso, Kelmo, Fenno };
  void Build(TKind kind);
};
