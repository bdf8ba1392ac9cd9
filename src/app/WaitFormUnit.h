#pragma once
// The wait form: runs one measurement to completion while the user waits.
//
// ExecuteSweep shows a small modal window (caption, progress gauge,
// Cancel), starts the prepared scan list from item 0 (and triggers it at
// once when the trigger source is the bus), sweeps again until every active
// channel with averaging on has reached its averaging factor, and answers
// true when the measurement completed. Cancel (the key, Escape or the
// control character 3) answers false and counts as a stop of the sweep;
// so does the loss of an analyzer or a power-measuring channel without a
// ready power meter, noticed within one 20 ms tick of the gauge timer, a
// stop of its sweep by anything else (another client's command, a call of
// the bus, the window: the sweep would never complete, or not as the one
// measured), and a failed preparation of the next averaging sweep (nobody
// could cancel a hidden wait otherwise).
//
// The measurement is a wait like every other of the program: it asks the
// one owner of waits (platform/Waits.h). Where it begins inside another's
// wait it gives way there (its road runs it on a stack of its own) and
// goes on at that wait's passes; while it measures it is a running wait,
// inside which a client's wait parks. The program's end (EndWaits) ends it
// as by Cancel.
//
// A call while the form runs a sweep already is refused with "Execution
// error" (200); the running sweep goes on.
//
// The form installs itself as the calibration engine's wait seam
// (CalibrationServices.WaitSweep) and removes itself when it goes. It never
// restores the scanner's sweep-complete handler nor stops the sweep: the
// caller does both whatever the result.
#include <QProgressBar>

#include <memory>
#include <string>

#include "app/AppServices.h"
#include "calibration/CalibrationServices.h"
#include "platform/qt/DialogBase.h"
#include "platform/qt/Panels.h"
#include "platform/qt/SoftKeys.h"
#include "platform/qt/Timers.h"

class TScanner;
class TSweepWatch;
class TFObject;

class TWaitFrm : public ovra::platform::TDialogForm, public IAppModule, public IWaitSweep {
 public:
  explicit TWaitFrm(QWidget* owner = nullptr);
  ~TWaitFrm() override;

  bool ExecuteSweep(const std::string& caption, bool hideProgress) override;
  void ArrangeControls();
  void SweepComplete(TFObject* sender);
  void IndicationTimerTimer();
  // Ends the measurement unfinished: a stop of it by whoever acts now (a
  // person at the window, a client's preset), which the waits on the sweep
  // learn.
  void Cancel();

  ovra::platform::TLabelPanel* TopPanel;
  QProgressBar* ProgressBar;
  ovra::platform::TSoftButton* btCancel;
  ovra::platform::TTimer IndicationTimer;

  bool FHideProgress = false;
  // Gauge updates made (the hidden form makes none).
  int GaugeUpdates() const { return FGaugeUpdates; }

 private:
  void FormShow();
  void SetGauge(int value);
  int FGaugeUpdates = 0;
  // Watches the sweep from its start: any stop ends the measurement.
  std::unique_ptr<TSweepWatch> FWatch;
};

extern TWaitFrm* WaitFormInstance;

// The creation-table factory of row 23.
std::unique_ptr<IAppModule> MakeWaitForm();
