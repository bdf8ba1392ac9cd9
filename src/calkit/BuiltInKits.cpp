// The predefined calibration kits and the empty user kits.
//
// The order is binding: a kit's index is its identity in state files,
// remote commands and per-kit file names. Values are stored as the current
// and the default value of every kit and standard.
#include <cstddef>
#include <iterator>
#include <memory>
#include <string>

#include "calkit/CalKitsDM.h"
#include "core/LanguageDM.h"

namespace {

// One standard of a table row. The rows are filled by position and nearly all members are doubles,
// so a field moved or inserted here shifts the numbers of the whole table without a compile error.
// Change the struct, the rows and the copying in CreateBuiltInKits together.
struct TBuiltInStd {
  const char* Name;
  // Open capacitance as a polynomial of the frequency, lowest power first, in F, F/Hz, F/Hz^2 and
  // F/Hz^3 by the usual convention. For the Open of kit 2 at 1 GHz this gives 199.93 - 0.017 -
  // 0.187 + 0.028 = 199.75 fF. Rows other than opens hold zeros.
  double C[4];
  // Short inductance in the same form, starting in H. For the Short of kit 10 at 1 GHz: 3.3998 -
  // 0.4965 + 0.0348 - 0.0008 = 2.937 pH. All zeros describe an ideal short behind its offset.
  double L[4];
  // In seconds. It may be negative, as in the Open of kit 4 (-13.68 ps), so code must not take it
  // as a positive length. The second short of a waveguide kit has about three times the delay of
  // the first: 50.808 and 152.42 ps in kit 16.
  double OffsetDelay;
  // In ohms for coaxial kits; the waveguide rows hold 1, a normalized impedance. The value in the
  // Load row matters beyond the standard itself, because SelectKit passes it on as the system
  // impedance: 75 for kit 8, 1 for kit 16.
  double OffsetZ0;
  // In ohms per second by the usual convention; 0 means a lossless offset. In the usual offset
  // model the loss acts along the delay, so it has no effect in rows whose delay is 0, such as the
  // Load of kit 6.
  double OffsetLoss;
};

// One kit of the table. Frequency range and medium stand here once per kit, but CreateBuiltInKits
// copies them into each of its four standards.
struct TBuiltInKit {
  // Must not be empty: an empty label marks a free slot, and SelectKit would refuse the kit.
  const char* Label;
  const char* Description;
  double Fmin;  // waveguide cut-off (Hz), 0 for coaxial kits
  // Upper limit in Hz. The waveguide rows use exactly twice the cut-off, for example 2.077 GHz and
  // 4.154 GHz for WR284, which is wider than the band named in the description.
  double Fmax;
  // 0 in the coaxial rows, 1 in the waveguide rows (16 to 20).
  int StdMedia;
  // The position decides the slot, not the name. In the waveguide kits slots 0 and 1 hold the 1/8
  // and 3/8 offset shorts, so slot 1 is not an open there, although StdTypeName still answers
  // "OPEN" for it.
  TBuiltInStd Std[4];  // Short, Open, Load, Thru
};

// 999 GHz, shared by all coaxial rows. It is no statement about the kit: the usable range, such as
// 18 GHz for kit 2, appears only in the description text.
constexpr double kCoaxFmax = 9.99e11;

// clang-format off
const TBuiltInKit kBuiltInKits[] = {
  // 0
  {"Not def 50 Ohm", "", 0, kCoaxFmax, 0, {
      {"Short", {0, 0, 0, 0}, {0, 0, 0, 0}, 0, 50, 0},
      {"Open", {0, 0, 0, 0}, {0, 0, 0, 0}, 0, 50, 0},
      {"Load", {0, 0, 0, 0}, {0, 0, 0, 0}, 0, 50, 0},
      {"Thru", {0, 0, 0, 0}, {0, 0, 0, 0}, 0, 50, 0},
  }},
  // 1
  {"Not def 75 Ohm", "", 0, kCoaxFmax, 0, {
      {"Short", {0, 0, 0, 0}, {0, 0, 0, 0}, 0, 75, 0},
      {"Open", {0, 0, 0, 0}, {0, 0, 0, 0}, 0, 75, 0},
      {"Load", {0, 0, 0, 0}, {0, 0, 0, 0}, 0, 75, 0},
      {"Thru", {0, 0, 0, 0}, {0, 0, 0, 0}, 0, 75, 0},
  }},
  // 2
  {"05CK10A-150 -F-", "Type-N 50Ohm 18GHz Cal Kit (Rosenberger)", 0, kCoaxFmax, 0, {
      {"Short", {0, 0, 0, 0}, {0, 0, 0, 0}, 5.0368e-11, 50, 0},
      {"Open", {1.9993e-13, -1.74e-26, -1.8669e-34, 2.788e-44}, {0, 0, 0, 0}, 4.1095e-11, 50, 0},
      {"Load", {0, 0, 0, 0}, {0, 0, 0, 0}, 0, 50, 0},
      {"Thru", {0, 0, 0, 0}, {0, 0, 0, 0}, 0, 50, 0},
  }},
  // 3
  {"05CK10A-150 -M-", "Type-N 50Ohm 18GHz Cal Kit (Rosenberger)", 0, kCoaxFmax, 0, {
      {"Short", {0, 0, 0, 0}, {0, 0, 0, 0}, 5.0368e-11, 50, 0},
      {"Open", {1.9951e-13, 1.3274e-25, -2.1797e-34, 2.627e-44}, {0, 0, 0, 0}, 4.1095e-11, 50, 0},
      {"Load", {0, 0, 0, 0}, {0, 0, 0, 0}, 0, 50, 0},
      {"Thru", {0, 0, 0, 0}, {0, 0, 0, 0}, 0, 50, 0},
  }},
  // 4
  {"Q4.1 -F-", "Type-N 50Ohm 1.5GHz Cal Kit (Dorvik)", 0, kCoaxFmax, 0, {
      {"Short", {0, 0, 0, 0}, {0, 0, 0, 0}, 9.3e-14, 50, 7e8},
      {"Open", {1.191e-13, -3.7e-26, 2.63e-35, 5.5e-45}, {0, 0, 0, 0}, -1.368e-11, 50, 7e8},
      {"Load", {0, 0, 0, 0}, {0, 0, 0, 0}, 0, 50, 0},
      {"Thru", {0, 0, 0, 0}, {0, 0, 0, 0}, 8.3e-11, 50, 7e8},
  }},
  // 5
  {"Q4.1 -M-", "Type-N 50Ohm 1.5GHz Cal Kit (Dorvik)", 0, kCoaxFmax, 0, {
      {"Short", {0, 0, 0, 0}, {0, 0, 0, 0}, 1.782e-11, 50, 2.1e9},
      {"Open", {6.214e-14, -1.4307e-25, 8.292e-35, 7.6e-46}, {0, 0, 0, 0}, 1.74e-11, 50, 7e8},
      {"Load", {0, 0, 0, 0}, {0, 0, 0, 0}, 0, 50, 0},
      {"Thru", {0, 0, 0, 0}, {0, 0, 0, 0}, 8.3e-11, 50, 7e8},
  }},
  // 6
  {"85032B/E -F-", "Type-N 50Ohm 6GHz Cal Kit (KeySight)", 0, kCoaxFmax, 0, {
      {"Short", {0, 0, 0, 0}, {0, 0, 0, 0}, 9.3e-14, 49.992, 7e8},
      {"Open", {1.1909e-13, -3.6955e-26, 2.6258e-35, 5.5136e-45}, {0, 0, 0, 0}, 0, 50, 7e8},
      {"Load", {0, 0, 0, 0}, {0, 0, 0, 0}, 0, 50, 7e8},
      {"Thru", {0, 0, 0, 0}, {0, 0, 0, 0}, 0, 50, 7e8},
  }},
  // 7
  {"85032B/E -M-", "Type-N 50Ohm 6GHz Cal Kit (KeySight)", 0, kCoaxFmax, 0, {
      {"Short", {0, 0, 0, 0}, {0, 0, 0, 0}, 1.7817e-11, 50.209, 2.1002e9},
      {"Open", {6.214e-14, -1.4307e-25, 8.292e-35, 7.6e-46}, {0, 0, 0, 0}, 1.7411e-11, 50, 7e8},
      {"Load", {0, 0, 0, 0}, {0, 0, 0, 0}, 0, 50, 7e8},
      {"Thru", {0, 0, 0, 0}, {0, 0, 0, 0}, 0, 50, 7e8},
  }},
  // 8
  {"85036B/E -F-", "Type-N 75Ohm 3GHz Cal Kit (KeySight)", 0, kCoaxFmax, 0, {
      {"Short", {0, 0, 0, 0}, {0, 0, 0, 0}, 0, 75, 1.13e9},
      {"Open", {6.35e-14, 8.4e-26, 5.6e-35, 0}, {0, 0, 0, 0}, 0, 75, 1.13e9},
      {"Load", {0, 0, 0, 0}, {0, 0, 0, 0}, 0, 75, 1.13e9},
      {"Thru", {0, 0, 0, 0}, {0, 0, 0, 0}, 0, 75, 1.13e9},
  }},
  // 9
  {"85036B/E -M-", "Type-N 75Ohm 3GHz Cal Kit (KeySight)", 0, kCoaxFmax, 0, {
      {"Short", {0, 0, 0, 0}, {0, 0, 0, 0}, 1.7544e-11, 75, 1.13e9},
      {"Open", {4.1e-14, 4e-26, 5e-36, 0}, {0, 0, 0, 0}, 1.7544e-11, 75, 1.13e9},
      {"Load", {0, 0, 0, 0}, {0, 0, 0, 0}, 0, 75, 1.13e9},
      {"Thru", {0, 0, 0, 0}, {0, 0, 0, 0}, 0, 75, 1.13e9},
  }},
  // 10
  {"85032F -F-", "Type-N 50Ohm 9GHz Cal Kit (Agilent)", 0, kCoaxFmax, 0, {
      {"Short", {0, 0, 0, 0}, {3.3998e-12, -4.96481e-22, 3.48314e-32, -7.847e-43}, 4.5955e-11, 49.992, 1.087e9},
      {"Open", {8.9939e-14, 2.5368e-24, -2.6499e-34, 1.34e-44}, {0, 0, 0, 0}, 4.119e-11, 50, 9.3e8},
      {"Load", {0, 0, 0, 0}, {0, 0, 0, 0}, 0, 50, 0},
      {"Thru", {0, 0, 0, 0}, {0, 0, 0, 0}, 0, 50, 0},
  }},
  // 11
  {"85032F -M-", "Type-N 50Ohm 9GHz Cal Kit (Agilent)", 0, kCoaxFmax, 0, {
      {"Short", {0, 0, 0, 0}, {3.3998e-12, -4.96481e-22, 3.48314e-32, -7.847e-43}, 4.5955e-11, 49.992, 1.087e9},
      {"Open", {8.9939e-14, 2.5368e-24, -2.6499e-34, 1.34e-44}, {0, 0, 0, 0}, 4.119e-11, 50, 9.3e8},
      {"Load", {0, 0, 0, 0}, {0, 0, 0, 0}, 0, 50, 0},
      {"Thru", {0, 0, 0, 0}, {0, 0, 0, 0}, 0, 50, 0},
  }},
  // 12
  {"K326 -F-", "Type-N 50Ohm 6GHz Cal Kit, S/N 4xx,5xx,6xx (Wexa)", 0, kCoaxFmax, 0, {
      {"Short", {0, 0, 0, 0}, {0, 0, 0, 0}, 3.7371e-11, 50, 0},
      {"Open", {-1.30263e-14, 1.25153e-25, 2.94755e-33, -4.08224e-43}, {0, 0, 0, 0}, 3.7371e-11, 50, 0},
      {"Load", {0, 0, 0, 0}, {0, 0, 0, 0}, 0, 50, 0},
      {"Thru", {0, 0, 0, 0}, {0, 0, 0, 0}, 8.3e-11, 50, 7e8},
  }},
  // 13
  {"K327 -M-", "Type-N 50Ohm 6GHz Cal Kit, S/N 4xx,5xx,6xx (Wexa)", 0, kCoaxFmax, 0, {
      {"Short", {0, 0, 0, 0}, {0, 0, 0, 0}, 6.7802e-11, 50, 0},
      {"Open", {2.68551e-15, 4.61588e-26, 6.68508e-34, -1.13007e-43}, {0, 0, 0, 0}, 6.7802e-11, 50, 0},
      {"Load", {0, 0, 0, 0}, {0, 0, 0, 0}, 0, 50, 0},
      {"Thru", {0, 0, 0, 0}, {0, 0, 0, 0}, 8.3e-11, 50, 7e8},
  }},
  // 14
  {"03CK10A-150 -F-", "3.5 mm 26.5GHz Cal Kit (Rosenberger)", 0, kCoaxFmax, 0, {
      {"Short", {0, 0, 0, 0}, {0, 0, 0, 0}, 2.6018e-11, 50, 0},
      {"Open", {6.296e-14, -3.05e-27, -5.861e-35, 2.48e-45}, {0, 0, 0, 0}, 2.335e-11, 50, 0},
      {"Load", {0, 0, 0, 0}, {0, 0, 0, 0}, 0, 50, 0},
      {"Thru", {0, 0, 0, 0}, {0, 0, 0, 0}, 0, 50, 0},
  }},
  // 15
  {"03CK10A-150 -M-", "3.5 mm 26.5GHz Cal Kit (Rosenberger)", 0, kCoaxFmax, 0, {
      {"Short", {0, 0, 0, 0}, {0, 0, 0, 0}, 2.6018e-11, 50, 0},
      {"Open", {4.584e-14, -1.04e-27, -1.689e-35, 8.9e-46}, {0, 0, 0, 0}, 2.335e-11, 50, 0},
      {"Load", {0, 0, 0, 0}, {0, 0, 0, 0}, 0, 50, 0},
      {"Thru", {0, 0, 0, 0}, {0, 0, 0, 0}, 0, 50, 0},
  }},
  // 16
  {"WR284", "S-band 2.6-3.95GHz Waveguide (Flann Microwave)", 2.077e9, 4.154e9, 1, {
      {"1/8 Offset Short", {0, 0, 0, 0}, {0, 0, 0, 0}, 5.0808e-11, 1, 0},
      {"3/8 Offset Short", {0, 0, 0, 0}, {0, 0, 0, 0}, 1.5242e-10, 1, 0},
      {"Load", {0, 0, 0, 0}, {0, 0, 0, 0}, 0, 1, 0},
      {"Thru", {0, 0, 0, 0}, {0, 0, 0, 0}, 0, 1, 0},
  }},
  // 17
  {"WR229", "E-band 3.3-4.9GHz Waveguide (Flann Microwave)", 2.576e9, 5.152e9, 1, {
      {"1/8 Offset Short", {0, 0, 0, 0}, {0, 0, 0, 0}, 4.0147e-11, 1, 0},
      {"3/8 Offset Short", {0, 0, 0, 0}, {0, 0, 0, 0}, 1.2044e-10, 1, 0},
      {"Load", {0, 0, 0, 0}, {0, 0, 0, 0}, 0, 1, 0},
      {"Thru", {0, 0, 0, 0}, {0, 0, 0, 0}, 0, 1, 0},
  }},
  // 18
  {"WR187", "G-band 3.94-5.99GHz Waveguide (Flann Microwave)", 3.151e9, 6.302e9, 1, {
      {"1/8 Offset Short", {0, 0, 0, 0}, {0, 0, 0, 0}, 3.3537e-11, 1, 0},
      {"3/8 Offset Short", {0, 0, 0, 0}, {0, 0, 0, 0}, 1.0062e-10, 1, 0},
      {"Load", {0, 0, 0, 0}, {0, 0, 0, 0}, 0, 1, 0},
      {"Thru", {0, 0, 0, 0}, {0, 0, 0, 0}, 0, 1, 0},
  }},
  // 19
  {"WR159", "F-band 4.64-7.05GHz Waveguide (Flann Microwave)", 3.71e9, 7.42e9, 1, {
      {"1/8 Offset Short", {0, 0, 0, 0}, {0, 0, 0, 0}, 2.8486e-11, 1, 0},
      {"3/8 Offset Short", {0, 0, 0, 0}, {0, 0, 0, 0}, 8.5457e-11, 1, 0},
      {"Load", {0, 0, 0, 0}, {0, 0, 0, 0}, 0, 1, 0},
      {"Thru", {0, 0, 0, 0}, {0, 0, 0, 0}, 0, 1, 0},
  }},
  // 20
  {"WR137", "C-band 5.38-8.18G Waveguide (Flann Microwave)", 4.3e9, 8.6e9, 1, {
      {"1/8 Offset Short", {0, 0, 0, 0}, {0, 0, 0, 0}, 2.4545e-11, 1, 0},
      {"3/8 Offset Short", {0, 0, 0, 0}, {0, 0, 0, 0}, 7.3631e-11, 1, 0},
      {"Load", {0, 0, 0, 0}, {0, 0, 0, 0}, 0, 1, 0},
      {"Thru", {0, 0, 0, 0}, {0, 0, 0, 0}, 0, 1, 0},
  }},
  // 21
  {"85033D/E -F-", "3.5 mm 50Ohm 6GHz/9GHz Cal Kit (KeySight)", 0, kCoaxFmax, 0, {
      {"Short", {0, 0, 0, 0}, {2.0765e-12, -1.0854e-22, 2.1705e-33, -1e-44}, 3.1808e-11, 50, 2.36e9},
      {"Open", {4.943e-14, -3.1013e-25, 2.317e-35, -1.6e-46}, {0, 0, 0, 0}, 2.9243e-11, 50, 2.2e9},
      {"Load", {0, 0, 0, 0}, {0, 0, 0, 0}, 0, 50, 2.2e9},
      {"Thru", {0, 0, 0, 0}, {0, 0, 0, 0}, 0, 50, 2.2e9},
  }},
  // 22
  {"85033D/E -M-", "3.5 mm 50Ohm 6GHz/9GHz Cal Kit (KeySight)", 0, kCoaxFmax, 0, {
      {"Short", {0, 0, 0, 0}, {2.0765e-12, -1.0854e-22, 2.1705e-33, -1e-44}, 3.1808e-11, 50, 2.36e9},
      {"Open", {4.943e-14, -3.1013e-25, 2.317e-35, -1.6e-46}, {0, 0, 0, 0}, 2.9243e-11, 50, 2.2e9},
      {"Load", {0, 0, 0, 0}, {0, 0, 0, 0}, 0, 50, 2.2e9},
      {"Thru", {0, 0, 0, 0}, {0, 0, 0, 0}, 0, 50, 2.2e9},
  }},
  // 23
  {"L514/833 -F-", "Type-N 50Ohm 6/9GHz Cal Kit, S/N Axx, Bxx, 12xx (Wexa)", 0, kCoaxFmax, 0, {
      {"Short -F-", {0, 0, 0, 0}, {3.3998e-12, -4.96481e-22, 3.48314e-32, -7.847e-43}, 4.5955e-11, 49.992, 1.087e9},
      {"Open -F-", {8.9939e-14, 2.5368e-24, -2.6499e-34, 1.34e-44}, {0, 0, 0, 0}, 4.117e-11, 50, 9.3e8},
      {"Load", {0, 0, 0, 0}, {0, 0, 0, 0}, 0, 50, 0},
      {"Thru", {0, 0, 0, 0}, {0, 0, 0, 0}, 8.3e-11, 50, 7e8},
  }},
  // 24
  {"L515/834 -M-", "Type-N 50Ohm 6/9GHz Cal Kit, S/N Axx, Bxx, 12xx (Wexa)", 0, kCoaxFmax, 0, {
      {"Short -M-", {0, 0, 0, 0}, {3.3998e-12, -4.96481e-22, 3.48314e-32, -7.847e-43}, 4.5955e-11, 49.99, 1.087e9},
      {"Open -M-", {8.9939e-14, 2.5368e-24, -2.6499e-34, 1.34e-44}, {0, 0, 0, 0}, 4.0869e-11, 50, 9.3e8},
      {"Load", {0, 0, 0, 0}, {0, 0, 0, 0}, 0, 50, 0},
      {"Thru", {0, 0, 0, 0}, {0, 0, 0, 0}, 8.3e-11, 50, 7e8},
  }},
  // 25
  {"V748 -F-", "3.5 mm 50Ohm 9GHz Cal Kit (Wexa)", 0, kCoaxFmax, 0, {
      {"Short", {0, 0, 0, 0}, {2.0765e-12, -1.0854e-22, 2.1705e-33, -1e-44}, 3.1785e-11, 50, 2.36e9},
      {"Open", {4.943e-14, -3.1013e-25, 2.317e-35, -1.6e-46}, {0, 0, 0, 0}, 2.9243e-11, 50, 2.2e9},
      {"Load", {0, 0, 0, 0}, {0, 0, 0, 0}, 0, 50, 2.2e9},
      {"Thru", {0, 0, 0, 0}, {0, 0, 0, 0}, 0, 50, 2.2e9},
  }},
  // 26
  {"V748T -F-", "3.5 mm 50Ohm 9GHz Cal Kit (Wexa)", 0, kCoaxFmax, 0, {
      {"Short", {0, 0, 0, 0}, {2.798e-11, -5.01e-21, 3.038e-31, -6.13e-42}, 3.0688e-11, 50, 0},
      {"Open", {-7.425e-15, 2.47e-24, -2.26e-34, 6.18e-45}, {0, 0, 0, 0}, 3.0821e-11, 50, 0},
      {"Load", {0, 0, 0, 0}, {0, 0, 0, 0}, 0, 50, 0},
      {"Thru", {0, 0, 0, 0}, {0, 0, 0, 0}, 1.27588e-10, 50, 0},
  }},
  // 27
  {"Q5902 -F-", "Type-N 50Ohm 18GHz Cal Kit (Wexa)", 0, kCoaxFmax, 0, {
      {"Short", {0, 0, 0, 0}, {9.5e-11, -9.9e-21, 9.8e-31, -2.9e-41}, 4.0028e-11, 50, 8e8},
      {"Open", {3.71e-14, 1.2e-24, -3e-35, 0}, {0, 0, 0, 0}, 4.0028e-11, 50, 8e8},
      {"Load", {0, 0, 0, 0}, {0, 0, 0, 0}, 0, 50, 0},
      {"Thru", {0, 0, 0, 0}, {0, 0, 0, 0}, 1.52105e-10, 50, 2.2e9},
  }},
  // 28
  {"V8035 -F-", "3.5 mm 50Ohm 26.5GHz Cal Kit (Wexa)", 0, kCoaxFmax, 0, {
      {"Short", {0, 0, 0, 0}, {-4.4e-11, 3.7e-21, -2.5e-31, 5e-42}, 3.3356e-11, 50, 2.36e9},
      {"Open", {-1.75e-14, -2e-24, 1.4e-34, -2.7e-45}, {0, 0, 0, 0}, 3.3356e-11, 50, 2.2e9},
      {"Load", {0, 0, 0, 0}, {0, 0, 0, 0}, 0, 50, 0},
      {"Thru", {0, 0, 0, 0}, {0, 0, 0, 0}, 8.4058e-11, 50, 2.51e9},
  }},
  // 29
  {"Q4.2 -F-", "Type-N 50Ohm 1.5GHz Cal Kit (Dorvik)", 0, kCoaxFmax, 0, {
      {"Short", {0, 0, 0, 0}, {0, 0, 0, 0}, 9.3e-14, 50, 7e8},
      {"Open", {1.191e-13, -3.7e-26, 2.63e-35, 5.5e-45}, {0, 0, 0, 0}, -1.368e-11, 50, 7e8},
      {"Load", {0, 0, 0, 0}, {0, 0, 0, 0}, 0, 50, 0},
      {"Thru", {0, 0, 0, 0}, {0, 0, 0, 0}, 6.91e-11, 50, 2.7e9},
  }},
  // 30
  {"Q4.2 -M-", "Type-N 50Ohm 1.5GHz Cal Kit (Dorvik)", 0, kCoaxFmax, 0, {
      {"Short", {0, 0, 0, 0}, {0, 0, 0, 0}, 1.782e-11, 50, 7e8},
      {"Open", {6.214e-14, -1.4307e-25, 8.292e-35, 7.6e-46}, {0, 0, 0, 0}, 1.74e-11, 50, 7e8},
      {"Load", {0, 0, 0, 0}, {0, 0, 0, 0}, 0, 50, 0},
      {"Thru", {0, 0, 0, 0}, {0, 0, 0, 0}, 6.91e-11, 50, 2.7e9},
  }},
};
// clang-format on

}  // namespace

// Builds the complete list of 50 kits: the 31 table rows become kits 0 to 30, and 19 user kits
// fill 31 to 49. Each gets four standards. A second call replaces the list, so pointers to the
// earlier one must not be used afterwards.
void TCalKitsModule::CreateBuiltInKits() {
  // The list has no owner object because the unique_ptr owns it. An earlier list is destroyed by
  // this assignment.
  FKits = std::make_unique<TCalKits>(nullptr);
  // Plain pointer to the same list, not a second owner. It has to be refreshed before the loops,
  // which use it as the parent of the new kits.
  Kits = FKits.get();
  // Creation order gives the index, so row k becomes kit k. Add new rows only at the end: one
  // inserted before row 6 would make "85032B/E -F-" kit 7. Even at the end, a new row takes the
  // first user slot, 31, since the total stays 50.
  for (size_t k = 0; k < std::size(kBuiltInKits); ++k) {
    const TBuiltInKit& def = kBuiltInKits[k];
    // The two ideal kits carry texts of the program itself.
    const std::string label = k < 2 ? TLangModule::Translate(def.Label) : std::string(def.Label);
    // The constructor stores both texts as current and default values. For kits 0 and 1 the
    // default is therefore the translated label, and IsDefault compares with that text.
    TCalKit* kit = TFObject::Create<TCalKit>(Kits, label, std::string(def.Description));
    for (const TBuiltInStd& s : def.Std) {
      TCalStdParams p;
      // The arrays are spread over single members here, index by index; a swapped pair would
      // compile and only show as wrong correction data.
      p.C0 = s.C[0];
      p.C1 = s.C[1];
      p.C2 = s.C[2];
      p.C3 = s.C[3];
      p.L0 = s.L[0];
      p.L1 = s.L[1];
      p.L2 = s.L[2];
      p.L3 = s.L[3];
      p.OffsetDelay = s.OffsetDelay;
      p.OffsetZ0 = s.OffsetZ0;
      p.OffsetLoss = s.OffsetLoss;
      // These three are the same for all four standards of the kit.
      p.Fmin = def.Fmin;
      p.Fmax = def.Fmax;
      p.StdMedia = def.StdMedia;
      // A fixed value for every table kit, coaxial ones included, so it is not a table column.
      p.HWRatio = 0.5;
      // The new standard becomes a child of the kit, and its place among the children is its slot.
      // The inner loop must therefore keep the order Short, Open, Load, Thru.
      TFObject::Create<TCalStd>(kit, std::string(s.Name), p);
    }
  }
  // The user kits: no label (a free slot), four ideal 50 ohm standards.
  for (int k = static_cast<int>(std::size(kBuiltInKits)); k < 50; ++k) {
    // The empty texts are also the defaults. Such a kit can't be selected until SetLabel gives it
    // a name, and RestoreDefaults makes it a free slot again.
    TCalKit* kit = TFObject::Create<TCalKit>(Kits, std::string(), std::string());
    // The numbers follow the order of the table fields: four C, four L, delay, impedance, loss.
    // Only the impedance, 50, differs from 0.
    for (const char* name : {"Short", "Open", "Load", "Thru"})
      TFObject::Create<TCalStd>(kit, std::string(name), 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 50.0, 0.0);
  }
  // Has to come last, since SelectKit ignores an index outside the list or a kit without label.
  // Index 0 is already the initial value; the call matters because it also sets the system
  // impedance to the 50 ohms of kit 0 and notifies, provided CalKitsModule is set.
  Kits->SelectKit(0);
}
