/*
 * Keeps one engine factory for the whole process and uses it to build and tear down the module's
 * engine. SetEngineFactory has to run before DataModuleCreate, or Scanner stays null.
 */
#include "hardware/ScannerDM.h"

#include <mutex>

#include "platform/qt/QtGuiThread.h"

TScannerModule* ScannerModule = nullptr;

namespace {
std::mutex g_factoryMutex;
ScannerEngineFactory g_factory;
}  // namespace

void TScannerModule::SetEngineFactory(ScannerEngineFactory factory) {
  std::lock_guard<std::mutex> lock(g_factoryMutex);
  g_factory = std::move(factory);
}

TScannerModule::TScannerModule() = default;

TScannerModule::~TScannerModule() { DataModuleDestroy(); }

void TScannerModule::DataModuleCreate() {
  // Device notifications and the transports' messages reach the GUI thread
  // through the application's event loop.
  ovra::platform::InstallQtGuiPoster();
  ScannerEngineFactory factory;
  {
    // Copied out so that the lock is not held while the factory runs.
    std::lock_guard<std::mutex> lock(g_factoryMutex);
    factory = g_factory;
  }
  if (factory && !FScanner) {
    FScanner = factory(*this);
    Scanner = FScanner.get();
  }
}

void TScannerModule::DataModuleDestroy() {
  FScanner.reset();
  Scanner = nullptr;
}
