#pragma once
// The standard CRC-32 (zlib, PNG, IEEE 802.3): reflected polynomial
// 0xEDB88320, register preset to all ones and inverted at the end.
#include <cstddef>
#include <cstdint>

// Continues crc over size bytes of data and returns the new value. Start a
// new CRC with 0; a call without a buffer returns 0. Checksums may be built
// up in pieces: Crc32Update(Crc32Update(0, a, n), b, m) equals the CRC of
// a followed by b.
uint32_t Crc32Update(uint32_t crc, const void* data, size_t size);
