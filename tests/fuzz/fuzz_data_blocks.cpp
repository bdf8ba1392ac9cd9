// The binary data blocks of state files: a channel's 20-byte point records
// of a port pair, and a memory range's point records (12 or 16 bytes).
//
// Input: one byte for the channel's point count, one for the receiving port
// (and bit 7 the memory range's record version), one for the source port,
// then the block. Properties:
// - a block of the wrong number of whole records, or for a pair the channel
//   does not have, is refused and changes nothing;
// - a block that is read, written, read and written again gives the same
//   bytes the second time, and its size is 20 bytes per point;
// - a memory range takes exactly the whole records of its block.
#include <cstring>
#include <string>

#include "FuzzChannel.h"
#include "FuzzSupport.h"
#include "channel/MemoRange.h"
#include "core/MemoryStream.h"

namespace {

using ovra::fuzz::TInput;

std::string Block(const TMultyRange& r, int32_t i, int32_t j) {
  TMemoryStream s;
  r.WriteDataBlock(i, j, s);
  return std::string(reinterpret_cast<const char*>(s.Data()), s.Size());
}

std::string AllBlocks(const TMultyRange& r) {
  std::string out;
  for (int32_t i = 0; i < 2; ++i)
    for (int32_t j = 0; j < 2; ++j) out += Block(r, i, j);
  return out;
}

TMemoryStream Stream(std::string_view bytes) {
  return TMemoryStream(std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ovra::fuzz::TFuzzChannels& channels = *new ovra::fuzz::TFuzzChannels(2);
  static TMultyRange& r = channels.NewRange();
  TInput in(data, size);
  const int32_t points = 2 + in.Byte() % 40;
  const uint8_t pair = in.Byte();
  const uint8_t port = in.Byte();
  // Ports 0 .. 31, of which 16 .. 31 exist on no channel.
  const int32_t i = pair & 31, j = port & 31;
  const std::string_view block = in.Rest();
  if (r.Count() != points) r.SetPointCount(points);
  FUZZ_CHECK(r.Count() == points);

  auto blocks = [&] { return AllBlocks(r) + (r.HasPath(i, j) ? Block(r, i, j) : std::string()); };
  const std::string before = blocks();
  TMemoryStream stream = Stream(block);
  const bool read = r.ReadDataBlock(i, j, stream);
  FUZZ_CHECK(r.HasPath(i, j) == (i < TMultyRange::MaxPorts && j < TMultyRange::MaxPorts));
  // The size is taken in whole records; a trailing part of one is ignored.
  FUZZ_CHECK(read == (r.HasPath(i, j) && block.size() / 20 == static_cast<size_t>(points)));
  if (!read) {
    FUZZ_CHECK(blocks() == before);
  } else {
    const std::string first = Block(r, i, j);
    FUZZ_CHECK(first.size() == static_cast<size_t>(points) * 20);
    TMemoryStream again = Stream(first);
    FUZZ_CHECK(r.ReadDataBlock(i, j, again));
    FUZZ_CHECK(Block(r, i, j) == first);
  }

  // The memory range's records.
  TMemoRange memo(r, 0, 0, 0);
  const int32_t version = (pair & 0x80) ? 1 : 2;
  TMemoryStream raw = Stream(block);
  memo.ReadRawData(raw, version);
  FUZZ_CHECK(static_cast<size_t>(memo.Count()) == block.size() / (version == 1 ? 12 : 16));
  return 0;
}

void OvraFuzzWriteSeeds(const std::string& folder) {
  ovra::fuzz::TFuzzChannels channels(2);
  TMultyRange& r = channels.NewRange(5);
  int n = 0;
  for (int32_t i = 0; i < 2; ++i)
    for (int32_t j = 0; j < 2; ++j) {
      // Blocks as the channel writes them, then one after a read of those
      // bytes with values set.
      std::string b = Block(r, i, j);
      ovra::fuzz::WriteSeed(folder, "seed" + std::to_string(n++), std::string{char(3), char(i), char(j)} + b);
      for (size_t k = 0; k + 4 <= b.size(); k += 4) {
        const float v = 0.001f * static_cast<float>(k) - 0.05f;
        std::memcpy(b.data() + k, &v, 4);
      }
      TMemoryStream s = Stream(b);
      r.ReadDataBlock(i, j, s);
      ovra::fuzz::WriteSeed(folder, "seed" + std::to_string(n++),
                            std::string{char(3), char(i | 0x80), char(j)} + Block(r, i, j));
    }
}
