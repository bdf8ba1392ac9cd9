// Touchstone reading in blocks: a file read with its data lines cut into
// several blocks (read by the block readers, joined in file order) gives
// exactly what it gives read in one block: the same result, the same error
// text with the same line number, the same lists bit for bit.
//
// Input: one byte (bit 0: read as two-port, else one-port; bits 1-3: the
// most blocks less 2, so 2 to 9; bits 4-7: the file read in chunks of 1 to
// 31 bytes), then the file's bytes. Blocks may be as small as one line, so
// the cuts fall on every kind of line.
#include <bit>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "core/ConvertError.h"
#include "core/FixtParam.h"

namespace {

using ovra::fuzz::TInput;

struct TOutcome {
  bool ok = false;
  std::optional<std::string> error;
  std::vector<uint64_t> bits;
  bool operator==(const TOutcome&) const = default;
};

TOutcome Read(const std::string& path, bool twoPort, unsigned blocks, size_t chunkBytes) {
  SetTouchstoneReadOptions(TTouchstoneReadOptions{blocks, 1, chunkBytes});
  TOutcome out;
  TFixtParam p;
  try {
    out.ok = twoPort ? p.LoadS2P(path) : p.LoadS1P(path);
  } catch (const EConvertError& e) {
    out.error = e.what();
  }
  for (double f : p.Freq) out.bits.push_back(std::bit_cast<uint64_t>(f));
  for (const std::vector<TComplex>* list : {&p.S11, &p.S21, &p.S12, &p.S22}) {
    out.bits.push_back(list->size());
    for (const TComplex& z : *list) {
      out.bits.push_back(std::bit_cast<uint64_t>(z.re));
      out.bits.push_back(std::bit_cast<uint64_t>(z.im));
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TInput in(data, size);
  const uint8_t mode = in.Byte();
  const bool twoPort = mode & 1;
  const unsigned blocks = 2 + ((mode >> 1) & 7);
  // The file read in chunks of 1 to 31 bytes: the chunk edges fall
  // anywhere in a line.
  const size_t chunkBytes = 1 + (mode >> 4) * 2;
  const std::string path = ovra::fuzz::PutFile(twoPort ? "in.s2p" : "in.s1p", in.Rest());
  const TOutcome whole = Read(path, twoPort, 1, size_t{256} << 10);
  const TOutcome cut = Read(path, twoPort, blocks, chunkBytes);
  SetTouchstoneReadOptions(TTouchstoneReadOptions{});
  FUZZ_CHECK_MSG(cut.ok == whole.ok, std::to_string(blocks) + " blocks, chunks of " + std::to_string(chunkBytes));
  FUZZ_CHECK_MSG(cut.error == whole.error, whole.error.value_or("no error") + " / " + cut.error.value_or("no error"));
  FUZZ_CHECK_MSG(cut.bits == whole.bits, std::to_string(blocks) + " blocks");
  return 0;
}

void OvraFuzzWriteSeeds(const std::string& folder) {
  // Repeated frequencies, comments, blank and foreign lines, a bad number
  // late in the file, analyzer-style and full-precision numbers.
  std::string text = "! seed\n# GHz S RI R 50\n";
  for (int k = 0; k < 40; ++k) {
    const std::string f = std::to_string(1 + k / 2);  // every frequency twice
    text += f + " 0." + std::to_string(k) + " -0.5" + (k % 5 == 0 ? " ! c\r\n" : "\n");
    if (k % 7 == 0) text += "\n! comment\n1 2 3 4\n";
  }
  ovra::fuzz::WriteSeed(folder, "repeats", std::string(1, 0) + text);
  ovra::fuzz::WriteSeed(folder, "bad_late", std::string(1, 6) + text + "21 0.1 x\n22 1 1\n");
  std::string two = "# HZ S RI R 50\r\n";
  for (int k = 0; k < 30; ++k) {
    two += std::to_string(k + 1) + ".000000000E+06";
    for (int v = 0; v < 8; ++v) two += (v % 3 ? "\t " : "\t-") + std::to_string(v) + ".234567890E-0" + std::to_string(v);
    two += "\r\n";
  }
  ovra::fuzz::WriteSeed(folder, "analyzer", std::string(1, 15) + two);
  ovra::fuzz::WriteSeed(folder, "out_of_range", std::string(1, 2) + "# MHz S DB R 50\n1 0 0\n1 9000 0\n2 0 0\n3 9000 0\n4 0 0\n");
}
