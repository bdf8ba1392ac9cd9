// What the status bar gives to read: the tooltip of the message panel (the
// whole report where the bar cuts it) in the tooltip colours of the
// application, dark on pale whatever the panel's own colours, read from
// the pixels of the tip shown; and the temperature panel, which shows no
// value while no analyzer has reported a temperature, in Celsius and in
// Fahrenheit.
#include <QHelpEvent>
#include <QToolTip>

#include <cmath>
#include <map>

#include "app/AppTestSupport.h"
#include "app/StatusMessagePanel.h"
#include "core/UnitsDM.h"
#include "platform/qt/ToolTips.h"

using app_test::AppTest;

namespace {

// Relative luminance and contrast ratio as the web accessibility
// guidelines define them.
double Luminance(const QColor& c) {
  auto channel = [](int v) {
    const double s = v / 255.0;
    return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}
double Contrast(const QColor& a, const QColor& b) {
  const double la = Luminance(a), lb = Luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

struct TInk {
  QColor Ground, Text;
  int TextPixels = 0;
};

// The ground of an image (its commonest colour inside a frame of two
// pixels) and its text (the colour furthest in contrast from the ground
// among those that cover a few pixels).
TInk InkOf(const QImage& image) {
  std::map<QRgb, int> counts;
  for (int y = 2; y < image.height() - 2; ++y)
    for (int x = 2; x < image.width() - 2; ++x) ++counts[image.pixel(x, y) | 0xFF000000u];
  TInk ink;
  int most = 0;
  for (const auto& [rgb, n] : counts)
    if (n > most) {
      most = n;
      ink.Ground = QColor::fromRgb(rgb);
    }
  double best = 0.0;
  for (const auto& [rgb, n] : counts) {
    if (n < 8) continue;
    const double c = Contrast(QColor::fromRgb(rgb), ink.Ground);
    if (c > best) {
      best = c;
      ink.Text = QColor::fromRgb(rgb);
      ink.TextPixels = n;
    }
  }
  return ink;
}

QWidget* ShownToolTip() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == QLatin1String("qtooltip_label") && w->isVisible()) return w;
  return nullptr;
}

class StatusBarReading : public AppTest {
 protected:
  void TearDown() override {
    QToolTip::hideText();
    AppTest::TearDown();
  }
  // Analyzers 1001 and 1002 configured, 2101 and 2102 on the rig: none of
  // the program's analyzers is attached.
  void StartWithOtherAnalyzers() {
    WriteOtherAnalyzers();
    Start();
  }
  // One analyzer attached and configured, reporting temperatures or not.
  void StartWithOneAnalyzer(bool reports, double celsius) {
    WriteAnalyzers(1, 1, "Temperature=" + std::to_string(celsius) + "\r\n");
    std::string rig = ovra::test::ReadFileBytes(dir_.Path() + "System/SimRig.ini");
    rig.insert(rig.find("Speed=Fast\r\n") + 12, std::string("TemperatureReports=") + (reports ? "1" : "0") + "\r\n");
    ovra::test::WriteFileBytes(dir_.Path() + "System/SimRig.ini", rig);
    Start();
  }
  static TStatusMessagePanel* Message() { return dynamic_cast<TStatusMessagePanel*>(MainFrm->Panel("pnMessage")); }
  static std::string Temperature() { return MainFrm->Panel("pnTemperature")->Caption(); }
};

// The tip of the message panel is shown as the pointer resting on it shows
// it (a help event to the widget under the pointer), and read from its
// pixels: text and ground are the application's tooltip colours, at a
// contrast of at least 4.5:1, although the panel paints its own text in
// near-white.
TEST_F(StatusBarReading, TheMessagePanelsTooltipReadsDarkOnPale) {
  // Where the program makes its application.
  ovra::platform::UseToolTipColors();
  StartWithOtherAnalyzers();
  ASSERT_TRUE(app_test::PumpUntil([] { return Message()->Visible(); }));
  MainFrm->resize(1280, 800);
  MainFrm->show();
  QCoreApplication::processEvents();
  TStatusMessagePanel* panel = Message();
  const QPoint centre = panel->rect().center();
  QWidget* under = panel->childAt(centre);
  ASSERT_NE(under, nullptr);
  ASSERT_EQ(under->toolTip().toStdString(), panel->Message());
  // The panel's own text is near-white.
  const QColor own = dynamic_cast<QLabel*>(under)->palette().color(QPalette::WindowText);
  EXPECT_GT(own.lightness(), 200);
  QHelpEvent hover(QEvent::ToolTip, under->mapFrom(panel, centre), panel->mapToGlobal(centre));
  QCoreApplication::sendEvent(under, &hover);
  QWidget* tip = nullptr;
  ASSERT_TRUE(app_test::PumpUntil([&] { return (tip = ShownToolTip()) != nullptr; }, 5000));
  const QImage image = tip->grab().toImage().convertToFormat(QImage::Format_RGB32);
  image.save(QString::fromStdString(std::string(OVRA_BINARY_DIR) + "/status-tooltip.png"));
  ASSERT_GT(image.width(), 20);
  const TInk ink = InkOf(image);
  EXPECT_GE(ink.TextPixels, 20);
  EXPECT_GE(Contrast(ink.Text, ink.Ground), 4.5)
      << "text " << ink.Text.name().toStdString() << " on " << ink.Ground.name().toStdString();
  EXPECT_EQ(ink.Ground, ovra::platform::ToolTipBaseColor());
  EXPECT_EQ(ink.Text, ovra::platform::ToolTipTextColor());
}

// No analyzer of the program is attached: no value, only the unit, in
// either scale; the click toggles the scale as ever.
TEST_F(StatusBarReading, WithoutAnAnalyzerTheTemperatureShowsNoValue) {
  StartWithOtherAnalyzers();
  ASSERT_TRUE(app_test::PumpUntil([] { return Message()->Visible(); }));
  MainFrm->UpdateStatusBar();
  EXPECT_TRUE(MainFrm->FCelsius);
  EXPECT_EQ(Temperature(), " \u2014 \u00B0\u0421");
  MainFrm->TemperatureClick();
  EXPECT_EQ(Temperature(), " \u2014 \u00B0F");
  MainFrm->TemperatureClick();
  EXPECT_EQ(Temperature(), " \u2014 \u00B0\u0421");
}

// An analyzer attached that reports no temperature shows no value either;
// one that reports shows its reading (40 degrees: 104 in Fahrenheit).
TEST_F(StatusBarReading, AnAnalyzerThatReportsNoTemperatureShowsNoValue) {
  StartWithOneAnalyzer(false, 40.0);
  ASSERT_TRUE(Until([] { return MainFrm->FReady; }));
  // Sweeps go on; no reading comes.
  ASSERT_TRUE(SweepsMore(3));
  EXPECT_EQ(GetScanner()->GetMaxTemperature(), -100.0);
  MainFrm->UpdateStatusBar();
  EXPECT_EQ(Temperature(), " \u2014 \u00B0\u0421");
  MainFrm->TemperatureClick();
  EXPECT_EQ(Temperature(), " \u2014 \u00B0F");
}

TEST_F(StatusBarReading, AReportedTemperatureShowsInEitherScale) {
  StartWithOneAnalyzer(true, 40.0);
  ASSERT_TRUE(Until([] { return MainFrm->FReady; }));
  TScanner* s = GetScanner();
  ASSERT_TRUE(Until([s] { return s->GetMaxTemperature() > 39.0; }));
  MainFrm->UpdateStatusBar();
  EXPECT_EQ(Temperature(), FormatValueWithUnit(4, "\u00B0\u0421", 40.0));
  EXPECT_NE(Temperature().find("40"), std::string::npos) << Temperature();
  MainFrm->TemperatureClick();
  EXPECT_EQ(Temperature(), " 104.0 \u00B0F");
}

}  // namespace
