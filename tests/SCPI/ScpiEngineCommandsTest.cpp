// The common commands that reach the measurement engine: "*RST" puts the
// trigger in hold after the preset, "*TRG" triggers only with the bus
// source.
#include <gtest/gtest.h>

#include "../engine/EngineTestSupport.h"
#include "ScpiSessionSupport.h"
#include "hardware/ScannerDM.h"

using namespace scpi_test;

namespace {

class ScpiEngineCommands : public engine_test::EngineTest {
 protected:
  ScpiEngineCommands() : Scope(&Shell), SavedModule(::ScannerModule) {
    Module.Scanner = Scan.get();
    ::ScannerModule = &Module;
  }
  ~ScpiEngineCommands() override {
    Module.Scanner = nullptr;
    ::ScannerModule = SavedModule;
  }

  TFakeShell Shell;
  TShellScope Scope;
  TScannerModule Module;
  TScannerModule* SavedModule;
  TClient A;
};

}  // namespace

TEST_F(ScpiEngineCommands, ResetPresetsThenHolds) {
  Scan->SetTriggerMode(2);
  int presets = 0;
  Shell.OnPreset = [&] {
    ++presets;
    EXPECT_EQ(Scan->FTriggerMode, 2) << "the preset runs first";
  };
  A.Write("*RST\n");
  EXPECT_EQ(presets, 1);
  EXPECT_EQ(Scan->FTriggerMode, 0);
  EXPECT_TRUE(A.Errors().empty());
}

TEST_F(ScpiEngineCommands, TriggerOnlyWithTheBusSource) {
  for (int32_t source : {0, 1, 2}) {
    Scan->FTriggerSource = source;
    A.Write("*TRG\n");
    EXPECT_TRUE(A.Errors().empty()) << source;
    EXPECT_EQ(Scan->GetSweepState(), 0) << "no analyzer connected: nothing starts";
  }
}
