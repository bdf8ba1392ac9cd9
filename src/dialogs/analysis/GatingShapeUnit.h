#pragma once
// The shape of the time gate (minimum, normal, wide, maximum), returned
// through the caller's integer on Ok; the caller applies it.
#include "dialogs/ListPicker.h"

class TGatingShapeFrm : public TListPickerFrm {
 public:
  TGatingShapeFrm(QWidget* owner, int* shape);
  TGatingShapeFrm(QWidget* owner, const TDialogRequest& request) : TGatingShapeFrm(owner, request.Value) {}
};
