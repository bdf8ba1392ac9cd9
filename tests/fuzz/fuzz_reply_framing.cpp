// The reader thread's framing of bulk reads into reply packets, in both
// layouts, with resynchronisation.
//
// Input: one byte (bit 0: the layout with the payload two bytes earlier),
// then steps: a byte whose low bit asks for a resync (a new resync number,
// queue emptied, replies dropped until the echo of that number), then a
// 16-bit length (at most one transfer of 4096 bytes) and that many bytes
// of one read. Properties:
// - every whole 32-byte packet of a read becomes one reply unless a resync
//   is pending; a trailing part of a packet is dropped;
// - a resync ends exactly at the packet that echoes its number;
// - a reply holds the packet's code and payload at their places and zeros
//   elsewhere; the queue never holds more than the packets read.
#include <array>
#include <cstring>
#include <deque>
#include <string>

#include "FuzzSupport.h"
#include "hardware/ScannerThreads.h"

namespace {

using ovra::fuzz::TInput;

uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// The reply a packet must give.
TReply Expected(const uint8_t* p, bool fenno) {
  TReply r;
  if (fenno) {
    r.Bytes[0] = p[0];
    r.Bytes[1] = p[1];
    std::memcpy(r.Bytes.data() + 4, p + 2, 18);
  } else {
    std::memcpy(r.Bytes.data(), p, 22);
  }
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TInput in(data, size);
  const bool fenno = in.Byte() & 1;
  // A reader that is never started: only its framing runs. Its first
  // resync number is 1.
  TInThread t(fenno ? "Ezusb-1" : "Ezusb-0", ovra::platform::TWindowRef(), 1, fenno);
  FUZZ_CHECK(!t.IsResyncPending());

  std::deque<TReply> expected;
  bool waiting = false;
  uint16_t number = 0;
  size_t packetsRead = 0;
  while (in.Left() > 0) {
    if (in.Byte() & 1) {
      number = t.NewResyncNumber();
      waiting = true;
      expected.clear();
    }
    const size_t length = in.U16() % (kTransferSize + 1);
    const std::string_view read = in.Take(length);
    const auto* bytes = reinterpret_cast<const uint8_t*>(read.data());
    {
      std::lock_guard<ovra::platform::TCriticalSection> lock(t.Lock);
      if (fenno)
        t.ParseFennoPackets(bytes, read.size());
      else
        t.ParsePackets(bytes, read.size());
    }
    for (size_t k = 0; k + 32 <= read.size(); k += 32) {
      const uint8_t* p = bytes + k;
      ++packetsRead;
      if (waiting) {
        if (U16(p) == kResyncCode && U16(p + (fenno ? 2 : 4)) == number) waiting = false;
        continue;
      }
      expected.push_back(Expected(p, fenno));
    }
    FUZZ_CHECK(t.IsResyncPending() == waiting);
    std::lock_guard<ovra::platform::TCriticalSection> lock(t.Lock);
    FUZZ_CHECK(t.Queue.size() == expected.size() && t.Queue.size() <= packetsRead);
    for (size_t k = 0; k < expected.size(); ++k) FUZZ_CHECK(t.Queue[k].Bytes == expected[k].Bytes);
  }
  return 0;
}

void OvraFuzzWriteSeeds(const std::string& folder) {
  // Reads of replies as the simulated analyzer frames them: a few packets,
  // a partial packet, and a resync with its echo among stale replies.
  auto packet = [](uint16_t code, uint16_t second, uint8_t fill) {
    std::string p(32, static_cast<char>(fill));
    p[0] = static_cast<char>(code);
    p[1] = static_cast<char>(code >> 8);
    p[2] = static_cast<char>(second);
    p[3] = static_cast<char>(second >> 8);
    return p;
  };
  auto read = [](bool resync, const std::string& bytes) {
    std::string s(1, resync ? 1 : 0);
    s += static_cast<char>(bytes.size());
    s += static_cast<char>(bytes.size() >> 8);
    return s + bytes;
  };
  int n = 0;
  for (char layout : {char(0), char(1)}) {
    std::string seed(1, layout);
    seed += read(false, packet(0x0001, 7, 0x11) + packet(0x0102, 0, 0x22) + packet(0x0203, 1, 0x33).substr(0, 20));
    // After a resync, stale replies, then the echo of resync number 1.
    std::string echo = packet(kResyncCode, 0, 0);
    const size_t at = layout ? 2 : 4;
    echo[at] = 1;
    echo[at + 1] = 0;
    seed += read(true, packet(0x0001, 0, 0x44) + echo + packet(0x0005, 3, 0x55));
    ovra::fuzz::WriteSeed(folder, "seed" + std::to_string(n++), seed);
  }
}
