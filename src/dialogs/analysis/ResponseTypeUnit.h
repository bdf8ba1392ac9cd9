#pragma once
// The response type of the transform (band-pass, low-pass impulse,
// low-pass step), returned through the caller's integer on Ok; the caller
// applies it.
#include "dialogs/ListPicker.h"

class TResponseTypeFrm : public TListPickerFrm {
 public:
  TResponseTypeFrm(QWidget* owner, int* type);
  TResponseTypeFrm(QWidget* owner, const TDialogRequest& request) : TResponseTypeFrm(owner, request.Value) {}
};
