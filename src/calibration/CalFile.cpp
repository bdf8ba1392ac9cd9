// The calibration file (.cal): the data blocks of every calibrated pair of
// a channel behind a header with the block sizes.
//
//   0     int32        version (2; also the version of every block)
//   4     int32        N, the number of ports at saving (1..16)
//   8     int32[16][16] block sizes, pair (i, j) at 8 + 64 i + 4 j, 0: none
//   1032  the blocks of the N x N square, j in the outer loop, i inner
//
// Save writes the header and then each block as it is built, through one
// reusable block buffer, into a temporary file that is renamed over the
// target. Load reads the header, checks that the file is as long as its
// size table says and that every block checks, then reads each block again
// into the same buffer and hands it to the block reader: a file cut short
// or damaged anywhere is refused before anything changes. Neither holds the
// whole file in memory: a 16-port calibration at 16001 points is 230 MB.
#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <vector>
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

// The file opened for reading and its size; false when it does not exist.
// Throws when it exists but cannot be read.
bool OpenFile(const std::string& name, std::ifstream& in, uint64_t& size) {
  std::error_code ec;
  const std::filesystem::path path(name);
  const auto status = std::filesystem::status(path, ec);
  if (!std::filesystem::exists(status)) return false;
  if (std::filesystem::is_regular_file(status)) in.open(path, std::ios::binary);
  if (!in.is_open()) throw std::runtime_error("Cannot open file \"" + name + "\".");
  in.seekg(0, std::ios::end);
  const std::streamoff end = in.tellg();
  in.seekg(0, std::ios::beg);
  if (end < 0 || !in) throw std::runtime_error("Cannot read file \"" + name + "\".");
  size = static_cast<uint64_t>(end);
  return true;
}

// Reads count bytes at offset into buffer; returns how many arrived.
size_t ReadAt(std::ifstream& in, uint64_t offset, uint8_t* buffer, size_t count) {
  in.clear();
  in.seekg(static_cast<std::streamoff>(offset), std::ios::beg);
  if (!in) return 0;
  in.read(reinterpret_cast<char*>(buffer), static_cast<std::streamsize>(count));
  return static_cast<size_t>(std::max<std::streamsize>(in.gcount(), 0));
}

// The longest block of a version: header, 16001 items and the CRC (0 for a
// version without a layout). A longer size in the table is damage.
size_t MaxBlockBytes(int32_t version) {
  const size_t item = CalItemSize(version);
  return item == 0 ? 0 : kCalHeaderSize + 16001 * item + kCalCrcSize;
}

}  // namespace

TCalSaveResult TCalibr::SaveToFile(const std::string& fileName) {
  TCalSaveResult result;
  const int32_t n = PortCount();
  result.Ports = n;

  std::array<uint8_t, kCalFileHeaderSize> header{};
  PutI32(header.data(), kCalFileVersion);
  PutI32(header.data() + 4, n);
  size_t largest = 0;
  int32_t blocks = 0, calibrated = 0;
  for (int32_t j = 0; j < n; ++j)
    for (int32_t i = 0; i < n; ++i) {
      const size_t s = PairBlockSize(i, j);
      if (s == 0) continue;
      PutI32(header.data() + SizeOffset(i, j), static_cast<int32_t>(s));
      largest = std::max(largest, s);
      ++blocks;
      if (CalType[i][j] != kCalNone) ++calibrated;
    }
  if (calibrated == 0) {
    // Nothing to save: no file. Correction objects of kind 0 (what a
    // computation that lacked a standard leaves) correct nothing and are
    // no calibration to recall. The pairs still leave their texts, kind,
    // pair code and count in Header, as the block writer does.
    for (int32_t j = 0; j < n; ++j)
      for (int32_t i = 0; i < n; ++i) WritePairBlockTo(i, j, nullptr);
    return result;
  }

  // The header, then the pairs in file order; each pair writes its header
  // fields into Header (a pair without a block too) and its block, if any,
  // into the buffer that goes out as the next piece.
  std::vector<uint8_t> buffer(largest);
  bool headerSent = false;
  int32_t next = 0;  // pair index j * n + i
  std::string error;
  const bool ok = ovra::platform::WriteFileAtomicPieces(
      fileName,
      [&](std::string_view& piece) {
        if (!headerSent) {
          headerSent = true;
          piece = std::string_view(reinterpret_cast<const char*>(header.data()), header.size());
          return true;
        }
        while (next < n * n) {
          const int32_t i = next % n, j = next / n;
          ++next;
          const size_t s = PairBlockSize(i, j);
          WritePairBlockTo(i, j, s > 0 ? buffer.data() : nullptr);
          if (s == 0) continue;
          piece = std::string_view(reinterpret_cast<const char*>(buffer.data()), s);
          return true;
        }
        return false;
      },
      &error);
  if (!ok) throw std::runtime_error(error.empty() ? "Cannot create file \"" + fileName + "\"." : error);
  result.Saved = true;
  result.Blocks = blocks;
  result.Calibrated = calibrated;
  return result;
}

TCalLoadResult TCalibr::LoadFromFile(const std::string& fileName) {
  TCalLoadResult result;
  std::ifstream in;
  uint64_t size = 0;
  if (!OpenFile(ovra::platform::NormalizePath(fileName), in, size)) return result;
  result.Found = true;
  // A file shorter than its header holds no usable version, N or size.
  std::array<uint8_t, kCalFileHeaderSize> header{};
  if (size < kCalFileHeaderSize || ReadAt(in, 0, header.data(), header.size()) != header.size()) return result;
  const int32_t version = GetI32(header.data());
  const int32_t n = GetI32(header.data() + 4);
  result.Version = version;
  result.Ports = n;
  if (version < 1 || n < 0 || n > kCalPorts) return result;
  result.HeaderValid = true;

  // The file is its header and the blocks its table names, back to back:
  // a file of any other length was cut short or damaged. (64-bit sums: 256
  // sizes of up to 2^31 - 1 bytes do not overflow.)
  uint64_t stated = kCalFileHeaderSize;
  for (int32_t j = 0; j < n; ++j)
    for (int32_t i = 0; i < n; ++i)
      stated += static_cast<uint64_t>(std::max(GetI32(header.data() + SizeOffset(i, j)), 0));
  if (stated != size) {
    result.Damaged = true;
    return result;
  }

  // Each block in file order, read into one reusable buffer; false when a
  // block is longer than any block of the version or does not arrive whole.
  std::vector<uint8_t> buffer;
  const size_t maxBlock = MaxBlockBytes(version);
  auto eachBlock = [&](auto&& take) {
    uint64_t at = kCalFileHeaderSize;
    for (int32_t j = 0; j < n; ++j)
      for (int32_t i = 0; i < n; ++i) {
        const int32_t s = GetI32(header.data() + SizeOffset(i, j));
        if (s <= 0) continue;
        const size_t want = static_cast<size_t>(s);
        if (want > maxBlock) return false;
        if (buffer.size() < want) buffer.resize(want);
        const size_t got = ReadAt(in, at, buffer.data(), want);
        if (in.bad()) throw std::runtime_error("Cannot read file \"" + fileName + "\".");
        if (got != want || !take(i, j, got)) return false;
        at += want;
      }
    return true;
  };
  // Every block is checked before the first one goes into the store, so a
  // damaged file, or one without a calibration, changes nothing; then each
  // is read again, from the same open file (a writer that renames a new
  // file over it, as ours does, does not touch what is read), and taken.
  int32_t calibrated = 0;  // blocks the reader takes that carry a kind
  if (!eachBlock([&](int32_t, int32_t, size_t got) {
        const TCalBlockState state = CheckCalBlock(version, buffer.data(), got);
        if (state == TCalBlockState::Usable && GetI32(buffer.data() + kHdrCalKind) != kCalNone) ++calibrated;
        return state != TCalBlockState::Damaged;
      })) {
    result.Damaged = true;
    return result;
  }
  if (calibrated == 0) {
    result.NoCalibration = true;
    return result;
  }
  eachBlock([&](int32_t i, int32_t j, size_t got) {
    if (ReadPairBlock(i, j, version, buffer.data(), got))
      ++result.Accepted;
    else
      ++result.Rejected;
    return true;
  });
  return result;
}
