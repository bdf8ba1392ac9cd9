#pragma once
// How the caption of a key or a panel is laid out in its box, so that it is
// never cut: on one line in the key's font when it fits; else broken into
// lines at blanks and after a '/' ("Frequency /" over "Distance Label"), as
// many as the box holds; else the same in a smaller font, one pixel at a
// time: one line first, then broken. A line break in the caption always
// breaks. The painted keys and the label panels of every form paint their
// captions this way.
#include <QFont>
#include <QSize>
#include <QString>
#include <QStringList>

class QPainter;
class QRect;

namespace ovra::platform {

// The smallest font size (pixels) a caption is shrunk to.
inline constexpr int kSmallestCaptionPixels = 6;

struct TCaptionLayout {
  QFont Font;
  QStringList Lines;
  // False when even the smallest font does not fit the box (the lines of
  // that font are kept, broken where they can be).
  bool Fits = true;
  // The caption is painted otherwise than on one line in the key's font.
  bool Reflowed = false;
  // Height of the block of lines, pixels.
  int Height = 0;
};

// The layout of text in a box of room pixels in the font.
TCaptionLayout FitCaption(const QFont& font, const QString& text, const QSize& room);

// Draws the layout's lines in rect with the painter's pen: the block
// centred vertically, each line placed by the horizontal part of align.
void DrawCaption(QPainter& painter, const QRect& rect, const TCaptionLayout& layout, Qt::Alignment align);

}  // namespace ovra::platform
