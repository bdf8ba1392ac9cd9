// The measuring side of the simulated analyzers: commands, readings of the
// device under test, triggers, synchronised starts, pacing, faults and the
// rig description.
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/Clock.h"
#include "platform/DevicePresence.h"
#include "platform/usbsim/SimDut.h"
#include "platform/usbsim/SimPackets.h"
#include "platform/usbsim/SimRig.h"
#include "platform/usbsim/SimRigConfig.h"
#include "support/TempDir.h"

namespace {

using namespace ovra::platform;
using namespace ovra::usbsim;

using Bytes = std::vector<uint8_t>;

// --- packets as the program sends them ------------------------------------

Packet Cmd(uint16_t code) {
  // Zeroed first, so bytes a builder or test does not set go out as 0. RffcPoint and the tests
  // that patch single bytes of a command count on this.
  Packet p{};
  SimPut16(p.data(), code);
  return p;
}

// An RFFC point (model kinds 0-3) at 1000 MHz x multiplier on a 32 MHz
// reference: prescaler 4, k 2, N 31, fraction 0.25.
Packet RffcPoint(uint32_t index, uint8_t band = 0) {
  // The code field carries the index modulo 16128 and bytes 30-31 the quotient: index 16130 goes
  // out as code 2 with a high part of 1. Replies return both numbers, so a test can rebuild the
  // index.
  Packet p = Cmd(static_cast<uint16_t>(index % 16128));
  SimPut16(p.data() + 4, 1 << 12);                       // RefDivider 1
  // N starts at bit 7, k at bit 4, and the prescaler is written as its power of two (2 for 4, 1
  // for 2). The frequency is prescaler x (N + fraction) x reference / 2^k, here 4 x 31.25 x 32 / 4
  // = 1000 MHz.
  SimPut16(p.data() + 6, (31 << 7) | (2 << 4) | (2 << 2));  // N, k, prescaler 4
  // The upper 16 bits of a 24-bit fraction: 16384 / 65536 = 0.25. The low byte, at offset 11,
  // stays 0.
  SimPut16(p.data() + 8, 16384);                         // FracHigh
  // The band picks a multiplier on top of the 1000 MHz. The cases of
  // PointIndexHighPartAndMultiplierBandsAreDecoded give x1 for 45 and 46, x2 for 50 and x3 for 28.
  p[22] = band;
  SimPut16(p.data() + 30, static_cast<uint16_t>(index / 16128));
  return p;
}

// An RFFC point tuned to f MHz on a reference of ref MHz (prescaler 2, k 1).
Packet RffcPointAt(uint32_t index, double f, double ref = 32.0) {
  Packet p = Cmd(static_cast<uint16_t>(index % 16128));
  // With prescaler 2 and k 1 the factors cancel and the ratio is f / ref. For 2000 MHz on 38.4 MHz
  // it is 52.0833, so N is 52 and the fraction 1398101, split into 5461 for the high half and 85
  // for the low byte.
  const double ratio = f * 2.0 / (2.0 * ref);  // f = 2 (N + x) ref / 2
  const int n = static_cast<int>(ratio);
  // One step of the fraction is ref / 2^24, about 1.9 Hz on 32 MHz and 2.3 Hz on 38.4 MHz. The
  // tuned frequency can therefore miss f by up to half a step, and tests that compare frequencies
  // need a tolerance.
  const uint32_t frac = static_cast<uint32_t>(std::llround((ratio - n) * 16777216.0));
  SimPut16(p.data() + 4, 1 << 12);
  // N has the nine bits from 7 to 15, so f / ref must stay below 512; the cast would cut off a
  // larger N without notice.
  SimPut16(p.data() + 6, static_cast<uint16_t>((n << 7) | (1 << 4) | (1 << 2)));
  SimPut16(p.data() + 8, static_cast<uint16_t>(frac >> 8));
  p[11] = static_cast<uint8_t>(frac);
  return p;
}

// An STW point: reference x (N + Frac / Mod) / 2^k.
Packet StwPoint(uint32_t index, uint32_t n, uint32_t frac, uint32_t mod, int k, bool lowBand, uint8_t byte28) {
  // Unlike the RFFC builders this one does not split the index: it must itself be a valid point
  // code.
  Packet p = Cmd(static_cast<uint16_t>(index));
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  put32(2, n);
  // k sits at bit 21 of both words, so frac and mod must stay below 2^21 or they would spill into
  // it. Bit 24 is set in exactly one of the two words, the first for the normal path and the
  // second for the low band. With k 1, frac 1, mod 2 on the normal path the words are 0x01200001
  // and 0x00200002.
  put32(6, (static_cast<uint32_t>(k) << 21) | frac | (lowBand ? 0u : 1u << 24));
  put32(10, (static_cast<uint32_t>(k) << 21) | mod | (lowBand ? 1u << 24 : 0u));
  p[28] = byte28;
  return p;
}

// Byte 30 switches the signal of an RFFC model, which makes the analyzer the radiating or the
// listening end in the two-port tests. The setting lasts for the points that follow, so the packet
// has to stand before them in a list.
Packet RffcRegisters(bool signalOn) {
  Packet p = Cmd(kSimCmdRegisters);
  p[30] = signalOn ? 1 : 0;
  p[31] = 1;
  return p;
}

// The delay code counts steps of 5 us, so 200 is 1 ms. The bandwidth codes used here are 0x040A
// for 100 kHz, 0x030A for 10 kHz, 0x020A for 1 kHz, 0x010A for 100 Hz and 0xFF0A for 1 Hz, which
// fits the low byte times ten to the power of the signed high byte.
Packet Timing(uint16_t delayCode, uint16_t ifbwCode) {
  Packet p = Cmd(kSimCmdTiming);
  SimPut16(p.data() + 2, delayCode);
  SimPut16(p.data() + 4, ifbwCode);
  return p;
}

// Packs the packets back to back in the order given, so that one bulk write hands the rig a whole
// list. Order matters: registers and timing apply to the points after them, and the end command
// closes the list.
Bytes Join(std::initializer_list<Packet> packets) {
  Bytes b;
  for (const Packet& p : packets) b.insert(b.end(), p.begin(), p.end());
  return b;
}

// --- the driver calls --------------------------------------------------------

bool Write(TSimRig& rig, UsbHandle h, const Bytes& data) {
  // Pipe 1 takes commands and pipe 0 gives replies. The const_cast is needed because IoControl
  // takes one writable buffer pointer for both directions. The transferred count is not looked at;
  // the return value alone decides success.
  uint32_t pipe = 1;
  size_t n = 0;
  return rig.IoControl(h, kIoctlBulkWrite, &pipe, 4, const_cast<uint8_t*>(data.data()), data.size(), &n);
}

// Waits until the rig has data, the pipe is aborted or the device goes. One call takes at most
// 4096 bytes, that is 128 replies of 32 bytes. On failure out is emptied, so no stale bytes are
// left from the oversized buffer.
bool Read(TSimRig& rig, UsbHandle h, Bytes& out) {
  out.assign(4096, 0);
  uint32_t pipe = 0;
  size_t n = 0;
  const bool ok = rig.IoControl(h, kIoctlBulkRead, &pipe, 4, out.data(), out.size(), &n);
  out.resize(ok ? n : 0);
  return ok;
}

// Direction 1 reads an answer into data, direction 0 only passes value. The tests use request 16
// to read the synchronisation counter, 17 to give the start counter (0 starts at once), 18 for
// standby and power source, and 19 for the role, 1 for the source and 2 for the waiting end. got
// may stay null when the answer's length does not matter.
bool Vendor(TSimRig& rig, UsbHandle h, uint8_t request, uint8_t dir, uint16_t value, void* data = nullptr,
            size_t length = 0, size_t* got = nullptr) {
  TVendorRequestBlock b{};
  b.Direction = dir;
  b.RequestType = 2;
  b.Request = request;
  b.Value = value;
  return rig.IoControl(h, kIoctlVendorRequest, &b, sizeof b, data, length, got);
}

// Wakes a read that is already blocked on the given pipe. It leaves no mark for a read that starts
// later, which is why ReadReady repeats it.
bool Abort(TSimRig& rig, UsbHandle h, uint32_t pipe) {
  return rig.IoControl(h, kIoctlAbortPipe, &pipe, 4, nullptr, 0, nullptr);
}

// Polls pred until it holds and gives up after 30 s of real time, so a lost reply fails the test
// instead of hanging it. pred is tried before the clock, so a condition that already holds returns
// true at once.
template <class F>
bool WaitFor(F pred) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::yield();
  }
  return true;
}

// Reads whatever is ready without blocking for long: a helper thread reads
// once and the pipe is aborted when nothing came.
Bytes ReadReady(TSimRig& rig, UsbHandle h, UsbHandle control = kInvalidUsbHandle, int waitMs = 30) {
  // The helper thread alone writes out, and it is read here only after the join; done is the one
  // variable both threads touch at the same time and so has to be atomic.
  Bytes out;
  std::atomic<bool> done{false};
  std::thread t([&] {
    Read(rig, h, out);
    done = true;
  });
  // Real time on purpose: under a FakeClock the program's time moves only when the test advances
  // it, and this wait would never end.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  while (!done && std::chrono::steady_clock::now() < end) std::this_thread::yield();
  // An abort only wakes a read already waiting: repeat it until the reader
  // (which may not have started its read yet) has returned.
  while (!done) {
    // Without a separate control handle the abort goes through the reading handle itself. The
    // tests that pass one open the same device a second time.
    Abort(rig, control == kInvalidUsbHandle ? h : control, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // An empty result means either that nothing came in the time given or that the read failed;
  // callers that must tell the two apart use Read directly.
  t.join();
  return out;
}

// One 32-byte record as Replies decodes it. Points and the answers to end and resync commands
// share this form; for the latter only the code and, after a resync, the second word are checked.
struct Reply {
  // second is the high part of the point index (index / 16128). It stays 0 for a Fenno analyzer,
  // whose payload begins where that word would be.
  uint16_t code, second;
  TComplex receiver, reference;
  // 0 for a normal reading, 0xFFFF when the analyzer lost synchronisation at this point.
  uint16_t mark;
};

// Cuts the bytes into 32-byte records; a shorter tail is ignored, so 77 bytes give two records.
// The kind of a record is not checked: temperature reports and end markers come out as replies
// too, and the caller has to go by the code.
std::vector<Reply> Replies(const Bytes& b, bool fenno = false) {
  std::vector<Reply> out;
  for (size_t at = 0; at + 32 <= b.size(); at += 32) {
    const uint8_t* p = b.data() + at;
    // Offset of the payload. Receiver, reference and mark follow at o, o + 8 and o + 16, so the
    // mark is at byte 20, or at byte 18 for a Fenno analyzer.
    const size_t o = fenno ? 2 : 4;
    out.push_back({SimGet16(p), fenno ? uint16_t(0) : SimGet16(p + 2),
                   TComplex(SimGetFloat(p + o), SimGetFloat(p + o + 4)),
                   TComplex(SimGetFloat(p + o + 8), SimGetFloat(p + o + 12)), SimGet16(p + o + 16)});
  }
  return out;
}

// The error box depends on the model only: two analyzers of the same model get the same errors and
// differ by serial and device under test. Tests keep the returned setup to compute the expected
// readings from its Errors.
TSimAnalyzerSetup Analyzer(int model, std::shared_ptr<const ISimOnePort> dut, uint32_t serial = 7) {
  TSimAnalyzerSetup s;
  s.Model = model;
  s.Serial = serial;
  s.Dut = std::move(dut);
  s.Errors = TSimErrorModel::Variant(model + 1);
  return s;
}

// Reads until `count` replies arrived (bounded, so a fault cannot hang).
std::vector<Reply> ReadReplies(TSimRig& rig, UsbHandle h, size_t count, bool fenno = false) {
  // The bytes are gathered before they are split, so a list may arrive over several transfers. The
  // result can be shorter than count after 30 s, and longer when a transfer brings more than was
  // asked for; callers must check the size before they index it.
  Bytes all;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (all.size() < count * 32 && std::chrono::steady_clock::now() < end) {
    const Bytes in = ReadReady(rig, h, kInvalidUsbHandle, 50);
    all.insert(all.end(), in.begin(), in.end());
  }
  return Replies(all, fenno);
}

// Error of a relative to b. The floor keeps a zero b from dividing by zero: any a of usable size
// then gives a huge error and the comparison fails.
double Rel(TComplex a, TComplex b) { return CAbs(a - b) / std::max(1e-30, CAbs(b)); }

// --- commands and readings ---------------------------------------------------

TEST(SimAnalyzer, PointIsAnsweredWithTheDutSeenThroughTheErrorBox) {
  TSimRig rig;
  const TSimAnalyzerSetup setup = Analyzer(0, SimShort());
  ASSERT_TRUE(rig.AddAnalyzer(0, setup));
  UsbHandle h = rig.Open("Ezusb-0");
  // Registers and timing get no reply of their own, so this list of four commands gives two: the
  // point and the end marker.
  ASSERT_TRUE(Write(rig, h, Join({RffcRegisters(true), Timing(0, 0x030A), RffcPoint(5), Cmd(kSimCmdEnd)})));
  const auto r = ReadReplies(rig, h, 2);
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].code, 5);
  EXPECT_EQ(r[0].second, 0);
  EXPECT_EQ(r[0].mark, 0);
  const auto t = setup.Errors.At(1000.0);
  // Dividing by the reference removes the incident wave, which leaves the reflection of the short
  // (-1) as seen through the error box at 1000 MHz. The limit of 1e-6 leaves room for readings
  // that travel as 4-byte floats.
  EXPECT_LT(Rel(r[0].receiver / r[0].reference, SimRawReflection(t, TComplex(-1, 0))), 1e-6);
  EXPECT_LT(Rel(r[0].reference, t.Incident), 1e-6);
  EXPECT_EQ(r[1].code, kSimCmdEnd);
  const TSimAnalyzerState st = rig.State(0);
  EXPECT_DOUBLE_EQ(st.LastStimulusMHz, 1000.0);
  EXPECT_DOUBLE_EQ(st.IFBandwidthHz, 10000.0);
  EXPECT_EQ(st.PointsMeasured, 1u);
  EXPECT_EQ(st.EndMarkers, 1u);
}

// 16128 is the first index that needs the high part: it comes back as code 0, second 1, while
// 16000 still fits the code alone. The four bands cover each multiplier once and x1 twice.
TEST(SimAnalyzer, PointIndexHighPartAndMultiplierBandsAreDecoded) {
  TSimRig rig;
  rig.AddAnalyzer(0, Analyzer(1, SimLoad()));
  UsbHandle h = rig.Open("Ezusb-0");
  struct Case {
    uint32_t index;
    uint8_t band;
    double mhz;
  } cases[] = {{16128, 46, 1000}, {16000, 50, 2000}, {3, 28, 3000}, {4, 45, 1000}};
  for (const Case& c : cases) {
    // One point per write, with its reply awaited, so that LastStimulusMHz belongs to this case
    // and not to a later one.
    ASSERT_TRUE(Write(rig, h, Join({RffcPoint(c.index, c.band)})));
    const auto r = ReadReplies(rig, h, 1);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].code, c.index % 16128);
    EXPECT_EQ(r[0].second, c.index / 16128);
    EXPECT_DOUBLE_EQ(rig.State(0).LastStimulusMHz, c.mhz) << c.index;
  }
}

// Works up from one setting, 35 x (100 + 1/2) / 2 = 1758.75 MHz. The tripler makes it 5276.25 MHz,
// and the low path divides the untripled value by 64, 27.48 MHz, although the tripler bit is still
// set.
TEST(SimAnalyzer, StwPointsUseTheReferencePathTriplerAndLowBand) {
  TSimRig rig;
  rig.AddAnalyzer(0, Analyzer(9, SimOpen()));
  UsbHandle h = rig.Open("Ezusb-0");
  Packet path = Cmd(kSimCmdAux);
  path[2] = 1;  // 35 MHz
  ASSERT_TRUE(Write(rig, h, Join({path, StwPoint(0, 100, 1, 2, 1, false, 0)})));
  // The reply itself is not checked; waiting for it makes sure the point was measured before the
  // state is read.
  ReadReplies(rig, h, 1);
  EXPECT_DOUBLE_EQ(rig.State(0).LastStimulusMHz, 35.0 * 100.5 / 2);
  ASSERT_TRUE(Write(rig, h, Join({StwPoint(1, 100, 1, 2, 1, false, 4)})));  // tripler
  ReadReplies(rig, h, 1);
  EXPECT_DOUBLE_EQ(rig.State(0).LastStimulusMHz, 3 * 35.0 * 100.5 / 2);
  ASSERT_TRUE(Write(rig, h, Join({StwPoint(2, 100, 1, 2, 1, true, 4)})));  // low path wins
  ReadReplies(rig, h, 1);
  EXPECT_DOUBLE_EQ(rig.State(0).LastStimulusMHz, 35.0 * 100.5 / 2 / 64);
}

TEST(SimAnalyzer, FennoRepliesCarryThePayloadTwoBytesEarlier) {
  TSimRig rig;
  const TSimAnalyzerSetup setup = Analyzer(2, SimOpen());
  rig.AddAnalyzer(0, setup);
  UsbHandle h = rig.Open("Ezusb-0");
  // The transfer synthesizer at 2000 MHz, the signal at 2100 MHz: 100 MHz.
  Packet aux = Cmd(kSimCmdAux);
  const Packet transfer = RffcPointAt(0, 2000.0, 38.4);
  // Bytes 2-11 of a point hold its synthesizer words up to the low fraction byte. The auxiliary
  // command takes the same block at bytes 16-25, so a normal point can serve as the template for
  // the transfer synthesizer.
  std::memcpy(aux.data() + 16, transfer.data() + 2, 10);
  ASSERT_TRUE(Write(rig, h, Join({aux, RffcPointAt(9, 2100.0, 38.4)})));
  const auto r = ReadReplies(rig, h, 1, true);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].code, 9);
  // The stimulus is the difference of two synthesizers with rounded fractions. 2100 MHz is exact
  // on 38.4 MHz, 2000 MHz is not, so the result is off by about a hertz; the limit is 100 Hz.
  EXPECT_NEAR(rig.State(0).LastStimulusMHz, 100.0, 1e-4);
  // Taken at the frequency the analyzer really reports, so the rounding of the fractions does not
  // enter the comparison of the readings.
  const auto t = setup.Errors.At(rig.State(0).LastStimulusMHz);
  EXPECT_LT(Rel(r[0].receiver / r[0].reference, SimRawReflection(t, TComplex(1, 0))), 1e-6);
}

TEST(SimAnalyzer, OnePortCalibrationOnTheRawReadingsRecoversTheDut) {
  TSimRig rig;
  const TSimAnalyzerSetup setup = Analyzer(0, SimOpen());
  rig.AddAnalyzer(0, setup);
  UsbHandle h = rig.Open("Ezusb-0");
  // Swaps the device first and then measures one point, so the reading belongs to the new device.
  // r.at(0) throws when no reply came, which fails the test instead of reading past an empty
  // vector.
  auto measure = [&](std::shared_ptr<const ISimOnePort> dut, double f) {
    rig.SetDut(0, std::move(dut));
    EXPECT_TRUE(Write(rig, h, Join({RffcPointAt(0, f)})));
    const auto r = ReadReplies(rig, h, 1);
    return r.at(0).receiver / r.at(0).reference;
  };
  const auto rlc = std::make_shared<TSimRlc>(20.0, 8e-9, 3e-12, false);
  for (double f : {30.0, 500.0, 1500.0, 5900.0}) {
    // Solve e00, e11 and the tracking from ideal open, short and load.
    const TComplex mo = measure(SimOpen(), f), ms = measure(SimShort(), f), ml = measure(SimLoad(), f);
    // An ideal load reflects nothing, so what is still read is the directivity term e00 alone.
    const TComplex e00 = ml;
    const TComplex one(1, 0);
    // mo - e00 = T / (1 - e11); ms - e00 = -T / (1 + e11)
    const TComplex a = mo - e00, b = ms - e00;
    // With a = T / (1 - e11) and b = -T / (1 + e11), the sum over the difference is e11 and T
    // cancels. For T = 1 and e11 = 0.2: a = 1.25, b = -0.8333, and 0.4167 / 2.0833 = 0.2; then tr
    // = 1.25 x 0.8 = 1.
    const TComplex e11 = (a + b) / (a - b);
    const TComplex tr = a * (one - e11);
    const TComplex m = measure(rlc, f);
    // Inverts m - e00 = T g / (1 - e11 g). With the same numbers and g = 0.5 the difference is 0.5
    // / 0.9 = 0.5556, and 0.5556 / (1 + 0.2 x 0.5556) gives 0.5 back.
    const TComplex g = (m - e00) / (tr + e11 * (m - e00));
    EXPECT_LT(CAbs(g - rlc->Reflection(f)), 2e-5) << f;
  }
}

TEST(SimAnalyzer, RlcAndTouchstoneLoadsGiveTheirReflection) {
  // (25 - 50) / (25 + 50) = -1/3. An L or C of 0 means the part is absent: taken literally, 0 F in
  // series would be an open circuit, and 0 H in parallel on the next line a short.
  EXPECT_LT(CAbs(TSimRlc(25, 0, 0, false).Reflection(100) - TComplex(-1.0 / 3, 0)), 1e-12);
  EXPECT_LT(CAbs(TSimRlc(100, 0, 0, true).Reflection(100) - TComplex(1.0 / 3, 0)), 1e-12);
  // 50 ohm in series with 1/(wC) = 50 ohm at 100 MHz: z = 1 - j.
  const double c = 1.0 / (2 * 3.14159265358979323846 * 100e6 * 50.0);
  // The last argument picks series (false) or parallel (true). With z = 1 - j the reflection (z -
  // 1) / (z + 1) is -j / (2 - j), the value expected below.
  const TComplex g = TSimRlc(50, 0, c, false).Reflection(100);
  EXPECT_LT(CAbs(g - TComplex(0, -1) / TComplex(2, -1)), 1e-12);

  TSimTouchstone ts;
  std::string why;
  ASSERT_TRUE(ts.Parse("! comment\n# MHz S RI R 50\n100 0.5 0\n200 0 0.5\n", 1, why)) << why;
  // Between two rows the real and imaginary parts are interpolated separately: halfway from (0.5,
  // 0) to (0, 0.5) lies (0.25, 0.25). Outside the table the nearest end row is held, as the next
  // two checks show.
  EXPECT_LT(CAbs(ts.Reflection(150) - TComplex(0.25, 0.25)), 1e-12);
  EXPECT_LT(CAbs(ts.Reflection(50) - TComplex(0.5, 0)), 1e-12);
  EXPECT_LT(CAbs(ts.Reflection(900) - TComplex(0, 0.5)), 1e-12);
  // A second Parse replaces the table of the first. This one is a two-port file in dB and degrees:
  // -6.0206 dB at 90 degrees is 0.5j, and -20 dB at 180 degrees is -0.1. The first value is
  // rounded in the text, hence its wider limit.
  ASSERT_TRUE(ts.Parse("# GHz S DB\n1 -6.0206 90 -3 0 -3 0 -20 180\n", 2, why)) << why;
  const auto s = ts.S(1000);
  EXPECT_LT(CAbs(s[0] - TComplex(0, 0.5)), 1e-4);
  EXPECT_NEAR(CAbs(s[1]), std::pow(10, -3.0 / 20), 1e-12);
  EXPECT_LT(CAbs(s[3] - TComplex(-0.1, 0)), 1e-12);
  // In turn: a value missing from a row, an unknown number format, falling frequencies, and text
  // that is not a number.
  for (const char* bad : {"# MHz S RI\n100 0.5\n", "# MHz S XY\n100 1 0\n", "100 1 0\n50 1 0\n", "# MHz S RI\n1e x 0\n"})
    EXPECT_FALSE(ts.Parse(bad, 1, why)) << bad;
}

TEST(SimAnalyzer, ReceivingAnalyzerMeasuresTheTransmissionFromTheRadiatingOne) {
  TSimRig rig;
  const TSimAnalyzerSetup a = Analyzer(0, SimOpen(), 1), b = Analyzer(0, SimOpen(), 2);
  rig.AddAnalyzer(0, a);
  rig.AddAnalyzer(1, b);
  // 6 dB of loss gives a transmission of about 0.5, the factor used in the magnitude check further
  // down.
  const auto thru = std::make_shared<TSimThru>(0.4e-9, 6.0);
  rig.ConnectTwoPort(0, 1, thru);
  UsbHandle h0 = rig.Open("Ezusb-0"), h1 = rig.Open("Ezusb-1");
  const double f = 1000.0;
  // Analyzer 0 radiates, analyzer 1 listens.
  ASSERT_TRUE(Write(rig, h0, Join({RffcRegisters(true), RffcPoint(0)})));
  // The same point on both ends forms one pass: the listener's reading is worked out from what the
  // other end radiates in that pass.
  ASSERT_TRUE(Write(rig, h1, Join({RffcRegisters(false), RffcPoint(0)})));
  const auto r0 = ReadReplies(rig, h0, 1), r1 = ReadReplies(rig, h1, 1);
  const auto t0 = a.Errors.At(f), t1 = b.Errors.At(f);
  const auto s = thru->S(f);
  // The listener radiates nothing, so its own reference is no measure of the incident wave; the
  // receiver of analyzer 1 is divided by the reference of analyzer 0.
  EXPECT_LT(Rel(r1[0].receiver / r0[0].reference, SimRawTransmission(t0, t1, s)), 1e-5);
  EXPECT_NEAR(CAbs(r1[0].receiver / r0[0].reference), CAbs(t0.Tracking) * 0.5, 0.05);
  // The radiating port sees the thru ended in the other analyzer's match.
  EXPECT_LT(Rel(r0[0].receiver / r0[0].reference, SimRawReflection(t0, SimInputReflection(s, t1.SourceMatch))),
            1e-5);
  // The other way round: port 2 drives.
  // Both close the pass; the next lists arrive listener first.
  ASSERT_TRUE(Write(rig, h0, Join({Cmd(kSimCmdEnd)})));
  // The end command closes a pass on each side. Both ends have to send it, or the next lists would
  // belong to different passes.
  ASSERT_TRUE(Write(rig, h1, Join({Cmd(kSimCmdEnd)})));
  ASSERT_EQ(ReadReplies(rig, h0, 1).size(), 1u);
  ASSERT_EQ(ReadReplies(rig, h1, 1).size(), 1u);
  ASSERT_TRUE(Write(rig, h0, Join({RffcRegisters(false), RffcPoint(1)})));
  EXPECT_EQ(rig.State(0).HeldCommands, 1u);  // waits to learn whether the other end radiates
  ASSERT_TRUE(Write(rig, h1, Join({RffcRegisters(true), RffcPoint(1)})));
  const auto q0 = ReadReplies(rig, h0, 1), q1 = ReadReplies(rig, h1, 1);
  ASSERT_EQ(q0.size(), 1u);
  ASSERT_EQ(q1.size(), 1u);
  // Seen from port 2 the thru has its ports swapped, so the four S-parameters are handed over in
  // reverse order and the error boxes change places.
  EXPECT_LT(Rel(q0[0].receiver / q1[0].reference, SimRawTransmission(t1, t0, {s[3], s[2], s[1], s[0]})), 1e-5);
  // Nothing radiates: the isolation floor only.
  ASSERT_TRUE(Write(rig, h0, Join({Cmd(kSimCmdEnd)})));
  ASSERT_TRUE(Write(rig, h1, Join({Cmd(kSimCmdEnd)})));
  ReadReplies(rig, h0, 1);
  ReadReplies(rig, h1, 1);
  ASSERT_TRUE(Write(rig, h0, Join({RffcRegisters(false), RffcPoint(2)})));
  ASSERT_TRUE(Write(rig, h1, Join({RffcRegisters(false), RffcPoint(2)})));
  const auto z0 = ReadReplies(rig, h0, 1);
  ASSERT_EQ(z0.size(), 1u);
  // The floor is small but not zero: below 1e-4 of the incident wave, and the next check makes
  // sure that some leakage is read.
  EXPECT_LT(CAbs(z0[0].receiver / t0.Incident), 1e-4);
  EXPECT_GT(CAbs(z0[0].receiver), 0.0);
}

namespace {

// Two analyzers joined by a lossless thru, both opened.
struct TJoinedPair {
  // Both analyzers are model 0 with equal error boxes, and the thru has neither delay nor loss.
  // What a listener hears is therefore strong, and a reading of mere leakage stands out clearly.
  TJoinedPair() {
    Rig.AddAnalyzer(0, Analyzer(0, SimOpen(), 1));
    Rig.AddAnalyzer(1, Analyzer(0, SimOpen(), 2));
    Rig.ConnectTwoPort(0, 1, std::make_shared<TSimThru>(0, 0));
    H0 = Rig.Open("Ezusb-0");
    H1 = Rig.Open("Ezusb-1");
  }
  TSimRig Rig;
  UsbHandle H0{}, H1{};
};

}  // namespace

// Walks analyzer 1 through three states: never used, initialised, in standby. Only in the second
// does the listening analyzer 0 hold its point.
TEST(SimAnalyzer, ListenerWaitsOnlyForAnOtherEndTheProgramUses) {
  TJoinedPair pair;
  TSimRig& rig = pair.Rig;
  const UsbHandle h0 = pair.H0, h1 = pair.H1;
  // Analyzer 1 was never initialised nor swept: a lone analyzer with its
  // signal off reads the isolation floor at once.
  ASSERT_TRUE(Write(rig, h0, Join({RffcRegisters(false), RffcPoint(0)})));
  auto r = ReadReplies(rig, h0, 1);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_LT(CAbs(r[0].receiver / r[0].reference), 0.1);
  // Once initialised it is one of the ports: the listener's next pass
  // waits for its list, here the radiating one.
  ASSERT_TRUE(Write(rig, h1, Join({Cmd(kSimCmdInit)})));
  // The end command in front closes the pass left open by the previous list; the point after it
  // opens a new one and is the single command held.
  ASSERT_TRUE(Write(rig, h0, Join({Cmd(kSimCmdEnd), RffcRegisters(false), RffcPoint(1)})));
  EXPECT_EQ(rig.State(0).HeldCommands, 1u);
  // Analyzer 1 sends an end command first as well, so both ends have closed the same number of
  // passes before this point.
  ASSERT_TRUE(Write(rig, h1, Join({Cmd(kSimCmdEnd), RffcRegisters(true), RffcPoint(1)})));
  // The first reply is the marker of the leading end command, so the point is r[1].
  r = ReadReplies(rig, h0, 2);
  ASSERT_EQ(r.size(), 2u);
  EXPECT_GT(CAbs(r[1].receiver / r[1].reference), 100.0);  // the thru's signal, not leakage
  // In standby it is out of the game again.
  size_t got = 0;
  uint8_t b = 0;
  // Value 1 of request 18 puts analyzer 1 in standby. The listener's next list must then be
  // answered without any list from the other end.
  ASSERT_TRUE(Vendor(rig, h1, 18, 1, 1, &b, 1, &got));
  ASSERT_TRUE(Write(rig, h0, Join({Cmd(kSimCmdEnd), RffcRegisters(false), RffcPoint(2)})));
  EXPECT_EQ(ReadReplies(rig, h0, 2).size(), 2u);
}

TEST(SimAnalyzer, ListsLostToAResyncDoNotShiftThePairingOfPasses) {
  TJoinedPair pair;
  TSimRig& rig = pair.Rig;
  const UsbHandle h0 = pair.H0, h1 = pair.H1;
  Packet resync = Cmd(kSimCmdResync);
  // True when the first reply holds the thru's signal. A listener's own reference is tiny, so a
  // heard signal gives a ratio above 100, while leakage alone stayed below 0.1 in the test above.
  // The point must therefore come first in the list.
  auto listened = [&](UsbHandle h, size_t n) {
    const auto r = ReadReplies(rig, h, n);
    return !r.empty() && CAbs(r.front().receiver / r.front().reference) > 100.0;
  };
  // Pass 0 complete on both ends: 1 radiates.
  ASSERT_TRUE(Write(rig, h0, Join({Cmd(kSimCmdInit)})));
  ASSERT_TRUE(Write(rig, h1, Join({Cmd(kSimCmdInit), RffcRegisters(true), RffcPoint(0), Cmd(kSimCmdEnd)})));
  ASSERT_TRUE(Write(rig, h0, Join({RffcRegisters(false), RffcPoint(0), Cmd(kSimCmdEnd)})));
  EXPECT_TRUE(listened(h0, 2));
  ReadReplies(rig, h1, 2);
  // A sweep stopped before analyzer 1 got its list: only 0 started.
  ASSERT_TRUE(Write(rig, h0, Join({RffcRegisters(false), RffcPoint(0), resync})));
  ASSERT_TRUE(Write(rig, h1, Join({resync})));
  ReadReplies(rig, h0, 1);
  ReadReplies(rig, h1, 1);
  // The next sweep: 0 listens, 1 radiates; then the other way round.
  for (int round = 0; round < 3; ++round) {
    // The listening list goes out first and has to wait for the radiating one. Each round has two
    // passes with the roles swapped, and three rounds would show a shift that only builds up
    // later.
    ASSERT_TRUE(Write(rig, h0, Join({RffcRegisters(false), RffcPoint(1), Cmd(kSimCmdEnd)})));
    ASSERT_TRUE(Write(rig, h1, Join({RffcRegisters(true), RffcPoint(1), Cmd(kSimCmdEnd)})));
    const auto r0 = ReadReplies(rig, h0, 2);
    ReadReplies(rig, h1, 2);
    ASSERT_EQ(r0.size(), 2u) << round;
    EXPECT_GT(CAbs(r0[0].receiver / r0[0].reference), 100.0) << round;
    ASSERT_TRUE(Write(rig, h1, Join({RffcRegisters(false), RffcPoint(2), Cmd(kSimCmdEnd)})));
    ASSERT_TRUE(Write(rig, h0, Join({RffcRegisters(true), RffcPoint(2), Cmd(kSimCmdEnd)})));
    const auto r1 = ReadReplies(rig, h1, 2);
    ReadReplies(rig, h0, 2);
    ASSERT_EQ(r1.size(), 2u) << round;
    EXPECT_GT(CAbs(r1[0].receiver / r1[0].reference), 100.0) << round;
  }
}

// The passes run apart while there is no link yet, so nothing can line them up at that time; the
// pairing has to come right when the two-port is connected.
TEST(SimAnalyzer, AnalyzersJoinedAfterTheirPassesDriftedApartPairAgain) {
  TSimRig rig;
  rig.AddAnalyzer(0, Analyzer(0, SimOpen(), 1));
  rig.AddAnalyzer(1, Analyzer(0, SimOpen(), 2));
  UsbHandle h0 = rig.Open("Ezusb-0"), h1 = rig.Open("Ezusb-1");
  // Not joined yet: a complete pass on both, then a sweep stopped after
  // analyzer 0 began its list and before analyzer 1 got its own.
  ASSERT_TRUE(Write(rig, h0, Join({Cmd(kSimCmdInit), RffcRegisters(false), RffcPoint(0), Cmd(kSimCmdEnd)})));
  ASSERT_TRUE(Write(rig, h1, Join({Cmd(kSimCmdInit), RffcRegisters(true), RffcPoint(0), Cmd(kSimCmdEnd)})));
  ReadReplies(rig, h0, 2);
  ReadReplies(rig, h1, 2);
  ASSERT_TRUE(Write(rig, h0, Join({RffcRegisters(false), RffcPoint(0), Cmd(kSimCmdResync)})));
  ASSERT_TRUE(Write(rig, h1, Join({Cmd(kSimCmdResync)})));
  ReadReplies(rig, h0, 1);
  ReadReplies(rig, h1, 1);
  // A switch joins them (a thru of a calibration module); the radiating
  // list arrives whole before the listening one.
  rig.ConnectTwoPort(0, 1, std::make_shared<TSimThru>(0, 0));
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(Write(rig, h1, Join({RffcRegisters(true), RffcPoint(1), Cmd(kSimCmdEnd)})));
    ASSERT_TRUE(Write(rig, h0, Join({RffcRegisters(false), RffcPoint(1), Cmd(kSimCmdEnd)})));
    const auto r0 = ReadReplies(rig, h0, 2);
    ReadReplies(rig, h1, 2);
    ASSERT_EQ(r0.size(), 2u) << round;
    EXPECT_GT(CAbs(r0[0].receiver / r0[0].reference), 100.0) << round;  // the thru's signal
  }
}

TEST(SimAnalyzer, StartRolesBeginTheSamePassOnBothEndsAfterADroppedList) {
  TJoinedPair pair;
  TSimRig& rig = pair.Rig;
  const UsbHandle h0 = pair.H0, h1 = pair.H1;
  // Gives the source role 1 and the other end role 2, then starts both. An ASSERT in here leaves
  // only the lambda; the test itself goes on, and a failure then shows in the later checks as
  // well.
  auto roles = [&](int source) {
    ASSERT_TRUE(Vendor(rig, source == 0 ? h0 : h1, 19, 0, 1));
    ASSERT_TRUE(Vendor(rig, source == 0 ? h1 : h0, 19, 0, 2));
    for (UsbHandle h : {h0, h1}) ASSERT_TRUE(Vendor(rig, h, 17, 0, 0));  // start at once
  };
  ASSERT_TRUE(Write(rig, h0, Join({Cmd(kSimCmdInit)})));
  ASSERT_TRUE(Write(rig, h1, Join({Cmd(kSimCmdInit)})));
  // A sweep stopped after analyzer 0 ran its whole (radiating) list and
  // before analyzer 1 got its own: 0 is one pass ahead.
  roles(0);
  // Three replies follow, for the point, the end marker and the resync. The resync comes after a
  // finished pass, so it has nothing left to drop and analyzer 0 stays one pass ahead.
  ASSERT_TRUE(Write(rig, h0, Join({RffcRegisters(true), RffcPoint(0), Cmd(kSimCmdEnd), Cmd(kSimCmdResync)})));
  ASSERT_TRUE(Write(rig, h1, Join({Cmd(kSimCmdResync)})));
  ReadReplies(rig, h0, 3);
  ReadReplies(rig, h1, 1);
  // Each next sweep: roles first, then the radiating list arrives whole
  // before the listening one, which hears it instead of waiting for a
  // pass the other end already made.
  for (int round = 0; round < 3; ++round) {
    // The source alternates 1, 0, 1, so the end that was ahead is first the listener and then the
    // source.
    const int source = round % 2 == 0 ? 1 : 0;
    const UsbHandle hs = source == 0 ? h0 : h1, hl = source == 0 ? h1 : h0;
    roles(source);
    ASSERT_TRUE(Write(rig, hs, Join({RffcRegisters(true), RffcPoint(1), Cmd(kSimCmdEnd)})));
    // All replies of the source are read before the listener gets its list. The radiating pass is
    // over by then, and the listener has to be paired with a finished pass.
    ASSERT_EQ(ReadReplies(rig, hs, 2).size(), 2u) << round;
    ASSERT_TRUE(Write(rig, hl, Join({RffcRegisters(false), RffcPoint(1), Cmd(kSimCmdEnd)})));
    const auto r = ReadReplies(rig, hl, 2);
    ASSERT_EQ(r.size(), 2u) << round;
    EXPECT_GT(CAbs(r[0].receiver / r[0].reference), 100.0) << round;  // the thru's signal
  }
}

TEST(SimAnalyzer, AStartCommandArrivingAfterTheRolesKeepsTheirPairing) {
  // The program sends the start command on connection through the writer
  // and the roles of the first sweep as control requests: on a busy host
  // the roles, and the other end's whole list, can come first.
  TJoinedPair pair;
  TSimRig& rig = pair.Rig;
  const UsbHandle h0 = pair.H0, h1 = pair.H1;
  ASSERT_TRUE(Write(rig, h0, Join({Cmd(kSimCmdInit)})));
  // The roles are given while analyzer 1 has not yet seen its start command, which comes in front
  // of its list further down. That late command must not undo the pairing the roles have set.
  ASSERT_TRUE(Vendor(rig, h0, 19, 0, 1));
  ASSERT_TRUE(Vendor(rig, h1, 19, 0, 2));
  for (UsbHandle h : {h0, h1}) ASSERT_TRUE(Vendor(rig, h, 17, 0, 0));
  ASSERT_TRUE(Write(rig, h0, Join({RffcRegisters(true), RffcPoint(0), Cmd(kSimCmdEnd)})));
  ASSERT_EQ(ReadReplies(rig, h0, 2).size(), 2u);
  // The listener's list is the same sweep: it hears that pass instead of
  // waiting for one the other end never makes.
  ASSERT_TRUE(Write(rig, h1, Join({Cmd(kSimCmdInit), RffcRegisters(false), RffcPoint(0), Cmd(kSimCmdEnd)})));
  // The start command gets no reply, so the point is r[0] and the end marker r[1].
  const auto r = ReadReplies(rig, h1, 2);
  ASSERT_EQ(r.size(), 2u);
  EXPECT_GT(CAbs(r[0].receiver / r[0].reference), 100.0);  // the thru's signal
}

TEST(SimAnalyzer, NoiseIsSeededAndOfTheRequestedSize) {
  // Builds a new rig for each run, so two runs with one seed pass through the same sequence of
  // random numbers from its beginning.
  auto run = [](uint64_t seed) {
    TSimRig rig;
    rig.SetNoise(1e-3, seed);
    rig.AddAnalyzer(0, Analyzer(0, SimLoad()));
    UsbHandle h = rig.Open("Ezusb-0");
    Bytes cmds;
    for (int i = 0; i < 400; ++i) {
      const Packet p = RffcPoint(static_cast<uint32_t>(i));
      cmds.insert(cmds.end(), p.begin(), p.end());
    }
    Write(rig, h, cmds);
    return ReadReplies(rig, h, 400);
  };
  const auto a = run(11), b = run(11), c = run(12);
  ASSERT_EQ(a.size(), 400u);
  double sum2 = 0, differ = 0;
  TSimRig ref;
  ref.AddAnalyzer(0, Analyzer(0, SimLoad()));
  // The noise-free receiver and reference at the same 1000 MHz that RffcPoint tunes to; the
  // deviations below are taken from them.
  const auto [r0, b0] = ref.Reading(0, 1000.0);
  for (size_t i = 0; i < a.size(); ++i) {
    EXPECT_TRUE(a[i].receiver == b[i].receiver);
    differ += a[i].receiver == c[i].receiver ? 0 : 1;
    const TComplex d = a[i].receiver - r0;
    sum2 += d.re * d.re + d.im * d.im;
  }
  // Nearly all of the 400 readings must differ between seeds; the few left over allow for values
  // that happen to round to the same float.
  EXPECT_GT(differ, 390);
  // Two components per reading give 800 samples, and dividing by the reference makes the result
  // relative, as SetNoise takes it. The spread of such an estimate is about 2.5 %, 2.5e-5 here, so
  // the limit of 2e-4 is wide.
  const double sigma = std::sqrt(sum2 / (2 * a.size())) / CAbs(b0);
  EXPECT_NEAR(sigma, 1e-3, 2e-4);
}

// Readings are kept by frequency and found again through the point index
// they came at last in the same role (radiating or listening). Whatever
// index a frequency comes at, in either role, after the table of readings
// was emptied (it holds 65536) and after a change of the device under
// test, every reply is, bit for bit, the one an analyzer that has kept
// nothing gives.
TEST(SimAnalyzer, KeptReadingsAnswerLikeAnAnalyzerThatKeptNothing) {
  using Points = std::vector<std::pair<uint32_t, double>>;
  // kAsItStands sends no registers command and leaves the signal as the previous list set it. On a
  // new rig that means radiating.
  enum Role { kAsItStands, kRadiating, kListening };
  const auto measure = [](TSimRig& rig, UsbHandle h, const Points& points, Role role) {
    Bytes cmds;
    if (role != kAsItStands) cmds = Join({RffcRegisters(role == kRadiating)});
    for (const auto& [index, f] : points) {
      const Packet p = RffcPointAt(index, f);
      cmds.insert(cmds.end(), p.begin(), p.end());
    }
    EXPECT_TRUE(Write(rig, h, cmds));
    return ReadReplies(rig, h, points.size());
  };
  // The yardstick: a rig built for this one call has no kept readings to answer from.
  const auto fresh = [&](std::shared_ptr<const ISimOnePort> dut, const Points& points, Role role) {
    TSimRig rig;
    rig.AddAnalyzer(0, Analyzer(0, std::move(dut)));
    return measure(rig, rig.Open("Ezusb-0"), points, role);
  };
  // Compares the bytes, not the values: == would take 0.0 and -0.0 for equal, which is weaker than
  // the promise of identical replies.
  const auto same = [](const Reply& a, const Reply& b) {
    return std::memcmp(&a.receiver, &b.receiver, sizeof a.receiver) == 0 &&
           std::memcmp(&a.reference, &b.reference, sizeof a.reference) == 0;
  };
  Points grid, reversed, other;
  // grid runs from 1000 to 1015.75 MHz. reversed has the same frequencies at mirrored indexes, so
  // index 0 now asks for 1015.75, and other has new frequencies at the old indexes. An index alone
  // must never decide which reading is returned.
  for (uint32_t i = 0; i < 64; ++i) {
    grid.push_back({i, 1000.0 + 0.25 * i});
    reversed.push_back({i, 1000.0 + 0.25 * (63 - i)});
    other.push_back({i, 3000.0 + 0.5 * i});
  }
  TSimRig rig;
  rig.AddAnalyzer(0, Analyzer(0, SimLoad()));
  const UsbHandle h = rig.Open("Ezusb-0");
  const auto first = measure(rig, h, grid, kAsItStands);  // radiating, as it starts
  ASSERT_EQ(first.size(), 64u);
  const auto expected = fresh(SimLoad(), grid, kAsItStands);
  ASSERT_EQ(expected.size(), 64u);

  struct Case {
    const char* what;
    // The cases run in order on the one rig and build on each other. The short set in the fifth
    // stays for the sixth and seventh, which is why their dut is SimShort too.
    std::function<void()> before;
    const Points* points;
    std::shared_ptr<const ISimOnePort> dut;
    Role role = kAsItStands;
  } cases[] = {
      {"the same grid again", [] {}, &grid, SimLoad()},
      {"the grid after the table was emptied",
       [&] {
         // More frequencies than the table holds, at other indexes, so
         // that the grid's indexes still point into the emptied table.
         Points many;
         // 66000 frequencies 1 kHz apart, far more than a step of the fraction, so they count as
         // different ones and exceed the 65536 entries. The indexes 64 to 1063 and the range from
         // 2000 MHz up avoid those of the grid.
         for (uint32_t k = 0; k < 66000; ++k) many.push_back({64 + k % 1000, 2000.0 + 0.001 * k});
         EXPECT_EQ(measure(rig, h, many, kAsItStands).size(), many.size());
       },
       &grid, SimLoad()},
      {"the grid the other way round", [] {}, &reversed, SimLoad()},
      {"other frequencies at the same indexes", [] {}, &other, SimLoad()},
      {"the grid on another device under test", [&] { rig.SetDut(0, SimShort()); }, &grid, SimShort()},
      {"the grid listening", [] {}, &grid, SimShort(), kListening},
      {"the grid radiating again", [] {}, &grid, SimShort(), kRadiating},
  };
  for (const Case& c : cases) {
    c.before();
    const auto got = measure(rig, h, *c.points, c.role);
    const auto want = fresh(c.dut, *c.points, c.role);
    // Both sizes are asserted before the loop, which indexes the two vectors side by side.
    ASSERT_EQ(got.size(), c.points->size()) << c.what;
    ASSERT_EQ(want.size(), c.points->size()) << c.what;
    for (size_t i = 0; i < got.size(); ++i) EXPECT_TRUE(same(got[i], want[i])) << c.what << ", point " << i;
  }
  // The first readings were the fresh ones too, and the device under test
  // and the role do show in them.
  const auto shortGrid = fresh(SimShort(), grid, kAsItStands);
  const auto listened = fresh(SimLoad(), grid, kListening);
  // Guards the comparisons above against proving nothing: if a changed device or role left the
  // readings the same, a wrongly kept reading would go unnoticed.
  for (size_t i = 0; i < 64; ++i) {
    EXPECT_TRUE(same(first[i], expected[i])) << i;
    EXPECT_FALSE(same(shortGrid[i], expected[i])) << i;
    EXPECT_FALSE(same(listened[i], expected[i])) << i;
  }
}

// --- control commands and vendor requests ----------------------------------

TEST(SimAnalyzer, ArmedListWaitsForTheExternalTrigger) {
  TSimRig rig;
  rig.AddAnalyzer(0, Analyzer(0, SimLoad()));
  // A second handle on the same analyzer, through which ReadReady aborts the pending read.
  UsbHandle h = rig.Open("Ezusb-0"), control = rig.Open("Ezusb-0");
  rig.InjectTrigger(0);  // an edge before the arming is lost
  ASSERT_TRUE(Write(rig, h, Join({Cmd(kSimCmdTriggerSetup), RffcPoint(0), RffcPoint(1), Cmd(kSimCmdEnd)})));
  EXPECT_TRUE(rig.State(0).Armed);
  // Both points and the end command are held. That nothing arrives below also shows that the edge
  // given before the arming was not remembered.
  EXPECT_EQ(rig.State(0).HeldCommands, 3u);
  EXPECT_TRUE(ReadReady(rig, h, control).empty());
  rig.InjectTrigger(0);
  const auto r = ReadReplies(rig, h, 3);
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[2].code, kSimCmdEnd);
  EXPECT_FALSE(rig.State(0).Armed);
}

TEST(SimAnalyzer, TriggerOnPointReleasesOnePointPerEdge) {
  TSimRig rig;
  rig.AddAnalyzer(0, Analyzer(7, SimLoad()));
  UsbHandle h = rig.Open("Ezusb-0"), control = rig.Open("Ezusb-0");
  Packet setup = Cmd(kSimCmdTriggerSetup);
  setup[2] = 1;  // on point
  // The delay counts tenths of a microsecond. The state keeps the code as sent, 25, not a time.
  setup[6] = 25;  // 2.5 us
  ASSERT_TRUE(Write(rig, h,
                    Join({setup, StwPoint(0, 50, 0, 2, 0, false, 0), StwPoint(1, 51, 0, 2, 0, false, 0),
                          Cmd(kSimCmdEnd)})));
  EXPECT_TRUE(rig.State(0).ArmedPerPoint);
  EXPECT_EQ(rig.State(0).TriggerDelayCode, 25);
  rig.InjectTrigger(0);
  // ReadReady and not ReadReplies: it takes whatever is there, so a second point let through by
  // the same edge would show in the size.
  auto r = Replies(ReadReady(rig, h, control));
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].code, 0);
  rig.InjectTrigger(0);
  // The second edge releases the last point, and the end command follows without an edge of its
  // own.
  r = ReadReplies(rig, h, 2);
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].code, 1);
  EXPECT_EQ(r[1].code, kSimCmdEnd);
}

TEST(SimAnalyzer, WaitingRoleHoldsTheListUntilTheStartCounter) {
  // The clock is declared before the rig and so outlives it: locals are destroyed in reverse
  // order.
  FakeClock clock(0);
  ScopedClock scoped(&clock);
  TSimRig rig;
  rig.SetSpeed(TSimSpeed::Realistic);
  rig.AddAnalyzer(0, Analyzer(7, SimLoad()));
  UsbHandle h = rig.Open("Ezusb-0"), control = rig.Open("Ezusb-0");
  clock.AdvanceMs(2100);
  // Filled with 0xAA so that a byte the request did not write would spoil the comparison. The
  // counter runs in milliseconds and wraps at 2048: 2100 ms reads as 52.
  uint8_t counter[2] = {0xAA, 0xAA};
  size_t got = 0;
  ASSERT_TRUE(Vendor(rig, control, 16, 1, 0, counter, 2, &got));
  EXPECT_EQ(got, 2u);
  EXPECT_EQ(SimGet16(counter), 2100 % 2048);
  ASSERT_TRUE(Vendor(rig, control, 19, 0, 2));
  EXPECT_EQ(rig.State(0).SyncRole, 2);
  ASSERT_TRUE(Write(rig, h, Join({StwPoint(0, 50, 0, 2, 0, false, 0), Cmd(kSimCmdEnd)})));
  clock.AdvanceMs(50);
  rig.Poke();
  EXPECT_TRUE(ReadReady(rig, h, control).empty());  // no start counter yet
  const uint16_t now = rig.SyncCounter();
  EXPECT_EQ(now, (2100 + 50) % 2048);
  // The counter stands at 102, so the start is set for 122. After 19 ms it is 121 and the list
  // still waits; 2 ms more bring 123, and a start already passed by 1 ms must still release it.
  ASSERT_TRUE(Vendor(rig, control, 17, 0, static_cast<uint16_t>(now + 20)));  // starts 20 ms later
  clock.AdvanceMs(19);
  rig.Poke();
  EXPECT_TRUE(ReadReady(rig, h, control).empty());
  clock.AdvanceMs(2);
  rig.Poke();
  const auto r = ReadReplies(rig, h, 2);
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[1].code, kSimCmdEnd);
  EXPECT_FALSE(rig.State(0).StartPending);  // the next list waits for a new start
  // Role 1 needs no start counter from outside, so the list runs without another request 17.
  ASSERT_TRUE(Vendor(rig, control, 19, 0, 1));
  ASSERT_TRUE(Write(rig, h, Join({Cmd(kSimCmdEnd)})));
  clock.AdvanceMs(1);
  EXPECT_EQ(ReadReplies(rig, h, 1).size(), 1u);  // its own start
}

TEST(SimAnalyzer, StandbyAndPowerSourceRequests) {
  TSimRig rig;
  TSimAnalyzerSetup nine = Analyzer(9, SimLoad());
  nine.Standby = true;
  nine.PowerCaps = 3;
  rig.AddAnalyzer(0, nine);
  rig.AddAnalyzer(1, Analyzer(1, SimLoad()));
  UsbHandle h9 = rig.Open("Ezusb-0"), h1 = rig.Open("Ezusb-1"), control = rig.Open("Ezusb-0");
  uint8_t b[4] = {9, 9, 9, 9};
  size_t got = 0;
  // Value 0 only asks. A model 9 analyzer answers three bytes: standby, the power capabilities
  // from the setup, and the power source in use. The 9s filled in beforehand show which bytes were
  // written.
  ASSERT_TRUE(Vendor(rig, h9, 18, 1, 0, b, 3, &got));
  EXPECT_EQ(got, 3u);
  EXPECT_EQ(b[0], 1);
  EXPECT_EQ(b[1], 3);
  EXPECT_EQ(b[2], 1);
  // In standby points are taken but not measured.
  ASSERT_TRUE(Write(rig, h9, Join({StwPoint(0, 50, 0, 2, 0, false, 0), Cmd(kSimCmdEnd)})));
  EXPECT_TRUE(ReadReady(rig, h9, control).empty());
  // Value 4 switches the power source, seen as 2 in the third byte. Below, value 2 ends the
  // standby, and value 1 begins it.
  ASSERT_TRUE(Vendor(rig, h9, 18, 1, 4, b, 3, &got));
  EXPECT_EQ(b[2], 2);
  ASSERT_TRUE(Vendor(rig, h9, 18, 1, 2, b, 3, &got));
  EXPECT_EQ(b[0], 0);
  EXPECT_FALSE(rig.State(0).Standby);
  ASSERT_TRUE(Write(rig, h9, Join({StwPoint(0, 50, 0, 2, 0, false, 0)})));
  // Exactly one reply: the point and the end command taken during standby are not answered
  // afterwards.
  EXPECT_EQ(ReadReplies(rig, h9, 1).size(), 1u);
  // Other models answer one byte.
  ASSERT_TRUE(Vendor(rig, h1, 18, 1, 1, b, 3, &got));
  EXPECT_EQ(got, 1u);
  EXPECT_EQ(b[0], 1);
  EXPECT_TRUE(rig.State(1).Standby);
}

TEST(SimAnalyzer, ControlCommandsAreKept) {
  TSimRig rig;
  rig.AddAnalyzer(0, Analyzer(9, SimLoad()));
  UsbHandle h = rig.Open("Ezusb-0");
  Packet ref = Cmd(kSimCmdReference);
  ref[2] = 1;
  Packet out = Cmd(kSimCmdTriggerOut);
  out[2] = 2;
  out[3] = 1;
  out[4] = 1;
  Packet sig = Cmd(kSimCmdRegisters);
  SimPut16(sig.data() + 2, 1);
  // Byte 7 holds bits 24-31 of a little-endian word at bytes 4-7, so 0x02 there is bit 25. Only
  // the signal is switched off by it; HeterodyneOn is expected to stay true.
  sig[7] = 0x02;  // ST3 bit 25: powered down
  ASSERT_TRUE(Write(rig, h, Join({Cmd(kSimCmdInit), ref, out, sig, Timing(200, 0xFF0A)})));
  // None of these commands is answered, so there is no reply to wait for; the state must already
  // be up to date when the write returns.
  const TSimAnalyzerState st = rig.State(0);
  EXPECT_EQ(st.InitCommands, 1u);
  EXPECT_EQ(st.ReferenceInput, 1);
  EXPECT_EQ(st.ReferenceOutput, 0);
  EXPECT_EQ(st.TriggerOut[0], 2);
  EXPECT_FALSE(st.SignalOn);
  EXPECT_TRUE(st.HeterodyneOn);
  EXPECT_EQ(st.DelayCode, 200);
  EXPECT_DOUBLE_EQ(st.IFBandwidthHz, 1.0);
}

TEST(SimAnalyzer, BusSyncRequestsAreAnsweredInOrOutOfSync) {
  TSimRig rig;
  rig.AddAnalyzer(0, Analyzer(1, SimLoad()));
  rig.AddAnalyzer(1, Analyzer(2, SimLoad()));
  // One request is to be answered as out of sync. Of the two sent together the first therefore has
  // status 1 and the second 0.
  rig.SetBusOutOfSync(0, 1);
  UsbHandle h = rig.Open("Ezusb-0"), hf = rig.Open("Ezusb-1");
  Packet req = Cmd(kSimCmdBusSync);
  req[2] = 1;
  ASSERT_TRUE(Write(rig, h, Join({req, req})));
  Bytes in;
  ASSERT_TRUE(Read(rig, h, in));
  // Both answers come in a single transfer, the second starting at byte 32.
  ASSERT_EQ(in.size(), 64u);
  EXPECT_EQ(SimGet16(in.data()), kSimReplyBusSync);
  EXPECT_EQ(in[4], 1);
  EXPECT_EQ(in[32 + 4], 0);
  ASSERT_TRUE(Write(rig, hf, Join({req})));
  ASSERT_TRUE(Read(rig, hf, in));
  EXPECT_EQ(SimGet16(in.data()), kSimReplyBusSync);  // Fenno: status at byte 2
}

// --- time ----------------------------------------------------------------------

TEST(SimAnalyzer, RealisticModePacesPointsByDelayAndIFBandwidth) {
  FakeClock clock(0);
  ScopedClock scoped(&clock);
  TSimRig rig;
  rig.SetSpeed(TSimSpeed::Realistic);
  rig.AddAnalyzer(0, Analyzer(0, SimLoad()));
  UsbHandle h = rig.Open("Ezusb-0"), control = rig.Open("Ezusb-0");
  // 1 kHz IF bandwidth (1 ms) plus 200 x 5 us: about 2 ms per point.
  ASSERT_TRUE(Write(rig, h, Join({Timing(200, 0x020A), RffcPoint(0), RffcPoint(1), RffcPoint(2), Cmd(kSimCmdEnd)})));
  EXPECT_TRUE(ReadReady(rig, h, control).empty());
  clock.AdvanceMs(2);
  auto r = Replies(ReadReady(rig, h, control));
  // A point takes 1 ms of measuring, 200 x 5 us of delay and a fixed 20 us, 2.02 ms in all. At
  // 2.00 ms nothing may come; the 30 us added next make it 2.03 ms.
  ASSERT_EQ(r.size(), 0u);  // 2.02 ms not reached
  clock.AdvanceNs(30000);
  r = Replies(ReadReady(rig, h, control));
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].code, 0);
  clock.AdvanceMs(10);
  r = Replies(ReadReady(rig, h, control));
  // At 12.03 ms the other two points, due at 4.04 and 6.06 ms, are ready together with the end
  // marker.
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[2].code, kSimCmdEnd);
}

TEST(SimAnalyzer, RealisticModeOnTheRealClockNeverAnswersEarly) {
  TSimRig rig;
  rig.SetSpeed(TSimSpeed::Realistic);
  rig.AddAnalyzer(0, Analyzer(0, SimLoad()));
  UsbHandle h = rig.Open("Ezusb-0");
  // 40 points of 10 us (100 kHz) + 20 us: 1.2 ms in all.
  Bytes cmds = Join({Timing(0, 0x040A)});
  for (int i = 0; i < 40; ++i) {
    const Packet p = RffcPoint(static_cast<uint32_t>(i));
    cmds.insert(cmds.end(), p.begin(), p.end());
  }
  // Taken before the write, so the span covers the whole list. Only a lower limit is checked: a
  // busy host may answer late, but the 40 x 30 us must have passed.
  const auto t0 = std::chrono::steady_clock::now();
  ASSERT_TRUE(Write(rig, h, cmds));
  const auto r = ReadReplies(rig, h, 40);
  const auto took = std::chrono::steady_clock::now() - t0;
  ASSERT_EQ(r.size(), 40u);
  EXPECT_EQ(r.back().code, 39);
  EXPECT_GE(took, std::chrono::microseconds(1200));
}

TEST(SimAnalyzer, TemperatureIsReportedAboutOnceASecond) {
  FakeClock clock(0);
  ScopedClock scoped(&clock);
  TSimRig rig;
  rig.SetTemperatureReports(true);
  TSimAnalyzerSetup s = Analyzer(0, SimLoad());
  s.TemperatureC = 25.5;
  rig.AddAnalyzer(0, s);
  TSimAnalyzerSetup f = Analyzer(2, SimLoad());
  f.TemperatureC = -0.25;
  rig.AddAnalyzer(1, f);
  UsbHandle h = rig.Open("Ezusb-0"), control = rig.Open("Ezusb-0");
  UsbHandle hf = rig.Open("Ezusb-1"), controlF = rig.Open("Ezusb-1");
  // The first report is due a full second after the start: nothing at 999 ms, one at 1000 ms, and
  // none again until another second has passed.
  clock.AdvanceMs(999);
  EXPECT_TRUE(ReadReady(rig, h, control).empty());
  clock.AdvanceMs(1);
  Bytes in = ReadReady(rig, h, control);
  ASSERT_EQ(in.size(), 32u);
  EXPECT_EQ(SimGet16(in.data()), kSimReplyTemperature);
  // The temperature is sent high byte first in 1/256 degree: 25.5 x 256 = 6528 = 0x1980. The Fenno
  // value below is in two's complement, -0.25 x 256 = -64 = 0xFFC0.
  EXPECT_EQ(in[4], 0x19);
  EXPECT_EQ(in[5], 0x80);
  EXPECT_TRUE(ReadReady(rig, h, control).empty());
  in = ReadReady(rig, hf, controlF);
  ASSERT_EQ(in.size(), 32u);
  EXPECT_EQ(in[2], 0xFF);  // Fenno: two bytes earlier
  EXPECT_EQ(in[3], 0xC0);
  clock.AdvanceMs(1000);
  EXPECT_EQ(ReadReady(rig, h, control).size(), 32u);
}

// --- faults ------------------------------------------------------------------

TEST(SimAnalyzer, LostSynchronisationMarksTheChosenReply) {
  TSimRig rig;
  rig.AddAnalyzer(0, Analyzer(0, SimLoad()));
  rig.AddAnalyzer(1, Analyzer(2, SimLoad()));
  // The number counts the good replies before the fault: with 2 the third reply is marked, with 0
  // the very first. Only that one reply carries the mark, and measuring goes on after it.
  rig.LoseSyncAfter(0, 2);
  rig.LoseSyncAfter(1, 0);
  UsbHandle h = rig.Open("Ezusb-0"), hf = rig.Open("Ezusb-1");
  ASSERT_TRUE(Write(rig, h, Join({RffcPoint(0), RffcPoint(1), RffcPoint(2), RffcPoint(3), Cmd(kSimCmdEnd)})));
  const auto r = ReadReplies(rig, h, 5);
  ASSERT_EQ(r.size(), 5u);
  for (size_t i = 0; i < r.size(); ++i) EXPECT_EQ(r[i].mark, i == 2 ? 0xFFFF : 0) << i;
  ASSERT_TRUE(Write(rig, hf, Join({RffcPoint(0), RffcPoint(1)})));
  Bytes in;
  // Read raw to check the place of the mark in a Fenno record: byte 18 of the first reply and byte
  // 50 of the second.
  ASSERT_TRUE(Read(rig, hf, in));
  ASSERT_EQ(in.size(), 64u);
  EXPECT_EQ(SimGet16(in.data() + 18), 0xFFFF);  // lands at bytes 20-21 of the record
  EXPECT_EQ(SimGet16(in.data() + 32 + 18), 0);
}

TEST(SimAnalyzer, UnplugAfterDeliveredPointsFailsTheNextRead) {
  // Delivers events still pending from earlier tests before the subscription exists, so that
  // seen[0] can only come from this test.
  ProcessDeviceEvents();
  std::vector<std::pair<TDeviceEvent, std::string>> seen;
  TDeviceEventSubscription sub([&](TDeviceEvent e, const std::string& n) { seen.emplace_back(e, n); });
  TSimRig rig;
  rig.AddAnalyzer(0, Analyzer(0, SimLoad()));
  rig.UnplugAfterPoints(0, 3);
  UsbHandle h = rig.Open("Ezusb-0");
  Bytes cmds;
  for (int i = 0; i < 10; ++i) {
    const Packet p = RffcPoint(static_cast<uint32_t>(i));
    cmds.insert(cmds.end(), p.begin(), p.end());
  }
  // All ten commands are accepted although the device goes after three replies. The fault shows on
  // the reading side: 96 bytes first, then a failed read.
  ASSERT_TRUE(Write(rig, h, cmds));
  Bytes in;
  ASSERT_TRUE(Read(rig, h, in));
  EXPECT_EQ(in.size(), 3u * 32);
  EXPECT_FALSE(Read(rig, h, in));
  EXPECT_FALSE(rig.Present(0));
  EXPECT_EQ(rig.Open("Ezusb-0"), kInvalidUsbHandle);
  ProcessDeviceEvents();
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen[0], std::make_pair(TDeviceEvent::Removal, std::string("Ezusb-0")));
  rig.Replug(0);
  // The device must be opened again after it returns; the test does not go on with the old handle.
  UsbHandle again = rig.Open("Ezusb-0");
  ASSERT_TRUE(Write(rig, again, Join({RffcPoint(0)})));
  EXPECT_EQ(ReadReplies(rig, again, 1).size(), 1u);  // a fresh start, no fault left
}

TEST(SimAnalyzer, StalledAnalyzerTakesCommandsButAnswersNothing) {
  TSimRig rig;
  rig.AddAnalyzer(0, Analyzer(0, SimLoad()));
  UsbHandle h = rig.Open("Ezusb-0"), control = rig.Open("Ezusb-0");
  rig.SetMeasureStall(0, true);
  ASSERT_TRUE(Write(rig, h, Join({RffcPoint(0), Cmd(kSimCmdEnd)})));
  EXPECT_TRUE(ReadReady(rig, h, control).empty());
  // Commands taken during a stall are held, not dropped: once the stall ends both are answered.
  EXPECT_EQ(rig.State(0).HeldCommands, 2u);
  rig.SetMeasureStall(0, false);
  EXPECT_EQ(ReadReplies(rig, h, 2).size(), 2u);
}

TEST(SimAnalyzer, GarbageIsDeliveredAsIs) {
  TSimRig rig;
  rig.AddAnalyzer(0, Analyzer(0, SimLoad()));
  UsbHandle h = rig.Open("Ezusb-0");
  // 77 bytes are two records and 13 bytes over, so a reader sees a transfer that does not end on a
  // record. The last number is the seed.
  rig.QueueGarbage(0, 77, 5);
  Bytes in;
  ASSERT_TRUE(Read(rig, h, in));
  EXPECT_EQ(in.size(), 77u);
  TSimRig other;
  // Another kind of setup with the same length and seed: the bytes must depend on those two alone.
  other.AddAnalyzer(0, 0, false, 1);
  other.QueueGarbage(0, 77, 5);
  UsbHandle h2 = other.Open("Ezusb-0");
  Bytes in2;
  ASSERT_TRUE(Read(other, h2, in2));
  EXPECT_EQ(in, in2);
}

TEST(SimAnalyzer, ResyncDropsWhatWasNotMeasuredYet) {
  FakeClock clock(0);
  ScopedClock scoped(&clock);
  TSimRig rig;
  rig.SetSpeed(TSimSpeed::Realistic);
  rig.AddAnalyzer(0, Analyzer(0, SimLoad()));
  UsbHandle h = rig.Open("Ezusb-0"), control = rig.Open("Ezusb-0");
  // 10 ms per point (100 Hz).
  ASSERT_TRUE(Write(rig, h, Join({Timing(0, 0x010A), RffcPoint(0), RffcPoint(1), RffcPoint(2), Cmd(kSimCmdEnd)})));
  // The first point is done at about 10 ms and the second would be at about 20 ms, so at 15 ms one
  // reading exists and three commands are still waiting.
  clock.AdvanceMs(15);
  Packet resync = Cmd(kSimCmdResync);
  SimPut16(resync.data() + 2, 7);
  ASSERT_TRUE(Write(rig, h, Join({resync})));
  const auto r = Replies(ReadReady(rig, h, control));
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].code, 0);
  EXPECT_EQ(r[1].code, kSimCmdResync);
  // The 7 sent in the command is not echoed; the second word of the answer is 0.
  EXPECT_EQ(r[1].second, 0);
  clock.AdvanceMs(100);
  EXPECT_TRUE(ReadReady(rig, h, control).empty());
  EXPECT_EQ(rig.State(0).HeldCommands, 0u);
}

// --- the rig description ------------------------------------------------------

TEST(SimRigConfig, FileDescribesAnalyzersDutsAndLinks) {
  ovra::test::TempDir dir;
  {
    // The inner block closes the file, so its content is on disk before the parser opens it.
    std::ofstream f(dir.File("fixture.s1p"));
    f << "# MHz S RI R 50\n10 0.2 0.1\n10000 0.2 0.1\n";
  }
  // The second analyzer shows that several keys may share a line, separated by blanks.
  const std::string text =
      "; a three-analyzer bench\n"
      "[Rig]\nSpeed=Realistic\nNoise=0.0001\nSeed=9\nTemperatureReports=0\n"
      "[Analyzer 0]\nModel=1\nSerial=4242\nDut=Short\nTemperature=40.25\n"
      "[Analyzer 1]\nModel=1  Dut=RLC  R=75 L=0 C=0 Topology=Parallel\nErrorVariant=3 DirectivityDb=-40\n"
      "[Analyzer 2]\nModel=1\nBoot=1\nDut=File\nFile=fixture.s1p\n"
      "[Link 0]\nA=1\nB=2\nKind=Thru\nDelay=1e-10\nLossDb=1\n";
  TSimRigConfig cfg;
  std::string why;
  // The folder passed along is where a relative File= is looked up.
  ASSERT_TRUE(ParseSimRigConfig(text, dir.Path(), cfg, why)) << why;
  EXPECT_EQ(cfg.Speed, TSimSpeed::Realistic);
  EXPECT_DOUBLE_EQ(cfg.Noise, 1e-4);
  EXPECT_EQ(cfg.Seed, 9u);
  EXPECT_FALSE(cfg.TemperatureReports);
  ASSERT_EQ(cfg.Analyzers.size(), 3u);
  EXPECT_EQ(cfg.Analyzers[0].Setup.Serial, 4242u);
  EXPECT_DOUBLE_EQ(cfg.Analyzers[0].Setup.TemperatureC, 40.25);
  EXPECT_LT(CAbs(cfg.Analyzers[0].Setup.Dut->Reflection(100) - TComplex(-1, 0)), 1e-12);
  // 75 ohm in parallel with absent L and C: (75 - 50) / (75 + 50) = 0.2.
  EXPECT_LT(CAbs(cfg.Analyzers[1].Setup.Dut->Reflection(100) - TComplex(0.2, 0)), 1e-12);
  // A single error term given in the text replaces that of the chosen variant; the source match is
  // still that of variant 3.
  EXPECT_DOUBLE_EQ(cfg.Analyzers[1].Setup.Errors.DirectivityDb, -40.0);
  EXPECT_EQ(cfg.Analyzers[1].Setup.Errors.SourceMatchDb, TSimErrorModel::Variant(3).SourceMatchDb);
  EXPECT_TRUE(cfg.Analyzers[2].Setup.Boot);
  EXPECT_LT(CAbs(cfg.Analyzers[2].Setup.Dut->Reflection(500) - TComplex(0.2, 0.1)), 1e-12);
  ASSERT_EQ(cfg.Links.size(), 1u);

  auto rig = MakeSimRig(cfg);
  EXPECT_TRUE(rig->Present(0));
  EXPECT_FALSE(rig->Running(2));
  EXPECT_EQ(rig->Speed(), TSimSpeed::Realistic);
  // The serial number lies in memory low byte first: 4242 = 0x1092, so 92 10 00 00.
  EXPECT_EQ(rig->ReadMemory(0, 4096 + 5, 4), (Bytes{0x92, 0x10, 0, 0}));

  {
    std::ofstream f(dir.File("rig.ini"));
    f << text;
  }
  TSimRigConfig fromFile;
  ASSERT_TRUE(LoadSimRigConfig(dir.File("rig.ini"), fromFile, why)) << why;
  EXPECT_EQ(fromFile.Analyzers.size(), 3u);
  auto installed = InstallSimulatorFromFile(dir.File("rig.ini"), why);
  ASSERT_TRUE(installed) << why;
  EXPECT_EQ(GetUsbDriver(), installed);
  // Takes the simulator out again, so the last check proves that a failed installation leaves no
  // driver behind, and later tests start without one.
  InstallSimulator(nullptr);
  EXPECT_FALSE(InstallSimulatorFromFile(dir.File("missing.ini"), why));
  EXPECT_FALSE(why.empty());
  EXPECT_EQ(GetUsbDriver(), nullptr);
}

TEST(SimRigConfig, BadDescriptionsNameTheLine) {
  struct Case {
    const char* text;
    // A fault that can be seen in one line is reported there. One that shows only when a section
    // is complete, such as a missing file name or an unusable value for the chosen device, is
    // reported at the section's heading.
    const char* line;
  } cases[] = {
      {"[Rig]\nSpeed=Slow\n", "line 2"},
      {"Model=1\n", "line 1"},
      {"[Analyzer 17]\n", "line 1"},
      {"[Analyzer 0]\nModel=10\n", "line 2"},
      {"[Analyzer 0]\nModel=1\n[Analyzer 0]\n", "line 3"},
      {"[Analyzer 0]\nColour=red\n", "line 2"},
      {"[Analyzer 0]\nDut=File\n", "line 1"},
      {"[Analyzer 0]\nDut=File\nFile=missing.s1p\n", "line 1"},
      {"[Analyzer 0]\nDut=RLC\nTopology=Star\n", "line 1"},
      {"[Link 0]\nA=1\nB=1\n", "line 1"},
      {"[Rig]\nNoise=1,5\n", "line 2"},
      {"[Widgets]\n", "line 1"},
      {"[Analyzer 0]\nSerial\n", "line 2"},
      {"[Rig]\nWatch=2\n", "line 2"},
  };
  for (const Case& c : cases) {
    TSimRigConfig cfg;
    std::string why;
    EXPECT_FALSE(ParseSimRigConfig(c.text, "", cfg, why)) << c.text;
    // rfind with position 0 matches only at the very start, so the message has to begin with the
    // line number.
    EXPECT_EQ(why.rfind(c.line, 0), 0u) << c.text << " -> " << why;
  }
}

TEST(SimRigConfig, AWatchedFileSwapsDevicesAndLinksBeforeTheNextCommands) {
  ovra::test::TempDir dir;
  const std::string file = dir.File("rig.ini");
  const std::string head = "[Rig]\nWatch=1\n[Analyzer 0]\nModel=0\n";
  // The file is replaced as a test outside the program replaces it: a new
  // file renamed over the old one.
  auto replace = [&](const std::string& text) {
    ovra::test::WriteFileBytes(file + ".new", text);
    ASSERT_EQ(std::rename((file + ".new").c_str(), file.c_str()), 0);
  };
  replace(head + "Dut=Open\n[Analyzer 1]\nModel=0\nDut=Load\n");
  std::string why;
  auto rig = InstallSimulatorFromFile(file, why);
  ASSERT_TRUE(rig) << why;
  // Only the global driver is removed; the rig lives on through the returned pointer, and the test
  // calls it directly.
  InstallSimulator(nullptr);
  const UsbHandle h = rig->Open("Ezusb-0");
  const Bytes list = Join({RffcRegisters(true), Timing(0, 0x030A), RffcPoint(5), Cmd(kSimCmdEnd)});
  // What a rig built from a text reads at 1000 MHz on both analyzers.
  auto readings = [](TSimRig& r) {
    return std::vector<TComplex>{r.Reading(0, 1000).first, r.Reading(1, 1000).first};
  };
  // The yardstick for a step: a rig newly built from the text alone, which has never been switched
  // over.
  auto built = [&](const std::string& text) {
    TSimRigConfig cfg;
    std::string err;
    EXPECT_TRUE(ParseSimRigConfig(text, dir.Path(), cfg, err)) << err;
    return readings(*MakeSimRig(cfg));
  };
  const std::vector<TComplex> first = readings(*rig);
  // The steps build on each other. After an unusable text the rig must read like the step before
  // it, and the last step keeps the short that the third step put on analyzer 1.
  struct Step {
    const char* text;  // after the head; nullptr: a text that cannot be used
    const char* as;    // the rig it then reads like
    bool changes;      // whether the readings change
  } steps[] = {
      {"Dut=Short\n[Analyzer 1]\nModel=0\nDut=Open\n", "Dut=Short\n[Analyzer 1]\nModel=0\nDut=Open\n", true},
      // A thru between the two, then the thru taken out again.
      {"[Analyzer 1]\nModel=0\n[Link 0]\nA=0 B=1 Kind=Thru LossDb=3\n",
       "[Analyzer 1]\nModel=0\n[Link 0]\nA=0 B=1 Kind=Thru LossDb=3\n", true},
      {"Dut=Load\n[Analyzer 1]\nModel=0\nDut=Short\n", "Dut=Load\n[Analyzer 1]\nModel=0\nDut=Short\n", true},
      // Unusable: the rig stays as it was.
      {"Dut=Open\nColour=red\n", "Dut=Load\n[Analyzer 1]\nModel=0\nDut=Short\n", false},
      // Only the devices: another model in the text is not applied, an
      // analyzer the text leaves out keeps its device.
      {"Model=3\nDut=RLC R=20 L=0 C=0\n", "Dut=RLC R=20 L=0 C=0\n[Analyzer 1]\nModel=0\nDut=Short\n", true},
  };
  for (const Step& st : steps) {
    const std::vector<TComplex> before = readings(*rig);
    replace(head + st.text);
    // Nothing changes until the analyzers take commands.
    EXPECT_EQ(readings(*rig), before) << st.text;
    // Taking commands is what makes the rig look at the file again; which list is sent does not
    // matter.
    ASSERT_TRUE(Write(*rig, h, list));
    const std::vector<TComplex> now = readings(*rig), want = built(head + st.as);
    for (size_t i = 0; i < now.size(); ++i) EXPECT_LT(CAbs(now[i] - want[i]), 1e-12) << st.text << i;
    // Makes sure the step really tests something: a change that left the readings as they were
    // would also pass the comparison above.
    EXPECT_EQ(now != before, st.changes) << st.text;
  }
  EXPECT_NE(readings(*rig), first);
  // The last text asked for model 3, yet the analyzer keeps the model it was built with.
  EXPECT_EQ(rig->ModelRow(0), 0);
  rig->Close(h);
  // Without Watch=1 the file is read once.
  replace("[Analyzer 0]\nDut=Open\n");
  auto still = InstallSimulatorFromFile(file, why);
  ASSERT_TRUE(still) << why;
  InstallSimulator(nullptr);
  const UsbHandle h2 = still->Open("Ezusb-0");
  replace("[Analyzer 0]\nDut=Short\n");
  ASSERT_TRUE(Write(*still, h2, list));
  // The short written after the installation has no effect even though commands were taken: the
  // rig still reads as with the open.
  EXPECT_LT(CAbs(still->Reading(0, 1000).first - built("[Analyzer 0]\nDut=Open\n")[0]), 1e-12);
  still->Close(h2);
}

// --- threads -------------------------------------------------------------------

TEST(SimAnalyzer, ReaderWriterAndControlCallsRunTogether) {
  TSimRig rig;
  rig.SetNoise(1e-4, 3);
  rig.SetTemperatureReports(true);
  rig.AddAnalyzer(0, Analyzer(0, SimLoad()));
  rig.AddAnalyzer(1, Analyzer(0, SimOpen()));
  rig.ConnectTwoPort(0, 1, std::make_shared<TSimThru>(1e-10, 1));
  std::atomic<bool> stop{false};
  std::atomic<uint64_t> points{0};
  std::vector<std::thread> threads;
  for (int dev = 0; dev < 2; ++dev) {
    // Separate handles for reading and writing. They are captured by value because both variables
    // end with each turn of the loop, while the threads run on.
    UsbHandle rh = rig.Open("Ezusb-" + std::to_string(dev));
    UsbHandle wh = rig.Open("Ezusb-" + std::to_string(dev));
    threads.emplace_back([&, rh] {
      Bytes in;
      while (!stop) {
        if (Read(rig, rh, in))
          for (const Reply& r : Replies(in)) points += r.code <= kSimMaxPointCode ? 1 : 0;
      }
    });
    threads.emplace_back([&, wh, dev] {
      for (int i = 0; i < 200; ++i) {
        // In list i the analyzer dev == i % 2 radiates and the other listens, so the roles swap
        // from list to list while both writers run at their own pace.
        Bytes cmds = Join({RffcRegisters(dev == i % 2)});
        for (int p = 0; p < 20; ++p) {
          const Packet pt = RffcPoint(static_cast<uint32_t>(p));
          cmds.insert(cmds.end(), pt.begin(), pt.end());
        }
        Write(rig, wh, cmds);
      }
    });
  }
  UsbHandle control = rig.Open("Ezusb-0");
  // Control requests, a change of device, state queries and triggers fall between the lists of
  // both analyzers. None of them may lose or repeat a point.
  for (int i = 0; i < 300; ++i) {
    uint8_t b[3];
    Vendor(rig, control, 16, 1, 0, b, 2);
    Vendor(rig, control, 19, 0, 1);
    Vendor(rig, control, 18, 1, 0, b, 1);
    rig.SetDut(1, i % 2 ? SimShort() : SimLoad());
    (void)rig.State(i % 2);
    rig.InjectTriggerAll();
  }
  // 2 analyzers x 200 lists x 20 points = 8000. The test for equality fails on a lost point, and
  // on an extra one once the count has gone past.
  ASSERT_TRUE(WaitFor([&] { return points.load() == 2u * 200 * 20; }));
  // Set before the aborts: a reader woken while stop is still false would simply begin another
  // read.
  stop = true;
  Abort(rig, control, 0);
  Abort(rig, rig.Open("Ezusb-1"), 0);
  for (auto& t : threads) t.join();
}

}  // namespace
