#include "core/ConvertHelpers.h"
#include "core/NoData.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace {

// RGB values of the system colours on a platform without a colour scheme:
// the Windows defaults, by system colour index.
constexpr uint32_t Rgb(uint32_t r, uint32_t g, uint32_t b) { return r | (g << 8) | (b << 16); }
constexpr uint32_t kSystemColors[] = {
    Rgb(200, 200, 200),  //  0 scroll bar
    Rgb(0, 0, 0),        //  1 desktop background
    Rgb(153, 180, 209),  //  2 active caption
    Rgb(191, 205, 219),  //  3 inactive caption
    Rgb(240, 240, 240),  //  4 menu
    Rgb(255, 255, 255),  //  5 window
    Rgb(100, 100, 100),  //  6 window frame
    Rgb(0, 0, 0),        //  7 menu text
    Rgb(0, 0, 0),        //  8 window text
    Rgb(0, 0, 0),        //  9 caption text
    Rgb(180, 180, 180),  // 10 active border
    Rgb(244, 247, 252),  // 11 inactive border
    Rgb(171, 171, 171),  // 12 application workspace
    Rgb(0, 120, 215),    // 13 highlight
    Rgb(255, 255, 255),  // 14 highlight text
    Rgb(240, 240, 240),  // 15 button face
    Rgb(160, 160, 160),  // 16 button shadow
    Rgb(109, 109, 109),  // 17 gray text
    Rgb(0, 0, 0),        // 18 button text
    Rgb(0, 0, 0),        // 19 inactive caption text
    Rgb(255, 255, 255),  // 20 button highlight
    Rgb(105, 105, 105),  // 21 3D dark shadow
    Rgb(227, 227, 227),  // 22 3D light
    Rgb(0, 0, 0),        // 23 tooltip text
    Rgb(255, 255, 225),  // 24 tooltip background
    Rgb(0, 0, 0),        // 25 (unused)
    Rgb(0, 102, 204),    // 26 hot-tracked item
    Rgb(185, 209, 234),  // 27 active caption gradient
    Rgb(215, 228, 242),  // 28 inactive caption gradient
    Rgb(0, 120, 215),    // 29 menu highlight
    Rgb(240, 240, 240),  // 30 menu bar
};
constexpr int kSystemColorCount = static_cast<int>(sizeof kSystemColors / sizeof kSystemColors[0]);

std::function<uint32_t(int)>& SystemColorSource() {
  static std::function<uint32_t(int)> source;
  return source;
}

uint32_t Part(double v) {
  // truncation toward zero, capped to 0..255; NaN gives 0
  if (!(v > 0.0)) return 0;
  if (v >= 255.0) return 255;
  return static_cast<uint32_t>(v);
}

double Pow10(int k) {
  static const double exact[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  if (k >= 0 && k <= 22) return exact[k];
  return std::pow(10.0, k);
}

// 10 to the power floor(log10 a) - 1: a tenth of a's decade.
double TenthOfDecade(double a) {
  const double e = std::floor(std::log10(a));
  if (!IsFinite(e)) return std::pow(10.0, e - 1.0);
  return Pow10(static_cast<int>(e) - 1);
}

}  // namespace

uint32_t ColorToRGB(uint32_t color) {
  if ((color & 0x80000000u) == 0) return color;
  const int index = static_cast<int>(color & 0xFFu);
  if (const auto& source = SystemColorSource()) return source(index) & 0x00FFFFFFu;
  return index < kSystemColorCount ? kSystemColors[index] : 0;
}

void SetSystemColorSource(std::function<uint32_t(int index)> source) { SystemColorSource() = std::move(source); }

uint8_t GetRed(uint32_t color) { return static_cast<uint8_t>(ColorToRGB(color) & 0xFFu); }
uint8_t GetGreen(uint32_t color) { return static_cast<uint8_t>((ColorToRGB(color) >> 8) & 0xFFu); }
uint8_t GetBlue(uint32_t color) { return static_cast<uint8_t>((ColorToRGB(color) >> 16) & 0xFFu); }

uint32_t MakeColor(uint8_t red, uint8_t green, uint8_t blue) {
  return static_cast<uint32_t>(red) + static_cast<uint32_t>(green) * 256u + static_cast<uint32_t>(blue) * 65536u;
}

uint32_t InvertColor(uint32_t color) {
  return MakeColor(static_cast<uint8_t>(255 - GetRed(color)), static_cast<uint8_t>(255 - GetGreen(color)),
                   static_cast<uint8_t>(255 - GetBlue(color)));
}

uint32_t ScaleColor(uint32_t color, double factor) {
  return MakeColor(static_cast<uint8_t>(Part(GetRed(color) * factor)),
                   static_cast<uint8_t>(Part(GetGreen(color) * factor)),
                   static_cast<uint8_t>(Part(GetBlue(color) * factor)));
}

uint32_t BlendColor(uint32_t a, uint32_t b, double alpha) {
  if (IsNoData(alpha)) alpha = 0.0;
  const double g = std::clamp(alpha, 0.0, 255.0) / 255.0;
  auto mix = [g](uint8_t pa, uint8_t pb) { return static_cast<uint8_t>(Part(pa * g + pb * (1.0 - g))); };
  return MakeColor(mix(GetRed(a), GetRed(b)), mix(GetGreen(a), GetGreen(b)), mix(GetBlue(a), GetBlue(b)));
}

uint32_t GrayColor(uint32_t color) {
  const uint8_t mean = static_cast<uint8_t>((GetRed(color) + GetGreen(color) + GetBlue(color)) / 3);
  return MakeColor(mean, mean, mean);
}

void StepValue(double& value, int32_t direction, double step) {
  const double v = value;
  double e = step;
  if (v > step) {
    e = std::max(step, TenthOfDecade(v));
  } else if (v < -step) {
    e = std::max(step, TenthOfDecade(-v));
  }
  if (!(e > 0.0) || !IsFinite(e)) return;
  value = std::floor((v + direction * e) / e + 0.5) * e;
}

double DelayToLength(double delay, double permittivity) { return delay * 299792458.0 / std::sqrt(permittivity); }

double LengthToDelay(double length, double permittivity) {
  constexpr double kInverseLightSpeed = 1.0 / 299792458.0;
  return std::sqrt(permittivity) * length * kInverseLightSpeed;
}

double InterpolateUniform(std::span<const double> table, double xmin, double xmax, double x) {
  const size_t n = table.size();
  if (n == 0) return kNoData;
  if (x <= xmin) return table[0];
  if (x >= xmax) return table[n - 1];
  if (n == 1) return table[0];
  const double h = (xmax - xmin) / static_cast<double>(n - 1);
  const double t = (x - xmin) / h;
  if (IsNoData(t)) return kNoData;
  // Rounding can put x just below xmax at the last sample: the last
  // interval still serves it.
  size_t i = 0;
  if (t >= static_cast<double>(n - 2)) i = n - 2;
  else if (t > 0.0) i = static_cast<size_t>(t);
  const double di = static_cast<double>(i);
  return table[i] + ((x - xmin) - h * di) * (table[i + 1] - table[i]) / h;
}
