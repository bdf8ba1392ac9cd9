#pragma once
// One channel window. It owns the channel's sweep model (TMultyRange, a
// child of the one scanner), its calibration and its trace list, and sixteen
// graph areas shown through its graph frame. It follows the range's events:
// a rebuilt point grid, a point, complete data and a batch of replies update
// every trace; repaints are throttled to one per 40 ms.
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "display/DisplayServices.h"
#include "display/SubView.h"
#include "platform/qt/Timers.h"

class TMultyRange;
class TDrawingPlane;
class TFObject;

class TRangeView : public QWidget {
 public:
  using TNotifyEvent = std::function<void(void* sender)>;
  using TMouseEvent = std::function<void(TRangeView* sender, int button, int shift, int x, int y)>;
  using TViewEvent = std::function<void(TRangeView* sender)>;

  explicit TRangeView(QWidget* owner = nullptr);
  ~TRangeView() override;
  TRangeView(const TRangeView&) = delete;
  TRangeView& operator=(const TRangeView&) = delete;

  int Tag = 0;
  std::string Name() const { return objectName().toStdString(); }
  void SetName(const std::string& name) { setObjectName(QString::fromStdString(name)); }
  // The window's own Visible property.
  bool Visible() const { return !isHidden(); }
  bool HasParent() const { return parentWidget() != nullptr; }

  // --- Accessors -------------------------------------------------------------
  TMultyRange* GetRange() const { return FRange; }
  TCalibr* GetCalibr() const { return FCalibr ? FCalibr->Calibr() : nullptr; }
  IViewCalibration* GetCalibration() const { return FCalibr.get(); }
  IViewTraceList& Traces() const { return *FMeasureList; }
  TDrawingPlane* DrawingPlane() const { return FDrawingPlane; }
  int GetCalStatus() const { return FCalStatus; }
  std::string GetCalStatusText() const;
  std::string GetCalStatusLongText() const;
  std::string GetMarkerAlignMnemonic() const;
  uint32_t LastRepaint() const { return FLastRepaint; }
  ovra::platform::TTimer& UpdateWatchDog() { return FUpdateWatchDog; }

  // --- Setters -----------------------------------------------------------------
  void SetDivisions(int n);
  // 0 vertical, 1 horizontal, 2 none. The read-outs line up horizontally
  // only while the markers are coupled: 1 without is refused and the
  // reason returned; empty when taken. The mnemonics "VERT", "HOR", "NONE"
  // (any case) do the same; another text changes nothing.
  std::string SetMarkerAlign(int n);
  std::string SetMarkerAlignMnemonic(const std::string& text);
  void SetOneMeasurementMarkers(bool on);
  void SetShowCaption(bool on);
  void SetMeasCaption(const std::string& text);
  void SetCableType(const std::string& text);
  void SetVelocityFactor(double v);
  void SetCableLoss(double v);
  void SetCableLossFrequency(double mhz);
  void SetEnableCableLoss(bool on);
  void RecalculateAll();

  // --- Calibration ---------------------------------------------------------------
  void ClearCalibration();
  void SaveCalibration(const std::string& fileName);
  void LoadCalibration(const std::string& fileName);
  void UpdateCalibrationStatus();
  void CalibrationChanged();
  void SetCalibrationStatus(int status);

  // --- Range events ------------------------------------------------------------------
  void RangeChanged(TFObject* sender);
  void PointData(TFObject* sender);
  void DataChanged(TFObject* sender);
  void SweepEnded(TFObject* sender);
  void RebuildAfterRangeChange();
  void RecordSweepIfDue();

  // --- State section and sweep recording (RangeViewState.cpp) ----------------
  // Writes the channel as section `section` of the store: the display and
  // cable keys, the trace list, the range (section + "Range") and, by save
  // type (0 state, 1 + calibration, 2 + trace data, 3 all), the binary
  // values "RangeData"/"CalData" + r x 100 + s of the port pairs.
  void SaveToIni(class TCustomIniFile* ini, const std::string& section, int saveType);
  // Reads it back and rebuilds the channel. Values are brought into range
  // (divisions 4..20, trace layout 0..11, cable values to the setters'
  // limits); the calibration hook is re-attached on every path.
  void LoadFromIni(class TCustomIniFile* ini, const std::string& section, int saveType);
  // False when a calibration block that LoadFromIni would read from the
  // section is damaged (its CRC or its length does not check): a state
  // reader asks before it changes anything.
  static bool CalibrationBlocksIntact(class TCustomIniFile& ini, const std::string& section, int saveType);
  // Writes the current sweep as the next numbered file of the recorder's
  // type below the program folder's Record folder. A file the recorder
  // cannot write (a two-port file on a channel of one port, a write error)
  // switches it off: the reason is kept in RecorderError and reported
  // through the shell (IViewShell::ReportSweepError). A refused file makes
  // no folder.
  void RecordSweep();
  // The number of the next record file in folder that matches mask (for
  // example "ch3_?????.csv"): one above the highest; after 99998 the lowest
  // number not in use. Names whose five characters are not digits are
  // skipped.
  int GetNextRecordNumber(const std::string& folder, const std::string& mask);

  // --- Repaints ---------------------------------------------------------------------
  void RequestRepaint();
  void RepaintNow();
  // Invalidates the graph (painted at the next paint cycle) when the window
  // has a parent and is shown, whether repaints are enabled or not; nothing
  // while the main window rebuilds its state.
  void InvalidateGraph();
  void UpdateWatchDogTimer();

  // --- Graph areas -------------------------------------------------------------------
  int GetSubViewCount() const;
  int GetSubViewIndex(const TMeasurement* trace) const;
  int GetSubViewIndexOfNumber(int number) const;
  TSubView* GetSubView(int i) const { return FSubViews[static_cast<size_t>(i) & 15u].get(); }
  void SetTraceLayout(int layout);
  void LayoutSubViews();
  void SetActiveSubView(int n);
  void SetSubViewMaximized(bool on);
  void SetSweepMaximizedOnly(bool on);

  // Fires OnChange with this window as sender (the trace list calls it).
  void FireChange();
  void TranslateMouseDown(int button, int shift, int x, int y);
  void TranslateDblClick();

  // --- Fields --------------------------------------------------------------------------
  bool ShowSweepPosition = true;
  bool OneMeasurementMarkers = false;
  int Divisions = 10;
  std::string MeasCaption;
  bool ShowCaption = false;
  int MarkerAlign = 2;
  int TraceLayout = 0;
  int ActiveSubView = 0;
  bool SubViewMaximized = false;
  bool SweepMaximizedOnly = false;
  std::string CableType = "...";
  double VelocityFactor = 1.0;
  double CableLoss = 0.0;
  double CableLossFrequency = 1000.0;
  bool EnableCableLoss = false;
  bool RecorderState = false;
  int RecorderType = 1;
  int RecorderUnit = 0;
  int RecorderFormat = 0;
  // Why the recorder switched itself off last ("Recording failed on channel
  // n: ..."); empty when it did not, or once it records again. A remote
  // client reading the recorder's state takes it (the automation member of
  // the state).
  std::string RecorderError;
  TNotifyEvent OnChange;
  TNotifyEvent OnCalibrationChange;
  // The frame's own mouse events, set by the main window.
  TMouseEvent OnMouseDown;
  TViewEvent OnDblClick;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  // Position of this channel's item in the scanner's scan list; 0 when none.
  int ScanListIndex() const;
  bool Swept() const;
  void DoChange();

  TMultyRange* FRange = nullptr;
  std::unique_ptr<IViewCalibration> FCalibr;
  int FCalStatus = 0;
  std::unique_ptr<IViewTraceList> FMeasureList;
  uint32_t FLastRepaint = 0;
  std::array<std::unique_ptr<TSubView>, 16> FSubViews;
  QWidget* FBasePanel = nullptr;
  TDrawingPlane* FDrawingPlane = nullptr;
  ovra::platform::TTimer FUpdateWatchDog;
};
