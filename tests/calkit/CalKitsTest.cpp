// Kits, the kit list with its selection and the automatic calibration
// module's kit, and the kit module's system impedance and events.
#include <gtest/gtest.h>

#include <cmath>

#include "calkit/CalKitFixture.h"
#include "calkit/CalKitsDM.h"

namespace {

using ovra::test::CalKitModuleTest;

// Each test gets a new module from SetUp, with the event record emptied after creation, so changes
// made to kits in one test do not reach the next.
class CalKitsTest : public CalKitModuleTest {};

TEST_F(CalKitsTest, SelectionIsRefusedOutOfRangeAndForFreeSlots) {
  // Kit 8 brings 75 ohm, so a refused selection that still touched the impedance would show
  // against the 50 ohm of an ordinary kit.
  Kits().SelectKit(8);
  ASSERT_EQ(Kits().ActiveKitIndex, 8);
  ASSERT_EQ(module_->SystemZ0, 75.0);
  events_.clear();
  // The list holds 50 kits, so -1 and 50 lie just outside it; 31 and 49 are inside but have no
  // label.
  for (int index : {-1, 50, 31, 49}) {
    Kits().SelectKit(index);
    EXPECT_EQ(Kits().ActiveKitIndex, 8) << index;
    EXPECT_EQ(module_->SystemZ0, 75.0) << index;
  }
  EXPECT_TRUE(events_.empty());
  // The label alone turns slot 31 from free to selectable; its Load is still at 50 ohm.
  Kit(31).SetLabel("Mine");
  Kits().SelectKit(31);
  EXPECT_EQ(Kits().ActiveKitIndex, 31);
  EXPECT_EQ(module_->SystemZ0, 50.0);
}

TEST_F(CalKitsTest, SelectingTakesTheImpedanceOfTheLoadOnly) {
  Kit(31).SetLabel("Odd");
  // Only the Load moves to 75 ohm, so the 75 read back below can come from no other standard.
  Kit(31).StdAt(kSlotLoad).SetOffsetZ0(75.0);
  events_.clear();
  Kits().SelectKit(31);
  EXPECT_EQ(module_->SystemZ0, 75.0);
  // The impedance change (module), then the selection (list).
  ASSERT_EQ(events_.size(), 2u);
  EXPECT_EQ(events_[0], module_.get());
  EXPECT_EQ(events_[1], &Kits());
  // Selecting the selected kit again announces again.
  events_.clear();
  Kits().SelectKit(31);
  // The system impedance is already 75 ohm, so the module stays silent and only the list
  // announces.
  ASSERT_EQ(events_.size(), 1u);
  EXPECT_EQ(events_[0], &Kits());
  // A waveguide kit works in a 1 ohm system.
  Kits().SelectKit(16);
  EXPECT_EQ(module_->SystemZ0, 1.0);
}

TEST_F(CalKitsTest, ECalKitIsAddedOnceAndRemovedWithTheEarlierSelection) {
  // A non-zero earlier selection is needed here, because SavedKitIndex goes back to 0 after
  // removal and kit 0 would hide a lost index.
  Kits().SelectKit(5);
  events_.clear();
  // The new kit goes behind the 50 fixed ones at index 50 and is selected at once, while the
  // earlier index 5 is kept in SavedKitIndex.
  TCalKit* kit = Kits().AddECalKit("ACM 12345", 75.0);
  ASSERT_NE(kit, nullptr);
  EXPECT_EQ(Kits().Count(), 51);
  EXPECT_EQ(Kits().ActiveKitIndex, 50);
  EXPECT_EQ(&Kit(50), kit);
  EXPECT_EQ(Kits().SavedKitIndex, 5);
  EXPECT_EQ(module_->SystemZ0, 50.0);  // not taken from the new kit
  // One event from the list only: the impedance stays at 50 ohm although the new standards are at
  // 75, so the module has nothing to announce.
  ASSERT_EQ(events_.size(), 1u);
  EXPECT_EQ(events_[0], &Kits());
  EXPECT_EQ(kit->Label, "ACM 12345");
  EXPECT_EQ(kit->Description, "Automatic Calibration Module");
  ASSERT_EQ(kit->Count(), 6u);
  const char* names[] = {"Short", "Open", "Load", "Thru", "Open2", "Load2"};
  for (int slot = 0; slot < 6; ++slot) {
    EXPECT_EQ(kit->StdAt(slot).Name, names[slot]);
    EXPECT_EQ(kit->StdAt(slot).OffsetZ0, 75.0);
    EXPECT_EQ(kit->StdAt(slot).OffsetDelay, 0.0);
  }

  events_.clear();
  // A second call returns the existing kit and saves nothing; saving again would replace 5 with
  // 50, the index of the kit that is later removed.
  EXPECT_EQ(Kits().AddECalKit("Other", 50.0), kit);
  EXPECT_TRUE(events_.empty());
  EXPECT_EQ(Kits().Count(), 51);
  EXPECT_EQ(Kits().SavedKitIndex, 5);

  // Removal selects the saved kit 5 again, clears the saved index and announces once. The pointer
  // held in kit is not used after this.
  Kits().RemoveECalKit();
  EXPECT_EQ(Kits().Count(), 50);
  EXPECT_EQ(Kits().ActiveKitIndex, 5);
  EXPECT_EQ(Kits().SavedKitIndex, 0);
  EXPECT_EQ(Kits().ECalKit, nullptr);
  EXPECT_EQ(events_.size(), 1u);
  // With no such kit in the list the call does nothing, so the event count stays at 1.
  Kits().RemoveECalKit();
  EXPECT_EQ(events_.size(), 1u);
}

TEST_F(CalKitsTest, ResetSelectedKitOfAUserKitSelectsKitZero) {
  Kit(40).SetLabel("Bench");
  Kits().SelectKit(40);
  // Both the Load and the system impedance are moved to 75 ohm, so that the return to 50 below is
  // a real change.
  Kit(40).StdAt(kSlotLoad).SetOffsetZ0(75.0);
  module_->SetSystemZ0(75.0);
  events_.clear();
  module_->ResetSelectedKit();
  // The defaults of a user slot have an empty label, which makes it a free slot that cannot stay
  // selected; hence the move to kit 0.
  EXPECT_EQ(Kit(40).Label, "");
  EXPECT_EQ(Kit(40).StdAt(kSlotLoad).OffsetZ0, 50.0);
  EXPECT_EQ(Kits().ActiveKitIndex, 0);
  EXPECT_EQ(module_->SystemZ0, 50.0);
  ASSERT_FALSE(events_.empty());
  // Only the last sender is fixed: the module announces after the steps of the reset are done.
  EXPECT_EQ(events_.back(), module_.get());
}

TEST_F(CalKitsTest, ResetSelectedKitOfAPredefinedKitKeepsSelectionAndImpedance) {
  Kits().SelectKit(8);
  Kit(8).SetLabel("Renamed");
  Kit(8).StdAt(kSlotLoad).SetOffsetZ0(60.0);
  // 60 ohm differs from both the 75 ohm default of the Load and the usual 50, so the check below
  // shows that the reset does not read the Load again.
  module_->SetSystemZ0(60.0);
  events_.clear();
  module_->ResetSelectedKit();
  EXPECT_EQ(Kit(8).Label, "85036B/E -F-");
  EXPECT_EQ(Kit(8).StdAt(kSlotLoad).OffsetZ0, 75.0);
  EXPECT_EQ(Kits().ActiveKitIndex, 8);
  EXPECT_EQ(module_->SystemZ0, 60.0);
  ASSERT_EQ(events_.size(), 1u);
  EXPECT_EQ(events_[0], module_.get());
}

TEST_F(CalKitsTest, SystemImpedanceIsClampedAndComparedBeforeClamping) {
  // The accepted range is 0.001 to 10000 ohm; 0 and 1e5 end at its two limits, with one event
  // each.
  module_->SetSystemZ0(0.0);
  EXPECT_EQ(module_->SystemZ0, 0.001);
  module_->SetSystemZ0(1e5);
  EXPECT_EQ(module_->SystemZ0, 10000.0);
  EXPECT_EQ(events_.size(), 2u);
  // Equal to the stored value, so there is no event.
  module_->SetSystemZ0(10000.0);
  EXPECT_EQ(events_.size(), 2u);
  // Compared before clamping: a different out-of-range value fires again.
  module_->SetSystemZ0(2e5);
  EXPECT_EQ(events_.size(), 3u);
  // NaN ends at the lower limit instead of being stored.
  module_->SetSystemZ0(std::nan(""));
  EXPECT_EQ(module_->SystemZ0, 0.001);
  module_->SetSystemZ0(50.0);
  // This is about 5e-12 ohm away from 50, a different double, yet it counts as equal and the
  // stored value stays exactly 50.
  module_->SetSystemZ0(50.0 * (1 + 1e-13));
  EXPECT_EQ(module_->SystemZ0, 50.0);
}

TEST_F(CalKitsTest, LabelAndDescriptionFireWithoutChange) {
  const std::string label = Kit(3).Label;
  // The setters do not compare with the old text: two calls with unchanged text give two events,
  // sent by the kit itself.
  Kit(3).SetLabel(label);
  Kit(3).SetDescription(Kit(3).Description);
  ASSERT_EQ(events_.size(), 2u);
  EXPECT_EQ(events_[0], &Kit(3));
  EXPECT_TRUE(Kit(3).IsDefault());
}

TEST_F(CalKitsTest, KitIsDefaultLooksAtLabelsAndTheFourStandards) {
  EXPECT_TRUE(Kit(10).IsDefault());
  // The field is written directly, without its setter; IsDefault compares the current contents and
  // needs no notice of a change.
  Kit(10).Description = "x";
  EXPECT_FALSE(Kit(10).IsDefault());
  Kit(10).RestoreDefaults();
  Kit(10).StdAt(kSlotThru).OffsetLoss = 1.0;
  EXPECT_FALSE(Kit(10).IsDefault());
  events_.clear();
  // RestoreDefaults is silent, so a caller that needs listeners to know must announce the change
  // itself.
  Kit(10).RestoreDefaults();
  EXPECT_TRUE(events_.empty());
  EXPECT_TRUE(Kit(10).IsDefault());
  // Slots 4 and 5 of the automatic calibration module's kit do not count.
  TCalKit* ecal = Kits().AddECalKit("ACM", 50.0);
  ecal->StdAt(kSlotOpen2).C0 = 1e-12;
  EXPECT_TRUE(ecal->IsDefault());
}

TEST_F(CalKitsTest, StdTypeNameBySlot) {
  const char* expected[] = {"SHORt", "OPEN", "LOAD", "THRU", "NONE", "NONE", "NONE", "NONE"};
  // The name depends on the slot number even without a kit; slots 4 to 7 and negative ones give
  // NONE.
  for (int slot = 0; slot < 8; ++slot) EXPECT_EQ(StdTypeName(nullptr, slot), expected[slot]) << slot;
  EXPECT_EQ(StdTypeName(&Kit(0), -1), "NONE");
}

TEST_F(CalKitsTest, DestroyingTheModuleFreesKitsWithoutAnnouncing) {
  Kits().AddECalKit("ACM", 50.0);
  events_.clear();
  // The record belongs to the fixture and outlives the module, so an event sent during destruction
  // would still be caught. TearDown calls DestroyModule again, which does nothing on an empty
  // pointer.
  DestroyModule();
  EXPECT_TRUE(events_.empty());
}

}  // namespace
