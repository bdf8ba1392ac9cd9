// The kit module hands its system impedance to the channel model through
// the channel services while it exists.
#include <gtest/gtest.h>

#include "calkit/CalKitFixture.h"
#include "calkit/CalKitsDM.h"
#include "channel/ChannelServices.h"

TEST(CalKitsChannelLink, ModuleInstallsItsSystemImpedanceForTheChannelsWhileItLives) {
  IChannelCalKits* const before = ChannelServices.CalKits;
  ChannelServices.CalKits = nullptr;
  EXPECT_DOUBLE_EQ(ChannelServiceCalls::SystemZ0(), 50.0) << "no module: 50 ohm";
  {
    TCalKitsModule module;
    ASSERT_NE(ChannelServices.CalKits, nullptr);
    EXPECT_DOUBLE_EQ(ChannelServiceCalls::SystemZ0(), 50.0);
    module.SetSystemZ0(75.0);
    EXPECT_DOUBLE_EQ(ChannelServiceCalls::SystemZ0(), 75.0);
    module.SetSystemZ0(0.0);
    EXPECT_DOUBLE_EQ(ChannelServiceCalls::SystemZ0(), 0.001);
  }
  EXPECT_EQ(ChannelServices.CalKits, nullptr) << "removed with the module";
  ChannelServices.CalKits = before;
}

// The channels follow the kit selection of the start-up module: the Load of
// the selected kit sets the impedance they see.
class CalKitsChannelLinkTest : public ovra::test::CalKitModuleTest {};

TEST_F(CalKitsChannelLinkTest, ChannelsSeeTheImpedanceOfTheSelectedKit) {
  ASSERT_NE(ChannelServices.CalKits, nullptr);
  EXPECT_DOUBLE_EQ(ChannelServiceCalls::SystemZ0(), 50.0);
  Kits().SelectKit(8);  // a 75 ohm kit
  EXPECT_DOUBLE_EQ(ChannelServiceCalls::SystemZ0(), 75.0);
  Kits().SelectKit(16);  // a waveguide kit works in a 1 ohm system
  EXPECT_DOUBLE_EQ(ChannelServiceCalls::SystemZ0(), 1.0);
  module_->ResetSelectedKit();
  EXPECT_DOUBLE_EQ(ChannelServiceCalls::SystemZ0(), 1.0);
  Kits().SelectKit(0);
  EXPECT_DOUBLE_EQ(ChannelServiceCalls::SystemZ0(), 50.0);
}
