// CRC-32: the standard check value and agreement with zlib on every length
// and alignment around the folding path's block sizes.
#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <vector>

#include "core/Crc32.h"

TEST(Crc32, CheckValueAndStart) {
  EXPECT_EQ(Crc32Update(0, "123456789", 9), 0xCBF43926u);
  EXPECT_EQ(Crc32Update(0, "", 0), 0u);
  // A null buffer drops the running value even with a length of 10, while the empty but real
  // buffer below keeps it.
  EXPECT_EQ(Crc32Update(0x12345678u, nullptr, 10), 0u) << "no buffer: the start value";
  EXPECT_EQ(Crc32Update(0x12345678u, "", 0), 0x12345678u);
}

TEST(Crc32, AgreesWithZlibOnEveryLengthAndAlignment) {
  std::mt19937 gen(7);
  std::vector<uint8_t> data(5000);
  for (auto& b : data) b = static_cast<uint8_t>(gen());
  for (size_t n = 0; n <= 300; ++n)
    for (size_t off = 0; off < 4; ++off) {
      // Gives each length its own start value, cut to 32 bits: n = 0 starts at 0, n = 1 at
      // 2654435761, n = 2 at 1013904226.
      const uint32_t seed = static_cast<uint32_t>(n * 2654435761u);
      ASSERT_EQ(Crc32Update(seed, data.data() + off, n),
                static_cast<uint32_t>(crc32(seed, data.data() + off, static_cast<uInt>(n))))
          << "length " << n << " offset " << off;
    }
  // At offset 1 the length 4999 ends exactly at the last of the 5000 bytes.
  for (size_t n : {1023u, 1024u, 1025u, 4096u + 15u, 4999u})
    EXPECT_EQ(Crc32Update(0, data.data() + 1, n), static_cast<uint32_t>(crc32(0, data.data() + 1, static_cast<uInt>(n))));
}

TEST(Crc32, PiecesContinueTheWhole) {
  std::vector<uint8_t> data(1000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 31 + 7);
  const uint32_t whole = Crc32Update(0, data.data(), data.size());
  // Cuts 0 and 1000 leave one piece empty, and that call must hand the running value through
  // unchanged.
  for (size_t cut : {0u, 1u, 63u, 64u, 65u, 500u, 999u, 1000u})
    EXPECT_EQ(Crc32Update(Crc32Update(0, data.data(), cut), data.data() + cut, data.size() - cut), whole) << cut;
}
