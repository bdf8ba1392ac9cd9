/*
 * Serves automation objects to other programs over D-Bus and carries their events back. A call
 * arrives through the handler that Start installs, and its path picks the factory at "/" or an
 * object at "/objects/N". A codec turns the arguments from (qv) pairs into variants and the result
 * back again, and a reply builder sends the outcome. Objects leave the process only as paths: each
 * export adds a reference for the receiving client, and the entry lives until its last client
 * releases it or goes. The maps of clients, entries and identities are shared by all of this and
 * can change whenever foreign code or a wait runs, so entries are looked up again afterwards or
 * held through smart pointers.
 */
#include "platform/dbus/AutomationBus.h"

#include <QString>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <deque>
#include <string>

#include "platform/Clock.h"
#include "platform/Waits.h"

namespace ovra::automation {

namespace {

// Faults in the request itself, such as a bad path, interface, signature or size, go back as D-Bus
// errors with these names. A failure reported by the object is different: it travels as an HRESULT
// inside an ordinary method return.
const char* kUnknownObject = "org.freedesktop.DBus.Error.UnknownObject";
const char* kUnknownMethod = "org.freedesktop.DBus.Error.UnknownMethod";
const char* kInvalidArgs = "org.freedesktop.DBus.Error.InvalidArgs";
const char* kLimitsExceeded = "org.freedesktop.DBus.Error.LimitsExceeded";
const char* kNoMemory = "org.freedesktop.DBus.Error.NoMemory";
const char* kIntrospectable = "org.freedesktop.DBus.Introspectable";

// The D-Bus type letter of a scalar type tag; 0 when the tag is not
// carried.
char WireLetter(VARTYPE vt) {
  // Encoding and decoding both rely on this table, so a type added here also needs its case in
  // DecodeValue and in Scalar. Several tags share a letter: VT_BOOL and VT_I2 both travel as n,
  // and only the tag sent beside the value tells them apart. Empty and null have no content of
  // their own and travel as i with the value 0.
  switch (vt) {
    case VT_EMPTY:
    case VT_NULL:
    case VT_I4:
    case VT_INT:
    case VT_ERROR: return 'i';
    case VT_I2:
    case VT_I1:
    case VT_BOOL: return 'n';
    case VT_R4:
    case VT_R8:
    case VT_DATE: return 'd';
    case VT_BSTR: return 's';
    case VT_DISPATCH:
    case VT_UNKNOWN: return 'o';
    case VT_UI1: return 'y';
    case VT_UI2: return 'q';
    case VT_UI4:
    case VT_UINT: return 'u';
    case VT_I8: return 'x';
    case VT_UI8: return 't';
    default: return 0;
  }
}

// What a value of the type travels as inside its VARIANT: an array as
// (a(iu)a<element>), VARIANT elements as (qv), a type the bus does not
// carry as i.
std::string ElementSignature(VARTYPE element) {
  // VT_VARIANT elements carry a tag each, so they need the full pair. A type without a letter
  // takes the same form, which lets EncodeItem write such elements one by one. For example, VT_R8
  // gives "d" and VT_VARIANT gives "(qv)".
  const char letter = element == VT_VARIANT ? 0 : WireLetter(element);
  return letter ? std::string(1, letter) : std::string("(qv)");
}

// Must agree exactly with what Payload appends, because libdbus fixes the content signature when
// the container is opened. An array of VT_I4 gives "(a(iu)ai)". The array pointer is used
// unchecked, so v has to be an array value, which EncodeItem ensures by dereferencing first.
std::string ValueSignature(const TVariant& v) {
  const VARTYPE vt = v.Type();
  if (vt & VT_ARRAY) return "(a(iu)a" + ElementSignature(v.RawArray()->ElementType()) + ")";
  const char letter = WireLetter(vt);
  return std::string(1, letter ? letter : 'i');
}

// libdbus takes only valid UTF-8: anything else travels with its bad bytes
// replaced.
std::string Utf8(const std::string& s) {
  // Both branches look at the text only up to its first zero byte, and the callers pass on
  // c_str(), so anything behind such a byte does not travel.
  if (dbus_validate_utf8(s.c_str(), nullptr)) return s;
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(std::strlen(s.c_str()))).toUtf8().toStdString();
}

int TypeAt(DBusMessageIter* it) { return dbus_message_iter_get_arg_type(it); }

std::string Text(DBusMessageIter* it) {
  const char* s = nullptr;
  dbus_message_iter_get_basic(it, &s);
  return BusText(s);
}

std::string IidText(const IID& iid) { return GuidToString(iid); }

}  // namespace

// Decoding and encoding of VARIANTs for one call.
class TBusBridge::TCodec {
 public:
  // bridge: where objects are looked up and exported (none: every path is
  // unknown and objects travel as "/").
  TCodec(TBusBridge* bridge, const std::string& client, size_t maxElements)
      : B(bridge), Client(client), MaxElements(maxElements) {}

  // --- decoding -----------------------------------------------------------------
  // it: at the a(qv) of the arguments.
  bool DecodeArgs(DBusMessageIter* it, std::vector<TVariant>& out) {
    // Both the container and its element type are checked before recursing, because recursing into
    // a value that is not a container is a programming error in libdbus.
    if (TypeAt(it) != DBUS_TYPE_ARRAY || dbus_message_iter_get_element_type(it) != DBUS_TYPE_STRUCT)
      return Fail(kInvalidArgs, "arguments: a(qv)");
    DBusMessageIter list;
    dbus_message_iter_recurse(it, &list);
    while (TypeAt(&list) != DBUS_TYPE_INVALID) {
      // The limit is tested before decoding, so 64 arguments pass and the 65th ends the call with
      // LimitsExceeded. Arguments decoded before a failure stay in out, so the vector means
      // something only when the result is true.
      if (out.size() >= 64) return Fail(kLimitsExceeded, "too many arguments");
      TVariant v;
      if (!DecodeItem(&list, v, 0)) return false;
      out.push_back(std::move(v));
      dbus_message_iter_next(&list);
    }
    return true;
  }

  // it: at a (qv).
  bool DecodeItem(DBusMessageIter* it, TVariant& out, int depth) {
    // Reads exactly one 16-bit tag followed by one D-Bus variant. The iterator of the caller is
    // left in place, and advancing to the next item is the caller's task.
    if (TypeAt(it) != DBUS_TYPE_STRUCT) return Fail(kInvalidArgs, "a VARIANT is (qv)");
    DBusMessageIter s;
    dbus_message_iter_recurse(it, &s);
    if (TypeAt(&s) != DBUS_TYPE_UINT16) return Fail(kInvalidArgs, "a VARIANT is (qv)");
    dbus_uint16_t vt = 0;
    dbus_message_iter_get_basic(&s, &vt);
    dbus_message_iter_next(&s);
    if (TypeAt(&s) != DBUS_TYPE_VARIANT) return Fail(kInvalidArgs, "a VARIANT is (qv)");
    DBusMessageIter value;
    dbus_message_iter_recurse(&s, &value);
    dbus_message_iter_next(&s);
    // A third member would make the struct something other than (qv), so the end is checked before
    // the value is decoded.
    if (TypeAt(&s) != DBUS_TYPE_INVALID) return Fail(kInvalidArgs, "a VARIANT is (qv)");
    return DecodeValue(vt, &value, out, depth);
  }

  // v: at the value the type tag describes.
  bool DecodeValue(VARTYPE vt, DBusMessageIter* v, TVariant& out, int depth) {
    // The outermost value has depth 0, and each step into a variant inside an array or behind a
    // reference adds one. Depths 0 to 4 are accepted and 5 is refused, which bounds the recursion
    // that a message can cause.
    if (depth > 4) return Fail(kLimitsExceeded, "VARIANTs nested too deep");
    if (vt & VT_BYREF) {
      // The flag is removed before decoding the target, so the recursive call below takes the
      // value path and cannot come back here at the same level. The tag VT_BYREF|VT_R8, for
      // instance, decodes a plain double first and then wraps it.
      const VARTYPE base = static_cast<VARTYPE>(vt & ~VT_BYREF);
      if (base & VT_BYREF) return Fail(kInvalidArgs, "a reference to a reference");
      TVariant target;
      if (base == VT_VARIANT) {
        if (TypeAt(v) != DBUS_TYPE_STRUCT) return Fail(kInvalidArgs, "VT_BYREF|VT_VARIANT");
        if (!DecodeItem(v, target, depth + 1)) return false;
      } else if (!DecodeValue(base, v, target, depth)) {
        return false;
      }
      // The target moves into storage owned by this codec and out only points there, so the
      // reference is good no longer than the codec. Arrays, doubles and 32-bit integers get a
      // reference of their own kind. Other types are wrapped as a reference to a variant, so a
      // by-reference text arrives as a VariantRef holding that text.
      if (base & VT_ARRAY) {
        Arrays.push_back(std::make_unique<TSafeArray>(*target.RawArray()));
        out = TVariant::ArrayRef(Arrays.back().get());
      } else if (base == VT_R8) {
        Doubles.push_back(target.RawDouble());
        out = TVariant::DoubleRef(&Doubles.back());
      } else if (base == VT_I4) {
        Longs.push_back(static_cast<int32_t>(target.RawInteger()));
        out = TVariant::LongRef(&Longs.back());
      } else {
        Variants.push_back(std::make_unique<TVariant>(std::move(target)));
        out = TVariant::VariantRef(Variants.back().get());
      }
      return true;
    }
    if (vt & VT_ARRAY) return DecodeArray(static_cast<VARTYPE>(vt & ~VT_ARRAY), v, out, depth);
    // Array and reference flags are gone by now, so a tag with other extra bits falls to the
    // default of the table and is refused.
    const char letter = WireLetter(vt);
    if (!letter) return Fail(kInvalidArgs, "unknown VARIANT type " + std::to_string(vt));
    // D-Bus type codes are the ASCII letters themselves (DBUS_TYPE_INT32 is 'i'), so the letter
    // can be compared directly. The check has to come before get_basic, which writes whatever type
    // the message holds into the union read below.
    if (TypeAt(v) != letter)
      return Fail(kInvalidArgs, "VARIANT type " + std::to_string(vt) + " carries " + std::string(1, letter));
    DBusBasicValue b;
    std::memset(&b, 0, sizeof b);
    dbus_message_iter_get_basic(v, &b);
    switch (vt) {
      case VT_EMPTY: out = TVariant(); return true;
      case VT_NULL: out = TVariant::Null(); return true;
      case VT_I4:
      case VT_INT: out = TVariant::Long(b.i32); return true;
      case VT_ERROR: out = TVariant::Error(b.i32); return true;
      case VT_I2: out = TVariant::Short(b.i16); return true;
      case VT_I1:
        // The wire has no signed 8-bit type, so the value comes as 16 bits and its range is
        // checked here: -128 passes and 200 is refused. It is then kept through Short.
        if (b.i16 < -128 || b.i16 > 127) return Fail(kInvalidArgs, "VT_I1 out of range");
        out = TVariant::Short(b.i16);
        return true;
      case VT_BOOL: out = TVariant::Bool(b.i16); return true;
      case VT_R4: out = TVariant::Float(static_cast<float>(b.dbl)); return true;
      case VT_R8: out = TVariant::Double(b.dbl); return true;
      case VT_DATE: out = TVariant::Date(b.dbl); return true;
      case VT_BSTR: out = TVariant::Text(BusText(b.str)); return true;
      case VT_UI1: out = TVariant::Byte(b.byt); return true;
      // Widened to 32 bits signed, which holds the full range 0 to 65535 without a sign change.
      case VT_UI2: out = TVariant::Long(b.u16); return true;
      case VT_UI4:
      case VT_UINT: out = TVariant::ULong(b.u32); return true;
      case VT_I8: out = TVariant::Int64(b.i64); return true;
      case VT_UI8: out = TVariant::UInt64(b.u64); return true;
      case VT_DISPATCH:
      case VT_UNKNOWN: {
        // The path "/" stands for a null object, because D-Bus object paths cannot be empty. Any
        // other path must name an entry with a dispatch interface. Without a bridge only "/" can
        // be decoded.
        const std::string path = BusText(b.str);
        if (path == "/") {
          out = vt == VT_DISPATCH ? TVariant::Object(nullptr) : TVariant::Unknown(nullptr);
          return true;
        }
        IDispatch* d = B ? B->Lookup(path) : nullptr;
        if (!d) return Fail(kInvalidArgs, "unknown object " + path);
        out = vt == VT_DISPATCH ? TVariant::Object(d) : TVariant::Unknown(d);
        return true;
      }
      default: return Fail(kInvalidArgs, "unknown VARIANT type");
    }
  }

  bool DecodeArray(VARTYPE element, DBusMessageIter* v, TVariant& out, int depth) {
    // The 'v' is just a nonzero marker that lets VT_VARIANT past the test below, and the real
    // element signature comes from ElementSignature. Empty and null have a wire letter but make no
    // sense as an element type, so they are refused by name.
    const char letter = element == VT_VARIANT ? 'v' : WireLetter(element);
    if (!letter || element == VT_EMPTY || element == VT_NULL) return Fail(kInvalidArgs, "unknown array element type");
    if (TypeAt(v) != DBUS_TYPE_STRUCT) return Fail(kInvalidArgs, "an array is (a(iu)a.)");
    {
      // Comparing the whole signature once lets the code below read bounds and elements without
      // checking each type. It also catches an empty array whose declared element type does not
      // match the tag. The string belongs to libdbus and is freed before any return.
      char* sig = dbus_message_iter_get_signature(v);
      const bool same = sig && std::string(sig) == "(a(iu)a" + ElementSignature(element) + ")";
      dbus_free(sig);
      if (!same) return Fail(kInvalidArgs, "an array is (a(iu)a.)");
    }
    DBusMessageIter structure, boundList, elements;
    dbus_message_iter_recurse(v, &structure);
    dbus_message_iter_recurse(&structure, &boundList);
    std::vector<TSafeArrayBound> bounds;
    while (TypeAt(&boundList) == DBUS_TYPE_STRUCT) {
      DBusMessageIter b;
      dbus_message_iter_recurse(&boundList, &b);
      dbus_int32_t lower = 0;
      dbus_uint32_t count = 0;
      dbus_message_iter_get_basic(&b, &lower);
      dbus_message_iter_next(&b);
      dbus_message_iter_get_basic(&b, &count);
      // Checked before the push, so the vector never grows past the dimension limit of TSafeArray
      // and the ninth bound ends the call.
      if (bounds.size() >= static_cast<size_t>(TSafeArray::kMaxDims))
        return Fail(kLimitsExceeded, "too many dimensions");
      bounds.push_back({lower, count});
      dbus_message_iter_next(&boundList);
    }
    if (bounds.empty()) return Fail(kInvalidArgs, "an array has at least one dimension");
    // The product is compared with the limit after every factor, so with a limit below 2^32 it
    // cannot wrap in 64 bits. With a limit of 1000, bounds of 20 and 30 give 600 and pass, while
    // 20, 30 and 2 give 1200 and stop. A count of 0 makes an array without elements.
    uint64_t total = 1;
    for (const auto& b : bounds) {
      total *= b.Count;
      if (total > MaxElements) return Fail(kLimitsExceeded, "array too large");
    }
    // The limit also covers the sum over the whole message, including arrays nested in variants.
    // With a limit of 1000, two arrays of 600 elements fail at the second. The sum is raised
    // before the array is allocated, so a message cannot reserve more than the limit by its bounds
    // alone.
    if (Elements + total > MaxElements) return Fail(kLimitsExceeded, "arrays too large");
    Elements += total;
    dbus_message_iter_next(&structure);
    dbus_message_iter_recurse(&structure, &elements);
    TSafeArray array(element, bounds);
    if (element == VT_R8) {
      // Doubles are a fixed-size D-Bus type, so libdbus hands out one pointer into the message and
      // the block is copied at once. The count must equal the product of the bounds: fewer would
      // leave elements unset, and more would write past the array. Nothing is copied when n is 0.
      const double* p = nullptr;
      int n = 0;
      dbus_message_iter_get_fixed_array(&elements, &p, &n);
      if (static_cast<uint64_t>(n) > total) return Fail(kInvalidArgs, "more elements than the bounds hold");
      if (static_cast<uint64_t>(n) < total) return Fail(kInvalidArgs, "fewer elements than the bounds hold");
      if (n > 0) std::memcpy(array.R8Data(), p, static_cast<size_t>(n) * sizeof(double));
      out = TVariant::Array(std::move(array));
      return true;
    }
    size_t n = 0;
    while (TypeAt(&elements) != DBUS_TYPE_INVALID) {
      // Tested before the element is stored, so SetElementAt only sees positions below total. Too
      // few elements are noticed after the loop. Elements arrive in storage order, with the first
      // index varying fastest, so n is used as the position directly.
      if (n >= total) return Fail(kInvalidArgs, "more elements than the bounds hold");
      TVariant item;
      if (element == VT_VARIANT) {
        if (!DecodeItem(&elements, item, depth + 1)) return false;
        // An element is a value: a reference in it would point into this
        // call's storage after the array has been kept by its receiver.
        array.SetElementAt(n, item.Dereferenced());
      } else {
        // Elements of a plain type have no tag of their own, so the one from the array is used for
        // each of them.
        if (!DecodeValue(element, &elements, item, depth + 1)) return false;
        array.SetElementAt(n, item);
      }
      ++n;
      dbus_message_iter_next(&elements);
    }
    if (n != total) return Fail(kInvalidArgs, "fewer elements than the bounds hold");
    out = TVariant::Array(std::move(array));
    return true;
  }

  // --- encoding -------------------------------------------------------------------
  // Appends the (qv) of a value; false when libdbus ran out of memory.
  bool EncodeItem(DBusMessageIter* parent, const TVariant& in) {
    // References are resolved first, so the wire never carries VT_BYREF from this side. The
    // receiver gets a copy of the target and cannot write back through it.
    const TVariant v = in.Dereferenced();
    DBusMessageIter s, value;
    const dbus_uint16_t vt = v.Type();
    const std::string sig = ValueSignature(v);
    if (!dbus_message_iter_open_container(parent, DBUS_TYPE_STRUCT, nullptr, &s)) return false;
    bool ok = dbus_message_iter_append_basic(&s, DBUS_TYPE_UINT16, &vt);
    if (ok && dbus_message_iter_open_container(&s, DBUS_TYPE_VARIANT, sig.c_str(), &value)) {
      ok = Payload(&value, v);
      // The close stands on the left of the && so that the container is closed even when the
      // payload failed. The failure still reaches the caller through ok.
      ok = dbus_message_iter_close_container(&s, &value) && ok;
    } else {
      ok = false;
    }
    return dbus_message_iter_close_container(parent, &s) && ok;
  }

  bool Payload(DBusMessageIter* it, const TVariant& v) {
    const VARTYPE vt = v.Type();
    if (vt & VT_ARRAY) return ArrayPayload(it, *v.RawArray());
    return Scalar(it, vt, v);
  }

  // One value of the type (an array element or a VARIANT's content).
  bool Scalar(DBusMessageIter* it, VARTYPE vt, const TVariant& v) {
    switch (vt) {
      case VT_I4:
      case VT_INT:
      // Integers are kept in 64 bits and narrowed by the cast in Basic. The same cast restores
      // unsigned values, so a stored -1 sent as a 64-bit unsigned number becomes
      // 18446744073709551615.
      case VT_ERROR: return Basic<dbus_int32_t>(it, DBUS_TYPE_INT32, v.RawInteger());
      case VT_I2:
      case VT_I1:
      case VT_BOOL: return Basic<dbus_int16_t>(it, DBUS_TYPE_INT16, v.RawInteger());
      case VT_R4:
      case VT_R8:
      case VT_DATE: {
        const double d = v.RawDouble();
        return dbus_message_iter_append_basic(it, DBUS_TYPE_DOUBLE, &d);
      }
      case VT_BSTR: {
        // The converted text needs a variable of its own, because libdbus is given the address of
        // a pointer into it and copies the characters during the append.
        const std::string text = Utf8(v.RawText());
        const char* p = text.c_str();
        return dbus_message_iter_append_basic(it, DBUS_TYPE_STRING, &p);
      }
      case VT_DISPATCH:
      case VT_UNKNOWN: {
        // Export counts one more reference for the receiving client each time an object is
        // written, so the same object sent twice has to be released twice. A null object, or a
        // client that is gone, gives "/".
        const std::string path = B ? B->Export(v.RawObject(), Client) : "/";
        const char* p = path.c_str();
        return dbus_message_iter_append_basic(it, DBUS_TYPE_OBJECT_PATH, &p);
      }
      case VT_UI1: return Basic<unsigned char>(it, DBUS_TYPE_BYTE, v.RawInteger());
      case VT_UI2: return Basic<dbus_uint16_t>(it, DBUS_TYPE_UINT16, v.RawInteger());
      case VT_UI4:
      case VT_UINT: return Basic<dbus_uint32_t>(it, DBUS_TYPE_UINT32, v.RawInteger());
      case VT_I8: return Basic<dbus_int64_t>(it, DBUS_TYPE_INT64, v.RawInteger());
      case VT_UI8: return Basic<dbus_uint64_t>(it, DBUS_TYPE_UINT64, v.RawInteger());
      default: return Basic<dbus_int32_t>(it, DBUS_TYPE_INT32, 0);  // EMPTY, NULL and what the bus does not carry
    }
  }

  template <class T>
  static bool Basic(DBusMessageIter* it, int type, int64_t value) {
    const T x = static_cast<T>(value);
    return dbus_message_iter_append_basic(it, type, &x);
  }

  bool ArrayPayload(DBusMessageIter* it, const TSafeArray& array) {
    DBusMessageIter s, boundList, elements;
    if (!dbus_message_iter_open_container(it, DBUS_TYPE_STRUCT, nullptr, &s)) return false;
    bool ok = dbus_message_iter_open_container(&s, DBUS_TYPE_ARRAY, "(iu)", &boundList);
    if (ok) {
      for (const auto& b : array.Bounds()) {
        DBusMessageIter one;
        if (!dbus_message_iter_open_container(&boundList, DBUS_TYPE_STRUCT, nullptr, &one)) {
          ok = false;
          break;
        }
        // Copies in the exact D-Bus types, since append_basic reads through the address it is
        // given.
        const dbus_int32_t lower = b.LowerBound;
        const dbus_uint32_t count = b.Count;
        ok = dbus_message_iter_append_basic(&one, DBUS_TYPE_INT32, &lower) &&
             dbus_message_iter_append_basic(&one, DBUS_TYPE_UINT32, &count);
        ok = dbus_message_iter_close_container(&boundList, &one) && ok;
        if (!ok) break;
      }
      ok = dbus_message_iter_close_container(&s, &boundList) && ok;
    }
    const VARTYPE e = array.ElementType();
    const std::string elementSig = ElementSignature(e);
    if (ok && dbus_message_iter_open_container(&s, DBUS_TYPE_ARRAY, elementSig.c_str(), &elements)) {
      const size_t n = array.ElementCount();
      // Doubles go out as one block. An empty array of doubles may yield a null data pointer and
      // then takes the other branch, where the loop runs zero times and the array is still written
      // as empty.
      if (const double* p = e == VT_R8 ? array.R8Data() : nullptr) {
        ok = dbus_message_iter_append_fixed_array(&elements, DBUS_TYPE_DOUBLE, &p, static_cast<int>(n));
      } else {
        // The signature decides the form: elements sent as (qv) get their own tag through
        // EncodeItem, and the others are written bare. The loop ends at the first failure.
        const bool items = elementSig[0] == '(';
        for (size_t i = 0; i < n && ok; ++i)
          ok = items ? EncodeItem(&elements, array.ElementAt(i)) : Scalar(&elements, e, array.ElementAt(i));
      }
      ok = dbus_message_iter_close_container(&s, &elements) && ok;
    } else {
      ok = false;
    }
    return dbus_message_iter_close_container(it, &s) && ok;
  }

  // Records the reason and returns false, so a decoder can fail in one statement. The callers pass
  // the result up unchanged, which keeps the innermost reason for the D-Bus error.
  bool Fail(const char* name, const std::string& text) {
    ErrorName = name;
    ErrorText = text;
    return false;
  }

  TBusBridge* B;
  std::string Client;
  size_t MaxElements;
  std::string ErrorName, ErrorText;
  // Running sum of array elements decoded by this codec. It is never reset, so one codec should
  // serve one message.
  uint64_t Elements = 0;
  // Storage of the targets of by-reference arguments.
  std::deque<std::unique_ptr<TSafeArray>> Arrays;
  // Adding to the end of a deque leaves its existing elements where they are, so an address taken
  // from back() stays good while more arguments are decoded. A vector could move its content as it
  // grows and break those references.
  std::deque<double> Doubles;
  std::deque<int32_t> Longs;
  std::deque<std::unique_ptr<TVariant>> Variants;
};

// A method return being written; sent as NoMemory when libdbus could not
// take all of it.
class TBusBridge::TReply {
 public:
  // The append iterator is set up only when the message exists. Without a message Ok stays false,
  // the appends do nothing and Send answers with an error instead.
  explicit TReply(DBusMessage* call) : Call(call), M(TBusMessage::Adopt(dbus_message_new_method_return(call))) {
    Ok = static_cast<bool>(M);
    if (Ok) dbus_message_iter_init_append(M.Get(), &It);
  }
  TReply& Int(int32_t v) {
    const dbus_int32_t x = v;
    return Basic(DBUS_TYPE_INT32, &x);
  }
  TReply& UInt(uint32_t v) {
    const dbus_uint32_t x = v;
    return Basic(DBUS_TYPE_UINT32, &x);
  }
  TReply& Text(const std::string& s) {
    const std::string u = Utf8(s);
    const char* p = u.c_str();
    return Basic(DBUS_TYPE_STRING, &p);
  }
  TReply& Path(const std::string& s) {
    const char* p = s.c_str();
    return Basic(DBUS_TYPE_OBJECT_PATH, &p);
  }
  // The error information texts of a result (empty without any).
  TReply& Info(const std::shared_ptr<const TErrorInfo>& info) {
    return Text(info ? IidText(info->Iid) : std::string())
        .Text(info ? info->Source : std::string())
        .Text(info ? info->Description : std::string());
  }
  // For content written outside this class, such as a variant or an array. A caller whose append
  // fails has to call Failed, because Ok is not updated through the iterator.
  DBusMessageIter* Iter() { return &It; }
  void Failed() { Ok = false; }
  void Send(TBusConnection& c) {
    if (Ok) {
      c.Send(M.Get());
      return;
    }
    TBusMessage e = TBusMessage::Adopt(dbus_message_new_error(Call, kNoMemory, "out of memory"));
    if (e) c.Send(e.Get());
  }

 private:
  // After the first failure nothing more is appended. Callers can therefore chain appends without
  // checks and leave the decision to Send.
  TReply& Basic(int type, const void* v) {
    Ok = Ok && dbus_message_iter_append_basic(&It, type, v);
    return *this;
  }
  DBusMessage* Call;
  TBusMessage M;
  DBusMessageIter It;
  bool Ok = false;
};

namespace {

// A client's sink in this process: calls go over the bus.
class TRemoteSink final : public IDispatch {
 public:
  // The count starts at 0, so whoever creates a sink must call AddRef before handing it out. The
  // destructor is private, which leaves Release as the way to destroy one.
  TRemoteSink(TBusBridge* bridge, std::string client, std::string path, std::vector<IID> iids)
      : FBridge(bridge), FClient(std::move(client)), FPath(std::move(path)), FIids(std::move(iids)) {}
  HRESULT QueryInterface(const IID& iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    bool ok = iid == IID_IUnknown || iid == IID_IDispatch;
    for (const auto& i : FIids) ok = ok || i == iid;
    if (!ok) return E_NOINTERFACE;
    // The event interface asked for most recently is remembered, because Invoke needs it to find
    // the name of an event from its id. Requests for the two basic interfaces leave it unchanged.
    if (iid != IID_IUnknown && iid != IID_IDispatch) FEvents = iid;
    *object = static_cast<IDispatch*>(this);
    AddRef();
    return S_OK;
  }
  uint32_t AddRef() override { return ++FRefs; }
  uint32_t Release() override {
    const uint32_t r = --FRefs;
    if (r == 0) delete this;
    return r;
  }
  HRESULT GetTypeInfoCount(uint32_t* count) override {
    if (count) *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(uint32_t, uint32_t, const ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(const IID&, const std::string*, uint32_t, uint32_t, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID id, const IID&, uint32_t, uint16_t flags, TDispParams& params, TVariant*, TExcepInfo*,
                 uint32_t*) override {
    // Asked before every event, so that a client known to be gone costs no bus call and no
    // timeout.
    if (!FBridge || !FBridge->ClientAlive(FClient)) return RPC_E_DISCONNECTED;
    return FBridge->CallSink(FClient, FPath, FEvents, id, flags, params);
  }

 private:
  ~TRemoteSink() = default;
  TBusBridge* FBridge;
  std::string FClient, FPath;
  std::vector<IID> FIids;
  IID FEvents;
  uint32_t FRefs = 0;
};

// The id of an object path "/objects/N"; false for any other path.
bool ObjectId(const char* path, uint64_t& id) {
  // Accepts decimal digits up to the end of the path: "/objects/12" gives 12, while "/objects/",
  // "/objects/-1", "/objects/12/x" and a number beyond 64 bits give false. After a false result id
  // may already have been changed, so it must not be used.
  static constexpr const char kPrefix[] = "/objects/";
  if (!path || std::strncmp(path, kPrefix, sizeof kPrefix - 1) != 0) return false;
  const char* first = path + sizeof kPrefix - 1;
  const char* last = first + std::strlen(first);
  if (first == last || *first < '0' || *first > '9') return false;
  const auto r = std::from_chars(first, last, id);
  return r.ec == std::errc() && r.ptr == last;
}

// The same text serves AddMatch and RemoveMatch, since the bus removes a rule by comparing it with
// the one that was added. The arg0 part limits the signals to this one client name.
std::string NameWatchRule(const std::string& client) {
  return "type='signal',sender='org.freedesktop.DBus',path='/org/freedesktop/DBus',"
         "interface='org.freedesktop.DBus',member='NameOwnerChanged',arg0='" +
         client + "'";
}

}  // namespace

bool TBusBridge::DecodeArguments(DBusMessage* message, std::vector<TVariant>& out, size_t maxElements,
                                 std::string& errorName) {
  DBusMessageIter it;
  if (!message || BusText(dbus_message_get_signature(message)) != "a(qv)" || !dbus_message_iter_init(message, &it)) {
    errorName = kInvalidArgs;
    return false;
  }
  // There is no bridge here, so an argument naming an object other than "/" makes the decoding
  // fail.
  TCodec codec(nullptr, std::string(), maxElements);
  if (codec.DecodeArgs(&it, out)) {
    // A by-reference argument points into the codec's storage, which ends
    // here: hand back the value it refers to.
    for (auto& v : out) v = v.Dereferenced();
    return true;
  }
  errorName = codec.ErrorName;
  return false;
}

bool TBusBridge::EncodeValue(DBusMessage* message, const TVariant& value) {
  if (!message) return false;
  DBusMessageIter it;
  dbus_message_iter_init_append(message, &it);
  // The element limit of 0 does not matter, because only decoding checks it. Without a bridge,
  // objects are written as "/".
  TCodec codec(nullptr, std::string(), 0);
  return codec.EncodeItem(&it, value);
}

// --- the bridge --------------------------------------------------------------------------

TBusBridge::TBusBridge(TBusConnection& connection, TResolveClass resolve, TEventName eventName)
    : FConnection(connection), FResolve(std::move(resolve)), FEventName(std::move(eventName)) {}

// Stop runs while the flag is still true, since releasing objects may call back into the bridge.
// Clearing the flag afterwards tells handlers and waiting calls that kept a copy of it not to
// touch this object any more.
TBusBridge::~TBusBridge() {
  Stop();
  *FAlive = false;
}

bool TBusBridge::Start(const std::vector<std::string>& names, std::string* error, uint32_t waitMs) {
  if (!FConnection.IsConnected()) {
    if (error) *error = "no session bus";
    return false;
  }
  if (!FServing) {
    // The handler keeps its own share of the flag, so it can test it even after the bridge has
    // been destroyed. It is installed before the first name is requested, so a call that arrives
    // as soon as a name is ours finds it in place. FServing keeps a second Start from installing
    // it again.
    auto alive = FAlive;
    FConnection.SetHandler([this, alive](DBusMessage* m) {
      if (*alive) Handle(m);
    });
    FServing = true;
  }
  // One deadline covers all names together, not each one. With waitMs at 0 it has passed by the
  // first test, so a held name fails at once.
  const int64_t deadline = ovra::platform::MonotonicNs() + int64_t(waitMs) * 1000000;
  for (const auto& n : names) {
    std::string why;
    bool held = false;
    while (!FConnection.RequestName(n, &why, &held)) {
      // Only a name that another program holds is worth waiting for, as its owner may let go. Any
      // other refusal ends the loop immediately.
      if (held && ovra::platform::MonotonicNs() < deadline) {
        ovra::platform::SleepMs(kNamePollMs);
        continue;
      }
      if (error) {
        *error = "the name " + n + " is taken: " + why;
        // The wait is rounded up to full seconds for the message: 1500 ms reads as 2 s and 1 ms as
        // 1 s.
        if (held && waitMs > 0)
          *error = "the name " + n + " is still held by another program after " + std::to_string((waitMs + 999) / 1000) +
                   " s of waiting";
      }
      // Undoes everything, including names already acquired in this call, so a failed Start leaves
      // neither names nor a handler behind.
      Stop();
      return false;
    }
    FNames.push_back(n);
  }
  return true;
}

void TBusBridge::Stop() {
  while (!FClients.empty()) DropClient(FClients.begin()->first);
  // Objects nobody holds any more (none should be left).
  FEntries.clear();
  // The values of this map are ids of entries, so it has to be emptied together with the entries.
  FByIdentity.clear();
  for (const auto& n : FNames) FConnection.ReleaseName(n);
  FNames.clear();
  if (FServing) {
    FConnection.SetHandler(nullptr);
    FServing = false;
  }
}

void TBusBridge::Finish() {
  // The bus answers the release of a name behind every call it routed here
  // by that name.
  for (const auto& n : FNames) FConnection.ReleaseName(n);
  // The names were released above, and clearing the list keeps Stop from releasing them a second
  // time. The order of the next steps matters: calls already received are served while the handler
  // and the objects still exist, then waiting calls finish, and only then does Stop take
  // everything down.
  FNames.clear();
  if (FServing) FConnection.ServeReceived();
  // Calls that wait on stacks of their own are answered before the end.
  ovra::platform::FinishWaitWorks();
  Stop();
  // Comes last, so that the replies and bus requests made by the steps above are covered too.
  FConnection.Flush();
}

void TBusBridge::WatchClient(const std::string& client) {
  if (FClients.count(client)) return;
  // Creates an empty record. It must exist before the owner check below, because DropClient does
  // nothing for a client without one. The match is added before that check as well, so a client
  // leaving in between is noticed by one or the other. After this method the client may therefore
  // be missing, and callers that need it test FClients again.
  FClients[client];
  FConnection.AddMatch(NameWatchRule(client));
  // A client that left before the watch began is gone already.
  if (!FConnection.NameHasOwner(client)) DropClient(client);
}

std::string TBusBridge::Export(IUnknown* object, const std::string& client) {
  if (!object) return "/";
  // A client that has gone (also while the call that answers it ran) gets
  // nothing: no entry may be made for it, nobody would release it.
  WatchClient(client);
  if (!FClients.count(client)) return "/";
  // COM requires an object to return the same pointer each time it is asked for IUnknown,
  // whichever interface one starts from. That pointer is the key, so an object exported through
  // different interfaces keeps one id and one path.
  TComPtr<IUnknown> identity;
  if (Failed(object->QueryInterface(IID_IUnknown, identity.OutVoid())) || !identity) return "/";
  uint64_t id = 0;
  auto it = FByIdentity.find(identity.Get());
  if (it != FByIdentity.end()) {
    id = it->second;
  } else {
    id = FNextId++;
    TEntry e;
    e.Identity = identity;
    // Either request may fail and leave its pointer null, and the entry is made all the same.
    // HandleObject tests both pointers before using them.
    object->QueryInterface(IID_IDispatch, e.Dispatch.OutVoid());
    object->QueryInterface(IID_IConnectionPoint, e.Point.OutVoid());
    FEntries.emplace(id, std::move(e));
    FByIdentity.emplace(identity.Get(), id);
  }
  // Counts are kept per client. Exporting one object twice to client A and once to client B gives
  // 2 and 1 under the same path, and the entry goes only when both have let go.
  ++FEntries.at(id).Refs[client];
  return "/objects/" + std::to_string(id);
}

// The pointer is borrowed from the entry and no reference is added, so a caller that keeps it past
// possible changes to the maps must take its own. An exported object without a dispatch interface
// gives null just like an unknown path.
IDispatch* TBusBridge::Lookup(const std::string& path) const {
  uint64_t id = 0;
  if (!ObjectId(path.c_str(), id)) return nullptr;
  auto it = FEntries.find(id);
  return it == FEntries.end() ? nullptr : it->second.Dispatch.Get();
}

void TBusBridge::ReleaseReference(uint64_t id, const std::string& client) {
  auto it = FEntries.find(id);
  if (it == FEntries.end()) return;
  auto r = it->second.Refs.find(client);
  if (r == it->second.Refs.end()) return;
  // A client whose count reaches 0 leaves the map, so the presence of a key always means at least
  // one reference. HandleObject relies on this when it checks who may call an object.
  if (--r->second == 0) it->second.Refs.erase(r);
  if (it->second.Refs.empty()) {
    // Moved out first: releasing may run code that looks at the maps.
    TEntry doomed = std::move(it->second);
    // The key is read from the moved entry, since the one in the map no longer holds the pointer.
    // Both maps are consistent before doomed is destroyed at the end of the block, which is where
    // the object may actually go away.
    FByIdentity.erase(doomed.Identity.Get());
    FEntries.erase(it);
  }
}

void TBusBridge::DropClient(const std::string& name) {
  // The name may be the key of the entry erased below (Stop passes it):
  // everything after the erase works on this copy.
  const std::string client = name;
  auto c = FClients.find(client);
  if (c == FClients.end()) return;
  // The list is taken out and the client erased before any foreign code runs, so a nested
  // DropClient for the same name returns at once.
  std::vector<std::pair<uint64_t, uint32_t>> advises = std::move(c->second.Advises);
  FClients.erase(c);
  FConnection.RemoveMatch(NameWatchRule(client));
  for (const auto& [pointId, cookie] : advises) {
    // Subscriptions end before the references are dropped, because the point is found through its
    // entry and that entry may disappear with its last reference. The local smart pointer keeps
    // the point alive even if Unadvise changes the maps.
    auto p = FEntries.find(pointId);
    if (p != FEntries.end() && p->second.Point) {
      TComPtr<IConnectionPoint> point = p->second.Point;
      point->Unadvise(cookie);
    }
  }
  // The ids are collected first, as destroying an object can run code that changes FEntries and
  // would invalidate a running iteration. Each id is then looked up again and skipped if it has
  // gone in the meantime.
  std::vector<uint64_t> held;
  for (const auto& [id, e] : FEntries)
    if (e.Refs.count(client)) held.push_back(id);
  for (uint64_t id : held) {
    auto it = FEntries.find(id);
    if (it == FEntries.end()) continue;
    // Removes the whole count of the client, however many references it held, since nobody is left
    // to release them one by one.
    it->second.Refs.erase(client);
    if (it->second.Refs.empty()) {
      TEntry doomed = std::move(it->second);
      FByIdentity.erase(doomed.Identity.Get());
      FEntries.erase(it);
    }
  }
}

void TBusBridge::ReplyError(DBusMessage* m, const char* name, const std::string& text) {
  // The text may repeat names or signatures taken from the request, so it goes through Utf8 before
  // libdbus sees it. When memory for the message is lacking, no answer is sent.
  TBusMessage e = TBusMessage::Adopt(dbus_message_new_error(m, name, Utf8(text).c_str()));
  if (e) FConnection.Send(e.Get());
}

// The signatures written here repeat those that HandleFactory and HandleObject compare against and
// the order in which they append results, so a change on one side needs the same change on the
// other. The path "/objects" describes the common interface without an object behind it, and an
// unknown path gives an empty text.
std::string TBusBridge::Introspect(const std::string& path) const {
  if (path == "/") {
    return std::string("<interface name=\"") + kBusFactoryInterface +
           "\">"
           "<method name=\"CreateInstance\"><arg name=\"class\" type=\"s\" direction=\"in\"/>"
           "<arg name=\"hr\" type=\"i\" direction=\"out\"/><arg name=\"object\" type=\"o\" direction=\"out\"/>"
           "<arg name=\"iid\" type=\"s\" direction=\"out\"/><arg name=\"source\" type=\"s\" direction=\"out\"/>"
           "<arg name=\"description\" type=\"s\" direction=\"out\"/></method></interface>";
  }
  if (!Lookup(path) && path != "/objects") return {};
  return std::string("<interface name=\"") + kBusObjectInterface +
         "\">"
         "<method name=\"Invoke\"><arg name=\"name\" type=\"s\" direction=\"in\"/>"
         "<arg name=\"dispid\" type=\"i\" direction=\"in\"/><arg name=\"flags\" type=\"q\" direction=\"in\"/>"
         "<arg name=\"args\" type=\"a(qv)\" direction=\"in\"/><arg name=\"hr\" type=\"i\" direction=\"out\"/>"
         "<arg name=\"result\" type=\"(qv)\" direction=\"out\"/><arg name=\"argErr\" type=\"u\" direction=\"out\"/>"
         "<arg name=\"iid\" type=\"s\" direction=\"out\"/><arg name=\"source\" type=\"s\" direction=\"out\"/>"
         "<arg name=\"description\" type=\"s\" direction=\"out\"/></method>"
         "<method name=\"GetIDsOfNames\"><arg name=\"names\" type=\"as\" direction=\"in\"/>"
         "<arg name=\"hr\" type=\"i\" direction=\"out\"/><arg name=\"ids\" type=\"ai\" direction=\"out\"/></method>"
         "<method name=\"QueryInterface\"><arg name=\"iid\" type=\"s\" direction=\"in\"/>"
         "<arg name=\"hr\" type=\"i\" direction=\"out\"/></method>"
         "<method name=\"AddRef\"><arg name=\"refs\" type=\"u\" direction=\"out\"/></method>"
         "<method name=\"Release\"><arg name=\"refs\" type=\"u\" direction=\"out\"/></method>"
         "<method name=\"GetTypeInfo\"><arg name=\"hr\" type=\"i\" direction=\"out\"/>"
         "<arg name=\"name\" type=\"s\" direction=\"out\"/><arg name=\"iid\" type=\"s\" direction=\"out\"/></method>"
         "<method name=\"EnumConnectionPoints\"><arg name=\"hr\" type=\"i\" direction=\"out\"/>"
         "<arg name=\"points\" type=\"ao\" direction=\"out\"/></method>"
         "<method name=\"FindConnectionPoint\"><arg name=\"iid\" type=\"s\" direction=\"in\"/>"
         "<arg name=\"hr\" type=\"i\" direction=\"out\"/><arg name=\"point\" type=\"o\" direction=\"out\"/></method>"
         "</interface>"
         "<interface name=\"" +
         kBusPointInterface +
         "\">"
         "<method name=\"Advise\"><arg name=\"sink\" type=\"o\" direction=\"in\"/>"
         "<arg name=\"iids\" type=\"as\" direction=\"in\"/><arg name=\"hr\" type=\"i\" direction=\"out\"/>"
         "<arg name=\"cookie\" type=\"u\" direction=\"out\"/></method>"
         "<method name=\"Unadvise\"><arg name=\"cookie\" type=\"u\" direction=\"in\"/>"
         "<arg name=\"hr\" type=\"i\" direction=\"out\"/></method>"
         "<method name=\"GetConnectionInterface\"><arg name=\"hr\" type=\"i\" direction=\"out\"/>"
         "<arg name=\"iid\" type=\"s\" direction=\"out\"/></method>"
         "</interface>";
}

void TBusBridge::HandleIntrospect(DBusMessage* m, const std::string& path) {
  std::string xml =
      "<!DOCTYPE node PUBLIC \"-//freedesktop//DTD D-BUS Object Introspection 1.0//EN\"\n"
      "\"http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd\">\n<node>";
  xml += Introspect(path);
  xml +=
      "<interface name=\"org.freedesktop.DBus.Introspectable\"><method name=\"Introspect\">"
      "<arg name=\"xml_data\" type=\"s\" direction=\"out\"/></method></interface>"
      "<interface name=\"org.freedesktop.DBus.Peer\"><method name=\"Ping\"/><method name=\"GetMachineId\">"
      "<arg name=\"machine_uuid\" type=\"s\" direction=\"out\"/></method></interface>";
  // Only the fixed child "objects" is listed. The paths of exported objects are not enumerated
  // there.
  if (path == "/") xml += "<node name=\"objects\"/>";
  xml += "</node>\n";
  TReply r(m);
  r.Text(xml).Send(FConnection);
}

void TBusBridge::Handle(DBusMessage* m) {
  const int type = dbus_message_get_type(m);
  if (type == DBUS_MESSAGE_TYPE_SIGNAL) {
    HandleSignal(m);
    return;
  }
  if (type != DBUS_MESSAGE_TYPE_METHOD_CALL) return;
  const std::string path = BusText(dbus_message_get_path(m));
  const std::string iface = BusText(dbus_message_get_interface(m));
  const std::string member = BusText(dbus_message_get_member(m));
  // Introspection is answered before the path is sorted, so it works for "/" and for paths without
  // an object, which then show only the standard interfaces. D-Bus allows a call to leave out its
  // interface, hence the test for an empty one.
  if (member == "Introspect" && (iface.empty() || iface == kIntrospectable) &&
      BusText(dbus_message_get_signature(m)).empty()) {
    HandleIntrospect(m, path);
    return;
  }
  if (path == "/") {
    HandleFactory(m);
    return;
  }
  uint64_t id = 0;
  if (!ObjectId(path.c_str(), id)) {
    ReplyError(m, kUnknownObject, "no object at " + path);
    return;
  }
  HandleObject(m, id);
}

void TBusBridge::HandleSignal(DBusMessage* m) {
  // The signal counts only with this sender, name and signature, because its effect is to drop a
  // client and its references. The signature check also lets the reads below take three strings
  // for granted.
  if (!dbus_message_is_signal(m, "org.freedesktop.DBus", "NameOwnerChanged") ||
      BusText(dbus_message_get_sender(m)) != "org.freedesktop.DBus" ||
      BusText(dbus_message_get_signature(m)) != "sss")
    return;
  DBusMessageIter it;
  if (!dbus_message_iter_init(m, &it)) return;
  // The arguments are the name, its old owner and its new owner. The old one is skipped, and an
  // empty new owner means that the name has left the bus. For a client that is not watched
  // DropClient returns without effect.
  const std::string name = Text(&it);
  dbus_message_iter_next(&it);
  dbus_message_iter_next(&it);
  const std::string owner = Text(&it);
  if (owner.empty()) DropClient(name);
}

void TBusBridge::HandleFactory(DBusMessage* m) {
  const std::string iface = BusText(dbus_message_get_interface(m));
  const std::string member = BusText(dbus_message_get_member(m));
  if (!iface.empty() && iface != kBusFactoryInterface) {
    ReplyError(m, kUnknownMethod, "unknown interface " + iface);
    return;
  }
  if (member != "CreateInstance") {
    ReplyError(m, kUnknownMethod, "unknown method " + member);
    return;
  }
  DBusMessageIter it;
  if (BusText(dbus_message_get_signature(m)) != "s" || !dbus_message_iter_init(m, &it)) {
    ReplyError(m, kInvalidArgs, "CreateInstance(s)");
    return;
  }
  const std::string name = Text(&it);
  CLSID clsid;
  // This stays the answer when the class name cannot be resolved. The reply is then an ordinary
  // one with this code and the path "/".
  HRESULT hr = REGDB_E_CLASSNOTREG;
  TComPtr<IDispatch> made;
  // The result is dropped on purpose: it clears out what earlier work may have left, so that the
  // information read after the creation belongs to this call.
  GetErrorInfo();
  if (FResolve && FResolve(name, clsid)) hr = CreateInstance(clsid, nullptr, IID_IDispatch, made.OutVoid());
  std::string objectPath = "/";
  // The entry made by Export keeps the object alive after the local pointer ends with this method.
  // The client starts with one reference for this path and gives it back with Release.
  if (Succeeded(hr) && made) objectPath = Export(made.Get(), BusText(dbus_message_get_sender(m)));
  const auto info = GetErrorInfo();
  TReply r(m);
  r.Int(hr).Path(objectPath).Info(info).Send(FConnection);
}

void TBusBridge::HandleObject(DBusMessage* m, uint64_t id) {
  const std::string client = BusText(dbus_message_get_sender(m));
  auto it = FEntries.find(id);
  // Only a client holding a reference may call the object. An unknown id and an object held by
  // others give the same answer.
  if (it == FEntries.end() || !it->second.Refs.count(client)) {
    ReplyError(m, kUnknownObject, "no object of yours at " + BusText(dbus_message_get_path(m)));
    return;
  }
  // Held while the call runs: a nested wait may let the client go.
  TComPtr<IDispatch> dispatch = it->second.Dispatch;
  TComPtr<IUnknown> identity = it->second.Identity;
  TComPtr<IConnectionPoint> point = it->second.Point;
  const std::string iface = BusText(dbus_message_get_interface(m));
  const std::string member = BusText(dbus_message_get_member(m));
  const std::string sig = BusText(dbus_message_get_signature(m));
  DBusMessageIter args;
  const bool hasArgs = dbus_message_iter_init(m, &args);
  // A call without an interface is assigned by its method name. One that names the object
  // interface is never treated as a point call, even if its method is called Advise.
  const bool pointCall =
      iface == kBusPointInterface ||
      (iface.empty() && (member == "Advise" || member == "Unadvise" || member == "GetConnectionInterface"));
  if (!iface.empty() && iface != kBusObjectInterface && iface != kBusPointInterface) {
    ReplyError(m, kUnknownMethod, "unknown interface " + iface);
    return;
  }
  if (pointCall) {
    if (!point) {
      ReplyError(m, kUnknownMethod, "not a connection point");
      return;
    }
    if (member == "Advise" && sig == "oas" && hasArgs) {
      const std::string sinkPath = Text(&args);
      dbus_message_iter_next(&args);
      std::vector<IID> iids;
      DBusMessageIter list;
      dbus_message_iter_recurse(&args, &list);
      for (; TypeAt(&list) == DBUS_TYPE_STRING; dbus_message_iter_next(&list)) {
        const std::string s = Text(&list);
        GUID g;
        // Any malformed identifier refuses the whole call, before a sink has been made or the
        // client watched.
        if (!GuidFromString(s, g)) {
          ReplyError(m, kInvalidArgs, "not an interface identifier: " + s);
          return;
        }
        iids.push_back(g);
      }
      WatchClient(client);
      // WatchClient may have found that the client has already left. Subscribing it then would
      // leave a sink that no later signal removes.
      if (!FClients.count(client)) {
        TReply(m).Int(RPC_E_DISCONNECTED).UInt(0).Send(FConnection);
        return;
      }
      // The explicit AddRef raises the count from 0 to 1, and Adopt takes over that one reference
      // without adding another. If Advise does not keep the sink, it is destroyed when this
      // pointer goes out of scope.
      TComPtr<IDispatch> sink = TComPtr<IDispatch>::Adopt([&] {
        auto* s = new TRemoteSink(this, client, sinkPath, std::move(iids));
        s->AddRef();
        return s;
      }());
      uint32_t cookie = 0;
      const HRESULT hr = point->Advise(sink.Get(), &cookie);
      // Remembered so that DropClient can end the subscription when the client leaves without
      // calling Unadvise.
      if (Succeeded(hr)) FClients[client].Advises.emplace_back(id, cookie);
      TReply(m).Int(hr).UInt(cookie).Send(FConnection);
    } else if (member == "Unadvise" && sig == "u" && hasArgs) {
      dbus_uint32_t cookie = 0;
      dbus_message_iter_get_basic(&args, &cookie);
      const HRESULT hr = point->Unadvise(cookie);
      auto c = FClients.find(client);
      if (c != FClients.end()) {
        auto& a = c->second.Advises;
        // Id and cookie are compared together, because a cookie has a meaning only at its own
        // point. With the pairs (5,1) and (7,1) recorded, Unadvise(1) at object 5 leaves (7,1) in
        // place. The record goes even when the point reports a failure.
        a.erase(std::remove(a.begin(), a.end(), std::make_pair(id, static_cast<uint32_t>(cookie))), a.end());
      }
      TReply(m).Int(hr).Send(FConnection);
    } else if (member == "GetConnectionInterface" && sig.empty()) {
      IID iid;
      const HRESULT hr = point->GetConnectionInterface(&iid);
      TReply(m).Int(hr).Text(Succeeded(hr) ? IidText(iid) : std::string()).Send(FConnection);
    } else {
      ReplyError(m, kInvalidArgs, "unknown method or signature " + member + "(" + sig + ")");
    }
    return;
  }

  if (member == "Invoke" && sig == "siqa(qv)" && hasArgs) {
    if (!dispatch) {
      // The object exists but cannot be invoked, so the reply keeps its full shape: the code, an
      // empty variant, argument index 0 and three empty texts. A client can read it like any other
      // result.
      TReply reply(m);
      reply.Int(E_NOINTERFACE);
      TCodec none(nullptr, client, 0);
      if (!none.EncodeItem(reply.Iter(), TVariant())) reply.Failed();
      reply.UInt(0).Info(nullptr).Send(FConnection);
      return;
    }
    const std::string name = Text(&args);
    dbus_message_iter_next(&args);
    dbus_int32_t dispidArg = 0;
    dbus_message_iter_get_basic(&args, &dispidArg);
    dbus_message_iter_next(&args);
    dbus_uint16_t flagsArg = 0;
    dbus_message_iter_get_basic(&args, &flagsArg);
    dbus_message_iter_next(&args);
    TCodec codec(this, client, MaxElements);
    TDispParams params;
    if (!codec.DecodeArgs(&args, params.Args)) {
      ReplyError(m, codec.ErrorName.c_str(), codec.ErrorText);
      return;
    }
    // The call runs where no wait nests (platform/Waits.h): inside another
    // client's wait, a call that waits gives way there and is answered
    // once its own work is settled, never at the end of someone else's.
    // What it needs lives with it until then.
    ovra::platform::RunWork([this, alive = FAlive, call = TBusMessage::Share(m), dispatch, identity, client, name,
             flags = static_cast<uint16_t>(flagsArg), dispid = static_cast<DISPID>(dispidArg),
             params = std::move(params)]() mutable {
      GetErrorInfo();
      HRESULT hr = S_OK;
      // A name takes precedence over the id that was sent, which is overwritten here. If the name
      // is unknown, Invoke is skipped and the reply carries this code with an empty result.
      if (!name.empty()) hr = dispatch->GetIDsOfNames(IID_NULL, &name, 1, 0x409, &dispid);
      TVariant result;
      uint32_t argErr = 0;
      if (Succeeded(hr)) {
        // Automation expects the new value of a property assignment to be marked with this named
        // argument. The wire format has no place for named arguments, so the mark is derived from
        // the flags.
        if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) params.NamedArgs.push_back(DISPID_PROPERTYPUT);
        TExcepInfo excep;
        hr = dispatch->Invoke(dispid, IID_NULL, 0x409, flags, params, &result, &excep, &argErr);
      }
      const auto info = Failed(hr) ? GetErrorInfo() : nullptr;
      // The bridge went while the call waited: nobody is left to answer.
      if (!*alive) return;
      TReply reply(call.Get());
      reply.Int(hr);
      // A fresh codec writes the result. Objects in it are exported to the calling client, and a
      // client that left during the call gets "/" instead.
      TCodec out(this, client, MaxElements);
      if (!out.EncodeItem(reply.Iter(), result)) reply.Failed();
      reply.UInt(argErr).Info(info).Send(FConnection);
    });
  } else if (member == "GetIDsOfNames" && sig == "as" && hasArgs) {
    std::vector<std::string> names;
    DBusMessageIter list;
    dbus_message_iter_recurse(&args, &list);
    for (; TypeAt(&list) == DBUS_TYPE_STRING; dbus_message_iter_next(&list)) {
      // Accepts up to 64 names and refuses the call at the next one, before the object is asked.
      if (names.size() >= 64) {
        ReplyError(m, kLimitsExceeded, "too many names");
        return;
      }
      names.push_back(Text(&list));
    }
    // Preset so that the reply holds one id per name even when the object has no dispatch
    // interface or fills in nothing.
    std::vector<DISPID> ids(names.size(), DISPID_UNKNOWN);
    const HRESULT hr = dispatch ? dispatch->GetIDsOfNames(IID_NULL, names.data(), static_cast<uint32_t>(names.size()),
                                                          0x409, ids.data())
                                : E_NOINTERFACE;
    TReply reply(m);
    reply.Int(hr);
    DBusMessageIter a;
    if (dbus_message_iter_open_container(reply.Iter(), DBUS_TYPE_ARRAY, "i", &a)) {
      // Copied into the D-Bus integer type, because the fixed array is appended as one block
      // straight from memory.
      std::vector<dbus_int32_t> wire(ids.begin(), ids.end());
      const dbus_int32_t* p = wire.data();
      bool ok = dbus_message_iter_append_fixed_array(&a, DBUS_TYPE_INT32, &p, static_cast<int>(wire.size()));
      if (!(dbus_message_iter_close_container(reply.Iter(), &a) && ok)) reply.Failed();
    } else {
      reply.Failed();
    }
    reply.Send(FConnection);
  } else if (member == "QueryInterface" && sig == "s" && hasArgs) {
    GUID g;
    // Remains the answer when the text is not a valid identifier.
    HRESULT hr = E_INVALIDARG;
    if (GuidFromString(Text(&args), g)) {
      // Only the code is reported. No new path is made, since every interface of an object is
      // reached through the same one, and the reference gained here is dropped at the end of the
      // block.
      TComPtr<IUnknown> p;
      hr = identity->QueryInterface(g, p.OutVoid());
    }
    TReply(m).Int(hr).Send(FConnection);
  } else if (member == "AddRef" && sig.empty()) {
    // Looked up again rather than using the earlier iterator. The number returned is the count of
    // this client alone, not the total of the object.
    auto e = FEntries.find(id);
    uint32_t refs = 0;
    if (e != FEntries.end() && e->second.Refs.count(client)) refs = ++e->second.Refs[client];
    TReply(m).UInt(refs).Send(FConnection);
  } else if (member == "Release" && sig.empty()) {
    ReleaseReference(id, client);
    // The entry may have gone with the last reference, so it has to be found anew. A client that
    // had 2 references reads 1, and after its last it reads 0 and can no longer call the path. The
    // pointers taken at the top keep the object alive until the reply has been sent.
    auto e = FEntries.find(id);
    uint32_t refs = 0;
    if (e != FEntries.end() && e->second.Refs.count(client)) refs = e->second.Refs[client];
    TReply(m).UInt(refs).Send(FConnection);
  } else if (member == "GetTypeInfo" && sig.empty()) {
    const ITypeInfo* info = nullptr;
    HRESULT hr = dispatch ? dispatch->GetTypeInfo(0, 0x409, &info) : E_NOINTERFACE;
    // Success without type information would look like a usable answer with empty texts, so it is
    // turned into a failure.
    if (Succeeded(hr) && !info) hr = E_NOTIMPL;
    TReply(m)
        .Int(hr)
        .Text(info ? info->Name() : std::string())
        .Text(info ? IidText(info->Guid()) : std::string())
        .Send(FConnection);
  } else if (member == "EnumConnectionPoints" && sig.empty()) {
    TComPtr<IConnectionPointContainer> container;
    HRESULT hr = identity->QueryInterface(IID_IConnectionPointContainer, container.OutVoid());
    std::vector<std::string> paths;
    if (Succeeded(hr)) {
      TComPtr<IEnumConnectionPoints> e;
      hr = container->EnumConnectionPoints(e.Out());
      IConnectionPoint* p = nullptr;
      uint32_t fetched = 0;
      while (Succeeded(hr) && e && e->Next(1, &p, &fetched) == S_OK && fetched == 1) {
        // Export lets the entry hold its own reference, so the one handed out by Next is released
        // right after it. Every listed point counts as a reference of the client, and a second
        // enumeration counts them again.
        paths.push_back(Export(p, client));
        p->Release();
      }
      // Other success codes, such as S_FALSE, are reported as plain S_OK.
      if (Succeeded(hr)) hr = S_OK;
    }
    TReply reply(m);
    reply.Int(hr);
    DBusMessageIter a;
    if (dbus_message_iter_open_container(reply.Iter(), DBUS_TYPE_ARRAY, "o", &a)) {
      bool ok = true;
      for (const auto& path : paths) {
        const char* s = path.c_str();
        ok = ok && dbus_message_iter_append_basic(&a, DBUS_TYPE_OBJECT_PATH, &s);
      }
      if (!(dbus_message_iter_close_container(reply.Iter(), &a) && ok)) reply.Failed();
    } else {
      reply.Failed();
    }
    reply.Send(FConnection);
  } else if (member == "FindConnectionPoint" && sig == "s" && hasArgs) {
    GUID g;
    HRESULT hr = E_INVALIDARG;
    std::string pointPath = "/";
    if (GuidFromString(Text(&args), g)) {
      TComPtr<IConnectionPointContainer> container;
      hr = identity->QueryInterface(IID_IConnectionPointContainer, container.OutVoid());
      if (Succeeded(hr)) {
        TComPtr<IConnectionPoint> found;
        hr = container->FindConnectionPoint(g, found.Out());
        // A point that was not found leaves "/" in the reply, together with the code of the
        // container.
        if (Succeeded(hr) && found) pointPath = Export(found.Get(), client);
      }
    }
    TReply(m).Int(hr).Path(pointPath).Send(FConnection);
  } else {
    ReplyError(m, kInvalidArgs, "unknown method or signature " + member + "(" + sig + ")");
  }
}

HRESULT TBusBridge::CallSink(const std::string& client, const std::string& path, const IID& eventInterface, DISPID id,
                             uint16_t flags, const TDispParams& params) {
  TBusMessage call = TBusMessage::Adopt(
      dbus_message_new_method_call(client.c_str(), path.c_str(), kBusSinkInterface, "Invoke"));
  if (!call) return E_OUTOFMEMORY;
  // The name is empty when no lookup function was given, and the client then has only the id to go
  // by.
  const std::string name = Utf8(FEventName ? FEventName(eventInterface, id) : std::string());
  DBusMessageIter it, list;
  dbus_message_iter_init_append(call.Get(), &it);
  const char* namePtr = name.c_str();
  const dbus_int32_t dispid = id;
  const dbus_uint16_t wireFlags = flags;
  // The arguments have the layout that Invoke takes on objects here: name, id, flags and the list
  // of variants. The chain stops at the first failure, so the list is opened only when the rest is
  // in place.
  bool ok = dbus_message_iter_append_basic(&it, DBUS_TYPE_STRING, &namePtr) &&
            dbus_message_iter_append_basic(&it, DBUS_TYPE_INT32, &dispid) &&
            dbus_message_iter_append_basic(&it, DBUS_TYPE_UINT16, &wireFlags) &&
            dbus_message_iter_open_container(&it, DBUS_TYPE_ARRAY, "(qv)", &list);
  if (ok) {
    TCodec codec(this, client, MaxElements);
    // Arguments are written as values and the reply holds only a code, so a client cannot change a
    // by-reference argument of an event.
    for (const auto& a : params.Args) ok = ok && codec.EncodeItem(&list, a);
    ok = dbus_message_iter_close_container(&it, &list) && ok;
  }
  if (!ok) return E_OUTOFMEMORY;
  // Incoming calls (a client calling back from its handler) are served
  // meanwhile; libdbus ends the wait with NoReply after the timeout.
  auto alive = FAlive;
  const TBusMessage reply = FConnection.Call(call.Get(), SinkTimeoutMs);
  // The bridge may have been destroyed during the wait. The flag was copied beforehand, so it can
  // be tested without touching a member, and nothing of the bridge may be used when it is false.
  if (!*alive) return RPC_E_DISCONNECTED;
  if (!reply) return FConnection.IsConnected() ? RPC_E_TIMEOUT : RPC_E_DISCONNECTED;
  // An error reply for lack of an answer means that the client is slow or stuck and is reported as
  // a timeout. Any other error, for example that the name no longer exists, counts as
  // disconnected.
  if (dbus_message_get_type(reply.Get()) != DBUS_MESSAGE_TYPE_METHOD_RETURN) {
    return BusText(dbus_message_get_error_name(reply.Get())) == DBUS_ERROR_NO_REPLY ? RPC_E_TIMEOUT
                                                                                    : RPC_E_DISCONNECTED;
  }
  DBusMessageIter r;
  // The reply must be exactly one 32-bit integer. It is the code of the sink's handler and goes
  // back unchanged to the object that raised the event.
  if (BusText(dbus_message_get_signature(reply.Get())) != "i" || !dbus_message_iter_init(reply.Get(), &r))
    return E_UNEXPECTED;
  dbus_int32_t hr = 0;
  dbus_message_iter_get_basic(&r, &hr);
  return hr;
}

}  // namespace ovra::automation
