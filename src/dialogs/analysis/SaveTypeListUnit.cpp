/*
 * Offers the save types in a list whose row index is the type itself, so "State and Trace" applies
 * 2. Without a main window, 0 is read and the choice is dropped.
 */
#include "dialogs/analysis/SaveTypeListUnit.h"

#include "app/DialogFactory.h"
#include "app/MainForm.h"

OVRA_REGISTER_DIALOG(TSaveTypeListFrm);

const std::vector<std::string> kSaveTypes = {"State", "State and Cal", "State and Trace", "All"};

TSaveTypeListFrm::TSaveTypeListFrm(QWidget* owner) : TListPickerFrm("TSaveTypeListFrm", owner) {
  Build({.Caption = "Save Type",
         .Rows = kSaveTypes,
         // A save type outside the list opens on "State".
         .Read = [] { return MainFrm ? MainFrm->SaveType : 0; },
         .Apply = [](int type) {
           if (MainFrm) MainFrm->SetSaveType(type);
         },
         .Fallback = 0,
         .ModalOnly = true});
}
