// CRC-32 with a byte table (slice-by-8) and, where the processor has
// carry-less multiplication, 128-bit folding.
//
// The calibration files hold hundreds of megabytes that are checked on
// every load, so the folding path matters: it runs at several bytes per
// cycle, the table path at about one.
#include "core/Crc32.h"

#include <array>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define OVRA_CRC32_FOLD 1
#endif

namespace {

constexpr uint32_t kPoly = 0xEDB88320u;

// Table t[k][b]: the CRC register after byte b followed by k zero bytes.
struct TCrcTables {
  std::array<std::array<uint32_t, 256>, 8> T{};
  TCrcTables() {
    for (uint32_t b = 0; b < 256; ++b) {
      uint32_t c = b;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ kPoly : c >> 1;
      T[0][b] = c;
    }
    for (uint32_t b = 0; b < 256; ++b)
      for (size_t k = 1; k < 8; ++k) T[k][b] = (T[k - 1][b] >> 8) ^ T[0][T[k - 1][b] & 0xFF];
  }
};

// Built on the first call (thread-safe static initialisation).
const TCrcTables& Tables() {
  static const TCrcTables tables;
  return tables;
}

// The register (not inverted) continued over the bytes.
uint32_t TableUpdate(uint32_t reg, const uint8_t* p, size_t n) {
  const auto& t = Tables().T;
  while (n >= 8) {
    uint32_t lo, hi;
    std::memcpy(&lo, p, 4);
    std::memcpy(&hi, p + 4, 4);
    lo ^= reg;  // little-endian host: byte 0 is the low byte
    reg = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^
          t[3][hi & 0xFF] ^ t[2][(hi >> 8) & 0xFF] ^ t[1][(hi >> 16) & 0xFF] ^ t[0][hi >> 24];
    p += 8;
    n -= 8;
  }
  while (n--) reg = (reg >> 8) ^ t[0][(reg ^ *p++) & 0xFF];
  return reg;
}

#ifdef OVRA_CRC32_FOLD

// Folding constants of the reflected polynomial (bit-reflected values of
// x^k mod P for the fold distances, and the Barrett reduction constants).
//   512-bit fold: x^(4*128+32), x^(4*128-32)
//   128-bit fold: x^(128+32),   x^(128-32)
//   64-bit fold:  x^64
//   Barrett:      P' and floor(x^64 / P)'
constexpr uint64_t kFold512Lo = 0x0154442bd4ull, kFold512Hi = 0x01c6e41596ull;
constexpr uint64_t kFold128Lo = 0x01751997d0ull, kFold128Hi = 0x00ccaa009eull;
constexpr uint64_t kFold64 = 0x0163cd6124ull;
constexpr uint64_t kPolyR = 0x01db710641ull, kMu = 0x01f7011641ull;

__attribute__((target("pclmul,sse2"))) inline __m128i Fold(__m128i acc, __m128i k, __m128i next) {
  const __m128i lo = _mm_clmulepi64_si128(acc, k, 0x00);
  const __m128i hi = _mm_clmulepi64_si128(acc, k, 0x11);
  return _mm_xor_si128(_mm_xor_si128(lo, hi), next);
}

// The register continued over n bytes, n a multiple of 16 and at least 64.
__attribute__((target("pclmul,sse2"))) uint32_t FoldUpdate(uint32_t reg, const uint8_t* p, size_t n) {
  const auto load = [](const uint8_t* q) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q)); };
  __m128i a0 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(static_cast<int>(reg)));
  __m128i a1 = load(p + 16), a2 = load(p + 32), a3 = load(p + 48);
  p += 64;
  n -= 64;
  const __m128i k512 = _mm_set_epi64x(static_cast<long long>(kFold512Hi), static_cast<long long>(kFold512Lo));
  while (n >= 64) {
    a0 = Fold(a0, k512, load(p));
    a1 = Fold(a1, k512, load(p + 16));
    a2 = Fold(a2, k512, load(p + 32));
    a3 = Fold(a3, k512, load(p + 48));
    p += 64;
    n -= 64;
  }
  const __m128i k128 = _mm_set_epi64x(static_cast<long long>(kFold128Hi), static_cast<long long>(kFold128Lo));
  __m128i a = Fold(a0, k128, a1);
  a = Fold(a, k128, a2);
  a = Fold(a, k128, a3);
  while (n >= 16) {
    a = Fold(a, k128, load(p));
    p += 16;
    n -= 16;
  }
  // 128 bits to 64: multiply the low half by x^(128-32)... and add the high.
  const __m128i mask32 = _mm_set_epi32(0, -1, 0, -1);
  __m128i t = _mm_clmulepi64_si128(a, k128, 0x10);
  a = _mm_xor_si128(_mm_srli_si128(a, 8), t);
  // 96 bits to 64.
  t = _mm_srli_si128(a, 4);
  a = _mm_and_si128(a, mask32);
  a = _mm_clmulepi64_si128(a, _mm_cvtsi64_si128(static_cast<long long>(kFold64)), 0x00);
  a = _mm_xor_si128(a, t);
  // Barrett reduction to 32 bits.
  const __m128i pm = _mm_set_epi64x(static_cast<long long>(kMu), static_cast<long long>(kPolyR));
  t = _mm_and_si128(a, mask32);
  t = _mm_clmulepi64_si128(t, pm, 0x10);
  t = _mm_and_si128(t, mask32);
  t = _mm_clmulepi64_si128(t, pm, 0x00);
  a = _mm_xor_si128(a, t);
  return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(a, 4)));
}

bool HaveFold() {
  static const bool have = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse2");
  return have;
}

#endif

}  // namespace

uint32_t Crc32Update(uint32_t crc, const void* data, size_t size) {
  if (!data) return 0;
  const auto* p = static_cast<const uint8_t*>(data);
  uint32_t reg = ~crc;
#ifdef OVRA_CRC32_FOLD
  if (size >= 64 && HaveFold()) {
    const size_t chunk = size & ~static_cast<size_t>(15);
    reg = FoldUpdate(reg, p, chunk);
    p += chunk;
    size -= chunk;
  }
#endif
  reg = TableUpdate(reg, p, size);
  return ~reg;
}
