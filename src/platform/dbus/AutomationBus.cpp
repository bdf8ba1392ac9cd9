#include "platform/dbus/AutomationBus.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <deque>

namespace ovra::automation {

// --- wire types -------------------------------------------------------------------

struct TBusBound {
  int32_t Lower = 0;
  uint32_t Count = 0;
};

struct TBusItem {
  uint16_t Vt = 0;
  QDBusVariant Value;
};

}  // namespace ovra::automation

Q_DECLARE_METATYPE(ovra::automation::TBusBound)
Q_DECLARE_METATYPE(ovra::automation::TBusItem)

namespace ovra::automation {

QDBusArgument& operator<<(QDBusArgument& a, const TBusBound& b) {
  a.beginStructure();
  a << b.Lower << b.Count;
  a.endStructure();
  return a;
}
const QDBusArgument& operator>>(const QDBusArgument& a, TBusBound& b) {
  a.beginStructure();
  a >> b.Lower >> b.Count;
  a.endStructure();
  return a;
}
QDBusArgument& operator<<(QDBusArgument& a, const TBusItem& i) {
  a.beginStructure();
  a << i.Vt << i.Value;
  a.endStructure();
  return a;
}
const QDBusArgument& operator>>(const QDBusArgument& a, TBusItem& i) {
  a.beginStructure();
  a >> i.Vt >> i.Value;
  a.endStructure();
  return a;
}

namespace {

const char* kUnknownObject = "org.freedesktop.DBus.Error.UnknownObject";
const char* kUnknownMethod = "org.freedesktop.DBus.Error.UnknownMethod";
const char* kInvalidArgs = "org.freedesktop.DBus.Error.InvalidArgs";
const char* kLimitsExceeded = "org.freedesktop.DBus.Error.LimitsExceeded";

void RegisterTypes() {
  static const bool done = [] {
    qDBusRegisterMetaType<TBusBound>();
    qDBusRegisterMetaType<QList<TBusBound>>();
    qDBusRegisterMetaType<TBusItem>();
    qDBusRegisterMetaType<QList<TBusItem>>();
    return true;
  }();
  (void)done;
}

// The D-Bus type letter of a scalar type tag; 0 when the tag is not
// carried.
char WireLetter(VARTYPE vt) {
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

int MetaTypeOf(char letter) {
  switch (letter) {
    case 'i': return QMetaType::Int;
    case 'n': return QMetaType::Short;
    case 'd': return QMetaType::Double;
    case 's': return QMetaType::QString;
    case 'o': return qMetaTypeId<QDBusObjectPath>();
    case 'y': return QMetaType::UChar;
    case 'q': return QMetaType::UShort;
    case 'u': return QMetaType::UInt;
    case 'x': return QMetaType::LongLong;
    case 't': return QMetaType::ULongLong;
    default: return QMetaType::UnknownType;
  }
}

struct TDecodeError {
  QString Name;
  QString Text;
};

// One level opened in a reply being read. A QDBusArgument keeps only the
// innermost level it was opened into and the level's parent hangs off it:
// a decoder that stops early without closing what it opened loses the outer
// levels (and the message they hold). Closing on the way out in every path
// keeps a refused call from leaking.
class TOpenLevel {
 public:
  enum TKind { Array, Structure };
  TOpenLevel(const QDBusArgument& a, TKind kind) : A(a), Kind(kind) {
    if (Kind == Array)
      A.beginArray();
    else
      A.beginStructure();
  }
  TOpenLevel(const TOpenLevel&) = delete;
  TOpenLevel& operator=(const TOpenLevel&) = delete;
  ~TOpenLevel() { Close(); }
  void Close() {
    if (Closed) return;
    Closed = true;
    if (Kind == Array)
      A.endArray();
    else
      A.endStructure();
  }

 private:
  const QDBusArgument& A;
  TKind Kind;
  bool Closed = false;
};

}  // namespace

// Decoding and encoding of VARIANTs for one call.
class TBusBridge::TCodec {
 public:
  // bridge: where objects are looked up and exported (none: every path is
  // unknown and objects travel as "/").
  TCodec(TBusBridge* bridge, const QString& client, size_t maxElements)
      : B(bridge), Client(client), MaxElements(maxElements) {}

  // --- decoding -----------------------------------------------------------------
  bool DecodeArgs(const QVariant& wire, std::vector<TVariant>& out) {
    if (wire.metaType() != QMetaType::fromType<QDBusArgument>()) return Fail(kInvalidArgs, "arguments: a(qv)");
    const QDBusArgument a = qvariant_cast<QDBusArgument>(wire);
    if (a.currentSignature() != "a(qv)") return Fail(kInvalidArgs, "arguments: a(qv)");
    TOpenLevel list(a, TOpenLevel::Array);
    while (!a.atEnd()) {
      if (out.size() >= 64) return Fail(kLimitsExceeded, "too many arguments");
      TVariant v;
      if (!DecodeItem(a, v, 0)) return false;
      out.push_back(std::move(v));
    }
    list.Close();
    return true;
  }

  bool DecodeItem(const QDBusArgument& a, TVariant& out, int depth) {
    if (a.currentSignature() != "(qv)") return Fail(kInvalidArgs, "a VARIANT is (qv)");
    a.beginStructure();
    quint16 vt = 0;
    QDBusVariant value;
    a >> vt >> value;
    a.endStructure();
    return DecodeValue(vt, value.variant(), out, depth);
  }

  bool DecodeValue(VARTYPE vt, const QVariant& v, TVariant& out, int depth) {
    if (depth > 4) return Fail(kLimitsExceeded, "VARIANTs nested too deep");
    if (vt & VT_BYREF) {
      const VARTYPE base = static_cast<VARTYPE>(vt & ~VT_BYREF);
      if (base & VT_BYREF) return Fail(kInvalidArgs, "a reference to a reference");
      TVariant target;
      if (base == VT_VARIANT) {
        if (v.metaType() != QMetaType::fromType<QDBusArgument>()) return Fail(kInvalidArgs, "VT_BYREF|VT_VARIANT");
        const QDBusArgument inner = qvariant_cast<QDBusArgument>(v);
        if (!DecodeItem(inner, target, depth + 1)) return false;
      } else if (!DecodeValue(base, v, target, depth)) {
        return false;
      }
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
    const char letter = WireLetter(vt);
    if (!letter) return Fail(kInvalidArgs, QString("unknown VARIANT type %1").arg(vt));
    if (v.metaType().id() != MetaTypeOf(letter))
      return Fail(kInvalidArgs, QString("VARIANT type %1 carries %2").arg(vt).arg(letter));
    switch (vt) {
      case VT_EMPTY: out = TVariant(); return true;
      case VT_NULL: out = TVariant::Null(); return true;
      case VT_I4:
      case VT_INT: out = TVariant::Long(v.toInt()); return true;
      case VT_ERROR: out = TVariant::Error(v.toInt()); return true;
      case VT_I2: out = TVariant::Short(static_cast<int16_t>(v.value<short>())); return true;
      case VT_I1: {
        const short s = v.value<short>();
        if (s < -128 || s > 127) return Fail(kInvalidArgs, "VT_I1 out of range");
        out = TVariant::Short(s);
        return true;
      }
      case VT_BOOL: out = TVariant::Bool(v.value<short>()); return true;
      case VT_R4: out = TVariant::Float(static_cast<float>(v.toDouble())); return true;
      case VT_R8: out = TVariant::Double(v.toDouble()); return true;
      case VT_DATE: out = TVariant::Date(v.toDouble()); return true;
      case VT_BSTR: out = TVariant::Text(v.toString().toStdString()); return true;
      case VT_UI1: out = TVariant::Byte(v.value<uchar>()); return true;
      case VT_UI2: out = TVariant::Long(v.value<ushort>()); return true;
      case VT_UI4:
      case VT_UINT: out = TVariant::ULong(v.toUInt()); return true;
      case VT_I8: out = TVariant::Int64(v.toLongLong()); return true;
      case VT_UI8: out = TVariant::UInt64(v.toULongLong()); return true;
      case VT_DISPATCH:
      case VT_UNKNOWN: {
        const QString path = v.value<QDBusObjectPath>().path();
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

  bool DecodeArray(VARTYPE element, const QVariant& v, TVariant& out, int depth) {
    const char letter = element == VT_VARIANT ? 'v' : WireLetter(element);
    if (!letter || element == VT_EMPTY || element == VT_NULL) return Fail(kInvalidArgs, "unknown array element type");
    const QString elementSig = letter == 'v' ? QString("(qv)") : QString(QChar(letter));
    if (v.metaType() != QMetaType::fromType<QDBusArgument>()) return Fail(kInvalidArgs, "an array is (a(iu)a.)");
    const QDBusArgument a = qvariant_cast<QDBusArgument>(v);
    if (a.currentSignature() != "(a(iu)a" + elementSig + ")") return Fail(kInvalidArgs, "an array is (a(iu)a.)");
    TOpenLevel structure(a, TOpenLevel::Structure);
    std::vector<TSafeArrayBound> bounds;
    {
      TOpenLevel boundList(a, TOpenLevel::Array);
      while (!a.atEnd()) {
        TBusBound b;
        a >> b;
        if (bounds.size() >= static_cast<size_t>(TSafeArray::kMaxDims))
          return Fail(kLimitsExceeded, "too many dimensions");
        bounds.push_back({b.Lower, b.Count});
      }
    }
    if (bounds.empty()) return Fail(kInvalidArgs, "an array has at least one dimension");
    uint64_t total = 1;
    for (const auto& b : bounds) {
      total *= b.Count;
      if (total > MaxElements) return Fail(kLimitsExceeded, "array too large");
    }
    if (Elements + total > MaxElements) return Fail(kLimitsExceeded, "arrays too large");
    Elements += total;
    TSafeArray array(element, bounds);
    size_t n = 0;
    TOpenLevel elements(a, TOpenLevel::Array);
    while (!a.atEnd()) {
      if (n >= total) return Fail(kInvalidArgs, "more elements than the bounds hold");
      if (element == VT_R8) {
        double d = 0;
        a >> d;
        array.R8Data()[n] = d;
      } else if (element == VT_VARIANT) {
        TVariant item;
        if (!DecodeItem(a, item, depth + 1)) return false;
        // An element is a value: a reference in it would point into this
        // call's storage after the array has been kept by its receiver.
        array.SetElementAt(n, item.Dereferenced());
      } else {
        TVariant item;
        const QVariant scalar = ReadScalar(a, letter);
        if (!DecodeValue(element, scalar, item, depth + 1)) return false;
        array.SetElementAt(n, item);
      }
      ++n;
    }
    elements.Close();
    structure.Close();
    if (n != total) return Fail(kInvalidArgs, "fewer elements than the bounds hold");
    out = TVariant::Array(std::move(array));
    return true;
  }

  static QVariant ReadScalar(const QDBusArgument& a, char letter) {
    switch (letter) {
      case 'i': { int x; a >> x; return x; }
      case 'n': { short x; a >> x; return QVariant::fromValue(x); }
      case 'd': { double x; a >> x; return x; }
      case 's': { QString x; a >> x; return x; }
      case 'o': { QDBusObjectPath x; a >> x; return QVariant::fromValue(x); }
      case 'y': { uchar x; a >> x; return QVariant::fromValue(x); }
      case 'q': { ushort x; a >> x; return QVariant::fromValue(x); }
      case 'u': { uint x; a >> x; return x; }
      case 'x': { qlonglong x; a >> x; return x; }
      case 't': { qulonglong x; a >> x; return x; }
      default: return {};
    }
  }

  // --- encoding -------------------------------------------------------------------
  TBusItem Encode(const TVariant& in) {
    const TVariant v = in.Dereferenced();
    TBusItem item;
    item.Vt = v.Type();
    item.Value = QDBusVariant(Payload(v));
    return item;
  }

  QVariant Payload(const TVariant& v) {
    const VARTYPE vt = v.Type();
    if (vt & VT_ARRAY) return ArrayPayload(*v.RawArray());
    switch (vt) {
      case VT_EMPTY:
      case VT_NULL: return QVariant(0);
      case VT_I4:
      case VT_INT:
      case VT_ERROR: return QVariant(static_cast<int>(v.RawInteger()));
      case VT_I2:
      case VT_I1:
      case VT_BOOL: return QVariant::fromValue(static_cast<short>(v.RawInteger()));
      case VT_R4:
      case VT_R8:
      case VT_DATE: return QVariant(v.RawDouble());
      case VT_BSTR: return QVariant(QString::fromStdString(v.RawText()));
      case VT_DISPATCH:
      case VT_UNKNOWN: return QVariant::fromValue(QDBusObjectPath(B ? B->Export(v.RawObject(), Client) : "/"));
      case VT_UI1: return QVariant::fromValue(static_cast<uchar>(v.RawInteger()));
      case VT_UI2: return QVariant::fromValue(static_cast<ushort>(v.RawInteger()));
      case VT_UI4:
      case VT_UINT: return QVariant(static_cast<uint>(v.RawInteger()));
      case VT_I8: return QVariant(static_cast<qlonglong>(v.RawInteger()));
      case VT_UI8: return QVariant(static_cast<qulonglong>(v.RawInteger()));
      default: return QVariant(0);
    }
  }

  QVariant ArrayPayload(const TSafeArray& array) {
    QDBusArgument a;
    a.beginStructure();
    QList<TBusBound> bounds;
    for (const auto& b : array.Bounds()) bounds.push_back({b.LowerBound, b.Count});
    a << bounds;
    const size_t n = array.ElementCount();
    const VARTYPE e = array.ElementType();
    switch (e == VT_VARIANT ? 'v' : WireLetter(e)) {
      case 'd': {
        QList<double> list;
        list.reserve(static_cast<qsizetype>(n));
        if (const double* p = array.R8Data()) {
          list = QList<double>(p, p + n);
        } else {
          for (size_t i = 0; i < n; ++i) list.push_back(array.ElementAt(i).RawDouble());
        }
        a << list;
        break;
      }
      case 'i': {
        QList<int> list;
        for (size_t i = 0; i < n; ++i) list.push_back(static_cast<int>(array.ElementAt(i).RawInteger()));
        a << list;
        break;
      }
      case 'n': {
        QList<short> list;
        for (size_t i = 0; i < n; ++i) list.push_back(static_cast<short>(array.ElementAt(i).RawInteger()));
        a << list;
        break;
      }
      case 's': {
        QStringList list;
        for (size_t i = 0; i < n; ++i) list.push_back(QString::fromStdString(array.ElementAt(i).RawText()));
        a << list;
        break;
      }
      case 'o': {
        QList<QDBusObjectPath> list;
        for (size_t i = 0; i < n; ++i)
          list.push_back(QDBusObjectPath(B ? B->Export(array.ElementAt(i).RawObject(), Client) : "/"));
        a << list;
        break;
      }
      case 'y': {
        QByteArray list;
        for (size_t i = 0; i < n; ++i) list.push_back(static_cast<char>(array.ElementAt(i).RawInteger()));
        a << list;
        break;
      }
      case 'q': {
        QList<ushort> list;
        for (size_t i = 0; i < n; ++i) list.push_back(static_cast<ushort>(array.ElementAt(i).RawInteger()));
        a << list;
        break;
      }
      case 'u': {
        QList<uint> list;
        for (size_t i = 0; i < n; ++i) list.push_back(static_cast<uint>(array.ElementAt(i).RawInteger()));
        a << list;
        break;
      }
      case 'x': {
        QList<qlonglong> list;
        for (size_t i = 0; i < n; ++i) list.push_back(array.ElementAt(i).RawInteger());
        a << list;
        break;
      }
      case 't': {
        QList<qulonglong> list;
        for (size_t i = 0; i < n; ++i) list.push_back(static_cast<qulonglong>(array.ElementAt(i).RawInteger()));
        a << list;
        break;
      }
      default: {
        QList<TBusItem> list;
        for (size_t i = 0; i < n; ++i) list.push_back(Encode(array.ElementAt(i)));
        a << list;
        break;
      }
    }
    a.endStructure();
    return QVariant::fromValue(a);
  }

  bool Fail(const char* name, const QString& text) {
    Error = {name, text};
    return false;
  }

  TBusBridge* B;
  QString Client;
  size_t MaxElements;
  TDecodeError Error;
  uint64_t Elements = 0;
  // Storage of the targets of by-reference arguments.
  std::deque<std::unique_ptr<TSafeArray>> Arrays;
  std::deque<double> Doubles;
  std::deque<int32_t> Longs;
  std::deque<std::unique_ptr<TVariant>> Variants;
};

namespace {

// A client's sink in this process: calls go over the bus.
class TRemoteSink final : public IDispatch {
 public:
  TRemoteSink(TBusBridge* bridge, QString client, QString path, std::vector<IID> iids)
      : FBridge(bridge), FClient(std::move(client)), FPath(std::move(path)), FIids(std::move(iids)) {}
  HRESULT QueryInterface(const IID& iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    bool ok = iid == IID_IUnknown || iid == IID_IDispatch;
    for (const auto& i : FIids) ok = ok || i == iid;
    if (!ok) return E_NOINTERFACE;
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
    if (!FBridge || !FBridge->ClientAlive(FClient)) return RPC_E_DISCONNECTED;
    return FBridge->CallSink(FClient, FPath, FEvents, id, flags, params);
  }

 private:
  ~TRemoteSink() = default;
  TBusBridge* FBridge;
  QString FClient, FPath;
  std::vector<IID> FIids;
  IID FEvents;
  uint32_t FRefs = 0;
};

QString IidText(const IID& iid) { return QString::fromStdString(GuidToString(iid)); }

}  // namespace

bool TBusBridge::DecodeArguments(const QVariant& wire, std::vector<TVariant>& out, size_t maxElements,
                                 std::string& errorName) {
  RegisterTypes();
  TCodec codec(nullptr, QString(), maxElements);
  if (codec.DecodeArgs(wire, out)) {
    // A by-reference argument points into the codec's storage, which ends
    // here: hand back the value it refers to.
    for (auto& v : out) v = v.Dereferenced();
    return true;
  }
  errorName = codec.Error.Name.toStdString();
  return false;
}

QVariant TBusBridge::EncodeValue(const TVariant& value) {
  RegisterTypes();
  TCodec codec(nullptr, QString(), 0);
  return QVariant::fromValue(codec.Encode(value));
}

// --- the bridge --------------------------------------------------------------------------

TBusBridge::TBusBridge(QDBusConnection connection, TResolveClass resolve, TEventName eventName)
    : FConnection(std::move(connection)), FResolve(std::move(resolve)), FEventName(std::move(eventName)) {
  RegisterTypes();
  FWatcher = new QDBusServiceWatcher(this);
  FWatcher->setConnection(FConnection);
  FWatcher->setWatchMode(QDBusServiceWatcher::WatchForUnregistration);
  QObject::connect(FWatcher, &QDBusServiceWatcher::serviceUnregistered, this,
                   [this](const QString& name) { DropClient(name); });
}

TBusBridge::~TBusBridge() { Stop(); }

bool TBusBridge::Start(const std::vector<std::string>& names, std::string* error) {
  if (!FConnection.isConnected()) {
    if (error) *error = "no session bus";
    return false;
  }
  if (!FServing) {
    if (!FConnection.registerVirtualObject("/", this, QDBusConnection::SubPath)) {
      if (error) *error = "the root path is taken";
      return false;
    }
    FServing = true;
  }
  for (const auto& n : names) {
    if (!FConnection.registerService(QString::fromStdString(n))) {
      if (error) *error = "the name " + n + " is taken: " + FConnection.lastError().message().toStdString();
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
  FByIdentity.clear();
  for (const auto& n : FNames) FConnection.unregisterService(QString::fromStdString(n));
  FNames.clear();
  if (FServing) {
    FConnection.unregisterObject("/", QDBusConnection::UnregisterTree);
    FServing = false;
  }
}

void TBusBridge::WatchClient(const QString& client) {
  if (FClients.count(client)) return;
  FClients[client];
  FWatcher->addWatchedService(client);
  // A client that left before the watch began is gone already.
  if (FConnection.interface() && !FConnection.interface()->isServiceRegistered(client).value()) DropClient(client);
}

QString TBusBridge::Export(IUnknown* object, const QString& client) {
  if (!object) return "/";
  // A client that has gone (also while the call that answers it ran) gets
  // nothing: no entry may be made for it, nobody would release it.
  WatchClient(client);
  if (!FClients.count(client)) return "/";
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
    object->QueryInterface(IID_IDispatch, e.Dispatch.OutVoid());
    object->QueryInterface(IID_IConnectionPoint, e.Point.OutVoid());
    FEntries.emplace(id, std::move(e));
    FByIdentity.emplace(identity.Get(), id);
  }
  ++FEntries.at(id).Refs[client];
  return QString("/objects/%1").arg(id);
}

IDispatch* TBusBridge::Lookup(const QString& path) const {
  if (!path.startsWith("/objects/")) return nullptr;
  bool ok = false;
  const uint64_t id = path.mid(9).toULongLong(&ok);
  auto it = ok ? FEntries.find(id) : FEntries.end();
  return it == FEntries.end() ? nullptr : it->second.Dispatch.Get();
}

void TBusBridge::ReleaseReference(uint64_t id, const QString& client) {
  auto it = FEntries.find(id);
  if (it == FEntries.end()) return;
  auto r = it->second.Refs.find(client);
  if (r == it->second.Refs.end()) return;
  if (--r->second == 0) it->second.Refs.erase(r);
  if (it->second.Refs.empty()) {
    // Moved out first: releasing may run code that looks at the maps.
    TEntry doomed = std::move(it->second);
    FByIdentity.erase(doomed.Identity.Get());
    FEntries.erase(it);
  }
}

void TBusBridge::DropClient(const QString& client) {
  auto c = FClients.find(client);
  if (c == FClients.end()) return;
  std::vector<std::pair<uint64_t, uint32_t>> advises = std::move(c->second.Advises);
  FClients.erase(c);
  FWatcher->removeWatchedService(client);
  for (const auto& [pointId, cookie] : advises) {
    auto p = FEntries.find(pointId);
    if (p != FEntries.end() && p->second.Point) {
      TComPtr<IConnectionPoint> point = p->second.Point;
      point->Unadvise(cookie);
    }
  }
  std::vector<uint64_t> held;
  for (const auto& [id, e] : FEntries)
    if (e.Refs.count(client)) held.push_back(id);
  for (uint64_t id : held) {
    auto it = FEntries.find(id);
    if (it == FEntries.end()) continue;
    it->second.Refs.erase(client);
    if (it->second.Refs.empty()) {
      TEntry doomed = std::move(it->second);
      FByIdentity.erase(doomed.Identity.Get());
      FEntries.erase(it);
    }
  }
}

void TBusBridge::Reply(const QDBusMessage& m, const QVariantList& args) {
  FConnection.send(m.createReply(args));
}

void TBusBridge::ReplyError(const QDBusMessage& m, const QString& name, const QString& text) {
  FConnection.send(m.createErrorReply(name, text));
}

QString TBusBridge::introspect(const QString& path) const {
  if (path == "/") {
    return QString(
               "<interface name=\"%1\">"
               "<method name=\"CreateInstance\"><arg name=\"class\" type=\"s\" direction=\"in\"/>"
               "<arg name=\"hr\" type=\"i\" direction=\"out\"/><arg name=\"object\" type=\"o\" direction=\"out\"/>"
               "<arg name=\"iid\" type=\"s\" direction=\"out\"/><arg name=\"source\" type=\"s\" direction=\"out\"/>"
               "<arg name=\"description\" type=\"s\" direction=\"out\"/></method></interface>")
        .arg(kBusFactoryInterface);
  }
  if (!Lookup(path) && path != "/objects") return {};
  QString xml = QString(
                    "<interface name=\"%1\">"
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
                    "<interface name=\"%2\">"
                    "<method name=\"Advise\"><arg name=\"sink\" type=\"o\" direction=\"in\"/>"
                    "<arg name=\"iids\" type=\"as\" direction=\"in\"/><arg name=\"hr\" type=\"i\" direction=\"out\"/>"
                    "<arg name=\"cookie\" type=\"u\" direction=\"out\"/></method>"
                    "<method name=\"Unadvise\"><arg name=\"cookie\" type=\"u\" direction=\"in\"/>"
                    "<arg name=\"hr\" type=\"i\" direction=\"out\"/></method>"
                    "<method name=\"GetConnectionInterface\"><arg name=\"hr\" type=\"i\" direction=\"out\"/>"
                    "<arg name=\"iid\" type=\"s\" direction=\"out\"/></method>"
                    "</interface>")
                    .arg(kBusObjectInterface, kBusPointInterface);
  return xml;
}

bool TBusBridge::handleMessage(const QDBusMessage& m, const QDBusConnection&) {
  if (m.type() != QDBusMessage::MethodCallMessage) return false;
  const QString path = m.path();
  if (path == "/") {
    HandleFactory(m);
    return true;
  }
  bool ok = false;
  const uint64_t id = path.startsWith("/objects/") ? path.mid(9).toULongLong(&ok) : 0;
  if (!ok) {
    ReplyError(m, kUnknownObject, "no object at " + path);
    return true;
  }
  HandleObject(m, id);
  return true;
}

void TBusBridge::HandleFactory(const QDBusMessage& m) {
  if (!m.interface().isEmpty() && m.interface() != kBusFactoryInterface) {
    ReplyError(m, kUnknownMethod, "unknown interface " + m.interface());
    return;
  }
  if (m.member() != "CreateInstance") {
    ReplyError(m, kUnknownMethod, "unknown method " + m.member());
    return;
  }
  if (m.signature() != "s") {
    ReplyError(m, kInvalidArgs, "CreateInstance(s)");
    return;
  }
  const std::string name = m.arguments().at(0).toString().toStdString();
  CLSID clsid;
  HRESULT hr = REGDB_E_CLASSNOTREG;
  TComPtr<IDispatch> made;
  GetErrorInfo();
  if (FResolve && FResolve(name, clsid)) hr = CreateInstance(clsid, nullptr, IID_IDispatch, made.OutVoid());
  QString objectPath = "/";
  if (Succeeded(hr) && made) objectPath = Export(made.Get(), m.service());
  const auto info = GetErrorInfo();
  Reply(m, {hr, QVariant::fromValue(QDBusObjectPath(objectPath)), info ? IidText(info->Iid) : QString(),
            info ? QString::fromStdString(info->Source) : QString(),
            info ? QString::fromStdString(info->Description) : QString()});
}

void TBusBridge::HandleObject(const QDBusMessage& m, uint64_t id) {
  const QString client = m.service();
  auto it = FEntries.find(id);
  if (it == FEntries.end() || !it->second.Refs.count(client)) {
    ReplyError(m, kUnknownObject, "no object of yours at " + m.path());
    return;
  }
  // Held while the call runs: a nested wait may let the client go.
  TComPtr<IDispatch> dispatch = it->second.Dispatch;
  TComPtr<IUnknown> identity = it->second.Identity;
  TComPtr<IConnectionPoint> point = it->second.Point;
  const QString member = m.member();
  const QString sig = m.signature();
  const QVariantList args = m.arguments();
  const bool pointCall = m.interface() == kBusPointInterface ||
                         (m.interface().isEmpty() && (member == "Advise" || member == "Unadvise" ||
                                                      member == "GetConnectionInterface"));
  if (!m.interface().isEmpty() && m.interface() != kBusObjectInterface && m.interface() != kBusPointInterface) {
    ReplyError(m, kUnknownMethod, "unknown interface " + m.interface());
    return;
  }
  if (pointCall) {
    if (!point) {
      ReplyError(m, kUnknownMethod, "not a connection point");
      return;
    }
    if (member == "Advise" && sig == "oas") {
      const QString sinkPath = args.at(0).value<QDBusObjectPath>().path();
      std::vector<IID> iids;
      for (const QString& s : args.at(1).toStringList()) {
        GUID g;
        if (!GuidFromString(s.toStdString(), g)) {
          ReplyError(m, kInvalidArgs, "not an interface identifier: " + s);
          return;
        }
        iids.push_back(g);
      }
      WatchClient(client);
      if (!FClients.count(client)) {
        Reply(m, {RPC_E_DISCONNECTED, 0u});
        return;
      }
      TComPtr<IDispatch> sink = TComPtr<IDispatch>::Adopt([&] {
        auto* s = new TRemoteSink(this, client, sinkPath, std::move(iids));
        s->AddRef();
        return s;
      }());
      uint32_t cookie = 0;
      const HRESULT hr = point->Advise(sink.Get(), &cookie);
      if (Succeeded(hr)) FClients[client].Advises.emplace_back(id, cookie);
      Reply(m, {hr, cookie});
    } else if (member == "Unadvise" && sig == "u") {
      const uint32_t cookie = args.at(0).toUInt();
      const HRESULT hr = point->Unadvise(cookie);
      auto c = FClients.find(client);
      if (c != FClients.end()) {
        auto& a = c->second.Advises;
        a.erase(std::remove(a.begin(), a.end(), std::make_pair(id, cookie)), a.end());
      }
      Reply(m, {hr});
    } else if (member == "GetConnectionInterface" && sig.isEmpty()) {
      IID iid;
      const HRESULT hr = point->GetConnectionInterface(&iid);
      Reply(m, {hr, Succeeded(hr) ? IidText(iid) : QString()});
    } else {
      ReplyError(m, kInvalidArgs, "unknown method or signature " + member + "(" + sig + ")");
    }
    return;
  }

  if (member == "Invoke" && sig == "siqa(qv)") {
    if (!dispatch) {
      Reply(m, {E_NOINTERFACE, QVariant::fromValue(TBusItem{}), 0u, QString(), QString(), QString()});
      return;
    }
    TCodec codec(this, client, MaxElements);
    TDispParams params;
    if (!codec.DecodeArgs(args.at(3), params.Args)) {
      ReplyError(m, codec.Error.Name, codec.Error.Text);
      return;
    }
    const uint16_t flags = static_cast<uint16_t>(args.at(2).toUInt());
    DISPID dispid = args.at(1).toInt();
    const std::string name = args.at(0).toString().toStdString();
    GetErrorInfo();
    HRESULT hr = S_OK;
    if (!name.empty()) {
      hr = dispatch->GetIDsOfNames(IID_NULL, &name, 1, 0x409, &dispid);
    }
    TVariant result;
    uint32_t argErr = 0;
    if (Succeeded(hr)) {
      if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) params.NamedArgs.push_back(DISPID_PROPERTYPUT);
      TExcepInfo excep;
      hr = dispatch->Invoke(dispid, IID_NULL, 0x409, flags, params, &result, &excep, &argErr);
    }
    const auto info = Failed(hr) ? GetErrorInfo() : nullptr;
    TCodec out(this, client, MaxElements);
    Reply(m, {hr, QVariant::fromValue(out.Encode(result)), argErr, info ? IidText(info->Iid) : QString(),
              info ? QString::fromStdString(info->Source) : QString(),
              info ? QString::fromStdString(info->Description) : QString()});
  } else if (member == "GetIDsOfNames" && sig == "as") {
    const QStringList names = args.at(0).toStringList();
    if (names.size() > 64) {
      ReplyError(m, kLimitsExceeded, "too many names");
      return;
    }
    std::vector<std::string> n;
    for (const auto& s : names) n.push_back(s.toStdString());
    std::vector<DISPID> ids(n.size(), DISPID_UNKNOWN);
    HRESULT hr = dispatch ? dispatch->GetIDsOfNames(IID_NULL, n.data(), static_cast<uint32_t>(n.size()), 0x409, ids.data())
                          : E_NOINTERFACE;
    QList<int> list(ids.begin(), ids.end());
    Reply(m, {hr, QVariant::fromValue(list)});
  } else if (member == "QueryInterface" && sig == "s") {
    GUID g;
    HRESULT hr = E_NOINTERFACE;
    if (GuidFromString(args.at(0).toString().toStdString(), g)) {
      TComPtr<IUnknown> p;
      hr = identity->QueryInterface(g, p.OutVoid());
    } else {
      hr = E_INVALIDARG;
    }
    Reply(m, {hr});
  } else if (member == "AddRef" && sig.isEmpty()) {
    auto e = FEntries.find(id);
    uint32_t refs = 0;
    if (e != FEntries.end() && e->second.Refs.count(client)) refs = ++e->second.Refs[client];
    Reply(m, {refs});
  } else if (member == "Release" && sig.isEmpty()) {
    ReleaseReference(id, client);
    auto e = FEntries.find(id);
    uint32_t refs = 0;
    if (e != FEntries.end() && e->second.Refs.count(client)) refs = e->second.Refs[client];
    Reply(m, {refs});
  } else if (member == "GetTypeInfo" && sig.isEmpty()) {
    const ITypeInfo* info = nullptr;
    HRESULT hr = dispatch ? dispatch->GetTypeInfo(0, 0x409, &info) : E_NOINTERFACE;
    if (Succeeded(hr) && !info) hr = E_NOTIMPL;
    Reply(m, {hr, info ? QString::fromStdString(info->Name()) : QString(),
              info ? IidText(info->Guid()) : QString()});
  } else if (member == "EnumConnectionPoints" && sig.isEmpty()) {
    TComPtr<IConnectionPointContainer> container;
    HRESULT hr = identity->QueryInterface(IID_IConnectionPointContainer, container.OutVoid());
    QList<QDBusObjectPath> paths;
    if (Succeeded(hr)) {
      TComPtr<IEnumConnectionPoints> e;
      hr = container->EnumConnectionPoints(e.Out());
      IConnectionPoint* p = nullptr;
      uint32_t fetched = 0;
      while (Succeeded(hr) && e && e->Next(1, &p, &fetched) == S_OK && fetched == 1) {
        paths.push_back(QDBusObjectPath(Export(p, client)));
        p->Release();
      }
      if (Succeeded(hr)) hr = S_OK;
    }
    Reply(m, {hr, QVariant::fromValue(paths)});
  } else if (member == "FindConnectionPoint" && sig == "s") {
    GUID g;
    HRESULT hr = E_INVALIDARG;
    QString pointPath = "/";
    if (GuidFromString(args.at(0).toString().toStdString(), g)) {
      TComPtr<IConnectionPointContainer> container;
      hr = identity->QueryInterface(IID_IConnectionPointContainer, container.OutVoid());
      if (Succeeded(hr)) {
        TComPtr<IConnectionPoint> found;
        hr = container->FindConnectionPoint(g, found.Out());
        if (Succeeded(hr) && found) pointPath = Export(found.Get(), client);
      }
    }
    Reply(m, {hr, QVariant::fromValue(QDBusObjectPath(pointPath))});
  } else {
    ReplyError(m, kInvalidArgs, "unknown method or signature " + member + "(" + sig + ")");
  }
}

HRESULT TBusBridge::CallSink(const QString& client, const QString& path, const IID& eventInterface, DISPID id,
                             uint16_t flags, const TDispParams& params) {
  QDBusMessage call = QDBusMessage::createMethodCall(client, path, kBusSinkInterface, "Invoke");
  TCodec codec(this, client, MaxElements);
  QList<TBusItem> args;
  for (const auto& a : params.Args) args.push_back(codec.Encode(a));
  const std::string name = FEventName ? FEventName(eventInterface, id) : std::string();
  call << QString::fromStdString(name) << id << static_cast<quint16>(flags) << QVariant::fromValue(args);
  QDBusPendingCall pending = FConnection.asyncCall(call, SinkTimeoutMs);
  QDBusPendingCallWatcher watcher(pending);
  if (!watcher.isFinished()) {
    // Incoming calls (a client calling back from its handler) are served
    // meanwhile; the bus ends the wait with an error after the timeout.
    QEventLoop loop;
    QObject::connect(&watcher, &QDBusPendingCallWatcher::finished, &loop, &QEventLoop::quit);
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
    guard.start(SinkTimeoutMs + 1000);
    loop.exec();
  }
  if (!watcher.isFinished()) return RPC_E_TIMEOUT;
  const QDBusMessage reply = watcher.reply();
  if (reply.type() != QDBusMessage::ReplyMessage) {
    return reply.errorName() == "org.freedesktop.DBus.Error.NoReply" ? RPC_E_TIMEOUT : RPC_E_DISCONNECTED;
  }
  if (reply.signature() != "i") return E_UNEXPECTED;
  return reply.arguments().at(0).toInt();
}

}  // namespace ovra::automation
