/*
 * Checks a pump that waits a limited number of milliseconds for Qt events, returning true when it
 * processed some and false when the time ran out. Each test queues work on its own thread and then
 * pumps there, so the captured locals need no locking. The long 20-second limits are paired with
 * 5-second bounds to show that an event ends the wait.
 */
#include "platform/qt/QtEventPump.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QTimer>

#include <chrono>

#include <gtest/gtest.h>

#include "platform/Clock.h"

namespace {

using namespace ovra::platform;

// One application object for the whole test program (Qt allows one).
void EnsureApplication() {
  if (QCoreApplication::instance()) return;
  static int argc = 1;
  static char name[] = "test_platform";
  static char* argv[] = {name, nullptr};
  static QCoreApplication* app = new QCoreApplication(argc, argv);
  (void)app;
}

class QtEventPumpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureApplication();
    // Leave nothing pending from earlier tests.
    QCoreApplication::processEvents();
  }
};

TEST_F(QtEventPumpTest, PostedEventArrivesAndIsProcessed) {
  int runs = 0;
  QMetaObject::invokeMethod(QCoreApplication::instance(), [&] { ++runs; }, Qt::QueuedConnection);
  QMetaObject::invokeMethod(QCoreApplication::instance(), [&] { ++runs; }, Qt::QueuedConnection);
  auto before = std::chrono::steady_clock::now();
  // Both queued calls must run within this one pump, not one per call.
  EXPECT_TRUE(QtPumpEvents(20000));
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
  EXPECT_EQ(runs, 2);
}

TEST_F(QtEventPumpTest, TimesOutWhenNothingArrives) {
  auto before = std::chrono::steady_clock::now();
  EXPECT_FALSE(QtPumpEvents(15));
  // The bound is 10 ms for a 15 ms wait, to allow for coarse timers.
  EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(10));
  // A limit of zero with nothing pending also gives false.
  EXPECT_FALSE(QtPumpEvents(0));
}

TEST_F(QtEventPumpTest, TimerEventEndsTheWaitEarly) {
  bool fired = false;
  QTimer::singleShot(5, [&] { fired = true; });
  auto before = std::chrono::steady_clock::now();
  bool input = false;
  // Other sources may wake the loop first; the timer comes within the wait.
  for (int i = 0; i < 100 && !fired; ++i) input = QtPumpEvents(20000);
  // input holds the result of the last pump only, the one during which the timer fired.
  EXPECT_TRUE(input);
  EXPECT_TRUE(fired);
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
}

TEST_F(QtEventPumpTest, InstalledAsTheProcessPump) {
  ScopedEventPump keep{EventPumpHook()};
  InstallQtEventPump();
  int runs = 0;
  QMetaObject::invokeMethod(QCoreApplication::instance(), [&] { ++runs; }, Qt::QueuedConnection);
  // Goes through the general entry point, so the queued call runs only if the installed pump
  // reaches Qt's loop.
  EXPECT_TRUE(PumpEvents(20000));
  EXPECT_EQ(runs, 1);
}

}  // namespace
