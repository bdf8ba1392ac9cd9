#pragma once
// The whole program started for a benchmark: its own program and lock
// folders, fresh service tables, the application's modules, and events
// pumped until the main window is ready.
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "BenchProgramSupport.h"
#include "app/AppModules.h"
#include "app/MainForm.h"
#include "channel/ChannelServices.h"
#include "engine/EngineServices.h"
#include "platform/NamedLock.h"
#include "platform/Paths.h"

namespace bench_program {

struct TStartOptions {
  // The prefix of the folders made below /tmp.
  std::string Name{};
  // Written as System/Setup.dat when not empty (model, analyzer count).
  std::string Setup{};
  // Runs before the modules are made (the SCPI module, the dialog factory).
  std::function<void()> Install{};
  // The channel window that must exist before the program counts as started.
  int Window = 0;
};

struct TStartedProgram {
  std::unique_ptr<TApplicationModules> Modules;
  std::string Folder;  // the program folder, with a trailing '/'
};

inline TStartedProgram StartProgram(const TStartOptions& options) {
  App();
  TStartedProgram p;
  p.Folder = TempFolder(("/tmp/" + options.Name + "_XXXXXX").c_str());
  ovra::platform::SetProgramFolder(p.Folder);
  ovra::platform::SetNamedLockFolder(TempFolder(("/tmp/" + options.Name + "_locks_XXXXXX").c_str()));
  if (!options.Setup.empty()) {
    ovra::platform::ForceDirectories(p.Folder + "System");
    FILE* f = std::fopen((p.Folder + "System/Setup.dat").c_str(), "wb");
    if (!f) std::abort();
    std::fputs(options.Setup.c_str(), f);
    std::fclose(f);
  }
  ChannelServices = TChannelServices{};
  EngineServices = TEngineServices{};
  if (options.Install) options.Install();
  p.Modules = std::make_unique<TApplicationModules>();
  p.Modules->CreateAll();
  const int window = options.Window;
  PumpUntil([window] { return MainFrm->GetRangeView(window) != nullptr && MainFrm->FReady; });
  return p;
}

}  // namespace bench_program
