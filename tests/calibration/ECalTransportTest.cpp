// The module transport: finding the module among the driver's devices,
// following its connection, paged memory transfers, busy polling, state
// words and temperature.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "calibration/Tavex/ECalBase.h"
#include "core/Crc32.h"
#include "support/ChildProcess.h"
#include "support/MachineWideDriver.h"
#include "calibration/ECalTestSupport.h"

namespace {

using namespace ovra::usbsim;
using ovra::platform::NamedLock;
using ovra::platform::NamedLockFolder;

// Runs a TECalBase against a simulated module and compares what it does with the requests the
// module records. A test plugs a module or leaves the bus without one, lets CheckDevice search for
// it, then reads, writes or switches and looks at the result, the moved address and the recorded
// calls. TakeCalls hands over the record and empties it, so a count covers what was sent since the
// previous take. Time comes from the bench's fake clock, which makes the waits exact, and changes_
// counts OnChange in the tests that hook it up.
class ECalTransportTest : public ecaltest::ECalBench {
 protected:
  // Leaves the module open, changes_ at 1 and the call record empty, so later counts hold nothing
  // of the opening itself.
  void OpenModule(int type = 5) {
    TSimECalSpec spec;
    spec.Type = type;
    spec.Factory.Points = 21;
    Plug(spec);
    base_.OnChange = [this] { ++changes_; };
    base_.CheckDevice();
    ASSERT_TRUE(base_.IsOpen);
    module_->TakeCalls();
  }
  TECalBase base_;
  int changes_ = 0;
};

TEST_F(ECalTransportTest, OpeningSkipsDevicesWhoseLockIsHeld) {
  rig_->AddAnalyzer(0, 9, false, 1);
  rig_->AddAnalyzer(1, 9, false, 2);
  Plug(TSimECalSpec{});
  // The analyzer transports hold their devices.
  auto a0 = ovra::platform::NewDeviceLock("TernelRunningMutex-0");
  auto a1 = ovra::platform::NewDeviceLock("TernelRunningMutex-1");
  ASSERT_TRUE(a0->TryLock());
  ASSERT_TRUE(a1->TryLock());
  base_.OnChange = [this] { ++changes_; };
  // The search passes indexes 0 and 1, whose locks are held above, and stops at 2, where Plug puts
  // a module by default.
  base_.CheckDevice();
  ASSERT_TRUE(base_.IsOpen);
  EXPECT_EQ(changes_, 1);
  EXPECT_EQ(base_.DeviceName(), "Ezusb-2");
  EXPECT_EQ(rig_->OpenHandles(0), 0);  // a device whose lock is taken is never opened
  EXPECT_EQ(rig_->OpenHandles(1), 0);
  EXPECT_EQ(rig_->OpenBusHandles(2), 1);
  auto m2 = ovra::platform::NewDeviceLock("TernelRunningMutex-2");
  EXPECT_FALSE(m2->TryLock());  // the module transport owns its device's lock
  // Close fires OnChange too, taking the count from 1 to 2, and gives back both the device lock
  // and the bus handle.
  base_.Close();
  EXPECT_EQ(changes_, 2);
  EXPECT_TRUE(m2->TryLock());
  EXPECT_EQ(rig_->OpenBusHandles(2), 0);
}

TEST_F(ECalTransportTest, AnAnalyzerIsNeverTakenForTheModule) {
  rig_->AddAnalyzer(0, 9, false, 1);
  rig_->AddAnalyzer(1, 4, true, 2);
  // Index 5 leaves 2 to 4 empty, so the search has to carry on over gaps as well as over
  // analyzers.
  Plug(TSimECalSpec{}, 5);
  base_.CheckDevice();
  ASSERT_TRUE(base_.IsOpen);
  EXPECT_EQ(base_.DeviceName(), "Ezusb-5");
  // The analyzers were opened, found to be no module, and let go at once.
  EXPECT_EQ(rig_->OpenHandles(0), 0);
  EXPECT_EQ(rig_->OpenHandles(1), 0);
  EXPECT_TRUE(ovra::platform::NewDeviceLock("TernelRunningMutex-0")->TryLock());
}

TEST_F(ECalTransportTest, NothingOpensWithoutAModuleOrWhenItsIdentityFails) {
  rig_->AddAnalyzer(0, 9, false, 1);
  base_.OnChange = [this] { ++changes_; };
  base_.CheckDevice();
  EXPECT_FALSE(base_.IsOpen);
  EXPECT_FALSE(base_.HoldsMutex());
  Plug(TSimECalSpec{});
  // The module is on the bus but its identity cannot be read, so the search must treat it as no
  // module.
  module_->SetDescriptorFails(true);
  base_.CheckDevice();
  EXPECT_FALSE(base_.IsOpen);
  // Neither search opened anything, and a transport that stays closed has no change to report.
  EXPECT_EQ(changes_, 0);
  // The name does not show that a module was found; IsOpen does.
  EXPECT_EQ(base_.DeviceName(), "Ezusb-16");  // the last one tried
}

TEST_F(ECalTransportTest, AModuleHeldByAnotherProcessIsSkipped) {
  Plug(TSimECalSpec{});
  // With this driver the device locks are contested between processes. The simulator's own driver,
  // used in the last test, ignores such a foreign holder.
  ovra::platform::SetUsbDriver(std::make_shared<ovra::test::TMachineWideDriver>(rig_));
  NamedLock probe("TernelRunningMutex-2");
  ASSERT_TRUE(probe.TryLock());  // creates the lock folder and file
  // The probe must let go first: flock -n gives up at once on a held lock, and the child would
  // then never print its line.
  probe.Unlock();
  ovra::test::ChildProcess holder;
  // flock starts the command after it has the lock, so reading "held" proves the lock is in place.
  // The cat then keeps it until its input closes.
  ASSERT_TRUE(holder.Start("/usr/bin/flock", {"-n", probe.FilePath(), "-c", "echo held; cat"}));
  std::string line;
  ASSERT_TRUE(holder.ReadLine(line));
  ASSERT_EQ(line, "held");
  base_.CheckDevice();
  EXPECT_FALSE(base_.IsOpen);
  EXPECT_EQ(rig_->OpenBusHandles(2), 0);
  // End of input ends cat and with it flock. Waiting for the exit before the next CheckDevice
  // makes sure the lock is free by then.
  holder.CloseStdin();
  EXPECT_EQ(holder.Wait(), 0);
  base_.CheckDevice();
  EXPECT_TRUE(base_.IsOpen);
}

TEST_F(ECalTransportTest, CheckDeviceFiresOncePerChange) {
  OpenModule();
  EXPECT_EQ(changes_, 1);
  base_.CheckDevice();  // still there
  EXPECT_EQ(changes_, 1);
  // Pulling the module does not close the transport by itself; the loss is noticed and reported by
  // the next CheckDevice.
  module_->Unplug();
  base_.CheckDevice();
  EXPECT_FALSE(base_.IsOpen);
  EXPECT_EQ(changes_, 2);
  EXPECT_FALSE(base_.HoldsMutex());
  base_.CheckDevice();  // nothing present: nothing fires
  EXPECT_EQ(changes_, 2);
  module_->Replug();
  base_.CheckDevice();
  EXPECT_TRUE(base_.IsOpen);
  EXPECT_EQ(changes_, 3);
}

TEST_F(ECalTransportTest, ReadsAreSplitAtPageBoundariesAndAdvanceTheAddress) {
  OpenModule();
  uint8_t buf[10];
  // Six bytes remain before the boundary at 4096, so ten bytes travel as 6 at 4090 and 4 at 4096.
  // The address is updated in place and ends just behind the last byte read.
  uint32_t address = 4090;
  ASSERT_TRUE(base_.Read(address, buf, 10));
  EXPECT_EQ(address, 4100u);
  EXPECT_EQ(std::vector<uint8_t>(buf, buf + 10), module_->ReadMemory(4090, 10));
  auto calls = module_->TakeCalls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].Request, 2);
  EXPECT_EQ(calls[0].Value, 0);
  EXPECT_EQ(calls[0].Index, 4090);
  EXPECT_EQ(calls[0].Length, 6u);
  EXPECT_EQ(calls[1].Index, 4096);
  EXPECT_EQ(calls[1].Length, 4u);
  // Above 64 KiB the high half of the address travels as the value.
  address = 0x200FFE;
  // 0x200FFE splits into value 0x20 and index 0x0FFE. Two bytes reach the page end and the other
  // two start at 0x201000, which is index 0x1000 under the same high half.
  ASSERT_TRUE(base_.Read(address, buf, 4));
  calls = module_->TakeCalls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].Value, 0x20);
  EXPECT_EQ(calls[0].Index, 0x0FFE);
  EXPECT_EQ(calls[1].Index, 0x1000);
  // A whole page from a boundary is one request.
  std::vector<uint8_t> page(4096);
  address = 8192;
  ASSERT_TRUE(base_.Read(address, page.data(), 4096));
  EXPECT_EQ(module_->TakeCalls().size(), 1u);
}

TEST_F(ECalTransportTest, ZeroByteTransfersNeedNoRequestButAnOpenModule) {
  OpenModule();
  uint32_t address = 4095;
  // A null buffer is accepted because no byte is moved.
  EXPECT_TRUE(base_.Read(address, nullptr, 0));
  EXPECT_TRUE(base_.Write(address, nullptr, 0));
  EXPECT_EQ(address, 4095u);
  EXPECT_TRUE(module_->TakeCalls().empty());
  // Once closed, the same empty transfers fail, so their success also tells that the module is
  // open.
  base_.Close();
  EXPECT_FALSE(base_.Read(address, nullptr, 0));
  EXPECT_FALSE(base_.Write(address, nullptr, 0));
  double t;
  EXPECT_FALSE(base_.ReadTemperature(t));
  EXPECT_FALSE(base_.SetSwitchState(0));
  EXPECT_FALSE(base_.Request7());
}

TEST_F(ECalTransportTest, CrcRecordIsDataThenItsChecksum) {
  OpenModule();
  uint8_t id[124];
  uint32_t address = 0;
  // The 124 data bytes come from address 0 and the 4-byte checksum from 124, leaving the address
  // behind both at 128.
  ASSERT_TRUE(base_.ReadWithCrc(address, id, 124));
  EXPECT_EQ(address, 128u);
  const auto calls = module_->TakeCalls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].Length, 124u);
  EXPECT_EQ(calls[1].Index, 124);
  EXPECT_EQ(calls[1].Length, 4u);
  // Byte 70 lies inside the data, so the data no longer agrees with the stored checksum.
  module_->CorruptByte(70);
  address = 0;
  EXPECT_FALSE(base_.ReadWithCrc(address, id, 124));
}

TEST_F(ECalTransportTest, FailedPieceLeavesTheAddressAtItsStart) {
  OpenModule();
  std::vector<uint8_t> buf(5000);
  uint32_t address = 100;
  // The first piece covers 100 to 4095, which is 3996 bytes, and succeeds. The second request
  // fails, so the address stays at 4096, the start of the missing piece.
  module_->FailRequest(2);
  EXPECT_FALSE(base_.Read(address, buf.data(), 5000));
  EXPECT_EQ(address, 4096u);
  // A reply with fewer bytes than asked counts as a failure, and its piece does not move the
  // address.
  module_->SetShortReplies(true);
  address = 100;
  EXPECT_FALSE(base_.Read(address, buf.data(), 10));
  EXPECT_EQ(address, 100u);
  module_->SetShortReplies(false);
  EXPECT_TRUE(base_.IsOpen);  // a failed read keeps the module open
  // An address range that would wrap past 4 GiB is refused.
  address = 0xFFFFFFF0u;
  EXPECT_FALSE(base_.Read(address, buf.data(), 32));
  // Two requests belong to the 5000-byte read and one to the short reply. The wrapping range,
  // 0xFFFFFFF0 + 32, is turned down before anything is sent.
  EXPECT_TRUE(module_->TakeCalls().size() == 3u);
}

TEST_F(ECalTransportTest, SwitchStatesAreClampedAndSentAsTheirTwoWords) {
  OpenModule(1);
  struct Case {
    int state;
    uint16_t value, index;
  } cases[] = {{-1, 0x0009, 0x0009}, {0, 0x0009, 0x0009}, {3, 0x0040, 0x0000}, {8, 0x1200, 0x1200},
               {12, 0xC000, 0x0000}, {15, 0x0000, 0x0040}, {17, 0x1001, 0x0009}, {25, 0x1001, 0x0009}};
  for (const Case& c : cases) {
    // States -1 and 25 go out with the words of 0 and 17, the ends of the range. The result is not
    // checked here, because a type 1 module refuses some states, such as 17, yet still records the
    // request.
    base_.SetSwitchState(c.state);
    const auto calls = module_->TakeCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].Request, 5);
    // The state travels in the value and index words alone, with no data behind them.
    EXPECT_EQ(calls[0].Direction, 0);
    EXPECT_EQ(calls[0].Value, c.value) << c.state;
    EXPECT_EQ(calls[0].Index, c.index) << c.state;
    EXPECT_EQ(calls[0].Length, 0u);
  }
  EXPECT_TRUE(base_.SetSwitchState(8));
  EXPECT_FALSE(base_.SetSwitchState(17));  // type 1 has no state 17: the module refuses
  EXPECT_STREQ(ECalSwitchWords(6).Name, "Confidence Check");
  EXPECT_STREQ(ECalSwitchWords(99).Name, "Short All Open2 B");
  EXPECT_TRUE(base_.Request7());
  EXPECT_EQ(module_->Request7Count(), 1);
}

TEST_F(ECalTransportTest, TemperatureDecodesWholeAndFractionalDegrees) {
  OpenModule();
  double t = 0;
  // These values are exact in binary, so they can be compared without a tolerance. -0.5 matters
  // most: its whole part is zero, where a sign is easily lost.
  for (double c : {-0.5, 25.25, 0.0, -40.75, 85.5}) {
    module_->SetTemperature(c);
    ASSERT_TRUE(base_.ReadTemperature(t));
    EXPECT_EQ(t, c);
  }
  module_->SetShortReplies(true);
  EXPECT_FALSE(base_.ReadTemperature(t));
  module_->SetShortReplies(false);
  module_->SetTemperatureFails(true);
  EXPECT_FALSE(base_.ReadTemperature(t));
}

TEST_F(ECalTransportTest, WritePollsTheBusyWordEveryTenMilliseconds) {
  OpenModule();
  module_->SetWriteBusyMs(25);
  std::vector<uint8_t> data(5000);
  // The pattern repeats after 256 bytes and the second piece starts at offset 3996, where the byte
  // is 68 and not 0. Sending the start of the data again would therefore show in the comparison.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
  uint32_t address = 0x100000 + 100;
  const int64_t t0 = clock_.NowNs();
  ASSERT_TRUE(base_.Write(address, data.data(), 5000));
  EXPECT_EQ(address, 0x100000u + 5100);
  EXPECT_EQ(module_->ReadMemory(0x100000 + 100, 5000), data);
  const auto calls = module_->TakeCalls();
  // Two pieces (3996 + 1004 bytes), each followed by polls at 10, 20, 30 ms.
  std::vector<int> requests;
  for (const auto& c : calls) requests.push_back(c.Request);
  EXPECT_EQ(requests, (std::vector<int>{3, 6, 6, 6, 3, 6, 6, 6}));
  EXPECT_EQ(calls[0].Length, 3996u);
  EXPECT_EQ(calls[4].Length, 1004u);
  // The module is busy for 25 ms, so the polls at 10 and 20 ms find it busy and the one at 30 ms
  // ends the piece: twice 30 ms.
  EXPECT_EQ(clock_.NowNs() - t0, 60 * 1000000LL);
  // The text is set as a step begins and is not cleared on success, so it means something only
  // after a call that returned false.
  EXPECT_EQ(EcalBaseLastError, "Busy Req Error");  // the last step begun
  // A module that is ready at once still gets its first poll after 10 ms.
  module_->SetWriteBusyMs(0);
  address = 0x100000;
  ASSERT_TRUE(base_.Write(address, data.data(), 1));
  EXPECT_EQ(module_->TakeCalls().size(), 2u);
}

TEST_F(ECalTransportTest, WriteFailuresNameTheirStep) {
  OpenModule();
  uint8_t data[4] = {1, 2, 3, 4};
  uint32_t address = 0x100000;
  // Request 1 is the write itself and request 2, failed further down, is the first busy poll after
  // it.
  module_->FailRequest(1);
  EXPECT_FALSE(base_.Write(address, data, 4));
  EXPECT_EQ(EcalBaseLastError, "Write Error");
  module_->FailRequest(2);
  EXPECT_FALSE(base_.Write(address, data, 4));
  EXPECT_EQ(EcalBaseLastError, "Busy Req Error");
  module_->SetShortReplies(true);
  EXPECT_FALSE(base_.Write(address, data, 4));
  EXPECT_EQ(EcalBaseLastError, "Busy Req Num Bytes Returned != 2");
  module_->SetShortReplies(false);
  // The address stays put even where the write went through and the poll failed: a piece counts
  // once the module has reported ready.
  EXPECT_EQ(address, 0x100000u);
  EXPECT_TRUE(base_.IsOpen);
}

TEST_F(ECalTransportTest, StuckBusyGivesUpAfterTenSecondsOfTheClock) {
  OpenModule();
  uint8_t data[4] = {1, 2, 3, 4};
  uint32_t address = 0x100000;
  module_->SetStuckBusy(true);
  const int64_t t0 = clock_.NowNs();
  EXPECT_FALSE(base_.Write(address, data, 4));
  EXPECT_EQ(EcalBaseLastError, "Write Timeout 10 s");
  // The poll at 10000 ms is still within the limit. The next wake-up at 10010 ms is past it and
  // gives up.
  EXPECT_EQ(clock_.NowNs() - t0, 10010 * 1000000LL);
  module_->SetStuckBusy(false);
  // Ready exactly at 10 s passes; ready only after it fails, because the
  // time is looked at before the busy word.
  module_->SetWriteBusyMs(10000);
  EXPECT_TRUE(base_.Write(address, data, 4));
  // Still busy at the 10000 ms poll, the module is ready one millisecond later, but the next look
  // comes at 10010 ms, past the limit.
  module_->SetWriteBusyMs(10001);
  EXPECT_FALSE(base_.Write(address, data, 4));
  EXPECT_EQ(EcalBaseLastError, "Write Timeout 10 s");
}

TEST_F(ECalTransportTest, UnplugDuringAReadFailsItAndTheNextCheckCloses) {
  OpenModule();
  std::vector<uint8_t> buf(9000);
  uint32_t address = 0;
  // The first page arrives, then the module is gone. The second piece fails and leaves the address
  // at 4096.
  module_->UnplugAfterRequests(1);
  EXPECT_FALSE(base_.Read(address, buf.data(), 9000));
  EXPECT_EQ(address, 4096u);
  // A failed read does not close the transport; CheckDevice does that and fires the second change.
  EXPECT_TRUE(base_.IsOpen);
  base_.CheckDevice();
  EXPECT_FALSE(base_.IsOpen);
  EXPECT_EQ(changes_, 2);
}

TEST_F(ECalTransportTest, DestructorReleasesWithoutFiring) {
  Plug(TSimECalSpec{});
  {
    TECalBase base;
    base.OnChange = [this] { ++changes_; };
    base.CheckDevice();
    ASSERT_TRUE(base.IsOpen);
  }
  // The one change is the opening. Unlike Close, the destructor stays silent, so the handler is
  // not called while its transport is being destroyed.
  EXPECT_EQ(changes_, 1);
  NamedLock m2("TernelRunningMutex-2");
  EXPECT_TRUE(m2.TryLock());
  EXPECT_EQ(rig_->OpenBusHandles(2), 0);
}

TEST_F(ECalTransportTest, ASimulatedModuleBelongsToThisProgramWhateverOtherProgramsHold) {
  // Another program on the machine holds every device lock of the real
  // driver's kind; this program's simulated module is still its own.
  Plug(TSimECalSpec{});
  NamedLock probe("TernelRunningMutex-2");
  ASSERT_TRUE(probe.TryLock());  // creates the lock folder and file
  probe.Unlock();
  ovra::test::ChildProcess holder;
  // The same foreign holder as in AModuleHeldByAnotherProcessIsSkipped, but here the simulator's
  // driver stays installed and the module opens in spite of it.
  ASSERT_TRUE(holder.Start("/usr/bin/flock", {"-n", probe.FilePath(), "-c", "echo held; cat"}));
  std::string line;
  ASSERT_TRUE(holder.ReadLine(line));
  ASSERT_EQ(line, "held");
  base_.CheckDevice();
  EXPECT_TRUE(base_.IsOpen);
  EXPECT_EQ(base_.DeviceName(), "Ezusb-2");
}

}  // namespace
