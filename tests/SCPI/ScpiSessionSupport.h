#pragma once
// Sessions on a fake connection: bytes in as the test chooses them (any
// split), bytes out collected, "would block" on demand; and a fake main
// window that records the calls the common commands make.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "SCPI/DeviceFunctionsUnit.h"
#include "ScpiCoverageUnits.h"
#include "app/EndSession.h"
#include "app/ShellServices.h"

namespace scpi_test {

class TFakeConnection : public IScpiConnection {
 public:
  int32_t ReceiveBuf(char* buffer, int32_t size) override {
    if (Incoming.empty()) return -1;
    std::string& front = Incoming.front();
    const int32_t n = std::min(size, static_cast<int32_t>(front.size()));
    std::copy(front.begin(), front.begin() + n, buffer);
    front.erase(0, static_cast<size_t>(n));
    if (front.empty()) Incoming.pop_front();
    ++Reads;
    return n;
  }
  int32_t SendBuf(const char* data, int32_t size) override {
    ++Writes;
    if (Accept <= 0) return 0;
    const int32_t n = std::min(size, Accept);
    Sent.append(data, static_cast<size_t>(n));
    if (Accept != INT32_MAX) Accept -= n;
    return n;
  }
  bool Connected() const override { return IsConnected; }

  // Lines sent so far (without their LF); a trailing partial line is left.
  std::vector<std::string> Lines() const {
    std::vector<std::string> out;
    size_t from = 0;
    for (;;) {
      size_t lf = Sent.find('\n', from);
      if (lf == std::string::npos) break;
      out.push_back(Sent.substr(from, lf - from));
      from = lf + 1;
    }
    return out;
  }

  std::deque<std::string> Incoming;  // one entry per read event
  std::string Sent;
  int32_t Accept = INT32_MAX;  // bytes taken before "would block"
  bool IsConnected = true;
  int32_t Reads = 0;
  int32_t Writes = 0;
};

class TFakeShell : public IShellServices {
 public:
  void Preset() override {
    Calls.push_back("Preset");
    if (OnPreset) OnPreset();
  }
  int32_t ChannelCount() const override { return Channels; }
  TRangeView* GetRangeView(int32_t) const override { return nullptr; }
  int32_t TraceCount(int32_t channel) const override {
    return channel >= 0 && channel < static_cast<int32_t>(Traces.size()) ? Traces[static_cast<size_t>(channel)] : 0;
  }

  std::vector<std::string> Calls;
  std::function<void()> OnPreset;
  int32_t Channels = 2;
  std::vector<int32_t> Traces{4, 1};
};

// A client: its connection and session; Write delivers bytes as one read
// event each and runs the session's read handler.
struct TClient {
  explicit TClient(int32_t input = TDeviceFunctions::kInputCapacity, int32_t output = TDeviceFunctions::kOutputCapacity)
      : Session(std::make_unique<TDeviceFunctions>(&Connection, input, output)) {}

  // Each argument is one read event.
  bool Write(const std::string& bytes) {
    Connection.Incoming.push_back(bytes);
    bool alive = true;
    while (!Connection.Incoming.empty() && alive) alive = Session->Receive();
    return alive;
  }
  std::vector<std::string> Lines() const { return Connection.Lines(); }
  std::string Query(const std::string& message) {
    const size_t before = Connection.Lines().size();
    Write(message + "\n");
    auto lines = Connection.Lines();
    return lines.size() > before ? lines.back() : std::string("<no reply>");
  }
  // Every error queued so far, oldest first, as "number, text".
  std::vector<std::string> Errors() {
    std::vector<std::string> out;
    for (const auto& e : Session->ErrorQueue()) out.push_back(std::to_string(e.Number) + ", " + e.Text);
    return out;
  }

  TFakeConnection Connection;
  std::unique_ptr<TDeviceFunctions> Session;
};

// Installs a fake main window for the test and restores the old one.
class TShellScope {
 public:
  explicit TShellScope(IShellServices* shell) : FSaved(ShellServices) { ShellServices.Shell = shell; }
  ~TShellScope() { ShellServices = FSaved; }

 private:
  TShellServices FSaved;
};

// The channel stimulus, frequency offset, source power, fixture simulator
// and trace commands.
inline const std::vector<int32_t>& ChannelCommandCodes() {
  static const std::vector<int32_t> codes = [] {
    std::vector<int32_t> c = {77, 78, 79, 83, 84, 85, 86, 318, 319, 325, 326, 327, 328, 343, 344, 345, 346,
                              406, 407, 482, 483, 492, 493, 494, 507, 508, 509, 510};
    for (int32_t i = 25; i <= 35; ++i) c.push_back(i);
    for (int32_t i = 106; i <= 147; ++i)
      if (i != 115 && i != 116) c.push_back(i);  // not the correction state
    for (int32_t i = 361; i <= 372; ++i) c.push_back(i);
    for (int32_t i = 527; i <= 530; ++i) c.push_back(i);
    for (int32_t i = 533; i <= 554; ++i) c.push_back(i);
    for (int32_t i = 578; i <= 588; ++i) c.push_back(i);
    return c;
  }();
  return codes;
}

// The commands on the active trace of a channel that analyse it: markers,
// trace analysis and marker statistics, limit and ripple tests,
// time-domain transform and gate.
inline const std::set<int32_t>& AnalysisCodes() {
  static const std::set<int32_t> codes = [] {
    std::set<int32_t> s;
    for (int32_t c = 36; c <= 76; ++c) s.insert(c);
    for (int32_t c = 80; c <= 82; ++c) s.insert(c);
    for (int32_t c = 188; c <= 204; ++c) s.insert(c);
    for (int32_t c = 347; c <= 360; ++c) s.insert(c);
    for (int32_t c = 373; c <= 405; ++c) s.insert(c);
    for (int32_t c = 408; c <= 428; ++c) s.insert(c);
    for (int32_t c = 501; c <= 506; ++c) s.insert(c);
    s.insert(611);
    s.insert(612);
    return s;
  }();
  return codes;
}

// The instrument-wide commands: SYSTem, SERVice, DEVices, MMEMory and
// DISPlay.
inline const std::set<int32_t>& InstrumentCodes() {
  static const std::set<int32_t> codes = [] {
    std::set<int32_t> s = {148, 177, 180, 181, 182, 183, 205, 206, 495, 496, 497, 498, 499, 500, 526, 531,
                           568, 569, 589, 590, 591, 592, 614, 615, 616};
    for (int32_t c = 87; c <= 98; ++c) s.insert(c);
    for (int32_t c = 102; c <= 105; ++c) s.insert(c);
    for (int32_t c = 320; c <= 324; ++c) s.insert(c);
    for (int32_t c = 329; c <= 342; ++c) s.insert(c);
    for (int32_t c = 429; c <= 445; ++c) s.insert(c);
    for (int32_t c = 454; c <= 481; ++c) s.insert(c);
    for (int32_t c = 484; c <= 491; ++c) s.insert(c);
    for (int32_t c = 564; c <= 567; ++c) s.insert(c);
    for (int32_t c = 595; c <= 609; ++c) s.insert(c);
    return s;
  }();
  return codes;
}

// The calibration commands: collection methods and acquisitions, the kit,
// the automatic calibration module, user correction, error coefficients,
// port extension and the cable settings.
inline const std::set<int32_t>& CalibrationCodes() {
  static const std::set<int32_t> codes = [] {
    std::set<int32_t> s = {115, 116, 532, 610, 613};
    for (int32_t c = 223; c <= 317; ++c) s.insert(c);
    for (int32_t c = 511; c <= 525; ++c) s.insert(c);
    for (int32_t c = 555; c <= 563; ++c) s.insert(c);
    for (int32_t c = 570; c <= 577; ++c) s.insert(c);
    return s;
  }();
  return codes;
}

// Those of them that address the module alone (no channel).
inline bool ModuleOnlyCode(int32_t c) { return (c >= 511 && c <= 517) || (c >= 520 && c <= 525) || c == 610; }

// Queries that are checked and answered with nothing at all: none; a query
// that has nothing to answer says why (403, ExpectedUnitErrors).
inline const std::set<int32_t>& SilentQueries() {
  static const std::set<int32_t> silent = {};
  return silent;
}

// The errors a unit built from the table may leave on an instrument
// that is not in the state the command needs: a trigger outside the WAIT
// state (-211), a channel suffix beyond the layout's channels or a channel
// without its window (201), a segment list or trace data of the wrong
// length (215, -220), a network file that is not there (-256), an empty
// text reply (403), a limit list of the wrong length (214), a marker that
// is not on (204).
inline const std::map<int32_t, std::set<int32_t>>& ExpectedUnitErrors() {
  static const std::map<int32_t, std::set<int32_t>> errors = [] {
    std::map<int32_t, std::set<int32_t>> e = {{149, {-211}}, {150, {-211}}, {99, {201}}, {100, {201}}, {101, {201}}};
    for (int32_t c = 169; c <= 176; ++c) e[c] = {201};
    for (int32_t c = 215; c <= 222; ++c) e[c] = {201};
    // The instrument-wide reference and level state queries need no channel.
    for (int32_t c : ChannelCommandCodes())
      if (c != 482 && c != 483 && c != 588) e[c].insert(201);
    e[130].insert(215);
    for (int32_t c = 578; c <= 585; ++c) e[c].insert(-220);
    e[361].insert(-256);
    e[365].insert(-256);
    // The file name of a port without a network is empty: no reply, 403.
    e[362].insert(403);
    e[366].insert(403);
    // On a fresh trace (no markers, no analysis run, no failing point): the
    // search range of the active marker finds no marker (204), the built
    // limit and ripple lists ("1,2") do not match their counts (214), and
    // the empty analysis results and failing-point report send nothing
    // (403).
    for (int32_t c : AnalysisCodes()) e[c].insert(201);
    for (int32_t c = 47; c <= 52; ++c) e[c].insert(204);
    e[36].insert(214);
    e[195].insert(214);
    e[373].insert(403);
    e[400].insert(403);
    // The limit offset from the active marker of a trace without markers,
    // or of a marker on no data (-200).
    e[396].insert(204);
    e[396].insert(-200);
    // A marker search on a trace that never swept finds nothing (-200).
    e[59].insert(-200);
    // A limit or ripple test switched on over a trace that never swept
    // compared nothing: its verdict and reports are no answer (403).
    for (int32_t c : {40, 203, 204, 401}) e[c].insert(403);
    // The port power correction data the channel does not keep (403).
    e[510].insert(403);
    // The memory arrays of a trace without memory (403).
    for (int32_t c : {31, 33, 528, 530}) e[c].insert(403);
    // Instrument-wide commands: a window or trace suffix beyond the layout
    // or without its window (201, 202); the file commands of the active
    // channel and trace without one (201); without a main window, no state
    // file (200); 'x.dat' is not there to be read (-256; a memory trace
    // that cannot be read, -200); the kits of a missing kit module (114);
    // the colour and date lists "1,2" (-220); a device chain without the
    // slot (-220); no file listing (-200).
    for (int32_t c : {89, 90, 91, 92, 93, 94, 95, 96, 97, 98, 205, 206, 335, 336, 337, 338, 339, 340, 341, 342,
                      440, 441, 442, 443, 444, 445, 454, 455, 456, 457, 464, 465, 466, 467, 470, 471, 473, 474,
                      475, 484, 566, 567, 591, 592, 614, 615})
      e[c].insert(201);
    for (int32_t c : {434, 435, 436, 437}) e[c].insert(202);
    for (int32_t c : {102, 103, 180, 465, 531}) e[c].insert(-200);
    // A Touchstone file of a channel that never swept (-200, no data).
    e[475].insert(-200);
    for (int32_t c : {102, 177, 458, 459, 463, 464, 466, 467}) e[c].insert(-256);
    for (int32_t c : {463, 469}) e[c].insert(-114);
    for (int32_t c : {429, 431, 434, 436, 497, 499, 599, 600}) e[c].insert(-220);
    // Two-port Touchstone files of the built ports "1,2" on an instrument
    // of one analyzer: it has no port 2 (-222).
    e[480].insert(-222);
    // No two-port file can be saved there: the query of the pair answers
    // nothing and says why (-222).
    e[481].insert(-222);
    // Calibration: a channel without its window (201); a pair of the built
    // parameters ("1,1") names one port twice (-220); a SAVE without the
    // standards its method needs, the scalar calibration and the
    // information query (-200); an uncorrected pair's error terms (403);
    // the module commands without a module object, or without a module
    // where they measure or read it (-200).
    for (int32_t c : CalibrationCodes())
      if (!ModuleOnlyCode(c)) e[c].insert(201);
    for (int32_t c : {226, 229, 231, 237, 280, 283, 285, 519}) e[c].insert(-220);
    for (int32_t c : {232, 287, 532}) e[c].insert(-200);
    for (int32_t c = 555; c <= 563; ++c) e[c].insert(-200);
    e[225].insert(403);
    // A term of the built list "1,2": one value, not the channel's (-222).
    e[224].insert(-222);
    // The measured standard sweeps: the pair "1,1" names one port twice
    // (-220); a one-point list "1,2" is not the channel's sweep (-222); a
    // standard not measured, and the isolation data the program does not
    // keep, are no answer (403).
    for (int32_t c : {306, 307, 308, 309}) e[c].insert(-220);
    // The isolation commands, which change nothing, check their pair all
    // the same: "1,1" names one port twice (-220).
    for (int32_t c : {233, 310, 311}) e[c].insert(-220);
    // A port suffix (the built 16) that the instrument of one analyzer
    // lacks: the one port check (-222).
    for (int32_t c : {608, 609}) e[c].insert(-222);
    for (int32_t c : {312, 314, 316}) e[c].insert(-222);
    for (int32_t c : {311, 313, 315, 317}) e[c].insert(403);
    for (int32_t c = 511; c <= 525; ++c)
      if (c != 511 && c != 512) e[c].insert(-200);
    for (int32_t c : {610, 613}) e[c].insert(-200);
    // Settings whose precondition the instrument lacks say so (-200): the
    // memory shown without a memory, a fixture network switched on without
    // one, an empty channel slot, the statistics range without its
    // markers, maximizing the one-channel layout, the reference adjustment
    // of one analyzer; and, without the modules (a session alone), the
    // slots, the chain and its synchronization.
    for (int32_t c : {339, 363, 367, 460, 461, 501, 564, 597, 603, 605}) e[c].insert(-200);
    return e;
  }();
  return errors;
}

// Every unit built from the table (in the given forms), each in a fresh
// session on whatever instrument is installed: a query gives exactly one
// line and a setting none, without an error (or one of the errors the
// instrument's state explains, ExpectedUnitErrors).
inline void CheckEveryUnit(const std::vector<int>& forms) {
  for (int32_t i = 0; i < kCommandCount; ++i) {
    for (int form : forms) {
      const std::string unit = scpi_coverage::BuildUnit(i, form);
      SCOPED_TRACE(unit);
      TClient client(4096, 1 << 20);
      client.Write(unit + "\n");
      const bool query = CommandTable[i].Pattern.back() == '?';
      const auto expected = ExpectedUnitErrors().find(i);
      if (expected != ExpectedUnitErrors().end() && client.Session->ErrorQueue().size() == 1 &&
          expected->second.count(client.Session->ErrorQueue()[0].Number)) {
        EXPECT_TRUE(client.Lines().empty());
        continue;
      }
      EXPECT_EQ(client.Lines().size(), query && !SilentQueries().count(i) ? 1u : 0u);
      EXPECT_TRUE(client.Errors().empty()) << (client.Errors().empty() ? "" : client.Errors()[0]);
    }
  }
  // The last code, "SYSTem:TERMinate", asked for the program's end, which
  // holds for this test only.
  ForgetEnd();
}

}  // namespace scpi_test
