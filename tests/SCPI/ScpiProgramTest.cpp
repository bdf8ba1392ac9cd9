// The remote commands served so far, on the running program (simulated
// analyzers, real main window and channels).
#include <set>

#include "ScpiCoverageUnits.h"
#include "ScpiProgramSupport.h"
#include "app/MainForm.h"
#include "engine/ScannerUnit.h"
#include "hardware/DeviceDM.h"

using namespace scpi_test;

namespace {
const std::set<int32_t> kServed = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 184, 185, 186, 187};
}  // namespace

// Every unit built from the table, in a fresh session on the fresh
// instrument: a served query answers one line, a served setting none, both
// without an error; a code not served yet gives no line and one -200.
TEST_F(ScpiProgramTest, EveryUnitOnTheRunningInstrument) {
  ASSERT_NE(ShellServices.Shell, nullptr);
  for (int32_t i = 0; i < kCommandCount; ++i) {
    const std::string unit = scpi_coverage::BuildUnit(i, 0);
    SCOPED_TRACE(unit);
    TClient client(4096, 1 << 20);
    client.Write(unit + "\n");
    const bool query = CommandTable[i].Pattern.back() == '?';
    if (kServed.count(i)) {
      EXPECT_EQ(client.Lines().size(), query ? 1u : 0u);
      EXPECT_TRUE(client.Errors().empty()) << (client.Errors().empty() ? "" : client.Errors()[0]);
    } else {
      EXPECT_TRUE(client.Lines().empty());
      ASSERT_EQ(client.Session->ErrorQueue().size(), 1u);
      EXPECT_EQ(client.Session->ErrorQueue()[0].Number, -200);
    }
  }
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
