#pragma once
// The transmission of a kit's Thru at one frequency (S21, or S12 of a data
// set when secondPort): the tests' short form of the S21 that ThruSMatrix
// gives with the same flag.
#include "calkit/CalKit.h"
#include "calkit/CalStdModels.h"
#include "core/Complex.h"

inline TComplex ThruParameter(const TCalKit& kit, bool secondPort, double f) {
  TComplex s11, s21, s12, s22;
  ThruSMatrix(kit, secondPort, f, s11, s21, s12, s22);
  return s21;
}
