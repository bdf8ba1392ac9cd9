/*
 * Computes discrete Fourier transforms in place: power-of-two lengths by radix-4 passes, any
 * length by a chirp convolution that itself runs on the power-of-two transform. Fft first makes
 * the twiddle table, the stage rows cut from it and the scratch buffer fit the length; RunPasses
 * then moves the data back and forth between the caller's array and the scratch buffer. ChirpDft
 * keeps its own tables beside these and calls Fft for its padded sequence and its filter. This
 * state exists once per thread, so it needs no lock. Neither direction divides by the length:
 * forward then inverse gives N times the input.
 */
#include "timedomain/Fft.h"

#include <cstddef>
#include <cstring>
#include <stdexcept>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
// Compiles the vector passes in; whether they run is decided at run time by CpuHasAvx2 and the
// thread's VectorUnits switch.
#define OVRA_FFT_AVX2 1
#endif

namespace {

// root[d] = exp(-j pi / 2^d), correctly rounded.
constexpr TComplex kRoot[32] = {
    {-0x1.0000000000000p+0, 0.0},
    {0.0, -0x1.0000000000000p+0},
    {0x1.6a09e667f3bcdp-1, -0x1.6a09e667f3bcdp-1},
    {0x1.d906bcf328d46p-1, -0x1.87de2a6aea963p-2},
    {0x1.f6297cff75cb0p-1, -0x1.8f8b83c69a60bp-3},
    {0x1.fd88da3d12526p-1, -0x1.917a6bc29b42cp-4},
    {0x1.ff621e3796d7ep-1, -0x1.91f65f10dd814p-5},
    {0x1.ffd886084cd0dp-1, -0x1.92155f7a3667ep-6},
    {0x1.fff62169b92dbp-1, -0x1.921d1fcdec784p-7},
    {0x1.fffd8858e8a92p-1, -0x1.921f0fe670071p-8},
    {0x1.ffff621621d02p-1, -0x1.921f8becca4bap-9},
    {0x1.ffffd88586ee6p-1, -0x1.921faaee6472ep-10},
    {0x1.fffff62161a34p-1, -0x1.921fb2aecb360p-11},
    {0x1.fffffd8858675p-1, -0x1.921fb49ee4ea6p-12},
    {0x1.ffffff621619cp-1, -0x1.921fb51aeb57cp-13},
    {0x1.ffffffd885867p-1, -0x1.921fb539ecf31p-14},
    {0x1.fffffff62161ap-1, -0x1.921fb541ad59ep-15},
    {0x1.fffffffd88586p-1, -0x1.921fb5439d73ap-16},
    {0x1.ffffffff62162p-1, -0x1.921fb544197a1p-17},
    {0x1.ffffffffd8858p-1, -0x1.921fb544387bap-18},
    {0x1.fffffffff6216p-1, -0x1.921fb544403c1p-19},
    {0x1.fffffffffd886p-1, -0x1.921fb544422c2p-20},
    {0x1.ffffffffff621p-1, -0x1.921fb54442a83p-21},
    {0x1.ffffffffffd88p-1, -0x1.921fb54442c73p-22},
    {0x1.fffffffffff62p-1, -0x1.921fb54442cefp-23},
    {0x1.fffffffffffd9p-1, -0x1.921fb54442d0ep-24},
    {0x1.ffffffffffff6p-1, -0x1.921fb54442d16p-25},
    {0x1.ffffffffffffep-1, -0x1.921fb54442d18p-26},
    {0x1.fffffffffffffp-1, -0x1.921fb54442d18p-27},
    {0x1.0000000000000p+0, -0x1.921fb54442d18p-28},
    {0x1.0000000000000p+0, -0x1.921fb54442d18p-29},
    {0x1.0000000000000p+0, -0x1.921fb54442d18p-30},
};

constexpr double kPi = 3.14159265358979323846;

// One radix-4 pass of the transform as three twiddle rows of n/4 entries:
// w1[p] = exp(-j 2 pi p / n), w2[p] = w1[p]^2, w3[p] = w1[p]^3.
struct TStage {
  // Each row has m = n/4 entries: for n = 8, entries 0-1 are w1, 2-3 are w2 and 4-5 are w3.
  // Keeping the rows contiguous lets the vector pass load neighbouring p together.
  std::vector<TComplex> Twiddles;  // w1 row, w2 row, w3 row
};

// The tables hold one length at a time, so alternating between two lengths rebuilds them on each
// change. Only Scratch is kept when the length shrinks.
struct TCaches {
  // M = N/2 entries cover half the circle; TwiddleAt gets the other half by a change of sign.
  std::vector<TComplex> Twiddle;      // exp(-j pi k / M)
  std::size_t StagesFor = 0;          // the N the stage rows were cut for
  std::vector<TStage> Stages;
  std::vector<TComplex> Scratch;      // the second buffer of the passes
  std::vector<TComplex> ChirpTable;   // exp(+j pi i^2 / N), 2N entries
  std::vector<TComplex> ChirpWork;    // padded sequence of ChirpDft
  std::vector<TComplex> FilterForward;
  int FilterForwardN = 0;
  std::vector<TComplex> FilterInverse;
  int FilterInverseN = 0;
  TFftCacheCounts Counts;
  bool VectorUnits = true;
};

TCaches& Caches() {
  static thread_local TCaches caches;
  return caches;
}

// Twiddle exp(-j 2 pi k / N) for 0 <= k < N from the table of N/2 entries.
inline TComplex TwiddleAt(const std::vector<TComplex>& t, std::size_t k, std::size_t half) {
  return k < half ? t[k] : -t[k - half];
}

// Needs Twiddle already built for N. For N = 32 it cuts rows for n = 32 (stride 1) and n = 8
// (stride 4); the remaining n = 2 is left to the radix-2 pass, which has no twiddles.
void CutStages(TCaches& c, std::size_t N) {
  c.Stages.clear();
  const std::size_t half = N / 2;
  for (std::size_t n = N; n >= 4; n /= 4) {
    const std::size_t m = n / 4;
    const std::size_t stride = N / n;
    TStage st;
    st.Twiddles.resize(3 * m);
    for (std::size_t p = 0; p < m; ++p) {
      st.Twiddles[p] = TwiddleAt(c.Twiddle, p * stride, half);
      st.Twiddles[m + p] = TwiddleAt(c.Twiddle, 2 * p * stride, half);
      // The largest index, 3(m-1) * stride, stays below 3N/4, inside the range TwiddleAt accepts.
      st.Twiddles[2 * m + p] = TwiddleAt(c.Twiddle, 3 * p * stride, half);
    }
    c.Stages.push_back(std::move(st));
  }
  c.StagesFor = N;
}

inline TComplex MulJ(const TComplex& z) { return {-z.im, z.re}; }

// One radix-4 pass of the self-sorting (Stockham) decimation in frequency:
// n is the length of the sub-transforms still to do, s their count.
template <bool Inverse>
void Radix4Scalar(const TComplex* x, TComplex* y, std::size_t n, std::size_t s, const TComplex* tw) {
  // Input and output must be different buffers: the four results of one p are written next to each
  // other, while their inputs lie m groups apart.
  const std::size_t m = n / 4;
  for (std::size_t p = 0; p < m; ++p) {
    const TComplex w1 = Inverse ? Conj(tw[p]) : tw[p];
    const TComplex w2 = Inverse ? Conj(tw[m + p]) : tw[m + p];
    const TComplex w3 = Inverse ? Conj(tw[2 * m + p]) : tw[2 * m + p];
    for (std::size_t q = 0; q < s; ++q) {
      const TComplex a = x[q + s * p];
      const TComplex b = x[q + s * (p + m)];
      const TComplex c = x[q + s * (p + 2 * m)];
      const TComplex d = x[q + s * (p + 3 * m)];
      const TComplex apc = a + c, amc = a - c, bpd = b + d;
      const TComplex jbmd = MulJ(b - d);
      y[q + s * (4 * p)] = apc + bpd;
      // The inverse conjugates the twiddles and also swaps the sign of the j term here and in the
      // fourth output; both changes are needed together.
      y[q + s * (4 * p + 1)] = w1 * (Inverse ? amc + jbmd : amc - jbmd);
      y[q + s * (4 * p + 2)] = w2 * (apc - bpd);
      y[q + s * (4 * p + 3)] = w3 * (Inverse ? amc - jbmd : amc + jbmd);
    }
  }
}

void Radix2Scalar(const TComplex* x, TComplex* y, std::size_t s) {
  for (std::size_t q = 0; q < s; ++q) {
    const TComplex a = x[q], b = x[q + s];
    y[q] = a + b;
    y[q + s] = a - b;
  }
}

#ifdef OVRA_FFT_AVX2

// Two complex values per register: [re0, im0, re1, im1].
#define OVRA_AVX2 __attribute__((target("avx2,fma")))

// wr and wi carry the real and the imaginary part of the twiddle repeated in both slots of each
// complex value.
OVRA_AVX2 inline __m256d CMul(__m256d v, __m256d wr, __m256d wi) {
  // [vr*wr - vi*wi, vi*wr + vr*wi]
  return _mm256_fmaddsub_pd(v, wr, _mm256_mul_pd(_mm256_permute_pd(v, 0x5), wi));
}

// j * v for both values; for the inverse direction -j * v.
template <bool Inverse>
OVRA_AVX2 inline __m256d MulJ2(__m256d v) {
  const __m256d sw = _mm256_permute_pd(v, 0x5);  // [im, re]
  // _mm256_set_pd lists the highest element first. The forward mask therefore flips elements 0 and
  // 2, giving [-im, re], and the inverse mask flips 1 and 3, giving [im, -re].
  const __m256d mask = Inverse ? _mm256_set_pd(-0.0, 0.0, -0.0, 0.0) : _mm256_set_pd(0.0, -0.0, 0.0, -0.0);
  return _mm256_xor_pd(sw, mask);
}

// The radix-4 pass with s >= 2 sub-transforms: the inner loop runs over
// neighbouring values that share one twiddle.
template <bool Inverse>
OVRA_AVX2 void Radix4Avx(const TComplex* x, TComplex* y, std::size_t n, std::size_t s, const TComplex* tw) {
  const std::size_t m = n / 4;
  // The casts rely on TComplex being exactly two doubles, re before im; offsets counted in complex
  // values are therefore doubled below.
  const double* xd = reinterpret_cast<const double*>(x);
  double* yd = reinterpret_cast<double*>(y);
  const double sign = Inverse ? -1.0 : 1.0;
  for (std::size_t p = 0; p < m; ++p) {
    const __m256d w1r = _mm256_set1_pd(tw[p].re), w1i = _mm256_set1_pd(sign * tw[p].im);
    const __m256d w2r = _mm256_set1_pd(tw[m + p].re), w2i = _mm256_set1_pd(sign * tw[m + p].im);
    const __m256d w3r = _mm256_set1_pd(tw[2 * m + p].re), w3i = _mm256_set1_pd(sign * tw[2 * m + p].im);
    const double* xa = xd + 2 * s * p;
    const double* xb = xd + 2 * s * (p + m);
    const double* xc = xd + 2 * s * (p + 2 * m);
    const double* xe = xd + 2 * s * (p + 3 * m);
    double* y0 = yd + 2 * s * (4 * p);
    double* y1 = y0 + 2 * s;
    double* y2 = y1 + 2 * s;
    double* y3 = y2 + 2 * s;
    // q counts doubles, four per step. In RunPasses s is a power of 4, so s >= 2 means at least 4
    // and the loop ends exactly at 2s with no remainder.
    for (std::size_t q = 0; q < 2 * s; q += 4) {
      const __m256d a = _mm256_loadu_pd(xa + q), b = _mm256_loadu_pd(xb + q);
      const __m256d c = _mm256_loadu_pd(xc + q), d = _mm256_loadu_pd(xe + q);
      const __m256d apc = _mm256_add_pd(a, c), amc = _mm256_sub_pd(a, c);
      const __m256d bpd = _mm256_add_pd(b, d);
      const __m256d jbmd = MulJ2<Inverse>(_mm256_sub_pd(b, d));
      _mm256_storeu_pd(y0 + q, _mm256_add_pd(apc, bpd));
      // The subtraction serves both directions because MulJ2 has already turned the sign for the
      // inverse; the scalar pass chooses the sign at this point instead.
      _mm256_storeu_pd(y1 + q, CMul(_mm256_sub_pd(amc, jbmd), w1r, w1i));
      _mm256_storeu_pd(y2 + q, CMul(_mm256_sub_pd(apc, bpd), w2r, w2i));
      _mm256_storeu_pd(y3 + q, CMul(_mm256_add_pd(amc, jbmd), w3r, w3i));
    }
  }
}

// The first radix-4 pass (one sub-transform, n >= 8): two neighbouring p
// per register, each with its own twiddles.
template <bool Inverse>
OVRA_AVX2 void Radix4FirstAvx(const TComplex* x, TComplex* y, std::size_t n, const TComplex* tw) {
  const std::size_t m = n / 4;
  const double* xd = reinterpret_cast<const double*>(x);
  double* yd = reinterpret_cast<double*>(y);
  const double* t1 = reinterpret_cast<const double*>(tw);
  const double* t2 = t1 + 2 * m;
  const double* t3 = t2 + 2 * m;
  const __m256d conjMask = Inverse ? _mm256_set1_pd(-0.0) : _mm256_setzero_pd();
  // Steps two p at a time, so m must be even: n = 8 gives m = 2 and one step, while n = 4 would
  // give m = 1 and goes to the scalar pass.
  for (std::size_t p = 0; p < m; p += 2) {
    const __m256d a = _mm256_loadu_pd(xd + 2 * p);
    const __m256d b = _mm256_loadu_pd(xd + 2 * (p + m));
    const __m256d c = _mm256_loadu_pd(xd + 2 * (p + 2 * m));
    const __m256d d = _mm256_loadu_pd(xd + 2 * (p + 3 * m));
    const __m256d apc = _mm256_add_pd(a, c), amc = _mm256_sub_pd(a, c);
    const __m256d bpd = _mm256_add_pd(b, d);
    const __m256d jbmd = MulJ2<Inverse>(_mm256_sub_pd(b, d));
    const __m256d w1 = _mm256_loadu_pd(t1 + 2 * p);
    const __m256d w2 = _mm256_loadu_pd(t2 + 2 * p);
    const __m256d w3 = _mm256_loadu_pd(t3 + 2 * p);
    const __m256d r0 = _mm256_add_pd(apc, bpd);
    // movedup spreads the real parts as [re0, re0, re1, re1] and permute 0xF the imaginary parts
    // likewise, which is the form CMul expects.
    const __m256d r1 = CMul(_mm256_sub_pd(amc, jbmd), _mm256_movedup_pd(w1),
                            _mm256_xor_pd(_mm256_permute_pd(w1, 0xF), conjMask));
    const __m256d r2 = CMul(_mm256_sub_pd(apc, bpd), _mm256_movedup_pd(w2),
                            _mm256_xor_pd(_mm256_permute_pd(w2, 0xF), conjMask));
    const __m256d r3 = CMul(_mm256_add_pd(amc, jbmd), _mm256_movedup_pd(w3),
                            _mm256_xor_pd(_mm256_permute_pd(w3, 0xF), conjMask));
    // y[4p .. 4p+3] from the low halves, y[4p+4 .. 4p+7] from the high ones.
    double* out = yd + 8 * p;
    _mm256_storeu_pd(out, _mm256_permute2f128_pd(r0, r1, 0x20));
    _mm256_storeu_pd(out + 4, _mm256_permute2f128_pd(r2, r3, 0x20));
    _mm256_storeu_pd(out + 8, _mm256_permute2f128_pd(r0, r1, 0x31));
    _mm256_storeu_pd(out + 12, _mm256_permute2f128_pd(r2, r3, 0x31));
  }
}

OVRA_AVX2 void Radix2Avx(const TComplex* x, TComplex* y, std::size_t s) {
  const double* xd = reinterpret_cast<const double*>(x);
  double* yd = reinterpret_cast<double*>(y);
  for (std::size_t q = 0; q < 2 * s; q += 4) {
    const __m256d a = _mm256_loadu_pd(xd + q), b = _mm256_loadu_pd(xd + 2 * s + q);
    _mm256_storeu_pd(yd + q, _mm256_add_pd(a, b));
    _mm256_storeu_pd(yd + 2 * s + q, _mm256_sub_pd(a, b));
  }
}

// Must be asked before any OVRA_AVX2 function is called: those are compiled for AVX2 and FMA
// whatever the rest of the program targets, and would stop on an illegal instruction elsewhere.
bool CpuHasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  return has;
}

#endif

// Each pass reads x and writes y, then the two swap roles. While n shrinks by 4, s grows by 4, so
// n * s stays N.
template <bool Inverse>
void RunPasses(TCaches& c, TComplex* data, std::size_t N) {
  TComplex* x = data;
  TComplex* y = c.Scratch.data();
  std::size_t n = N, s = 1, stage = 0;
#ifdef OVRA_FFT_AVX2
  const bool avx = c.VectorUnits && CpuHasAvx2();
#endif
  while (n >= 4) {
    const TComplex* tw = c.Stages[stage].Twiddles.data();
#ifdef OVRA_FFT_AVX2
    if (avx && s >= 2)
      Radix4Avx<Inverse>(x, y, n, s, tw);
    else if (avx && n >= 8)
      Radix4FirstAvx<Inverse>(x, y, n, tw);
    else
#endif
      Radix4Scalar<Inverse>(x, y, n, s, tw);
    std::swap(x, y);
    n /= 4;
    s *= 4;
    ++stage;
  }
  // Left over when log2 N is odd: N = 8 runs one radix-4 pass and then this one with s = 4.
  if (n == 2) {
#ifdef OVRA_FFT_AVX2
    if (avx && s >= 2)
      Radix2Avx(x, y, s);
    else
#endif
      Radix2Scalar(x, y, s);
    std::swap(x, y);
  }
  // After an odd number of passes the result lies in Scratch. N = 4 takes one pass and is copied
  // back; N = 16 takes two and already ends in data.
  if (x != data) std::memcpy(static_cast<void*>(data), x, N * sizeof(TComplex));
}

// Index of the table entry i^2 mod 2N, so that exp(j pi i^2 / N) is taken
// at an angle below 2 pi: the chirp keeps full precision at large i.
inline TComplex ChirpValue(std::size_t i, std::size_t N) {
  const std::size_t r = static_cast<std::size_t>((static_cast<unsigned long long>(i) * i) % (2ull * N));
  const double phi = static_cast<double>(r) * (kPi / static_cast<double>(N));
  return {std::cos(phi), std::sin(phi)};
}

}  // namespace

// Fills exp(-j pi k / M) by halving the step, M being a power of two. For M = 4, entry 2 comes
// from root[1], then entries 1 and 3 are entries 0 and 2 times root[2]. Each entry is thus a
// product of few exact roots, and rounding errors do not pile up along the table.
void BuildTwiddleTable(unsigned M) {
  TCaches& c = Caches();
  c.Twiddle.resize(M);
  // No transform length equals 0, so the next Fft cuts its stage rows again from the new table.
  c.StagesFor = 0;
  ++c.Counts.TwiddleBuilds;
  if (M == 0) return;
  c.Twiddle[0] = TComplex(1.0, 0.0);
  unsigned step = M;
  unsigned d = 1;
  while (step > 1) {
    for (unsigned long long k = 0; k < M; k += step) {
      if (k + step / 2 < M) c.Twiddle[k + step / 2] = c.Twiddle[k] * kRoot[d < 32 ? d : 31];
    }
    ++d;
    step /= 2;
  }
}

const std::vector<TComplex>& TwiddleTable() { return Caches().Twiddle; }

// Transforms 2^log2N points in place; data must not be the thread's Scratch. A log2N above 30
// leaves the data untouched without an error.
void Fft(TComplex* data, std::uint8_t log2N, bool inverse) {
  if (log2N == 0 || log2N > 30 || data == nullptr) return;  // one point is its own transform
  const std::size_t N = std::size_t(1) << log2N;
  TCaches& c = Caches();
  // The order matters: a table rebuild clears StagesFor, and the stage rows are cut from the
  // table.
  if (c.Twiddle.size() != N / 2) BuildTwiddleTable(static_cast<unsigned>(N / 2));
  if (c.StagesFor != N) CutStages(c, N);
  if (c.Scratch.size() < N) c.Scratch.resize(N);
  if (inverse)
    RunPasses<true>(c, data, N);
  else
    RunPasses<false>(c, data, N);
}

// Uses nk = ((n+k)^2 - n^2 - k^2) / 2 to turn the sum into a convolution: the input is multiplied
// by a chirp, convolved with the opposite chirp over n + k, and multiplied by the chirp again. The
// inverse conjugates all three factors.
void ChirpDft(TComplex* data, int N, bool inverse) {
  if (N < 1 || data == nullptr) return;
  // Keeps L at 2^29 or less, within what Fft accepts; beyond its limit Fft would return without
  // transforming.
  if (N > (1 << 28)) throw std::length_error("ChirpDft: length out of range");
  const std::size_t n = static_cast<std::size_t>(N);
  std::uint8_t k = 0;
  std::size_t L = 1;
  while (L < 2 * n) {
    L *= 2;
    ++k;
  }
  TCaches& c = Caches();
  if (c.ChirpTable.size() != 2 * n) {
    c.ChirpTable.resize(2 * n);
    for (std::size_t i = 0; i < 2 * n; ++i) c.ChirpTable[i] = ChirpValue(i, n);
    ++c.Counts.ChirpTableBuilds;
  }
  const std::vector<TComplex>& W = c.ChirpTable;

  std::vector<TComplex>& A = c.ChirpWork;
  A.resize(L);
  if (inverse) {
    for (std::size_t i = 0; i < n; ++i) A[i] = data[i] * Conj(W[i]);
  } else {
    for (std::size_t i = 0; i < n; ++i) A[i] = data[i] * W[i];
  }
  // The work array still holds the previous call's values, so the padding has to be cleared each
  // time.
  for (std::size_t i = n; i < L; ++i) A[i] = TComplex();
  Fft(A.data(), k, false);

  std::vector<TComplex>& filter = inverse ? c.FilterInverse : c.FilterForward;
  int& filterN = inverse ? c.FilterInverseN : c.FilterForwardN;
  // L alone does not identify the filter: N = 5 to 8 all give L = 16, with different chirps.
  if (filter.size() != L || filterN != N) {
    filter.resize(L);
    filterN = N;
    const long long top = 2 * static_cast<long long>(n) - 2;
    for (std::size_t i = 0; i < L; ++i) {
      long long idx = top - static_cast<long long>(i);
      // Entries past top only fill the array. The outputs read below combine filter entries 0 to
      // top, so neither these nor the circular wrap reaches them. The index stays inside the 2N
      // table entries because L is below 4N.
      if (idx < 0) idx = -idx;
      const TComplex w = W[static_cast<std::size_t>(idx)];
      filter[i] = inverse ? w : Conj(w);
    }
    Fft(filter.data(), k, false);
    ++(inverse ? c.Counts.InverseFilterBuilds : c.Counts.ForwardFilterBuilds);
  }

  for (std::size_t i = 0; i < L; ++i) A[i] *= filter[i];
  Fft(A.data(), k, true);

  // Cancels the factor L that the unscaled forward and inverse Fft pair leaves behind; it is not a
  // 1/N for the inverse direction.
  const double scale = 1.0 / static_cast<double>(L);  // L is a power of two: exact
  const std::size_t top = 2 * n - 2;
  for (std::size_t i = 0; i < n; ++i) {
    // The filter is stored reversed, so output i sits at top - i. For N = 3, L is 8 and top is 4:
    // outputs 0, 1, 2 come from A[4], A[3], A[2].
    const TComplex w = inverse ? Conj(W[i]) : W[i];
    data[i] = (A[top - i] * w) * scale;
  }
}

TFftCacheCounts FftCacheCounts() { return Caches().Counts; }

// Clears the counters of the calling thread only; the tables stay, so the next transform of the
// same length counts no new build.
void ResetFftCacheCounts() { Caches().Counts = TFftCacheCounts(); }

// Acts from this thread's next transform on. Filters already cached are kept, and results may
// differ in the last bits between the two paths because FMA rounds once.
void SetFftVectorUnits(bool allowed) { Caches().VectorUnits = allowed; }

void ReleaseFftCaches() {
  TCaches& c = Caches();
  const TFftCacheCounts counts = c.Counts;
  const bool vector = c.VectorUnits;
  // Assigning a fresh object gives the memory back and also zeroes the stored lengths, so the next
  // call rebuilds what it needs. The counters and the vector switch are carried across.
  c = TCaches();
  c.Counts = counts;
  c.VectorUnits = vector;
}
