// The main window's orderly end, the restart on new hardware, the preset,
// and the end of the desktop session.

#include <exception>
#include <string>
#include <vector>

#include "app/AppModules.h"
#include "app/ChannelStoreDM.h"
#include "app/EndSession.h"
#include "app/MainForm.h"
#include "app/WaitFormUnit.h"
#include "calibration/CalibratorDM.h"
#include "calibration/Tavex/ECalUnit.h"
#include "calkit/CalKitsDM.h"
#include "channel/Range.h"
#include "core/FastIni.h"
#include "core/LanguageDM.h"
#include "core/ProcessHelpers.h"
#include "core/SettingsWriteLog.h"
#include "display/RangeViewFrame.h"
#include "display/ViewPropertiesDM.h"
#include "engine/EngineServices.h"
#include "engine/ScannerEngine.h"
#include "hardware/DeviceDM.h"
#include "hardware/PowerMeter.h"
#include "platform/Paths.h"
#include "platform/SafeFile.h"
#include "platform/Waits.h"
#include "platform/qt/MessageBoxes.h"

using ovra::platform::MessageBoxes;

void TMainFrm::RunShutdownStep(const char* step, const std::function<void()>& fn) {
  // A failing step is reported; the routine goes on with the next one, so
  // the analyzers are still disconnected before the windows are freed.
  try {
    if (OnShutdownStep) OnShutdownStep(step);
    fn();
  } catch (const std::exception& e) {
    MessageBoxes().ShowError(std::string(e.what()).empty() ? std::string("Shutdown step failed: ") + step
                                                           : std::string(e.what()));
  } catch (...) {
    MessageBoxes().ShowError(std::string("Shutdown step failed: ") + step);
  }
}

void TMainFrm::Shutdown() {
  if (FShuttingDown) return;
  FShuttingDown = true;
  // Work that waits on a stack of its own (a client's acquisition or call
  // that began inside another's wait) ends now, while everything it uses
  // is still there: its waits end as cut short by the end.
  ovra::platform::FinishWaitWorks();
  // Automation clients are refused from here on: nothing may reach the
  // modules while they are taken down.
  if (AppServices.AutomationShutdown) AppServices.AutomationShutdown();
  FDelayCreateView.SetEnabled(false);
  RunShutdownStep("PowerMeter.Close", [] {
    if (PowerMeter) PowerMeter->Close();
  });
  RunShutdownStep("StatusTimer", [this] {
    if (FStatusTimer) {
      FStatusTimer->SetEnabled(false);
      FStatusTimer->OnTimer = nullptr;
      FStatusTimer.reset();
    }
  });
  RunShutdownStep("Autosave", [this] {
    const std::string file = GetExeFolder() + "State/Autosave.cfg";
    if (Device && Device->ModelChanged) {
      // Its channels belong to the other model.
      if (!ovra::platform::DeleteFileIfExists(file)) throw EFileError("Cannot delete " + file);
    } else if (Device && Device->AutoSave && FViews[0]) {
      SaveState("Autosave.cfg");
    }
  });
  // Where a test asks for it, the end stands still here (EndSession.h).
  HoldOrderedEndWhereAsked();
  RunShutdownStep("Closures", [this] {
    if (CalKitsModule) CalKitsModule->OnChange = nullptr;
    if (Calibrator) {
      Calibrator->OnChange = nullptr;
      Calibrator->OnCorrectionChange = nullptr;
      Calibrator->OnFactoryCalRead = nullptr;
    }
    if (FECal) {
      FECal->OnChange = nullptr;
      ECal = nullptr;
      // A procedure of the module may be under way below this end (a
      // remote client's calibration, met by a close another client asked
      // for): it still uses the object until it returns, and the object
      // then goes with the main window.
      if (!FECal->ProcedureRunning) FECal.reset();
    }
    if (pnGraphArea) pnGraphArea->removeEventFilter(this);
    if (ViewProperties) ViewProperties->OnChange = nullptr;
    if (ChannelStore) ChannelStore->OnChange = nullptr;
  });
  RunShutdownStep("GPIB.SaveSetup", [this] {
    // The delayed start-up reads the remote-control settings along with
    // the channel windows; before that there is nothing of them to write
    // (the module's defaults would replace the user's settings).
    if (GPIB && FViews[0]) GPIB->SaveSetup();
  });
  RunShutdownStep("CalKitsModule.SaveKits", [] {
    std::vector<std::string> failures;
    if (!CalKitsModule || CalKitsModule->SaveKits(&failures)) return;
    // Each file that could not be written or deleted, with the reason; the
    // file of such a kit stays as it was.
    std::string text = "The calibration kits could not be saved; each file named below stays as it was.";
    for (const std::string& why : failures) text += "\n" + why;
    throw EFileError(text);
  });
  RunShutdownStep("ViewProperties.SaveSetup", [] {
    if (ViewProperties) ViewProperties->SaveSetup();
  });
  RunShutdownStep("Device.Save", [] {
    if (Device) Device->Save();
  });
  RunShutdownStep("PowerMeter.SaveSettings", [] {
    if (PowerMeter) PowerMeter->SaveSettings();
  });
  RunShutdownStep("SavedPathes", [this] {
    try {
      SaveFolders();
    } catch (const std::exception& e) {
      NoteSettingsNotWritten(e.what());
    }
  });
  RunShutdownStep("Settings.Report", [] {
    // The modules keep going when their settings cannot be written; the
    // user hears of it once, before the program ends.
    const std::vector<std::string> reasons = TakeSettingsNotWritten();
    if (reasons.empty()) return;
    std::string text = "The settings were not saved; the next start uses the settings saved before.";
    for (const std::string& r : reasons) text += "\n" + r;
    ovra::platform::ReportProblem(text);
  });
  RunShutdownStep("Scanner.Events", [] {
    if (TScanner* s = GetScanner()) {
      s->OnChange = nullptr;
      s->OnLoading = nullptr;
      s->OnConnect = nullptr;
      s->OnDisconnect = nullptr;
      s->OnSyncError = nullptr;
      s->OnSyncDone = nullptr;
      s->OnSweepComplete = nullptr;
      s->OnScanListChange = nullptr;
      s->OnMissingAnalyzers = nullptr;
    }
  });
  RunShutdownStep("Scanner.DisconnectAll", [] {
    if (Device) Device->KeepIdentity();
    if (TScanner* s = GetScanner()) {
      s->StopSweep();
      s->DisconnectAll();
    }
  });
  RunShutdownStep("Views", [this] {
    for (auto& v : FViews) {
      if (!v) continue;
      v->OnChange = nullptr;
      v->OnCalibrationChange = nullptr;
      v->OnMouseDown = nullptr;
      v->OnDblClick = nullptr;
      if (v->GetRange()) v->GetRange()->OnBeep = nullptr;
      TRangeView* doomed = v;
      v = nullptr;
      delete doomed;
    }
    // The scan list must not keep the freed channels.
    if (TScanner* s = GetScanner()) s->BuildScanList();
  });
}

void TMainFrm::FormCloseQuery(bool& canClose) {
  canClose = FStarted;
  if (canClose) Shutdown();
}

void TMainFrm::CloseForRestart() {
  FStarted = true;
  close();
}

void TMainFrm::NewHardwareDetected() {
  MessageBoxes().ShowMessage(TLangModule::Translate("New network analyzer hardware detected.\nRestarting the program..."),
                             "");
  const bool started = Restart ? Restart() : false;
  if (started) {
    CloseForRestart();
  } else {
    MessageBoxes().ShowMessage(TLangModule::Translate("Restarting is Fail"), TLangModule::Translate("Error!"));
    UpdateStatusBar();
    UpdateRevisionsPanel();
  }
}

void TMainFrm::Preset() {
  const bool was = FLoadingState;
  FLoadingState = true;
  struct TRestore {
    TMainFrm* F;
    bool Was;
    ~TRestore() { F->FLoadingState = Was; }
  } restore{this, was};
  // A measurement under the wait form (a remote client's calibration, met
  // by another client's reset) relies on the sweep-complete handler the
  // preset replaces: it is cancelled, so that it ends with nothing filed and
  // puts the scanner back when its loop returns.
  if (WaitFormInstance && WaitFormInstance->IsModal()) WaitFormInstance->Cancel();
  TScanner* s = GetScanner();
  if (s) s->StopSweep();
  if (Calibrator) Calibrator->Preset();
  if (s) {
    // A calibration may have left another handler installed.
    s->OnSweepComplete = [this](TFObject*) { ovra::platform::RunGuarded([this] { SweepCompleted(); }); };
    if (s->FStandby) {
      s->SetStandby(false);
      s->WaitDevice(700, 0);
    }
  }
  LoadState("");
}
