// The status bar's message panel with a long report (configured analyzers
// that are not attached, attached ones that are not configured): one line
// says which analyzers, the tooltip holds the whole report with what to do;
// and with a long message: the window keeps the width it has, the panels
// beside the message and the soft-key bars stay inside it, and the whole
// text stays readable on further lines of a taller bar or, cut short, in
// the tooltip.
#include <QFontMetrics>
#include <QLayout>
#include <QStringList>

#include <utility>

#include "app/AppTestSupport.h"
#include "app/StatusMessagePanel.h"
#include "hardware/DeviceDM.h"
#include "platform/qt/Fonts.h"

using app_test::AppTest;

namespace {

class StatusMessage : public AppTest {
 protected:
  // Analyzers 1001 and 1002 configured, 2101 and 2102 on the rig.
  void StartWithOtherAnalyzers() {
    WriteOtherAnalyzers();
    Start();
    ASSERT_TRUE(Until([] { return Message()->Visible(); }));
  }
  static TStatusMessagePanel* Message() {
    return dynamic_cast<TStatusMessagePanel*>(MainFrm->Panel("pnMessage"));
  }
  // Lets the layouts and the window settle.
  static void Settle() {
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  static QRect InWindow(const QWidget* w) { return QRect(w->mapTo(MainFrm, QPoint(0, 0)), w->size()); }
  static QWidget* Child(const char* name) { return MainFrm->findChild<QWidget*>(name); }
  static int OneLineBar() { return ovra::platform::TextHeight(Message()->Label()->font()) + 6; }
  // Every panel of the bar is laid out at the bar's height (those left of
  // the message too); the busy indicator keeps its square.
  static void ExpectBarLaidOut() {
    const QWidget* bar = Child("pnBottomBar");
    for (const QWidget* w : bar->findChildren<QWidget*>()) {
      const auto* p = dynamic_cast<const ovra::platform::TLabelPanel*>(w);
      if (p && p->isVisible()) {
        EXPECT_EQ(p->height(), bar->height()) << p->objectName().toStdString();
      }
    }
    const QRect busy = Child("pnProgressBar")->geometry();
    EXPECT_EQ(busy.width(), OneLineBar());
    EXPECT_EQ(busy.height(), OneLineBar());
    EXPECT_TRUE(bar->rect().contains(busy));
  }
};

TEST_F(StatusMessage, TheReportNamesBothSidesAndTheRemedyTheDevicesDialogFollows) {
  StartWithOtherAnalyzers();
  EXPECT_EQ(Message()->Message(),
            "Analyzers not attached: 00001001 (port 1), 00001002 (port 2). Attached, not configured: Arvel "
            "00002101, Arvel 00002102. To use other analyzers than the configured ones: in the Devices dialog, "
            "press Remove Last until only port 1 is left and its serial number reads 00000000, then Add Next "
            "once for each analyzer.");
  EXPECT_EQ(Message()->Caption(), Message()->Message());
  EXPECT_EQ(Message()->toolTip().toStdString(), Message()->Message());
}

// The report takes one line of the bar at every size of the window: which
// analyzers are not attached and which attached ones are not taken (cut
// short with an ellipsis where the panel is narrower); the whole report,
// what to do included, is its tooltip.
TEST_F(StatusMessage, TheReportTakesOneLineAndItsTooltipHoldsTheWhole) {
  StartWithOtherAnalyzers();
  TStatusMessagePanel* message = Message();
  const std::string brief =
      "Analyzers not attached: 00001001 (port 1), 00001002 (port 2). Attached, not configured: Arvel 00002101, "
      "Arvel 00002102.";
  const std::pair<int, int> sizes[] = {{1920, 800}, {1280, 800}, {1024, 800}, {853, 600}, {1024, 0}};
  for (auto [width, height] : sizes) {
    if (height == 0) height = MainFrm->minimumSizeHint().height() + 8;
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
    MainFrm->resize(width, height);
    Settle();
    MainFrm->ScannerMissingAnalyzers();
    Settle();
    ASSERT_TRUE(message->Visible());
    EXPECT_EQ(message->Lines(), 1);
    EXPECT_EQ(Child("pnBottomBar")->height(), OneLineBar());
    ExpectBarLaidOut();
    const QString shown = message->ShownText();
    EXPECT_FALSE(shown.contains('\n')) << shown.toStdString();
    EXPECT_TRUE(shown.toStdString() == brief ||
                (shown.endsWith(QChar(0x2026)) && brief.rfind(shown.chopped(1).toStdString(), 0) == 0))
        << shown.toStdString();
    EXPECT_LE(QFontMetrics(message->Label()->font()).horizontalAdvance(shown), InWindow(message).width());
    EXPECT_EQ(message->toolTip().toStdString(), message->Message());
    EXPECT_EQ(message->Message().rfind(brief + " To use other analyzers", 0), 0u);
  }
  // Wide enough, the whole line shows.
  MainFrm->resize(2400, 800);
  Settle();
  EXPECT_EQ(message->ShownText().toStdString(), brief);
}

// A passing message (a state recorded) shows in the report's place; when
// it goes, the report is back while it holds, and goes for good once the
// analyzers it names are there.
TEST_F(StatusMessage, APassingMessageGivesThePlaceBackToTheReport) {
  StartWithOtherAnalyzers();
  const std::string report = Message()->Message();
  MainFrm->SaveState(dir_.Path() + "passing.cfg");
  EXPECT_TRUE(Message()->Visible());
  EXPECT_EQ(Message()->Message(), report);
  MainFrm->TriggerBusError();
  EXPECT_EQ(Message()->Message(), "Trigger Bus Error");
  MainFrm->HideStatusMessage();
  EXPECT_TRUE(Message()->Visible());
  EXPECT_EQ(Message()->Message(), report);
  // Taken (as the report says): the report goes, and so does the next
  // passing message.
  TScanner* s = GetScanner();
  s->RemoveLastDevice();
  s->RemoveLastDevice();
  s->AddDevice();
  ASSERT_TRUE(Until([] { return MainFrm->FReady; }));
  EXPECT_FALSE(Message()->Visible());
  MainFrm->TriggerBusError();
  MainFrm->HideStatusMessage();
  EXPECT_FALSE(Message()->Visible());
}

// At each width the window keeps it, whatever the message: the bar's least
// width is what it is without the message. The long message: the report
// and its remedy as one text.
TEST_F(StatusMessage, ALongReportKeepsTheWindowsWidthAndEverythingInside) {
  StartWithOtherAnalyzers();
  TStatusMessagePanel* message = Message();
  const std::string text = message->Message();
  // The last two spare fewer lines than the report needs; the last (0:
  // a few pixels above the window's least height) no more than the one
  // line of the bar.
  const std::pair<int, int> sizes[] = {{1920, 800}, {1280, 800}, {1024, 800}, {900, 600}, {1024, 0}};
  for (auto [width, height] : sizes) {
    MainFrm->HideStatusMessage();
    Settle();
    if (height == 0) height = MainFrm->minimumSizeHint().height() + 8;
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
    MainFrm->resize(width, height);
    Settle();
    ASSERT_EQ(MainFrm->width(), width);
    ASSERT_EQ(MainFrm->height(), height);
    const int least = MainFrm->minimumSizeHint().width();
    ASSERT_LT(least, width);
    EXPECT_EQ(Child("pnBottomBar")->height(), OneLineBar());

    MainFrm->ShowStatusMessage(text);
    Settle();
    EXPECT_EQ(MainFrm->width(), width);
    EXPECT_EQ(MainFrm->height(), height);
    EXPECT_EQ(MainFrm->minimumSizeHint().width(), least);
    EXPECT_LE(MainFrm->minimumWidth(), least);
    ASSERT_TRUE(message->Visible());
    // The panels right of the message and the soft keys are inside.
    const QRect m = InWindow(message), ready = InWindow(MainFrm->Panel("pnReady"));
    const QRect keys = InWindow(Child("KeyBarRight"));
    EXPECT_EQ(MainFrm->Panel("pnReady")->Caption(), "Not Ready: 2");
    EXPECT_LE(m.right(), ready.left());
    EXPECT_LE(ready.right(), width - 1);
    EXPECT_LE(InWindow(MainFrm->Panel("pnTemperature")).right(), width - 1);
    EXPECT_LE(keys.right(), width - 1);
    EXPECT_GT(keys.width(), 0);
    // Narrower than the text: its lines fill a taller bar, and the whole
    // text is painted unless more lines were needed than the bar takes.
    EXPECT_LT(m.width(), message->TextWidth(text));
    EXPECT_GE(message->Lines(), std::min(2, message->MaxLines()));
    EXPECT_LE(message->Lines(), message->MaxLines());
    EXPECT_EQ(Child("pnBottomBar")->height(), message->TextBlockHeight() + 6);
    ExpectBarLaidOut();
    EXPECT_EQ(message->toolTip().toStdString(), text);
    EXPECT_EQ(message->Caption(), text);
    const QString shown = message->ShownText();
    // With the bar's most lines to spare the whole report shows, also at
    // 1024 px. Lower down it may be cut short: how many lines it needs
    // depends on the panels beside it too (the memory usage shows once the
    // process is large, as a sanitized test program may be).
    if (height >= 800) {
      EXPECT_EQ(shown.toStdString(), text);
    }
    if (shown.toStdString() != text) {
      // Cut short: the lines it has, each within the panel, the last ending
      // in an ellipsis.
      const QStringList lines = shown.split('\n');
      EXPECT_EQ(lines.size(), message->MaxLines());
      if (width == 1024 && height < 600) {
        EXPECT_EQ(lines.size(), 1);
      }
      EXPECT_TRUE(lines.back().endsWith(QChar(0x2026))) << lines.back().toStdString();
      const QFontMetrics fm(message->Label()->font());
      for (const QString& line : lines) EXPECT_LE(fm.horizontalAdvance(line), m.width()) << line.toStdString();
    }
    // The graph area keeps its least size.
    EXPECT_GE(Child("pnGraphArea")->height(), 400);
  }
  // A short message takes one line again, and no message gives the bar
  // its one line back.
  MainFrm->resize(1280, 800);
  MainFrm->ShowStatusMessage("Trigger Bus Error");
  Settle();
  EXPECT_EQ(message->Lines(), 1);
  EXPECT_EQ(Child("pnBottomBar")->height(), OneLineBar());
  EXPECT_EQ(message->Width(), message->sizeHint().width());
  EXPECT_GE(message->Width(), message->TextWidth("Trigger Bus Error") + message->TextWidth("  ") + 4);
  EXPECT_EQ(message->ShownText(), "Trigger Bus Error");
  MainFrm->ShowStatusMessage(text);
  Settle();
  EXPECT_GT(Child("pnBottomBar")->height(), OneLineBar());
  MainFrm->HideStatusMessage();
  Settle();
  EXPECT_EQ(Child("pnBottomBar")->height(), OneLineBar());
  // The report itself takes one line.
  MainFrm->ScannerMissingAnalyzers();
  Settle();
  EXPECT_TRUE(message->Visible());
  EXPECT_EQ(message->Message(), text);
  EXPECT_EQ(Child("pnBottomBar")->height(), OneLineBar());
}

// A window made wider after the report gives the message its room back:
// fewer lines, the bar follows.
TEST_F(StatusMessage, TheLinesFollowTheWindowsWidth) {
  StartWithOtherAnalyzers();
  TStatusMessagePanel* message = Message();
  MainFrm->resize(800, 800);
  MainFrm->ShowStatusMessage(message->Message() + " Once more: " + message->Message());
  Settle();
  const int narrow = message->Lines();
  ExpectBarLaidOut();
  for (const int width : {1024, 1280, 1600, 2400}) {
    MainFrm->resize(width, 800);
    Settle();
    ExpectBarLaidOut();
  }
  EXPECT_EQ(MainFrm->width(), 2400);
  EXPECT_LT(message->Lines(), narrow);
  EXPECT_EQ(Child("pnBottomBar")->height(), message->TextBlockHeight() + 6);
  EXPECT_EQ(message->ShownText().toStdString(), message->Message());
}

}  // namespace
