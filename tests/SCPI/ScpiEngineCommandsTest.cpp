// The common commands that reach the measurement engine: "*RST" puts the
// trigger in hold after the preset, "*TRG" triggers only with the bus
// source, and says so where it cannot.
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

// On the internal and external sources "*TRG" does nothing and says
// nothing; on the bus source a trigger that cannot be taken (no analyzer
// connected) is refused.
TEST_F(ScpiEngineCommands, TriggerOnlyWithTheBusSource) {
  struct TCase {
    int32_t Source;
    std::vector<std::string> Errors;
  };
  const TCase cases[] = {{0, {}}, {1, {}}, {2, {"-211, Trigger ignored"}}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Source);
    A.Session->ClearErrorQueue();
    Scan->FTriggerSource = c.Source;
    A.Write("*TRG\n");
    EXPECT_EQ(A.Errors(), c.Errors);
    EXPECT_EQ(Scan->GetSweepState(), 0) << "no analyzer connected: nothing starts";
  }
}
