/*
 * Turns arrays of values into reply text or binary blocks. The text functions replace the caller's
 * string, and real numbers go through FormatReal one at a time. A block starts in
 * VariantArrayToBlock, which settles size and header before it writes a byte; WriteValues then
 * copies the values whole, converts four at a time with AVX2, or falls back to a plain loop. The
 * routes must produce the same bytes, so a change to rounding or byte order belongs in all of
 * them.
 */
#include "SCPI/ScpiFormat.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

// The sign comes from the sign bit, not a comparison, so negative zero keeps its minus. For
// example, -1234.5 gives "-1.234500000E+03" and returns 16.
size_t FormatReal(double value, char* out) {
  char* p = out;
  *p++ = std::signbit(value) ? '-' : '+';
  if (IsNoData(value)) {
    std::memcpy(p, "NAN", 3);
    return 4;
  }
  if (IsInfinite(value)) {
    std::memcpy(p, "INF", 3);
    return 4;
  }
  // to_chars gives the correctly rounded digits printf gives ("d.dddddddddde+XX").
  char buf[32];
  // The magnitude alone is converted, because the sign is already in out.
  auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific, 9);
  const size_t n = static_cast<size_t>(r.ptr - buf);
  std::memcpy(p, buf, n);
  p[11] = 'E';  // "d.ddddddddd" is 11 characters
  return n + 1;
}

std::string FormatRealText(double value) {
  char buf[kRealTextMax];
  return std::string(buf, FormatReal(value, buf));
}

void VariantArrayToText(std::span<const double> values, std::string& text) {
  text.clear();
  if (values.empty()) return;
  // Room for the longest text plus a comma per value lets the loop write without checks; the last
  // resize trims the rest. Three values reserve 54 characters, and with two-digit exponents end at
  // 50.
  text.resize(values.size() * (kRealTextMax + 1));
  char* p = text.data();
  for (size_t i = 0; i < values.size(); ++i) {
    if (i) *p++ = ',';
    p += FormatReal(values[i], p);
  }
  text.resize(static_cast<size_t>(p - text.data()));
}

void VariantArrayToIntegerText(std::span<const int32_t> values, std::string& text) {
  text.clear();
  char buf[16];
  for (size_t i = 0; i < values.size(); ++i) {
    if (i) text += ',';
    auto r = std::to_chars(buf, buf + sizeof buf, values[i]);
    text.append(buf, static_cast<size_t>(r.ptr - buf));
  }
}

void VariantArrayToStringText(std::span<const std::string> values, std::string& text) {
  text.clear();
  for (size_t i = 0; i < values.size(); ++i) {
    // An empty item keeps its comma, so "a", "" and "b" give "a,,b".
    if (i) text += ',';
    text += values[i];
  }
}

namespace {

// A double rounded to single precision; out-of-range values become the
// infinity (or the largest single) that IEEE rounding gives.
float ToSingle(double v) {
  constexpr double kMax = 3.4028234663852886e38;       // largest single
  constexpr double kOverflow = 3.4028235677973366e38;  // largest single plus half an ulp
  if (IsFinite(v) && std::fabs(v) > kMax) {
    // Exactly half an ulp above the largest single is a tie that rounds to infinity, hence >=.
    // Handling this range here keeps the cast below from getting a finite value a float cannot
    // hold.
    const float big = std::fabs(v) >= kOverflow ? static_cast<float>(kInfinity) : static_cast<float>(kMax);
    return v < 0 ? -big : big;
  }
  return static_cast<float>(v);
}

#if defined(__x86_64__)
// Byte-swapped doubles and (byte-swapped) singles, 4 values a step with
// AVX2 where the processor has it.
__attribute__((target("avx2"))) void SwapDoublesAvx2(const double* in, size_t n, char* out) {
  // The shuffle works inside each 128-bit half, so both halves carry the same indices.
  const __m256i mask = _mm256_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0,
                                        15, 14, 13, 12, 11, 10, 9, 8);
  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i * 8), _mm256_shuffle_epi8(v, mask));
  }
  // The last one to three values go singly, as a full load would read past the input.
  for (; i < n; ++i) {
    uint64_t bits = __builtin_bswap64(std::bit_cast<uint64_t>(in[i]));
    std::memcpy(out + i * 8, &bits, 8);
  }
}

__attribute__((target("avx2"))) void SinglesAvx2(const double* in, size_t n, char* out, bool swap) {
  const __m128i mask = _mm_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12);
  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    // The processor's conversion rounds to nearest and overflows to infinity.
    __m128i v = _mm_castps_si128(_mm256_cvtpd_ps(_mm256_loadu_pd(in + i)));
    if (swap) v = _mm_shuffle_epi8(v, mask);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i * 4), v);
  }
  for (; i < n; ++i) {
    uint32_t bits = std::bit_cast<uint32_t>(ToSingle(in[i]));
    if (swap) bits = __builtin_bswap32(bits);
    std::memcpy(out + i * 4, &bits, 4);
  }
}

bool HasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}
#endif

template <class T, class U>
void WriteValues(std::span<const double> values, char* out, bool swapped) {
  // On a little-endian host, swapped false gives asIs true; a big-endian host reverses it.
  const bool asIs = (std::endian::native == std::endian::little) != swapped;
  if constexpr (sizeof(T) == 8) {
    if (asIs) {
      std::memcpy(out, values.data(), values.size() * 8);
      return;
    }
  }
#if defined(__x86_64__)
  if (HasAvx2()) {
    if constexpr (sizeof(T) == 8)
      SwapDoublesAvx2(values.data(), values.size(), out);
    else
      SinglesAvx2(values.data(), values.size(), out, swapped);
    return;
  }
#endif
  for (size_t i = 0; i < values.size(); ++i) {
    U bits;
    if constexpr (sizeof(T) == 8)
      bits = std::bit_cast<U>(values[i]);
    else
      bits = std::bit_cast<U>(ToSingle(values[i]));
    if (!asIs) bits = sizeof(U) == 8 ? static_cast<U>(__builtin_bswap64(bits)) : static_cast<U>(__builtin_bswap32(static_cast<uint32_t>(bits)));
    std::memcpy(out + i * sizeof(U), &bits, sizeof(U));
  }
}

}  // namespace

size_t VariantArrayToBlock(std::span<const double> values, char* buffer, size_t capacity, bool real64, bool swapped) {
  if (values.empty()) return 0;
  const size_t width = real64 ? 8 : 4;
  // Tested before multiplying so the product cannot wrap. Doubles stop at 12,499,999 values,
  // 99,999,992 bytes.
  if (values.size() >= 100000000 / width + 1) return 0;
  const size_t bytes = values.size() * width;
  if (bytes >= 100000000) return 0;
  const size_t header = bytes < 1000000 ? 8 : 10;
  if (header + bytes + 1 > capacity) return 0;
  // "#6%06d" or "#8%08d"
  buffer[0] = '#';
  buffer[1] = header == 8 ? '6' : '8';
  size_t v = bytes;
  // Digits fill from the right, zero-padded: 201 doubles are 1608 bytes, giving "#6001608" and a
  // return of 1616.
  for (size_t i = header; i > 2; --i) {
    buffer[i - 1] = static_cast<char>('0' + v % 10);
    v /= 10;
  }
  if (real64)
    WriteValues<double, uint64_t>(values, buffer + header, swapped);
  else
    WriteValues<float, uint32_t>(values, buffer + header, swapped);
  return header + bytes;
}
