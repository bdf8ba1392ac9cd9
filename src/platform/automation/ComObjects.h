#pragma once
// The dispatch interface, the thread's error information, the server lock
// count and the class factories of the automation object layer.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/automation/ComBase.h"
#include "platform/automation/Variant.h"

namespace ovra::automation {

enum : uint16_t {
  DISPATCH_METHOD = 1,
  DISPATCH_PROPERTYGET = 2,
  DISPATCH_PROPERTYPUT = 4,
  DISPATCH_PROPERTYPUTREF = 8,
};
// The named argument that carries the value of a property put.
inline constexpr DISPID DISPID_PROPERTYPUT = -3;
inline constexpr DISPID DISPID_UNKNOWN = -1;
// The locale of the system default, as events are fired with it.
inline constexpr uint32_t LOCALE_SYSTEM_DEFAULT = 0x800;

// The arguments of one invocation, in the member's parameter order (the
// first parameter first; a property put's value last). Named arguments are
// not supported but the property-put marker.
struct TDispParams {
  std::vector<TVariant> Args;
  std::vector<DISPID> NamedArgs;
};

// What a member that failed reports through the dispatch interface.
struct TExcepInfo {
  uint16_t Code = 0;
  std::string Source;
  std::string Description;
  std::string HelpFile;
  uint32_t HelpContext = 0;
  // Called by the caller when set, to fill the record in later.
  std::function<HRESULT(TExcepInfo&)> DeferredFillIn;
  HRESULT SCode = S_OK;
};

// A description of one interface: its name, identifier, help string and
// members (read-only, with the lifetime of the program).
class ITypeInfo {
 public:
  virtual ~ITypeInfo() = default;
  virtual std::string Name() const = 0;
  virtual IID Guid() const = 0;
  virtual std::string HelpString() const = 0;
  virtual int32_t MemberCount() const = 0;
  virtual std::string MemberName(int32_t index) const = 0;
  virtual DISPID MemberId(int32_t index) const = 0;
};

class IDispatch : public IUnknown {
 public:
  virtual HRESULT GetTypeInfoCount(uint32_t* count) = 0;
  virtual HRESULT GetTypeInfo(uint32_t index, uint32_t lcid, const ITypeInfo** info) = 0;
  // Names compared without regard to case; the first name is the member,
  // the others its parameters. Unknown names give DISPID_UNKNOWN and
  // DISP_E_UNKNOWNNAME.
  virtual HRESULT GetIDsOfNames(const IID& riid, const std::string* names, uint32_t count, uint32_t lcid,
                                DISPID* ids) = 0;
  // Runs a member. result may be null; excepInfo and argErr may be null.
  virtual HRESULT Invoke(DISPID id, const IID& riid, uint32_t lcid, uint16_t flags, TDispParams& params,
                         TVariant* result, TExcepInfo* excepInfo, uint32_t* argErr) = 0;

 protected:
  ~IDispatch() = default;
};

// --- error information of the calling thread ---------------------------------------

struct TErrorInfo {
  IID Iid;
  std::string Source;
  std::string Description;
  std::string HelpFile;
  uint32_t HelpContext = 0;
};

// Replaces the thread's error information (null clears it).
void SetErrorInfo(std::shared_ptr<const TErrorInfo> info);
// Takes the thread's error information: the next call answers null.
std::shared_ptr<const TErrorInfo> GetErrorInfo();
// Reads it without taking it.
std::shared_ptr<const TErrorInfo> PeekErrorInfo();

// --- the server lock count ------------------------------------------------------------

// The number of live automation objects plus the locks taken through the
// class factories.
int32_t ServerLockCount();
void LockServer();
// When the count falls to 0 the closure set below runs (once per fall).
void UnlockServer();
void SetOnServerUnlocked(std::function<void()> handler);

// --- class factories --------------------------------------------------------------------

class IClassFactory : public IUnknown {
 public:
  // outer: the controlling object when the new object is aggregated.
  virtual HRESULT CreateInstance(IUnknown* outer, const IID& iid, void** object) = 0;
  virtual HRESULT LockServer(bool lock) = 0;

 protected:
  ~IClassFactory() = default;
};

// Registers a class object of the local server under its class identifier
// and ProgID (an empty ProgID: reachable by identifier only). The registry
// holds a reference until the class is revoked. cookie identifies the
// registration.
HRESULT RegisterClassObject(const CLSID& clsid, const std::string& progId, IClassFactory* factory, uint32_t* cookie);
HRESULT RevokeClassObject(uint32_t cookie);
// The class of a ProgID (letter case ignored); CO_E_CLASSSTRING when no
// registered class has it.
HRESULT CLSIDFromProgID(const std::string& progId, CLSID* clsid);
// The ProgID of a registered class; empty when it has none or is not
// registered.
std::string ProgIDFromCLSID(const CLSID& clsid);
// Asks the class object of clsid for a new object; REGDB_E_CLASSNOTREG when
// the class has no class object.
HRESULT CreateInstance(const CLSID& clsid, IUnknown* outer, const IID& iid, void** object);

}  // namespace ovra::automation
