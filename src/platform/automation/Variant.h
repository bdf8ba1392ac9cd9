#pragma once
// VARIANT, BSTR and SAFEARRAY stand-ins of the automation object layer.
//
// TVariant is a value: copying it copies its text and its array and adds a
// reference to its object. A by-reference variant (VT_BYREF) points at a
// variant or an array that its creator keeps alive. Texts (BSTR) are UTF-8;
// a null text is kept apart from an empty one and reads as empty.
//
// TSafeArray holds 1 to kMaxDims dimensions, each with its own lower bound
// (any 32-bit value) and element count. Elements are stored with the first
// index varying fastest. Arrays of doubles keep their elements as doubles
// (direct access through R8Data); other element types keep variants of
// the element type (any type for VT_VARIANT).
//
// Conversions never use the process locale: '.' is the decimal separator
// and texts read as numbers through std::from_chars.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/automation/ComBase.h"

namespace ovra::automation {

class IDispatch;

using VARTYPE = uint16_t;
using VARIANT_BOOL = int16_t;
inline constexpr VARIANT_BOOL VARIANT_TRUE = -1;
inline constexpr VARIANT_BOOL VARIANT_FALSE = 0;

enum : VARTYPE {
  VT_EMPTY = 0,
  VT_NULL = 1,
  VT_I2 = 2,
  VT_I4 = 3,
  VT_R4 = 4,
  VT_R8 = 5,
  VT_DATE = 7,
  VT_BSTR = 8,
  VT_DISPATCH = 9,
  VT_ERROR = 10,
  VT_BOOL = 11,
  VT_VARIANT = 12,
  VT_UNKNOWN = 13,
  VT_I1 = 16,
  VT_UI1 = 17,
  VT_UI2 = 18,
  VT_UI4 = 19,
  VT_I8 = 20,
  VT_UI8 = 21,
  VT_INT = 22,
  VT_UINT = 23,
  VT_ARRAY = 0x2000,
  VT_BYREF = 0x4000,
  VT_TYPEMASK = 0x0FFF,
};

// True for the scalar types the layer knows (VT_VARIANT only as an array
// element type or a reference target).
bool IsKnownScalarType(VARTYPE vt);
// The type's name as the error texts use it ("Double", "String", ...).
std::string VarTypeName(VARTYPE vt);

class TSafeArray;

class TVariant {
 public:
  TVariant() = default;
  TVariant(const TVariant& other);
  TVariant(TVariant&& other) noexcept;
  TVariant& operator=(const TVariant& other);
  TVariant& operator=(TVariant&& other) noexcept;
  ~TVariant();

  static TVariant Null();
  static TVariant Long(int32_t v);
  static TVariant Short(int16_t v);
  static TVariant Byte(uint8_t v);
  static TVariant ULong(uint32_t v);
  static TVariant Int64(int64_t v);
  static TVariant UInt64(uint64_t v);
  static TVariant Float(float v);
  static TVariant Double(double v);
  static TVariant Date(double v);
  // A VARIANT_BOOL as given (-1, 0, or any other value a client sends).
  static TVariant Bool(VARIANT_BOOL v);
  static TVariant Text(std::string v);
  static TVariant NullText();
  static TVariant Error(HRESULT code);
  // Adds a reference to the object (null gives a null object).
  static TVariant Object(IDispatch* object);
  static TVariant Unknown(IUnknown* object);
  static TVariant Array(TSafeArray array);
  // References: the target stays owned by the caller.
  static TVariant ArrayRef(TSafeArray* array);
  static TVariant VariantRef(TVariant* target);
  static TVariant DoubleRef(double* target);
  static TVariant LongRef(int32_t* target);

  VARTYPE Type() const { return vt_; }
  bool IsEmpty() const { return vt_ == VT_EMPTY; }
  bool IsArray() const { return (vt_ & VT_ARRAY) != 0; }
  bool IsByRef() const { return (vt_ & VT_BYREF) != 0; }
  // The omitted-argument marker: VT_ERROR with DISP_E_PARAMNOTFOUND.
  bool IsMissing() const { return vt_ == VT_ERROR && static_cast<HRESULT>(i_) == DISP_E_PARAMNOTFOUND; }

  // Raw accessors for the stored type (callers check Type() first).
  int64_t RawInteger() const { return i_; }
  double RawDouble() const { return d_; }
  VARIANT_BOOL RawBool() const { return static_cast<VARIANT_BOOL>(i_); }
  const std::string& RawText() const { return s_; }
  bool IsNullText() const { return nullText_; }
  IUnknown* RawObject() const { return obj_; }
  IDispatch* RawDispatch() const;
  const TSafeArray* RawArray() const;
  TSafeArray* RawArray();
  TVariant* RawVariantRef() const { return static_cast<TVariant*>(ref_); }
  void* RawRef() const { return ref_; }

  // The variant itself, or the variant a VT_BYREF|VT_VARIANT points at,
  // followed to the end (a reference to a reference is followed too). A
  // reference to a scalar or an array is copied into a value.
  TVariant Dereferenced() const;

  void Clear() { *this = TVariant(); }

 private:
  VARTYPE vt_ = VT_EMPTY;
  int64_t i_ = 0;
  double d_ = 0.0;
  std::string s_;
  bool nullText_ = false;
  IUnknown* obj_ = nullptr;
  std::unique_ptr<TSafeArray> arr_;
  void* ref_ = nullptr;
};

struct TSafeArrayBound {
  int32_t LowerBound = 0;
  uint32_t Count = 0;
};

class TSafeArray {
 public:
  static constexpr int kMaxDims = 8;

  // bounds[0] is the first (fastest varying) dimension; 1..kMaxDims
  // dimensions. The element type is a scalar type or VT_VARIANT. Elements
  // start empty (0.0 for doubles, empty variants of the element type
  // otherwise).
  TSafeArray(VARTYPE elementType, std::vector<TSafeArrayBound> bounds);
  // A one-dimensional array of doubles with lower bound 0.
  static TSafeArray FromDoubles(const double* values, size_t count);
  static TSafeArray FromDoubles(const std::vector<double>& values) {
    return FromDoubles(values.data(), values.size());
  }
  // A one-dimensional array of variants with lower bound 0.
  static TSafeArray FromVariants(std::vector<TVariant> values);

  VARTYPE ElementType() const { return vt_; }
  int Dims() const { return static_cast<int>(bounds_.size()); }
  const std::vector<TSafeArrayBound>& Bounds() const { return bounds_; }
  int32_t LowerBound(int dim) const { return bounds_[static_cast<size_t>(dim)].LowerBound; }
  // Lower bound + count - 1 (computed in 64 bits; lower bound - 1 for an
  // empty dimension).
  int64_t UpperBound(int dim) const;
  size_t ElementCount() const { return count_; }

  // The element at one index per dimension; DISP_E_BADINDEX outside the
  // bounds.
  HRESULT GetElement(const int32_t* indexes, TVariant& out) const;
  HRESULT PutElement(const int32_t* indexes, const TVariant& value);
  // The element at a position of the storage order (0..ElementCount-1).
  TVariant ElementAt(size_t position) const;
  void SetElementAt(size_t position, const TVariant& value);

  // Direct access to the elements of an array of doubles (null for other
  // element types).
  double* R8Data() { return vt_ == VT_R8 ? r8_.data() : nullptr; }
  const double* R8Data() const { return vt_ == VT_R8 ? r8_.data() : nullptr; }

 private:
  bool Position(const int32_t* indexes, size_t& position) const;

  VARTYPE vt_;
  std::vector<TSafeArrayBound> bounds_;
  size_t count_ = 0;
  std::vector<double> r8_;
  std::vector<TVariant> items_;
};

// Conversions of a (dereferenced) scalar variant to one type, as the
// variant library converts: numbers between each other (out of range:
// DISP_E_OVERFLOW; to an integer a double is rounded half to even), booleans
// (true is -1), dates (their day number), and texts that read as a number
// (or "True"/"False" for booleans). Anything else: DISP_E_TYPEMISMATCH.
HRESULT VariantToDouble(const TVariant& value, double& out);
HRESULT VariantToLong(const TVariant& value, int32_t& out);
HRESULT VariantToULong(const TVariant& value, uint32_t& out);
// Any nonzero number is true.
HRESULT VariantToBool(const TVariant& value, bool& out);
// Numbers are written with up to 15 significant digits, booleans as
// "True"/"False", a null text as the empty text.
HRESULT VariantToText(const TVariant& value, std::string& out);
// The object of VT_DISPATCH or VT_UNKNOWN (one reference added); null
// objects and VT_EMPTY give null; other types DISP_E_TYPEMISMATCH.
HRESULT VariantToObject(const TVariant& value, IUnknown*& out);
// The conversion above to any scalar type vt.
HRESULT ChangeType(const TVariant& value, VARTYPE vt, TVariant& out);

// Locale-free number text: a decimal number with optional sign, fraction
// and exponent, with blanks around it. False when the text holds anything
// else.
bool ParseNumberText(const std::string& text, double& value);
// Up to 15 significant digits, '.' as the separator ("%.15G" without the
// locale).
std::string FormatNumberText(double value);

}  // namespace ovra::automation
