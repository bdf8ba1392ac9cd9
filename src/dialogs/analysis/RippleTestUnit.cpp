/*
 * Builds a dialog of three on/off rows, each bound to a getter and setter pair of the trace, and a
 * button that opens the ripple table editor. The row names given in the constructor are the keys
 * by which LayoutControls finds the rows again, so both places must change together.
 */
#include "dialogs/analysis/RippleTestUnit.h"

#include "app/DialogFactory.h"
#include "dialogs/analysis/LimitDialogSupport.h"
#include "trace/Measurement.h"

OVRA_REGISTER_DIALOG(TRippleTestFrm);

using namespace limit_dialogs;

TRippleTestFrm::TRippleTestFrm(QWidget* owner) : TDialogFrame("TRippleTestFrm", owner, TKeys::OkOnly) {
  SetCaption("Ripple Test");
  AddTraceToggle(*this, "RippleTestState", "Ripple Test", &TMeasurement::RippleTest, &TMeasurement::SetRippleTest);
  AddTraceToggle(*this, "RippleLine", "Limit Line", &TMeasurement::ShowRippleLimit,
                 &TMeasurement::SetShowRippleLimit);
  AddTraceToggle(*this, "RippleFailSign", "Fail Sign", &TMeasurement::ShowRippleFailSign,
                 &TMeasurement::SetShowRippleFailSign);
  btEditRippleLimit = MakeButton("btEditRippleLimit", "Edit Ripple Limit", [this] { btEditRippleLimitMouseDown(); });
  MakeOk();
  MakeEscapeButton();
  Finish();
}

void TRippleTestFrm::btEditRippleLimitMouseDown() {
  // The dialog may be destroyed while the editor is open; the guarded pointer then turns null and
  // BringToFront is skipped.
  QPointer<TRippleTestFrm> self(this);
  ovra::platform::RunHidden(this, [] {
    TDialogRequest request;
    request.FormClass = "TRippleEditFrm";
    TDialogFactory::Instance().Open(request);
  });
  if (self) BringToFront();
}

void TRippleTestFrm::LayoutControls() {
  const int w = DialogWidth();
  // The count of 6 covers the caption, the toggles in rows 2 to 4, the edit button in 5 and Ok in
  // 6.
  SizeRows(w, 6);
  PlaceCaption(w);
  const char* rows[] = {"RippleTestState", "RippleLine", "RippleFailSign"};
  for (int i = 0; i < 3; ++i) PlaceRow(rows[i], GetDialogCellRect(2 + i, w, 1, 1, 0));
  SetBounds(btEditRippleLimit, GetDialogCellRect(5, w, 1, 1, 0));
  SetBounds(btOk, GetDialogCellRect(6, w, 1, 1, 0));
}
