#pragma once
// The scanner data module: owns the one measurement engine for the whole
// run.
//
// The engine itself belongs to the measurement-engine library; this module
// reaches it through IScannerEngine, the part of the engine the hardware
// layer calls, and creates it through the factory the engine installs.
#include <functional>
#include <memory>
#include <string>

class TScannerModule;

// What the hardware layer asks of the measurement engine.
class IScannerEngine {
 public:
  virtual ~IScannerEngine() = default;
  // Hardware version the engine read from the analyzer of a slot.
  virtual int GetHardwareVersion(int slot) = 0;
  // Serial number of the analyzer of a slot, eight digits ("%08lu").
  virtual std::string GetDeviceSerialText(int slot) = 0;
  virtual bool AllDevicesConnected() = 0;
  virtual void DisconnectAll() = 0;
  virtual void ConnectNext() = 0;
};

using ScannerEngineFactory = std::function<std::unique_ptr<IScannerEngine>(TScannerModule& owner)>;

class TScannerModule {
 public:
  TScannerModule();
  ~TScannerModule();
  TScannerModule(const TScannerModule&) = delete;
  TScannerModule& operator=(const TScannerModule&) = delete;

  // Creates the engine (through the installed factory; none: no engine).
  void DataModuleCreate();
  // Deletes the engine and clears the pointer.
  void DataModuleDestroy();

  // The engine's factory, installed by the engine library before the
  // module is created.
  static void SetEngineFactory(ScannerEngineFactory factory);

  IScannerEngine* Scanner = nullptr;

 private:
  std::unique_ptr<IScannerEngine> FScanner;
};

extern TScannerModule* ScannerModule;
