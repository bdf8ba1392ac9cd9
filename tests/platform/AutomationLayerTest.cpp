// The automation object layer: variant conversions without the locale,
// arrays with any bounds and references, identifiers, the thread's error
// information, the server lock count, the class registry and connection
// points.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <thread>

#include "platform/automation/ComObjects.h"
#include "platform/automation/ConnectionPoints.h"
#include "support/MissingDependency.h"

using namespace ovra::automation;

namespace {

// A counted object that answers for the interfaces it is given.
class TCounted final : public IDispatch {
 public:
  // Refs starts at zero and the creator takes no reference of its own, so a test reads from it
  // exactly how many references the code under test holds.
  explicit TCounted(std::vector<IID> iids = {}) : FIids(std::move(iids)) {}
  HRESULT QueryInterface(const IID& iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    // Both branches hand out the same IDispatch pointer. The interfaces in FIids are only claimed,
    // which is enough for code that asks whether a sink supports an event interface.
    if (iid == IID_IUnknown || iid == IID_IDispatch) {
      *object = static_cast<IDispatch*>(this);
    } else {
      for (const auto& i : FIids)
        if (i == iid) *object = static_cast<IDispatch*>(this);
    }
    // The pointer was cleared at the start, so it doubles as the found flag: still null here means
    // that no branch matched, and the count stays unchanged.
    if (!*object) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  uint32_t AddRef() override { return ++Refs; }
  uint32_t Release() override { return --Refs; }  // owned by the test
  HRESULT GetTypeInfoCount(uint32_t* c) override {
    *c = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(uint32_t, uint32_t, const ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(const IID&, const std::string*, uint32_t, uint32_t, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID, const IID&, uint32_t, uint16_t, TDispParams&, TVariant*, TExcepInfo*, uint32_t*) override {
    return S_OK;
  }
  // Public so that tests can compare it directly. It is a plain integer, so one object must not be
  // counted from several threads at once.
  uint32_t Refs = 0;

 private:
  std::vector<IID> FIids;
};

}  // namespace

TEST(AutomationVariant, ConversionsToDoubleLongBoolAndText) {
  // One input with its expected results: dHr and d for VariantToDouble, lHr and l for
  // VariantToLong. A value is compared only when its result is S_OK, so the zeros in refused rows
  // are fillers.
  struct Case {
    const char* what;
    TVariant in;
    HRESULT dHr;
    double d;
    HRESULT lHr;
    int32_t l;
  };
  // The pairs to watch: 2.5 gives 2 but 3.5 gives 4, since ties go to the even neighbour; Bool(1)
  // reads as -1 just like VARIANT_TRUE; 1e12 is fine as a double but exceeds the 32-bit maximum of
  // 2147483647, so only the long conversion overflows.
  const Case cases[] = {
      {"I4", TVariant::Long(-7), S_OK, -7.0, S_OK, -7},
      {"R8 half to even", TVariant::Double(2.5), S_OK, 2.5, S_OK, 2},
      {"R8 3.5", TVariant::Double(3.5), S_OK, 3.5, S_OK, 4},
      {"BOOL true", TVariant::Bool(VARIANT_TRUE), S_OK, -1.0, S_OK, -1},
      {"BOOL 1", TVariant::Bool(1), S_OK, -1.0, S_OK, -1},
      {"DATE", TVariant::Date(45000.25), S_OK, 45000.25, S_OK, 45000},
      {"text number", TVariant::Text(" 1.5e3 "), S_OK, 1500.0, S_OK, 1500},
      {"text +2", TVariant::Text("+2"), S_OK, 2.0, S_OK, 2},
      {"text comma", TVariant::Text("1,5"), DISP_E_TYPEMISMATCH, 0, DISP_E_TYPEMISMATCH, 0},
      {"text word", TVariant::Text("abc"), DISP_E_TYPEMISMATCH, 0, DISP_E_TYPEMISMATCH, 0},
      {"text nan", TVariant::Text("nan"), DISP_E_TYPEMISMATCH, 0, DISP_E_TYPEMISMATCH, 0},
      {"null text", TVariant::NullText(), DISP_E_TYPEMISMATCH, 0, DISP_E_TYPEMISMATCH, 0},
      {"empty", TVariant(), S_OK, 0.0, S_OK, 0},
      {"huge", TVariant::Double(1e12), S_OK, 1e12, DISP_E_OVERFLOW, 0},
      {"NaN", TVariant::Double(std::nan("")), S_OK, std::nan(""), DISP_E_OVERFLOW, 0},
      {"null", TVariant::Null(), DISP_E_TYPEMISMATCH, 0, DISP_E_TYPEMISMATCH, 0},
  };
  for (const auto& c : cases) {
    double d = 0;
    int32_t l = 0;
    EXPECT_EQ(VariantToDouble(c.in, d), c.dHr) << c.what;
    if (c.dHr == S_OK) {
      // NaN compares unequal even to itself, so EXPECT_DOUBLE_EQ would fail on a correct result.
      if (std::isnan(c.d)) {
        EXPECT_TRUE(std::isnan(d)) << c.what;
      } else {
        EXPECT_DOUBLE_EQ(d, c.d) << c.what;
      }
    }
    EXPECT_EQ(VariantToLong(c.in, l), c.lHr) << c.what;
    if (c.lHr == S_OK) {
      EXPECT_EQ(l, c.l) << c.what;
    }
  }
  struct BoolCase {
    TVariant in;
    HRESULT hr;
    bool b;
  };
  const BoolCase bools[] = {{TVariant::Bool(2), S_OK, true},           {TVariant::Long(-1), S_OK, true},
                            {TVariant::Double(0.0), S_OK, false},      {TVariant::Text("true"), S_OK, true},
                            {TVariant::Text("FALSE"), S_OK, false},    {TVariant::Text("0"), S_OK, false},
                            {TVariant::Text("yes"), DISP_E_TYPEMISMATCH, false}};
  for (const auto& c : bools) {
    // Starts as the opposite of the expected value, so a conversion that returns S_OK without
    // writing its output fails the test.
    bool b = !c.b;
    EXPECT_EQ(VariantToBool(c.in, b), c.hr);
    if (c.hr == S_OK) {
      EXPECT_EQ(b, c.b);
    }
  }
  // The string is reused from call to call, so the last check also shows that null text replaces
  // the earlier "True" with an empty string instead of leaving it.
  std::string s;
  EXPECT_EQ(VariantToText(TVariant::Double(0.1), s), S_OK);
  EXPECT_EQ(s, "0.1");
  // A round 1e9 is written out in digits, without an exponent.
  EXPECT_EQ(VariantToText(TVariant::Double(1e9), s), S_OK);
  EXPECT_EQ(s, "1000000000");
  EXPECT_EQ(VariantToText(TVariant::Bool(-1), s), S_OK);
  EXPECT_EQ(s, "True");
  EXPECT_EQ(VariantToText(TVariant::NullText(), s), S_OK);
  EXPECT_EQ(s, "");
}

// A decimal-comma locale changes nothing: numbers are read and written
// with '.'.
TEST(AutomationVariant, NoLocaleInNumberTexts) {
  const char* old = std::setlocale(LC_ALL, nullptr);
  // Copied at once, because a later setlocale call may overwrite the string that the returned
  // pointer refers to.
  const std::string saved = old ? old : "C";
  if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) OVRA_MISSING_DEPENDENCY("no de_DE.UTF-8 locale");
  double d = 0;
  EXPECT_EQ(VariantToDouble(TVariant::Text("2.25"), d), S_OK);
  EXPECT_DOUBLE_EQ(d, 2.25);
  std::string s;
  EXPECT_EQ(VariantToText(TVariant::Double(2.25), s), S_OK);
  // The locale belongs to the whole process, so it is put back before the test ends. The text in s
  // was already produced under the comma locale, so comparing it afterwards loses nothing.
  std::setlocale(LC_ALL, saved.c_str());
  EXPECT_EQ(s, "2.25");
}

TEST(AutomationVariant, ArraysWithAnyBoundsAndReferences) {
  // A 2 x 3 array with lower bounds 1 and -1; the first index varies
  // fastest.
  TSafeArray a(VT_I4, {{1, 2}, {-1, 3}});
  EXPECT_EQ(a.Dims(), 2);
  EXPECT_EQ(a.ElementCount(), 6u);
  // Bounds are given as lower bound and count, so the upper bound is lower + count - 1: 1 + 2 - 1
  // = 2 here and -1 + 3 - 1 = 1 for the second dimension.
  EXPECT_EQ(a.UpperBound(0), 2);
  EXPECT_EQ(a.UpperBound(1), 1);
  for (int32_t j = -1; j <= 1; ++j)
    for (int32_t i = 1; i <= 2; ++i) {
      const int32_t ix[2] = {i, j};
      // Doubles are stored into a VT_I4 array, so each element is converted on the way in. The
      // values i * 10 + j all differ (9, 19, 10, 20, 11, 21), which exposes a mixed-up index
      // order.
      ASSERT_EQ(a.PutElement(ix, TVariant::Double(i * 10 + j)), S_OK);
    }
  const int32_t at[2] = {2, 0};
  TVariant e;
  ASSERT_EQ(a.GetElement(at, e), S_OK);
  EXPECT_EQ(e.Type(), VT_I4);
  EXPECT_EQ(e.RawInteger(), 20);
  // ElementAt takes a zero-based position in storage order. Position 1 is one step along the first
  // index, so it holds 2 * 10 - 1 = 19.
  EXPECT_EQ(a.ElementAt(1).RawInteger(), 19);  // (2, -1)
  // The first index ends at 2, so 3 is just outside while the second index is valid.
  const int32_t outside[2] = {3, 0};
  EXPECT_EQ(a.GetElement(outside, e), DISP_E_BADINDEX);
  // This index is valid, so the refusal that follows comes from the text, which cannot become a
  // VT_I4.
  const int32_t word[2] = {1, 1};
  EXPECT_EQ(a.PutElement(word, TVariant::Text("x")), DISP_E_TYPEMISMATCH);

  // Copying a variant copies its array; a reference sees the original.
  TVariant v = TVariant::Array(TSafeArray::FromDoubles({1.0, 2.0}));
  TVariant copy = v;
  copy.RawArray()->R8Data()[0] = 5.0;
  EXPECT_EQ(v.RawArray()->R8Data()[0], 1.0);
  EXPECT_EQ(v.Type(), VT_ARRAY | VT_R8);
  TVariant ref = TVariant::ArrayRef(v.RawArray());
  EXPECT_EQ(ref.Type(), VT_BYREF | VT_ARRAY | VT_R8);
  // Written after ref was made, so the 7.0 read through it below proves that ref points at v's
  // array and not at a snapshot.
  v.RawArray()->R8Data()[1] = 7.0;
  const TVariant deref = ref.Dereferenced();
  EXPECT_EQ(deref.Type(), VT_ARRAY | VT_R8);
  EXPECT_EQ(deref.RawArray()->R8Data()[1], 7.0);
  // A variant reference to a variant reference is followed; a cycle reads
  // as empty instead of looping.
  TVariant inner = TVariant::VariantRef(&v);
  // The chain is outer to inner to v, so two steps are needed before the array type appears.
  TVariant outer = TVariant::VariantRef(&inner);
  EXPECT_EQ(outer.Dereferenced().Type(), VT_ARRAY | VT_R8);
  TVariant loop;
  loop = TVariant::VariantRef(&loop);
  EXPECT_TRUE(loop.Dereferenced().IsEmpty());
  double d = 0;
  // Source and destination are the same variable here: the reference reads d while the result is
  // written to d.
  EXPECT_EQ(VariantToDouble(TVariant::DoubleRef(&d), d), S_OK);
}

TEST(AutomationVariant, ObjectsAreCountedByTheirVariants) {
  TCounted o;
  {
    TVariant v = TVariant::Object(&o);
    EXPECT_EQ(o.Refs, 1u);
    TVariant w = v;
    EXPECT_EQ(o.Refs, 2u);
    // Overwriting a variant that holds an object releases the object, which takes the count from 2
    // back to 1.
    w = TVariant::Long(1);
    EXPECT_EQ(o.Refs, 1u);
    // A move hands over the reference v held, so the count stays at 1; a copy would have made it
    // 2.
    TVariant moved = std::move(v);
    EXPECT_EQ(o.Refs, 1u);
  }
  // The block has ended and its variants are destroyed, so the last reference must be gone.
  EXPECT_EQ(o.Refs, 0u);
  TVariant out;
  EXPECT_EQ(ChangeType(TVariant::Long(1), VT_DISPATCH, out), DISP_E_TYPEMISMATCH);
}

TEST(AutomationIdentifiers, NameBasedAndTextForms) {
  GUID dns;
  ASSERT_TRUE(GuidFromString("{6ba7b810-9dad-11d1-80b4-00c04fd430c8}", dns));
  // The well-known version 5 identifier of "python.org" in the DNS space.
  EXPECT_EQ(GuidToString(NameBasedGuid(dns, "python.org")), "{886313E1-3B8A-5372-9B90-0C9AEE199E5D}");
  // The same space and name give the same identifier every time, and the name is case-sensitive,
  // as the next line shows.
  EXPECT_EQ(NameBasedGuid(dns, "ISCPI"), NameBasedGuid(dns, "ISCPI"));
  EXPECT_NE(NameBasedGuid(dns, "ISCPI"), NameBasedGuid(dns, "iscpi"));
  GUID g;
  // The braces are optional when parsing; the first identifier above was read with them.
  EXPECT_TRUE(GuidFromString("00020400-0000-0000-C000-000000000046", g));
  EXPECT_EQ(g, IID_IDispatch);
  // The bad forms are an empty text, a last group one digit short, a G that is not a hex digit,
  // and 36 characters without dashes. The last has the same length as a valid unbraced form, so a
  // length check alone would let it through.
  for (const char* bad : {"", "{00020400-0000-0000-C000-00000000004}", "00020400-0000-0000-C000-00000000004G",
                          "0002040000000000C000000000000046xxxx"})
    EXPECT_FALSE(GuidFromString(bad, g)) << bad;
}

TEST(AutomationErrorInfo, BelongsToTheThreadAndIsTakenOnce) {
  auto info = std::make_shared<TErrorInfo>();
  info->Description = "Channel index out of range";
  SetErrorInfo(info);
  std::shared_ptr<const TErrorInfo> other;
  std::thread t([&] { other = GetErrorInfo(); });
  // Joined before other is read, so the check does not race with the thread that writes it.
  t.join();
  EXPECT_EQ(other, nullptr);
  // Peeking leaves the information in place, which is why the first GetErrorInfo still finds it
  // and the second returns null.
  EXPECT_EQ(PeekErrorInfo(), info);
  EXPECT_EQ(GetErrorInfo(), info);
  EXPECT_EQ(GetErrorInfo(), nullptr);
  // The code is added to 0x80040200: 201 is 0xC9 and gives 0x800402C9, 114 is 0x72 and gives
  // 0x80040272.
  EXPECT_EQ(ApplicationError(201), MakeResult(0x800402C9u));
  EXPECT_EQ(ApplicationError(114), MakeResult(0x80040272u));
  EXPECT_EQ(ApplicationError(0), MakeResult(0x80040200u));
}

TEST(AutomationServerLock, TheHandlerRunsWhenTheCountFallsToZero) {
  int calls = 0;
  SetOnServerUnlocked([&] { ++calls; });
  const int32_t base = ServerLockCount();
  // The count is shared beyond this test, so the expectations below hold only if nothing else has
  // left a lock behind.
  ASSERT_EQ(base, 0);
  LockServer();
  LockServer();
  UnlockServer();
  // Two locks and one unlock leave a count of 1, so the handler must not have run yet.
  EXPECT_EQ(calls, 0);
  UnlockServer();
  EXPECT_EQ(calls, 1);
  UnlockServer();  // never below zero, no second call
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(ServerLockCount(), 0);
  // The handler captures the local calls by reference, so it has to be removed before this
  // function returns; a later unlock would otherwise write to a dead variable.
  SetOnServerUnlocked(nullptr);
}

namespace {

// A factory that hands out its single Object member on every successful request instead of
// allocating. Like TCounted it only counts in Release and never deletes, so it can live on the
// stack.
class TFactory final : public IClassFactory {
 public:
  HRESULT QueryInterface(const IID& iid, void** object) override {
    if (iid == IID_IUnknown || iid == IID_IClassFactory) {
      *object = this;
      AddRef();
      return S_OK;
    }
    return E_NOINTERFACE;
  }
  uint32_t AddRef() override { return ++Refs; }
  uint32_t Release() override { return --Refs; }
  HRESULT CreateInstance(IUnknown* outer, const IID& iid, void** object) override {
    // Aggregation is refused before Made goes up, so Made counts only the requests that reach
    // Object.
    if (outer) return CLASS_E_NOAGGREGATION;
    ++Made;
    // QueryInterface takes the caller's reference, so the caller owes one Release for what it
    // receives.
    return Object.QueryInterface(iid, object);
  }
  HRESULT LockServer(bool) override { return S_OK; }
  uint32_t Refs = 0;
  int Made = 0;
  TCounted Object;
};

}  // namespace

TEST(AutomationClassRegistry, ProgIdsAndUnregisteredClasses) {
  TFactory f;
  GUID ns{}, clsid = NameBasedGuid(ns, "Arvel"), other = NameBasedGuid(ns, "Dalmir");
  uint32_t cookie = 0;
  ASSERT_EQ(RegisterClassObject(clsid, "Arvel.Application", &f, &cookie), S_OK);
  // The registry holds one reference for as long as the class is registered; revoking gives it
  // back below.
  EXPECT_EQ(f.Refs, 1u);
  CLSID found;
  // Lookup ignores case, while ProgIDFromCLSID returns the spelling used at registration.
  EXPECT_EQ(CLSIDFromProgID("arvel.application", &found), S_OK);
  EXPECT_EQ(found, clsid);
  EXPECT_EQ(ProgIDFromCLSID(clsid), "Arvel.Application");
  EXPECT_EQ(CLSIDFromProgID("Dalmir.Application", &found), CO_E_CLASSSTRING);
  IDispatch* d = nullptr;
  EXPECT_EQ(CreateInstance(clsid, nullptr, IID_IDispatch, reinterpret_cast<void**>(&d)), S_OK);
  ASSERT_NE(d, nullptr);
  d->Release();
  // d still holds the pointer from the successful call, so the null check after this proves that a
  // failed creation clears the output.
  EXPECT_EQ(CreateInstance(other, nullptr, IID_IDispatch, reinterpret_cast<void**>(&d)), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(d, nullptr);
  EXPECT_EQ(RevokeClassObject(cookie), S_OK);
  EXPECT_EQ(f.Refs, 0u);
  // A cookie is good for one revocation; the second attempt is refused and the factory's count
  // stays at zero.
  EXPECT_EQ(RevokeClassObject(cookie), E_INVALIDARG);
  EXPECT_EQ(CreateInstance(clsid, nullptr, IID_IDispatch, reinterpret_cast<void**>(&d)), REGDB_E_CLASSNOTREG);
}

namespace {

const IID kEvents{0x12345678, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};

class TContainer final : public IConnectionPointContainer {
 public:
  // The point gets its container, the one event interface it serves and a limit of five
  // connections.
  TContainer() : Point(this, kEvents, 5) {}
  HRESULT QueryInterface(const IID& iid, void** object) override {
    if (iid == IID_IUnknown || iid == IID_IConnectionPointContainer) {
      *object = static_cast<IConnectionPointContainer*>(this);
      AddRef();
      return S_OK;
    }
    return E_NOINTERFACE;
  }
  uint32_t AddRef() override { return ++Refs; }
  uint32_t Release() override { return --Refs; }
  HRESULT EnumConnectionPoints(IEnumConnectionPoints** out) override {
    return CreateConnectionPointEnumerator({&Point}, out);
  }
  HRESULT FindConnectionPoint(const IID& iid, IConnectionPoint** out) override {
    if (iid != kEvents) {
      *out = nullptr;
      return CONNECT_E_NOCONNECTION;
    }
    // The returned pointer carries a reference that the caller must release. It is taken through
    // the point, yet shows up in the container's Refs.
    Point.AddRef();
    *out = &Point;
    return S_OK;
  }
  // Declared before Point, so it is already zero when Point is constructed with a pointer to this
  // container.
  uint32_t Refs = 0;
  TConnectionPoint Point;
};

}  // namespace

TEST(AutomationConnectionPoints, FiveSlotsCookiesAndRefusals) {
  TContainer c;
  IConnectionPoint* cp = nullptr;
  EXPECT_EQ(c.FindConnectionPoint(IID_IDispatch, &cp), CONNECT_E_NOCONNECTION);
  ASSERT_EQ(c.FindConnectionPoint(kEvents, &cp), S_OK);
  EXPECT_EQ(c.Refs, 1u);  // the point's references are the container's
  std::vector<std::unique_ptr<TCounted>> sinks;
  std::vector<uint32_t> cookies;
  // Six sinks for five slots: the last one is there to be refused, and later to take over a freed
  // slot. The vector owns them, since Release only counts.
  for (int i = 0; i < 6; ++i) sinks.push_back(std::make_unique<TCounted>(std::vector<IID>{kEvents}));
  for (int i = 0; i < 5; ++i) {
    uint32_t cookie = 0;
    ASSERT_EQ(cp->Advise(sinks[static_cast<size_t>(i)].get(), &cookie), S_OK);
    cookies.push_back(cookie);
    EXPECT_EQ(sinks[static_cast<size_t>(i)]->Refs, 1u);
  }
  // Starts at a non-zero value so that the zero checked below must have been written by the
  // refused Advise.
  uint32_t sixth = 99;
  EXPECT_EQ(cp->Advise(sinks[5].get(), &sixth), CONNECT_E_ADVISELIMIT);
  EXPECT_EQ(sixth, 0u);
  EXPECT_EQ(sinks[5]->Refs, 0u);
  // Only IDispatch: refused; null pointers: E_POINTER.
  TCounted plain;
  uint32_t cookie = 0;
  // The sink is asked for kEvents, which plain does not claim. Its count must be back at zero, so
  // a refusal leaves no reference behind.
  EXPECT_EQ(cp->Advise(&plain, &cookie), CONNECT_E_CANNOTCONNECT);
  EXPECT_EQ(plain.Refs, 0u);
  EXPECT_EQ(cp->Advise(nullptr, &cookie), E_POINTER);
  EXPECT_EQ(cp->Advise(sinks[5].get(), nullptr), E_POINTER);
  // Unadvise: a used cookie twice is fine, foreign values are refused.
  EXPECT_EQ(cp->Unadvise(cookies[2]), S_OK);
  EXPECT_EQ(sinks[2]->Refs, 0u);
  EXPECT_EQ(cp->Unadvise(cookies[2]), S_OK);
  EXPECT_EQ(cp->Unadvise(0), CONNECT_E_NOCONNECTION);
  // One past the last cookie handed out, so it was never issued by this point.
  EXPECT_EQ(cp->Unadvise(cookies[4] + 1), CONNECT_E_NOCONNECTION);
  TContainer other;
  IConnectionPoint* otherCp = nullptr;
  ASSERT_EQ(other.FindConnectionPoint(kEvents, &otherCp), S_OK);
  // Cookies are tied to the point that issued them: one that is still live on cp means nothing to
  // another container's point, even for the same interface.
  EXPECT_EQ(otherCp->Unadvise(cookies[0]), CONNECT_E_NOCONNECTION);
  otherCp->Release();
  // The freed slot is taken again first.
  ASSERT_EQ(cp->Advise(sinks[5].get(), &cookie), S_OK);
  // The reused slot yields the same cookie as before, so the old value in cookies[2] now refers to
  // sinks[5] and would disconnect that one.
  EXPECT_EQ(cookie, cookies[2]);
  EXPECT_EQ(c.Point.Sinks()[2], sinks[5].get());
  IEnumConnections* e = nullptr;
  ASSERT_EQ(cp->EnumConnections(&e), S_OK);
  TConnectData data[8];
  uint32_t fetched = 0;
  // Eight entries are asked for and only five exist, so the result is S_FALSE although the five
  // are delivered; fetched tells how many entries are valid.
  EXPECT_EQ(e->Next(8, data, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 5u);
  // Every entry returned holds a reference to its sink that the caller must release, or the zero
  // counts expected at the end would not be reached.
  for (uint32_t i = 0; i < fetched; ++i) data[i].Unk->Release();
  e->Release();
  IID iid;
  EXPECT_EQ(cp->GetConnectionInterface(&iid), S_OK);
  EXPECT_EQ(iid, kEvents);
  // The sinks vector is declared after c and so destroyed before it. Disconnecting here leaves the
  // point without pointers to sinks that no longer exist.
  c.Point.UnadviseAll();
  for (auto& s : sinks) EXPECT_EQ(s->Refs, 0u);
  // Gives back the reference from FindConnectionPoint. A zero count afterwards also shows that the
  // connections and the enumerator left none on the container.
  cp->Release();
  EXPECT_EQ(c.Refs, 0u);
}
