/*
 * Implements the variant value, the safe array and the conversions between value types. A variant
 * keeps integers and booleans in one field and floating values in another; text, object and array
 * have their own, and a by-reference variant holds a borrowed pointer. The conversions first call
 * Dereferenced, so they work on a plain copy and treat references and values alike. Numeric
 * conversions mostly meet in VariantToDouble, and ChangeType chooses the conversion for a
 * requested type. Arrays use ChangeType in turn to bring stored elements to their own type.
 */
#include "platform/automation/Variant.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>

#include "platform/automation/ComObjects.h"

namespace ovra::automation {

// Compares the whole value, so a type with the array or by-reference flag is not scalar, and
// neither is VT_VARIANT.
bool IsKnownScalarType(VARTYPE vt) {
  switch (vt) {
    case VT_EMPTY:
    case VT_NULL:
    case VT_I2:
    case VT_I4:
    case VT_R4:
    case VT_R8:
    case VT_DATE:
    case VT_BSTR:
    case VT_DISPATCH:
    case VT_ERROR:
    case VT_BOOL:
    case VT_UNKNOWN:
    case VT_I1:
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_I8:
    case VT_UI8:
    case VT_INT:
    case VT_UINT:
      return true;
    default:
      return false;
  }
}

std::string VarTypeName(VARTYPE vt) {
  std::string base;
  switch (vt & VT_TYPEMASK) {
    case VT_EMPTY: base = "Empty"; break;
    case VT_NULL: base = "Null"; break;
    case VT_I2: base = "Smallint"; break;
    case VT_I4: base = "Integer"; break;
    case VT_R4: base = "Single"; break;
    case VT_R8: base = "Double"; break;
    case VT_DATE: base = "Date"; break;
    case VT_BSTR: base = "String"; break;
    case VT_DISPATCH: base = "Dispatch"; break;
    case VT_ERROR: base = "Error"; break;
    case VT_BOOL: base = "Boolean"; break;
    case VT_VARIANT: base = "Variant"; break;
    case VT_UNKNOWN: base = "Unknown"; break;
    case VT_I1: base = "ShortInt"; break;
    case VT_UI1: base = "Byte"; break;
    case VT_UI2: base = "Word"; break;
    case VT_UI4: base = "LongWord"; break;
    case VT_I8: base = "Int64"; break;
    case VT_UI8: base = "UInt64"; break;
    case VT_INT: base = "Int"; break;
    case VT_UINT: base = "UInt"; break;
    default: base = "Unknown type " + std::to_string(vt & VT_TYPEMASK); break;
  }
  // The array prefix goes on first, so a reference to an array of doubles reads "Reference to
  // Array of Double".
  if (vt & VT_ARRAY) base = "Array of " + base;
  if (vt & VT_BYREF) base = "Reference to " + base;
  return base;
}

// --- TVariant -----------------------------------------------------------------

TVariant::TVariant(const TVariant& o)
    : vt_(o.vt_), i_(o.i_), d_(o.d_), s_(o.s_), nullText_(o.nullText_), obj_(o.obj_), ref_(o.ref_) {
  // A copy shares the object and needs its own reference, as each variant releases one in its
  // destructor.
  if (obj_) obj_->AddRef();
  // An owned array is copied with its elements, whereas ref_ above is copied as a pointer, so both
  // variants then refer to the same target.
  if (o.arr_) arr_ = std::make_unique<TSafeArray>(*o.arr_);
}

// Leaves the source empty and without an object, so its destructor does not release the reference
// that moved here.
TVariant::TVariant(TVariant&& o) noexcept
    : vt_(std::exchange(o.vt_, VT_EMPTY)),
      i_(o.i_),
      d_(o.d_),
      s_(std::move(o.s_)),
      nullText_(o.nullText_),
      obj_(std::exchange(o.obj_, nullptr)),
      arr_(std::move(o.arr_)),
      ref_(std::exchange(o.ref_, nullptr)) {}

TVariant& TVariant::operator=(const TVariant& o) {
  if (this != &o) {
    // The copy is complete before this variant changes, so o may even be an element of the array
    // this variant owns.
    TVariant copy(o);
    *this = std::move(copy);
  }
  return *this;
}

TVariant& TVariant::operator=(TVariant&& o) noexcept {
  if (this != &o) {
    IUnknown* old = obj_;
    vt_ = std::exchange(o.vt_, VT_EMPTY);
    i_ = o.i_;
    d_ = o.d_;
    s_ = std::move(o.s_);
    nullText_ = o.nullText_;
    obj_ = std::exchange(o.obj_, nullptr);
    arr_ = std::move(o.arr_);
    ref_ = std::exchange(o.ref_, nullptr);
    // Released last: the object's destruction may touch this variant's
    // owner.
    if (old) old->Release();
  }
  return *this;
}

// Only the object needs a release by hand. The target of ref_ is not owned and stays untouched.
TVariant::~TVariant() {
  if (obj_) obj_->Release();
}

TVariant TVariant::Null() {
  TVariant v;
  v.vt_ = VT_NULL;
  return v;
}
TVariant TVariant::Long(int32_t x) {
  TVariant v;
  v.vt_ = VT_I4;
  v.i_ = x;
  return v;
}
TVariant TVariant::Short(int16_t x) {
  TVariant v;
  v.vt_ = VT_I2;
  v.i_ = x;
  return v;
}
TVariant TVariant::Byte(uint8_t x) {
  TVariant v;
  v.vt_ = VT_UI1;
  v.i_ = x;
  return v;
}
TVariant TVariant::ULong(uint32_t x) {
  TVariant v;
  v.vt_ = VT_UI4;
  // Widened without a sign: 0xFFFFFFFF is held as 4294967295, not as -1.
  v.i_ = x;
  return v;
}
TVariant TVariant::Int64(int64_t x) {
  TVariant v;
  v.vt_ = VT_I8;
  v.i_ = x;
  return v;
}
TVariant TVariant::UInt64(uint64_t x) {
  TVariant v;
  v.vt_ = VT_UI8;
  // Keeps the bit pattern in the signed field, so the largest value is held as -1. Readers must
  // cast back to uint64_t when the type is VT_UI8.
  v.i_ = static_cast<int64_t>(x);
  return v;
}
TVariant TVariant::Float(float x) {
  TVariant v;
  v.vt_ = VT_R4;
  v.d_ = x;
  return v;
}
TVariant TVariant::Double(double x) {
  TVariant v;
  v.vt_ = VT_R8;
  v.d_ = x;
  return v;
}
TVariant TVariant::Date(double x) {
  TVariant v;
  v.vt_ = VT_DATE;
  v.d_ = x;
  return v;
}
TVariant TVariant::Bool(VARIANT_BOOL x) {
  TVariant v;
  v.vt_ = VT_BOOL;
  v.i_ = x;
  return v;
}
TVariant TVariant::Text(std::string x) {
  TVariant v;
  v.vt_ = VT_BSTR;
  v.s_ = std::move(x);
  return v;
}
// Differs from an empty Text only by the mark, which copies and moves carry along.
TVariant TVariant::NullText() {
  TVariant v;
  v.vt_ = VT_BSTR;
  v.nullText_ = true;
  return v;
}
TVariant TVariant::Error(HRESULT code) {
  TVariant v;
  v.vt_ = VT_ERROR;
  v.i_ = code;
  return v;
}
// Takes a reference of its own and leaves the caller's alone; a null object is allowed and keeps
// the type VT_DISPATCH.
TVariant TVariant::Object(IDispatch* object) {
  TVariant v;
  v.vt_ = VT_DISPATCH;
  v.obj_ = object;
  if (object) object->AddRef();
  return v;
}
TVariant TVariant::Unknown(IUnknown* object) {
  TVariant v;
  v.vt_ = VT_UNKNOWN;
  v.obj_ = object;
  if (object) object->AddRef();
  return v;
}
TVariant TVariant::Array(TSafeArray array) {
  TVariant v;
  // The element type must be read before the next line moves the array away.
  v.vt_ = static_cast<VARTYPE>(VT_ARRAY | array.ElementType());
  v.arr_ = std::make_unique<TSafeArray>(std::move(array));
  return v;
}
// The array is borrowed and must outlive this variant and its copies. A null array is accepted; it
// is typed as an array of variants and dereferences to empty.
TVariant TVariant::ArrayRef(TSafeArray* array) {
  TVariant v;
  v.vt_ = static_cast<VARTYPE>(VT_BYREF | VT_ARRAY | (array ? array->ElementType() : static_cast<VARTYPE>(VT_VARIANT)));
  v.ref_ = array;
  return v;
}
TVariant TVariant::VariantRef(TVariant* target) {
  TVariant v;
  v.vt_ = static_cast<VARTYPE>(VT_BYREF | VT_VARIANT);
  v.ref_ = target;
  return v;
}
TVariant TVariant::DoubleRef(double* target) {
  TVariant v;
  v.vt_ = static_cast<VARTYPE>(VT_BYREF | VT_R8);
  v.ref_ = target;
  return v;
}
TVariant TVariant::LongRef(int32_t* target) {
  TVariant v;
  v.vt_ = static_cast<VARTYPE>(VT_BYREF | VT_I4);
  v.ref_ = target;
  return v;
}

IDispatch* TVariant::RawDispatch() const {
  // The cast relies on VT_DISPATCH being set together with an IDispatch pointer, as Object does; a
  // VT_UNKNOWN object must go through QueryInterface instead. No reference is added.
  return vt_ == VT_DISPATCH ? static_cast<IDispatch*>(obj_) : nullptr;
}

const TSafeArray* TVariant::RawArray() const {
  if (!(vt_ & VT_ARRAY)) return nullptr;
  if (vt_ & VT_BYREF) return static_cast<const TSafeArray*>(ref_);
  return arr_.get();
}

TSafeArray* TVariant::RawArray() {
  if (!(vt_ & VT_ARRAY)) return nullptr;
  // A by-reference array gives the caller's own array, so changes made through the result show up
  // there.
  if (vt_ & VT_BYREF) return static_cast<TSafeArray*>(ref_);
  return arr_.get();
}

// Answers a value without the by-reference flag. The result is a full copy: an object gains a
// reference and an array is duplicated, so it stays valid when the target changes.
TVariant TVariant::Dereferenced() const {
  const TVariant* v = this;
  // A chain of variant references ends after a bounded number of steps (a
  // reference cycle reads as empty).
  for (int guard = 0; guard < 16; ++guard) {
    if (!(v->vt_ & VT_BYREF)) return *v;
    // A null target reads as empty, not as an error.
    if (!v->ref_) return TVariant();
    const VARTYPE base = static_cast<VARTYPE>(v->vt_ & ~VT_BYREF);
    if (base == VT_VARIANT) {
      v = static_cast<const TVariant*>(v->ref_);
      continue;
    }
    // Covers arrays of every element type, so it must come before the switch, which knows only
    // scalar types.
    if (base & VT_ARRAY) return TVariant::Array(*static_cast<const TSafeArray*>(v->ref_));
    switch (base) {
      case VT_R8:
        return TVariant::Double(*static_cast<const double*>(v->ref_));
      case VT_I4:
        return TVariant::Long(*static_cast<const int32_t*>(v->ref_));
      default:
        return TVariant();
    }
  }
  return TVariant();
}

// --- TSafeArray -------------------------------------------------------------------

TSafeArray::TSafeArray(VARTYPE elementType, std::vector<TSafeArrayBound> bounds)
    : vt_(elementType), bounds_(std::move(bounds)) {
  // A list without bounds becomes one dimension with no elements, so bounds_ is never empty after
  // construction. Dimensions beyond kMaxDims are dropped.
  if (bounds_.empty()) bounds_.push_back({0, 0});
  if (bounds_.size() > static_cast<size_t>(kMaxDims)) bounds_.resize(kMaxDims);
  count_ = 1;
  // Bounds with 3 and 4 elements give 12; one dimension of 0 makes the whole array empty.
  for (const auto& b : bounds_) count_ *= b.Count;
  // Doubles lie unboxed in r8_, all other types as variants in items_. Only one of the two is
  // filled, and code that touches elements must make the same choice.
  if (vt_ == VT_R8) {
    r8_.assign(count_, 0.0);
  } else {
    TVariant blank;
    // Elements start as the zero value of their type, so reading one before it is written gives a
    // typed value. Types not listed here start as empty variants.
    if (vt_ != VT_VARIANT && vt_ != VT_EMPTY) {
      switch (vt_) {
        case VT_BSTR: blank = TVariant::Text(""); break;
        case VT_BOOL: blank = TVariant::Bool(0); break;
        case VT_I4: blank = TVariant::Long(0); break;
        case VT_DATE: blank = TVariant::Date(0); break;
        default: break;
      }
    }
    items_.assign(count_, blank);
  }
}

TSafeArray TSafeArray::FromDoubles(const double* values, size_t count) {
  TSafeArray a(VT_R8, {{0, static_cast<uint32_t>(count)}});
  if (count) std::copy(values, values + count, a.r8_.begin());
  return a;
}

TSafeArray TSafeArray::FromVariants(std::vector<TVariant> values) {
  TSafeArray a(VT_VARIANT, {{0, 0}});
  // The array was built with no elements, so the list can be moved in without copying. The bound,
  // count_ and items_ must agree, because positions are checked against the first two.
  a.bounds_[0].Count = static_cast<uint32_t>(values.size());
  a.count_ = values.size();
  a.items_ = std::move(values);
  return a;
}

int64_t TSafeArray::UpperBound(int dim) const {
  const auto& b = bounds_[static_cast<size_t>(dim)];
  // Computed in 64 bits so that large bounds do not overflow. An empty dimension starting at 0 has
  // the upper bound -1.
  return static_cast<int64_t>(b.LowerBound) + static_cast<int64_t>(b.Count) - 1;
}

// Turns one index per dimension into a position, the first dimension varying fastest. With bounds
// starting at 0 and 1 and counts 3 and 4, indexes 2 and 3 have offsets 2 and 2 and give 2 + 2 * 3
// = 8. An index out of range leaves position unchanged.
bool TSafeArray::Position(const int32_t* indexes, size_t& position) const {
  size_t pos = 0, stride = 1;
  for (size_t d = 0; d < bounds_.size(); ++d) {
    const int64_t off = static_cast<int64_t>(indexes[d]) - bounds_[d].LowerBound;
    if (off < 0 || off >= static_cast<int64_t>(bounds_[d].Count)) return false;
    pos += static_cast<size_t>(off) * stride;
    stride *= bounds_[d].Count;
  }
  position = pos;
  return true;
}

HRESULT TSafeArray::GetElement(const int32_t* indexes, TVariant& out) const {
  size_t p = 0;
  if (!indexes || !Position(indexes, p)) return DISP_E_BADINDEX;
  out = ElementAt(p);
  return S_OK;
}

HRESULT TSafeArray::PutElement(const int32_t* indexes, const TVariant& value) {
  size_t p = 0;
  if (!indexes || !Position(indexes, p)) return DISP_E_BADINDEX;
  // An array of variants keeps the value as it comes, including its type.
  if (vt_ == VT_VARIANT) {
    SetElementAt(p, value);
    return S_OK;
  }
  TVariant converted;
  const HRESULT hr = ChangeType(value, vt_, converted);
  // A value that cannot be converted is reported and the old element stays.
  if (Failed(hr)) return hr;
  SetElementAt(p, converted);
  return S_OK;
}

TVariant TSafeArray::ElementAt(size_t position) const {
  if (position >= count_) return TVariant();
  if (vt_ == VT_R8) return TVariant::Double(r8_[position]);
  return items_[position];
}

// Has no way to report a failure: a position past the end is ignored, and in an array of doubles a
// value that is no number leaves the old element. PutElement checks both beforehand.
void TSafeArray::SetElementAt(size_t position, const TVariant& value) {
  if (position >= count_) return;
  if (vt_ == VT_R8) {
    double d = 0.0;
    if (Succeeded(VariantToDouble(value, d))) r8_[position] = d;
    return;
  }
  items_[position] = value;
}

// --- conversions -------------------------------------------------------------------

bool ParseNumberText(const std::string& text, double& value) {
  size_t b = 0, e = text.size();
  while (b < e && std::isspace(static_cast<unsigned char>(text[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(text[e - 1]))) --e;
  if (b == e) return false;
  // from_chars does not accept a leading plus, so it is skipped by hand.
  if (text[b] == '+') {
    ++b;
    // "+-1" is no number.
    if (b == e || text[b] == '-' || text[b] == '+') return false;
  }
  double v = 0.0;
  const char* first = text.data() + b;
  const char* last = text.data() + e;
  auto r = std::from_chars(first, last, v, std::chars_format::general);
  // The number must use up the whole text: "12abc" fails, and so does "1e999", which is out of
  // range. from_chars ignores the locale, so the decimal sign is a point.
  if (r.ec != std::errc() || r.ptr != last) return false;
  // Only decimal numbers: "inf" and "nan" are words, not numbers here.
  if (!std::isfinite(v)) return false;
  value = v;
  return true;
}

std::string FormatNumberText(double value) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
  char buf[64];
  // 15 significant digits hide the rounding noise of binary fractions: 0.1 + 0.2 gives "0.3".
  // Large values switch to an exponent, so 1e20 gives "1E+20".
  auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 15);
  std::string s(buf, r.ptr);
  for (char& c : s)
    if (c == 'e') c = 'E';
  return s;
}

namespace {

bool EqualsIgnoreCase(const std::string& a, const char* b) {
  size_t i = 0;
  for (; i < a.size() && b[i]; ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) return false;
  // Both texts must end together, otherwise "Tru" would equal "True".
  return i == a.size() && !b[i];
}

std::string Trimmed(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

// Half to even, as the variant library rounds to integers.
double RoundHalfEven(double x) { return std::nearbyint(x); }

}  // namespace

// The common path for numbers. Empty counts as 0 and text must be a complete number; null, error
// values, objects and arrays are a type mismatch. out is written only on success.
HRESULT VariantToDouble(const TVariant& in, double& out) {
  const TVariant v = in.Dereferenced();
  switch (v.Type()) {
    case VT_EMPTY: out = 0.0; return S_OK;
    case VT_I2:
    case VT_I4:
    case VT_I1:
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_I8:
    case VT_INT:
    case VT_UINT: out = static_cast<double>(v.RawInteger()); return S_OK;
    // Cast back to unsigned first, or values from 2^63 up would turn negative.
    case VT_UI8: out = static_cast<double>(static_cast<uint64_t>(v.RawInteger())); return S_OK;
    case VT_R4:
    case VT_R8:
    case VT_DATE: out = v.RawDouble(); return S_OK;
    // True is -1, the automation convention, and VariantToLong follows it.
    case VT_BOOL: out = v.RawBool() ? -1.0 : 0.0; return S_OK;
    case VT_BSTR: {
      double d = 0.0;
      if (!ParseNumberText(v.RawText(), d)) return DISP_E_TYPEMISMATCH;
      out = d;
      return S_OK;
    }
    default: return DISP_E_TYPEMISMATCH;
  }
}

HRESULT VariantToLong(const TVariant& in, int32_t& out) {
  const TVariant v = in.Dereferenced();
  switch (v.Type()) {
    case VT_EMPTY: out = 0; return S_OK;
    case VT_I2:
    case VT_I4:
    case VT_I1:
    case VT_UI1:
    case VT_UI2:
    case VT_INT:
    case VT_UI4:
    case VT_UINT:
    case VT_I8: {
      const int64_t x = v.RawInteger();
      // Integers are compared in 64 bits without a detour through double: an unsigned 3000000000
      // is an overflow and does not wrap to a negative number.
      if (x < std::numeric_limits<int32_t>::min() || x > std::numeric_limits<int32_t>::max()) return DISP_E_OVERFLOW;
      out = static_cast<int32_t>(x);
      return S_OK;
    }
    case VT_UI8: {
      const uint64_t x = static_cast<uint64_t>(v.RawInteger());
      if (x > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) return DISP_E_OVERFLOW;
      out = static_cast<int32_t>(x);
      return S_OK;
    }
    case VT_BOOL: out = v.RawBool() ? -1 : 0; return S_OK;
    // Floating values, dates and text arrive here; types without a numeric value come back as the
    // mismatch that VariantToDouble reports.
    default: {
      double d = 0.0;
      const HRESULT hr = VariantToDouble(v, d);
      if (Failed(hr)) return hr;
      // NaN and anything outside the 32-bit range never become an integer.
      if (!std::isfinite(d)) return DISP_E_OVERFLOW;
      const double r = RoundHalfEven(d);
      // The range is checked after rounding: 2147483647.4 becomes 2147483647 and passes, while
      // 2147483647.5 rounds up and overflows. Halves go to the even neighbour, so 2.5 gives 2 and
      // 3.5 gives 4.
      if (r < -2147483648.0 || r > 2147483647.0) return DISP_E_OVERFLOW;
      out = static_cast<int32_t>(r);
      return S_OK;
    }
  }
}

HRESULT VariantToULong(const TVariant& in, uint32_t& out) {
  const TVariant v = in.Dereferenced();
  double d = 0.0;
  if (v.Type() == VT_UI8) {
    const uint64_t x = static_cast<uint64_t>(v.RawInteger());
    if (x > 0xFFFFFFFFull) return DISP_E_OVERFLOW;
    out = static_cast<uint32_t>(x);
    return S_OK;
  }
  const HRESULT hr = VariantToDouble(v, d);
  if (Failed(hr)) return hr;
  if (!std::isfinite(d)) return DISP_E_OVERFLOW;
  const double r = RoundHalfEven(d);
  // -0.4 has been rounded to zero and passes, but a true boolean is -1 and overflows.
  if (r < 0.0 || r > 4294967295.0) return DISP_E_OVERFLOW;
  out = static_cast<uint32_t>(r);
  return S_OK;
}

HRESULT VariantToBool(const TVariant& in, bool& out) {
  const TVariant v = in.Dereferenced();
  if (v.Type() == VT_BOOL) {
    out = v.RawBool() != 0;
    return S_OK;
  }
  // The words are tried before numbers, with outer spaces and letter case ignored. Other text must
  // be a number, so "0" is false and "yes" a type mismatch.
  if (v.Type() == VT_BSTR) {
    const std::string t = Trimmed(v.RawText());
    if (EqualsIgnoreCase(t, "True")) {
      out = true;
      return S_OK;
    }
    if (EqualsIgnoreCase(t, "False")) {
      out = false;
      return S_OK;
    }
  }
  double d = 0.0;
  const HRESULT hr = VariantToDouble(v, d);
  if (Failed(hr)) return hr;
  // Nothing is rounded here, so 0.1 is true.
  out = d != 0.0;
  return S_OK;
}

// Booleans give the words that VariantToBool reads back. Null, error values, objects and arrays
// have no text form and leave out unchanged.
HRESULT VariantToText(const TVariant& in, std::string& out) {
  const TVariant v = in.Dereferenced();
  switch (v.Type()) {
    case VT_EMPTY: out.clear(); return S_OK;
    case VT_BSTR: out = v.RawText(); return S_OK;
    case VT_BOOL: out = v.RawBool() ? "True" : "False"; return S_OK;
    case VT_I2:
    case VT_I4:
    case VT_I1:
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_I8:
    case VT_INT:
    case VT_UINT: out = std::to_string(v.RawInteger()); return S_OK;
    case VT_UI8: out = std::to_string(static_cast<uint64_t>(v.RawInteger())); return S_OK;
    case VT_R4:
    case VT_R8:
    case VT_DATE: out = FormatNumberText(v.RawDouble()); return S_OK;
    default: return DISP_E_TYPEMISMATCH;
  }
}

// On success the caller owns one reference to out and must release it. Empty and a null object
// both succeed with a null pointer.
HRESULT VariantToObject(const TVariant& in, IUnknown*& out) {
  const TVariant v = in.Dereferenced();
  if (v.Type() == VT_EMPTY) {
    out = nullptr;
    return S_OK;
  }
  if (v.Type() != VT_DISPATCH && v.Type() != VT_UNKNOWN) return DISP_E_TYPEMISMATCH;
  out = v.RawObject();
  // Needed because v is a local copy that releases its own reference on return.
  if (out) out->AddRef();
  return S_OK;
}

// out is assigned only once the conversion has succeeded, so a failure leaves it alone and in and
// out may be the same variant.
HRESULT ChangeType(const TVariant& in, VARTYPE vt, TVariant& out) {
  HRESULT hr = S_OK;
  switch (vt) {
    case VT_EMPTY: out = TVariant(); return S_OK;
    case VT_VARIANT: out = in.Dereferenced(); return S_OK;
    case VT_I4:
    case VT_INT: {
      int32_t x = 0;
      hr = VariantToLong(in, x);
      if (Succeeded(hr)) out = TVariant::Long(x);
      return hr;
    }
    case VT_I2:
    case VT_I1:
    case VT_UI1:
    case VT_UI2: {
      int32_t x = 0;
      hr = VariantToLong(in, x);
      if (Failed(hr)) return hr;
      // The value is already a valid 32-bit integer; this narrows it to the smaller type, so 300
      // fits VT_I2 but overflows VT_UI1.
      const int32_t lo = vt == VT_I2 ? -32768 : vt == VT_I1 ? -128 : 0;
      const int32_t hi = vt == VT_I2 ? 32767 : vt == VT_I1 ? 127 : vt == VT_UI1 ? 255 : 65535;
      if (x < lo || x > hi) return DISP_E_OVERFLOW;
      TVariant r = TVariant::Long(x);
      if (vt == VT_I2) r = TVariant::Short(static_cast<int16_t>(x));
      if (vt == VT_UI1) r = TVariant::Byte(static_cast<uint8_t>(x));
      out = std::move(r);
      return S_OK;
    }
    case VT_UI4:
    case VT_UINT: {
      uint32_t x = 0;
      hr = VariantToULong(in, x);
      if (Succeeded(hr)) out = TVariant::ULong(x);
      return hr;
    }
    case VT_I8:
    case VT_UI8: {
      double d = 0.0;
      hr = VariantToDouble(in, d);
      if (Failed(hr)) return hr;
      // The limit lies just below 2^63, about 9.223e18, so the cast to int64_t stays defined.
      if (!std::isfinite(d) || std::fabs(d) > 9.2e18) return DISP_E_OVERFLOW;
      out = TVariant::Int64(static_cast<int64_t>(RoundHalfEven(d)));
      return S_OK;
    }
    case VT_R4:
    case VT_R8:
    case VT_DATE: {
      double d = 0.0;
      hr = VariantToDouble(in, d);
      if (Failed(hr)) return hr;
      out = vt == VT_DATE ? TVariant::Date(d) : vt == VT_R4 ? TVariant::Float(static_cast<float>(d)) : TVariant::Double(d);
      return S_OK;
    }
    case VT_BOOL: {
      bool b = false;
      hr = VariantToBool(in, b);
      if (Succeeded(hr)) out = TVariant::Bool(b ? VARIANT_TRUE : VARIANT_FALSE);
      return hr;
    }
    case VT_BSTR: {
      std::string s;
      hr = VariantToText(in, s);
      if (Succeeded(hr)) out = TVariant::Text(std::move(s));
      return hr;
    }
    case VT_DISPATCH:
    case VT_UNKNOWN: {
      IUnknown* p = nullptr;
      hr = VariantToObject(in, p);
      if (Failed(hr)) return hr;
      // r takes a reference of its own, so the one in p is still to be released on each way out.
      TVariant r = TVariant::Unknown(p);
      if (vt == VT_DISPATCH) {
        IDispatch* d = nullptr;
        // A null object skips the query and becomes a null dispatch value. An object without
        // IDispatch is a type mismatch.
        if (p && Failed(p->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&d)))) {
          p->Release();
          return DISP_E_TYPEMISMATCH;
        }
        r = TVariant::Object(d);
        // Object added its own reference, so the one from QueryInterface is given back.
        if (d) d->Release();
      }
      if (p) p->Release();
      out = std::move(r);
      return S_OK;
    }
    default: return DISP_E_BADVARTYPE;
  }
}

}  // namespace ovra::automation
