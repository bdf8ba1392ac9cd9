// A bus connection served by the event loop of the thread that opened it,
// on a private bus (dbus-daemon) with a Qt D-Bus client in the same
// process: calls are answered on that thread, a handler waiting in a
// nested loop lets later calls through, the connection may be closed from
// inside its own handler, a bus that goes away ends the connection but
// not the program, and texts that are not UTF-8 travel with their bad
// bytes replaced instead of tripping libdbus's checks.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/dbus/AutomationBus.h"
#include "platform/dbus/BusConnection.h"
#include "support/MissingDependency.h"
#include "support/PrivateBus.h"
#include "support/SleepHookClock.h"

using namespace ovra::automation;

namespace {

void EnsureApplication() {
  static int argc = 1;
  static char name[] = "test_platform_dbus";
  static char* argv[] = {name, nullptr};
  if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
}

// Runs the loop until done() holds or the time is up.
bool RunUntil(const std::function<bool()>& done, int ms = 10000) {
  QEventLoop loop;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (done()) loop.quit();
  });
  poll.start(2);
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  if (!done()) loop.exec();
  return done();
}

void ReplyText(TBusConnection& bus, DBusMessage* m, const std::string& text) {
  TBusMessage r = TBusMessage::Adopt(dbus_message_new_method_return(m));
  const char* p = text.c_str();
  dbus_message_append_args(r.Get(), DBUS_TYPE_STRING, &p, DBUS_TYPE_INVALID);
  bus.Send(r.Get());
}

class BusConnection : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureApplication();
    Address = ovra::test::StartPrivateBus(Daemon);
    if (Address.isEmpty()) OVRA_MISSING_DEPENDENCY("no dbus-daemon");
    std::string error;
    Server = TBusConnection::Open(Address.toStdString(), &error);
    ASSERT_TRUE(Server) << error;
    ASSERT_TRUE(Server->RequestName("Test.Served", &error)) << error;
    Client = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(Address, "bus-test-client"));
    ASSERT_TRUE(Client->isConnected());
  }
  void TearDown() override {
    Server.reset();
    Client.reset();
    QDBusConnection::disconnectFromBus("bus-test-client");
    ovra::test::StopPrivateBus(Daemon);
  }
  QDBusPendingCall Send(const QString& member) {
    return Client->asyncCall(QDBusMessage::createMethodCall("Test.Served", "/test", "Test.Served", member), 10000);
  }

  ovra::test::ChildProcess Daemon;
  QString Address;
  std::unique_ptr<TBusConnection> Server;
  std::unique_ptr<QDBusConnection> Client;
};

TEST_F(BusConnection, CallsAreAnsweredOnTheOpeningThreadAndServedWhileAHandlerWaits) {
  std::vector<std::string> order;
  bool released = false, offThread = false;
  Server->SetHandler([&](DBusMessage* m) {
    if (dbus_message_get_type(m) != DBUS_MESSAGE_TYPE_METHOD_CALL) return;
    offThread = offThread || QThread::currentThread() != QCoreApplication::instance()->thread();
    const std::string member = BusText(dbus_message_get_member(m));
    if (member == "Wait") {
      // Waits with the loop running, as a member that pumps events does.
      RunUntil([&] { return released; });
      order.push_back("Wait");
    } else if (member == "Release") {
      released = true;
      order.push_back("Release");
    }
    ReplyText(*Server, m, member);
  });
  QDBusPendingCall wait = Send("Wait");
  QDBusPendingCall release = Send("Release");
  QDBusPendingCall ping = Client->asyncCall(
      QDBusMessage::createMethodCall("Test.Served", "/", "org.freedesktop.DBus.Peer", "Ping"), 10000);
  ASSERT_TRUE(RunUntil([&] { return wait.isFinished() && release.isFinished() && ping.isFinished(); }));
  EXPECT_FALSE(offThread);
  EXPECT_EQ(order, (std::vector<std::string>{"Release", "Wait"}));
  EXPECT_EQ(QDBusMessage(wait.reply()).arguments().value(0).toString(), "Wait");
  EXPECT_EQ(QDBusMessage(release.reply()).arguments().value(0).toString(), "Release");
  EXPECT_EQ(QDBusMessage(ping.reply()).type(), QDBusMessage::ReplyMessage);
}

TEST_F(BusConnection, TheConnectionMayBeClosedFromInsideItsHandler) {
  Server->SetHandler([&](DBusMessage* m) {
    if (dbus_message_get_type(m) != DBUS_MESSAGE_TYPE_METHOD_CALL) return;
    ReplyText(*Server, m, "bye");
    Server.reset();
  });
  QDBusPendingCall bye = Send("Close");
  ASSERT_TRUE(RunUntil([&] { return bye.isFinished(); }));
  EXPECT_EQ(QDBusMessage(bye.reply()).arguments().value(0).toString(), "bye");
  EXPECT_FALSE(Server);
  // The name went with the connection.
  QDBusPendingCall after = Send("Anything");
  ASSERT_TRUE(RunUntil([&] { return after.isFinished(); }));
  EXPECT_EQ(QDBusMessage(after.reply()).type(), QDBusMessage::ErrorMessage);
}

TEST_F(BusConnection, ABusThatGoesAwayEndsTheConnectionNotTheProgram) {
  EXPECT_TRUE(Server->IsConnected());
  EXPECT_FALSE(Server->UniqueName().empty());
  ovra::test::StopPrivateBus(Daemon);
  EXPECT_TRUE(RunUntil([&] { return !Server->IsConnected(); }));
  // Still here; calls on the dead connection fail plainly.
  TBusMessage call = TBusMessage::Adopt(dbus_message_new_method_call("Test.Served", "/test", "Test.Served", "X"));
  EXPECT_FALSE(Server->Send(call.Get()));
  EXPECT_FALSE(Server->Call(call.Get(), 100));
  EXPECT_FALSE(Server->NameHasOwner("Test.Served"));
}

// A name another connection holds is asked for again until it is free, up
// to the bound the caller gives; then the start fails and says so, and the
// name is not left queued for this connection.
TEST_F(BusConnection, ANameHeldByAnotherIsWaitedForWithinTheBound) {
  struct TCase {
    const char* Name;
    int64_t ReleaseAtMs;  // when the holder gives the name back; -1 never
    uint32_t WaitMs;
    bool Owned;
    int64_t MinMs, MaxMs;  // the clock's time spent in Start
    const char* Error;
  };
  const TCase cases[] = {
      {"released during the wait", 1500, 10000, true, 1500, 1600, ""},
      {"held beyond the bound", -1, 3000, false, 3000, 3100, "still held by another program after 3 s"},
      {"no wait asked", 1500, 0, false, 0, 0, "is taken"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::string error;
    ASSERT_TRUE(Server->RequestName("Test.Served", &error)) << error;
    auto next = TBusConnection::Open(Address.toStdString(), &error);
    ASSERT_TRUE(next) << error;
    ovra::test::SleepHookClock clock;
    ovra::platform::ScopedClock scope(&clock);
    clock.AtSleep = [&] {
      if (c.ReleaseAtMs >= 0 && clock.NowNs() >= c.ReleaseAtMs * 1000000) Server->ReleaseName("Test.Served");
    };
    TBusBridge bridge(*next, [](const std::string&, CLSID&) { return false; });
    EXPECT_EQ(bridge.Start({"Test.Served"}, &error, c.WaitMs), c.Owned);
    EXPECT_GE(clock.NowNs(), c.MinMs * 1000000);
    EXPECT_LE(clock.NowNs(), c.MaxMs * 1000000);
    if (!c.Owned) {
      EXPECT_NE(error.find(c.Error), std::string::npos) << error;
    }
    const QString owner = Client->interface()->serviceOwner("Test.Served");
    EXPECT_EQ(owner.toStdString(), c.Owned ? next->UniqueName() : Server->UniqueName());
    // Given up: once the holder lets go, the name is nobody's.
    Server->ReleaseName("Test.Served");
    EXPECT_EQ(Client->interface()->isServiceRegistered("Test.Served").value(), c.Owned);
    bridge.Stop();
  }
}

TEST(BusCodec, TextsThatAreNotUtf8TravelWithTheBadBytesReplaced) {
  TBusMessage m = TBusMessage::Adopt(dbus_message_new_method_call("a.b", "/", "a.b", "c"));
  TSafeArray texts(VT_BSTR, {{0, 2}});
  texts.SetElementAt(0, TVariant::Text("ok"));
  texts.SetElementAt(1, TVariant::Text("x\xff\xfey"));
  ASSERT_TRUE(TBusBridge::EncodeValue(m.Get(), TVariant::Text("caf\xe9")));
  ASSERT_TRUE(TBusBridge::EncodeValue(m.Get(), TVariant::Array(std::move(texts))));
  // Written to the wire and read back as a receiver would.
  dbus_message_set_serial(m.Get(), 1);
  char* wire = nullptr;
  int length = 0;
  ASSERT_TRUE(dbus_message_marshal(m.Get(), &wire, &length));
  DBusError error;
  dbus_error_init(&error);
  TBusMessage back = TBusMessage::Adopt(dbus_message_demarshal(wire, length, &error));
  dbus_free(wire);
  ASSERT_TRUE(back) << (error.message ? error.message : "");
  EXPECT_EQ(BusText(dbus_message_get_signature(back.Get())), "(qv)(qv)");
  DBusMessageIter it, item, value;
  ASSERT_TRUE(dbus_message_iter_init(back.Get(), &it));
  dbus_message_iter_recurse(&it, &item);
  dbus_message_iter_next(&item);
  dbus_message_iter_recurse(&item, &value);
  const char* text = nullptr;
  dbus_message_iter_get_basic(&value, &text);
  EXPECT_EQ(std::string(text), "caf\xef\xbf\xbd");
}

}  // namespace
