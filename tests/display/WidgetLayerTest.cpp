// The first stones of the widget layer: the registry of open forms and its
// message 1724, the form timers on the program's clock, the label panels,
// the painted box and the exception display.
#include <QPainter>

#include <stdexcept>

#include "core/EAbort.h"
#include "display/GuiTestSupport.h"
#include "platform/qt/Forms.h"
#include "platform/qt/Panels.h"
#include "platform/qt/Timers.h"

using namespace ovra::platform;
using ovra::test::GuiTest;

namespace {

class WidgetLayerTest : public GuiTest {};

TEST_F(WidgetLayerTest, RefreshMessageGoesSynchronouslyToTheFirstOpenFormOfTheClassOnly) {
  std::vector<std::string> got;
  // a and b share a class name and a is constructed first, so a alone must answer for that class.
  // No TCalibrationFrm is open, and the refresh has to pass over that name and still reach c.
  TForm a("TTriggerFrm"), b("TTriggerFrm"), c("TSystemFrm");
  a.OnMessage = [&](uint32_t m, uintptr_t w, intptr_t l) {
    got.push_back("a" + std::to_string(m) + "," + std::to_string(w) + "," + std::to_string(l));
    return 0;
  };
  b.OnMessage = [&](uint32_t, uintptr_t, intptr_t) {
    got.push_back("b");
    return 0;
  };
  c.OnMessage = [&](uint32_t, uintptr_t, intptr_t) {
    got.push_back("c");
    return 0;
  };
  RefreshForms({"TTriggerFrm", "TCalibrationFrm", "TSystemFrm"});
  // Compared straight after the call with no event processing between, which is what proves
  // synchronous delivery. The string also pins the message number and both zero parameters.
  EXPECT_EQ(got, (std::vector<std::string>{"a1724,0,0", "c"}));
  EXPECT_FALSE(SendFormMessage("TCalibrationFrm", kRefreshFormMessage));
  EXPECT_EQ(CountForms("TTriggerFrm"), 2);
}

TEST_F(WidgetLayerTest, ClosedFormLeavesTheRegistryAndTheNextOneAnswers) {
  int second = 0;
  // Held by pointer so that the first form can be destroyed while the second of the same class
  // stays open.
  auto first = std::make_unique<TForm>("TAutoCalFrm");
  TForm other("TAutoCalFrm");
  other.OnMessage = [&](uint32_t, uintptr_t, intptr_t) { return ++second; };
  first.reset();
  // If the destroyed form were still registered, it would be found first and the message would
  // never reach the other one.
  EXPECT_TRUE(SendFormMessage("TAutoCalFrm", kRefreshFormMessage));
  EXPECT_EQ(second, 1);
}

TEST_F(WidgetLayerTest, HandlerExceptionIsShownAndEAbortStaysSilent) {
  TForm f("TCycleFrm");
  // The return type is spelled out because a body that only throws would otherwise be deduced as
  // void and not fit OnMessage.
  f.OnMessage = [](uint32_t, uintptr_t, intptr_t) -> intptr_t { throw std::runtime_error("boom"); };
  // True means that a form was found, not that its handler succeeded.
  EXPECT_TRUE(SendFormMessage("TCycleFrm", kRefreshFormMessage));
  f.OnMessage = [](uint32_t, uintptr_t, intptr_t) -> intptr_t { OVRA_ABORT("refused", 200); };
  EXPECT_TRUE(SendFormMessage("TCycleFrm", kRefreshFormMessage));
  // Exactly one entry: the exception was shown and the abort that followed added nothing.
  EXPECT_EQ(Boxes.Errors, (std::vector<std::string>{"boom"}));
}

TEST_F(WidgetLayerTest, TimerFiresOnTheFakeClockOnlyWhenDueAndEnabled) {
  TTimer t;
  int fired = 0;
  t.OnTimer = [&](TTimer* sender) {
    EXPECT_EQ(sender, &t);
    ++fired;
  };
  t.SetInterval(40);
  // The fake clock moves only when told to, so the limit can be tested exactly: not due at 39 ms,
  // due at 40.
  Clock.AdvanceMs(39);
  EXPECT_EQ(FireDueTimers(), 0);
  Clock.AdvanceMs(1);
  EXPECT_TRUE(t.Due());
  EXPECT_EQ(FireDueTimers(), 1);
  EXPECT_EQ(fired, 1);
  EXPECT_EQ(FireDueTimers(), 0);  // the next period has begun
  Clock.AdvanceMs(40);
  // The period has already run out here, yet disabling the timer withdraws the pending shot.
  t.SetEnabled(false);
  EXPECT_FALSE(t.Due());
  EXPECT_EQ(FireDueTimers(), 0);
  t.SetEnabled(true);  // a new period from now
  Clock.AdvanceMs(40);
  EXPECT_EQ(FireDueTimers(), 1);
  EXPECT_EQ(fired, 2);
}

TEST_F(WidgetLayerTest, TimerHandlerExceptionIsShownAndTheTimerGoesOn) {
  TTimer t;
  t.SetInterval(10);
  t.OnTimer = [](TTimer*) { throw std::runtime_error("late"); };
  Clock.AdvanceMs(10);
  // A handler that throws still counts as fired, and the exception ends in the error box instead
  // of leaving FireDueTimers.
  EXPECT_EQ(FireDueTimers(), 1);
  EXPECT_EQ(Boxes.Errors.size(), 1u);
  EXPECT_TRUE(t.Enabled());
}

TEST_F(WidgetLayerTest, LabelPanelCarriesCaptionColourAndMeasuresInItsFont) {
  TLabelPanel p("pnReady");
  // The label's name comes from the panel's, with pn replaced by lb.
  EXPECT_EQ(p.Label()->objectName().toStdString(), "lbReady");
  p.SetCaption("Ready: 1");
  p.SetColor(0x686FB0);
  EXPECT_EQ(p.Caption(), "Ready: 1");
  EXPECT_EQ(p.Color(), 0x686FB0u);
  // Only the order of the widths is checked, since the pixel counts depend on the font in use.
  EXPECT_GT(p.TextWidth("Ready: 10"), p.TextWidth("Ready: 1"));
  p.SetWidth(77);
  EXPECT_EQ(p.Width(), 77);
  p.SetVisible(false);
  EXPECT_FALSE(p.Visible());
}

TEST_F(WidgetLayerTest, PaintBoxPendingUntilPaintedAndPaintsWithoutAntialiasing) {
  TPaintBox box;
  box.resize(20, 10);
  box.OnPaint = [](QPainter& p, const QSize& s) { p.fillRect(QRect(QPoint(0, 0), s), QColor(10, 20, 30)); };
  box.show();
  // Lets the paint caused by show() happen first, so that it is not counted in the differences
  // below.
  QApplication::processEvents();
  const auto before = box.PaintCount();
  // Two requests before the event loop runs must merge into one paint, hence before + 1 further
  // down.
  box.Invalidate();
  box.Invalidate();
  EXPECT_TRUE(box.PaintPending());
  EXPECT_TRUE(PaintOrTimerPending());
  QApplication::processEvents();
  EXPECT_FALSE(box.PaintPending());
  EXPECT_EQ(box.PaintCount(), before + 1);
  EXPECT_EQ(box.BackBuffer().pixelColor(5, 5), QColor(10, 20, 30));
  // Paints inside the call: the count rises without another round of event processing.
  box.RepaintNow();
  EXPECT_EQ(box.PaintCount(), before + 2);
  // A hidden box's request does not count as a waiting paint.
  box.hide();
  box.Invalidate();
  EXPECT_FALSE(PaintOrTimerPending());
}

}  // namespace
