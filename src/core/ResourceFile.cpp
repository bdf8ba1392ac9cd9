/*
 * Walks an embedded block with a cursor and a count of bytes left, which move together so that the
 * cursor plus the count is always the block's end.
 */
#include "core/ResourceFile.h"

#include <cstddef>
#include <limits>

#include "platform/Resources.h"

TResourceFile::TResourceFile(const std::string& name) {
  auto block = ovra::platform::FindResource(name);
  if (!block.empty()) {
    FData = block.data();
    // Sizes are 32-bit; a larger block is read up to that limit.
    constexpr size_t kMax = static_cast<size_t>(std::numeric_limits<int32_t>::max());
    FSize = static_cast<int32_t>(block.size() > kMax ? kMax : block.size());
  }
  Reset();
}

void TResourceFile::Reset() {
  FCursor = FData;
  FRemaining = FSize;
}

int32_t TResourceFile::ReadLine8(std::string& Line) {
  if (!FData || FRemaining <= 0) return 0;
  int32_t n = 0;
  while (n < FRemaining && FCursor[n] != 13 && FCursor[n] != 10) ++n;
  Line.assign(reinterpret_cast<const char*>(FCursor), static_cast<size_t>(n));
  // For "ab\r\n\r\ncd", n stops at 2 and next at 6, so the cursor lands on 'c' and FRemaining goes
  // from 8 to 2.
  int32_t next = n;
  while (next < FRemaining && (FCursor[next] == 13 || FCursor[next] == 10)) ++next;
  FCursor += next;
  FRemaining -= next;
  return n;
}
