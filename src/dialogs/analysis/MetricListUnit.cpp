#include "dialogs/analysis/MetricListUnit.h"

#include "app/DialogFactory.h"
#include "dialogs/analysis/TraceHandle.h"
#include "trace/Measurement.h"

OVRA_REGISTER_DIALOG(TMetricListFrm);

TMetricListFrm::TMetricListFrm(QWidget* owner) : TListPickerFrm("TMetricListFrm", owner) {
  Build({.Caption = "Unit",
         .Rows = {"Time, ns", "Metric, m", "Imperial, ft"},
         // Another stored unit leaves the list's own row.
         .Read = [] {
           const TMeasurement* t = ActiveTrace();
           return t ? t->MetricSystem : -1;
         },
         // The trace re-places its markers on the axis in the new unit.
         .Apply = [](int system) {
           if (TMeasurement* t = ActiveTrace()) t->SetMetricSystem(system);
         },
         .TopRowFirst = true,
         .ModalOnly = true});
}
