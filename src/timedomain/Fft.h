#pragma once
// Fast Fourier transforms of the time domain.
//
//   Fft       in-place transform of 2^k points,
//   ChirpDft  in-place transform of any length by the chirp (Bluestein)
//             method, built on Fft,
//   ChirpZ    the chirp-z transform on a spiral contour (ChirpZ.h).
//
// Signs and scaling, which every caller relies on:
//   forward: X[k] = sum_n x[n] exp(-j 2 pi n k / N)
//   inverse: X[k] = sum_n x[n] exp(+j 2 pi n k / N)
// and no 1/N factor in either direction.
//
// The twiddle table, the chirp table and the two chirp filters are kept
// between calls and rebuilt only when the size changes, so a sweep repeated
// with the same point count rebuilds nothing and the forward and inverse
// filters of one length live side by side. The caches belong to the calling
// thread: a transform on one thread never sees another thread's tables.
#include <cstdint>
#include <vector>

#include "core/Complex.h"

// Resizes the twiddle table to M entries and fills t[k] = exp(-j pi k / M)
// by multiplication with 32 stored roots, without trigonometric calls.
void BuildTwiddleTable(unsigned M);

// The twiddle table of the calling thread as BuildTwiddleTable left it.
const std::vector<TComplex>& TwiddleTable();

// Transforms the 2^log2N complex values at data in place (log2N <= 30).
void Fft(TComplex* data, std::uint8_t log2N, bool inverse);

// Transforms the N complex values at data in place; N below 1 does nothing.
void ChirpDft(TComplex* data, int N, bool inverse);

// How often each cache of the calling thread was (re)built since the last
// ResetFftCacheCounts; the reuse rules are visible through these.
struct TFftCacheCounts {
  int TwiddleBuilds = 0;
  int ChirpTableBuilds = 0;
  int ForwardFilterBuilds = 0;
  int InverseFilterBuilds = 0;
};
TFftCacheCounts FftCacheCounts();
void ResetFftCacheCounts();

// Whether Fft may use the processor's AVX2 units where present (the default);
// off, it runs the portable loops, which give the same transform. For the
// calling thread.
void SetFftVectorUnits(bool allowed);

// Drops every cached table of the calling thread (the next call rebuilds).
void ReleaseFftCaches();
