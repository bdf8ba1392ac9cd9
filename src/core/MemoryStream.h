#pragma once
// A growable in-memory byte stream with a position.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

class TMemoryStream {
 public:
  TMemoryStream() = default;
  explicit TMemoryStream(std::vector<uint8_t> bytes) : FBytes(std::move(bytes)) {}

  std::vector<uint8_t>& Bytes() { return FBytes; }
  const std::vector<uint8_t>& Bytes() const { return FBytes; }
  uint8_t* Data() { return FBytes.data(); }
  const uint8_t* Data() const { return FBytes.data(); }

  size_t Size() const { return FBytes.size(); }
  size_t Position() const { return FPosition; }
  // The position may lie beyond the end; a write there fills the gap with 0.
  void SetPosition(size_t pos) { FPosition = pos; }
  // New bytes are 0; the position is kept within the new size.
  void SetSize(size_t size) {
    FBytes.resize(size, 0);
    if (FPosition > size) FPosition = size;
  }
  void Clear() {
    std::vector<uint8_t>().swap(FBytes);
    FPosition = 0;
  }

  // Copies up to count bytes from the position on; returns how many.
  size_t Read(void* buffer, size_t count) {
    if (FPosition >= FBytes.size() || count == 0) return 0;
    size_t n = std::min(count, FBytes.size() - FPosition);
    std::memcpy(buffer, FBytes.data() + FPosition, n);
    FPosition += n;
    return n;
  }

  // Writes count bytes at the position, growing the stream as needed.
  void Write(const void* buffer, size_t count) {
    if (count == 0) return;
    if (FPosition + count > FBytes.size()) FBytes.resize(FPosition + count, 0);
    std::memcpy(FBytes.data() + FPosition, buffer, count);
    FPosition += count;
  }

 private:
  std::vector<uint8_t> FBytes;
  size_t FPosition = 0;
};
