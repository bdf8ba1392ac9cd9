#pragma once
// The transport of one device slot: finds a free analyzer that suits the
// configured model, loads the firmware into one in boot state, or opens one
// whose firmware runs and moves 32-byte commands and replies through one
// writer and one reader thread. The threads hand over by posted messages to
// the slot's hidden message window, so every closure runs on the GUI
// thread.
#include <array>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "hardware/UsbFunctions.h"
#include "platform/NamedLock.h"
#include "platform/Threads.h"
#include "platform/qt/PostedMessages.h"

// A 32-byte command packet, moved unchanged (little-endian fields).
struct TCmdRequest {
  std::array<uint8_t, 32> Bytes{};

  uint16_t Code() const { return Word(0); }
  void SetCode(uint16_t code) { SetWord(0, code); }
  uint16_t Word(size_t offset) const { return static_cast<uint16_t>(Bytes[offset] | Bytes[offset + 1] << 8); }
  void SetWord(size_t offset, uint16_t v) {
    Bytes[offset] = static_cast<uint8_t>(v);
    Bytes[offset + 1] = static_cast<uint8_t>(v >> 8);
  }
};
static_assert(sizeof(TCmdRequest) == 32);

// A reply packet in the standard layout: code (bytes 0-1), second word
// (2-3), 18-byte payload (4-21); bytes 22-31 are not defined.
struct TReply {
  std::array<uint8_t, 32> Bytes{};

  uint16_t Code() const { return Word(0); }
  uint16_t SecondWord() const { return Word(2); }
  uint16_t Word(size_t offset) const { return static_cast<uint16_t>(Bytes[offset] | Bytes[offset + 1] << 8); }
  float Float(size_t offset) const {
    float f;
    std::memcpy(&f, Bytes.data() + offset, sizeof f);
    return f;
  }
};
static_assert(sizeof(TReply) == 32);

using TInQueue = std::deque<TReply>;

inline constexpr uint32_t WM_THREADS_ERROR = 1665;  // wParam 1 read failed, 3 write failed
inline constexpr uint32_t WM_THREADS_DATA = 1667;   // wParam 1: replies queued (one on its way per reader)
inline constexpr uint16_t kResyncCode = 0xFFFB;
inline constexpr size_t kTransferSize = 4096;
inline constexpr int kDeviceIndexCount = 17;  // "Ezusb-0" .. "Ezusb-16"
extern const char* const kDeviceNamePrefix;   // "Ezusb-"
extern const char* const kMutexNamePrefix;    // "TernelRunningMutex-"

// Base of the reader and writer threads: the lock, the device name, the
// thread's own handle, the window it posts to, and the start-up report.
class TCustomThread : public ovra::platform::TThread {
 public:
  // connection: the transport's connection number, carried in lParam of
  // every posted message so that the transport can tell stale ones.
  TCustomThread(std::string deviceName, ovra::platform::TWindowRef window, intptr_t connection);
  ~TCustomThread() override;

  // Waits until the thread has opened its handle (or failed to): true
  // when it runs with its handle.
  bool WaitStarted();

  ovra::platform::TCriticalSection Lock;

 protected:
  void ReportStarted(bool ok);
  void Post(uint32_t msg, uintptr_t wParam);

  std::string FDeviceName;
  std::atomic<UsbHandle> FDeviceHandle{kInvalidUsbHandle};
  ovra::platform::TWindowRef FWindow;
  const intptr_t FConnection;

 private:
  std::mutex FStartMutex;
  std::condition_variable FStartCv;
  int FStartState = 0;  // 0 not yet, 1 running, -1 failed
};

class TInThread : public TCustomThread {
 public:
  // fenno: the packets carry the payload two bytes earlier (model index 2).
  TInThread(std::string deviceName, ovra::platform::TWindowRef window, intptr_t connection, bool fenno);
  ~TInThread() override;

  // Under the lock: next number, waiting for its echo, queue emptied.
  uint16_t NewResyncNumber();
  bool IsResyncPending();

  // Both called with the lock held: cut one read into packets.
  void ParsePackets(const uint8_t* data, size_t count);
  void ParseFennoPackets(const uint8_t* data, size_t count);

  // The hand-over to the GUI thread. After a read, with the lock held:
  // true when the reader has to post WM_THREADS_DATA, that is when it has
  // news (replies queued, or the end of a resynchronisation) and no message
  // of its own is on its way; from then on one is. The GUI thread calls
  // NoticeTaken when it takes that message, before it drains the queue:
  // whatever is queued after that is told by a new message, and what was
  // queued before is seen by the drain that follows. Both sides decide
  // under the lock, so news the GUI thread has not been told of never waits
  // without a message on its way, and there is at most one message per
  // reader on its way instead of one per read.
  bool NoticeDue();
  void NoticeTaken();

  TInQueue Queue;  // guarded by Lock

 protected:
  void Execute() override;

 private:
  const bool FFenno;
  uint16_t FResyncCounter = 0;  // guarded by Lock
  bool FWaiting = false;        // guarded by Lock
  bool FResynced = false;       // the echo came in this read; guarded by Lock
  bool FNoticePending = false;  // a data message is on its way; guarded by Lock
};

class TOutThread : public TCustomThread {
 public:
  TOutThread(std::string deviceName, ovra::platform::TWindowRef window, intptr_t connection);
  ~TOutThread() override;

  // Wakes the writer (commands queued, or stop).
  void WakeUp() { FEvent.SetEvent(); }
  // Drops the rest of the buffer being sent and aborts the bulk transfer
  // in progress. Called with the lock held. A write ended this way is not
  // reported as a failure.
  void AbortWrite();
  // Bytes of the current send buffer not yet written.
  int PendingBytes() const { return FPending.load(std::memory_order_acquire); }

  std::deque<TCmdRequest> Queue;  // guarded by Lock

 protected:
  void Execute() override;

 private:
  ovra::platform::TAutoResetEvent FEvent;
  std::atomic<int> FPending{0};
  std::atomic<uint64_t> FAbortCount{0};
  std::vector<uint8_t> FBuffer;  // writer thread only
};

// One device found by the enumeration; owns its handle and lock until the
// transport takes it or closes it.
struct TDevInfo {
  std::string Name;
  UsbHandle Handle = kInvalidUsbHandle;
  std::unique_ptr<ovra::platform::NamedLock> Mutex;
  int ModelIndex = -1;

  TDevInfo() = default;
  TDevInfo(TDevInfo&&) noexcept;
  TDevInfo& operator=(TDevInfo&&) noexcept;
  ~TDevInfo();
  void CloseAll();
};

// An analyzer a search found free and did not take for its slot (a serial
// number pinned to the slot that is not its own, a model that does not
// suit the configured one): its model row, whether it waits for its
// firmware, and its serial number (0 when it cannot be read).
struct TPassedAnalyzer {
  int ModelIndex = -1;
  bool Boot = false;
  uint32_t Serial = 0;
  bool operator==(const TPassedAnalyzer&) const = default;
};

// The serial number in the identity block of the analyzer's memory (0 when
// the block is not there).
uint32_t ReadDeviceSerial(UsbHandle handle, int modelIndex);

class TScannerThreads {
 public:
  using TNotifyEvent = std::function<void(TScannerThreads* sender)>;

  // Raises EAbort when the hidden window cannot be made.
  explicit TScannerThreads(int slot);
  ~TScannerThreads();
  TScannerThreads(const TScannerThreads&) = delete;
  TScannerThreads& operator=(const TScannerThreads&) = delete;

  bool Open();
  void Close();
  void CloseOnError();
  void CloseHandles();

  // passed (optional) receives the free analyzers of the table's models
  // that match neither list.
  void EnumerateDevices(int slot, std::vector<TDevInfo>& running, std::vector<TDevInfo>& boot,
                        std::vector<TPassedAnalyzer>* passed = nullptr);
  bool StartThreads();
  void StopThreads();

  bool VendorWrite(uint8_t request, uint16_t value, uint16_t length, void* data, uint16_t index);
  void VendorRead(uint8_t request, uint16_t value, size_t* count, uint16_t length, void* buffer, uint16_t index);

  void SendCommands(const std::vector<TCmdRequest>& commands);
  bool LockReplies();
  TInQueue& GetReplies();
  void ReleaseReplies();

  void Resync();
  bool IsResyncPending();

  void SetOnData(std::function<void()> handler) { OnData = std::move(handler); }

  bool IsOpen() const { return FOpen; }
  // The last Open found no analyzer to take, load or adopt (an analyzer of
  // another model counts as passed over when OnNewHardware is empty);
  // Passed() then tells which free analyzers it saw and passed over.
  bool FoundNothing() const { return FFoundNothing; }
  const std::vector<TPassedAnalyzer>& Passed() const { return FPassed; }
  int Slot() const { return FSlot; }
  // The slot this transport serves; changed when the engine swaps two
  // slots, so that a later reconnection looks for that slot's analyzer.
  void SetSlot(int slot) { FSlot = slot; }
  const std::string& DeviceName() const { return FDeviceName; }
  // The transport's connection number (changes with every start of the
  // threads).
  intptr_t Connection() const { return FConnection; }
  // For tests and diagnostics: the writer's pending byte count (0 when no
  // writer).
  int WriterPendingBytes() const { return FWriter ? FWriter->PendingBytes() : 0; }

  std::function<void()> OnData;
  TNotifyEvent OnError;
  TNotifyEvent OnConnect;
  TNotifyEvent OnLoading;
  TNotifyEvent OnClose;
  TNotifyEvent OnNewHardware;

 private:
  intptr_t ThreadsWndProc(uint32_t msg, uintptr_t wParam, intptr_t lParam);
  void Fire(const TNotifyEvent& event);
  static void CloseUnusedDevices(std::vector<TDevInfo>& running, std::vector<TDevInfo>& boot);

  int FSlot;
  std::string FDeviceName;
  std::unique_ptr<ovra::platform::NamedLock> FMutex;
  UsbHandle FDeviceHandle = kInvalidUsbHandle;
  std::unique_ptr<ovra::platform::TMessageWindow> FWindow;
  bool FOpen = false;
  std::unique_ptr<TInThread> FReader;
  std::unique_ptr<TOutThread> FWriter;
  intptr_t FConnection = 0;
  bool FFoundNothing = false;
  std::vector<TPassedAnalyzer> FPassed;
  std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);
};
