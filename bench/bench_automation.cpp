// The automation tree in one process and across processes.
//
// - ChildAndPropertyGet: an in-process client takes a child (SEQuence of a
//   TRIGger object) and reads a property of it (POINt) by DISPID, again and
//   again; the figure is pairs per second.
// - BusPropertyGet: a client process (this one) reads the same property by
//   DISPID from a server process (this program started again as the
//   server, serving the tree on a private session bus); timed in the same
//   run beside a bare org.freedesktop.DBus.Peer.Ping round trip to the
//   server's connection, in short blocks taken in turns;
//   "time_ratio_vs_ping" is the median over the rounds of the two times'
//   ratio; "empty_time_ratio_vs_ping" is the same for an empty reply of a
//   plain object on a connection of its own served by the server's main
//   loop as the tree is (the floor of any call served there), "type_info_time_ratio_vs_ping" for GetTypeInfo of
//   the same object of the tree (no VARIANT either way) and
//   "plain_invoke_time_ratio_vs_ping" for a plain object there answering
//   a call of the tree's form (the same arguments) with a constant result
//   of the tree's form.
// - BusArrayResult: a 32,002-double array result of a member of a bench
//   class served by the same bridge, beside the same doubles returned as a
//   plain D-Bus array ("ad") by a plain object of the same server process;
//   both fully decoded by the client. "time_ratio_vs_plain" divides them.
//
// The bus benchmarks need dbus-daemon; they are skipped without it.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QProcess>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "TLB/AutomationObject.h"
#include "TLB/AutomationServer.h"
#include "platform/automation/ComObjects.h"
#include "platform/dbus/AutomationBus.h"
#include "support/BusWireTypes.h"
#include "support/PrivateBus.h"

using namespace ovra::automation;
using namespace ovra::tlb;

namespace {

constexpr int kArrayDoubles = 32002;

// --- the server process -------------------------------------------------------------

const std::vector<double>& BenchDoubles() {
  static const std::vector<double> v = [] {
    std::vector<double> d(kArrayDoubles);
    for (int i = 0; i < kArrayDoubles; ++i) d[static_cast<size_t>(i)] = i * 0.25 - 1000.0;
    return d;
  }();
  return v;
}

void BenchData(TCall& c) { c.ReturnDoubles(BenchDoubles()); }

constexpr TMember kBenchMembers[] = {Get("DATA", 201, TArg::Variant).Bind(BenchData)};
constexpr TInterface kBenchRow = Interface("IBenchData", kBenchMembers);

const TInterfaceInfo& BenchInfo() {
  static const TInterfaceInfo info(kBenchRow);
  return info;
}

class TBenchFactory final : public IClassFactory {
 public:
  HRESULT QueryInterface(const IID& iid, void** o) override {
    if (iid != IID_IUnknown && iid != IID_IClassFactory) return E_NOINTERFACE;
    *o = this;
    return S_OK;
  }
  uint32_t AddRef() override { return 1; }
  uint32_t Release() override { return 1; }
  HRESULT CreateInstance(IUnknown* outer, const IID& iid, void** o) override {
    return TAutomationObject::CreateAs(BenchInfo(), {0, 0, 0}, outer, iid, o);
  }
  HRESULT LockServer(bool) override { return S_OK; }
};

// The plain peer, served as the tree is (a bus connection of its own on the
// main thread's loop): "Doubles" answers the same doubles as "ad",
// "Nothing" an empty reply, "Invoke" a call of the tree's form with a
// constant result of the same form.
void AnswerPlain(TBusConnection& bus, DBusMessage* m) {
  if (dbus_message_get_type(m) != DBUS_MESSAGE_TYPE_METHOD_CALL) return;
  const std::string member = BusText(dbus_message_get_member(m));
  TBusMessage reply = TBusMessage::Adopt(dbus_message_new_method_return(m));
  DBusMessageIter it;
  dbus_message_iter_init_append(reply.Get(), &it);
  if (member == "Invoke") {
    const dbus_int32_t hr = 0;
    const dbus_uint32_t argErr = 0;
    const char* empty = "";
    dbus_message_iter_append_basic(&it, DBUS_TYPE_INT32, &hr);
    TBusBridge::EncodeValue(reply.Get(), TVariant::Long(16001));
    dbus_message_iter_init_append(reply.Get(), &it);
    dbus_message_iter_append_basic(&it, DBUS_TYPE_UINT32, &argErr);
    for (int i = 0; i < 3; ++i) dbus_message_iter_append_basic(&it, DBUS_TYPE_STRING, &empty);
  } else if (member == "Doubles") {
    DBusMessageIter a;
    const double* p = BenchDoubles().data();
    dbus_message_iter_open_container(&it, DBUS_TYPE_ARRAY, "d", &a);
    dbus_message_iter_append_fixed_array(&a, DBUS_TYPE_DOUBLE, &p, kArrayDoubles);
    dbus_message_iter_close_container(&it, &a);
  }
  bus.Send(reply.Get());
}

int RunBusServer(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  TAutomationServer server;
  TAutomationServer::TOptions options;
  if (!server.Initialize("bench_automation", options) || !server.Bus()) return 2;
  TBenchFactory factory;
  uint32_t cookie = 0;
  RegisterClassObject(BenchInfo().Clsid(), "Bench.Data", &factory, &cookie);
  // The plain object on a connection of its own in the same process.
  auto plain = TBusConnection::Open(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS").toStdString());
  if (!plain || !plain->RequestName("Bench.Plain")) return 2;
  plain->SetHandler([&](DBusMessage* m) { AnswerPlain(*plain, m); });
  return app.exec();
}

// --- the client -------------------------------------------------------------------------

using TItem = ovra::testwire::TWireItem;

class TBusRig {
 public:
  bool Start() {
    ovra::testwire::RegisterWireTypes();
    Address = ovra::test::StartPrivateBus(Daemon);
    if (Address.isEmpty()) return false;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DBUS_SESSION_BUS_ADDRESS", Address);
    Server.setProcessEnvironment(env);
    Server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    Server.start(QCoreApplication::applicationFilePath(), {"--bus-server"});
    if (!Server.waitForStarted(10000)) return false;
    Bus = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(Address, "bench-client"));
    for (int i = 0; i < 500; ++i) {
      if (Bus->interface()->isServiceRegistered("Arvel.Application").value() &&
          Bus->interface()->isServiceRegistered("Bench.Plain").value())
        break;
      QThread::msleep(20);
    }
    ServerName = Bus->interface()->serviceOwner("Arvel.Application").value();
    return !ServerName.isEmpty();
  }
  ~TBusRig() {
    Bus.reset();
    QDBusConnection::disconnectFromBus("bench-client");
    Server.kill();
    Server.waitForFinished(5000);
    ovra::test::StopPrivateBus(Daemon);
  }
  QString Create(const QString& cls) {
    QDBusMessage m = QDBusMessage::createMethodCall("Arvel.Application", "/", "Ovra.Automation.ClassFactory",
                                                    "CreateInstance");
    m << cls;
    const QDBusMessage r = Bus->call(m);
    if (r.type() != QDBusMessage::ReplyMessage) std::fprintf(stderr, "CreateInstance: %s\n", qPrintable(r.errorMessage()));
    return r.arguments().size() > 1 ? r.arguments().at(1).value<QDBusObjectPath>().path() : QString();
  }
  QDBusMessage Invoke(const QString& path, const QString& name, int dispid, quint16 flags) {
    QDBusMessage m = QDBusMessage::createMethodCall(ServerName, path, "Ovra.Automation.Object", "Invoke");
    m << name << dispid << QVariant::fromValue(flags) << QVariant::fromValue(QList<TItem>());
    return Bus->call(m);
  }
  static TItem Result(const QDBusMessage& r) {
    TItem item;
    if (r.type() != QDBusMessage::ReplyMessage) std::fprintf(stderr, "Invoke: %s\n", qPrintable(r.errorMessage()));
    if (r.arguments().size() > 1) r.arguments().at(1).value<QDBusArgument>() >> item;
    return item;
  }
  QString Child(const QString& path, const QString& name) {
    return Result(Invoke(path, name, 0, DISPATCH_PROPERTYGET)).Value.variant().value<QDBusObjectPath>().path();
  }
  // GetTypeInfo of the SEQuence object: a call of the tree without
  // arguments, whose reply has no VARIANT.
  bool TypeInfo() {
    QDBusMessage m = QDBusMessage::createMethodCall(ServerName, Sequence, "Ovra.Automation.Object", "GetTypeInfo");
    return Bus->call(m).type() == QDBusMessage::ReplyMessage;
  }
  bool PlainInvoke() {
    QDBusMessage m = QDBusMessage::createMethodCall("Bench.Plain", "/plain", "Bench.Plain", "Invoke");
    m << QString() << 205 << QVariant::fromValue(quint16(DISPATCH_PROPERTYGET)) << QVariant::fromValue(QList<TItem>());
    const QDBusMessage r = Bus->call(m);
    return r.type() == QDBusMessage::ReplyMessage && r.arguments().at(0).toInt() == 0;
  }
  bool Nothing() {
    QDBusMessage m = QDBusMessage::createMethodCall("Bench.Plain", "/plain", "Bench.Plain", "Nothing");
    return Bus->call(m).type() == QDBusMessage::ReplyMessage;
  }
  bool Ping() {
    QDBusMessage m = QDBusMessage::createMethodCall(ServerName, "/", "org.freedesktop.DBus.Peer", "Ping");
    return Bus->call(m).type() == QDBusMessage::ReplyMessage;
  }
  // POINt of the SEQuence object by DISPID.
  bool PropertyGet() {
    const QDBusMessage r = Invoke(Sequence, QString(), 205, DISPATCH_PROPERTYGET);
    return r.type() == QDBusMessage::ReplyMessage && r.arguments().at(0).toInt() == 0;
  }
  // The array result, decoded to its doubles.
  size_t ArrayResult() {
    const QDBusMessage r = Invoke(Data, QString(), 201, DISPATCH_PROPERTYGET);
    const TItem item = Result(r);
    const QDBusArgument a = item.Value.variant().value<QDBusArgument>();
    a.beginStructure();
    a.beginArray();
    while (!a.atEnd()) {
      a.beginStructure();
      int lower = 0;
      uint count = 0;
      a >> lower >> count;
      a.endStructure();
    }
    a.endArray();
    QList<double> values;
    a >> values;
    a.endStructure();
    return static_cast<size_t>(values.size());
  }
  size_t PlainArray() {
    QDBusMessage m = QDBusMessage::createMethodCall("Bench.Plain", "/plain", "Bench.Plain", "Doubles");
    const QDBusMessage r = Bus->call(m);
    if (r.arguments().isEmpty()) return 0;
    const QList<double> values = qdbus_cast<QList<double>>(r.arguments().at(0));
    return static_cast<size_t>(values.size());
  }

  ovra::test::ChildProcess Daemon;
  QProcess Server;
  QString Address, ServerName, Sequence, Data;
  std::unique_ptr<QDBusConnection> Bus;
};

TBusRig* gRig = nullptr;
bool gRigTried = false;

// The daemon and the server process, started on first use.
TBusRig* Rig() {
  if (gRigTried) return gRig;
  gRigTried = true;
  auto* r = new TBusRig();
  if (!r->Start()) {
    delete r;
    return nullptr;
  }
  const QString app = r->Create("Arvel.Application");
  const QString root = r->Child(app, "SCPI");
  r->Sequence = r->Child(r->Child(root, "TRIGger"), "SEQuence");
  r->Data = r->Create("Bench.Data");
  gRig = r;
  return gRig;
}

double LoadAverage() {
  std::ifstream in("/proc/loadavg");
  double load = 0;
  in >> load;
  return load;
}

template <class F>
double PerSecond(F&& f, int count) {
  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < count; ++i) f();
  return count / std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// --- the benchmarks ----------------------------------------------------------------------

void BM_ChildAndPropertyGet(benchmark::State& state) {
  TComPtr<IDispatch> trigger;
  if (Failed(TAutomationObject::CreateAs(*FindInterface("ISCPI_TRIGger"), {0, 0, 0}, nullptr, IID_IDispatch,
                                         trigger.OutVoid()))) {
    state.SkipWithError("no TRIGger object");
    return;
  }
  TDispParams none;
  for (auto _ : state) {
    TVariant child, value;
    trigger->Invoke(201, IID_NULL, 0, DISPATCH_PROPERTYGET, none, &child, nullptr, nullptr);
    child.RawDispatch()->Invoke(205, IID_NULL, 0, DISPATCH_PROPERTYGET, none, &value, nullptr, nullptr);
    benchmark::DoNotOptimize(value);
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["load_average"] = LoadAverage();
}
BENCHMARK(BM_ChildAndPropertyGet);

void BM_BusPropertyGet(benchmark::State& state) {
  TBusRig* rig = Rig();
  if (!rig || rig->Sequence.isEmpty()) {
    state.SkipWithError("no session bus (dbus-daemon) or no server");
    return;
  }
  for (auto _ : state)
    if (!rig->PropertyGet()) state.SkipWithError("property get failed");
  state.SetItemsProcessed(state.iterations());
  // The peer in the same run, interleaved in blocks.
  // Also the floor of any call served on the main thread (an empty reply
  // of a plain object there), the same for a call and a reply of the
  // tree's form, and a call of the tree without VARIANTs.
  // Short blocks in turns, so that a change of the machine's load falls on
  // every kind alike; each ratio is the median of the rounds' ratios.
  constexpr int kRounds = 21;
  std::vector<double> ping, ours, nothing, typeInfo, plainInvoke;
  for (int round = 0; round < kRounds; ++round) {
    ping.push_back(PerSecond([&] { rig->Ping(); }, 400));
    ours.push_back(PerSecond([&] { rig->PropertyGet(); }, 400));
    nothing.push_back(PerSecond([&] { rig->Nothing(); }, 400));
    typeInfo.push_back(PerSecond([&] { rig->TypeInfo(); }, 400));
    plainInvoke.push_back(PerSecond([&] { rig->PlainInvoke(); }, 400));
  }
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
  };
  auto ratio = [&](const std::vector<double>& other) {
    std::vector<double> r;
    for (size_t i = 0; i < ping.size(); ++i) r.push_back(other[i] > 0 ? ping[i] / other[i] : 0.0);
    return median(r);
  };
  state.counters["plain_invoke_time_ratio_vs_ping"] = ratio(plainInvoke);
  state.counters["type_info_time_ratio_vs_ping"] = ratio(typeInfo);
  state.counters["property_rt_per_s"] = median(ours);
  state.counters["ping_rt_per_s"] = median(ping);
  state.counters["main_thread_empty_rt_per_s"] = median(nothing);
  state.counters["time_ratio_vs_ping"] = ratio(ours);
  state.counters["empty_time_ratio_vs_ping"] = ratio(nothing);
  state.counters["load_average"] = LoadAverage();
}
BENCHMARK(BM_BusPropertyGet)->UseRealTime();

void BM_BusArrayResult(benchmark::State& state) {
  TBusRig* rig = Rig();
  if (!rig || rig->Data.isEmpty()) {
    state.SkipWithError("no session bus (dbus-daemon) or no server");
    return;
  }
  for (auto _ : state)
    if (rig->ArrayResult() != static_cast<size_t>(kArrayDoubles)) state.SkipWithError("wrong array");
  state.SetItemsProcessed(state.iterations());
  if (rig->PlainArray() != static_cast<size_t>(kArrayDoubles)) state.SkipWithError("wrong plain array");
  double plain = 0, ours = 0;
  for (int round = 0; round < 5; ++round) {
    plain += PerSecond([&] { rig->PlainArray(); }, 100);
    ours += PerSecond([&] { rig->ArrayResult(); }, 100);
  }
  state.counters["array_rt_per_s"] = ours / 5;
  state.counters["plain_rt_per_s"] = plain / 5;
  state.counters["time_ratio_vs_plain"] = ours > 0 ? plain / ours : 0;
  state.counters["load_average"] = LoadAverage();
}
BENCHMARK(BM_BusArrayResult)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--bus-server") return RunBusServer(argc, argv);
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  delete gRig;
  return 0;
}
