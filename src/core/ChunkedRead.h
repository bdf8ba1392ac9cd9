#pragma once
// A whole file read in chunks on the kept task threads, into a buffer that
// is not cleared first (every byte is read over).
#include <cstddef>
#include <functional>

#include "platform/SafeFile.h"

// Reads the first `size` bytes of an open file into data, chunk k being
// [k * chunkBytes, min(size, (k + 1) * chunkBytes)); scan(k, begin, end),
// when given, runs on each chunk right after it was read, on the thread
// that read it. False when a chunk could not be read whole or the file
// has grown past size meanwhile (the caller then reads it the plain way).
bool ReadInChunks(const ovra::platform::TFileReader& file, char* data, std::size_t size, std::size_t chunkBytes,
                  const std::function<void(std::size_t k, std::size_t begin, std::size_t end)>& scan = {});
