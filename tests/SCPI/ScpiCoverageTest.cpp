// Driven by the command table: the handler binding of every code, and every
// pattern's unit dispatched in a fresh session.
#include <gtest/gtest.h>

#include <set>

#include "ScpiCoverageUnits.h"
#include "ScpiSessionSupport.h"
#include "hardware/DeviceDM.h"

using namespace scpi_test;

namespace {
// The codes whose handlers are in the program so far.
const std::set<int32_t> kServed = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 184, 185, 186, 187};
}  // namespace

TEST(ScpiBinding, SharedPairsAndServedCodes) {
  // The two spellings of the bandwidth and of the CW frequency share their
  // handlers.
  EXPECT_EQ(CommandHandlers[111], CommandHandlers[113]);
  EXPECT_EQ(CommandHandlers[112], CommandHandlers[114]);
  EXPECT_EQ(CommandHandlers[119], CommandHandlers[121]);
  EXPECT_EQ(CommandHandlers[120], CommandHandlers[122]);
  for (int32_t i = 0; i < kCommandCount; ++i) {
    ASSERT_NE(CommandHandlers[i], nullptr) << i;
    EXPECT_EQ(CommandHandlers[i] == &ScpiHandlers::NotYetServed, kServed.count(i) == 0) << CommandTable[i].Pattern;
  }
}

// In a fresh session every unit built from the table is recognised; a
// served query gives exactly one line and a served setting none, without an
// error; a code not served yet gives no line and one -200.
TEST(ScpiBinding, EveryUnitInAFreshSession) {
  TFakeShell shell;
  TShellScope scope(&shell);
  TDevice device;
  TDevice* saved = ::Device;
  ::Device = &device;
  for (int32_t i = 0; i < kCommandCount; ++i) {
    for (int form : {0, 7}) {
      const std::string unit = scpi_coverage::BuildUnit(i, form);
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
  ::Device = saved;
}
