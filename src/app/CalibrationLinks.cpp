/*
 * Lets the calibration engine reach the main window through small adapter objects, so that it
 * needs no knowledge of the forms. Installing creates the adapters and puts plain pointers to them
 * into CalibrationServices, while this file keeps the ownership. Each call asks the main window
 * afresh, so the answers follow the channel and trace that are active at that moment. The adapters
 * hold a reference to the main window, so they must be removed before it is destroyed.
 */
#include "app/CalibrationLinks.h"

#include <memory>

#include "app/MainForm.h"
#include "calibration/CalibrationServices.h"
#include "display/RangeViewFrame.h"
#include "display/TraceLinks.h"
#include "trace/MarkersUnit.h"
#include "trace/Measurement.h"
#include "trace/TraceCalibrationLink.h"

namespace {

class TCalibrationWindowsLink : public ICalibrationWindows {
 public:
  explicit TCalibrationWindowsLink(TMainFrm& f) : F(f) {}
  TCalibr* GetCalibr(int32_t channel) override {
    TRangeView* v = View(channel);
    return v ? v->GetCalibr() : nullptr;
  }
  TMultyRange* GetRange(int32_t channel) override {
    TRangeView* v = View(channel);
    return v ? v->GetRange() : nullptr;
  }
  int32_t ActiveChannel() const override { return F.ActiveViewIndex; }
  // The shared range check: channels 0 to 15 are passed on, and any other number gives null, which
  // the callers turn into a null answer.
  TRangeView* View(int32_t channel) const { return channel >= 0 && channel < 16 ? F.GetRangeView(channel) : nullptr; }

 private:
  TMainFrm& F;
};

// The markers of the active trace of the active channel, as the automatic
// port extension's Active Marker method uses them.
class TActiveMarkersLink : public IActiveMarkers {
 public:
  explicit TActiveMarkersLink(TMainFrm& f) : F(f) {}
  bool HasMarker() override {
    const TMarkerList* list = F.GetActiveMarkerList();
    return list && list->GetCount() > 0;
  }
  void AddMarker() override {
    if (TMarkerList* list = F.GetActiveMarkerList()) list->AddMarker();
  }
  // Returns false and leaves mhz untouched when there is no list, no marker or no active marker.
  bool ActiveMarkerStimulus(double& mhz) override {
    const TMarkerList* list = F.GetActiveMarkerList();
    if (!list || list->GetCount() <= 0) return false;
    const TMarker* m = list->GetActive();
    if (!m) return false;
    mhz = m->Argument;
    return true;
  }

 private:
  TMainFrm& F;
};

std::unique_ptr<TCalibrationWindowsLink> g_windows;
std::unique_ptr<TTraceCalibrationLink> g_traces;
std::unique_ptr<TActiveMarkersLink> g_markers;

}  // namespace

void InstallCalibrationLinks(TMainFrm& mainForm) {
  g_windows = std::make_unique<TCalibrationWindowsLink>(mainForm);
  TCalibrationWindowsLink* windows = g_windows.get();
  // The closure keeps a plain pointer to the windows adapter, so that adapter must outlive this
  // one.
  g_traces = std::make_unique<TTraceCalibrationLink>([windows](int32_t channel) -> TMeasureList* {
    TRangeView* v = windows->View(channel);
    return v ? GetMeasureList(v->Traces()) : nullptr;
  });
  g_markers = std::make_unique<TActiveMarkersLink>(mainForm);
  CalibrationServices.Windows = g_windows.get();
  CalibrationServices.Traces = g_traces.get();
  CalibrationServices.Markers = g_markers.get();
}

void RemoveCalibrationLinks() {
  // The comparison has to come before the resets, which would make get() return null.
  if (CalibrationServices.Windows == g_windows.get()) CalibrationServices.Windows = nullptr;
  if (CalibrationServices.Traces == g_traces.get()) CalibrationServices.Traces = nullptr;
  if (CalibrationServices.Markers == g_markers.get()) CalibrationServices.Markers = nullptr;
  // Released in reverse order of creation, so the trace link goes before the windows adapter it
  // points to.
  g_markers.reset();
  g_traces.reset();
  g_windows.reset();
}
