// The remote commands served so far, on the running program (simulated
// analyzers, real main window and channels).
#include "ScpiCoverageUnits.h"
#include "ScpiProgramSupport.h"
#include "app/MainForm.h"
#include "engine/ScannerUnit.h"
#include "hardware/DeviceDM.h"

using namespace scpi_test;

// Every unit built from the table, in a fresh session on the fresh
// instrument: a query answers one line, a setting none, both without an
// error.
TEST_F(ScpiProgramTest, EveryUnitOnTheRunningInstrument) {
  ASSERT_NE(ShellServices.Shell, nullptr);
  CheckEveryUnit({0});
}

TEST_F(ScpiProgramTest, IdentityResetAndErrorsOnTheRunningInstrument) {
  TClient& c = Connect();
  ASSERT_NE(::Device, nullptr);
  EXPECT_EQ(c.Query("*IDN?"), ::Device->IdentityString());
  // The instrument sweeps continuously; a reset presets it and leaves the
  // trigger in hold.
  ASSERT_TRUE(Until([] { return MainFrm->FReady; }));
  ASSERT_TRUE(SweepsMore(1));
  c.Write("*RST;*OPC\n");
  EXPECT_TRUE(c.Errors().empty());
  EXPECT_EQ(GetScanner()->FTriggerMode, 0);
  // A header that matches nothing leaves its error, read back in order.
  c.Write("BOGUS:HEADER 1\n");
  EXPECT_EQ(c.Query("SYST:ERR?").rfind("-1", 0), 0u) << c.Lines().back();
  EXPECT_EQ(c.Query("SYST:ERR?"), "0, No error");
  // Two clients keep their own queues.
  TClient& d = Connect();
  d.Write("NOTHING\n");
  EXPECT_EQ(c.Query("SYST:ERR?"), "0, No error");
  EXPECT_NE(d.Query("SYST:ERR?"), "0, No error");
}
