#include "TLB/MatlabHelper.h"

#include <stdexcept>

#include "core/EAbort.h"

namespace ovra::tlb {

using namespace ovra::automation;

namespace {

void Append(const TVariant& element, std::vector<double>& out) {
  double d = 0.0;
  if (Failed(VariantToDouble(element, d)))
    throw std::runtime_error("Could not convert a value of type " + VarTypeName(element.Type()) + " to type Double");
  out.push_back(d);
}

}  // namespace

void VariantToDoubleVector(const TVariant& value, std::vector<double>& out) {
  out.clear();
  const TVariant local = value.Dereferenced();
  const TSafeArray* a = local.RawArray();
  if (!local.IsArray() || !a) OVRA_ABORT("Parameter error", 220);
  if (a->Dims() == 1) {
    out.reserve(a->ElementCount());
    for (size_t i = 0; i < a->ElementCount(); ++i) Append(a->ElementAt(i), out);
    return;
  }
  if (a->Dims() != 2) OVRA_ABORT("Parameter error", 220);
  const uint32_t rows = a->Bounds()[0].Count, cols = a->Bounds()[1].Count;
  // Storage order: the first index varies fastest, so a column (second
  // dimension of length 1) and a row (first dimension of length 1) both
  // read straight through.
  if (cols == 1 || rows == 1) {
    out.reserve(a->ElementCount());
    for (size_t i = 0; i < a->ElementCount(); ++i) Append(a->ElementAt(i), out);
    return;
  }
  OVRA_ABORT("Parameter error", 220);
}

}  // namespace ovra::tlb
