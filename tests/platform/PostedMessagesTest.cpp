// Posted messages from worker threads to a receiver on the GUI thread, and
// device notifications delivered there.
#include "platform/qt/PostedMessages.h"

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/DevicePresence.h"
#include "platform/GuiThread.h"
#include "platform/qt/QtGuiThread.h"

namespace {

using namespace ovra::platform;

// Qt allows one QCoreApplication per process, so an existing one is kept. The application refers
// to argc and argv for as long as it lives, which is why they are static.
void EnsureApp() {
  if (QCoreApplication::instance()) return;
  static int argc = 1;
  static char name[] = "test_platform";
  static char* argv[] = {name, nullptr};
  new QCoreApplication(argc, argv);
}

// Runs the calling thread's event loop until pred holds or about 30 seconds have passed. pred is
// tested first, so a condition already met returns true without processing an event.
template <class F>
bool PumpUntil(F pred) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

class PostedMessagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureApp();
    // Installed before each test of the fixture, since the DevicePresence test below sets the
    // poster to null.
    ASSERT_TRUE(InstallQtGuiPoster());
    // Runs whatever earlier tests left queued, so that it cannot mix with this test's messages.
    QCoreApplication::processEvents();
  }
};

TEST_F(PostedMessagesTest, MessagesFromWorkersArriveInOrderOnTheGuiThread) {
  std::vector<std::pair<uint32_t, uintptr_t>> got;
  bool onGui = true;
  TMessageWindow window([&](uint32_t msg, uintptr_t w, intptr_t l) -> intptr_t {
    // Once false, onGui stays false, so a single delivery on another thread fails the check at the
    // end.
    onGui = onGui && QThread::currentThread() == QCoreApplication::instance()->thread();
    got.emplace_back(msg, w);
    EXPECT_EQ(l, 42);
    return 1;
  });
  TWindowRef ref = window.Ref();
  std::thread worker([ref] {
    // Even i posts 1667 and odd i 1665, so two message numbers alternate. i itself travels as the
    // second value and shows the order of arrival.
    for (uintptr_t i = 0; i < 100; ++i) EXPECT_TRUE(ref.PostMessage(i % 2 ? 1665 : 1667, i, 42));
  });
  // All 100 posts are made before the first is delivered, as this thread processes no events until
  // PumpUntil.
  worker.join();
  ASSERT_TRUE(PumpUntil([&] { return got.size() == 100; }));
  EXPECT_TRUE(onGui);
  for (uintptr_t i = 0; i < 100; ++i) EXPECT_EQ(got[i].second, i);
}

TEST_F(PostedMessagesTest, NothingIsDeliveredAfterTheReceiverIsGone) {
  std::atomic<int> delivered{0};
  auto window = std::make_unique<TMessageWindow>([&](uint32_t, uintptr_t, intptr_t) -> intptr_t {
    ++delivered;
    return 1;
  });
  TWindowRef ref = window->Ref();
  std::atomic<bool> stop{false};
  std::atomic<int> accepted{0};
  std::thread worker([&] {
    while (!stop) {
      if (ref.PostMessage(1667, 1, 0)) ++accepted;
    }
  });
  while (accepted < 1000) std::this_thread::yield();
  window.reset();  // with messages still queued and more being posted
  // This thread has run no event loop since the window was made, so the count must still be 0
  // although at least 1000 messages were accepted.
  const int atEnd = delivered;
  stop = true;
  worker.join();
  EXPECT_FALSE(ref.PostMessage(1667, 1, 0));
  EXPECT_FALSE(ref.Alive());
  // Gives messages left in the queue a chance to run; one that reached the handler would raise
  // delivered above atEnd.
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
  EXPECT_EQ(delivered.load(), atEnd);
  EXPECT_EQ(atEnd, 0);  // none was processed before the receiver went
  EXPECT_FALSE(TWindowRef().PostMessage(1, 0, 0));
}

TEST_F(PostedMessagesTest, DeviceEventsReachLiveSubscriptionsOnly) {
  std::vector<std::string> a, b;
  // Held by pointer so that subB's handler can end this subscription in the middle of the
  // deliveries.
  auto subA = std::make_unique<TDeviceEventSubscription>([&](TDeviceEvent e, const std::string& n) {
    if (e == TDeviceEvent::Arrival) a.push_back(n);
  });
  TDeviceEventSubscription subB([&](TDeviceEvent e, const std::string& n) {
    if (e == TDeviceEvent::Removal) b.push_back(n);
    if (e == TDeviceEvent::Suspend) subA.reset();  // a handler may drop another
  });
  std::thread t([] {
    NotifyDeviceEvent(TDeviceEvent::Arrival, "Ezusb-1");
    NotifyDeviceEvent(TDeviceEvent::Removal, "Ezusb-1");
    NotifyDeviceEvent(TDeviceEvent::Suspend);
    // Comes after Suspend has dropped subA, so "Ezusb-2" must not appear in a.
    NotifyDeviceEvent(TDeviceEvent::Arrival, "Ezusb-2");
  });
  t.join();
  ASSERT_TRUE(PumpUntil([&] { return b.size() == 1 && !subA; }));
  // The wait can end before the last arrival is handled; this pass lets it through before a is
  // checked.
  QCoreApplication::processEvents();
  EXPECT_EQ(a, std::vector<std::string>{"Ezusb-1"});
  EXPECT_EQ(b, std::vector<std::string>{"Ezusb-1"});
}

TEST(DevicePresence, EventsWaitForProcessingWithoutAnEventLoop) {
  // With no poster, an event stays queued until ProcessDeviceEvents is called, which runs the
  // handlers and here returns 1 for one event.
  SetGuiPoster(nullptr);
  std::vector<TDeviceEvent> seen;
  TDeviceEventSubscription sub([&](TDeviceEvent e, const std::string&) { seen.push_back(e); });
  NotifyDeviceEvent(TDeviceEvent::Resume);
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(ProcessDeviceEvents(), 1);
  EXPECT_EQ(seen, std::vector<TDeviceEvent>{TDeviceEvent::Resume});
  // Starts non-empty to show that a failed query clears the list instead of leaving old ids in it.
  std::vector<std::string> ids{"x"};
  SetDevicePresenceSource(nullptr);
  EXPECT_FALSE(GetPresentHardwareIds(ids));
  EXPECT_TRUE(ids.empty());
  // Puts the poster back for later tests if there is an application.
  if (QCoreApplication::instance()) InstallQtGuiPoster();
}

}  // namespace
