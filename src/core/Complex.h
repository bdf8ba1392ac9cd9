#pragma once
// The complex value of the whole model: two doubles, real part first.
//
// Products are the plain (ac - bd) + (ad + bc)j, and every quotient uses
// Smith's method: a divisor with a part that is not a number, or a zero
// divisor, gives NaN in both parts. std::complex is not used because its
// operators recover infinities and scale differently, which the stored
// files and the calibration results must not depend on.
#include <cmath>
#include <limits>

struct TComplex {
  double re = 0.0;
  double im = 0.0;

  constexpr TComplex() = default;
  constexpr TComplex(double r, double i = 0.0) : re(r), im(i) {}

  constexpr TComplex operator-() const { return {-re, -im}; }
  constexpr TComplex& operator+=(const TComplex& b) { re += b.re; im += b.im; return *this; }
  constexpr TComplex& operator-=(const TComplex& b) { re -= b.re; im -= b.im; return *this; }
  constexpr TComplex& operator*=(const TComplex& b) { return *this = {re * b.re - im * b.im, re * b.im + im * b.re}; }
  TComplex& operator/=(const TComplex& b);
  friend constexpr bool operator==(const TComplex& a, const TComplex& b) { return a.re == b.re && a.im == b.im; }
};

static_assert(sizeof(TComplex) == 16, "a complex value is two doubles");

constexpr TComplex operator+(TComplex a, const TComplex& b) { return a += b; }
constexpr TComplex operator-(TComplex a, const TComplex& b) { return a -= b; }
constexpr TComplex operator*(TComplex a, const TComplex& b) { return a *= b; }
constexpr TComplex operator*(TComplex a, double s) { return {a.re * s, a.im * s}; }
constexpr TComplex operator*(double s, TComplex a) { return {a.re * s, a.im * s}; }

// Smith's method; NaN in both parts for a zero or not-a-number divisor.
inline TComplex CDiv(const TComplex& n, const TComplex& d) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double a = n.re, b = n.im, c = d.re, e = d.im;
  if (std::isnan(c) || std::isnan(e)) return {nan, nan};
  if (std::fabs(e) < std::fabs(c)) {
    const double r = e / c;
    const double den = c + r * e;
    if (std::isnan(den) || den == 0.0) return {nan, nan};
    return {(a + b * r) / den, (b - a * r) / den};
  }
  if (e == 0.0) return {nan, nan};
  const double r = c / e;
  const double den = e + r * c;
  if (std::isnan(den) || den == 0.0) return {nan, nan};
  return {(a * r + b) / den, (b * r - a) / den};
}

inline TComplex& TComplex::operator/=(const TComplex& b) { return *this = CDiv(*this, b); }
inline TComplex operator/(const TComplex& a, const TComplex& b) { return CDiv(a, b); }

constexpr TComplex Conj(const TComplex& a) { return {a.re, -a.im}; }
// |z| without intermediate overflow or underflow: the plain square root
// where the squares cannot leave the double range, hypot elsewhere (and for
// infinities and NaN).
inline double CAbs(const TComplex& a) {
  const double x = std::fabs(a.re);
  const double y = std::fabs(a.im);
  const double m = x > y ? x : y;
  if (m > 1e-150 && m < 1e150) return std::sqrt(x * x + y * y);
  return std::hypot(a.re, a.im);
}
inline double CArg(const TComplex& a) { return std::atan2(a.im, a.re); }
inline TComplex CPolar(double mag, double phase) { return {mag * std::cos(phase), mag * std::sin(phase)}; }
// A value counts as zero when both parts have a magnitude of at most 1e-12.
inline bool CIsZero(const TComplex& a, double eps = 1e-12) {
  return std::fabs(a.re) <= eps && std::fabs(a.im) <= eps;
}
