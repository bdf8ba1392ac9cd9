#pragma once
// The conversion of every array argument of an automation member: a
// VARIANT holding a one-dimensional array, or a two-dimensional one with a
// dimension of length 1 (a row or a column, also 1 x 1), read in index
// order from its lower bounds (an array passed by reference is followed).
//
// Raises EAbort "Parameter error" (220) for anything else: no array, a
// two-dimensional array with no dimension of length 1, three or more
// dimensions. An element that does not convert to a double raises the
// conversion error (help context 0, its message names the two types); the
// elements before it stay in the vector. An array without elements gives
// an empty vector.
#include <vector>

#include "platform/automation/Variant.h"

namespace ovra::tlb {

void VariantToDoubleVector(const automation::TVariant& value, std::vector<double>& out);

}  // namespace ovra::tlb
