// The simulated analyzer rig behind the USB driver layer.
#include "platform/usbsim/SimRig.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/DevicePresence.h"
#include "platform/usbsim/SimFirmware.h"

namespace {

using namespace ovra::platform;
using ovra::usbsim::BuildSimFirmware;
using ovra::usbsim::SimModelIdentity;
using ovra::usbsim::TSimRig;


// Reads one bulk transfer from pipe 0, at most 4096 bytes, and blocks while nothing is queued. On
// success out is cut to the bytes received; on failure it is left empty, so callers may use its
// size either way.
bool Read(TSimRig& rig, UsbHandle h, std::vector<uint8_t>& out) {
  out.assign(4096, 0);
  uint32_t pipe = 0;
  size_t n = 0;
  const bool ok = rig.IoControl(h, kIoctlBulkRead, &pipe, 4, out.data(), out.size(), &n);
  out.resize(ok ? n : 0);
  return ok;
}

// Sends data to pipe 1 and reports success only, not the byte count. The cast is needed because
// IoControl takes one non-const buffer for both directions.
bool Write(TSimRig& rig, UsbHandle h, const std::vector<uint8_t>& data) {
  uint32_t pipe = 1;
  size_t n = 0;
  return rig.IoControl(h, kIoctlBulkWrite, &pipe, 4, const_cast<uint8_t*>(data.data()), data.size(), &n);
}

// Direction 1 fills data and direction 0 sends it. In the tests below, request 3 reads memory with
// the address split over value (low word) and index (high word), and request 8 sends a firmware
// piece with its offset in value and its length in index.
bool Vendor(TSimRig& rig, UsbHandle h, uint8_t request, uint8_t dir, uint16_t value, uint16_t index, void* data,
            size_t length, size_t* got = nullptr) {
  TVendorRequestBlock b{};
  b.Direction = dir;
  b.RequestType = 2;
  b.Request = request;
  b.Value = value;
  b.Index = index;
  return rig.IoControl(h, kIoctlVendorRequest, &b, sizeof b, data, length, got);
}

bool Abort(TSimRig& rig, UsbHandle h, uint32_t pipe) {
  return rig.IoControl(h, kIoctlAbortPipe, &pipe, 4, nullptr, 0, nullptr);
}

// Polls until pred holds and gives up after 60 seconds, so a missed condition fails the test
// instead of hanging it. The predicate runs on the calling thread while others work, so it may
// only read state that is synchronized.
template <class F>
bool WaitFor(F pred) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::yield();
  }
  return true;
}

TEST(UsbSim, DeviceNamesOpenOnlyPresentAnalyzers) {
  TSimRig rig;
  rig.AddAnalyzer(3, 0, false, 1);
  rig.AddAnalyzer(16, 0, false, 1);
  EXPECT_NE(rig.Open("Ezusb-3"), kInvalidUsbHandle);
  EXPECT_NE(rig.Open("Ezusb-16"), kInvalidUsbHandle);
  // A name must match exactly: a leading zero, another case, a missing number or trailing
  // characters are refused, as is a well-formed name whose analyzer was not added, such as number
  // 4.
  for (const char* name : {"Ezusb-03", "Ezusb-4", "ezusb-3", "Ezusb-", "Ezusb-3x", "Ezusb-17", "Ezusb-160", ""})
    EXPECT_EQ(rig.Open(name), kInvalidUsbHandle) << name;
  // Number 16 was accepted above, so 17 is the first one past the range. The next call uses a
  // valid number and is refused for its second argument, the model.
  EXPECT_FALSE(rig.AddAnalyzer(17, 0, false, 1));
  EXPECT_FALSE(rig.AddAnalyzer(0, 10, false, 1));
}

TEST(UsbSim, ARigKeepsNoLogOfWhatItReceivedUnlessAskedTo) {
  // A program sweeping for hours must not pile up every command it sent;
  // the logs are for tests, which switch them on (for the analyzers there
  // and for those added later) and off again (which empties them).
  TSimRig rig;
  rig.AddAnalyzer(0, 0, false, 1);
  // An ASSERT inside the lambda leaves only the lambda, so the checks after the call still run
  // when one fails.
  auto exercise = [&](int index) {
    UsbHandle h = rig.Open("Ezusb-" + std::to_string(index));
    ASSERT_NE(h, kInvalidUsbHandle);
    // A command is 32 bytes long, so this single write carries four commands and counts as one
    // write size.
    ASSERT_TRUE(Write(rig, h, std::vector<uint8_t>(32 * 4, 0x11)));
    uint8_t b = 0;
    Vendor(rig, h, 6, 1, 0, 0, &b, 1);
    rig.Close(h);
  };
  exercise(0);
  EXPECT_EQ(rig.CommandCount(0), 4u);  // counted all the same
  EXPECT_TRUE(rig.TakeCommands(0).empty());
  EXPECT_TRUE(rig.TakeWriteSizes(0).empty());
  EXPECT_TRUE(rig.TakeVendorCalls(0).empty());

  rig.SetKeepLogs(true);
  rig.AddAnalyzer(1, 0, false, 2);
  for (int index : {0, 1}) {
    exercise(index);
    EXPECT_EQ(rig.TakeCommands(index).size(), 4u) << index;
    EXPECT_EQ(rig.TakeWriteSizes(index), std::vector<size_t>{32 * 4}) << index;
    EXPECT_EQ(rig.TakeVendorCalls(index).size(), 1u) << index;
  }
  // This fills the logs again after the Take calls in the loop, so the empty results below come
  // from switching the logs off.
  exercise(1);
  rig.SetKeepLogs(false);
  EXPECT_TRUE(rig.TakeCommands(1).empty());
  EXPECT_TRUE(rig.TakeVendorCalls(1).empty());
  rig.AddAnalyzer(2, 0, false, 3);
  exercise(2);
  EXPECT_TRUE(rig.TakeCommands(2).empty());
}

TEST(UsbSim, DescriptorCarriesTheModelsIdentityInEachState) {
  TSimRig rig;
  rig.AddAnalyzer(0, 8, true, 1);
  rig.AddAnalyzer(1, 8, false, 1);
  for (int i = 0; i < 2; ++i) {
    UsbHandle h = rig.Open("Ezusb-" + std::to_string(i));
    uint8_t d[18] = {};
    size_t n = 0;
    ASSERT_TRUE(rig.IoControl(h, kIoctlGetDeviceDescriptor, d, 18, d, 18, &n));
    EXPECT_EQ(n, 18u);
    EXPECT_EQ(d[0], 18);
    EXPECT_EQ(d[1], 1);
    // The descriptor stores its words with the low byte first, hence the shift of the second byte.
    EXPECT_EQ(d[8] | d[9] << 8, SimModelIdentity(8).Vid);
    EXPECT_EQ(d[10] | d[11] << 8, SimModelIdentity(8).Pid);
    // Vendor and product stay the same in both states and only the device revision differs: 0x0200
    // while the analyzer waits for firmware, 0x0201 when it is running.
    EXPECT_EQ(d[12] | d[13] << 8, i == 0 ? 0x0200 : 0x0201);
  }
}

TEST(UsbSim, MemoryHoldsTheIdentityBlockAndTheImageWritten) {
  TSimRig rig;
  rig.AddAnalyzer(0, 1, false, 0x01020304);  // block at 4096
  rig.AddAnalyzer(1, 9, false, 0xA0B0C0D0);  // block at 0
  UsbHandle h0 = rig.Open("Ezusb-0");
  UsbHandle h1 = rig.Open("Ezusb-1");
  uint8_t b[9] = {};
  size_t n = 0;
  ASSERT_TRUE(Vendor(rig, h0, 3, 1, 4096, 0, b, 9, &n));
  EXPECT_EQ(n, 9u);
  EXPECT_EQ(b[0], 0x55);
  // Bytes 5 to 8 hold the serial number given to AddAnalyzer, low byte first. The cast keeps the
  // shift by 24 out of signed arithmetic.
  EXPECT_EQ(b[5] | b[6] << 8 | b[7] << 16 | uint32_t(b[8]) << 24, 0x01020304u);
  ASSERT_TRUE(Vendor(rig, h1, 3, 1, 0, 0, b, 9, &n));
  EXPECT_EQ(b[0], 0x55);
  EXPECT_EQ(b[5], 0xD0);
  // The factory calibration image lives above 64 KiB: index is the high word.
  std::vector<uint8_t> cal(3000);
  for (size_t i = 0; i < cal.size(); ++i) cal[i] = static_cast<uint8_t>(i * 7);
  rig.WriteMemory(1, 0x12000, cal);
  std::vector<uint8_t> back(3000);
  // Index 0x0001 and value 0x2000 combine to 0x12000, the address written above.
  ASSERT_TRUE(Vendor(rig, h1, 3, 1, 0x2000, 0x0001, back.data(), back.size(), &n));
  EXPECT_EQ(n, 3000u);
  EXPECT_EQ(back, cal);
  // Reads past the end return what is there.
  static_assert(ovra::usbsim::kSimMemorySize == 0x100000, "the memory ends at 1 MiB");
  // The address is 0xFFFFC, four bytes before the end at 0x100000, so a request for 16 bytes
  // succeeds with 4.
  ASSERT_TRUE(Vendor(rig, h1, 3, 1, 0xFFFC, 0x000F, back.data(), 16, &n));
  EXPECT_EQ(n, 4u);
}

TEST(UsbSim, FirmwareStartsOnlyFromAValidImageOfItsModel) {
  TSimRig rig;
  rig.AddAnalyzer(0, 3, true, 1);  // Dalmir loads the Corvat image
  UsbHandle h = rig.Open("Ezusb-0");
  // Sends an image in order from offset 0 in pieces of at most 1024 bytes. An image of 5000 bytes
  // takes four full pieces and a last one of 904. It returns false as soon as one piece is
  // refused.
  auto send = [&](const std::vector<uint8_t>& img) {
    for (size_t at = 0; at < img.size(); at += 1024) {
      const size_t n = std::min<size_t>(1024, img.size() - at);
      if (!Vendor(rig, h, 8, 0, static_cast<uint16_t>(at), static_cast<uint16_t>(n),
                  const_cast<uint8_t*>(img.data() + at), n))
        return false;
    }
    return true;
  };
  // The transfer itself succeeds even though the image is for another model. The refusal shows
  // only in Running and FirmwareError, so callers cannot judge a start by the result of the
  // requests.
  EXPECT_TRUE(send(BuildSimFirmware("DSPFirmwareArvel", 5000)));
  EXPECT_FALSE(rig.Running(0));
  EXPECT_NE(rig.FirmwareError(0).find("another model"), std::string::npos);
  auto corrupt = BuildSimFirmware("DSPFirmwareCorvat", 5000);
  corrupt[2000] ^= 1;
  EXPECT_TRUE(send(corrupt));
  EXPECT_EQ(rig.FirmwareError(0), "checksum mismatch");
  EXPECT_FALSE(rig.Running(0));
  // Pieces longer than 1024 bytes or out of order are refused.
  std::vector<uint8_t> big(1025);
  EXPECT_FALSE(Vendor(rig, h, 8, 0, 0, 1025, big.data(), big.size()));
  // Offset 2048 does not continue anything, as no piece of a new image has been accepted yet.
  EXPECT_FALSE(Vendor(rig, h, 8, 0, 2048, 16, big.data(), 16));
  // A full image from offset 0 must still start after the failed attempts, and the start count of
  // 1 shows that those were not counted.
  EXPECT_TRUE(send(BuildSimFirmware("DSPFirmwareCorvat", 5000)));
  EXPECT_TRUE(rig.Running(0));
  EXPECT_EQ(rig.FirmwareStarts(0), 1);
  // The old handle went with the old bus identity.
  uint8_t d[18];
  EXPECT_FALSE(rig.IoControl(h, kIoctlGetDeviceDescriptor, d, 18, d, 18, nullptr));
  UsbHandle h2 = rig.Open("Ezusb-0");
  ASSERT_TRUE(rig.IoControl(h2, kIoctlGetDeviceDescriptor, d, 18, d, 18, nullptr));
  EXPECT_EQ(d[12] | d[13] << 8, 0x0101);
}

TEST(UsbSim, FirmwareStartIsAnnouncedAsRemovalThenArrival) {
  TSimRig rig;
  rig.AddAnalyzer(2, 0, true, 1);
  // Delivers whatever is pending before the subscription exists, so that seen holds only the
  // events of the firmware start.
  ProcessDeviceEvents();
  std::vector<std::pair<TDeviceEvent, std::string>> seen;
  TDeviceEventSubscription sub([&](TDeviceEvent e, const std::string& n) { seen.emplace_back(e, n); });
  UsbHandle h = rig.Open("Ezusb-2");
  auto img = BuildSimFirmware("DSPFirmwareArvel", 900);
  // The image is small enough for one piece, so this single request both delivers it and starts
  // the firmware.
  ASSERT_TRUE(Vendor(rig, h, 8, 0, 0, static_cast<uint16_t>(img.size()), img.data(), img.size()));
  ProcessDeviceEvents();
  // Removal and arrival are each followed by a NodesChanged event, which makes four in this order.
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0], std::make_pair(TDeviceEvent::Removal, std::string("Ezusb-2")));
  EXPECT_EQ(seen[1].first, TDeviceEvent::NodesChanged);
  EXPECT_EQ(seen[2], std::make_pair(TDeviceEvent::Arrival, std::string("Ezusb-2")));
  EXPECT_EQ(seen[3].first, TDeviceEvent::NodesChanged);
}

TEST(UsbSim, BulkPipesCarryWholeCommandsAndQueuedTransfers) {
  TSimRig rig;
  rig.SetKeepLogs(true);
  rig.AddAnalyzer(0, 0, false, 1);
  UsbHandle h = rig.Open("Ezusb-0");
  // These 106 bytes are three whole commands and 10 bytes of a fourth. The next write adds 22 to
  // complete it, so byte 9 of that command comes from the first write and byte 10 from the second.
  std::vector<uint8_t> cmds(32 * 3 + 10, 0x11);
  ASSERT_TRUE(Write(rig, h, cmds));
  EXPECT_EQ(rig.CommandCount(0), 3u);  // the 10 bytes wait for the rest
  ASSERT_TRUE(Write(rig, h, std::vector<uint8_t>(22, 0x22)));
  auto got = rig.TakeCommands(0);
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[3][9], 0x11);
  EXPECT_EQ(got[3][10], 0x22);
  // Transfers are not merged: the first read ends after 40 bytes although more is queued. The
  // second transfer exceeds the 4096 byte buffer, so its remaining 5000 - 4096 = 904 bytes come
  // with the third read.
  rig.QueueTransfer(0, std::vector<uint8_t>(40, 1));
  rig.QueueTransfer(0, std::vector<uint8_t>(5000, 2));
  std::vector<uint8_t> in;
  ASSERT_TRUE(Read(rig, h, in));
  EXPECT_EQ(in.size(), 40u);
  ASSERT_TRUE(Read(rig, h, in));
  EXPECT_EQ(in.size(), 4096u);
  ASSERT_TRUE(Read(rig, h, in));
  EXPECT_EQ(in.size(), 904u);
}

TEST(UsbSim, ResyncCommandIsEchoedBehindWhatIsAlreadyQueued) {
  TSimRig rig;
  rig.AddAnalyzer(0, 0, false, 1);
  rig.AddAnalyzer(1, 2, false, 1);  // Fenno: number at bytes 2-3
  for (int i = 0; i < 2; ++i) {
    UsbHandle h = rig.Open("Ezusb-" + std::to_string(i));
    // Data queued before the command must come out first, as a read of its own, so that a reader
    // can drop old data until it meets the echo.
    rig.QueueTransfer(i, std::vector<uint8_t>(64, 9));
    std::vector<uint8_t> cmd(32, 0);
    cmd[0] = 0xFB;
    cmd[1] = 0xFF;
    cmd[2] = 0x34;
    cmd[3] = 0x12;
    ASSERT_TRUE(Write(rig, h, cmd));
    std::vector<uint8_t> in;
    ASSERT_TRUE(Read(rig, h, in));
    EXPECT_EQ(in.size(), 64u);
    ASSERT_TRUE(Read(rig, h, in));
    ASSERT_EQ(in.size(), 32u);
    EXPECT_EQ(in[0], 0xFB);
    EXPECT_EQ(in[1], 0xFF);
    // The number 0x1234 is sent in bytes 2 and 3, low byte first. Analyzer 0 returns it at bytes 4
    // and 5, analyzer 1 at 2 and 3.
    const int at = i == 0 ? 4 : 2;
    EXPECT_EQ(in[at], 0x34);
    EXPECT_EQ(in[at + 1], 0x12);
  }
}

TEST(UsbSim, AbortOnAnotherHandleWakesABlockedRead) {
  TSimRig rig;
  rig.AddAnalyzer(0, 0, false, 1);
  UsbHandle control = rig.Open("Ezusb-0");
  UsbHandle reader = rig.Open("Ezusb-0");
  std::atomic<int> result{-1};
  std::thread t([&] {
    std::vector<uint8_t> in;
    result = Read(rig, reader, in) ? 1 : 0;
  });
  // Aborting before the read blocks would test nothing, as an abort is not remembered. The value
  // -1 in result means that the read has not returned.
  ASSERT_TRUE(WaitFor([&] { return rig.BlockedReads(0) == 1; }));
  EXPECT_TRUE(Abort(rig, control, 1));  // the other pipe: no effect
  EXPECT_EQ(result.load(), -1);
  EXPECT_TRUE(Abort(rig, control, 0));
  t.join();
  EXPECT_EQ(result.load(), 0);
  // The abort does not linger: the next read takes queued data.
  rig.QueueTransfer(0, std::vector<uint8_t>(32, 1));
  std::vector<uint8_t> in;
  EXPECT_TRUE(Read(rig, reader, in));
}

TEST(UsbSim, StalledWriteEndsOnAbortCloseOrUnplug) {
  TSimRig rig;
  rig.AddAnalyzer(0, 0, false, 1);
  rig.SetWriteStall(0, true);
  UsbHandle control = rig.Open("Ezusb-0");
  // Each round opens its own writer because the second one closes it. Unplugging comes last, since
  // the analyzer cannot be opened after that.
  for (int how = 0; how < 3; ++how) {
    UsbHandle writer = rig.Open("Ezusb-0");
    std::atomic<int> result{-1};
    std::thread t([&] { result = Write(rig, writer, std::vector<uint8_t>(32, 1)) ? 1 : 0; });
    ASSERT_TRUE(WaitFor([&] { return rig.BlockedWrites(0) == 1; }));
    if (how == 0) Abort(rig, control, 1);
    if (how == 1) rig.Close(writer);
    if (how == 2) rig.Unplug(0);
    t.join();
    EXPECT_EQ(result.load(), 0) << how;
  }
  // None of the three stalled writes may leave its command behind, even though each carried a
  // complete one.
  EXPECT_EQ(rig.CommandCount(0), 0u);
  EXPECT_EQ(rig.Open("Ezusb-0"), kInvalidUsbHandle);  // unplugged
  rig.Replug(0);
  UsbHandle again = rig.Open("Ezusb-0");
  EXPECT_NE(again, kInvalidUsbHandle);
  uint8_t d[18];
  EXPECT_FALSE(rig.IoControl(control, kIoctlGetDeviceDescriptor, d, 18, d, 18, nullptr));  // stale
  ProcessDeviceEvents();
}

TEST(UsbSim, PresenceListsPluggedAnalyzersInTheirCurrentState) {
  TSimRig rig;
  rig.AddAnalyzer(0, 7, true, 1);
  rig.AddAnalyzer(5, 0, false, 1);
  rig.AddForeignHardwareId("USB\\VID_046D&PID_C077&REV_7200");
  std::vector<std::string> ids;
  ASSERT_TRUE(rig.PresentHardwareIds(ids));
  // Two analyzers and the foreign device make three entries. The first analyzer still waits for
  // its firmware and the second is running, which their product and revision numbers reflect.
  ASSERT_EQ(ids.size(), 3u);
  EXPECT_EQ(ids[0], "USB\\VID_25F3&PID_0105&REV_0300");
  EXPECT_EQ(ids[1], "USB\\VID_25F3&PID_0101&REV_0101");
  rig.Unplug(0);
  ProcessDeviceEvents();
  ASSERT_TRUE(rig.PresentHardwareIds(ids));
  EXPECT_EQ(ids.size(), 2u);
  // A failed query is reported through the return value, which keeps it apart from a successful
  // one that finds no devices.
  rig.SetPresenceFails(true);
  EXPECT_FALSE(rig.PresentHardwareIds(ids));
}

TEST(UsbSim, ConcurrentReaderWriterAndControlCalls) {
  TSimRig rig;
  rig.AddAnalyzer(0, 0, false, 1);
  rig.SetKeepCommands(0, false);
  UsbHandle control = rig.Open("Ezusb-0");
  UsbHandle rh = rig.Open("Ezusb-0");
  UsbHandle wh = rig.Open("Ezusb-0");
  std::atomic<bool> stop{false};
  std::atomic<uint64_t> packets{0};
  rig.StartStream(0, 200000);
  std::atomic<bool> readerDone{false};
  std::thread reader([&] {
    std::vector<uint8_t> in;
    while (!stop) {
      // A full read of 4096 bytes holds exactly 128 packets of 32 bytes, so the division loses
      // nothing. A failed read is skipped and the loop checks stop again.
      if (Read(rig, rh, in)) packets += in.size() / 32;
    }
    readerDone = true;
  });
  std::thread writer([&] {
    std::vector<uint8_t> cmd(32 * 64, 0);
    for (int i = 0; i < 2000; ++i) Write(rig, wh, cmd);
  });
  uint8_t b[9];
  // These memory reads run on the main thread while the other two threads use the bulk pipes
  // through their own handles.
  for (int i = 0; i < 2000; ++i) Vendor(rig, control, 3, 1, 4096, 0, b, 9);
  writer.join();
  EXPECT_TRUE(WaitFor([&] { return packets.load() == 200000; }));
  // All packets must have been counted before this is set, or the reader could leave with part of
  // the stream unread.
  stop = true;
  // The reader may enter a new read just after an abort: abort until it
  // has seen the stop.
  while (!readerDone) {
    Abort(rig, control, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  reader.join();
  EXPECT_EQ(packets.load(), 200000u);
  // Each of the 2000 writes carries 64 commands, so 128000 must be counted although the commands
  // themselves are not kept.
  EXPECT_EQ(rig.CommandCount(0), 2000u * 64);
}

}  // namespace
