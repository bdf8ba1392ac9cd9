/*
 * Routes the procedures' status texts to the shell's panel and brackets each run with two guards.
 * AutoOrient shows the nesting: TSweepPause is built first and TECalProcedureScope second, so on
 * exit the module kit is removed before the sweep handler and scan list come back. The last error
 * is shared by all procedures.
 */
#include "calibration/Tavex/ECalProcedure.h"

#include "calibration/CalibratorDM.h"
#include "calibration/Tavex/ECalServices.h"
#include "calkit/CalKitsDM.h"
#include "core/LanguageDM.h"
#include "platform/Clock.h"
#include "platform/Waits.h"

namespace ecal_procedure {

void ShowProgress(const std::string& text) {
  if (IECalShell* shell = ECalServices.Shell) shell->SetECalState(false, TLangModule::Translate(text));
}

namespace {
std::string g_lastError;
}  // namespace

void ShowError(const std::string& text) {
  // Stored untranslated and before the shell is looked up, so LastError works even when no panel
  // exists.
  g_lastError = text;
  if (IECalShell* shell = ECalServices.Shell) shell->SetECalState(true, TLangModule::Translate(text));
  StartECalStateTimer();
}

const std::string& LastError() { return g_lastError; }

void ClearLastError() { g_lastError.clear(); }

void HideState() {
  if (IECalShell* shell = ECalServices.Shell) shell->HideECalState();
}

void ProcessMessages() { ovra::platform::LetOtherWorkRun(); }

bool OneSweepRunning() { return Calibrator && Calibrator->OneSweepBusy(); }

TScanner* Scanner() { return TCalibrator::GetScanner(); }

// FRestart is settled here, so a trigger mode changed during the procedure does not alter the
// restart.
TSweepPause::TSweepPause(TScanner& scanner, bool alwaysRestart)
    : FScanner(scanner), FSaved(std::move(scanner.OnSweepComplete)), FRestart(alwaysRestart || scanner.FTriggerMode != 0) {
  FScanner.OnSweepComplete = nullptr;
  FScanner.StopSweep();
}

TSweepPause::~TSweepPause() {
  // Runs while an exception may be under way: nothing may leave here.
  try {
    FScanner.StopSweep();
    FScanner.OnSweepComplete = std::move(FSaved);
    FScanner.BuildScanList();
    FScanner.PrepareScanItem(0);
    if (FRestart) FScanner.StartSweep(0);
  } catch (...) {
  }
}

}  // namespace ecal_procedure

// FTurn is taken before the body runs. If that raises, neither body nor destructor executes, and
// the running procedure's flags and error text stay untouched.
TECalProcedureScope::TECalProcedureScope(TECal& ecal) : FECal(ecal), FTurn(Calibrator) {
  ecal_procedure::ClearLastError();
  FECal.ProcedureRunning = true;
  FECal.FKitAdded = false;
  FECal.FKitRemovalDeferred = false;
}

TECalProcedureScope::~TECalProcedureScope() {
  FECal.ProcedureRunning = false;
  // Read before both flags are cleared. FTurn is released only after this body, so the kit goes
  // while the turn is still held.
  const bool remove = FECal.FKitAdded || FECal.FKitRemovalDeferred;
  FECal.FKitAdded = false;
  FECal.FKitRemovalDeferred = false;
  if (remove && CalKitsModule && CalKitsModule->Kits) {
    try {
      CalKitsModule->Kits->RemoveECalKit();
    } catch (...) {
    }
  }
}
