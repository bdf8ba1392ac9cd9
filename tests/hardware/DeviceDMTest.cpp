// The device module: model table, settings in System/Setup.dat, model
// rules, presence scan and texts.
#include "hardware/DeviceDM.h"
#include "hardware/ScannerDM.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "SimTestSupport.h"
#include "core/FastIni.h"
#include "platform/Paths.h"
#include "platform/SafeFile.h"
#include "platform/usbsim/SimRig.h"
#include "support/TempDir.h"

namespace {

using ovra::test::ReadFileBytes;
using ovra::test::WriteFileBytes;

// Persistence is checked by writing Setup.dat with one TDevice, or as raw text, and reading it
// back through another. A module keeps its values in memory, so asking the same instance again
// would not show that anything reached the file.
class DeviceSettingsTest : public ovra::test::ProgramFolderTest {
 protected:
  std::string SetupPath() { return dir_.Path() + "System/Setup.dat"; }
  void WriteSetup(const std::string& text) {
    ovra::platform::ForceDirectories(dir_.Path() + "System");
    WriteFileBytes(SetupPath(), text);
  }
  // A fresh module reading the file, as at program start.
  std::unique_ptr<TDevice> Start() {
    auto d = std::make_unique<TDevice>();
    d->DataModuleCreate();
    return d;
  }
  // Lists the key names left in a section of the file on disk, which shows whether a key was
  // really removed. Reading the value could not tell a missing key from one that holds its
  // default.
  std::vector<std::string> Keys(const std::string& section) {
    TFastIni ini(SetupPath());
    std::vector<std::string> names;
    ini.ReadSection(section, names);
    return names;
  }
};

// Rows 0, 1, 3, 7 and 9 survive a restart. Stored 5 and 6 become 7, the newest row of their
// family, while 2, 4 and 8 fall back to 0 like values outside the table. Text that is not a
// number, such as "x", also gives 0.
TEST_F(DeviceSettingsTest, StoredModelIndexIsFoldedOrReplacedAtStart) {
  const struct {
    const char* stored;
    int expected;
  } cases[] = {{"0", 0}, {"1", 1}, {"2", 0}, {"3", 3}, {"4", 0},  {"5", 7},  {"6", 7},
               {"7", 7}, {"8", 0}, {"9", 9}, {"10", 0}, {"-1", 0}, {"999", 0}, {"x", 0}};
  for (const auto& c : cases) {
    WriteSetup(std::string("[Common]\r\nModelIndex=") + c.stored + "\r\n");
    EXPECT_EQ(Start()->ModelIndex, c.expected) << "stored " << c.stored;
  }
}

// Out-of-range counts move to the nearest limit and do not fall back to the default: 40 becomes
// 16, and both 0 and -3 become 1.
TEST_F(DeviceSettingsTest, AnalyzerCountIsClampedIntoOneToSixteen) {
  const struct {
    const char* stored;
    int expected;
  } cases[] = {{"0", 1}, {"1", 1}, {"5", 5}, {"16", 16}, {"40", 16}, {"-3", 1}};
  for (const auto& c : cases) {
    WriteSetup(std::string("[Common]\r\nAnalyzerCount=") + c.stored + "\r\n");
    EXPECT_EQ(Start()->AnalyzerCount, c.expected) << "stored " << c.stored;
  }
}

// Reading must have no side effect on disk: the file is still absent after a start without one.
// The loop covers slots 0 to 15, the full range the count can reach.
TEST_F(DeviceSettingsTest, MissingFileGivesDefaultsAndCreatesNothing) {
  auto d = Start();
  EXPECT_EQ(d->ModelIndex, 0);
  EXPECT_TRUE(d->AutoDetect);
  EXPECT_EQ(d->AnalyzerCount, 1);
  EXPECT_FALSE(d->AutoSave);
  EXPECT_FALSE(d->ModelChanged);
  EXPECT_EQ(d->MaxPoints, 16001);
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(d->GetAnalyzerSerial(i), 0u);
    EXPECT_EQ(d->GetRefOffset(i), 0.0);
  }
  EXPECT_FALSE(ovra::platform::FileExists(SetupPath()));
}

// Save removes a key whose value equals the default, here AutoDetect=1 and ModelIndex=0, and also
// drops DemoMode and the RemoteUSB keys. Sections the module does not handle must survive, so the
// file is edited and not rewritten from nothing.
TEST_F(DeviceSettingsTest, SavingDefaultsLeavesNoKeysAndDropsIgnoredValues) {
  WriteSetup(
      "[Common]\r\nDemoMode=1\r\nAutoDetect=1\r\nModelIndex=0\r\n"
      "[RemoteUSB]\r\nRemoteUSBServerAddres=10.0.0.1\r\nRemoteUSBServerPort=99\r\nRemoteUSBEnable=1\r\n"
      "[Other]\r\nKeep=1\r\n");
  auto d = Start();
  d->Save();
  EXPECT_TRUE(Keys("Common").empty());
  EXPECT_TRUE(Keys("RemoteUSB").empty());
  TFastIni ini(SetupPath());
  EXPECT_EQ(ini.ReadString("Other", "Keep", ""), "1");
}

// The values are set directly in the fields, and SaveSetup then writes only the slots below
// AnalyzerCount. With a count of 2, slots 0 and 1 come back, while slot 5 reads as zero after the
// restart although it was filled in memory.
TEST_F(DeviceSettingsTest, ValuesRoundTripAndSlotsAboveTheCountAreLost) {
  auto d = Start();
  d->AutoDetect = false;
  d->ModelIndex = 9;
  d->AutoSave = true;
  d->AnalyzerCount = 2;
  d->AnalyzerSerial[0] = 4000000000u;  // above the signed range
  d->AnalyzerSerial[1] = 1234;
  // A small negative value shows that the text form in the file keeps enough digits and the
  // exponent; rounding to a fixed number of decimals would turn it into 0.
  d->RefOffset[1] = -1.25e-6;
  d->AnalyzerSerial[5] = 777;
  d->RefOffset[5] = 3.5;
  d->SaveSetup();
  auto back = Start();
  EXPECT_FALSE(back->AutoDetect);
  EXPECT_EQ(back->ModelIndex, 9);
  EXPECT_TRUE(back->AutoSave);
  EXPECT_EQ(back->AnalyzerCount, 2);
  EXPECT_EQ(back->GetAnalyzerSerial(0), 4000000000u);
  EXPECT_EQ(back->GetAnalyzerSerial(1), 1234u);
  EXPECT_DOUBLE_EQ(back->GetRefOffset(1), -1.25e-6);
  EXPECT_EQ(back->GetAnalyzerSerial(5), 0u);
  EXPECT_EQ(back->GetRefOffset(5), 0.0);
  const auto keys = Keys("Common");
  EXPECT_EQ(std::count(keys.begin(), keys.end(), "AnalyzerSerial5"), 0);
  EXPECT_EQ(std::count(keys.begin(), keys.end(), "RefOffset0"), 0);  // default 0.0 omitted
}

// SetAnalyzerSerial compares before it writes. The first call with 55 is visible to a fresh module
// without an explicit save; the second, with the same 55, must not touch the disk.
TEST_F(DeviceSettingsTest, SerialChangeSavesAtOnceButAnEqualSerialDoesNot) {
  auto d = Start();
  d->SetAnalyzerSerial(0, 55);
  EXPECT_EQ(Start()->GetAnalyzerSerial(0), 55u);
  // With the file gone, a write by the next call would create it again, so its absence afterwards
  // proves that nothing was saved.
  ovra::platform::DeleteFileIfExists(SetupPath());
  d->SetAnalyzerSerial(0, 55);
  EXPECT_FALSE(ovra::platform::FileExists(SetupPath()));
  d->SetAnalyzerSerial(16, 1);  // no such slot: ignored
  EXPECT_EQ(d->GetAnalyzerSerial(16), 0u);
}

// A swap has to move the serial and the reference offset together, since both belong to the
// analyzer in that slot. It also saves by itself, as the fresh module shows by reading 30 from
// slot 0.
TEST_F(DeviceSettingsTest, SwapAndResetSlots) {
  auto d = Start();
  d->AnalyzerCount = 3;
  d->AnalyzerSerial[0] = 10;
  d->AnalyzerSerial[2] = 30;
  d->RefOffset[0] = 1.0;
  d->RefOffset[2] = 3.0;
  d->SwapSlots(0, 2);
  EXPECT_EQ(d->GetAnalyzerSerial(0), 30u);
  EXPECT_EQ(d->GetAnalyzerSerial(2), 10u);
  EXPECT_EQ(d->GetRefOffset(0), 3.0);
  EXPECT_EQ(Start()->GetAnalyzerSerial(0), 30u);
  // Resetting clears the slots above the new count of 1 as well, so raising the count later does
  // not bring back old serials or offsets.
  d->ResetSlots();
  EXPECT_EQ(d->AnalyzerCount, 1);
  EXPECT_EQ(d->GetAnalyzerSerial(0), 0u);
  EXPECT_EQ(d->GetAnalyzerSerial(2), 0u);
  EXPECT_EQ(d->GetRefOffset(2), 0.0);
}

// SelectModel takes a family number, not a table row: family 3 selects row 9 and family 4 selects
// row 7. Changing the model also turns auto-detect off, sets the count to 1 and clears the slots,
// because the stored serials belonged to the previous model.
TEST_F(DeviceSettingsTest, SelectModelFollowsTheFamilyAndARetiredChoiceIsFoldedAfterRestart) {
  auto d = Start();
  d->AnalyzerCount = 2;
  d->AnalyzerSerial[1] = 9;
  d->SelectModel(2);
  EXPECT_FALSE(d->AutoDetect);
  EXPECT_EQ(d->ModelIndex, 2);
  EXPECT_TRUE(d->ModelChanged);
  EXPECT_EQ(d->AnalyzerCount, 1);
  EXPECT_EQ(d->GetAnalyzerSerial(1), 0u);
  d->Save();
  // Row 2 is valid while the program runs, but the start-up rule for stored indexes turns it into
  // 0, so this choice does not outlive a restart.
  EXPECT_EQ(Start()->ModelIndex, 0);

  const struct {
    int family;
    int model;
  } cases[] = {{0, 0}, {1, 1}, {3, 9}, {4, 7}};
  for (const auto& c : cases) {
    auto m = Start();
    m->SelectModel(c.family);
    EXPECT_EQ(m->ModelIndex, c.model) << "family " << c.family;
  }
  auto other = Start();
  other->ModelIndex = 3;
  other->SelectModel(7);  // no such family: only auto-detect goes off
  EXPECT_EQ(other->ModelIndex, 3);
  EXPECT_FALSE(other->AutoDetect);
}

// The slots are cleared only on a real change of model. A fresh module already has index 0, so
// SetModel(0) must leave the count, the serials and ModelChanged alone.
TEST_F(DeviceSettingsTest, SetModelWithTheCurrentIndexKeepsTheSlots) {
  auto d = Start();
  d->AnalyzerCount = 2;
  d->AnalyzerSerial[1] = 42;
  d->SetModel(0);
  EXPECT_EQ(d->AnalyzerCount, 2);
  EXPECT_EQ(d->GetAnalyzerSerial(1), 42u);
  EXPECT_FALSE(d->ModelChanged);
}

// With auto-detect on, all ten rows are accepted whatever ModelIndex says. With it off, the
// families of the configured and the found row must match, with one exception that works in one
// direction: configured row 3 refuses row 1, while configured row 1 accepts row 3, although both
// are in family 1.
TEST(DeviceModelRules, CompatibilityByFamilyWithTheDalmirException) {
  TDevice d;
  d.AutoDetect = true;
  d.ModelIndex = 3;
  for (int row = 0; row < 10; ++row) EXPECT_TRUE(d.IsModelCompatible(row)) << row;
  d.AutoDetect = false;
  EXPECT_FALSE(d.IsModelCompatible(1));
  EXPECT_TRUE(d.IsModelCompatible(3));
  EXPECT_FALSE(d.IsModelCompatible(0));
  d.ModelIndex = 1;
  EXPECT_TRUE(d.IsModelCompatible(1));
  EXPECT_TRUE(d.IsModelCompatible(3));
  d.ModelIndex = 9;
  EXPECT_TRUE(d.IsModelCompatible(4));
  EXPECT_TRUE(d.IsModelCompatible(8));
  EXPECT_FALSE(d.IsModelCompatible(7));
  d.ModelIndex = 7;
  EXPECT_TRUE(d.IsModelCompatible(5));
  EXPECT_TRUE(d.IsModelCompatible(6));
  // Row 10 lies past the table and gets family -1, which matches no real family, so an unknown
  // device is refused without a separate range check by the caller.
  EXPECT_FALSE(d.IsModelCompatible(10));
  EXPECT_EQ(d.GetModelFamily(10), -1);
}

// The high byte of the revision is the hardware version, and the low byte tells a booting analyzer
// (0) from a running one (1). Version 3 therefore gives 0x0300 before the firmware starts and
// 0x0301 after it. The product id is shared within a family, so there the revision has to tell the
// rows apart.
TEST(DeviceModelRules, TableFollowsTheIdentityRules) {
  TDevice d;
  const int version[10] = {1, 1, 1, 1, 1, 1, 2, 3, 2, 3};
  const int family[10] = {0, 1, 2, 1, 3, 4, 4, 4, 3, 3};
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(d.GetBootVid(i), d.GetBootVid(0));
    EXPECT_EQ(d.GetRunVid(i), d.GetBootVid(0));
    EXPECT_EQ(d.GetBootPid(i), d.GetRunPid(i));
    EXPECT_EQ(d.GetBootRev(i), 0x0100 * version[i]);
    EXPECT_EQ(d.GetRunRev(i), 0x0100 * version[i] + 1);
    EXPECT_EQ(d.GetModelFamily(i), family[i]);
    // The simulated analyzers carry the same identities.
    const auto& sim = ovra::usbsim::SimModelIdentity(i);
    EXPECT_EQ(sim.Vid, d.GetRunVid(i));
    EXPECT_EQ(sim.Pid, d.GetRunPid(i));
    EXPECT_EQ(sim.BootRev, d.GetBootRev(i));
    EXPECT_EQ(sim.RunRev, d.GetRunRev(i));
    EXPECT_EQ(std::string(sim.FirmwareName), d.GetFirmwareName(i));
  }
  EXPECT_EQ(d.GetFirmwareName(3), "DSPFirmwareCorvat");
  EXPECT_NE(d.GetRunPid(0), d.GetRunPid(2));
  // Rows 1 and 3 share the vendor id, the product id and version 1, so a hardware id cannot
  // distinguish them. The presence scan depends on this and reports both as row 1.
  EXPECT_EQ(d.GetRunPid(1), d.GetRunPid(3));
  EXPECT_EQ(d.GetRunPid(4), d.GetRunPid(9));
  EXPECT_EQ(d.GetRunPid(5), d.GetRunPid(7));
  EXPECT_NE(d.GetRunPid(4), d.GetRunPid(5));
  EXPECT_EQ(d.GetModelCount(), 10);
  EXPECT_EQ(d.GetFirmwareName(10), "");
}

// Some rows share a name, such as 6 and 7, and differ in the hardware version text. Without an
// engine, rows 0, 1 and 3 show version 0, while the other rows still show their version from the
// table.
TEST(DeviceTexts, TitlesNamesAndVersionTexts) {
  TDevice d;
  const char* names[10] = {"Arvel", "Corvat", "Fenno", "Dalmir", "Hollin", "Gorsa", "Brenn", "Brenn", "Hollin", "Estrel"};
  const char* hw[10] = {"0.0", "0.0", "1.0", "0.0", "1.0", "1.0", "2.0", "3.0", "2.0", "3.0"};
  for (int i = 0; i < 10; ++i) {
    d.ModelIndex = i;
    EXPECT_EQ(d.GetModelName(), names[i]);
    EXPECT_EQ(d.GetDescription(), std::string(names[i]) + " 1-Port Network Analyzer");
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The frequency range that follows differs by model and is checked for three rows below.
    EXPECT_EQ(d.GetTitle().rfind(std::string(" Wexa  ") + names[i] + " 1-Port Network Analyzer  ", 0), 0u);
    EXPECT_EQ(d.GetHardwareVersionText(0), hw[i]) << i;  // no engine: version 0
  }
  d.ModelIndex = 4;
  EXPECT_EQ(d.GetTitle(), " Wexa  Hollin 1-Port Network Analyzer  47-18000 MHz");
  d.ModelIndex = 8;
  EXPECT_EQ(d.GetTitle(), " Wexa  Hollin 1-Port Network Analyzer  1-18000 MHz");
  d.ModelIndex = 0;
  EXPECT_EQ(d.GetTitle(), " Wexa  Arvel 1-Port Network Analyzer  85-5400 MHz");
  // An index past the table must give empty texts and not read outside it; the hardware version
  // text is then "1.0".
  d.ModelIndex = 12;
  EXPECT_EQ(d.GetModelName(), "");
  EXPECT_EQ(d.GetTitle(), "");
  EXPECT_EQ(d.GetDescription(), "");
  EXPECT_EQ(d.GetHardwareVersionText(0), "1.0");
  EXPECT_EQ(d.GetMakerName(), "WEXA INSTRUMENTS");
}

// Without an engine the serial is shown as eight zeros, so the string keeps its four
// comma-separated fields. The last field joins the software and hardware versions with a slash;
// row 9 ends in "/3.0".
TEST(DeviceTexts, IdentityStringJoinsMakerModelSerialAndVersions) {
  TDevice d;
  d.ModelIndex = 9;
  const std::string id = d.IdentityString();
  const std::string sw = d.GetSoftwareVersion();
  EXPECT_EQ(id, "WEXA INSTRUMENTS, Estrel, 00000000, " + sw + "/3.0");
  // The version is cut before its last dot.
  EXPECT_EQ(std::count(sw.begin(), sw.end(), '.'), sw.empty() ? 0 : 2);
}

class PresenceScanTest : public ovra::test::SimRigTest {};

// A warning needs a plugged analyzer of the configured family with an older hardware version:
// configured row 9 is version 3, so rows 4 (version 1) and 8 (version 2) trigger it. The message
// names the configured model. Without a warning the text argument must keep what the caller put
// there.
TEST_F(PresenceScanTest, HardwareVersionWarnings) {
  const struct {
    int configured;
    int plugged;
    const char* warning;  // nullptr: none
  } cases[] = {
      {9, 4, "Estrel: Incompatible Hardware Versions"}, {9, 8, "Estrel: Incompatible Hardware Versions"},
      {7, 5, "Brenn: Incompatible Hardware Versions"},  {7, 6, "Brenn: Incompatible Hardware Versions"},
      {9, 9, nullptr}, {7, 7, nullptr}, {0, 4, nullptr}, {0, 6, nullptr}, {0, 5, nullptr},
  };
  for (const auto& c : cases) {
    // Each case gets an empty rig, because an analyzer left from an earlier case would still be
    // found and could raise its warning again. The new rig must be installed too, or the device
    // module would go on using the old one.
    rig_ = std::make_shared<ovra::usbsim::TSimRig>();
    ovra::usbsim::InstallSimulator(rig_);
    // Even rows are plugged in boot state and odd rows running, so the check has to recognise both
    // revisions of an analyzer.
    rig_->AddAnalyzer(0, c.plugged, /*boot*/ c.plugged % 2 == 0, 1);
    Device->ModelIndex = c.configured;
    std::string text = "unchanged";
    const bool warn = Device->CheckHardwareVersions(text);
    EXPECT_EQ(warn, c.warning != nullptr) << c.configured << "/" << c.plugged;
    EXPECT_EQ(text, c.warning ? c.warning : "unchanged");
    // The check scans the bus itself, so the presence marks are up to date without a separate call
    // to ScanUsbAnalyzers.
    EXPECT_TRUE(Device->ModelPresent[c.plugged == 3 ? 1 : c.plugged]);
  }
}

// The ids fail in different ways: a revision that fits no row, an empty text, a cut field, a
// missing revision, a digit that is not hexadecimal, and another vendor. None may mark a row or
// stop the scan, since the valid id added last is still found behind them.
TEST_F(PresenceScanTest, MalformedAndForeignHardwareIdsMarkNothing) {
  const auto& arvel = ovra::usbsim::SimModelIdentity(0);
  char odd[80];
  std::snprintf(odd, sizeof odd, "USB\\VID_%04X&PID_%04X&REV_0505", arvel.Vid, arvel.Pid);  // no such release
  for (const std::string& id :
       {std::string(odd), std::string(""), std::string("USB\\VID_"), std::string("USB\\VID_25F3&PID_01"),
        std::string("USB\\VID_25F3&PID_0101"), std::string("USB\\VID_25G3&PID_0101&REV_0101"),
        std::string("USB\\VID_25F3&PID_0101&REV_01"), std::string("HID\\VID_046D&PID_C077&REV_7200")}) {
    rig_->AddForeignHardwareId(id);
  }
  EXPECT_FALSE(ScanUsbAnalyzers());
  for (bool present : Device->ModelPresent) EXPECT_FALSE(present);
  // The extra "&MI_00" at the end must be tolerated as well. Revision 0101 is hardware version 1
  // in running state, which leads to row 0.
  rig_->AddForeignHardwareId("USB\\VID_25f3&PID_0101&REV_0101&MI_00");  // lower-case digits parse
  EXPECT_TRUE(ScanUsbAnalyzers());
  EXPECT_TRUE(Device->ModelPresent[0]);
}

TEST_F(PresenceScanTest, CorvatAndDalmirBothMarkTheCorvatRow) {
  rig_->AddAnalyzer(0, 3, false, 1);
  EXPECT_TRUE(ScanUsbAnalyzers());
  EXPECT_TRUE(Device->ModelPresent[1]);
  EXPECT_FALSE(Device->ModelPresent[3]);
}

// A failed scan must not leave old results behind, or a caller would see analyzers that may have
// been unplugged since.
TEST_F(PresenceScanTest, ScanFailsWhenTheDeviceListCannotBeHad) {
  rig_->AddAnalyzer(0, 0, false, 1);
  rig_->SetPresenceFails(true);
  // The mark is set by hand first, so finding it false afterwards proves that the scan cleared it
  // even though it failed.
  Device->ModelPresent[0] = true;
  EXPECT_FALSE(ScanUsbAnalyzers());
  EXPECT_FALSE(Device->ModelPresent[0]);
}

// The three outputs are written only once the whole id has parsed, so a caller may keep its
// earlier values on failure. Resetting v to 1 before the bad id makes a partial write of 0xABCD
// visible.
TEST(HardwareIdParsing, FieldsAreFourHexDigits) {
  uint16_t v = 1, p = 2, r = 3;
  EXPECT_TRUE(ParseHardwareId("USB\\VID_ABCD&PID_0012&REV_0301", v, p, r));
  EXPECT_EQ(v, 0xABCD);
  EXPECT_EQ(p, 0x0012);
  EXPECT_EQ(r, 0x0301);
  v = 1;
  EXPECT_FALSE(ParseHardwareId("USB\\VID_ABCD&PID_0012&REV_03", v, p, r));
  EXPECT_EQ(v, 1);  // outputs untouched on failure
  EXPECT_FALSE(ParseHardwareId("REV_0301PID_0012VID_AB", v, p, r));
}

}  // namespace

namespace {

// The part of the engine the device module calls.
class FakeEngine : public IScannerEngine {
 public:
  // Slot 0 and the other slots answer differently, so a call that passes the wrong slot shows up
  // in the resulting text.
  int GetHardwareVersion(int slot) override { return slot == 0 ? 2 : 5; }
  std::string GetDeviceSerialText(int slot) override { return slot == 0 ? "00001234" : "00000001"; }
  bool AllDevicesConnected() override { return connected; }
  void DisconnectAll() override { calls.push_back("disconnect"); }
  void ConnectNext() override { calls.push_back("connect"); }
  bool connected = false;
  // Keeps the calls in order, because a restarted search has to disconnect before it connects
  // again.
  std::vector<std::string> calls;
};

// Places a module with a fake engine behind the global ScannerModule, through which a TDevice
// reaches the engine. The module owns the engine; the raw pointer here is only for inspection and
// is valid until DataModuleDestroy.
class DeviceWithEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The factory has to be set before DataModuleCreate, which calls it to make the engine.
    TScannerModule::SetEngineFactory([this](TScannerModule&) {
      auto e = std::make_unique<FakeEngine>();
      engine = e.get();
      return e;
    });
    module.DataModuleCreate();
    previous = ScannerModule;
    ScannerModule = &module;
  }
  void TearDown() override {
    // The global pointer is restored before the engine is destroyed, so it does not lead to a
    // module without its engine. The factory is removed because its lambda captures this fixture,
    // which is about to end.
    ScannerModule = previous;
    module.DataModuleDestroy();
    TScannerModule::SetEngineFactory(nullptr);
  }
  TScannerModule module;
  TScannerModule* previous = nullptr;
  FakeEngine* engine = nullptr;
};

// For row 1 the hardware version comes from the engine, so the fake's 2 appears as "2.0". The
// identity string uses slot 0 for both the serial and the version.
TEST_F(DeviceWithEngineTest, IdentityUsesTheEnginesSerialAndHardwareVersion) {
  ASSERT_NE(module.Scanner, nullptr);
  TDevice d;
  d.ModelIndex = 1;
  EXPECT_EQ(d.GetHardwareVersionText(0), "2.0");
  EXPECT_EQ(d.GetSerialText(1), "00000001");
  EXPECT_EQ(d.IdentityString(), "WEXA INSTRUMENTS, Corvat, 00001234, " + d.GetSoftwareVersion() + "/2.0");
}

// Only a switch from off to on with unconnected slots restarts the search. Setting off again while
// it is off calls nothing, and the log then shows one disconnect followed by one connect.
TEST_F(DeviceWithEngineTest, SwitchingAutoDetectOnRestartsAnIncompleteSearch) {
  TDevice d;
  d.AutoDetect = false;
  d.SetAutoDetect(false);
  EXPECT_TRUE(engine->calls.empty());
  d.SetAutoDetect(true);
  EXPECT_EQ(engine->calls, (std::vector<std::string>{"disconnect", "connect"}));
  // Auto-detect goes off again so that the next call is a real change; otherwise an empty log
  // would prove nothing about the connected case.
  d.SetAutoDetect(false);
  engine->connected = true;
  engine->calls.clear();
  d.SetAutoDetect(true);  // every slot connected: nothing to search again
  EXPECT_TRUE(engine->calls.empty());
  EXPECT_TRUE(d.AutoDetect);
}

}  // namespace

namespace {

// Having no factory is a normal state: the module is created without an engine but still installs
// the GUI poster. With a factory, a second DataModuleCreate must not replace the engine, as others
// may hold pointers to it.
TEST(ScannerModule, CreatesTheEngineThroughTheFactoryAndDeletesIt) {
  ovra::test::EnsureApplication();
  int made = 0;
  TScannerModule::SetEngineFactory(nullptr);
  {
    TScannerModule module;
    module.DataModuleCreate();
    EXPECT_EQ(module.Scanner, nullptr);  // no engine library: no engine
    EXPECT_TRUE(ovra::platform::HasGuiPoster());
  }
  TScannerModule::SetEngineFactory([&](TScannerModule&) {
    ++made;
    return std::make_unique<FakeEngine>();
  });
  TScannerModule module;
  module.DataModuleCreate();
  EXPECT_NE(module.Scanner, nullptr);
  module.DataModuleCreate();  // once only
  EXPECT_EQ(made, 1);
  module.DataModuleDestroy();
  EXPECT_EQ(module.Scanner, nullptr);
  // The lambda refers to the local counter, so the factory must be removed before this function
  // returns.
  TScannerModule::SetEngineFactory(nullptr);
}

}  // namespace
