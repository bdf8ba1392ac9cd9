// A stand-in for a VISA I/O library with instruments behind it: a power
// meter on GPIB (answers "SP" with its identification and "X1" with a
// reading in dBm) and any number of USB instruments (answer "*IDN?",
// "*ESR?" and "FETC?" like a USB power sensor). Built twice: complete, and
// without viScanf (FAKE_VISA_NO_SCANF) to show a library that lacks a
// symbol.
//
// Configuration (fake_set): gpib (0 = no meter on the bus), gpib_resource,
// gpib_id (reply to "SP"), gpib_reading (reply to "X1"), read_overreport
// (viRead reports more bytes than asked for), usb_devices
// ("resource|idn;resource|idn"), esr_polls, never_complete, usb_reading
// (reply to "FETC?"), vanished (every instrument call fails as a lost
// connection), fail_<procedure> (status returned by that procedure),
// fail_write:<command> (status of writing that command).
#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "FakeCommon.h"

using ViStatus = int32_t;
using ViUInt32 = uint32_t;
using ViUInt16 = uint16_t;
using ViSession = uint32_t;
using ViInt32 = int32_t;
using ViAttrState = uint64_t;

namespace {

constexpr ViStatus kErrorInvalidObject = static_cast<ViStatus>(0xBFFF000Eu);
constexpr ViStatus kErrorResourceNotFound = static_cast<ViStatus>(0xBFFF0011u);
constexpr ViStatus kErrorTimeout = static_cast<ViStatus>(0xBFFF0015u);
constexpr ViStatus kErrorInvalidFormat = static_cast<ViStatus>(0xBFFF00ACu);
constexpr ViStatus kErrorConnectionLost = static_cast<ViStatus>(0xBFFF00A6u);

// viClose uses these values as indexes into its table of names, so the two must keep the same
// order.
enum class Kind { ResourceManager, Gpib, Usb, FindList };

// One record serves all kinds of session. A resource manager has parent 0; idn is filled for USB
// instruments, pending holds a GPIB reply between viWrite and viRead, and findIndex is the
// position in a find list.
struct Session {
  Kind kind = Kind::ResourceManager;
  ViSession parent = 0;
  std::string resource;
  std::string idn;
  std::string pending;
  int esrPollsLeft = 0;
  size_t findIndex = 0;
};

struct State {
  std::map<ViSession, Session> sessions;
  ViSession next = 0x1000;
  double lastFrequency = 0.0;
};

State& S() {
  static State state;
  return state;
}

struct UsbDevice {
  std::string resource;
  std::string idn;
};

// Parses the setting anew on each call, so a change made by a test shows up in the next viOpen or
// viFindNext. "A|x;B|y" gives two devices; an item without a bar is skipped, and only the first
// bar splits, so the identification may contain more.
std::vector<UsbDevice> UsbDevices() {
  std::vector<UsbDevice> out;
  std::string list = fake::Str("usb_devices", "");
  size_t pos = 0;
  while (pos < list.size()) {
    size_t end = list.find(';', pos);
    if (end == std::string::npos) end = list.size();
    std::string item = list.substr(pos, end - pos);
    size_t bar = item.find('|');
    if (bar != std::string::npos) out.push_back({item.substr(0, bar), item.substr(bar + 1)});
    pos = end + 1;
  }
  return out;
}

// The pointer leads into the map: it survives the adding of other sessions but not the erasing of
// its own.
Session* Find(ViSession vi) {
  auto it = S().sessions.find(vi);
  return it == S().sessions.end() ? nullptr : &it->second;
}

// Common checks of a call on a session; 0 when the call may go on.
ViStatus Check(const char* fn, ViSession vi) {
  Session* s = Find(vi);
  if (!s) {
    fake::Count("calls_on_closed");
    fake::Add(std::string(fn) + " on closed session");
    return kErrorInvalidObject;
  }
  // Only instruments are lost. The resource manager and find lists go on working, so a test can
  // still search for and open devices while "vanished" is set.
  if (fake::Int("vanished", 0) && (s->kind == Kind::Gpib || s->kind == Kind::Usb)) return kErrorConnectionLost;
  std::string key = std::string("fail_") + fn;
  if (fake::Has(key)) return static_cast<ViStatus>(fake::Int(key, -1));
  return 0;
}

ViSession NewSession(const Session& s) {
  // Numbers start at 0x1000, so no session gets 0, the value that marks a missing parent.
  ViSession id = S().next++;
  S().sessions[id] = s;
  return id;
}

void CopyDesc(char* desc, const std::string& text) {
  // Descriptions take a buffer of 256 bytes: up to 255 characters, with the rest zeroed by
  // strncpy, and the terminator.
  std::strncpy(desc, text.c_str(), 255);
  desc[255] = 0;
}

}  // namespace

FAKE_EXPORT void fake_reset() {
  fake::Config().clear();
  fake::Log().clear();
  fake::Counters().clear();
  S() = State();
}

FAKE_EXPORT double fake_last_frequency() { return S().lastFrequency; }
FAKE_EXPORT int fake_open_sessions() { return static_cast<int>(S().sessions.size()); }

FAKE_EXPORT ViStatus viOpenDefaultRM(ViSession* vi) {
  fake::Add("viOpenDefaultRM");
  if (fake::Has("fail_viOpenDefaultRM")) return static_cast<ViStatus>(fake::Int("fail_viOpenDefaultRM", -1));
  *vi = NewSession(Session{});
  return 0;
}

FAKE_EXPORT ViStatus viOpen(ViSession sesn, const char* name, ViUInt32 mode, ViUInt32 timeout, ViSession* vi) {
  fake::Add("viOpen " + std::string(name) + " " + std::to_string(mode) + " " + std::to_string(timeout));
  if (ViStatus st = Check("viOpen", sesn)) return st;
  Session s;
  s.parent = sesn;
  s.resource = name;
  // The meter is compared first, so a USB device configured under the same resource name would be
  // opened as the GPIB meter. The session is created only after a match, so a failed open leaves
  // nothing to close.
  if (fake::Int("gpib", 1) && s.resource == fake::Str("gpib_resource", "GPIB0::7::INSTR")) {
    s.kind = Kind::Gpib;
  } else {
    bool found = false;
    for (const UsbDevice& d : UsbDevices()) {
      if (d.resource == s.resource) {
        s.kind = Kind::Usb;
        s.idn = d.idn;
        found = true;
        break;
      }
    }
    if (!found) return kErrorResourceNotFound;
  }
  *vi = NewSession(s);
  return 0;
}

FAKE_EXPORT ViStatus viWrite(ViSession vi, const unsigned char* buf, ViUInt32 cnt, ViUInt32* retCnt) {
  std::string bytes(reinterpret_cast<const char*>(buf), cnt);
  fake::Add("viWrite " + fake::Escape(bytes));
  if (ViStatus st = Check("viWrite", vi)) return st;
  // The command ends at the first newline, or at the end of the bytes if there is none. The
  // failure key uses only its first word: "DF 50\n" looks up "fail_write:DF".
  std::string command = bytes.substr(0, bytes.find('\n'));
  std::string key = "fail_write:" + command.substr(0, command.find(' '));
  if (fake::Has(key)) return static_cast<ViStatus>(fake::Int(key, -1));
  Session* s = Find(vi);
  // A reply is prepared here and handed out by the next viRead; a second query before that read
  // replaces the first reply.
  if (s->kind == Kind::Gpib) {
    if (command == "SP") s->pending = fake::Str("gpib_id", "HP437B / FAKE METER 1.0\r\n");
    if (command == "X1") s->pending = fake::Str("gpib_reading", "-10.00E+00\r\n");
    // rfind from position 0 tests for a prefix, and the number is parsed after its three
    // characters: "DF 50" records 50.
    if (command.rfind("DF ", 0) == 0) S().lastFrequency = std::strtod(command.c_str() + 3, nullptr);
  }
  if (retCnt) *retCnt = cnt;
  return 0;
}

FAKE_EXPORT ViStatus viRead(ViSession vi, unsigned char* buf, ViUInt32 cnt, ViUInt32* retCnt) {
  fake::Add("viRead " + std::to_string(cnt));
  if (ViStatus st = Check("viRead", vi)) return st;
  Session* s = Find(vi);
  // With no reply waiting the read reports a timeout at once, without any delay.
  if (s->pending.empty()) return kErrorTimeout;
  size_t n = std::min<size_t>(cnt, s->pending.size());
  std::memcpy(buf, s->pending.data(), n);
  // One read uses up the whole reply: reading 4 of the 12 bytes of "-10.00E+00\r\n" drops the
  // other 8.
  s->pending.clear();
  // Only the reported count is inflated, not the copy: a request for 100 bytes reports 144 while n
  // bytes were written.
  if (retCnt) *retCnt = static_cast<ViUInt32>(fake::Int("read_overreport", 0) ? cnt + 44 : n);
  return 0;
}

FAKE_EXPORT ViStatus viClose(ViSession vi) {
  // Uses Find instead of Check, so a session can be closed after its instrument has vanished.
  Session* s = Find(vi);
  if (!s) {
    fake::Add("viClose unknown");
    return kErrorInvalidObject;
  }
  static const char* const names[] = {"rm", "gpib", "usb", "find"};
  fake::Add(std::string("viClose ") + names[static_cast<int>(s->kind)] +
            (s->resource.empty() ? "" : " " + s->resource));
  // Closing a resource manager also removes the sessions and find lists opened through it, so
  // fake_open_sessions drops by all of them. The loop goes on from the iterator that erase
  // returns, since the erased one is invalid.
  if (s->kind == Kind::ResourceManager) {
    for (auto it = S().sessions.begin(); it != S().sessions.end();) {
      if (it->second.parent == vi) {
        it = S().sessions.erase(it);
      } else {
        ++it;
      }
    }
  }
  S().sessions.erase(vi);
  return 0;
}

FAKE_EXPORT ViStatus viQueryf(ViSession vi, const char* writeFmt, const char* readFmt, ...) {
  fake::Add("viQueryf " + fake::Escape(writeFmt) + " " + readFmt);
  if (ViStatus st = Check("viQueryf", vi)) return st;
  Session* s = Find(vi);
  std::string query = writeFmt;
  std::string format = readFmt;
  va_list ap;
  va_start(ap, readFmt);
  ViStatus status = 0;
  // The exact pair of query and format tells which argument types va_arg may read. An unknown pair
  // ends in kErrorInvalidFormat without reading any.
  if (query == "*IDN?\n" && format == "%100[^,],%100[^,],%100[^,]%*T") {
    std::vector<std::string> fields;
    size_t pos = 0;
    // "A,B,C,D" yields A, B and C, and D is ignored. "A,B" stops after two fields, which is a
    // format error that leaves the caller's buffers unwritten.
    while (fields.size() < 3) {
      size_t comma = s->idn.find(',', pos);
      fields.push_back(s->idn.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos));
      if (comma == std::string::npos) break;
      pos = comma + 1;
    }
    if (fields.size() < 3) {
      status = kErrorInvalidFormat;
    } else {
      for (int i = 0; i < 3; ++i) {
        char* out = va_arg(ap, char*);
        // The cut matches the width of 100 in the format, so each buffer needs 101 bytes with the
        // terminator.
        std::string f = fields[static_cast<size_t>(i)].substr(0, 100);
        std::memcpy(out, f.c_str(), f.size() + 1);
      }
    }
  } else if (query == "*ESR?\n" && format == "%ld") {
    ViInt32* out = va_arg(ap, ViInt32*);
    fake::Count("esr_polls");
    // The countdown is loaded when viPrintf sends ":FREQ ". With esr_polls = 3, two queries answer
    // 0 and the third answers esr_value.
    if (fake::Int("never_complete", 0) || s->esrPollsLeft > 1) {
      if (s->esrPollsLeft > 1) --s->esrPollsLeft;
      *out = 0;
    } else {
      *out = static_cast<ViInt32>(fake::Int("esr_value", 1));
    }
  } else if (query == "FETC?\n" && format == "%le") {
    double* out = va_arg(ap, double*);
    std::string reply = fake::Str("usb_reading", "-7.5");
    char* end = nullptr;
    double v = std::strtod(reply.c_str(), &end);
    // strtod leaves end at the start when it finds no number, so "abc" is a format error, while
    // "-7.5 dBm" reads as -7.5.
    if (end == reply.c_str()) {
      status = kErrorInvalidFormat;
    } else {
      *out = v;
    }
  } else {
    status = kErrorInvalidFormat;
  }
  va_end(ap);
  return status;
}

FAKE_EXPORT ViStatus viFindRsrc(ViSession sesn, const char* expr, ViUInt32* vi, ViUInt32* retCnt, char desc[]) {
  fake::Add("viFindRsrc " + std::string(expr));
  if (ViStatus st = Check("viFindRsrc", sesn)) return st;
  std::vector<UsbDevice> devices = UsbDevices();
  if (devices.empty()) return kErrorResourceNotFound;
  Session f;
  f.kind = Kind::FindList;
  f.parent = sesn;
  // The first resource is returned by this call through desc, so viFindNext continues with the
  // second. For devices A and B it gives B, then kErrorResourceNotFound.
  f.findIndex = 1;
  *vi = NewSession(f);
  *retCnt = static_cast<ViUInt32>(fake::Int("find_count", static_cast<long long>(devices.size())));
  CopyDesc(desc, devices[0].resource);
  return 0;
}

FAKE_EXPORT ViStatus viFindNext(ViUInt32 vi, char desc[]) {
  fake::Add("viFindNext");
  if (ViStatus st = Check("viFindNext", vi)) return st;
  Session* s = Find(vi);
  std::vector<UsbDevice> devices = UsbDevices();
  if (s->findIndex >= devices.size()) return kErrorResourceNotFound;
  CopyDesc(desc, devices[s->findIndex++].resource);
  return 0;
}

FAKE_EXPORT ViStatus viSetAttribute(ViSession vi, ViUInt32 attrName, ViAttrState attrValue) {
  char buf[64];
  std::snprintf(buf, sizeof(buf), "viSetAttribute 0x%08X %llu", attrName, static_cast<unsigned long long>(attrValue));
  fake::Add(buf);
  return Check("viSetAttribute", vi);
}

FAKE_EXPORT ViStatus viStatusDesc(ViSession vi, ViStatus status, char desc[]) {
  (void)vi;
  // Neither logged nor checked, so a status can be described for a closed session too:
  // kErrorTimeout gives "status -1073807339".
  std::snprintf(desc, 256, "status %d", status);
  return 0;
}

FAKE_EXPORT ViStatus viGpibControlREN(ViSession vi, ViUInt16 mode) {
  fake::Add("viGpibControlREN " + std::to_string(mode));
  return Check("viGpibControlREN", vi);
}

FAKE_EXPORT ViStatus viFlush(ViSession vi, ViUInt16 mask) {
  fake::Add("viFlush " + std::to_string(mask));
  return Check("viFlush", vi);
}

FAKE_EXPORT ViStatus viClear(ViSession vi) {
  fake::Add("viClear");
  return Check("viClear", vi);
}

FAKE_EXPORT ViStatus viPrintf(ViSession vi, const char* writeFmt, ...) {
  char text[512];
  va_list ap;
  va_start(ap, writeFmt);
  // Formatted before the check, so the log shows the text with its values even when the call
  // fails. Text beyond 511 characters is cut.
  std::vsnprintf(text, sizeof(text), writeFmt, ap);
  va_end(ap);
  fake::Add("viPrintf " + fake::Escape(text));
  if (ViStatus st = Check("viPrintf", vi)) return st;
  Session* s = Find(vi);
  // ":FREQ 5e9" records 5e9 and restarts the countdown of "*ESR?" queries for this session. A call
  // that fails the check changes neither.
  if (std::strncmp(text, ":FREQ ", 6) == 0) {
    S().lastFrequency = std::strtod(text + 6, nullptr);
    s->esrPollsLeft = static_cast<int>(fake::Int("esr_polls", 1));
  }
  return 0;
}

#ifndef FAKE_VISA_NO_SCANF
// Stores nothing through the trailing arguments; the caller gets only the status.
FAKE_EXPORT ViStatus viScanf(ViSession vi, const char* readFmt, ...) {
  fake::Add("viScanf " + std::string(readFmt));
  return Check("viScanf", vi);
}
#endif
