#include "SCPI/DeviceFunctionsUnit.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <exception>
#include <new>
#include <utility>

#include "SCPI/ProgramEnd.h"
#include "SCPI/ScpiFormat.h"
#include "SCPI/TriggerOperations.h"
#include "app/ShellServices.h"
#include "core/EAbort.h"
#include "engine/ScannerUnit.h"
#include "engine/SweepWatch.h"
#include "hardware/ScannerDM.h"

// --- message buffer ---------------------------------------------------------------

C4882MsgBuffer::C4882MsgBuffer(int32_t capacity) {
  if (capacity <= 0) return;
  const int32_t first = std::min(capacity, kInitialSize);
  FStorage.reset(new (std::nothrow) char[static_cast<size_t>(first)]);
  if (!FStorage) {
    AllocError = 1;
    return;
  }
  Data = FStorage.get();
  FAllocated = first;
  Capacity = capacity;
  Valid = true;
}

bool C4882MsgBuffer::Reserve(int32_t size) {
  if (!Valid || size < 0) return false;
  if (size <= FAllocated) return true;
  // The one spare byte behind the capacity (NUL or LF) is part of it.
  if (size > Capacity + 1) return false;
  int64_t grown = std::max<int64_t>(FAllocated, kInitialSize);
  while (grown < size) grown *= 2;
  grown = std::min<int64_t>(grown, static_cast<int64_t>(Capacity) + 1);
  std::unique_ptr<char[]> bigger(new (std::nothrow) char[static_cast<size_t>(grown)]);
  if (!bigger) {
    AllocError = 1;
    return false;
  }
  if (Length > 0) std::memcpy(bigger.get(), FStorage.get(), static_cast<size_t>(std::min(Length, FAllocated)));
  FStorage = std::move(bigger);
  Data = FStorage.get();
  FAllocated = static_cast<int32_t>(grown);
  return true;
}

namespace {

uint8_t EventClassBit(int32_t n) {
  // A warning is no error: it sets none of the error bits.
  if (IsWarningNumber(n)) return 0;
  if (n >= 100 && n <= 199) return 0x20;
  if (n >= 300 && n <= 399) return 0x08;
  if (n >= 400 && n <= 499) return 0x04;
  return 0x10;
}

TScanner* CurrentScanner() {
  if (!ScannerModule || !ScannerModule->Scanner) return nullptr;
  return dynamic_cast<TScanner*>(ScannerModule->Scanner);
}

}  // namespace

// --- lifecycle ----------------------------------------------------------------------

TDeviceFunctions::TDeviceFunctions(IScpiConnection* connection, int32_t inputCapacity, int32_t outputCapacity)
    : FConnection(connection),
      FInputCapacity(std::max(inputCapacity, 16)),
      FOutputCapacity(std::max(outputCapacity, 64)) {
  FReady = AllocateBuffers();
}

TDeviceFunctions::~TDeviceFunctions() {
  FClosing = true;
  FErrors.clear();
  FInputQueue.clear();
  FreeBuffers();
}

bool TDeviceFunctions::AllocateBuffers() {
  // One byte more than the capacity for the NUL behind a message and the LF
  // behind a reply.
  FInput = std::make_unique<C4882MsgBuffer>(FInputCapacity + 1);
  if (!FInput->Valid) return false;
  FInput->Capacity = FInputCapacity;
  FOutput = std::make_unique<C4882MsgBuffer>(FOutputCapacity + 1);
  if (!FOutput->Valid) return false;
  FOutput->Capacity = FOutputCapacity;
  FPending.clear();
  FSendPos = 0;
  return true;
}

void TDeviceFunctions::FreeBuffers() {
  FInput.reset();
  FOutput.reset();
  FPending.clear();
  FSendPos = 0;
}

bool TDeviceFunctions::Disconnect() {
  FClosing = true;
  return !FDispatching;
}

// --- receiving ------------------------------------------------------------------------

bool TDeviceFunctions::Receive() {
  if (FClosing) return !FDispatching ? false : true;
  // While a command of this session waits, input only queues, and only up
  // to a bound: the rest stays in the connection until the wait is over.
  const size_t bound = static_cast<size_t>(FInputCapacity) * 2 + kChunk;
  char area[kChunk];
  if (FDispatching) {
    if (FInputQueue.size() - FInputHead >= bound) {
      FReadDeferred = true;
      return true;
    }
    int32_t n = FConnection ? FConnection->ReceiveBuf(area, kChunk) : -1;
    if (n > 0) FInputQueue.append(area, static_cast<size_t>(std::min(n, kChunk)));
    return true;
  }
  int32_t n = FConnection ? FConnection->ReceiveBuf(area, kChunk) : -1;
  if (n <= 0) return true;
  FInputQueue.append(area, static_cast<size_t>(std::min(n, kChunk)));
  FDispatching = true;
  FLinesLeft = LineBudget;
  bool drain = false;
  for (;;) {
    ProcessInput();
    if (FClosing) break;
    // A nested read stopped at the bound, so no read event may come for
    // what waits in the connection: read it all now.
    drain = drain || FReadDeferred;
    FReadDeferred = false;
    if (!drain) break;
    n = FConnection ? FConnection->ReceiveBuf(area, kChunk) : -1;
    if (n <= 0) break;
    FInputQueue.append(area, static_cast<size_t>(std::min(n, kChunk)));
  }
  FDispatching = false;
  if (FInput) FInput->Length = 0;
  return !FClosing;
}

void TDeviceFunctions::ProcessInput() {
  while (!FClosing) {
    if (FConnection && !FConnection->Connected()) break;
    // This turn is over: the line budget is spent or the client does not
    // take its replies. The rest waits for ContinueInput.
    if ((LineBudget > 0 && FLinesLeft <= 0) || OverOutputBound()) break;
    // A parked command goes first, once no wait runs.
    if (!FParkedText.empty()) {
      if (!ResumeParked() || !FParkedText.empty()) break;
      continue;
    }
    const char* base = FInputQueue.data() + FInputHead;
    const size_t avail = FInputQueue.size() - FInputHead;
    const char* lf = static_cast<const char*>(std::memchr(base, '\n', avail));
    if (FSkippingLine) {
      if (!lf) {
        FInputQueue.clear();
        FInputHead = 0;
        break;
      }
      FInputHead += static_cast<size_t>(lf - base) + 1;
      FSkippingLine = false;
      continue;
    }
    if (!lf) {
      // An over-long line: one error, then its bytes are dropped up to its
      // LF, whether that has arrived or not.
      if (avail >= static_cast<size_t>(FInputCapacity)) {
        PushError(110);
        FInputQueue.clear();
        FInputHead = 0;
        FSkippingLine = true;
      }
      break;
    }
    const size_t length = static_cast<size_t>(lf - base);
    if (!FInput || !FInput->Valid) break;
    if (length < static_cast<size_t>(FInputCapacity)) {
      if (!FInput->Reserve(static_cast<int32_t>(length) + 1)) {
        // No memory for this line: it is dropped with an error, the
        // session goes on.
        FInputHead += length + 1;
        PushError(310);
        continue;
      }
      base = FInputQueue.data() + FInputHead;
      std::memcpy(FInput->Data, base, length);
      FInput->Length = static_cast<int32_t>(length);
      FInputHead += length + 1;
      --FLinesLeft;
      Dispatch(FInput->Data, FInput->Length);
      if (FInput) FInput->Length = 0;
    } else {
      FInputHead += length + 1;
      PushError(110);
    }
    // Keep the queue compact.
    if (FInputHead == FInputQueue.size()) {
      FInputQueue.clear();
      FInputHead = 0;
    } else if (FInputHead > static_cast<size_t>(FInputCapacity)) {
      FInputQueue.erase(0, FInputHead);
      FInputHead = 0;
    }
  }
  if (FInputHead == FInputQueue.size()) {
    FInputQueue.clear();
    FInputHead = 0;
  }
}

bool TDeviceFunctions::ContinueInput() {
  if (FClosing) return FDispatching;
  if (FDispatching) return true;
  FDispatching = true;
  FLinesLeft = LineBudget;
  ProcessInput();
  FDispatching = false;
  if (FInput) FInput->Length = 0;
  return !FClosing;
}

void TDeviceFunctions::AnswerEveryReceivedLine() {
  if (FClosing || FDispatching) return;
  const int32_t budget = LineBudget;
  const size_t bound = OutputBound;
  LineBudget = 0;
  OutputBound = 0;
  FDispatching = true;
  // In slices, so that the queue stays within the bound of a nested read
  // however much the connection holds.
  const size_t slice = static_cast<size_t>(FInputCapacity) * 2 + kChunk;
  size_t taken = 0;
  char area[kChunk];
  bool held = true;  // the connection may hold more
  while (held) {
    while (PendingInput() < slice && taken < kEndInputBound) {
      const int32_t n = FConnection ? FConnection->ReceiveBuf(area, kChunk) : -1;
      if (n <= 0) {
        held = false;
        break;
      }
      FInputQueue.append(area, static_cast<size_t>(std::min(n, kChunk)));
      taken += static_cast<size_t>(std::min(n, kChunk));
    }
    ProcessInput();
    if (FClosing || taken >= kEndInputBound) break;
  }
  FDispatching = false;
  if (FInput) FInput->Length = 0;
  LineBudget = budget;
  OutputBound = bound;
}

bool TDeviceFunctions::Parked() const { return !FParkedText.empty(); }

bool TDeviceFunctions::ResumeParked() {
  if (!FInput || !FInput->Valid) return false;
  const std::string text = std::exchange(FParkedText, std::string());
  const std::string path = std::exchange(FParkedPath, std::string());
  const int32_t length = static_cast<int32_t>(text.size());
  if (!FInput->Reserve(length + 1)) {
    // As a line that found no memory: dropped with an error, and nothing
    // of its parked wait is left behind.
    ForgetParkedWait();
    PushError(310);
    return true;
  }
  std::memcpy(FInput->Data, text.data(), text.size());
  FInput->Length = length;
  ++FDispatchDepth;
  DispatchUnits(FInput->Data, length, path, true);
  if (FParkedText.empty()) {
    // The line is done: it counts in this turn's budget once, now; a run
    // that parked again did nothing and ended its turn. Nothing of the
    // parked wait is left behind.
    --FLinesLeft;
    ForgetParkedWait();
  }
  if (--FDispatchDepth == 0 && FParkedText.empty()) RunMessageEnd();
  if (FInput) FInput->Length = 0;
  return true;
}

void TDeviceFunctions::ForgetParkedWait() {
  ParkedSingle.reset();
  ParkedWork.reset();
  StateWaitWatch.reset();
  SweepWaitState = 0;
}

bool TDeviceFunctions::HasQueuedLine() const {
  if (!FParkedText.empty()) return true;
  if (FSkippingLine) return false;
  return std::memchr(FInputQueue.data() + FInputHead, '\n', FInputQueue.size() - FInputHead) != nullptr;
}

size_t TDeviceFunctions::MemoryInUse() const {
  size_t n = FInputQueue.capacity() + FPending.capacity() + FParkedText.capacity() + FParkedPath.capacity();
  if (FInput) n += static_cast<size_t>(FInput->Allocated());
  if (FOutput) n += static_cast<size_t>(FOutput->Allocated());
  return n;
}

// --- dispatch --------------------------------------------------------------------------

void TDeviceFunctions::Dispatch(char* text, int32_t length) {
  ++FDispatchDepth;
  DispatchUnits(text, length, {}, false);
  // A line parked halfway ends when its rest has run.
  if (--FDispatchDepth == 0 && FParkedText.empty()) RunMessageEnd();
}

void TDeviceFunctions::AtMessageEnd(int64_t key, std::function<void(TDeviceFunctions&)> work) {
  if (!work) return;
  if (FDispatchDepth == 0) {
    work(*this);
    return;
  }
  for (const TMessageEndWork& w : FAtMessageEnd)
    if (w.Key == key) return;
  FAtMessageEnd.push_back(TMessageEndWork{key, std::move(work)});
}

void TDeviceFunctions::RunMessageEnd() {
  std::vector<TMessageEndWork> works;
  works.swap(FAtMessageEnd);
  if (FClosing) return;
  for (TMessageEndWork& w : works) {
    // Nothing of it may leave the dispatch; what fails is the session's
    // own error.
    try {
      w.Work(*this);
    } catch (const EAbort& e) {
      PushError(e.ErrorNumber < 0 ? -e.ErrorNumber : e.ErrorNumber, e.what());
    } catch (const std::bad_alloc&) {
      PushError(310);
    } catch (const std::exception& e) {
      PushError(200, e.what());
    } catch (...) {
      PushError(200);
    }
  }
}

void TDeviceFunctions::DispatchUnits(char* text, int32_t length, std::string_view path, bool resumed) {
  if (length < 0) return;
  if (length >= FInputCapacity) {
    PushError(110);
    return;
  }
  text[length] = '\0';
  // A NUL ends the message: the units before it run, the unit it would cut
  // short does not (a number or a name cut there is not what the client
  // sent), and the NUL is a command error.
  const char* nul = static_cast<const char*>(std::memchr(text, '\0', static_cast<size_t>(length)));
  const int32_t end = nul ? static_cast<int32_t>(nul - text) : length;
  TScpiMessageParser parser(text, end);
  // The rest of a parked line parses on from the path it had then.
  bool reset = path.empty();
  if (!reset) parser.SaveHeaderPath(path.data(), static_cast<int32_t>(path.size()));
  for (;;) {
    if (FClosing) break;
    TScpiCommand command;
    const int32_t unitFrom = parser.Position();
    const std::string_view pathBefore = parser.HeaderPath();
    const int32_t result = parser.ParseNextUnit(reset, command);
    if (nul && (result == 199 || parser.Position() >= end)) {
      PushError(100);
      break;
    }
    if (result == 0) {
      // A query answers after the notes of the units before it: a
      // "SYST:ERR?" that closes a message reads its warnings.
      const std::string_view pattern = CommandTable[command.Code].Pattern;
      const bool query = !pattern.empty() && pattern.back() == '?';
      if (query) RunMessageEnd();
      // Once the program's end has begun, a line received before it still
      // reads what it can, but acts on nothing (ProgramEnd.h). The refused
      // work never completes: the client's later "*OPC?" says so too. A
      // parked wait began before: the end cuts it short instead.
      const bool parkedWait = resumed && unitFrom == 0;
      if (!parkedWait && EndRefuses(CommandTable[command.Code].Kind)) {
        const std::string refusal = EndRefusalText(CommandHeader(command.Code));
        PushError(200, refusal);
        if (FEndedWait.empty()) FEndedWait = refusal;
        break;
      }
      HandlerStatus = 0;
      bool failed = false;
      bool parked = false;
      const int32_t outer = FRunningCode;
      FRunningCode = command.Code;
      try {
        CommandHandlers[command.Code](*this, command);
      } catch (const EParkedWait&) {
        // The command waits for its turn, and the rest of the line with it.
        FParkedText.assign(text + unitFrom, static_cast<size_t>(length - unitFrom));
        FParkedPath.assign(reset ? std::string_view() : pathBefore);
        parked = true;
      } catch (const EAbort& e) {
        PushError(e.ErrorNumber < 0 ? -e.ErrorNumber : e.ErrorNumber, e.what());
        if (dynamic_cast<const EEndedWait*>(&e)) FEndedWait = e.what();
        failed = true;
      } catch (const std::bad_alloc&) {
        PushError(310);
        failed = true;
      } catch (const std::exception& e) {
        // A failure of the model (a file that cannot be written, say)
        // carries its own text: the client reads the file and the reason,
        // as an automation client does.
        PushError(200, e.what());
        failed = true;
      } catch (...) {
        PushError(200);
        failed = true;
      }
      FRunningCode = outer;
      // An exception ends the message; its later units are dropped.
      if (failed || parked || FClosing) break;
    } else if (result != 199) {
      PushError(result);
    }
    reset = false;
    if (result != 0) break;
  }
}

// --- error queue -----------------------------------------------------------------------

void TDeviceFunctions::PushError(int32_t number) { PushError(number, {}); }

void TDeviceFunctions::PushError(int32_t number, std::string_view ownText) {
  // A command that found no channel or trace because the end has closed
  // them was given no wrong index: the end is why.
  std::string closed;
  if ((number == 201 || number == 202) && FRunningCode >= 0 && ChannelsClosedByTheEnd()) {
    closed = ClosedChannelsText(CommandHeader(FRunningCode));
    number = 200;
    ownText = closed;
  }
  int32_t scpi = 0;
  const char* text = "";
  MapErrorNumber(number, scpi, text);
  SetEventStatus(static_cast<uint8_t>(FEventStatus | EventClassBit(number)));
  if (FErrors.size() < kMaxErrors)
    FErrors.push_back(ErrorPair{scpi, ownText.empty() ? std::string(text) : std::string(ownText)});
  else if (FErrors.size() == kMaxErrors)
    FErrors.push_back(ErrorPair{-350, "Error queue overflow"});
  else
    return;
  SetStatusBits(kErrorAvailable);
}

void TDeviceFunctions::ReportHandlerError() {
  const int32_t s = HandlerStatus;
  if (s >= 100 && s <= 499) {
    PushError(s);
    return;
  }
  const int32_t low = s & 0xFFFF;
  if (low >= 612 && low <= 1011)
    PushError(low - 512);
  else
    PushError(200);
}

void TDeviceFunctions::ClearErrorQueue() {
  if (FErrors.empty()) return;
  FErrors.clear();
  ClearStatusBits(kErrorAvailable);
}

ErrorPair TDeviceFunctions::PopError() {
  if (FErrors.empty()) return ErrorPair{0, "No error"};
  ErrorPair e = std::move(FErrors.front());
  FErrors.pop_front();
  if (FErrors.empty()) ClearStatusBits(kErrorAvailable);
  return e;
}

// --- status registers ---------------------------------------------------------------

void TDeviceFunctions::UpdateSummaries() {
  uint8_t stb = FStatusByte;
  if (FEventStatus & FEventStatusEnable)
    stb |= kEventSummary;
  else
    stb &= static_cast<uint8_t>(~kEventSummary);
  if (stb & static_cast<uint8_t>(~kMasterSummary) & FServiceRequestEnable)
    stb |= kMasterSummary;
  else
    stb &= static_cast<uint8_t>(~kMasterSummary);
  FStatusByte = stb;
}

void TDeviceFunctions::SetStatusByte(uint8_t value) {
  FStatusByte = value;
  UpdateSummaries();
}

void TDeviceFunctions::SetStatusBits(uint8_t bits) { SetStatusByte(static_cast<uint8_t>(FStatusByte | bits)); }

void TDeviceFunctions::ClearStatusBits(uint8_t bits) {
  SetStatusByte(static_cast<uint8_t>(FStatusByte & ~bits));
}

void TDeviceFunctions::SetServiceRequestEnable(uint8_t mask) {
  FServiceRequestEnable = static_cast<uint8_t>(mask & ~kMasterSummary);
  UpdateSummaries();
}

void TDeviceFunctions::SetEventStatus(uint8_t value) {
  FEventStatus = value;
  UpdateSummaries();
}

void TDeviceFunctions::SetEventStatusEnable(uint8_t mask) {
  FEventStatusEnable = mask;
  UpdateSummaries();
}

// --- index checks ----------------------------------------------------------------------

namespace {
int32_t CheckRange(uint32_t suffix, uint32_t count, int32_t& index, int32_t error) {
  if (suffix < 1 || suffix > count) return error;
  index = static_cast<int32_t>(suffix - 1);
  return 0;
}
}  // namespace

int32_t TDeviceFunctions::CheckChannelIndex(uint32_t suffix) {
  const int32_t count = ShellServices.Shell ? ShellServices.Shell->ChannelCount() : 0;
  return CheckRange(suffix, static_cast<uint32_t>(std::clamp(count, 0, 16)), ChannelIndex, 201);
}

int32_t TDeviceFunctions::CheckTraceIndex(uint32_t suffix) {
  const int32_t count = ShellServices.Shell ? ShellServices.Shell->TraceCount(ChannelIndex) : 0;
  return CheckRange(suffix, static_cast<uint32_t>(std::max(count, 0)), TraceIndex, 202);
}

int32_t TDeviceFunctions::CheckMarkerIndex(uint32_t suffix) { return CheckRange(suffix, 16, MarkerIndex, 203); }
int32_t TDeviceFunctions::CheckFirstPortIndex(uint32_t suffix) { return CheckRange(suffix, 16, FirstPortIndex, 114); }
int32_t TDeviceFunctions::CheckPortIndex(uint32_t suffix) { return CheckRange(suffix, 16, PortIndex, 114); }
int32_t TDeviceFunctions::CheckStandardIndex(uint32_t suffix) { return CheckRange(suffix, 4, StandardIndex, 114); }

// --- replies ----------------------------------------------------------------------------

void TDeviceFunctions::ReplyReal(double value) {
  char buf[kRealTextMax];
  ReplyBytes(buf, static_cast<int32_t>(FormatReal(ToRemoteValue(value), buf)));
}

void TDeviceFunctions::ReplyInteger(int32_t value) {
  char buf[16];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  ReplyBytes(buf, static_cast<int32_t>(r.ptr - buf));
}

void TDeviceFunctions::ReplyUnsigned(uint32_t value) {
  char buf[16];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  ReplyBytes(buf, static_cast<int32_t>(r.ptr - buf));
}

void TDeviceFunctions::ReplyBoolean(bool value) { ReplyBytes(value ? "1" : "0", 1); }

void TDeviceFunctions::ReplyString(std::string_view text) {
  const size_t n = std::min(text.size(), static_cast<size_t>(INT32_MAX));
  ReplyBytes(text.data(), static_cast<int32_t>(n));
}

void TDeviceFunctions::ReplyBytes(const char* data, int32_t length) {
  if (!FOutput || !FOutput->Valid) return;
  if (length > FOutput->Capacity - 1) {
    PushError(404);
    length = FOutput->Capacity - 1;
  }
  if (length > 0 && !FOutput->Reserve(length + 1)) {
    PushError(310);
    return;
  }
  if (length > 0) std::memmove(FOutput->Data, data, static_cast<size_t>(length));
  CommitReply(length);
}

void TDeviceFunctions::CommitReply(int32_t length) {
  if (!FOutput || !FOutput->Valid) return;
  if (length <= 0) {
    PushError(403);
    return;
  }
  if (length > FOutput->Capacity - 1) {
    PushError(404);
    length = FOutput->Capacity - 1;
  }
  if (!FOutput->Reserve(length + 1)) {
    PushError(310);
    return;
  }
  FOutput->Length = length;
  FlushReply();
}

void TDeviceFunctions::FlushReply() {
  if (!FOutput || !FOutput->Valid || FClosing) return;
  if (!FOutput->Reserve(FOutput->Length + 1)) {
    FOutput->Length = 0;
    PushError(310);
    return;
  }
  FOutput->Data[FOutput->Length] = '\n';
  const size_t total = static_cast<size_t>(FOutput->Length) + 1;
  FOutput->Length = 0;
  // Replies wait in order behind each other; only past twice the reply
  // capacity is a new reply dropped whole.
  if (PendingOutput() + total > 2 * static_cast<size_t>(FOutputCapacity)) {
    PushError(410);
    return;
  }
  SetStatusBits(kMessageAvailable);
  if (PendingOutput() == 0) {
    FPending.clear();
    FSendPos = 0;
    const size_t sent = SendFrom(FOutput->Data, total);
    if (sent < total && !FClosing) AppendPending(FOutput->Data + sent, total - sent);
    if (PendingOutput() == 0) ClearStatusBits(kMessageAvailable);
    return;
  }
  AppendPending(FOutput->Data, total);
  Send();
}

void TDeviceFunctions::AppendPending(const char* data, size_t length) {
  if (FSendPos > 0 && FSendPos >= FPending.size() / 2) {
    FPending.erase(0, FSendPos);
    FSendPos = 0;
  }
  FPending.append(data, length);
}

size_t TDeviceFunctions::SendFrom(const char* data, size_t length) {
  size_t done = 0;
  while (done < length) {
    if (FClosing || !FConnection) break;
    const int32_t chunk = static_cast<int32_t>(std::min(length - done, static_cast<size_t>(kSendChunk)));
    const int32_t r = FConnection->SendBuf(data + done, chunk);
    if (r <= 0) break;
    if (FClosing) break;
    done += static_cast<size_t>(std::min(r, chunk));
  }
  return done;
}

void TDeviceFunctions::Send() {
  if (PendingOutput() > 0 && !FClosing) {
    FSendPos += SendFrom(FPending.data() + FSendPos, PendingOutput());
  }
  if (PendingOutput() == 0) {
    FPending.clear();
    FSendPos = 0;
    ClearStatusBits(kMessageAvailable);
  }
}

void TDeviceFunctions::ReplyArray(std::span<const double> values, bool blockAllowed) {
  // Infinities and no data as SCPI's numbers for them, in text and blocks.
  std::vector<double> mapped;
  values = ToRemoteValues(values, mapped);
  if (blockAllowed && DataFormat != 0) {
    ReplyBlock(values);
    return;
  }
  std::string text;
  VariantArrayToText(values, text);
  ReplyString(text);
}

void TDeviceFunctions::ReplyBlock(std::span<const double> values) {
  if (!FOutput || !FOutput->Valid) return;
  // Room for the block: header, values and the LF. A block the reply
  // capacity cannot hold is ignored (403, below); one it can hold but the
  // memory cannot is a system error, as for any other reply.
  const uint64_t bytes = static_cast<uint64_t>(values.size()) * (DataFormat == 1 ? 8 : 4);
  const uint64_t need = (bytes < 1000000 ? 8 : 10) + bytes + 1;
  if (!values.empty() && need <= static_cast<uint64_t>(FOutput->Capacity) &&
      !FOutput->Reserve(static_cast<int32_t>(need))) {
    PushError(310);
    return;
  }
  const size_t n = VariantArrayToBlock(values, FOutput->Data,
                                       static_cast<size_t>(std::min(FOutput->Capacity, FOutput->Allocated())), DataFormat == 1,
                                       ByteOrder == 1);
  CommitReply(static_cast<int32_t>(n));
}

void TDeviceFunctions::UpdateSweepWait() {
  TScanner* scanner = CurrentScanner();
  LastSweepState = static_cast<uint8_t>(scanner ? scanner->GetSweepState() : 0);
  // The wait ended when the source turned internal: a state that comes
  // later is not the one it waited for.
  const bool ended = StateWaitWatch && StateWaitWatch->Stopped();
  if (SweepWaitState == 1 && LastSweepState == TargetSweepState && !ended) SweepWaitState = 2;
}
