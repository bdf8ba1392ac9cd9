// The soft-key bars: what fits, separators, the "Trigger Event" key, hover
// and hints, swipes against clicks, widths and heights; driven by mouse
// events on offscreen widgets.
#include <QCoreApplication>
#include <QDir>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "display/GuiTestSupport.h"
#include "display/SoftKeyBars.h"
#include "display/SoftKeyHints.h"
#include "display/ViewPropertiesDM.h"
#include "platform/qt/Fonts.h"

namespace {

// Drives soft-key bars with synthetic mouse events and checks the rectangles, hover index, hints
// and clicks that result. A test sizes and shows a bar and calls RepaintNow before it reads any
// key's Rect, because the checks rely on the layout left by a paint. Mouse positions are then
// derived from those rectangles. The fixture puts its own view properties and hint callbacks in
// the global slots, so hints land in a list instead of on the screen, and restores the slots
// afterwards.
void SaveGrab(const QImage& img, const char* name) {
  const QString dir = QCoreApplication::applicationDirPath() + "/grabs";
  QDir().mkpath(dir);
  img.save(dir + "/" + name + ".png");
}

// ViewProperties and SoftKeyHints are globals shared with other tests in the process, so whatever
// SetUp replaces here TearDown has to put back.
class SoftKeyBars : public ovra::test::GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    saved_ = ViewProperties;
    vp_ = std::make_unique<TViewProperties>();
    ViewProperties = vp_.get();
    savedHints_ = SoftKeyHints;
    // Both callbacks capture this, so they must not stay in the global after the fixture is gone.
    SoftKeyHints.ShowHintAt = [this](const std::string& t, bool left, QPoint a, bool below) {
      hints_.push_back({t, left, a, below});
    };
    SoftKeyHints.HideHint = [this] { ++hides_; };
  }
  // The globals are restored while vp_ is still alive; it is freed only with the fixture, so
  // ViewProperties never points at a deleted object.
  void TearDown() override {
    SoftKeyHints = savedHints_;
    ViewProperties = saved_;
    GuiTest::TearDown();
  }
  // Sends a mouse event to the bar's paint box.
  static void Mouse(TSoftKeyBar& bar, QEvent::Type type, int x, int y, Qt::MouseButtons buttons) {
    // Events go to the paint box inside the bar, so x and y are in its coordinates, the same ones
    // the key rectangles use.
    QWidget* box = bar.PaintBox;
    // Qt wants the button that caused the event, which a move does not have, and separately the
    // buttons held after it. That is why a release is sent with buttons set to NoButton.
    QMouseEvent e(type, QPointF(x, y), QPointF(box->mapToGlobal(QPoint(x, y))),
                  type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
    // sendEvent delivers before it returns, so the event may live on the stack and a test can
    // check the outcome on the next line.
    QCoreApplication::sendEvent(box, &e);
  }
  // Moves in five steps as a real pointer would. Multiplying before dividing makes the last step
  // land exactly on x0 + dx: for 25 the offsets are 5, 10, 15, 20, 25.
  static void Drag(TSoftKeyBar& bar, int x0, int y, int dx) {
    Mouse(bar, QEvent::MouseButtonPress, x0, y, Qt::LeftButton);
    for (int step = 1; step <= 5; ++step) Mouse(bar, QEvent::MouseMove, x0 + dx * step / 5, y, Qt::LeftButton);
    Mouse(bar, QEvent::MouseButtonRelease, x0 + dx, y, Qt::NoButton);
  }
  struct Hint {
    std::string text;
    bool left;
    QPoint anchor;
    bool below;
  };
  // Grows through the whole test and is not cleared between bars, so indexes into it depend on the
  // order of the moves.
  std::vector<Hint> hints_;
  int hides_ = 0;
  TViewProperties* saved_ = nullptr;
  std::unique_ptr<TViewProperties> vp_;
  TSoftKeyHints savedHints_;
};

TEST_F(SoftKeyBars, TopBarShowsOnlyTheKeysThatFitWithSeparators) {
  const int H = vp_->ButtonHeight;
  TTopPanel bar;
  // Keys start at 4 and repeat every H + 2. The fifth ends at 5H + 12, inside the width of 5H +
  // 20; a sixth would end at 6H + 14.
  bar.resize(5 * (H + 2) + 10, H + 16);
  bar.show();
  bar.RepaintNow();
  SaveGrab(bar.PaintBox->BackBuffer(), "topbar_short");
  for (int i = 0; i < TTopPanel::KeyCount; ++i) {
    const TRect r = bar.Buttons[i]->Rect;
    if (i < 5) {
      // Right and Bottom are exclusive, so each key is H pixels square with two free pixels before
      // the next one.
      EXPECT_EQ(r, (TRect{i * (H + 2) + 4, 4, i * (H + 2) + H + 4, H + 4})) << i;
    } else {
      EXPECT_TRUE(r.IsEmpty()) << i;
    }
  }
  // Separators two pixels left of keys 2 and 3 (and none before key 1).
  const QImage& img = bar.PaintBox->BackBuffer();
  // The keys begin at column and row 4, so pixel (1, 1) shows plain background.
  const QRgb bg = img.pixel(1, 1);
  EXPECT_NE(img.pixel(bar.Buttons[2]->Rect.Left - 2, 10), bg);
  EXPECT_NE(img.pixel(bar.Buttons[3]->Rect.Left - 2, 10), bg);
  EXPECT_EQ(img.pixel(bar.Buttons[1]->Rect.Left - 2, 10), bg);
  // A key without a rectangle cannot be hovered: the pointer beyond the last key.
  Mouse(bar, QEvent::MouseMove, 5 * (H + 2) + 8, 10, Qt::NoButton);
  // The point is four pixels past where key 5 would start, so it would hit that key if it had a
  // rectangle.
  EXPECT_EQ(bar.HoverIndex, -1);
  bar.resize(TTopPanel::KeyCount * (H + 2) + 10, H + 16);
  bar.RepaintNow();
  SaveGrab(bar.PaintBox->BackBuffer(), "topbar_full");
  EXPECT_FALSE(bar.Buttons[13]->Rect.IsEmpty());
}

TEST_F(SoftKeyBars, TopBarHintsBelowTheKeyAndClickOnRelease) {
  const int H = vp_->ButtonHeight;
  TTopPanel bar;
  bar.resize(TTopPanel::KeyCount * (H + 2) + 10, H + 16);
  bar.show();
  bar.RepaintNow();
  std::vector<int> clicks;
  // HoverIndex is read inside the callback because it is already back at -1 once the release has
  // been handled.
  bar.OnButtonClick = [&](TSoftKeyBar* s) { clicks.push_back(s->HoverIndex); };
  const TRect r1 = bar.Buttons[1]->Rect;
  Mouse(bar, QEvent::MouseMove, r1.Left + 3, r1.Top + 3, Qt::NoButton);
  EXPECT_EQ(bar.HoverIndex, 1);
  EXPECT_TRUE(bar.Buttons[1]->Hover);
  ASSERT_EQ(hints_.size(), 1u);
  EXPECT_EQ(hints_[0].text, "Save State");
  const QPoint origin = bar.PaintBox->mapToGlobal(QPoint(0, 0));
  EXPECT_EQ(hints_[0].anchor, origin + QPoint(r1.Left, r1.Bottom + 1));
  EXPECT_TRUE(hints_[0].left);
  EXPECT_TRUE(hints_[0].below);
  // The last key's balloon ends at its right edge.
  const TRect r13 = bar.Buttons[13]->Rect;
  Mouse(bar, QEvent::MouseMove, r13.Left + 3, r13.Top + 3, Qt::NoButton);
  EXPECT_FALSE(hints_.back().left);
  EXPECT_EQ(hints_.back().anchor, origin + QPoint(r13.Right, r13.Bottom + 1));
  Mouse(bar, QEvent::MouseButtonPress, r13.Left + 3, r13.Top + 3, Qt::LeftButton);
  Mouse(bar, QEvent::MouseButtonRelease, r13.Left + 3, r13.Top + 3, Qt::NoButton);
  EXPECT_EQ(clicks, std::vector<int>{13});
  EXPECT_EQ(bar.HoverIndex, -1);
  // Releasing outside every key fires nothing.
  Mouse(bar, QEvent::MouseMove, r13.Right + 20, 2, Qt::NoButton);
  // Row 2 is above the keys, which start at row 4, so the point misses them vertically as well.
  Mouse(bar, QEvent::MouseButtonPress, r13.Right + 20, 2, Qt::LeftButton);
  Mouse(bar, QEvent::MouseButtonRelease, r13.Right + 20, 2, Qt::NoButton);
  EXPECT_EQ(clicks.size(), 1u);
  // Leaving clears the hover and hides the balloon.
  const int hidesBefore = hides_;
  Mouse(bar, QEvent::MouseMove, r1.Left + 3, r1.Top + 3, Qt::NoButton);
  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(bar.PaintBox, &leave);
  EXPECT_FALSE(bar.Buttons[1]->Hover);
  // Compared with the count taken before, since earlier moves may have hidden a balloon too.
  EXPECT_GT(hides_, hidesBefore);
}

TEST_F(SoftKeyBars, TopBarPaintsNothingAndHasNoHeightWhileHidden) {
  EXPECT_EQ(GetTopPanelHeight(), vp_->ButtonHeight + 16);
  // The bar widget is still shown and painted below, so the empty rectangles come from this
  // setting and not from a hidden widget.
  vp_->SetTopPanelVisible(false);
  EXPECT_EQ(GetTopPanelHeight(), 0);
  TTopPanel bar;
  bar.resize(300, 60);
  bar.show();
  bar.RepaintNow();
  for (const auto& b : bar.Buttons) EXPECT_TRUE(b->Rect.IsEmpty());
}

TEST_F(SoftKeyBars, SwipeBeyondTwentyPixelsExpandsOrCollapsesWithoutAClick) {
  // The two sides mirror each other: a swipe to the right expands the left bar and collapses the
  // right one. A drag of 15 stays under the threshold and counts as a click on the key; one of 25
  // changes the state and must not click it.
  struct Case {
    bool left;
    bool startExpanded;
    int dx;
    bool expanded;
    int clicksOnKey;
  } cases[] = {
      {true, false, 25, true, 0},   {true, true, -25, false, 0}, {true, false, 15, false, 1},
      {false, true, 25, false, 0},  {false, false, -25, true, 0}, {false, true, -15, true, 1},
  };
  const int H = vp_->ButtonHeight;
  for (const auto& c : cases) {
    std::unique_ptr<TSideKeyBar> bar;
    if (c.left)
      bar = std::make_unique<TLeftPanel>();
    else
      bar = std::make_unique<TRightPanel>();
    bar->Expanded = c.startExpanded;
    bar->resize(200, 9 * (H + 2) + 10);
    bar->show();
    bar->RepaintNow();
    std::vector<int> clicks;
    bar->OnButtonClick = [&](TSoftKeyBar* s) { clicks.push_back(s->HoverIndex); };
    const TRect r = bar->Buttons[1]->Rect;
    const int x0 = (r.Left + r.Right) / 2;
    // Puts the hover on key 1 before the press, so a short drag has a key to click.
    Mouse(*bar, QEvent::MouseMove, x0, r.Top + 5, Qt::NoButton);
    Drag(*bar, x0, r.Top + 5, c.dx);
    EXPECT_EQ(bar->Expanded, c.expanded) << c.left << " " << c.dx;
    const int onKey = static_cast<int>(std::count(clicks.begin(), clicks.end(), 1));
    EXPECT_EQ(onKey, c.clicksOnKey) << c.left << " " << c.dx;
    // The swipe calls OnButtonClick once with HoverIndex at -1, which lets a handler tell it from
    // a key.
    if (c.expanded != c.startExpanded) { EXPECT_EQ(clicks, std::vector<int>{-1}); }  // the change is reported
  }
}

// A key tapped twice quickly: the window system gives the second press as
// the double click alone (press, release, double click, release, without a
// move between), and each tap is a click of the key.
TEST_F(SoftKeyBars, AKeyTappedTwiceQuicklyClicksTwice) {
  const int H = vp_->ButtonHeight;
  for (int kind = 0; kind < 3; ++kind) {
    std::unique_ptr<TSoftKeyBar> bar;
    if (kind == 0)
      bar = std::make_unique<TTopPanel>();
    else if (kind == 1)
      bar = std::make_unique<TLeftPanel>();
    else
      bar = std::make_unique<TRightPanel>();
    if (kind == 0)
      bar->resize(TTopPanel::KeyCount * (H + 2) + 10, H + 16);
    else
      bar->resize(200, 9 * (H + 2) + 10);
    bar->show();
    bar->RepaintNow();
    std::vector<int> clicks;
    bar->OnButtonClick = [&](TSoftKeyBar* s) { clicks.push_back(s->HoverIndex); };
    const TRect r = bar->Buttons[1]->Rect;
    const int x = (r.Left + r.Right) / 2, y = (r.Top + r.Bottom) / 2;
    Mouse(*bar, QEvent::MouseMove, x, y, Qt::NoButton);
    Mouse(*bar, QEvent::MouseButtonPress, x, y, Qt::LeftButton);
    Mouse(*bar, QEvent::MouseButtonRelease, x, y, Qt::NoButton);
    // No move precedes the second tap, so its own events have to find key 1 again even if the
    // first release cleared the hover.
    Mouse(*bar, QEvent::MouseButtonDblClick, x, y, Qt::LeftButton);
    Mouse(*bar, QEvent::MouseButtonRelease, x, y, Qt::NoButton);
    EXPECT_EQ(clicks, (std::vector<int>{1, 1})) << "bar " << kind;
  }
}

TEST_F(SoftKeyBars, SideBarWidthsAndHintsOnlyWhileCollapsed) {
  const int H = vp_->ButtonHeight;
  TRightPanel bar;
  const int expanded = bar.GetPanelWidth();
  QFont f = vp_->GetButtonFont();
  // The expanded width comes from a fixed sample text in the button font, not from the captions of
  // the keys.
  EXPECT_EQ(expanded, H + ovra::platform::TextWidth(f, "HHHHhhhhhhhhh") + vp_->Gap + 8);
  bar.resize(expanded, 9 * (H + 2) + 10);
  bar.show();
  bar.RepaintNow();
  SaveGrab(bar.PaintBox->BackBuffer(), "rightbar_expanded");
  const TRect r = bar.Buttons[0]->Rect;
  Mouse(bar, QEvent::MouseMove, r.Left + 5, r.Top + 5, Qt::NoButton);
  EXPECT_EQ(bar.HoverIndex, 0);
  // The key is hovered, as the index shows, yet an expanded bar asks for no hint.
  EXPECT_TRUE(hints_.empty());
  bar.SetExpanded(false);
  EXPECT_EQ(bar.GetPanelWidth(), H + 8);
  bar.resize(H + 8, bar.height());
  bar.RepaintNow();
  SaveGrab(bar.PaintBox->BackBuffer(), "rightbar_collapsed");
  const TRect c = bar.Buttons[2]->Rect;
  Mouse(bar, QEvent::MouseMove, c.Left + 5, c.Top + 5, Qt::NoButton);
  ASSERT_EQ(hints_.size(), 1u);
  EXPECT_EQ(hints_[0].text, "Scale");
  EXPECT_FALSE(hints_[0].left);
  EXPECT_FALSE(hints_[0].below);
  // With left false the anchor is where the balloon ends, so it lies to the left of the key, level
  // with its top. The left bar below mirrors this from the key's right edge.
  EXPECT_EQ(hints_[0].anchor, bar.PaintBox->mapToGlobal(QPoint(c.Left, c.Top)));
  TLeftPanel left;
  left.SetExpanded(false);
  left.resize(H + 8, 7 * (H + 2) + 10);
  left.show();
  left.RepaintNow();
  const TRect l = left.Buttons[0]->Rect;
  Mouse(left, QEvent::MouseMove, l.Left + 5, l.Top + 5, Qt::NoButton);
  ASSERT_EQ(hints_.size(), 2u);
  EXPECT_TRUE(hints_[1].left);
  EXPECT_EQ(hints_[1].anchor, left.PaintBox->mapToGlobal(QPoint(l.Right, l.Top)));
}

TEST_F(SoftKeyBars, TriggerEventKeyOnlyInItsTriggerStatesAndItsPlaceStaysFree) {
  const int H = vp_->ButtonHeight;
  for (bool shown : {false, true}) {
    TRightPanel bar;
    // Set before the repaint, which is when the key gets its rectangle or is left without one.
    bar.IsTriggerEventShown = [shown] { return shown; };
    bar.resize(200, 9 * (H + 2) + 10);
    bar.show();
    bar.RepaintNow();
    EXPECT_EQ(bar.Buttons[TRightPanel::TriggerEventKey]->Rect.IsEmpty(), !shown);
    // The same top is expected whether or not the trigger key is shown: rows follow the key index
    // and do not close up.
    EXPECT_EQ(bar.Buttons[7]->Rect.Top, 4 + 7 * (H + 2));
  }
  // A short bar shows only the keys that fit.
  TLeftPanel left;
  // The height is 3H + 10. Key 2 ends at 3H + 8 and fits; key 3 would end at 4H + 10.
  left.resize(200, 3 * (H + 2) + 4);
  left.show();
  left.RepaintNow();
  EXPECT_FALSE(left.Buttons[2]->Rect.IsEmpty());
  EXPECT_TRUE(left.Buttons[3]->Rect.IsEmpty());
}

}  // namespace
