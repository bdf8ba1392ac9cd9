#pragma once
// The creation table of the application: every module created in one fixed
// order, each held in its global, and destroyed in reverse order.
//
//   1 LangModule  2 Device  3 Cables  4 Units  5 ViewProperties
//   6 ScannerModule  7 Rsnrpz  8 Visa  9 PowerMeter  10 CalKitsModule
//   11 Calibrator  12 MainFrm  13 GPIB  14 Plugins  15-20 the synthesizer
//   modules  21 ChannelStore  22 HintFrm  23 WaitFrm  24 Intro
//
// Modules of later subsystems are made through the factories of
// AppServices; a row without a factory creates nothing. Before the scanner
// module the simulated analyzers are installed when no USB driver is
// present: the rig file System/SimRig.ini below the program folder when it
// exists, else a default rig of the configured model and count.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/AppServices.h"

namespace ovra::usbsim {
class TSimRig;
}

extern IAppRemoteControl* GPIB;
extern IAppModule* Plugins;
extern IAppModule* HintFrm;
extern IAppModule* WaitFrm;
extern IAppModule* Intro;

class TApplicationModules {
 public:
  struct TRow {
    std::string Name;
    std::function<void()> Create;
    std::function<void()> Destroy;
  };

  TApplicationModules();
  // Destroys what is still created.
  ~TApplicationModules();
  TApplicationModules(const TApplicationModules&) = delete;
  TApplicationModules& operator=(const TApplicationModules&) = delete;

  // Creates the rows in order. An exception ends the creation at its row
  // (the rows before it stay created) and is passed on.
  void CreateAll();
  // Destroys the created rows in reverse order; an exception of one row is
  // shown and the others are still destroyed.
  void DestroyAll();

  std::vector<TRow>& Rows() { return FRows; }
  // Names of the created rows, in creation order.
  const std::vector<std::string>& Created() const { return FCreated; }
  // Called after each row is created or destroyed (tests record the order).
  std::function<void(const std::string& name, bool created)> OnRow;
  // The simulated rig in use (null with a real driver).
  std::shared_ptr<ovra::usbsim::TSimRig> Rig() const { return FRig; }

 private:
  void InstallSimulatorIfNeeded();
  std::vector<TRow> FRows;
  std::vector<std::string> FCreated;
  std::shared_ptr<ovra::usbsim::TSimRig> FRig;
};

// The rig file the program looks for below its folder.
std::string SimulatorRigFile();

// Removes the temporary files that writes cut short at an earlier run (a
// kill, a power loss, a second signal during the end) left in the folders
// the program writes below its program folder (the program folder itself,
// System, State, CalKit, the folders of the file kinds, Record and its
// folders, Plugins): only the safe writer's own temporary files that no
// write holds (platform/SafeFile.h). CreateAll calls it before the first
// module is made. Returns how many were removed.
size_t RemoveStaleWrites();
