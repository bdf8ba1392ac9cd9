#pragma once
// The text session of one SCPI client.
//
// A session collects the bytes its connection receives, cuts them into
// LF-terminated program messages, dispatches the units of each message to
// their handlers, keeps the client's error queue and IEEE 488.2 status
// registers, and sends the replies the handlers place, in order, as the
// connection accepts them.
//
// Everything runs on the GUI thread. A handler may pump the message loop
// (a sweep wait): bytes of this session that arrive meanwhile only queue,
// other sessions keep working, and a client that disconnects meanwhile only
// marks its session closing; the owner destroys it once the dispatch has
// returned (Receive returns false). A command of another session that would
// wait there too is parked instead (Parked), so that no wait holds up
// another's answer.
//
// Faults stay contained and reported:
// - replies wait in order in an output queue and are never cut or spliced;
//   only a reply that would take it past twice the reply capacity is
//   dropped whole, with -410;
// - an exception from a model operation ends its program message and is
//   queued: an EAbort with its own number and message, out of memory as
//   -310, anything else as -200; lines already received run at once;
// - a line of the input capacity or more queues -110 once and is skipped up
//   to its LF, whenever that arrives; a NUL ends its message with -100:
//   the units before it run, the unit it falls in does not.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "SCPI/RemoteErrors.h"
#include "SCPI/ScpiParser.h"

// What a session needs of its network connection. Reads and writes never
// block: ReceiveBuf returns -1 when nothing is there, SendBuf 0 or less when
// the connection takes nothing now (the rest goes on the next write event).
class IScpiConnection {
 public:
  virtual ~IScpiConnection() = default;
  virtual int32_t ReceiveBuf(char* buffer, int32_t size) = 0;
  virtual int32_t SendBuf(const char* data, int32_t size) = 0;
  virtual bool Connected() const = 0;
};

// The buffer of one program message or one reply. It holds up to Capacity
// bytes but takes memory only as it is used: it starts small and Reserve
// grows it (by doubling) up to the capacity, so an idle session costs
// kilobytes. Data stays valid until the next Reserve that grows it.
class C4882MsgBuffer {
 public:
  static constexpr int32_t kInitialSize = 4096;
  explicit C4882MsgBuffer(int32_t capacity);
  ~C4882MsgBuffer() = default;
  C4882MsgBuffer(const C4882MsgBuffer&) = delete;
  C4882MsgBuffer& operator=(const C4882MsgBuffer&) = delete;

  // Makes room for size bytes (at most Capacity); false when that much
  // memory cannot be had (the content stays) or size exceeds Capacity.
  bool Reserve(int32_t size);
  // Bytes of memory taken now.
  int32_t Allocated() const { return FAllocated; }

  bool Valid = false;
  int32_t AllocError = 0;
  char* Data = nullptr;
  int32_t Capacity = 0;
  int32_t Length = 0;

 private:
  std::unique_ptr<char[]> FStorage;
  int32_t FAllocated = 0;
};

struct ErrorPair {
  int32_t Number = 0;
  std::string Text;
};
using TErrorQueue = std::deque<ErrorPair>;



class TSweepWatch;
struct TClientWork;

class TDeviceFunctions {
 public:
  static constexpr int32_t kInputCapacity = 1048576;
  static constexpr int32_t kOutputCapacity = 20000000;
  static constexpr int32_t kChunk = 8192;
  // The most one SendBuf is offered: the connection takes what it can
  // without blocking (a buffered socket all of a block reply at once, so
  // that it leaves in few system calls), the rest waits for a write event.
  static constexpr int32_t kSendChunk = 1 << 20;
  static constexpr size_t kMaxErrors = 100;

  // Status byte bits.
  static constexpr uint8_t kErrorAvailable = 0x04;
  static constexpr uint8_t kQuestionableSummary = 0x08;
  static constexpr uint8_t kMessageAvailable = 0x10;
  static constexpr uint8_t kEventSummary = 0x20;
  static constexpr uint8_t kMasterSummary = 0x40;
  static constexpr uint8_t kOperationSummary = 0x80;

  // The connection is not owned. Smaller buffers are for tests.
  explicit TDeviceFunctions(IScpiConnection* connection, int32_t inputCapacity = kInputCapacity,
                            int32_t outputCapacity = kOutputCapacity);
  ~TDeviceFunctions();
  TDeviceFunctions(const TDeviceFunctions&) = delete;
  TDeviceFunctions& operator=(const TDeviceFunctions&) = delete;

  bool AllocateBuffers();
  void FreeBuffers();
  bool Ready() const { return FReady; }

  // --- connection events -------------------------------------------------
  // A read event: reads what arrived and dispatches every complete line.
  // Returns false when the session is closing and its owner must destroy it
  // now (the client left while one of its commands waited).
  bool Receive();
  // A write event: sends what the connection takes of the pending replies.
  void Send();
  // The client disconnected. True: destroy the session now; false: it is
  // dispatching, and the Receive that dispatches returns false when done.
  bool Disconnect();
  bool Closing() const { return FClosing; }
  bool Dispatching() const { return FDispatching; }

  // Runs one program message (without its LF). text must have room for a
  // terminating NUL at text[length].
  void Dispatch(char* text, int32_t length);
  // Work for the end of the running program message, once every unit of it
  // has run (or it ended on an error), or before its next query unit if
  // that comes first: a note that only holds for the settings the message
  // leaves, so that "STAR x;STOP y" is judged by where both leave the
  // sweep, and "STAR x;STOP y;:SYST:ERR?" reads it. Work of the same key
  // is kept once (the first) until it runs; the works run in the order
  // they were first asked for. Outside a dispatch the work runs at once.
  void AtMessageEnd(int64_t key, std::function<void(TDeviceFunctions&)> work);

  // Turn-taking for a server with many clients. With a line budget above 0
  // a read event dispatches at most that many lines, and dispatching pauses
  // as soon as more than OutputBound reply bytes wait unsent (0: no bound);
  // complete lines left over stay queued for ContinueInput. Both 0 (the
  // default): every complete line runs at once.
  int32_t LineBudget = 0;
  size_t OutputBound = 0;
  // Dispatches queued complete lines (within the budget) without reading
  // the connection. Returns false when the session is closing and its owner
  // must destroy it now.
  bool ContinueInput();
  // A complete line waits in the input queue (a parked one included).
  bool HasQueuedLine() const;
  // Received bytes not yet dispatched.
  size_t PendingInput() const { return FParkedText.size() + FInputQueue.size() - FInputHead; }
  // A command of the session that would have begun to wait inside another
  // wait (EParkedWait, SCPI/TriggerOperations.h) is parked, with the rest of
  // its line, ahead of every later line. Each turn of the session runs it
  // again first: once its work is settled (the state came, the sweep
  // completed or was stopped, the client or the program ends) it returns,
  // and the rest of the line runs, parsing as it would have; while the
  // work is not settled and another wait runs, it stays parked, and the
  // session runs nothing else. Its owner gives it a turn after each pass of
  // the waits running and once they have returned (OnParkedWaitsTurn). The
  // work for the message's end waits for the whole line; the replies of the
  // line's earlier queries have gone already, each as it came.
  bool Parked() const;
  // The program ends: reads what the connection holds and runs every
  // complete line, whatever the line budget and the reply bound (the
  // replies wait in order for the connection), up to kEndInputBound bytes
  // read. Nothing while the session closes or runs a command of its own.
  void AnswerEveryReceivedLine();
  static constexpr size_t kEndInputBound = 64u << 20;
  // Memory held by the session's buffers and queues (bytes).
  size_t MemoryInUse() const;

  // --- error queue ------------------------------------------------------------
  void PushError(int32_t number);
  // Queues the number's SCPI number with a text of its own (an exception's).
  void PushError(int32_t number, std::string_view text);
  void ReportHandlerError();
  void ClearErrorQueue();
  const TErrorQueue& ErrorQueue() const { return FErrors; }
  // Removes and returns the oldest entry ("0, No error" when empty).
  ErrorPair PopError();

  // --- status registers --------------------------------------------------------
  void SetStatusByte(uint8_t value);
  uint8_t GetStatusByte() const { return FStatusByte; }
  void SetStatusBits(uint8_t bits);
  void ClearStatusBits(uint8_t bits);
  void SetServiceRequestEnable(uint8_t mask);
  uint8_t GetServiceRequestEnable() const { return FServiceRequestEnable; }
  void SetEventStatus(uint8_t value);
  uint8_t GetEventStatus() const { return FEventStatus; }
  void SetEventStatusEnable(uint8_t mask);
  uint8_t GetEventStatusEnable() const { return FEventStatusEnable; }

  // --- index checks (0 after storing suffix - 1, else the error number) -----
  int32_t CheckChannelIndex(uint32_t suffix);
  int32_t CheckTraceIndex(uint32_t suffix);
  int32_t CheckMarkerIndex(uint32_t suffix);
  int32_t CheckFirstPortIndex(uint32_t suffix);
  int32_t CheckPortIndex(uint32_t suffix);
  int32_t CheckStandardIndex(uint32_t suffix);

  // --- replies -------------------------------------------------------------------
  void ReplyReal(double value);
  void ReplyInteger(int32_t value);
  void ReplyUnsigned(uint32_t value);
  void ReplyBoolean(bool value);
  void ReplyString(std::string_view text);
  void ReplyBytes(const char* data, int32_t length);
  // A reply built in OutputBuffer() (length bytes from its start).
  void CommitReply(int32_t length);
  void FlushReply();
  void ReplyArray(std::span<const double> values, bool blockAllowed);
  void ReplyBlock(std::span<const double> values);
  C4882MsgBuffer* OutputBuffer() { return FOutput.get(); }
  // Reply bytes accepted and not yet sent.
  size_t PendingOutput() const { return FPending.size() - FSendPos; }

  // Sweep-state wait of "TRIGger:WAIT": last state seen becomes the
  // scanner's; a waiting session whose target is reached is marked reached.
  void UpdateSweepWait();

  // The error of a wait of this client that the program's end cut short
  // (RaiseEndedWait, SCPI/TriggerOperations.h), or of the first line of it
  // that the end refused (ProgramEnd.h), empty while none was. The work
  // the client asked for never completes: from then on its "*OPC?", "*OPC"
  // and "*WAI" are refused with that same error.
  const std::string& EndedWait() const { return FEndedWait; }

  // The error of a wait of this client whose work something else stopped
  // (RaiseStoppedWait, SCPI/TriggerOperations.h), empty while none was:
  // the client's next "*OPC?", "*OPC" or "*WAI" is refused with it and
  // takes it (TakeStoppedWait); "*CLS" clears it.
  const std::string& StoppedWait() const { return FStoppedWait; }
  void SetStoppedWait(std::string error) { FStoppedWait = std::move(error); }
  std::string TakeStoppedWait() { return std::exchange(FStoppedWait, std::string()); }

  // Session settings and per-command state.
  int32_t DataFormat = 0;  // 0 ASCii, 1 REAL, 2 REAL32
  int32_t ByteOrder = 0;   // 0 NORMal, 1 SWAPped
  int32_t HandlerStatus = 0;
  int32_t ChannelIndex = 0;
  int32_t TraceIndex = 0;
  int32_t MarkerIndex = 0;
  int32_t FirstPortIndex = 0;
  int32_t PortIndex = 0;
  int32_t StandardIndex = 0;
  uint8_t SweepWaitState = 0;  // 0 idle, 1 waiting, 2 reached
  uint8_t TargetSweepState = 0;
  uint8_t LastSweepState = 0;
  // The sweeps the client started itself that no "TRIGger:WAIT" has waited
  // for yet: the channel of its last trigger taken ("*TRG", "TRIGger"),
  // and the single sweep of its last "INITiate" from hold. A wait for the
  // state their completion brings (WAIT, HOLD) is a wait for them.
  std::unique_ptr<TSweepWatch> OwnTrigger;
  std::unique_ptr<TSweepWatch> OwnSingle;
  // The channel a parked "TRIGger:SINGle" triggered (Parked): its run
  // again waits for it.
  std::unique_ptr<TSweepWatch> ParkedSingle;
  // The work a parked command started (a standard's acquisition, a
  // procedure of the calibration module: RunClientWork,
  // SCPI/TriggerOperations.h): its run again goes on with it.
  std::shared_ptr<TClientWork> ParkedWork;
  // The watch of the trigger source that a "TRIGger:WAIT WAIT" for the
  // state alone keeps while it waits or is parked (the state cannot come
  // once the source is internal): its run again goes on with it, and a
  // state that comes after the source turned internal does not count.
  std::unique_ptr<TSweepWatch> StateWaitWatch;

 private:
  // What a parked wait keeps for its run again (the single sweep's watch,
  // the work it started, the trigger state's watch) goes with its line.
  void ForgetParkedWait();
  void UpdateSummaries();
  void ProcessInput();
  bool OverOutputBound() const { return OutputBound > 0 && PendingOutput() > OutputBound; }
  void AppendPending(const char* data, size_t length);
  size_t SendFrom(const char* data, size_t length);

  IScpiConnection* FConnection;
  const int32_t FInputCapacity;
  const int32_t FOutputCapacity;
  bool FDispatching = false;
  bool FClosing = false;
  bool FReady = false;
  std::unique_ptr<C4882MsgBuffer> FInput;
  std::unique_ptr<C4882MsgBuffer> FOutput;
  uint8_t FStatusByte = 0;
  uint8_t FServiceRequestEnable = 0;
  uint8_t FEventStatus = 0;
  uint8_t FEventStatusEnable = 0;
  TErrorQueue FErrors;
  // Received bytes not yet dispatched, from FInputHead on.
  std::string FInputQueue;
  size_t FInputHead = 0;
  bool FSkippingLine = false;  // dropping an over-long line up to its LF
  bool FReadDeferred = false;  // a nested read left bytes in the connection
  int32_t FLinesLeft = 0;      // of the line budget of this turn
  // Reply bytes accepted and not yet sent, from FSendPos on.
  std::string FPending;
  size_t FSendPos = 0;
  // The work for the end of the message being dispatched (AtMessageEnd).
  struct TMessageEndWork {
    int64_t Key;
    std::function<void(TDeviceFunctions&)> Work;
  };
  std::vector<TMessageEndWork> FAtMessageEnd;
  int32_t FDispatchDepth = 0;
  // The code of the command whose handler runs (-1: none).
  int32_t FRunningCode = -1;
  std::string FEndedWait;
  std::string FStoppedWait;
  // The parked rest of a line, from the unit of the parked command on, and
  // the header path in force before that unit.
  std::string FParkedText;
  std::string FParkedPath;
  // resumed: the rest of a parked line, from the parked command on, which
  // parses on from path.
  void DispatchUnits(char* text, int32_t length, std::string_view path, bool resumed);
  bool ResumeParked();
  void RunMessageEnd();
};

// A handler of one command code.
using TScpiHandler = void (*)(TDeviceFunctions& session, const TScpiCommand& command);
extern const TScpiHandler CommandHandlers[kCommandCount];
