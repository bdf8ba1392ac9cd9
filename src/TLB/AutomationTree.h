#pragma once
// The automation object tree, declared as rows.
//
// Every interface of the type library is a TInterface row with its member
// rows; there is no class per path: one generic node (TAutomationObject,
// AutomationObject.h) implements any interface of the tree and holds up to
// three 0-based indexes copied from its parent. The rows of each subtree
// live in its own source (SCPI_STATus.cpp for STATus, ...); TypeLibrary.cpp
// lists the subtrees.
//
// How a member row looks and how a later change binds it:
//
//   Prop("STARt", 205, TArg::Double).Twin("SENSe#:FREQuency:STARt")
//
// declares the property STARt (get and put share DISPID 205) whose SCPI
// twin is that pattern of the command table. A row without a binding
// answers E_NOTIMPL with the description "Execution error; not yet served"
// and is listed by the coverage test. Binding it is one change of the row:
//
//   Prop("STARt", 205, TArg::Double).Twin("SENSe#:FREQuency:STARt").Bind(FreqStartGet, FreqStartPut)
//
// with the two functions written above the table in the same source:
//
//   void FreqStartGet(TCall& c) { c.ReturnDouble(ChannelRange(c).MinFrequency * 1e6); }
//   void FreqStartPut(TCall& c) { ChannelRange(c).SetStartFrequency(c.ValueDouble() * 1e-6); }
//
// A binding receives its arguments already converted to the declared types
// (c.Long(i), c.Double(i), c.Text(i), c.Bool(i), c.Variant(i) for the index
// arguments, c.ValueLong() ... for the value of a put; a text with each
// line end one blank, a file name through c.FileName(i) or
// c.ValueFileName(), refused when it holds a line end) and the object's
// indexes (c.Index(0..2), c.Channel()). It looks its model objects up anew
// on every call (TreeModel.h: ChannelView(c), ChannelRange(c), Scanner(),
// Gpib(), ...); they raise the tree's errors when absent. Steps that the
// text handlers take as well are shared, not written twice
// (SCPI/RemoteChannelSteps.h, SCPI/TriggerOperations.h); a shared step that
// answers an error number of the text road is mapped to the tree's error.
// Array arguments go through VariantToDoubleVector (MatlabHelper.h).
//
// Errors are raised, never returned: OVRA_ABORT("Data out of range", 222)
// (core/EAbort.h) becomes 0x80040200 + 222 with the message as the error
// description, or DISP_E_EXCEPTION for a row marked .DispEx(); any other
// std::exception becomes 0x80040200 (help context 0) with its message, an
// exhausted memory 0x80040200 + 310, anything else 0x80040200 + 200.
//
// A child getter needs no function: the row names the child's interface
// and, for an index argument, its check and the index slot it fills:
//
//   Child("SENSe", 207, "ISCPI_SENSe").Opt("Ch").Check(TCheck::Channel, 201, "Channel index out of range").Into(0)
//
// Checks: TCheck::Channel (1..channel count of the layout),
// TCheck::TraceOfChannel (1..traces of the object's channel),
// TCheck::TraceOfActiveChannel, TCheck::Range with .Range(lo, hi), or none
// (the index is taken unchecked). .Only() gives the child the new index
// alone instead of the parent's indexes plus the new one.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/automation/ComObjects.h"

namespace ovra::tlb {

using automation::DISPID;
using automation::HRESULT;
using automation::IDispatch;
using automation::TVariant;

// Parameter and result types of the members.
enum class TArg : uint8_t { None, Long, ULong, Double, Text, Bool, Variant, Object };

// An index argument of a member (Ch, Tr, Mk, Pt, Std, Il, Idx, ...);
// optional ones default to 1.
struct TParam {
  const char* Name = nullptr;
  TArg Type = TArg::None;
  bool Optional = false;
};

// Index checks of the child getters.
enum class TCheck : uint8_t { None, Channel, TraceOfChannel, TraceOfActiveChannel, Range };

class TCall;
using TBinding = void (*)(TCall&);

enum TMemberFlag : uint16_t {
  kGet = 1,
  kPut = 2,
  kMethod = 4,
  kChild = 8,         // a getter whose result is a new object of the tree
  kDispExGet = 16,    // failures of the getter (or method) return DISP_E_EXCEPTION
  kDispExPut = 32,    // failures of the put return DISP_E_EXCEPTION
  kKeepNone = 64,     // the child gets only the new index (.Only())
};

struct TMember {
  const char* Name = nullptr;
  DISPID Id = 0;
  uint16_t Flags = 0;
  TArg Type = TArg::None;  // result of the get, value of the put
  std::array<TParam, 3> Params{};
  uint8_t ParamCount = 0;
  // Child getters.
  const char* ChildInterface = nullptr;
  TCheck IndexCheck = TCheck::None;
  int32_t Lo = 1, Hi = 0;
  int32_t Error = 0;
  const char* Message = nullptr;
  int8_t Slot = -1;
  // The SCPI patterns of the text twins (without the query mark; the
  // getter's twin is the pattern with "?").
  const char* TwinGet = nullptr;
  const char* TwinPut = nullptr;
  // The bound functions: the getter (or the method) and the put.
  TBinding GetFn = nullptr;
  TBinding PutFn = nullptr;

  bool HasGet() const { return Flags & kGet; }
  bool HasPut() const { return Flags & kPut; }
  bool IsMethod() const { return Flags & kMethod; }
  bool IsChild() const { return Flags & kChild; }

  // --- row modifiers ---------------------------------------------------------
  constexpr TMember Arg(const char* name, TArg type) const {
    TMember m = *this;
    m.Params[m.ParamCount++] = TParam{name, type, false};
    return m;
  }
  // An optional long index argument, 1 when omitted.
  constexpr TMember Opt(const char* name) const {
    TMember m = *this;
    m.Params[m.ParamCount++] = TParam{name, TArg::Long, true};
    return m;
  }
  constexpr TMember Check(TCheck check, int32_t error, const char* message) const {
    TMember m = *this;
    m.IndexCheck = check;
    m.Error = error;
    m.Message = message;
    return m;
  }
  constexpr TMember Range(int32_t lo, int32_t hi) const {
    TMember m = *this;
    m.Lo = lo;
    m.Hi = hi;
    return m;
  }
  // The index slot (0..2) that the child's index argument minus 1 fills.
  constexpr TMember Into(int8_t slot) const {
    TMember m = *this;
    m.Slot = slot;
    return m;
  }
  constexpr TMember Only() const {
    TMember m = *this;
    m.Flags = static_cast<uint16_t>(m.Flags | kKeepNone);
    return m;
  }
  constexpr TMember Twin(const char* pattern) const {
    TMember m = *this;
    if (m.Flags & (kGet)) m.TwinGet = pattern;
    if (m.Flags & (kPut | kMethod)) m.TwinPut = pattern;
    return m;
  }
  constexpr TMember TwinGetOnly(const char* pattern) const {
    TMember m = *this;
    m.TwinGet = pattern;
    return m;
  }
  constexpr TMember TwinPutOnly(const char* pattern) const {
    TMember m = *this;
    m.TwinPut = pattern;
    return m;
  }
  constexpr TMember DispEx() const {
    TMember m = *this;
    m.Flags = static_cast<uint16_t>(m.Flags | kDispExGet | kDispExPut);
    return m;
  }
  constexpr TMember DispExGet() const {
    TMember m = *this;
    m.Flags = static_cast<uint16_t>(m.Flags | kDispExGet);
    return m;
  }
  constexpr TMember DispExPut() const {
    TMember m = *this;
    m.Flags = static_cast<uint16_t>(m.Flags | kDispExPut);
    return m;
  }
  // The getter or the method.
  constexpr TMember Bind(TBinding fn) const {
    TMember m = *this;
    if (m.Flags & (kGet | kMethod))
      m.GetFn = fn;
    else
      m.PutFn = fn;
    return m;
  }
  constexpr TMember Bind(TBinding get, TBinding put) const {
    TMember m = *this;
    m.GetFn = get;
    m.PutFn = put;
    return m;
  }
};

constexpr TMember Get(const char* name, DISPID id, TArg type) {
  TMember m;
  m.Name = name;
  m.Id = id;
  m.Flags = kGet;
  m.Type = type;
  return m;
}
constexpr TMember Put(const char* name, DISPID id, TArg type) {
  TMember m = Get(name, id, type);
  m.Flags = kPut;
  return m;
}
constexpr TMember Prop(const char* name, DISPID id, TArg type) {
  TMember m = Get(name, id, type);
  m.Flags = kGet | kPut;
  return m;
}
constexpr TMember Method(const char* name, DISPID id) {
  TMember m = Get(name, id, TArg::None);
  m.Flags = kMethod;
  return m;
}
constexpr TMember Child(const char* name, DISPID id, const char* childInterface) {
  TMember m = Get(name, id, TArg::Object);
  m.Flags = kGet | kChild;
  m.ChildInterface = childInterface;
  return m;
}

enum TInterfaceFlag : uint16_t {
  kDeclaredOnly = 1,  // in the type library, no object implements it
  kApplication = 2,   // an application interface (IArvel, IOvra, ...)
  kEventSource = 4,   // its object is a connection-point container
  kEventsDispatch = 8,  // a pure dispatch interface of outgoing events
  kClassCreatable = 16,
  kClassAppObject = 32,  // application object, creatable, predeclared
};

class TAutomationObject;
class TInterfaceInfo;
using TIndexes = std::array<int32_t, 3>;
// Makes the node of an interface that needs more than the generic node.
using TMakeNode = TAutomationObject* (*)(const TInterfaceInfo& info, const TIndexes& indexes);

struct TInterface {
  const char* Name = nullptr;  // "ISCPI_TRIGger_SEQuence"
  const TMember* Members = nullptr;
  size_t MemberCount = 0;
  uint16_t Flags = 0;
  const char* Source = nullptr;  // the outgoing events interface
  TMakeNode Make = nullptr;      // null: the generic node
};

template <size_t N>
constexpr TInterface Interface(const char* name, const TMember (&members)[N], uint16_t flags = 0,
                               const char* source = nullptr, TMakeNode make = nullptr) {
  return TInterface{name, members, N, flags, source, make};
}

// The interfaces of one subtree source.
struct TSubtree {
  const TInterface* Interfaces = nullptr;
  size_t Count = 0;
};

template <size_t N>
constexpr TSubtree Subtree(const TInterface (&interfaces)[N]) {
  return TSubtree{interfaces, N};
}

// The context of one call of a bound member.
class TCall {
 public:
  TCall(TAutomationObject& self, const TMember& member, std::vector<TVariant>& args, TVariant* result)
      : FSelf(self), FMember(member), FArgs(args), FResult(result) {}

  TAutomationObject& Self() const { return FSelf; }
  const TMember& Member() const { return FMember; }
  int32_t Index(int slot) const;
  int32_t Channel() const { return Index(0); }

  // The index arguments, converted to their declared types.
  int32_t Long(int i) const;
  uint32_t ULong(int i) const;
  double Double(int i) const;
  // A text as the program keeps it: each line end one blank, by the rule
  // every route follows (core/FitText.h).
  std::string Text(int i) const;
  // A file name as given; one that holds a line end raises EAbort 224 with
  // the reason, since a blank would name another file.
  std::string FileName(int i) const;
  bool Bool(int i) const;
  const TVariant& Variant(int i) const;
  // The value of a put (the last argument).
  int32_t ValueLong() const { return Long(ValuePosition()); }
  double ValueDouble() const { return Double(ValuePosition()); }
  std::string ValueText() const { return Text(ValuePosition()); }
  std::string ValueFileName() const { return FileName(ValuePosition()); }
  bool ValueBool() const { return Bool(ValuePosition()); }
  const TVariant& ValueVariant() const { return Variant(ValuePosition()); }

  // The result of a get.
  void ReturnLong(int32_t v);
  void ReturnULong(uint32_t v);
  void ReturnDouble(double v);
  void ReturnText(std::string v);
  // 1 for true, 0 for false.
  void ReturnBool(bool v);
  void ReturnVariant(TVariant v);
  // A one-dimensional array of doubles with lower bound 0.
  void ReturnDoubles(const std::vector<double>& values);
  // An object (one reference added for the caller).
  void ReturnObject(IDispatch* object);
  bool HasResult() const { return FResult != nullptr; }

 private:
  int ValuePosition() const { return static_cast<int>(FArgs.size()) - 1; }
  TAutomationObject& FSelf;
  const TMember& FMember;
  std::vector<TVariant>& FArgs;
  TVariant* FResult;
};

// --- the type library ------------------------------------------------------------

// An interface of the library with everything computed from its row.
class TInterfaceInfo final : public automation::ITypeInfo {
 public:
  explicit TInterfaceInfo(const TInterface& row);
  const TInterface& Row() const { return FRow; }
  std::string Name() const override { return FRow.Name; }
  automation::IID Guid() const override { return FIid; }
  std::string HelpString() const override { return FHelp; }
  int32_t MemberCount() const override { return static_cast<int32_t>(FRow.MemberCount); }
  std::string MemberName(int32_t index) const override;
  DISPID MemberId(int32_t index) const override;

  // "SCPI_TRIGger_SEQuence", "TSCPI_TRIGger_SEQuenceImpl", its class
  // identifier and the class's help string ("SCPI_TRIGger_SEQuence Object").
  const std::string& ClassName() const { return FClass; }
  const std::string& ImplName() const { return FImpl; }
  const automation::CLSID& Clsid() const { return FClsid; }
  const std::string& ClassHelp() const { return FClassHelp; }
  bool HasObject() const { return !(FRow.Flags & (kDeclaredOnly | kEventsDispatch)); }

  // The member row of an identifier and accessor (DISPATCH_PROPERTYGET,
  // _PROPERTYPUT or _METHOD); null when there is none.
  const TMember* Find(DISPID id, uint16_t flags) const;
  // Any member with that identifier.
  const TMember* FindId(DISPID id) const;
  // The identifier of a member name, letter case ignored; DISPID_UNKNOWN.
  DISPID IdOfName(const std::string& name) const;
  // A parameter's position in a member (letter case ignored); -1.
  int32_t ParamOfName(DISPID id, const std::string& name) const;

 private:
  const TInterface& FRow;
  automation::IID FIid;
  automation::CLSID FClsid;
  std::string FHelp, FClass, FImpl, FClassHelp;
  std::vector<std::pair<std::string, DISPID>> FNames;  // upper-case name, id
};

// Every interface of the library, in subtree order.
const std::vector<const TInterfaceInfo*>& AllInterfaces();
// The interface of a name (exact), null when unknown.
const TInterfaceInfo* FindInterface(const std::string& name);
const TInterfaceInfo* FindInterface(const automation::IID& iid);
// The library's identifier, name ("ArvelLib"), version and help string.
automation::GUID LibraryGuid();
inline constexpr const char* kLibraryName = "ArvelLib";
inline constexpr const char* kLibraryHelp = "Arvel Library";
inline constexpr int kLibraryMajor = 1, kLibraryMinor = 0;
inline constexpr uint32_t kLibraryLocale = 0x409;

// The text of the error of an unbound member.
inline constexpr const char* kNotYetServed = "Execution error; not yet served";

}  // namespace ovra::tlb
