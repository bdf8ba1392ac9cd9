// The scanner's keys in a state file: what is written, in which order, how
// it reads back, the deliberate differences between saving and loading,
// and the bounding of values that a file may hold.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EngineTestSupport.h"
#include "core/FastIni.h"

using namespace engine_test;

namespace {

// Checks how a TScanner's settings travel to a TFastIni and back. gtest builds a new fixture for
// each test, so no keys carry over from one test to the next. The tests fill Ini through SaveToIni
// or write single keys by hand, then call LoadFromIni and compare the scanner's fields. Settings
// are assigned straight to the fields, which keeps the setters' clamping and interlocks out of the
// result. The last test leaves Ini alone and checks a value derived from the settings.
class ScannerStateTest : public EngineTest {
 protected:
  TFastIni Ini{""};

  std::vector<std::string> Lines() {
    std::vector<std::string> lines;
    Ini.GetStrings(lines);
    return lines;
  }
};

TEST_F(ScannerStateTest, SavesKeysInOrderWithoutTheNeverWrittenOnes) {
  // Neither value is what a load without the key gives (false and -1), so their absence from the
  // list below cannot be put down to default values being skipped.
  Scan->FReferenceOutEnable = true;
  Scan->FRefAdjustPeriod = 3;
  Scan->SaveToIni(Ini);
  // The comparison is exact, so order and spelling are part of the format. The key is
  // DysplaySweepTime although the field is FDisplaySweepTime; renaming the key on one side only
  // would lose the setting.
  const std::vector<std::string> want = {
      "[ScannerModule]",      "LowPower=0",           "TriggerMode=2",       "TriggerSource=0",
      "TriggerEvent=0",       "TriggerInPolarity=0",  "TriggerInPosition=0", "TriggerDelay=0",
      "TriggerOutEnable=0",   "TriggerOutPolarity=0", "TriggerOutPosition=0", "ReferenceSource=0",
      "[Network analyzer]",   "BypassRipple=0",       "RFOff=0",             "SyncSource=1",
      "DysplaySweepTime=0",   "SweepTimeMethod=0",
  };
  std::vector<std::string> got;
  // Blank lines are dropped, so the test does not depend on how GetStrings spaces the sections.
  for (const auto& l : Lines())
    if (!l.empty()) got.push_back(l);
  EXPECT_EQ(got, want);
}

// SaveToIni has to overwrite its own keys one by one; clearing the whole section before writing
// would erase WindowLayout.
TEST_F(ScannerStateTest, SavingLeavesOtherKeysOfTheSharedSectionInPlace) {
  Ini.WriteString("Network analyzer", "WindowLayout", "4");
  Scan->SaveToIni(Ini);
  EXPECT_EQ(Ini.ReadString("Network analyzer", "WindowLayout", ""), "4");
}

TEST_F(ScannerStateTest, RoundTripOfEveryWrittenSetting) {
  Scan->FLowPower = true;
  // Mode 1 is used because 0 would be saved as 1, and 2 is also what a load without the key gives.
  Scan->FTriggerMode = 1;
  Scan->FTriggerSource = 3;
  Scan->FTriggerEvent = 1;
  Scan->FTriggerInPolarity = 1;
  Scan->FTriggerInPosition = 1;
  // This is 123456 steps of 1e-7, so the text in Ini has to keep all seven decimals for the
  // comparison below to hold.
  Scan->FTriggerDelay = 0.0123456;
  Scan->FTriggerOutEnable = true;
  Scan->FTriggerOutPolarity = 1;
  Scan->FTriggerOutPosition = 4;
  Scan->FReferenceSource = 2;
  Scan->FBypassRipple = true;
  Scan->FRFOff = true;
  Scan->FSyncSource = 2;
  Scan->FDisplaySweepTime = true;
  Scan->FSweepTimeMethod = 1;
  Scan->SaveToIni(Ini);

  // A second scanner takes the load, so a setting missing from Ini cannot pass by still being in
  // the object that saved it.
  TScanner other;
  other.LoadFromIni(Ini);
  EXPECT_TRUE(other.FLowPower);
  EXPECT_EQ(other.FTriggerMode, 1);
  EXPECT_EQ(other.FTriggerSource, 3);
  EXPECT_EQ(other.FTriggerEvent, 1);
  EXPECT_EQ(other.FTriggerInPolarity, 1);
  EXPECT_EQ(other.FTriggerInPosition, 1);
  EXPECT_DOUBLE_EQ(other.FTriggerDelay, 0.0123456);
  EXPECT_TRUE(other.FTriggerOutEnable);
  EXPECT_EQ(other.FTriggerOutPolarity, 1);
  EXPECT_EQ(other.FTriggerOutPosition, 4);
  EXPECT_EQ(other.FReferenceSource, 2);
  EXPECT_TRUE(other.FBypassRipple);
  EXPECT_TRUE(other.FRFOff);
  EXPECT_EQ(other.FSyncSource, 2);
  EXPECT_TRUE(other.FDisplaySweepTime);
  EXPECT_EQ(other.FSweepTimeMethod, 1);
}

TEST_F(ScannerStateTest, HoldAndBusTriggerAreSavedAsSingleAndInternal) {
  Scan->FTriggerMode = 0;
  Scan->FTriggerSource = 2;
  Scan->SaveToIni(Ini);
  // The fallback of -1 differs from both expected values, so a missing key fails here instead of
  // looking like a saved one.
  EXPECT_EQ(Ini.ReadInteger("ScannerModule", "TriggerMode", -1), 1);
  EXPECT_EQ(Ini.ReadInteger("ScannerModule", "TriggerSource", -1), 0);
  Scan->LoadFromIni(Ini);
  EXPECT_EQ(Scan->FTriggerMode, 1);
  EXPECT_EQ(Scan->FTriggerSource, 0);
}

TEST_F(ScannerStateTest, ReferenceOutputAndAdjustmentComeBackOff) {
  Scan->FReferenceOutEnable = true;
  Scan->FRefAdjustPeriod = 2;
  Scan->SaveToIni(Ini);
  Scan->LoadFromIni(Ini);
  EXPECT_FALSE(Scan->FReferenceOutEnable);
  // With a period of -1 the automatic adjustment stays off however much time passes.
  EXPECT_EQ(Scan->FRefAdjustPeriod, -1);
  // Both are read when a file holds them.
  Ini.WriteBool("ScannerModule", "ReferenceOutEnable", true);
  // Unlike the out-of-range choices tested further down, 7 is kept as it stands and not replaced
  // by a default.
  Ini.WriteInteger("Network analyzer", "RefAdjustPeriod", 7);
  Scan->LoadFromIni(Ini);
  EXPECT_TRUE(Scan->FReferenceOutEnable);
  EXPECT_EQ(Scan->FRefAdjustPeriod, 7);  // any other value means 10 s
}

TEST_F(ScannerStateTest, StateWithoutScannerSectionsLoadsTheDefaults) {
  // These fields start away from their defaults, so a load that merely skipped missing keys would
  // leave them as they are and fail.
  Scan->FTriggerMode = 0;
  Scan->FTriggerSource = 1;
  Scan->FSyncSource = 0;
  Scan->FReferenceSource = 1;
  Scan->FReferenceOutEnable = true;
  Scan->FTriggerOutEnable = true;
  Scan->FRFOff = true;
  Scan->FLowPower = true;
  Scan->FTriggerDelay = 4;
  Scan->LoadFromIni(Ini);
  EXPECT_EQ(Scan->FTriggerMode, 2);
  EXPECT_EQ(Scan->FTriggerSource, 0);
  EXPECT_EQ(Scan->FSyncSource, 1);
  EXPECT_EQ(Scan->FReferenceSource, 0);
  EXPECT_FALSE(Scan->FReferenceOutEnable);
  EXPECT_FALSE(Scan->FTriggerOutEnable);
  EXPECT_FALSE(Scan->FRFOff);
  EXPECT_FALSE(Scan->FLowPower);
  EXPECT_EQ(Scan->FTriggerDelay, 0.0);
}

TEST_F(ScannerStateTest, LoadTakesValuesWithoutSettersOrEventsAndWaitsForTheReference) {
  // SetTriggerDelay would clamp 250 to 100, so finding 250.0 after the load shows that the field
  // was filled directly.
  Ini.WriteFloat("ScannerModule", "TriggerDelay", 250.0);
  int changes = 0;
  Scan->OnChange = [&](TFObject*) { ++changes; };
  const int64_t before = Clock.NowNs();
  Scan->LoadFromIni(Ini);
  EXPECT_EQ(Scan->FTriggerDelay, 250.0);
  EXPECT_EQ(changes, 0);
  // The wait runs on the test clock, so it can be compared exactly: 150 ms is 150,000,000 ns.
  EXPECT_EQ(Clock.NowNs() - before, 150 * 1000000LL);
}

TEST_F(ScannerStateTest, OutOfRangeValuesFromAFileAreBounded) {
  struct Case {
    const char* section;
    const char* key;
    const char* text;
    // A pointer to member lets a single table check different fields of the scanner.
    int32_t TScanner::*field;
    int32_t want;
  } cases[] = {
      {"ScannerModule", "TriggerMode", "7", &TScanner::FTriggerMode, 2},
      {"ScannerModule", "TriggerMode", "-1", &TScanner::FTriggerMode, 2},
      {"ScannerModule", "TriggerSource", "9", &TScanner::FTriggerSource, 0},
      {"ScannerModule", "TriggerEvent", "256", &TScanner::FTriggerEvent, 1},
      {"ScannerModule", "TriggerInPolarity", "-4", &TScanner::FTriggerInPolarity, 1},
      {"ScannerModule", "TriggerInPosition", "1", &TScanner::FTriggerInPosition, 1},
      {"ScannerModule", "TriggerOutPolarity", "512", &TScanner::FTriggerOutPolarity, 1},
      {"ScannerModule", "TriggerOutPosition", "12", &TScanner::FTriggerOutPosition, 0},
      {"ScannerModule", "TriggerOutPosition", "5", &TScanner::FTriggerOutPosition, 5},
      {"ScannerModule", "ReferenceSource", "3", &TScanner::FReferenceSource, 0},
      {"Network analyzer", "SyncSource", "-3", &TScanner::FSyncSource, 1},
      {"Network analyzer", "SyncSource", "0", &TScanner::FSyncSource, 0},
      {"Network analyzer", "SweepTimeMethod", "4", &TScanner::FSweepTimeMethod, 0},
  };
  for (const auto& c : cases) {
    Ini.Clear();
    Ini.WriteString(c.section, c.key, c.text);
    Scan->LoadFromIni(Ini);
    EXPECT_EQ(Scan.get()->*c.field, c.want) << c.key << "=" << c.text;
  }
  for (const char* text : {"-5", "NAN", "INF", "1E999", "garbage"}) {
    Ini.Clear();
    Ini.WriteString("ScannerModule", "TriggerDelay", text);
    Scan->LoadFromIni(Ini);
    // A NaN fails the first comparison and an infinity the second, so this one condition catches
    // both.
    EXPECT_TRUE(Scan->FTriggerDelay >= 0.0 && Scan->FTriggerDelay < 1e300) << text << " " << Scan->FTriggerDelay;
  }
}

// Sync source 2 decides by slot and overrides the enable flag: slot 0 gives 1 with the output
// disabled, slot 1 gives 0 with it enabled. With sync source 0 or 1 the flag counts, but kind 4
// still gives 0, and kind 6 with trigger source 1 gives 2.
TEST_F(ScannerStateTest, TriggerOutputModeFollowsSyncSourceKindAndTriggerSource) {
  struct Case {
    int sync, kind, source;
    bool enabled;
    int slot;
    uint8_t want;
  } cases[] = {
      {1, 5, 1, true, 0, 1},  {1, 5, 1, false, 0, 0}, {0, 6, 1, true, 0, 2}, {1, 9, 1, false, 0, 0},
      {1, 7, 0, true, 0, 1},  {1, 4, 0, true, 0, 0},  {2, 0, 0, false, 0, 1}, {2, 9, 0, true, 1, 0},
      {3, 9, 0, true, 0, 0},
  };
  for (const auto& c : cases) {
    SetModel(c.kind);
    Scan->FSyncSource = c.sync;
    Scan->FTriggerSource = c.source;
    Scan->FTriggerOutEnable = c.enabled;
    EXPECT_EQ(Scan->GetTriggerOutMode(c.slot), c.want) << c.sync << " " << c.kind << " " << c.source;
  }
}

}  // namespace
