#pragma once
// What the module procedures (calibration, orientation, confidence check)
// share: the status panel, the scope that marks a procedure as running,
// and the pause of the channels' sweeping around a procedure.
//
// GUI thread only.
#include <string>

#include "calibration/CalibratorDM.h"
#include "calibration/Tavex/ECalUnit.h"
#include "engine/ScannerUnit.h"

namespace ecal_procedure {

// The module panel with a translated progress text (grey).
void ShowProgress(const std::string& text);
// The module panel with a translated error text (alert colour); the error
// timer hides it 10 s later. The text is kept as the last error of the
// procedure that runs (LastError).
void ShowError(const std::string& text);
// The error text the running (or the last) procedure showed; empty when it
// showed none. A procedure clears it as it starts.
const std::string& LastError();
void ClearLastError();
void HideState();
// Lets the GUI process what is pending (the panel is painted before a read):
// a pass of a running wait, or a turn given way inside work of its own.
void ProcessMessages();
// A measurement of the calibration data module or a module procedure
// holds the turn (TCalibrator::OneSweepBusy).
bool OneSweepRunning();
// Channel and analyzer port indexes 0..15.
inline bool ValidIndex(int i) { return i >= 0 && i < 16; }
// The scanner, or null before it exists.
TScanner* Scanner();

// Detaches the scanner's sweep-complete handler, remembers whether the
// trigger mode is hold and stops the sweep; on every exit stops the sweep
// again, gives the handler back, rebuilds the scan list, prepares item 0
// and starts the sweep unless the trigger mode was hold (always, when
// asked for).
class TSweepPause {
 public:
  TSweepPause(TScanner& scanner, bool alwaysRestart);
  ~TSweepPause();
  TSweepPause(const TSweepPause&) = delete;
  TSweepPause& operator=(const TSweepPause&) = delete;

 private:
  TScanner& FScanner;
  TScanner::TNotifyEvent FSaved;
  bool FRestart;
};

}  // namespace ecal_procedure

// Marks a procedure as running: it holds the calibration data module's
// turn (raising "Execution error" (200) when that is held), so that every
// other measurement and procedure is refused, and the module's switching
// and settings are refused too; the procedure lends the turn to its own
// standards (TOneSweepLoan). On exit it gives both back and removes the
// module kit when the procedure added it or the module was lost meanwhile
// (the previous kit selection comes back).
class TECalProcedureScope {
 public:
  explicit TECalProcedureScope(TECal& ecal);
  ~TECalProcedureScope();
  TECalProcedureScope(const TECalProcedureScope&) = delete;
  TECalProcedureScope& operator=(const TECalProcedureScope&) = delete;

 private:
  TECal& FECal;
  TOneSweepTurn FTurn;
};
