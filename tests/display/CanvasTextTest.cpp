// The canvas writes a text it has written before from the pixels it kept:
// random texts in the graph fonts, colours and places (some reaching past
// the image's edges), written over other texts, with and without the
// brush box, give the same image as the painter's own text drawing (which
// the canvas uses under a clip), and the kept widths are the measured ones.
#include <QFontMetrics>
#include <QImage>
#include <QPainter>

#include <random>
#include <string>
#include <vector>

#include "display/GuiTestSupport.h"
#include "platform/qt/Canvas.h"
#include "platform/qt/Fonts.h"
#include "platform/qt/Panels.h"

namespace {

using ovra::platform::SubstituteFont;
using ovra::platform::TBrushStyle;
using ovra::platform::TCanvas;

class CanvasTextTest : public ovra::test::GuiTest {};

struct Written {
  std::string Font;
  int Size, X, Y;
  uint32_t Colour, Brush;
  bool Box;
  std::string Text;
};

QImage Write(const std::vector<Written>& texts, QSize size, bool clipped) {
  QImage img(size, QImage::Format_RGB32);
  img.fill(qRgb(15, 15, 15));
  QPainter painter(&img);
  if (clipped) painter.setClipRect(img.rect());
  TCanvas c(painter);
  for (const Written& w : texts) {
    c.SetFont(w.Font, w.Size);
    c.SetFontColor(w.Colour);
    c.SetBrushColor(w.Brush);
    c.SetBrushStyle(w.Box ? TBrushStyle::Solid : TBrushStyle::Clear);
    c.TextOut(w.X, w.Y, w.Text);
  }
  return img;
}

TEST_F(CanvasTextTest, KeptTextsSetThePixelsOfTheDrawnOnes) {
  std::mt19937 rng(29);
  const std::string fonts[] = {"Tahoma", "Lucida Console", "Arial"};
  const std::string pieces[] = {"S11", "LogMag", "10.00dB/", "Ref", "-20.000", "1.2345 GHz", "Tr1", "°", "µs",
                                "Start", "Pk", " ", "Wg", "|Z|", "[Gat Smo]", "Ohm", "j-1.3", "%&@#", "MHz"};
  for (int round = 0; round < 40; ++round) {
    const QSize size(std::uniform_int_distribution<int>(20, 400)(rng), std::uniform_int_distribution<int>(10, 120)(rng));
    std::vector<Written> texts;
    for (int k = 0; k < 30; ++k) {
      Written w;
      w.Font = fonts[rng() % 3];
      w.Size = std::uniform_int_distribution<int>(6, 16)(rng);
      w.X = std::uniform_int_distribution<int>(-40, size.width())(rng);
      w.Y = std::uniform_int_distribution<int>(-20, size.height())(rng);
      w.Colour = rng() & 0xFFFFFF;
      w.Brush = rng() & 0xFFFFFF;
      w.Box = rng() % 2 == 0;
      const int parts = std::uniform_int_distribution<int>(1, 3)(rng);
      for (int p = 0; p < parts; ++p) w.Text += pieces[rng() % std::size(pieces)];
      texts.push_back(w);
      // The same text again elsewhere, twice: written from what was kept.
      for (int again = 0; again < 2; ++again) {
        w.X += 7;
        w.Y -= 3;
        w.Colour ^= 0x804020;
        texts.push_back(w);
      }
    }
    const QImage kept = Write(texts, size, false), drawn = Write(texts, size, true);
    int differing = 0;
    for (int y = 0; y < size.height(); ++y)
      for (int x = 0; x < size.width(); ++x) differing += kept.pixel(x, y) != drawn.pixel(x, y);
    EXPECT_EQ(differing, 0) << "round " << round;
  }
}

TEST_F(CanvasTextTest, KeptWidthsAreTheMeasuredOnes) {
  QImage img(10, 10, QImage::Format_RGB32);
  QPainter painter(&img);
  TCanvas c(painter);
  for (int size : {7, 9, 12}) {
    c.SetFont("Tahoma", size);
    const QFontMetrics fm(SubstituteFont("Tahoma", size));
    for (const char* text : {"H", "-123.456 dB", "Tr16", "°", ""})
      for (int twice = 0; twice < 2; ++twice)
        EXPECT_EQ(c.TextWidth(text), fm.horizontalAdvance(QString::fromUtf8(text))) << text << " at " << size;
  }
}

}  // namespace
