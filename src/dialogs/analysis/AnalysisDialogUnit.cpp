#include "dialogs/analysis/AnalysisDialogUnit.h"

#include "app/DialogFactory.h"

using namespace ovra::platform;

OVRA_REGISTER_DIALOG(TAnalysisFrm);

TAnalysisFrm::TAnalysisFrm(QWidget* owner) : TDialogFrame("TAnalysisFrm", owner, TKeys::OkOnly) {
  SetModalOnly(true);
  // A menu shows no values: nothing to re-read on the refresh message.
  HandlesRefresh = false;
  SetCaption("Analysis");
  // Each press makes the dialog anew, owned by this menu, so that it shows
  // the active trace as it is now; the menu comes back in front afterwards,
  // also when the dialog failed.
  auto open = [this](const char* formClass) { OpenChild({.FormClass = formClass, .Owner = this}); };
  btTimeDomain = MakeButton("btTimeDomain", "Time Domain", [open] { open("TTimeDomainFrm"); });
  btGating = MakeButton("btGating", "Gating", [open] { open("TGatingFrm"); });
  bt1Fixture = MakeButton("bt1Fixture", "Fixture Simulator", [open] { open("TFixtureSimFrm"); });
  bt2Conversion = MakeButton("bt2Conversion", "Conversion", [open] { open("TConversionFrm"); });
  bt3LimitTest = MakeButton("bt3LimitTest", "Limit Test", [open] { open("TLimitTestFrm"); });
  bt4RippleTest = MakeButton("bt4RippleTest", "Ripple Test", [open] { open("TRippleTestFrm"); });
  MakeOk();
  MakeEscapeButton();
  Finish();
}

void TAnalysisFrm::LayoutControls() {
  const int w = DialogWidth();
  SizeRows(w, 8);
  PlaceCaption(w);
  TSoftButton* keys[] = {btTimeDomain, btGating, bt1Fixture, bt2Conversion, bt3LimitTest, bt4RippleTest, btOk};
  for (int i = 0; i < 7; ++i) SetBounds(keys[i], GetDialogCellRect(2 + i, w, 1, 1, 0));
}
