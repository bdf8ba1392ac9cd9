// The session bus's reader of call arguments: VARIANTs built from the
// input as a client could send them (any type tag with any D-Bus value,
// arrays with any bounds and element lists, references, nesting) travel
// through the wire form of a message and are decoded; a decoding either
// succeeds within the element limit or names a D-Bus error, and what it
// decoded encodes again.
#include <dbus/dbus.h>

#include <cstdint>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "platform/dbus/AutomationBus.h"

using namespace ovra::automation;

namespace {

// Feeds the generator below byte by byte. Past the end it yields zeros instead of failing, so a
// message begun with the last bytes can still be completed.
class TReader {
 public:
  TReader(const uint8_t* data, size_t size) : D(data), N(size) {}
  uint8_t Byte() { return P < N ? D[P++] : 0; }
  // Most significant byte first, the reverse of TInput: 00 00 07 00 reads as 1792.
  int32_t Int() {
    int32_t v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | Byte();
    return v;
  }
  bool More() const { return P < N; }

 private:
  const uint8_t* D;
  size_t N, P = 0;
};

// Picked by the item's first byte modulo the table's 22 entries, so adding or removing a tag
// changes what existing inputs mean.
const uint16_t kTags[] = {0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 12, 13, 16, 17, 18, 19, 20, 21, 22, 23, 99};

// Appends one scalar of a type the input picks; its signature in sig.
void Scalar(TReader& r, DBusMessageIter* it, int kind) {
  // Read before the switch, so a scalar uses four input bytes whatever its type.
  const int32_t x = r.Int();
  switch (kind % 8) {
    case 0: dbus_message_iter_append_basic(it, DBUS_TYPE_INT32, &x); break;
    case 1: {
      const dbus_int16_t v = static_cast<dbus_int16_t>(x);
      dbus_message_iter_append_basic(it, DBUS_TYPE_INT16, &v);
      break;
    }
    case 2: {
      const double v = x / 7.0;
      dbus_message_iter_append_basic(it, DBUS_TYPE_DOUBLE, &v);
      break;
    }
    case 3: {
      const std::string t = std::to_string(x);
      const char* p = t.c_str();
      dbus_message_iter_append_basic(it, DBUS_TYPE_STRING, &p);
      break;
    }
    case 4: {
      // libdbus accepts only well-formed object paths, so the input chooses between two fixed
      // ones.
      const char* p = x % 2 ? "/" : "/objects/1";
      dbus_message_iter_append_basic(it, DBUS_TYPE_OBJECT_PATH, &p);
      break;
    }
    case 5: {
      const unsigned char v = static_cast<unsigned char>(x);
      dbus_message_iter_append_basic(it, DBUS_TYPE_BYTE, &v);
      break;
    }
    case 6: {
      const dbus_uint32_t v = static_cast<dbus_uint32_t>(x);
      dbus_message_iter_append_basic(it, DBUS_TYPE_UINT32, &v);
      break;
    }
    default: {
      const dbus_int64_t v = x;
      dbus_message_iter_append_basic(it, DBUS_TYPE_INT64, &v);
      break;
    }
  }
}

// Indexed by the same number as the cases of Scalar. Both orders must change together, because
// libdbus expects the appended value to match the signature its container was opened with.
const char* const kScalarSigs[] = {"i", "n", "d", "s", "o", "y", "u", "x"};

// Appends one (qv) struct: a tag and a variant whose content is chosen separately, so the two may
// disagree. Element list 3 holds further (qv) items, which is where this recurses.
void MakeItem(TReader& r, DBusMessageIter* parent, int depth) {
  const uint8_t kind = r.Byte();
  uint16_t vt = kTags[kind % (sizeof kTags / sizeof kTags[0])];
  // The flag bits also count in the modulo above: 0x45 is 69, 69 % 22 = 3, giving tag 3 with
  // 0x2000 added.
  if (kind & 0x40) vt |= 0x2000;
  if (kind & 0x80 && r.Byte() % 4 == 0) vt |= 0x4000;
  DBusMessageIter s, v;
  dbus_message_iter_open_container(parent, DBUS_TYPE_STRUCT, nullptr, &s);
  dbus_message_iter_append_basic(&s, DBUS_TYPE_UINT16, &vt);
  // Bounds the recursion: at depth 4 an item gets a scalar even when its tag has 0x2000 set.
  if (!(vt & 0x2000) || depth > 3) {
    const int scalar = r.Byte() % 8;
    dbus_message_iter_open_container(&s, DBUS_TYPE_VARIANT, kScalarSigs[scalar], &v);
    Scalar(r, &v, scalar);
  } else {
    const int elements = r.Byte() % 4;
    const char* const sigs[] = {"(a(iu)ad)", "(a(iu)ai)", "(a(iu)as)", "(a(iu)a(qv))"};
    // Must match the second array in sigs at the same index, and the kind passed to Scalar in the
    // loop below.
    const char* const elementSigs[] = {"d", "i", "s", "(qv)"};
    dbus_message_iter_open_container(&s, DBUS_TYPE_VARIANT, sigs[elements], &v);
    DBusMessageIter a, bounds, list;
    dbus_message_iter_open_container(&v, DBUS_TYPE_STRUCT, nullptr, &a);
    dbus_message_iter_open_container(&a, DBUS_TYPE_ARRAY, "(iu)", &bounds);
    const int dims = 1 + r.Byte() % 3;
    for (int d = 0; d < dims; ++d) {
      DBusMessageIter b;
      // The remainder keeps its sign, so lower bounds run from -999 to 999.
      const dbus_int32_t lower = r.Int() % 1000;
      const dbus_uint32_t count = r.Byte() % 6;
      dbus_message_iter_open_container(&bounds, DBUS_TYPE_STRUCT, nullptr, &b);
      dbus_message_iter_append_basic(&b, DBUS_TYPE_INT32, &lower);
      dbus_message_iter_append_basic(&b, DBUS_TYPE_UINT32, &count);
      dbus_message_iter_close_container(&bounds, &b);
    }
    dbus_message_iter_close_container(&a, &bounds);
    dbus_message_iter_open_container(&a, DBUS_TYPE_ARRAY, elementSigs[elements], &list);
    // Chosen independently of the bounds, so the list may be shorter or longer than they announce.
    const int count = r.Byte() % 8;
    for (int i = 0; i < count; ++i) {
      if (elements == 3)
        MakeItem(r, &list, depth + 1);
      else
        Scalar(r, &list, elements == 0 ? 2 : elements == 1 ? 0 : 3);
    }
    // Containers close in the reverse order of opening, as libdbus requires.
    dbus_message_iter_close_container(&a, &list);
    dbus_message_iter_close_container(&v, &a);
  }
  dbus_message_iter_close_container(&s, &v);
  dbus_message_iter_close_container(parent, &s);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TReader r(data, size);
  DBusMessage* built = dbus_message_new_method_call("fuzz.Args", "/args", "fuzz.Args", "Decode");
  FUZZ_CHECK(built);
  DBusMessageIter it, list;
  dbus_message_iter_init_append(built, &it);
  dbus_message_iter_open_container(&it, DBUS_TYPE_ARRAY, "(qv)", &list);
  // Stops at eight items or when the input is used up; an empty input still sends an empty array.
  for (int n = 0; r.More() && n < 8; ++n) MakeItem(r, &list, 0);
  dbus_message_iter_close_container(&it, &list);
  // As a call delivers it: written to its wire form and read back.
  dbus_message_set_serial(built, 1);
  char* wire = nullptr;
  int length = 0;
  FUZZ_CHECK(dbus_message_marshal(built, &wire, &length));
  dbus_message_unref(built);
  DBusError error;
  dbus_error_init(&error);
  DBusMessage* m = dbus_message_demarshal(wire, length, &error);
  // The demarshalled message holds its own copy, so the buffer can go before m is used.
  dbus_free(wire);
  // A null here means the generator above built a message libdbus rejects, not that the decoder
  // failed.
  FUZZ_CHECK(m);
  dbus_error_free(&error);

  std::vector<TVariant> args;
  std::string errorName;
  const size_t limit = 64;
  const bool ok = TBusBridge::DecodeArguments(m, args, limit, errorName);
  FUZZ_CHECK(ok || !errorName.empty());
  if (ok) {
    size_t elements = 0;
    // Adds up the arrays that are arguments themselves; arrays nested inside their elements are
    // not counted here.
    for (const auto& v : args) {
      FUZZ_CHECK(!v.IsByRef());
      if (const TSafeArray* a = v.RawArray()) elements += a->ElementCount();
    }
    FUZZ_CHECK(args.size() <= 64);
    FUZZ_CHECK(elements <= limit);
    DBusMessage* out = dbus_message_new_method_return(m);
    FUZZ_CHECK(out);
    dbus_message_set_serial(out, 2);
    // All values go into the one reply, so it must hold them together when it is marshalled.
    for (const auto& v : args) FUZZ_CHECK(TBusBridge::EncodeValue(out, v));
    // What was encoded makes a message libdbus can write to the wire.
    char* again = nullptr;
    int againLength = 0;
    FUZZ_CHECK(dbus_message_marshal(out, &again, &againLength));
    dbus_message_unref(out);
    dbus_free(again);
  }
  dbus_message_unref(m);
  return 0;
}

void OvraFuzzWriteSeeds(const std::string& folder) {
  // The lengths are given because the bytes contain zeros, where a plain C string would end. The
  // second seed gives an int32 array with one dimension, lower bound 259 (00 00 01 03) and count
  // 4, but an empty element list.
  const std::vector<std::string> seeds = {
      std::string("\x03\x00\x00\x00\x07", 5),
      std::string("\x45\x01\x00\x00\x00\x01\x03\x04\x00", 9),
      std::string("\x4c\x02\x00\x00\x00\x00\x02\x00\x00\x00\x00\x02\x02\x03\x03\x00\x00\x00\x01", 19),
  };
  for (size_t i = 0; i < seeds.size(); ++i) ovra::fuzz::WriteSeed(folder, "seed" + std::to_string(i), seeds[i]);
}
