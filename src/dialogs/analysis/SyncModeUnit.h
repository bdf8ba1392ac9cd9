#pragma once
// The synchronization picker of the Device List dialog: how chained
// analyzers start their sweeps (free run, USB bus, trigger bus). It takes
// no keys and is never drawn translucent.
#include "dialogs/ListPicker.h"

class TSyncModeFrm : public TListPickerFrm {
 public:
  explicit TSyncModeFrm(QWidget* owner);
};
