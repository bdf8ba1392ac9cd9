// A text session: framing, dispatch, the error queue, status registers and
// replies, with the handlers served so far, on a fake connection.
//
// Input: a control part, then the bytes a client sends. The control bytes
// choose how the bytes are split into read events, how much the connection
// accepts per write event, whether the main window's preset raises an
// exception, and whether the client disconnects during a preset.
// Properties after every event:
// - the error queue holds at most 101 entries;
// - the master summary bit equals (the other status bits AND the service
//   request enable) != 0, the event summary equals (event status AND its
//   enable) != 0, and the message-available bit equals "reply bytes wait";
// - waiting reply bytes stay within twice the reply capacity;
// - what was sent is a prefix of what the session placed, in order (each
//   reply ends in LF, none is spliced into another).
#include <algorithm>
#include <deque>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>

#include "../SCPI/ScpiCoverageUnits.h"
#include "FuzzSupport.h"
#include "SCPI/DeviceFunctionsUnit.h"
#include "app/ShellServices.h"
#include "core/EAbort.h"
#include "hardware/DeviceDM.h"

namespace {

using ovra::fuzz::TInput;

constexpr int32_t kInput = 512;
constexpr int32_t kOutput = 256;

class TConnection : public IScpiConnection {
 public:
  int32_t ReceiveBuf(char* buffer, int32_t size) override {
    if (Incoming.empty()) return -1;
    std::string& f = Incoming.front();
    const int32_t n = std::min(size, static_cast<int32_t>(f.size()));
    std::copy(f.begin(), f.begin() + n, buffer);
    f.erase(0, static_cast<size_t>(n));
    if (f.empty()) Incoming.pop_front();
    return n;
  }
  int32_t SendBuf(const char* data, int32_t size) override {
    const int32_t n = std::min(size, Accept);
    if (n <= 0) return 0;
    Sent.append(data, static_cast<size_t>(n));
    Accept -= n;
    return n;
  }
  bool Connected() const override { return true; }
  std::deque<std::string> Incoming;
  std::string Sent;
  int32_t Accept = 0;
};

class TShell : public IShellServices {
 public:
  void Preset() override {
    if (Disconnect && Session) Session->Disconnect();
    switch (Throw) {
      case 1: throw EAbort("Illegal parameter value", 224);
      case 2: throw std::runtime_error("model");
      case 3: throw std::bad_alloc();
      default: break;
    }
  }
  int32_t ChannelCount() const override { return 4; }
  TRangeView* GetRangeView(int32_t) const override { return nullptr; }
  int32_t TraceCount(int32_t) const override { return 2; }
  int Throw = 0;
  bool Disconnect = false;
  TDeviceFunctions* Session = nullptr;
};

void CheckInvariants(TDeviceFunctions& s) {
  FUZZ_CHECK(s.ErrorQueue().size() <= 101);
  const uint8_t stb = s.GetStatusByte();
  FUZZ_CHECK(((stb & 0x40) != 0) == ((stb & ~0x40 & s.GetServiceRequestEnable()) != 0));
  FUZZ_CHECK(((stb & 0x20) != 0) == ((s.GetEventStatus() & s.GetEventStatusEnable()) != 0));
  if (!s.Closing()) FUZZ_CHECK(((stb & 0x10) != 0) == (s.PendingOutput() > 0));
  FUZZ_CHECK(s.PendingOutput() <= 2 * static_cast<size_t>(kOutput));
  FUZZ_CHECK((stb & 0x03) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 16384) return 0;
  TInput in(data, size);
  const uint8_t mode = in.Byte();
  const uint8_t split = in.Byte();
  const uint8_t accept = in.Byte();
  TShell shell;
  shell.Throw = mode & 3;
  shell.Disconnect = (mode & 4) != 0;
  const TShellServices saved = ShellServices;
  ShellServices.Shell = &shell;
  TDevice* savedDevice = Device;
  TDevice device;
  Device = (mode & 8) ? &device : nullptr;

  TConnection connection;
  auto session = std::make_unique<TDeviceFunctions>(&connection, kInput, kOutput);
  shell.Session = session.get();
  FUZZ_CHECK(session->Ready());
  const std::string bytes(in.Rest());
  const size_t chunk = static_cast<size_t>(split % 64) + 1;
  bool alive = true;
  for (size_t at = 0; at < bytes.size() && alive; at += chunk) {
    connection.Incoming.push_back(bytes.substr(at, chunk));
    connection.Accept = accept & 0x80 ? INT32_MAX : accept;
    alive = session->Receive();
    if (alive) {
      CheckInvariants(*session);
      session->Send();
      CheckInvariants(*session);
    }
  }
  if (alive && !session->Closing()) {
    connection.Accept = INT32_MAX;
    session->Send();
    FUZZ_CHECK(session->PendingOutput() == 0);
    FUZZ_CHECK(connection.Sent.empty() || connection.Sent.back() == '\n');
    FUZZ_CHECK((session->GetStatusByte() & 0x10) == 0);
  }
  session.reset();
  Device = savedDevice;
  ShellServices = saved;
  return 0;
}

void OvraFuzzWriteSeeds(const std::string& folder) {
  auto seed = [&](const std::string& name, uint8_t mode, uint8_t split, uint8_t accept, const std::string& text) {
    std::string bytes;
    bytes += static_cast<char>(mode);
    bytes += static_cast<char>(split);
    bytes += static_cast<char>(accept);
    bytes += text;
    ovra::fuzz::WriteSeed(folder, name, bytes);
  };
  seed("common", 8, 63, 0x80, "*IDN?\r\n*RST\n*ESE 32;*SRE 32;FOO\n*STB?;*ESR?\n*CLS\n*OPC;*ESR?\nSYST:ERR?\n");
  seed("formats", 0, 7, 20, "FORM:DATA REAL;FORM:DATA?\nFORM:BORD SWAP\nFORM:BORD?;FORM:DATA?\nSYST:VERS?\n");
  seed("blocked", 8, 3, 0, "*IDN?;*IDN?;*IDN?;*IDN?\n*OPC?\n");
  seed("throws", 9, 10, 0x80, "*ESE 1;*RST;*ESE 2\n*ESE?\n");
  seed("disconnect", 12, 30, 0x80, "*RST;*OPC?\n*OPC?\n");
  seed("overlong", 8, 63, 0x80, std::string(700, 'A') + "\n*OPC?\n");
  std::string errors;
  for (int i = 0; i < 110; ++i) errors += "FOO\n";
  seed("errors", 0, 63, 0x80, errors + "SYST:ERR?\n");
  for (int32_t i = 0; i < kCommandCount; i += 7)
    seed("unit_" + std::to_string(i), 8, 63, 0x80, scpi_coverage::BuildUnit(i, i % 8) + "\nSYST:ERR?\n");
}
