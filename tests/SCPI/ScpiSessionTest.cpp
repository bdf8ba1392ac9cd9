// Text sessions: framing, dispatch, the error queue, status registers,
// common commands and replies, on a fake connection.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <new>
#include <stdexcept>

#include "SCPI/ScpiFormat.h"
#include "SCPI/RemoteHooks.h"
#include "ScpiSessionSupport.h"
#include "app/EndSession.h"
#include "core/EAbort.h"
#include "hardware/DeviceDM.h"
#include "platform/Clock.h"

using namespace scpi_test;
using namespace std::string_literals;

namespace {

// While set, the non-throwing array allocations (those of the session's
// buffers) of at least this many bytes fail, as when memory runs out.
std::atomic<size_t> gRefuseAllocationsFrom{0};

struct TRefusedAllocations {
  explicit TRefusedAllocations(size_t from) { gRefuseAllocationsFrom = from; }
  ~TRefusedAllocations() { gRefuseAllocationsFrom = 0; }
};

}  // namespace

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  const size_t from = gRefuseAllocationsFrom.load(std::memory_order_relaxed);
  if (from != 0 && size >= from) return nullptr;
  try {
    return ::operator new[](size);
  } catch (...) {
    return nullptr;
  }
}

namespace {

class ScpiSession : public ::testing::Test {
 protected:
  ScpiSession() : Scope(&Shell), SavedDevice(::Device) { ::Device = &Dev; }
  ~ScpiSession() override { ::Device = SavedDevice; }

  TFakeShell Shell;
  TShellScope Scope;
  TDevice Dev;
  TDevice* SavedDevice;
  TClient A;
};

}  // namespace

TEST_F(ScpiSession, FramingAnyhow) {
  // CR LF, two messages in one read, one message over two reads.
  A.Write("*IDN?\r\n");
  ASSERT_EQ(A.Lines().size(), 1u);
  EXPECT_EQ(A.Lines()[0], Dev.IdentityString());
  A.Write("*RST\n*IDN?\n");
  EXPECT_EQ(Shell.Calls, std::vector<std::string>{"Preset"});
  EXPECT_EQ(A.Lines().size(), 2u);
  A.Write("*ES");
  A.Write("E?");
  EXPECT_EQ(A.Lines().size(), 2u) << "nothing before the LF";
  A.Write("\n\n\r\n");  // the empty lines do nothing
  ASSERT_EQ(A.Lines().size(), 3u);
  EXPECT_EQ(A.Lines()[2], "0");
  // Byte by byte.
  for (char c : std::string("*OPC?\n")) A.Write(std::string(1, c));
  EXPECT_EQ(A.Lines().back(), "1");
  EXPECT_TRUE(A.Errors().empty());
}

TEST_F(ScpiSession, ParserErrorEndsTheMessage) {
  A.Write("*ESE 4;FOO;*SRE 8\n");
  EXPECT_EQ(A.Session->GetEventStatusEnable(), 4);
  EXPECT_EQ(A.Session->GetServiceRequestEnable(), 0) << "the unit after the error does not run";
  EXPECT_EQ(A.Errors(), std::vector<std::string>{"-110, Command header error"});
  EXPECT_EQ(A.Query("SYST:ERR?"), "-110, Command header error");
  EXPECT_EQ(A.Query("SYST:ERR?"), "0, No error");
}

TEST_F(ScpiSession, ErrorQueueOverflow) {
  for (int i = 0; i < 101; ++i) A.Write("FOO\n");
  EXPECT_EQ(A.Session->ErrorQueue().size(), 101u);
  A.Write("FOO\n");  // lost, but still sets its event bit
  EXPECT_EQ(A.Session->ErrorQueue().size(), 101u);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(A.Query("SYST:ERR?"), "-110, Command header error") << i;
  EXPECT_TRUE(A.Session->GetStatusByte() & TDeviceFunctions::kErrorAvailable);
  EXPECT_EQ(A.Query("SYST:ERR?"), "-350, Error queue overflow");
  EXPECT_FALSE(A.Session->GetStatusByte() & TDeviceFunctions::kErrorAvailable);
  EXPECT_EQ(A.Query("SYST:ERR?"), "0, No error");
}

TEST_F(ScpiSession, StatusSummaries) {
  A.Write("*ESE 32\n");
  EXPECT_FALSE(A.Session->GetStatusByte() & 0x20);
  A.Write("FOO\n");
  EXPECT_TRUE(A.Session->GetStatusByte() & 0x20);
  EXPECT_FALSE(A.Session->GetStatusByte() & 0x40);
  A.Write("*SRE 32\n");
  EXPECT_TRUE(A.Session->GetStatusByte() & 0x40);
  EXPECT_EQ(A.Query("*ESR?"), "32");
  EXPECT_EQ(A.Session->GetEventStatus(), 0);
  EXPECT_FALSE(A.Session->GetStatusByte() & 0x20);
  EXPECT_FALSE(A.Session->GetStatusByte() & 0x40);
  // Out of range enables.
  A.Write("*ESE 256\n");
  EXPECT_EQ(A.Errors().back(), "-222, Data out of range");
  EXPECT_EQ(A.Session->GetEventStatusEnable(), 32);
  A.Write("*SRE 255\n");
  EXPECT_EQ(A.Query("*SRE?"), "191") << "bit 6 dropped";
  // *OPC, then an odd *ESR?.
  A.Write("*CLS\n*OPC\n");
  EXPECT_EQ(std::stoi(A.Query("*ESR?")) % 2, 1);
}

TEST_F(ScpiSession, StatusByteAfterAnError) {
  A.Write("*SRE 4\nFOO\n");
  EXPECT_EQ(A.Query("*STB?"), "68");
  // Event classes of the error numbers.
  TDeviceFunctions& s = *A.Session;
  s.SetEventStatus(0);
  s.PushError(222);
  EXPECT_EQ(s.GetEventStatus(), 0x10);
  s.PushError(302);
  EXPECT_EQ(s.GetEventStatus(), 0x18);
  s.PushError(410);
  EXPECT_EQ(s.GetEventStatus(), 0x1C);
  s.PushError(108);
  EXPECT_EQ(s.GetEventStatus(), 0x3C);
}

TEST_F(ScpiSession, ClearStatus) {
  int cleared = 0;
  RemoteHooks.ClearRegisterEvents = [&] { ++cleared; };
  A.Write("*ESE 255\n*SRE 255\nFOO\n*OPC\n");
  A.Write("*CLS\n");
  RemoteHooks.ClearRegisterEvents = nullptr;
  EXPECT_EQ(cleared, 1);
  EXPECT_TRUE(A.Errors().empty());
  EXPECT_EQ(A.Session->GetEventStatus(), 0);
  EXPECT_EQ(A.Session->GetStatusByte(), 0);
  EXPECT_EQ(A.Session->GetEventStatusEnable(), 255) << "enables stay";
  // A reply still waiting keeps the message-available bit through *CLS.
  A.Connection.Accept = 0;
  A.Write("*OPC?;*CLS\n");
  EXPECT_EQ(A.Session->GetStatusByte() & 0x10, 0x10);
  A.Connection.Accept = INT32_MAX;
  A.Session->Send();
  EXPECT_EQ(A.Session->GetStatusByte() & 0x10, 0);
  EXPECT_EQ(A.Lines().back(), "1");
}

TEST_F(ScpiSession, ResetTriggerAndVersion) {
  A.Write("*RST\n");
  EXPECT_EQ(Shell.Calls, std::vector<std::string>{"Preset"});
  A.Write("*TRG\n*WAI\n");  // no bus trigger source: nothing happens, nothing queued
  EXPECT_TRUE(A.Errors().empty());
  EXPECT_EQ(A.Query("SYST:VERS?"), "1999.0");
  EXPECT_TRUE(A.Lines().size() == 1u);
}

TEST_F(ScpiSession, FormatPerSession) {
  TClient b;
  EXPECT_EQ(A.Query("FORM:DATA?"), "ASC");
  A.Write("FORM:DATA REAL\n");
  EXPECT_EQ(A.Query("FORMAT:DATA?"), "REAL");
  A.Write("FORM:DATA real32\n");
  EXPECT_EQ(A.Query("FORM:DATA?"), "REAL32");
  EXPECT_EQ(b.Query("FORM:DATA?"), "ASC");
  EXPECT_EQ(A.Query("FORM:BORD?"), "NORM");
  A.Write("FORM:BORD SWAP\n");
  EXPECT_EQ(A.Query("FORM:BORD?"), "SWAP");
  A.Write("FORM:DATA XYZ\n");
  EXPECT_EQ(A.Errors().back(), "-104, Data type error");
  A.Write("*RST\n");
  EXPECT_EQ(A.Query("FORM:BORD?"), "SWAP") << "*RST keeps the session's formats";
}

TEST_F(ScpiSession, ArraysAsTextAndBlocks) {
  std::vector<double> values(402);
  for (size_t i = 0; i < values.size(); ++i) values[i] = 1.0 + static_cast<double>(i) * 0.25;
  TDeviceFunctions& s = *A.Session;
  s.ReplyArray(values, true);
  std::string text = A.Connection.Sent;
  EXPECT_EQ(text.substr(0, 34), "+1.000000000E+00,+1.250000000E+00,");
  EXPECT_EQ(text.back(), '\n');
  A.Connection.Sent.clear();

  s.DataFormat = 1;
  s.ReplyArray(values, true);
  std::string block = A.Connection.Sent;
  ASSERT_EQ(block.size(), 8u + 3216u + 1u);
  EXPECT_EQ(block.substr(0, 8), "#6003216");
  EXPECT_EQ(std::memcmp(block.data() + 8, values.data(), 3216), 0);
  EXPECT_EQ(block.back(), '\n');
  A.Connection.Sent.clear();
  s.ReplyArray(values, false);  // block not allowed: text
  EXPECT_EQ(A.Connection.Sent, text);
  A.Connection.Sent.clear();

  s.DataFormat = 2;
  s.ReplyArray(values, true);
  EXPECT_EQ(A.Connection.Sent.substr(0, 8), "#6001608");
  EXPECT_EQ(A.Connection.Sent.size(), 8u + 1608u + 1u);
  float f = 0;
  std::memcpy(&f, A.Connection.Sent.data() + 8 + 4, 4);
  EXPECT_EQ(f, 1.25f);
  A.Connection.Sent.clear();

  s.DataFormat = 1;
  std::vector<double> big(125000, 0.5);
  s.ReplyArray(big, true);
  EXPECT_EQ(A.Connection.Sent.substr(0, 10), "#801000000");
  EXPECT_EQ(A.Connection.Sent.size(), 10u + 1000000u + 1u);
}

TEST(ScpiBlocks, ByteOrders) {
  const double one[] = {1.0};
  char buf[64];
  ASSERT_EQ(VariantArrayToBlock(one, buf, sizeof buf, true, false), 16u);
  EXPECT_EQ(std::string(buf + 8, 8), std::string("\x00\x00\x00\x00\x00\x00\xF0\x3F", 8));
  ASSERT_EQ(VariantArrayToBlock(one, buf, sizeof buf, true, true), 16u);
  EXPECT_EQ(std::string(buf + 8, 8), std::string("\x3F\xF0\x00\x00\x00\x00\x00\x00", 8));
  ASSERT_EQ(VariantArrayToBlock(one, buf, sizeof buf, false, false), 12u);
  EXPECT_EQ(std::string(buf + 8, 4), std::string("\x00\x00\x80\x3F", 4));
  ASSERT_EQ(VariantArrayToBlock(one, buf, sizeof buf, false, true), 12u);
  EXPECT_EQ(std::string(buf + 8, 4), std::string("\x3F\x80\x00\x00", 4));
  // Empty, too large for the buffer (LF included), out of single range.
  EXPECT_EQ(VariantArrayToBlock({}, buf, sizeof buf, true, false), 0u);
  const double seven[7] = {};
  EXPECT_EQ(VariantArrayToBlock(seven, buf, 8 + 56, true, false), 0u);
  EXPECT_EQ(VariantArrayToBlock(seven, buf, 8 + 56 + 1, true, false), 64u);
  const double huge[] = {1e300, -1e300, 3.4028235e38};
  ASSERT_EQ(VariantArrayToBlock(huge, buf, sizeof buf, false, false), 20u);
  float f[3];
  std::memcpy(f, buf + 8, 12);
  EXPECT_TRUE(std::isinf(f[0]) && f[0] > 0);
  EXPECT_TRUE(std::isinf(f[1]) && f[1] < 0);
  EXPECT_EQ(f[2], 3.4028235e38f);
}

TEST_F(ScpiSession, EmptyReplyAndTruncation) {
  ::Device = nullptr;  // no identity: an empty reply
  A.Write("*IDN?\n");
  ::Device = &Dev;
  EXPECT_TRUE(A.Connection.Sent.empty()) << "no line, not even LF";
  EXPECT_EQ(A.Errors(), std::vector<std::string>{"403, Query ignored"});
  // Output capacity 100: 99 bytes go whole with their LF, 100 are cut.
  TClient small(1024, 100);
  small.Session->ReplyString(std::string(99, 'x'));
  EXPECT_EQ(small.Connection.Sent, std::string(99, 'x') + "\n");
  EXPECT_TRUE(small.Errors().empty());
  small.Connection.Sent.clear();
  small.Session->ReplyString(std::string(100, 'y'));
  EXPECT_EQ(small.Connection.Sent, std::string(99, 'y') + "\n");
  EXPECT_EQ(small.Errors(), std::vector<std::string>{"404, Query truncated"});
  // A block that does not fit: 403.
  small.Session->DataFormat = 1;
  std::vector<double> v(12, 1.0);
  small.Session->ReplyArray(v, true);
  EXPECT_EQ(small.Errors().back(), "403, Query ignored");
}

TEST_F(ScpiSession, ABlockThatCannotGetItsMemoryIsASystemError) {
  A.Session->DataFormat = 1;
  const std::vector<double> values(10000, 1.0);  // 80,000 bytes: the reply buffer grows
  {
    TRefusedAllocations refused(65536);
    A.Session->ReplyArray(values, true);
  }
  EXPECT_TRUE(A.Connection.Sent.empty());
  EXPECT_FALSE(A.Session->GetStatusByte() & TDeviceFunctions::kMessageAvailable);
  EXPECT_EQ(A.Errors(), std::vector<std::string>{"-310, System error"});
  // With memory the same block goes out whole.
  A.Session->ReplyArray(values, true);
  EXPECT_EQ(A.Connection.Sent.size(), 8u + 80000u + 1u);
  EXPECT_EQ(A.Connection.Sent.substr(0, 8), "#6080000");
  EXPECT_EQ(A.Errors().size(), 1u);
}

TEST_F(ScpiSession, RepliesQueueInOrderWhileTheSocketIsFull) {
  A.Connection.Accept = 5;
  A.Write("*IDN?;*STB?;*OPC?\n");
  EXPECT_EQ(A.Connection.Sent.size(), 5u);
  EXPECT_TRUE(A.Session->GetStatusByte() & 0x10);
  EXPECT_TRUE(A.Errors().empty()) << "no reply is interrupted";
  A.Connection.Accept = 3;
  A.Session->Send();
  EXPECT_EQ(A.Connection.Sent.size(), 8u);
  EXPECT_TRUE(A.Session->GetStatusByte() & 0x10);
  A.Connection.Accept = INT32_MAX;
  A.Session->Send();
  const auto lines = A.Lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], Dev.IdentityString());
  EXPECT_EQ(lines[1], "16") << "message available while the first replies waited";
  EXPECT_EQ(lines[2], "1");
  EXPECT_FALSE(A.Session->GetStatusByte() & 0x10);
}

TEST_F(ScpiSession, LongRepliesGoOutInChunks) {
  TDeviceFunctions& s = *A.Session;
  std::string big(100000, 'z');
  A.Connection.Accept = 20000;
  s.ReplyString(big);
  EXPECT_EQ(A.Connection.Sent.size(), 20000u);
  EXPECT_EQ(s.PendingOutput(), 100001u - 20000u);
  int events = 0;
  while (s.PendingOutput() > 0 && events < 100) {
    A.Connection.Accept = 20000;
    s.Send();
    ++events;
  }
  EXPECT_EQ(events, 5);
  EXPECT_EQ(A.Connection.Sent, big + "\n");
  EXPECT_FALSE(s.GetStatusByte() & 0x10);
}

TEST_F(ScpiSession, PendingOutputIsBounded) {
  TClient small(1024, 100);
  small.Connection.Accept = 0;
  small.Session->ReplyString(std::string(90, 'a'));
  small.Session->ReplyString(std::string(90, 'b'));
  EXPECT_TRUE(small.Errors().empty());
  small.Session->ReplyString(std::string(90, 'c'));  // past twice the capacity: dropped whole
  EXPECT_EQ(small.Errors(), std::vector<std::string>{"-410, Query INTERRUPTED"});
  small.Connection.Accept = INT32_MAX;
  small.Session->Send();
  EXPECT_EQ(small.Connection.Sent, std::string(90, 'a') + "\n" + std::string(90, 'b') + "\n");
}

TEST_F(ScpiSession, OverlongLines) {
  // The real capacity: 1,048,575 bytes are one message, 1,048,576 are too many.
  std::string exact = ";" + std::string(TDeviceFunctions::kInputCapacity - 7, ' ') + "*OPC?";
  ASSERT_EQ(exact.size(), static_cast<size_t>(TDeviceFunctions::kInputCapacity - 1));
  for (size_t i = 0; i < exact.size(); i += 8192) A.Write(exact.substr(i, 8192));
  A.Write("\n");
  EXPECT_EQ(A.Lines(), std::vector<std::string>{"1"});
  EXPECT_TRUE(A.Errors().empty());
  std::string over = exact + " ";
  for (size_t i = 0; i < over.size(); i += 8192) A.Write(over.substr(i, 8192));
  EXPECT_EQ(A.Errors(), std::vector<std::string>{"-110, Command header error"}) << "queued before the LF arrives";
  A.Write(std::string(50000, 'x'));  // still the same line: skipped, no second error
  A.Write("yyy\n*OPC?\n");
  EXPECT_EQ(A.Errors().size(), 1u);
  EXPECT_EQ(A.Lines(), (std::vector<std::string>{"1", "1"}));
}

TEST_F(ScpiSession, ANulEndsItsMessageAndTheUnitItFallsIn) {
  // The units before a NUL run; the unit it falls in does not, even when
  // it would parse, and the NUL is a command error.
  const struct {
    std::string Message;
    int Ese, Sre;
  } kCases[] = {
      {"*ESE 4;*SRE\0 8"s, 4, 0},
      {"*ESE 4;*SRE 8\0"s, 4, 0},
      {"*ESE 4;*SRE 8;\0*ESE 2"s, 4, 8},
      {"*ESE 4;*SRE 8;\0"s, 4, 8},
      {"\0*ESE 4"s, 0, 0},
      {"*ESE '4;\0';*SRE 8"s, 0, 0},
      // Cut at the NUL, "*SRE 16" would read as "*SRE 1".
      {"*ESE 4;*SRE 1\0"
       "6"s,
       4, 0},
  };
  for (const auto& k : kCases) {
    SCOPED_TRACE(testing::PrintToString(k.Message));
    TClient c;
    c.Write(k.Message + "\n");
    EXPECT_EQ(c.Session->GetEventStatusEnable(), k.Ese);
    EXPECT_EQ(c.Session->GetServiceRequestEnable(), k.Sre);
    EXPECT_EQ(c.Errors(), std::vector<std::string>{"-100, Command error"});
    // The next message is whole again.
    EXPECT_EQ(c.Query("*ESE 2;*ESE?"), "2");
  }
}

TEST_F(ScpiSession, BadBytes) {
  A.Write("\xC3\xA9*IDN?\n\x80\xFF\n");
  EXPECT_EQ(A.Errors().size(), 2u);
  EXPECT_TRUE(A.Connection.Sent.empty());
  A.Write("*ESE '4\n");  // open quote
  A.Write("*ESE " + std::string(10000, '9') + "\n");
  A.Write("MMEM:STOR 'abc\n");
  auto e = A.Errors();
  ASSERT_EQ(e.size(), 5u);
  EXPECT_EQ(e[2], "101, Unmatched quote");
  EXPECT_EQ(e[3], "106, Numeric parameter overflow");
  EXPECT_EQ(e[4], "101, Unmatched quote");
}

TEST_F(ScpiSession, ExceptionsFromTheModel) {
  Shell.OnPreset = [] { throw EAbort("Invalid sweep type specifier", 206); };
  A.Write("*ESE 1;*RST;*ESE 2\n*ESE?\n");
  EXPECT_EQ(A.Errors(), std::vector<std::string>{"206, Invalid sweep type specifier"});
  EXPECT_EQ(A.Lines(), std::vector<std::string>{"1"}) << "rest of the message dropped, the next line ran at once";
  Shell.OnPreset = [] { throw EAbort("Illegal parameter value", 224); };
  A.Write("*RST\n");
  EXPECT_EQ(A.Errors().back(), "-224, Illegal parameter value");
  // Any other failure of the model is an execution error with its own text
  // (a file that cannot be written names the file and the reason).
  Shell.OnPreset = [] { throw std::runtime_error("Cannot write file \"x\": No space left on device"); };
  A.Write("*RST\n");
  EXPECT_EQ(A.Errors().back(), "-200, Cannot write file \"x\": No space left on device");
  Shell.OnPreset = [] { throw std::runtime_error(""); };
  A.Write("*RST\n");
  EXPECT_EQ(A.Errors().back(), "-200, Execution error");
  Shell.OnPreset = [] { throw std::bad_alloc(); };
  A.Write("*RST\n");
  EXPECT_EQ(A.Errors().back(), "-310, System error");
  EXPECT_FALSE(A.Session->Dispatching());
}

TEST_F(ScpiSession, NestedWaitQueuesOwnLinesAndServesOthers) {
  TClient b;
  bool waited = false;
  Shell.OnPreset = [&] {
    if (waited) return;
    waited = true;
    // A wait that pumps the message loop: this client's next line only
    // queues, the other client is served.
    A.Connection.Incoming.push_back("*OPC?\n");
    EXPECT_TRUE(A.Session->Receive());
    EXPECT_TRUE(A.Lines().empty());
    EXPECT_EQ(b.Query("SENS1:FREQ:STAR 1;*ESE 8;:*ESE?"), "8");
    EXPECT_EQ(b.Query("*IDN?"), Dev.IdentityString());
  };
  A.Write("SENS1:FREQ:STAR 1E9;*RST;*ESE 16;STOP 2\n");
  // After the wait the message goes on with its own header path, and the
  // queued line runs.
  EXPECT_EQ(A.Session->GetEventStatusEnable(), 16);
  EXPECT_EQ(A.Lines(), std::vector<std::string>{"1"});
  ASSERT_EQ(A.Errors().size(), 2u);  // two units not served yet
}

TEST_F(ScpiSession, InputWaitingForANestedWaitIsBoundedAndNotLost) {
  // Small buffers: 64 bytes of message, so at most 2 x 64 + 8192 bytes wait
  // in the session while one of its commands waits; the rest stays in the
  // connection and is read once the wait is over.
  TClient c(64, 4096);
  std::string many;
  for (int i = 0; i < 4000; ++i) many += "*OPC?\n";  // 24,000 bytes
  bool waited = false;
  Shell.OnPreset = [&] {
    if (waited) return;
    waited = true;
    for (size_t at = 0; at < many.size(); at += 8192) c.Connection.Incoming.push_back(many.substr(at, 8192));
    for (int i = 0; i < 10; ++i) EXPECT_TRUE(c.Session->Receive());
    EXPECT_FALSE(c.Connection.Incoming.empty()) << "reading stops at the bound";
    EXPECT_TRUE(c.Lines().empty());
  };
  c.Connection.Incoming.push_back("*RST\n");
  EXPECT_TRUE(c.Session->Receive());
  EXPECT_TRUE(c.Connection.Incoming.empty());
  EXPECT_EQ(c.Lines().size(), 4000u);
  EXPECT_TRUE(c.Errors().empty());
}

TEST_F(ScpiSession, DisconnectDuringAWait) {
  bool destroyNow = true;
  Shell.OnPreset = [&] { destroyNow = A.Session->Disconnect(); };
  EXPECT_FALSE(A.Write("*RST;*OPC?\n*OPC?\n")) << "the owner destroys the session after the dispatch";
  EXPECT_FALSE(destroyNow);
  EXPECT_TRUE(A.Connection.Sent.empty()) << "nothing more is sent";
  EXPECT_TRUE(A.Session->Closing());
  TClient idle;
  EXPECT_TRUE(idle.Session->Disconnect()) << "an idle session goes at once";
}

TEST_F(ScpiSession, IndexChecks) {
  TDeviceFunctions& s = *A.Session;
  EXPECT_EQ(s.CheckChannelIndex(2), 0);
  EXPECT_EQ(s.ChannelIndex, 1);
  EXPECT_EQ(s.CheckChannelIndex(3), 201);
  EXPECT_EQ(s.CheckChannelIndex(0), 201);
  EXPECT_EQ(s.CheckTraceIndex(1), 0);
  EXPECT_EQ(s.CheckTraceIndex(2), 202) << "channel 2 has one trace";
  s.CheckChannelIndex(1);
  EXPECT_EQ(s.CheckTraceIndex(4), 0);
  EXPECT_EQ(s.TraceIndex, 3);
  EXPECT_EQ(s.CheckMarkerIndex(16), 0);
  EXPECT_EQ(s.CheckMarkerIndex(17), 203);
  EXPECT_EQ(s.CheckPortIndex(16), 0);
  EXPECT_EQ(s.CheckFirstPortIndex(17), 114);
  EXPECT_EQ(s.CheckStandardIndex(4), 0);
  EXPECT_EQ(s.CheckStandardIndex(5), 114);
  {
    TShellScope none(nullptr);
    EXPECT_EQ(s.CheckChannelIndex(1), 201) << "no main window, no channel";
  }
  // Handler statuses.
  const std::pair<int32_t, std::string> cases[] = {{201, "201, Invalid channel index"},
                                                    {0x10000 + 700, "-100, Command error"},
                                                    {612 + 0x20000, "-100, Command error"},
                                                    {1012, "-200, Execution error"},
                                                    {0, "-200, Execution error"},
                                                    {1011, "-400, Query error"}};
  for (const auto& [status, text] : cases) {
    s.ClearErrorQueue();
    s.HandlerStatus = status;
    s.ReportHandlerError();
    EXPECT_EQ(A.Errors(), std::vector<std::string>{text}) << status;
  }
}

namespace {

// The program's end begun (by a signal or a remote client) for a test's
// span.
struct TEndBegun {
  TEndBegun() { ovra::platform::EndWaits(); }
  ~TEndBegun() { ForgetEnd(); }
};

}  // namespace

// Once the end has begun a line's kind decides: one that acts is refused
// with the end's words, the rest of its message does not run, and the
// client is marked (its later "*OPC?", "*OPC" and "*WAI" are refused with
// the same error, so that nothing says the refused work completed); one
// that reads (a query, the client's status reporting and reply format)
// runs, and so does "SYST:TERM".
TEST_F(ScpiSession, AtTheEndALineThatActsIsRefusedAndMarksItsClientOneThatReadsRuns) {
  const TEndBegun end;
  const std::string single = "-200, The program is ending: TRIGger:SEQuence:SINGle was not carried out";
  const std::string reset = "-200, The program is ending: *RST was not carried out";
  struct TCase {
    const char* Lines;
    std::vector<std::string> Read;
    std::vector<std::string> Errors;  // left in the queue
  };
  const TCase cases[] = {
      {"TRIG:SING\n*OPC?\nSYST:ERR?\nSYST:ERR?\nSYST:ERR?\n", {single, single, "0, No error"}, {}},
      {"TRIG:SING;*OPC?\n*WAI;*IDN?\n", {}, {single, single}},
      // No operation-complete bit: only the execution error's 16.
      {"*RST;*IDN?\n*OPC\n*ESR?\n", {"16"}, {reset, reset}},
      {"*ESE 4;*ESE?\n*SRE 16;*SRE?\nFORM:BORD SWAP;BORD?\n*OPC?\n", {"4", "16", "SWAP", "1"}, {}},
      {"SYST:TERM;*IDN?\n*OPC?\n", {Dev.IdentityString(), "1"}, {}},
  };
  for (const TCase& c : cases) {
    TClient client;
    client.Write(c.Lines);
    EXPECT_EQ(client.Lines(), c.Read) << c.Lines;
    EXPECT_EQ(client.Errors(), c.Errors) << c.Lines;
  }
  EXPECT_TRUE(Shell.Calls.empty()) << "nothing was reset";
}

// A query that finds no channel because the end has closed the channels
// says that the end is why, where before the end it is an index error.
TEST_F(ScpiSession, AtTheEndAQueryThatFindsNoChannelSaysTheEndIsWhy) {
  // The fake main window has no channel windows.
  A.Write("SENS1:FREQ:STAR?\n");
  EXPECT_EQ(A.Errors(), std::vector<std::string>{"201, Invalid channel index"});
  A.Session->ClearErrorQueue();
  const TEndBegun end;
  A.Write("SENS1:FREQ:STAR?\nCALC1:DATA:FDAT?;*IDN?\nSYST:ERR?\n");
  EXPECT_EQ(A.Lines(), (std::vector<std::string>{
                           Dev.IdentityString(),
                           "-200, The program is ending: the channels are closed; SENSe:FREQuency:STARt? was not answered"}));
  EXPECT_EQ(A.Errors(), std::vector<std::string>{"-200, The program is ending: the channels are closed; "
                                                 "CALCulate:SELected:DATA:FDATa? was not answered"});
}

// At the end every line the connection holds runs, whatever the turns'
// budget left queued and however the bytes came: split across reads, many
// of them. A line whose LF has not come is no line.
TEST_F(ScpiSession, AtTheEndEveryReceivedLineRuns) {
  TClient c;
  c.Session->LineBudget = 16;
  std::string many;
  for (int i = 0; i < 40; ++i) many += "*ESE " + std::to_string(i) + ";*ESE?\n";
  c.Connection.Incoming.push_back(many);
  EXPECT_TRUE(c.Session->Receive());
  ASSERT_EQ(c.Lines().size(), 16u) << "one turn's budget";
  c.Connection.Incoming.push_back("*IDN?\n*ESE 7;*E");
  c.Connection.Incoming.push_back("SE?\n*IDN?\n*IDN");
  c.Session->AnswerEveryReceivedLine();
  const std::vector<std::string> lines = c.Lines();
  ASSERT_EQ(lines.size(), 43u);
  for (int i = 0; i < 40; ++i) EXPECT_EQ(lines[static_cast<size_t>(i)], std::to_string(i)) << i;
  EXPECT_EQ(lines[40], Dev.IdentityString());
  EXPECT_EQ(lines[41], "7");
  EXPECT_EQ(lines[42], Dev.IdentityString());
  EXPECT_EQ(c.Session->PendingInput(), 4u) << "the line without its LF waits";
  EXPECT_EQ(c.Session->LineBudget, 16) << "the turns' budget stays";
  EXPECT_FALSE(c.Session->Dispatching());
}

TEST(ScpiErrors, NumbersAndTexts) {
  const std::tuple<int32_t, int32_t, const char*> cases[] = {
      {101, 101, "Unmatched quote"},    {104, -104, "Data type error"},   {130, -130, "Suffix eror"},
      {177, -100, "Command error"},     {195, -100, "Command error"},     {212, -200, "Execution error"},
      {5, -200, "Execution error"},     {600, -200, "Execution error"},   {302, 302, "Status reporting system error"},
      {350, -300, "Device-specific error"}, {403, 403, "Query ignored"}, {499, -400, "Query error"},
      {310, -310, "System error"},      {256, -256, "File name not found"}};
  for (const auto& [n, scpi, text] : cases) {
    int32_t s = 0;
    const char* t = nullptr;
    MapErrorNumber(n, s, t);
    EXPECT_EQ(s, scpi) << n;
    EXPECT_STREQ(t, text) << n;
  }
}
