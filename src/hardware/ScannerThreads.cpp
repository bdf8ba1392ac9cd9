/*
 * Connects one slot to a USB analyzer and carries its traffic. Open searches the devices under
 * per-device locks, picks one and then loads firmware into it, hands a changed model to
 * OnNewHardware, or starts a reader and a writer thread. Commands go through the writer's queue to
 * the write pipe; replies are cut from bulk reads into the reader's queue, announced by a posted
 * message and drained between LockReplies and ReleaseReplies. Each start of the threads has its
 * own connection number, so late messages can be dropped. Resync discards both directions until a
 * numbered echo returns.
 */
#include "hardware/ScannerThreads.h"

#include <algorithm>
#include <exception>

#include "core/EAbort.h"
#include "hardware/DeviceDM.h"
#include "platform/Clock.h"

using ovra::platform::NamedLock;
using ovra::platform::SleepMs;
using ovra::platform::TMessageWindow;
using ovra::platform::TWindowRef;

const char* const kDeviceNamePrefix = "Ezusb-";
const char* const kMutexNamePrefix = "TernelRunningMutex-";

namespace {

// Reads the low byte first whatever the host's byte order: FB FF gives 0xFFFB, which is
// kResyncCode.
inline uint16_t GetU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// How long StopThreads lets a thread end by itself before it aborts the
// transfer the thread may be blocked in (and again between aborts).
constexpr int kStopGraceMs = 10;

}  // namespace

// ---------------------------------------------------------------------------
// TCustomThread

TCustomThread::TCustomThread(std::string deviceName, TWindowRef window, intptr_t connection)
    : FDeviceName(std::move(deviceName)), FWindow(std::move(window)), FConnection(connection) {}

TCustomThread::~TCustomThread() = default;

void TCustomThread::ReportStarted(bool ok) {
  {
    // The state changes under the mutex, so the report cannot slip in between the waiter's test
    // and its wait and be missed.
    std::lock_guard<std::mutex> lock(FStartMutex);
    FStartState = ok ? 1 : -1;
  }
  FStartCv.notify_all();
}

bool TCustomThread::WaitStarted() {
  if (!Started()) return false;
  std::unique_lock<std::mutex> lock(FStartMutex);
  // The thread reports before its loop; a thread that ended without a
  // report (it cannot, short of an exception) counts as failed.
  while (FStartState == 0) {
    if (Finished()) return false;
    // The wait is bounded because a thread that ends without a report notifies nobody; Finished is
    // looked at again every 10 ms.
    FStartCv.wait_for(lock, std::chrono::milliseconds(kStopGraceMs));
  }
  return FStartState > 0;
}

void TCustomThread::Post(uint32_t msg, uintptr_t wParam) { FWindow.PostMessage(msg, wParam, FConnection); }

// ---------------------------------------------------------------------------
// TInThread

TInThread::TInThread(std::string deviceName, TWindowRef window, intptr_t connection, bool fenno)
    : TCustomThread(std::move(deviceName), std::move(window), connection), FFenno(fenno) {}

// The thread is joined in this body, while the queue and the flags it uses still exist.
TInThread::~TInThread() {
  Terminate();
  WaitFor();
}

// The flag is set and the queue emptied in one hold of the lock, so no reply from before the
// resynchronisation can be queued afterwards. The counter wraps from 65535 to 0, which does no
// harm because it is only compared for equality.
uint16_t TInThread::NewResyncNumber() {
  std::lock_guard<ovra::platform::TCriticalSection> lock(Lock);
  ++FResyncCounter;
  FWaiting = true;
  Queue.clear();
  return FResyncCounter;
}

bool TInThread::IsResyncPending() {
  std::lock_guard<ovra::platform::TCriticalSection> lock(Lock);
  return FWaiting;
}

// Cuts whole 32-byte packets and drops a remainder: a read of 100 bytes gives 3 packets and leaves
// 4 bytes unused. While a resynchronisation is pending, packets are thrown away up to and
// including the echo with the current number; those after it in the same read are queued.
void TInThread::ParsePackets(const uint8_t* data, size_t count) {
  const size_t packets = count / 32;
  for (size_t i = 0; i < packets; ++i) {
    const uint8_t* p = data + i * 32;
    if (FWaiting) {
      if (GetU16(p) == kResyncCode && GetU16(p + 4) == FResyncCounter) {
        FWaiting = false;
        FResynced = true;
      }
      continue;
    }
    TReply& r = Queue.emplace_back();
    // Bytes 22 to 31 of the reply stay zero, as the new entry was initialised.
    std::memcpy(r.Bytes.data(), p, 22);
  }
}

// Works like ParsePackets for the layout without a second word, so the echoed number is looked for
// at offset 2 instead of 4.
void TInThread::ParseFennoPackets(const uint8_t* data, size_t count) {
  const size_t packets = count / 32;
  for (size_t i = 0; i < packets; ++i) {
    const uint8_t* p = data + i * 32;
    if (FWaiting) {
      if (GetU16(p) == kResyncCode && GetU16(p + 2) == FResyncCounter) {
        FWaiting = false;
        FResynced = true;
      }
      continue;
    }
    // Wire bytes 2 to 19 become bytes 4 to 21, so whoever reads a TReply finds the payload where
    // ParsePackets puts it.
    TReply& r = Queue.emplace_back();
    r.Bytes[0] = p[0];
    r.Bytes[1] = p[1];
    // Second word 0; the payload sits two bytes earlier on the wire.
    std::memcpy(r.Bytes.data() + 4, p + 2, 18);
  }
}

bool TInThread::NoticeDue() {
  // The end of a resynchronisation is told like data, so that a start that
  // waits for it can go on.
  const bool news = !Queue.empty() || FResynced;
  // Cleared even when a message is already on its way: that message has not been taken yet, so its
  // handler still runs after the change and can see it.
  FResynced = false;
  if (!news || FNoticePending) return false;
  FNoticePending = true;
  return true;
}

void TInThread::NoticeTaken() {
  std::lock_guard<ovra::platform::TCriticalSection> lock(Lock);
  FNoticePending = false;
}

void TInThread::Execute() {
  UsbHandle handle = kInvalidUsbHandle;
  if (!OpenUsbDevice(handle, FDeviceName)) {
    ReportStarted(false);
    SetFinished();
    return;
  }
  FDeviceHandle.store(handle);
  ReportStarted(true);
  std::vector<uint8_t> buffer(kTransferSize);
  while (!Terminated()) {
    size_t count = 0;
    const bool ok = UsbBulkRead(handle, buffer.data(), buffer.size(), count);
    // Tested before the result of the read, because a read aborted by StopThreads fails too and
    // would otherwise be posted as a device error.
    if (Terminated()) break;
    if (!ok) {
      Post(WM_THREADS_ERROR, 1);
      break;
    }
    // Keeps the parsers inside the buffer should the reported count exceed its 4096 bytes.
    count = std::min(count, buffer.size());
    bool post;
    {
      std::lock_guard<ovra::platform::TCriticalSection> lock(Lock);
      if (FFenno) {
        ParseFennoPackets(buffer.data(), count);
      } else {
        ParsePackets(buffer.data(), count);
      }
      post = NoticeDue();
    }
    // Posted with the lock released, since the GUI thread needs the same lock in NoticeTaken.
    if (!Terminated() && post) Post(WM_THREADS_DATA, 1);
  }
  FDeviceHandle.store(kInvalidUsbHandle);
  CloseUsbDevice(handle);
  SetFinished();
}

// ---------------------------------------------------------------------------
// TOutThread

TOutThread::TOutThread(std::string deviceName, TWindowRef window, intptr_t connection)
    : TCustomThread(std::move(deviceName), std::move(window), connection) {}

// WakeUp has to come between the other two: an idle writer sleeps on its event and would not see
// the termination, so WaitFor would not return.
TOutThread::~TOutThread() {
  Terminate();
  WakeUp();
  WaitFor();
}

// The caller's lock keeps the writer from refilling its buffer between these steps, so the abort
// concerns only what was taken from the queue before.
void TOutThread::AbortWrite() {
  // The count goes to 0 and the abort is counted before the pipe is
  // aborted, so the writer sees why its transfer failed.
  FAbortCount.fetch_add(1, std::memory_order_acq_rel);
  FPending.store(0, std::memory_order_release);
  const UsbHandle handle = FDeviceHandle.load();
  if (handle != kInvalidUsbHandle) UsbAbortPipe(handle, kWritePipe);
}

void TOutThread::Execute() {
  UsbHandle handle = kInvalidUsbHandle;
  if (!OpenUsbDevice(handle, FDeviceName)) {
    ReportStarted(false);
    SetFinished();
    return;
  }
  FDeviceHandle.store(handle);
  ReportStarted(true);
  while (!Terminated()) {
    uint64_t aborts;
    {
      // The whole queue is joined into one run of bytes, so three queued commands become a buffer
      // of 96 bytes and can leave in a single transfer.
      std::lock_guard<ovra::platform::TCriticalSection> lock(Lock);
      FBuffer.clear();
      FPending.store(0, std::memory_order_release);
      for (const TCmdRequest& cmd : Queue) FBuffer.insert(FBuffer.end(), cmd.Bytes.begin(), cmd.Bytes.end());
      Queue.clear();
      FPending.store(static_cast<int>(FBuffer.size()), std::memory_order_release);
      // Noted under the lock that AbortWrite also needs: a later abort shows as a different count,
      // and an earlier one belonged to the previous buffer.
      aborts = FAbortCount.load(std::memory_order_acquire);
    }
    if (Terminated() || FPending.load(std::memory_order_acquire) <= 0) {
      // Commands are queued before the event is set, so a wake-up that comes between the test
      // above and this wait is kept by the event. A left-over signal only costs one pass with an
      // empty queue.
      FEvent.WaitFor();
      continue;
    }
    size_t sent = 0;
    for (;;) {
      const int pending = FPending.load(std::memory_order_acquire);
      if (pending <= 0 || FAbortCount.load(std::memory_order_acquire) != aborts) break;
      // A buffer of 200 commands is 6400 bytes and goes out as transfers of 4096 and 2304 bytes.
      const size_t n = std::min<size_t>({static_cast<size_t>(pending), kTransferSize, FBuffer.size() - sent});
      if (n == 0) break;
      if (!UsbBulkWrite(handle, FBuffer.data() + sent, n)) {
        // A transfer we aborted ourselves (resynchronisation, stop) is no
        // failure of the device.
        if (FAbortCount.load(std::memory_order_acquire) == aborts && !Terminated()) Post(WM_THREADS_ERROR, 3);
        // The rest of the buffer is lost, as the outer loop clears it before it takes the queue
        // again. Unlike the reader, the writer stays in its loop after a failure until it is
        // terminated.
        break;
      }
      sent += n;
      // With 6400 bytes pending and 4096 sent the count becomes 2304. A plain store could put back
      // a count that AbortWrite had just set to 0.
      int expected = pending;
      // Lost only to AbortWrite, which set the count to 0: then stop.
      if (!FPending.compare_exchange_strong(expected, pending - static_cast<int>(n), std::memory_order_acq_rel))
        break;
    }
  }
  // Withdrawn before the handle is closed, so an AbortWrite that loads it from here on finds
  // nothing to abort.
  FDeviceHandle.store(kInvalidUsbHandle);
  CloseUsbDevice(handle);
  SetFinished();
}

// ---------------------------------------------------------------------------
// TDevInfo

TDevInfo::TDevInfo(TDevInfo&& o) noexcept
    : Name(std::move(o.Name)), Handle(o.Handle), Mutex(std::move(o.Mutex)), ModelIndex(o.ModelIndex) {
  // Without this both objects would close the same handle in their destructors; the lock needs no
  // such step because moving the unique_ptr empties it.
  o.Handle = kInvalidUsbHandle;
}

TDevInfo& TDevInfo::operator=(TDevInfo&& o) noexcept {
  if (this != &o) {
    // Closes what this entry already owns, which would otherwise leak when the handle is
    // overwritten.
    CloseAll();
    Name = std::move(o.Name);
    Handle = o.Handle;
    o.Handle = kInvalidUsbHandle;
    Mutex = std::move(o.Mutex);
    ModelIndex = o.ModelIndex;
  }
  return *this;
}

TDevInfo::~TDevInfo() { CloseAll(); }

void TDevInfo::CloseAll() {
  // The handle goes before the lock, so the next holder of the lock does not find the device still
  // open here.
  CloseUsbDevice(Handle);
  Mutex.reset();
}

// The block starts at 4096 for rows 0 to 3 and at 0 for the others, so row 2 has its marker at
// 4096 and its serial number at 4101. A marker that was read and is not 0x55 means there is no
// block. The address is split into the request's value (low 16 bits) and index (high 16 bits). The
// number is stored low byte first: 39 30 00 00 (hex) reads as 12345.
uint32_t ReadDeviceSerial(UsbHandle handle, int modelIndex) {
  if (modelIndex < 0 || modelIndex >= kModelCount) return 0;
  const uint32_t address = modelIndex <= 3 ? 4096u : 0u;
  uint8_t marker = 0;
  size_t count = 0;
  if (UsbVendorRequest(handle, 3, static_cast<uint16_t>(address), &count, 1, &marker, kDirDeviceToHost,
                       static_cast<uint16_t>(address >> 16))) {
    if (count != 1 || marker != 0x55) return 0;
  }
  uint8_t serial[4] = {};
  const uint32_t at = address + 5;
  count = 0;
  if (UsbVendorRequest(handle, 3, static_cast<uint16_t>(at), &count, 4, serial, kDirDeviceToHost,
                       static_cast<uint16_t>(at >> 16)) &&
      count == 4) {
    return uint32_t(serial[0]) | uint32_t(serial[1]) << 8 | uint32_t(serial[2]) << 16 | uint32_t(serial[3]) << 24;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// TScannerThreads

TScannerThreads::TScannerThreads(int slot) : FSlot(slot) {
  try {
    FWindow = std::make_unique<TMessageWindow>(
        [this](uint32_t msg, uintptr_t wParam, intptr_t lParam) { return ThreadsWndProc(msg, wParam, lParam); });
  } catch (const std::exception&) {
    OVRA_ABORT("Error -- AllocateHWnd(ThreadsWndProc);", 0);
  }
}

// Close still fires OnClose if the transport is open. The shared flag then turns false for
// CloseOnError and Open, which may be further up the stack with a copy of it.
TScannerThreads::~TScannerThreads() {
  Close();
  *FAlive = false;
  FWindow.reset();
}

void TScannerThreads::Fire(const TNotifyEvent& event) {
  if (event) {
    TNotifyEvent copy = event;  // the handler may reassign the closure
    copy(this);
  }
}

intptr_t TScannerThreads::ThreadsWndProc(uint32_t msg, uintptr_t, intptr_t lParam) {
  // Messages of an earlier connection (threads already stopped) are stale.
  if (lParam != FConnection) return 1;
  // The reader's message is taken, whatever becomes of it: what the reader
  // queues from now on is told by its next one.
  if (msg == WM_THREADS_DATA && FReader) FReader->NoticeTaken();
  if (!FOpen) return 1;
  if (msg == WM_THREADS_ERROR) {
    CloseOnError();
  } else if (msg == WM_THREADS_DATA) {
    if (OnData) {
      // Copied for the same reason as in Fire: the handler may replace OnData while it runs.
      std::function<void()> copy = OnData;
      copy();
    }
  }
  return 1;
}

void TScannerThreads::Close() {
  if (!FOpen) return;
  // Cleared first, so that a Close reached again from the OnClose handler returns at once.
  FOpen = false;
  // Has to come before CloseHandles, because StopThreads aborts blocked transfers through
  // FDeviceHandle.
  StopThreads();
  CloseHandles();
  Fire(OnClose);
}

void TScannerThreads::CloseOnError() {
  // The copy keeps the flag readable after the transport itself has been deleted.
  std::shared_ptr<bool> alive = FAlive;
  Close();
  if (!*alive) return;  // an OnClose handler deleted the transport
  Fire(OnError);
}

void TScannerThreads::CloseHandles() {
  CloseUsbDevice(FDeviceHandle);
  FMutex.reset();
}

// Tries each device number in turn and skips those that are locked, cannot be opened or do not
// identify themselves. Devices placed in running or boot stay open and locked until their entry is
// closed or destroyed, so other slots pass them over meanwhile.
void TScannerThreads::EnumerateDevices(int slot, std::vector<TDevInfo>& running, std::vector<TDevInfo>& boot,
                                       std::vector<TPassedAnalyzer>* passed) {
  if (!Device) return;
  const int configured = Device->ModelIndex;
  // When the configured model is out of range or retired nothing is listed, but the devices seen
  // are still reported in passed.
  const bool tryRows = configured >= 0 && configured < kModelCount && !IsRetiredModel(configured);
  const uint32_t pinned = Device->GetAnalyzerSerial(slot);
  for (int n = 0; n < kDeviceIndexCount; ++n) {
    auto mutex = ovra::platform::NewDeviceLock(kMutexNamePrefix + std::to_string(n));
    if (!mutex->TryLock()) continue;  // another slot or program holds it
    TDevInfo info;
    info.Name = kDeviceNamePrefix + std::to_string(n);
    info.Mutex = std::move(mutex);
    if (!OpenUsbDevice(info.Handle, info.Name)) continue;
    uint16_t vid = 0, pid = 0, rev = 0;
    if (!UsbDriverVersion(info.Handle) || !GetUsbDeviceIds(info.Handle, vid, pid, rev)) continue;
    // The first row whose identity the device carries, taken or not.
    TPassedAnalyzer seen;
    bool listed = false;
    // Read once: the rows that share an identity keep it at one address.
    bool serialRead = false;
    auto serialOf = [&](int row) {
      if (!serialRead) seen.Serial = ReadDeviceSerial(info.Handle, row);
      serialRead = true;
      return seen.Serial;
    };
    for (int i = 0; i < kModelCount && !listed; ++i) {
      // A retired model is never adopted: it would be folded back at the
      // next start and adopted again, for ever.
      if (IsRetiredModel(i)) continue;
      const TModelEntry& e = ModelTable[i];
      const bool runIds = vid == e.RunVid && pid == e.RunPid && rev == e.RunRev;
      const bool bootIds = vid == e.BootVid && pid == e.BootPid && rev == e.BootRev;
      if (!runIds && !bootIds) continue;
      if (seen.ModelIndex < 0) {
        seen.ModelIndex = i;
        // An analyzer that matches both identities of the row counts as running.
        seen.Boot = !runIds;
      }
      if (!tryRows || !Device->IsModelCompatible(i)) continue;
      // The serial number is read only when one is pinned, as 0 accepts any analyzer. A mismatch
      // does not end the search: the boot identity and the later rows are still tried.
      if (runIds && (pinned == 0 || pinned == serialOf(i))) {
        info.ModelIndex = i;
        running.push_back(std::move(info));
        listed = true;
      } else if (bootIds) {
        // The pinned serial number is not compared in boot state; the branch above does that once
        // the analyzer is back with its running identity.
        info.ModelIndex = i;
        boot.push_back(std::move(info));
        listed = true;
      }
    }
    if (!listed && passed && seen.ModelIndex >= 0) {
      if (!seen.Boot) serialOf(seen.ModelIndex);
      passed->push_back(seen);
    }
    // An entry not moved into a list closes its handle and lock here.
  }
}

void TScannerThreads::CloseUnusedDevices(std::vector<TDevInfo>& running, std::vector<TDevInfo>& boot) {
  for (TDevInfo& d : running) d.CloseAll();
  for (TDevInfo& d : boot) d.CloseAll();
  running.clear();
  boot.clear();
}

// True means that both threads run. False also covers an analyzer that was just sent its firmware
// and a changed model; FoundNothing tells these from a search without result.
bool TScannerThreads::Open() {
  if (FOpen || !Device) return false;
  std::vector<TDevInfo> running, boot;
  FPassed.clear();
  EnumerateDevices(FSlot, running, boot, &FPassed);
  FFoundNothing = running.empty() && boot.empty();
  if (FFoundNothing) return false;

  const int configured = Device->ModelIndex;
  const int family = Device->GetHardwareFamily();
  // Prefers the configured row, then the first entry of the same family, then the first entry at
  // all; -1 stands for an empty list. With model 3 configured, a list of models 5 and 3 gives
  // index 1.
  auto pick = [&](const std::vector<TDevInfo>& list) -> int {
    if (list.empty()) return -1;
    for (size_t i = 0; i < list.size(); ++i)
      if (list[i].ModelIndex == configured) return static_cast<int>(i);
    for (size_t i = 0; i < list.size(); ++i)
      if (Device->GetModelFamily(list[i].ModelIndex) == family) return static_cast<int>(i);
    return 0;
  };
  const int runPick = pick(running);
  const int bootPick = pick(boot);
  // A running analyzer is preferred. One in boot state wins only when no running one was found, or
  // when it belongs to the configured family and the running pick does not.
  bool takeBoot = runPick < 0;
  if (!takeBoot && bootPick >= 0 && Device->GetModelFamily(boot[bootPick].ModelIndex) == family &&
      Device->GetModelFamily(running[runPick].ModelIndex) != family)
    takeBoot = true;

  TDevInfo taken = std::move(takeBoot ? boot[bootPick] : running[runPick]);
  // Has to follow the move: the entry taken has left the list with its handle and lock, so only
  // the others are closed.
  CloseUnusedDevices(running, boot);
  FDeviceName = taken.Name;
  FDeviceHandle = taken.Handle;
  // FDeviceHandle owns the handle from here on; without this the destructor of taken would close
  // it when Open returns.
  taken.Handle = kInvalidUsbHandle;
  FMutex = std::move(taken.Mutex);
  const int row = taken.ModelIndex;

  if (takeBoot) {
    // The analyzer starts its firmware and comes back with its running
    // identity; the next arrival completes the connection.
    DownloadDspFirmware(FDeviceHandle, Device->GetFirmwareName(row));
    // Also frees the device's lock, without which the next search would skip this device number.
    CloseHandles();
    return false;
  }
  if (row != configured) {
    // Not adopted (only the first slot of a program started by hand
    // adopts another model): the slot goes on waiting, passing it over.
    if (!OnNewHardware) {
      FFoundNothing = true;
      // The serial number has to be read before CloseHandles below.
      FPassed.push_back({row, false, ReadDeviceSerial(FDeviceHandle, row)});
    }
    // Closed before the handler runs, so that the device can be opened and locked again for the
    // new model. Nothing of the transport is touched after the handler returns.
    CloseHandles();
    if (OnNewHardware) {
      Device->SetModel(row);
      Fire(OnNewHardware);
    }
    return false;
  }
  // The OnLoading handler may delete the transport, so the flag is checked before any member is
  // used again.
  std::shared_ptr<bool> alive = FAlive;
  Fire(OnLoading);
  if (!*alive) return false;
  if (StartThreads()) {
    // Set before OnConnect, because SendCommands, VendorWrite and Resync do nothing while it is
    // false.
    FOpen = true;
    Fire(OnConnect);
    return true;
  }
  // The analyzer cannot be served: report the slot lost rather than leave
  // it looking usable.
  CloseHandles();
  Fire(OnError);
  return false;
}

bool TScannerThreads::StartThreads() {
  // Raised before the threads are made, so both carry the new number. If the last connection was
  // 4, its messages still waiting in the window no longer match 5 and are ignored.
  ++FConnection;
  const bool fenno = Device && Device->ModelIndex == 2;
  if (!FReader) {
    FReader = std::make_unique<TInThread>(FDeviceName, FWindow->Ref(), FConnection, fenno);
    if (!FReader->Start()) FReader.reset();
  }
  if (!FWriter) {
    FWriter = std::make_unique<TOutThread>(FDeviceName, FWindow->Ref(), FConnection);
    if (!FWriter->Start()) FWriter.reset();
  }
  // A thread that could not be started was reset to null above, so the pointers are tested before
  // the waits.
  if (FReader && FWriter && FReader->WaitStarted() && FWriter->WaitStarted()) {
    UsbResetPipe(FDeviceHandle, kReadPipe);
    SleepMs(0);
    return true;
  }
  // Also ends the thread that did start when the other one failed.
  StopThreads();
  return false;
}

// Needs FDeviceHandle still open. The aborts are repeated every 10 ms because a single one may
// come just before the thread enters its transfer and then end nothing.
void TScannerThreads::StopThreads() {
  if (FWriter) {
    if (!FWriter->Finished()) {
      FWriter->Terminate();
      SleepMs(0);
      FWriter->WakeUp();
      while (!FWriter->WaitForFinished(kStopGraceMs)) UsbAbortPipe(FDeviceHandle, kWritePipe);
    }
    FWriter->WaitFor();
    FWriter.reset();
  }
  if (FReader) {
    if (!FReader->Finished()) {
      // No wake-up is needed here: the reader waits in its bulk read and not on an event.
      FReader->Terminate();
      while (!FReader->WaitForFinished(kStopGraceMs)) UsbAbortPipe(FDeviceHandle, kReadPipe);
    }
    FReader->WaitFor();
    FReader.reset();
  }
}

// A failed request closes the transport and runs OnClose and OnError before this returns, so after
// false the caller has to expect a closed or even deleted transport.
bool TScannerThreads::VendorWrite(uint8_t request, uint16_t value, uint16_t length, void* data, uint16_t index) {
  if (!FOpen) return false;
  if (UsbVendorRequest(FDeviceHandle, request, value, nullptr, length, data, kDirHostToDevice, index)) return true;
  CloseOnError();
  return false;
}

// Nothing is returned: a failure shows only in the closed transport, and on a transport that is
// not open count and buffer are left as they were.
void TScannerThreads::VendorRead(uint8_t request, uint16_t value, size_t* count, uint16_t length, void* buffer,
                                 uint16_t index) {
  if (!FOpen) return;
  if (!UsbVendorRequest(FDeviceHandle, request, value, count, length, buffer, kDirDeviceToHost, index))
    CloseOnError();
}

// Commands for a closed transport are dropped silently. A batch is added in one hold of the lock,
// so its commands stay together and in order.
void TScannerThreads::SendCommands(const std::vector<TCmdRequest>& commands) {
  if (!FOpen || !FWriter) return;
  {
    std::lock_guard<ovra::platform::TCriticalSection> lock(FWriter->Lock);
    FWriter->Queue.insert(FWriter->Queue.end(), commands.begin(), commands.end());
  }
  FWriter->WakeUp();
}

// True leaves the reader's lock held, and the caller has to end with ReleaseReplies; until then
// the reader cannot queue what it has read. After false the lock is not held and must not be
// released.
bool TScannerThreads::LockReplies() {
  if (!FOpen || !FReader) return false;
  FReader->Lock.Enter();
  if (!FReader->Queue.empty()) return true;
  FReader->Lock.Leave();
  return false;
}

// Valid only between a successful LockReplies and ReleaseReplies, as the reader changes the queue
// under that lock.
TInQueue& TScannerThreads::GetReplies() { return FReader->Queue; }

void TScannerThreads::ReleaseReplies() {
  if (!FOpen || !FReader) return;
  // Empties the whole queue, so replies the caller did not look at are lost.
  FReader->Queue.clear();
  FReader->Lock.Leave();
}

void TScannerThreads::Resync() {
  if (!FOpen || !FReader || !FWriter) return;
  // The reader starts to wait before the number is sent, so the echo cannot arrive before it is
  // looked for.
  const uint16_t number = FReader->NewResyncNumber();
  if (!VendorWrite(6, number, 0, nullptr, 0)) return;  // closed on error
  TCmdRequest cmd;
  cmd.SetCode(kResyncCode);
  // Number 5 makes the packet begin with FB FF 05 00.
  cmd.SetWord(2, number);
  {
    // One hold of the lock covers all three steps: older commands are dropped, the buffer being
    // sent is given up, and the resynchronisation command is the first to go out afterwards.
    std::lock_guard<ovra::platform::TCriticalSection> lock(FWriter->Lock);
    FWriter->Queue.clear();
    FWriter->AbortWrite();
    FWriter->Queue.push_back(cmd);
  }
  FWriter->WakeUp();
}

bool TScannerThreads::IsResyncPending() {
  if (!FOpen || !FReader) return false;
  return FReader->IsResyncPending();
}
