#pragma once
// The application-wide kit module: owns the kit list, holds the system
// impedance and announces every change of a standard, a kit, the list or
// its own settings through OnChange.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "calkit/CalKit.h"

class TCalKitsModule {
 public:
  // Sender: the standard, kit, list or module that changed.
  using TChangeEvent = std::function<void(void* sender)>;

  // System impedance 50 ohm and no kit list yet; DataModuleCreate builds it.
  TCalKitsModule();
  ~TCalKitsModule();
  TCalKitsModule(const TCalKitsModule&) = delete;
  TCalKitsModule& operator=(const TCalKitsModule&) = delete;

  // Builds the 50 kits of the built-in table, selects kit 0, then lays the
  // per-kit files of the CalKit folder over them.
  void DataModuleCreate();
  // Nothing: kits are saved by SaveKits at shutdown.
  void DataModuleDestroy() {}

  // Writes the file of every kit that differs from its built-in state and
  // deletes the files of those that do not, except the files start-up
  // refused or read as a kit as built in, while their kits stay so. False
  // when a file could not be written or deleted (the others are still
  // written; an old file stays as it was), with failures (when given)
  // holding the reason of each, the file named in it.
  bool SaveKits(std::vector<std::string>* failures = nullptr);
  // The messages of the per-kit files that start-up refused (cut short,
  // damaged, unreadable or holding no kit), each once: the main window
  // shows them when it is up.
  std::vector<std::string> TakeRefusedFileMessages();
  // Restores the selected kit; a user kit gives way to kit 0.
  void ResetSelectedKit();
  // Clamped to 0.001 .. 10000 ohm.
  void SetSystemZ0(double impedance);

  // Fills the kit list with the built-in table and selects kit 0.
  void CreateBuiltInKits();

  // Fires OnChange when it is assigned.
  void Fire(void* sender) {
    if (OnChange) OnChange(sender);
  }

  double SystemZ0 = 50.0;
  TCalKits* Kits = nullptr;
  TChangeEvent OnChange;

 private:
  std::unique_ptr<TCalKits> FKits;
  std::vector<std::string> FRefusedMessages;
  // The kits whose files the start found and left them as built in.
  std::vector<int> FKeptFiles;
};

// The one instance (created at start-up); nullptr before and after.
extern TCalKitsModule* CalKitsModule;

// The system impedance of CalKitsModule (50 ohm while there is none).
inline double CurrentSystemZ0() { return CalKitsModule ? CalKitsModule->SystemZ0 : 50.0; }
