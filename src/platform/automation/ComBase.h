#pragma once
// The base of the automation object layer: result codes, interface and
// class identifiers, the reference-counted IUnknown and a smart pointer for
// it.
//
// The layer stands in for the object model that automation clients expect
// (reference-counted objects that answer QueryInterface, dispatch by name
// or number, VARIANT values, per-thread error information, class factories
// and connection points). It is plain C++; the session-bus bridge
// (platform/dbus) carries it to other processes. Everything runs on the GUI
// thread: reference counts and the server lock count are plain counters.
#include <cstdint>
#include <string>
#include <utility>

namespace ovra::automation {

using HRESULT = int32_t;
using DISPID = int32_t;

constexpr HRESULT MakeResult(uint32_t code) { return static_cast<HRESULT>(code); }
constexpr bool Failed(HRESULT hr) { return hr < 0; }
constexpr bool Succeeded(HRESULT hr) { return hr >= 0; }

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = MakeResult(0x80004001u);
inline constexpr HRESULT E_NOINTERFACE = MakeResult(0x80004002u);
inline constexpr HRESULT E_POINTER = MakeResult(0x80004003u);
inline constexpr HRESULT E_FAIL = MakeResult(0x80004005u);
inline constexpr HRESULT E_UNEXPECTED = MakeResult(0x8000FFFFu);
inline constexpr HRESULT E_OUTOFMEMORY = MakeResult(0x8007000Eu);
inline constexpr HRESULT E_INVALIDARG = MakeResult(0x80070057u);
inline constexpr HRESULT DISP_E_UNKNOWNINTERFACE = MakeResult(0x80020001u);
inline constexpr HRESULT DISP_E_MEMBERNOTFOUND = MakeResult(0x80020003u);
inline constexpr HRESULT DISP_E_PARAMNOTFOUND = MakeResult(0x80020004u);
inline constexpr HRESULT DISP_E_TYPEMISMATCH = MakeResult(0x80020005u);
inline constexpr HRESULT DISP_E_UNKNOWNNAME = MakeResult(0x80020006u);
inline constexpr HRESULT DISP_E_NONAMEDARGS = MakeResult(0x80020007u);
inline constexpr HRESULT DISP_E_BADVARTYPE = MakeResult(0x80020008u);
inline constexpr HRESULT DISP_E_EXCEPTION = MakeResult(0x80020009u);
inline constexpr HRESULT DISP_E_OVERFLOW = MakeResult(0x8002000Au);
inline constexpr HRESULT DISP_E_BADINDEX = MakeResult(0x8002000Bu);
inline constexpr HRESULT DISP_E_BADPARAMCOUNT = MakeResult(0x8002000Eu);
inline constexpr HRESULT DISP_E_PARAMNOTOPTIONAL = MakeResult(0x8002000Fu);
inline constexpr HRESULT CONNECT_E_NOCONNECTION = MakeResult(0x80040200u);
inline constexpr HRESULT CONNECT_E_ADVISELIMIT = MakeResult(0x80040201u);
inline constexpr HRESULT CONNECT_E_CANNOTCONNECT = MakeResult(0x80040202u);
inline constexpr HRESULT CLASS_E_NOAGGREGATION = MakeResult(0x80040110u);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = MakeResult(0x80040154u);
inline constexpr HRESULT CO_E_CLASSSTRING = MakeResult(0x800401F3u);
inline constexpr HRESULT RPC_E_DISCONNECTED = MakeResult(0x80010108u);
inline constexpr HRESULT RPC_E_TIMEOUT = MakeResult(0x8001011Fu);

// The result of an application error with the given error number (help
// context): 0x80040000 | (number + 0x200), 0x80040200 + number for every
// number in use.
constexpr HRESULT ApplicationError(int32_t number) {
  return static_cast<HRESULT>(0x80040000u | (static_cast<uint32_t>(number) + 0x200u));
}

// A 128-bit identifier of an interface or a class.
struct GUID {
  uint32_t Data1 = 0;
  uint16_t Data2 = 0;
  uint16_t Data3 = 0;
  uint8_t Data4[8] = {0, 0, 0, 0, 0, 0, 0, 0};

  friend bool operator==(const GUID& a, const GUID& b) {
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
    for (int i = 0; i < 8; ++i)
      if (a.Data4[i] != b.Data4[i]) return false;
    return true;
  }
  friend bool operator!=(const GUID& a, const GUID& b) { return !(a == b); }
  bool IsNull() const { return *this == GUID{}; }
};
using IID = GUID;
using CLSID = GUID;

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in upper case.
std::string GuidToString(const GUID& guid);
// Reads the form above, with or without braces, any case. False (and guid
// untouched) for anything else.
bool GuidFromString(const std::string& text, GUID& guid);
// A stable identifier derived from a name: the name-based (version 5,
// SHA-1) identifier of the name in the given namespace.
GUID NameBasedGuid(const GUID& nameSpace, const std::string& name);

inline constexpr GUID IID_NULL{};
extern const IID IID_IUnknown;
extern const IID IID_IDispatch;
extern const IID IID_IClassFactory;
extern const IID IID_IConnectionPointContainer;
extern const IID IID_IConnectionPoint;
extern const IID IID_IEnumConnectionPoints;
extern const IID IID_IEnumConnections;

// A reference-counted object. The first reference is taken by the
// QueryInterface that hands the object out; the last Release destroys it.
class IUnknown {
 public:
  virtual HRESULT QueryInterface(const IID& iid, void** object) = 0;
  virtual uint32_t AddRef() = 0;
  virtual uint32_t Release() = 0;

 protected:
  ~IUnknown() = default;
};

// A counted pointer to an interface: adds a reference when it takes a
// pointer (unless told it already owns one) and releases it when it lets go.
template <class T>
class TComPtr {
 public:
  TComPtr() = default;
  TComPtr(T* p) : p_(p) {  // NOLINT: implicit like a raw interface pointer
    if (p_) p_->AddRef();
  }
  TComPtr(const TComPtr& o) : TComPtr(o.p_) {}
  TComPtr(TComPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  ~TComPtr() { Reset(); }
  TComPtr& operator=(const TComPtr& o) {
    if (this != &o) {
      TComPtr copy(o);
      std::swap(p_, copy.p_);
    }
    return *this;
  }
  TComPtr& operator=(TComPtr&& o) noexcept {
    if (this != &o) {
      Reset();
      p_ = std::exchange(o.p_, nullptr);
    }
    return *this;
  }
  // Takes a pointer that already carries the reference this one will own.
  static TComPtr Adopt(T* p) {
    TComPtr r;
    r.p_ = p;
    return r;
  }
  void Reset() {
    if (T* p = std::exchange(p_, nullptr)) p->Release();
  }
  // Gives up ownership without releasing.
  T* Detach() { return std::exchange(p_, nullptr); }
  // For an out parameter: releases the old pointer first.
  T** Out() {
    Reset();
    return &p_;
  }
  void** OutVoid() { return reinterpret_cast<void**>(Out()); }
  T* Get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

}  // namespace ovra::automation
