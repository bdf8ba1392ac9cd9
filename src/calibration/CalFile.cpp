// The calibration file (.cal): the data blocks of every calibrated pair of
// a channel behind a header with the block sizes.
//
//   0     int32        version (2; also the version of every block)
//   4     int32        N, the number of ports at saving (1..16)
//   8     int32[16][16] block sizes, pair (i, j) at 8 + 64 i + 4 j, 0: none
//   1032  the blocks of the N x N square, j in the outer loop, i inner
//
// Save composes the whole file in one buffer (blocks written in place) and
// writes it through a temporary file and a rename. Load reads the whole
// file and hands each block to the block reader straight from that buffer.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include "calibration/CalibratorDM.h"
#include "platform/Paths.h"
#include "platform/SafeFile.h"

namespace {

size_t SizeOffset(int32_t i, int32_t j) {
  return 8 + 64 * static_cast<size_t>(i) + 4 * static_cast<size_t>(j);
}

int32_t GetI32(const uint8_t* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
void PutI32(uint8_t* p, int32_t v) { std::memcpy(p, &v, 4); }

// Number of ports the calibration of the instrument spans now: the
// scanner's analyzers in use, never below 1.
int32_t PortCount() { return std::clamp(ChannelServiceCalls::AnalyzerCount(), 1, kCalPorts); }

// The whole file; false when it does not exist. Throws when it exists but
// cannot be read.
bool ReadFile(const std::string& name, std::unique_ptr<uint8_t[]>& data, size_t& size) {
  std::error_code ec;
  const std::filesystem::path path(name);
  const auto status = std::filesystem::status(path, ec);
  if (!std::filesystem::exists(status)) return false;
  std::ifstream in;
  if (std::filesystem::is_regular_file(status)) in.open(path, std::ios::binary);
  if (!in.is_open()) throw std::runtime_error("Cannot open file \"" + name + "\".");
  in.seekg(0, std::ios::end);
  const std::streamoff end = in.tellg();
  in.seekg(0, std::ios::beg);
  if (end < 0 || !in) throw std::runtime_error("Cannot read file \"" + name + "\".");
  size = static_cast<size_t>(end);
  data.reset(new uint8_t[size > 0 ? size : 1]);
  in.read(reinterpret_cast<char*>(data.get()), static_cast<std::streamsize>(size));
  // A file that shrank meanwhile: take what was there.
  size = static_cast<size_t>(std::max<std::streamsize>(in.gcount(), 0));
  if (in.bad()) throw std::runtime_error("Cannot read file \"" + name + "\".");
  return true;
}

}  // namespace

TCalSaveResult TCalibr::SaveToFile(const std::string& fileName) {
  TCalSaveResult result;
  const int32_t n = PortCount();
  result.Ports = n;

  size_t total = kCalFileHeaderSize;
  int32_t blocks = 0;
  for (int32_t j = 0; j < n; ++j)
    for (int32_t i = 0; i < n; ++i) {
      const size_t s = PairBlockSize(i, j);
      total += s;
      if (s > 0) ++blocks;
    }

  // Every pair writes its texts, kind, pair code and count into Header in
  // the file's order, also a pair without a block (as the block writer does).
  std::unique_ptr<uint8_t[]> file(new uint8_t[total]);
  std::memset(file.get(), 0, kCalFileHeaderSize);
  PutI32(file.get(), kCalFileVersion);
  PutI32(file.get() + 4, n);
  size_t at = kCalFileHeaderSize;
  for (int32_t j = 0; j < n; ++j)
    for (int32_t i = 0; i < n; ++i) {
      const size_t s = PairBlockSize(i, j);
      WritePairBlockTo(i, j, s > 0 ? file.get() + at : nullptr);
      if (s == 0) continue;
      PutI32(file.get() + SizeOffset(i, j), static_cast<int32_t>(s));
      at += s;
    }

  if (total <= kCalFileHeaderSize) return result;  // nothing to save, no file
  std::string error;
  if (!ovra::platform::WriteFileAtomic(fileName, std::string_view(reinterpret_cast<const char*>(file.get()), total),
                                       &error))
    throw std::runtime_error(error.empty() ? "Cannot create file \"" + fileName + "\"." : error);
  result.Saved = true;
  result.Blocks = blocks;
  return result;
}

TCalLoadResult TCalibr::LoadFromFile(const std::string& fileName) {
  TCalLoadResult result;
  std::unique_ptr<uint8_t[]> file;
  size_t size = 0;
  if (!ReadFile(ovra::platform::NormalizePath(fileName), file, size)) return result;
  result.Found = true;
  // A file shorter than its header holds no usable version, N or size.
  if (size < kCalFileHeaderSize) return result;
  const uint8_t* data = file.get();
  const int32_t version = GetI32(data);
  const int32_t n = GetI32(data + 4);
  result.Version = version;
  result.Ports = n;
  if (version < 1 || n < 0 || n > kCalPorts) return result;
  result.HeaderValid = true;

  // 64-bit offsets: the sum of up to 256 sizes of up to 2^31 - 1 bytes
  // does not overflow.
  uint64_t at = kCalFileHeaderSize;
  for (int32_t j = 0; j < n; ++j)
    for (int32_t i = 0; i < n; ++i) {
      const int32_t s = GetI32(data + SizeOffset(i, j));
      if (s <= 0) continue;
      // A block that the end of the file cuts short gets what remains; the
      // reader refuses it, and the next block starts where the table says.
      const uint64_t remain = at < size ? size - at : 0;
      const uint64_t take = std::min<uint64_t>(static_cast<uint64_t>(s), remain);
      const uint8_t* block = take > 0 ? data + at : data + size;
      if (ReadPairBlock(i, j, version, block, static_cast<size_t>(take)))
        ++result.Accepted;
      else
        ++result.Rejected;
      at += static_cast<uint64_t>(s);
    }
  return result;
}
