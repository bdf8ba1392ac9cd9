// The session bus's reader of call arguments: VARIANTs built from the
// input as a client could send them (any type tag with any D-Bus value,
// arrays with any bounds and element lists, references, nesting) are
// decoded; a decoding either succeeds within the element limit or names a
// D-Bus error, and what it decoded encodes again.
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusServer>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QElapsedTimer>

#include <cstdint>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "platform/dbus/AutomationBus.h"
#include "support/BusWireTypes.h"

using namespace ovra::automation;

namespace {

using TItem = ovra::testwire::TWireItem;
using TBound = ovra::testwire::TWireBound;

class TReader {
 public:
  TReader(const uint8_t* data, size_t size) : D(data), N(size) {}
  uint8_t Byte() { return P < N ? D[P++] : 0; }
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

const quint16 kTags[] = {0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 12, 13, 16, 17, 18, 19, 20, 21, 22, 23, 99};

QVariant Scalar(TReader& r) {
  switch (r.Byte() % 8) {
    case 0: return QVariant(r.Int());
    case 1: return QVariant::fromValue<short>(static_cast<short>(r.Int()));
    case 2: return QVariant(static_cast<double>(r.Int()) / 7.0);
    case 3: return QVariant(QString::number(r.Int()));
    case 4: return QVariant::fromValue(QDBusObjectPath(r.Byte() % 2 ? "/" : "/objects/1"));
    case 5: return QVariant::fromValue<uchar>(r.Byte());
    case 6: return QVariant(static_cast<uint>(r.Int()));
    default: return QVariant(static_cast<qlonglong>(r.Int()));
  }
}

TItem MakeItem(TReader& r, int depth) {
  TItem item;
  const uint8_t kind = r.Byte();
  quint16 vt = kTags[kind % (sizeof kTags / sizeof kTags[0])];
  if (kind & 0x40) vt |= 0x2000;
  if (kind & 0x80 && r.Byte() % 4 == 0) vt |= 0x4000;
  if (!(vt & 0x2000) || depth > 3) {
    item.Vt = vt;
    item.Value = QDBusVariant(Scalar(r));
    return item;
  }
  QList<TBound> bounds;
  const int dims = 1 + r.Byte() % 3;
  for (int d = 0; d < dims; ++d) bounds.push_back({r.Int() % 1000, static_cast<uint>(r.Byte() % 6)});
  QDBusArgument a;
  a.beginStructure();
  a << bounds;
  const int count = r.Byte() % 8;
  switch (r.Byte() % 4) {
    case 0: {
      QList<double> v;
      for (int i = 0; i < count; ++i) v.push_back(r.Int() * 0.5);
      a << v;
      break;
    }
    case 1: {
      QList<int> v;
      for (int i = 0; i < count; ++i) v.push_back(r.Int());
      a << v;
      break;
    }
    case 2: {
      QStringList v;
      for (int i = 0; i < count; ++i) v.push_back(QString::number(r.Int()));
      a << v;
      break;
    }
    default: {
      QList<TItem> v;
      for (int i = 0; i < count; ++i) v.push_back(MakeItem(r, depth + 1));
      a << v;
      break;
    }
  }
  a.endStructure();
  item.Vt = vt;
  item.Value = QDBusVariant(QVariant::fromValue(a));
  return item;
}

// The receiving end of a peer-to-peer bus in this process: the reader gets
// its argument as a call delivers it.
class TReceiver final : public QDBusVirtualObject {
 public:
  QString introspect(const QString&) const override { return {}; }
  bool handleMessage(const QDBusMessage& m, const QDBusConnection& c) override {
    std::vector<TVariant> args;
    std::string error;
    const size_t limit = 64;
    const bool ok = m.signature() == "a(qv)" && TBusBridge::DecodeArguments(m.arguments().at(0), args, limit, error);
    FUZZ_CHECK(ok || !error.empty() || m.signature() != "a(qv)");
    if (ok) {
      size_t elements = 0;
      for (const auto& v : args) {
        FUZZ_CHECK(!v.IsByRef());
        if (const TSafeArray* a = v.RawArray()) elements += a->ElementCount();
      }
      FUZZ_CHECK(args.size() <= 64);
      FUZZ_CHECK(elements <= limit);
      for (const auto& v : args) FUZZ_CHECK(TBusBridge::EncodeValue(v).isValid());
    }
    c.send(m.createReply());
    ++Handled;
    return true;
  }
  int Handled = 0;
};

struct TPeer {
  TPeer() {
    static int argc = 1;
    static char name[] = "fuzz_automation_args";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
    ovra::testwire::RegisterWireTypes();
    Server = new QDBusServer(QString("unix:tmpdir=") + QString::fromStdString(ovra::fuzz::Scratch()));
    QObject::connect(Server, &QDBusServer::newConnection, [this](const QDBusConnection& c) {
      Incoming = std::make_unique<QDBusConnection>(c);
      Incoming->registerVirtualObject("/", &Receiver, QDBusConnection::SubPath);
    });
    Client = std::make_unique<QDBusConnection>(QDBusConnection::connectToPeer(Server->address(), "fuzz"));
    QElapsedTimer t;
    t.start();
    while (!Incoming && t.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  QDBusServer* Server = nullptr;
  std::unique_ptr<QDBusConnection> Incoming, Client;
  TReceiver Receiver;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TPeer* peer = new TPeer();
  FUZZ_CHECK(peer->Incoming && peer->Client->isConnected());
  TReader r(data, size);
  QList<TItem> items;
  while (r.More() && items.size() < 8) items.push_back(MakeItem(r, 0));
  QDBusMessage m = QDBusMessage::createMethodCall("", "/args", "fuzz.Args", "Decode");
  m << QVariant::fromValue(items);
  const int before = peer->Receiver.Handled;
  peer->Client->asyncCall(m, 10000);
  QElapsedTimer t;
  t.start();
  while (peer->Receiver.Handled == before && t.elapsed() < 10000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  FUZZ_CHECK(peer->Receiver.Handled == before + 1);
  return 0;
}

void OvraFuzzWriteSeeds(const std::string& folder) {
  const std::vector<std::string> seeds = {
      std::string("\x03\x00\x00\x00\x07", 5),
      std::string("\x45\x01\x00\x00\x00\x01\x03\x04\x00", 9),
      std::string("\x4c\x02\x00\x00\x00\x00\x02\x00\x00\x00\x00\x02\x02\x03\x03\x00\x00\x00\x01", 19),
  };
  for (size_t i = 0; i < seeds.size(); ++i) ovra::fuzz::WriteSeed(folder, "seed" + std::to_string(i), seeds[i]);
}
