#include "display/RangeViewFrame.h"

#include <QVBoxLayout>

#include <algorithm>
#include <cctype>
#include <cmath>

#include "channel/Range.h"
#include "core/EAbort.h"
#include "display/DrawingPlane.h"
#include "calibration/CalibratorDM.h"
#include "display/TraceLinks.h"
#include "display/ViewPropertiesDM.h"
#include "engine/ScannerEngine.h"
#include "platform/Clock.h"
#include "platform/qt/Panels.h"
#include "core/NoData.h"

namespace {

const char* const kStatusShort[] = {"--", "Off", "Cor", "C?", "C!"};
const char* const kStatusLong[] = {"No Calibration", "Correction Off", "Correction", "Interpolation",
                                   "Extrapolation"};
const int kLayoutAreas[12] = {1, 2, 2, 3, 4, 4, 6, 8, 9, 10, 12, 16};

bool SameFrequency(double a, double b) {
  return std::fabs(a - b) <= std::max(1e-12, 1e-12 * std::min(std::fabs(a), std::fabs(b)));
}

bool QueuePending() {
  return DisplayServices.QueuePending ? DisplayServices.QueuePending() : ovra::platform::PaintOrTimerPending();
}

}  // namespace

TRangeView::TRangeView(QWidget* owner) : QWidget(owner) {
  // 1. Hidden until the channel layout includes the window.
  setVisible(false);
  resize(320, 240);
  FBasePanel = new QWidget(this);
  auto* layout = new QVBoxLayout(FBasePanel);
  layout->setContentsMargins(0, 0, 0, 0);
  FDrawingPlane = new TDrawingPlane(this, FBasePanel);
  layout->addWidget(FDrawingPlane);
  FUpdateWatchDog.SetEnabled(false);
  FUpdateWatchDog.SetInterval(40);
  // 3. Sixteen graph areas.
  for (auto& s : FSubViews) s = std::make_unique<TSubView>(this);
  // 4. The range, a child of the scanner, with its four events.
  TScanner* scanner = GetScanner();
  FRange = TFObject::Create<TMultyRange>(static_cast<TFObject*>(scanner));
  FRange->OnRangeChange = [this](TFObject* s) { RangeChanged(s); };
  FRange->OnPointData = [this](TFObject* s) { PointData(s); };
  FRange->OnDataChange = [this](TFObject* s) { DataChanged(s); };
  FRange->OnSweepEnd = [this](TFObject* s) { SweepEnded(s); };
  // 5. The calibration and its change hook.
  FCalibr = DisplayServices.MakeCalibration ? DisplayServices.MakeCalibration(*this) : MakeCalibrView();
  if (FCalibr) FCalibr->SetOnChange([this] { CalibrationChanged(); });
  // 6. The trace list.
  if (DisplayServices.MakeTraceList) FMeasureList = DisplayServices.MakeTraceList(*this);
  if (!FMeasureList) FMeasureList = MakeMeasureListView(*this);
  // 8. Timer and graph events.
  FUpdateWatchDog.OnTimer = [this](ovra::platform::TTimer*) { UpdateWatchDogTimer(); };
  FDrawingPlane->OnMouseDown = [this](int b, int s, int x, int y) { TranslateMouseDown(b, s, x, y); };
  FDrawingPlane->OnDblClick = [this] { TranslateDblClick(); };
  // 9. The first trace (S-parameter, format 0, ports 0 and 0).
  FMeasureList->AddMeasurement(0, 0, 0, 0);
}

TRangeView::~TRangeView() {
  try {
    if (FRange) {
      FRange->OnRangeChange = nullptr;
      FRange->OnPointData = nullptr;
      FRange->OnDataChange = nullptr;
      FRange->OnSweepEnd = nullptr;
      TFObject::FreeAndNil(FRange);
    }
  } catch (...) {
  }
  try {
    if (FCalibr) FCalibr->SetOnChange(nullptr);
    FCalibr.reset();
  } catch (...) {
  }
  try {
    FMeasureList.reset();
  } catch (...) {
  }
  for (auto& s : FSubViews) s.reset();
}

void TRangeView::resizeEvent(QResizeEvent*) { FBasePanel->setGeometry(rect()); }

std::string TRangeView::GetCalStatusText() const {
  return FCalStatus >= 0 && FCalStatus <= 4 ? kStatusShort[FCalStatus] : "";
}
std::string TRangeView::GetCalStatusLongText() const {
  return FCalStatus >= 0 && FCalStatus <= 4 ? kStatusLong[FCalStatus] : "";
}
std::string TRangeView::GetMarkerAlignMnemonic() const {
  return MarkerAlign == 0 ? "VERT" : MarkerAlign == 1 ? "HOR" : "NONE";
}

void TRangeView::FireChange() {
  if (OnChange) OnChange(this);
}
void TRangeView::DoChange() { FireChange(); }

// --- Setters -------------------------------------------------------------------

void TRangeView::SetDivisions(int n) {
  n = (n / 2) * 2;
  n = std::clamp(n, 4, 20);
  if (n == Divisions) return;
  Divisions = n;
  RequestRepaint();
  DoChange();
}

std::string TRangeView::SetMarkerAlign(int n) {
  if (n == 1 && !FMeasureList->MarkerCouple())
    return "the read-outs line up horizontally only while the markers are coupled";
  if (n == MarkerAlign) return {};
  MarkerAlign = n;
  RequestRepaint();
  DoChange();
  return {};
}

std::string TRangeView::SetMarkerAlignMnemonic(const std::string& text) {
  std::string u = text;
  for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (u == "VERT") return SetMarkerAlign(0);
  if (u == "HOR") return SetMarkerAlign(1);
  if (u == "NONE") return SetMarkerAlign(2);
  return {};
}

void TRangeView::SetOneMeasurementMarkers(bool on) {
  if (!HasParent() || on == OneMeasurementMarkers) return;
  OneMeasurementMarkers = on;
  RequestRepaint();
  DoChange();
}

void TRangeView::SetShowCaption(bool on) {
  if (!HasParent() || on == ShowCaption) return;
  ShowCaption = on;
  RequestRepaint();
  DoChange();
}

void TRangeView::SetMeasCaption(const std::string& text) {
  MeasCaption = text;
  RequestRepaint();
}

void TRangeView::SetCableType(const std::string& text) {
  if (text == CableType) return;
  CableType = text;
  DoChange();
}

namespace {
// Compared before clamping; stored clamped. A NaN is refused.
bool StoreClamped(double& field, double v, double lo, double hi) {
  if (IsNoData(v) || v == field) return false;
  field = std::clamp(v, lo, hi);
  return true;
}
}  // namespace

void TRangeView::SetVelocityFactor(double v) {
  if (!StoreClamped(VelocityFactor, v, 0.01, 1.0)) return;
  RecalculateAll();
  DoChange();
}
void TRangeView::SetCableLoss(double v) {
  if (!StoreClamped(CableLoss, v, 0.0, 1000.0)) return;
  RecalculateAll();
  DoChange();
}
void TRangeView::SetCableLossFrequency(double mhz) {
  if (!StoreClamped(CableLossFrequency, mhz, 0.001, 10000.0)) return;
  RecalculateAll();
  DoChange();
}
void TRangeView::SetEnableCableLoss(bool on) {
  EnableCableLoss = on;
  RecalculateAll();
  DoChange();
}

void TRangeView::RecalculateAll() {
  for (int i = 0; i < FMeasureList->Count(); ++i) FMeasureList->Recalculate(i);
}

// --- Calibration -----------------------------------------------------------------

void TRangeView::ClearCalibration() {
  if (FCalibr) {
    FCalibr->SetOnChange(nullptr);
    for (int j = 0; j < 16; ++j)
      for (int i = 0; i < 16; ++i) FCalibr->ClearPair(i, j);
    FCalibr->SetOnChange([this] { CalibrationChanged(); });
  }
  CalibrationChanged();
  RequestRepaint();
}

void TRangeView::SaveCalibration(const std::string& fileName) {
  // A channel without a calibration writes no file: the caller hears so
  // instead of a success with nothing on the disk.
  if (!FCalibr || !FCalibr->SaveToFile(fileName))
    OVRA_ABORT("The channel has no calibration to save: \"" + fileName + "\" was not written.", 200);
}

void TRangeView::LoadCalibration(const std::string& fileName) {
  if (!FCalibr) return;
  FCalibr->SetOnChange(nullptr);
  bool usable = false;
  try {
    usable = FCalibr->LoadFromFile(fileName);
  } catch (...) {
    FCalibr->SetOnChange([this] { CalibrationChanged(); });
    CalibrationChanged();
    throw;
  }
  FCalibr->SetOnChange([this] { CalibrationChanged(); });
  CalibrationChanged();
  // A file that is not a calibration (or none of whose blocks could be
  // used) changed nothing: say so instead of reporting a recall.
  if (!usable) OVRA_ABORT("\"" + fileName + "\" holds no usable calibration.", 200);
}

void TRangeView::UpdateCalibrationStatus() {
  const bool correctionOff =
      DisplayServices.CorrectionOff ? DisplayServices.CorrectionOff() : (Calibrator && Calibrator->CorrectionOff());
  if (correctionOff) {
    SetCalibrationStatus(1);
    return;
  }
  if (TCalibr* c = GetCalibr()) FRange->SetCalibration(c);
  bool none = true, extrapolated = false, interpolated = false, exact = false;
  const int n = FRange->Count();
  std::vector<double> cal;
  for (int t = 0; t < FMeasureList->Count() && FCalibr; ++t) {
    if (!FCalibr->PairFrequencies(FMeasureList->RPort(t), FMeasureList->SPort(t), cal)) continue;
    none = false;
    const int m = static_cast<int>(cal.size());
    if (n == 0 || m == 0) {
      interpolated = true;
      continue;
    }
    const double r0 = FRange->Points[0].Frequency;
    const double rn = FRange->Points[static_cast<size_t>(n - 1)].Frequency;
    if (r0 < cal.front() || cal.back() < rn) {
      extrapolated = true;
    } else if (r0 > cal.front() || cal.back() > rn || n != m) {
      interpolated = true;
    } else {
      bool equal = true;
      for (int k = 0; k < n && equal; ++k)
        equal = SameFrequency(FRange->Points[static_cast<size_t>(k)].Frequency, cal[static_cast<size_t>(k)]);
      if (!equal) interpolated = true;
      else if (!interpolated) exact = true;
    }
  }
  (void)exact;
  SetCalibrationStatus(none ? 0 : extrapolated ? 4 : interpolated ? 3 : 2);
}

void TRangeView::SetCalibrationStatus(int status) {
  if (status == FCalStatus) return;
  FCalStatus = status;
  RequestRepaint();
}

void TRangeView::CalibrationChanged() {
  UpdateCalibrationStatus();
  FMeasureList->UpdateSourcePorts();
  if (OnCalibrationChange) OnCalibrationChange(this);
}

// --- Range events ------------------------------------------------------------------

bool TRangeView::Swept() const { return FRange && FRange->Active; }

int TRangeView::ScanListIndex() const {
  TScanner* s = GetScanner();
  if (!s) return 0;
  for (size_t i = 0; i < s->FScanList.size(); ++i)
    if (s->FScanList[i].Range == FRange) return static_cast<int>(i);
  return 0;
}

void TRangeView::RangeChanged(TFObject*) {
  // A channel that is not swept still keeps its traces on the new grid;
  // only the scanner steps are skipped.
  const bool swept = Swept();
  TScanner* s = GetScanner();
  if (swept && s) {
    s->StopSweep();
    s->BuildScanList();
  } else if (s && Calibrator && Calibrator->SweepsCopyOf(FRange)) {
    // A standard (or another one-sweep measurement) is being measured on
    // the points the channel had: its sweep is stopped, naming who changed
    // them, and nothing of it is filed.
    s->StopSweep();
  }
  const int i = ScanListIndex();
  for (int k = 0; k < FMeasureList->Count(); ++k) FMeasureList->UpdateRange(k);
  ShowSweepPosition = true;
  UpdateCalibrationStatus();
  DoChange();
  if (swept && s) {
    s->ResetSweepTime();
    s->PrepareScanItem(i);
    s->StartSweep(i);
  }
}

void TRangeView::RebuildAfterRangeChange() {
  const bool swept = Swept();
  TScanner* s = GetScanner();
  if (swept && s) {
    s->StopSweep();
    s->BuildScanList();
  }
  for (int k = 0; k < FMeasureList->Count(); ++k) FMeasureList->UpdateRange(k);
  const int i = ScanListIndex();
  UpdateCalibrationStatus();
  DoChange();
  if (swept && s && s->FTriggerMode != 0) {
    s->ResetSweepTime();
    s->PrepareScanItem(i);
    s->StartSweep(i);
  }
}

void TRangeView::PointData(TFObject*) {
  for (int k = 0; k < FMeasureList->Count(); ++k) FMeasureList->UpdatePoint(k);
}

void TRangeView::DataChanged(TFObject*) {
  for (int k = 0; k < FMeasureList->Count(); ++k) FMeasureList->SweepDone(k);
  RequestRepaint();
  RecordSweepIfDue();
}

void TRangeView::RecordSweepIfDue() {
  if (!RecorderState) return;
  TScanner* s = GetScanner();
  if (!s || !(s->FTriggerSource == 1 || s->FTriggerMode == 1)) return;
  if (DisplayServices.RecordSweep) DisplayServices.RecordSweep(*this);
  else RecordSweep();
}

void TRangeView::SweepEnded(TFObject*) {
  for (int k = 0; k < FMeasureList->Count(); ++k) FMeasureList->UpdateMarkers(k);
  RequestRepaint();
}

// --- Repaints ---------------------------------------------------------------------

void TRangeView::RequestRepaint() {
  if (!HasParent() || !Visible()) return;
  if (ViewProperties && !ViewProperties->EnableUpdate) return;
  const uint32_t now = ovra::platform::GetTickMs();
  if (static_cast<int32_t>(now - FLastRepaint) <= 40 || QueuePending()) {
    if (!FUpdateWatchDog.Enabled()) {
      FUpdateWatchDog.SetInterval(40);
      FUpdateWatchDog.SetEnabled(true);
    }
    return;
  }
  FUpdateWatchDog.SetEnabled(false);
  FDrawingPlane->InvalidateGraph();
  FLastRepaint = ovra::platform::GetTickMs();
}

void TRangeView::InvalidateGraph() {
  if (HasParent() && Visible()) FDrawingPlane->InvalidateGraph();
}

void TRangeView::RepaintNow() {
  if (HasParent() && Visible()) FDrawingPlane->RepaintGraph();
}

void TRangeView::UpdateWatchDogTimer() {
  FUpdateWatchDog.SetEnabled(false);
  if (HasParent() && Visible()) {
    FDrawingPlane->InvalidateGraph();
    FLastRepaint = ovra::platform::GetTickMs();
  }
}

// --- Graph areas -------------------------------------------------------------------

int TRangeView::GetSubViewCount() const {
  return TraceLayout >= 1 && TraceLayout <= 11 ? kLayoutAreas[TraceLayout] : 1;
}

int TRangeView::GetSubViewIndexOfNumber(int number) const {
  if (TraceLayout < 1 || TraceLayout > 11) return 0;
  return number % kLayoutAreas[TraceLayout];
}

int TRangeView::GetSubViewIndex(const TMeasurement* trace) const {
  return GetSubViewIndexOfNumber(std::max(0, FMeasureList->IndexOf(trace)));
}

void TRangeView::SetTraceLayout(int layout) {
  layout = std::clamp(layout, 0, 11);
  if (layout == TraceLayout) return;
  TraceLayout = layout;
  LayoutSubViews();
  RequestRepaint();
  DoChange();
}

void TRangeView::LayoutSubViews() {
  for (auto& s : FSubViews) s->Traces.clear();
  const int active = FMeasureList->ActiveIndex();
  if (SubViewMaximized) {
    const int a = GetSubViewIndexOfNumber(active);
    TSubView* area = FSubViews[static_cast<size_t>(a)].get();
    area->Traces.push_back(FMeasureList->Item(active));
    area->SelectTraceNumber(active);
    SetActiveSubView(a);
    return;
  }
  const int n = GetSubViewCount();
  for (int k = 0; k < FMeasureList->Count(); ++k)
    FSubViews[static_cast<size_t>(k % n)]->Traces.push_back(FMeasureList->Item(k));
  for (int a = 0; a < n; ++a) FSubViews[static_cast<size_t>(a)]->SelectTraceNumber(active);
  if (ActiveSubView > n - 1) SetActiveSubView(0);
  else if (n == 1) SetActiveSubView(0);
}

void TRangeView::SetActiveSubView(int n) {
  if (n == ActiveSubView || n < 0 || n > 15) return;
  TSubView* area = FSubViews[static_cast<size_t>(n)].get();
  if (area->GetTraceCount() == 0) return;
  ActiveSubView = n;
  const int number = FMeasureList->IndexOf(area->GetTrace(area->GetActiveIndex()));
  if (number >= 0) FMeasureList->SetActive(number);
}

void TRangeView::SetSubViewMaximized(bool on) {
  if (on == SubViewMaximized) return;
  SubViewMaximized = on;
  LayoutSubViews();
  RequestRepaint();
  FMeasureList->UpdateSourcePorts();
  DoChange();
}

void TRangeView::SetSweepMaximizedOnly(bool on) {
  if (on == SweepMaximizedOnly) return;
  SweepMaximizedOnly = on;
  FMeasureList->UpdateSourcePorts();
  DoChange();
}

void TRangeView::TranslateMouseDown(int button, int shift, int x, int y) {
  if (OnMouseDown) OnMouseDown(this, button, shift, x, y);
}

void TRangeView::TranslateDblClick() {
  if (OnDblClick) OnDblClick(this);
}
