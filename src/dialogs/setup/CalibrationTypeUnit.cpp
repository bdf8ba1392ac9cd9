/*
 * Sets up the shared list picker with the calibration kinds and passes the chosen code to the
 * caller's integer, leaving the module's own kind for the caller to change.
 */
#include "dialogs/setup/CalibrationTypeUnit.h"

#include "app/DialogFactory.h"
#include "calibration/CalibratorDM.h"

OVRA_REGISTER_DIALOG(TCalTypeFrm);

TCalTypeFrm::TCalTypeFrm(QWidget* owner, int* kind) : TListPickerFrm("TCalTypeFrm", owner) {
  // Rows and Values are matched by position, so a kind must be added, moved or removed in both
  // lists alike.
  Build({.Caption = "Calibration Type",
         .Rows = {"Response Open", "Response Short", "Full 1-Port Cal", "Response Scalar Thru",
                  "One Path 2-Port + Scalar Thru", "Full 2-Port with Scalar Thru"},
         .RowsPrefixed = true,
         .Values = {kCalRespOpen, kCalRespShort, kCalSOLT1, kCalRespThru, kCalF1ST, kCalF2ST},
         // The selection comes from the module's kind, not from the integer.
         .Read = [] { return Calibrator ? Calibrator->CalType : kCalSOLT1; },
         .Apply = [kind](int code) {
           if (kind) *kind = code;
         },
         .Fallback = 0,
         .VisibleRows = 6,
         .Width = DialogWidth(),
         .ModalOnly = true,
         .DragScroll = true,
         .SwallowAfterDblClick = true});
}
