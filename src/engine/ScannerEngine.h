#pragma once
// Creating the one measurement engine and reaching it.
#include "engine/ScannerUnit.h"

// Installs the engine's factory into the scanner data module
// (TScannerModule::SetEngineFactory); the application calls it once before
// the module is created.
void InstallScannerEngine();

// The engine the scanner data module holds; null before it exists.
TScanner* GetScanner();

// The ports of every channel the program has: one for each configured
// analyzer, connected yet or not (the analyzers connect one after the
// other, and one may be unplugged for a while), and one for each analyzer
// connected beyond them: 1..16.
int32_t ProgramPortCount();
