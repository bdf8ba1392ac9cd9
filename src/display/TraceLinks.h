#pragma once
// The channel window's links to the trace model and to the calibration
// store: the window as the traces see it (ITraceRangeView), and the trace
// list and calibration store as the window sees them (IViewTraceList,
// IViewCalibration). The window makes these unless the display services
// install other factories (tests do).
#include <memory>

#include "display/DisplayServices.h"
#include "trace/TraceServices.h"

class TRangeView;
class TMeasureList;

class TRangeViewTraceLink : public ITraceRangeView {
 public:
  explicit TRangeViewTraceLink(TRangeView& view) : V(view) {}
  int32_t Divisions() const override;
  bool SubViewMaximized() const override;
  bool SweepMaximizedOnly() const override;
  int32_t MarkerAlign() const override;
  bool EnableCableLoss() const override;
  double VelocityFactor() const override;
  double Loss() const override;
  double Frequency() const override;
  TMultyRange* GetRange() const override;
  int32_t GetCalibrationKind(int32_t first, int32_t second) const override;
  void OnChange(TFObject* sender) override;
  void RequestRepaint() override;
  void LayoutSubViews() override;
  void SetMarkerAlign(int32_t align) override;
  void RebuildAfterRangeChange() override;
  int32_t GetSubViewIndex(const TMeasurement* trace) const override;
  TTraceRect GetSubViewRect(int32_t index) const override;
  int32_t ArgumentDigits() const override;
  int32_t ValueDigits() const override;

 private:
  TRangeView& V;
};

// The trace model's list behind the window's interface.
std::unique_ptr<IViewTraceList> MakeMeasureListView(TRangeView& view);
// A calibration store of the calibration engine behind the window's
// interface.
std::unique_ptr<IViewCalibration> MakeCalibrView();
// The trace list the window drives (null when another one is installed).
TMeasureList* GetMeasureList(const IViewTraceList& list);
