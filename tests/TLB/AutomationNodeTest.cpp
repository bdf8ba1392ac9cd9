// The generic node on interface rows of its own: argument checks and
// conversions, the forms of results, the conversion of every failure into
// an HRESULT with the thread's error information, children and their
// indexes, reference counts and the server lock count, aggregation.
#include <gtest/gtest.h>

#include <cmath>
#include <new>
#include <stdexcept>

#include "AutomationClient.h"
#include "TLB/AutomationObject.h"
#include "TLB/MatlabHelper.h"
#include "core/EAbort.h"

using namespace tlb_test;
using namespace ovra::tlb;

namespace {

// The bound functions below are plain functions without captures, so they report what they
// received through these variables. The values survive from one call to the next, so a check that
// a member did not run has to store a known value first, such as -1 or 7.0.
int32_t gLastLong = 0;
double gLastDouble = 0;
std::string gLastText;
bool gLastBool = false;
TIndexes gLastIndexes{};

// An error that carries a number: 201 is hex C9, so the caller sees 0x80040200 + 201 = 0x800402C9,
// unless the row asks for the DispEx form.
void Raise201(TCall&) { OVRA_ABORT("Channel index out of range", 201); }
void RaisePlain(TCall&) { throw std::runtime_error("Could not convert"); }
void RaiseMemory(TCall&) { throw std::bad_alloc(); }
void RaiseOther(TCall&) { throw 42; }
void TakeLong(TCall& c) {
  gLastLong = c.ValueLong();
  gLastIndexes = {c.Index(0), c.Index(1), c.Index(2)};
}
// The first argument becomes the tens and the second the units, so one result shows both values
// and their order: 3 and 1 give 31. A row that declares one argument still gets an answer, because
// the second then reads as 0.
void GiveLong(TCall& c) { c.ReturnLong(c.Long(0) * 10 + c.Long(1)); }
void TakeDouble(TCall& c) { gLastDouble = c.ValueDouble(); }
void TakeText(TCall& c) { gLastText = c.ValueText(); }
void TakeBool(TCall& c) { gLastBool = c.ValueBool(); }
void GiveTrue(TCall& c) { c.ReturnBool(true); }
void GiveArray(TCall& c) { c.ReturnDoubles({1.5, 2.5, 3.5}); }
// Records the element count in gLastLong. A failure in the conversion leaves through this function
// before the count is stored, and so becomes the result of the put.
void TakeArray(TCall& c) {
  std::vector<double> v;
  VariantToDoubleVector(c.ValueVariant(), v);
  gLastLong = static_cast<int32_t>(v.size());
}
void Indexes(TCall& c) { gLastIndexes = {c.Index(0), c.Index(1), c.Index(2)}; }

// One row per behaviour under test, with functions shared between rows so that only the row's
// settings differ: Fail201 and FailDispEx both run Raise201, Real and RealEx both run TakeDouble.
// Later has no Bind on purpose and must answer E_NOTIMPL. Some tests pass 201 and 206 as bare
// identifiers, so renumbering those rows means changing the tests too. The identifiers need not
// ascend: 213 stands after 215.
constexpr TMember kTest[] = {
    Method("Fail201", 201).Bind(Raise201),
    Method("FailDispEx", 202).DispEx().Bind(Raise201),
    Method("FailPlain", 203).Bind(RaisePlain),
    Method("FailMemory", 204).Bind(RaiseMemory),
    Method("FailOther", 205).Bind(RaiseOther),
    Prop("Number", 206, TArg::Long).Bind(GiveLong, TakeLong).Opt("A").Opt("B"),
    Put("Real", 207, TArg::Double).Bind(TakeDouble),
    Put("Words", 208, TArg::Text).Bind(TakeText),
    Prop("Flag", 209, TArg::Bool).Bind(GiveTrue, TakeBool),
    Prop("List", 210, TArg::Variant).Bind(GiveArray, TakeArray),
    Method("Later", 211),
    Child("Sub", 212, "ITest").Opt("Ix").Check(TCheck::Range, 203, "Marker index out of range").Range(1, 16).Into(1),
    Method("Where", 214).Bind(Indexes),
    Get("Needs", 215, TArg::Long).Arg("Must", TArg::Long).Bind(GiveLong),
    Put("RealEx", 213, TArg::Double).DispExPut().Bind(TakeDouble),
    Get("At", 216, TArg::Long).Arg("X", TArg::Double).Bind(GiveLong),
};

constexpr TInterface kTestRow = Interface("ITest", kTest);

// The test interface is no part of the library: its child getter checks
// its index, and then finds no interface of that name to make.
TObject MakeTestObject(const TIndexes& ix = {0, 0, 0}) {
  // Built on the first call and shared by every object this helper makes; being static, it
  // outlives them.
  static const TInterfaceInfo info(kTestRow);
  TComPtr<IDispatch> d;
  EXPECT_EQ(TAutomationObject::CreateAs(info, ix, nullptr, IID_IDispatch, d.OutVoid()), S_OK);
  return TObject(d);
}

}  // namespace

TEST(AutomationNode, EveryFailureBecomesAnHresultWithErrorInformation) {
  TObject o = MakeTestObject();
  struct Case {
    const char* member;
    HRESULT hr;
    const char* description;
  };
  // The numbers are added to 0x80040200: an exception without a number gives the bare base, out of
  // memory adds 310, and a thrown value that is no exception object adds 200. The lower-case
  // faildispex also shows that member names are found whatever their case. With DispEx the result
  // is DISP_E_EXCEPTION, yet the description stays that of Raise201.
  const Case cases[] = {
      {"Fail201", MakeResult(0x800402C9u), "Channel index out of range"},
      {"faildispex", DISP_E_EXCEPTION, "Channel index out of range"},
      {"FailPlain", MakeResult(0x80040200u), "Could not convert"},
      {"FailMemory", MakeResult(0x80040200u + 310u), "Out of memory"},
      {"FailOther", MakeResult(0x80040200u + 200u), "Execution error"},
      {"Later", E_NOTIMPL, kNotYetServed},
  };
  for (const auto& c : cases) {
    const TResult r = o.Call(c.member);
    EXPECT_EQ(r.Hr, c.hr) << c.member;
    // This has to be an ASSERT, because the lines after it dereference r.Error.
    ASSERT_NE(r.Error, nullptr) << c.member;
    EXPECT_EQ(r.Error->Description, c.description) << c.member;
    // The member's own interface, and no source for a class without a
    // registered ProgID.
    EXPECT_EQ(r.Error->Iid, TInterfaceInfo(kTestRow).Guid()) << c.member;
    EXPECT_EQ(r.Error->Source, "") << c.member;
  }
  // A successful call leaves no error information behind.
  EXPECT_EQ(o.Get("Number").Hr, S_OK);
  EXPECT_EQ(GetErrorInfo(), nullptr);
}

TEST(AutomationNode, ArgumentsAreCheckedAndConvertedBeforeTheMemberRuns) {
  TObject o = MakeTestObject();
  struct Case {
    const char* what;
    std::string member;
    uint16_t flags;
    std::vector<TVariant> args;
    HRESULT hr;
  };
  // Each refusal has its own code. The text "12" is converted, "twelve" is a type mismatch, and
  // 3e9 is a number but lies above 2147483647, the largest 32-bit long, so it is an overflow. An
  // argument marked DISP_E_PARAMNOTFOUND counts as absent.
  const Case cases[] = {
      {"text number to long", "Number", DISPATCH_PROPERTYPUT, {TVariant::Text("12")}, S_OK},
      {"word to long", "Number", DISPATCH_PROPERTYPUT, {TVariant::Text("twelve")}, DISP_E_TYPEMISMATCH},
      {"too big for a long", "Number", DISPATCH_PROPERTYPUT, {TVariant::Double(3e9)}, DISP_E_OVERFLOW},
      {"too many", "Number", DISPATCH_PROPERTYGET, {TVariant::Long(1), TVariant::Long(2), TVariant::Long(3)},
       DISP_E_BADPARAMCOUNT},
      {"put without value", "Real", DISPATCH_PROPERTYPUT, {}, DISP_E_PARAMNOTOPTIONAL},
      {"missing required", "Needs", DISPATCH_PROPERTYGET, {}, DISP_E_PARAMNOTOPTIONAL},
      {"marked missing required", "Needs", DISPATCH_PROPERTYGET, {TVariant::Error(DISP_E_PARAMNOTFOUND)},
       DISP_E_PARAMNOTOPTIONAL},
      {"object to text", "Words", DISPATCH_PROPERTYPUT, {TVariant::Object(nullptr)}, DISP_E_TYPEMISMATCH},
      {"get of a put-only", "Real", DISPATCH_PROPERTYGET, {}, DISP_E_MEMBERNOTFOUND},
      {"method as put", "Fail201", DISPATCH_PROPERTYPUT, {TVariant::Long(1)}, DISP_E_MEMBERNOTFOUND},
  };
  for (const auto& c : cases) {
    // TakeLong would overwrite this -1, so finding it unchanged after a refused put shows that the
    // conversion failed before the member was entered.
    gLastLong = -1;
    const TResult r = o.Invoke(c.member, c.flags, c.args);
    EXPECT_EQ(r.Hr, c.hr) << c.what;
    if (c.hr != S_OK) {
      EXPECT_EQ(gLastLong, -1) << c.what << ": the member must not run";
    }
  }
  EXPECT_EQ(o.Put("Number", TVariant::Text("twelve")).ArgErr, 0u);
  // The failing position counts the index arguments first and the put value last: with one index
  // before it, "twelve" is argument 1, while alone it is argument 0.
  EXPECT_EQ(o.Put("Number", TVariant::Text("twelve"), {TVariant::Long(1)}).ArgErr, 1u);
  // Optional arguments default to 1, also when marked missing.
  EXPECT_EQ(o.Get("Number").Long(), 11);
  // A alone is given, so B keeps its default: 3 * 10 + 1 = 31. In the next line A is marked
  // missing and B is 4, hence 1 * 10 + 4 = 14.
  EXPECT_EQ(o.Get("Number", {TVariant::Long(3)}).Long(), 31);
  EXPECT_EQ(o.Get("Number", {TVariant::Error(DISP_E_PARAMNOTFOUND), TVariant::Long(4)}).Long(), 14);
  // A null text is the empty text; booleans: any nonzero value is true,
  // a true result is 1.
  gLastText = "x";
  EXPECT_EQ(o.Put("Words", TVariant::NullText()).Hr, S_OK);
  EXPECT_EQ(gLastText, "");
  for (const TVariant& v : {TVariant::Bool(1), TVariant::Bool(-1), TVariant::Long(2)}) {
    // Reset in each round, or the true left by the round before would satisfy the check.
    gLastBool = false;
    EXPECT_EQ(o.Put("Flag", v).Hr, S_OK);
    EXPECT_TRUE(gLastBool);
  }
  const TResult flag = o.Get("FLAG");
  EXPECT_EQ(flag.Value.Type(), VT_BOOL);
  // The raw value is compared because this 1 differs from the -1 that Automation normally uses for
  // true; a plain truth test would accept both.
  EXPECT_EQ(flag.Value.RawBool(), 1);
  // Array results are doubles with lower bound 0.
  const TResult list = o.Get("List");
  ASSERT_EQ(list.Value.Type(), VT_ARRAY | VT_R8);
  EXPECT_EQ(list.Value.RawArray()->LowerBound(0), 0);
  EXPECT_EQ(list.Value.RawArray()->UpperBound(0), 2);
  EXPECT_EQ(list.Value.RawArray()->R8Data()[2], 3.5);
  // Unknown names and identifiers; named arguments other than a put's.
  EXPECT_EQ(o.Get("Nothing").Hr, DISP_E_UNKNOWNNAME);
  TDispParams none;
  TVariant out;
  EXPECT_EQ(o.D->Invoke(999, IID_NULL, 0, DISPATCH_METHOD, none, &out, nullptr, nullptr), DISP_E_MEMBERNOTFOUND);
  TDispParams named;
  named.Args = {TVariant::Long(1)};
  // Identifier 0 is not the one that marks the value of a property put, so the call is refused
  // although the argument itself would fit.
  named.NamedArgs = {0};
  EXPECT_EQ(o.D->Invoke(206, IID_NULL, 0, DISPATCH_PROPERTYGET, named, &out, nullptr, nullptr), DISP_E_NONAMEDARGS);
  // The interface identifier parameter of Invoke is reserved and must be IID_NULL; even the
  // object's own IID_IDispatch is refused.
  EXPECT_EQ(o.D->Invoke(206, IID_IDispatch, 0, DISPATCH_PROPERTYGET, none, &out, nullptr, nullptr),
            DISP_E_UNKNOWNINTERFACE);
  // A child getter's index check comes first.
  const TResult sub = o.Get("Sub", {TVariant::Long(17)});
  EXPECT_EQ(sub.Hr, MakeResult(0x800402CBu));
  EXPECT_EQ(sub.Description(), "Marker index out of range");
  // Index 2 lies within 1 to 16, so the range check passes and the call goes on to make the child.
  // No interface has that name, which gives error 200: 0x80040200 + 200 = 0x800402C8.
  EXPECT_EQ(o.Get("Sub", {TVariant::Long(2)}).Hr, MakeResult(0x800402C8u));
}

TEST(AutomationNode, ValuesThatAreNotNumbersOrInfiniteAreRefusedByTheMember) {
  // Refused before the member runs, with the error description and the
  // result form of the member's own failures.
  TObject o = MakeTestObject();
  const TVariant bad[] = {TVariant::Double(std::nan("")), TVariant::Double(INFINITY), TVariant::Double(-INFINITY)};
  for (const TVariant& v : bad) {
    for (const char* member : {"Real", "RealEx", "At"}) {
      SCOPED_TRACE(member);
      gLastDouble = 7.0;
      // A std::string, so that the comparisons below compare characters and not the addresses of
      // two literals.
      const std::string name = member;
      const TResult r = name == "At" ? o.Get(name, {v}) : o.Put(name, v);
      // Error 220 is added to the base, giving 0x800402DC. RealEx is declared with DispExPut, so
      // its put reports DISP_E_EXCEPTION instead, with the same description.
      EXPECT_EQ(r.Hr, name == "RealEx" ? DISP_E_EXCEPTION : MakeResult(0x80040200u + 220u));
      ASSERT_NE(r.Error, nullptr);
      EXPECT_EQ(r.Error->Description, "Parameter error");
      EXPECT_EQ(r.Error->Iid, TInterfaceInfo(kTestRow).Guid());
      EXPECT_EQ(gLastDouble, 7.0) << "the member must not run";
      EXPECT_EQ(r.Value.Type(), VT_EMPTY);
    }
  }
  // Finite values pass.
  EXPECT_EQ(o.Put("Real", TVariant::Double(-1e308)).Hr, S_OK);
  // A value close to the lower limit of a double still passes: the check refuses what is not
  // finite, not what is large.
  EXPECT_EQ(gLastDouble, -1e308);
  // The double 3.0 reaches GiveLong as the long 3, and the second argument, which At does not
  // declare, reads as 0: 3 * 10 + 0 = 30.
  EXPECT_EQ(o.Get("At", {TVariant::Double(3.0)}).Long(), 30);
}

TEST(AutomationNode, AFailedMemberLeavesTheCallersResult) {
  TObject o = MakeTestObject();
  TDispParams none;
  // Filled beforehand so that clearing or overwriting the caller's variant on failure would show.
  TVariant result = TVariant::Text("kept");
  EXPECT_EQ(o.D->Invoke(201, IID_NULL, 0, DISPATCH_METHOD, none, &result, nullptr, nullptr), MakeResult(0x800402C9u));
  EXPECT_EQ(result.RawText(), "kept");
}

TEST(AutomationNode, ObjectsAreCountedAndHoldTheServerLock) {
  // The counts are compared with these starting values, not with zero, so objects alive elsewhere
  // in the process do not disturb the test. The inner block ends the life of the object and of the
  // pointers queried from it before the counts are read again.
  const int32_t live = TAutomationObject::LiveObjects();
  const int32_t locks = ServerLockCount();
  {
    TObject o = MakeTestObject({4, 5, 6});
    EXPECT_EQ(TAutomationObject::LiveObjects(), live + 1);
    EXPECT_EQ(ServerLockCount(), locks + 1);
    EXPECT_EQ(o.Call("Where").Hr, S_OK);
    // The three indexes given at creation come back unchanged and in order through the bound
    // member.
    EXPECT_EQ(gLastIndexes, (TIndexes{4, 5, 6}));
    // QueryInterface: IUnknown, IDispatch and its own interface only.
    TComPtr<IUnknown> u;
    EXPECT_EQ(o.D->QueryInterface(IID_IUnknown, u.OutVoid()), S_OK);
    TComPtr<IUnknown> own;
    EXPECT_EQ(o.D->QueryInterface(TInterfaceInfo(kTestRow).Guid(), own.OutVoid()), S_OK);
    TComPtr<IUnknown> none;
    EXPECT_EQ(o.D->QueryInterface(IID_IConnectionPointContainer, none.OutVoid()), E_NOINTERFACE);
    EXPECT_EQ(none.Get(), nullptr);
  }
  EXPECT_EQ(TAutomationObject::LiveObjects(), live);
  EXPECT_EQ(ServerLockCount(), locks);
}

TEST(AutomationNode, AggregationHandsOutTheInnerUnknownOnly) {
  // A controlling object that counts what is delegated to it.
  struct TOuter : IUnknown {
    HRESULT QueryInterface(const IID&, void** o) override {
      *o = nullptr;
      return E_NOINTERFACE;
    }
    // Only counts. The object lives on the stack, so Release must not delete it when the count
    // reaches zero.
    uint32_t AddRef() override { return ++Refs; }
    uint32_t Release() override { return --Refs; }
    uint32_t Refs = 0;
  } outer;
  static const TInterfaceInfo info(kTestRow);
  void* p = nullptr;
  // COM lets an aggregated object be created only through IUnknown, since the controlling object
  // needs the inner unknown to govern its lifetime. A request for IDispatch is refused and the
  // pointer stays null.
  EXPECT_EQ(TAutomationObject::CreateAs(info, {0, 0, 0}, &outer, IID_IDispatch, &p), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(p, nullptr);
  IUnknown* inner = nullptr;
  ASSERT_EQ(TAutomationObject::CreateAs(info, {0, 0, 0}, &outer, IID_IUnknown, reinterpret_cast<void**>(&inner)),
            S_OK);
  IDispatch* d = nullptr;
  ASSERT_EQ(inner->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&d)), S_OK);
  // The dispatch interface's references go to the controlling object.
  EXPECT_EQ(outer.Refs, 1u);
  // Goes to the controlling object's count and does not end the inner object. It has to come
  // before inner->Release(), which destroys the object that d points into.
  d->Release();
  EXPECT_EQ(outer.Refs, 0u);
  const int32_t live = TAutomationObject::LiveObjects();
  inner->Release();
  // The inner unknown keeps a count of its own, and creation left one reference in it, so that
  // single Release ends the object.
  EXPECT_EQ(TAutomationObject::LiveObjects(), live - 1);
}

TEST(AutomationVariantArrays, EveryShapeRule) {
  // Numbers the elements 1, 2, 3 in storage order, so a row and a column of three must both read
  // back as {1, 2, 3}.
  auto twoD = [](uint32_t rows, uint32_t cols, int32_t lower = 0) {
    TSafeArray a(VT_R8, {{lower, rows}, {lower, cols}});
    for (size_t i = 0; i < a.ElementCount(); ++i) a.R8Data()[i] = static_cast<double>(i + 1);
    return TVariant::Array(a);
  };
  TSafeArray texts(VT_BSTR, {{0, 2}});
  texts.SetElementAt(0, TVariant::Text("1.5"));
  texts.SetElementAt(1, TVariant::Text("2"));
  TSafeArray lowerOne(VT_I4, {{1, 3}});
  // SetElementAt takes a position counted from 0, not an index counted from the lower bound:
  // positions 0 to 2 fill the elements with indexes 1 to 3.
  for (int i = 0; i < 3; ++i) lowerOne.SetElementAt(static_cast<size_t>(i), TVariant::Long(10 + i));
  TSafeArray mixed = TSafeArray::FromVariants({TVariant::Long(1), TVariant::Bool(-1), TVariant::Date(2.5)});
  // Must outlive the cases below, two of which refer to this variant or its array instead of
  // holding their own.
  TVariant byValue = TVariant::Array(TSafeArray::FromDoubles({7, 8}));
  TSafeArray threeD(VT_R8, {{0, 1}, {0, 1}, {0, 1}});
  struct Case {
    const char* what;
    TVariant in;
    bool fails220;
    std::vector<double> values;
  };
  // An array is accepted when it has one dimension, or two of which one has length 1; a scalar, an
  // empty variant, a 2 x 2 and a 3-D array give error 220. Elements are converted one by one, so a
  // true of -1 becomes -1.0 and a date its day number 2.5.
  const Case cases[] = {
      {"scalar", TVariant::Double(1.0), true, {}},
      {"empty", TVariant(), true, {}},
      {"1 x N", twoD(1, 3), false, {1, 2, 3}},
      {"N x 1", twoD(3, 1), false, {1, 2, 3}},
      {"1 x 1", twoD(1, 1), false, {1}},
      {"2 x 2", twoD(2, 2), true, {}},
      {"3-D", TVariant::Array(threeD), true, {}},
      {"text elements", TVariant::Array(texts), false, {1.5, 2}},
      {"lower bound 1", TVariant::Array(lowerOne), false, {10, 11, 12}},
      {"variant elements", TVariant::Array(mixed), false, {1, -1, 2.5}},
      {"by reference", TVariant::ArrayRef(byValue.RawArray()), false, {7, 8}},
      {"variant reference", TVariant::VariantRef(&byValue), false, {7, 8}},
      {"no elements", TVariant::Array(TSafeArray(VT_R8, {{0, 0}})), false, {}},
  };
  for (const auto& c : cases) {
    // The 99 shows that earlier contents are replaced, also by an array without elements, which
    // succeeds and leaves the vector empty.
    std::vector<double> out{99};
    try {
      VariantToDoubleVector(c.in, out);
      EXPECT_FALSE(c.fails220) << c.what;
      EXPECT_EQ(out, c.values) << c.what;
    } catch (const EAbort& e) {
      EXPECT_TRUE(c.fails220) << c.what << ": " << e.what();
      EXPECT_EQ(e.ErrorNumber, 220) << c.what;
      EXPECT_STREQ(e.what(), "Parameter error");
    }
  }
  // An element that is no number: the conversion error (no error number),
  // naming the types; the elements before it stay.
  TSafeArray bad = TSafeArray::FromVariants({TVariant::Long(1), TVariant::Text("abc"), TVariant::Long(3)});
  std::vector<double> out;
  // The EAbort clause has to stand before the one for std::exception, so that an error with a
  // number is reported as a failure and not taken for the conversion error.
  try {
    VariantToDoubleVector(TVariant::Array(bad), out);
    ADD_FAILURE() << "abc converted";
  } catch (const EAbort&) {
    ADD_FAILURE() << "the conversion error carries no error number";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("String"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("Double"), std::string::npos) << e.what();
  }
  // The 1 was stored before "abc" failed, and the 3 after it was never reached.
  EXPECT_EQ(out, std::vector<double>{1});
  // Through a member: the conversion error is 0x80040200 with its text.
  TObject o = MakeTestObject();
  const TResult r = o.Put("List", TVariant::Array(bad));
  EXPECT_EQ(r.Hr, MakeResult(0x80040200u));
  EXPECT_NE(r.Description().find("String"), std::string::npos);
  // A scalar is refused as a shape and not as an element, so here the numbered error comes
  // through: 220 is hex DC, giving 0x800402DC.
  EXPECT_EQ(o.Put("List", TVariant::Double(1)).Hr, MakeResult(0x800402DCu));
}
