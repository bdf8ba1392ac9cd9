#pragma once
// The session-bus bridge of the automation object layer: other processes
// create the registered classes and call their objects over D-Bus.
//
// Protocol (every call returns an HRESULT; failures carry the error
// information as three texts: interface identifier, source, description):
//
//   path "/", interface Ovra.Automation.ClassFactory
//     CreateInstance(s class) -> (i hr, o object, s iid, s source, s text)
//       class: a ProgID or a class name; an unknown or unserved class
//       answers REGDB_E_CLASSNOTREG.
//   path "/objects/N" (one path per live object, its identity),
//   interface Ovra.Automation.Object
//     Invoke(s name, i dispid, q flags, a(qv) args)
//         -> (i hr, (qv) result, u argErr, s iid, s source, s text)
//       name (letter case ignored) or, when empty, dispid selects the
//       member; flags as the dispatch flags (1 method, 2 get, 4 put).
//       Arguments in parameter order, a put's value last.
//     GetIDsOfNames(as names) -> (i hr, ai ids)
//     QueryInterface(s iid) -> (i hr)
//     AddRef() -> (u refs)          the caller's references to the object
//     Release() -> (u refs)
//     GetTypeInfo() -> (i hr, s interface, s iid)
//     EnumConnectionPoints() -> (i hr, ao points)
//     FindConnectionPoint(s iid) -> (i hr, o point)
//   interface Ovra.Automation.ConnectionPoint (on connection points)
//     Advise(o sink, as iids) -> (i hr, u cookie)
//       sink: an object of the caller implementing Ovra.Automation.Sink,
//       iids: the interfaces it implements.
//     Unadvise(u cookie) -> (i hr)
//     GetConnectionInterface() -> (i hr, s iid)
//   The caller's sink, interface Ovra.Automation.Sink:
//     Invoke(s name, i dispid, q flags, a(qv) args) -> (i hr)
//
// A VARIANT travels as (qv): the type tag and the value, whose D-Bus type
// follows the tag: I2 n, I4 i, R4 d, R8 d, DATE d, BSTR s, DISPATCH and
// UNKNOWN o ("/" for null), ERROR i, BOOL n (the VARIANT_BOOL as it is, so
// 1 stays 1), I1 n, UI1 y, UI2 q, UI4 u, I8 x, UI8 t, INT i, UINT u; EMPTY
// and NULL carry i 0. An array (VT_ARRAY | element type) carries
// (a(iu) bounds, a<element>): per dimension, first dimension first, its
// lower bound and element count, then the elements with the first index
// varying fastest (VARIANT elements as (qv)). VT_BYREF may be set on an
// argument: the callee receives a reference to the decoded value.
//
// References are counted per client: every object result gives the caller
// one reference; a client whose connection ends has all of them released
// and its sinks unadvised. A call on a path the caller holds no reference
// to is refused (org.freedesktop.DBus.Error.UnknownObject), and so is a
// call with a wrong signature (InvalidArgs). An event reaches a remote sink
// as a call awaited with the event loop running, bounded by SinkTimeoutMs.
//
// GUI thread only; the bridge must be destroyed before the application
// object.
#include <QDBusConnection>
#include <QDBusVirtualObject>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/automation/ComObjects.h"
#include "platform/automation/ConnectionPoints.h"

class QDBusServiceWatcher;

namespace ovra::automation {

inline constexpr const char* kBusFactoryInterface = "Ovra.Automation.ClassFactory";
inline constexpr const char* kBusObjectInterface = "Ovra.Automation.Object";
inline constexpr const char* kBusPointInterface = "Ovra.Automation.ConnectionPoint";
inline constexpr const char* kBusSinkInterface = "Ovra.Automation.Sink";

class TBusBridge final : public QDBusVirtualObject {
 public:
  // Finds the class of a ProgID or class name; false when there is none.
  using TResolveClass = std::function<bool(const std::string& name, CLSID& clsid)>;
  // The name of an event member (for the sink calls); may be empty.
  using TEventName = std::function<std::string(const IID& eventInterface, DISPID id)>;

  TBusBridge(QDBusConnection connection, TResolveClass resolve, TEventName eventName = nullptr);
  ~TBusBridge() override;

  // Serves the root path and owns the names. False (reason in error) when
  // the path or a name cannot be had; nothing stays registered then.
  bool Start(const std::vector<std::string>& names, std::string* error = nullptr);
  // Lets every client go (references released, sinks unadvised), gives the
  // names back and stops serving.
  void Stop();

  // A call into a remote sink gives up after this time (the sink then
  // counts as failed for that event).
  int SinkTimeoutMs = 5000;
  // The most elements one argument's arrays may hold together.
  size_t MaxElements = size_t(1) << 20;

  size_t ClientCount() const { return FClients.size(); }
  size_t ObjectCount() const { return FEntries.size(); }
  const QDBusConnection& Connection() const { return FConnection; }

  QString introspect(const QString& path) const override;
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

  // The reader of a call's arguments (a(qv)) on its own: objects are
  // unknown to it, and a by-reference argument comes back as the value it
  // refers to. False with the D-Bus error name of the refusal.
  static bool DecodeArguments(const QVariant& wire, std::vector<TVariant>& out, size_t maxElements,
                              std::string& errorName);
  // A value as the (qv) item a reply carries (objects as "/").
  static QVariant EncodeValue(const TVariant& value);

  // A call into a remote sink (the sink proxies use it).
  HRESULT CallSink(const QString& client, const QString& path, const IID& eventInterface, DISPID id, uint16_t flags,
                   const TDispParams& params);
  bool ClientAlive(const QString& client) const { return FClients.count(client) != 0; }

 private:
  struct TEntry {
    TComPtr<IUnknown> Identity;
    TComPtr<IDispatch> Dispatch;
    TComPtr<IConnectionPoint> Point;
    std::map<QString, uint32_t> Refs;
  };
  struct TClient {
    std::vector<std::pair<uint64_t, uint32_t>> Advises;  // point id, cookie
  };
  class TCodec;
  friend class TCodec;

  void HandleFactory(const QDBusMessage& m);
  void HandleObject(const QDBusMessage& m, uint64_t id);
  void Reply(const QDBusMessage& m, const QVariantList& args);
  void ReplyError(const QDBusMessage& m, const QString& name, const QString& text);
  // Gives the client one reference to the object; its path ("/" for null).
  QString Export(IUnknown* object, const QString& client);
  IDispatch* Lookup(const QString& path) const;
  void ReleaseReference(uint64_t id, const QString& client);
  void DropClient(const QString& client);
  void WatchClient(const QString& client);

  QDBusConnection FConnection;
  TResolveClass FResolve;
  TEventName FEventName;
  std::map<uint64_t, TEntry> FEntries;
  std::map<IUnknown*, uint64_t> FByIdentity;
  std::map<QString, TClient> FClients;
  std::vector<std::string> FNames;
  uint64_t FNextId = 1;
  bool FServing = false;
  QDBusServiceWatcher* FWatcher = nullptr;
};

}  // namespace ovra::automation
