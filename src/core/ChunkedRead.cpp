/*
 * Fills a buffer from a file in chunks run as separate tasks, and succeeds only if the file holds
 * exactly size bytes.
 */
#include "core/ChunkedRead.h"

#include <algorithm>
#include <atomic>

#include "core/TaskThreads.h"

bool ReadInChunks(const ovra::platform::TFileReader& file, char* data, std::size_t size, std::size_t chunkBytes,
                  const std::function<void(std::size_t, std::size_t, std::size_t)>& scan) {
  chunkBytes = std::max<std::size_t>(chunkBytes, 1);
  // Rounds up: 10 bytes in chunks of 4 give 3 tasks, the last covering 8..10.
  const std::size_t count = (size + chunkBytes - 1) / chunkBytes;
  std::atomic<bool> failed{false};
  TTaskThreads::Instance().Run(count, [&](std::size_t k) {
    const std::size_t begin = k * chunkBytes;
    const std::size_t end = std::min(size, begin + chunkBytes);
    if (file.ReadAt(begin, data + begin, end - begin) != static_cast<int64_t>(end - begin)) {
      failed.store(true, std::memory_order_relaxed);
      return;
    }
    if (scan) scan(k, begin, end);
  });
  if (failed.load()) return false;
  char extra;
  // One byte readable past size means the file is longer than expected.
  return file.ReadAt(size, &extra, 1) == 0;
}
