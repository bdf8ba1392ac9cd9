// The hint balloon (size and tip by placement, 3 s on the program's clock,
// never activated) and the splash that never shows.
#include <QCoreApplication>
#include <QDir>
#include <QPointer>

#include <gtest/gtest.h>

#include <memory>

#include "app/HintUnit.h"
#include "display/GuiTestSupport.h"
#include "display/SoftKeyHints.h"
#include "display/ViewPropertiesDM.h"
#include "platform/qt/Fonts.h"

namespace {

using namespace ovra::platform;

// Checks the balloon's geometry, its restartable timeout and the service it offers while it
// exists, then the splash's removal of itself. The fixture puts a fresh TViewProperties behind the
// global pointer, so sizes do not depend on another test's settings. Time moves only by hand: a
// test advances the clock, then fires the due timers.
class Hint : public ovra::test::GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    saved_ = ViewProperties;
    vp_ = std::make_unique<TViewProperties>();
    ViewProperties = vp_.get();
  }
  void TearDown() override {
    // The global is put back while vp_ still exists, so it never points to a deleted object.
    ViewProperties = saved_;
    GuiTest::TearDown();
  }
  TViewProperties* saved_ = nullptr;
  std::unique_ptr<TViewProperties> vp_;
};

TEST_F(Hint, SizeAndPlaceByPlacement) {
  THintFrm hint;
  const QFont f = vp_->GetButtonFont();
  const int h = TextHeight(f), BH = vp_->ButtonHeight, G = vp_->Gap;
  const int w = TextWidth(f, "Stimulus");
  // The tip adds h to the height when below is set, otherwise to the width. With w = 50, G = 4, BH
  // = 30 and h = 15, the first case is 58 by 45 at x = 300, and the second starts at x = 242.
  struct Case {
    bool left, below;
    QRect want;
  } cases[] = {
      {true, true, QRect(300, 200, w + 2 * G, BH + h)},
      {false, true, QRect(300 - (w + 2 * G), 200, w + 2 * G, BH + h)},
      {true, false, QRect(300, 200, w + 2 * G + h, BH)},
      {false, false, QRect(300 - (w + 2 * G + h), 200, w + 2 * G + h, BH)},
  };
  int n = 0;
  for (const auto& c : cases) {
    hint.ShowHintAt("Stimulus", c.left, QPoint(300, 200), c.below);
    EXPECT_EQ(hint.geometry(), c.want) << c.left << c.below;
    // QRect::right() is x + width - 1, hence the + 1: 242 + 58 - 1 = 299.
    if (!c.left) { EXPECT_EQ(hint.geometry().right() + 1, 300); }  // right edge exactly at the anchor
    const QRegion region = hint.BalloonRegion();
    if (c.below) {
      // The tip on top, at the key's side; the corner beside it is cut.
      const int tipX = c.left ? BH / 2 : hint.width() - BH / 2;
      EXPECT_TRUE(region.contains(QPoint(tipX, 1)));
      EXPECT_FALSE(region.contains(QPoint(c.left ? hint.width() - 2 : 1, 1)));
    } else {
      const int tipX = c.left ? 1 : hint.width() - 3;
      EXPECT_TRUE(region.contains(QPoint(tipX, BH / 2)));
      EXPECT_FALSE(region.contains(QPoint(tipX, 0)));
    }
    const QString dir = QCoreApplication::applicationDirPath() + "/grabs";
    QDir().mkpath(dir);
    // The pictures are written but not compared; n gives each case its own file, hint_0 to hint_3.
    hint.grab().toImage().save(dir + QString("/hint_%1.png").arg(n++));
  }
}

TEST_F(Hint, HidesThreeSecondsAfterTheLastShowAndNeverTakesTheFocus) {
  QWidget other;
  other.show();
  QApplication::setActiveWindow(&other);
  THintFrm hint;
  ASSERT_TRUE(SoftKeyHints.ShowHintAt);
  SoftKeyHints.ShowHintAt("Trigger", true, QPoint(10, 10), false);
  EXPECT_TRUE(hint.isVisible());
  EXPECT_TRUE(hint.testAttribute(Qt::WA_ShowWithoutActivating));
  EXPECT_NE(QApplication::activeWindow(), &hint);
  Clock.AdvanceMs(2000);
  FireDueTimers();
  SoftKeyHints.ShowHintAt("Scale", true, QPoint(10, 60), false);  // restarts the 3 s
  Clock.AdvanceMs(2000);
  FireDueTimers();
  EXPECT_TRUE(hint.isVisible());
  EXPECT_EQ(hint.Text(), "Scale");
  // At the check above, 4000 ms had passed since the first show but 2000 since the second; this
  // step reaches 3000.
  Clock.AdvanceMs(1000);
  FireDueTimers();
  EXPECT_FALSE(hint.isVisible());
  SoftKeyHints.ShowHintAt("Scale", true, QPoint(10, 60), false);
  SoftKeyHints.HideHint();
  EXPECT_FALSE(hint.isVisible());
  // Hiding by hand must stop the timer as well.
  EXPECT_FALSE(hint.WaitTimer.Enabled());
}

TEST_F(Hint, ServiceIsRemovedWithTheBalloon) {
  { THintFrm hint; }
  EXPECT_FALSE(SoftKeyHints.ShowHintAt);
  EXPECT_FALSE(SoftKeyHints.HideHint);
}

TEST_F(Hint, SplashNeverReachesTheScreenAndGoesAfterTenMilliseconds) {
  std::unique_ptr<IAppModule> module = MakeIntro();
  TForm* splash = FindForm("TIntro");
  ASSERT_NE(splash, nullptr);
  QPointer<TForm> guard(splash);
  EXPECT_TRUE(splash->testAttribute(Qt::WA_DontShowOnScreen));
  EXPECT_EQ(splash->size(), QSize(0, 0));
  Clock.AdvanceMs(10);
  FireDueTimers();
  // No event loop runs here, so the posted deletion is delivered explicitly; guard turns null once
  // the form is destroyed.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(guard.isNull());
  module.reset();  // nothing left to delete twice
}

}  // namespace
