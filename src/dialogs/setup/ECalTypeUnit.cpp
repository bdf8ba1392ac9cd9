/*
 * Offers three calibration kinds and writes the chosen kind's code, not its row number, through
 * the caller's pointer. That integer must outlive the dialog; a null pointer drops the choice.
 * Without a calibration module the picker starts from kCalF2ST.
 */
#include "dialogs/setup/ECalTypeUnit.h"

#include "app/DialogFactory.h"
#include "calibration/CalibratorDM.h"

OVRA_REGISTER_DIALOG(TECalTypeFrm);

TECalTypeFrm::TECalTypeFrm(QWidget* owner, int* kind) : TListPickerFrm("TECalTypeFrm", owner) {
  Build({.Caption = "Calibration Type",
         .Rows = {"Full 1-Port Cal", "One Path 2-Port + Scalar Thru", "Full 2-Port with Scalar Thru"},
         .RowsPrefixed = true,
         .Values = {kCalSOLT1, kCalF1ST, kCalF2ST},
         .Read = [] { return Calibrator ? Calibrator->ECalType : kCalF2ST; },
         .Apply = [kind](int code) {
           if (kind) *kind = code;
         },
         .Fallback = 0,
         .VisibleRows = 3,
         .Width = DialogWidth(),
         .ModalOnly = true,
         .DragScroll = true,
         .SwallowAfterDblClick = true});
}
