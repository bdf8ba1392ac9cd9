/*
 * Fits a caption into a box and paints the result. FitCaption tries one line, then a broken block,
 * first in the given font and then in smaller pixel sizes, and stops at the first layout that
 * fits. DrawCaption relies on the font and block height stored in that layout, so both must come
 * from the same attempt.
 */
#include "platform/qt/Captions.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QPainter>
#include <QRect>

#include <algorithm>
#include <optional>

namespace ovra::platform {

namespace {

QString TrimRight(const QString& s) {
  int n = static_cast<int>(s.size());
  while (n > 0 && s[n - 1].isSpace()) --n;
  return s.left(n);
}

// The pieces a line may end after: each ends with a run of blanks, or with
// a '/' and the blanks after it.
QStringList Pieces(const QString& paragraph) {
  // Joined again, the pieces give back the paragraph unchanged. A cut waits for the last blank of
  // a run, so "A / B" gives "A ", "/ " and "B".
  QStringList out;
  QString piece;
  for (qsizetype i = 0; i < paragraph.size(); ++i) {
    const QChar c = paragraph[i];
    piece += c;
    const bool blankNext = i + 1 < paragraph.size() && paragraph[i + 1] == QLatin1Char(' ');
    if ((c == QLatin1Char(' ') || c == QLatin1Char('/')) && !blankNext) {
      out << piece;
      piece.clear();
    }
  }
  if (!piece.isEmpty()) out << piece;
  return out;
}

// The last line counts its height without leading: three lines with spacing 14 and height 12 take
// 2 * 14 + 12 = 40 pixels.
int BlockHeight(const QFontMetrics& fm, int lines) { return lines <= 0 ? 0 : (lines - 1) * fm.lineSpacing() + fm.height(); }

// The lines of text broken at its pieces to the width, when every line
// fits it and the block fits the height.
std::optional<QStringList> Broken(const QFontMetrics& fm, const QString& text, const QSize& room, QStringList* tried) {
  QStringList lines;
  for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
    QString line;
    for (const QString& piece : Pieces(paragraph)) {
      const QString longer = line + piece;
      // A piece that starts a line is taken even when too wide, which avoids an empty line before
      // it; the width check below then rejects the block. Trailing blanks don't count towards the
      // width.
      if (line.isEmpty() || fm.horizontalAdvance(TrimRight(longer)) <= room.width()) {
        line = longer;
      } else {
        lines << TrimRight(line);
        line = piece;
      }
    }
    lines << TrimRight(line);
  }
  // Handed over before the checks, so the caller has these lines even when they don't fit.
  if (tried) *tried = lines;
  for (const QString& l : lines)
    if (fm.horizontalAdvance(l) > room.width()) return std::nullopt;
  if (BlockHeight(fm, static_cast<int>(lines.size())) > room.height()) return std::nullopt;
  return lines;
}

bool OneLineFits(const QFontMetrics& fm, const QString& text, const QSize& room) {
  return !text.contains(QLatin1Char('\n')) && fm.horizontalAdvance(text) <= room.width() && fm.height() <= room.height();
}

}  // namespace

TCaptionLayout FitCaption(const QFont& font, const QString& text, const QSize& room) {
  TCaptionLayout out;
  out.Font = font;
  const QFontMetrics fm(font);
  if (text.isEmpty() || OneLineFits(fm, text, room)) {
    out.Lines = QStringList{text};
    out.Height = fm.height();
    return out;
  }
  out.Reflowed = true;
  QStringList last;
  if (auto lines = Broken(fm, text, room, &last)) {
    out.Lines = *lines;
    out.Height = BlockHeight(fm, static_cast<int>(out.Lines.size()));
    return out;
  }
  // Smaller, a pixel at a time.
  QFont f = font;
  // Starts one pixel below the size really in use. A font already at the minimum or smaller skips
  // the loop and keeps the lines broken in its own size.
  for (int px = QFontInfo(font).pixelSize() - 1; px >= kSmallestCaptionPixels; --px) {
    f.setPixelSize(px);
    const QFontMetrics small(f);
    out.Font = f;
    if (OneLineFits(small, text, room)) {
      out.Lines = QStringList{text};
      out.Height = small.height();
      return out;
    }
    if (auto lines = Broken(small, text, room, &last)) {
      out.Lines = *lines;
      out.Height = BlockHeight(small, static_cast<int>(out.Lines.size()));
      return out;
    }
  }
  // Nothing fits: the smallest font, broken where it can be.
  out.Fits = false;
  out.Lines = last;
  out.Height = BlockHeight(QFontMetrics(out.Font), static_cast<int>(out.Lines.size()));
  return out;
}

void DrawCaption(QPainter& painter, const QRect& rect, const TCaptionLayout& layout, Qt::Alignment align) {
  painter.setFont(layout.Font);
  const QFontMetrics fm(layout.Font);
  const Qt::Alignment horizontal = align & Qt::AlignHorizontal_Mask;
  // A block taller than the rectangle sticks out evenly: height 40 in 30 starts 5 pixels above the
  // top.
  int y = rect.top() + (rect.height() - layout.Height) / 2;
  for (const QString& line : layout.Lines) {
    painter.drawText(QRect(rect.left(), y, rect.width(), fm.height()),
                     static_cast<int>(horizontal | Qt::AlignTop | Qt::TextSingleLine), line);
    y += fm.lineSpacing();
  }
}

}  // namespace ovra::platform
