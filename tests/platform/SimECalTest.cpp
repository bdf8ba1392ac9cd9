// The simulated automatic calibration module on the rig's bus: identity,
// vendor requests, memory image, physics seen by cabled analyzers, faults.
#include "platform/usbsim/SimECal.h"

#include <cmath>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/Crc32.h"
#include "platform/Clock.h"
#include "platform/DevicePresence.h"
#include "platform/usbsim/SimDut.h"
#include "platform/usbsim/SimRig.h"
#include "platform/usbsim/SimRigConfig.h"

namespace {

using namespace ovra::platform;
using namespace ovra::usbsim;
using Bytes = std::vector<uint8_t>;

// Builds the value low byte first. Each byte is widened before its shift, so a top byte of 0x80 or
// more does not shift into the sign of an int. The caller must keep at + 4 within the buffer.
uint32_t U32(const Bytes& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
// Copies instead of casting the pointer, because the fields are not aligned: the start frequency
// at 1500000 + 22 is not a multiple of 8. Unlike U32 this takes the host's byte order.
double F64(const Bytes& b, size_t at) {
  double v;
  std::memcpy(&v, b.data() + at, 8);
  return v;
}
// A record is n bytes followed by their CRC-32, so it takes n + 4 bytes in memory. The record at 0
// with n = 124 has its checksum at 124 to 127, and the next record starts at 128.
bool RecordOk(const Bytes& mem, size_t at, size_t n) {
  return Crc32Update(0, mem.data() + at, n) == U32(mem, at + n);
}

// Every test gets a fresh rig with analyzers in slots 0 and 1 and the module in slot 2, already
// opened. The spec stays in the fixture because the physics test computes its expected values from
// the same standards.
class SimECalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rig_ = std::make_shared<TSimRig>();
    rig_->AddAnalyzer(0, 9, false, 11);
    rig_->AddAnalyzer(1, 9, false, 12);
    spec_.Type = 5;  // 4 ports, OPEN2
    spec_.Factory.Points = 11;
    module_ = TSimECal::Plug(rig_, 2, spec_);
    module_->SetKeepLog(true);
    h_ = rig_->Open("Ezusb-2");
    // A fatal failure here makes GoogleTest skip the test body, so no test runs on an invalid
    // handle.
    ASSERT_NE(h_, kInvalidUsbHandle);
  }

  // The request block is the input buffer, and data is passed as the output buffer in both
  // directions. dir is 1 when the module fills data and 0 when it receives data or there is none.
  bool Vendor(uint8_t request, uint8_t dir, uint16_t value, uint16_t index, void* data, size_t length,
              size_t* got = nullptr) {
    TVendorRequestBlock b{};
    b.Direction = dir;
    b.RequestType = 2;
    b.Request = request;
    b.Value = value;
    b.Index = index;
    return rig_->IoControl(h_, kIoctlVendorRequest, &b, sizeof b, data, length, got);
  }
  // Encodes the state into the two words of request 5, which carries no data. The result tells
  // whether the module accepted the state.
  bool Switch(int state) {
    uint16_t v, i;
    SimECalSwitchWords(state, v, i);
    return Vendor(5, 0, v, i, nullptr, 0);
  }

  // The order of these members matters: they are destroyed in reverse, so the module and the rig
  // go first, then the scope that points to the clock, and the clock last.
  FakeClock clock_;
  ScopedClock scoped_{&clock_};
  std::shared_ptr<TSimRig> rig_;
  TSimECalSpec spec_;
  std::shared_ptr<TSimECal> module_;
  UsbHandle h_ = kInvalidUsbHandle;
};

TEST_F(SimECalTest, CarriesTheFamilyVendorIdAndItsOwnProductId) {
  uint8_t desc[18] = {};
  size_t n = 0;
  ASSERT_TRUE(rig_->IoControl(h_, kIoctlGetDeviceDescriptor, desc, 18, desc, 18, &n));
  EXPECT_EQ(n, 18u);
  // The descriptor holds the vendor id in bytes 8 and 9 and the product id in bytes 10 and 11, low
  // byte first.
  EXPECT_EQ(desc[8] | desc[9] << 8, 0x25F3);
  EXPECT_EQ(desc[10] | desc[11] << 8, kSimECalPid);
  for (int row = 0; row < kSimModelCount; ++row) EXPECT_NE(SimModelIdentity(row).Pid, kSimECalPid);
  std::vector<std::string> ids;
  ASSERT_TRUE(rig_->PresentHardwareIds(ids));
  EXPECT_EQ(ids.size(), 3u);
  EXPECT_EQ(ids.back(), "USB\\VID_25F3&PID_0201&REV_0100");
  EXPECT_EQ(rig_->OpenBusHandles(2), 1);
  rig_->Close(h_);
  EXPECT_EQ(rig_->OpenBusHandles(2), 0);
}

// Request 2 reads from the address value * 65536 + index. From 4090, 6 bytes end exactly at the
// page boundary and are allowed, while 10 would run to 4100 and are refused. A whole page is the
// longest read, and a length of zero is refused too.
TEST_F(SimECalTest, ReadsStayInsideOnePage) {
  const Bytes mem = module_->ReadMemory(4090, 10);
  uint8_t buf[4096];
  size_t got = 0;
  EXPECT_FALSE(Vendor(2, 1, 0, 4090, buf, 10, &got));  // crosses 4096
  ASSERT_TRUE(Vendor(2, 1, 0, 4090, buf, 6, &got));
  EXPECT_EQ(got, 6u);
  EXPECT_EQ(Bytes(buf, buf + 6), Bytes(mem.begin(), mem.begin() + 6));
  ASSERT_TRUE(Vendor(2, 1, 0, 0, buf, 4096, &got));
  EXPECT_EQ(got, 4096u);
  EXPECT_FALSE(Vendor(2, 1, 0, 0, buf, 0, &got));
  EXPECT_FALSE(Vendor(2, 1, 0, 0, buf, 4097, &got));
  // Above 64 KiB the high half of the address is the value.
  ASSERT_TRUE(Vendor(2, 1, 0x20, 0x0000, buf, 4, &got));
  EXPECT_EQ(Bytes(buf, buf + 4), module_->ReadMemory(0x200000, 4));
}

TEST_F(SimECalTest, WriteKeepsTheModuleBusyForItsTimeOnTheClock) {
  module_->SetWriteBusyMs(25);
  uint8_t data[3] = {1, 2, 3};
  ASSERT_TRUE(Vendor(3, 0, 0x10, 0x0100, data, 3));
  // The bytes are in memory at once, at 0x10 * 65536 + 0x0100 = 0x100100. The busy time shows in
  // the status of request 6, not as a delay of the data.
  EXPECT_EQ(module_->ReadMemory(0x100100, 3), Bytes({1, 2, 3}));
  uint8_t busy[2];
  size_t got = 0;
  ASSERT_TRUE(Vendor(6, 1, 0, 0, busy, 2, &got));
  EXPECT_EQ(got, 2u);
  EXPECT_NE(busy[0] | busy[1] << 8, 0);
  // Checks both sides of the limit: 24 ms after the write the status is still nonzero, and at 25
  // ms it is zero. The fake clock makes this exact, without real waiting.
  clock_.AdvanceMs(24);
  ASSERT_TRUE(Vendor(6, 1, 0, 0, busy, 2, &got));
  EXPECT_NE(busy[0] | busy[1] << 8, 0);
  clock_.AdvanceMs(1);
  ASSERT_TRUE(Vendor(6, 1, 0, 0, busy, 2, &got));
  EXPECT_EQ(busy[0] | busy[1] << 8, 0);
  module_->SetStuckBusy(true);
  clock_.AdvanceMs(100000);
  ASSERT_TRUE(Vendor(6, 1, 0, 0, busy, 2, &got));
  EXPECT_NE(busy[0] | busy[1] << 8, 0);
  EXPECT_FALSE(Vendor(3, 0, 0, 4095, data, 3));  // crosses a page
}

TEST_F(SimECalTest, SwitchWordsDecodeToStatesTheTypeHas) {
  struct Case {
    int type;
    int state;
    bool ok;
  } cases[] = {{5, 8, true},  {5, 7, false}, {5, 15, true}, {0, 7, false}, {0, 6, true},  {3, 2, false},
               {3, 16, true}, {3, 8, false}, {1, 8, true},  {4, 8, false}, {12, 2, false}, {12, 5, true}};
  for (const Case& c : cases) EXPECT_EQ(SimECalStateValid(c.type, c.state), c.ok) << c.type << " " << c.state;
  EXPECT_TRUE(Switch(8));
  EXPECT_EQ(module_->State(), 8);
  // A refused switch must leave the module in the state it had.
  EXPECT_FALSE(Switch(7));
  EXPECT_EQ(module_->State(), 8);
  EXPECT_FALSE(Vendor(5, 0, 0x1234, 0x0000, nullptr, 0));  // no such state
  module_->SetRefusedState(3, true);
  EXPECT_FALSE(Switch(3));
  module_->SetRefusedState(3, false);
  EXPECT_TRUE(Switch(3));
  const auto calls = module_->TakeCalls();
  // The five are states 8 and 7, the unknown words, and state 3 refused and then accepted. Refused
  // requests are logged as well, with Succeeded false.
  ASSERT_EQ(calls.size(), 5u);
  EXPECT_EQ(calls[0].Request, 5);
  EXPECT_EQ(calls[0].Value, 0x1200);
  EXPECT_TRUE(calls[0].Succeeded);
  EXPECT_FALSE(calls[1].Succeeded);
  EXPECT_TRUE(Vendor(7, 0, 0, 0, nullptr, 0));
  EXPECT_EQ(module_->Request7Count(), 1);
}

// The reply is low byte first: the high byte is the signed whole degrees and the low byte a
// fraction added to it. So -0.5 is 0xFF (-1) plus 0x80 (0.5), and 25.25 is 0x19 (25) plus 0x40
// (64/256).
TEST_F(SimECalTest, TemperatureIsWholeDegreesAndSixteenthsOfAByte) {
  uint8_t t[2];
  size_t got = 0;
  module_->SetTemperature(-0.5);
  ASSERT_TRUE(Vendor(1, 1, 0, 0, t, 2, &got));
  EXPECT_EQ(t[0], 0x80);
  EXPECT_EQ(t[1], 0xFF);
  module_->SetTemperature(25.25);
  ASSERT_TRUE(Vendor(1, 1, 0, 0, t, 2, &got));
  EXPECT_EQ(t[0], 0x40);
  EXPECT_EQ(t[1], 0x19);
  module_->SetTemperatureFails(true);
  EXPECT_FALSE(Vendor(1, 1, 0, 0, t, 2, &got));
}

TEST_F(SimECalTest, MemoryImageHoldsSealedRecordsWhereTheMapPutsThem) {
  for (int format : {1, 2}) {
    TSimECalSpec spec;
    spec.Type = 4;
    spec.Serial = "AB12CD34";
    spec.Factory.Format = format;
    spec.Factory.Points = 5;
    // The segments hold 3 + 2 points, the same as Points, so the grid has five points in either
    // format and the offsets below serve both.
    spec.Factory.Segments = {{3, 1e6, 2e6}, {2, 2e6, 4e6}};
    spec.User[1].Present = true;
    spec.User[1].Points = 3;
    const Bytes mem = BuildSimECalMemory(spec);
    // The factory area takes the first 0x200000 bytes, followed by three user areas of 611660
    // bytes each.
    ASSERT_EQ(mem.size(), 0x200000u + 3 * 611660u);
    EXPECT_TRUE(RecordOk(mem, 0, 124));
    EXPECT_EQ(std::string(mem.begin() + 64, mem.begin() + 72), "AB12CD34");
    EXPECT_EQ(mem[72], 4);
    EXPECT_TRUE(RecordOk(mem, 128, 298));
    EXPECT_EQ(mem[128 + 198], format);
    const size_t n = SimECalGrid(spec.Factory).size();
    EXPECT_EQ(n, 5u);
    for (int k = 0; k < 60; ++k) {
      // The blocks start after the 298-byte header and its checksum, at 128 + 302 = 430. Each
      // takes 6n + 4 bytes plus 4 of checksum, 38 bytes for n = 5, so block 1 is at 468. The
      // position follows from k alone: a block that does not exist still keeps its place.
      const size_t at = 128 + 302 + k * (6 * n + 8);
      const bool exists = SimECalBlockContent(4, k).Is != TSimECalBlock::What::None;
      // For type 4 the first 20 blocks come in groups of five of which the first three exist: 0, 1
      // and 2 do, 3 and 4 do not. From 20 on all exist.
      EXPECT_EQ(exists, k >= 20 || k % 5 < 3) << k;
      if (exists) {
        EXPECT_TRUE(RecordOk(mem, at, 6 * n + 4)) << k;
      }
    }
    // Temperature table at the factory area end: header, then two
    // coefficient records per block.
    EXPECT_TRUE(RecordOk(mem, 1500000, 76));
    EXPECT_EQ(static_cast<int>(U32(mem, 1500000 + 38)), spec.Termo.Count);
    EXPECT_EQ(F64(mem, 1500000 + 22), spec.Termo.StartHz);
    const size_t c = spec.Termo.Count;
    for (int k : {0, 59}) {
      // The table header takes 76 + 4 bytes. Each block then has two records of 2c + 4 bytes, each
      // with its checksum, which makes 4c + 16 per block. Looking at blocks 0 and 59 covers both
      // ends of the table.
      const size_t at = 1500000 + 80 + k * (4 * c + 16);
      EXPECT_TRUE(RecordOk(mem, at, 2 * c + 4));
      EXPECT_TRUE(RecordOk(mem, at + 2 * c + 8, 2 * c + 4));
    }
    // User 1 blank, user 2 filled.
    EXPECT_EQ(mem[0x200000], 0xFF);
    EXPECT_FALSE(RecordOk(mem, 0x200000, 298));
    // User[1] is the second area, so it lies one area length past the first one, which was left
    // absent and reads as 0xFF.
    EXPECT_TRUE(RecordOk(mem, 0x200000 + 611660, 298));
  }
}

// The first segment gives 1, 1.5 and 2 MHz and the second 2 and 4 MHz. The doubled 2 MHz stays, so
// the number of points is the sum of the segments' counts.
TEST_F(SimECalTest, FormatTwoGridKeepsTheFrequencyWhereSegmentsMeet) {
  TSimECalCharSpec c;
  c.Format = 2;
  c.Segments = {{3, 1e6, 2e6}, {2, 2e6, 4e6}};
  EXPECT_EQ(SimECalGrid(c), (std::vector<double>{1e6, 1.5e6, 2e6, 2e6, 4e6}));
}

TEST_F(SimECalTest, CabledAnalyzersSeeTheStandardOfEachState) {
  module_->SetCable(0, 1);  // analyzer 1 on A
  module_->SetCable(2, 0);  // analyzer 0 on C
  const double f = 500.0;   // MHz
  const TSimErrorModel errors;
  // Turns an ideal reflection into the reading expected from an analyzer, by passing it through
  // the error terms and scaling by the incident wave. Both analyzers of this rig use the default
  // error model, so one helper serves them.
  auto raw = [&](TComplex gamma) {
    const auto t = errors.At(f);
    return SimRawReflection(t, gamma) * t.Incident;
  };
  auto near = [](TComplex a, TComplex b) { return CAbs(a - b) < 1e-12; };
  const TSimECalStandards& st = spec_.Standards;
  ASSERT_TRUE(Switch(0));
  // OnePort takes the standard (0 SHORT, 1 OPEN, 2 LOAD), the port counted from A = 0, and the
  // frequency in Hz. Reading takes MHz, hence the factor 1e6.
  EXPECT_TRUE(near(rig_->Reading(1, f).first, raw(st.OnePort(0, 0, f * 1e6))));
  EXPECT_TRUE(near(rig_->Reading(0, f).first, raw(st.OnePort(0, 2, f * 1e6))));
  ASSERT_TRUE(Switch(9));  // LOAD at C, SHORT elsewhere
  EXPECT_TRUE(near(rig_->Reading(0, f).first, raw(st.OnePort(2, 2, f * 1e6))));
  EXPECT_TRUE(near(rig_->Reading(1, f).first, raw(st.OnePort(0, 0, f * 1e6))));
  ASSERT_TRUE(Switch(3));  // thru A-B: C is not involved and presents the LOAD
  EXPECT_TRUE(near(rig_->Reading(0, f).first, raw(st.OnePort(2, 2, f * 1e6))));
  ASSERT_TRUE(Switch(11));  // thru A-C joins the two analyzers
  const auto s = st.Thru(1, f * 1e6);
  // Through the thru, analyzer 1 looks into analyzer 0 on port C, so the far end is terminated by
  // that analyzer's source match.
  const TComplex gammaA = SimInputReflection(s, errors.At(f).SourceMatch);
  EXPECT_TRUE(near(rig_->Reading(1, f).first, raw(gammaA)));
  // Drift: at another temperature the standard moves by its coefficients.
  ASSERT_TRUE(Switch(1));
  module_->SetTemperature(spec_.Standards.ReferenceC + 10.0);
  const TComplex open = st.BlockValue(5, 1, f * 1e6, st.ReferenceC + 10.0);
  // Makes sure the ten degrees really move the standard. Without this the next check would also
  // pass for a module that ignores temperature.
  EXPECT_FALSE(near(open, st.OnePort(1, 0, f * 1e6)));
  EXPECT_TRUE(near(rig_->Reading(1, f).first, raw(open)));
  // A true deviation from the characterization.
  module_->SetDeviation(1, TComplex(0.9, 0.0));
  // The deviation multiplies the value that has already drifted; it does not replace it.
  EXPECT_TRUE(near(rig_->Reading(1, f).first, raw(open * 0.9)));
}

TEST_F(SimECalTest, FaultsOnDemand) {
  uint8_t buf[8];
  size_t got = 0;
  // The count includes the coming request: the first passes, the second fails, and the third
  // passes again because the fault fires once.
  module_->FailRequest(2);
  EXPECT_TRUE(Vendor(2, 1, 0, 0, buf, 8, &got));
  EXPECT_FALSE(Vendor(2, 1, 0, 0, buf, 8, &got));
  EXPECT_TRUE(Vendor(2, 1, 0, 0, buf, 8, &got));
  module_->SetShortReplies(true);
  ASSERT_TRUE(Vendor(2, 1, 0, 0, buf, 8, &got));
  // A short reply still counts as success, so a caller notices it by the length alone: 7 bytes for
  // the 8 asked.
  EXPECT_EQ(got, 7u);
  module_->SetShortReplies(false);
  // Byte 130 lies inside the record that starts at 128, so that record's checksum no longer
  // matches.
  module_->CorruptByte(130);
  EXPECT_FALSE(RecordOk(module_->ReadMemory(0, 4096), 128, 298));
  // Two more requests are served, and the third finds the module gone.
  module_->UnplugAfterRequests(2);
  EXPECT_TRUE(Vendor(2, 1, 0, 0, buf, 8, &got));
  EXPECT_TRUE(Vendor(2, 1, 0, 0, buf, 8, &got));
  EXPECT_FALSE(Vendor(2, 1, 0, 0, buf, 8, &got));
  EXPECT_FALSE(module_->Plugged());
  EXPECT_EQ(rig_->Open("Ezusb-2"), kInvalidUsbHandle);
  std::vector<std::string> ids;
  rig_->PresentHardwareIds(ids);
  EXPECT_EQ(ids.size(), 2u);
  module_->Replug();
  // The old handle stays stale; a new one works.
  EXPECT_FALSE(Vendor(2, 1, 0, 0, buf, 8, &got));
  h_ = rig_->Open("Ezusb-2");
  EXPECT_TRUE(Vendor(2, 1, 0, 0, buf, 8, &got));
}

TEST_F(SimECalTest, PlugAndUnplugAnnounceTheDevice) {
  std::vector<std::pair<TDeviceEvent, std::string>> events;
  TDeviceEventSubscription sub([&](TDeviceEvent e, const std::string& name) { events.emplace_back(e, name); });
  ProcessDeviceEvents();
  // Drops whatever the set-up had queued, so the indices below count from the first Unplug.
  events.clear();
  module_->Unplug();
  module_->Unplug();
  module_->Replug();
  ProcessDeviceEvents();
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].first, TDeviceEvent::Removal);
  EXPECT_EQ(events[0].second, "Ezusb-2");
  EXPECT_EQ(events[2].first, TDeviceEvent::Arrival);
}

// Readers, a bench thread and the switching main thread all work on one module at once. Little is
// asserted about the values; the point is that the threads finish and readings keep coming.
TEST_F(SimECalTest, AnalyzersMeasureWhileTheModuleSwitchesAndComesAndGoes) {
  module_->SetCable(0, 0);
  module_->SetCable(1, 1);
  std::atomic<bool> stop{false};
  std::atomic<uint64_t> readings{0};
  std::vector<std::thread> readers;
  for (int a = 0; a < 2; ++a)
    readers.emplace_back([&, a] {
      while (!stop.load()) {
        const TComplex r = rig_->Reading(a, 100.0 + a).first;
        if (std::isfinite(r.re)) readings.fetch_add(1);
      }
    });
  std::thread bench([&] {
    for (int i = 0; i < 200 && !stop.load(); ++i) {
      module_->SetTemperature(20.0 + i % 7);
      // True at passes 25, 75, 125 and 175, so the module goes and comes back four times.
      if (i % 50 == 25) {
        module_->Unplug();
        module_->Replug();
      }
    }
  });
  for (int i = 0; i < 300; ++i) {
    const int states[] = {0, 1, 2, 3, 6, 8, 11, 15};
    Switch(states[i % 8]);
    // A replug leaves the old handle stale even though Plugged is true again, and this thread may
    // miss the gap. Opening anew every 60th pass recovers from that. Switch results are ignored
    // because a request may meet an absent module or a stale handle.
    if (!module_->Plugged() || i % 60 == 59) h_ = rig_->Open("Ezusb-2");
  }
  // The bench is joined before stop is set, so it completes its 200 passes. The readers are then
  // given time to reach a hundred finite readings.
  bench.join();
  while (readings.load() < 100) std::this_thread::yield();
  stop = true;
  for (auto& t : readers) t.join();
  EXPECT_GE(readings.load(), 100u);
}

TEST(SimECalConfig, RigFileDescribesTheModuleAndItsCables) {
  const std::string text =
      "[Analyzer 0]\nModel=9\n[Analyzer 1]\nModel=9\n"
      "[ECal 2]\nType=5 Serial=EC000042\nPoints=21 StartHz=1e6 StopHz=6e9 CharTemperature=24\n"
      "Temperature=30.5\nA=1 B=-1 C=0\n";
  TSimRigConfig config;
  std::string why;
  ASSERT_TRUE(ParseSimRigConfig(text, "", config, why)) << why;
  ASSERT_EQ(config.Modules.size(), 1u);
  auto rig = MakeSimRig(config);
  const UsbHandle h = rig->Open("Ezusb-2");
  ASSERT_NE(h, kInvalidUsbHandle);
  uint8_t desc[18] = {};
  size_t n = 0;
  ASSERT_TRUE(rig->IoControl(h, kIoctlGetDeviceDescriptor, desc, 18, desc, 18, &n));
  EXPECT_EQ(desc[10] | desc[11] << 8, kSimECalPid);
  TVendorRequestBlock b{};
  b.Direction = 1;
  b.RequestType = 2;
  b.Request = 2;
  // The zeroed value and index of the block address byte 0, and 124 bytes are the identity record
  // without its checksum.
  Bytes id(124);
  ASSERT_TRUE(rig->IoControl(h, kIoctlVendorRequest, &b, sizeof b, id.data(), id.size(), &n));
  EXPECT_EQ(std::string(id.begin() + 64, id.begin() + 72), "EC000042");
  EXPECT_EQ(id[72], 5);
  b.Request = 1;
  uint8_t t[2];
  ASSERT_TRUE(rig->IoControl(h, kIoctlVendorRequest, &b, sizeof b, t, 2, &n));
  // The configured 30.5 degrees arrive as 30 whole degrees and 128/256.
  EXPECT_EQ(t[1], 30);
  EXPECT_EQ(t[0], 128);
  // Analyzer 1 on A sees the module's SHORT of port A (state 0 at power-up).
  const TSimECalStandards st;
  // In a rig made from a file analyzer 1 has its own variant of the error terms, not the default
  // model of the fixture's rig. The expected value also includes the standard's drift at 30.5
  // degrees.
  const auto terms = TSimErrorModel::Variant(1).At(100.0);
  EXPECT_LT(CAbs(rig->Reading(1, 100.0).first -
                 SimRawReflection(terms, st.BlockValue(5, 0, 100e6, 30.5)) * terms.Incident),
            1e-12);
  // In turn: a slot out of range, a negative type, a serial of 13 characters for a field of 8, a
  // cable to analyzer 17, an unknown key, and two devices in slot 2.
  for (const char* bad : {"[ECal 17]\n", "[ECal 2]\nType=-1\n", "[ECal 2]\nSerial=TOOLONGSERIAL\n",
                          "[ECal 2]\nA=17\n", "[ECal 2]\nColour=blue\n", "[Analyzer 2]\n[ECal 2]\n"})
    EXPECT_FALSE(ParseSimRigConfig(bad, "", config, why)) << bad;
}

}  // namespace
