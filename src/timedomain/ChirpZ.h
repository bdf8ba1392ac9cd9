#pragma once
// The chirp-z transform: a sequence evaluated on a spiral contour,
//
//   out[k] = sum_{n < Nin} in[n] * (B * W^-k)^(n + d),   k = 0 .. Mout-1,
//
// computed as one convolution of length L (the power of two not below
// Nin + Mout - 1) with three Fft calls. Y and V are the caller's scratch
// arrays; both are resized to L and Y keeps the last convolution.
//
// The powers are taken through the logarithms of B and W, so the form that
// takes the logarithms directly gives every output the stated sum also when
// an angle lies outside (-pi, pi]; the form that takes B and W uses their
// principal logarithms. The chirp factors come from recurrences that are
// re-anchored every few dozen steps by an exact power, which keeps them at
// full precision over tens of thousands of points.
#include <vector>

#include "core/Complex.h"

// out[k] = sum_n in[n] * exp((n + d) * (logB - k * logW)).
void ChirpZLog(const TComplex* in, int nin, TComplex* out, int mout, TComplex logW, TComplex logB, double d,
               std::vector<TComplex>& Y, std::vector<TComplex>& V);

// The same with the principal logarithms of W and B.
void ChirpZ(const TComplex* in, int nin, TComplex* out, int mout, TComplex W, TComplex B, double d,
            std::vector<TComplex>& Y, std::vector<TComplex>& V);

// exp(z) and the principal logarithm of z.
TComplex CExp(const TComplex& z);
TComplex CLog(const TComplex& z);
