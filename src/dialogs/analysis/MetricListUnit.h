#pragma once
// The unit of the active trace's time-domain axis: time (ns), metric (m) or
// imperial (ft), applied by the picker itself. Shown modally only.
#include "dialogs/ListPicker.h"

class TMetricListFrm : public TListPickerFrm {
 public:
  explicit TMetricListFrm(QWidget* owner);
};
