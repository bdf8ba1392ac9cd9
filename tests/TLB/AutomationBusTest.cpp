// The session-bus bridge on a private bus (dbus-daemon), with a client
// connection of the same process: VARIANTs travel exactly (tags, bounds,
// VARIANT_BOOL 1, objects as paths, by-reference arrays), objects keep one
// path per identity, references are counted per client and dropped when a
// client's connection ends, foreign and released objects and oversized
// arrays are refused, and a sink that does not answer fails after the
// timeout while the others are still called.
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "TLB/AutomationObject.h"
#include "TLB/AutomationServer.h"
#include "core/ProcessHelpers.h"
#include "display/GuiTestSupport.h"
#include "platform/NamedLock.h"
#include "platform/automation/ConnectionPoints.h"
#include "platform/Clock.h"
#include "platform/Waits.h"
#include "platform/dbus/AutomationBus.h"
#include "platform/qt/QtEventPump.h"
#include "platform/qt/QtGuiThread.h"
#include "support/BusWireTypes.h"
#include "support/ChildProcess.h"
#include "support/EnvScope.h"
#include "support/MissingDependency.h"
#include "support/PrivateBus.h"
#include "support/SleepHookClock.h"
#include "support/TempDir.h"

using namespace ovra::automation;
using namespace ovra::tlb;

namespace {

// --- the served class: an echo of any VARIANT and a connection point ---------------

TVariant gStored;

void EchoGet(TCall& c) { c.ReturnVariant(gStored); }
void EchoPut(TCall& c) { gStored = c.ValueVariant().Dereferenced(); }
void Twice(TCall& c) { c.ReturnObject(&c.Self()); }

// A member that waits with the event loop running (as SINGle does) until
// gWaitUntil holds, then answers the object itself.
std::function<void()> gOnWait;
std::function<bool()> gWaitUntil;
bool gWaitDone = false;

void WaitThenSelf(TCall& c) {
  if (gOnWait) QTimer::singleShot(0, gOnWait);
  QEventLoop loop;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (!gWaitUntil || gWaitUntil()) loop.quit();
  });
  poll.start(5);
  QTimer::singleShot(10000, &loop, &QEventLoop::quit);
  loop.exec();
  c.ReturnObject(&c.Self());
  gWaitDone = true;
}

// A member that waits as the program's waits do (asking the one owner of
// waits) until gAwaitRelease holds. Where it would wait inside another
// running wait on the thread's own stack (the fault: that wait could not
// return before this one), it gives up at once (gAwaitNested), so that the
// test ends and says so.
bool gAwaitBegun = false;
bool gAwaitRelease = false;
bool gAwaitNested = false;

void AwaitThenValue(TCall& c) {
  gAwaitBegun = true;
  if (!ovra::platform::TWaitWork::Current() && ovra::platform::WaitsRunning() > 0) {
    gAwaitNested = true;
    return;
  }
  ovra::platform::Await([] { return gAwaitRelease; });
  c.ReturnVariant(gStored);
}

constexpr TMember kEchoMembers[] = {
    Prop("Value", 201, TArg::Variant).Bind(EchoGet, EchoPut),
    Get("Self", 202, TArg::Object).Bind(Twice),
    Get("Wait", 203, TArg::Object).Bind(WaitThenSelf),
    Get("Await", 204, TArg::Variant).Bind(AwaitThenValue),
};
constexpr TInterface kEchoRow = Interface("IEcho", kEchoMembers);

const TInterfaceInfo& EchoInfo() {
  static const TInterfaceInfo info(kEchoRow);
  return info;
}

class TFactory final : public IClassFactory {
 public:
  HRESULT QueryInterface(const IID& iid, void** o) override {
    if (iid != IID_IUnknown && iid != IID_IClassFactory) return E_NOINTERFACE;
    *o = this;
    return S_OK;
  }
  uint32_t AddRef() override { return 1; }
  uint32_t Release() override { return 1; }
  HRESULT CreateInstance(IUnknown* outer, const IID& iid, void** o) override {
    return TAutomationObject::CreateAs(EchoInfo(), {0, 0, 0}, outer, iid, o);
  }
  HRESULT LockServer(bool) override { return S_OK; }
};

using TItem = ovra::testwire::TWireItem;
using TBound = ovra::testwire::TWireBound;

// A wire array value: (a(iu) bounds, a<e> elements).
template <class T>
QVariant WireArray(const QList<TBound>& bounds, const QList<T>& elements) {
  QDBusArgument a;
  a.beginStructure();
  a << bounds << elements;
  a.endStructure();
  return QVariant::fromValue(a);
}

TItem Item(quint16 vt, const QVariant& v) { return TItem{vt, QDBusVariant(v)}; }

class AutomationBus : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ovra::test::EnsureWidgetApplication();
    ovra::testwire::RegisterWireTypes();
  }
  void SetUp() override {
    Address = ovra::test::StartPrivateBus(Daemon);
    if (Address.isEmpty()) OVRA_MISSING_DEPENDENCY("no dbus-daemon");
    std::string error;
    Server = TBusConnection::Open(Address.toStdString(), &error);
    ASSERT_TRUE(Server) << error;
    Client = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(Address, "client"));
    Other = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(Address, "other"));
    ASSERT_TRUE(Server->IsConnected() && Client->isConnected());
    RegisterClassObject(EchoInfo().Clsid(), "Echo.Application", &Factory, &Cookie);
    Bridge = std::make_unique<TBusBridge>(*Server, [](const std::string& name, CLSID& clsid) {
      return Succeeded(CLSIDFromProgID(name, &clsid));
    });
    Bridge->SinkTimeoutMs = 300;
    Bridge->MaxElements = 1000;
    ASSERT_TRUE(Bridge->Start({"Echo.Application"}, &error)) << error;
    gStored = TVariant();
  }
  void TearDown() override {
    if (Bridge) Bridge->Stop();
    Bridge.reset();
    if (Cookie) RevokeClassObject(Cookie);
    Server.reset();
    Client.reset();
    Other.reset();
    for (const char* n : {"client", "other"}) QDBusConnection::disconnectFromBus(n);
    ovra::test::StopPrivateBus(Daemon);
    gStored = TVariant();
  }
  // A call answered while this thread's loop serves the bridge.
  QDBusMessage Call(QDBusConnection& bus, const QString& path, const QString& iface, const QString& member,
                    const QVariantList& args, const QString& service = "Echo.Application") {
    QDBusMessage m = QDBusMessage::createMethodCall(service, path, iface, member);
    m.setArguments(args);
    QDBusPendingCallWatcher w(bus.asyncCall(m, 10000));
    QEventLoop loop;
    QObject::connect(&w, &QDBusPendingCallWatcher::finished, &loop, &QEventLoop::quit);
    if (!w.isFinished()) loop.exec();
    return w.reply();
  }
  QString Create(QDBusConnection& bus) {
    const QDBusMessage r = Call(bus, "/", kBusFactoryInterface, "CreateInstance", {QString("Echo.Application")});
    return r.arguments().value(1).value<QDBusObjectPath>().path();
  }
  QDBusMessage Invoke(QDBusConnection& bus, const QString& path, const QString& name, quint16 flags,
                      const QList<TItem>& args) {
    return Call(bus, path, kBusObjectInterface, "Invoke",
                {name, 0, QVariant::fromValue(flags), QVariant::fromValue(args)});
  }
  static TItem Result(const QDBusMessage& r) {
    TItem i;
    if (r.type() == QDBusMessage::ReplyMessage) r.arguments().at(1).value<QDBusArgument>() >> i;
    return i;
  }

  ovra::test::ChildProcess Daemon;
  QString Address;
  std::unique_ptr<TBusConnection> Server;
  std::unique_ptr<QDBusConnection> Client, Other;
  std::unique_ptr<TBusBridge> Bridge;
  TFactory Factory;
  uint32_t Cookie = 0;
};

}  // namespace

TEST_F(AutomationBus, VariantsTravelExactly) {
  const QString echo = Create(*Client);
  ASSERT_FALSE(echo.isEmpty());
  // Scalars: the tag and the value come back unchanged.
  struct Scalar {
    quint16 vt;
    QVariant value;
  };
  const Scalar scalars[] = {{VT_I4, QVariant(-7)},
                            {VT_R8, QVariant(2.5)},
                            {VT_BOOL, QVariant::fromValue<short>(1)},
                            {VT_BOOL, QVariant::fromValue<short>(-1)},
                            {VT_BSTR, QVariant(QString::fromUtf8("\xC2\xB5" "s"))},
                            {VT_DATE, QVariant(45000.5)},
                            {VT_I2, QVariant::fromValue<short>(-2)},
                            {VT_UI4, QVariant(4000000000u)},
                            {VT_EMPTY, QVariant(0)},
                            {VT_NULL, QVariant(0)}};
  for (const auto& s : scalars) {
    ASSERT_EQ(Invoke(*Client, echo, "Value", DISPATCH_PROPERTYPUT, {Item(s.vt, s.value)}).arguments().value(0).toInt(), 0);
    const TItem back = Result(Invoke(*Client, echo, "Value", DISPATCH_PROPERTYGET, {}));
    EXPECT_EQ(back.Vt, s.vt);
    EXPECT_EQ(back.Value.variant(), s.value) << s.vt;
  }
  EXPECT_EQ(gStored.Type(), VT_NULL);

  // A 2 x 3 array of doubles with lower bounds 1 and -1.
  const QList<TBound> bounds = {{1, 2}, {-1, 3}};
  const QList<double> values = {1, 2, 3, 4, 5, 6};
  ASSERT_EQ(Invoke(*Client, echo, "Value", DISPATCH_PROPERTYPUT, {Item(VT_ARRAY | VT_R8, WireArray(bounds, values))})
                .arguments()
                .value(0)
                .toInt(),
            0);
  ASSERT_EQ(gStored.Type(), VT_ARRAY | VT_R8);
  const int32_t at[2] = {2, 0};
  TVariant e;
  ASSERT_EQ(gStored.RawArray()->GetElement(at, e), S_OK);
  EXPECT_EQ(e.RawDouble(), 4.0) << "the first index varies fastest";
  const TItem arr = Result(Invoke(*Client, echo, "Value", DISPATCH_PROPERTYGET, {}));
  EXPECT_EQ(arr.Vt, VT_ARRAY | VT_R8);
  const QDBusArgument a = arr.Value.variant().value<QDBusArgument>();
  EXPECT_EQ(a.currentSignature(), "(a(iu)ad)");
  QList<TBound> gotBounds;
  QList<double> gotValues;
  a.beginStructure();
  a >> gotBounds >> gotValues;
  a.endStructure();
  ASSERT_EQ(gotBounds.size(), 2);
  EXPECT_EQ(gotBounds[1].Lower, -1);
  EXPECT_EQ(gotBounds[1].Count, 3u);
  EXPECT_EQ(gotValues, values);

  // By reference: the member receives the array the reference points at.
  ASSERT_EQ(Invoke(*Client, echo, "Value", DISPATCH_PROPERTYPUT,
                   {Item(VT_BYREF | VT_ARRAY | VT_BSTR, WireArray(QList<TBound>{{0, 2}}, QStringList{"a", "b"}))})
                .arguments()
                .value(0)
                .toInt(),
            0);
  ASSERT_EQ(gStored.Type(), VT_ARRAY | VT_BSTR);
  EXPECT_EQ(gStored.RawArray()->ElementAt(1).RawText(), "b");

  // Objects travel as paths; one object keeps one path.
  const TItem self = Result(Invoke(*Client, echo, "Self", DISPATCH_PROPERTYGET, {}));
  EXPECT_EQ(self.Vt, VT_DISPATCH);
  EXPECT_EQ(self.Value.variant().value<QDBusObjectPath>().path(), echo);
  // A VARIANT array holding a number, a text, a nested array and an object.
  QList<TItem> mixed = {Item(VT_I4, 3), Item(VT_BSTR, QString("x")),
                        Item(VT_ARRAY | VT_I4, WireArray(QList<TBound>{{0, 1}}, QList<int>{9})),
                        Item(VT_DISPATCH, QVariant::fromValue(QDBusObjectPath(echo)))};
  ASSERT_EQ(Invoke(*Client, echo, "Value", DISPATCH_PROPERTYPUT,
                   {Item(VT_ARRAY | VT_VARIANT, WireArray(QList<TBound>{{0, 4}}, mixed))})
                .arguments()
                .value(0)
                .toInt(),
            0);
  ASSERT_EQ(gStored.Type(), VT_ARRAY | VT_VARIANT);
  EXPECT_EQ(gStored.RawArray()->ElementAt(2).Type(), VT_ARRAY | VT_I4);
  EXPECT_EQ(gStored.RawArray()->ElementAt(3).Type(), VT_DISPATCH);
  gStored = TVariant();
}

TEST_F(AutomationBus, RefusalsAndReferencesPerClient) {
  const QString echo = Create(*Client);
  const int32_t live = TAutomationObject::LiveObjects();
  // Another client may not call this client's object.
  EXPECT_EQ(Invoke(*Other, echo, "Value", DISPATCH_PROPERTYGET, {}).errorName(),
            "org.freedesktop.DBus.Error.UnknownObject");
  // Wrong signatures, tags with other types, bounds that do not fit, too
  // many elements.
  const QDBusMessage wrong = Call(*Client, echo, kBusObjectInterface, "Invoke", {QString("Value"), 0});
  EXPECT_EQ(wrong.errorName(), "org.freedesktop.DBus.Error.InvalidArgs");
  EXPECT_EQ(Invoke(*Client, echo, "Value", DISPATCH_PROPERTYPUT, {Item(VT_I4, QString("1"))}).errorName(),
            "org.freedesktop.DBus.Error.InvalidArgs");
  EXPECT_EQ(Invoke(*Client, echo, "Value", DISPATCH_PROPERTYPUT,
                   {Item(VT_ARRAY | VT_R8, WireArray(QList<TBound>{{0, 3}}, QList<double>{1}))})
                .errorName(),
            "org.freedesktop.DBus.Error.InvalidArgs");
  EXPECT_EQ(Invoke(*Client, echo, "Value", DISPATCH_PROPERTYPUT,
                   {Item(VT_ARRAY | VT_R8, WireArray(QList<TBound>{{0, 2000}}, QList<double>(2000, 1.0)))})
                .errorName(),
            "org.freedesktop.DBus.Error.LimitsExceeded");
  EXPECT_EQ(Invoke(*Client, echo, "Value", DISPATCH_PROPERTYPUT, {Item(0x99, 0)}).errorName(),
            "org.freedesktop.DBus.Error.InvalidArgs");
  EXPECT_EQ(gStored.Type(), VT_EMPTY) << "nothing refused reached the member";
  // A second reference, two releases: then the object is gone for the client.
  EXPECT_EQ(Call(*Client, echo, kBusObjectInterface, "AddRef", {}).arguments().value(0).toUInt(), 2u);
  EXPECT_EQ(Call(*Client, echo, kBusObjectInterface, "Release", {}).arguments().value(0).toUInt(), 1u);
  EXPECT_EQ(Call(*Client, echo, kBusObjectInterface, "Release", {}).arguments().value(0).toUInt(), 0u);
  EXPECT_EQ(TAutomationObject::LiveObjects(), live - 1);
  EXPECT_EQ(Invoke(*Client, echo, "Value", DISPATCH_PROPERTYGET, {}).errorName(),
            "org.freedesktop.DBus.Error.UnknownObject");
  // A client whose connection ends has its objects released.
  Create(*Other);
  Create(*Other);
  EXPECT_EQ(Bridge->ClientCount(), 2u);
  const int32_t withOther = TAutomationObject::LiveObjects();
  Other.reset();
  QDBusConnection::disconnectFromBus("other");
  QEventLoop loop;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (TAutomationObject::LiveObjects() == withOther - 2) loop.quit();
  });
  poll.start(5);
  QTimer::singleShot(10000, &loop, &QEventLoop::quit);
  loop.exec();
  EXPECT_EQ(TAutomationObject::LiveObjects(), withOther - 2);
  EXPECT_EQ(Bridge->ClientCount(), 1u);
}

TEST_F(AutomationBus, AClientThatVanishesMidCallIsCleanedUp) {
  const int32_t before = TAutomationObject::LiveObjects();
  const QString obj = Create(*Other);
  ASSERT_TRUE(obj.startsWith("/objects/"));
  EXPECT_EQ(TAutomationObject::LiveObjects(), before + 1);
  // The client asks for a member that waits, and its connection ends
  // while the member is still waiting; the member then answers an object
  // for a client that is no more.
  gWaitDone = false;
  gOnWait = [this] {
    Other.reset();
    QDBusConnection::disconnectFromBus("other");
  };
  gWaitUntil = [this] { return Bridge->ClientCount() == 0; };
  QDBusMessage m = QDBusMessage::createMethodCall("Echo.Application", obj, kBusObjectInterface, "Invoke");
  m.setArguments({QString("Wait"), 0, QVariant::fromValue(quint16(DISPATCH_PROPERTYGET)),
                  QVariant::fromValue(QList<TItem>())});
  Other->asyncCall(m, 10000);
  QEventLoop loop;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (gWaitDone && TAutomationObject::LiveObjects() == before) loop.quit();
  });
  poll.start(5);
  QTimer::singleShot(10000, &loop, &QEventLoop::quit);
  loop.exec();
  gOnWait = nullptr;
  gWaitUntil = nullptr;
  EXPECT_TRUE(gWaitDone);
  // Everything the client held is released, the answer gave it nothing,
  // and the bridge serves on.
  EXPECT_EQ(TAutomationObject::LiveObjects(), before);
  EXPECT_EQ(Bridge->ClientCount(), 0u);
  EXPECT_EQ(Bridge->ObjectCount(), 0u);
  const QString fresh = Create(*Client);
  EXPECT_TRUE(fresh.startsWith("/objects/"));
  EXPECT_EQ(Result(Invoke(*Client, fresh, "Value", DISPATCH_PROPERTYGET, {})).Vt, VT_EMPTY);
}

namespace {

// A sink object on the client's connection that never answers.
class TSilentSink final : public QDBusVirtualObject {
 public:
  QString introspect(const QString&) const override { return {}; }
  bool handleMessage(const QDBusMessage& m, const QDBusConnection&) override {
    Calls.push_back(m.arguments().value(0).toString());
    m.setDelayedReply(true);
    return true;
  }
  QStringList Calls;
};

// An events source with a connection point, served by the bridge.
const IID kEventsIid{0x11223344, 0x5566, 0x7788, {1, 2, 3, 4, 5, 6, 7, 8}};

class TSource final : public IConnectionPointContainer {
 public:
  TSource() : Point(this, kEventsIid, 5) {}
  HRESULT QueryInterface(const IID& iid, void** o) override {
    if (iid != IID_IUnknown && iid != IID_IConnectionPointContainer) return E_NOINTERFACE;
    *o = static_cast<IConnectionPointContainer*>(this);
    AddRef();
    return S_OK;
  }
  uint32_t AddRef() override { return ++Refs; }
  uint32_t Release() override { return --Refs; }
  HRESULT EnumConnectionPoints(IEnumConnectionPoints** out) override {
    return CreateConnectionPointEnumerator({&Point}, out);
  }
  HRESULT FindConnectionPoint(const IID& iid, IConnectionPoint** out) override {
    if (iid != kEventsIid) return CONNECT_E_NOCONNECTION;
    Point.AddRef();
    *out = &Point;
    return S_OK;
  }
  uint32_t Refs = 0;
  TConnectionPoint Point;
};

}  // namespace

// A call that waits (as the bus's SINGle or an acquisition does) and comes
// while another wait of the program runs (a text client's): it starts at
// once, and the running wait returns as soon as its own work is settled,
// not when the call's wait ends; the call is answered once its own wait is
// settled, and the client's other calls are answered meanwhile.
TEST_F(AutomationBus, ACallThatWaitsInsideARunningWaitIsAnsweredOnceItsOwnWaitIsSettled) {
  ASSERT_TRUE(ovra::platform::InstallQtGuiPoster());
  const QString echo = Create(*Client);
  ASSERT_TRUE(echo.startsWith("/objects/"));
  ASSERT_EQ(Invoke(*Client, echo, "Value", DISPATCH_PROPERTYPUT, {Item(VT_I4, 7)}).arguments().value(0).toInt(), 0);
  const ovra::platform::ScopedEventPump pump(&ovra::platform::QtPumpEvents);
  gAwaitBegun = gAwaitRelease = gAwaitNested = false;
  QDBusMessage m = QDBusMessage::createMethodCall("Echo.Application", echo, kBusObjectInterface, "Invoke");
  m.setArguments({QString("Await"), 0, QVariant::fromValue(quint16(DISPATCH_PROPERTYGET)),
                  QVariant::fromValue(QList<TItem>{})});
  QDBusPendingCallWatcher call(Client->asyncCall(m, 20000));
  // The running wait: its work is settled once the call has begun.
  ovra::platform::Await([] { return gAwaitBegun; });
  EXPECT_FALSE(gAwaitNested) << "the call's wait ran inside the running wait";
  EXPECT_FALSE(call.isFinished());
  // The client's other calls are answered meanwhile.
  EXPECT_EQ(Result(Invoke(*Client, echo, "Value", DISPATCH_PROPERTYGET, {})).Value.variant().toInt(), 7);
  EXPECT_FALSE(call.isFinished());
  gAwaitRelease = true;
  QEventLoop loop;
  QObject::connect(&call, &QDBusPendingCallWatcher::finished, &loop, &QEventLoop::quit);
  QTimer::singleShot(20000, &loop, &QEventLoop::quit);
  if (!call.isFinished()) loop.exec();
  const QDBusMessage r = call.reply();
  ASSERT_EQ(r.type(), QDBusMessage::ReplyMessage) << r.errorMessage().toStdString();
  EXPECT_EQ(r.arguments().value(0).toInt(), 0);
  EXPECT_EQ(Result(r).Value.variant().toInt(), 7);
}

TEST_F(AutomationBus, ASinkThatDoesNotAnswerFailsAfterTheTimeout) {
  TSilentSink silent;
  ASSERT_TRUE(Client->registerVirtualObject("/silent", &silent));
  TSource source;
  // The point reaches the client through an export of the bridge: the
  // client holds it as an object and advises through it.
  TComPtr<IConnectionPoint> point;
  ASSERT_EQ(source.FindConnectionPoint(kEventsIid, point.Out()), S_OK);
  const QString echo = Create(*Client);  // makes the client known
  // Export the point for the client by handing it out as an object result.
  gStored = TVariant::Unknown(point.Get());
  const TItem pointItem = Result(Invoke(*Client, echo, "Value", DISPATCH_PROPERTYGET, {}));
  gStored = TVariant();
  const QString pointPath = pointItem.Value.variant().value<QDBusObjectPath>().path();
  ASSERT_TRUE(pointPath.startsWith("/objects/"));
  const QDBusMessage advised =
      Call(*Client, pointPath, kBusPointInterface, "Advise",
           {QVariant::fromValue(QDBusObjectPath("/silent")),
            QStringList{QString::fromStdString(GuidToString(kEventsIid))}});
  ASSERT_EQ(advised.arguments().value(0).toInt(), 0);
  ASSERT_NE(source.Point.Sinks()[0], nullptr);
  auto* sink = static_cast<IDispatch*>(source.Point.Sinks()[0]);
  TDispParams none;
  const auto t0 = std::chrono::steady_clock::now();
  const HRESULT hr = sink->Invoke(3, IID_NULL, 0x800, DISPATCH_METHOD, none, nullptr, nullptr, nullptr);
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_EQ(hr, RPC_E_TIMEOUT);
  EXPECT_GE(ms, 250);
  EXPECT_LT(ms, 5000);
  EXPECT_EQ(silent.Calls.size(), 1u);
  // The client leaves: its sink is unadvised.
  Client->unregisterObject("/silent");
  Client.reset();
  QDBusConnection::disconnectFromBus("client");
  QEventLoop loop;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (!source.Point.Sinks()[0]) loop.quit();
  });
  poll.start(5);
  QTimer::singleShot(10000, &loop, &QEventLoop::quit);
  loop.exec();
  EXPECT_EQ(source.Point.Sinks()[0], nullptr);
}

TEST_F(AutomationBus, StoppingDropsEveryClientWithoutReadingFreedMemory) {
  // Run once more in a child whose allocator fills every freed block with
  // a pattern at once (no per-thread cache keeps it intact), so that a
  // client name read after its entry is gone turns into garbage there;
  // AddressSanitizer reports such a read directly in this process.
  if (!std::getenv("OVRA_PERTURBED_CHILD")) {
    ovra::test::ChildProcess child;
    ASSERT_TRUE(child.Start("/proc/self/exe",
                            {"--gtest_filter=AutomationBus.StoppingDropsEveryClientWithoutReadingFreedMemory"},
                            {"OVRA_PERTURBED_CHILD=1", "MALLOC_PERTURB_=85",
                             "GLIBC_TUNABLES=glibc.malloc.tcache_count=0",
                             // The whole filtered list, also when this
                             // process runs one shard of its program.
                             "GTEST_TOTAL_SHARDS=1", "GTEST_SHARD_INDEX=0"}));
    std::string line, output;
    while (child.ReadLine(line)) output += line + "\n";
    EXPECT_EQ(child.Wait(), 0) << output;
  }
  ASSERT_TRUE(Create(*Client).startsWith("/objects/"));
  ASSERT_TRUE(Create(*Other).startsWith("/objects/"));
  ASSERT_EQ(Bridge->ClientCount(), 2u);
  Bridge->Stop();
  EXPECT_EQ(Bridge->ClientCount(), 0u);
  EXPECT_EQ(Bridge->ObjectCount(), 0u);
  Bridge.reset();
}

// A program that restarts itself holds the restart lock until it has
// ended and gives its names back shortly before: its successor waits for
// them (within a bound, and says so when it gives up). A program started by
// hand beside another does not wait.
TEST_F(AutomationBus, ARestartedProgramWaitsForItsPredecessorsNames) {
  ovra::test::TempDir locks;
  ovra::platform::SetNamedLockFolder(locks.Path());
  std::string error;
  auto old = TBusConnection::Open(Address.toStdString(), &error);
  ASSERT_TRUE(old) << error;
  ovra::test::SleepHookClock clock;
  ovra::platform::ScopedClock scope(&clock);
  ovra::platform::NamedLock restart(RestartMutexName);
  struct TCase {
    const char* Name;
    bool Restarting;
    int64_t ReleaseAtMs;  // -1: the old program keeps its names
    bool Served;
    int64_t SpentMs;
    const char* Says;
  };
  const TCase cases[] = {
      {"started beside another program", false, 2000, false, 0, "is taken"},
      {"restarted, the names go after 2 s", true, 2000, true, 2000, ""},
      {"restarted, the names stay", true, -1, false, int64_t(kRestartNameWaitMs),
       "is still held by another program after 10 s"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    ASSERT_TRUE(old->RequestName(kArvelProgId) && old->RequestName(kOvraProgId));
    if (c.Restarting) {
      ASSERT_TRUE(restart.TryLock());
    }
    clock.SetNs(0);
    clock.AtSleep = [&] {
      if (c.ReleaseAtMs >= 0 && clock.NowNs() >= c.ReleaseAtMs * 1000000) {
        old->ReleaseName(kArvelProgId);
        old->ReleaseName(kOvraProgId);
      }
    };
    TAutomationServer server;
    TAutomationServer::TOptions options;
    // The program takes the session bus its environment names.
    ovra::test::EnvScope env;
    env.Set("DBUS_SESSION_BUS_ADDRESS", Address.toStdString());
    testing::internal::CaptureStderr();
    ASSERT_TRUE(server.Initialize("ovra", options));
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(server.Bus() != nullptr, c.Served) << said;
    EXPECT_EQ(clock.NowNs(), c.SpentMs * 1000000);
    if (c.Served && server.Bus()) {
      const std::string unique = server.Bus()->Connection().UniqueName();
      EXPECT_EQ(Client->interface()->serviceOwner(kArvelProgId).value().toStdString(), unique);
      EXPECT_EQ(Client->interface()->serviceOwner(kOvraProgId).value().toStdString(), unique);
    } else if (!c.Served) {
      EXPECT_NE(said.find("automation over the session bus is off"), std::string::npos) << said;
      EXPECT_NE(said.find(c.Says), std::string::npos) << said;
    }
    server.End();
    restart.Unlock();
    old->ReleaseName(kArvelProgId);
    old->ReleaseName(kOvraProgId);
  }
  ovra::platform::SetNamedLockFolder("");
}

namespace {

// An Invoke of the program's tree as a message, for a call sent without
// waiting.
QDBusMessage ArvelInvoke(const QString& path, const QString& name, quint16 flags) {
  QDBusMessage m = QDBusMessage::createMethodCall(kArvelProgId, path, kBusObjectInterface, "Invoke");
  m.setArguments({name, 0, QVariant::fromValue(flags), QVariant::fromValue(QList<TItem>{})});
  return m;
}

}  // namespace

// Every call that reached the program once its end has begun is answered,
// also those the bus brought while the program's loop no longer ran (the
// shutdown routine, the modules going): each by the end's rule, as the
// objects answer once the modules are gone. Two TERMinate calls at once
// both succeed (the end they ask for has come); a member that acts is
// refused, one that reads says it was not answered, a new object is not
// made. A call after the end finds nobody of the name.
TEST_F(AutomationBus, EveryCallThatReachedTheProgramAtItsEndIsAnswered) {
  ovra::test::TempDir locks;
  ovra::platform::SetNamedLockFolder(locks.Path());
  ovra::test::EnvScope env;
  env.Set("DBUS_SESSION_BUS_ADDRESS", Address.toStdString());
  TAutomationServer server;
  ASSERT_TRUE(server.Initialize("ovra", TAutomationServer::TOptions{}));
  ASSERT_NE(server.Bus(), nullptr);
  // Each client's SYSTem object (references are counted per client).
  auto system = [&](QDBusConnection& bus) {
    const QDBusMessage made =
        Call(bus, "/", kBusFactoryInterface, "CreateInstance", {QString(kArvelProgId)}, kArvelProgId);
    QString path = made.arguments().value(1).value<QDBusObjectPath>().path();
    for (const char* child : {"SCPI", "SYSTem"}) {
      const QDBusMessage r =
          Call(bus, path, kBusObjectInterface, "Invoke",
               {QString(child), 0, QVariant::fromValue(quint16(2)), QVariant::fromValue(QList<TItem>{})},
               kArvelProgId);
      path = Result(r).Value.variant().value<QDBusObjectPath>().path();
    }
    return path;
  };
  const QString mine = system(*Client), theirs = system(*Other);
  ASSERT_TRUE(mine.startsWith("/objects/") && theirs.startsWith("/objects/")) << mine.toStdString();
  server.BeginShutdown();
  // Sent while the loop runs no more: none is served until the end.
  struct TCase {
    const char* What;
    QDBusPendingCall Call;
    int Hr;
    const char* Says;
  };
  constexpr int kEnding = static_cast<int>(0x800402C8u);
  QDBusMessage create = QDBusMessage::createMethodCall(kArvelProgId, "/", kBusFactoryInterface, "CreateInstance");
  create.setArguments({QString(kArvelProgId)});
  std::vector<TCase> cases = {
      {"TERMinate", Client->asyncCall(ArvelInvoke(mine, "TERMinate", 1), 20000), 0, ""},
      {"TERMinate at once", Other->asyncCall(ArvelInvoke(theirs, "TERMinate", 1), 20000), 0, ""},
      {"a member that acts", Client->asyncCall(ArvelInvoke(mine, "PRESet", 1), 20000), kEnding,
       "The program is ending: SYSTem.PRESet was not carried out"},
      {"a member that reads", Other->asyncCall(ArvelInvoke(theirs, "DATE", 2), 20000), kEnding,
       "The program is ending: SYSTem.DATE was not answered"},
      {"a new object", Client->asyncCall(create, 20000), kEnding,
       "The program is ending: the creation of Arvel.Application was not carried out"},
  };
  // The bus has routed them before it answers these.
  ASSERT_TRUE(Client->interface()->serviceOwner(kArvelProgId).isValid());
  ASSERT_TRUE(Other->interface()->serviceOwner(kArvelProgId).isValid());
  server.End();
  for (TCase& c : cases) {
    SCOPED_TRACE(c.What);
    c.Call.waitForFinished();
    const QDBusMessage r = c.Call.reply();
    ASSERT_EQ(r.type(), QDBusMessage::ReplyMessage)
        << r.errorName().toStdString() << ": " << r.errorMessage().toStdString();
    EXPECT_EQ(r.arguments().value(0).toInt(), c.Hr);
    // The description is the last of the reply's texts.
    EXPECT_EQ(r.arguments().last().toString().toStdString(), c.Says);
  }
  // Nobody holds the name any more.
  const QDBusMessage late = Call(*Client, mine, kBusObjectInterface, "Invoke",
                                 {QString("DATE"), 0, QVariant::fromValue(quint16(2)),
                                  QVariant::fromValue(QList<TItem>{})},
                                 kArvelProgId);
  EXPECT_EQ(late.errorName().toStdString(), "org.freedesktop.DBus.Error.ServiceUnknown");
  ovra::platform::SetNamedLockFolder("");
}
