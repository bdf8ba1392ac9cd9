// Captions of the painted keys and panels are never cut: the layout rule
// (one line, else broken at blanks and after '/', else smaller), and what
// a label panel and a painted key put on the screen, read from pixels.
#include <QFontMetrics>
#include <QLabel>

#include <gtest/gtest.h>

#include "display/GuiTestSupport.h"
#include "platform/qt/Captions.h"
#include "platform/qt/Fonts.h"
#include "platform/qt/Panels.h"
#include "platform/qt/SoftKeys.h"

namespace {

using namespace ovra::platform;

class CaptionFit : public ::testing::Test {
 protected:
  void SetUp() override { ovra::test::EnsureWidgetApplication(); }
  QFont font_ = SubstituteFont("Tahoma", 11);
  int W(const QString& s) const { return QFontMetrics(font_).horizontalAdvance(s); }
  int H() const { return QFontMetrics(font_).height(); }
};

TEST_F(CaptionFit, OneLineBrokenOrSmallerAsTheBoxAllows) {
  const QString label = "Frequency / Distance Label";
  const int wide = W(label), first = W("Frequency /"), second = W("Distance Label");
  const struct {
    const char* what;
    QString text;
    QSize room;
    bool reflowed;
    QStringList lines;  // empty: any lines in a smaller font
    bool smaller;
  } rows[] = {
      {"fits", label, {wide, H()}, false, {label}, false},
      {"two lines' room: broken after the slash", label, {std::max(first, second), 2 * H()}, true,
       {"Frequency /", "Distance Label"}, false},
      {"broken at a blank", "Elements Color", {W("Elements"), 2 * H()}, true, {"Elements", "Color"}, false},
      {"one line's room: smaller, on one line", label, {wide - 8, H()}, true, {label}, true},
      {"a word wider than the box is never broken inside", "Autocalibration", {W("Autocalibr"), 3 * H()}, true,
       {"Autocalibration"}, true},
      {"a line break always breaks", "Port\nExtension", {W("Port Extension") + 10, 2 * H()}, true,
       {"Port", "Extension"}, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const TCaptionLayout l = FitCaption(font_, row.text, row.room);
    EXPECT_TRUE(l.Fits);
    EXPECT_EQ(l.Reflowed, row.reflowed);
    EXPECT_EQ(l.Lines, row.lines);
    const QFontMetrics fm(l.Font);
    EXPECT_EQ(fm.height() < H(), row.smaller);
    for (const QString& line : l.Lines) EXPECT_LE(fm.horizontalAdvance(line), row.room.width()) << line.toStdString();
    EXPECT_LE(l.Height, row.room.height());
    EXPECT_EQ(l.Height, static_cast<int>(l.Lines.size() - 1) * fm.lineSpacing() + fm.height());
  }
}

TEST_F(CaptionFit, ABoxTooSmallForAnySizeSaysSo) {
  const TCaptionLayout l = FitCaption(font_, "Frequency / Distance Label", QSize(10, 4));
  EXPECT_FALSE(l.Fits);
  EXPECT_TRUE(l.Reflowed);
  EXPECT_EQ(QFontInfo(l.Font).pixelSize(), kSmallestCaptionPixels);
  // Broken wherever it can be.
  EXPECT_EQ(l.Lines, (QStringList{"Frequency", "/", "Distance", "Label"}));
}

// Columns of an image that hold a pixel of the ink colour.
std::vector<int> InkColumns(const QImage& img, const QColor& ink) {
  std::vector<int> out;
  for (int x = 0; x < img.width(); ++x)
    for (int y = 0; y < img.height(); ++y)
      if (QColor(img.pixel(x, y)) == ink) {
        out.push_back(x);
        break;
      }
  return out;
}

// Rows that hold a pixel of the ink colour.
std::vector<int> InkRows(const QImage& img, const QColor& ink) {
  std::vector<int> out;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if (QColor(img.pixel(x, y)) == ink) {
        out.push_back(y);
        break;
      }
  return out;
}

// A panel narrower than its caption (the dialogs' caption panels are one
// line high) paints it whole, smaller: ink inside, clear of both edges,
// and spread over most of the panel. A caption that fits is painted as a
// plain label paints it.
TEST_F(CaptionFit, ALabelPanelPaintsAWideCaptionWholeAndAFittingOneAsALabelDoes) {
  TLabelPanel panel("pnFrequencyLabel");
  panel.Label()->setFont(font_);
  panel.SetColor(0x222222);
  panel.SetFontColor(0xA0A0A0);
  const QString caption = " Frequency / Distance Label";
  panel.SetCaption(caption.toStdString());
  panel.resize(W(caption) - 30, H() + 1);
  const QColor ink(160, 160, 160);
  const QImage cut = panel.grab().toImage();
  const std::vector<int> columns = InkColumns(cut, ink);
  ASSERT_FALSE(columns.empty());
  EXPECT_GT(columns.front(), 0);
  EXPECT_LT(columns.back(), cut.width() - 1);
  EXPECT_GT(columns.back() - columns.front(), cut.width() * 3 / 4);
  EXPECT_TRUE(panel.CaptionLayout().Reflowed);

  panel.SetCaption(" Ok");
  QLabel plain;
  plain.setFont(font_);
  plain.setAlignment(Qt::AlignCenter);
  plain.setPalette(panel.Label()->palette());
  plain.setText(" Ok");
  plain.resize(panel.size());
  EXPECT_FALSE(panel.CaptionLayout().Reflowed);
  // Both painted over the same ground.
  auto paint = [](QWidget& w) {
    QImage img(w.size(), QImage::Format_RGB32);
    img.fill(QColor(34, 34, 34));
    w.render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
    return img;
  };
  const QImage fitting = paint(*panel.Label());
  EXPECT_FALSE(InkColumns(fitting, ink).empty());
  EXPECT_EQ(fitting, paint(plain));
}

// A painted key a third narrower than its caption, with room for two lines:
// two lines, clear of the key's edges.
TEST_F(CaptionFit, APaintedKeyBreaksAWideCaptionIntoLinesInsideItsEdges) {
  TSoftButton key("btColor");
  key.setFont(font_);
  key.SetColors(0x080808, 0x8E8E8E, 0x8E8E8E, 0x767676);
  key.SetCaption("Frequency / Distance Label");
  key.resize(W("Frequency / Distance Label") * 2 / 3, 2 * H() + 2);
  const QImage img = key.grab().toImage();
  const QColor ink(8, 8, 8);
  const std::vector<int> columns = InkColumns(img, ink);
  ASSERT_FALSE(columns.empty());
  EXPECT_GT(columns.front(), 1);
  EXPECT_LT(columns.back(), img.width() - 2);
  const std::vector<int> rows = InkRows(img, ink);
  ASSERT_FALSE(rows.empty());
  // Letters in the upper and in the lower half.
  EXPECT_LT(rows.front(), img.height() / 2);
  EXPECT_GT(rows.back(), img.height() / 2);
  EXPECT_EQ(key.CaptionLayout().Lines, (QStringList{"Frequency /", "Distance Label"}));
}

}  // namespace
