// The slot transport with its reader and writer threads, against the
// simulated analyzers.
#include "hardware/ScannerThreads.h"

#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <random>
#include <thread>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "SimTestSupport.h"
#include "support/MachineWideDriver.h"
#include "core/EAbort.h"

namespace {

using ovra::test::PumpPosted;
using ovra::test::PumpUntil;
using ovra::usbsim::Packet;

// Records the transport's closures in firing order.
struct Recorder {
  std::vector<std::string> events;
  int data = 0;

  void Attach(TScannerThreads& t) {
    t.OnConnect = [this](TScannerThreads*) { events.push_back("connect"); };
    t.OnLoading = [this](TScannerThreads*) { events.push_back("loading"); };
    t.OnClose = [this](TScannerThreads*) { events.push_back("close"); };
    t.OnError = [this](TScannerThreads*) { events.push_back("error"); };
    t.OnData = [this] { ++data; };
  }
  void AttachNewHardware(TScannerThreads& t) {
    t.OnNewHardware = [this](TScannerThreads*) { events.push_back("newhardware"); };
  }
  int Count(const std::string& e) const { return static_cast<int>(std::count(events.begin(), events.end(), e)); }
};

Packet PointPacket(uint16_t code, float value) {
  Packet p{};
  p[0] = static_cast<uint8_t>(code);
  p[1] = static_cast<uint8_t>(code >> 8);
  std::memcpy(p.data() + 4, &value, 4);
  return p;
}

std::vector<uint8_t> Packets(int count, uint16_t firstCode) {
  std::vector<uint8_t> bytes;
  for (int i = 0; i < count; ++i) {
    Packet p = PointPacket(static_cast<uint16_t>(firstCode + i), static_cast<float>(i));
    bytes.insert(bytes.end(), p.begin(), p.end());
  }
  return bytes;
}

std::vector<TCmdRequest> Commands(int count, uint16_t firstCode) {
  std::vector<TCmdRequest> cmds(count);
  for (int i = 0; i < count; ++i) {
    cmds[i].SetCode(static_cast<uint16_t>(firstCode + i));
    cmds[i].Bytes[31] = static_cast<uint8_t>(i);
  }
  return cmds;
}

// Takes the queued replies the way the engine does.
std::vector<TReply> TakeReplies(TScannerThreads& t) {
  std::vector<TReply> out;
  if (t.LockReplies()) {
    for (const TReply& r : t.GetReplies()) out.push_back(r);
    t.ReleaseReplies();
  }
  return out;
}

class TransportTest : public ovra::test::SimRigTest {
 protected:
  std::unique_ptr<TScannerThreads> Transport(int slot, Recorder& rec) {
    auto t = std::make_unique<TScannerThreads>(slot);
    rec.Attach(*t);
    return t;
  }
};

TEST_F(TransportTest, TwoAnalyzersGoToTwoSlotsAndAThirdFindsNothing) {
  rig_->AddAnalyzer(0, 0, false, 11);
  rig_->AddAnalyzer(1, 0, false, 22);
  Recorder r0, r1, r2;
  auto t0 = Transport(0, r0);
  auto t1 = Transport(1, r1);
  auto t2 = Transport(2, r2);
  ASSERT_TRUE(t0->Open());
  EXPECT_EQ(t0->DeviceName(), "Ezusb-0");
  EXPECT_EQ(r0.events, (std::vector<std::string>{"loading", "connect"}));
  ASSERT_TRUE(t1->Open());
  EXPECT_EQ(t1->DeviceName(), "Ezusb-1");
  EXPECT_FALSE(t2->Open());  // every device index is held
  EXPECT_TRUE(r2.events.empty());
  EXPECT_FALSE(t0->Open());  // already open
  // Transport, reader and writer each hold a handle.
  EXPECT_EQ(rig_->OpenHandles(0), 3);
  t0->Close();
  EXPECT_EQ(rig_->OpenHandles(0), 0);
  EXPECT_TRUE(t2->Open());  // the released device is free again
  EXPECT_EQ(t2->DeviceName(), "Ezusb-0");
}

TEST_F(TransportTest, DeviceHeldByAnotherProgramIsSkippedButAStaleLockFileIsNot) {
  // Devices the machine shares, as a real driver's are.
  ovra::platform::SetUsbDriver(std::make_shared<ovra::test::TMachineWideDriver>(rig_));
  rig_->AddAnalyzer(0, 0, false, 1);
  rig_->AddAnalyzer(1, 0, false, 2);
  // A lock file left behind by a crashed program: nobody holds it.
  ovra::test::WriteFileBytes(ovra::platform::NamedLockFolder() + "/TernelRunningMutex-0", "");
  {
    ovra::platform::NamedLock other("TernelRunningMutex-0");
    ASSERT_TRUE(other.TryLock());
    Recorder rec;
    auto t = Transport(0, rec);
    ASSERT_TRUE(t->Open());
    EXPECT_EQ(t->DeviceName(), "Ezusb-1");
  }
  Recorder rec;
  auto t = Transport(1, rec);
  ASSERT_TRUE(t->Open());
  EXPECT_EQ(t->DeviceName(), "Ezusb-0");
}

TEST_F(TransportTest, ASimulatedAnalyzerBelongsToThisProgramWhateverOtherProgramsHold) {
  // Another program holds the machine-wide lock of device 0; that program
  // has analyzers of its own, not this program's simulated one.
  rig_->AddAnalyzer(0, 0, false, 1);
  ovra::platform::NamedLock other("TernelRunningMutex-0");
  ASSERT_TRUE(other.TryLock());
  Recorder rec;
  auto t = Transport(0, rec);
  ASSERT_TRUE(t->Open());
  EXPECT_EQ(t->DeviceName(), "Ezusb-0");
  // Within the program a device still has one transport at a time.
  Recorder rec1;
  auto t1 = Transport(1, rec1);
  EXPECT_FALSE(t1->Open());
}

TEST_F(TransportTest, PinnedSerialSkipsOtherRunningAnalyzersButStillLoadsFirmware) {
  rig_->AddAnalyzer(0, 0, false, 1111);
  rig_->AddAnalyzer(1, 0, false, 2222);
  Device->AnalyzerSerial[0] = 2222;
  Recorder rec;
  auto t = Transport(0, rec);
  ASSERT_TRUE(t->Open());
  EXPECT_EQ(t->DeviceName(), "Ezusb-1");
  t->Close();

  Device->AnalyzerSerial[0] = 3333;
  EXPECT_FALSE(t->Open());  // no running analyzer with that serial
  rig_->AddAnalyzer(2, 0, true, 3333);
  EXPECT_FALSE(t->Open());  // boot state: firmware, no connection
  EXPECT_TRUE(rig_->Running(2));
  ASSERT_TRUE(t->Open());
  EXPECT_EQ(t->DeviceName(), "Ezusb-2");
}

TEST_F(TransportTest, BootAnalyzerGetsFirmwareAndConnectsOnTheNextArrival) {
  rig_->AddAnalyzer(4, 9, true, 5);
  Device->ModelIndex = 9;
  Recorder rec;
  auto t = Transport(0, rec);
  std::vector<std::string> arrivals;
  ovra::platform::TDeviceEventSubscription sub([&](ovra::platform::TDeviceEvent e, const std::string& name) {
    if (e == ovra::platform::TDeviceEvent::Arrival) {
      arrivals.push_back(name);
      t->Open();  // what the engine does for a slot not yet connected
    }
  });
  EXPECT_FALSE(t->Open());
  EXPECT_EQ(rec.Count("connect"), 0);
  EXPECT_EQ(rig_->FirmwareStarts(4), 1);
  EXPECT_EQ(rig_->OpenHandles(4), 0);
  ASSERT_TRUE(PumpUntil([&] { return t->IsOpen(); }));
  EXPECT_EQ(arrivals, std::vector<std::string>{"Ezusb-4"});
  EXPECT_EQ(rec.events, (std::vector<std::string>{"loading", "connect"}));
  EXPECT_EQ(t->DeviceName(), "Ezusb-4");
}

TEST_F(TransportTest, RunningAnalyzerIsPreferredAndTheOtherBootDeviceIsLeftAlone) {
  rig_->AddAnalyzer(0, 7, true, 1);   // Brenn v2 waiting for firmware
  rig_->AddAnalyzer(3, 7, false, 2);  // Brenn v2 running
  Device->ModelIndex = 7;
  Device->AutoDetect = false;
  Recorder rec;
  auto t = Transport(0, rec);
  ASSERT_TRUE(t->Open());
  EXPECT_EQ(t->DeviceName(), "Ezusb-3");
  EXPECT_FALSE(rig_->Running(0));
  EXPECT_EQ(rig_->OpenHandles(0), 0);
  for (const auto& c : rig_->TakeVendorCalls(0)) EXPECT_NE(c.Request, 8);
  ovra::platform::NamedLock lock("TernelRunningMutex-0");
  EXPECT_TRUE(lock.TryLock());  // its lock was let go
}

TEST_F(TransportTest, BootDeviceOfTheFamilyWinsOverARunningOneOfAnotherFamily) {
  rig_->AddAnalyzer(0, 0, false, 1);  // Arvel running
  rig_->AddAnalyzer(1, 9, true, 2);   // Estrel in boot state
  Device->ModelIndex = 9;
  Recorder rec;
  auto t = Transport(0, rec);
  rec.AttachNewHardware(*t);
  EXPECT_FALSE(t->Open());
  EXPECT_TRUE(rig_->Running(1));
  EXPECT_EQ(Device->ModelIndex, 9);
  EXPECT_EQ(rec.Count("newhardware"), 0);
}

TEST_F(TransportTest, DalmirAndCorvatShareTheirIdentity) {
  rig_->AddAnalyzer(0, 1, false, 1);  // on the bus a Corvat and a Dalmir look alike
  Device->ModelIndex = 3;
  Device->AutoDetect = false;
  Recorder rec;
  auto t = Transport(0, rec);
  rec.AttachNewHardware(*t);
  ASSERT_TRUE(t->Open());  // listed on the Dalmir row
  t->Close();
  Device->AutoDetect = true;  // now the Corvat row takes it: another model
  EXPECT_FALSE(t->Open());
  EXPECT_EQ(rec.Count("newhardware"), 1);
  EXPECT_EQ(Device->ModelIndex, 1);
  EXPECT_TRUE(Device->ModelChanged);
  EXPECT_EQ(rig_->OpenHandles(0), 0);
}

TEST_F(TransportTest, OtherModelIsOnlyAdoptedWhenNewHardwareIsHandled) {
  rig_->AddAnalyzer(0, 9, false, 1);
  Recorder rec;
  auto t = Transport(0, rec);
  EXPECT_FALSE(t->Open());
  EXPECT_EQ(Device->ModelIndex, 0);
  EXPECT_FALSE(Device->ModelChanged);
  rec.AttachNewHardware(*t);
  EXPECT_FALSE(t->Open());
  EXPECT_EQ(Device->ModelIndex, 9);
  EXPECT_EQ(rec.Count("newhardware"), 1);
}

TEST_F(TransportTest, RetiredModelsAreNeverListedOrAdopted) {
  Recorder rec;
  auto t = Transport(0, rec);
  rec.AttachNewHardware(*t);
  for (int row : {2, 4, 5, 6, 8}) {
    rig_->AddAnalyzer(0, row, false, 1);
    rig_->AddAnalyzer(1, row, true, 1);
    Device->AutoDetect = true;
    EXPECT_FALSE(t->Open()) << row;
    EXPECT_EQ(Device->ModelIndex, 0) << row;
    EXPECT_EQ(rig_->FirmwareStarts(1), 0) << row;
  }
  EXPECT_EQ(rec.Count("newhardware"), 0);
  // Configured Arvel with auto-detect off: a Fenno is not listed either.
  Device->AutoDetect = false;
  rig_->AddAnalyzer(0, 2, false, 1);
  EXPECT_FALSE(t->Open());
  // A retired model configured during the run lists nothing at all.
  rig_->AddAnalyzer(0, 0, false, 1);
  Device->ModelIndex = 2;
  EXPECT_FALSE(t->Open());
  EXPECT_TRUE(rec.events.empty());
}

TEST_F(TransportTest, AFullReadQueues128RepliesAndPostsOneMessage) {
  rig_->AddAnalyzer(0, 0, false, 1);
  Recorder rec;
  auto t = Transport(0, rec);
  ASSERT_TRUE(t->Open());
  rig_->QueueTransfer(0, Packets(128, 0));
  ASSERT_TRUE(PumpUntil([&] { return rec.data > 0; }));
  PumpPosted();
  EXPECT_EQ(rec.data, 1);
  const auto replies = TakeReplies(*t);
  ASSERT_EQ(replies.size(), 128u);
  for (int i = 0; i < 128; ++i) {
    EXPECT_EQ(replies[i].Code(), i);
    EXPECT_EQ(replies[i].Float(4), static_cast<float>(i));
  }
  EXPECT_FALSE(t->LockReplies());  // emptied
}

TEST_F(TransportTest, BytesAfterTheLastWholePacketAreDropped) {
  rig_->AddAnalyzer(0, 0, false, 1);
  Recorder rec;
  auto t = Transport(0, rec);
  ASSERT_TRUE(t->Open());
  std::vector<uint8_t> bytes = Packets(2, 7);
  bytes.resize(40);  // one packet and 8 bytes of the next
  rig_->QueueTransfer(0, bytes);
  rig_->QueueTransfer(0, Packets(1, 9));
  // Both reads are in once the device has nothing left and the reader
  // waits on the pipe again.
  ASSERT_TRUE(PumpUntil([&] { return rig_->QueuedTransfers(0) == 0 && rig_->BlockedReads(0) == 1; }));
  PumpPosted();
  EXPECT_GE(rec.data, 1);
  const auto replies = TakeReplies(*t);
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_EQ(replies[0].Code(), 7);
  EXPECT_EQ(replies[1].Code(), 9);
}

// Waits, without running the event loop, until the reader has taken every
// transfer queued on the device and waits on the pipe again.
bool ReaderCaughtUp(ovra::usbsim::TSimRig& rig) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (rig.QueuedTransfers(0) != 0 || rig.BlockedReads(0) != 1) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::yield();
  }
  return true;
}

TEST_F(TransportTest, ReadsWhileTheReadersMessageIsOnItsWayPostNoOther) {
  rig_->AddAnalyzer(0, 0, false, 1);
  Recorder rec;
  auto t = Transport(0, rec);
  ASSERT_TRUE(t->Open());
  for (int n = 0; n < 3; ++n) rig_->QueueTransfer(0, Packets(10, static_cast<uint16_t>(10 * n)));
  ASSERT_TRUE(ReaderCaughtUp(*rig_));
  PumpPosted();
  EXPECT_EQ(rec.data, 1);
  const auto replies = TakeReplies(*t);
  ASSERT_EQ(replies.size(), 30u);
  for (int i = 0; i < 30; ++i) EXPECT_EQ(replies[i].Code(), i);
  // Drained and its message taken: the reader tells the next read again.
  rig_->QueueTransfer(0, Packets(1, 30));
  ASSERT_TRUE(PumpUntil([&] { return rec.data == 2; }));
  ASSERT_EQ(TakeReplies(*t).size(), 1u);
}

TEST_F(TransportTest, AMessageTakenWithoutADrainLeavesTheNextReadToTellAgain) {
  rig_->AddAnalyzer(0, 0, false, 1);
  Recorder rec;  // counts the notices, takes nothing
  auto t = Transport(0, rec);
  ASSERT_TRUE(t->Open());
  rig_->QueueTransfer(0, Packets(2, 0));
  ASSERT_TRUE(PumpUntil([&] { return rec.data == 1; }));
  rig_->QueueTransfer(0, Packets(3, 2));
  ASSERT_TRUE(PumpUntil([&] { return rec.data == 2; }));
  const auto replies = TakeReplies(*t);
  ASSERT_EQ(replies.size(), 5u);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(replies[i].Code(), i);
}

TEST_F(TransportTest, EveryStreamedReplyReachesAHandlerThatDrainsAtItsOwnPace) {
  rig_->AddAnalyzer(0, 0, false, 1);
  Recorder rec;
  auto t = Transport(0, rec);
  ASSERT_TRUE(t->Open());
  constexpr uint64_t kReplies = 60000;
  uint64_t taken = 0;
  int notices = 0;
  bool inOrder = true;
  std::mt19937 rng(11);
  // Now and then the GUI thread is late, before or after its drain: the
  // reader keeps queueing meanwhile.
  const auto lateNowAndThen = [&] {
    if (rng() % 4 != 0) return;
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(rng() % 300);
    while (std::chrono::steady_clock::now() < until) std::this_thread::yield();
  };
  t->OnData = [&] {
    ++notices;
    lateNowAndThen();
    for (const TReply& r : TakeReplies(*t)) {
      inOrder = inOrder && r.Code() == taken % 16128;
      ++taken;
    }
    lateNowAndThen();
  };
  // In rounds: the end of every stream is a moment where a reply left
  // without a message would wait for ever.
  constexpr int kRounds = 6;
  for (int round = 1; round <= kRounds; ++round) {
    rig_->StartStream(0, kReplies / kRounds);
    ASSERT_TRUE(PumpUntil([&] { return taken == round * (kReplies / kRounds); })) << "round " << round;
  }
  EXPECT_TRUE(inOrder);
  // At most one notice per read of 128 replies, and fewer while the
  // handler is late.
  EXPECT_LE(notices, static_cast<int>(kReplies / 128 + 1));
  PumpPosted();
  EXPECT_EQ(taken, kReplies);
  EXPECT_EQ(rec.Count("error"), 0);
  t->Close();
}

TEST_F(TransportTest, CommandsGoOutUnchangedAndInOrder) {
  rig_->AddAnalyzer(0, 0, false, 1);
  Recorder rec;
  auto t = Transport(0, rec);
  ASSERT_TRUE(t->Open());
  const auto a = Commands(5, 100);
  const auto b = Commands(300, 1000);
  t->SendCommands(a);
  t->SendCommands(b);
  ASSERT_TRUE(PumpUntil([&] { return rig_->CommandCount(0) == 305; }));
  const auto got = rig_->TakeCommands(0);
  ASSERT_EQ(got.size(), 305u);
  for (size_t i = 0; i < got.size(); ++i) {
    const TCmdRequest& want = i < 5 ? a[i] : b[i - 5];
    EXPECT_EQ(std::memcmp(got[i].data(), want.Bytes.data(), 32), 0) << i;
  }
  for (size_t s : rig_->TakeWriteSizes(0)) EXPECT_LE(s, 4096u);
}

TEST_F(TransportTest, WriterGathersQueuedBatchesIntoFewTransfers) {
  rig_->AddAnalyzer(0, 0, false, 1);
  Recorder rec;
  auto t = Transport(0, rec);
  ASSERT_TRUE(t->Open());
  // Hold the writer inside a transfer while batches pile up behind it.
  rig_->SetWriteStall(0, true);
  t->SendCommands(Commands(1, 0));
  ASSERT_TRUE(PumpUntil([&] { return rig_->BlockedWrites(0) == 1; }));
  t->SendCommands(Commands(10, 1));
  t->SendCommands(Commands(20, 11));
  t->SendCommands(Commands(30, 31));
  rig_->SetWriteStall(0, false);
  ASSERT_TRUE(PumpUntil([&] { return rig_->CommandCount(0) == 61; }));
  EXPECT_EQ(rig_->TakeWriteSizes(0), (std::vector<size_t>{32, 60 * 32}));

  rig_->SetWriteStall(0, true);
  t->SendCommands(Commands(1, 0));
  ASSERT_TRUE(PumpUntil([&] { return rig_->BlockedWrites(0) == 1; }));
  t->SendCommands(Commands(200, 1));
  rig_->SetWriteStall(0, false);
  ASSERT_TRUE(PumpUntil([&] { return rig_->CommandCount(0) == 61 + 201; }));
  EXPECT_EQ(rig_->TakeWriteSizes(0), (std::vector<size_t>{32, 4096, 2304}));
  EXPECT_TRUE(rec.Count("error") == 0 && t->IsOpen());
}

TEST_F(TransportTest, ResyncDropsStaleRepliesUntilTheEcho) {
  rig_->AddAnalyzer(0, 0, false, 1);
  Recorder rec;
  auto t = Transport(0, rec);
  ASSERT_TRUE(t->Open());
  // Hold the reader off the pipe by letting it take nothing until the
  // stale replies and the resynchronisation are all queued on the device.
  rig_->SetWriteStall(0, true);
  t->Resync();
  EXPECT_TRUE(t->IsResyncPending());
  EXPECT_EQ(rig_->LastResyncNumber(0), 1);
  rig_->QueueTransfer(0, Packets(50, 0));  // stale: the sweep that was stopped
  ASSERT_TRUE(PumpUntil([&] { return rig_->QueuedTransfers(0) == 0; }));
  EXPECT_TRUE(t->IsResyncPending());
  rig_->SetWriteStall(0, false);  // the resynchronisation command reaches the analyzer
  ASSERT_TRUE(PumpUntil([&] { return !t->IsResyncPending(); }));
  EXPECT_FALSE(t->LockReplies());  // nothing stale was kept
  rig_->QueueTransfer(0, Packets(3, 500));
  // The replies and their data notice, in whichever order they come (a
  // notice posted around the echo may come before the replies).
  std::vector<TReply> replies;
  ASSERT_TRUE(PumpUntil([&] {
    for (const TReply& r : TakeReplies(*t)) replies.push_back(r);
    return replies.size() >= 3 && rec.data > 0;
  }));
  ASSERT_EQ(replies.size(), 3u);
  EXPECT_EQ(replies[0].Code(), 500);
  const auto cmds = rig_->TakeCommands(0);
  ASSERT_EQ(cmds.size(), 1u);
  EXPECT_EQ(cmds[0][0], 0xFB);
  EXPECT_EQ(cmds[0][1], 0xFF);
  EXPECT_EQ(cmds[0][2], 1);
  for (int i = 4; i < 32; ++i) EXPECT_EQ(cmds[0][i], 0);
}

TEST_F(TransportTest, WriteAbortedByOurOwnResyncKeepsTheSlotOpen) {
  rig_->AddAnalyzer(0, 0, false, 1);
  Recorder rec;
  auto t = Transport(0, rec);
  ASSERT_TRUE(t->Open());
  rig_->SetWriteStall(0, true);
  t->SendCommands(Commands(300, 0));  // 9600 bytes: the writer blocks in the first 4096
  ASSERT_TRUE(PumpUntil([&] { return rig_->BlockedWrites(0) == 1; }));
  t->SendCommands(Commands(7, 0));
  t->Resync();  // drops the queue and the buffer, aborts the transfer
  ASSERT_TRUE(PumpUntil([&] { return rig_->BlockedWrites(0) == 1 && t->WriterPendingBytes() == 32; }));
  rig_->SetWriteStall(0, false);
  ASSERT_TRUE(PumpUntil([&] { return !t->IsResyncPending(); }));
  PumpPosted();
  EXPECT_TRUE(t->IsOpen());
  EXPECT_TRUE(rec.events == (std::vector<std::string>{"loading", "connect"}));
  const auto cmds = rig_->TakeCommands(0);
  ASSERT_EQ(cmds.size(), 1u);  // only the resynchronisation command went out
  EXPECT_EQ(cmds[0][0], 0xFB);
  // The writer counts the sent bytes off once the transfer has returned.
  EXPECT_TRUE(PumpUntil([&] { return t->WriterPendingBytes() == 0; }));
}

TEST_F(TransportTest, UnplugDuringReadClosesOnceThenReportsTheError) {
  rig_->AddAnalyzer(0, 0, false, 1);
  Recorder rec;
  auto t = Transport(0, rec);
  ASSERT_TRUE(t->Open());
  ASSERT_TRUE(PumpUntil([&] { return rig_->BlockedReads(0) == 1; }));
  rig_->Unplug(0);
  ASSERT_TRUE(PumpUntil([&] { return rec.Count("error") > 0; }));
  PumpPosted();
  EXPECT_EQ(rec.events, (std::vector<std::string>{"loading", "connect", "close", "error"}));
  EXPECT_FALSE(t->IsOpen());
  ovra::platform::NamedLock lock("TernelRunningMutex-0");
  EXPECT_TRUE(lock.TryLock());
}

TEST_F(TransportTest, UnplugDuringWriteClosesTheSlot) {
  rig_->AddAnalyzer(0, 0, false, 1);
  Recorder rec;
  auto t = Transport(0, rec);
  ASSERT_TRUE(t->Open());
  rig_->SetWriteStall(0, true);
  t->SendCommands(Commands(4, 0));
  ASSERT_TRUE(PumpUntil([&] { return rig_->BlockedWrites(0) == 1; }));
  rig_->Unplug(0);
  ASSERT_TRUE(PumpUntil([&] { return rec.Count("error") > 0; }));
  PumpPosted();
  EXPECT_EQ(rec.Count("close"), 1);
  EXPECT_EQ(rec.Count("error"), 1);
  EXPECT_FALSE(t->IsOpen());
}

TEST_F(TransportTest, StaleErrorFromAnEarlierConnectionIsIgnored) {
  rig_->AddAnalyzer(0, 0, false, 1);
  Recorder rec;
  auto t = Transport(0, rec);
  ASSERT_TRUE(t->Open());
  ASSERT_TRUE(PumpUntil([&] { return rig_->BlockedReads(0) == 1; }));
  rig_->Unplug(0);
  // The reader has posted its error once it let go of its handle; wait
  // for that without running the event loop, which would deliver it.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (rig_->OpenHandles(0) != 2 && std::chrono::steady_clock::now() < end) std::this_thread::yield();
  ASSERT_EQ(rig_->OpenHandles(0), 2);
  t->Close();
  rig_->Replug(0);
  ASSERT_TRUE(t->Open());
  PumpPosted();
  PumpPosted();
  EXPECT_TRUE(t->IsOpen());
  EXPECT_EQ(rec.Count("error"), 0);
  EXPECT_EQ(rec.Count("close"), 1);
}

TEST_F(TransportTest, StaleDataMessageFromAnEarlierConnectionIsIgnored) {
  rig_->AddAnalyzer(0, 0, false, 1);
  Recorder rec;
  auto t = Transport(0, rec);
  ASSERT_TRUE(t->Open());
  rig_->QueueTransfer(0, Packets(4, 0));
  // Once the reader is back in its next read it has posted its message;
  // the event loop has not run, so the message is still queued.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while ((rig_->QueuedTransfers(0) != 0 || rig_->BlockedReads(0) != 1) && std::chrono::steady_clock::now() < end)
    std::this_thread::yield();
  ASSERT_EQ(rig_->BlockedReads(0), 1);
  t->Close();
  ASSERT_TRUE(t->Open());
  PumpPosted();
  EXPECT_EQ(rec.data, 0);
  EXPECT_FALSE(t->LockReplies());
}

TEST_F(TransportTest, TransportMayBeDeletedByItsOwnErrorHandler) {
  rig_->AddAnalyzer(0, 0, false, 1);
  auto* t = new TScannerThreads(0);
  std::vector<std::string> events;
  t->OnClose = [&](TScannerThreads*) { events.push_back("close"); };
  t->OnError = [&](TScannerThreads* sender) {
    events.push_back("error");
    delete sender;  // the slot lets go of its transport at once
  };
  ASSERT_TRUE(t->Open());
  rig_->QueueTransfer(0, Packets(1, 0));
  rig_->Unplug(0);
  ASSERT_TRUE(PumpUntil([&] { return events.size() == 2; }));
  PumpPosted();
  EXPECT_EQ(events, (std::vector<std::string>{"close", "error"}));
}

TEST_F(TransportTest, StopReturnsPromptlyWhileTheReaderIsBlockedAndCloseFiresOnce) {
  rig_->AddAnalyzer(0, 0, false, 1);
  Recorder rec;
  auto t = Transport(0, rec);
  ASSERT_TRUE(t->Open());
  ASSERT_TRUE(PumpUntil([&] { return rig_->BlockedReads(0) == 1; }));
  rig_->SetWriteStall(0, true);
  t->SendCommands(Commands(2, 0));
  ASSERT_TRUE(PumpUntil([&] { return rig_->BlockedWrites(0) == 1; }));
  t->Close();
  EXPECT_EQ(rig_->BlockedReads(0), 0);
  EXPECT_EQ(rig_->BlockedWrites(0), 0);
  EXPECT_EQ(rig_->OpenHandles(0), 0);
  t->Close();
  PumpPosted();
  EXPECT_EQ(rec.Count("close"), 1);
  EXPECT_EQ(rec.Count("error"), 0);
}

TEST_F(TransportTest, ThreadThatCannotOpenItsHandleReportsTheSlotLost) {
  rig_->AddAnalyzer(0, 0, false, 1);
  rig_->SetMaxHandles(0, 2);  // the transport and one thread only
  Recorder rec;
  auto t = Transport(0, rec);
  EXPECT_FALSE(t->Open());
  EXPECT_FALSE(t->IsOpen());
  EXPECT_EQ(rec.events, (std::vector<std::string>{"loading", "error"}));
  EXPECT_EQ(rig_->OpenHandles(0), 0);
  ovra::platform::NamedLock lock("TernelRunningMutex-0");
  EXPECT_TRUE(lock.TryLock());
}

TEST_F(TransportTest, VendorRequestsOnClosedAndFailingTransports) {
  rig_->AddAnalyzer(0, 0, false, 1);
  Recorder rec;
  auto t = Transport(0, rec);
  EXPECT_FALSE(t->VendorWrite(18, 1, 0, nullptr, 0));
  size_t count = 99;
  uint8_t buf[9] = {};
  t->VendorRead(3, 4096, &count, 9, buf, 0);
  EXPECT_EQ(count, 99u);
  EXPECT_FALSE(t->LockReplies());
  EXPECT_FALSE(t->IsResyncPending());
  t->Resync();
  t->SendCommands(Commands(1, 0));
  EXPECT_TRUE(rec.events.empty());
  EXPECT_TRUE(rig_->TakeVendorCalls(0).empty());

  ASSERT_TRUE(t->Open());
  t->VendorRead(3, 4096, &count, 9, buf, 0);
  EXPECT_EQ(count, 9u);
  EXPECT_EQ(buf[0], 0x55);
  EXPECT_TRUE(t->VendorWrite(18, 1, 0, nullptr, 0));
  rig_->FailVendorRequest(0, 6, 0);
  t->Resync();  // the request fails: the slot closes instead
  EXPECT_EQ(rec.events, (std::vector<std::string>{"loading", "connect", "close", "error"}));
  EXPECT_FALSE(t->IsOpen());
}

TEST_F(TransportTest, StreamingWithResyncsAndCommandsUnderLoad) {
  rig_->AddAnalyzer(0, 0, false, 1);
  rig_->SetKeepCommands(0, false);
  Recorder rec;
  auto t = Transport(0, rec);
  ASSERT_TRUE(t->Open());
  size_t total = 0;
  t->OnData = [&] { total += TakeReplies(*t).size(); };
  for (int round = 0; round < 5; ++round) {
    rig_->StartStream(0, 20000);
    t->SendCommands(Commands(500, 0));
    ASSERT_TRUE(PumpUntil([&] { return rig_->StreamRemaining(0) < 10000; }));
    t->Resync();
    ASSERT_TRUE(PumpUntil([&] { return !t->IsResyncPending(); }));
  }
  rig_->StartStream(0, 30000);
  const size_t before = total;
  ASSERT_TRUE(PumpUntil([&] { return total - before == 30000; }));
  EXPECT_TRUE(t->IsOpen());
  EXPECT_EQ(rec.Count("error"), 0);
  t->Close();
}

// --- packet framing without threads ---------------------------------------

TEST(ReplyFraming, EchoWithAnOlderNumberIsDroppedAndTheCurrentOneEndsTheWait) {
  TInThread reader("Ezusb-0", {}, 1, false);
  uint16_t n = 0;
  for (int i = 0; i < 7; ++i) n = reader.NewResyncNumber();
  ASSERT_EQ(n, 7);
  std::vector<uint8_t> bytes;
  auto add = [&](uint16_t code, uint16_t at4) {
    Packet p{};
    p[0] = static_cast<uint8_t>(code);
    p[1] = static_cast<uint8_t>(code >> 8);
    p[4] = static_cast<uint8_t>(at4);
    p[5] = static_cast<uint8_t>(at4 >> 8);
    bytes.insert(bytes.end(), p.begin(), p.end());
  };
  add(0x0003, 0);
  add(0xFFFB, 6);
  std::lock_guard<ovra::platform::TCriticalSection> lock(reader.Lock);
  reader.ParsePackets(bytes.data(), bytes.size());
  EXPECT_TRUE(reader.Queue.empty());
  bytes.clear();
  add(0xFFFB, 7);
  add(0x0021, 0x1234);
  add(0xFFFB, 7);  // an echo while not waiting is an ordinary reply
  reader.ParsePackets(bytes.data(), bytes.size());
  ASSERT_EQ(reader.Queue.size(), 2u);
  EXPECT_EQ(reader.Queue[0].Code(), 0x21);
  EXPECT_EQ(reader.Queue[0].Word(4), 0x1234);
  EXPECT_EQ(reader.Queue[1].Code(), 0xFFFB);
}

TEST(ReplyFraming, ResyncNumberWrapsAndEmptiesTheQueue) {
  TInThread reader("Ezusb-0", {}, 1, false);
  {
    std::lock_guard<ovra::platform::TCriticalSection> lock(reader.Lock);
    reader.Queue.emplace_back();
  }
  uint16_t n = 0;
  for (int i = 0; i < 65536; ++i) n = reader.NewResyncNumber();
  EXPECT_EQ(n, 0);
  EXPECT_TRUE(reader.IsResyncPending());
  EXPECT_TRUE(reader.Queue.empty());
}

TEST(ReplyFraming, FennoPacketsCarryThePayloadTwoBytesEarlier) {
  TInThread reader("Ezusb-0", {}, 1, true);
  Packet p{};
  p[0] = 0x05;
  const float values[4] = {1.5f, -2.25f, 3.0f, 1e-3f};
  std::memcpy(p.data() + 2, values, 16);
  p[18] = 0xAA;
  p[19] = 0xBB;
  p[20] = 0xCC;  // beyond the payload
  std::lock_guard<ovra::platform::TCriticalSection> lock(reader.Lock);
  reader.ParseFennoPackets(p.data(), p.size());
  ASSERT_EQ(reader.Queue.size(), 1u);
  const TReply& r = reader.Queue[0];
  EXPECT_EQ(r.Code(), 5);
  EXPECT_EQ(r.SecondWord(), 0);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(r.Float(4 + 4 * i), values[i]);
  EXPECT_EQ(r.Bytes[20], 0xAA);
  EXPECT_EQ(r.Bytes[21], 0xBB);
}

TEST(ReplyFraming, FennoEchoCarriesItsNumberAtBytesTwoAndThree) {
  TInThread reader("Ezusb-0", {}, 1, true);
  const uint16_t n = reader.NewResyncNumber();
  Packet wrongPlace{}, echo{}, point{};
  wrongPlace[0] = echo[0] = 0xFB;
  wrongPlace[1] = echo[1] = 0xFF;
  wrongPlace[4] = static_cast<uint8_t>(n);  // where other models put it
  echo[2] = static_cast<uint8_t>(n);
  point[0] = 0x09;
  std::vector<uint8_t> bytes;
  for (const Packet* p : {&wrongPlace, &echo, &point}) bytes.insert(bytes.end(), p->begin(), p->end());
  {
    std::lock_guard<ovra::platform::TCriticalSection> lock(reader.Lock);
    reader.ParseFennoPackets(bytes.data(), bytes.size());
    ASSERT_EQ(reader.Queue.size(), 1u);
    EXPECT_EQ(reader.Queue[0].Code(), 9);
  }
  EXPECT_FALSE(reader.IsResyncPending());
}

// --- hand-over of the queue to the GUI thread, without the device ------------

// Parses one read of count point replies, the first numbered first, and
// answers whether the reader would post.
bool ReadAndDecide(TInThread& reader, int count, uint16_t first) {
  const std::vector<uint8_t> bytes = Packets(count, first);
  std::lock_guard<ovra::platform::TCriticalSection> lock(reader.Lock);
  reader.ParsePackets(bytes.data(), bytes.size());
  return reader.NoticeDue();
}

TEST(ReplyHandOver, TheReaderPostsOnlyWithNewsAndNoMessageOfItsOwnOnItsWay) {
  TInThread reader("Ezusb-0", {}, 1, false);
  EXPECT_FALSE(ReadAndDecide(reader, 0, 0));  // nothing read, nothing to tell
  EXPECT_TRUE(ReadAndDecide(reader, 2, 0));
  EXPECT_FALSE(ReadAndDecide(reader, 1, 2));  // its message is on its way
  EXPECT_FALSE(ReadAndDecide(reader, 0, 3));
  // The message taken but nothing drained: the replies still wait, so
  // even an empty read tells them again.
  reader.NoticeTaken();
  EXPECT_TRUE(ReadAndDecide(reader, 0, 3));
  reader.NoticeTaken();
  {
    std::lock_guard<ovra::platform::TCriticalSection> lock(reader.Lock);
    EXPECT_EQ(reader.Queue.size(), 3u);
    reader.Queue.clear();
  }
  EXPECT_FALSE(ReadAndDecide(reader, 0, 3));  // drained: nothing to tell

  // The end of a resynchronisation is news with an empty queue.
  const uint16_t number = reader.NewResyncNumber();
  EXPECT_FALSE(ReadAndDecide(reader, 5, 100));  // stale, dropped
  Packet echo{};
  echo[0] = 0xFB;
  echo[1] = 0xFF;
  echo[4] = static_cast<uint8_t>(number);
  {
    std::lock_guard<ovra::platform::TCriticalSection> lock(reader.Lock);
    reader.ParsePackets(echo.data(), echo.size());
    EXPECT_TRUE(reader.Queue.empty());
    EXPECT_TRUE(reader.NoticeDue());
    EXPECT_FALSE(reader.NoticeDue());  // told once
  }
  reader.NoticeTaken();
  EXPECT_FALSE(ReadAndDecide(reader, 0, 0));
  EXPECT_FALSE(reader.IsResyncPending());
}

// The reader's side (parse, decide, post) races the GUI thread's (take the
// message, then drain) with random pauses on both: every reply queued at
// any moment is told by a message, in order, and there is never more than
// one message on its way.
TEST(ReplyHandOver, RepliesQueuedAtAnyMomentAreAlwaysTold) {
  TInThread reader("Ezusb-0", {}, 1, false);
  std::mutex m;
  std::condition_variable cv;
  int onTheirWay = 0;  // guarded by m
  int mostOnTheirWay = 0;
  std::atomic<uint64_t> queued{0};
  std::atomic<bool> done{false};
  constexpr int kReads = 20000;

  std::thread producer([&] {
    std::mt19937 rng(3);
    uint16_t code = 0;
    for (int n = 0; n < kReads; ++n) {
      const int count = static_cast<int>(rng() % 5);  // empty reads too
      const bool post = ReadAndDecide(reader, count, code);
      code = static_cast<uint16_t>(code + count);
      queued.fetch_add(static_cast<uint64_t>(count));
      if (post) {
        std::lock_guard<std::mutex> lock(m);
        ++onTheirWay;
        mostOnTheirWay = std::max(mostOnTheirWay, onTheirWay);
        cv.notify_one();
      }
      if (rng() % 16 == 0) std::this_thread::yield();
    }
    done.store(true);
    std::lock_guard<std::mutex> lock(m);
    cv.notify_one();
  });

  std::mt19937 rng(5);
  uint64_t taken = 0;
  bool inOrder = true;
  bool stalled = false;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(m);
      if (!cv.wait_for(lock, std::chrono::seconds(30), [&] { return onTheirWay > 0 || done.load(); })) {
        stalled = true;
        break;
      }
      // The reader is done and no message is on its way: whatever it
      // queued must have been taken by now.
      if (onTheirWay == 0) break;
      --onTheirWay;
    }
    reader.NoticeTaken();
    if (rng() % 8 == 0) std::this_thread::yield();
    std::lock_guard<ovra::platform::TCriticalSection> lock(reader.Lock);
    for (const TReply& r : reader.Queue) {
      inOrder = inOrder && r.Code() == static_cast<uint16_t>(taken);
      ++taken;
    }
    reader.Queue.clear();
  }
  producer.join();
  EXPECT_FALSE(stalled) << taken << " of " << queued.load() << " replies taken";
  EXPECT_EQ(taken, queued.load());
  EXPECT_TRUE(inOrder);
  EXPECT_EQ(mostOnTheirWay, 1);
}

}  // namespace
