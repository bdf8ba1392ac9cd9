#pragma once
// Creating the one measurement engine and reaching it.
#include "engine/ScannerUnit.h"

// Installs the engine's factory into the scanner data module
// (TScannerModule::SetEngineFactory); the application calls it once before
// the module is created.
void InstallScannerEngine();

// The engine the scanner data module holds; null before it exists.
TScanner* GetScanner();
